// The SDR channel (mix-down, filters, upper-sideband audio, level) and the IQ recordings it reads.
#include "signal/iq_block_queue.h"
#include "signal/iq_file_source.h"
#include "signal/sdr_channel.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

using namespace tellur::signal;
namespace fs = std::filesystem;

namespace {

// The stream is 250 kS/s centred on 504 kHz. Tones are generated at their offset from kCenter, so
// every RF frequency in these tests is absolute.
constexpr double kRate = 250000;
constexpr double kCenter = 504000;

// Tones at the given RF frequencies (Hz, amplitude), seconds long.
std::vector<std::complex<float>> tones(std::initializer_list<std::pair<double, double>> list, double seconds)
{
    // The sample count is seconds times the rate: 2.0 s gives 500000 IQ samples.
    std::vector<std::complex<float>> iq(static_cast<std::size_t>(seconds * kRate));
    // Each tone is summed in as a complex exponential at baseband offset hz - kCenter, so 518000
    // Hz becomes +14000 Hz. The phase is reduced modulo 2π in double before the float conversion,
    // which keeps float precision at large i.
    for (const auto& [hz, amp] : list)
        for (std::size_t i = 0; i < iq.size(); ++i)
            iq[i] += std::polar(static_cast<float>(amp),
                                static_cast<float>(std::fmod(2 * std::numbers::pi * (hz - kCenter) * double(i) / kRate,
                                                             2 * std::numbers::pi)));
    return iq;
}

// The power of audio at hz (Goertzel, Hann window), over the second half of the samples (after the level settled).
double powerAt(const std::vector<float>& audio, double hz)
{
    // Only the second half is analysed, so the level follower's settling does not count.
    const std::size_t from = audio.size() / 2;
    const double n = double(audio.size() - from);
    // w is the probe frequency in radians per audio sample.
    const double w = 2 * std::numbers::pi * hz / SdrChannel::kAudioRate;
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < audio.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i - from) / n);
        // This is the Goertzel recurrence s = x + 2cos(w)·s1 − s2, applied to the Hann-weighted
        // sample.
        const double s = hann * audio[i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // This gives the squared magnitude at w, divided by n² so the result does not grow with window
    // length.
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (n * n);
}

double db(double ratio)
{
    return 10 * std::log10(ratio);
}

// The IQ is fed to process in chunks of block samples, with the last chunk possibly shorter; each
// call appends to audio.
std::vector<float> audioOf(SdrChannel& ch, const std::vector<std::complex<float>>& iq, std::size_t block)
{
    std::vector<float> audio;
    for (std::size_t at = 0; at < iq.size(); at += block)
        ch.process(iq.data() + at, std::min(block, iq.size() - at), audio);
    return audio;
}

} // namespace

TEST(SdrChannel, UpperSidebandAudioAtTheOffsetFromTheDial)
{
    // A carrier 1000 Hz above the dial is heard at 1000 Hz. One 1500 Hz below the dial (the
    // lower sideband, which would be heard at 1500 Hz) and a neighbour 5 kHz up are not heard.
    const double dial = 517000;
    // The dial is 13 kHz above the centre.
    SdrChannel ch(kRate, kCenter, dial);
    const auto audio = audioOf(ch, tones({{dial + 1000, 0.1}, {dial - 1500, 0.1}, {dial + 5000, 0.1}}, 2.0), 4096);
    // The audio length must be the 2 s duration times kAudioRate, within 64 samples.
    EXPECT_NEAR(double(audio.size()), 2.0 * SdrChannel::kAudioRate, 64);
    const double wanted = powerAt(audio, 1000);
    EXPECT_GT(wanted, 0.01) << "the level follower brings it up";
    // −50 dB means under 1e-5 of the wanted power.
    EXPECT_LT(db(powerAt(audio, 1500) / wanted), -50) << "the lower sideband";
    EXPECT_LT(db(powerAt(audio, 5000) / wanted), -50) << "the neighbour";
}

