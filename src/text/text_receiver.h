// The decoding core of the RTTY/NAVTEX receive window: runs the Baudot or FEC decoder over ring
// items, keeps the decoded-character buffer, and on consumption hands every character to the
// message framing. The window (or the command-line decoder) calls it from its tick; one thread.
#pragma once

#include "settings/rtty_mode_table.h"
#include "text/bit_decoders.h"
#include "text/enhanced_bit_decoders.h"
#include "text/message_framing.h"

#include <optional>
#include <span>
#include <string>

namespace tellur::text {

// What enhanced Baudot reception found, as the window and the command line show it:
// "+40 Hz, reversed" (the offset from the set centre, and the polarity that decodes), and where
// the speed and shift were recognised (baud x 100, Hz) "+40 Hz, reversed, 45.45 Bd / 170 Hz".
// A speed in 1/100 baud as people write it: "45.45", "50".
std::string baudText(int baudE2);
std::string foundSignalText(int offsetHz, bool reversed, std::optional<std::pair<int, int>> row = std::nullopt);

class TextReceiver final : private FecListener {
public:
    static constexpr std::int64_t kDefaultSampleRateE4 = 73500000; // 7350 items/s

    explicit TextReceiver(MessageSink& sink, std::int64_t sampleRateE4 = kDefaultSampleRateE4);

    // Timing from the baud rate, decoders and framing reset (the non-PTC part of apply mode).
    void applyMode(std::uint8_t type, std::int64_t baudE4, int bits);
    void applyMode(const RttyModeRecord& row) { applyMode(row.type, row.baudE4, row.bits); }
    // Enhanced reception: the enhanced bit decoders instead of the specified ones, from the next
    // applyMode() on.
    void setEnhanced(bool on) { m_enhanced = on; }
    // The ring's item rate (x10000), from the next applyMode() on.
    void setSampleRate(std::int64_t sampleRateE4) { m_sampleRateE4 = sampleRateE4; }
    bool enhanced() const { return m_enhanced; }

    // Bit decoder loop over new ring items at station time now.
    void processItems(std::span<const std::uint16_t> items, DayTime now);
    // Characters a PTC-II decoded, into the same buffer.
    void addDecoded(const std::string& chars) { m_decoded += chars; }
    // Character consumer: frames every decoded character and returns them for the display.
    std::string consume(DayTime now);

    // Status display: FEC rows "waiting" while not synchronised; Baudot rows always "running".
    bool running() const
    {
        return m_type != RttyFec || (m_enhanced ? m_enhancedFec.synchronised() : m_fec.synchronised());
    }
    bool fec() const { return m_type == RttyFec; }
    MessageFraming& framing() { return m_framing; }
    const BitTiming& timing() const { return m_timing; }
    const FecDecoder& fecDecoder() const { return m_fec; }
    // Enhanced Baudot: the polarity it found, once it has.
    bool polarityFound() const { return m_enhanced && m_type != RttyFec && m_enhancedBaudot.decided(); }
    bool reversedFound() const { return polarityFound() && m_enhancedBaudot.reversed(); }

private:
    void fecSynchronised() override;
    void fecSynchronisationLost() override;

    std::int64_t m_sampleRateE4;
    std::uint8_t m_type = RttyBaudot;
    BitTiming m_timing;
    ShiftState m_shift;
    BaudotDecoder m_baudot;
    FecDecoder m_fec;
    bool m_enhanced = false;
    EnhancedBaudotBothWays m_enhancedBaudot;
    EnhancedFecDecoder m_enhancedFec;
    MessageFraming m_framing;
    void frameUpTo();

    std::string m_decoded;        // decoded, not yet consumed
    std::size_t m_framedUpTo = 0; // characters of m_decoded already framed
    DayTime m_now = 0;
};

} // namespace tellur::text
