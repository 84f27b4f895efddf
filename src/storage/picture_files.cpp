/*
 * Routes picture files by name to the per-format codecs and moves decoded data into the two
 * picture types. Reading loads the whole file, bounded in size, picks a decoder with
 * pictureFormatOf, then converts the DecodedPicture with toBitmap or toRgb. Writing encodes into a
 * temporary file that carries the target's extension and then puts it in place. A thread-local
 * chain of PixelLimitScope objects lets sizeAcceptable refuse pictures above a caller's pixel
 * limit. True-colour pictures saved at 1..8 bits, or as grey JPG, are first turned into an 8-bit
 * picture and go through the 8-bit writers.
 */
#include "storage/picture_files.h"

#include "core/bounded_read.h"
#include "core/durable_file.h"

#include "storage/picture_codecs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace tellur::storage {

namespace {
// Innermost live scope on this thread, or null when none; older scopes hang off it through
// m_outer.
thread_local PixelLimitScope* t_pixelLimit = nullptr;
}

// Pushes this scope onto the thread's chain, remembering the previous innermost one so the
// destructor can restore it.
PixelLimitScope::PixelLimitScope(std::int64_t maxPixels) : m_maxPixels(maxPixels), m_outer(t_pixelLimit)
{
    t_pixelLimit = this;
}

// Pops back to the outer scope, which keeps the chain right only because nested scopes end in
// reverse order of creation, as automatic objects do.
PixelLimitScope::~PixelLimitScope()
{
    t_pixelLimit = m_outer;
}

namespace detail {

// Shared size gate for decoders: fixed format-wide limits first, then the innermost
// PixelLimitScope, if any.
bool sizeAcceptable(std::int64_t width, std::int64_t height)
{
    // The side checks come first and && stops early, so the product is only formed once both sides
    // are at most 32767, about 1.07 billion at most. Failing these fixed limits does not mark any
    // scope as refused.
    if (!(width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
          width * height <= kMaxPicturePixels))
        return false;
    // With a scope of 1,000,000 pixels, a 2000 × 1000 picture (2,000,000) is refused and the scope
    // records it for refusedLarger().
    if (t_pixelLimit && width * height > t_pixelLimit->m_maxPixels) {
        t_pixelLimit->m_refused = true;
        return false;
    }
    return true;
}

} // namespace detail

namespace {

// Last n characters of the file name, upper-cased; a shorter name is used whole. No dot is
// required, so a name ending in "bmp" without one still gives "BMP".
std::string upperTail(const std::filesystem::path& file, std::size_t n)
{
    std::string s = file.filename().string();
    if (s.size() > n)
        s = s.substr(s.size() - n);
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& file)
{
    // Unknown names are turned away before any disk read, so readPicture on such a file fails
    // without touching it.
    if (pictureFormatOf(file) == PictureFormat::Unknown)
        return std::nullopt; // no reader would take it: nothing to read
    return readFileAtMost<std::vector<std::uint8_t>>(file, kMaxPictureFileBytes);
}

bool writeWholeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    // Encoders return an empty vector on failure, so an empty buffer is treated as a failed encode
    // rather than written as a zero-byte file.
    if (bytes.empty())
        return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // The stream state is checked after close so that a failure while flushing is caught too; the
    // partial file is then removed.
    if (!out) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return false;
    }
    return true;
}

// Index of the nearest of `levels` evenly spaced steps over 0..255, rounded to nearest. Example: v
// = 200, levels = 6 gives (1000 + 127) / 255 = 4, the step with value 204.
std::uint8_t nearestLevel(std::uint8_t v, int levels)
{
    return std::uint8_t((v * (levels - 1) + 127) / 255);
}

// The view only borrows: it points at the bitmap's pixels and at `table`, so both must outlive
// every use of it.
detail::IndexedView viewOf(const TDI8Bitmap& p, const ColourTable& table)
{
    detail::IndexedView v;
    v.width = p.width();
    v.height = p.height();
    v.palette = &table;
    v.bottomUpPixels = p.pixels();
    v.stride = p.stride();
    return v;
}

} // namespace

