/*
 * Checks how received fax pictures are named and written. This covers template expansion from the
 * mode, the start time or the header, and the extension and save-dialog helpers. It also covers
 * numbered suffixes for pictures of the same minute, whole files even when the writer is killed,
 * and the cleaning of header fields and templates so that every file stays inside its mode folder.
 */
#include "core/safe_names.h"
#include "fax/fax_header.h"
#include "fax/fax_saving.h"
#include "fax/movie_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tellur;
using namespace tellur::fax;
namespace fs = std::filesystem;

namespace {

// The process id keeps parallel runs apart, and remove_all clears leftovers.
fs::path freshDir(const std::string& name)
{
    auto d = fs::temp_directory_path() / ("tellur_fax_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

} // namespace

TEST(FaxFileName, NamePartFromHeaderOrMode)
{
    FinishedPicture p;
    p.startTime = stationTimeOf(2024, 1, 15, 12, 30);
    // With no header, @ expands to the mode name and yyyymmdd_hhnn to the start time.
    EXPECT_EQ(pictureFileName("@_yyyymmdd_hhnn", p, "HF-Fax"), "HF-Fax_20240115_1230");
    // A name passed as the fourth argument replaces the mode name.
    EXPECT_EQ(pictureFileName("@", p, "HF-Fax", "METEO"), "METEO");
    p.headerText = " MET7: D2   ...";
    p.formatCode = "D2  ";
    p.headerDate = "240116";
    p.headerTime = "0600";
    // A header's format code takes the place of the mode name, with its trailing spaces dropped.
    // The header's date and time replace the start time, so 240116 and 0600 give 20240116_0600.
    EXPECT_EQ(pictureFileName("@", p, "Geostationary"), "D2");
    EXPECT_EQ(pictureFileName("@_yyyymmdd_hhnn", p, "Geostationary"), "D2_20240116_0600");
    // The indices follow the filter order, and an index past its end, such as 9, falls back to
    // PNG.
    EXPECT_EQ(faxFileExtension(3), "JPG");
    EXPECT_EQ(saveDialogFilter(), "PNG|*.PNG|PCX|*.PCX|BMP|*.BMP|JPG|*.JPG");
    // The proposal is folder/mode/MMDDhhnn, which here gives 01151230.
    EXPECT_EQ(saveDialogProposal("/st/FAX", "HF-Fax", p.startTime), fs::path("/st/FAX/HF-Fax/01151230"));
    EXPECT_TRUE(saveDialogWritable("/x/chart.tif")) << "TIF is written although not in the filter";
    EXPECT_FALSE(saveDialogWritable("/x/chart.gif"));
    EXPECT_EQ(faxFileExtension(9), "PNG");
}

// Pictures ending in the same minute share a template name: none is overwritten, the later ones
// get a suffix and the result names the file really written. No temporary file stays behind.
TEST(FaxSaving, PicturesOfTheSameMinuteAreNeverOverwritten)
{
    const auto dir = freshDir("same_minute");
    FaxSaveRequest req;
    req.modeName = "HF-Fax";
    req.pictureFolder = dir;
    req.picture.lines = 4;
    req.picture.startTime = 45306.5210; // 15 January 2024, 12:30
    req.maxPictures = 20;
    std::vector<fs::path> files;
    for (std::uint8_t grey : {10, 20, 30}) {
        storage::TDI8Bitmap pic(8, 4);
        std::vector<std::uint8_t> row(8, grey);
        for (int y = 0; y < 4; ++y)
            pic.storeRow(y, row);
        const auto r = saveReceivedPicture(req, pic, nullptr, nullptr);
        ASSERT_TRUE(r.written);
        files.push_back(r.file);
    }
    const fs::path folder = dir / "HF-Fax";
    // The second and third saves get _2 and _3 instead of replacing the first.
    EXPECT_EQ(files, (std::vector<fs::path>{folder / "HF-Fax_20240115_1230.png", folder / "HF-Fax_20240115_1230_2.png",
                                            folder / "HF-Fax_20240115_1230_3.png"}));
    for (std::size_t i = 0; i < files.size(); ++i) {
        storage::TDI8Bitmap back(1, 1);
        ASSERT_TRUE(back.load(files[i]));
        // The distinct grey values prove that each file holds its own picture and not a later one.
        EXPECT_EQ(back.getPixel(3, 2), 10 * (i + 1)) << files[i];
    }
    // Exactly three entries prove that no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 3);
    fs::remove_all(dir);
}

// Killed at any moment of a picture save, the folder holds whole pictures only: the file under
// the picture's name is absent or readable to its last row. The kill's moment varies per run.
TEST(FaxSaving, KillDuringASaveNeverLeavesATruncatedPicture)
{
    const auto dir = freshDir("kill_save");
    // The picture is large so that one save lasts long enough for kills to land mid-write. The
    // pattern lets the last pixel be checked by formula.
    storage::TDI8Bitmap pic(1810, 1200);
    std::vector<std::uint8_t> row(1810);
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1810; ++x)
            row[std::size_t(x)] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
        pic.storeRow(y, row);
    }
    const fs::path file = dir / "chart.png";
    for (int i = 0; i < 8; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child saves in an endless loop and never returns, and SIGKILL gives it no chance
            // to clean up.
            for (;;)
                pic.saveAsNew(file, true);
        }
        // The yield count grows with i, which moves the moment of the kill from run to run.
        for (int y = 0; y < i * 300; ++y)
            ::sched_yield();
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A kill before the first save finished leaves no file, which counts as a pass.
        if (!fs::exists(file))
            continue;
        storage::TDI8Bitmap back(1, 1);
        ASSERT_TRUE(back.load(file)) << "run " << i;
        EXPECT_EQ(back.height(), 1200);
        // This pixel lies in the last row, so its expected value shows the file was read to its
        // end.
        EXPECT_EQ(back.getPixel(1809, 1199), (1809 * 7 + 1199 * 13) & 0xFF);
    }
    fs::remove_all(dir);
}

