/*
 * Exercises TMixer against a FakeMixer whose levels, line selection, write count and opened index
 * the tests read back, often after an inner scope has destroyed the mixer. With the third
 * constructor argument true the mixer stays unusable and touches nothing. With it false the mixer
 * opens a device, silences input monitoring, applies line and level calls, and on destruction
 * restores every level and the selection, leaving opened at -1. The remaining tests cover repeated
 * and out-of-range line numbers, a receive level set before any line, device index fallback,
 * failures, and error text formats.
 */
#include "signal/fake_mixer.h"
#include "signal/mixer.h"

#include <gtest/gtest.h>

namespace tellur::signal {
namespace {

using testing::FakeMixer;

// Every setter is called on a mixer under external control. The checks after the scope show that
// destruction also wrote nothing and left opened at -2, the same value seen below when no device
// exists.
TEST(Mixer, ExternalControlTouchesNothing)
{
    FakeMixer dev;
    const auto before = dev.state;
    {
        TMixer m(dev, 0, true);
        EXPECT_FALSE(m.usable());
        EXPECT_EQ(m.status(), "No mixer accessible");
        m.selectRecordingLine(2);
        m.setReceiveLevel(5000);
        m.setTransmitLevel(5000);
    }
    EXPECT_EQ(dev.opened, -2);
    EXPECT_EQ(dev.writes, 0);
    EXPECT_EQ(dev.state, before);
}

TEST(Mixer, OwnsTheMixerAndPutsEverythingBack)
{
    FakeMixer dev;
    const auto before = dev.state;
    const auto selectionBefore = dev.selection;
    {
        // The inner scope ends m's lifetime, so the restore done by its destructor is what the
        // checks after the closing brace see.
        TMixer m(dev, 0, false);
        ASSERT_TRUE(m.usable());
        EXPECT_EQ(m.status(), "Mixer is available");
        // Monitoring of the inputs is silenced at once, mutes kept.
        EXPECT_EQ(dev.at(MixerPart::PlaybackSource, 0).channels, (std::vector<int>{0, 0}));
        EXPECT_EQ(dev.at(MixerPart::PlaybackSource, 1).channels, (std::vector<int>{0, 0}));

        m.selectRecordingLine(2);
        // Selection is exclusive over four lines: only index 2 is true, and the chosen line is
        // unmuted.
        EXPECT_EQ(dev.selection, (std::vector<bool>{false, false, true, false}));
        EXPECT_FALSE(dev.at(MixerPart::RecordingLine, 2).muted);
        m.setReceiveLevel(12345);
        // The receive level goes to both channels of the selected recording line.
        EXPECT_EQ(dev.at(MixerPart::RecordingLine, 2), (MixerLevels{{12345, 12345}, false}));
        // The transmit level is written to both Master and WaveOut, on both channels.
        m.setTransmitLevel(16000);
        EXPECT_EQ(dev.at(MixerPart::Master), (MixerLevels{{16000, 16000}, false}));
        EXPECT_EQ(dev.at(MixerPart::WaveOut), (MixerLevels{{16000, 16000}, false}));

        // The next mode's line: the old one is muted, the new one gets the receive level.
        m.selectRecordingLine(0);
        EXPECT_TRUE(dev.at(MixerPart::RecordingLine, 2).muted);
        EXPECT_EQ(dev.at(MixerPart::RecordingLine, 0), (MixerLevels{{12345, 12345}, false}));
    }
    EXPECT_EQ(dev.state, before);
    EXPECT_EQ(dev.selection, selectionBefore);
    EXPECT_EQ(dev.opened, -1);
}

TEST(Mixer, LineSelectionRules)
{
    FakeMixer dev;
    TMixer m(dev, 0, false);
    m.selectRecordingLine(1);
    // Taking a snapshot of the write count proves that reselecting the current line sends nothing
    // to the device.
    const int writes = dev.writes;
    m.selectRecordingLine(1); // the same line again: nothing is sent
    EXPECT_EQ(dev.writes, writes);
    m.selectRecordingLine(-1); // nothing
    EXPECT_EQ(m.selectedLine(), 1);
    m.selectRecordingLine(9); // beyond the lines: the first
    EXPECT_EQ(m.selectedLine(), 0);
    EXPECT_EQ(m.recordingLineName(3), "Aux");
    // Names exist only for indices 0..3; 4 and -1 both give "not available".
    EXPECT_EQ(m.recordingLineName(4), "not available");
    EXPECT_EQ(m.recordingLineName(-1), "not available");
}

TEST(Mixer, ReceiveLevelWaitsForALine)
{
    FakeMixer dev;
    TMixer m(dev, 0, false);
    m.setReceiveLevel(777);
    EXPECT_EQ(dev.at(MixerPart::RecordingLine, 3).channels, (std::vector<int>{10003, 10003}));
    m.selectRecordingLine(3);
    EXPECT_EQ(dev.at(MixerPart::RecordingLine, 3).channels, (std::vector<int>{777, 777}));
}

TEST(Mixer, DeviceChoiceAndFailures)
{
    struct Case {
        const char* what;
        int index;
        int devices;
        bool failReads;
        bool usable;
        int opened;
    };
    // Each case gives the configured index, the device count, whether control reads fail, whether
    // the mixer should be usable, and the expected opened value. Index 5 with two devices falls
    // back to 0, and 5000 is above 1000 so it also becomes 0.
    for (const Case& c :
         {Case{"configured device", 1, 2, false, true, 1},
          Case{"missing device falls back to device 0", 5, 2, false, true, 0},
          Case{"index beyond 1000 becomes 0", 5000, 2, false, true, 0},
          Case{"no device at all", 0, 0, false, false, -2}, Case{"controls cannot be read", 0, 1, true, false, -1}}) {
        FakeMixer dev;
        dev.devices.assign(std::size_t(c.devices), "card");
        dev.failReads = c.failReads;
        {
            TMixer m(dev, c.index, false);
            EXPECT_EQ(m.usable(), c.usable) << c.what;
            // An unusable mixer reports the fixed status, and its error text starts with the Mixer
            // prefix; rfind at position 0 tests the prefix. A later setTransmitLevel must not
            // fail.
            if (!c.usable) {
                EXPECT_EQ(m.status(), "No mixer accessible") << c.what;
                EXPECT_EQ(m.error().rfind("Mixer Error:\r", 0), 0u) << c.what;
                m.setTransmitLevel(1000);
            } else {
                EXPECT_EQ(dev.opened, c.opened) << c.what;
            }
        }
        // For unusable cases, opened is checked after destruction; for usable ones it is checked
        // inside the scope, because release would reset it.
        if (!c.usable) {
            EXPECT_EQ(dev.opened, c.opened) << c.what;
        }
    }
}

TEST(Mixer, ErrorFormats)
{
    // A category name, then "\r", then the message. The integer overload formats the code after
    // "#" instead.
    EXPECT_EQ(multimediaErrorText(MultimediaError::Mixer, "x"), "Mixer Error:\rx");
    EXPECT_EQ(multimediaErrorText(MultimediaError::WaveIo, "x"), "Wave I/O Error:\rx");
    EXPECT_EQ(multimediaErrorText(MultimediaError::Midi, "x"), "MIDI Error:\rx");
    EXPECT_EQ(multimediaErrorText(MultimediaError::System, "x"), "Multimedia System Error:\rx");
    EXPECT_EQ(multimediaErrorText(-16), "Multimedia System Error #-16");
}

} // namespace
} // namespace tellur::signal
