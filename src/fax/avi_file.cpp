/*
 * Reads and writes AVI movies whose frames are uncompressed 8-bit palette pictures. parseAvi walks
 * the RIFF chunks of a ByteSource (a file or bytes in memory) and builds an AviLayout. The layout
 * holds the first video stream's format and palette, the header offsets, the movi list bounds, and
 * each frame's offset and size. Frames come from idx1 when every entry checks out, and otherwise
 * from a walk of the movi list. AviMovieReader keeps a source with its layout and copies frames
 * into bitmaps. AviWriter writes a fixed header or takes an existing file's layout, appends frame
 * chunks, and on finish writes idx1, patches sizes and counts, and cuts the file there.
 */
#include "fax/avi_file.h"

#include "core/bounded_read.h"
#include "core/le_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tellur::fax {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs the four characters little-endian, so the constant equals what u32 reads from the same
// four bytes in the file.
constexpr std::uint32_t fourcc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr std::uint32_t kRiff = fourcc("RIFF");
constexpr std::uint32_t kAvi = fourcc("AVI ");
constexpr std::uint32_t kList = fourcc("LIST");
constexpr std::uint32_t kHdrl = fourcc("hdrl");
constexpr std::uint32_t kAvih = fourcc("avih");
constexpr std::uint32_t kStrl = fourcc("strl");
constexpr std::uint32_t kStrh = fourcc("strh");
constexpr std::uint32_t kStrf = fourcc("strf");
constexpr std::uint32_t kMovi = fourcc("movi");
constexpr std::uint32_t kIdx1 = fourcc("idx1");
constexpr std::uint32_t kVids = fourcc("vids");
constexpr std::uint32_t kRec = fourcc("rec ");
// idx1 entry flag marking a key frame; every entry that patchHeaders writes carries it.
constexpr std::uint32_t kKeyFrame = 0x10;
// avih flag saying the file has an idx1 index.
constexpr std::uint32_t kHasIndex = 0x10;
// Highest file end that addFrame allows, so the RIFF size (file end minus 8) always fits in 32
// bits.
constexpr std::uint64_t kMaxRiffEnd = 0xFFFFFFF0u;
// A 40-byte bitmap header plus a 256-entry colour table of 4 bytes each.
constexpr std::size_t kFormatSize = storage::kDibPixelOffset; // 1064

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t off)
{
    return std::uint32_t(readI32(b, off));
}

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& file) : m_file(file) {}
    bool ok() const { return m_file.isOpen(); }
    std::uint64_t size() const override { return m_file.size(); }
    // The bound is tested as a difference so offset plus size cannot overflow. A read that cannot
    // fill the whole span fails instead of returning part of it.
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset > size() || out.size() > size() - offset)
            return false;
        return m_file.readAt(offset, out.data(), out.size()) == static_cast<long long>(out.size());
    }

private:
    RegularFile m_file;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // Same all-or-nothing bound as FileSource::read.
        if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset)
            return false;
        std::memcpy(out.data(), m_bytes.data() + offset, out.size());
        return true;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

struct ChunkHeader {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
};

bool readHeader(ByteSource& s, std::uint64_t pos, ChunkHeader& h)
{
    std::array<std::uint8_t, 8> b{};
    if (!s.read(pos, b))
        return false;
    h.id = u32(b, 0);
    h.size = u32(b, 4);
    return true;
}

bool readU32(ByteSource& s, std::uint64_t pos, std::uint32_t& v)
{
    std::array<std::uint8_t, 4> b{};
    if (!s.read(pos, b))
        return false;
    v = u32(b, 0);
    return true;
}

// RIFF chunks start on even offsets: a 5-byte chunk takes 6 bytes, while its size field still says
// 5.
std::uint64_t padded(std::uint32_t size)
{
    return std::uint64_t(size) + (size & 1u);
}

// The stream's frame chunk ids: "NNdb" and "NNdc".
bool isFrameChunk(std::uint32_t id, int stream)
{
    // Stream 3 gives the digits '0' and '3' in the low two bytes, and the high two must be "db" or
    // "dc". Only indexes up to 99 fit, which parseAvi checks.
    const char a = char('0' + stream / 10), b = char('0' + stream % 10);
    if (char(id & 0xFF) != a || char((id >> 8) & 0xFF) != b)
        return false;
    const std::uint32_t tail = id >> 16;
    return tail == (fourcc("00db") >> 16) || tail == (fourcc("00dc") >> 16);
}

