/*
 * Free functions that change the FAX picture window's picture or work out its geometry. View
 * coordinates become picture pixels by multiplying by the zoom z; offsets and positions are
 * rounded with roundHalfEven, while widths and heights are truncated. Rotation, roll and stairstep
 * repair come down to the bitmap's own quarter turn and row rotation. pictureWindowSize and
 * lensZoomIndex only compute numbers and do not touch any picture.
 */
#include "fax/picture_tools.h"

#include "core/numeric.h"
#include "fax/fax_assembly.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace tellur::fax {

namespace {
int rounded(double v)
{
    return static_cast<int>(roundHalfEven(v));
}
int truncated(double v)
{
    return static_cast<int>(std::trunc(v));
}
} // namespace

storage::PixelRect viewSelectionToPicture(storage::PixelRect view, double z)
{
    storage::PixelRect r;
    // Example: a view selection 10,20 to 110,70 at z = 2 gives left 20, top 40, right 20 + 200 =
    // 220 and bottom 40 + 100 = 140.
    r.left = rounded(view.left * z);
    r.top = rounded(view.top * z);
    // Width and height are truncated rather than rounded, so at z = 1.5 a 3-pixel-wide selection
    // becomes 4 pixels wide, not 5.
    r.right = r.left + truncated((view.right - view.left) * z);
    r.bottom = r.top + truncated((view.bottom - view.top) * z);
    return r;
}

void rotatePictureLeft(storage::TDI8Bitmap& picture)
{
    // Three right quarter turns give one left quarter turn, so only the bitmap's right rotation is
    // needed.
    for (int i = 0; i < 3; ++i)
        picture.rotate90Right();
}

void rollPicture(storage::TDI8Bitmap& picture, int viewX, double z)
{
    // Example: a click at view column 50 with z = 1.5 rotates every row left by 75 pixels.
    picture.rotateRowsLeft(0, rounded(viewX * z));
}

void repairStep(storage::TDI8Bitmap& picture, int startViewX, int startViewY, int viewX, double z)
{
    // Example: start 100, current x 80, z 2 gives a left rotation of 40. Current x 120 gives −40,
    // which becomes 960 on a 1000-pixel-wide picture, a shift of 40 to the right.
    int n = rounded((startViewX - viewX) * z);
    if (n < 0)
        n += picture.width();
    picture.rotateRowsLeft(rounded(startViewY * z), n);
}

int pseudo3dOffset(std::string_view answer)
{
    std::string s(answer);
    // Leading and trailing spaces and tabs are trimmed; an all-blank answer ends up empty, because
    // both finds return npos and npos + 1 wraps to 0.
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t") + 1);
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // An empty answer, "abc" or "12x" gives 10. " 70 " parses as 70 and is clamped to 50; "3" is
    // raised to 5.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        v = 10;
    return std::clamp(v, 5, 50);
}

void pseudo3d(storage::TDI8Bitmap& picture, int offset)
{
    // Example: offset 10 gives k = 25, so a pixel of 255 draws 255 / 25 − 1 = 9 streak pixels. Any
    // pixel below 2k draws none.
    const int k = 256 / std::clamp(offset, 1, 256);
    const int w = picture.width(), h = picture.fullHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t e = picture.getPixel(x, y);
            // The scan runs top to bottom and the streak goes upwards into rows that have already
            // been visited, so streak pixels are not themselves extended again.
            for (int j = 1; j < e / k; ++j)
                picture.setPixel(x + j / 2, y - j, e);
        }
}

void invertColours(storage::TDI8Bitmap& picture)
{
    for (int i = 0; i < 256; ++i)
        picture.setColour(i, picture.getColour(i) ^ 0xFFFFFFu);
}

PictureWindowSize pictureWindowSize(int pictureWidth, int pictureHeight, double z, int screenWidth, int screenHeight,
                                    int mainWindowHeight, int chromeWidth, int chromeHeight)
{
    PictureWindowSize s;
    // Example: a 2000-pixel-wide picture at z 2 with chrome 12 needs 1012, which fits a 1280
    // screen; at z 1 it needs 2012 and is cut to 1264.
    s.width = std::min(rounded(pictureWidth / z) + chromeWidth, screenWidth - 16);
    s.height = rounded(pictureHeight / z) + chromeHeight;
    const int room = screenHeight - mainWindowHeight;
    // When the window is too tall it takes the room below the main window, and 16 more pixels of
    // width make space for the vertical scroll bar.
    if (s.height > room) {
        s.height = room;
        s.width += 16;
    }
    s.width = std::max(s.width, 344);
    return s;
}

int lensZoomIndex(int index, bool zoomIn)
{
    // Zooming in moves to a lower index but stops at 1. Index 0 is the fit mode of the window,
    // which the lens never selects.
    index = validZoomIndex(index);
    if (zoomIn)
        return std::max(index - 1, 1);
    return std::min(index + 1, kZoomEntries - 1);
}

bool opensPictureWindow(const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    if (name.size() < 3)
        return false;
    // Only the last three characters count, so ".tiff" (IFF) or ".jpeg" (PEG) do not open a
    // picture window.
    std::string ext = name.substr(name.size() - 3);
    for (auto& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext == "PNG" || ext == "JPG" || ext == "PCX" || ext == "BMP" || ext == "TIF";
}

} // namespace tellur::fax
