/*
 * Works out where a source picture lands inside a target picture, copies it there by bilinear
 * scaling, and prepares the identification a picture is stamped with. fitPlacement yields a source
 * and a target rectangle; fitPicture clears the target and passes both rectangles to scaleInto.
 * headerBandRows decides how many top rows the placement keeps free, and fitForEditor combines
 * these for a new editor picture, stamping the identification into that band when one is kept.
 * identificationStamp and loadIdentification read the stamp settings from the station
 * configuration and, for a user header, load its picture from the masks folder.
 */
#include "sstv/picture_fit.h"

#include <algorithm>

namespace tellur::sstv {

int headerBandRows(bool sizeToFit, IdentificationChoice choice, bool thumbnail)
{
    // Only the two header choices reserve the band; every other choice gets 0 rows, as do
    // thumbnails and letterboxed fits.
    const bool header = choice == IdentificationChoice::CallSignInHeader || choice == IdentificationChoice::UserHeader;
    return !thumbnail && sizeToFit && header ? kHeaderBandRows : 0;
}

FitPlacement fitPlacement(int sw, int sh, int tw, int th, bool sizeToFit, int band)
{
    // Sizes of at least 1 keep the aspect divisions below from dividing by zero on an empty
    // source.
    sw = std::max(sw, 1);
    sh = std::max(sh, 1);
    // The area is at least 1 row high even when the band fills the target, so the ratios stay
    // finite.
    const int ah = std::max(th - band, 1); // the area below the band
    FitPlacement p;
    p.source = {0, 0, sw, sh};
    p.target = {0, band, tw, ah};
    if (!sizeToFit) {
        // Letterbox: a source wider than the area takes the full width, centred vertically.
        // Example: 640x480 into 320x256 with no band: 1.333 > 1.25, so h = 320*480/640 = 240 and
        // the target starts at row 8.
        if (double(sw) / sh > double(tw) / ah) {
            const int h = std::max(static_cast<int>(double(tw) * sh / sw), 1);
            p.target = {0, band + (ah - h) / 2, tw, h};
        } else {
            // A source narrower than the area takes its full height, centred horizontally.
            const int w = std::max(static_cast<int>(double(ah) * sw / sh), 1);
            p.target = {(tw - w) / 2, band, w, ah};
        }
        return p;
    }
    // x compares the height/width ratios of source and whole target; within 20% either way the
    // source is stretched unchanged over the area below the band. Example: 640x480 into 320x256
    // gives 0.75/0.8 = 0.9375, so it is stretched.
    const double x = (double(sh) / sw) / (double(th) / tw);
    if (x > 0.8 && x < 1.2)
        return p;
    // Otherwise it is cropped to the area's proportions. Example: 1600x480 into 320x256, no band:
    // x = 0.375, so a centred strip w = 320*480/256 = 600 columns wide starting at column 500 is
    // taken.
    if (double(sw) / sh > double(tw) / ah) {
        const int w = std::clamp(static_cast<int>(double(tw) * sh / ah), 1, sw);
        p.source = {(sw - w) / 2, 0, w, sh};
    } else {
        // A source too tall keeps a centred band of full-width rows instead, clamped to 1..sh
        // rows.
        const int h = std::clamp(static_cast<int>(double(ah) * sw / tw), 1, sh);
        p.source = {0, (sh - h) / 2, sw, h};
    }
    return p;
}

void scaleInto(const storage::RgbPicture& src, const PictureRect& from, storage::RgbPicture& dst, const PictureRect& to)
{
    // An empty rectangle on either side draws nothing.
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0)
        return;
    auto channel = [&](int x, int y, int shift) { return double((src.getPixel(x, y) >> shift) & 255); };
    for (int y = 0; y < to.height; ++y) {
        // Pixel centres are mapped onto each other and clamped so the edges repeat border pixels.
        // Example: 480 source rows onto 240: target row 0 gives sy = 0.5*2 - 0.5 = 0.5, half of
        // source row 0 and half of row 1.
        const double sy = std::clamp((y + 0.5) * from.height / to.height - 0.5, 0.0, double(from.height - 1));
        const int y0 = static_cast<int>(sy);
        // On the last row y1 equals y0, so nothing is read below the rectangle.
        const int y1 = std::min(y0 + 1, from.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < to.width; ++x) {
            const double sx = std::clamp((x + 0.5) * from.width / to.width - 0.5, 0.0, double(from.width - 1));
            const int x0 = static_cast<int>(sx);
            const int x1 = std::min(x0 + 1, from.width - 1);
            const double fx = sx - x0;
            // Red, green and blue (bits 16, 8, 0) are interpolated separately; the bits above them
            // stay 0 in the output.
            std::uint32_t out = 0;
            for (int shift : {16, 8, 0}) {
                const double v = (channel(from.x + x0, from.y + y0, shift) * (1 - fx) +
                                  channel(from.x + x1, from.y + y0, shift) * fx) *
                                     (1 - fy) +
                                 (channel(from.x + x0, from.y + y1, shift) * (1 - fx) +
                                  channel(from.x + x1, from.y + y1, shift) * fx) *
                                     fy;
                // Adding 0.5 before the conversion rounds to the nearest value.
                out |= std::uint32_t(std::clamp(v + 0.5, 0.0, 255.0)) << shift;
            }
            dst.setPixel(to.x + x, to.y + y, out);
        }
    }
}