struct StreamHeaders {
    bool found = false;
    int index = 0;
    Bytes strh;
    Bytes strf;
    std::uint64_t strhOffset = 0;
};

// Reads one strl list, keeping only the first 56 bytes of strh and at most kFormatSize bytes of
// strf. A sub-chunk running past the list end fails the whole parse.
bool parseStrl(ByteSource& s, std::uint64_t pos, std::uint64_t end, int streamIndex, StreamHeaders& out)
{
    Bytes strh, strf;
    std::uint64_t strhOffset = 0;
    while (pos + 8 <= end) {
        ChunkHeader h;
        if (!readHeader(s, pos, h))
            return false;
        const std::uint64_t data = pos + 8;
        if (data + h.size > end)
            return false;
        if (h.id == kStrh && h.size >= 56) {
            strh.resize(56);
            if (!s.read(data, strh))
                return false;
            strhOffset = data;
        } else if (h.id == kStrf && h.size >= 40) {
            strf.resize(std::min<std::size_t>(h.size, kFormatSize));
            if (!s.read(data, strf))
                return false;
        }
        pos = data + padded(h.size);
    }
    // Only the first stream whose strh type is "vids" and that has a format is kept; later video
    // streams are still checked but ignored.
    if (!out.found && strh.size() == 56 && u32(strh, 0) == kVids && !strf.empty()) {
        out.found = true;
        out.index = streamIndex;
        out.strh = std::move(strh);
        out.strf = std::move(strf);
        out.strhOffset = strhOffset;
    }
    return true;
}

} // namespace

std::unique_ptr<ByteSource> fileSource(const std::filesystem::path& file)
{
    auto f = std::make_unique<FileSource>(file);
    if (!f->ok())
        return nullptr;
    return f;
}

std::unique_ptr<ByteSource> memorySource(std::span<const std::uint8_t> bytes)
{
    return std::make_unique<MemorySource>(bytes);
}

