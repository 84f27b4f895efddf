// The catalog's rules: the fit of a picture into the transmit size, "Last Received" trimmed to
// the configured maximum, the catalog file with its backup, the generated test pictures and the
// page operations.
#include "sstv_test_util.h"

#include "core/bounded_read.h"
#include "sstv/catalog.h"
#include "sstv/picture_fit.h"
#include "storage/di8_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tellur;
using namespace tellur::sstv;
using namespace sstvtest;
namespace fs = std::filesystem;

namespace {

// Gives each test its own scratch folder, named from a tag and the process id so that two test
// processes running at once never share one; the folder and everything in it is deleted when the
// object goes out of scope.
struct TempDir {
    fs::path path;
    explicit TempDir(const char* tag)
        : path(fs::temp_directory_path() / ("tellur-catalog-" + std::string(tag) + "-" + std::to_string(::getpid())))
    {
        // A folder left behind by an earlier run that had the same process id is cleared, so no
        // old pictures or catalog files leak into the test.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Builds catalog settings that keep both picture folders and the station folder under the scratch
// directory, with room for 15 pictures on "Last Received" unless a test asks otherwise.
CatalogSettings settingsIn(const fs::path& dir, int maxPictures = 15)
{
    CatalogSettings s;
    s.lastReceivedFolder = dir / "SSTV-Lastreceived";
    s.lastRepeatedFolder = dir / "SSTV-Lastrepeated";
    s.stationFolder = dir;
    s.maxPictures = maxPictures;
    return s;
}

// Turns a minute count into a time on one fixed day, counted from 07:00 at minute 0, so file names
// sort by m; minute(15) gives 07:15 and minute(115) gives 08:55.
CivilTime minute(int m)
{
    return CivilTime{2004, 3, 5, 7 + m / 60, m % 60, 0};
}

} // namespace

TEST(SstvPictureFit, LetterboxStretchAndCrop)
{
    // One placement case. sw/sh is the source size and tw/th the transmit size, band is the number
    // of rows kept free at the top, and expected holds the source rectangle that is read followed
    // by the target rectangle that is drawn.
    struct Case {
        const char* what;
        int sw, sh, tw, th;
        bool sizeToFit;
        int band;
        FitPlacement expected;
    };
    // The expected rectangles trace the rules with truncated integers. Letterboxing scales by the
    // tighter side: 200x1000 into 340x256 gives a width of 51 at x = (340-51)/2 = 144. Cropping
    // cuts the source to the target's shape: 1000x200 becomes 265 wide (200*340/256) from x = 367.
    // Stretching is used only while x lies strictly between 0.8 and 1.2. A band of 16 leaves
    // 340x240 from row 16, so 640x480 letterboxes to 320x240 at x = 10.
    const Case cases[] = {
        {"640x480 letterboxed into Martin 1", 640, 480, 340, 256, false, 0, {{0, 0, 640, 480}, {0, 0, 340, 255}}},
        {"640x480 stretched (x = 255/256)", 640, 480, 340, 256, true, 0, {{0, 0, 640, 480}, {0, 0, 340, 256}}},
        {"tall picture letterboxed", 200, 1000, 340, 256, false, 0, {{0, 0, 200, 1000}, {144, 0, 51, 256}}},
        {"wide picture cropped to its middle", 1000, 200, 340, 256, true, 0, {{367, 0, 265, 200}, {0, 0, 340, 256}}},
        {"tall picture cropped to its middle", 200, 1000, 340, 256, true, 0, {{0, 425, 200, 150}, {0, 0, 340, 256}}},
        {"x = 0.8 is cropped", 100, 80, 100, 100, true, 0, {{10, 0, 80, 80}, {0, 0, 100, 100}}},
        {"x just above 0.8 is stretched", 100, 81, 100, 100, true, 0, {{0, 0, 100, 81}, {0, 0, 100, 100}}},
        {"x just below 1.2 is stretched", 100, 119, 100, 100, true, 0, {{0, 0, 100, 119}, {0, 0, 100, 100}}},
        {"x = 1.2 is cropped", 100, 120, 100, 100, true, 0, {{0, 10, 100, 100}, {0, 0, 100, 100}}},
        {"band of 16 rows: stretched below it", 340, 256, 340, 256, true, 16, {{0, 0, 340, 256}, {0, 16, 340, 240}}},
        {"band of 16 rows: letterboxed below it",
         640,
         480,
         340,
         256,
         false,
         16,
         {{0, 0, 640, 480}, {10, 16, 320, 240}}},
        {"band of 16 rows: cropped to the area below it",
         1000,
         200,
         340,
         256,
         true,
         16,
         {{358, 0, 283, 200}, {0, 16, 340, 240}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitPlacement(c.sw, c.sh, c.tw, c.th, c.sizeToFit, c.band), c.expected) << c.what;

    // One case for headerBandRows: whether stretching or cropping is on, the identification
    // choice, whether a thumbnail is being made, and the band height expected.
    struct Band {
        bool sizeToFit;
        IdentificationChoice choice;
        bool thumbnail;
        int rows;
    };
    // A band of 16 rows is expected only with stretching or cropping on, with a header choice
    // (call sign or user header), and never for a thumbnail. Every other combination gets 0.
    const Band bands[] = {
        {true, IdentificationChoice::CallSignInHeader, false, 16},
        {true, IdentificationChoice::UserHeader, false, 16},
        {true, IdentificationChoice::CallSignInPicture, false, 0},
        {true, IdentificationChoice::NoCallSign, false, 0},
        {false, IdentificationChoice::CallSignInHeader, false, 0},
        {true, IdentificationChoice::CallSignInHeader, true, 0},
    };
    for (const auto& b : bands)
        EXPECT_EQ(headerBandRows(b.sizeToFit, b.choice, b.thumbnail), b.rows)
            << int(b.choice) << b.sizeToFit << b.thumbnail;
}

TEST(SstvPictureFit, PixelsLandInThePlacement)
{
    // The source is one plain colour and the target starts white, so a black pixel after the fit
    // shows that fitPicture itself painted the band and the bars.
    RgbPicture source(640, 480);
    std::fill(source.data().begin(), source.data().end(), storage::rgb(200, 100, 50));
    RgbPicture target(340, 256);
    std::fill(target.data().begin(), target.data().end(), 0xFFFFFFu);
    // Letterboxing below a 16-row band puts the 640x480 picture at 320x240 from x = 10. So (5,100)
    // falls in the left bar and (170,100) falls inside the picture.
    fitPicture(source, target, false, 16);
    EXPECT_EQ(target.getPixel(170, 8), 0u); // the band is black
    EXPECT_EQ(target.getPixel(5, 100), 0u); // letterbox bar
    EXPECT_EQ(target.getPixel(170, 100), storage::rgb(200, 100, 50));
}

TEST(SstvCatalog, LastReceivedKeepsTheNewestUpToTheMaximum)
{
    // Fills "Last Received" to its maximum of 15, then adds one more, and checks that the oldest
    // file is deleted from disk and dropped from the page.
    TempDir dir("maxpics");
    RecordingEventLog log;
    Catalog catalog(settingsIn(dir.path, 15), log);
    const RgbPicture pic = colouredScreen(340, 256);
    const fs::path folder = dir.path / "SSTV-Lastreceived";
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(catalog.addLastReceived(pic, minute(i), "Martin 1"));
    EXPECT_TRUE(fs::exists(folder / "20040305 0700 Martin 1.PNG"));
    const auto file = catalog.addLastReceived(pic, minute(15), "Martin 1");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, folder / "20040305 0715 Martin 1.PNG");
    EXPECT_FALSE(fs::exists(folder / "20040305 0700 Martin 1.PNG")); // the oldest goes first
    EXPECT_TRUE(fs::exists(folder / "20040305 0701 Martin 1.PNG"));
    // The page lists its newest entry first and keeps one thumbnail per entry, scaled to the
    // thumbnail size rather than the picture's size.
    const auto& page = catalog.page(kLastReceivedPage);
    ASSERT_EQ(page.files.size(), 15u);
    EXPECT_EQ(page.files.front(), *file); // newest first
    EXPECT_EQ(page.thumbnails.size(), 15u);
    EXPECT_EQ(page.thumbnails.front().width(), kThumbnailWidth);
    EXPECT_EQ(page.thumbnails.front().height(), kThumbnailHeight);

    // A lowered maximum trims the page below it before the next picture joins.
    struct Trim {
        // The maximum set before an add, and the page size expected after that add.
        int maximum;
        std::size_t after;
    };
    // A lowered maximum trims the page to one below it before the new picture joins. Setting 15
    // with 15 entries gives 14 + 1 = 15, and setting 10 gives 9 + 1 = 10. Raising it to 20 trims
    // nothing, so the page grows from 10 to 11.
    for (const Trim t : {Trim{15, 15}, Trim{10, 10}, Trim{20, 11}}) {
        auto s = catalog.settings();
        s.maxPictures = t.maximum;
        catalog.setSettings(s);
        ASSERT_TRUE(catalog.addLastReceived(pic, minute(100 + t.maximum), "Robot 36"));
        EXPECT_EQ(catalog.page(kLastReceivedPage).files.size(), t.after) << t.maximum;
    }
    // Counts the PNG files left in the folder, to show that trimming deletes the files themselves
    // and not only the catalog entries.
    std::size_t onDisk = 0;
    for (const auto& e : fs::directory_iterator(folder))
        onDisk += e.path().extension() == ".PNG";
    EXPECT_EQ(onDisk, catalog.page(kLastReceivedPage).files.size());

    // The repeated pictures go to their own page and folder, trimmed the same way.
    ASSERT_TRUE(catalog.addLastRepeated(pic, minute(1), "Martin 1"));
    // Pictures added with addLastRepeated land on their own page and in the lastRepeatedFolder.
    // The file name again comes from the time and the mode, so minute(1) gives 0701.
    EXPECT_EQ(catalog.page(kLastRepeatedPage).files.front().parent_path(), dir.path / "SSTV-Lastrepeated");
    EXPECT_TRUE(catalog.page(kLastRepeatedPage).files.front().filename() == "20040305 0701 Martin 1.PNG");
}

TEST(SstvCatalog, FileRoundTripBackupAndDamage)
{
    TempDir dir("file");
    const RgbPicture pic = colouredScreen(340, 256);
    {
        // Both saves come from one catalog. The page rename and the added file happen before the
        // first save, so CATALOG.CAT and CATALOG.BAK both carry them; they differ only in having
        // two and one "Last Received" entries.
        RecordingEventLog log;
        Catalog catalog(settingsIn(dir.path), log);
        ASSERT_TRUE(catalog.addLastReceived(pic, minute(1), "Martin 1"));
        ASSERT_TRUE(pic.save(dir.path / "mine.png"));
        ASSERT_TRUE(catalog.addFile(2, dir.path / "mine.png"));
        catalog.renamePage(2, "Friends");
        ASSERT_TRUE(catalog.save()); // first version
        ASSERT_TRUE(catalog.addLastReceived(pic, minute(2), "Scottie 1"));
        ASSERT_TRUE(catalog.save()); // second version; the first is the backup now
    }
    const fs::path cat = dir.path / "SSTV-Lastreceived" / "CATALOG.CAT";
    const fs::path bak = dir.path / "SSTV-Lastreceived" / "CATALOG.BAK";
    ASSERT_TRUE(fs::exists(cat));
    ASSERT_TRUE(fs::exists(bak));

    // The stored bytes: page count - 1, the eight captions, then the pages.
    {
        // The layout checked here: a four-byte page count with its low byte first, stored less
        // one, then captions, each a length byte followed by its text (13 for "Last Received", 6
        // for "Page 1").
        std::ifstream in(cat, std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(b.size(), 20u);
        EXPECT_EQ(b[0], 8);
        EXPECT_EQ(b[1] | b[2] | b[3], 0);
        EXPECT_EQ(b[4], 13);
        EXPECT_EQ(std::string(b.begin() + 5, b.begin() + 18), "Last Received");
        EXPECT_EQ(b[18], 6);
        EXPECT_EQ(std::string(b.begin() + 19, b.begin() + 25), "Page 1");
    }

    // The damage applied before a load, the number of "Last Received" entries the load should
    // yield (2 from the catalog, 1 from the backup, 0 from neither), and the exact log lines
    // expected.
    struct Case {
        const char* what;
        bool damageCatalog, damageBackup;
        std::size_t lastReceived;
        std::vector<std::string> logged;
        bool endless = false; // the catalog file is a device without end
    };
    const std::vector<Case> cases = {
        {"intact", false, false, 2, {}},
        {"damaged catalog, backup used",
         true,
         false,
         1,
         {"+++Failure loading catalog. Trying to restore from backup."}},
        {"both damaged",
         true,
         true,
         0,
         {"+++Failure loading catalog. Trying to restore from backup.", "+++Failure loading catalog backup."}},
        {"endless catalog, backup used",
         false,
         false,
         1,
         {"+++Failure loading catalog. Trying to restore from backup."},
         true},
    };
    // Keeps pristine copies of both files outside the station folder, so each case starts again
    // from the same catalog and backup whatever the previous case did to them.
    const auto goodCat = fs::temp_directory_path() / ("tellur-cat-copy-" + std::to_string(::getpid()));
    const auto goodBak = goodCat.string() + ".bak";
    fs::copy_file(cat, goodCat, fs::copy_options::overwrite_existing);
    fs::copy_file(bak, goodBak, fs::copy_options::overwrite_existing);
    for (const auto& c : cases) {
        fs::copy_file(goodCat, cat, fs::copy_options::overwrite_existing);
        fs::copy_file(goodBak, bak, fs::copy_options::overwrite_existing);
        // Dropping the last 7 bytes leaves a truncated catalog, which decoding refuses, so the
        // load must fall back to the backup.
        if (c.damageCatalog)
            fs::resize_file(cat, fs::file_size(cat) - 7);
        if (c.damageBackup)
            std::ofstream(bak, std::ios::binary | std::ios::trunc) << "junk";
        // A symlink to /dev/zero makes the catalog a file that never ends. The load has to stop
        // after a bounded read, treat the catalog as failed and restore from the backup rather
        // than read forever.
        if (c.endless) {
            fs::remove(cat);
            fs::create_symlink("/dev/zero", cat);
        }
        RecordingEventLog log;
        Catalog catalog(settingsIn(dir.path), log);
        catalog.load();
        EXPECT_EQ(catalog.page(kLastReceivedPage).files.size(), c.lastReceived) << c.what;
        std::vector<std::string> texts;
        for (const auto& e : log.entries())
            texts.push_back(e.text);
        EXPECT_EQ(texts, c.logged) << c.what;
        // Whichever file was used, the renamed page and its single entry come back, and every
        // restored "Last Received" entry has a thumbnail. When both files failed, the pages keep
        // their default captions.
        if (c.lastReceived > 0) {
            EXPECT_EQ(catalog.page(2).caption, "Friends") << c.what;
            EXPECT_EQ(catalog.page(2).files.size(), 1u) << c.what;
            EXPECT_EQ(catalog.page(kLastReceivedPage).thumbnails.size(), c.lastReceived) << c.what;
        } else {
            EXPECT_EQ(catalog.page(2).caption, "Page 2") << c.what;
        }
    }
    // Deleting the catalog here leaves the folder without one until the hand-written catalog below
    // replaces it.
    fs::remove(goodCat);
    fs::remove(goodBak);
    fs::remove(cat);
    {
        // A station that never saved has no catalog file; loading there must log nothing, unlike a
        // catalog that exists but is damaged.
        TempDir fresh("fresh");
        RecordingEventLog quiet;
        Catalog catalog(settingsIn(fresh.path), quiet);
        catalog.load();
        EXPECT_TRUE(quiet.entries().empty()) << "a new station has no catalog yet";
    }

    // Entries whose file is gone leave the catalog, except on removable media.
    CatalogPages pages;
    // Three entries: one whose file does not exist, one on a removable-media path that is also
    // absent, and one that exists. Only the missing fixed-disk entry is dropped, and the other two
    // keep their order.
    pages[3].files = {dir.path / "gone.png", "/media/usb0/beacon.png", dir.path / "mine.png"};
    pages[3].thumbnails.assign(3, RgbPicture(80, 60));
    {
        std::ofstream out(cat, std::ios::binary | std::ios::trunc);
        const auto bytes = encodeCatalog(pages);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    RecordingEventLog log;
    Catalog catalog(settingsIn(dir.path), log);
    catalog.load();
    ASSERT_EQ(catalog.page(3).files.size(), 2u);
    EXPECT_EQ(catalog.page(3).files[0], "/media/usb0/beacon.png");
    EXPECT_EQ(catalog.page(3).files[1], dir.path / "mine.png");
}

// A save killed while writing (the file size limit ends the process mid-write) or refused by a
// full disk (the same limit with its signal ignored), twice in any order, never costs a page.
TEST(SstvCatalog, InterruptedSavesAndAFullDiskKeepThePages)
{
    // Kill makes the child die on SIGXFSZ when it passes the file size limit. Full ignores that
    // signal, so the write fails and save has to report false.
    enum class Fault { Kill, Full };
    struct Case {
        const char* what;
        std::vector<Fault> faults;
    };
    const Case cases[] = {
        {"two kills", {Fault::Kill, Fault::Kill}},
        {"kill, then a full disk", {Fault::Kill, Fault::Full}},
        {"full disk, then a kill", {Fault::Full, Fault::Kill}},
        {"two full disks", {Fault::Full, Fault::Full}},
    };
    const RgbPicture pic = colouredScreen(340, 256);
    for (const auto& c : cases) {
        TempDir dir("faults");
        RecordingEventLog log;
        Catalog catalog(settingsIn(dir.path), log);
        // Three pictures are saved as the last good catalog, then a fourth is added but not saved.
        // A failed save may therefore try to write four entries, but the disk must still hold
        // three.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(catalog.addLastReceived(pic, minute(i), "Martin 1"));
        ASSERT_TRUE(catalog.save());
        ASSERT_TRUE(catalog.addLastReceived(pic, minute(3), "Martin 1"));
        for (const Fault f : c.faults) {
            // Each failing save runs in a forked child, so the size limit and the killing signal
            // hit only that copy of the catalog. The parent then checks the files the child left
            // behind.
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Core dumps are switched off so the killed child leaves no core file. The
                // 4096-byte file size limit is smaller than a catalog holding thumbnails, so the
                // write is cut short. _exit ends the child without running the parent's test
                // teardown.
                const rlimit noCore{0, 0}, small{4096, 4096};
                ::setrlimit(RLIMIT_CORE, &noCore);
                ::signal(SIGXFSZ, f == Fault::Kill ? SIG_DFL : SIG_IGN);
                ::setrlimit(RLIMIT_FSIZE, &small);
                ::_exit(catalog.save() ? 0 : 1);
            }
            // A killed child must end by SIGXFSZ. A refused write must end with exit code 1, which
            // is the child's way of passing on that save returned false.
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (f == Fault::Kill)
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.what;
            else
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what << ": a failed save says so";
        }
        // A fresh catalog loads what the faults left. It must find the three saved entries and log
        // no failure, so neither fault touched the catalog or caused a fallback to the backup.
        RecordingEventLog reloadLog;
        Catalog reloaded(settingsIn(dir.path), reloadLog);
        reloaded.load();
        EXPECT_EQ(reloaded.page(kLastReceivedPage).files.size(), 3u) << c.what;
        EXPECT_TRUE(reloadLog.entries().empty()) << c.what << ": " << reloadLog.entries().front().text;
        // The next save that can be written makes the last good one the backup.
        ASSERT_TRUE(catalog.save()) << c.what;
        // Reads the backup with a 16 MiB cap (1 << 24) and decodes it, given the station folder.
        // It must hold the three-entry catalog, not the partial file of a failed save.
        const auto bak =
            readFileAtMost<std::vector<std::uint8_t>>(dir.path / "SSTV-Lastreceived" / "CATALOG.BAK", 1 << 24);
        ASSERT_TRUE(bak) << c.what;
        const auto backup = decodeCatalog(*bak, dir.path);
        ASSERT_TRUE(backup) << c.what;
        EXPECT_EQ((*backup)[kLastReceivedPage].files.size(), 3u) << c.what;
    }
}

// A station folder copied elsewhere: its catalog names its own pictures, and trimming "Last
// Received" in the copy never deletes a picture of the original, also when the catalog names
// the original's files (written before paths were stored relative to the station).
TEST(SstvCatalog, ACopiedStationKeepsToItsOwnPictures)
{
    // Run twice: once with the catalog as save writes it, and once with it rewritten by
    // encodeCatalog without a station folder, so that it names the original's files.
    const RgbPicture pic = colouredScreen(340, 256);
    for (const bool absolutePaths : {false, true}) {
        TempDir dir("copied");
        const fs::path original = dir.path / "original", copy = dir.path / "copy";
        const std::string first = "20040305 0701 Martin 1.PNG";
        {
            RecordingEventLog log;
            Catalog catalog(settingsIn(original), log);
            ASSERT_TRUE(catalog.addLastReceived(pic, minute(1), "Martin 1"));
            ASSERT_TRUE(catalog.save());
            if (absolutePaths) {
                const auto bytes = encodeCatalog(catalog.pages());
                // encodeCatalog with no station argument writes the full paths of the original
                // station over the saved catalog.
                std::ofstream(original / "SSTV-Lastreceived" / "CATALOG.CAT", std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
        fs::copy(original, copy, fs::copy_options::recursive);
        RecordingEventLog log;
        // The copy is loaded with a maximum of 15, which is lowered to 1 below, so that the next
        // add trims the one existing entry.
        Catalog catalog(settingsIn(copy, 15), log);
        catalog.load();
        ASSERT_EQ(catalog.page(kLastReceivedPage).files.size(), 1u);
        const fs::path listed = catalog.page(kLastReceivedPage).files.front();
        // With relative storage the entry resolves inside the copy; with full paths it still names
        // the original's picture.
        EXPECT_EQ(listed, (absolutePaths ? original : copy) / "SSTV-Lastreceived" / first) << absolutePaths;
        auto s = catalog.settings();
        s.maxPictures = 1;
        catalog.setSettings(s);
        ASSERT_TRUE(catalog.addLastReceived(pic, minute(2), "Martin 1"));
        // Trimming never deletes the original's picture. The copy's own first picture is deleted
        // only when the entry named it, that is, in the relative case; with full paths it stays.
        EXPECT_TRUE(fs::exists(original / "SSTV-Lastreceived" / first)) << absolutePaths;
        EXPECT_EQ(fs::exists(copy / "SSTV-Lastreceived" / first), absolutePaths) << "the copy's own picture is trimmed";
        EXPECT_EQ(catalog.page(kLastReceivedPage).files.size(), 1u);
    }
}

TEST(SstvCatalog, MalformedCatalogFilesAreRefused)
{
    // One entry with a thumbnail gives an encoding long enough that its prefixes cut through the
    // header, the paths and the pixel data.
    CatalogPages pages;
    pages[0].files = {"/a/b.png"};
    pages[0].thumbnails = {RgbPicture(80, 60)};
    const auto good = encodeCatalog(pages);
    ASSERT_TRUE(decodeCatalog(good));
    // Every prefix at steps of 97 bytes, starting with the empty one, is refused. So are a
    // trailing extra byte and a stored page count that is one too low.
    for (std::size_t n = 0; n < good.size(); n += 97)
        EXPECT_FALSE(decodeCatalog(std::span(good.data(), n))) << n;
    auto extra = good;
    extra.push_back(0);
    EXPECT_FALSE(decodeCatalog(extra));
    auto wrongCount = good;
    wrongCount[0] = 7;
    EXPECT_FALSE(decodeCatalog(wrongCount));
}

// A catalog file whose entries come without thumbnails makes the load read their pictures
// again: however many entries and however large the pictures, the load reads a bounded amount and
// says what it left out.
TEST(SstvCatalog, ThumbnailReloadsAreBoundedAndReported)
{
    TempDir dir("reload");
    // Writes a square 8-bit bitmap filled with value 200, so any thumbnail drawn from it has a
    // non-zero pixel, while a thumbnail left empty is all black.
    auto picture = [&](const char* name, int side) {
        storage::TDI8Bitmap p(side, side);
        for (int y = 0; y < side; ++y)
            std::fill_n(p.rowPointer(y), side, std::uint8_t(200)); // not the blank thumbnail's black
        EXPECT_TRUE(p.save(dir.path / name));
        return dir.path / name;
    };
    // 8 pixels a side is small, 2000 a side is medium and 4100 a side is large. Only the large one
    // falls in the "pictures larger than" case below.
    const fs::path small = picture("small.bmp", 8), large = picture("large.bmp", 4100),
                   medium = picture("medium.bmp", 2000);
    struct Case {
        const char* what;
        fs::path file;
        std::size_t entries;
        std::size_t kept;
        std::size_t drawn; // thumbnails made from the picture
        std::string says;
    };
    // Expected outcomes. 5 entries past kMaxPageEntries are dropped, with all kept entries drawn.
    // 20 pictures too large give 20 empty thumbnails. 200 medium pictures get 16 drawn before the
    // load's reading limit, and 200 - 16 = 184 are reported empty.
    const Case cases[] = {
        {"more entries than a page holds", small, kMaxPageEntries + 5, kMaxPageEntries, kMaxPageEntries,
         "5 entries beyond 1000 not loaded"},
        {"pictures too large for a thumbnail", large, 20, 20, 0, "20 thumbnails left empty: pictures larger than"},
        {"more picture than one load reads", medium, 200, 200, 16, "184 thumbnails left empty: too many pictures"},
    };
    for (const auto& c : cases) {
        CatalogPages pages;
        // Every entry names the same file, and the encoded pages carry no thumbnails, so the load
        // has to read the picture again for each entry.
        pages[1].files.assign(c.entries, c.file);
        const fs::path cat = dir.path / "SSTV-Lastreceived" / "CATALOG.CAT";
        fs::create_directories(cat.parent_path());
        const auto bytes = encodeCatalog(pages);
        std::ofstream(cat, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        RecordingEventLog log;
        Catalog catalog(settingsIn(dir.path), log);
        catalog.load();
        const auto& page = catalog.page(1);
        ASSERT_EQ(page.files.size(), c.kept) << c.what;
        ASSERT_EQ(page.thumbnails.size(), c.kept) << c.what;
        // Counts the thumbnails with at least one non-black pixel, which are the ones actually
        // drawn from the picture.
        const auto drawn = std::count_if(page.thumbnails.begin(), page.thumbnails.end(), [](const RgbPicture& t) {
            return std::any_of(t.data().begin(), t.data().end(), [](std::uint32_t px) { return px != 0; });
        });
        EXPECT_EQ(static_cast<std::size_t>(drawn), c.drawn) << c.what;
        std::string said;
        for (const auto& e : log.entries())
            said += e.text + "\n";
        // Only a part of the log text is matched, so the check holds whatever else the message
        // goes on to say.
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
    }
}

TEST(SstvCatalog, TestPictures)
{
    // A test picture index, the name it must have, and one pixel position with the colour expected
    // there at 340x256.
    struct Case {
        int index;
        const char* name;
        int x, y;
        std::uint32_t pixel;
    };
    // The gray step reads 8 near its left end at x = 11 and 248 at x = 339. The test grids have a
    // background colour, a line at column 0 and a first vertical line at column 34.
    const Case cases[] = {
        {0, "Red Screen", 10, 10, storage::rgb(255, 0, 0)},
        {1, "Green Screen", 10, 10, storage::rgb(0, 128, 0)},
        {2, "Blue Screen", 10, 10, storage::rgb(0, 0, 255)},
        {3, "Cyan Screen", 10, 10, storage::rgb(0, 128, 255)},
        {4, "Magenta Screen", 10, 10, storage::rgb(255, 0, 255)},
        {5, "Yellow Screen", 10, 10, storage::rgb(255, 255, 0)},
        {6, "Black Screen", 10, 10, 0},
        {7, "White Screen", 10, 10, storage::rgb(255, 255, 255)},
        {8, "Gray Screen", 10, 10, storage::rgb(128, 128, 128)},
        {9, "Coloured Screen", 170, 128, storage::rgb(128, 127, 128)},
        {10, "Gray Step", 339, 0, storage::rgb(248, 248, 248)},
        {10, "Gray Step", 11, 0, storage::rgb(8, 8, 8)},
        {11, "Gray Step (2)", 0, 0, storage::rgb(248, 248, 248)},
        {12, "Black Test Grid", 0, 100, 0},
        {12, "Black Test Grid", 5, 5, storage::rgb(255, 255, 255)},
        {12, "Black Test Grid", 34, 50, 0}, // first vertical line at round(340 / 10)
        {13, "White Test Grid", 0, 100, storage::rgb(255, 255, 255)},
        {13, "White Test Grid", 5, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testPictureName(c.index), c.name);
        const RgbPicture pic = testPicture(c.index, 340, 256);
        ASSERT_EQ(pic.width(), 340);
        EXPECT_EQ(pic.getPixel(c.x, c.y), c.pixel) << c.name << " at " << c.x << "," << c.y;
    }
    EXPECT_EQ(defaultPageCaption(kTestPicturesPage), "Test Pictures");
    EXPECT_EQ(defaultPageCaption(kBeaconPage), "Beacon pictures");
    EXPECT_EQ(defaultPageCaption(kLastRepeatedPage), "Last repeated");
    // gridColumns is expected to give 5 for 0 and 6 for 16.
    EXPECT_EQ(Catalog::gridColumns(0), 5);
    EXPECT_EQ(Catalog::gridColumns(16), 6);
}

TEST(SstvCatalog, PageOperations)
{
    TempDir dir("pages");
    RecordingEventLog log;
    std::vector<fs::path> removed;
    // The removal callback records each path before deleting it, so the test can tell which
    // operations delete files and which only drop entries.
    Catalog catalog(settingsIn(dir.path), log, [&](const fs::path& f) {
        removed.push_back(f);
        return fs::remove(f);
    });
    const RgbPicture pic = colouredScreen(340, 256);
    const fs::path folder = dir.path / "SSTV-Lastreceived";
    fs::create_directories(folder);
    // Each file is first written as text, then the three picture names are overwritten with real
    // pictures. notes.txt stays text, so rebuild has to leave it out.
    for (const char* name :
         {"20040305 0701 Martin 1.PNG", "20040305 0702 Robot 36.jpg", "notes.txt", "20040305 0700 P3.BMP"})
        std::ofstream(folder / name) << "x";
    for (const char* name : {"20040305 0701 Martin 1.PNG", "20040305 0702 Robot 36.jpg", "20040305 0700 P3.BMP"})
        ASSERT_TRUE(pic.save(folder / name));

    // rebuild lists the folder's three pictures in descending name order: the 0702 file first and
    // the 0700 BMP last.
    catalog.rebuild(kLastReceivedPage);
    const auto& page = catalog.page(kLastReceivedPage);
    ASSERT_EQ(page.files.size(), 3u);
    EXPECT_EQ(page.files[0].filename(), "20040305 0702 Robot 36.jpg"); // the last name first
    EXPECT_EQ(page.files[2].filename(), "20040305 0700 P3.BMP");
    EXPECT_EQ(page.thumbnails.size(), 3u);

    // information reports the file name, its folder, the picture's pixel size, the type taken from
    // the upper-case extension, and a non-zero byte size.
    const auto info = catalog.information(kLastReceivedPage, 2);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->picture, "20040305 0700 P3.BMP");
    EXPECT_EQ(info->path, folder.string());
    EXPECT_EQ(info->width, 340);
    EXPECT_EQ(info->height, 256);
    EXPECT_EQ(info->type, "BMP");
    EXPECT_GT(info->bytes, 0u);

    // addFile appends unless given an index, and index 0 puts the entry first. The test pictures
    // page and files that are not pictures are refused.
    ASSERT_TRUE(catalog.addFile(1, folder / "20040305 0700 P3.BMP"));
    ASSERT_TRUE(catalog.addFile(1, folder / "20040305 0701 Martin 1.PNG", 0));
    EXPECT_EQ(catalog.page(1).files[0].filename(), "20040305 0701 Martin 1.PNG");
    EXPECT_FALSE(catalog.addFile(kTestPicturesPage, folder / "20040305 0700 P3.BMP"));
    EXPECT_FALSE(catalog.addFile(1, folder / "notes.txt"));

    // renameFile keeps the old extension, so "Portrait" becomes Portrait.BMP on disk and in the
    // entry. A name containing a slash is refused, and so is a request for information past the
    // end of the page.
    ASSERT_TRUE(catalog.renameFile(1, 1, "Portrait"));
    EXPECT_EQ(catalog.page(1).files[1], folder / "Portrait.BMP");
    EXPECT_TRUE(fs::exists(folder / "Portrait.BMP"));
    EXPECT_FALSE(catalog.renameFile(1, 0, "Portrait.BMP" + std::string("/x")));
    EXPECT_FALSE(catalog.information(1, 1 + 5));

    // The "Last Received" caption is fixed: renaming it has no effect, while page 1 takes its new
    // caption.
    catalog.renamePage(1, "Mine");
    catalog.renamePage(kLastReceivedPage, "Never");
    EXPECT_EQ(catalog.page(1).caption, "Mine");
    EXPECT_EQ(catalog.page(kLastReceivedPage).caption, "Last Received");

    // removeEntry with false drops only the entry, so the callback is not called. With true it
    // deletes the file as well.
    catalog.removeEntry(1, 0, false);
    EXPECT_TRUE(removed.empty());
    catalog.removeEntry(kLastReceivedPage, 0, true);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].filename(), "20040305 0702 Robot 36.jpg");
    // removeAll with true deletes the page's two remaining files, bringing the callback count to
    // 3. Page 1 keeps the entry that was not removed.
    catalog.removeAll(kLastReceivedPage, true);
    EXPECT_TRUE(catalog.page(kLastReceivedPage).files.empty());
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_EQ(catalog.page(1).files.size(), 1u);
}

// A picture without a file of its own joins a page as a file written next to what it stands for,
// never over an existing one; entries on media that may be taken out survive their absence.
TEST(SstvCatalog, CopiesOfPicturesWithoutFilesAndRemovableMedia)
{
    TempDir dir("copies");
    RecordingEventLog log;
    CatalogSettings settings = settingsIn(dir.path);
    // A picture copy takes this format's extension, so the copy names below end in .BMP.
    settings.formatIndex = 3; // BMP
    Catalog catalog(settings, log);
    const fs::path pictures = dir.path / "SSTV-Pictures";
    const RgbPicture pic = colouredScreen(340, 256);
    // pictureCopyName swaps the extension and appends the first free " (n)". A second copy of the
    // same source therefore becomes "(1)" instead of overwriting "(0)".
    EXPECT_EQ(pictureCopyName(pictures / "Received.000", 3), pictures / "Received (0).BMP");
    ASSERT_EQ(catalog.addPictureCopy(2, pic, pictures / "Received.000"), pictures / "Received (0).BMP");
    // Index 0 puts the newer copy first on the page. The test pictures page refuses copies, as it
    // refuses addFile.
    ASSERT_EQ(catalog.addPictureCopy(2, pic, pictures / "Received.000", 0), pictures / "Received (1).BMP");
    ASSERT_EQ(catalog.addPictureCopy(2, pic, pictures / "Copied Test Picture Red Screen.xxx"),
              pictures / "Copied Test Picture Red Screen (0).BMP");
    EXPECT_EQ(catalog.page(2).files[0].filename(), "Received (1).BMP");
    EXPECT_FALSE(catalog.addPictureCopy(kTestPicturesPage, pic, pictures / "Received.000"));
    RgbPicture back;
    ASSERT_TRUE(back.load(pictures / "Received (1).BMP"));
    EXPECT_EQ(back.getPixel(100, 100), pic.getPixel(100, 100));

    struct Case {
        const char* path;
        MediaKind kind;
    };
    // Paths under /media, /run/media and /mnt are classed as removable, a cdrom folder under
    // /media is classed as CdRom, and a path in a home folder counts as fixed.
    const Case cases[] = {{"/home/op/SSTV-Pictures/a.png", MediaKind::Fixed},
                          {"/media/op/FLOPPY/a.png", MediaKind::Removable},
                          {"/run/media/op/STICK/a.png", MediaKind::Removable},
                          {"/media/cdrom0/a.png", MediaKind::CdRom},
                          {"/mnt/a.png", MediaKind::Removable}};
    for (const auto& c : cases)
        EXPECT_EQ(mediaKind(c.path), c.kind) << c.path;
}

// A picture opened in an editor takes the transmit mode's size; with stretching or cropping on
// and the call sign in the header, the header band is left for the identification.
TEST(SstvPictureFit, EditorPictureKeepsTheHeaderBand)
{
    // A white source makes the black header band stand out. The 640x480 picture is stretched to
    // Martin 1's 340x256, with row 8 left black for the header.
    RgbPicture white(640, 480);
    std::fill(white.data().begin(), white.data().end(), 0xFFFFFFu);
    IdentificationStamp stamp;
    stamp.choice = IdentificationChoice::CallSignInHeader;
    const RgbPicture banded = fitForEditor(white, kMartin1Row, true, stamp, nullptr);
    EXPECT_EQ(banded.width(), 340);
    EXPECT_EQ(banded.height(), 256);
    EXPECT_EQ(banded.getPixel(170, 8), 0u) << "the band above stays for the header";
    EXPECT_EQ(banded.getPixel(170, 100), 0xFFFFFFu);
    // With the call sign in the picture no band is kept, so row 8 is white.
    stamp.choice = IdentificationChoice::CallSignInPicture;
    EXPECT_EQ(fitForEditor(white, kMartin1Row, true, stamp, nullptr).getPixel(170, 8), 0xFFFFFFu);
    // For row 6 with stretching off, the width stays 640 and the height is expected to be 496 for
    // a 480-row source.
    const RgbPicture p3 = fitForEditor(white, 6, false, stamp, nullptr);
    EXPECT_EQ(p3.width(), 640);
    EXPECT_EQ(p3.height(), 496);
}
