// One reception through the channel simulator, as the receive windows and `decode` run it: a
// transmission made by the program's transmitter or a small generator, the channel, the
// soundcard demodulator and the receiver on its 200 ms tick, with the specified or the enhanced
// decoders. The decoder tests run a few of these; `./tellur sensitivity` sweeps them.
#pragma once

#include "fax/fax_test_support.h"
#include "sim/channel_simulator.h"
#include "sstv/sstv_test_util.h"
#include "text/signal_gen.h"

#include "core/demodulator_table.h"
#include "core/operating_mode.h"
#include "fax/enhanced_fax_receiver.h"
#include "fax/fax_transmitter.h"
#include "signal/demodulators.h"
#include "signal/tone_generator.h"
#include "sstv/sstv_receiver.h"
#include "sstv/sstv_transmitter.h"
#include "text/text_receiver.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tellur::sim {

inline constexpr int kRttyCentreHz = 1360;

// A text of the usual traffic: letters, figures, punctuation and spaces, different for each seed.
inline std::string trafficText(std::size_t length, unsigned seed)
{
    static const char* const kWords[] = {
        "THE", "QUICK", "BROWN",  "FOX",      "JUMPS", "OVER", "LAZY", "DOG",  "WIND", "NW",    "5",   "TO",   "7",
        "SEA", "ROUGH", "GALE",   "WARNING",  "1012",  "HPA",  "VIS",  "GOOD", "RAIN", "LATER", "54N", "012E", "CQ",
        "DE",  "RTTY",  "NAVTEX", "FORECAST", "UNTIL", "0600", "UTC",  "(",    ")",    "-",     ".",   "?"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::string text;
    while (text.size() < length) {
        if (!text.empty())
            text += ' ';
        text += kWords[pick(rng)];
    }
    return text.substr(0, length);
}

// What a receiver printed, without line breaks, for comparing with the sent text.
inline std::string withoutLineBreaks(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n')
            out.push_back(c);
    return out;
}

struct NullMessages final : text::MessageSink {
    int stored = 0;
    void storeMessage(const text::FramedMessage&) override { ++stored; }
};

// Items of audio through a soundcard demodulator, then the text receiver, one tick per 200 ms.
struct TextRun {
    std::string text;
    bool headerFound = false; // the NAVTEX framing accepted a "ZCZC" header
    int messages = 0;
    signal::DemodControls::FoundRow foundRow; // what recognition found, at the end
};

// recogniseRow: the enhanced routine recognises speed and shift, and the decoder follows the speed
// found, as the RTTY session does.
inline TextRun receiveText(const std::vector<std::int16_t>& audio, DemodType demod, const text::RttyModeRecord& row,
                           bool enhanced, bool recogniseRow = false)
{
    signal::SoundcardDemodulator dem;
    dem.setEnhanced(enhanced);
    dem.select(demodRow(demod).name);
    dem.setCenterFrequency(row.centerHz);
    dem.setBaudRate(double(row.baudE4) / 10000.0);
    dem.setInvert(row.reverse != 0);
    dem.setAfc(row.afc != 0);
    dem.restartLevelStatistics(7350.0);
    dem.controls().setRecogniseRow(recogniseRow);
    auto ring = std::make_unique<SampleRing>();
    NullMessages sink;
    text::TextReceiver rx(sink);
    rx.setEnhanced(enhanced);
    rx.applyMode(row);
    TextRun run;
    std::int32_t read = 0;
    std::vector<std::uint16_t> items;
    int followedBaudE2 = 0;
    auto tick = [&] {
        if (const auto found = dem.controls().foundRow(); found.baudE2 > 0 && found.baudE2 != followedBaudE2) {
            followedBaudE2 = found.baudE2;
            text::RttyModeRecord followed = row;
            followed.baudE4 = std::int64_t{found.baudE2} * 100;
            rx.applyMode(followed);
        }
        items.clear();
        const std::int32_t write = ring->writeSnapshot();
        for (; read != write; read = ringNext(read))
            items.push_back(ring->at(read));
        rx.processItems(items, 0);
        run.text += rx.consume(0);
        run.headerFound = run.headerFound || rx.framing().state() == 2;
    };
    for (std::size_t i = 0; i < audio.size(); i += 2205) {
        dem.process(std::span(audio).subspan(i, std::min<std::size_t>(2205, audio.size() - i)), *ring);
        tick();
    }
    const std::vector<std::int16_t> silence(2205, 0);
    for (int i = 0; i < 5; ++i) { // what the demodulator still holds
        dem.process(silence, *ring);
        tick();
    }
    run.messages = sink.stored;
    run.foundRow = dem.controls().foundRow();
    return run;
}

inline text::RttyModeRecord rttyRow(double baud, int shiftHz)
{
    text::RttyModeRecord row;
    row.type = text::RttyBaudot;
    row.baudE4 = std::llround(baud * 10000.0);
    row.shiftHz = shiftHz;
    row.centerHz = kRttyCentreHz;
    row.bits = 5;
    return row;
}

inline DemodType rttyDemod(int shiftHz)
{
    switch (shiftHz) {
    case 85:
        return DemodType::Rtty85;
    case 450:
        return DemodType::Rtty450;
    case 850:
        return DemodType::Rtty850;
    default:
        return DemodType::Rtty170;
    }
}

// Baudot RTTY audio of a text: 1.5 stop bits, mark on the lower tone, some idle before and after.
inline std::vector<std::int16_t> rttyAudio(const std::string& text, double baud, int shiftHz)
{
    return text::testgen::fskAudio(text::testgen::baudotItems(text, kSampleRate / baud, 20), kRttyCentreHz, shiftHz);
}

inline TextRun rttyRun(const std::string& text, double baud, int shiftHz, const Channel& ch, bool enhanced)
{
    return receiveText(passChannel(rttyAudio(text, baud, shiftHz), ch), rttyDemod(shiftHz), rttyRow(baud, shiftHz),
                       enhanced);
}

// NAVTEX: a message framed by "ZCZC KA01" and "NNNN" after phasing.
inline text::RttyModeRecord navtexRow()
{
    text::RttyModeRecord row;
    row.type = text::RttyFec;
    row.baudE4 = 1000000;
    row.shiftHz = 170;
    row.centerHz = kRttyCentreHz;
    row.bits = 7;
    return row;
}

inline std::string navtexMessage(const std::string& body)
{
    return "ZCZC KA01\r\n" + body + "\r\nNNNN\r\n";
}

inline TextRun navtexRun(const std::string& body, const Channel& ch, bool enhanced, int phasingPairs = 72)
{
    text::testgen::FecOptions opt;
    opt.phasingPairs = phasingPairs;
    opt.itemsPerBit = kSampleRate / 100.0;
    opt.leadBits = 20;
    const auto audio = text::testgen::fskAudio(text::testgen::fecItems(navtexMessage(body), opt), kRttyCentreHz, 170);
    return receiveText(passChannel(audio, ch), DemodType::RttyNavtex, navtexRow(), enhanced);
}

// SSTV: a whole transmission (VIS, lines, trailer) of a picture, through the SSTV demodulator and
// the receiver; the first picture that ends is the result.
struct SstvRun {
    std::optional<int> startedRow;
    std::optional<storage::RgbPicture> picture;
    int starts = 0; // pictures started (all of the audio heard when not stopping at the first)
};

inline std::vector<std::int16_t> sstvAudio(int row, const storage::RgbPicture& picture)
{
    sstv::SstvCodeStream stream(row, picture, sstv::SstvTxSettings{});
    signal::VectorToneSink sink;
    signal::ToneGenerator gen(sink);
    gen.start();
    gen.appendCodes(stream.allCodes());
    gen.flush();
    return sink.samples;
}

inline SstvRun receiveSstv(const std::vector<std::int16_t>& audio, bool enhanced, bool stopAtFirstPicture = true)
{
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram histogram;
    sstvtest::RecordingSink sink;
    sstv::SstvRxSettings settings;
    settings.enhanced = enhanced;
    auto receiver = sstv::makeSstvReceiver(settings, *ring, histogram, &sink);
    sstv::SstvReceiver& rx = *receiver;
    sink.receiver = &rx;
    SstvRun run;
    auto done = [&] { return stopAtFirstPicture && !sink.ended.empty(); };
    // The enhanced demodulators are RTTY's; SSTV has one.
    sstvtest::receiveSstvAudio(audio, *ring, rx, 400, done);
    if (!sink.started.empty())
        run.startedRow = sink.started.front();
    if (!sink.ended.empty())
        run.picture = sink.ended.front().picture;
    run.starts = static_cast<int>(sink.started.size());
    return run;
}

inline SstvRun sstvRun(int row, const storage::RgbPicture& picture, const Channel& ch, bool enhanced)
{
    return receiveSstv(passChannel(sstvAudio(row, picture), ch), enhanced);
}

// Normalised cross-correlation of two pictures over all three colours; 0 when sizes differ.
inline double ncc(const storage::RgbPicture& a, const storage::RgbPicture& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return 0.0;
    double sa = 0, sb = 0, n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int sh : {0, 8, 16}) {
                sa += (a.getPixel(x, y) >> sh) & 255;
                sb += (b.getPixel(x, y) >> sh) & 255;
                n += 1;
            }
    const double ma = sa / n, mb = sb / n;
    double ab = 0, aa = 0, bb = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int sh : {0, 8, 16}) {
                const double p = double((a.getPixel(x, y) >> sh) & 255) - ma;
                const double q = double((b.getPixel(x, y) >> sh) & 255) - mb;
                ab += p * q;
                aa += p * p;
                bb += q * q;
            }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The test picture of the SSTV runs: smooth colours, the identification header, and a band at