std::optional<AviLayout> parseAvi(ByteSource& s)
{
    ChunkHeader riff;
    std::uint32_t form = 0;
    // Needs a RIFF header whose form type at offset 8 is "AVI ".
    if (!readHeader(s, 0, riff) || riff.id != kRiff || !readU32(s, 8, form) || form != kAvi)
        return std::nullopt;
    // A file cut short by a crash claims more than it holds: trust the file size.
    const std::uint64_t end = std::min<std::uint64_t>(s.size(), 8 + std::uint64_t(riff.size));

    AviLayout layout;
    StreamHeaders stream;
    bool haveAvih = false;
    bool haveMovi = false;
    std::uint64_t moviData = 0, moviEnd = 0;
    std::uint64_t idxPos = 0;
    std::uint32_t idxSize = 0;
    bool idxCut = false; // the file ends inside the index: it may not list the last frames
    // Top-level chunks start after the 12 bytes of RIFF id, size and form.
    std::uint64_t pos = 12;
    while (pos + 8 <= end) {
        ChunkHeader h;
        if (!readHeader(s, pos, h))
            break;
        const std::uint64_t data = pos + 8;
        // chunkEnd is clipped to the trusted end, so a list cut short is walked only as far as its
        // bytes exist.
        const std::uint64_t chunkEnd = std::min<std::uint64_t>(data + h.size, end);
        if (h.id == kList && h.size >= 4) {
            std::uint32_t type = 0;
            if (!readU32(s, data, type))
                break;
            if (type == kHdrl) {
                // Streams are numbered in the order of their strl lists, and that number is the
                // one the frame chunk ids carry.
                int streamIndex = 0;
                std::uint64_t p = data + 4;
                while (p + 8 <= chunkEnd) {
                    ChunkHeader sub;
                    if (!readHeader(s, p, sub))
                        break;
                    const std::uint64_t subData = p + 8;
                    if (subData + sub.size > chunkEnd)
                        break;
                    if (sub.id == kAvih && sub.size >= 56) {
                        layout.avihOffset = subData;
                        haveAvih = true;
                    } else if (sub.id == kList && sub.size >= 4) {
                        std::uint32_t subType = 0;
                        if (readU32(s, subData, subType) && subType == kStrl) {
                            if (!parseStrl(s, subData + 4, subData + sub.size, streamIndex, stream))
                                return std::nullopt;
                            ++streamIndex;
                        }
                    }
                    p = subData + padded(sub.size);
                }
            } else if (type == kMovi && !haveMovi) {
                // Only the first movi list counts; moviData points just past its "movi" type
                // fourcc.
                haveMovi = true;
                layout.moviListOffset = pos;
                moviData = data + 4;
                moviEnd = chunkEnd;
            }
        } else if (h.id == kIdx1) {
            // An index cut off by the file end is kept only as far as it exists and is marked, so
            // the frame check below does not use it.
            idxPos = data;
            idxSize = std::uint32_t(std::min<std::uint64_t>(h.size, end - data));
            idxCut = idxSize < h.size;
        }
        // Advances by the declared size, not the clipped one, so a chunk that ran past the end
        // stops the walk.
        pos = data + padded(h.size);
    }
    // The file must have a main header, a movi list and a video stream whose index fits the
    // two-digit chunk ids.
    if (!haveAvih || !haveMovi || !stream.found || stream.index > 99)
        return std::nullopt;

    // The format: an uncompressed 8-bit DIB header and its colour table.
    const Bytes& f = stream.strf;
    const std::uint32_t biSize = u32(f, 0);
    const std::int32_t width = readI32(f, 4);
    const std::int32_t height = readI32(f, 8);
    // Accepts only 8 bits per pixel at offset 14 and compression 0 at offset 16. The width must be
    // 1..32767 and the height nonzero with a size of at most 32767; a negative height means rows
    // stored top down.
    if (biSize < 40 || readU16(f, 14) != 8 || u32(f, 16) != 0 || width <= 0 || height == 0 || width > 32767 ||
        height > 32767 || height < -32767)
        return std::nullopt;
    // The stored format is rebuilt as a 40-byte header followed at once by a full 256-entry table.
    // biSize is therefore set to 40 even when the file's header was longer.
    layout.format.assign(kFormatSize, 0);
    std::copy_n(f.begin(), std::min<std::size_t>(40, f.size()), layout.format.begin());
    writeI32(layout.format, 0, 40);
    // biClrUsed sits at offset 32; 0 or more than 256 reads as a full table of 256.
    std::uint32_t entries = u32(f, 32);
    if (entries == 0 || entries > 256)
        entries = 256;
    // The table follows the file's own header size. Entries that the strf chunk does not hold stay
    // zero in both the colour list and the format.
    const std::size_t tableAt = std::min<std::size_t>(biSize, f.size());
    for (std::uint32_t i = 0; i < entries && tableAt + 4 * i + 4 <= f.size(); ++i) {
        const std::uint8_t* q = f.data() + tableAt + 4 * i;
        // Table entries are stored as blue, green, red, reserved.
        layout.colours[i] = storage::colourValue(q[2], q[1], q[0]);
        std::copy_n(q, 4, layout.format.begin() + 40 + 4 * std::ptrdiff_t(i));
    }
    writeI32(layout.format, 32, 256);
    layout.formatWidth = width;
    layout.formatHeight = height;
    layout.strhOffset = stream.strhOffset;

    const Bytes& sh = stream.strh;
    // strh offsets 20, 24 and 36 hold scale, rate and suggested buffer size; a zero scale is
    // stored as 1.
    layout.info.scale = std::max<std::uint32_t>(u32(sh, 20), 1);
    layout.info.rate = u32(sh, 24);
    layout.info.suggestedBufferSize = u32(sh, 36);
    // rcFrame's four signed 16-bit sides sit at offsets 48..54. Right minus left gives the width,
    // so (0,0,640,480) gives 640×480. A span that is not positive falls back to the format's size.
    const int rcRight = std::int16_t(readU16(sh, 52)) - std::int16_t(readU16(sh, 48));
    const int rcBottom = std::int16_t(readU16(sh, 54)) - std::int16_t(readU16(sh, 50));
    layout.info.width = rcRight > 0 ? rcRight : width;
    layout.info.height = rcBottom > 0 ? rcBottom : std::abs(height);

    // Frames from the index, checked one by one against the movi list.
    const std::uint64_t moviFourcc = moviData - 4;
    // The index is used only when it holds at least one 16-byte entry and was not cut off.
    bool indexGood = idxSize >= 16 && !idxCut;
    std::vector<AviLayout::Frame> frames;
    std::uint64_t base = 0;
    bool baseKnown = false;
    // Each entry is a chunk id, flags, an offset and a size.
    for (std::uint64_t e = 0; indexGood && e + 16 <= idxSize; e += 16) {
        std::array<std::uint8_t, 16> entry{};
        if (!s.read(idxPos + e, entry)) {
            indexGood = false;
            break;
        }
        const std::uint32_t id = u32(entry, 0);
        if (!isFrameChunk(id, stream.index))
            continue;
        const std::uint32_t off = u32(entry, 8);
        const std::uint32_t size = u32(entry, 12);
        // The first entry of this stream decides the base for all entries. If a chunk with the
        // same id sits at the movi fourcc plus the offset, offsets are relative, so offset 4 names
        // the chunk at moviData. Otherwise they are absolute.
        if (!baseKnown) {
            // Offsets count from the "movi" fourcc in most files, from the file start in some.
            ChunkHeader h;
            if (readHeader(s, moviFourcc + off, h) && h.id == id)
                base = moviFourcc;
            else
                base = 0;
            baseKnown = true;
        }
        const std::uint64_t at = base + off;
        ChunkHeader h;
        // Any entry outside the movi data, not matching its chunk's id and size, or running past
        // the movi end discards the whole index.
        if (at < moviData || !readHeader(s, at, h) || h.id != id || h.size != size || at + 8 + size > moviEnd) {
            indexGood = false;
            break;
        }
        frames.push_back({at, size});
    }
    // An index with no entries for this stream also comes here.
    if (!indexGood || frames.empty()) {
        // No usable index: walk the movi list, stopping at the first incomplete chunk.
        frames.clear();
        layout.indexRebuilt = true;
        std::uint64_t p = moviData;
        while (p + 8 <= moviEnd) {
            ChunkHeader h;
            if (!readHeader(s, p, h))
                break;
            if (h.id == kList && h.size >= 4) {
                std::uint32_t type = 0;
                // A LIST "rec " group is entered by skipping only its 12-byte header, so its frame
                // chunks are read by the same walk.
                if (readU32(s, p + 8, type) && type == kRec) {
                    p += 12;
                    continue;
                }
            }
            // A chunk that does not fit the movi list ends the walk, and the frames read so far
            // stay.
            if (p + 8 + h.size > moviEnd)
                break;
            if (isFrameChunk(h.id, stream.index))
                frames.push_back({p, h.size});
            p += 8 + padded(h.size);
        }
    }
    // moviDataEnd is the furthest end of any frame chunk, clipped to the list end, or moviData
    // when there are none. AviWriter appends from there.
    std::uint64_t dataEnd = moviData;
    for (const auto& fr : frames)
        dataEnd = std::max(dataEnd, std::min(fr.offset + 8 + padded(fr.size), moviEnd));
    layout.moviDataEnd = dataEnd;
    // Empty frame chunks are dropped only after moviDataEnd has counted them, so appended frames
    // never overwrite them.
    std::erase_if(frames, [](const AviLayout::Frame& fr) { return fr.size == 0; });
    layout.frames = std::move(frames);
    layout.info.frameCount = std::int32_t(layout.frames.size());
    return layout;
}

