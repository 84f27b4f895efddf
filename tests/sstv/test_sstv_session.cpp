// The SSTV session's part in a transmission: a scheduled event's first step and the mode and
// settings a picture goes out with, the same for the window and schedule run.
#include "signal/quiet_receive_devices.h"
#include "signal/transmit_session.h"
#include "sstv/sstv_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace tellur::sstv {
namespace {

namespace fs = std::filesystem;

// A transmit entry gives its file ("@" the picture saved last) and its mode (the entry's, else
// the stored one), and the Repeater row goes out as Martin 1; a missing file is logged and ends
// the event at once; a receive entry or no event does nothing.
TEST(SstvSession, ScheduledEventStartsItsTransmissionOrEndsAtOnce)
{
    const fs::path folder = fs::temp_directory_path() / ("tellur_sstv_session_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string saved = (folder / "last").string();
    std::ofstream(saved + ".png") << "picture";
    constexpr int kStoredRow = 7;
    constexpr int kEntryRow = 5;
    struct Case {
        const char* name;
        bool hasEvent;
        bool transmit;
        std::string entryFile;
        int entryRow;
        bool expectTransmit;
        int row;     // the mode the start asks for
        int sentRow; // the mode the picture goes out in
        bool ended;
    };
    const Case cases[] = {
        {"no event", false, false, "", 0, false, 0, 0, false},
        {"receive entry", true, false, "", kEntryRow, false, 0, 0, false},
        {"the entry's mode", true, true, "@.png", kEntryRow, true, kEntryRow, kEntryRow, false},
        {"the Repeater row", true, true, "@.png", kRepeaterRow, true, kRepeaterRow, kMartin1Row, false},
        {"no mode in the entry", true, true, "@.png", 200, true, kStoredRow, kStoredRow, false},
        {"a missing file", true, true, (folder / "gone.png").string(), kEntryRow, false, 0, 0, true},
    };
    StationConfig config;
    config.setStr(cfg::kCallsign, 15, "DL1ABC");
    config.setU8(cfg::kSstvTransmitMode, kStoredRow);
    FixedWallClock clock{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signal::QuietReceiveDevices devices;
        RecordingEventLog log;
        std::optional<double> end;
        std::optional<RunningEvent> event;
        if (c.hasEvent)
            event = RunningEvent{.subMode = std::uint8_t(c.entryRow), .transmit = c.transmit, .fileName = c.entryFile};
        SstvSession session(config, sstvStationSettings(config, folder), devices, clock, log, nullptr, nullptr, &event,
                            [&end](double e) { end = e; });
        const SstvEventStart start = session.startEvent(saved);
        EXPECT_EQ(start.transmit, c.expectTransmit);
        EXPECT_EQ(end == 0.0, c.ended);
        bool missingLogged = false;
        for (const auto& e : log.entries())
            missingLogged |= e.text.rfind("+++Error: File to transmit", 0) == 0;
        EXPECT_EQ(missingLogged, c.ended);
        if (!start.transmit)
            continue;
        EXPECT_EQ(start.file, saved + ".png");
        EXPECT_EQ(start.row, c.row);
        const SstvTransmitPlan plan = session.planTransmission(start.row, kInterfaceSoundcard);
        EXPECT_FALSE(plan.refused);
        EXPECT_EQ(plan.row, c.sentRow);
        // The transmission's end ends the event.
        session.endEvent();
        EXPECT_EQ(end, 0.0);
    }
    fs::remove_all(folder);
}

// What a picture goes out with: the configured call sign (refused when too short), the data
// rate (the default when unset), the offset and the interface the driver sends through.
TEST(SstvSession, PictureGoesOutWithTheConfiguredSettingsOrIsRefused)
{
    StationConfig config;
    config.setStr(cfg::kCallsign, 15, " AB ");
    config.setF64(cfg::kTxRateOffset, 1.5);
    config.setFlag(cfg::kCwIdAfter, true);
    signal::QuietReceiveDevices devices;
    RecordingEventLog log;
    FixedWallClock clock{0};
    SstvSession session(config, sstvStationSettings(config, "/station"), devices, clock, log, nullptr, nullptr);
    EXPECT_TRUE(session.planTransmission(kMartin1Row, kInterfaceSoundcard).refused);

    config.setStr(cfg::kCallsign, 15, "DL1ABC");
    const SstvTransmitPlan plan = session.planTransmission(kSstvModeCount + 3, kInterfacePtcII);
    EXPECT_FALSE(plan.refused);
    EXPECT_EQ(plan.row, kMartin1Row);
    EXPECT_EQ(plan.settings.callSign, "DL1ABC");
    EXPECT_EQ(plan.settings.interfaceType, kInterfacePtcII);
    EXPECT_EQ(plan.settings.dataRate, signal::kDefaultDataRate);
    EXPECT_EQ(plan.settings.txRateOffset, 1.5);
    EXPECT_TRUE(plan.settings.cwIdAfter);

    config.setF64(cfg::kDataRate, 7349.25);
    EXPECT_EQ(session.planTransmission(kMartin1Row, kInterfaceSoundcard).settings.dataRate, 7349.25);
}

} // namespace
} // namespace tellur::sstv
