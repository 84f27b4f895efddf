/*
 * Turns a split visible/infrared picture into RGB. colouriseNoaa first runs the palette editor's
 * gain step in split mode, which also crops to a given selection. It then pairs each left-half
 * pixel with the pixel half a width to its right and hands their green levels to noaaColour, which
 * mixes them per component.
 */
#include "fax/noaa_colour.h"

#include "core/numeric.h"
#include "fax/palette_editor.h"

#include <algorithm>
#include <cctype>

namespace tellur::fax {

namespace {

std::uint8_t mix(int v, int i, int balance)
{
    // Example: balance 165, V = 200, I = 100 gives 129.41 + 35.29 = 164.71, which rounds to 165.
    const double x = v * balance / 255.0 + i * (255 - balance) / 255.0;
    return std::uint8_t(std::clamp<std::int64_t>(roundHalfEven(x), 0, 255));
}

} // namespace

std::uint32_t noaaColour(int visible, int infrared, const NoaaColourSettings& s)
{
    return storage::rgb(mix(visible, infrared, s.redBalance), mix(visible, infrared, s.greenBalance),
                        mix(visible, infrared, s.blueBalance));
}

storage::RgbPicture colouriseNoaa(storage::TDI8Bitmap& picture, const NoaaColourSettings& s,
                                  std::optional<storage::PixelRect> selection)
{
    switch (s.gain) {
    case NoaaGain::Histogram:
        histogramEqualize(picture, true, selection);
        break;
    case NoaaGain::Stretch:
        stretchPalette(picture, true, selection);
        break;
    case NoaaGain::NoChange:
        if (selection)
            cropPicture(picture, *selection, true);
        break;
    }
    // With an odd width the last column is not used.
    const int half = picture.width() / 2;
    const int h = picture.fullHeight();
    storage::RgbPicture out(half, h);
    const storage::ColourTable colours = picture.colours();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = picture.row(y);
        auto dst = out.row(y);
        for (int x = 0; x < half; ++x) {
            // The channels are read through the colour table, so the gain step's new palette, not
            // the raw indices, sets the levels.
            const int v = storage::colourGreen(colours[row[x]]);
            const int i = storage::colourGreen(colours[row[x + half]]);
            dst[std::size_t(x)] = noaaColour(v, i, s);
        }
    }
    return out;
}

std::filesystem::path colourisedFileName(const std::filesystem::path& source)
{
    // Example: "sat.jpg" becomes "sat_color.JPG". A name with no extension ends in "_color.".
    std::string ext = source.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::filesystem::path out = source;
    out.replace_filename(source.stem().string() + "_color." + ext);
    return out;
}

} // namespace tellur::fax
