/*
 * Opens IQ recordings and turns their samples into complex floats for the reader thread. open()
 * checks the file and settles the sample rate. It then settles the centre frequency from the given
 * value, then a WAV file's auxi chunk, then the file name, and refuses the file with one line in
 * error when none is found. read() fills the caller's span through libsndfile or fread, converting
 * each format to a full scale of about ±1, and moves the atomic state from Running to Ended or
 * Failed. stop() only sets a flag, which the next read() turns into Ended.
 */
#include "signal/iq_file_source.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <regex>

namespace tellur::signal {

namespace {

constexpr std::size_t kAuxiCenterOffset = 32; // after the start and stop SYSTEMTIMEs
constexpr double kMinIqRate = 22050.0;        // two audio channels' worth, at the least
constexpr double kMaxIqRate = 20e6;

// Messages name the file alone, without its directories.
std::string shown(const std::filesystem::path& p)
{
    return p.filename().string();
}

std::optional<double> wavAuxiCenter(SNDFILE* file)
{
    // Asks libsndfile for the first chunk whose four-byte id is auxi; a file without one yields no
    // centre from here.
    SF_CHUNK_INFO info{};
    std::memcpy(info.id, "auxi", 4);
    info.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &info);
    if (!it)
        return std::nullopt;
    SF_CHUNK_INFO chunk{};
    // Only chunks of 1 to 4096 bytes are read; an empty or larger one is ignored rather than
    // allocated.
    if (sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen == 0 || chunk.datalen > 4096)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(chunk.datalen);
    chunk.data = bytes.data();
    if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR)
        return std::nullopt;
    return centerFromAuxiChunk(bytes);
}

} // namespace

std::optional<IqFileFormat> iqFileFormatNamed(std::string_view name)
{
    if (name == "cu8")
        return IqFileFormat::Cu8;
    if (name == "cs16")
        return IqFileFormat::Cs16;
    return std::nullopt;
}

std::optional<double> centerFromFileName(std::string_view fileName)
{
    // The number must not follow a digit or dot, the unit must not run into a letter, an optional
    // space or underscore may sit between them, and case is ignored: in "rec_14100kHz.wav" the
    // groups are 14100 and kHz, giving 14100 × 1e3 = 14.1 MHz.
    static const std::regex pattern(R"((^|[^0-9.])([0-9]+(\.[0-9]+)?)[ _]?(hz|khz|mhz)([^a-z]|$))", std::regex::icase);
    const std::string name(fileName);
    std::smatch m;
    if (!std::regex_search(name, m, pattern))
        return std::nullopt;
    std::string unit = m[4].str();
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const double scale = unit == "mhz" ? 1e6 : unit == "khz" ? 1e3 : 1.0;
    const double hz = std::stod(m[2].str()) * scale;
    // A zero value such as "0Hz" counts as no frequency.
    return hz > 0 ? std::optional<double>(hz) : std::nullopt;
}

std::optional<double> centerFromAuxiChunk(std::span<const std::uint8_t> chunk)
{
    if (chunk.size() < kAuxiCenterOffset + 4)
        return std::nullopt;
    const auto* p = chunk.data() + kAuxiCenterOffset;
    // Little-endian bytes 32..35, so a chunk shorter than 36 bytes gives nothing.
    const std::uint32_t hz =
        std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    return hz > 0 ? std::optional<double>(hz) : std::nullopt;
}

IqFileSource::~IqFileSource()
{
    if (m_sound)
        sf_close(m_sound);
    if (m_raw)
        std::fclose(m_raw);
}

