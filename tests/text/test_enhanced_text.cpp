// Enhanced RTTY and NAVTEX reception: the enhanced bit decoders give the specified decoders' text
// on clean signals, and through the channel simulator they meet their marks in noise where the
// specified ones fail. The full sweep is `./tellur sensitivity`; these are a few points of it.
#include "signal/enhanced_rtty_demodulator.h"
#include "signal/wave_source.h"
#include "signal_gen.h"
#include "sim/outside_signals.h"
#include "sim/reception_runs.h"
#include "text/enhanced_bit_decoders.h"
#include "text/message_store.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tellur;
using namespace tellur::text;
using namespace tellur::text::testgen;
using namespace tellur::sim;

namespace {

constexpr std::int64_t kRateE4 = 73500000; // 7350 items/s

struct Listener : FecListener {
    int syncs = 0, losses = 0;
    void fecSynchronised() override { ++syncs; }
    void fecSynchronisationLost() override { ++losses; }
};

template <typename Decoder, typename... Extra>
std::string run(Decoder& dec, const std::vector<std::uint16_t>& items, std::size_t block, Extra*... extra)
{
    ShiftState shift;
    std::string out;
    if (block == 0)
        block = items.size();
    for (std::size_t i = 0; i < items.size(); i += block)
        dec.process(std::span(items).subspan(i, std::min(block, items.size() - i)), shift, out, extra...);
    return out;
}

double cerOverSeeds(const std::function<std::pair<std::string, std::string>(unsigned)>& one, int seeds)
{
    double errors = 0, chars = 0;
    for (int s = 0; s < seeds; ++s) {
        const auto [sent, got] = one(static_cast<unsigned>(s));
        errors += characterErrorRate(sent, withoutLineBreaks(got)) * double(sent.size()) / 100.0;
        chars += double(sent.size());
    }
    return 100.0 * errors / chars;
}

// Of the characters printed within the sent text (the received text aligned with it, characters
// before and after it free), how many are wrong and how many of those carry the error mark.
struct Marking {
    int wrong = 0, marked = 0;
};
Marking marking(const std::string& sent, const std::string& got)
{
    const std::size_t n = sent.size(), m = got.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = 1; i <= n; ++i) {
        d[i][0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (sent[i - 1] != got[j - 1])});
    }
    std::size_t i = n, j = static_cast<std::size_t>(std::min_element(d[n].begin(), d[n].end()) - d[n].begin());
    Marking r;
    while (i > 0 && j > 0) {
        if (d[i][j] == d[i - 1][j - 1] + (sent[i - 1] != got[j - 1])) {
            if (sent[i - 1] != got[j - 1]) {
                ++r.wrong;
                r.marked += got[j - 1] == '_';
            }
            --i, --j;
        } else if (d[i][j] == d[i][j - 1] + 1) {
            ++r.wrong;
            r.marked += got[j - 1] == '_';
            --j;
        } else {
            --i;
        }
    }
    return r;
}

} // namespace

TEST(EnhancedBaudotDecoder, CleanItemsGiveTheSpecifiedTextAtEveryRateAndBlockSize)
{
    const std::string text = "RYRY THE QUICK BROWN FOX 1234567890 -?:() ./=+\r\nNW 5 TO 7 LATER\r\n";
    for (std::int64_t baudE4 : {450000, 454500, 500000, 750000, 1000000}) {
        const auto items = baudotItems(text, 7350.0 / (static_cast<double>(baudE4) / 10000.0));
        BaudotDecoder specified(BitTiming::from(kRateE4, baudE4), 5);
        const std::string want = run(specified, items, 0);
        ASSERT_EQ(want, text);
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{0}}) {
            EnhancedBaudotDecoder dec(BitTiming::from(kRateE4, baudE4), 5);
            EXPECT_EQ(run(dec, items, block), want) << baudE4 << " block " << block;
        }
    }
}

