/*
 * Turns a picture and the transmit settings into the code stream of a FAX transmission. The
 * constructor does all the preparation: a grey copy of the picture through its palette, the map
 * from line pixels to source columns, the vertical step, the ready-made phasing, phase-end and
 * tone lines, and the header bitmap. nextLine() is a state machine over phases 0 to 5 that yields
 * one line of pixel codes per call, and lineToCodes() stretches each line to the output rate,
 * carrying the fraction of a sample from line to line. allCodes(), writeAll() and pump() are three
 * drivers of that pair. Phase, counter, gauge maximum, done and abort are atomics, so another
 * thread can read progress and request an abort.
 */
#include "fax/fax_transmitter.h"

#include "core/numeric.h"
#include "fax/fax_header.h"
#include "fax/grey_tables.h"
#include "signal/demodulators.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tellur::fax {

namespace {
// The sink must have at least this much free room before pump() writes anything, whatever maxCodes
// is.
constexpr std::size_t kChunk = 1000;

const char* const kStatus[] = {"Transmitting start tone", "Transmitting phase signal", "Transmitting phase end",
                               "Transmitting header",     "Transmitting picture",      "Transmitting stop signal"};
} // namespace

// Fills a GreyTables transmit table and copies it out, so callers get the codes without keeping a
// GreyTables.
std::array<std::uint8_t, 256> faxTransmitTable(bool ptc)
{
    GreyTables t;
    t.fillTransmitTable(ptc);
    std::array<std::uint8_t, 256> out{};
    for (int i = 0; i < 256; ++i)
        out[static_cast<std::size_t>(i)] = t.transmitCode(i);
    return out;
}

FaxTransmitSettings faxTransmitSettings(const StationConfig& config, const FaxModeRecord& mode, std::int32_t lpm,
                                        bool ptc)
{
    FaxTransmitSettings s;
    s.mode = mode;
    s.lpm = lpm;
    s.dataRate = signal::dataRateOrDefault(config.dataRate());
    s.txRateOffset = config.f64(cfg::kTxRateOffset);
    s.ptc = ptc;
    s.callSign = config.callsign();
    s.handle = config.handle();
    return s;
}

