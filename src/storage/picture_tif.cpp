// TIF through libtiff. Strip-organised 1..8-bit palette and grey files are read as indices with
// their colour map; everything else goes through libtiff's RGBA reader.
#include "storage/picture_codecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tellur::storage::detail {

namespace {

// libtiff reports on stderr by default; failures here are reported by the return value.
void quietLibtiff()
{
    // The handlers are global to libtiff, so they are set once for the process; call_once keeps
    // concurrent first calls from racing.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Read cursor over a TIFF held in memory. pos may be moved past the end by memSeek.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<MemoryFile*>(h);
    // At or past the end, a read returns 0 bytes instead of failing.
    if (n <= 0 || m->pos >= m->bytes.size())
        return 0;
    // Clamps the copy to what remains: with 10 bytes left and n = 100, 10 bytes are copied and 10
    // is returned.
    const auto k = std::min<toff_t>(toff_t(n), m->bytes.size() - m->pos);
    std::memcpy(buf, m->bytes.data() + m->pos, k);
    m->pos += k;
    return tmsize_t(k);
}

tmsize_t memWrite(thandle_t, void*, tmsize_t)
{
    // The file is opened read-only, so every write attempt reports 0 bytes written.
    return 0;
}

toff_t memSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<MemoryFile*>(h);
    // SEEK_SET keeps base 0, making off an absolute position.
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = m->pos;
    else if (whence == SEEK_END)
        base = m->bytes.size();
    // Offsets are unsigned; a position past the end simply reads nothing.
    m->pos = base + off;
    return m->pos;
}

int memClose(thandle_t)
{
    // The bytes belong to the caller, so closing has nothing to free.
    return 0;
}
toff_t memSize(thandle_t h)
{
    return static_cast<MemoryFile*>(h)->bytes.size();
}
int memMap(thandle_t, void**, toff_t*)
{
    // Returning 0 tells libtiff no mapping is available, so it reads through memRead.
    return 0;
}
void memUnmap(thandle_t, void*, toff_t) {}

// The directory chain after the first picture, walked by its offsets: a chain that comes back to
// a directory it passed (or runs on without end) is damage worth a line, though only the first
// picture is read.
std::string directoryChainDamage(std::span<const std::uint8_t> b)
{
    // The caller has already checked that at least 8 bytes exist and that they start with II or
    // MM.
    const bool little = b[0] == 'I';
    // Reads an n-byte unsigned value at 'at' in the file's byte order. It returns nullopt when the
    // value would run past the end of the buffer.
    auto get = [&](std::uint64_t at, int n) -> std::optional<std::uint64_t> {
        if (at + std::uint64_t(n) > b.size())
            return std::nullopt;
        std::uint64_t v = 0;
        for (int k = 0; k < n; ++k)
            v |= std::uint64_t(b[at + std::uint64_t(little ? k : n - 1 - k)]) << (8 * k);
        return v;
    };
    const auto version = get(2, 2);
    // Version 43 marks BigTIFF, which uses 8-byte offsets and counts and 20-byte entries; anything
    // else is read with the classic 4, 2 and 12.
    const bool big = version && *version == 43;
    const int offsetBytes = big ? 8 : 4;
    const int countBytes = big ? 8 : 2;
    const int entryBytes = big ? 20 : 12;
    // The offset of the first directory sits right after the version field. The walk therefore
    // starts at the first directory, which also goes into seen.
    auto next = get(big ? 8 : 4, offsetBytes);
    std::set<std::uint64_t> seen;
    // More directories than this are no picture file this station reads.
    constexpr std::size_t kMaxDirectories = 4096;
    while (next && *next != 0) {
        // A directory offset already visited means the chain would never end.
        if (!seen.insert(*next).second)
            return "the TIFF directory chain loops back on itself: its first picture is read";
        if (seen.size() > kMaxDirectories)
            return "the TIFF directory chain runs on past " + std::to_string(kMaxDirectories) +
                   " directories: its first picture is read";
        // An unreadable count or next offset ends the walk quietly: truncation here is not
        // reported as damage.
        const auto count = get(*next, countBytes);
        if (!count)
            break;
        // The next offset follows the entries. For a classic directory at 8 with 10 entries, it is
        // read at 8 + 2 + 10 × 12 = 130.
        next = get(*next + std::uint64_t(countBytes) + *count * std::uint64_t(entryBytes), offsetBytes);
    }
    return {};
}

struct TiffCloser {
    // Lets TiffPtr close the handle on every return path.
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

} // namespace

