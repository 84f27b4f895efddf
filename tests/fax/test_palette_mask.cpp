/*
 * Checks the station's file readers. Palette files are 768 bytes of red, green and blue per entry;
 * short, missing or excluded files fall back to the grey ramp, and damaged ones are described in
 * text. Masks are found by a format code in their file name and applied row by row to received
 * lines. A FIFO set where a palette, schedule file or movie should be must be refused rather than
 * read.
 */
#include "fax/avi_file.h"
#include "fax/fax_header.h"
#include "fax/mask.h"
#include "fax/palette_file.h"

#include "sim/fifo_in_place.h"
#include "storage/storage_test_util.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::fax;
using storage_test::ScratchDir;

TEST(PaletteFile, RoundTripAndTheCasesThatFallBackToGrey)
{
    ScratchDir dir;
    storage::ColourTable colours{};
    for (std::size_t i = 0; i < 256; ++i)
        colours[i] = storage::colourValue(std::uint8_t(i), std::uint8_t(i / 2), std::uint8_t(255 - i));
    // 256 entries of 3 bytes give exactly 768 bytes, with entry i at bytes 3i to 3i + 2; entry 1
    // is (1, 1 / 2 = 0, 254).
    ASSERT_TRUE(writePaletteFile(dir / "rain.pal", colours));
    EXPECT_EQ(std::filesystem::file_size(dir / "rain.pal"), 768u);
    const auto bytes = storage_test::readBytes(dir / "rain.pal");
    EXPECT_EQ(bytes[3], 1); // entry 1: red, green, blue
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 254);

    auto r = readPaletteFile(dir / "rain.pal");
    EXPECT_TRUE(r.fromFile);
    EXPECT_EQ(r.colours, colours);

    // One byte short of a palette; standard.pal and the .sch copy hold the very bytes that read
    // fine as rain.pal, so their names or extension alone make them fall back.
    storage_test::writeBytes(dir / "short.pal", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
    std::filesystem::copy_file(dir / "rain.pal", dir / "standard.pal");
    std::filesystem::copy_file(dir / "rain.pal", dir / "rain.sch");
    for (const char* name : {"short.pal", "standard.pal", "rain.sch", "missing.pal"}) {
        r = readPaletteFile(dir / name);
        EXPECT_FALSE(r.fromFile) << name;
        EXPECT_EQ(r.colours, storage::greyRamp()) << name;
    }
    // A file that is there but no palette is named; one that is simply absent is not.
    auto longer = bytes;
    longer.resize(1000, 7);
    storage_test::writeBytes(dir / "long.pal", longer);
    // Only files that exist but have the wrong size get a message; a short file gives the grey
    // ramp, while a long one is cut to its first 768 bytes.
    const std::pair<const char*, std::string> damages[] = {
        {"rain.pal", ""},
        {"missing.pal", ""},
        {"standard.pal", ""},
        {"short.pal", "palette short.pal holds 767 bytes, not 768: the grey ramp is used"},
        {"long.pal", "palette long.pal holds 1000 bytes, not 768: its first 768 are used"},
    };
    for (const auto& [name, damage] : damages)
        EXPECT_EQ(readPaletteFile(dir / name).damage, damage) << name;
    EXPECT_EQ(readPaletteFile(dir / "long.pal").colours, colours);

    storage::ColourTable receiver{};
    storage::TDI8Bitmap picture(10, 10);
    // A good file sets both the receiver's table and the picture's colours; a failed one leaves
    // the receiver on the grey ramp and writes a message naming the file.
    EXPECT_TRUE(loadPalette(dir.path(), "rain.pal", receiver, &picture));
    EXPECT_EQ(receiver, colours);
    EXPECT_EQ(picture.colours(), colours);
    std::string damage;
    EXPECT_FALSE(loadPalette(dir.path(), "short.pal", receiver, nullptr, &damage));
    EXPECT_EQ(receiver, storage::greyRamp());
    EXPECT_NE(damage.find("short.pal"), std::string::npos);
}