// Example: "photo.jpeg" has tail "PEG", which matches nothing, but its five-character tail ".JPEG"
// makes it Jpg.
PictureFormat pictureFormatOf(const std::filesystem::path& file)
{
    const std::string ext = upperTail(file, 3);
    if (ext == "BMP")
        return PictureFormat::Bmp;
    if (ext == "PCX")
        return PictureFormat::Pcx;
    if (ext == "PNG")
        return PictureFormat::Png;
    if (ext == "JPG" || upperTail(file, 5) == ".JPEG")
        return PictureFormat::Jpg;
    if (ext == "TIF" || upperTail(file, 5) == ".TIFF")
        return PictureFormat::Tif;
    return PictureFormat::Unknown;
}

std::string_view pictureFormatText(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Bmp:
        return "BMP";
    case PictureFormat::Pcx:
        return "PCX";
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::Jpg:
        return "JPG";
    case PictureFormat::Tif:
        return "TIF";
    case PictureFormat::Unknown:
        break;
    }
    // Unknown, and any value not named above, gives the empty text.
    return "";
}

static std::string lowerText(PictureFormat format)
{
    std::string s(pictureFormatText(format));
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Example: Png gives "Reading png file failed".
std::string readFailureText(PictureFormat format)
{
    return "Reading " + lowerText(format) + " file failed";
}
std::string writeFailureText(PictureFormat format)
{
    return "Writing " + lowerText(format) + " file failed";
}

// Values of the TIFF Compression tag: 1 none, 2 CCITT modified Huffman, 5 LZW, 32773 PackBits; any
// other value falls back to 1.
int tiffCompressionCode(TTiffCompression c)
{
    switch (c) {
    case TTiffCompression::sNONE:
        return 1;
    case TTiffCompression::sCCITT:
        return 2;
    case TTiffCompression::sLZW:
        return 5;
    case TTiffCompression::sPACKBITS:
        return 32773;
    }
    return 1;
}

int loadBits(TLoadResolution r)
{
    // Indexed by the enumerator's position, so the array needs exactly one entry per enumerator,
    // in declaration order (six here, seven in saveBits).
    static constexpr int kBits[] = {0, 1, 4, 8, 24, 24};
    return kBits[static_cast<int>(r)];
}

int saveBits(TSaveResolution r)
{
    static constexpr int kBits[] = {0, 1, 4, 8, 24, 8, 24};
    return kBits[static_cast<int>(r)];
}

bool jpegWritesGrey(TSaveResolution r)
{
    return r == TSaveResolution::sMonoChrome || r == TSaveResolution::sJpegGray;
}

// Unknown formats, and any value outside the switch, yield nullopt without looking at the bytes.
std::optional<DecodedPicture> decodePicture(PictureFormat format, std::span<const std::uint8_t> bytes)
{
    switch (format) {
    case PictureFormat::Bmp:
        return detail::decodeBmp(bytes);
    case PictureFormat::Pcx:
        return detail::decodePcx(bytes);
    case PictureFormat::Png:
        return detail::decodePng(bytes);
    case PictureFormat::Jpg:
        return detail::decodeJpg(bytes);
    case PictureFormat::Tif:
        return detail::decodeTif(bytes);
    case PictureFormat::Unknown:
        break;
    }
    return std::nullopt;
}

// The output is resized first; the indexed case copies each top-down row of width bytes straight
// into the bitmap's row.
void toBitmap(const DecodedPicture& d, TDI8Bitmap& out)
{
    out.resize(d.width, d.height);
    const std::size_t w = std::size_t(d.width);
    if (d.indexed) {
        out.setColours(d.palette);
        for (int y = 0; y < d.height; ++y)
            std::copy_n(d.indices.data() + w * std::size_t(y), w, out.rowPointer(y));
        out.resetWrittenBand();
        return;
    }
    // True colour into 8 bits: grey ramp, exact palette, or the colour cube.
    const bool grey = std::all_of(d.rgb.begin(), d.rgb.end(), [](std::uint32_t p) {
        return rgbRed(p) == rgbGreen(p) && rgbGreen(p) == rgbBlue(p);
    });
    if (grey) {
        out.setColours(greyRamp());
        for (int y = 0; y < d.height; ++y) {
            std::uint8_t* dst = out.rowPointer(y);
            for (std::size_t x = 0; x < w; ++x)
                dst[x] = rgbBlue(d.rgb[w * std::size_t(y) + x]);
        }
        out.resetWrittenBand();
        return;
    }
    // Gives each distinct colour the next index in order of first appearance. The size check runs
    // before each insert, so at most 257 entries are collected; 257 means "more than 256" and
    // sends the picture to the colour cube.
    std::unordered_map<std::uint32_t, std::uint8_t> exact;
    for (std::uint32_t p : d.rgb) {
        if (exact.size() > 256)
            break;
        exact.emplace(p, std::uint8_t(exact.size()));
    }
    ColourTable table{};
    // At exactly 256 colours the last index is 255; unused table entries keep their zero value.
    if (exact.size() <= 256) {
        for (auto [p, i] : exact)
            table[i] = colourValue(rgbRed(p), rgbGreen(p), rgbBlue(p));
        out.setColours(table);
        for (int y = 0; y < d.height; ++y) {
            std::uint8_t* dst = out.rowPointer(y);
            for (std::size_t x = 0; x < w; ++x)
                dst[x] = exact[d.rgb[w * std::size_t(y) + x]];
        }
        out.resetWrittenBand();
        return;
    }
    // 6 red × 7 green × 6 blue levels, laid out as r·42 + g·6 + b, use indices 0..251; entries
    // 252..255 stay zero.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                table[std::size_t(r * 42 + g * 6 + b)] =
                    colourValue(std::uint8_t(r * 51), std::uint8_t(g * 255 / 6), std::uint8_t(b * 51));
    out.setColours(table);
    for (int y = 0; y < d.height; ++y) {
        std::uint8_t* dst = out.rowPointer(y);
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t p = d.rgb[w * std::size_t(y) + x];
            // Example: (200, 100, 30) maps to levels r 4, g (600 + 127) / 255 = 2, b (150 + 127) /
            // 255 = 1, so index 4·42 + 2·6 + 1 = 181.
            dst[x] = std::uint8_t(nearestLevel(rgbRed(p), 6) * 42 + nearestLevel(rgbGreen(p), 7) * 6 +
                                  nearestLevel(rgbBlue(p), 6));
        }
    }
    out.resetWrittenBand();
}

