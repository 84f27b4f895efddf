// Enhanced FAX reception: the receiver of the FAX-RX window and `decode fax` with the "Enhanced
// reception" switch on. Picture, rendering, header check and saving are FaxReceiver's; what
// decides where a picture and its lines begin is replaced:
//  - the start from the alternating start (the row's start or alternative frequency), from a
//    plain audio tone of that frequency (marked in the items by the enhanced FM routine), and
//    from the phasing lines alone when there was none to hear;
//  - the stop from the alternating stop or a plain stop tone (marked by the FM routine, or
//    items beyond black and white with energy at the start frequency, as it renders one);
//  - phase and line period from a straight-line fit through the pulse of every phasing line, so
//    the rate error (slant) is measured before the first picture line and corrected from it on,
//    then refined while the picture runs by comparing its own lines 48 to 128 lines apart (the
//    phasing pulses of a fading path jump between the paths' delays);
//  - pictures without phasing lines measure the slant from their own vertical structure;
//  - the first picture line taken from the ring where it really was, however late the start was
//    recognised: lines are rendered from the ring behind the reading position;
//  - APT: lines aligned to sync A, the picture beginning at the first sync the ring holds;
//  - the line clock runs on through fades: only a stop signal (or, for APT, the syncs ending)
//    ends a picture, and nothing restarts it.
// Threading: as FaxReceiver.
#pragma once

#include "fax/fax_receiver.h"

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tellur::fax {

enum class FaxStartConvention : std::uint8_t { None, Alternating, PhasingLines, SyncA, Button, PlainTone };

// "alternating 300 Hz", "plain tone 300 Hz", "phasing lines", "sync A", "Start button", "none".
std::string startConventionText(FaxStartConvention c, int hz);

struct EnhancedFaxFindings {
    FaxStartConvention start = FaxStartConvention::None;
    int startHz = 0;                 // of an alternating start or a plain tone
    bool phaseLocked = false;        // the line start came from phasing lines or syncs
    int phaseLines = 0;              // phasing lines (or syncs) the phase was measured on
    std::optional<double> rateError; // measured: the input runs (1 + rateError) times the rate in use
    bool slantFromPicture = false;   // rateError measured (or refined) on the picture's structure
};

// One line for a status panel: "start: phasing lines, phase: 24 lines, slant: +300.0 ppm (phasing)".
std::string findingsSummary(const EnhancedFaxFindings& f);

class EnhancedFaxReceiver final : public FaxReceiver {
public:
    EnhancedFaxReceiver(SampleRing& ring, LevelHistogram& histogram, FaxReceiverHost& host, EventLog& log,
                        FaxDisplaySink* display = nullptr);

    void tickUpTo(std::int32_t end, int elapsedMs = 200) override;
    const EnhancedFaxFindings* findings() const override { return &m_findings; }
    // Pictures begun by the automatic start since the mode was selected.
    int automaticStarts() const { return m_automaticStarts; }

protected:
    void modeSelected() override;

private:
    // Plain: items beyond black and white; Audio*: plain audio tones the FM routine marked.
    enum class Tone : std::uint8_t { None, Start, Alternative, Plain, AudioStart, AudioAlternative, AudioStop };
    struct Evaluation {
        std::int32_t start = 0, alt = 0, stop = 0;
        bool low = false;     // a plain audio tone: items beyond black and white, start-frequency energy
        int audioHz = 0;      // the marked audio tone over most of the evaluation
        std::int64_t end = 0; // absolute item position
    };
    struct Pulse {
        std::int64_t line;
        double centre; // absolute item position
    };
    struct Look {
        double centre = 0;
        bool phasing = false;
    };
    struct Fit {
        double a = 0, period = 0;
        int points = 0;
    };

    void restartDetection();
    void scan(std::int32_t end);
    void evaluate();
    bool present(const Evaluation& e, Tone t) const;
    void startEvent(Tone t, FaxStartConvention c, std::int64_t from);
    void step();
    Look examine(std::int64_t from, std::int64_t length) const;
    void trackPhasing();
    void finishPhasing(std::int64_t firstPictureLine);
    void syncWaiting();
    void syncRunning();
    std::vector<float> lineProfile() const;
    static std::optional<double> profileLag(const std::vector<float>& now, const std::vector<float>& before,
                                            int maxLag);
    void setLinePeriod(double period, bool fromPicture);
    void measurePictureSlant();
    void refinePeriodOnPicture();
    void begin(std::int64_t lineStart);
    void announce();
    Fit fit(const std::vector<Pulse>& points) const;
    Fit medianFit(const std::vector<Pulse>& points) const;
    bool pulseBright(std::uint16_t raw) const;
    double nominalLine() const;

    EnhancedFaxFindings m_findings;
    int m_automaticStarts = 0;
    bool m_absValid = false;
    std::int64_t m_abs = 0; // absolute position of the read index (ring index = m_abs mod ring)
    ReceptionState m_seenState = ReceptionState::Waiting;
    bool m_startedHere = false;

    // Tones.
    std::deque<Evaluation> m_evals;
    std::int32_t m_lowItems = 0;
    std::array<std::int32_t, 4> m_audioItems{}; // by signal::AudioTone
    bool m_quietSeen = true;
    Tone m_armed = Tone::None;
    int m_absent = 0;
    std::int64_t m_toneEnd = 0;

    // Phasing lines.
    std::int64_t m_next = 0; // start of the next unaligned window
    bool m_aligned = false;
    std::vector<Pulse> m_pulses;
    std::int64_t m_lineIndex = 0;
    int m_misses = 0;

    // APT syncs and the line model of a running picture.
    std::deque<std::int64_t> m_syncs;
    std::int32_t m_burstSpacing = 0;
    std::int64_t m_waitSince = 0;
    Fit m_model;
    std::int64_t m_lastSync = 0;

    // Slant from the picture: line items kept for comparing lines.
    std::vector<std::vector<float>> m_profiles;
    std::vector<double> m_driftSamples;
    std::int64_t m_pictureFirstLine = 0;
    // Long-baseline period: line profiles with where each line began (in items since the
    // picture began, whatever period was in use), and the periods they tell.
    struct LineProfile {
        std::vector<float> profile;
        double start = 0;
        std::int64_t line = 0;
    };
    std::deque<LineProfile> m_longProfiles;
    std::vector<double> m_periodSamples;
    double m_absLineStart = 0;
    double m_phasingPeriod = 0;
};

// The receiver the switch asks for.
std::unique_ptr<FaxReceiver> makeFaxReceiver(bool enhanced, SampleRing& ring, LevelHistogram& histogram,
                                             FaxReceiverHost& host, EventLog& log, FaxDisplaySink* display = nullptr);

} // namespace tellur::fax
