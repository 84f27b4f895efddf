// Both receivers on the road of a recording (the SSTV demodulator, then the receiver on its
// 200 ms tick): transmissions that follow each other without a pause, noise alone for an hour.
#include "sim/reception_runs.h"

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::sstv;
using namespace tellur::sim;
using namespace sstvtest;

namespace {

struct Reception {
    SampleRing ring;
    LevelHistogram histogram;
    RecordingSink sink;
    std::unique_ptr<SstvReceiver> rx;
    Reception(const std::vector<std::int16_t>& audio, bool enhanced)
    {
        SstvRxSettings settings;
        settings.enhanced = enhanced;
        rx = makeSstvReceiver(settings, ring, histogram, &sink);
        sink.receiver = rx.get();
        receiveSstvAudio(audio, ring, *rx, 400, [] { return false; });
    }
};

} // namespace

// The syncs of a picture that has ended fall into the next picture's line rhythm by chance; they
// must not start it early, twice or in another mode.
TEST(SstvReception, BackToBackTransmissionsGiveOneWholePictureEach)
{
    const std::vector<int> rows = {kMartin1Row, kRobot36Row, kRobotBw12Row, 17 /* PD 120 */};
    std::vector<std::int16_t> audio;
    for (int row : rows) {
        const auto& m = kSstvModes[static_cast<std::size_t>(row)];
        const auto part = sstvAudio(row, sstvTestPicture(m.columns, m.rows));
        audio.insert(audio.end(), part.begin(), part.end());
    }
    for (bool enhanced : {false, true}) {
        Reception r(audio, enhanced);
        EXPECT_EQ(r.sink.started, rows) << "enhanced " << enhanced;
        ASSERT_EQ(r.sink.ended.size(), rows.size()) << "enhanced " << enhanced;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& end = r.sink.ended[i];
            const auto& m = kSstvModes[static_cast<std::size_t>(rows[i])];
            EXPECT_TRUE(end.saved) << m.name << ", enhanced " << enhanced;
            EXPECT_EQ(end.rows, m.rows) << m.name << ", enhanced " << enhanced;
            EXPECT_LE(std::abs(startOffsetRows(end.picture)), enhanced ? 0 : 2) << m.name << ", enhanced " << enhanced;
        }
    }
}

TEST(SstvReception, AnHourOfNoiseStartsNoPicture)
{
    sim::Channel ch;
    ch.snrDb = 0;
    ch.seed = 3;
    const auto noise = noiseOnly(3600, ch);
    for (bool enhanced : {false, true})
        EXPECT_EQ(receiveSstv(noise, enhanced, false).starts, 0) << "enhanced " << enhanced;
}

// A fade of a few seconds takes the syncs of more short lines than the missing-syncs limit: the
// enhanced receiver keeps one picture through it, from its first line to its last.
TEST(SstvReception, EnhancedPictureStaysWholeThroughAFade)
{
    const auto& m = kSstvModes[kRobot36Row];
    auto audio = sstvAudio(kRobot36Row, sstvTestPicture(m.columns, m.rows));
    std::fill(audio.begin() + 15 * 11025, audio.begin() + 19 * 11025, std::int16_t(0));
    sim::Channel ch;
    ch.snrDb = 20;
    Reception r(passChannel(audio, ch), true);
    EXPECT_EQ(r.sink.started.size(), 1u);
    ASSERT_EQ(r.sink.ended.size(), 1u);
    EXPECT_TRUE(r.sink.ended[0].saved);
    EXPECT_EQ(r.sink.ended[0].rows, m.rows);
    EXPECT_EQ(startOffsetRows(r.sink.ended[0].picture), 0);
}
