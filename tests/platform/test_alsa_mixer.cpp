// The mixer against the ALSA plugin of the private PulseAudio server that ./tellur test starts
// ("default": 'Master' and 'Capture'); what the station sets is read back with amixer, as a
// user would. Without the server or amixer the tests are skipped.
#include "platform/alsa_mixer.h"
#include "signal/mixer.h"

#include "platform/amixer_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tellur::platform {
namespace {

using tellur::testing::amixer;
using tellur::testing::amixerSet;

bool serverThere()
{
    return tellur::testing::soundServerMixerThere();
}

TEST(AlsaMixer, SeesTheSoundServersControls)
{
    if (!serverThere())
        GTEST_SKIP() << "no PulseAudio server or no amixer";
    const auto devices = alsaMixerDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().id, "default");
    EXPECT_EQ(alsaRecordingLines(0), (std::vector<std::string>{"Capture"}));

    AlsaMixer m;
    ASSERT_TRUE(m.open(0));
    EXPECT_TRUE(m.hasPart(signal::MixerPart::Master));
    EXPECT_FALSE(m.hasPart(signal::MixerPart::WaveOut));
    EXPECT_TRUE(m.playbackSources().empty()); // the server's outputs are never silenced
    EXPECT_FALSE(m.open(99));
}

TEST(AlsaMixer, LevelsReachTheServerAndAreRestored)
{
    if (!serverThere())
        GTEST_SKIP() << "no PulseAudio server or no amixer";
    amixerSet("Master 50000");
    amixerSet("Capture 40000 nocap");
    const auto master = amixer("Master");
    const auto capture = amixer("Capture");
    ASSERT_EQ(master.value, 50000);
    ASSERT_FALSE(capture.on);
    {
        AlsaMixer device;
        signal::TMixer mixer(device, 0, false);
        ASSERT_TRUE(mixer.usable()) << mixer.error();
        mixer.selectRecordingLine(0); // the FM/TTY line of a FAX mode
        EXPECT_TRUE(amixer("Capture").on);
        mixer.setReceiveLevel(20000);
        EXPECT_EQ(amixer("Capture").value, 20000);
        mixer.setTransmitLevel(30000);
        EXPECT_EQ(amixer("Master").value, 30000);
        mixer.setReceiveLevel(65535);
        EXPECT_EQ(amixer("Capture").value, 65536); // the control's full range
    }
    EXPECT_EQ(amixer("Master").value, master.value);
    EXPECT_EQ(amixer("Capture").value, capture.value);
    EXPECT_FALSE(amixer("Capture").on);
    amixerSet("Master 65536");
    amixerSet("Capture 65536 cap");
}

TEST(AlsaMixer, ExternalControlLeavesTheServerAlone)
{
    if (!serverThere())
        GTEST_SKIP() << "no PulseAudio server or no amixer";
    amixerSet("Master 45000");
    {
        AlsaMixer device;
        signal::TMixer mixer(device, 0, true);
        mixer.setTransmitLevel(1000);
        EXPECT_EQ(amixer("Master").value, 45000);
    }
    EXPECT_EQ(amixer("Master").value, 45000);
    amixerSet("Master 65536");
}

// No sound server and no sound card: the station says so and keeps its hands off.
TEST(AlsaMixer, WithoutASoundServerNoMixerIsAccessible)
{
    const char* was = std::getenv("PULSE_SERVER");
    const std::string saved = was ? was : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tellur-no-server", 1);
    const auto devices = alsaMixerDevices();
    bool checked = false;
    if (devices.empty()) {
        AlsaMixer device;
        signal::TMixer mixer(device, 0, false);
        EXPECT_FALSE(mixer.usable());
        EXPECT_EQ(mixer.status(), "No mixer accessible");
        EXPECT_EQ(mixer.error().rfind("Mixer Error:", 0), 0u) << mixer.error();
        EXPECT_EQ(mixer.recordingLineName(0), "not available");
        mixer.selectRecordingLine(0);
        mixer.setReceiveLevel(1000);
        mixer.setTransmitLevel(1000);
        EXPECT_FALSE(mixer.usable());
        checked = true;
    }
    if (was)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    if (!checked)
        GTEST_SKIP() << "a sound card answers without the sound server";
}

} // namespace
} // namespace tellur::platform