TEST(SdrChannel, BlockSizeDoesNotChangeTheAudio)
{
    const auto iq = tones({{489000 + 1200, 0.05}, {489000 + 2100, 0.02}}, 0.5);
    std::vector<float> reference;
    // The first pass, the whole buffer in one call, becomes the reference. Blocks of 1, 7 and 512
    // must give the same length and samples within 1e-4, so process carries its filter state
    // across calls.
    for (const std::size_t block : {iq.size(), std::size_t(1), std::size_t(7), std::size_t(512)}) {
        SdrChannel ch(kRate, kCenter, 489000);
        const auto audio = audioOf(ch, iq, block);
        if (reference.empty()) {
            reference = audio;
            continue;
        }
        ASSERT_EQ(audio.size(), reference.size()) << block;
        for (std::size_t i = 0; i < audio.size(); ++i)
            ASSERT_NEAR(audio[i], reference[i], 1e-4) << block << " at " << i;
    }
}

TEST(SdrChannel, RetuneMovesTheChannelWhileRunning)
{
    SdrChannel ch(kRate, kCenter, 500000);
    // The tone at 520800 Hz is 20.8 kHz above dial 500000 and outside the audio band. After
    // retuning to 520000 it is heard at 800 Hz.
    const auto iq = tones({{520800, 0.1}}, 1.0);
    std::vector<float> audio;
    ch.process(iq.data(), iq.size(), audio);
    EXPECT_LT(powerAt(audio, 800), 1e-4) << "20 kHz away: not heard";
    ASSERT_TRUE(ch.retune(520000));
    // The refused retune leaves the dial where the previous retune put it.
    EXPECT_FALSE(ch.retune(700000)) << "outside the span";
    EXPECT_EQ(ch.dialHz(), 520000);
    audio.clear();
    ch.process(iq.data(), iq.size(), audio);
    EXPECT_GT(powerAt(audio, 800), 0.01);
}

TEST(SdrChannel, SpanOfTheStream)
{
    struct Case {
        double dial;
        bool inside;
    };
    // 250 kS/s around 504 kHz: 379..629 kHz less 5 % at each edge; the audio band is 3 kHz.
    for (const Case c : {Case{504000, true}, Case{392000, true}, Case{613000, true}, Case{390000, false},
                         Case{614000, false}, Case{14100000, false}}) {
        SCOPED_TRACE(c.dial);
        // Worked out: 504000 ± 125000 gives 379..629 kHz, and 5 % of 250000 is 12500, giving
        // 391.5..616.5. The dial must also leave 3 kHz of audio below the top, so it must lie in
        // 391.5..613.5. That is why 392000 and 613000 pass while 390000 and 614000 fail.
        EXPECT_EQ(SdrChannel::inSpan(kRate, kCenter, c.dial), c.inside);
        // The constructor enforces the same span, throwing invalid_argument outside it.
        if (c.inside)
            EXPECT_NO_THROW(SdrChannel(kRate, kCenter, c.dial));
        else
            EXPECT_THROW(SdrChannel(kRate, kCenter, c.dial), std::invalid_argument);
    }
    EXPECT_EQ(SdrChannel::outsideSpanText(kRate, kCenter, 14100000),
              "channel 14100.000 kHz is outside the stream (391.500 .. 613.500 kHz)");
}

TEST(SdrChannel, LevelStaysSteadyOnAFadingSignal)
{
    // A carrier that drops 20 dB: the peak follower lets the level fall slowly, not at once,
    // and never pumps above its peak.
    SdrChannel ch(kRate, kCenter, 517000);
    // The carrier is 1000 Hz above dial 517000. From 1.5 s the amplitude is scaled by 0.1, which
    // is −20 dB.
    auto iq = tones({{518000, 0.1}}, 3.0);
    for (std::size_t i = iq.size() / 2; i < iq.size(); ++i)
        iq[i] *= 0.1f;
    const auto audio = audioOf(ch, iq, 8192);
    float peak = 0;
    for (float v : audio)
        peak = std::max(peak, std::abs(v));
    // The output never exceeds kAudioPeak by more than 1 %.
    EXPECT_LE(peak, SdrChannel::kAudioPeak * 1.01f);
    // Just after the drop the level is about a tenth, later it climbs back.
    auto peakAround = [&](double seconds) {
        float p = 0;
        // Each probe takes the peak over 200 audio samples starting at the given time.
        const auto at = static_cast<std::size_t>(seconds * SdrChannel::kAudioRate);
        for (std::size_t i = at; i < at + 200; ++i)
            p = std::max(p, std::abs(audio[i]));
        return p;
    };
    // 1.4 s is before the drop at 1.5 s, so the level sits at kAudioPeak within 0.02.
    EXPECT_NEAR(peakAround(1.4), SdrChannel::kAudioPeak, 0.02);
    // 50 ms after the drop the output is below a fifth of the peak, so the gain has not jumped up
    // to compensate.
    EXPECT_LT(peakAround(1.55), SdrChannel::kAudioPeak * 0.2f);
    EXPECT_GT(peakAround(2.9), peakAround(1.55));
}

