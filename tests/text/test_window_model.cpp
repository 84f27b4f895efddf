/*
 * Tests the text-window helpers without any window. It covers TextPane line breaking and trimming,
 * capture file naming and framing, the RTTY baud and shift step lists, PTC command lists and
 * status bytes, NAVTEX filter expressions and station names, the scroll-back countdown, pruned and
 * scheduled saves, and the mark/space tick levels. The tick levels are checked against the
 * soundcard demodulator's level histogram. Tests that write files work in a temporary folder named
 * with the process id and remove it at the end.
 */
#include "signal/demodulators.h"
#include "text/message_filters.h"
#include "text/text_window_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace tellur::text;

TEST(TextPane, BreaksLinesHidesControlsAndTrimsOldLines)
{
    TextPane pane;
    // The carriage return and the bell vanish from both the shown text and the stored lines, while
    // the newline splits them into two lines.
    std::string shown = pane.flush("AB\rC\aD\nE");
    EXPECT_EQ(shown, "ABCD\nE");
    EXPECT_EQ(pane.lines(), (std::deque<std::string>{"ABCD", "E"}));
    pane.clear();
    // 85 characters with no newline wrap at 80, leaving a 5-character second line, and the shown
    // text gets the inserted break too.
    shown = pane.flush(std::string(85, 'X'));
    EXPECT_EQ(pane.lines().front().size(), 80u);
    EXPECT_EQ(pane.lines().back(), "XXXXX");
    EXPECT_EQ(shown, std::string(80, 'X') + "\n" + std::string(5, 'X'));

    // 1000 lines of about 73 characters go past kMaxChars, so old lines are dropped from the
    // front. The final newline opens an empty last line, which is why the newest text sits in the
    // line before last.
    for (int i = 0; i < 1000; ++i)
        pane.flush(std::to_string(i) + std::string(70, 'Y') + "\n");
    EXPECT_LE(pane.length(), TextPane::kMaxChars);
    EXPECT_TRUE(pane.trimmed());
    EXPECT_EQ(pane.lines()[pane.lines().size() - 2].substr(0, 3), "999");
}

