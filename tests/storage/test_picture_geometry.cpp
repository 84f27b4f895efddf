/*
 * Checks the zoom and mirror arithmetic that turns a drawn rectangle into a source area and its
 * top-down form, and how a picture is oriented and placed on a printed page.
 */
#include "storage/picture_geometry.h"

#include <gtest/gtest.h>

using namespace tellur::storage;

TEST(PictureGeometry, DrawSourceFollowsTheZoom)
{
    // The rectangle is scaled by 1.5: x 10 becomes 15, width 100 becomes 150, height 200 becomes
    // 300, and y is counted from the bottom as 400 − 1.5 × 220.
    const auto a = drawSourceArea(400, {10, 20, 110, 220}, 1.5);
    EXPECT_EQ(a.x, 15);
    EXPECT_EQ(a.y, 400 - 330);
    EXPECT_EQ(a.width, 150);
    EXPECT_EQ(a.height, 300);
    const auto t = toTopDown(a, 400);
    EXPECT_EQ(t.y, 30); // Trunc(1.5 × top)
    EXPECT_EQ(t.height, 300);
    EXPECT_FALSE(t.mirrorX || t.mirrorY);
    // A zero-sized rectangle still takes one pixel.
    const auto z = drawSourceArea(400, {5, 5, 5, 5}, 2.0);
    EXPECT_EQ(z.width, 1);
    EXPECT_EQ(z.height, 1);
}

TEST(PictureGeometry, MirroredDrawingTakesTheOppositeSide)
{
    // Mirrored in x, the area starts at the mirrored column 300 − 15 − 1 and has a negative width.
    const auto a = drawMirroredSourceArea(300, 400, {10, 20, 110, 220}, false, true, 1.5);
    EXPECT_EQ(a.x, 300 - 15 - 1);
    EXPECT_EQ(a.width, -150);
    const auto t = toTopDown(a, 400);
    EXPECT_TRUE(t.mirrorX);
    EXPECT_EQ(t.x, 135); // columns 135..284 mirror 15..164
    EXPECT_EQ(t.width, 150);
    const auto v = drawMirroredSourceArea(300, 400, {0, 0, 100, 100}, true, false, 1.0);
    EXPECT_EQ(v.y, 101);
    EXPECT_EQ(v.height, -100);
    const auto tv = toTopDown(v, 400);
    EXPECT_TRUE(tv.mirrorY);
    EXPECT_EQ(tv.y, 400 - 2 - 100);
}

TEST(PictureGeometry, PrintOrientationAndPlacement)
{
    EXPECT_EQ(automaticOrientation({0, 0, 800, 400}), PageOrientation::Landscape);
    EXPECT_EQ(automaticOrientation({0, 0, 400, 800}), PageOrientation::Portrait);
    EXPECT_EQ(automaticOrientation({0, 0, 500, 500}), PageOrientation::Landscape);
    // 950 is 95% of the page width; the height keeps the 2:1 ratio, and the offsets centre the
    // picture.
    const auto p = printPlacement({0, 0, 800, 400}, 1000, 1000);
    EXPECT_EQ(p.width, 950);
    EXPECT_EQ(p.height, 475);
    EXPECT_EQ(p.x, 25);
    EXPECT_EQ(p.y, 262); // 262.5 rounds to even
    EXPECT_EQ(printPlacement({0, 0, 700, 400}, 1097, 767).y, 86) << "85.74 rounds up";
    const auto e = printPlacement({0, 0, 0, 400}, 1000, 1000);
    EXPECT_EQ(e.width, 0);
}
