/*
 * Turns a picture in one SSTV mode, or a ready list of codes, into the interface's output codes
 * and feeds them to a code sink from a worker thread. SstvCodeStream builds a header (optional
 * 1750 Hz tone, warble, VIS) and a trailer (leader and optional Morse ID) as chunks of at most
 * 1000 codes. It then makes picture lines one at a time from the mode's scaled timing, turning
 * pixels into RGB, grey or luminance and colour-difference values. SstvTransmitter's step() sends
 * header, lines, then trailer, writing only when the sink has room, and reports each sent row and
 * the end through callbacks. stampIdentification draws a call sign box or a user header onto a
 * picture.
 */
#include "sstv/sstv_transmitter.h"

#include "core/numeric.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace tellur::sstv {

float txCodesPerMs(const SstvTxSettings& settings)
{
    // Codes per millisecond are the data rate plus the tx offset, over 1000, and half that on the
    // PTC-II; 11025 gives 11.025, or 5.5125 on the PTC-II.
    float k = static_cast<float>((settings.dataRate + settings.txRateOffset) / 1000.0);
    if (settings.interfaceType == kInterfacePtcII)
        k /= 2.0f;
    return k;
}

double txCodesPerSecond(const SstvTxSettings& settings)
{
    double d = settings.dataRate + settings.txRateOffset;
    return settings.interfaceType == kInterfacePtcII ? d / 2.0 : d;
}

int txLuminance(std::uint32_t p)
{
    int r = storage::rgbRed(p), g = storage::rgbGreen(p), b = storage::rgbBlue(p);
    // The fixed-point weights 77 + 150 + 29 sum to 256, so white gives 255 and black gives 0.
    return (77 * r + 150 * g + 29 * b) >> 8;
}

int txRedDifference(std::uint32_t p)
{
    int r = storage::rgbRed(p), g = storage::rgbGreen(p), b = storage::rgbBlue(p);
    // 32256 is 126 x 256, and the green and blue weights together equal the red one. So every grey
    // pixel gives 126 and pure red gives 253, while cyan goes below zero and is clamped to 0.
    int sum = 128 * r - 107 * g - 21 * b + 32256;
    return sum < 0 ? 0 : sum >> 8;
}

int txBlueDifference(std::uint32_t p)
{
    int r = storage::rgbRed(p), g = storage::rgbGreen(p), b = storage::rgbBlue(p);
    // As with R-Y, grey gives 126 and pure blue gives 253, while yellow is clamped to 0.
    int sum = 128 * b - 43 * r - 85 * g + 32256;
    return sum < 0 ? 0 : sum >> 8;
}

int txGrey(std::uint32_t p)
{
    int r = storage::rgbRed(p), g = storage::rgbGreen(p), b = storage::rgbBlue(p);
    // The weights sum to 90, so full white gives 255 x 90 / 100 = 229.
    return (20 * b + 60 * g + 10 * r) / 100;
}

