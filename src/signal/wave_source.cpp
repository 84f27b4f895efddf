/*
 * Opens a sound file or an in-memory image through the sound-file library's virtual I/O and hands
 * out its first channel as 16-bit samples at kSoundcardRate. open() and openMemory() build a
 * SoundBytes. openBytes() then runs checkWaveDataSize, which may overlay a mended WAV data size,
 * before the library reads the bytes through the mem* callbacks. init() checks channels and rate
 * and creates a resampler when the rate differs. read() drains m_pendingOut and calls fill() for
 * the next block of at most kReadFrames frames until the library reports the end.
 */
#include "signal/wave_source.h"

#include "core/bounded_read.h"
#include "signal/demodulators.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tellur::signal {

namespace detail {

// The file's bytes as the sound-file library reads them: a memory image or a regular file, with
// up to four bytes overlaid (a WAV data size mended in place, the file itself left alone).
struct SoundBytes {
    std::vector<std::uint8_t> memory;
    RegularFile file;
    bool inMemory = true;
    // Read position used by the library's callbacks; readAt itself never moves it.
    std::int64_t pos = 0;
    // File offset of the four patch bytes; they replace the source's bytes only in what readAt
    // hands out.
    std::uint64_t patchOffset = 0;
    std::array<std::uint8_t, 4> patch{};
    bool patched = false;

    std::uint64_t size() const { return inMemory ? memory.size() : file.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const
    {
        if (offset >= size())
            return 0;
        // Cut to the bytes present: at offset 990 of a 1000-byte source, a 22-byte request returns
        // 10.
        n = std::size_t(std::min<std::uint64_t>(n, size() - offset));
        if (inMemory) {
            std::memcpy(out, memory.data() + offset, n);
        } else {
            const long long got = file.readAt(offset, out, n);
            // A failed file read counts as no bytes, so the caller sees it like the end of the
            // data.
            n = got < 0 ? 0 : std::size_t(got);
        }
        // Each patch byte inside the returned range overwrites its place: with patchOffset 40 and
        // a read at offset 36, bytes 4 to 7 of out are patched.
        if (patched)
            for (std::size_t k = 0; k < patch.size(); ++k)
                if (patchOffset + k >= offset && patchOffset + k < offset + n)
                    out[patchOffset + k - offset] = patch[k];
        return n;
    }
};

} // namespace detail

namespace {

// Frames a single read may take from the file (bounds memory for many-channel files).
constexpr std::int64_t kReadFrames = 4096;
// Channel counts beyond this are not sound recordings but damaged headers.
constexpr int kMaxChannels = 256;
// Chunks looked at before the sample data; more are no recording's header.
constexpr int kMaxChunks = 4096;

sf_count_t memLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<detail::SoundBytes*>(user)->size());
}

sf_count_t memSeek(sf_count_t offset, int whence, void* user)
{
    auto* m = static_cast<detail::SoundBytes*>(user);
    const std::int64_t size = static_cast<std::int64_t>(m->size());
    // Seeks past the end are allowed and later reads there return 0 bytes; a target before 0 fails
    // with -1 and leaves pos unchanged.
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : size;
    std::int64_t target = base + offset;
    if (target < 0)
        return -1;
    m->pos = target;
    return target;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user)
{
    auto* m = static_cast<detail::SoundBytes*>(user);
    if (count <= 0)
        return 0;
    const std::size_t n = m->readAt(std::uint64_t(m->pos), static_cast<std::uint8_t*>(ptr), std::size_t(count));
    m->pos += std::int64_t(n);
    return sf_count_t(n);
}