// A short space pulse in the idle mark is no start bit; a character whose stop bit is space is a
// framing error and gives nothing; the decoder is in step again for the next one.
TEST(EnhancedBaudotDecoder, FalseStartAndFramingErrorGiveNothing)
{
    ItemWriter w(7350.0 / 45.45);
    auto character = [&](std::uint8_t code, int stop) {
        w.bit(0);
        for (int b = 0; b < 5; ++b)
            w.bit((code >> b) & 1);
        w.bit(stop, 1.5);
    };
    w.bit(1, 5);
    w.bit(0, 0.3); // too short for a start bit
    w.bit(1, 5);
    character(1, 0); // "E" with a space stop bit...
    w.bit(0, 3);     // ...and more space after it
    w.bit(1, 5);
    character(10, 1); // "R"
    character(25, 1); // "B"
    w.bit(1, 5);
    EnhancedBaudotDecoder dec(BitTiming::from(kRateE4, 454500), 5);
    EXPECT_EQ(run(dec, w.items(), 0), "RB");
    EXPECT_GE(dec.framingErrors(), 1);
}

TEST(EnhancedFecDecoder, CleanItemsGiveTheSpecifiedTextAndEvents)
{
    const std::string text = "ZCZC KA01\r\nWIND NW 6, SEA 2.5 M (ROUGH)\r\nNNNN\r\n";
    const auto items = fecItems(text);
    Listener listener;
    EnhancedFecDecoder dec(BitTiming::from(kRateE4, 1000000));
    for (std::size_t block : {std::size_t{1}, std::size_t{512}, std::size_t{0}}) {
        dec.reset();
        listener = {};
        EXPECT_EQ(run(dec, items, block, &listener), "\n\n" + text) << "block " << block;
        EXPECT_EQ(listener.syncs, 1);
        EXPECT_EQ(listener.losses, 1); // end of emission
        EXPECT_FALSE(dec.synchronised());
    }
}

// Without a single phasing signal the specified decoder never synchronises; the enhanced one
// locks on the repetitions of the message itself and decodes what it heard while locking.
TEST(EnhancedFecDecoder, LocksOnMessageDataWithoutPhasing)
{
    const std::string text = "ZCZC KA01\r\nTHE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890\r\nNNNN\r\n";
    FecOptions opt;
    opt.phasingPairs = 0;
    const auto items = fecItems(text, opt);
    FecDecoder specified(BitTiming::from(kRateE4, 1000000));
    EXPECT_EQ(run(specified, items, 0, static_cast<FecListener*>(nullptr)), "");
    EnhancedFecDecoder dec(BitTiming::from(kRateE4, 1000000));
    const std::string out = run(dec, items, 0, static_cast<FecListener*>(nullptr));
    EXPECT_NE(out.find("ZCZC KA01\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LAZY DOG 1234567890\r\nNNNN"), std::string::npos) << out;
}

// A copy that locked too late for its header and ended before it proved itself is still shown
// once the signal stops, or when the lock is lost; noise held after a false lock is not.
TEST(EnhancedFecDecoder, HeldTextThatReadsLikeTextIsReleasedAtTheEnd)
{
    FecOptions opt;
    opt.phasingPairs = 0;
    opt.endOfEmission = false;
    const std::string text = "WIND NW 6, SEA 2.5 M";
    std::vector<std::uint16_t> copy = fecItems(text, opt);
    std::vector<std::uint16_t> noise(copy.size());
    std::uint32_t state = 7;
    for (auto& item : noise) {
        state = state * 1664525u + 1013904223u;
        item = static_cast<std::uint16_t>(1 + (state >> 24) % 255);
    }
    const std::vector<std::uint16_t> silence(7350, 128), pause(7350 * 3, 128);
    auto joined = [](std::initializer_list<const std::vector<std::uint16_t>*> parts) {
        std::vector<std::uint16_t> all;
        for (const auto* p : parts)
            all.insert(all.end(), p->begin(), p->end());
        return all;
    };
    const struct {
        const char* what;
        std::vector<std::uint16_t> items;
        std::string expected;
    } cases[] = {
        {"a short copy, then silence", joined({&copy, &silence}), "\n\n" + text},
        {"a short copy, then noise", joined({&copy, &noise, &noise}), "\n\n" + text},
        {"noise, then silence", joined({&noise, &noise, &silence}), ""},
        {"noise, a pause, a short copy", joined({&noise, &pause, &copy, &silence}), "\n\n" + text},
    };
    EnhancedFecDecoder dec(BitTiming::from(kRateE4, 1000000));
    for (const auto& c : cases) {
        dec.reset();
        EXPECT_EQ(run(dec, c.items, 735, static_cast<FecListener*>(nullptr)), c.expected) << c.what;
    }
}