TEST(TextWindowModel, CaptureFileTemplateAndTimes)
{
    const DayTime t = dayTimeFromUnix(1705321800); // 15 January 2024 12:30:00 UTC
    EXPECT_EQ(formatCaptureTime(t), "15-Jan-2024 12:30:00");
    // Blanks around the template are trimmed, and '@' takes the mode name with ' / ' turned into
    // '_'. The date and time letters are replaced by the capture time's digits.
    EXPECT_EQ(textFileName(" @_yyyymmdd_hhnn ", "", "Baudot 50 / 450", t), "Baudot 50_450_20240115_1230");
    // The name is upper-cased, a run of five Y letters uses four for the year and keeps one Y, and
    // the event name goes unused without '@'.
    EXPECT_EQ(textFileName("rtty-yymmddYYYYY", "Event", "x", t), "RTTY-2401152024Y");

    // A per-process folder keeps parallel runs from sharing one capture file.
    const auto dir = std::filesystem::temp_directory_path() / ("tellur_capture_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner scope ends the CaptureFile before the file is read back.
        CaptureFile c;
        ASSERT_TRUE(c.open(dir, t));
        c.write("HELLO\n");
        c.close(t);
    }
    std::ifstream in(dir / "Capture.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    // The start and end lines both carry the capture time, and blank lines separate them from the
    // captured text.
    EXPECT_EQ(ss.str(), "--- Start capture: 15-Jan-2024 12:30:00 UTC ---\n\nHELLO\n\n\n--- End capture: 15-Jan-2024 "
                        "12:30:00 UTC ---\n");
    std::filesystem::remove_all(dir);
}

TEST(TextWindowModel, StepListsApplyModeAndPtcCommands)
{
    // The lists wrap around: stepping up from 110 baud gives 45, and stepping down from 45 gives
    // 110. Stepping down from a shift of 85 wraps to 850.
    EXPECT_EQ(stepBaud(110, true), 45);
    EXPECT_EQ(stepBaud(45, false), 110);
    EXPECT_EQ(stepBaud(60, true), 75);
    EXPECT_EQ(stepShift(85, false), 850);
    EXPECT_EQ(stepShift(170, true), 450);

    EXPECT_EQ(operatingModeFor(RttyFec, 170, 8), 10);
    EXPECT_EQ(operatingModeFor(RttyBaudot, 85, 10), 7);
    EXPECT_EQ(operatingModeFor(RttyBaudot, 850, 10), 11);
    // For this shift, which is not in the list, the third argument comes back unchanged.
    EXPECT_EQ(operatingModeFor(RttyBaudot, 200, 9), 9);

    // Mark and space lie half the shift below and above the centre: 1360 ± 225 gives 1135 and
    // 1585, and 1000 ± 85 gives 915 and 1085. The AMTOR list adds ARX 1 and BC 1 after the mode
    // name.
    EXPECT_EQ(ptcApplyModeCommands(RttyBaudot, "BAUDOT", 1360, false, 450, 50),
              (std::vector<std::string>{"Term 0", "Status 2", "BAUDOT 50", "TO 2", "TR 0", "Mark 1135", "Space 1585",
                                        "LFIgnore 0"}));
    EXPECT_EQ(ptcApplyModeCommands(RttyFec, "AMTOR", 1000, true, 170, 100),
              (std::vector<std::string>{"Term 0", "Status 2", "AMTOR", "ARX 1", "BC 1", "TO 2", "TR 0", "Mark 915",
                                        "Space 1085", "LFIgnore 0"}));
    EXPECT_EQ(ptcReverseCommand(RttyFec, true), "TR 0");
    EXPECT_EQ(ptcReverseCommand(RttyBaudot, true), "TR 3");
    EXPECT_TRUE(ptcStatusWaiting(0x17));
    EXPECT_FALSE(ptcStatusWaiting(0x16));
}

TEST(MessageFilters, ExpressionsListsAndStationNames)
{
    // '^' becomes an exclusion of type '@'. An empty station adds no condition, and both parts
    // empty give an empty expression.
    EXPECT_EQ(buildFilterExpression("^", "K"), "Type <> '@' and Station = 'K'");
    EXPECT_EQ(buildFilterExpression("B", ""), "Type = 'B'");
    EXPECT_EQ(buildFilterExpression("", ""), "");
    EXPECT_EQ(messageTypeEntries().size(), 15u);
    EXPECT_EQ(messageTypeEntries()[3], "A - Navigational Warnings");
    EXPECT_EQ(messageTypeEntries().back(), "I - OMEGA Messages");
    EXPECT_EQ(navareaCode(navareaEntries()[0]), "no");
    EXPECT_EQ(navareaEntries()[16], "16 - Peru");

    NavtexStationNames names;
    // Lines ending in CRLF load like those ending in LF.
    names.loadFromText("01 K;Niton\r\n01 A,Svalbard\n03 K;Kerkyra\n");
    EXPECT_EQ(names.name("01", 'K'), "Niton");
    EXPECT_EQ(names.name("03", 'K'), "Kerkyra");
    EXPECT_EQ(names.name("02", 'K'), "");
    // The area code 'no' answers 'not known' rather than an empty name.
    EXPECT_EQ(names.name("no", 'K'), "not known");
    auto entries = names.stationEntries("01");
    // Each area lists 27 entries: one entry before A, then A to Z at 1 to 26, so K is entry 11. A
    // letter with no name still gets 'X - '.
    ASSERT_EQ(entries.size(), 27u);
    EXPECT_EQ(entries[11], "K - Niton");
    EXPECT_EQ(names.stationEntries("05")[1], "A - ");
}

TEST(TextWindowModel, PtcStatusBytesScrollBackAndPrunedSave)
{
    PtcCharacterReader ptc;
    // The byte after 0x1E is taken as status, not text, even when it arrives in the next read (see
    // tail below).
    const std::vector<std::uint16_t> bytes = {'A', 0x1E, 0x07, 'B', 0x1E};
    EXPECT_EQ(ptc.read(bytes), "AB");
    EXPECT_TRUE(ptc.takeStatusSeen());
    EXPECT_TRUE(ptcStatusWaiting(ptc.status()));
    const std::vector<std::uint16_t> tail = {0x02, 'C'}; // status split across reads
    EXPECT_EQ(ptc.read(tail), "C");
    EXPECT_EQ(ptc.status(), 0x02);

    ScrollBack sb;
    // Leaving the bottom starts the countdown. tick returns true, and the mode ends, on the 400th
    // tick after the last scroll.
    sb.leaveBottom();
    EXPECT_EQ(sb.panelText(), "SCROLL BACK (40 sec. ) Click here to terminate.");
    for (int i = 0; i < 399; ++i)
        EXPECT_FALSE(sb.tick());
    sb.scrolled(); // moving restarts the countdown
    for (int i = 0; i < 399; ++i)
        sb.tick();
    EXPECT_TRUE(sb.active());
    EXPECT_TRUE(sb.tick());
    EXPECT_FALSE(sb.active());

    const auto dir = std::filesystem::temp_directory_path() / ("tellur_prune_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Three old files are aged ten, nine and eight hours. With a limit of 3, the new save deletes
    // the oldest, so three files remain.
    for (int i = 0; i < 3; ++i) {
        std::ofstream(dir / ("old" + std::to_string(i) + ".txt")) << i;
        std::filesystem::last_write_time(dir / ("old" + std::to_string(i) + ".txt"),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    EXPECT_EQ(saveTextPruned(dir, "NEW.txt", {"LINE 1", "LINE 2"}, 3), dir / "NEW.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "old0.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "old1.txt"));
    std::ifstream in(dir / "NEW.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "LINE 1\nLINE 2\n");
    // A second save of the same minute keeps the first one.
    EXPECT_EQ(saveTextPruned(dir, "NEW.txt", {"LINE 3"}, 10), dir / "NEW_2.txt");
    // 14 bytes are the two 6-character lines of the first save plus their newlines, so the second
    // save did not overwrite it.
    EXPECT_EQ(std::filesystem::file_size(dir / "NEW.txt"), 14u);
    // A file given as the folder makes the save fail with no path.
    EXPECT_FALSE(saveTextPruned(dir / "NEW.txt", "X.txt", {"no folder"}, 10).has_value());
    std::filesystem::remove_all(dir);
}

TEST(TextWindowModel, ScheduledSaveGoesToTheEventsFolderUnderItsName)
{
    const DayTime t = 46095.5; // 14 Mar 2026 12:00
    struct Case {
        std::string eventFile, folder, name;
        std::string tmpl = "@_YYYYMMDD_HHNN";
    } cases[] = {
        {"/srv/wx/EVENING.png", "/srv/wx", "EVENING_20260314_1200.txt"},
        {"EVENING", "/text", "EVENING_20260314_1200.txt"},
        {"", "/text", "Baudot 50_450_20260314_1200.txt"},
        // A template that would leave the folder gives way to the default one.
        {"", "/text", "Baudot 50_450_20260314_1200.txt", "../@"},
        {"EVENING", "/text", "EVENING_20260314_1200.txt", "/etc/@"},
    };
    // An event file with a folder decides the folder. A bare event name stays in the default
    // folder. With no event, the mode name is used with ' / ' turned into '_'. A template reaching
    // outside the folder is replaced by the default template.
    for (const Case& c : cases) {
        const ScheduledTextSave s = scheduledTextSave("/text", c.tmpl, c.eventFile, "Baudot 50 / 450", t);
        EXPECT_EQ(s.folder, c.folder) << c.eventFile;
        EXPECT_EQ(s.fileName, c.name) << c.eventFile;
    }
}

// The spectrum window's "Mark" and "Space" ticks stand where the soundcard demodulator puts the
// two tones of every shift, wherever the center frequency is.
TEST(MarkSpaceScale, TicksStandOnTheDemodulatedTones)
{
    const struct {
        const char* routine;
        int shiftHz;
    } routines[] = {{"RTTY_85", 85}, {"RTTY_170", 170}, {"RTTY_450", 450}, {"RTTY_850", 850}, {"RTTY_NAVTEX", 170}};
    for (const auto& r : routines) {
        for (int center : {1000, 1360, 2200}) {
            tellur::signal::SoundcardDemodulator demod;
            tellur::LevelHistogram histogram;
            demod.attachLevelHistogram(&histogram);
            demod.select(r.routine);
            demod.setCenterFrequency(center);
            demod.restartLevelStatistics(7350.0);
            auto ring = std::make_unique<tellur::SampleRing>();
            // The level the histogram holds most after a second of one steady tone.
            auto peakOf = [&](int toneHz) {
                std::vector<std::int16_t> audio(11025);
                double phase = 0;
                for (auto& x : audio) {
                    phase += 2 * std::numbers::pi * toneHz / 11025.0;
                    x = std::int16_t(std::lround(8000 * std::sin(phase)));
                }
                demod.process(audio, *ring);
                return int(std::max_element(histogram.counts.begin(), histogram.counts.end()) -
                           histogram.counts.begin());
            };
            const MarkSpaceLevels normal = markSpaceLevels(false);
            const std::string what = std::string(r.routine) + " at " + std::to_string(center) + " Hz";
            // Mark is the lower tone: centre 1360 with shift 170 puts mark at 1275 and space at
            // 1445. Each peak must lie within 6 levels of its tick.
            EXPECT_NEAR(peakOf(center - r.shiftHz / 2), normal.mark, 6) << what;
            EXPECT_NEAR(peakOf(center + r.shiftHz / 2), normal.space, 6) << what;
        }
    }
    EXPECT_EQ(markSpaceLevels(true).mark, markSpaceLevels(false).space) << "reversed reception swaps the ticks";
    EXPECT_EQ(markSpaceLevels(true).space, markSpaceLevels(false).mark);
}