namespace {

std::uint32_t meanPixel(std::uint32_t a, std::uint32_t b)
{
    // Each channel is a floored mean, so 255 and 0 give 127.
    auto avg = [](int x, int y) { return static_cast<std::uint8_t>((x + y) >> 1); };
    return storage::rgb(avg(storage::rgbRed(a), storage::rgbRed(b)), avg(storage::rgbGreen(a), storage::rgbGreen(b)),
                        avg(storage::rgbBlue(a), storage::rgbBlue(b)));
}

void appendChunked(SstvCodeStream::CodeList& list, const std::vector<std::uint8_t>& codes)
{
    // step() writes a header or trailer entry only when the sink has room for all of it. The
    // 1000-code chunks keep every write within that size: 2500 codes become entries of 1000, 1000
    // and 500.
    for (std::size_t i = 0; i < codes.size(); i += 1000)
        list.emplace_back(codes.begin() + static_cast<std::ptrdiff_t>(i),
                          codes.begin() + static_cast<std::ptrdiff_t>(std::min(codes.size(), i + 1000)));
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// An out-of-range mode index is clamped to the first or last mode instead of reading past the
// table.
SstvCodeStream::SstvCodeStream(int rowIndex, const storage::RgbPicture& picture, const SstvTxSettings& settings)
    : m_row(kSstvModes[static_cast<std::size_t>(std::clamp(rowIndex, 0, kSstvModeCount - 1))]),
      m_k(txCodesPerMs(settings)), m_codes(ToneCodes::forInterface(settings.interfaceType)), m_picture(picture)
{
    // emit advances m_lineClock by 10000 per code, and the scaled timings are compared against
    // that clock.
    m_scaled = scaleTiming(m_row, m_k);
    // Every row of the mode is sent unless setSliderPosition narrows it.
    m_rowsToSend = m_row.rows;
    const auto& s = m_scaled;
    m_segments = {{
        {SegmentType::Sync, s[kSyncStart], s[kSyncLength]},
        {SegmentType::Black, s[kSyncEnd], s[kPorch]},
        {SegmentType::Component1, s[kSlot1Start], s[kSlot1Length]},
        {SegmentType::Black, s[kSlot1End], s[kSlot1Gap]},
        {SegmentType::Component2, s[kSlot2Start], s[kSlot2Length]},
        {SegmentType::Black, s[kSlot2End], s[kSlot2Gap]},
        {SegmentType::Component3, s[kSlot3Start], s[kSlot3Length]},
        {SegmentType::Black, s[kSlot3End], s[kSlot3Gap]},
    }};
    // Sorting the eight segments by start lets the RGB/mono path emit them in time order. emit
    // only moves forward, so a segment that starts before the clock would produce no codes.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (std::size_t i = 0; i + 1 < m_segments.size(); ++i)
            if (m_segments[i + 1].start < m_segments[i].start) {
                std::swap(m_segments[i], m_segments[i + 1]);
                swapped = true;
            }
    }
    buildTrailer(settings);
    buildHeader(settings);
}

// Used for Morse or a burst: the codes go into the header, no rows are sent and the trailer stays
// empty. The Martin 1 entry only supplies timing, and the 1x1 picture is not read.
SstvCodeStream::SstvCodeStream(const std::vector<std::uint8_t>& codes, const SstvTxSettings& settings)
    : m_row(kSstvModes[kMartin1Row]), m_k(txCodesPerMs(settings)),
      m_codes(ToneCodes::forInterface(settings.interfaceType)), m_picture(1, 1)
{
    m_scaled = scaleTiming(m_row, m_k);
    m_rowsToSend = 0;
    appendChunked(m_header, codes);
}

void SstvCodeStream::buildHeader(const SstvTxSettings& settings)
{
    const float k = m_k;
    auto ms = [k](double n) {
        return static_cast<std::size_t>(std::max<std::int64_t>(roundHalfEven(double(k) * n), 0));
    };
    if (settings.with1750) {
        std::vector<std::uint8_t> second(ms(1000), m_codes.tone1750);
        m_header.push_back(second);
        m_header.push_back(second);
    }
    std::vector<std::uint8_t> warble;
    // The warble lasts 1.2 s in steps of about 16.7 ms, swinging above and below brightness 128 by
    // q mod 120. At k = 11.025 a step is round(183.75) = 184 codes, so codes 184..367 use
    // brightness 129 and codes 368..551 use 126.
    const std::int64_t n = roundHalfEven(double(k) * 1200.0);
    const std::int64_t stepCodes = std::max<std::int64_t>(roundHalfEven(double(k) * 100.0 / 6.0), 1);
    warble.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::int64_t i = 1; i <= n; ++i) {
        std::int64_t q = i / stepCodes;
        std::int64_t b = (q % 2 != 0) ? 128 + (q % 120) : 128 - (q % 120);
        warble.push_back(m_codes.brightness[static_cast<std::size_t>(b)]);
    }
    m_header.push_back(std::move(warble));