// True colour is copied as is. Indexed data is expanded through the palette, whose 0x00BBGGRR
// values are repacked as 0x00RRGGBB.
void toRgb(const DecodedPicture& d, RgbPicture& out)
{
    out.resize(d.width, d.height);
    auto px = out.data();
    if (!d.indexed) {
        std::copy(d.rgb.begin(), d.rgb.end(), px.begin());
        return;
    }
    for (std::size_t i = 0; i < d.indices.size(); ++i) {
        const std::uint32_t c = d.palette[d.indices[i]];
        px[i] = rgb(colourRed(c), colourGreen(c), colourBlue(c));
    }
}

// An unknown extension, an unreadable or oversized file, or a decode failure all end in the same
// fallback. *damage is then cleared to empty.
bool readPicture(const std::filesystem::path& file, TDI8Bitmap& out, std::string* damage)
{
    const auto bytes = readWholeFile(file);
    std::optional<DecodedPicture> d;
    if (bytes)
        d = decodePicture(pictureFormatOf(file), *bytes);
    if (damage)
        *damage = d ? d->damage : std::string();
    // The grey ramp is set before the resize so the fallback picture has a known table whatever
    // the bitmap held before.
    if (!d) {
        out.setColours(greyRamp());
        out.resize(100, 100);
        return false;
    }
    toBitmap(*d, out);
    return true;
}

