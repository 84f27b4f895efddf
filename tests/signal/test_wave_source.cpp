/*
 * Tests for WaveSource, which opens sound images from memory or from disk and hands out 16-bit
 * mono samples at 11025 S/s in caller-sized blocks. RIFF/WAVE images are built byte by byte, some
 * of them deliberately damaged. The tests check which images count as station format, how files
 * written through libsndfile are read back, how the first channel is resampled, and how lying
 * header sizes are reported. They also check that bad input and out-of-range sample rates are
 * refused with a one-line reason.
 */
#include "signal/wave_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string_view>

using namespace tellur::signal;

namespace {

// Little-endian, low byte first: 0x11223344 is appended as 44 33 22 11.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A RIFF/WAVE image; dataBytes of payload (a ramp), fields overridable to damage the header.
std::vector<std::uint8_t> wav(std::uint32_t dataBytes, std::uint16_t channels = 1, std::uint32_t rate = 11025,
                              std::uint16_t bits = 16, std::uint32_t fmtSize = 16)
{
    std::vector<std::uint8_t> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own 8 bytes: "WAVE" (4), the fmt header (8), its
    // 16-byte body and the data header (8), so 36 + dataBytes.
    put32(b, 4 + 8 + 16 + 8 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // Passing a fmtSize other than 16 makes the header claim a fmt body that the 16 written bytes
    // do not match.
    put32(b, fmtSize);
    put16(b, 1);
    put16(b, channels);
    put32(b, rate);
    // Bytes per frame: 2 for 16-bit mono, 4 for 16-bit stereo, 1 for 8-bit mono.
    std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 7));
    return b;
}

std::vector<std::uint8_t> wavSine(double hz, std::uint32_t rate, int frames, std::uint16_t channels)
{
    auto b = wav(0, channels, rate);
    // Drops the zero data size that wav(0) wrote as its last 4 bytes, so the real size can be
    // appended in its place.
    b.resize(b.size() - 4);
    put32(b, static_cast<std::uint32_t>(frames * channels * 2));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                         c == 0 ? std::lround(10000 * std::sin(2 * std::numbers::pi * hz * i / rate)) : 0)));
    std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
    // With the samples appended, the RIFF size at offset 4 is rewritten as the image length minus
    // 8.
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

} // namespace

TEST(WaveSource, StationFormatFileReadsInWholeBlocksAndAShortTail)
{
    std::string err;
    // 55124 data bytes are 27562 frames. In 512-sample blocks (1024 bytes) that is 53 full blocks
    // (54272 bytes) and a tail of 852 bytes, or 426 samples.
    auto src = WaveSource::openMemory(wav(55124), err);
    ASSERT_TRUE(src) << err;
    EXPECT_TRUE(src->isStationFormat());
    EXPECT_EQ(src->format().frames, 27562);
    EXPECT_EQ(src->bytesLeft(), 55124);
    std::vector<std::int16_t> block(512);
    int full = 0;
    std::size_t lastBytes = 0;
    for (;;) {
        std::size_t n = src->read(block);
        if (n == 0)
            break;
        if (n == 512)
            ++full;
        else
            lastBytes = n * 2;
    }
    EXPECT_EQ(full, 53);
    EXPECT_EQ(lastBytes, 852u);
    // After the last read returns 0, nothing is left.
    EXPECT_EQ(src->bytesLeft(), 0);
}

TEST(WaveSource, OtherFormatsAreReadableButNotStationFormat)
{
    struct Row {
        const char* what;
        std::vector<std::uint8_t> image;
    };
    std::vector<Row> rows = {
        {"stereo", wav(4000, 2)}, {"8 bit", wav(4000, 1, 11025, 8)}, {"44.1 kHz", wav(4000, 1, 44100)}};
    for (auto& r : rows) {
        std::string err;
        auto src = WaveSource::openMemory(r.image, err);
        ASSERT_TRUE(src) << r.what << ": " << err;
        EXPECT_FALSE(src->isStationFormat()) << r.what;
    }
}