TEST(PaletteMask, CodeMatching)
{
    struct Case {
        const char* mask;
        const char* format;
        bool want;
    };
    // An underscore matches any character and letters compare without regard to case; the
    // three-character mask and the all-underscore mask matched nothing here.
    const Case cases[] = {
        {"_2__", "D2", true},  {"_2__", "E2x", true},  {"_2__", "M2", false}, {"_2__", "d2", true},
        {"D2__", "d2", true},  {"D3__", "D2", false},  {"M___", "M2", true},  {"____", "xm", false},
        {"__X_", "AB", false}, {"AB__", "ABCD", true}, {"ABC", "ABC", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskCodeMatches(c.mask, c.format), c.want) << c.mask << " / " << c.format;
}

TEST(PaletteMask, FindMaskTakesTheFirstMatchingName)
{
    ScratchDir dir;
    // Only one name fits D2: the .txt name has the wrong extension, MASK_2_ has a three-character
    // code, and MASK__2_ puts the 2 in the wrong place.
    for (const char* name : {"MASKD3__.BMP", "mask_2__.bmp", "MASK_2_.BMP", "MASKD2__.txt", "MASK__2_.BMP"})
        storage_test::writeBytes(dir / name, {0});
    EXPECT_EQ(findMask(dir.path(), "D2").filename(), "mask_2__.bmp");
    EXPECT_EQ(findMask(dir.path(), "D3").filename(), "MASKD3__.BMP");
    EXPECT_TRUE(findMask(dir.path(), "M2").empty());
    EXPECT_TRUE(findMask(dir / "nothing", "D2").empty());
}

TEST(PaletteMask, ApplyingAMaskRow)
{
    ScratchDir dir;
    storage::RgbPicture m(5, 2);
    const std::uint32_t row0[5] = {0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x808080};
    for (int x = 0; x < 5; ++x)
        m.setPixel(x, 0, row0[x]);
    // Row 1 is never set, so it stays black in the saved mask.
    ASSERT_TRUE(m.save(dir / "MASKD2__.BMP"));

    ReceiveMask mask;
    EXPECT_FALSE(mask.load(dir / "none.bmp"));
    EXPECT_FALSE(mask.isLoaded());
    ASSERT_TRUE(mask.load(dir / "MASKD2__.BMP"));
    ASSERT_TRUE(mask.isLoaded());

    std::vector<std::uint8_t> line{201, 201, 201, 201, 201, 77};
    // Mask colour 0x00FF00 sets 100 and 0x0000FF sets 228 whatever the signal; black and white
    // force 0 and 255, swapped when inverted; grey and columns beyond the mask's width keep the
    // signal.
    mask.applyToLine(line, 0, false);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{100, 228, 0, 255, 201, 77}));
    line = {201, 201, 201, 201, 201, 77};
    mask.applyToLine(line, 0, true);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{100, 228, 255, 0, 201, 77}));
    // Row 1 is black: the signal does not matter.
    line = {1, 99, 255};
    mask.applyToLine(line, 1, false);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{0, 0, 0}));
    // Rows outside the mask are left alone.
    line = {1, 2, 3};
    mask.applyToLine(line, 2, false);
    mask.applyToLine(line, -1, false);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{1, 2, 3}));
    mask.release();
    EXPECT_FALSE(mask.isLoaded());
}

// A FIFO in the place of a palette, a schedule-identification file or a movie is not opened
// for reading: the station would wait for a writer for ever. Each FIFO offers a well-formed file,
// so a reader that took it would be seen.
TEST(StationFiles, AFifoInAFilesPlaceIsNotRead)
{
    ScratchDir dir;
    storage::TDI8Bitmap picture(8, 4);
    picture.markAllWritten();
    AviWriter movie;
    // A real movie is made first so the FIFO can offer bytes that readMovieDescription accepts as
    // a file.
    ASSERT_TRUE(movie.create(dir / "made.avi", pictureFormat(picture), 1, 8, 4));
    ASSERT_TRUE(movie.addFrame(pictureFrame(picture)));
    ASSERT_TRUE(movie.finish());
    ASSERT_TRUE(readMovieDescription(dir / "made.avi").has_value());
    const auto aviBytes = storage_test::readBytes(dir / "made.avi");
    const double noon = 45306.5; // 2024-01-15 12:00

    struct Case {
        const char* file;
        std::string bytes;
        std::function<bool()> read; // whether the reader took the file
    };
    const Case cases[] = {
        {"rain.pal", std::string(768, '\x40'), [&] { return readPaletteFile(dir / "rain.pal").fromFile; }},
        {"Automatic", "1200D2  VIS        \r\n",
         [&] { return !readScheduleIdentification(dir.path(), "Automatic", noon).empty(); }},
        {"movie.avi", std::string(aviBytes.begin(), aviBytes.end()),
         [&] { return readMovieDescription(dir / "movie.avi").has_value(); }},
    };
    for (const auto& c : cases) {
        // Each FIFO holds well-formed content, so a reader that opened it would report the file as
        // taken instead of blocking unseen.
        test::FifoInPlace fifo(dir / c.file, c.bytes);
        ASSERT_TRUE(fifo.made()) << c.file;
        EXPECT_FALSE(c.read()) << c.file;
    }
}