bool readPicture(const std::filesystem::path& file, RgbPicture& out, std::string* damage)
{
    const auto bytes = readWholeFile(file);
    std::optional<DecodedPicture> d;
    if (bytes)
        d = decodePicture(pictureFormatOf(file), *bytes);
    if (damage)
        *damage = d ? d->damage : std::string();
    if (!d) {
        out.resize(100, 100);
        return false;
    }
    toRgb(*d, out);
    return true;
}

namespace {

// Encodes into file, by the format its name gives.
bool encodePictureFile(const std::filesystem::path& file, const TDI8Bitmap& picture, const PictureSaveOptions& options)
{
    // The table is copied into a local because the view keeps only a pointer to it, which must
    // stay valid until the encoder returns.
    const ColourTable table = picture.colours();
    const detail::IndexedView v = viewOf(picture, table);
    // The writer is chosen again from the name; for a temporary file this works only because
    // writeThroughTemp appended the target's extension.
    switch (pictureFormatOf(file)) {
    case PictureFormat::Bmp:
        return writeWholeFile(file, detail::encodeBmp(v));
    case PictureFormat::Pcx:
        return writeWholeFile(file, detail::encodePcx(v));
    case PictureFormat::Png:
        return writeWholeFile(file, detail::encodePng(v));
    case PictureFormat::Jpg:
        return writeWholeFile(file, detail::encodeJpg(v, options.jpegQuality, options.jpegSmoothing));
    case PictureFormat::Tif:
        return detail::writeTif(file, v, options.tiffCompression);
    case PictureFormat::Unknown:
        break;
    }
    return false;
}

bool encodePictureFile(const std::filesystem::path& file, const RgbPicture& picture, const PictureSaveOptions& options)
{
    const PictureFormat format = pictureFormatOf(file);
    // Example: sColor16 gives 4 bits, which sends a BMP or PNG through the 8-bit path but a PCX or
    // TIF to the 24-bit writer. sColorVga (0 bits) and sAutoMatic (24) always write 24 bits.
    const int bits = saveBits(options.resolution);
    const bool eightBit = (format == PictureFormat::Pcx || format == PictureFormat::Tif)   ? bits == 8
                          : (format == PictureFormat::Bmp || format == PictureFormat::Png) ? bits >= 1 && bits <= 8
                                                                                           : false;
    const bool greyJpeg = format == PictureFormat::Jpg && jpegWritesGrey(options.resolution);
    if (eightBit || greyJpeg) {
        DecodedPicture d;
        d.width = picture.width();
        d.height = picture.height();
        d.rgb.assign(picture.data().begin(), picture.data().end());
        if (greyJpeg)
            for (auto& p : d.rgb) {
                // Integer luma with weights 30/59/11; pure red (255, 0, 0) becomes 7650 / 100 =
                // 76. After this every pixel is grey, so toBitmap picks the grey ramp and the
                // indexed JPG writer sees a grey table and writes one component.
                const auto g = std::uint8_t((rgbRed(p) * 30 + rgbGreen(p) * 59 + rgbBlue(p) * 11) / 100);
                p = rgb(g, g, g);
            }
        // The initial 1 × 1 size does not matter; toBitmap resizes the bitmap to the picture's
        // size.
        TDI8Bitmap b(1, 1);
        toBitmap(d, b);
        return encodePictureFile(file, b, options);
    }
    switch (format) {
    case PictureFormat::Bmp:
        return writeWholeFile(file, detail::encodeBmp(picture));
    case PictureFormat::Pcx:
        return writeWholeFile(file, detail::encodePcx(picture));
    case PictureFormat::Png:
        return writeWholeFile(file, detail::encodePng(picture));
    case PictureFormat::Jpg:
        return writeWholeFile(file, detail::encodeJpg(picture, options.jpegQuality, options.jpegSmoothing));
    case PictureFormat::Tif:
        return detail::writeTif(file, picture, options.tiffCompression);
    case PictureFormat::Unknown:
        break;
    }
    return false;
}

// The picture goes to a temporary file of its own (with the target's extension, which picks the
// writer), is flushed and then put in place: replacing the target, or as a new file under the
// first free name of target, "<stem>_2.<ext>", "<stem>_3.<ext>" ...
template <class Picture>
std::optional<std::filesystem::path> writeThroughTemp(const std::filesystem::path& file, const Picture& picture,
                                                      const PictureSaveOptions& options, bool replace)
{
    // The extension is appended, not substituted, so the temporary name still ends in the target's
    // extension and encodePictureFile picks the same writer.
    std::filesystem::path tmp = uniqueTempPath(file);
    tmp += file.extension();
    std::error_code ec;
    // A failed encode removes whatever partial temporary file exists, and the target is left
    // untouched.
    if (!encodePictureFile(tmp, picture, options)) {
        std::filesystem::remove(tmp, ec);
        return std::nullopt;
    }
    if (replace)
        return replaceWithTempFile(tmp, file) ? std::optional(file) : std::nullopt;
    return placeTempFileUnderFreeName(tmp, file);
}

} // namespace