    const std::size_t bit = ms(30);
    auto bitCode = [this](bool one) { return one ? m_codes.visOne : m_codes.visZero; };
    // VIS words of 256 and up use the long form: two 300 ms leaders around a 10 ms sync, a 30 ms
    // start bit, then 16 bits, least significant first. Shorter words send a start bit and 8 bits,
    // most significant first.
    if (m_row.visWord >= 256) {
        m_header.emplace_back(ms(300), m_codes.leader);
        m_header.emplace_back(ms(10), m_codes.sync);
        m_header.emplace_back(ms(300), m_codes.leader);
        m_header.emplace_back(bit, m_codes.sync);
        for (int i = 0; i < 16; ++i)
            m_header.emplace_back(bit, bitCode((m_row.visWord >> i) & 1));
    } else {
        m_header.emplace_back(bit, m_codes.sync);
        for (int i = 7; i >= 0; --i)
            m_header.emplace_back(bit, bitCode((m_row.visWord >> i) & 1));
    }
    // When the first line opens with its sync, stop bit and sync form one tone of 30 ms.
    std::int64_t stop = roundHalfEven(double(k) * 30.0);
    // m_scaled[kSyncLength] / 10000 is the sync length in codes. It is taken off the stop bit,
    // which is floored at zero codes.
    if (m_row.timing[kSyncStart] == 0)
        stop = std::max<std::int64_t>(roundHalfEven(double(k) * 30.0 - double(m_scaled[kSyncLength]) / 10000.0), 0);
    m_header.emplace_back(static_cast<std::size_t>(stop), m_codes.sync);
}

void SstvCodeStream::buildTrailer(const SstvTxSettings& settings)
{
    const float k = m_k;
    auto ms = [k](double n) {
        return static_cast<std::size_t>(std::max<std::int64_t>(roundHalfEven(double(k) * n), 0));
    };
    // 400 ms of leader comes before any Morse.
    std::vector<std::uint8_t> trailer(ms(400), m_codes.leader);
    const double d = txCodesPerSecond(settings);
    auto callText = [&settings]() {
        // The call sign is uppercased, given two trailing spaces and cut to 17 characters, so a
        // 16-character call keeps one space.
        std::string t = upper(settings.callSign) + "  ";
        return t.substr(0, std::min<std::size_t>(t.size(), 17));
    };
    // The repeater/beacon ID takes precedence over the plain CW ID. Both are keyed at speed 100
    // and followed by 100 or 200 ms of leader; with neither, only the 400 ms leader is sent.
    if (settings.repeatOrBeacon) {
        std::string text = callText() + settings.identificationChar + " ";
        auto morse = morseCodes(text, 100, d, m_codes);
        trailer.insert(trailer.end(), morse.begin(), morse.end());
        trailer.insert(trailer.end(), ms(100), m_codes.leader);
    } else if (settings.cwIdAfter) {
        auto morse = morseCodes(callText(), 100, d, m_codes);
        trailer.insert(trailer.end(), morse.begin(), morse.end());
        trailer.insert(trailer.end(), ms(200), m_codes.leader);
    }
    appendChunked(m_trailer, trailer);
}

void SstvCodeStream::setSliderPosition(int position)
{
    // The slider position is a share of 256 of the picture height, clamped to 16..the mode's rows.
    // Height 256 at position 128 gives 128 rows, and position 0 still sends 16.
    int rows = static_cast<int>(roundHalfEven(double(m_picture.height()) * position / 256.0));
    m_rowsToSend = std::clamp(rows, 16, static_cast<int>(m_row.rows));
}

std::uint32_t SstvCodeStream::pixel(int x, int y) const
{
    return m_picture.getPixel(x, y);
}

