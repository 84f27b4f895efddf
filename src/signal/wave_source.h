// Sound files as a source of soundcard samples (libsndfile): any format the library reads, the
// first channel, converted to 11025 S/s 16-bit. The GUI's "decode from wave file" and the
// command-line tool take them all alike.
//
// Owned by one reader thread (the playback thread or the CLI loop). Never throws after open.
#pragma once

#include "signal/resampler.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sf_private_tag;

namespace tellur::signal {

namespace detail {
struct SoundBytes;
} // namespace detail

// Shown with the reader's reason when a chosen recording cannot be played.
inline constexpr std::string_view kUnreadableSoundFileText = "Sound file not played: ";

// The recordings' file types the open dialogs offer: each one the reader takes.
inline constexpr std::array<std::string_view, 3> kSoundFileExtensions{"wav", "flac", "ogg"};

// Sample rates a recording may have; outside them a file is refused (a rate of a few S/s would
// make the resampler produce gigabytes from a tiny file).
inline constexpr int kMinSampleRate = 2000;
inline constexpr int kMaxSampleRate = 384000;

struct WaveFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // 0 for compressed or float formats
    bool pcm = false;      // integer PCM
    bool wav = false;      // a RIFF/WAVE container
    std::int64_t frames = 0;
};

class WaveSource {
public:
    ~WaveSource();
    WaveSource(const WaveSource&) = delete;
    WaveSource& operator=(const WaveSource&) = delete;

    // nullptr with a one-line reason in error when the file cannot be read.
    static std::unique_ptr<WaveSource> open(const std::filesystem::path& path, std::string& error);
    // The same for a file image in memory (parsers under test, fuzzing).
    static std::unique_ptr<WaveSource> openMemory(std::vector<std::uint8_t> bytes, std::string& error);

    const WaveFormat& format() const { return m_format; }
    // The capture format: PCM WAV, 16 bit, mono, 11025 S/s.
    bool isStationFormat() const;

    // Up to out.size() samples at 11025 S/s; 0 at the end of the file (or on a read error).
    std::size_t read(std::span<std::int16_t> out);
    // Samples that were NaN or infinite (floating-point files) and were read as silence.
    std::int64_t nonFiniteSamples() const { return m_nonFiniteSamples; }
    // One line on a WAV header whose sample-data size does not fit the file, and what is read
    // instead; empty when it fits.
    const std::string& headerRepair() const { return m_headerRepair; }
    // Data bytes still unread, for files at 11025 S/s (16-bit mono files: exactly what a
    // 1024-byte block reader still gets).
    std::int64_t bytesLeft() const
    {
        return (m_format.frames - m_framesRead + static_cast<std::int64_t>(m_pendingOut.size() - m_pendingPos)) * 2;
    }

private:
    WaveSource() = default;
    bool init(std::string& error);
    std::size_t fill();

    // `unreadable` opens the error when the library cannot read the bytes.
    static std::unique_ptr<WaveSource> openBytes(std::unique_ptr<detail::SoundBytes> bytes,
                                                 const std::string& unreadable, std::string& error);

    std::unique_ptr<detail::SoundBytes> m_bytes;
    std::string m_headerRepair;
    sf_private_tag* m_file = nullptr;
    WaveFormat m_format;
    std::int64_t m_framesRead = 0;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<std::int16_t> m_pendingOut; // resampled, not yet handed out
    std::size_t m_pendingPos = 0;
    bool m_eof = false;
    std::int64_t m_nonFiniteSamples = 0;
};

} // namespace tellur::signal
