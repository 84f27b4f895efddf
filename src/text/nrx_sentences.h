// A stored NAVTEX message as NMEA 0183 NAVTEX-message sentences ("NRX"), the form chart plotters
// and navigation systems take it in. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellur::text {

struct StoredMessage;

// What the sentences say beside the text.
struct NrxOptions {
    int sequentialId = 0;      // 0..99, told apart messages of the same identifier
    int frequencyIndex = 2;    // 0 not received over air, 1 490 kHz, 2 518 kHz, 3 4209.5 kHz
    int utcOffsetMinutes = 0;  // the station time's offset: the sentences carry UTC
    std::string talker = "CR"; // communications, data receiver
};

// The longest sentence the standard allows, from "$" to the line end.
inline constexpr std::size_t kNmeaMaxSentence = 82;
// A message longer than this many sentences is cut; the count field has three digits.
inline constexpr int kNrxMaxSentences = 999;

// XOR of the characters between "$" and "*", as two upper-case hexadecimal digits.
std::string nmeaChecksum(std::string_view body);
// Reserved and non-printable characters as "^" and two hexadecimal digits.
std::string nmeaEscape(std::string_view text);

// Every sentence with "$", checksum and CR LF. The first carries all fields, the rest only the
// counts, the identifier and their part of the text; an escape is never split between two.
// Empty for an RTTY bulletin (it has no NAVTEX identifier).
std::vector<std::string> nrxSentences(const StoredMessage& message, const NrxOptions& options);

} // namespace tellur::text