std::optional<DecodedPicture> decodeTif(std::span<const std::uint8_t> bytes)
{
    // Only the two TIFF byte-order marks are accepted, which also gives directoryChainDamage the 8
    // bytes it reads.
    if (bytes.size() < 8 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
        return std::nullopt;
    quietLibtiff();
    MemoryFile mem{bytes, 0};
    // Mode "rm" opens read-only without memory mapping. mem is declared before tif, so tif is
    // closed before mem goes out of scope.
    TiffPtr tif(TIFFClientOpen("memory", "rm", &mem, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap));
    if (!tif)
        return std::nullopt;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, spp = 1, photometric = 0, compression = 1, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return std::nullopt;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Checked before any buffer sized from width and height is allocated.
    if (!sizeAcceptable(width, height) || !dataCanHold(std::int64_t(width) * height, bytes.size(), 20000))
        return std::nullopt;

    DecodedPicture d;
    d.width = int(width);
    d.height = int(height);
    d.damage = directoryChainDamage(bytes);
    // Bits per pixel in the file, for example 8 bits × 3 samples = 24.
    d.fileBits = bits * spp;
    d.fileCompression = compression;
    d.filePlanes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const std::size_t w = width;

    // Only single-sample strip files of 1, 2, 4 or 8 bits go through the scanline path.
    // TIFFReadScanline cannot read tiles, and other layouts are not one packed index per pixel.
    const bool indexedLayout = !TIFFIsTiled(tif.get()) && spp == 1 &&
                               (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
                               (photometric == PHOTOMETRIC_PALETTE || photometric == PHOTOMETRIC_MINISBLACK ||
                                photometric == PHOTOMETRIC_MINISWHITE);
    if (indexedLayout) {
        const int levels = 1 << bits;
        d.indexed = true;
        d.fileColours = levels;
        d.palette.fill(0);
        if (photometric == PHOTOMETRIC_PALETTE) {
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &r, &g, &b))
                return std::nullopt;
            // Some writers store 8-bit values in the 16-bit map.
            bool eightBit = true;
            for (int i = 0; i < levels; ++i)
                eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
            // A map whose values all fit in 8 bits is used as stored. Otherwise the high byte is
            // taken, so 65535 >> 8 = 255.
            const int shift = eightBit ? 0 : 8;
            for (int i = 0; i < levels; ++i)
                d.palette[std::size_t(i)] =
                    colourValue(std::uint8_t(r[i] >> shift), std::uint8_t(g[i] >> shift), std::uint8_t(b[i] >> shift));
        } else {
            for (int i = 0; i < levels; ++i) {
                // Spreads the levels evenly over 0..255: 2 bits (4 levels) gives 0, 85, 170, 255.
                // Min-is-white reverses this so that index 0 is white.
                int v = i * 255 / (levels - 1);
                if (photometric == PHOTOMETRIC_MINISWHITE)
                    v = 255 - v;
                d.palette[std::size_t(i)] = colourValue(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v));
            }
        }
        const tmsize_t scanline = TIFFScanlineSize(tif.get());
        // The scanline must at least hold the packed samples: 10 pixels of 1 bit need (10 + 7) / 8
        // = 2 bytes.
        if (scanline <= 0 || std::size_t(scanline) < (w * bits + 7) / 8)
            return std::nullopt;
        std::vector<std::uint8_t> line(static_cast<std::size_t>(scanline));
        d.indices.assign(w * height, 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            // A negative return is a read error and abandons the whole picture.
            if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
                return std::nullopt;
            std::uint8_t* out = d.indices.data() + w * y;
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t bit = x * bits;
                // Samples are packed from the high bit down. With 2 bits and x = 1, the bit offset
                // is 2, the shift 8 − 2 − 2 = 4 and the mask 3.
                out[x] = std::uint8_t((line[bit / 8] >> (8 - bits - int(bit % 8))) & (levels - 1));
            }
        }
        return d;
    }

    // libtiff reads a whole strip or tile at a time into a buffer of the size the file declares:
    // a damaged header can ask for a gigabyte to fill a picture of a few pixels.
    const std::uint64_t chunk = TIFFIsTiled(tif.get()) ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get());
    const std::uint64_t needed = std::uint64_t(w) * height * 4;
    // A 10 × 10 picture needs 400 bytes of raster, so a strip or tile larger than 16 × 400 + 1 MiB
    // is refused, as is a size of 0.
    if (chunk == 0 || chunk > 16 * needed + (std::uint64_t(1) << 20))
        return std::nullopt;
    std::vector<std::uint32_t> raster(w * height);
    // Rows come out top-down to match d.rgb. The final 0 lets the reader carry on past errors
    // rather than stop at the first one.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return std::nullopt;
    d.rgb.resize(raster.size());
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t p = raster[i];
        // Alpha is dropped; only red, green and blue go into the 0x00RRGGBB value.
        d.rgb[i] = rgb(std::uint8_t(TIFFGetR(p)), std::uint8_t(TIFFGetG(p)), std::uint8_t(TIFFGetB(p)));
    }
    return d;
}

