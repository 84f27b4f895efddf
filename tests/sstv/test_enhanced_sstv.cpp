// Enhanced SSTV reception: the VIS code starts a picture at once and on its first line, syncs are
// found in noise, a picture recognised late from line timing is filled in from the ring, and a
// clean picture comes back within a grey level; decode sstv follows the switch. The sweep over noise levels is
// `./tellur sensitivity`; these are a few of its points.
#include "sim/reception_runs.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tellur;
using namespace tellur::sstv;
using namespace tellur::sim;
using namespace sstvtest;

namespace {

struct Received {
    RecordingSink sink;
    std::unique_ptr<SstvReceiver> rx;
    SampleRing ring;
    LevelHistogram histogram;
    explicit Received(bool enhanced)
    {
        SstvRxSettings settings;
        settings.enhanced = enhanced;
        rx = makeSstvReceiver(settings, ring, histogram, &sink);
        sink.receiver = rx.get();
    }
};

double meanAbsoluteError(const RgbPicture& a, const RgbPicture& b)
{
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int sh : {0, 8, 16})
                total += std::abs(int((a.getPixel(x, y) >> sh) & 255) - int((b.getPixel(x, y) >> sh) & 255));
    return total / (3.0 * a.width() * a.height());
}

} // namespace

// Each code (8-bit ones and a 16-bit extended one) names its mode, and the picture starts one line
// after it, before the specified receiver has seen enough syncs to know the mode.
TEST(EnhancedSstv, VisStartsThePictureAtOnceOnItsFirstLine)
{
    for (int row : {kMartin1Row, 3 /* Scottie 1 */, 15 /* PD 50 */, 20 /* MP 73 */}) {
        const auto& mode = kSstvModes[static_cast<std::size_t>(row)];
        SCOPED_TRACE(std::string(mode.name));
        const RgbPicture source = sstvTestPicture(mode.columns, mode.rows);
        const auto codes = transmission(row, source);
        const auto items = sstvtest::passChannel(codes, sstvtest::Channel{});
        const double line = double(scaleAllTimings(7.35f)[static_cast<std::size_t>(row)][kLineTime]) / 10000.0;
        const std::size_t vis =
            7350 + static_cast<std::size_t>(7.35 * (1200 + (mode.visWord >= 256 ? 610 + 18 * 30 : 300)));
        const std::vector<std::uint16_t> head(items.begin(),
                                              items.begin() + static_cast<std::ptrdiff_t>(vis + 2.5 * line));
        for (bool enhanced : {false, true}) {
            Received r(enhanced);
            feed(*r.rx, r.ring, head);
            EXPECT_EQ(r.sink.started.size(), enhanced ? 1u : 0u) << (enhanced ? "enhanced" : "specified");
        }
        Received r(true);
        feed(*r.rx, r.ring, items);
        EXPECT_EQ(static_cast<EnhancedSstvReceiver&>(*r.rx).lastVisRow(), row);
        ASSERT_EQ(r.sink.ended.size(), 1u);
        EXPECT_EQ(startOffsetRows(r.sink.ended.front().picture), 0);
    }
}

// Through the demodulator the clean picture has the filters' soft edges; straight from the codes
// an RGB mode's picture is the picture sent, within a grey level. The colour-difference modes
// lose detail in the mode itself; there the picture is no further from the source than the
// specified receiver's.
TEST(EnhancedSstv, CleanPictureWithinAGreyLevel)
{
    const struct {
        int row;
        bool rgb;
    } cases[] = {{kMartin1Row, true}, {3 /* Scottie 1 */, true}, {kRobot36Row, false}, {16 /* PD 90 */, false}};
    for (const auto& c : cases) {
        const auto& mode = kSstvModes[static_cast<std::size_t>(c.row)];
        SCOPED_TRACE(std::string(mode.name));
        const RgbPicture source = sstvTestPicture(mode.columns, mode.rows);
        double error[2] = {};
        for (bool enhanced : {false, true}) {
            Received r(enhanced);
            feed(*r.rx, r.ring, sstvtest::passChannel(transmission(c.row, source), sstvtest::Channel{}));
            ASSERT_EQ(r.sink.ended.size(), 1u);
            EXPECT_EQ(r.sink.ended.front().rows, mode.rows);
            error[enhanced] = meanAbsoluteError(r.sink.ended.front().picture, source);
        }
        EXPECT_LE(error[1], c.rgb ? 1.0 : error[0]);
    }
}

