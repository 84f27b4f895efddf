/*
 * These tests check an 8-bit palette bitmap. They cover its DIB header and stride padding, and
 * rows addressed top-down but stored bottom-up. They also check that access outside the picture
 * does nothing, the palette's byte order, compaction to the written band and back, and row
 * rotation, quarter turns and mask drawing.
 */
#include "storage/di8_bitmap.h"

#include "core/le_bytes.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace tellur;
using namespace tellur::storage;

TEST(DI8Bitmap, LayoutOfALargeFaxPicture)
{
    // A width of 1810 pads to a stride of 1812, and 1812 × 4200 = 7610400 image bytes. The
    // header's size adds the 40-byte info header and 256 × 4 palette bytes: 7610400 + 1064 =
    // 7611464.
    TDI8Bitmap p(1810, 4200);
    EXPECT_EQ(p.stride(), 1812);
    EXPECT_EQ(p.imageSize(), 7610400);
    EXPECT_EQ(p.header().size(), 7611464u);
    const auto h = p.header();
    EXPECT_EQ(readI32(h, 0), 40);
    EXPECT_EQ(readI32(h, 4), 1810);
    EXPECT_EQ(readI32(h, 8), 4200);
    EXPECT_EQ(readU16(h, 12), 1);
    EXPECT_EQ(readU16(h, 14), 8);
    EXPECT_EQ(readI32(h, 32), 256);
    // The default palette is a grey ramp, so index 77 (0x4D) is 0x4D4D4D.
    EXPECT_EQ(p.getColour(77), 0x4D4D4Du);
    EXPECT_FALSE(p.hasWrittenRows());
}

TEST(DI8Bitmap, RowsAreTopDownOverBottomUpStorage)
{
    TDI8Bitmap p(5, 3);
    const std::uint8_t line[5] = {1, 2, 3, 4, 5};
    // With a stride of 8, top row 0 is stored row 2, so its last pixel sits at offset 2 × 8 + 4 =
    // 20.
    p.storeRow(0, line);
    // Top row lives in the last stored row; the stride pads 5 to 8.
    EXPECT_EQ(p.pixels()[2 * 8 + 4], 5);
    EXPECT_EQ(p.getPixel(4, 0), 5);
    EXPECT_EQ(p.lowestWrittenRow(), 0);
    EXPECT_EQ(p.highestWrittenRow(), 0);
    p.storeRow(3, line); // outside: ignored
    p.storeRow(-1, line);
    EXPECT_EQ(p.highestWrittenRow(), 0);
    EXPECT_EQ(p.rowPointer(3), nullptr);
}

TEST(DI8Bitmap, PixelAccessOutsideThePicture)
{
    // Writes outside the picture are ignored, and reads outside it return 0.
    TDI8Bitmap p(10, 4);
    p.setPixel(0, 0, 9);
    p.setPixel(9, 3, 8);
    p.setPixel(-1, 0, 7);
    p.setPixel(10, 0, 7);
    p.setPixel(0, 4, 7);
    EXPECT_EQ(p.getPixel(0, 0), 9);
    EXPECT_EQ(p.getPixel(9, 3), 8);
    EXPECT_EQ(p.getPixel(-1, 0), 0);
    EXPECT_EQ(p.getPixel(10, 0), 0);
    EXPECT_EQ(p.getPixel(0, -1), 0);
    EXPECT_EQ(p.getPixel(0, 4), 0);
}

TEST(DI8Bitmap, ColoursAreRedInTheLowByte)
{
    TDI8Bitmap p(4, 4);
    // Palette entry 3 starts at 40 + 3 × 4 in the header, with blue first. Indexes past 255 read
    // as 0.
    p.setColour(3, 0x00112233); // blue 0x11, green 0x22, red 0x33
    EXPECT_EQ(p.getColour(3), 0x00112233u);
    const auto h = p.header();
    EXPECT_EQ(h[40 + 12 + 0], 0x11); // RGBQUAD order blue, green, red, reserved
    EXPECT_EQ(h[40 + 12 + 1], 0x22);
    EXPECT_EQ(h[40 + 12 + 2], 0x33);
    EXPECT_EQ(p.getColour(256), 0u);
}

