/*
 * Brightness and contrast adjustment and four pixel filters for the picture editor, on pixels
 * packed as red in bits 16-23, green 8-15 and blue 0-7. Slider values go through setAdjustment
 * into an Adjustments record; adjusted builds one 256-entry lookup table per colour from it and
 * maps each pixel of a copy of the base through them. The filters change a picture in place:
 * invert XORs a colour mask, denoise compares each pixel with the ones above and below, and soften
 * and sharpen run a three-tap kernel along each row through the shared horizontal helper.
 */
#include "sstv/picture_processing.h"

#include "core/numeric.h"

#include <algorithm>
#include <cstdlib>

namespace tellur::sstv {

namespace {

void setAdjustment(std::array<int, 4>& values, ColourChoice which, int value)
{
    const int v = std::clamp(value, -kAdjustmentLimit, kAdjustmentLimit);
    const auto i = static_cast<std::size_t>(which);
    // Example: All moves from 0 to 50 while red is 180: red becomes 200 after clamping, green and
    // blue go from 0 to 50.
    if (which == ColourChoice::All) {
        const int difference = v - values[0];
        for (std::size_t c = 1; c < 4; ++c)
            values[c] = std::clamp(values[c] + difference, -kAdjustmentLimit, kAdjustmentLimit);
    }
    // Stored last so the difference above is taken against the old All value.
    values[i] = v;
}

int channel(std::uint32_t p, int c)
{
    // Colour c is 0 red, 1 green or 2 blue, at shift 16, 8 or 0.
    return static_cast<int>((p >> (16 - 8 * c)) & 0xFF);
}

std::uint32_t withChannel(std::uint32_t p, int c, int v)
{
    const int shift = 16 - 8 * c;
    // Clamping keeps a kernel result outside 0..255 from spilling into the neighbouring colour.
    return (p & ~(0xFFu << shift)) | (std::uint32_t(std::clamp(v, 0, 255)) << shift);
}

// Colours 0 red, 1 green, 2 blue that a choice takes in.
bool chosen(ColourChoice which, int c)
{
    return which == ColourChoice::All || static_cast<int>(which) == c + 1;
}

template <typename Kernel> void horizontal(storage::RgbPicture& picture, Kernel kernel)
{
    const int w = picture.width();
    // A row narrower than 3 pixels has no interior pixel, so the picture stays as it is.
    if (w < 3)
        return;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(w));
    for (int y = 0; y < picture.height(); ++y) {
        auto out = picture.row(y);
        // Working from a copy of the row, each output pixel uses its unfiltered neighbours, not
        // ones already changed to its left.
        std::copy(out.begin(), out.end(), row.begin());
        for (int x = 1; x + 1 < w; ++x) {
            // Starting from 0, the filtered pixels lose any bits above the 24 colour bits.
            std::uint32_t p = 0;
            for (int c = 0; c < 3; ++c)
                p = withChannel(p, c,
                                kernel(channel(row[std::size_t(x - 1)], c), channel(row[std::size_t(x)], c),
                                       channel(row[std::size_t(x + 1)], c)));
            out[static_cast<std::size_t>(x)] = p;
        }
    }
}

} // namespace

void setBrightness(Adjustments& a, ColourChoice which, int value)
{
    setAdjustment(a.brightness, which, value);
}

void setContrast(Adjustments& a, ColourChoice which, int value)
{
    setAdjustment(a.contrast, which, value);
}

int adjustedValue(int value, int brightness, int contrast)
{
    // Negative contrast counts double. Example: value 100, brightness 20, contrast 50: factor 1.5,
    // so 1.5*(100 + 20 - 128) + 128 = 116; contrast -50 gives factor 0 and every value becomes
    // 128, and below -50 the factor turns negative and the scale flips.
    const double factor = contrast * (contrast < 0 ? 2.0 : 1.0) / 100.0 + 1.0;
    return static_cast<int>(
        std::clamp<std::int64_t>(roundHalfEven(factor * (value + brightness - 128) + 128.0), 0, 255));
}

storage::RgbPicture adjusted(const storage::RgbPicture& base, const Adjustments& a)
{
    storage::RgbPicture out = base;
    // All-zero adjustments return the plain copy without building tables.
    if (a.none())
        return out;
    // The tables read slots 1..3 only; the All slot reaches them through setAdjustment, which
    // moved the three colours with it.
    std::array<std::array<std::uint8_t, 256>, 3> table{};
    for (std::size_t c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            table[c][std::size_t(v)] =
                static_cast<std::uint8_t>(adjustedValue(v, a.brightness[c + 1], a.contrast[c + 1]));
    for (auto& p : out.data())
        p = storage::rgb(table[0][storage::rgbRed(p)], table[1][storage::rgbGreen(p)], table[2][storage::rgbBlue(p)]);
    return out;
}

void invertPicture(storage::RgbPicture& picture, ColourChoice which)
{
    static constexpr std::array<std::uint32_t, 4> kMasks = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    // which is the index into the masks: All flips all 24 bits, each colour only its own 8.
    const std::uint32_t mask = kMasks[static_cast<std::size_t>(which)];
    for (auto& p : picture.data())
        p ^= mask;
}

void denoisePicture(storage::RgbPicture& picture, ColourChoice which)
{
    // Reading from an unchanged copy keeps a repaired pixel from serving as the neighbour of the
    // next row.
    const storage::RgbPicture source = picture;
    for (int y = 1; y + 1 < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint32_t v = source.getPixel(x, y), above = source.getPixel(x, y - 1),
                                below = source.getPixel(x, y + 1);
            int spikes = 0, spiking = -1;
            for (int c = 0; c < 3; ++c) {
                if (!chosen(which, c))
                    continue;
                const int pv = channel(v, c), pa = channel(above, c), pb = channel(below, c);
                // Example: above 100, below 110 gives limit 30; a centre of 150 is a spike (50 and
                // 40 exceed 30), one of 130 is not.
                const int limit = std::abs(pa - pb) + 20;
                if (std::abs(pv - pa) > limit && std::abs(pv - pb) > limit) {
                    ++spikes;
                    spiking = c;
                }
            }
            // Pixels with two or three spiking colours are left alone.
            if (spikes == 1)
                picture.setPixel(x, y,
                                 withChannel(v, spiking, (channel(above, spiking) + channel(below, spiking)) >> 1));
        }
}

void softenPicture(storage::RgbPicture& picture)
{
    // Weights 1-2-1, and the shift by 2 divides by 4 rounding down.
    horizontal(picture, [](int l, int v, int r) { return (l + 2 * v + r) >> 2; });
}

void sharpenPicture(storage::RgbPicture& picture)
{
    // Example: flat 100, 100, 100 stays 100; a centre of 120 between 100s becomes (480 - 200)/2 =
    // 140.
    horizontal(picture, [](int l, int v, int r) { return std::clamp((4 * v - l - r) / 2, 0, 255); });
}

} // namespace tellur::sstv