// Robot 72 and Robot 24 from a sender that puts B-Y first, behind a white separator (R-Y then
// follows behind a black one): the colours still come out right, as they do from our own order.
TEST(EnhancedSstv, ColourDifferenceOrderFromTheSeparators)
{
    for (const int row : {14 /* Robot 72 */, 12 /* Robot 24 */}) {
        const auto& mode = kSstvModes[static_cast<std::size_t>(row)];
        SCOPED_TRACE(std::string(mode.name));
        const RgbPicture source = sstvTestPicture(mode.columns, mode.rows);
        const auto s = scaleTiming(mode, 7.35f);
        const auto at = [](std::int64_t e4) { return static_cast<std::size_t>(roundHalfEven(double(e4) / 10000.0)); };
        double error[2] = {};
        for (const bool blueFirst : {false, true}) {
            auto codes = SstvCodeStream(row, source, SstvTxSettings{}).allCodes();
            SstvCodeStream lineByLine(row, source, SstvTxSettings{});
            auto line = lineByLine.nextLine();
            auto pos = static_cast<std::size_t>(std::search(codes.begin(), codes.end(), line.begin(), line.end()) -
                                                codes.begin());
            ASSERT_LT(pos, codes.size());
            for (; blueFirst && !line.empty(); pos += line.size(), line = lineByLine.nextLine()) {
                // Separator and scan of R-Y, then of B-Y, change places.
                const auto first = codes.begin() + static_cast<std::ptrdiff_t>(pos);
                std::rotate(first + static_cast<std::ptrdiff_t>(at(s[kSlot1End])),
                            first + static_cast<std::ptrdiff_t>(at(s[kSlot2End])),
                            first + static_cast<std::ptrdiff_t>(at(s[kSlot3End])));
            }
            codes.insert(codes.begin(), 7350, 0);
            codes.insert(codes.end(), 3 * 7350, 0);
            Received r(true);
            feed(*r.rx, r.ring, sstvtest::passChannel(codes, sstvtest::Channel{}));
            ASSERT_EQ(r.sink.ended.size(), 1u);
            error[blueFirst] = meanAbsoluteError(r.sink.ended.front().picture, source);
        }
        EXPECT_LE(error[1], error[0] + 2.0);
    }
}

// Martin 1 on the channel simulator: the picture starts on its first line at +3 dB and keeps an
// NCC of 0.9 at +6 dB, on two noise seeds each.
TEST(EnhancedSstv, MartinOneInNoise)
{
    const RgbPicture source = sstvTestPicture(340, 256);
    for (unsigned seed : {1u, 2u}) {
        sim::Channel ch;
        ch.seed = seed;
        ch.snrDb = 3;
        const SstvRun weak = sstvRun(kMartin1Row, source, ch, true);
        ASSERT_TRUE(weak.picture);
        EXPECT_EQ(startOffsetRows(*weak.picture), 0) << "seed " << seed;
        ch.snrDb = 6;
        const SstvRun fair = sstvRun(kMartin1Row, source, ch, true);
        ASSERT_TRUE(fair.picture);
        EXPECT_GE(ncc(*fair.picture, source), 0.9) << "seed " << seed;
    }
}

