/*
 * Tests for saved received pictures: file name templates, pruning a folder oldest first, the
 * command run after reception, and the time stamp's text and drawing. Each folder test works in
 * its own fresh folder under the temporary path and orders files only by backdated modification
 * times, so the expected survivors follow from the ages each test chooses.
 */
#include "core/command_arguments.h"
#include "core/station_time_format.h"
#include "pictures/command_after_reception.h"
#include "pictures/saved_pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

using namespace tellur;
using namespace tellur::pictures;
namespace fs = std::filesystem;

namespace {

fs::path freshDir(const std::string& name)
{
    // Named by test and process id and emptied first, so files left by an earlier run cannot
    // change the counts below.
    auto d = fs::temp_directory_path() / ("tellur_pictures_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

void touch(const fs::path& p, int ageSeconds)
{
    std::ofstream(p) << "x";
    // The write time is set back by ageSeconds, so a larger age means an older file; the pruning
    // tests depend only on this order.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

} // namespace

TEST(SavedPictures, TemplateTokens)
{
    struct Case {
        const char* tmpl;
        const char* name;
        const char* want;
    };
    // The cases show that "@" becomes the name and date letters become digits, other letters are
    // upper-cased ("fax" becomes "FAX", the fifth "y" becomes "Y"), surrounding blanks are
    // trimmed, and an empty template stays empty.
    const Case cases[] = {
        {"@_yyyymmdd_hhnn", "HF-Fax", "HF-Fax_20240115_1230"},
        {"fax-yymmdd", "HF-Fax", "FAX-240115"},
        {"yyyyy", "x", "2024Y"},
        {"  @  ", "D2", "D2"},
        {"dd.mm hh:nn @", "Ham_288b", "15.01 12:30 Ham_288b"},
        {"", "HF-Fax", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandFileNameTemplate(c.tmpl, c.name, "20240115", "1230"), c.want) << c.tmpl;
}

TEST(SavedPictures, PruneKeepsRoomForTheNewFileOldestFirst)
{
    const auto dir = freshDir("prune");
    // Files f100 to f124 get ages from 1000 down to 760 seconds, so f100 is the oldest of them.
    for (int i = 0; i < 25; ++i)
        touch(dir / ("f" + std::to_string(100 + i) + ".png"), 1000 - i * 10);
    // Two files share the oldest time: the first listed goes first.
    touch(dir / "a_tie.png", 5000);
    touch(dir / "b_tie.png", 5000);
    // With 27 files and a limit of 20, eight go (both ties, then f100 to f105), leaving 19: one
    // place is kept free for the new file.
    const auto r = pruneFolder(dir, 20);
    EXPECT_EQ(r.deleted, 8);
    EXPECT_FALSE(r.stoppedOnFailure);
    EXPECT_FALSE(fs::exists(dir / "a_tie.png"));
    EXPECT_FALSE(fs::exists(dir / "f105.png"));
    EXPECT_TRUE(fs::exists(dir / "f106.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 19);
    fs::remove_all(dir);
}

TEST(SavedPictures, PruneEndsWhenTheOldestCannotBeDeleted)
{
    const auto dir = freshDir("prune_fail");
    for (int i = 0; i < 5; ++i)
        touch(dir / ("f" + std::to_string(i) + ".png"), 100 - i);
    int attempts = 0;
    // The deleter refuses, and pruning stops at that first failure without trying the next file,
    // although 5 files over a limit of 2 would call for 4 deletions.
    const auto r = pruneFolder(dir, 2, [&](const fs::path& p) {
        ++attempts;
        EXPECT_EQ(p.filename(), "f0.png");
        return false;
    });
    EXPECT_TRUE(r.stoppedOnFailure);
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(attempts, 1);
    // A folder that does not exist deletes nothing.
    EXPECT_EQ(pruneFolder(dir / "missing", 1).deleted, 0);
    fs::remove_all(dir);
}

TEST(CommandAfterReception, TheSavedFileStaysOneArgument)
{
    // The name stays one argument, whatever blanks and quotes it holds.
    for (const std::string name :
         {"/st/FAX-Lastreceived/HF-Fax/HF-Fax_20240115_1230.png", "/st/FAX-Lastreceived/DWD 4 \"x\"/a  b\"\"\".png"}) {
        // "@" is replaced by the saved file's path, which splitting must give back as one
        // argument.
        const auto c = commandAfterReception("convert @ -negate", name, "/st/External-Programs");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->program, "convert");
        EXPECT_EQ(splitArguments(c->parameters), (std::vector<std::string>{name, "-negate"}));
        EXPECT_EQ(c->workingFolder, fs::path("/st/External-Programs"));
    }
    const fs::path saved = "/st/FAX-Lastreceived/HF-Fax/HF-Fax_20240115_1230.png";
    auto c = commandAfterReception("/usr/bin/lp", saved, "/x");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->parameters, "");
    // With no "@" the parameters stay empty; a program given with a folder runs there, while the
    // bare "convert" above ran in the given folder.
    EXPECT_EQ(c->workingFolder, fs::path("/usr/bin"));
    EXPECT_FALSE(commandAfterReception("   ", saved, "/x"));
}

TEST(SavedPictures, StampTextAndPlacement)
{
    const double t = stationTimeOf(2024, 1, 15, 12, 30);
    // The stamp is padded with one blank on each side; empty formats give "yyyymmdd hhnn", and
    // local time adds "loc." instead of "UTC".
    EXPECT_EQ(stampText(t, "dd.mm.yyyy", "hh:nn", false), " 15.01.2024 12:30 UTC ");
    EXPECT_EQ(stampText(t, "", "", true), " 20240115 1230 loc. ");

    // Each character is 4 pixels wide and 12 high, with only the mask's first pixel covered.
    struct BoxText : TextMaskRenderer {
        TextMask render(std::string_view s, const FontSpec&) override
        {
            TextMask m{static_cast<int>(s.size()) * 4, 12, {}};
            m.coverage.assign(static_cast<std::size_t>(m.width * m.height), 0);
            m.coverage[0] = 200;
            return m;
        }
    } text;
    storage::TDI8Bitmap pic(200, 100);
    EXPECT_FALSE(drawStamp(pic, text, " x ")) << "no written rows, nothing to stamp";
    std::vector<std::uint8_t> grey(200, 77);
    pic.storeRow(5, grey);
    // The one covered pixel shows white at (10,20), and its uncovered neighbour black.
    ASSERT_TRUE(drawStamp(pic, text, " 15.01.2024 12:30 UTC "));
    EXPECT_EQ(pic.getPixel(10, 20), 255);
    EXPECT_EQ(pic.getPixel(11, 20), 0);
    storage::TDI8Bitmap small(50, 100);
    small.storeRow(0, grey);
    // The 22 characters make a stamp 88 pixels wide, more than the 50-pixel picture holds.
    EXPECT_FALSE(drawStamp(small, text, " 15.01.2024 12:30 UTC ")) << "does not fit";
}
