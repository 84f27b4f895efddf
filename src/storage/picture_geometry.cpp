/*
 * Maps screen rectangles to picture areas in bottom-up DIB coordinates, turns those into top-down
 * rectangles for painting, and places a selection on a printed page. drawSourceArea scales a
 * screen rectangle by the zoom. drawMirroredSourceArea moves the origin to the far edge for each
 * flipped axis and negates that extent. toTopDown undoes the mirroring into positive extents and
 * flags. Scaled coordinates are truncated toward zero throughout.
 */
#include "storage/picture_geometry.h"

#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tellur::storage {

namespace {

// Truncates toward zero, so negative products move up toward zero rather than down.
int truncated(double v)
{
    return static_cast<int>(std::trunc(v));
}

} // namespace

DibSourceArea drawSourceArea(int pictureHeight, PixelRect screen, double zoom)
{
    DibSourceArea a;
    a.x = truncated(zoom * screen.left);
    // Example: height 400, zoom 2, screen {10, 0, 110, 50} gives x 20, y 400 − 100 = 300, width
    // 200, height 100.
    a.y = pictureHeight - truncated(zoom * screen.bottom);
    a.width = std::max(truncated(zoom * (screen.right - screen.left)), 1);
    a.height = std::max(truncated(zoom * (screen.bottom - screen.top)), 1);
    return a;
}

DibSourceArea drawMirroredSourceArea(int pictureWidth, int pictureHeight, PixelRect screen, bool flipVertical,
                                     bool flipHorizontal, double zoom)
{
    DibSourceArea a = drawSourceArea(pictureHeight, screen, zoom);
    if (flipHorizontal) {
        // The origin becomes the column mirrored from the left edge, with a negative width running
        // leftward from it.
        a.x = pictureWidth - truncated(zoom * screen.left) - 1;
        a.width = -a.width;
    }
    if (flipVertical) {
        a.y = truncated(zoom * (screen.bottom + 1));
        a.height = -a.height;
    }
    return a;
}

TopDownArea toTopDown(const DibSourceArea& a, int pictureHeight)
{
    TopDownArea t;
    t.mirrorX = a.width < 0;
    t.mirrorY = a.height < 0;
    t.width = std::abs(a.width);
    t.height = std::abs(a.height);
    // A mirrored run starts at x and goes |width| columns down; x 79 with width −20 starts at 79 −
    // 20 + 1 = 60, covering 60..79.
    t.x = t.mirrorX ? a.x + a.width + 1 : a.x;
    const int firstRowFromBottom = t.mirrorY ? a.y + a.height + 1 : a.y;
    // Example with height 100: y 10 and height −5 give bottom rows 6..10, so the first row from
    // the bottom is 6 and t.y = 100 − 6 − 5 = 89, top rows 89..93.
    t.y = pictureHeight - firstRowFromBottom - t.height;
    return t;
}

PageOrientation automaticOrientation(PixelRect s)
{
    // Equal width and height count as landscape.
    return std::abs(s.right - s.left) < std::abs(s.bottom - s.top) ? PageOrientation::Portrait
                                                                   : PageOrientation::Landscape;
}

PagePlacement printPlacement(PixelRect s, int pageWidth, int pageHeight)
{
    const int w = s.right - s.left;
    const int h = s.bottom - s.top;
    if (w <= 0 || h <= 0)
        return {};
    // Example: a 200 × 120 selection on a 1000 × 800 page gives f = min(4.75, 6.33) = 4.75, size
    // 950 × 570, offset (25, 115). The offsets use the unrounded scaled size.
    const double f = std::min(pageWidth * 0.95 / w, pageHeight * 0.95 / h);
    PagePlacement p;
    p.width = int(roundHalfEven(w * f));
    p.height = int(roundHalfEven(h * f));
    p.x = int(roundHalfEven((pageWidth - w * f) / 2));
    p.y = int(roundHalfEven((pageHeight - h * f) / 2));
    return p;
}

} // namespace tellur::storage
