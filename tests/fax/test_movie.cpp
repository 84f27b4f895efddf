/*
 * Round-trips 8-bit palette pictures through the AVI movie code and checks how damaged files are
 * handled: reading frames back, the automovie frame limit, recovery from cuts killed midway,
 * deleting frames, resolution divisors and frame scaling, and files that fail to parse. The same
 * file also covers merging two pictures side by side, movie file naming, the player's timing and
 * stepping, the stored list of movie formats, and building a movie from picture files. Every frame
 * carries its number in row 0, so reading a movie back with frameNumbers gives the order and
 * identity of its frames.
 */
#include "core/station_config.h"
#include "fax/avi_file.h"
#include "fax/movie_player.h"
#include "fax/movie_tools.h"

#include "storage/storage_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tellur;
using namespace tellur::fax;
using storage_test::ScratchDir;

namespace {

// A small frame that carries its number in every pixel of row 0 and a gradient below.
storage::TDI8Bitmap numberedPicture(int n, int w = 21, int h = 9)
{
    // Each colour index i maps to red i, green i/2 and blue 255-i, so colour tables can be
    // compared after a round trip.
    storage::TDI8Bitmap p(w, h);
    for (int i = 0; i < 256; ++i)
        p.setColour(i, storage::colourValue(std::uint8_t(i), std::uint8_t(i / 2), std::uint8_t(255 - i)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, std::uint8_t(y == 0 ? n : (x + 3 * y) & 255));
    return p;
}

// Returns an empty list for a file that does not open, and -1 for any frame that cannot be read.
// Otherwise it returns pixel (5,0) of each frame, which is that frame's number.
std::vector<int> frameNumbers(const std::filesystem::path& file)
{
    AviMovieReader r;
    std::vector<int> out;
    if (!r.open(file))
        return out;
    storage::TDI8Bitmap f;
    for (int i = 0; i < r.frameCount(); ++i)
        out.push_back(r.readFrame(i, f) ? f.getPixel(5, 0) : -1);
    return out;
}

// Both ends are included: range(1, 48) has 48 values.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST(MovieAvi, WrittenFramesReadBackExactly)
{
    ScratchDir dir;
    const auto file = dir / "D2.avi";
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(appendPictureToMovie(numberedPicture(n), file, 8, 1));
    const auto info = readMovieDescription(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameCount, 3);
    EXPECT_EQ(info->rate, 8u);
    EXPECT_EQ(info->scale, 1u);
    EXPECT_EQ(info->width, 21);
    EXPECT_EQ(info->height, 9);
    // Each 21-pixel row is padded to a multiple of four bytes, giving 24, times 9 rows.
    EXPECT_EQ(info->suggestedBufferSize, 24u * 9);

    AviMovieReader r;
    ASSERT_TRUE(r.open(file));
    // An intact file is read through its own index, without rebuilding it.
    EXPECT_FALSE(r.layout().indexRebuilt);
    const auto original = numberedPicture(2);
    storage::TDI8Bitmap f;
    ASSERT_TRUE(r.readFrame(2, f));
    EXPECT_EQ(f.colours(), original.colours());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 21; ++x)
            ASSERT_EQ(f.getPixel(x, y), original.getPixel(x, y)) << x << "," << y;
    // Frame indexes outside 0..frameCount-1 must fail on both sides.
    EXPECT_FALSE(r.readFrame(3, f));
    EXPECT_FALSE(r.readFrame(-1, f));

    // Appending leaves the frames already there untouched: the file only grows.
    const auto before = storage_test::readBytes(file);
    ASSERT_TRUE(appendPictureToMovie(numberedPicture(3), file, 8, 1));
    const auto after = storage_test::readBytes(file);
    // The end of the frame data before the append. Bytes from 1248 up to here must be unchanged,
    // while the bytes ahead of 1248 are left out of the comparison.
    const auto framesEnd = std::size_t(r.layout().moviDataEnd);
    EXPECT_TRUE(std::equal(before.begin() + 1248, before.begin() + std::ptrdiff_t(framesEnd), after.begin() + 1248));
    EXPECT_EQ(frameNumbers(file), range(0, 3));
}

TEST(MovieAvi, IndependentPlayerReadsTheMovie)
{
    // Checked against an outside reader only where ffprobe is installed.
    if (!storage_test::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe (ffmpeg) is not installed";
    ScratchDir dir;
    const auto file = dir / "probe.avi";
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(appendPictureToMovie(numberedPicture(n, 50, 30), file, 4, 1));
    const std::string out = storage_test::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                              "stream=codec_name,width,height,pix_fmt,nb_read_frames -of csv=p=0 '" +
                                              file.string() + "'");
    // An uncompressed, palettised stream of 50 by 30 with all five frames counted.
    EXPECT_EQ(out, "rawvideo,50,30,pal8,5\n");
}

TEST(MovieAvi, AutomovieKeepsTheMaximumNumberOfFrames)
{
    ScratchDir dir;
    // The format name is trimmed before it becomes the movie name.
    const auto file = automovieFileForFormat(dir.path(), " D2 ");
    EXPECT_EQ(file.filename(), "D2.avi");
    for (int n = 0; n < 48; ++n)
        ASSERT_TRUE(automovieAppend(numberedPicture(n), file, 8, 1, 48));
    EXPECT_EQ(readMovieDescription(file)->frameCount, 48);
    // The 49th picture, with a limit of 48, pushes out frame 0: the movie keeps frames 1 through
    // 48.
    ASSERT_TRUE(automovieAppend(numberedPicture(48), file, 8, 1, 48));
    EXPECT_EQ(frameNumbers(file), range(1, 48)); // frames 1..47, then the new one
    std::filesystem::path temp = file;
    // The side file used while the movie is rewritten must not remain afterwards.
    temp += ".$$$.avi";
    EXPECT_FALSE(std::filesystem::exists(temp));
    // An existing file that is no movie is not touched.
    storage_test::writeBytes(dir / "XX.avi", {1, 2, 3});
    // An existing file that does not parse as a movie makes the append fail, and its bytes stay as
    // they were.
    EXPECT_FALSE(automovieAppend(numberedPicture(0), dir / "XX.avi", 8, 1, 48));
    EXPECT_EQ(storage_test::readBytes(dir / "XX.avi"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// A cut killed midway costs no frame and never blocks the automovie: killed inside the cut (the
// file size limit ends the process while it writes), or left as a cut killed before the cut was
// written beside the movie left it (the movie moved to ".$$$.avi", its successor missing, cut
// short, unfinished or finished).
TEST(MovieAvi, AutomovieRecoversFromACutKilledMidway)
{
    enum class Left { Killed, NoMovie, Truncated, Unfinished, Finished };
    struct Case {
        const char* what;
        Left left;
        std::vector<int> want;
    };
    std::vector<int> all = range(0, 10);
    // Every case starts from frames 0..9 and appends 10. Only a cut that finished keeps its
    // result, frames 5..9 plus 10; every other case must end with all eleven frames.
    const Case cases[] = {
        {"killed while cutting", Left::Killed, all},
        {"moved aside, nothing written", Left::NoMovie, all},
        {"moved aside, header cut short", Left::Truncated, all},
        {"moved aside, cut without its index", Left::Unfinished, all},
        {"moved aside, cut finished", Left::Finished, {5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto file = dir / "D2.avi";
        auto moved = file;
        moved += ".$$$.avi";
        for (int n = 0; n < 10; ++n)
            ASSERT_TRUE(appendPictureToMovie(numberedPicture(n), file, 8, 1));
        const auto whole = storage_test::readBytes(file);
        switch (c.left) {
        case Left::Killed: {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // With no core dumps and a 2048-byte file size limit, the child is killed by
                // SIGXFSZ as soon as the cut writes past that size, leaving a half-done cut on
                // disk.
                const rlimit noCore{0, 0}, small{2048, 2048};
                ::setrlimit(RLIMIT_CORE, &noCore);
                ::setrlimit(RLIMIT_FSIZE, &small);
                // Keeps frames 5 to 9; -1 deletes no single frame.
                cutMovie(file, 5, 9, -1);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            // The child must have died from the file size signal, not exited normally; otherwise
            // the case would not test an interrupted cut.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.what;
            break;
        }
        case Left::NoMovie:
            std::filesystem::rename(file, moved);
            break;
        case Left::Truncated:
        case Left::Unfinished:
            std::filesystem::rename(file, moved);
            // The full movie is moved aside, and a prefix of it (100 bytes for a short header,
            // 1700 bytes for a cut without its index) stands where the movie should be.
            storage_test::writeBytes(file, {whole.begin(), whole.begin() + (c.left == Left::Truncated ? 100 : 1700)});
            break;
        case Left::Finished:
            ASSERT_TRUE(cutMovie(file, 5, 9, -1));
            // A finished cut sits at the movie's name, with the full original still beside it;
            // recovery must keep the cut and remove the moved file.
            storage_test::writeBytes(moved, whole);
            break;
        }
        // Whatever was left behind, the append succeeds and the moved-aside file is gone
        // afterwards.
        EXPECT_TRUE(automovieAppend(numberedPicture(10), file, 8, 1, 48)) << c.what;
        EXPECT_EQ(frameNumbers(file), c.want) << c.what;
        EXPECT_FALSE(std::filesystem::exists(moved)) << c.what;
    }
}

// An automovie that is damaged is named with what was done: a movie without its index is mended
// from its whole frames, an interrupted cut undone, a file that is no movie left alone.
TEST(MovieAvi, AutomovieSaysWhatItFoundDamaged)
{
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
        bool appended;
        std::vector<int> want;
        std::string says;
    };
    // Returns a damage step that removes the given number of bytes from the end of the file.
    auto cutEnd = [](std::size_t bytes) {
        return [bytes](const std::filesystem::path& f) {
            std::filesystem::resize_file(f, std::filesystem::file_size(f) - bytes);
        };
    };
    const Case cases[] = {
        {"whole", [](const std::filesystem::path&) {}, true, {0, 1, 2, 3, 4, 5}, ""},
        {"index cut short",
         cutEnd(20),
         true,
         {0, 1, 2, 3, 4, 5},
         "movie D2.avi had no usable index: it is rebuilt from its 5 whole frames"},
        {"last frame cut short",
         cutEnd(88 + 100),
         true,
         {0, 1, 2, 3, 5},
         "movie D2.avi had no usable index: it is rebuilt from its 4 whole frames"},
        {"cut interrupted",
         [](const std::filesystem::path& f) {
             // Leaves the movie only under its side name, as a cut interrupted after moving it
             // would.
             auto moved = f;
             moved += ".$$$.avi";
             std::filesystem::rename(f, moved);
         },
         true,
         {0, 1, 2, 3, 4, 5},
         "movie D2.avi: a cut that was interrupted is undone"},
        {"no movie",
         [](const std::filesystem::path& f) {
             storage_test::writeBytes(f, {1, 2, 3});
         },
         false,
         {},
         "movie D2.avi is damaged or no 8-bit movie: nothing is appended, the file is left as it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const auto file = dir / "D2.avi";
        for (int n = 0; n < 5; ++n)
            ASSERT_TRUE(appendPictureToMovie(numberedPicture(n), file, 8, 1));
        c.damage(file);
        const auto before = storage_test::readBytes(file);
        // Starting from a text the code never produces shows that the message is written even when
        // it is empty, as in the whole case.
        std::string said = "not set";
        EXPECT_EQ(automovieAppend(numberedPicture(5), file, 8, 1, 48, &said), c.appended);
        EXPECT_EQ(said, c.says);
        if (c.appended)
            EXPECT_EQ(frameNumbers(file), c.want);
        else
            EXPECT_EQ(storage_test::readBytes(file), before);
    }
}

TEST(MovieAvi, DeletingAFrame)
{
    ScratchDir dir;
    const auto file = dir / "m.avi";
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(appendPictureToMovie(numberedPicture(n), file, 5, 1));
    // Deleting frame 3 while keeping the range 0..9 leaves nine frames.
    ASSERT_TRUE(cutMovie(file, 0, 9, 3));
    EXPECT_EQ(frameNumbers(file), (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    // Cutting keeps the movie's rate.
    EXPECT_EQ(readMovieDescription(file)->rate, 5u);
    // No movie, or one that cannot be read: nothing lost.
    EXPECT_FALSE(cutMovie(dir / "none.avi", 0, 1, -1));
    // Only a RIFF tag: cutMovie must fail and leave the four bytes alone.
    storage_test::writeBytes(dir / "bad.avi", {'R', 'I', 'F', 'F'});
    EXPECT_FALSE(cutMovie(dir / "bad.avi", 0, 1, -1));
    EXPECT_EQ(storage_test::readBytes(dir / "bad.avi").size(), 4u);
}

TEST(MovieAvi, ResolutionDivisorAndFrameScaling)
{
    storage::TDI8Bitmap big(1810, 4200);
    big.setPixel(2, 4, 77);
    big.setPixel(3, 4, 99);
    // Divisor 2 halves both sides. The result at (1,2) carries 77 from (2,4), not 99 from (3,4).
    const auto half = reduceResolution(big, 2);
    EXPECT_EQ(half.width(), 905);
    EXPECT_EQ(half.height(), 2100);
    EXPECT_EQ(half.getPixel(1, 2), 77);

    ScratchDir dir;
    ASSERT_TRUE(appendPictureToMovie(big, dir / "half.avi", 8, 2));
    const auto info = readMovieDescription(dir / "half.avi");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 905);
    EXPECT_EQ(info->height, 2100);

    // A picture of another size joins an existing movie at the movie's frame size.
    const auto file = dir / "mixed.avi";
    ASSERT_TRUE(appendPictureToMovie(numberedPicture(1, 20, 10), file, 8, 1));
    // A 40 by 20 picture joins the 20 by 10 movie at 20 wide; row 0 still holds its number, 2.
    ASSERT_TRUE(appendPictureToMovie(numberedPicture(2, 40, 20), file, 8, 1));
    AviMovieReader r;
    ASSERT_TRUE(r.open(file));
    ASSERT_EQ(r.frameCount(), 2);
    storage::TDI8Bitmap f;
    ASSERT_TRUE(r.readFrame(1, f));
    EXPECT_EQ(f.width(), 20);
    EXPECT_EQ(f.getPixel(0, 0), 2);

    const auto scaled = scaleToFrame(numberedPicture(7, 40, 20), 20, 10);
    // Halving the size maps frame pixel (3,1) to picture pixel (6,2).
    EXPECT_EQ(scaled.getPixel(3, 1), numberedPicture(7, 40, 20).getPixel(6, 2));
}

TEST(MovieAvi, DamagedMoviesFailCleanlyOrRecoverTheirFrames)
{
    ScratchDir dir;
    const auto file = dir / "m.avi";
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(appendPictureToMovie(numberedPicture(n), file, 8, 1));
    const auto good = storage_test::readBytes(file);
    AviMovieReader r;
    ASSERT_TRUE(r.open(file));
    // The index begins where the frame data ends.
    const std::size_t idx = std::size_t(r.layout().moviDataEnd);

    // Broken index entries: the frames are found by walking the movie list.
    auto brokenIndex = good;
    // Index entries are 16 bytes each, starting 8 bytes after the index start. Byte 8 within each
    // entry lies in its offset field, so every offset is corrupted and the reader must find the
    // frames by walking the movie list.
    for (std::size_t i = idx + 8; i < brokenIndex.size(); i += 16)
        brokenIndex[i + 8] ^= 0x5A; // offsets
    storage_test::writeBytes(dir / "idx.avi", brokenIndex);
    ASSERT_TRUE(r.open(dir / "idx.avi"));
    EXPECT_TRUE(r.layout().indexRebuilt);
    EXPECT_EQ(frameNumbers(dir / "idx.avi"), range(0, 3));

    // Cut off in the middle of the last frame (a crash while appending): three frames remain,
    // and appending continues after them.
    const std::size_t frameChunk = 8 + 24 * 9;
    // Ends 50 bytes into the fourth frame, so frames 0..2 stay whole and the partial frame is
    // dropped.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(1248 + 3 * frameChunk + 50));
    storage_test::writeBytes(dir / "cut.avi", cut);
    EXPECT_EQ(frameNumbers(dir / "cut.avi"), range(0, 2));
    ASSERT_TRUE(appendPictureToMovie(numberedPicture(9), dir / "cut.avi", 8, 1));
    EXPECT_EQ(frameNumbers(dir / "cut.avi"), (std::vector<int>{0, 1, 2, 9}));

    // Truncated headers, wrong format, garbage: no movie.
    std::vector<std::vector<std::uint8_t>> bad;
    // Prefixes of increasing length, from empty to just short of the first frame; none of them may
    // be read as a movie.
    for (std::size_t n : {0, 11, 12, 100, 200, 1000, 1240})
        bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
    auto sixteenBit = good;
    // Writes 16 into a header byte; the reader only accepts 8-bit movies, so this file must be
    // refused.
    sixteenBit[172 + 14] = 16;
    bad.push_back(sixteenBit);
    auto hugeSize = good;
    for (std::size_t i = 104; i < 108; ++i)
        hugeSize[i] = 0xFF; // strh chunk size
    bad.push_back(hugeSize);
    for (std::size_t k = 0; k < bad.size(); ++k) {
        const auto f = dir / ("bad" + std::to_string(k) + ".avi");
        storage_test::writeBytes(f, bad[k]);
        EXPECT_FALSE(readMovieDescription(f)) << k;
        EXPECT_FALSE(r.open(f)) << k;
    }
    // A file that does not exist gives no description either.
    EXPECT_FALSE(readMovieDescription(dir / "missing.avi"));
}

TEST(MovieMerge, FourSides)
{
    storage::TDI8Bitmap target(200, 80), loaded(100, 50);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x)
            target.setPixel(x, y, 1);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            loaded.setPixel(x, y, 2);
    // The two colour tables differ at index 1; the merged picture keeps the target's.
    target.setColour(1, 0x0000FF);
    loaded.setColour(1, 0x00FF00);

    const auto bottom = mergePictures(target, loaded, MergeSide::Bottom);
    EXPECT_EQ(bottom.width(), 200);
    EXPECT_EQ(bottom.height(), 130);
    EXPECT_EQ(bottom.getColour(1), 0x0000FFu);
    EXPECT_EQ(bottom.getPixel(199, 79), 1);
    EXPECT_EQ(bottom.getPixel(99, 80), 2);
    EXPECT_EQ(bottom.getPixel(99, 129), 2);
    // Beside the narrower loaded picture, the area not covered by either picture is 0.
    for (int y = 80; y < 130; ++y)
        for (int x = 100; x < 200; ++x)
            ASSERT_EQ(bottom.getPixel(x, y), 0) << x << "," << y;

    struct Case {
        MergeSide side;
        int w, h;
        int lx, ly;
        int tx, ty;
        int zx, zy;
    };
    // lx,ly is a pixel of the loaded picture, tx,ty one of the target, and zx,zy one of the
    // uncovered area. For Right, the merge is 300 wide, loaded starts at x 200, and (250,50) lies
    // just below it.
    const Case cases[] = {
        {MergeSide::Right, 300, 80, 200, 49, 199, 79, 250, 50},
        {MergeSide::Left, 300, 80, 99, 0, 100, 79, 50, 60},
        {MergeSide::Top, 200, 130, 99, 49, 199, 50, 150, 10},
    };
    for (const auto& c : cases) {
        const auto m = mergePictures(target, loaded, c.side);
        EXPECT_EQ(m.width(), c.w);
        EXPECT_EQ(m.height(), c.h);
        EXPECT_EQ(m.getPixel(c.lx, c.ly), 2);
        EXPECT_EQ(m.getPixel(c.tx, c.ty), 1);
        EXPECT_EQ(m.getPixel(c.zx, c.zy), 0);
    }
    // The merged picture's name does not depend on the name of the picture it was merged into.
    EXPECT_EQ(mergedPictureName("/pics/D2_1200.png"), "Merged picture.png");
}

TEST(MovieAvi, ScheduleMovieNames)
{
    const std::filesystem::path movies = "/st/Movies";
    // Without the movies-folder switch, a schedule file keeps its own folder; with it, or for a
    // bare name, the movie goes into the movies folder.
    EXPECT_EQ(automovieFileForSchedule(movies, "/data/sat/meteo.x.avi", false), "/data/sat/meteo.avi");
    EXPECT_EQ(automovieFileForSchedule(movies, "/data/sat/meteo.avi", true), "/st/Movies/meteo.avi");
    EXPECT_EQ(automovieFileForSchedule(movies, "meteo", false), "/st/Movies/meteo.avi");
    // Movie files are compared without regard to letter case.
    EXPECT_TRUE(sameMovieFile("/a/D2.AVI", "/a/d2.avi"));
}

TEST(MoviePlayer, RateIntervalAndText)
{
    struct Case {
        int rate;
        int interval;
        const char* text;
    };
    // Rates of 0 or below play one picture every two seconds, shown as 1/2. The interval is 1000
    // divided by the rate, so 3 gives 333. Rates above 20 are held at 20.
    for (const Case& c : {Case{0, 2000, "1/2"}, Case{1, 1000, "1"}, Case{3, 333, "3"}, Case{8, 125, "8"},
                          Case{20, 50, "20"}, Case{25, 50, "20"}, Case{-4, 2000, "1/2"}}) {
        MoviePlayer p(5, c.rate, false, 0);
        EXPECT_EQ(p.intervalMs(), c.interval) << c.rate;
        EXPECT_EQ(p.rateText(), c.text) << c.rate;
    }
}

TEST(MoviePlayer, RepeatsAfterTheSecondToLastPictureOrStopsAtTheLast)
{
    // The positions the timer shows from the first picture on; -1 is the pause before the repeat.
    struct Case {
        int frames;
        bool repeat;
        std::vector<int> shown;
        bool playingAfter;
    };
    // With repeat on, the last picture is not shown: after the second-to-last one comes the pause,
    // then the first picture again. A single picture stops playing, and without repeat the player
    // stays on the last picture.
    for (const Case& c : {Case{4, true, {0, 1, 2, -1, 0, 1}, true}, Case{2, true, {0, -1, 0, -1}, true},
                          Case{1, true, {0, 0}, false}, Case{3, false, {0, 1, 2, 2, 2}, false}}) {
        // The pause before a repeat is the 2000 ms given here, which nextWaitMs reports while
        // rewinding.
        MoviePlayer p(c.frames, 8, c.repeat, 2000);
        p.play();
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            if (i > 0)
                p.step();
            const int want = c.shown[i];
            EXPECT_EQ(p.rewinding(), want < 0) << c.frames << " frames, step " << i;
            if (want < 0) {
                EXPECT_EQ(p.statusText(), "Rewinding...");
                EXPECT_EQ(p.nextWaitMs(), 2000);
            } else {
                EXPECT_EQ(p.position(), want) << c.frames << " frames, step " << i;
                EXPECT_EQ(p.statusText(), "Picture " + std::to_string(want + 1) + "/" + std::to_string(c.frames));
            }
        }
        EXPECT_EQ(p.playing(), c.playingAfter) << c.frames << " frames";
    }
}

TEST(MoviePlayer, StepButtonsWhilePaused)
{
    MoviePlayer p(4, 8, true, 0);
    p.play();
    // While playing, neither stepping nor deleting is allowed.
    EXPECT_FALSE(p.canGoForward()) << "no stepping while it plays";
    EXPECT_FALSE(p.canDelete());
    p.pause();
    EXPECT_FALSE(p.canGoBack());
    EXPECT_TRUE(p.canGoForward());
    p.last();
    EXPECT_EQ(p.position(), 3);
    EXPECT_FALSE(p.canGoForward());
    p.next();
    // next at the last picture stays there.
    EXPECT_EQ(p.position(), 3);
    p.previous();
    p.first();
    EXPECT_EQ(p.position(), 0);
    EXPECT_TRUE(p.canDelete());
    // A movie with one frame cannot lose it.
    EXPECT_FALSE(MoviePlayer(1, 8, true, 0).canDelete()) << "a movie keeps its last picture";
}

TEST(MovieFormats, TrimmedSortedOnceAndWrittenBack)
{
    StationConfig c;
    // Entries with blanks, empty strings and a duplicate differing only in case. The list is
    // trimmed, the empty entries are dropped, c03 is kept once in its first spelling, and the rest
    // are sorted without regard to case.
    const char* stored[] = {" D2", "", "c03 ", "A1", "   ", "C03", "ZZ"};
    for (std::size_t i = 0; i < std::size(stored); ++i)
        c.setStr(cfg::kMovieFormats + i * cfg::kMovieFormatSize, cfg::kMovieFormatCapacity, stored[i]);
    const auto list = movieFormatList(c);
    EXPECT_EQ(list, (std::vector<std::string>{"A1", "c03", "D2", "ZZ"}));
    // Storing trims and skips empty entries, so E4 and F5 fill the first two slots.
    storeMovieFormatList(c, {" E4 ", "", "F5"});
    EXPECT_EQ(c.str(cfg::kMovieFormats, cfg::kMovieFormatCapacity), "E4");
    EXPECT_EQ(c.str(cfg::kMovieFormats + cfg::kMovieFormatSize, cfg::kMovieFormatCapacity), "F5");
    EXPECT_EQ(movieFormatList(c), (std::vector<std::string>{"E4", "F5"}));
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i)
        many.push_back("F" + std::to_string(100 + i));
    storeMovieFormatList(c, many);
    // No more than 20 formats are stored, even when 25 are given.
    EXPECT_EQ(movieFormatList(c).size(), 20u);
}

TEST(MovieAssembly, PicturesBecomeFramesOfTheFirstPicturesSizeAndColours)
{
    ScratchDir dir;
    std::vector<std::filesystem::path> files;
    for (int n = 0; n < 3; ++n) {
        // Sizes 40x20, 60x30 and 80x40, with numbers 10, 11 and 12; only the second picture gets a
        // grey colour table.
        auto p = numberedPicture(10 + n, 40 + 20 * n, 20 + 10 * n);
        if (n == 1)
            p.setColours(storage::greyRamp());
        p.markAllWritten();
        files.push_back(dir / ("p" + std::to_string(n) + ".bmp"));
        ASSERT_TRUE(p.save(files.back()));
    }
    // A file that does not exist, put second, is reported as unreadable without stopping the
    // others.
    files.insert(files.begin() + 1, dir / "missing.png");
    const auto movie = dir / "new.avi";
    int calls = 0;
    const auto made = addPicturesToMovie(files, movie, 6, 2, [&](int done, int total) {
        ++calls;
        EXPECT_EQ(total, 4);
        return done > 0;
    });
    EXPECT_TRUE(made.written);
    EXPECT_EQ(made.appended, 3);
    EXPECT_EQ(made.unreadable, std::vector<std::filesystem::path>{dir / "missing.png"});
    // The progress callback runs once for each of the four files, the missing one included.
    EXPECT_EQ(calls, 4);
    const auto info = readMovieDescription(movie);
    ASSERT_TRUE(info);
    // The first picture's 40 by 20, halved by divisor 2, sets the frame size for all three frames.
    EXPECT_EQ(info->width, 20) << "the first picture divided by the resolution divisor";
    EXPECT_EQ(info->height, 10);
    EXPECT_EQ(info->rate, 6u);
    EXPECT_EQ(frameNumbers(movie), (std::vector<int>{10, 11, 12}));
    AviMovieReader r;
    ASSERT_TRUE(r.open(movie));
    // Frames keep the first picture's colours, not the grey table of the second.
    EXPECT_EQ(r.layout().colours, numberedPicture(0).colours()) << "the first picture's colour table";

    // Adding to an existing movie keeps its frame size and rate.
    const auto more = addPicturesToMovie({files[0]}, movie, 20, 1);
    EXPECT_EQ(more.appended, 1);
    EXPECT_EQ(readMovieDescription(movie)->frameCount, 4);
    EXPECT_EQ(readMovieDescription(movie)->width, 20);
    EXPECT_EQ(readMovieDescription(movie)->rate, 6u);
}
