// The bit decoders of enhanced reception. They read soft items: 128 is undecided, below it mark
// (bit 1), above it space (bit 0), the distance the confidence; the hard 0/255 items of the other
// demodulators are soft items at full confidence. The enhanced RTTY demodulator's items are each
// a bit's integral ending at that item, the hard items a bit's level: both are best read half a
// bit after the zero crossing, which is where these decoders sample.
// Owned by the text receiver and run on its thread; no allocation per item.
#pragma once

#include "text/bit_decoders.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tellur::text {

// Soft value of an item: positive for space, negative for mark, symmetric (-127..127) so that
// hard 0/255 items weigh the same either way.
constexpr int softValue(std::uint16_t item)
{
    const int v = static_cast<int>(item & 0xFF) - 128;
    return v < -127 ? -127 : v;
}

// Start/stop decoding that frames each character as a whole: a start is found at the zero
// crossing after a clear mark, then the character's sampling instants are placed where start bit,
// data bits and stop bit together look most certain (within half a bit), and, while characters
// follow each other closely, drawn toward the sender's character clock; only then are the bits
// decided. A stop bit that is clearly space is a framing error: the character is dropped and the
// search for a start resumes just behind the false one, so the decoder falls back into step.
class EnhancedBaudotDecoder {
public:
    EnhancedBaudotDecoder(BitTiming timing, int bits);
    void setTiming(BitTiming timing, int bits);
    void reset();

    void process(std::span<const std::uint16_t> items, ShiftState& shift, std::string& out);

    int framingErrors() const { return m_framingErrors; }
    int characters() const { return m_characters; } // framed without a framing error

private:
    static constexpr std::size_t kHistory = 16384; // items kept, more than a character at 10 baud
    static constexpr int kArm = 25;                // how clearly mark must show before a start
    static constexpr int kStopSpace = 20;          // a stop bit above this is a framing error

    int at(std::int64_t index) const { return m_history[static_cast<std::size_t>(index) & (kHistory - 1)]; }
    std::int64_t sampleIndex(std::int64_t posE4) const;
    void advance(ShiftState& shift, std::string& out);
    void frame(ShiftState& shift, std::string& out);

    BitTiming m_timing;
    int m_bits;
    std::vector<std::int16_t> m_history;
    std::int64_t m_count = 0; // items received
    std::int64_t m_scan = 1;  // next item the start search looks at
    bool m_armed = false;
    bool m_framing = false;
    std::int64_t m_crossing = 0; // the item at which the candidate's start was found
    std::int64_t m_startE4 = 0;  // the start bit's sampling instant, 1/10000 item
    std::int64_t m_needed = 0;   // items needed before the character can be framed
    // The sender's character clock while characters follow each other closely.
    bool m_clocked = false;
    std::int64_t m_lastStartE4 = 0;
    std::int64_t m_periodE4 = 0;
    static constexpr int kPhaseGainE2 = 60; // per cent of a character's own timing error taken
    static constexpr int kPeriodGainE2 = 5;
    int m_framingErrors = 0;
    int m_characters = 0;
};

// Both polarities at once: the items and their mirror image each through an enhanced Baudot
// decoder, and the text of the one whose characters frame cleanly is kept, so a signal whose mark
// is the higher tone needs no REV. Until the first characters show which one that is, the text of
// both is held, so nothing is lost while deciding.
class EnhancedBaudotBothWays {
public:
    EnhancedBaudotBothWays(BitTiming timing, int bits);
    void setTiming(BitTiming timing, int bits);
    void reset();

    void process(std::span<const std::uint16_t> items, ShiftState& shift, std::string& out);

    bool decided() const { return m_decided; }
    bool reversed() const { return m_reversed; } // the mirror image is the one kept

private:
    struct Way {
        EnhancedBaudotDecoder decoder;
        ShiftState shift;
        std::string text;     // this call's, or everything while undecided
        double errorRate = 0; // framing errors among recent characters
        int characters = 0, framingErrors = 0;
        explicit Way(BitTiming timing, int bits) : decoder(timing, bits) {}
        void run(std::span<const std::uint16_t> items);
    };
    Way m_normal, m_mirror;
    std::vector<std::uint16_t> m_mirrored;
    bool m_decided = false;
    bool m_reversed = false;
};