// ---------------------------------------------------------------------------------------------

bool AviMovieReader::open(const std::filesystem::path& file)
{
    auto s = fileSource(file);
    return s && open(std::move(s));
}

bool AviMovieReader::open(std::unique_ptr<ByteSource> source)
{
    // Cleared first, so a failed open leaves the reader empty; the source is kept only together
    // with a parsed layout.
    m_source.reset();
    m_layout = {};
    if (!source)
        return false;
    auto layout = parseAvi(*source);
    if (!layout)
        return false;
    m_layout = std::move(*layout);
    m_source = std::move(source);
    return true;
}

bool AviMovieReader::readFrameData(int index, std::vector<std::uint8_t>& out)
{
    if (!m_source || index < 0 || index >= frameCount())
        return false;
    const auto& fr = m_layout.frames[std::size_t(index)];
    out.resize(fr.size);
    // Skips the frame's 8-byte chunk header.
    return m_source->read(fr.offset + 8, out);
}

bool AviMovieReader::readFrame(int index, storage::TDI8Bitmap& out)
{
    std::vector<std::uint8_t> data;
    if (!readFrameData(index, data))
        return false;
    const int w = m_layout.formatWidth;
    const int h = std::abs(m_layout.formatHeight);
    const bool topDown = m_layout.formatHeight < 0;
    out.resize(w, h);
    out.setColours(m_layout.colours);
    // Each row takes dibStride(w) bytes in the data, but only w pixels are copied. With a positive
    // format height the first stored row is the bottom one. Data shorter than the picture leaves
    // the rows it lacks as resize left them.
    const std::size_t stride = std::size_t(storage::dibStride(w));
    for (int k = 0; k < h; ++k) {
        const std::size_t at = stride * std::size_t(k);
        if (at >= data.size())
            break;
        const int row = topDown ? k : h - 1 - k;
        std::memcpy(out.rowPointer(row), data.data() + at, std::min<std::size_t>(std::size_t(w), data.size() - at));
    }
    out.resetWrittenBand();
    return true;
}

