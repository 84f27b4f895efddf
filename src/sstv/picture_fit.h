// Fitting a picture into an SSTV picture or a thumbnail: the whole picture letterboxed, or, with
// "Stretch or crop pictures to match transmit aspect ratio", stretched when its aspect ratio is
// near the target's and cropped to it otherwise, below an optional band kept for the header.
// Threading: none; pure functions.
#pragma once

#include "core/station_config.h"
#include "sstv/sstv_transmitter.h"
#include "storage/rgb_picture.h"

#include <filesystem>
#include <optional>

namespace tellur::sstv {

inline constexpr int kHeaderBandRows = 16;

struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// Where a fit takes its pixels from and puts them.
struct FitPlacement {
    PictureRect source;
    PictureRect target;
    friend bool operator==(const FitPlacement&, const FitPlacement&) = default;
};

// The band left free for the identification header: only when stretching or cropping and the
// header carries the identification; never on thumbnails.
int headerBandRows(bool sizeToFit, IdentificationChoice choice, bool thumbnail);

FitPlacement fitPlacement(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, bool sizeToFit,
                          int bandRows);

// Fills the target black and draws the source as fitPlacement says.
void fitPicture(const storage::RgbPicture& source, storage::RgbPicture& target, bool sizeToFit, int bandRows);

// Bilinear scaling of a source rectangle onto a target rectangle.
void scaleInto(const storage::RgbPicture& source, const PictureRect& from, storage::RgbPicture& target,
               const PictureRect& to);

// The identification the transmitter and the catalog stamp, as the configuration sets it up; the
// user header picture is the caller's to load (userHeaderFile names it).
IdentificationStamp identificationStamp(const StationConfig& config);
std::filesystem::path userHeaderFile(const std::filesystem::path& masksFolder, int columns);

// The configured identification with its user header picture loaded when that is the choice
// (and readable). Copies keep pointing at their own header.
struct LoadedIdentification {
    IdentificationStamp stamp;
    std::optional<storage::RgbPicture> userHeader;
    LoadedIdentification() = default;
    LoadedIdentification(const LoadedIdentification& o) : stamp(o.stamp), userHeader(o.userHeader) { relink(); }
    LoadedIdentification& operator=(const LoadedIdentification& o)
    {
        stamp = o.stamp;
        userHeader = o.userHeader;
        relink();
        return *this;
    }
    void relink() { stamp.userHeader = userHeader ? &*userHeader : nullptr; }
};
LoadedIdentification loadIdentification(const StationConfig& config, const std::filesystem::path& masksFolder,
                                        int columns);

// A picture as a new editor of a transmit mode receives it: fitted to the mode's size and, when
// stretching or cropping keeps a band for it, with the identification header stamped at once
// (text may be null: then the band stays black).
storage::RgbPicture fitForEditor(const storage::RgbPicture& source, int row, bool sizeToFit,
                                 const IdentificationStamp& stamp, TextMaskRenderer* text);

} // namespace tellur::sstv
