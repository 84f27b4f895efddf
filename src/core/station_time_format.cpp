/*
 * Builds a station day number (days since 1899-12-30, fraction for the time of day) from date
 * parts, and writes one out through a user pattern such as "yyyymmdd_hhnn". Both go through a
 * proleptic Gregorian date conversion that counts days from 1970-01-01, then shift by
 * kUnixEpochDay.
 */
#include "core/station_time_format.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tellur {

std::string trimmed(std::string_view s)
{
    // Empty or all-blank text gives an empty string.
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

namespace {

// Days since 1899-12-30 <-> civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, so a leap day falls at its end. Worked through, 1970-01-01
    // gives 0; the result is days since 1970, not 1899.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

constexpr std::int64_t kUnixEpochDay = 25569; // 1970-01-01 as a station day number

} // namespace

double stationTimeOf(int year, int month, int day, int hour, int minute, int second)
{
    const auto days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDay;
    // 12:00:00 adds 86400 / 2 seconds, that is 0.5 day. The time parts are not checked against
    // their ranges.
    return double(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::string formatStationTime(double stationTime, std::string_view pattern)
{
    // Round to the millisecond first so 12:30:00 stored as 12:29:59.9999 names 12:30.
    const auto ms = static_cast<std::int64_t>(std::llround(stationTime * 86400000.0));
    std::int64_t day = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    // Keeps the time of day in 0 to 86,399,999 for days before 1899-12-30: ms = -1 gives day -1
    // and rest 86,399,999.
    if (rest < 0) {
        rest += 86400000;
        --day;
    }
    int y, mo, d;
    // Converts the station day into the 1970-based count the helper expects.
    civilFromDays(day - kUnixEpochDay, y, mo, d);
    const int hh = static_cast<int>(rest / 3600000), nn = static_cast<int>(rest / 60000 % 60),
              ss = static_cast<int>(rest / 1000 % 60);
    std::string out;
    char buf[16];
    // Tokens match in either case and the longer "yyyy" is tried before "yy". "mm" is always the
    // month and "nn" the minutes. Any other character, a lone "y" included, is copied as it is.
    // For 2024-01-15 12:30, "yyyymmdd_hhnn" gives "20240115_1230".
    for (std::size_t i = 0; i < pattern.size();) {
        auto take = [&](std::string_view tok) {
            if (pattern.size() - i < tok.size())
                return false;
            for (std::size_t j = 0; j < tok.size(); ++j)
                if (std::tolower(static_cast<unsigned char>(pattern[i + j])) != tok[j])
                    return false;
            i += tok.size();
            return true;
        };
        if (take("yyyy"))
            std::snprintf(buf, sizeof buf, "%04d", y);
        else if (take("yy"))
            std::snprintf(buf, sizeof buf, "%02d", y % 100);
        else if (take("mm"))
            std::snprintf(buf, sizeof buf, "%02d", mo);
        else if (take("dd"))
            std::snprintf(buf, sizeof buf, "%02d", d);
        else if (take("hh"))
            std::snprintf(buf, sizeof buf, "%02d", hh);
        else if (take("nn"))
            std::snprintf(buf, sizeof buf, "%02d", nn);
        else if (take("ss"))
            std::snprintf(buf, sizeof buf, "%02d", ss);
        else {
            // Copies one pattern character and moves on, so the loop always advances.
            buf[0] = pattern[i++];
            buf[1] = 0;
        }
        out += buf;
    }
    return out;
}

} // namespace tellur