std::optional<MovieStreamInfo> readMovieDescription(const std::filesystem::path& file)
{
    auto s = fileSource(file);
    if (!s)
        return std::nullopt;
    // Parses only for the stream description; the source is released on return.
    auto layout = parseAvi(*s);
    if (!layout)
        return std::nullopt;
    return layout->info;
}

// ---------------------------------------------------------------------------------------------

AviWriter::~AviWriter()
{
    // Finishing on destruction writes the index and final sizes of a file left open.
    if (m_open)
        finish();
}

bool AviWriter::create(const std::filesystem::path& file, std::span<const std::uint8_t> format, std::uint32_t rate,
                       std::int32_t frameWidth, std::int32_t frameHeight)
{
    // The format must hold the full header and table. rate cannot be zero because it divides the
    // frame duration.
    if (format.size() < kFormatSize || rate == 0)
        return false;
    m_path = file;
    m_file.open(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!m_file)
        return false;
    // The fixed header is 1248 bytes. The hdrl list sits at 12 with size 1216, covering 20..1236,
    // and avih data starts at 32. The strl list sits at 88 with size 1140, covering 96..1236; strh
    // data starts at 108 and strf data fills 172..1236. The movi list sits at 1236 and its data
    // starts at 1248. The RIFF and movi sizes and the frame counts stay zero until patchHeaders.
    Bytes h(1248, 0);
    auto put = [&](std::size_t off, std::uint32_t v) { writeI32(h, off, std::int32_t(v)); };
    const std::int32_t fw = readI32(format, 4);
    const std::int32_t fh = readI32(format, 8);
    // Bytes of one frame: the row stride times the size of the format height.
    const std::uint32_t frameBytes = std::uint32_t(storage::dibStride(fw)) * std::uint32_t(std::abs(fh));
    put(0, kRiff);
    put(8, kAvi);
    put(12, kList);
    put(16, 1216);
    put(20, kHdrl);
    put(24, kAvih);
    put(28, 56);
    // Rate 2, for example, gives 500000.
    put(32, 1000000u / rate);   // microseconds per frame
    put(36, frameBytes * rate); // max bytes per second
    put(44, kHasIndex);
    put(56, 1); // streams
    put(60, frameBytes);
    put(64, std::uint32_t(frameWidth));
    put(68, std::uint32_t(frameHeight));
    put(88, kList);
    put(92, 1140);
    put(96, kStrl);
    put(100, kStrh);
    put(104, 56);
    put(108, kVids); // handler 0
    put(128, 1);     // scale
    put(132, rate);
    put(144, frameBytes);                             // suggested buffer size
    put(148, 0xFFFFFFFFu);                            // quality: default
    writeU16(h, 164 - 4, std::uint16_t(frameWidth));  // rcFrame right
    writeU16(h, 164 - 2, std::uint16_t(frameHeight)); // rcFrame bottom
    put(164, kStrf);
    put(168, std::uint32_t(kFormatSize));
    std::copy_n(format.begin(), kFormatSize, h.begin() + 172);
    put(1236, kList);
    put(1240, 4);
    put(1244, kMovi);
    m_file.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    if (!m_file)
        return false;

    // The layout's offsets match the header just written, so addFrame and patchHeaders treat a new
    // file like one opened for append.
    m_layout = {};
    m_layout.format.assign(format.begin(), format.begin() + kFormatSize);
    m_layout.formatWidth = fw;
    m_layout.formatHeight = fh;
    m_layout.info.rate = rate;
    m_layout.info.width = frameWidth;
    m_layout.info.height = frameHeight;
    m_layout.avihOffset = 32;
    m_layout.strhOffset = 108;
    m_layout.moviListOffset = 1236;
    m_layout.moviDataEnd = 1248;
    m_open = true;
    return true;
}