void fitPicture(const storage::RgbPicture& source, storage::RgbPicture& target, bool sizeToFit, int bandRows)
{
    // Whatever lies outside the placement's target rectangle keeps this 0.
    std::fill(target.data().begin(), target.data().end(), 0u);
    const auto p = fitPlacement(source.width(), source.height(), target.width(), target.height(), sizeToFit, bandRows);
    scaleInto(source, p.source, target, p.target);
}

IdentificationStamp identificationStamp(const StationConfig& config)
{
    IdentificationStamp stamp;
    // The stored byte is clamped to 0..3 before it becomes an IdentificationChoice.
    stamp.choice = static_cast<IdentificationChoice>(std::clamp<int>(config.u8(cfg::kStampChoice), 0, 3));
    stamp.callSign = config.callsign();
    stamp.handle = config.handle();
    // Only the low 24 bits, the RGB value, are kept.
    stamp.handleColour = static_cast<std::uint32_t>(config.i32(cfg::kHandleColour)) & 0xFFFFFF;
    stamp.pictureText = config.str(cfg::kSentByText, 30);
    return stamp;
}

std::filesystem::path userHeaderFile(const std::filesystem::path& masksFolder, int columns)
{
    // Pictures of 500 columns or more use the 640 header file, narrower ones the 340 file.
    return masksFolder / (columns > 499 ? "User-header-640.bmp" : "User-header-340.bmp");
}

LoadedIdentification loadIdentification(const StationConfig& config, const std::filesystem::path& masksFolder,
                                        int columns)
{
    LoadedIdentification id;
    id.stamp = identificationStamp(config);
    if (id.stamp.choice == IdentificationChoice::UserHeader) {
        storage::RgbPicture header;
        // A failed load leaves userHeader empty, and the stamp then gets a null header pointer.
        if (header.load(userHeaderFile(masksFolder, columns)))
            id.userHeader = std::move(header);
    }
    // The stamp holds a raw pointer into id, so it is pointed at id's own header here.
    id.relink();
    return id;
}

storage::RgbPicture fitForEditor(const storage::RgbPicture& source, int row, bool sizeToFit,
                                 const IdentificationStamp& stamp, TextMaskRenderer* text)
{
    // A row outside the mode table is clamped to its first or last mode.
    const auto& mode = kSstvModes[static_cast<std::size_t>(std::clamp(row, 0, kSstvModeCount - 1))];
    storage::RgbPicture picture(mode.columns, mode.rows);
    const int band = headerBandRows(sizeToFit, stamp.choice, false);
    fitPicture(source, picture, sizeToFit, band);
    // Without a renderer the band reserved above stays black.
    if (band > 0 && text)
        stampIdentification(picture, stamp, *text);
    return picture;
}

} // namespace tellur::sstv