// The specified decoder takes the first copy that passes the check; the enhanced one the code
// nearest to both copies together, so a pair whose first copy is broken still comes out right.
TEST(EnhancedFecDecoder, BrokenFirstCopyIsOutvotedByTheRepetition)
{
    FecOptions opt;
    opt.corruptDx = {7, 10};
    EnhancedFecDecoder dec(BitTiming::from(kRateE4, 1000000));
    EXPECT_EQ(run(dec, fecItems("ZCZC ABCDEFGH", opt), 0, static_cast<FecListener*>(nullptr)), "\n\nZCZC ABCDEFGH");
}

TEST(EnhancedRttyDemodulator, SoftItemsSquelchAndReverse)
{
    signal::EnhancedRttyDemodulator dem(DemodType::Rtty170);
    dem.controls().setCenterFrequency(1360);
    dem.controls().setBaudRate(45.45);
    auto mean = [&](const std::vector<std::int16_t>& audio) {
        SampleRing ring;
        dem.restart();
        dem.process(audio, ring);
        double sum = 0;
        const std::int32_t n = ring.writeSnapshot();
        for (std::int32_t i = n / 2; i < n; ++i)
            sum += ring.at(i);
        return sum / (n - n / 2);
    };
    const auto mark = fskAudio(std::vector<std::uint16_t>(22050, 0));
    const auto space = fskAudio(std::vector<std::uint16_t>(22050, 255));
    // A clean tone lies a full scale from the centre, less the other filter's small leak.
    constexpr int kScale = signal::EnhancedRttyDemodulator::kSoftScale;
    EXPECT_NEAR(mean(mark), 128 - 0.93 * kScale, 3);
    EXPECT_NEAR(mean(space), 128 + 0.93 * kScale, 3);
    EXPECT_EQ(mean(std::vector<std::int16_t>(22050, 0)), 128.0) << "silence: squelch closed";
    Channel noise;
    noise.snrDb = 0;
    EXPECT_EQ(mean(noiseOnly(2.0, noise)), 128.0) << "noise alone: squelch closed";
    dem.controls().setInvert(true);
    EXPECT_NEAR(mean(mark), 128 + 0.93 * kScale, 3);
}