// SITOR-B collective mode. A bit clock loop samples the soft items; every 14 bits each of the 14
// possible alignments of character pairs is scored by how well the repetition (RX) matches the
// first transmission (DX) 35 bits earlier, or how well the pair matches the phasing signals; the
// decoder locks on the alignment that stands out, so it synchronises on message data as well as on
// phasing. On locking it also decodes the pairs it has already heard under that alignment. Each
// character is the valid code closest to the sum of both copies' soft bits; one whose choice is
// doubtful is shown as the error mark, so a message's quality tells how much of it is in doubt.
// After a lock nothing is printed until a header ("ZCZC") or a clean run of characters shows that
// the lock is on a signal; held text that noise could hardly have made still comes out when
// synchronisation is lost, the signal ends or the hold runs full. The end-of-emission signal in
// two successive pairs, or the alignment's score fading, drops synchronisation. The bit clock
// leaves a phase it settled on while hearing noise (a carrier between the tones as the phasing)
// once the transitions agree on another.
class EnhancedFecDecoder {
public:
    explicit EnhancedFecDecoder(BitTiming timing);
    void setTiming(BitTiming timing);
    void reset();

    void process(std::span<const std::uint16_t> items, ShiftState& shift, std::string& out,
                 FecListener* listener = nullptr);

    bool synchronised() const { return m_locked; }
    int alignment() const { return m_phase; } // bit index modulo 14 of a locked pair's end

private:
    static constexpr std::size_t kBits = 2048;    // soft bits kept (20 s at 100 baud)
    static constexpr std::size_t kItems = 262144; // items kept, the soft bits' 20 s and more
    static constexpr int kPairBits = 14;
    static constexpr int kRepeatBits = 35;

    double bitAt(std::int64_t k) const { return m_bits[static_cast<std::size_t>(k) & (kBits - 1)]; }
    void takeBit(double soft, ShiftState& shift, std::string& out, FecListener* listener);
    void resampleHeard(std::int64_t k);
    double pairScore(std::int64_t end) const;
    // heardBefore: a pair decoded on locking, which cannot end the emission.
    void decodePair(std::int64_t end, bool heardBefore, ShiftState& shift, std::string& out, FecListener* listener);
    void loseSync(std::string& out, FecListener* listener);
    void put(char c, std::string& out);
    void release(std::size_t from, std::string& out);
    bool flush(std::string& out); // held text that reads like text goes out

    BitTiming m_timing;
    std::int64_t m_count = 0;            // items received
    int m_previous = 0;                  // soft value of the previous item
    std::int64_t m_nextE4 = 0;           // the next sampling instant, 1/10000 item
    std::int64_t m_crossings = 0;        // zero crossings since the clock began to settle
    std::int64_t m_lastCrossing = 0;     // item of the latest
    double m_driftRe = 0, m_driftIm = 0; // mean phase of recent crossings against the clock
    std::int64_t m_bitCount = 0;
    std::vector<std::int8_t> m_items; // soft values of the items, for sampling them again
    std::vector<double> m_bits;       // soft bits, mark positive
    std::vector<double> m_scores;     // pair score of each bit taken as the end of a pair
    std::array<double, kPairBits> m_alignScore{};
    double m_level = 0; // mean size of a soft bit
    bool m_locked = false;
    int m_phase = -1;
    int m_endSignals = 0; // successive pairs carrying the end-of-emission signal
    std::string m_held;   // characters since the lock, until a header or a clean copy shows
    bool m_released = false;
    int m_silentPairs = 0;                                     // successive pairs without signal
    std::vector<std::pair<std::size_t, std::size_t>> m_counts; // flush(): characters and marks so far
};

} // namespace tellur::text
