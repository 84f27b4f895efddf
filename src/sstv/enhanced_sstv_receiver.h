// Enhanced SSTV reception: the receiver of the SSTV-RX window with the "Enhanced reception" switch
// on. Beside the shared picture and line decoder it has
//  - a VIS decoder (8-bit codes and 16-bit extended ones) that starts a picture at once, on the
//    line after the code;
//  - a sync detector matched to the pulse (items summed over 4 ms below the middle between the
//    sync tone and black), which needs no undisturbed signal around a pulse and holds in noise;
//  - line tracking that looks for each line's sync with the same filter where it is due and
//    follows its phase and rate;
//  - back-filling: a picture recognised from line timing (no VIS heard) starts at the earliest
//    line whose sync the ring still shows, not at the fourth sync that made the mode known;
//  - each pixel sampled in the middle of its time, Robot 36 starting on a complete pair, and only
//    lines decoded after a missing sync of their own blanked at the end.
// Threading: as SstvReceiver.
#pragma once

#include "sstv/sstv_receiver.h"

#include <array>
#include <memory>
#include <optional>

namespace tellur::sstv {

class EnhancedSstvReceiver final : public SstvReceiver {
public:
    EnhancedSstvReceiver(const SstvRxSettings& settings, SampleRing& ring, LevelHistogram& histogram,
                         SstvReceiverSink* sink = nullptr, std::function<CivilTime()> clock = {});

    void restart() override;

    // The row of the last VIS code decoded, for the display and the tests.
    std::optional<int> lastVisRow() const { return m_lastVisRow; }

protected:
    void intake(std::int32_t write) override;
    bool waitForPicture() override;
    bool detectionConfirmed() override;
    void placeFirstLine() override;
    bool lineSyncFound() override;
    double lineStep(double t) override;
    int rowsToBlank() const override;
    int rowsKept(int received) const override;
    int missingSyncLimit() const override;

private:
    struct Vis {
        int row;
        std::int32_t end; // ring index where the code's stop bit (with a first sync) ends
    };

    int syncLikeness(std::int64_t pos) const;
    int visLikeness(std::int64_t pos) const;
    void detectPulse(std::int32_t read);
    void detectVis(std::int32_t read);
    std::optional<Vis> decodeVis(double start, double end) const;
    // The strongest sync of the decode mode's length within 10 ms of pos, if it is clear.
    std::optional<double> matchSync(double pos) const;
    bool pictureLike(double syncPos) const;
    void measureNoise(double syncPos);
    void fitBw24Layout(double syncPos);
    void fitScottieScans();
    int syncItems() const;

    int m_syncMid = 0, m_syncReach = 1, m_visMid = 0, m_visReach = 1;

    // Pulse detector: the sync likeness summed over the last 4 ms.
    int m_pulseWindow = 29;
    std::int64_t m_pulseSum = 0;
    bool m_inPulse = false;
    double m_pulseStart = 0;
    std::int64_t m_pulsePeak = 0;
    std::int64_t m_items = 0; // items taken since the start

    // VIS detector: the likeness of the code's tones summed over the last 10 ms.
    int m_visWindow = 37;
    std::int64_t m_visSum = 0;
    bool m_inLow = false;
    double m_lowStart = 0;
    std::optional<double> m_lowEnd; // a run just ended, unless low tones come back at once
    int m_bitItems = 220;
    std::optional<Vis> m_pendingVis;
    std::optional<int> m_lastVisRow;
    bool m_startedFromVis = false;
    std::optional<std::int32_t> m_previousPictureSync; // back-filling stops at the last picture

    double m_periodCorrection = 0; // items per line beyond the mode's line time
    double m_noiseVariance = -1;   // of the items inside the syncs (-1: not measured yet)
    double m_syncLength = -1;      // items of the syncs found, averaged (-1: none yet)

    // Scottie scans as sent: the items' brightness summed over the lines around the table's scan
    // starts and ends (offsets -kScanReach..kScanReach items).
    static constexpr int kScanReach = 32;
    std::array<double, 2 * kScanReach + 1> m_scanStarts{}, m_scanEnds{};
    int m_scanLines = 0;
};

// The receiver the settings ask for: EnhancedSstvReceiver with "Enhanced reception", SstvReceiver
// otherwise.
std::unique_ptr<SstvReceiver> makeSstvReceiver(const SstvRxSettings& settings, SampleRing& ring,
                                               LevelHistogram& histogram, SstvReceiverSink* sink = nullptr,
                                               std::function<CivilTime()> clock = {});

} // namespace tellur::sstv