void SstvCodeStream::emit(std::vector<std::uint8_t>& out, std::uint8_t code, std::int64_t until)
{
    // Nothing is emitted when the clock is already past until. The overshoot stays on the clock,
    // so fractional code lengths carry into the next segment.
    while (m_lineClock < until) {
        out.push_back(code);
        m_lineClock += 10000;
    }
}

void SstvCodeStream::emitPixels(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& values,
                                std::int64_t until, std::int64_t p, int step)
{
    // p is the time into the segment. Each code adds 10000, and every time p passes a pixel time
    // the column moves on by step; step 2 reads every other column. Past the end the last value
    // repeats, and an empty vector gives black.
    const std::int64_t pixelTime = std::max<std::int64_t>(m_scaled[kPixelTime], 1);
    const std::size_t last = values.empty() ? 0 : values.size() - 1;
    std::size_t i = 0;
    while (m_lineClock < until) {
        out.push_back(values.empty() ? m_codes.black : values[std::min(i, last)]);
        m_lineClock += 10000;
        p += 10000;
        while (p > pixelTime) {
            p -= pixelTime;
            i += static_cast<std::size_t>(step);
        }
    }
}

std::vector<std::uint8_t> SstvCodeStream::nextLine()
{
    std::vector<std::uint8_t> out;
    // Returns an empty vector once no lines remain.
    if (!linesRemaining())
        return out;
    const auto& s = m_scaled;
    const int columns = m_row.columns;
    const int r = m_currentRow;
    // r2 is the partner row for two-row schemes; on the last row it is the row itself.
    const int r2 = (r + 1 < m_row.rows) ? r + 1 : r;
    const std::uint8_t scheme = m_row.colourScheme;
    // Robot 36 and dual line always, and Robot YUV or mono with line doubling, use up two picture
    // rows per call.
    const bool twoRows = scheme == kSchemeRobot36 || scheme == kSchemeDualLine ||
                         ((scheme == kSchemeRobotYuv || scheme == kSchemeMono) && m_row.lineDoubling);
    auto code = [this](int v) { return m_codes.brightness[static_cast<std::size_t>(std::clamp(v, 0, 255))]; };
    auto values = [&](auto f) {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(columns));
        for (int x = 0; x < columns; ++x)
            v[static_cast<std::size_t>(x)] = code(f(x));
        return v;
    };

    if (scheme == kSchemeRgb || scheme == kSchemeMono) {
        std::vector<std::uint8_t> c1, c2, c3;
        if (scheme == kSchemeRgb) {
            c1 = values([&](int x) { return int(storage::rgbRed(pixel(x, r))); });
            c2 = values([&](int x) { return int(storage::rgbGreen(pixel(x, r))); });
            c3 = values([&](int x) { return int(storage::rgbBlue(pixel(x, r))); });
        } else if (m_row.lineDoubling) {
            c1 = values([&](int x) { return (txGrey(pixel(x, r)) + txGrey(pixel(x, r2))) / 2; });
        } else {
            c1 = values([&](int x) { return txGrey(pixel(x, r)); });
        }
        for (const Segment& seg : m_segments) {
            const std::int64_t until = seg.start + seg.length;
            // p is how far the clock already is into the segment at its start, normally a fraction
            // of a code.
            const std::int64_t p = m_lineClock - seg.start;
            switch (seg.type) {
            case SegmentType::Sync:
                emit(out, m_codes.sync, until);
                break;
            case SegmentType::Black:
                emit(out, m_codes.black, until);
                break;
            case SegmentType::Component1:
                emitPixels(out, c1, until, p, 1);
                break;
            case SegmentType::Component2:
                emitPixels(out, c2, until, p, 1);
                break;
            case SegmentType::Component3:
                emitPixels(out, c3, until, p, 1);
                break;
            }
        }
        // Subtracting the line time makes the clock relative to the next line's start and keeps
        // the leftover fraction.
        m_lineClock -= s[kLineTime];
    } else if (scheme == kSchemeDualLine) {
        // Two luminance lines share R-Y and B-Y averaged over both rows, sent in the order Y0,
        // R-Y, B-Y, Y1.
        auto y0 = values([&](int x) { return txLuminance(pixel(x, r)); });
        auto y1 = values([&](int x) { return txLuminance(pixel(x, r2)); });
        auto ry = values([&](int x) { return txRedDifference(meanPixel(pixel(x, r), pixel(x, r2))); });
        auto by = values([&](int x) { return txBlueDifference(meanPixel(pixel(x, r), pixel(x, r2))); });
        emit(out, m_codes.sync, s[kSyncStart] + s[kSyncLength]);
        emit(out, m_codes.black, s[kSyncEnd] + s[kPorch]);
        emitPixels(out, y0, s[kSlot1End], 0, 1);
        emitPixels(out, ry, s[kSlot2End], 0, 1);
        emitPixels(out, by, s[kSlot3End], 0, 1);
        emitPixels(out, y1, s[kSlot3End] + s[kSlot3Gap], 0, 1);
        m_lineClock -= s[kLineTime];
    } else if (scheme == kSchemeRobotYuv) {
        auto src = [&](int x) { return m_row.lineDoubling ? meanPixel(pixel(x, r), pixel(x, r2)) : pixel(x, r); };
        auto y = values([&](int x) { return txLuminance(src(x)); });
        auto ry = values([&](int x) { return txRedDifference(src(x)); });
        auto by = values([&](int x) { return txBlueDifference(src(x)); });
        emit(out, m_codes.sync, s[kSyncStart] + s[kSyncLength]);
        emit(out, m_codes.black, s[kSyncEnd] + s[kPorch]);
        emitPixels(out, y, s[kSlot1End], 0, 1);
        // Each colour gap is three quarters black (white after R-Y), and the rest is leader.
        emit(out, m_codes.black, s[kSlot1End] + s[kSlot1Gap] * 3 / 4);
        emit(out, m_codes.leader, s[kSlot1End] + s[kSlot1Gap]);
        emitPixels(out, ry, s[kSlot2End], 0, 2);
        emit(out, m_codes.white(), s[kSlot2End] + s[kSlot2Gap] * 3 / 4);
        emit(out, m_codes.leader, s[kSlot2End] + s[kSlot2Gap]);
        emitPixels(out, by, s[kSlot3End], 0, 2);
        m_lineClock -= s[kLineTime];
    } else { // Robot 36: a B-Y line behind a white separator, then an R-Y line behind a black one
        auto y0 = values([&](int x) { return txLuminance(pixel(x, r)); });
        auto y1 = values([&](int x) { return txLuminance(pixel(x, r2)); });
        auto ry = values([&](int x) { return txRedDifference(meanPixel(pixel(x, r), pixel(x, r2))); });
        auto by = values([&](int x) { return txBlueDifference(meanPixel(pixel(x, r), pixel(x, r2))); });
        // Each half is a full line with its own sync and its own line-time subtraction.
        for (int half = 0; half < 2; ++half) {
            emit(out, m_codes.sync, s[kSyncStart] + s[kSyncLength]);
            emit(out, m_codes.black, s[kSyncEnd] + s[kPorch]);
            emitPixels(out, half == 0 ? y0 : y1, s[kSlot1End], 0, 1);
            emit(out, half == 0 ? m_codes.white() : m_codes.black, s[kSlot1End] + s[kSlot1Gap] * 3 / 4);
            emit(out, m_codes.leader, s[kSlot1End] + s[kSlot1Gap]);
            emitPixels(out, half == 0 ? by : ry, s[kSlot2End], 0, 2);
            m_lineClock -= s[kLineTime];
        }
    }
    m_currentRow += twoRows ? 2 : 1;
    return out;
}

