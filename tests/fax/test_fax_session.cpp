#include "fax/fax_session.h"
#include "settings/fax_mode_table.h"
#include "signal/quiet_receive_devices.h"
#include "signal/transmit_session.h"
#include "storage/picture_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tellur::fax {
namespace {

// The row a FAX session opens with: the event's wins, switch S only without one, a row out of
// range or a switch that is no number never reaches the table.
TEST(FaxSession, OpeningRowFromEventSwitchOrConfiguration)
{
    struct Case {
        const char* name;
        std::optional<int> eventRow;
        std::optional<std::string> switchS;
        std::size_t expected;
    };
    const Case cases[] = {
        {"stored row", std::nullopt, std::nullopt, 2},
        {"event row", 3, std::string("5"), 3},
        {"event row out of range", 20, std::nullopt, 0},
        {"switch S", std::nullopt, std::string("5"), 5},
        {"switch S out of range", std::nullopt, std::string("16"), 0},
        {"switch S negative", std::nullopt, std::string("-1"), 0},
        {"switch S no number", std::nullopt, std::string("5x"), 2},
    };
    StationConfig config;
    setCurrentFaxModeRow(config, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RunningEvent> event;
        if (c.eventRow) {
            event.emplace();
            event->subMode = std::uint8_t(*c.eventRow);
        }
        EXPECT_EQ(openingFaxRow(config, event, c.switchS), c.expected);
    }
}

// A scheduled event's first step, the same for the window and schedule run: a transmit entry
// gives its file ("@" the picture saved last), a missing one is logged and ends the event at
// once; a picture is refused without a call sign.
TEST(FaxSession, ScheduledEventStartsItsTransmissionOrEndsAtOnce)
{
    const auto folder = std::filesystem::temp_directory_path() / ("tellur_fax_session_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string saved = (folder / "last").string();
    storage::TDI8Bitmap picture(64, 8);
    picture.markAllWritten();
    ASSERT_TRUE(storage::writePicture(saved + ".png", picture));
    struct Case {
        const char* name;
        bool transmit;
        std::string entryFile;
        FaxEventStart::Kind expected;
        bool ended;
    };
    const Case cases[] = {
        {"receive entry", false, "", FaxEventStart::Kind::None, false},
        {"the picture saved last", true, "@.png", FaxEventStart::Kind::Transmission, false},
        {"a missing file", true, (folder / "gone.png").string(), FaxEventStart::Kind::None, true},
    };
    StationConfig config;
    config.setStr(cfg::kCallsign, 15, "AB");
    FixedWallClock clock{0};
    struct : FaxStationSink {
    } sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signal::QuietReceiveDevices devices;
        RecordingEventLog log;
        std::optional<double> end;
        FaxSession session(config, folder, devices, clock, log, sink, {},
                           RunningEvent{.transmit = c.transmit, .fileName = c.entryFile},
                           [&end](double e) { end = e; });
        const FaxEventStart start = session.startEvent(saved);
        EXPECT_EQ(start.kind, c.expected);
        EXPECT_EQ(end == 0.0, c.ended);
        bool missingLogged = false;
        for (const auto& e : log.entries())
            missingLogged |= e.text.rfind("+++Error: File to transmit", 0) == 0;
        EXPECT_EQ(missingLogged, c.ended);
        if (start.kind != FaxEventStart::Kind::Transmission)
            continue;
        EXPECT_EQ(start.file, saved + ".png");
        const FaxTransmitPlan plan = session.planTransmission(picture, false, nullptr);
        EXPECT_EQ(plan.tx, nullptr);
        EXPECT_EQ(plan.refusalText(), signal::kMissingCallSignText);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tellur::fax
