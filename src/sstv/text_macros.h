// The text macros of the picture editor and the repeater stamps ("^O" own call, "^C" the QSO
// partner's call, "^N" the QSO number ...) and the QSO number's own rules. Pure functions.
#pragma once

#include "sstv/sstv_receiver.h"

#include <optional>
#include <string>
#include <string_view>

namespace tellur {
class StationConfig;
}

namespace tellur::sstv {

inline constexpr int kQsoNumberMin = 1;
inline constexpr int kQsoNumberMax = 9999;

// What the macros stand for at the moment of expansion.
struct MacroValues {
    std::string ownCall;                    // ^O
    std::string currentCall;                // ^C
    std::string currentHandle;              // ^H
    std::string currentRsv;                 // ^R
    std::string ownHandle;                  // ^A
    CivilTime now;                          // ^D, ^T
    std::optional<CivilTime> lastReception; // ^E, ^U; empty before the first picture
    int qsoNumber = 1;                      // ^N
    std::string dateFormat = "dd.mm.yyyy";
    std::string timeFormat = "hh:nn";
};

// The values the configuration holds (calls, handles, RSV, QSO number, formats); the caller adds
// the clock and the last reception start.
MacroValues macroValues(const StationConfig& config, const CivilTime& now, std::optional<CivilTime> lastReception);

// Every occurrence of each macro, the macros taken in the order ^O ^C ^H ^R ^A ^D ^E ^T ^U ^N.
std::string expandMacros(std::string_view text, const MacroValues& values);

bool containsQsoMacro(std::string_view text);

// At least three digits: 7 gives "007", 1234 "1234".
std::string qsoNumberText(int number);

// The number an entry of the "Set" question stands for; empty unless it is a whole number in 1..9999.
std::optional<int> parseQsoNumber(std::string_view entry);
int qsoNumberDown(int number); // "-": not below 1
int qsoNumberUp(int number);   // "+": not above 9999
// After a completely sent picture whose editor holds the QSO macro: one up with the automatic
// increment on, below 9999; unchanged otherwise.
int qsoNumberAfterTransmission(int number, bool autoIncrement, bool pictureComplete, bool editorHoldsQso);

} // namespace tellur::sstv