std::vector<std::uint8_t> SstvCodeStream::allCodes()
{
    std::vector<std::uint8_t> out;
    for (const auto& e : m_header)
        out.insert(out.end(), e.begin(), e.end());
    while (linesRemaining()) {
        auto line = nextLine();
        out.insert(out.end(), line.begin(), line.end());
    }
    for (const auto& e : m_trailer)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

// ---------------------------------------------------------------------------------------------

SstvTransmitter::SstvTransmitter(std::unique_ptr<SstvCodeStream> stream, signal::CodeSink& sink, Callbacks callbacks)
    : m_stream(std::move(stream)), m_sink(sink), m_callbacks(std::move(callbacks))
{
}

SstvTransmitter::~SstvTransmitter()
{
    // abort() makes the worker's next step() finish, and the join waits for it before the members
    // are destroyed.
    if (m_thread.joinable()) {
        abort();
        m_thread.join();
    }
}

bool SstvTransmitter::step()
{
    if (!m_running.load())
        return false;
    // An abort finishes at once, and any unsent trailer is dropped.
    if (m_abort.load()) {
        finish();
        return false;
    }
    auto& header = m_stream->headerList();
    auto& trailer = m_stream->trailerList();
    if (!header.empty()) {
        // Entries are written only whole; without room, true is returned and the next poll tries
        // again.
        if (m_sink.freeRoom() >= header.front().size()) {
            m_sink.write(header.front());
            header.pop_front();
        }
        return true;
    }
    // The trailer goes out only after m_stop, which is set after the last line or by abort.
    if (m_stop.load() && !trailer.empty()) {
        if (m_sink.freeRoom() >= trailer.front().size()) {
            m_sink.write(trailer.front());
            trailer.pop_front();
        }
        return true;
    }
    if (m_stop.load() || (!m_stream->linesRemaining() && m_newLine)) {
        // If no line was ever sent, m_stop is set first, so the next call can send any trailer
        // before finish().
        if (!m_stop.load() && !m_pictureSent) {
            m_stop = true; // a stream without lines: a Morse text or a burst
            return true;
        }
        finish();
        return false;
    }
    // Lines go out in pieces of at most 1000 codes, so room for 1000 is needed first.
    if (m_sink.freeRoom() < 1000)
        return true;
    if (m_newLine) {
        m_line = m_stream->nextLine();
        m_linePos = 0;
        m_newLine = false;
    }
    const std::size_t rest = m_line.size() - m_linePos;
    const std::size_t piece = std::min<std::size_t>(rest, 1000);
    m_sink.write(std::span<const std::uint8_t>(m_line.data() + m_linePos, piece));
    m_linePos += piece;
    // rowSent gets the row already advanced by nextLine. The last line sets m_stop so the trailer
    // follows.
    if (m_linePos >= m_line.size()) {
        m_newLine = true;
        m_pictureSent = true;
        if (m_callbacks.rowSent)
            m_callbacks.rowSent(m_stream->currentRow(), m_stream->rowsToSend());
        if (!m_stream->linesRemaining())
            m_stop = true;
    }
    return true;
}

void SstvTransmitter::finish()
{
    // The exchange lets the callback run at most once, whether finish is reached from step or from
    // the stop token.
    if (!m_running.exchange(false))
        return;
    if (m_callbacks.finished)
        m_callbacks.finished(m_abort.load(), m_pictureSent && !m_abort.load());
}

void SstvTransmitter::start()
{
    // The worker polls every 2 ms until step() returns false. A stop request on the jthread counts
    // as an abort and reports through finish.
    m_thread = std::jthread([this](std::stop_token token) {
        while (!token.stop_requested()) {
            if (!step())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_abort = true;
        finish();
    });
}

void SstvTransmitter::abort()
{
    // abort only sets flags; the worker acts on them at its next step().
    m_abort = true;
    m_stop = true;
}

void SstvTransmitter::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kStampYellow = 0xFFF000;
constexpr std::uint32_t kStampBlue = 0x0000FF;

std::uint32_t blend(std::uint32_t bg, std::uint32_t fg, int coverage)
{
    // Coverage 0 keeps bg and 255 gives fg, and +127 rounds; 0 and 255 at coverage 128 give 128.
    auto mix = [coverage](int b, int f) {
        return static_cast<std::uint8_t>((b * (255 - coverage) + f * coverage + 127) / 255);
    };
    return storage::rgb(mix(storage::rgbRed(bg), storage::rgbRed(fg)),
                        mix(storage::rgbGreen(bg), storage::rgbGreen(fg)),
                        mix(storage::rgbBlue(bg), storage::rgbBlue(fg)));
}

// Draws a mask at (left, top); with a background the whole text box is filled first.
void drawMask(storage::RgbPicture& pic, const TextMask& mask, int left, int top, std::uint32_t colour,
              const std::uint32_t* background)
{
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            int px = left + x, py = top + y;
            // Pixels outside the picture are skipped, so a mask may overhang an edge.
            if (px < 0 || py < 0 || px >= pic.width() || py >= pic.height())
                continue;
            // With a background colour the mask box becomes a solid panel; without one the text
            // blends into the picture.
            std::uint32_t bg = background ? *background : pic.getPixel(px, py);
            pic.setPixel(px, py, blend(bg, colour, mask.at(x, y)));
        }
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with)
{
    // The search resumes after the inserted text, so a replacement containing the searched text is
    // not replaced again.
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size())
        text.replace(pos, what.size(), with);
    return text;
}

} // namespace