// The first eight lines and the VIS are lost: the mode comes from line timing some lines later,
// and the picture is filled in back to the first line the ring still holds.
TEST(EnhancedSstv, LateRecognitionIsFilledInFromTheRing)
{
    const RgbPicture source = sstvTestPicture(340, 256);
    const auto audio = sstvAudio(kMartin1Row, source);
    const double lineSamples = 446.446e-3 * kSampleRate;
    // The transmission from the start of line 8 on: the header is 1.2 s of warble and 300 ms of code.
    const auto cut = static_cast<std::size_t>((1.2 + 0.3) * kSampleRate + 8 * lineSamples);
    const std::vector<std::int16_t> rest(audio.begin() + static_cast<std::ptrdiff_t>(cut), audio.end());
    sim::Channel ch;
    ch.snrDb = 3;
    ch.leadSeconds = 1;
    const auto audioIn = sim::passChannel(rest, ch);
    const SstvRun run = receiveSstv(audioIn, true);
    ASSERT_TRUE(run.picture);
    EXPECT_EQ(startOffsetRows(*run.picture), 8);
    const SstvRun specified = receiveSstv(audioIn, false);
    ASSERT_TRUE(specified.picture);
    EXPECT_GT(startOffsetRows(*specified.picture), 8) << "the specified receiver starts where it knew the mode";
}

// A new code while a picture is being received (the last one was cut short): the picture ends
// and the next starts on its first line.
TEST(EnhancedSstv, NewCodeEndsThePictureInProgress)
{
    const RgbPicture source = sstvTestPicture(340, 256);
    auto first = transmission(kMartin1Row, source);
    first.resize(first.size() / 2);
    const auto second = transmission(kMartin1Row, source);
    first.insert(first.end(), second.begin() + 7350, second.end());
    Received r(true);
    feed(*r.rx, r.ring, sstvtest::passChannel(first, sstvtest::Channel{}));
    ASSERT_EQ(r.sink.started.size(), 2u);
    ASSERT_EQ(r.sink.ended.size(), 2u);
    EXPECT_EQ(startOffsetRows(r.sink.ended.back().picture), 0);
    EXPECT_EQ(r.sink.ended.back().rows, 256);
}

// Left running on noise alone for minutes, the receiver starts no picture: the syncs it finds
// there never show a mode's own sync line after line, and no code passes.
TEST(EnhancedSstv, NoiseAloneStartsNoPicture)
{
    for (unsigned seed : {1u, 2u}) {
        sim::Channel ch;
        ch.snrDb = 0;
        ch.seed = seed;
        EXPECT_FALSE(receiveSstv(noiseOnly(120, ch), true).startedRow) << "seed " << seed;
    }
}

// decode sstv: the configuration's byte chooses the receiver and --enhanced / --specified override
// it. A recording that holds only the VIS code and the first two lines tells them apart: only the
// enhanced receiver starts a picture from it.
TEST(EnhancedSstv, DecodeSstvFollowsTheSwitchAndTheFlags)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("tellur-enhanced-sstv-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const auto audio = sstvAudio(kMartin1Row, sstvTestPicture(340, 256));
    const std::size_t head = static_cast<std::size_t>((1.5 + 2.5 * 0.446446) * sim::kSampleRate);
    const fs::path raw = home / "head.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(head * 2));
    const std::string cli = std::string(TELLUR_CLI_PATH) + " -q --home '" + home.string() + "' ";
    auto started = [&](const std::string& flags) {
        const std::string out = (home / "events.json").string();
        const int status = std::system((cli + "--json decode sstv --out '" + (home / "out").string() + "' - " + flags +
                                        " < '" + raw.string() + "' > '" + out + "' 2>/dev/null")
                                           .c_str());
        std::ifstream in(out);
        const std::string events((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::pair{WEXITSTATUS(status), events.find("\"mode\":\"Martin 1\"") != std::string::npos};
    };
    // Two lines are no picture to save: every run ends with the status of nothing decoded.
    EXPECT_EQ(started(""), std::pair(1, false)) << "the default is as specified";
    EXPECT_EQ(started("--enhanced"), std::pair(1, true));
    ASSERT_EQ(std::system((cli + "config set EnhancedReception 1 > /dev/null").c_str()), 0);
    EXPECT_EQ(started(""), std::pair(1, true)) << "the configuration's byte";
    EXPECT_EQ(started("--specified"), std::pair(1, false));
    EXPECT_EQ(started("--enhanced --specified").first, 2);
    fs::remove_all(home);
}