FaxTransmitter::FaxTransmitter(const FaxTransmitSettings& settings, const storage::TDI8Bitmap& picture,
                               TextMaskRenderer* text)
    : m_settings(settings)
{
    m_codes = faxTransmitTable(settings.ptc);
    m_white = m_codes[255];
    m_black = m_codes[0];
    m_n = std::max<std::int32_t>(settings.mode.pixelsPerLine, 1);
    // An lpm of zero or less falls back to 120. With 120 lpm, a rate of 7350 and 1810 pixels, a
    // line takes 3675 samples and a pixel about 2.03. With ptc the rate is halved, which halves
    // both.
    const std::int32_t lpm = settings.lpm > 0 ? settings.lpm : 120;
    m_rate = settings.dataRate + settings.txRateOffset;
    if (settings.ptc)
        m_rate /= 2.0;
    m_samplesPerLine = m_rate / (lpm / 60.0);
    m_samplesPerPixel = m_samplesPerLine / m_n;
    // The margin is 5% of the line, rounded half to even: 1810 pixels gives 90.5, which rounds to
    // 90. At 120 lpm there are 8 start and stop tone lines and 20 phasing lines.
    m_margin = static_cast<int>(roundHalfEven(m_n * 0.05));
    m_c1 = static_cast<int>(roundHalfEven(lpm / 60.0 * 4.0));
    m_c2 = static_cast<int>(roundHalfEven(lpm / 60.0 * 10.0));

    m_sourceWidth = picture.width();
    m_sourceHeight = picture.fullHeight();
    // Scaling keeps the aspect ratio over the part of the line after the margin. With a source 860
    // wide and 600 high, and 1720 usable pixels, every source column fills two line pixels, the
    // picture takes 1200 lines, and each line advances the source row by 5000/10000, that is half
    // a row.
    const int usable = std::max(m_n - m_margin, 1);
    m_columns.assign(static_cast<std::size_t>(m_n), 0);
    for (int i = m_margin; i < m_n; ++i)
        m_columns[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(std::trunc(double(m_sourceWidth) / usable * (i - m_margin)));
    m_pictureLines = static_cast<int>(std::trunc(double(m_sourceHeight) * usable / m_sourceWidth));
    m_verticalStepE4 = roundHalfEven(double(m_sourceWidth) / usable * 10000.0);

    // The palette grey of every pixel, so that the thread never reads the window's picture.
    std::array<std::uint8_t, 256> paletteGrey{};
    for (int i = 0; i < 256; ++i) {
        const auto c = picture.getColour(i);
        // Weights 3:6:1 out of 10, so white (255,255,255) stays 255.
        paletteGrey[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
            (3 * storage::colourRed(c) + 6 * storage::colourGreen(c) + storage::colourBlue(c)) / 10);
    }
    m_sourceGrey.resize(std::size_t(m_sourceWidth) * std::size_t(m_sourceHeight));
    for (int y = 0; y < m_sourceHeight; ++y)
        for (int x = 0; x < m_sourceWidth; ++x)
            m_sourceGrey[std::size_t(y) * std::size_t(m_sourceWidth) + std::size_t(x)] =
                paletteGrey[picture.getPixel(x, y)];

    const bool inverted = settings.mode.phaseMode == PhaseInverted;
    // With inverted phasing the body of the line is white and the pulse black. The margin pixels
    // carry the pulse on phasing lines and the body on phase-end lines.
    const std::uint8_t body = inverted ? m_white : m_black, pulse = inverted ? m_black : m_white;
    m_phasingLine.assign(static_cast<std::size_t>(m_n), body);
    m_phaseEndLine.assign(static_cast<std::size_t>(m_n), pulse);
    for (int i = 0; i < m_margin && i < m_n; ++i) {
        m_phasingLine[static_cast<std::size_t>(i)] = pulse;
        m_phaseEndLine[static_cast<std::size_t>(i)] = body;
    }
    // A tone of 0 in the mode row falls back to 300 for the start tone and 450 for the stop tone.
    prepareToneLine(m_startLine, settings.mode.startHz != 0 ? settings.mode.startHz : 300);
    prepareToneLine(m_stopLine, settings.mode.stopHz != 0 ? settings.mode.stopHz : 450);
    drawHeader(text, settings.callSign, settings.handle);
    enterPhase(0, m_c1);
}

// Half a tone period measured in pixels, times 10^4. A line lasts 60/lpm seconds, so a pixel lasts
// 60/(lpm·n) seconds, and half a period is lpm·n/(120·toneHz) pixels. At 120 lpm, 1810 pixels and
// 300 gives 6.033, returned as 60333.
std::int64_t FaxTransmitter::halfPeriodE4(int toneHz) const
{
    const std::int32_t lpm = m_settings.lpm > 0 ? m_settings.lpm : 120;
    return roundHalfEven(double(lpm) * m_n / (double(toneHz) * 120.0) * 10000.0);
}

// Builds one more pixel than the line has. Each pixel adds 10000 to the accumulator, and the
// colour flips once the sum passes the half period, keeping the remainder. With h = 60333 the runs
// come out 7, 6, 6… pixels long and average 6.033.
void FaxTransmitter::prepareToneLine(std::vector<std::uint8_t>& line, int toneHz) const
{
    const std::int64_t h = std::max<std::int64_t>(halfPeriodE4(toneHz), 1);
    line.assign(static_cast<std::size_t>(m_n + 1), m_black);
    bool white = false;
    std::int64_t acc = 0;
    for (auto& px : line) {
        px = white ? m_white : m_black;
        acc += 10000;
        if (acc > h) {
            white = !white;
            acc -= h;
        }
    }
}

// Builds 16 rows of grey, starting white. The call sign is trimmed, upper-cased, padded with two
// spaces each side and drawn black in bold 16-point Verdana from the margin. It is followed by a
// fade to near black at the right edge, and the handle is drawn in white, right-aligned 5 pixels
// from the edge, over the fade.
void FaxTransmitter::drawHeader(TextMaskRenderer* text, std::string_view callSign, std::string_view handle)
{
    constexpr int kRows = 16;
    const int w = m_n;
    m_header.assign(static_cast<std::size_t>(w * kRows), 255);
    // Clips drawing to the bitmap, so text wider than the line is cut off.
    auto put = [&](int x, int y, std::uint8_t v) {
        if (x >= 0 && x < w && y >= 0 && y < kRows)
            m_header[static_cast<std::size_t>(y * w + x)] = v;
    };
    std::string call = "  " + trimmed(callSign) + "  ";
    for (auto& c : call)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const FontSpec font{.family = "Verdana", .pointSize = 16, .bold = true};
    // Without a renderer the fade starts right at the margin and the margin stays white.
    int end = m_margin;
    if (text) {
        const TextMask mask = text->render(call, font);
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                if (mask.at(x, y) >= 128)
                    put(m_margin + x, y, 0);
        end = std::min(w, m_margin + mask.width);
    }
    for (int x = end; x < w; ++x) {
        const double t = double(x - end) / double(w - end);
        const auto g = static_cast<std::uint8_t>(255 - roundHalfEven(t * 255.0));
        for (int y = 0; y < kRows; ++y)
            put(x, y, g);
    }
    if (text && !trimmed(handle).empty()) {
        const TextMask mask = text->render(handle, font);
        const int left = w - 5 - mask.width;
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                if (mask.at(x, y) >= 128)
                    put(left + x, y, 255);
    }
}

void FaxTransmitter::enterPhase(int phase, int gaugeMax)
{
    m_phase = phase;
    m_counter = 0;
    m_gaugeMax = gaugeMax;
}

std::string FaxTransmitter::status() const
{
    // Clamped so that any phase value still indexes the six texts.
    return kStatus[std::clamp(m_phase.load(), 0, 5)];
}

void FaxTransmitter::abort()
{
    // Only sets the flag; nextLine() takes it up on the thread that produces lines.
    m_abortRequested = true;
}

bool FaxTransmitter::nextLine(std::vector<std::uint8_t>& line)
{
    if (m_done)
        return false;
    // exchange clears the flag, so the abort is acted on once. During the stop tone it changes
    // nothing; elsewhere it restarts the counter for a full stop tone.
    if (m_abortRequested.exchange(false) && m_phase != 5)
        enterPhase(5, m_c1);
    const std::size_t n = static_cast<std::size_t>(m_n);
    switch (m_phase.load()) {
    case 0:
        line = m_startLine;
        if (++m_counter >= m_c1)
            enterPhase(1, m_c2);
        break;
    case 1:
        line = m_phasingLine;
        if (++m_counter >= m_c2)
            enterPhase(2, 3);
        break;
    case 2:
        line = m_phaseEndLine;
        if (++m_counter >= 3)
            enterPhase(3, m_pictureLines);
        break;
    case 3: {
        line.assign(n, m_white);
        const int row = m_counter;
        for (std::size_t j = 0; j < n; ++j)
            line[j] = m_codes[m_header[std::size_t(row) * n + j]];
        if (++m_counter >= 16)
            enterPhase(4, m_pictureLines);
        break;
    }
    case 4: {
        line.assign(n, m_white);
        // The source row is the vertical position rounded half to even. Steps of 5000 give rows 0,
        // 0, 1, 2, 2, 2, 3… Rows outside the picture give an all-white line.
        const auto row = static_cast<int>(roundHalfEven(double(m_verticalPosE4) / 10000.0));
        if (row >= 0 && row < m_sourceHeight) {
            const std::uint8_t* src = m_sourceGrey.data() + std::size_t(row) * std::size_t(m_sourceWidth);
            for (int i = m_margin; i < m_n; ++i) {
                const std::int32_t c = m_columns[static_cast<std::size_t>(i)];
                // Margin pixels, and columns past the source width, stay white.
                line[static_cast<std::size_t>(i)] = m_codes[c < m_sourceWidth ? src[c] : 255];
            }
        }
        m_verticalPosE4 += m_verticalStepE4;
        if (++m_counter >= m_pictureLines)
            enterPhase(5, m_c1);
        break;
    }
    default:
        // Checked before sending, so a stop tone of 0 lines ends at once without a stop line.
        if (m_counter >= m_c1) {
            m_done = true;
            return false;
        }
        line = m_stopLine;
        if (++m_counter >= m_c1)
            m_done = true;
        break;
    }
    return true;
}

// Emits one code per output sample until the carried accumulator reaches the line length, then
// subtracts the rounded length. At 3675.5 samples a line, starting from 0, it emits 3676 codes,
// keeps 5000, then emits 3675 codes, keeps 0, so it averages 3675.5. The pixel index advances
// every samplesPerPixel codes and is held at the last pixel. An empty line leaves the accumulator
// alone.
void FaxTransmitter::lineToCodes(std::span<const std::uint8_t> line, std::vector<std::uint8_t>& out)
{
    if (line.empty())
        return;
    const double lineE4 = m_samplesPerLine * 10000.0;
    const double pixelE4 = m_samplesPerPixel * 10000.0;
    double p = double(m_lineAccE4);
    std::size_t k = 0;
    while (double(m_lineAccE4) < lineE4) {
        out.push_back(line[std::min(k, line.size() - 1)]);
        p += 10000;
        if (p >= pixelE4) {
            p -= pixelE4;
            ++k;
        }
        m_lineAccE4 += 10000;
    }
    m_lineAccE4 -= roundHalfEven(lineE4);
}

// Holds the whole remaining stream in memory.
std::vector<std::uint8_t> FaxTransmitter::allCodes()
{
    std::vector<std::uint8_t> out;
    while (nextLine(m_lineBuf))
        lineToCodes(m_lineBuf, out);
    return out;
}

void FaxTransmitter::writeAll(signal::CodeSink& sink)
{
    std::vector<std::uint8_t> codes;
    while (nextLine(m_lineBuf)) {
        codes.clear();
        lineToCodes(m_lineBuf, codes);
        sink.write(codes);
    }
}

bool FaxTransmitter::pump(signal::CodeSink& sink, std::size_t maxCodes)
{
    // A new line is produced only after the previous line's codes have all been handed over. false
    // comes only when no line and no pending code remain.
    if (m_pendingPos >= m_pending.size()) {
        m_pending.clear();
        m_pendingPos = 0;
        if (!nextLine(m_lineBuf))
            return false;
        lineToCodes(m_lineBuf, m_pending);
    }
    // Too little room: returns true without writing, so the loop calls again later.
    if (sink.freeRoom() < kChunk)
        return true;
    // A maxCodes of 0 is treated as 1, so every round with room makes progress.
    const std::size_t n = std::min(std::max<std::size_t>(maxCodes, 1), m_pending.size() - m_pendingPos);
    sink.write(std::span<const std::uint8_t>(m_pending.data() + m_pendingPos, n));
    m_pendingPos += n;
    return true;
}

signal::TTXThread::Job transmitJob(FaxTransmitter& tx, bool soundcard)
{
    const std::size_t chunk = soundcard ? 1000 : 10000;
    // The job holds tx by reference, so tx must outlive the job.
    return [&tx, chunk](signal::CodeSink& sink) { return tx.pump(sink, chunk); };
}

} // namespace tellur::fax