sf_count_t memWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memTell(void* user)
{
    return static_cast<detail::SoundBytes*>(user)->pos;
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool looksLikeChunkId(const std::uint8_t* p)
{
    // Four printable ASCII bytes, as chunk IDs are; used to tell a following chunk from sample
    // bytes.
    return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// A RIFF/WAVE data size that does not fit the file: too large (a copy cut short: what is there
// is read), too small with samples rather than another chunk behind it (a recorder stopped
// before it wrote the size, often 0: the size is mended so that they are read) or not whole
// samples. Returns the line that says so; empty when the size fits or the file is no WAV.
std::string checkWaveDataSize(detail::SoundBytes& b)
{
    std::uint8_t head[12];
    if (b.readAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return {};
    std::uint64_t pos = 12;
    std::uint32_t blockAlign = 0;
    for (int i = 0; i < kMaxChunks; ++i) {
        // Eight bytes of chunk header plus the first 14 of its body, enough to reach a fmt chunk's
        // block alignment at body offset 12.
        std::uint8_t chunk[8 + 14];
        const std::size_t got = b.readAt(pos, chunk, sizeof chunk);
        if (got < 8)
            return {};
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && got >= 8 + 14)
            blockAlign = std::uint32_t(chunk[8 + 12]) | std::uint32_t(chunk[8 + 13]) << 8;
        if (std::memcmp(chunk, "data", 4) != 0) {
            // Odd-sized chunk bodies are followed by one pad byte, so a 15-byte chunk at 12 puts
            // the next chunk at 12 + 8 + 15 + 1 = 36.
            pos += 8 + std::uint64_t(size) + (size & 1);
            continue;
        }
        const std::uint64_t start = pos + 8;
        // Bytes from the start of the samples to the end of the file, or 0 if the header puts that
        // start beyond the end.
        const std::uint64_t held = b.size() - std::min(b.size(), start);
        const std::string says = "the header gives " + std::to_string(size) + " bytes of samples";
        if (size > held)
            return says + ", the file holds " + std::to_string(held) + ": those are read";
        const std::uint64_t after = start + size + (size & 1);
        std::uint8_t next[8];
        // A chunk counts as following only if its ID is printable and its claimed size fits inside
        // the file.
        const bool chunkFollows =
            b.readAt(after, next, 8) == 8 && looksLikeChunkId(next) && after + 8 + le32(next + 4) <= b.size();
        if (size < held && !chunkFollows && blockAlign > 0) {
            // The held bytes are rounded down to whole blocks and capped below 2^32 at a multiple
            // of the block size: 1000 bytes held give 1000 with a block align of 4 and 999 with a
            // block align of 3.
            const std::uint64_t whole =
                std::min<std::uint64_t>(held - held % blockAlign, 0xFFFFFFFFu - 0xFFFFFFFFu % blockAlign);
            for (int k = 0; k < 4; ++k)
                b.patch[std::size_t(k)] = std::uint8_t(whole >> (8 * k));
            b.patchOffset = pos + 4;
            b.patched = true;
            return says + ", but " + std::to_string(held) + " follow: " + std::to_string(whole) + " are read";
        }
        // A size that fits but ends inside a block, such as 1001 bytes with a block align of 2, is
        // only reported, with 1 byte named as left out; nothing is patched.
        if (blockAlign > 0 && size % blockAlign != 0)
            return says + ", not whole samples of " + std::to_string(blockAlign) + " bytes: the last " +
                   std::to_string(size % blockAlign) + " are left out";
        return {};
    }
    return {};
}

// Bit depth of integer PCM subtypes only; any other subtype gives 0, which init turns into pcm =
// false, so fill reads it as float.
int bitsOf(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

} // namespace

WaveSource::~WaveSource()
{
    // The library handle is closed in the body, before m_bytes, which its callbacks read, is
    // destroyed with the members.
    if (m_file)
        sf_close(m_file);
}

std::unique_ptr<WaveSource> WaveSource::open(const std::filesystem::path& path, std::string& error)
{
    auto bytes = std::make_unique<detail::SoundBytes>();
    bytes->file = RegularFile(path);
    bytes->inMemory = false;
    if (!bytes->file.isOpen()) {
        std::error_code ec;
        // The reason tells a path that exists but is no regular file apart from one that does not
        // exist.
        error = "cannot open " + path.string() +
                (std::filesystem::exists(path, ec) ? ": not a regular file" : ": no such file");
        return nullptr;
    }
    return openBytes(std::move(bytes), "cannot read " + path.string() + ": ", error);
}

std::unique_ptr<WaveSource> WaveSource::openMemory(std::vector<std::uint8_t> bytes, std::string& error)
{
    auto image = std::make_unique<detail::SoundBytes>();
    image->memory = std::move(bytes);
    return openBytes(std::move(image), "cannot read sound data: ", error);
}

std::unique_ptr<WaveSource> WaveSource::openBytes(std::unique_ptr<detail::SoundBytes> bytes,
                                                  const std::string& unreadable, std::string& error)
{
    std::unique_ptr<WaveSource> src(new WaveSource);
    src->m_bytes = std::move(bytes);
    // The check and any patch come before the library opens the bytes, so the library already
    // reads the mended data size.
    src->m_headerRepair = checkWaveDataSize(*src->m_bytes);
    src->m_bytes->pos = 0;
    // One callback table serves every source; the SoundBytes pointer passed as user data ties each
    // call to its own source.
    static SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    src->m_file = sf_open_virtual(&io, SFM_READ, &info, src->m_bytes.get());
    if (!src->m_file) {
        error = unreadable + sf_strerror(nullptr);
        return nullptr;
    }
    if (!src->init(error))
        return nullptr;
    return src;
}

bool WaveSource::init(std::string& error)
{
    SF_INFO info{};
    // Channels and rate are checked after the library has parsed the header, so they are checked
    // for every format it opens.
    sf_command(m_file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    if (info.channels < 1 || info.channels > kMaxChannels) {
        error = "sound file has " + std::to_string(info.channels) + " channels";
        return false;
    }
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
        error = "sound file sample rate " + std::to_string(info.samplerate) + " S/s is outside " +
                std::to_string(kMinSampleRate) + ".." + std::to_string(kMaxSampleRate) + " S/s";
        return false;
    }
    int major = info.format & SF_FORMAT_TYPEMASK;
    int sub = info.format & SF_FORMAT_SUBMASK;
    m_format.sampleRate = info.samplerate;
    m_format.channels = info.channels;
    m_format.bitsPerSample = bitsOf(sub);
    m_format.pcm = m_format.bitsPerSample != 0;
    m_format.wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
    m_format.frames = std::max<sf_count_t>(info.frames, 0);
    // A resampler exists only when the rate differs, and fill takes its integer path only without
    // one; a Resampler constructor that throws becomes an error here.
    if (info.samplerate != kSoundcardRate) {
        try {
            m_resampler = std::make_unique<Resampler>(info.samplerate, kSoundcardRate);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
    return true;
}

bool WaveSource::isStationFormat() const
{
    return m_format.wav && m_format.pcm && m_format.bitsPerSample == 16 && m_format.channels == 1 &&
           m_format.sampleRate == kSoundcardRate;
}

// Reads the next stretch of the file into m_pendingOut; returns the samples added.
std::size_t WaveSource::fill()
{
    if (m_eof)
        return 0;
    const auto ch = static_cast<std::size_t>(m_format.channels);
    // Samples already handed out are dropped before new ones are appended, so the buffer never
    // grows past what is still unread plus one block's output.
    m_pendingOut.erase(m_pendingOut.begin(), m_pendingOut.begin() + static_cast<std::ptrdiff_t>(m_pendingPos));
    m_pendingPos = 0;
    std::size_t before = m_pendingOut.size();
    if (!m_resampler && m_format.pcm) {
        // Reads up to kReadFrames interleaved frames and keeps sample 0 of each: with 2 channels,
        // indices 0, 2, 4 and so on.
        std::vector<short> frames(static_cast<std::size_t>(kReadFrames) * ch);
        sf_count_t got = sf_readf_short(m_file, frames.data(), kReadFrames);
        if (got <= 0) {
            m_eof = true;
            return 0;
        }
        m_framesRead += got;
        for (sf_count_t i = 0; i < got; ++i)
            m_pendingOut.push_back(frames[static_cast<std::size_t>(i) * ch]);
    } else {
        // Floating-point files may hold NaN or infinity, which no conversion to integers
        // survives: they become silence and are counted.
        std::vector<float> frames(static_cast<std::size_t>(kReadFrames) * ch);
        sf_count_t got = sf_readf_float(m_file, frames.data(), kReadFrames);
        if (got <= 0) {
            m_eof = true;
            // At the end the resampler gives up the samples it still holds, so the tail of the
            // file is not lost.
            if (m_resampler)
                m_resampler->flush(m_pendingOut);
            return m_pendingOut.size() - before;
        }
        m_framesRead += got;
        std::vector<float> first(static_cast<std::size_t>(got));
        for (sf_count_t i = 0; i < got; ++i) {
            float v = frames[static_cast<std::size_t>(i) * ch];
            if (!std::isfinite(v)) {
                v = 0.0f;
                ++m_nonFiniteSamples;
            }
            // Clamped before scaling, so 1.5 gives the same 32767 as 1.0.
            first[static_cast<std::size_t>(i)] = std::clamp(v, -1.0f, 1.0f);
        }
        if (m_resampler) {
            m_resampler->process(first, m_pendingOut);
        } else {
            for (float v : first)
                m_pendingOut.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
        }
    }
    return m_pendingOut.size() - before;
}

std::size_t WaveSource::read(std::span<std::int16_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        // With nothing pending, fill runs again until it adds samples or sets m_eof; a fill that
        // adds none without reaching the end just leads to another round.
        if (m_pendingPos == m_pendingOut.size()) {
            if (m_eof)
                break;
            fill();
            continue;
        }
        // Copies as much as fits: with 100 pending and 512 wanted, 100 are copied and fill runs
        // for the rest.
        std::size_t n = std::min(out.size() - done, m_pendingOut.size() - m_pendingPos);
        std::copy_n(m_pendingOut.begin() + static_cast<std::ptrdiff_t>(m_pendingPos), n,
                    out.begin() + static_cast<std::ptrdiff_t>(done));
        m_pendingPos += n;
        done += n;
    }
    return done;
}

} // namespace tellur::signal