TEST(IqFile, CentreFromTheFileName)
{
    struct Case {
        const char* name;
        std::optional<double> hz;
    };
    // The centre is read from a number plus a unit of Hz, kHz or MHz, with decimals and a space
    // before the unit allowed. Names without such a pair give nullopt, including "chz".
    for (const Case c : {Case{"SDRSharp_20260101_120000Z_518000Hz_IQ.wav", 518000},
                         Case{"HDSDR_20260101_120000Z_14100kHz_RF.wav", 14100000},
                         Case{"gqrx_20260101_120000_7.1MHz_250000.raw", 7100000}, Case{"iq_504.5 kHz.wav", 504500},
                         Case{"recording.wav", std::nullopt}, Case{"chz_notes.wav", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(centerFromFileName(c.name), c.hz);
    }
}

class IqFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory is made per process so parallel runs do not share files; TearDown removes
        // it.
        dir = fs::temp_directory_path() / ("tellur_iq_file_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    // A two-channel 16-bit WAV, with an "auxi" chunk naming centreHz when it is not 0.
    fs::path wav(const std::string& name, std::uint32_t centreHz, const std::vector<std::int16_t>& frames,
                 int channels = 2)
    {
        SF_INFO info{};
        info.samplerate = 250000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const fs::path p = dir / name;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        if (centreHz != 0) {
            // The 64-byte auxi chunk holds centreHz little-endian in bytes 32..35 and zeros
            // elsewhere. It is set before any frames are written.
            std::vector<std::uint8_t> auxi(64, 0);
            for (int i = 0; i < 4; ++i)
                auxi[32 + std::size_t(i)] = std::uint8_t(centreHz >> (8 * i));
            SF_CHUNK_INFO chunk{};
            std::memcpy(chunk.id, "auxi", 4);
            chunk.id_size = 4;
            chunk.datalen = static_cast<unsigned>(auxi.size());
            chunk.data = auxi.data();
            sf_set_chunk(f, &chunk);
        }
        // The count is in shorts, not frames: {16384, -16384, 0, 8192} with two channels is two
        // frames.
        sf_write_short(f, frames.data(), sf_count_t(frames.size()));
        sf_close(f);
        return p;
    }
    fs::path dir;
};

TEST_F(IqFileTest, FormatsAndTheirCentre)
{
    std::string error;
    // WAV with an auxi chunk: I left, Q right.
    auto src = IqFileSource::open({.path = wav("a.wav", 518000, {16384, -16384, 0, 8192})}, error);
    ASSERT_TRUE(src) << error;
    EXPECT_EQ(src->centerHz(), 518000);
    EXPECT_EQ(src->sampleRate(), 250000);
    std::vector<std::complex<float>> out(8);
    ASSERT_EQ(src->read(out), 2u);
    EXPECT_EQ(out[0], std::complex<float>(0.5f, -0.5f));
    EXPECT_EQ(out[1], std::complex<float>(0.0f, 0.25f));
    // Once the data is used up, read returns 0 and the state becomes Ended.
    EXPECT_EQ(src->read(out), 0u);
    EXPECT_EQ(src->state(), IqState::Ended);

    // --iq-center wins over the chunk; the name is the last resort.
    src = IqFileSource::open({.path = wav("b.wav", 518000, {0, 0}), .centerHz = 490000}, error);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->centerHz(), 490000);
    // centreHz 0 writes no chunk, so the centre comes from "14100kHz" in the name.
    src = IqFileSource::open({.path = wav("x_14100kHz.wav", 0, {0, 0})}, error);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->centerHz(), 14100000);

    // Raw files: rtl_sdr's unsigned bytes and signed 16-bit pairs.
    src = IqFileSource::open({.path = write("r.cu8", {255, 0, 128, 127}),
                              .format = IqFileFormat::Cu8,
                              .sampleRate = 1024000,
                              .centerHz = 1e6},
                             error);
    ASSERT_TRUE(src) << error;
    ASSERT_EQ(src->read(out), 2u);
    // cu8 bytes map 0..255 onto −1..1, so 255 → 1, 0 → −1, and 128 and 127 land about ±0.0039 from
    // zero.
    EXPECT_EQ(out[0], std::complex<float>(1.0f, -1.0f));
    EXPECT_NEAR(out[1].real(), 0.0039, 1e-3);
    EXPECT_NEAR(out[1].imag(), -0.0039, 1e-3);
    // cs16 is little-endian: 0x4000 = 16384 → 0.5 and 0xC000 = −16384 → −0.5. The fifth byte is
    // only part of a sample.
    src = IqFileSource::open({.path = write("r.cs16", {0x00, 0x40, 0x00, 0xC0, 0x01}),
                              .format = IqFileFormat::Cs16,
                              .sampleRate = 250000,
                              .centerHz = 1e6},
                             error);
    ASSERT_TRUE(src) << error;
    ASSERT_EQ(src->read(out), 1u) << "a cut-off last sample is dropped";
    EXPECT_EQ(out[0], std::complex<float>(0.5f, -0.5f));
}

