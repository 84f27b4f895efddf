// Station times and texts as names and stamps show them: a day count formatted by a pattern, the
// day count of a calendar date, and a text without its surrounding blanks. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace tellur {

// Day-count formatting for names and stamps: "yyyy", "yy", "mm", "dd", "hh", "nn", "ss";
// other characters are copied. Day 0 is 30 December 1899.
std::string formatStationTime(double stationTime, std::string_view pattern);
// Station time of a calendar date and time.
double stationTimeOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

std::string trimmed(std::string_view s);

} // namespace tellur
