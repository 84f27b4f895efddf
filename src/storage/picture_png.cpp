// PNG through libpng. Palette files keep palette and indices; grey files up to 8 bits become grey
// ramp indices; everything else is read as RGB (16 bits cut to 8, alpha dropped).
#include "storage/picture_codecs.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <memory>

namespace tellur::storage::detail {

namespace {

// Cursor over the whole PNG in memory; pos only moves forward and never passes the end of bytes.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    // libpng hands back the MemoryReader given to png_set_read_fn. Because pos never exceeds the
    // size, the subtraction cannot wrap. A short read calls png_error, which longjmps to the
    // setjmp in decodeInto instead of returning.
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > r->bytes.size() - r->pos)
        png_error(png, "truncated");
    std::memcpy(out, r->bytes.data() + r->pos, n);
    r->pos += n;
}

void writeToMemory(png_structp png, png_bytep data, png_size_t n)
{
    // Each chunk libpng produces is appended, so out grows into the complete file in order.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Output goes to a vector, so there is nothing to flush.
void flushNothing(png_structp) {}

// Warnings are dropped; errors still end in the longjmp to the setjmp handler.
void quietWarning(png_structp, png_const_charp) {}

// Everything touched after setjmp lives here, on the heap, so a longjmp loses nothing.
struct ReadState {
    MemoryReader reader;
    DecodedPicture d;
    std::vector<std::uint8_t> rowBuffer;
    // One pointer per row into rowBuffer, the form png_read_image expects.
    std::vector<png_bytep> rows;
};

bool decodeInto(ReadState& s)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Reached a second time, with a nonzero value, when libpng or png_error jumps back. The
    // structs are freed and false tells decodePng to return nullopt, discarding whatever was put
    // in ReadState.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    // Caps the memory libpng may allocate for a single ancillary chunk at 8 MiB.
    png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
    png_set_read_fn(png, &s.reader, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Deflate expands at most about 1032 times, and a pixel may be a single bit.
    if (!sizeAcceptable(width, height) || !dataCanHold(std::int64_t(width) * height, s.reader.bytes.size(), 9000))
        png_error(png, "size");
    DecodedPicture& d = s.d;
    d.width = int(width);
    d.height = int(height);
    d.fileCompression = png_get_compression_type(png, info);
    d.filePlanes = 1;
    const int channels = png_get_channels(png, info);
    // Bits per pixel as stored in the file, counted before any transform: 8-bit RGBA gives 8 × 4 =
    // 32, and a 4-bit palette file gives 4 × 1 = 4.
    d.fileBits = depth * channels;

    int bytesPerPixel = 3;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int n = 0;
        if (!png_get_PLTE(png, info, &pal, &n) || n < 1)
            png_error(png, "palette");
        d.indexed = true;
        d.fileColours = n;
        d.palette.fill(0);
        // Entries past 256 are ignored; entries the file does not define stay 0 from the fill.
        for (int i = 0; i < n && i < 256; ++i)
            d.palette[std::size_t(i)] = colourValue(pal[i].red, pal[i].green, pal[i].blue);
        // Unpacks 1, 2 and 4-bit indices to one byte per pixel, so a 4-bit value of 13 is read as
        // the byte 13.
        if (depth < 8)
            png_set_packing(png);
        bytesPerPixel = 1;
    } else if ((colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)) {
        d.indexed = true;
        d.palette = greyRamp();
        // Counts the grey levels in the file: 4-bit gives 16, and 16-bit is counted as 256 because
        // it is cut to 8 bits.
        d.fileColours = 1 << std::min(depth, 8);
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (depth == 16)
            png_set_strip_16(png);
        if (colourType & PNG_COLOR_MASK_ALPHA)
            png_set_strip_alpha(png);
        bytesPerPixel = 1;
    } else {
        // After 16 bits are cut to 8 and alpha is dropped, every colour type left here gives three
        // bytes per pixel.
        if (depth == 16)
            png_set_strip_16(png);
        if (colourType & PNG_COLOR_MASK_ALPHA)
            png_set_strip_alpha(png);
    }
    // Makes png_read_image run every interlace pass, so an interlaced file also ends up as
    // complete rows.
    png_set_interlace_handling(png);
    // Applies the transforms chosen above, so that png_get_rowbytes reports the row size after
    // them.
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // Every branch must end at exactly width × bytesPerPixel bytes per row (for example 100 RGB
    // pixels give 300). Any other layout is rejected here rather than misread later.
    if (rowBytes != std::size_t(width) * std::size_t(bytesPerPixel))
        png_error(png, "layout");
    // One contiguous buffer, so decodePng can take it as the index plane without copying.
    s.rowBuffer.assign(rowBytes * height, 0);
    s.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        s.rows[y] = s.rowBuffer.data() + rowBytes * y;
    png_read_image(png, s.rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::optional<DecodedPicture> decodePng(std::span<const std::uint8_t> bytes)
{
    // Rejects anything without the 8-byte PNG signature before libpng is involved.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return std::nullopt;
    auto s = std::make_unique<ReadState>();
    s->reader.bytes = bytes;
    if (!decodeInto(*s))
        return std::nullopt;
    DecodedPicture& d = s->d;
    if (d.indexed) {
        // rowBytes equals width here, so the buffer is already one index byte per pixel, top row
        // first.
        d.indices = std::move(s->rowBuffer);
    } else {
        d.rgb.resize(std::size_t(d.width) * std::size_t(d.height));
        for (std::size_t i = 0; i < d.rgb.size(); ++i)
            d.rgb[i] = rgb(s->rowBuffer[3 * i], s->rowBuffer[3 * i + 1], s->rowBuffer[3 * i + 2]);
    }
    return std::move(d);
}

namespace {

struct WriteState {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> rowBuffer;
};

// colourType PALETTE: rows are indices; RGB: rows are 3 bytes per pixel.
bool encodeRows(WriteState& s, int width, int height, int colourType, const ColourTable* palette,
                const std::function<void(int, std::uint8_t*)>& fillRow)
{
    // The write path mirrors decodeInto: create the structs, set the jump target, then do the
    // work. Output is always 8 bits per sample without interlacing. The caller sizes rowBuffer to
    // hold one row before calling.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // After a failure s.out may hold a partial file; both callers then return an empty vector
    // instead.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &s.out, writeToMemory, flushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        // All 256 entries are always written, whatever the picture actually uses.
        png_color pal[256];
        for (int i = 0; i < 256; ++i) {
            pal[i].red = colourRed((*palette)[std::size_t(i)]);
            pal[i].green = colourGreen((*palette)[std::size_t(i)]);
            pal[i].blue = colourBlue((*palette)[std::size_t(i)]);
        }
        png_set_PLTE(png, info, pal, 256);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // fillRow writes one row into the shared buffer, and that row is handed to libpng before
        // the next one is filled.
        fillRow(y, s.rowBuffer.data());
        png_write_row(png, s.rowBuffer.data());
    }
    // Finishes the image data and writes the closing chunk; without this call the bytes in out are
    // not a complete PNG.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::vector<std::uint8_t> encodePng(const IndexedView& v)
{
    auto s = std::make_unique<WriteState>();
    s->rowBuffer.resize(std::size_t(v.width));
    const bool ok = encodeRows(*s, v.width, v.height, PNG_COLOR_TYPE_PALETTE, v.palette,
                               [&](int y, std::uint8_t* row) { std::memcpy(row, v.row(y), std::size_t(v.width)); });
    // An empty vector is the only sign of failure.
    return ok ? std::move(s->out) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> encodePng(const RgbPicture& p)
{
    auto s = std::make_unique<WriteState>();
    // Three bytes per pixel for PNG_COLOR_TYPE_RGB.
    s->rowBuffer.resize(std::size_t(p.width()) * 3);
    const bool ok = encodeRows(*s, p.width(), p.height(), PNG_COLOR_TYPE_RGB, nullptr, [&](int y, std::uint8_t* row) {
        for (std::uint32_t px : p.row(y)) {
            *row++ = rgbRed(px);
            *row++ = rgbGreen(px);
            *row++ = rgbBlue(px);
        }
    });
    return ok ? std::move(s->out) : std::vector<std::uint8_t>{};
}

} // namespace tellur::storage::detail