// Block boundaries do not change the items.
TEST(EnhancedRttyDemodulator, OutputDoesNotDependOnBlockSize)
{
    Channel ch;
    ch.snrDb = -3;
    const auto audio = passChannel(rttyAudio("CQ CQ DE TELLUR 599", 45.45, 170), ch);
    std::vector<std::vector<std::uint16_t>> outs;
    for (std::size_t block : {std::size_t{1}, std::size_t{512}, audio.size()}) {
        signal::EnhancedRttyDemodulator dem(DemodType::Rtty170);
        dem.controls().setCenterFrequency(kRttyCentreHz);
        SampleRing ring;
        std::vector<std::uint16_t> items;
        for (std::size_t i = 0; i < audio.size(); i += block) {
            dem.process(std::span(audio).subspan(i, std::min(block, audio.size() - i)), ring);
            for (std::int32_t r = ring.readIndex(), w = ring.writeSnapshot(); r != w; r = ringNext(r))
                items.push_back(ring.at(r));
            ring.setReadIndex(ring.writeSnapshot());
        }
        outs.push_back(items);
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
}

// The channel simulator's RTTY points: 45.45 Bd, 170 Hz, two seeds of 300 characters.
TEST(EnhancedRttyReception, ThreePercentCharacterErrorsAtMinusSevenDb)
{
    auto at = [](double snr, bool enhanced) {
        return cerOverSeeds(
            [&](unsigned s) {
                const std::string text = trafficText(300, 100 + s);
                Channel ch;
                ch.snrDb = snr;
                ch.seed = 1000 + s;
                return std::pair{text, rttyRun(text, 45.45, 170, ch, enhanced).text};
            },
            2);
    };
    EXPECT_LE(at(-7, true), 3.0);
    EXPECT_GT(at(-7, false), 20.0) << "the specified decoder at the same point";
    EXPECT_EQ(at(10, true), 0.0);
}

TEST(EnhancedRttyReception, NoiseAlonePrintsAtMostACharacterAMinute)
{
    Channel ch;
    ch.snrDb = -6; // noise at the level it has under a -6 dB signal
    ch.seed = 77;
    const auto noise = noiseOnly(120, ch);
    const auto row = rttyRow(45.45, 170);
    EXPECT_LE(withoutLineBreaks(receiveText(noise, DemodType::Rtty170, row, true).text).size(), 2u);
    EXPECT_GT(withoutLineBreaks(receiveText(noise, DemodType::Rtty170, row, false).text).size(), 20u);
}

// A signal 40 Hz off: the AFC moves the filters onto it within a few seconds; reversed tones
// decode with REV.
TEST(EnhancedRttyReception, AfcAndReverse)
{
    const std::string text = trafficText(200, 9);
    Channel ch;
    ch.snrDb = 0;
    ch.offsetHz = -40;
    auto audio = passChannel(rttyAudio(text, 45.45, 170), ch);
    auto decode = [&](const std::vector<std::int16_t>& a, bool afc, bool reverse, int* afcHz) {
        signal::SoundcardDemodulator dem;
        dem.setEnhanced(true);
        dem.select("RTTY_170");
        dem.setCenterFrequency(kRttyCentreHz);
        dem.setBaudRate(45.45);
        dem.setAfc(afc);
        dem.setInvert(reverse);
        auto ring = std::make_unique<SampleRing>();
        NullMessages sink;
        TextReceiver rx(sink);
        rx.setEnhanced(true);
        rx.applyMode(rttyRow(45.45, 170));
        std::vector<std::uint16_t> items;
        std::string got;
        for (std::size_t i = 0; i < a.size(); i += 2205) {
            dem.process(std::span(a).subspan(i, std::min<std::size_t>(2205, a.size() - i)), *ring);
            items.clear();
            for (std::int32_t r = ring->readIndex(), w = ring->writeSnapshot(); r != w; r = ringNext(r))
                items.push_back(ring->at(r));
            ring->setReadIndex(ring->writeSnapshot());
            rx.processItems(items, 0);
            got += rx.consume(0);
        }
        if (afcHz)
            *afcHz = dem.afcOffsetHz();
        return characterErrorRate(text, withoutLineBreaks(got));
    };
    int afcHz = 0;
    EXPECT_LE(decode(audio, true, false, &afcHz), 5.0);
    EXPECT_NEAR(afcHz, -40, 5);

    // Mark above space: the same text with REV down.
    auto reversed = passChannel(fskAudio(baudotItems(text, kSampleRate / 45.45, 20), kRttyCentreHz, -170), Channel{});
    EXPECT_LE(decode(reversed, false, true, nullptr), 0.5);
}

// Doubtful characters are marked, and a mark counts as an error here.
TEST(EnhancedNavtexReception, ThreePercentAndTheHeaderAtMinusSeven)
{
    auto at = [](double snr, bool enhanced, int* headers) {
        return cerOverSeeds(
            [&](unsigned s) {
                const std::string body = trafficText(200, 200 + s);
                Channel ch;
                ch.snrDb = snr;
                ch.seed = 2000 + s;
                const TextRun r = navtexRun(body, ch, enhanced);
                if (headers)
                    *headers += r.headerFound ? 1 : 0;
                return std::pair{body, r.text};
            },
            2);
    };
    int headers = 0, specifiedHeaders = 0;
    EXPECT_LE(at(-7, true, &headers), 3.0);
    at(-7, false, &specifiedHeaders);
    EXPECT_EQ(headers, 2);
    EXPECT_LT(specifiedHeaders, 2);
}

// The outside recording phases with a plain carrier between the tones, not with the phasing
// signals: the bit clock must not stay where that carrier's noise left it, and the header must be
// found behind it, on white noise and on a fading path.
TEST(EnhancedNavtexReception, OutsideSignalWithCarrierPhasing)
{
    const auto audio = outsideAudio("navtex/navtex_pydigi_1700hz.flac");
    const std::string expected = normalisedText(outsideText("navtex/navtex_pydigi.expected.txt"));
    auto row = navtexRow();
    row.centerHz = 1700;
    const struct {
        const char* channel;
        std::optional<Fading> fading;
        double snrDb;
    } cases[] = {{"AWGN", std::nullopt, -4}, {"AWGN", std::nullopt, 5}, {"moderate fading", kModerateFading, 10}};
    for (const auto& c : cases) {
        double cer = 0;
        int headers = 0;
        for (unsigned seed = 1000; seed < 1005; ++seed) {
            Channel ch;
            ch.snrDb = c.snrDb;
            ch.seed = seed;
            ch.fading = c.fading;
            const TextRun r = receiveText(passChannel(audio, ch), DemodType::RttyNavtex, row, true);
            cer += characterErrorRate(expected, normalisedText(r.text)) / 5;
            headers += r.headerFound ? 1 : 0;
        }
        EXPECT_LE(cer, 3.0) << c.channel << " " << c.snrDb << " dB";
        EXPECT_EQ(headers, 5) << c.channel << " " << c.snrDb << " dB";
    }
}

// A clean signal gives the same text with the switch on as with it off: NAVTEX and every rate and
// shift the mode table and the window's step lists offer.
TEST(EnhancedNavtexReception, CleanSignalGivesTheSpecifiedText)
{
    const std::string body = trafficText(150, 5);
    EXPECT_EQ(navtexRun(body, Channel{}, true).text, navtexRun(body, Channel{}, false).text);
    const struct {
        double baud;
        int shiftHz;
    } rows[] = {{45.45, 170}, {45, 850}, {50, 85}, {50, 450}, {50, 850}, {75, 850}, {100, 170}, {110, 450}};
    for (const auto& r : rows) {
        const std::string text = trafficText(150, 6);
        const std::string specified = rttyRun(text, r.baud, r.shiftHz, Channel{}, false).text;
        EXPECT_EQ(withoutLineBreaks(specified), withoutLineBreaks(text)) << r.baud << " Bd / " << r.shiftHz << " Hz";
        EXPECT_EQ(rttyRun(text, r.baud, r.shiftHz, Channel{}, true).text, specified)
            << r.baud << " Bd / " << r.shiftHz << " Hz";
    }
}

// Deep in the noise most wrong characters are marked, so the quality the store judges by falls
// with them; noise alone prints nothing, not even the line feeds of a lock.
TEST(EnhancedNavtexReception, WrongCharactersAreMarkedAndNoiseIsSilent)
{
    Marking total;
    for (unsigned s = 0; s < 3; ++s) {
        const std::string body = trafficText(300, 300 + s);
        Channel ch;
        ch.snrDb = -9;
        ch.seed = 3000 + s;
        const std::string got = withoutLineBreaks(navtexRun(body, ch, true).text);
        const Marking m = marking(body, got);
        total.wrong += m.wrong;
        total.marked += m.marked;
        if (m.wrong > 0) {
            EXPECT_LT(messageQuality(got), 1000) << "seed " << s;
        }
    }
    ASSERT_GT(total.wrong, 0) << "the point is meant to give errors";
    EXPECT_GE(total.marked * 10, total.wrong * 8) << total.marked << " of " << total.wrong;

    Channel ch;
    ch.snrDb = -9;
    ch.seed = 78;
    EXPECT_EQ(receiveText(noiseOnly(120, ch), DemodType::RttyNavtex, navtexRow(), true).text, "");
}

namespace {

std::vector<std::int16_t> outsideRtty(const std::string& name)
{
    std::string error;
    auto src = signal::WaveSource::open(TELLUR_SHARED_DIR "/testdata/outside/rtty/" + name + ".flac", error);
    std::vector<std::int16_t> audio;
    if (!src)
        return audio;
    std::vector<std::int16_t> block(4096);
    while (const std::size_t n = src->read(block))
        audio.insert(audio.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return audio;
}

// Upper case, no CR, every run of blanks and line ends one blank: how outside texts are scored.
std::string squeezed(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\r')
            continue;
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out.push_back(blank ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

// Signals made elsewhere, mistuned and of either polarity, with the window at its usual 1360 Hz and
// REV off: the enhanced receiver finds them by itself. Clean, the message from its header on comes
// out exact (the "RYRY" before it starts at once, before the squelch has opened); in noise, the
// whole text stays under 3 % character errors.
TEST(EnhancedRttyReception, OutsideSignalsOffTuneAndReversed)
{
    std::ifstream in(TELLUR_SHARED_DIR "/testdata/outside/rtty/text_bulletin.txt", std::ios::binary);
    const std::string whole = squeezed(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string message = whole.substr(std::min(whole.find("ZCZC"), whole.size()));
    struct Case {
        const char* file;
        double baud;
        int shiftHz;
        double snrDb, offsetHz, maxCer;
    };
    const Case cases[] = {
        {"rtty2_45_170_tune+40", 45.45, 170, 99, 0, 0.0}, {"rtty2_45_170", 45.45, 170, 99, 230, 0.0},
        {"rtty2_50_450_reversed", 50, 450, 99, 0, 0.0},   {"rtty2_50_450", 50, 450, 99, 0, 0.0},
        {"rtty2_45_170", 45.45, 170, -4, 40, 3.0},        {"rtty2_45_170", 45.45, 170, -4, -40, 3.0},
        {"rtty2_45_170", 45.45, 170, -4, 100, 3.0},       {"rtty2_45_170", 45.45, 170, -4, -100, 3.0},
    };
    for (const Case& c : cases) {
        const auto audio = outsideRtty(c.file);
        if (audio.empty() || whole.empty())
            GTEST_SKIP() << "outside RTTY files not present";
        Channel ch;
        ch.snrDb = c.snrDb;
        ch.offsetHz = c.offsetHz;
        ch.seed = 5;
        const std::string got =
            squeezed(receiveText(passChannel(audio, ch), rttyDemod(c.shiftHz), rttyRow(c.baud, c.shiftHz), true).text);
        EXPECT_LE(characterErrorRate(c.snrDb < 99 ? whole : message, got), c.maxCer)
            << c.file << " " << c.snrDb << " dB " << c.offsetHz << " Hz: " << got.substr(0, 120);
    }
}

// A signal that wanders (here in steps, 40, then 90, then 60 Hz off) is followed: the offset the
// window shows ends where the signal is, and the text keeps coming.
TEST(EnhancedRttyReception, FollowsADriftingSignal)
{
    const std::string text = trafficText(360, 12);
    const auto clean = rttyAudio(text, 45.45, 170);
    std::vector<std::int16_t> audio;
    const std::size_t third = clean.size() / 3;
    int part = 0;
    for (double hz : {40.0, 90.0, 60.0}) {
        Channel ch;
        ch.snrDb = 0;
        ch.offsetHz = hz;
        ch.seed = 20 + part;
        const std::size_t from = third * part, to = part == 2 ? clean.size() : third * (part + 1);
        const auto piece = passChannel(std::span(clean).subspan(from, to - from), ch);
        audio.insert(audio.end(), piece.begin(), piece.end());
        ++part;
    }
    signal::SoundcardDemodulator dem;
    dem.setEnhanced(true);
    dem.select("RTTY_170");
    dem.setCenterFrequency(kRttyCentreHz);
    dem.setBaudRate(45.45);
    auto ring = std::make_unique<SampleRing>();
    NullMessages sink;
    TextReceiver rx(sink);
    rx.setEnhanced(true);
    rx.applyMode(rttyRow(45.45, 170));
    std::vector<std::uint16_t> items;
    std::string got;
    std::vector<int> offsets;
    for (std::size_t i = 0; i < audio.size(); i += 2205) {
        dem.process(std::span(audio).subspan(i, std::min<std::size_t>(2205, audio.size() - i)), *ring);
        items.clear();
        for (std::int32_t r = ring->readIndex(), w = ring->writeSnapshot(); r != w; r = ringNext(r))
            items.push_back(ring->at(r));
        ring->setReadIndex(ring->writeSnapshot());
        rx.processItems(items, 0);
        got += rx.consume(0);
        offsets.push_back(dem.afcOffsetHz());
    }
    EXPECT_NEAR(offsets[offsets.size() / 3 - 2], 40, 5);
    EXPECT_NEAR(offsets[2 * offsets.size() / 3 - 2], 90, 5);
    EXPECT_NEAR(offsets.back(), 60, 5);
    EXPECT_LE(characterErrorRate(text, withoutLineBreaks(got)), 3.0);
    EXPECT_TRUE(rx.polarityFound());
    EXPECT_FALSE(rx.reversedFound());
}

// Fading on HF takes the two tones apart: one sinks into the noise while the other stays. The
// outside recordings through the moderate fading channel at +20 dB, three channel seeds each,
// keep their character errors low (with one threshold for both tones, 5 to 7 %).
TEST(EnhancedRttyReception, OutsideSignalsThroughSelectiveFading)
{
    std::ifstream in(TELLUR_SHARED_DIR "/testdata/outside/rtty/text_bulletin.txt", std::ios::binary);
    const std::string whole = squeezed(std::string(std::istreambuf_iterator<char>(in), {}));
    struct Case {
        const char* file;
        double baud;
        int shiftHz;
    };
    for (const Case& c : {Case{"rtty2_45_170", 45.45, 170}, Case{"rtty2_50_450", 50, 450}}) {
        const auto audio = outsideRtty(c.file);
        if (audio.empty() || whole.empty())
            GTEST_SKIP() << "outside RTTY files not present";
        double sum = 0;
        for (unsigned seed = 0; seed < 3; ++seed) {
            Channel ch;
            ch.snrDb = 20;
            ch.fading = kModerateFading;
            ch.seed = 1000 + seed;
            const std::string got = squeezed(
                receiveText(passChannel(audio, ch), rttyDemod(c.shiftHz), rttyRow(c.baud, c.shiftHz), true).text);
            sum += characterErrorRate(whole, got);
        }
        EXPECT_LE(sum / 3, 2.5) << c.file;
    }
}

// Asked to recognise the row, the enhanced receiver finds speed and shift by itself, whatever row
// the window is set to: the outside recordings (45.45/170, 50/450, 75/850) and the own signal at
// the rows no outside file has (100 baud, 85 Hz), clean and at a moderate SNR off tune. The RYRY
// before the header gives it the runs it measures, so the message comes out from its header on.
TEST(EnhancedRttyReception, RecognisesSpeedAndShift)
{
    std::ifstream in(TELLUR_SHARED_DIR "/testdata/outside/rtty/text_bulletin.txt", std::ios::binary);
    const std::string whole = squeezed(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string message = whole.substr(std::min(whole.find("ZCZC"), whole.size()));
    const std::string own = "RYRYRYRYRYRYRYRY " + trafficText(240, 31);
    const std::string ownMessage = own.substr(17);
    struct Case {
        const char* file; // null: the own signal
        double baud;
        int shiftHz;
        double snrDb, offsetHz, maxCer;
    };
    const Case cases[] = {
        {"rtty2_45_170", 45.45, 170, 99, 0, 0.0}, {"rtty2_50_450", 50, 450, 99, 0, 0.0},
        {"rtty2_75_850", 75, 850, 99, 0, 0.0},    {"rtty2_45_170", 45.45, 170, -3, 60, 3.0},
        {"rtty2_50_450", 50, 450, -3, -60, 3.0},  {"rtty2_75_850", 75, 850, -2, 30, 3.0},
        {nullptr, 100, 170, 99, 0, 0.0},          {nullptr, 50, 85, 99, 0, 0.0},
        {nullptr, 100, 850, 0, -40, 3.0},         {nullptr, 45.45, 85, -3, 40, 3.0},
    };
    for (const Case& c : cases) {
        const auto audio = c.file ? outsideRtty(c.file) : rttyAudio(own, c.baud, c.shiftHz);
        if (audio.empty() || whole.empty())
            GTEST_SKIP() << "outside RTTY files not present";
        Channel ch;
        ch.snrDb = c.snrDb;
        ch.offsetHz = c.offsetHz;
        ch.seed = 7;
        // The window is at a row of another speed and shift.
        const int rowShift = c.shiftHz == 450 ? 170 : 450;
        const TextRun run = receiveText(passChannel(audio, ch), rttyDemod(rowShift), rttyRow(75, rowShift), true, true);
        const std::string label =
            std::string(c.file ? c.file : "own") + " " + std::to_string(c.baud) + "/" + std::to_string(c.shiftHz);
        EXPECT_EQ(run.foundRow.baudE2, std::lround(c.baud * 100)) << label;
        EXPECT_EQ(run.foundRow.shiftHz, c.shiftHz) << label;
        const std::string got = squeezed(run.text);
        const std::string want = squeezed(c.file ? message : ownMessage);
        if (c.snrDb >= 99) {
            EXPECT_NE(got.find(want), std::string::npos) << label << ": " << got;
        } else {
            const std::string tail = got.substr(got.size() > want.size() ? got.size() - want.size() : 0);
            EXPECT_LE(characterErrorRate(want, tail), c.maxCer) << label << " " << c.snrDb << " dB: " << got;
        }
    }
}

// Noise alone with recognition on: nothing is recognised and nothing printed.
TEST(EnhancedRttyReception, RecognitionHearsNothingInNoise)
{
    Channel ch;
    ch.snrDb = -6;
    ch.seed = 79;
    const TextRun run = receiveText(noiseOnly(120, ch), DemodType::Rtty170, rttyRow(45.45, 170), true, true);
    EXPECT_LE(withoutLineBreaks(run.text).size(), 2u);
}
// The outside file's phasing is a clean carrier, which gives the bit clock nothing to settle on:
// it may sit half a bit off until the lock. The pairs heard before the lock are read again on the
// settled clock, so the header is not lost to that: on moderate fading its header is found on
// every seed at +10 and +20 dB (seed 1004 at +20 dB lost "ZCZC Z" to error marks before).
TEST(EnhancedNavtexReception, OutsideHeaderOnEverySeedThroughModerateFading)
{
    const auto audio = outsideAudio("navtex/navtex_pydigi_1700hz.flac");
    text::RttyModeRecord row = navtexRow();
    row.centerHz = 1700;
    for (double snr : {10.0, 20.0})
        for (unsigned seed = 1000; seed < 1005; ++seed) {
            Channel ch;
            ch.snrDb = snr;
            ch.seed = seed;
            ch.fading = kModerateFading;
            const TextRun run = receiveText(passChannel(audio, ch), DemodType::RttyNavtex, row, true);
            EXPECT_TRUE(run.headerFound) << snr << " dB, seed " << seed << ":\n" << run.text;
            EXPECT_EQ(run.messages, 1) << snr << " dB, seed " << seed;
        }
}