// Received header fields and typed templates never put a picture outside its mode's folder, and
// the picture is saved whatever they hold.
TEST(FaxSaving, ReceivedHeaderFieldsAndTemplatesStayInTheModeFolder)
{
    struct Case {
        const char* formatCode;
        const char* headerDate;
        const char* tmpl;
        const char* want; // below the mode folder
        bool refused;
    };
    // Slashes and backslashes in format codes become underscores, so "/../" gives "_.._". An
    // unusable header date falls back to the start time's 20240115. A subfolder inside the mode
    // folder is allowed. A template that climbs out or is absolute is refused, and the default
    // name D2_20240116_0600 is used instead.
    const Case cases[] = {
        {"/../", "240116", "@_yyyymmdd_hhnn", "_..__20240116_0600.png", false},
        {"../.", "240116", "@_yyyymmdd_hhnn", ".._._20240116_0600.png", false},
        {"..  ", "240116", "@", "__.png", false},
        {"D\\2\\", "240116", "@", "D_2_.png", false},
        {"D2  ", "/../..", "@_yyyymmdd", "D2_20240115.png", false},
        {"D2  ", "240116", "@/yyyy", "D2/2024.png", false},
        {"D2  ", "240116", "../@", "D2_20240116_0600.png", true},
        {"D2  ", "240116", "/tmp/@", "D2_20240116_0600.png", true},
        {"D2  ", "240116", "@/../../x", "D2_20240116_0600.png", true},
    };
    const auto dir = freshDir("climb");
    const fs::path folder = dir / "FAX" / "HF-Fax";
    for (const auto& c : cases) {
        FaxSaveRequest req;
        req.modeName = "HF-Fax";
        req.pictureFolder = dir / "FAX";
        req.fileNameTemplate = c.tmpl;
        req.picture.lines = 4;
        req.picture.startTime = 45306.5210; // 15 January 2024, 12:30
        req.picture.headerText = "header";
        req.picture.formatCode = c.formatCode;
        req.picture.headerDate = c.headerDate;
        req.picture.headerTime = "0600";
        storage::TDI8Bitmap pic(8, 4);
        std::vector<std::uint8_t> row(8, 77);
        for (int y = 0; y < 4; ++y)
            pic.storeRow(y, row);
        const auto r = saveReceivedPicture(req, pic, nullptr, nullptr);
        EXPECT_TRUE(r.written) << c.formatCode << " " << c.tmpl;
        EXPECT_EQ(r.file, folder / c.want) << c.formatCode << " " << c.tmpl;
        EXPECT_EQ(r.templateRefused, c.refused) << c.tmpl;
        storage::TDI8Bitmap back(1, 1);
        EXPECT_TRUE(back.load(r.file)) << r.file;
        fs::remove(r.file);
    }
    // Nothing landed beside the mode folder or above the station.
    std::vector<fs::path> outside;
    // Walks everything written and collects each regular file that is not below the mode folder.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !staysBelow(folder, e.path()))
            outside.push_back(e.path());
    EXPECT_TRUE(outside.empty()) << outside.front();
    // Movie file names are cleaned the same way, with .avi appended.
    EXPECT_EQ(automovieFileForFormat("/st/Movies", "/../"), fs::path("/st/Movies/_.._.avi"));
    EXPECT_EQ(automovieFileForFormat("/st/Movies", "../."), fs::path("/st/Movies/.._..avi"));
    fs::remove_all(dir);
}