TEST_F(IqFileTest, RefusedFilesSayWhyInOneLine)
{
    struct Case {
        const char* what;
        IqFileOptions options;
        const char* says;
    };
    // Each case must fail to open with an error containing the fragment, on a single line.
    const Case cases[] = {
        {"no centre",
         {.path = wav("plain.wav", 0, {0, 0})},
         "plain.wav: no centre frequency in the file or its name; give it with --iq-center HZ"},
        {"mono", {.path = wav("mono.wav", 518000, {0, 0}, 1)}, "two channels"},
        {"missing", {.path = dir / "none.wav"}, "none.wav: not an IQ recording"},
        {"raw without rate",
         {.path = write("r.cu8", {1, 2}), .format = IqFileFormat::Cu8, .centerHz = 1e6},
         "--iq-rate"},
        {"raw at an audio rate",
         {.path = write("s.cu8", {1, 2}), .format = IqFileFormat::Cu8, .sampleRate = 8000, .centerHz = 1e6},
         "8000 S/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(IqFileSource::open(c.options, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // Only the raw formats have names; "wav" is not one.
    EXPECT_EQ(iqFileFormatNamed("cu8"), IqFileFormat::Cu8);
    EXPECT_EQ(iqFileFormatNamed("cs16"), IqFileFormat::Cs16);
    EXPECT_FALSE(iqFileFormatNamed("wav"));
}

TEST(IqBlockQueue, HandsOverInOrderAndNeitherSideHangs)
{
    // A capacity of 2 makes the producer block repeatedly. close() after 50 blocks lets pop return
    // empty once drained, ending the loop.
    IqBlockQueue q(2);
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i)
            q.push(std::make_shared<std::vector<std::complex<float>>>(1, std::complex<float>(float(i), 0)));
        q.close();
    });
    int expected = 0;
    while (auto b = q.pop())
        EXPECT_EQ((*b)[0].real(), float(expected++));
    producer.join();
    EXPECT_EQ(expected, 50);

    // A consumer that left frees a producer waiting on a full queue.
    IqBlockQueue full(1);
    // With capacity 1 the first push fills the queue, so the second push blocks. leave() releases
    // it, and that push reports false.
    full.push(nullptr);
    std::thread waiting([&] { EXPECT_FALSE(full.push(nullptr)); });
    full.leave();
    waiting.join();
}