std::unique_ptr<IqFileSource> IqFileSource::open(const IqFileOptions& options, std::string& error)
{
    // The constructor is private, so the object is made with new; returning nullptr afterwards
    // destroys it, and the destructor closes whatever was opened.
    std::unique_ptr<IqFileSource> src(new IqFileSource);
    src->m_format = options.format;
    src->m_name = shown(options.path);
    std::optional<double> center = options.centerHz;
    if (options.format == IqFileFormat::Wav) {
        SF_INFO info{};
        src->m_sound = sf_open(options.path.c_str(), SFM_READ, &info);
        if (!src->m_sound) {
            error = src->m_name + ": not an IQ recording (" + sf_strerror(nullptr) + ")";
            return nullptr;
        }
        if (info.channels != 2) {
            error = src->m_name + ": an IQ recording has two channels (I and Q), this one has " +
                    std::to_string(info.channels);
            return nullptr;
        }
        src->m_rate = info.samplerate;
        // Only a WAV file is searched for an auxi chunk, and only when no centre was given.
        if (!center)
            center = wavAuxiCenter(src->m_sound);
    } else {
        src->m_raw = std::fopen(options.path.c_str(), "rb");
        if (!src->m_raw) {
            error = src->m_name + ": cannot be read (" + std::strerror(errno) + ")";
            return nullptr;
        }
        src->m_rate = options.sampleRate;
        if (src->m_rate <= 0) {
            error = src->m_name + ": a raw IQ file needs its sample rate (--iq-rate HZ)";
            return nullptr;
        }
    }
    // Both kinds must meet the same range, whether the rate came from the header or from the
    // options.
    if (src->m_rate < kMinIqRate || src->m_rate > kMaxIqRate) {
        error = src->m_name + ": sample rate " + std::to_string(std::lround(src->m_rate)) + " S/s is not an SDR's";
        return nullptr;
    }
    if (!center)
        center = centerFromFileName(src->m_name);
    // The negated comparison also refuses a given value that is NaN or negative.
    if (!center || !(*center > 0)) {
        error = src->m_name + ": no centre frequency in the file or its name; give it with --iq-center HZ";
        return nullptr;
    }
    src->m_centerHz = *center;
    return src;
}

void IqFileSource::fail(const std::string& text)
{
    // The text is set before the state becomes Failed, so a thread that sees Failed reads the
    // finished message.
    m_error = m_name + ": " + text;
    m_state.store(IqState::Failed);
}

std::size_t IqFileSource::read(std::span<std::complex<float>> out)
{
    if (m_state.load() != IqState::Running)
        return 0;
    // A stop takes effect at the next call: that call returns 0 and the state becomes Ended.
    if (m_stopped.load()) {
        m_state.store(IqState::Ended);
        return 0;
    }
    std::size_t got = 0;
    if (m_format == IqFileFormat::Wav) {
        m_frames.resize(out.size() * 2);
        got = static_cast<std::size_t>(sf_readf_float(m_sound, m_frames.data(), static_cast<sf_count_t>(out.size())));
        for (std::size_t i = 0; i < got; ++i) {
            const float re = m_frames[2 * i], im = m_frames[2 * i + 1];
            // A damaged float file must not poison the channels' filters.
            out[i] = std::isfinite(re) && std::isfinite(im) ? std::complex<float>(re, im) : std::complex<float>();
        }
        if (got == 0 && sf_error(m_sound) != SF_ERR_NO_ERROR)
            fail(sf_strerror(m_sound));
    } else {
        const std::size_t width = m_format == IqFileFormat::Cu8 ? 2 : 4;
        m_bytes.resize(out.size() * width);
        // fread counts whole samples of width bytes, so a partial sample at the end of the file is
        // never returned.
        got = std::fread(m_bytes.data(), width, out.size(), m_raw);
        const std::uint8_t* b = m_bytes.data();
        for (std::size_t i = 0; i < got; ++i, b += width) {
            if (m_format == IqFileFormat::Cu8) {
                // Unsigned bytes are centred on 127.5: 0 becomes -1.0 and 255 becomes +1.0.
                out[i] = {(float(b[0]) - 127.5f) / 127.5f, (float(b[1]) - 127.5f) / 127.5f};
            } else {
                const auto re = static_cast<std::int16_t>(b[0] | b[1] << 8);
                const auto im = static_cast<std::int16_t>(b[2] | b[3] << 8);
                // Little-endian two's-complement words divided by 32768: -32768 maps to -1.0 and
                // 32767 to just under +1.0.
                out[i] = {float(re) / 32768.0f, float(im) / 32768.0f};
            }
        }
        if (got == 0 && std::ferror(m_raw))
            fail(std::strerror(errno));
    }
    // An empty read without an error is the end of the recording; a failure has already set
    // Failed, and that state stays.
    if (got == 0 && m_state.load() == IqState::Running)
        m_state.store(IqState::Ended);
    return got;
}

} // namespace tellur::signal