bool writePicture(const std::filesystem::path& file, const TDI8Bitmap& picture, const PictureSaveOptions& options)
{
    return writeThroughTemp(file, picture, options, true).has_value();
}

bool writePicture(const std::filesystem::path& file, const RgbPicture& picture, const PictureSaveOptions& options)
{
    return writeThroughTemp(file, picture, options, true).has_value();
}

std::optional<std::filesystem::path> writeNewPicture(const std::filesystem::path& file, const TDI8Bitmap& picture,
                                                     const PictureSaveOptions& options)
{
    return writeThroughTemp(file, picture, options, false);
}

std::optional<std::filesystem::path> writeNewPicture(const std::filesystem::path& file, const RgbPicture& picture,
                                                     const PictureSaveOptions& options)
{
    return writeThroughTemp(file, picture, options, false);
}

PictureDescription describePicture(const std::filesystem::path& file)
{
    PictureDescription desc;
    // Stays "ERR" with every number at its -1 default unless both reading and decoding succeed.
    desc.format = "ERR";
    const PictureFormat format = pictureFormatOf(file);
    const auto bytes = readWholeFile(file);
    if (!bytes)
        return desc;
    const auto d = decodePicture(format, *bytes);
    if (!d)
        return desc;
    desc.format = std::string(pictureFormatText(format));
    desc.width = d->width;
    desc.height = d->height;
    desc.bits = d->fileBits;
    desc.compression = d->fileCompression;
    desc.planes = d->filePlanes;
    desc.colours = d->fileColours;
    // The size is that of the bytes read, which equals the file size because larger files are not
    // read at all.
    desc.size = std::int64_t(bytes->size());
    return desc;
}

bool TDI8Bitmap::load(const std::filesystem::path& file)
{
    return readPicture(file, *this);
}

bool TDI8Bitmap::save(const std::filesystem::path& file)
{
    return saveAsNew(file, true).has_value();
}

std::optional<std::filesystem::path> TDI8Bitmap::saveAsNew(const std::filesystem::path& file, bool replace)
{
    // The bitmap is compacted for the write and expanded again afterwards on both success and
    // failure, so it is left in its expanded form either way.
    compact();
    // Only the JPG settings come from the bitmap; TIFF compression and resolution keep their
    // defaults.
    PictureSaveOptions options;
    options.jpegQuality = jpegQuality;
    options.jpegSmoothing = jpegSmoothing;
    auto placed = writeThroughTemp(file, *this, options, replace);
    expand();
    return placed;
}

bool RgbPicture::load(const std::filesystem::path& file)
{
    return readPicture(file, *this);
}

bool RgbPicture::save(const std::filesystem::path& file, int jpegQuality, int jpegSmoothing) const
{
    PictureSaveOptions options;
    options.jpegQuality = jpegQuality;
    options.jpegSmoothing = jpegSmoothing;
    return writePicture(file, *this, options);
}

} // namespace tellur::storage