// Every type the open dialogs offer, written as another program would, reads back as the tone.
TEST(WaveSource, EveryOfferedFileTypeIsRead)
{
    // Every extension in kSoundFileExtensions must have an entry here, otherwise the ASSERT below
    // fails and names the untested type.
    const std::map<std::string_view, int> written{{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                                  {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                                  {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
    // The process id in the directory name keeps concurrent test runs from sharing files.
    const auto dir = std::filesystem::temp_directory_path() / ("tellur-types-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (std::string_view ext : kSoundFileExtensions) {
        ASSERT_TRUE(written.count(ext)) << ext << " is offered but not tried";
        const auto path = dir / ("tone." + std::string(ext));
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = written.at(ext);
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << ext << ": " << sf_strerror(nullptr);
        // One second of a 1 kHz tone at half scale, at 44100 S/s.
        std::vector<float> tone(44100);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000 * double(i) / 44100));
        sf_writef_float(out, tone.data(), sf_count_t(tone.size()));
        sf_close(out);

        std::string err;
        auto src = WaveSource::open(path, err);
        ASSERT_TRUE(src) << ext << ": " << err;
        std::vector<std::int16_t> all, block(512);
        while (std::size_t n = src->read(block))
            all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        // One second must come back as about 11025 samples at the output rate. The 64-sample
        // tolerance allows small length differences between the three codecs.
        EXPECT_NEAR(double(all.size()), 11025.0, 64.0) << ext;
        int crossings = 0;
        for (std::size_t i = 1000; i < 10000 && i < all.size(); ++i)
            crossings += all[i - 1] < 0 && all[i] >= 0;
        // Only upward zero crossings are counted, over 9000 samples starting at 1000. At 1 kHz
        // that is 9000 / 11025 s × 1000 ≈ 816.
        EXPECT_NEAR(crossings, 9000.0 / 11.025, 3.0) << ext;
    }
    std::filesystem::remove_all(dir);
}

TEST(WaveSource, FirstChannelIsResampledToTheSoundcardRate)
{
    std::string err;
    // One second of stereo at 48000 S/s must come out as about 11025 mono samples.
    auto src = WaveSource::openMemory(wavSine(1000, 48000, 48000, 2), err);
    ASSERT_TRUE(src) << err;
    std::vector<std::int16_t> all, block(700);
    while (std::size_t n = src->read(block))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NEAR(double(all.size()), 11025.0, 2.0);
    int crossings = 0;
    for (std::size_t i = 1000; i < 10000; ++i)
        crossings += all[i - 1] < 0 && all[i] >= 0;
    EXPECT_NEAR(crossings, 9000.0 / 11.025, 2.0) << "1000 Hz survives the conversion";
}

// A data size that does not fit the file is said in one line, and the samples that are there
// are read: a copy cut short, a recorder stopped before it wrote the size, a half sample.
TEST(WaveSource, LyingDataSizesAreReadAsFarAsSoundAndSaid)
{
    auto withDataSize = [](std::vector<std::uint8_t> b, std::uint32_t size) {
        for (int k = 0; k < 4; ++k)
            b[std::size_t(40 + k)] = static_cast<std::uint8_t>(size >> (8 * k));
        return b;
    };
    auto withList = wav(2000);
    // A LIST chunk after the samples must not be mistaken for sample data: the expected count
    // stays at 1000 and no repair is reported.
    withList.insert(withList.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
    struct Row {
        const char* what;
        std::vector<std::uint8_t> image;
        std::size_t samples;
        std::string says;
    };
    const std::vector<Row> rows = {
        {"fitting", wav(2000), 1000, ""},
        {"chunk after the samples", withList, 1000, ""},
        {"too large", withDataSize(wav(2000), 200000), 1000,
         "the header gives 200000 bytes of samples, the file holds 2000: those are read"},
        {"unfinished", withDataSize(wav(2000), 0xFFFFFFFFu), 1000,
         "the header gives 4294967295 bytes of samples, the file holds 2000: those are read"},
        {"too small", withDataSize(wav(2000), 1000), 1000,
         "the header gives 1000 bytes of samples, but 2000 follow: 2000 are read"},
        {"zero", withDataSize(wav(2000), 0), 1000,
         "the header gives 0 bytes of samples, but 2000 follow: 2000 are read"},
        {"too small and odd behind", withDataSize(wav(2001), 1000), 1000,
         "the header gives 1000 bytes of samples, but 2001 follow: 2000 are read"},
        {"odd", wav(1999), 999,
         "the header gives 1999 bytes of samples, not whole samples of 2 bytes: the last 1 are left out"},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("tellur-sizes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto path = dir / "lying.wav";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(r.image.data()), std::streamsize(r.image.size()));
        std::string err;
        // The same bytes are opened from memory and from disk, and both must report the same
        // repair and the same sample count.
        std::unique_ptr<WaveSource> sources[] = {WaveSource::openMemory(r.image, err), WaveSource::open(path, err)};
        for (const auto& src : sources) {
            ASSERT_TRUE(src) << err;
            EXPECT_EQ(src->headerRepair(), r.says);
            std::vector<std::int16_t> block(512);
            std::size_t total = 0;
            while (std::size_t n = src->read(block))
                total += n;
            EXPECT_EQ(total, r.samples);
        }
        // Any repair happens only in what is read; the file on disk keeps its original size.
        EXPECT_EQ(std::filesystem::file_size(path), r.image.size()) << "the file itself is left alone";
    }
    std::filesystem::remove_all(dir);
}

TEST(WaveSource, BadInputGivesAReasonAndNoCrash)
{
    auto truncated = wav(4000);
    // 4044 bytes cut to 1043, leaving 999 of the 4000 data bytes.
    truncated.resize(truncated.size() - 3001);
    auto oddLength = wav(4001);
    // The fmt chunk claims nearly 2 GiB in a file of about 144 bytes.
    auto hugeHeader = wav(100, 1, 11025, 16, 0x7FFFFFF0u);
    auto zeroChannels = wav(100, 0);
    std::vector<std::uint8_t> nonRiff(200, 'x');
    auto headerOnly = wav(0);
    // Keeps only "RIFF", its size, "WAVE", "fmt " and the fmt size: no format fields and no data.
    headerOnly.resize(20);
    struct Row {
        const char* what;
        std::vector<std::uint8_t> image;
        bool mayOpen; // readable with what is there
    };
    std::vector<Row> rows = {{"empty", {}, false},
                             {"non-RIFF", nonRiff, false},
                             {"header only", headerOnly, false},
                             {"huge fmt chunk", hugeHeader, false},
                             {"zero channels", zeroChannels, false},
                             {"truncated data", truncated, true},
                             {"odd data length", oddLength, true}};
    for (auto& r : rows) {
        std::string err;
        auto src = WaveSource::openMemory(r.image, err);
        if (!src) {
            // A refused image must always come with a reason.
            EXPECT_FALSE(err.empty()) << r.what;
            EXPECT_FALSE(r.mayOpen) << r.what << ": " << err;
            continue;
        }
        EXPECT_TRUE(r.mayOpen) << r.what << " opened";
        std::vector<std::int16_t> block(512);
        std::size_t total = 0;
        while (std::size_t n = src->read(block))
            total += n;
        // The largest readable payload here is 4001 bytes, at most 2000 samples; 2001 bounds every
        // row that opens.
        EXPECT_LE(total, 2001u) << r.what;
    }
    std::string err;
    EXPECT_FALSE(WaveSource::open("/nonexistent/x.wav", err));
    // The error for a missing file names the file.
    EXPECT_NE(err.find("x.wav"), std::string::npos);
}

// A rate far below any audio (1 S/s) would cost seconds and hundreds of megabytes to resample
// from a tiny file; rates outside 2000..384000 S/s are refused with their figure.
TEST(WaveSource, SampleRatesOutsideTheAudioRangeAreRefused)
{
    struct Row {
        std::uint32_t rate;
        bool opens;
    };
    // Both limits, 2000 and 384000, are accepted; one step outside either limit is refused.
    for (auto r : {Row{1, false}, {1999, false}, {2000, true}, {384000, true}, {384001, false}, {1000000, false}}) {
        std::string err;
        const auto src = WaveSource::openMemory(wav(2000, 1, r.rate), err);
        EXPECT_EQ(src != nullptr, r.opens) << r.rate;
        if (!r.opens) {
            EXPECT_NE(err.find(std::to_string(r.rate)), std::string::npos) << err;
            // The reason stays on one line.
            EXPECT_EQ(err.find('\n'), std::string::npos) << err;
        }
    }
}

TEST(WaveSource, RealRecordingOpensAsStationFormat)
{
    std::filesystem::path p = std::filesystem::path(TELLUR_SHARED_DIR) / "testdata/real/fax/image.wav";
    // The test is skipped rather than failed when the shared recording is absent.
    if (!std::filesystem::exists(p))
        GTEST_SKIP() << "shared recording missing: " << p;
    std::string err;
    auto src = WaveSource::open(p, err);
    ASSERT_TRUE(src) << err;
    EXPECT_TRUE(src->isStationFormat());
    EXPECT_GT(src->format().frames, 10000);
}
