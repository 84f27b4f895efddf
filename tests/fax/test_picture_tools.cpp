// The FAX picture window's picture operations, on small pictures whose every pixel is known.
#include "fax/picture_tools.h"

#include <gtest/gtest.h>

using namespace tellur;
using namespace tellur::fax;

namespace {

// Pixel (x, y) = 10 y + x: every pixel says where it came from.
storage::TDI8Bitmap numbered(int w, int h)
{
    storage::TDI8Bitmap p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, std::uint8_t(10 * y + x));
    return p;
}

// Copies one row into ints so a whole row can be compared with a list of numbers.
std::vector<int> row(const storage::TDI8Bitmap& p, int y)
{
    std::vector<int> r;
    for (int x = 0; x < p.width(); ++x)
        r.push_back(p.getPixel(x, y));
    return r;
}

} // namespace

TEST(PictureTools, SelectionOnTheViewBecomesPicturePixels)
{
    // Zoom 2: the view's (10, 10)-(110, 60) is 200 x 100 pixels from (20, 20).
    const auto r = viewSelectionToPicture({10, 10, 110, 60}, 2.0);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    // Corners round (ties to even), extents truncate.
    const auto s = viewSelectionToPicture({5, 7, 8, 9}, 1.5);
    EXPECT_EQ(s.left, 8);           // 7.5
    EXPECT_EQ(s.top, 10);           // 10.5
    EXPECT_EQ(s.right - s.left, 4); // 4.5
    EXPECT_EQ(s.bottom - s.top, 3);
}

TEST(PictureTools, RotationRollAndRepairMovePixelsWhereTheyBelong)
{
    storage::TDI8Bitmap left = numbered(8, 6);
    // An 8 × 6 picture becomes 6 × 8: row r reads column 7 − r from top to bottom.
    rotatePictureLeft(left);
    ASSERT_EQ(left.width(), 6);
    ASSERT_EQ(left.fullHeight(), 8);
    EXPECT_EQ(row(left, 0), (std::vector<int>{7, 17, 27, 37, 47, 57})) << "the right column is the top row";
    EXPECT_EQ(row(left, 7), (std::vector<int>{0, 10, 20, 30, 40, 50}));

    storage::TDI8Bitmap rolled = numbered(5, 3);
    // Each row turns left by amount × zoom: 3 at zoom 1 gives 3, 4, 0, 1, 2, and 1 at zoom 2
    // shifts by 2.
    rollPicture(rolled, 3, 1.0);
    EXPECT_EQ(row(rolled, 0), (std::vector<int>{3, 4, 0, 1, 2}));
    EXPECT_EQ(row(rolled, 2), (std::vector<int>{23, 24, 20, 21, 22}));
    storage::TDI8Bitmap rolledZoomed = numbered(5, 3);
    rollPicture(rolledZoomed, 1, 2.0);
    EXPECT_EQ(row(rolledZoomed, 1), (std::vector<int>{12, 13, 14, 10, 11}));

    // Dragging right from (4, 1) to (5, 1): rows 1.. move right by one (left by width - 1).
    storage::TDI8Bitmap repaired = numbered(5, 3);
    // The shift is the drag's end x minus its start x, applied from the start row down: 4 to 5
    // turns rows 1 and 2 right by one, and 3 to 1 turns row 2 left by two.
    repairStep(repaired, 4, 1, 5, 1.0);
    EXPECT_EQ(row(repaired, 0), (std::vector<int>{0, 1, 2, 3, 4})) << "rows above the start stay";
    EXPECT_EQ(row(repaired, 1), (std::vector<int>{14, 10, 11, 12, 13}));
    EXPECT_EQ(row(repaired, 2), (std::vector<int>{24, 20, 21, 22, 23}));
    storage::TDI8Bitmap back = numbered(5, 3);
    repairStep(back, 3, 2, 1, 1.0);
    EXPECT_EQ(row(back, 2), (std::vector<int>{22, 23, 24, 20, 21}));
}

