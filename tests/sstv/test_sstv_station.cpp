// The SSTV station: its settings from the configuration, and what becomes of a received picture
// (the time stamp, the "Last Received" page and folder, the command after picture RX).
#include "sstv_test_util.h"

#include "core/command_arguments.h"
#include "core/config_file.h"
#include "sstv/sstv_station.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tellur;
using namespace tellur::sstv;
using namespace sstvtest;
namespace fs = std::filesystem;

namespace {

// Records which mode row a picture started in and which files the station stored, so each can be
// compared with a single expected entry.
struct StationSink : SstvStationSink {
    std::vector<fs::path> stored;
    std::vector<int> started;
    void pictureStarted(int row) override { started.push_back(row); }
    void pictureStored(const fs::path& file, int, int) override { stored.push_back(file); }
};

// Keeps every command it is asked to start instead of running it, and reports success.
struct RecordingStarter : pictures::CommandStarter {
    std::vector<pictures::ExternalCommand> commands;
    bool start(const pictures::ExternalCommand& c) override
    {
        commands.push_back(c);
        return true;
    }
};

} // namespace

TEST(SstvStationSettings, TakenFromTheConfiguration)
{
    StationConfig config;
    config.setI32(cfg::kSstvMaxPictures, 20);
    config.setI32(cfg::kSstvMaxMissingSyncs, 12);
    config.setI32(cfg::kSstvSavePercentage, 60);
    config.setI32(cfg::kSstvPictureFormat, 1);
    config.setFlag(cfg::kSstvQrmMode, true);
    config.setI32(cfg::kRepeaterFrequency, 1800);
    config.setStr(cfg::kSstvCommandAfterRx, cfg::kSstvCommandCapacity, "viewer @");
    config.setFolder(StationFolder::SstvLastReceived, "./RX/");
    // The first values lie within each field's range and come through unchanged; the folder must
    // equal what folderPath gives for the same station base.
    const auto s = sstvStationSettings(config, "/station");
    EXPECT_EQ(s.catalog.maxPictures, 20);
    EXPECT_EQ(s.rx.maxMissingSyncs, 12);
    EXPECT_EQ(s.rx.savePercentage, 60);
    EXPECT_EQ(s.catalog.formatIndex, 1);
    EXPECT_TRUE(s.rx.qrmMode);
    EXPECT_EQ(s.rx.repeaterFrequencyHz, 1800);
    EXPECT_EQ(s.commandAfterRx, "viewer @");
    EXPECT_EQ(s.catalog.lastReceivedFolder, folderPath(config, StationFolder::SstvLastReceived, "/station"));
    EXPECT_EQ(s.rx.interfaceType, kInterfaceSoundcard);

    // Out-of-range values are held to the fields' ranges.
    config.setI32(cfg::kSstvMaxPictures, 3);
    // The missing-sync count above the range is cut to 40 and the picture count of 3 is raised to
    // 15; the interface type follows the configuration.
    config.setI32(cfg::kSstvMaxMissingSyncs, 99);
    config.setInterfaceType(kInterfacePtcII);
    const auto t = sstvStationSettings(config, "/station");
    EXPECT_EQ(t.catalog.maxPictures, 15);
    EXPECT_EQ(t.rx.maxMissingSyncs, 40);
    EXPECT_EQ(t.rx.interfaceType, kInterfacePtcII);
}

TEST(SstvStation, ReceivedPictureGoesToLastReceived)
{
    // A folder named after the process keeps parallel runs apart, and clearing it before and after
    // stops an earlier run's files from matching.
    const fs::path dir = fs::temp_directory_path() / ("tellur-sstv-station-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const auto& mode = kSstvModes[kRobotBw12Row];
    // The picture is transmitted and passed through a clean channel once; both cases feed the same
    // samples.
    const auto items =
        passChannel(transmission(kRobotBw12Row, withHeader(colouredScreen(mode.columns, mode.rows))), Channel{});

    struct Case {
        const char* what;
        bool schedulerEvent;
        bool timestamp;
    };
    // A reception started by hand gets the time stamp and runs the command after RX; during a
    // schedule event the stamp is off and no command may start.
    for (const Case c : {Case{"by hand, stamped", false, true}, Case{"during a schedule event", true, false}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        SstvStationSettings settings;
        settings.catalog.lastReceivedFolder = dir / "SSTV-Lastreceived";
        settings.commandAfterRx = "/opt/view -o @";
        settings.dateFormat = "dd.mm.yyyy";
        settings.timestamp = c.timestamp;
        SampleRing ring;
        LevelHistogram histogram;
        RecordingEventLog log;
        StationSink sink;
        RecordingStarter starter;
        BlockText text;
        // A fixed clock keeps the stored file name predictable.
        const FixedWallClock clock(millisFromDateTime({2004, 3, 5, 7, 9, 0, 0}));
        SstvStation station(settings, ring, histogram, log, &sink, &clock, &text, &starter);
        station.setSchedulerEventRunning(c.schedulerEvent);
        // 1470 samples, a fifth of a second at 7350 per second, are appended per tick, so the
        // station receives the picture in pieces.
        const auto block = static_cast<std::size_t>(7350 / 5);
        for (std::size_t i = 0; i < items.size(); i += block) {
            ring.append(std::span(items.data() + i, std::min(block, items.size() - i)));
            station.tick();
        }
        // Tells the station that no more samples follow; afterwards the receiver must be idle and
        // the picture stored.
        station.endOfInput();
        EXPECT_FALSE(station.receiver().receiving());

        ASSERT_EQ(sink.started, std::vector<int>{kRobotBw12Row});
        // The name is the fixed clock's date and time, then the mode name, with an upper-case
        // extension.
        const fs::path expected = dir / "SSTV-Lastreceived" / "20040305 0709 Rob. BW12.PNG";
        ASSERT_EQ(sink.stored, std::vector<fs::path>{expected});
        EXPECT_EQ(station.catalog().page(kLastReceivedPage).files, std::vector<fs::path>{expected});
        RgbPicture saved;
        ASSERT_TRUE(saved.load(expected));
        // The stamp sits 5 from the left, 20 above the bottom, white over a black shadow.
        EXPECT_EQ(saved.getPixel(6, 256 - 19) == 0xFFFFFFu, c.timestamp);
        if (c.schedulerEvent) {
            EXPECT_TRUE(starter.commands.empty());
        } else {
            ASSERT_EQ(starter.commands.size(), 1u);
            EXPECT_EQ(starter.commands[0].program, "/opt/view");
            // The "@" is replaced by the stored file's full path; the command's first word becomes
            // the program and the program's folder the working folder.
            EXPECT_EQ(splitArguments(starter.commands[0].parameters),
                      (std::vector<std::string>{"-o", expected.string()}));
            EXPECT_EQ(starter.commands[0].workingFolder, "/opt");
        }
    }
    fs::remove_all(dir);
}