bool AviWriter::openForAppend(const std::filesystem::path& file)
{
    {
        // The layout is parsed in its own scope, so the reading source is gone before the stream
        // opens the file for writing.
        auto s = fileSource(file);
        if (!s)
            return false;
        auto layout = parseAvi(*s);
        if (!layout)
            return false;
        m_layout = std::move(*layout);
    }
    m_path = file;
    // Opened without truncation. New frames go at the parsed moviDataEnd, over whatever followed
    // the frames, such as the old index, which patchHeaders writes again.
    m_file.open(file, std::ios::binary | std::ios::in | std::ios::out);
    if (!m_file)
        return false;
    m_open = true;
    return true;
}

bool AviWriter::addFrame(std::span<const std::uint8_t> data)
{
    // Sizes above 0x7FFFFFFF are refused because the chunk size is written as a signed 32-bit
    // value.
    if (!m_open || data.size() > 0x7FFFFFFF)
        return false;
    const std::uint64_t at = m_layout.moviDataEnd;
    // Size of the idx1 chunk that patchHeaders will write after this frame: its 8-byte header plus
    // 16 bytes per frame, this one included.
    const std::uint64_t indexBytes = 8 + 16 * (m_layout.frames.size() + 1);
    if (at + 8 + padded(std::uint32_t(data.size())) + indexBytes > kMaxRiffEnd)
        return false; // the RIFF size field cannot describe it
    Bytes h(8, 0);
    writeI32(h, 0, std::int32_t(fourcc("00db")));
    writeI32(h, 4, std::int32_t(data.size()));
    m_file.seekp(std::streamoff(at));
    m_file.write(reinterpret_cast<const char*>(h.data()), 8);
    m_file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    // Odd sizes get a pad byte so that the next chunk starts on an even offset.
    if (data.size() & 1)
        m_file.put(0);
    if (!m_file)
        return false;
    // The layout changes only after a successful write.
    m_layout.frames.push_back({at, std::uint32_t(data.size())});
    m_layout.moviDataEnd = at + 8 + padded(std::uint32_t(data.size()));
    m_layout.info.frameCount = std::int32_t(m_layout.frames.size());
    // Largest frame so far, which patchHeaders writes into avih and strh.
    m_layout.info.suggestedBufferSize = std::max(m_layout.info.suggestedBufferSize, std::uint32_t(data.size()));
    return true;
}

