// The picture editor's processing: brightness and contrast per colour over a base picture, and
// the filters invert, denoise (FM-noise spikes), soften and sharpen. Pure functions on pictures.
#pragma once

#include "storage/rgb_picture.h"

#include <array>

namespace tellur::sstv {

// The "Modify" choice: which colours the sliders and filters act on.
enum class ColourChoice : int { All = 0, Red = 1, Green = 2, Blue = 3 };

inline constexpr int kAdjustmentLimit = 200;

// Brightness and contrast for all colours, red, green and blue (index = ColourChoice).
struct Adjustments {
    std::array<int, 4> brightness{};
    std::array<int, 4> contrast{};
    bool none() const { return brightness == std::array<int, 4>{} && contrast == std::array<int, 4>{}; }
    friend bool operator==(const Adjustments&, const Adjustments&) = default;
};

// A slider change: the value is stored (clamped to -200..200); a change of "All colors" moves
// red, green and blue by the same difference, each clamped.
void setBrightness(Adjustments& a, ColourChoice which, int value);
void setContrast(Adjustments& a, ColourChoice which, int value);

// One colour value with brightness b and contrast k:
// round((k x (2 if k < 0 else 1) / 100 + 1) x (value + b - 128) + 128), clamped to 0..255.
int adjustedValue(int value, int brightness, int contrast);
storage::RgbPicture adjusted(const storage::RgbPicture& base, const Adjustments& a);

// XOR with 0xFFFFFF, 0xFF0000, 0x00FF00 or 0x0000FF.
void invertPicture(storage::RgbPicture& picture, ColourChoice which);
// A colour value is a spike when it differs from the pixels above and below by more than they
// differ from each other, plus 20; a pixel with exactly one spiking colour (of those chosen) gets
// the mean of its neighbours in that colour. The first and last rows stay.
void denoisePicture(storage::RgbPicture& picture, ColourChoice which);
// Horizontal (left + 2 v + right) / 4; the first and last columns stay.
void softenPicture(storage::RgbPicture& picture);
// Horizontal (4 v - left - right) / 2, clamped; the first and last columns stay.
void sharpenPicture(storage::RgbPicture& picture);

} // namespace tellur::sstv
