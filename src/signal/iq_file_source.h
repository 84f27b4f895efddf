// IQ recordings as an IqSource: two-channel WAV files (I left, Q right; 8/16-bit or float, as SDR
// programs write them) through libsndfile, and raw interleaved files without a header: unsigned
// 8-bit (rtl_sdr's "cu8") or signed 16-bit little-endian ("cs16") at a rate the user gives.
//
// The centre frequency: the one given, else a WAV file's "auxi" chunk (SDR programs keep it
// there), else a frequency in the file's name ("..._518000Hz_...", "..._14100kHz..."); without any
// the file is refused with one line saying so.
//
// Owned by the reader thread; stop() may be called from any thread.
#pragma once

#include "signal/iq_source.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sf_private_tag;

namespace tellur::signal {

enum class IqFileFormat { Wav, Cu8, Cs16 };

// "cu8" / "cs16" (as --iq-format takes them); nullopt for anything else.
std::optional<IqFileFormat> iqFileFormatNamed(std::string_view name);

struct IqFileOptions {
    std::filesystem::path path;
    IqFileFormat format = IqFileFormat::Wav;
    double sampleRate = 0;            // raw files only: complex samples per second
    std::optional<double> centerHz{}; // overrides what the file says
};

// The first "<number>Hz", "<number>kHz" or "<number>MHz" in a file name, in Hz.
std::optional<double> centerFromFileName(std::string_view fileName);
// The centre frequency of an "auxi" chunk's bytes (a 32-bit count of Hz after two time stamps).
std::optional<double> centerFromAuxiChunk(std::span<const std::uint8_t> chunk);

class IqFileSource final : public IqSource {
public:
    ~IqFileSource() override;
    IqFileSource(const IqFileSource&) = delete;
    IqFileSource& operator=(const IqFileSource&) = delete;

    // nullptr with one line in error when the file cannot be read or has no centre frequency.
    static std::unique_ptr<IqFileSource> open(const IqFileOptions& options, std::string& error);

    double sampleRate() const override { return m_rate; }
    double centerHz() const override { return m_centerHz; }
    std::size_t read(std::span<std::complex<float>> out) override;
    IqState state() const override { return m_state.load(); }
    std::string error() const override { return m_error; }
    void stop() override { m_stopped.store(true); }

private:
    IqFileSource() = default;
    void fail(const std::string& text);

    IqFileFormat m_format = IqFileFormat::Wav;
    sf_private_tag* m_sound = nullptr;
    std::FILE* m_raw = nullptr;
    std::string m_name;
    double m_rate = 0;
    double m_centerHz = 0;
    std::vector<float> m_frames;
    std::vector<std::uint8_t> m_bytes;
    std::atomic<IqState> m_state{IqState::Running};
    std::atomic<bool> m_stopped{false};
    std::string m_error;
};

} // namespace tellur::signal
