// The FAX station: one rule for the end of the input, results that do not depend on how the
// items arrived, and a save thread that works on its own copy of the picture.
#include "fax_test_support.h"

#include "core/schedule.h"
#include "fax/fax_station.h"
#include "fax/palette_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <condition_variable>
#include <mutex>

using namespace faxtest;
namespace fs = std::filesystem;

namespace {

// Records what the station reports: every save result in arrival order, and only the movie appends
// that succeeded, so a test can compare the movie list directly with the one file it expects.
struct Sink : FaxStationSink {
    std::vector<FaxSaveResult> saves;
    std::vector<fs::path> movies;
    void saveFinished(const FaxSaveResult& r, const FinishedPicture&) override { saves.push_back(r); }
    void movieAppended(const fs::path& m, bool ok) override
    {
        if (ok)
            movies.push_back(m);
    }
};

// Holds the save thread in the stamp until released, so the test acts while a save runs.
struct GateText : TextMaskRenderer {
    // Shared between the save thread, which waits inside render, and the test thread, which calls
    // waitEntered and release; every read and write of entered and open happens under this mutex.
    std::mutex m;
    std::condition_variable cv;
    // entered is set only by the save thread and open only by release; both start false and are
    // never reset, so one GateText holds exactly one render call.
    bool entered = false, open = false;
    TextMask render(std::string_view, const FontSpec&) override
    {
        // Runs on the save thread: it marks its arrival, wakes a test blocked in waitEntered, then
        // stays blocked until release opens the gate, and finally returns an empty mask.
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        // The predicate form returns at once if release came first, and it ignores spurious
        // wake-ups, so the save thread resumes only after open is true.
        cv.wait(lock, [this] { return open; });
        return {};
    }
    void waitEntered()
    {
        std::unique_lock lock(m);
        // Returns immediately if the save thread is already inside render; otherwise it sleeps
        // until the notify_all in render.
        cv.wait(lock, [this] { return entered; });
    }
    void release()
    {
        // open is set under the lock before notifying, so the waiting render sees it on its
        // predicate check and is not left waiting.
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

// Each test gets its own home folder, named after the process id and the test name, so concurrent
// runs and consecutive tests never see each other's pictures.
class FaxStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() / ("tellur_fax_station_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an earlier run with the same process id and test name may have left
        // behind.
        fs::remove_all(home);
        fs::create_directories(home);
        // Received pictures go below home/pictures; the tests expect each mode's folder under it,
        // named after the mode, for example pictures/HF-Fax.
        config.setFolder(StationFolder::FaxLastReceived, (home / "pictures/").string());
        // With automatic saving on, a picture that ends is saved without a question; the sink's
        // save list is what the tests inspect.
        config.setFlag(cfg::kFaxAutoSave, true);
    }
    void TearDown() override { fs::remove_all(home); }

    // A picture received with Start: a grey ramp across each line, a step down every ten lines.
    static std::vector<std::uint16_t> rampItems(int lines)
    {
        std::vector<std::uint16_t> items;
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < 3675; ++i)
                items.push_back(std::uint16_t(64 + (i * 127 / 3675 + l / 10 * 9) % 128));
        return items;
    }