namespace {

// Writes rows of samples; fillRow fills one row of TIFFScanlineSize bytes.
template <typename Fill>
bool writeRows(const std::filesystem::path& file, int width, int height, std::uint16_t bits, std::uint16_t spp,
               std::uint16_t photometric, TTiffCompression c, const ColourTable* palette, Fill fillRow)
{
    quietLibtiff();
    // A file that fails later is left partly written; the writeTif callers remove it through
    // finish.
    TiffPtr tif(TIFFOpen(file.c_str(), "w"));
    if (!tif)
        return false;
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t(tiffCompressionCode(c)));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // 768 = three 256-entry maps (red, green, blue), which libtiff takes as three pointers.
    std::vector<std::uint16_t> map(768);
    if (palette) {
        for (std::size_t i = 0; i < 256; ++i) {
            // × 257 widens 8 bits to the 16-bit map range: 255 × 257 = 65535 and 0 stays 0.
            map[i] = std::uint16_t(colourRed((*palette)[i]) * 257);
            map[256 + i] = std::uint16_t(colourGreen((*palette)[i]) * 257);
            map[512 + i] = std::uint16_t(colourBlue((*palette)[i]) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }
    // Set after the other tags, because libtiff sizes the default strip from the scanline those
    // tags describe.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    const tmsize_t scanline = TIFFScanlineSize(t);
    if (scanline <= 0)
        return false;
    std::vector<std::uint8_t> line(std::size_t(scanline), 0);
    for (int y = 0; y < height; ++y) {
        // Each row starts zeroed, so a fillRow that only sets bits, as writeBilevel does, leaves
        // the other pixels black.
        std::fill(line.begin(), line.end(), 0);
        fillRow(y, line.data());
        if (TIFFWriteScanline(t, line.data(), std::uint32_t(y), 0) < 0)
            return false;
    }
    // The directory holds the tags; without it the file cannot be read back.
    if (!TIFFWriteDirectory(t))
        return false;
    return true;
}

// CCITT holds black and white only: luminance at mid grey and above is white.
template <typename Luma> bool writeBilevel(const std::filesystem::path& file, int width, int height, Luma luma)
{
    // With min-is-black, a set bit is white.
    return writeRows(file, width, height, 1, 1, PHOTOMETRIC_MINISBLACK, TTiffCompression::sCCITT, nullptr,
                     [&](int y, std::uint8_t* out) {
                         for (int x = 0; x < width; ++x)
                             if (luma(x, y) >= 128)
                                 out[x / 8] |= std::uint8_t(0x80 >> (x % 8));
                     });
}

int luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // The weights sum to 100, so the result stays within 0..255: white gives 255 and mid grey
    // (128, 128, 128) gives 128, which writeBilevel turns into white.
    return (r * 30 + g * 59 + b * 11) / 100;
}

bool finish(const std::filesystem::path& file, bool ok)
{
    if (!ok) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing, so the caller still sees
        // false.
        std::filesystem::remove(file, ec);
    }
    return ok;
}

} // namespace

bool writeTif(const std::filesystem::path& file, const IndexedView& v, TTiffCompression c)
{
    if (c == TTiffCompression::sCCITT) {
        return finish(file, writeBilevel(file, v.width, v.height, [&](int x, int y) {
                          // Each index is looked up in the palette, and the result is thresholded
                          // on that colour's luminance.
                          const std::uint32_t col = (*v.palette)[v.row(y)[x]];
                          return luminance(colourRed(col), colourGreen(col), colourBlue(col));
                      }));
    }
    // Without CCITT, the indices are stored as 8-bit palette samples together with the full
    // 256-entry colour map.
    return finish(file, writeRows(file, v.width, v.height, 8, 1, PHOTOMETRIC_PALETTE, c, v.palette,
                                  [&](int y, std::uint8_t* out) { std::memcpy(out, v.row(y), std::size_t(v.width)); }));
}

bool writeTif(const std::filesystem::path& file, const RgbPicture& p, TTiffCompression c)
{
    if (c == TTiffCompression::sCCITT) {
        return finish(file, writeBilevel(file, p.width(), p.height(), [&](int x, int y) {
                          const std::uint32_t px = p.getPixel(x, y);
                          return luminance(rgbRed(px), rgbGreen(px), rgbBlue(px));
                      }));
    }
    return finish(
        file, writeRows(file, p.width(), p.height(), 8, 3, PHOTOMETRIC_RGB, c, nullptr, [&](int y, std::uint8_t* out) {
            for (std::uint32_t px : p.row(y)) {
                *out++ = rgbRed(px);
                *out++ = rgbGreen(px);
                *out++ = rgbBlue(px);
            }
        }));
}

} // namespace tellur::storage::detail