TEST(DI8Bitmap, CompactMovesTheBandAndExpandRestoresIt)
{
    TDI8Bitmap p(6, 10);
    std::vector<std::uint8_t> line(6);
    for (int r = 3; r <= 5; ++r) {
        std::fill(line.begin(), line.end(), std::uint8_t(r * 10));
        p.storeRow(r, line);
    }
    // Only the written rows 3 to 5 are kept, so the height becomes 3 and the size 3 × 8. Because
    // storage is bottom-up, pixels()[0] holds row 5. Row numbers still refer to the full picture.
    p.compact();
    EXPECT_TRUE(p.isCompacted());
    EXPECT_EQ(p.height(), 3);
    EXPECT_EQ(p.imageSize(), 3 * 8);
    // Compacted DIB: bottom stored row is the band's last row.
    EXPECT_EQ(p.pixels()[0], 50);
    EXPECT_EQ(p.pixels()[2 * 8], 30);
    EXPECT_EQ(p.getPixel(0, 4), 40);
    p.compact(); // twice is harmless
    p.expand();
    EXPECT_EQ(p.height(), 10);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(p.getPixel(2, r), (r >= 3 && r <= 5) ? r * 10 : 0) << r;
    // Writing a row undoes a compaction first.
    p.compact();
    p.storeRow(9, line);
    EXPECT_FALSE(p.isCompacted());
    EXPECT_EQ(p.getPixel(0, 4), 40);
    EXPECT_EQ(p.highestWrittenRow(), 9);
    p.clear();
    EXPECT_FALSE(p.hasWrittenRows());
    EXPECT_EQ(p.getPixel(0, 4), 0);
}

TEST(DI8Bitmap, RotateRowsLeft)
{
    TDI8Bitmap p(5, 2);
    const std::uint8_t line[5] = {1, 2, 3, 4, 5};
    p.storeRow(0, line);
    p.storeRow(1, line);
    // Rotating row 0 onward left by three gives {4,5,1,2,3}. Starting at row 1 with two more
    // brings that row back to {1,...} while row 0 keeps 4.
    p.rotateRowsLeft(0, 3);
    for (int r = 0; r < 2; ++r) {
        const std::uint8_t* q = p.row(r);
        EXPECT_EQ(std::vector<int>(q, q + 5), (std::vector<int>{4, 5, 1, 2, 3}));
    }
    p.rotateRowsLeft(1, 2); // only the second row
    EXPECT_EQ(p.getPixel(0, 0), 4);
    EXPECT_EQ(p.getPixel(0, 1), 1);
}

TEST(DI8Bitmap, Rotate90RightSwapsSizesClockwise)
{
    TDI8Bitmap p(3, 2); // a b c / d e f
    const std::uint8_t top[3] = {1, 2, 3}, bottom[3] = {4, 5, 6};
    p.storeRow(0, top);
    p.storeRow(1, bottom);
    p.setColour(1, 0x123456);
    // After the turn, the width and height swap, and the stride is recomputed from the new width
    // of 2. The palette is untouched.
    p.rotate90Right();
    ASSERT_EQ(p.width(), 2);
    ASSERT_EQ(p.height(), 3);
    EXPECT_EQ(p.stride(), 4);
    // d a / e b / f c
    const int want[3][2] = {{4, 1}, {5, 2}, {6, 3}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(p.getPixel(x, y), want[y][x]) << x << "," << y;
    EXPECT_EQ(p.getColour(1), 0x123456u);
}

TEST(DI8Bitmap, DrawMaskOnlyWhenItFits)
{
    TextMask m;
    m.width = 3;
    m.height = 2;
    // Coverage of 128 or more paints the colour and 127 or less does not. The last argument, when
    // true, paints uncovered pixels with 0.
    m.coverage = {255, 0, 200, 0, 127, 128};
    TDI8Bitmap p(8, 4);
    p.setPixel(1, 1, 99);
    p.drawMask(m, 0, 0, 3, 2, 7, false);
    EXPECT_EQ(p.getPixel(0, 0), 7);
    EXPECT_EQ(p.getPixel(1, 0), 0);
    EXPECT_EQ(p.getPixel(2, 0), 7);
    EXPECT_EQ(p.getPixel(1, 1), 99); // unset, transparent
    EXPECT_EQ(p.getPixel(2, 1), 7);
    p.drawMask(m, 0, 0, 3, 2, 7, true);
    EXPECT_EQ(p.getPixel(1, 1), 0);
    // Would stick out right, below, left, or is larger than the mask: nothing drawn.
    TDI8Bitmap q(8, 4);
    // Drawing is refused when the mask would stick out right, below or left, or when the requested
    // size is wider than the mask.
    q.drawMask(m, 6, 0, 3, 2, 9, true);
    q.drawMask(m, 0, 3, 3, 2, 9, true);
    q.drawMask(m, -1, 0, 3, 2, 9, true);
    q.drawMask(m, 0, 0, 4, 2, 9, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(q.getPixel(x, y), 0);
}