TEST(PictureTools, PseudoThreeDStreaksBrightPixelsUpwards)
{
    struct Case {
        const char* answer;
        int offset;
    };
    // Empty or unreadable answers give 10, spaces around a number are ignored, 2 is raised to 5
    // and 99 is lowered to 50.
    for (const Case& c :
         {Case{"10", 10}, Case{"abc", 10}, Case{"", 10}, Case{"2", 5}, Case{"99", 50}, Case{" 20 ", 20}})
        EXPECT_EQ(pseudo3dOffset(c.answer), c.offset) << c.answer;

    storage::TDI8Bitmap p(8, 12);
    p.setPixel(2, 11, 255); // k = 25: 255 div 25 - 1 = 9 pixels
    p.setPixel(6, 11, 49);  // below 50: none
    pseudo3d(p, 10);
    // The streak climbs one row per pixel and moves one column right every two rows, from (2, 10)
    // to (6, 2).
    const int expected[][2] = {{2, 10}, {3, 9}, {3, 8}, {4, 7}, {4, 6}, {5, 5}, {5, 4}, {6, 3}, {6, 2}};
    int lit = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x)
            lit += p.getPixel(x, y) != 0;
    EXPECT_EQ(lit, 2 + 9);
    for (const auto& xy : expected)
        EXPECT_EQ(p.getPixel(xy[0], xy[1]), 255) << xy[0] << "," << xy[1];
    EXPECT_EQ(p.getPixel(6, 10), 0);
}

TEST(PictureTools, InvertingTwiceGivesTheColoursBack)
{
    storage::TDI8Bitmap p(4, 4);
    p.setColour(7, storage::colourValue(10, 200, 30));
    // Every table entry becomes 255 minus its value: black becomes white and (10, 200, 30) becomes
    // (245, 55, 225); a second inversion restores them.
    invertColours(p);
    EXPECT_EQ(p.getColour(0), storage::colourValue(255, 255, 255));
    EXPECT_EQ(p.getColour(7), storage::colourValue(245, 55, 225));
    invertColours(p);
    EXPECT_EQ(p.colours()[200], storage::colourValue(200, 200, 200));
    EXPECT_EQ(p.getColour(7), storage::colourValue(10, 200, 30));
}

TEST(PictureTools, WindowSizeLensAndDroppedFiles)
{
    // A 1810 x 2400 chart at 1 : 2 on a 1920 x 1080 screen below a 60 pixel main window.
    auto s = pictureWindowSize(1810, 2400, 2.0, 1920, 1080, 60);
    EXPECT_EQ(s.width, 905 + 12 + 16) << "too tall: the scroll bar's room is added";
    EXPECT_EQ(s.height, 1020);
    s = pictureWindowSize(400, 300, 2.0, 1920, 1080, 60);
    EXPECT_EQ(s.width, 344) << "never narrower";
    EXPECT_EQ(s.height, 150 + 63);
    // At zoom 1 a 4000-pixel-wide picture is limited to 1904 on a 1920 screen.
    s = pictureWindowSize(4000, 100, 1.0, 1920, 1080, 60);
    EXPECT_EQ(s.width, 1904);

    // Per its message, zooming in stops at index 1, the 4 : 1 step; zooming out from 9 gives 10,
    // while 17 stays 17.
    EXPECT_EQ(lensZoomIndex(kLensStartZoom, true), 6);
    EXPECT_EQ(lensZoomIndex(1, true), 1) << "not beyond 4 : 1";
    EXPECT_EQ(lensZoomIndex(17, false), 17);
    EXPECT_EQ(lensZoomIndex(9, false), 10);

    // Extensions are compared without regard to case and only the last one counts, so f.jpeg.JPG
    // opens while b.jpeg does not.
    for (const char* f : {"a.png", "b.JPG", "/x/c.Pcx", "d.bmp", "e.tif", "f.jpeg.JPG"})
        EXPECT_TRUE(opensPictureWindow(f)) << f;
    for (const char* f : {"a.gif", "b.jpeg", "c", "notes.txt"})
        EXPECT_FALSE(opensPictureWindow(f)) << f;
}