bool AviWriter::patchHeaders()
{
    auto put = [&](std::uint64_t off, std::uint32_t v) {
        Bytes b(4);
        writeI32(b, 0, std::int32_t(v));
        m_file.seekp(std::streamoff(off));
        m_file.write(reinterpret_cast<const char*>(b.data()), 4);
    };
    // Offsets in idx1 count from the movi fourcc, 8 bytes into the movi list. In a new file that
    // fourcc is at 1244, so the first frame, at 1248, gets offset 4.
    const std::uint64_t moviFourcc = m_layout.moviListOffset + 8;
    // The index: one key-frame entry per frame, offsets from the movi fourcc.
    Bytes idx(8 + 16 * m_layout.frames.size(), 0);
    writeI32(idx, 0, std::int32_t(kIdx1));
    writeI32(idx, 4, std::int32_t(16 * m_layout.frames.size()));
    for (std::size_t i = 0; i < m_layout.frames.size(); ++i) {
        const auto& fr = m_layout.frames[i];
        writeI32(idx, 8 + 16 * i, std::int32_t(fourcc("00db")));
        writeI32(idx, 12 + 16 * i, std::int32_t(kKeyFrame));
        writeI32(idx, 16 + 16 * i, std::int32_t(fr.offset - moviFourcc));
        writeI32(idx, 20 + 16 * i, std::int32_t(fr.size));
    }
    m_file.seekp(std::streamoff(m_layout.moviDataEnd));
    m_file.write(reinterpret_cast<const char*>(idx.data()), std::streamsize(idx.size()));
    const std::uint64_t fileEnd = m_layout.moviDataEnd + idx.size();
    // The RIFF size leaves out its own 8-byte header. The movi list size counts from its type
    // fourcc to the end of the frame data.
    put(4, std::uint32_t(fileEnd - 8));
    put(m_layout.moviListOffset + 4, std::uint32_t(m_layout.moviDataEnd - moviFourcc));
    // avih fields at +12, +16 and +28 are flags, total frames and suggested buffer size. strh
    // fields at +32 and +36 are length and suggested buffer size.
    put(m_layout.avihOffset + 12, kHasIndex);
    put(m_layout.avihOffset + 16, std::uint32_t(m_layout.frames.size()));
    put(m_layout.avihOffset + 28, m_layout.info.suggestedBufferSize);
    put(m_layout.strhOffset + 32, std::uint32_t(m_layout.frames.size()));
    put(m_layout.strhOffset + 36, m_layout.info.suggestedBufferSize);
    m_file.flush();
    if (!m_file)
        return false;
    m_file.close();
    std::error_code ec;
    // The file is cut at the end of the new index, dropping any bytes an appended file had beyond
    // it.
    std::filesystem::resize_file(m_path, fileEnd, ec);
    return !ec;
}

bool AviWriter::finish()
{
    if (!m_open)
        return false;
    // Cleared before patching, so the destructor or a second call does nothing more.
    m_open = false;
    const bool ok = patchHeaders();
    // patchHeaders closes the stream only on success.
    if (m_file.is_open())
        m_file.close();
    return ok;
}

std::vector<std::uint8_t> pictureFormat(const storage::TDI8Bitmap& picture)
{
    Bytes f(kFormatSize, 0);
    const int w = picture.width();
    const int h = picture.fullHeight();
    // A bottom-up header (positive height) with one plane, 8 bits, no compression and 256 colours.
    // At 1064 bytes it meets create's size check.
    writeI32(f, 0, 40);
    writeI32(f, 4, w);
    writeI32(f, 8, h);
    writeU16(f, 12, 1);
    writeU16(f, 14, 8);
    writeI32(f, 20, storage::dibStride(w) * h);
    writeI32(f, 32, 256);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = picture.getColour(i);
        // The colour table is in blue, green, red order, with the fourth byte left zero.
        f[40 + 4 * std::size_t(i)] = storage::colourBlue(c);
        f[41 + 4 * std::size_t(i)] = storage::colourGreen(c);
        f[42 + 4 * std::size_t(i)] = storage::colourRed(c);
    }
    return f;
}

std::vector<std::uint8_t> pictureFrame(const storage::TDI8Bitmap& picture)
{
    const int w = picture.width();
    const int h = picture.fullHeight();
    const std::size_t stride = std::size_t(storage::dibStride(w));
    Bytes data(stride * std::size_t(h), 0);
    // Rows are stored bottom up to match pictureFormat's positive height; rows the bitmap does not
    // return stay zero.
    for (int k = 0; k < h; ++k)
        if (const std::uint8_t* row = picture.row(h - 1 - k))
            std::memcpy(data.data() + stride * std::size_t(k), row, std::size_t(w));
    return data;
}

} // namespace tellur::fax
