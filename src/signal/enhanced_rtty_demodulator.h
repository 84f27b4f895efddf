// The demodulator of enhanced RTTY and NAVTEX reception. Each tone goes through a filter matched
// to one bit of the row's speed (a complex boxcar as long as a bit), and every item carries the
// soft decision: 128 + 100 x (space - mark - threshold) / envelope, clamped to 1..255, so a clean
// bit lies 100 from the centre and a doubtful one near it. For the Baudot rows the threshold
// follows each tone's own level from bit to bit: on HF the two tones fade apart, and when one
// sinks into the noise the other still decides. Two more filters of the same width beside the
// tones measure the noise; while the tones do not stand clearly above it the squelch is closed
// and the items are the undecided 128, so noise prints nothing. The squelch looks a few bits
// ahead: items leave delayed by its half window.
//
// For the Baudot rows a signal finder looks at the spectrum around the centre: two tones at the
// row's shift standing clearly above the noise anywhere within 250 Hz of the set centre retune the
// filters onto them, by the AFC offset, so the window's frequency field shows where the signal
// is; it keeps following the signal as it drifts. The soft items of the squelch window not yet
// sent are made again with the new tuning, so characters heard while searching are not lost.
//
// Asked to recognise the row (DemodControls::setRecogniseRow), the finder also tries each usual
// shift, and the filters are first matched to the fastest usual speed, whose short bit lets every
// slower one through; the lengths of the runs of one tone then tell the speed: the slowest usual
// speed whose bit (and half bit, for 1.5 stop bits) the runs are whole multiples of. Until then
// the items are undecided; then the filters are matched to the speed found and the squelch
// window's items made again. A centre moved, or half a minute without signal, starts it afresh.
//
// Threads: process() on the one ring writer, like every routine; the controls (centre, AFC,
// invert, baud rate) may change between blocks and take effect at the next block.
#pragma once

#include "signal/demodulators.h"

#include <vector>

namespace tellur::signal {

class EnhancedRttyDemodulator final : public Demodulator {
public:
    static constexpr int kSoftCentre = 128;
    static constexpr int kSoftScale = 100; // a clean bit's distance from the centre

    explicit EnhancedRttyDemodulator(DemodType type, const DemodulatorRates& rates = {});

    void process(std::span<const std::int16_t> samples, SampleRing& ring) override;
    // Filters, squelch and tuning history start over, and so does recognition; the level
    // histogram is cleared.
    void restart() override;

    void attachLevelHistogram(LevelHistogram* h) { m_histogram = h ? h : &m_ownHistogram; }
    LevelHistogram& levelHistogram() { return *m_histogram; }
    void restartLevelStatistics(double itemsPerSecond)
    {
        m_backEnd.restartLevelStatistics(itemsPerSecond, *m_histogram);
    }
    const RttyBackEnd& backEnd() const { return m_backEnd; }

    int shiftHz() const { return m_shiftHz; }
    double baud() const { return m_baud; }
    int bitSamples() const { return m_length; } // the matched filters' length at 11025 S/s
    int delayItems() const { return m_half; }   // how far the items lag the audio
    bool squelchOpen() const { return m_open; }
    bool signalFound() const { return m_found; } // the finder has put the filters onto a signal
    bool rowFound() const { return m_rowFound; } // speed and shift recognised (when asked to)

private:
    static constexpr int kTones = 4;        // mark, space, and a noise filter below mark and above space
    static constexpr int kMaxLength = 1104; // a bit at 10 baud
    static constexpr int kMaxHalf = 3675;   // half a second of items

    void resetState() override;
    void configure(int baudE2);
    void setSteps();
    void emit(int soft, double signalPower, double noisePower, SampleRing& ring);
    // One sample through the tone filters; true when it also yields an item (soft, powers).
    bool filter(std::int16_t x, int& soft, double& signalPower, double& noisePower, double& strongest);
    void findSignal(DemodControls& ctl);
    void retune(DemodControls& ctl, int offsetHz);
    void replayKeptAudio();
    void startRecognition(DemodControls* ctl);
    void measureRun(int soft, DemodControls& ctl);
    int speedOfRuns(); // in 1/100 baud

    struct Tone {
        std::uint32_t phase = 0;
        std::uint32_t step = 0;
        std::int64_t sumI = 0, sumQ = 0;
    };

    int m_shiftHz;
    int m_rowShiftHz; // the routine's own shift
    int m_defaultBaudE2;
    int m_baudE2 = 0;
    double m_baud = 0;
    int m_length = 1;    // matched filter length in samples
    int m_half = 1;      // squelch half window in items
    int m_centreHz = -1; // the centre and AFC offset the steps were set for
    int m_afcHz = 0;

    std::array<Tone, kTones> m_tones{};
    std::vector<std::int32_t> m_products; // kTones x 2 x kMaxLength products, per tone I then Q
    int m_pos = 0;
    int m_decimation = 0;

    double m_envelope = 0;
    double m_envelopeRate = 0;
    // Each tone's level while it is sent and while it is not, followed as fast as fading moves.
    struct ToneLevel {
        double on = 0, off = 0;
        bool heard = false, heardOff = false;
    };
    std::array<ToneLevel, 2> m_levels{};
    double m_levelRate = 0;

    // Squelch: the soft items and the powers of the window around the item leaving.
    std::vector<std::uint8_t> m_softLine;
    std::vector<double> m_signalLine, m_noiseLine;
    int m_linePos = 0;
    int m_lineFill = 0;
    double m_signalSum = 0, m_noiseSum = 0;
    int m_sinceResum = 0;
    bool m_open = false;

    // AFC: the tones' rotation from sample to sample, summed over a quarter second.
    double m_afcRe = 0, m_afcIm = 0;
    double m_prevRe[2] = {0, 0}, m_prevIm[2] = {0, 0};
    int m_afcItems = 0;
    unsigned m_afcSwitchesSeen = 0;

    // Signal finder: Hann-windowed blocks of the audio, their power spectrum averaged.
    static constexpr int kFftSize = 1024;
    static constexpr int kAudioKept = 8192; // recent audio, for making the squelch window's items again
    bool m_finder = false;
    bool m_found = false;
    int m_candidateHz = INT32_MIN; // an offset seen once, waiting to be seen again
    std::vector<float> m_block;
    int m_blockFill = 0;
    int m_blocksSkipped = 0;
    std::vector<double> m_spectrum;
    std::vector<double> m_powerScratch, m_noiseScratch;
    std::vector<std::int16_t> m_audio;
    std::int64_t m_audioCount = 0;

    // Recognition of speed and shift: the lengths of the runs of one tone, in items.
    bool m_recognise = false;
    bool m_rowFound = false;
    int m_foundBaudE2 = 0;
    int m_recognisedCentreHz = -1; // the centre recognition started at
    int m_runSign = 0;             // the tone of the run going on: +1 space, -1 mark, 0 none yet
    bool m_runWhole = false;       // the run going on began at a change of tone
    int m_runLength = 0;
    std::vector<int> m_runs;
    std::vector<double> m_misfits;
    int m_silentItems = 0; // since the squelch last saw the signal, once found

    RttyBackEnd m_backEnd;
    LevelHistogram m_ownHistogram;
    LevelHistogram* m_histogram = &m_ownHistogram;
};

} // namespace tellur::signal