    fs::path home;
    StationConfig config;
    // The fixed clock makes the date and time in saved file names predictable, as in the
    // HF-Fax_..._1230.png name checked below.
    FixedWallClock clock{millisFromDateTime({.year = 2024, .month = 1, .day = 15, .hour = 12, .minute = 30})};
    // Held by pointer and reset inside each test, because the station only refers to the ring it
    // is given.
    std::unique_ptr<SampleRing> ring = std::make_unique<SampleRing>();
    LevelHistogram hist;
    NullEventLog log;
    Sink sink;
};

TEST_F(FaxStationTest, PicturesDoNotDependOnHowTheItemsArrive)
{
    const auto items = rampItems(40); // less than a ring, so all of it fits at once
    std::vector<std::vector<std::uint8_t>> first;
    // Chunk sizes cover a single append larger than all 147000 items, a chunk that divides nothing
    // evenly (7), and chunks that split lines at different places (512, 4000).
    for (std::size_t chunk : {std::size_t(1) << 20, std::size_t(512), std::size_t(7), std::size_t(4000)}) {
        SCOPED_TRACE(chunk);
        // A fresh ring and station for every chunk size, so no receiver state carries over from
        // one run into the next comparison.
        auto r = std::make_unique<SampleRing>();
        r->reset(7350, hist);
        FaxStation station(*r, hist, config, home, clock, log, sink);
        station.setSaveInline(true);
        station.selectMode(kDefaultFaxModes[0], {});
        station.startButton();
        for (std::size_t i = 0; i < items.size(); i += chunk) {
            // The last chunk is shortened to what remains. With a chunk of 4000, the append at
            // 144000 takes only 3000 items.
            r->append(std::span(items).subspan(i, std::min(chunk, items.size() - i)));
            // Ticking after each append makes the station consume the ring piece by piece; the
            // test requires the same rows whatever the piece size.
            station.tick();
        }
        station.endOfInput();
        const auto& pic = station.receiver().picture();
        std::vector<std::vector<std::uint8_t>> rows;
        for (int y = 0; y < 40; ++y)
            rows.emplace_back(pic.row(y), pic.row(y) + pic.width());
        // The first run's rows become the reference that every other chunk size must match
        // exactly.
        if (first.empty())
            first = rows;
        else
            EXPECT_TRUE(rows == first);
    }
}

TEST_F(FaxStationTest, EndOfInputSavesThePictureUnderWay)
{
    ring->reset(7350, hist);
    FaxStation station(*ring, hist, config, home, clock, log, sink);
    station.selectMode(kDefaultFaxModes[0], {});
    station.startButton();
    ring->append(rampItems(30));
    station.tick();
    // Thirty lines do not finish the mode's picture, so nothing may be saved before the input
    // ends.
    EXPECT_TRUE(sink.saves.empty()) << "the picture is still under way";
    station.endOfInput();
    ASSERT_EQ(sink.saves.size(), 1u);
    EXPECT_TRUE(sink.saves[0].written);
    // The file lands in the mode's folder, and its name combines the mode name with the clock's
    // date and time.
    EXPECT_EQ(sink.saves[0].file, home / "pictures" / "HF-Fax" / "HF-Fax_20240115_1230.png");
    // After the save at the end of input, the receiver is back to waiting for the next picture.
    EXPECT_EQ(station.receiver().state(), ReceptionState::Waiting);
}

// "Enhanced reception" picks the enhanced receiver, --enhanced / --specified override it, and
// a mode selection after the switch changed brings the other receiver.
TEST_F(FaxStationTest, TheEnhancedSwitchChoosesTheReceiver)
{
    // When option is set it overrides configured; when it is absent, the configured switch
    // decides. The last two cases give each override direction.
    const struct {
        bool configured;
        std::optional<bool> option;
        bool enhanced;
    } cases[] = {{false, std::nullopt, false}, {true, std::nullopt, true}, {true, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        // The same fixture config is changed before each construction, because the receiver the
        // station builds follows this value.
        config.setU8(cfg::kEnhancedReception, c.configured ? 1 : 0);
        FaxStation station(*ring, hist, config, home, clock, log, sink);
        // A non-null findings pointer is how the test tells the enhanced receiver apart from the
        // plain one.
        EXPECT_EQ(station.receiver().findings() != nullptr, c.configured);
        FaxInput in;
        in.enhanced = c.option;
        // Selecting the mode with the option set or unset brings in the receiver the option asks
        // for; the mode's name must be kept across the swap.
        station.selectMode(kDefaultFaxModes[0], in);
        EXPECT_EQ(station.receiver().findings() != nullptr, c.enhanced) << c.configured;
        EXPECT_EQ(station.receiver().mode().name.view(), kDefaultFaxModes[0].name.view());
    }
}

// The folder the received-pictures window chose holds the mode's next pictures; another mode
// saves into its own folder again.
TEST_F(FaxStationTest, TheModesPictureFolderCanBeMovedUntilTheModeChanges)
{
    ring->reset(7350, hist);
    FaxStation station(*ring, hist, config, home, clock, log, sink);
    station.setSaveInline(true);
    station.selectMode(kDefaultFaxModes[0], {});
    // Before any move, the mode saves into its own folder below pictures.
    EXPECT_EQ(station.modePictureFolder(), home / "pictures" / "HF-Fax");
    station.setModePictureFolder(home / "archive");
    // Selecting the same mode row again must not undo the moved folder; only the first step of the
    // loop below checks that.
    station.selectMode(kDefaultFaxModes[0], {}); // the same row again keeps it
    struct Step {
        int row; // -1: keep the mode
        fs::path folder;
    };
    // The first step keeps the mode and expects the moved folder; the second selects row 10 and
    // expects that mode's own folder below pictures.
    for (const Step& s : {Step{-1, home / "archive"}, Step{10, home / "pictures" / kDefaultFaxModes[10].name.str()}}) {
        if (s.row >= 0)
            station.selectMode(kDefaultFaxModes[std::size_t(s.row)], {});
        EXPECT_EQ(station.modePictureFolder(), s.folder);
        // Cleared per step, so each step must add exactly one save of its own.
        sink.saves.clear();
        station.startButton();
        ring->append(rampItems(30));
        station.tick();
        station.endOfInput();
        ASSERT_EQ(sink.saves.size(), 1u);
        EXPECT_EQ(sink.saves[0].file.parent_path(), s.folder);
        // The reported path must also exist on disk, not only have the expected parent folder.
        EXPECT_TRUE(fs::exists(sink.saves[0].file));
    }
}

// Start, "clear RX window" and another mode while the save thread runs: the file holds the
// picture as it was when the save began.
TEST_F(FaxStationTest, ASaveUnderWayKeepsThePictureItStartedWith)
{
    // With the timestamp on, the save goes through the text renderer, which is where GateText
    // holds the save thread.
    config.setFlag(cfg::kFaxTimestamp, true);
    GateText gate;
    ring->reset(7350, hist);
    FaxStation station(*ring, hist, config, home, clock, log, sink, {.text = &gate});
    station.selectMode(kDefaultFaxModes[0], {});
    station.startButton();
    ring->append(rampItems(30));
    station.tick();
    // A copy of the picture as it stands before the save; the file must match this copy, not the
    // cleared picture.
    const storage::TDI8Bitmap before = station.receiver().picture();
    const int lines = station.receiver().lineCount();
    ASSERT_GT(lines, 20);

    // The first saveNow starts the save thread and reports true.
    ASSERT_TRUE(station.saveNow());
    // Blocks until the save thread is inside the stamp, so the changes below happen while that
    // save is running.
    gate.waitEntered();
    // A second request while a save runs is refused.
    EXPECT_FALSE(station.saveNow()) << "one save at a time";
    // Clearing, restarting and changing mode all happen while the save thread is held in the gate.
    station.clearPicture();
    station.startButton();
    station.selectMode(kDefaultFaxModes[10], {});
    gate.release();
    // Waits for the save thread to finish before the file is read back.
    station.waitForSave();

    ASSERT_EQ(sink.saves.size(), 1u);
    storage::TDI8Bitmap saved;
    ASSERT_TRUE(saved.load(sink.saves[0].file));
    ASSERT_EQ(saved.width(), before.width());
    // The saved picture holds only the written lines, so its height equals the line count, not the
    // bitmap's full height.
    ASSERT_EQ(saved.height(), lines);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < saved.width(); x += 97)
            ASSERT_EQ(saved.getPixel(x, y), before.getPixel(x, before.lowestWrittenRow() + y)) << x << "," << y;
}

// A scheduled event's picture goes where its entry says: into its movie, saved and printed as
// it asks; it ends the event, and no command runs after it (the scheduler runs the event's own).
TEST_F(FaxStationTest, AScheduledEventKeepsItsPictureAsItsEntrySays)
{
    // Counts print calls and always reports success, so the test can check that the entry's print
    // flag is followed exactly once or not at all.
    struct Printer : pictures::PicturePrinter {
        int calls = 0;
        bool print(const storage::TDI8Bitmap&, const pictures::PrintRequest&) override { return ++calls, true; }
    };
    // Counts started commands; the command set below must never run for a scheduled picture.
    struct Commands : pictures::CommandStarter {
        int started = 0;
        bool start(const pictures::ExternalCommand&) override { return ++started, true; }
    };
    config.setStr(cfg::kCommandAfterFaxRx, cfg::kCommandAfterFaxRxCapacity, "/bin/true @");
    // The schedule's name, wx, becomes the folder below pictures when the entry gives no file of
    // its own (first case).
    config.setStr(cfg::kScheduleFile, cfg::kScheduleFileCapacity, "wx");
    config.setFolder(StationFolder::Movies, (home / "movies/").string());
    // With this flag off, the movie goes beside the entry's file; the last case expects
    // events/Chart.avi next to Chart.png.
    config.setFlag(cfg::kAlwaysMovieDir, false);
    FaxModeRecord mode = kDefaultFaxModes[0];
    mode.maxLines = 30; // a short chart: the picture ends at its last line
    const std::string chart = (home / "events" / "Chart.png").string();
    const struct {
        const char* name;
        bool save, print, movie;
        std::string file;
        fs::path folder; // of the saved picture; empty: nothing saved
        fs::path movieFile;
    } cases[] = {
        {"saved below the schedule's name", true, false, false, "", home / "pictures" / "wx", {}},
        {"saved into the entry's folder", true, false, false, chart, home / "events", {}},
        {"printed only", false, true, false, "", {}, {}},
        {"into the entry's movie", false, false, true, chart, {}, home / "events" / "Chart.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sink events;
        Printer printer;
        Commands commands;
        // A fresh ring and station per case, so each case's end, save, print and movie counts are
        // its own.
        auto r = std::make_unique<SampleRing>();
        r->reset(7350, hist);
        FaxStation station(*r, hist, config, home, clock, log, events, {.printer = &printer, .commands = &commands});
        station.setSaveInline(true);
        RunningEvent e;
        e.save = c.save;
        e.print = c.print;
        e.movie = c.movie;
        e.fileName = c.file;
        std::vector<double> ends;
        // Records every end time the station reports. A single 0.0 is what the test takes as the
        // picture ending the event.
        station.setScheduledEvent(e, [&](double end) { ends.push_back(end); });
        station.selectMode(mode, {});
        station.startButton();
        const auto items = rampItems(35);
        // Thirty-five lines are fed against a 30-line mode, so the picture ends on its own without
        // endOfInput being called.
        for (std::size_t i = 0; i < items.size(); i += 1470) {
            r->append(std::span(items).subspan(i, std::min<std::size_t>(1470, items.size() - i)));
            station.tick();
        }
        EXPECT_EQ(ends, std::vector<double>{0.0}) << "the picture ends the event";
        if (c.folder.empty()) {
            // For cases that neither save nor use a folder, any save report must show nothing
            // written and nothing in progress, even though automatic saving is on.
            for (const FaxSaveResult& s : events.saves)
                EXPECT_FALSE(s.written || s.saving) << "automatic saving is on, the entry decides";
        } else {
            ASSERT_EQ(events.saves.size(), 1u);
            EXPECT_TRUE(events.saves[0].written);
            EXPECT_EQ(events.saves[0].file.parent_path(), c.folder);
        }
        EXPECT_EQ(printer.calls, c.print ? 1 : 0);
        EXPECT_EQ(events.movies, c.movieFile.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{c.movieFile});
        EXPECT_EQ(commands.started, 0);
    }
}

// An "APT off" event receives over the stop tone: only its end, or the window closing at its
// end, ends the picture, which is then kept as the entry says without a question. Phasing moves
// the event's end to its duration from then.
TEST_F(FaxStationTest, AnAptOffEventReceivesOverTheStopTone)
{
    const FaxModeRecord mode = kDefaultFaxModes[0];
    FaxTransmitSettings ts;
    ts.mode = mode;
    ts.lpm = mode.lpm;
    // A transmitter built for the same mode produces a 40-line chart at half the mode's pixels per
    // line. Its codes are passed through the test channel to make realistic items with start,
    // phasing and stop.
    FaxTransmitter tx(ts, makeChart(mode.pixelsPerLine / 2, 40), nullptr);
    const auto items = itemsThroughIdealChannel(tx.allCodes(), {}, 3.0, 7350.0);
    // The clock is fixed, so "now" in days is the base from which phasing must set the new end.
    const double now = stationTimeDays(clock, false);
    for (bool aptOff : {false, true}) {
        SCOPED_TRACE(aptOff ? "APT off" : "APT on");
        Sink events;
        auto r = std::make_unique<SampleRing>();
        r->reset(7350, hist);
        FaxStation station(*r, hist, config, home, clock, log, events);
        station.setSaveInline(true);
        RunningEvent e;
        e.aptOff = aptOff;
        e.save = true;
        // Ten minutes, in the schedule's units, is what the first reported end must be after now.
        e.duration = 10 * sched::kMinute;
        std::vector<double> ends;
        station.setScheduledEvent(e, [&](double end) { ends.push_back(end); });
        station.selectMode(mode, {});
        for (std::size_t i = 0; i < items.size(); i += 1470) {
            r->append(std::span(items).subspan(i, std::min<std::size_t>(1470, items.size() - i)));
            station.tick();
        }
        ASSERT_FALSE(ends.empty());
        // The first end report comes from phasing: now plus the event's duration.
        EXPECT_NEAR(ends[0], now + 10 * sched::kMinute, 1e-9) << "phasing: the duration from now on";
        // With APT on, the stop tone ends the picture: the receiver waits again, a final end of
        // 0.0 follows, and the picture is saved once.
        if (!aptOff) {
            EXPECT_EQ(station.receiver().state(), ReceptionState::Waiting) << "the stop tone ended it";
            EXPECT_EQ(ends.back(), 0.0);
            EXPECT_EQ(events.saves.size(), 1u);
            continue;
        }
        // With APT off, the stop tone leaves the picture running: only the phasing end has been
        // reported and nothing is saved yet.
        EXPECT_EQ(station.receiver().state(), ReceptionState::Running) << "the stop tone is no end";
        EXPECT_EQ(ends.size(), 1u);
        EXPECT_TRUE(events.saves.empty());
        EXPECT_FALSE(station.stopAsksToSave()) << "nobody may be there to answer";
        // Stopping by hand without asking ends the picture, and it is saved because the entry says
        // so.
        station.stopButton(false);
        ASSERT_EQ(events.saves.size(), 1u);
        EXPECT_TRUE(events.saves[0].written);
    }
}

} // namespace

// A mask file that is no picture is said once, with what is done instead, however often a header
// asks for it again; the pictures are saved unmasked.
TEST_F(FaxStationTest, ADamagedMaskIsSaidOnceAndThePicturesAreKept)
{
    // A sink that also collects the damage reports; the test requires exactly one report however
    // often the mask is asked for.
    struct Damage : Sink {
        std::vector<std::string> said;
        void stationFileDamaged(const std::string& text) override { said.push_back(text); }
    } events;
    const fs::path masks = home / "Masks & Palettes";
    fs::create_directories(masks);
    // The folder is given with a trailing slash, matching how other station folders are set.
    config.setFolder(StationFolder::MasksPalettes, masks.string() + "/");
    std::ofstream(masks / "Automatic") << "1100C03 D2 \n";
    storage::ColourTable grey{};
    // Each index i is repeated in all three colour bytes, for example 2 becomes 0x020202, which
    // makes a grey ramp for the D2 palette file.
    for (int i = 0; i < 256; ++i)
        grey[std::size_t(i)] = std::uint32_t(i) * 0x010101u;
    ASSERT_TRUE(writePaletteFile(masks / "D2.psl", grey));
    // The file starts like a bitmap but holds none, so reading it as a mask must fail.
    std::ofstream(masks / "MASKC03_.BMP", std::ios::binary) << "BM this is no bitmap at all";

    FaxModeRecord mode = kDefaultFaxModes[0];
    // Naming the palette Automatic makes the station consult the Automatic file written above.
    mode.palette = "Automatic";
    FaxTransmitSettings ts;
    ts.mode = mode;
    ts.lpm = mode.lpm;
    // A 30-line chart; the test channel turns it into items with the mode's start and stop, so
    // each copy is a complete picture.
    FaxTransmitter tx(ts, makeChart(mode.pixelsPerLine / 2, 30), nullptr);
    const auto chart = itemsThroughIdealChannel(tx.allCodes(), {}, 3.0, 7350.0);
    FixedWallClock eleven{millisFromDateTime({.year = 2024, .month = 1, .day = 15, .hour = 11, .minute = 0})};
    ring->reset(7350, hist);
    FaxStation station(*ring, hist, config, home, eleven, log, events);
    station.setSaveInline(true);
    station.selectMode(mode, {});
    // The same chart is fed twice, giving two pictures that each ask for the damaged mask; it must
    // still be reported only once.
    for (int picture = 0; picture < 2; ++picture)
        for (std::size_t i = 0; i < chart.size(); i += 1470) {
            ring->append(std::span(chart).subspan(i, std::min<std::size_t>(1470, chart.size() - i)));
            station.tick();
        }
    station.endOfInput();
    ASSERT_EQ(events.said.size(), 1u);
    EXPECT_EQ(events.said[0], "mask MASKC03_.BMP cannot be read as a picture: no mask is used");
    // Both pictures are saved, without a mask, despite the damaged file.
    ASSERT_EQ(events.saves.size(), 2u);
    EXPECT_TRUE(events.saves[0].written && events.saves[1].written);
    // The saved name still starts with the identified format, even though the mask could not be
    // used.
    EXPECT_EQ(events.saves[0].file.filename().string().substr(0, 3), "C03") << "identified all the same";
}
