// What the FAX picture window does to its picture, without the window: the selection in picture
// pixels, rotation, roll and stairstep repair, the pseudo 3-D effect, inverting, merging the
// window's zoom with the screen into a window size, the zoom lens steps and which dropped files
// open a picture window.
//
// Threading: free functions on the caller's picture (the picture window's, GUI thread).
#pragma once

#include "storage/di8_bitmap.h"
#include "storage/picture_geometry.h"

#include <filesystem>
#include <string_view>

namespace tellur::fax {

// A selection drawn on the view at zoom z (picture pixels per screen pixel) in picture pixels:
// left and top rounded, width and height truncated, each times z.
storage::PixelRect viewSelectionToPicture(storage::PixelRect view, double z);

// Rotate left: three quarter turns to the right.
void rotatePictureLeft(storage::TDI8Bitmap& picture);

// "Manual phasing": a click at view column x rotates every row left by Round(x × z).
void rollPicture(storage::TDI8Bitmap& picture, int viewX, double z);

// One drag step of the stairstep repair: every row from Round(startY × z) to the bottom rotates
// left by Round((startX − x) × z) (a negative amount wraps round the width).
void repairStep(storage::TDI8Bitmap& picture, int startViewX, int startViewY, int viewX, double z);

// The pixel offset asked for the 3-D effect: not a number gives 10, then clamped to 5..50.
int pseudo3dOffset(std::string_view answer);
// Bright pixels draw a streak upwards and slightly to the right: k = 256 div offset; a pixel of
// value e draws e div k − 1 pixels of its value at (x + j div 2, y − j).
void pseudo3d(storage::TDI8Bitmap& picture, int offset);

// Every colour-table entry XOR white: the picture shows as its negative.
void invertColours(storage::TDI8Bitmap& picture);

// The size of a picture window for the picture at zoom z: the picture plus the window's own
// width and height around it (12 and 63 for the classic layout), no wider than the screen less
// 16, no taller than the room below the main window (and then 16 wider for the scroll bar), at
// least 344 wide.
struct PictureWindowSize {
    int width = 0;
    int height = 0;
};
PictureWindowSize pictureWindowSize(int pictureWidth, int pictureHeight, double z, int screenWidth, int screenHeight,
                                    int mainWindowHeight, int chromeWidth = 12, int chromeHeight = 63);

// The zoom lens: one entry in (not beyond "4 : 1") or out (not beyond the last entry).
int lensZoomIndex(int index, bool zoomIn);
inline constexpr int kLensStartZoom = 7; // "1 : 1"

// Whether a dropped file opens a picture window: its last three characters, upper-cased, are
// one of PNG, JPG, PCX, BMP, TIF.
bool opensPictureWindow(const std::filesystem::path& file);

} // namespace tellur::fax