// the left whose grey changes from row to row, so that a picture starting late shows by how much.
inline constexpr int kRowCodeColumns = 24;
inline int rowCodeGrey(int y)
{
    auto h = static_cast<std::uint32_t>(y + 1) * 0x45d9f3bu;
    h = ((h >> 16) ^ h) * 0x45d9f3bu;
    return static_cast<int>(((h >> 16) ^ h) & 255u);
}

inline storage::RgbPicture sstvTestPicture(int width, int height)
{
    storage::RgbPicture pic = sstvtest::withHeader(sstvtest::colouredScreen(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < kRowCodeColumns; ++x) {
            const auto g = static_cast<std::uint8_t>(rowCodeGrey(y));
            pic.setPixel(x, y, storage::rgb(g, g, g));
        }
    return pic;
}

// How many rows late the received picture starts (0: its first row is the first line sent),
// read from the row-coded band of sstvTestPicture(): the shift under which most rows match.
inline int startOffsetRows(const storage::RgbPicture& received, int maxOffset = 200)
{
    int best = 0;
    double bestShare = -1;
    for (int d = -20; d <= maxOffset; ++d) {
        int n = 0, matching = 0;
        for (int y = 0; y < received.height(); ++y) {
            if (y + d < 0 || y + d >= received.height())
                continue;
            double grey = 0;
            for (int x = 4; x < kRowCodeColumns - 4; ++x)
                grey += received.getPixel(x, y) & 255;
            matching += std::abs(grey / (kRowCodeColumns - 8) - rowCodeGrey(y + d)) < 24 ? 1 : 0;
            ++n;
        }
        if (n >= 32 && double(matching) / n > bestShare) {
            bestShare = double(matching) / n;
            best = d;
        }
    }
    return best;
}

// FAX and APT: audio through the FAX demodulator of the mode and the FAX receiver (specified or
// enhanced), as the FAX window runs it with its automatic start, or with Start pressed as the
// audio begins.
struct FaxRun {
    bool started = false;                             // the receiver began a picture by itself
    int starts = 0;                                   // pictures begun (all of the audio heard)
    bool ended = false;                               // the first picture ended by itself before the audio did
    std::vector<std::vector<std::uint8_t>> rows;      // the first picture, grey 0..255 per pixel
    std::optional<fax::EnhancedFaxFindings> findings; // of the enhanced receiver, at the end
};

inline FaxRun receiveFax(const std::vector<std::int16_t>& audio, const fax::FaxModeRecord& mode, bool pressStart,
                         bool enhanced = false)
{
    signal::SoundcardDemodulator demod;
    demod.setEnhanced(enhanced);
    demod.select(demodRow(isFaxMode(mode.demodulator) ? demodForMode(mode.demodulator)->type : DemodType::FmFax).name);
    auto ring = std::make_unique<SampleRing>();
    LevelHistogram histogram;
    faxtest::RecordingHost host;
    NullEventLog log;
    const auto receiver = fax::makeFaxReceiver(enhanced, *ring, histogram, host, log);
    fax::FaxReceiver& rx = *receiver;
    host.receiver = &rx;
    fax::FaxReceiverSettings settings;
    settings.fourteenBit = demod.fourteenBitItems();
    rx.selectMode(mode, settings);
    if (pressStart)
        rx.startButtonClick();
    FaxRun run;
    std::optional<storage::TDI8Bitmap> first;
    int firstLines = 0;
    auto process = [&](std::span<const std::int16_t> block) {
        demod.process(block, *ring);
        rx.tick();
        if (!first && !host.saves.empty() && host.savedPicture) {
            first = *host.savedPicture;
            firstLines = host.saves.front().lines;
        }
    };
    for (std::size_t i = 0; i < audio.size(); i += 2205)
        process(std::span(audio).subspan(i, std::min<std::size_t>(2205, audio.size() - i)));
    run.ended = first.has_value();
    const std::vector<std::int16_t> silence(2205, 0);
    for (int i = 0; i < 10; ++i)
        process(silence);
    if (const auto* f = rx.findings())
        run.findings = *f;
    run.starts = static_cast<int>(std::count(host.states.begin(), host.states.end(), fax::ReceptionState::Running));
    if (!first && rx.lineCount() > 0) {
        first = rx.picture();
        firstLines = rx.lineCount();
    }
    run.started = !pressStart && first && firstLines > 0;
    if (first)
        for (int y = 0; y < std::min(firstLines, first->fullHeight()); ++y) {
            std::vector<std::uint8_t> row(static_cast<std::size_t>(first->width()));
            for (int x = 0; x < first->width(); ++x)
                row[static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(first->getColour(first->getPixel(x, y)) & 255);
            run.rows.push_back(std::move(row));
        }
    return run;
}

// The program's own FAX: a chart sent with the "HF-Fax" row, start and stop signals included,
// and the picture as sent (grey per transmitted pixel and line).
inline fax::FaxTransmitSettings faxSettings()
{
    fax::FaxTransmitSettings ts;
    ts.mode = fax::kDefaultFaxModes[0];
    ts.callSign = "DL0TST";
    return ts;
}

inline storage::RgbPicture faxSentPicture(const storage::TDI8Bitmap& chart)
{
    const fax::FaxTransmitter tx(faxSettings(), chart, nullptr);
    const auto rows = faxtest::transmittedPicture(tx, chart, faxSettings().mode.pixelsPerLine);
    storage::RgbPicture p(faxSettings().mode.pixelsPerLine, static_cast<int>(rows.size()));
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const std::uint32_t g = rows[std::size_t(y)][std::size_t(x)];
            p.setPixel(x, y, (g << 16) | (g << 8) | g);
        }
    return p;
}

inline std::vector<std::int16_t> faxAudio(const storage::TDI8Bitmap& chart)
{
    fax::FaxTransmitter tx(faxSettings(), chart, nullptr);
    signal::VectorToneSink sink;
    signal::ToneGenerator gen(sink);
    gen.start();
    gen.appendCodes(tx.allCodes());
    gen.flush();
    std::vector<std::int16_t> audio(static_cast<std::size_t>(2 * kSampleRate), 0);
    audio.insert(audio.end(), sink.samples.begin(), sink.samples.end());
    audio.insert(audio.end(), static_cast<std::size_t>(2 * kSampleRate), 0);
    return audio;
}

} // namespace tellur::sim
