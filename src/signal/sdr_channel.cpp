#include "signal/sdr_channel.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace tellur::signal {

namespace {

// The audio band is taken as a complex band around its middle: mixed down so the middle is at
// 0 Hz, it needs one low-pass filter at the audio rate, and the lower sideband is rejected there.
constexpr double kBandMiddleHz = (SdrChannel::kAudioLowHz + SdrChannel::kAudioHighHz) / 2.0;
constexpr double kBandHalfHz = (SdrChannel::kAudioHighHz - SdrChannel::kAudioLowHz) / 2.0;
// The decimator's filter spoils this share of the stream's span at each edge.
constexpr double kEdgeShare = 0.05;
constexpr float kStopbandDb = 60.0f;
constexpr unsigned kBandFilterTaps = 127;
// The peak follower: instant attack, and the level falls by half in this time when the signal fades.
constexpr double kLevelHalfLifeSeconds = 4.0;
// Below this peak (full scale 1) the stream holds nothing worth amplifying.
constexpr float kLevelFloor = 1e-6f;

double radiansPerSample(double hz, double rate)
{
    return 2.0 * std::numbers::pi * hz / rate;
}

} // namespace

struct SdrChannel::Dsp {
    nco_crcf mixer = nullptr;
    msresamp_crcf decimator = nullptr;
    firfilt_crcf band = nullptr;
    nco_crcf shifter = nullptr;
    float peak = 0.0f;
    float decay = 1.0f;
    std::vector<std::complex<float>> mixed, decimated;

    ~Dsp()
    {
        if (mixer)
            nco_crcf_destroy(mixer);
        if (decimator)
            msresamp_crcf_destroy(decimator);
        if (band)
            firfilt_crcf_destroy(band);
        if (shifter)
            nco_crcf_destroy(shifter);
    }
};

bool SdrChannel::inSpan(double streamRate, double streamCenterHz, double dialHz)
{
    if (!(streamRate > 2.0 * kAudioRate))
        return false;
    const double half = streamRate / 2.0 * (1.0 - 2.0 * kEdgeShare);
    return dialHz + kAudioLowHz >= streamCenterHz - half && dialHz + kAudioHighHz <= streamCenterHz + half;
}

std::string SdrChannel::outsideSpanText(double streamRate, double streamCenterHz, double dialHz)
{
    const double half = streamRate / 2.0 * (1.0 - 2.0 * kEdgeShare);
    char text[160];
    std::snprintf(text, sizeof text, "channel %.3f kHz is outside the stream (%.3f .. %.3f kHz)", dialHz / 1000.0,
                  (streamCenterHz - half) / 1000.0, (streamCenterHz + half - kAudioHighHz) / 1000.0);
    return text;
}

SdrChannel::SdrChannel(double streamRate, double streamCenterHz, double dialHz)
    : m_streamRate(streamRate), m_streamCenterHz(streamCenterHz), m_dialHz(dialHz), m_dsp(std::make_unique<Dsp>())
{
    if (!inSpan(streamRate, streamCenterHz, dialHz))
        throw std::invalid_argument(outsideSpanText(streamRate, streamCenterHz, dialHz));
    m_dsp->mixer = nco_crcf_create(LIQUID_NCO);
    m_dsp->decimator = msresamp_crcf_create(static_cast<float>(kAudioRate / streamRate), kStopbandDb);
    // Cut-off a little inside the band's half width: the lower sideband starts just below it.
    m_dsp->band = firfilt_crcf_create_kaiser(kBandFilterTaps, static_cast<float>((kBandHalfHz - 50.0) / kAudioRate),
                                             kStopbandDb, 0.0f);
    m_dsp->shifter = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(m_dsp->shifter, static_cast<float>(radiansPerSample(kBandMiddleHz, kAudioRate)));
    m_dsp->decay = static_cast<float>(std::exp2(-1.0 / (kLevelHalfLifeSeconds * kAudioRate)));
    applyTuning();
}

SdrChannel::~SdrChannel() = default;

bool SdrChannel::retune(double dialHz)
{
    if (!inSpan(m_streamRate, m_streamCenterHz, dialHz))
        return false;
    m_dialHz.store(dialHz);
    return true;
}

void SdrChannel::applyTuning()
{
    m_appliedDialHz = m_dialHz.load();
    const double offsetHz = m_appliedDialHz + kBandMiddleHz - m_streamCenterHz;
    nco_crcf_set_frequency(m_dsp->mixer, static_cast<float>(radiansPerSample(offsetHz, m_streamRate)));
}

void SdrChannel::process(const std::complex<float>* in, std::size_t n, std::vector<float>& audioOut)
{
    if (m_dialHz.load() != m_appliedDialHz)
        applyTuning();
    Dsp& d = *m_dsp;
    d.mixed.resize(n);
    // liquid's block functions take non-const pointers but do not write their input.
    nco_crcf_mix_block_down(d.mixer, const_cast<std::complex<float>*>(in), d.mixed.data(), static_cast<unsigned>(n));
    d.decimated.resize(static_cast<std::size_t>(std::ceil(1.0 + 2.0 * kAudioRate / m_streamRate * double(n))) + 8);
    unsigned got = 0;
    msresamp_crcf_execute(d.decimator, d.mixed.data(), static_cast<unsigned>(n), d.decimated.data(), &got);
    firfilt_crcf_execute_block(d.band, d.decimated.data(), got, d.decimated.data());
    nco_crcf_mix_block_up(d.shifter, d.decimated.data(), d.decimated.data(), got);
    const std::size_t first = audioOut.size();
    audioOut.resize(first + got);
    for (unsigned i = 0; i < got; ++i) {
        const float v = d.decimated[i].real();
        d.peak = std::max(std::abs(v), d.peak * d.decay);
        audioOut[first + i] = v * (kAudioPeak / std::max(d.peak, kLevelFloor));
    }
}

} // namespace tellur::signal