void stampIdentification(storage::RgbPicture& pic, const IdentificationStamp& stamp, TextMaskRenderer& renderer)
{
    const FontSpec font{"Verdana", 16, true, false, false};
    const std::uint32_t blue = kStampBlue;
    switch (stamp.choice) {
    case IdentificationChoice::NoCallSign:
        return;
    case IdentificationChoice::CallSignInHeader: {
        TextMask text = renderer.render("  " + upper(stamp.callSign) + "  ", font);
        drawMask(pic, text, 0, 0, kStampYellow, &blue);
        const int x0 = text.width;
        const int ramp = pic.width() - x0;
        // The top 16 rows right of the box fade from white to black. With 200 ramp columns, column
        // x0 + 100 is 255 - round(127.5) = 127.
        for (int x = x0; x < pic.width(); ++x) {
            auto g = static_cast<std::uint8_t>(std::clamp<std::int64_t>(
                255 - roundHalfEven(double(x - x0) / double(std::max(ramp, 1)) * 255.0), 0, 255));
            for (int y = 0; y < 16 && y < pic.height(); ++y)
                pic.setPixel(x, y, storage::rgb(g, g, g));
        }
        if (!stamp.handle.empty()) {
            TextMask handle = renderer.render(stamp.handle, font);
            // The handle is drawn without a background over the ramp, 5 pixels from the right
            // edge.
            drawMask(pic, handle, pic.width() - 5 - handle.width, 0, stamp.handleColour, nullptr);
        }
        return;
    }
    case IdentificationChoice::CallSignInPicture: {
        // Each '@' becomes the call sign as entered, not uppercased, in a yellow-on-blue box 4
        // pixels from the bottom right.
        std::string t = " " + replaceAll(stamp.pictureText, "@", stamp.callSign) + " ";
        TextMask text = renderer.render(t, font);
        drawMask(pic, text, pic.width() - 4 - text.width, pic.height() - 4 - text.height, kStampYellow, &blue);
        return;
    }
    case IdentificationChoice::UserHeader: {
        if (!stamp.userHeader)
            return;
        const auto& h = *stamp.userHeader;
        for (int y = 0; y < 16 && y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                pic.setPixel(x, y, h.getPixel(x * h.width() / pic.width(), y * h.height() / 16));
        return;
    }
    }
}

} // namespace tellur::sstv
