/*
 * Drives decodeSynop through a small decode helper that seeds the output with a stale line, so
 * each test can tell whether the decoder replaced what it was given. Results are checked against a
 * golden fixture, against single expected lines, or by counting lines that share a prefix. A
 * station list loaded from text adds names and positions to the station line. Other cases feed
 * ship reports, interrupted and unterminated reports, random junk and real bulletins from the
 * shared test data; the real bulletins are skipped when those files are absent.
 */
#include "text/synop_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

using namespace tellur::text;

namespace {

// Reads a file into lines and drops one trailing carriage return per line, so CRLF and LF files
// give equal vectors. A missing file yields an empty vector, which the real-bulletin tests take as
// the signal to skip.
std::vector<std::string> readLines(const std::string& path)
{
    // Binary mode leaves carriage returns in the stream on every platform, so the loop below
    // removes them itself.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Decodes a copy of the input and returns the decoder's output lines. When ok is given, it
// receives the decoder's boolean result. The station list defaults to empty, so stations are shown
// by number only.
std::vector<std::string> decode(const std::vector<std::string>& in, bool* ok = nullptr,
                                const SynopStationList& stations = {})
{
    // The output starts with a placeholder line. The no-bulletin test expects an empty result,
    // which shows that decodeSynop clears the vector it is handed rather than appending to it.
    std::vector<std::string> out{"stale"};
    bool r = decodeSynop(in, out, stations);
    if (ok)
        *ok = r;
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind(prefix, 0) can only match at position 0, so this counts the lines that start with prefix.
int count(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// One AAXX bulletin holding a single land report that ends in '='. The golden fixture holds its
// full decoded text, and several tests reuse it with other checks.
const std::vector<std::string> kWorked = {
    "AAXX 09121", "10384 41598 70912 10123 21010 30123 40156 52015 60002 70260 83753 333 10145 80350="};

} // namespace

TEST(Synop, WorkedExampleMatchesGoldenText)
{
    bool ok = false;
    auto out = decode(kWorked, &ok);
    EXPECT_TRUE(ok);
    // TELLUR_FIXTURES_DIR is a string literal, so the path is joined by literal concatenation.
    EXPECT_EQ(out, readLines(TELLUR_FIXTURES_DIR "/text/synop_worked_example.txt"));
}

TEST(Synop, StationListNamesAndPositions)
{
    SynopStationList list;
    // The 'short' line lacks the tab-separated fields and is not counted, which the size of 2
    // confirms. The third line's extra field is joined to the name with a comma (see the find
    // check below).
    list.loadFromText("10384;EDDT\tBerlin-Tegel\t\tGermany\t52-34N\t013-19E\r\n"
                      "short\n"
                      "10385 ----\tSchoenefeld\tBB\n");
    ASSERT_EQ(list.size(), 2u);
    auto out = decode(kWorked, nullptr, list);
    EXPECT_TRUE(contains(out, "Station:          10384 Berlin-Tegel (EDDT), Germany"));
    EXPECT_TRUE(contains(out, "Position:         52-34N, 013-19E"));
    ASSERT_NE(list.find("10385"), nullptr);
    EXPECT_EQ(list.find("10385")->name, "Schoenefeld, BB");
}

TEST(Synop, ShipReportsWithFourAndFiveCharacterCallSigns)
{
    // The same ship report is given once with a four-letter and once with a five-letter call sign,
    // so the decoder cannot assume a fixed width for the sign.
    for (const char* line : {"DHAL 19004 99607 50455 41298 81307 10001 22200 00019 20603 31827 41005 =",
                             "DHALX 19004 99607 50455 41298 81307 10001 22200 00019 20603 31827 41005 ="}) {
        bool ok = false;
        auto out = decode({"BBXX", line}, &ok);
        ASSERT_TRUE(ok) << line;
        EXPECT_EQ(out[0], "SHIP messages BBXX");
        // line[4] is a blank only for the four-letter sign. The station line keeps a trailing
        // blank where no name follows.
        EXPECT_EQ(out[3], std::string("Station:          ") + (line[4] == ' ' ? "DHAL" : "DHALX") + " ");
        EXPECT_TRUE(contains(out, "Position:         60.7° S, 045.5° W")) << line;
        EXPECT_TRUE(contains(out, "Time of observ:   190000 UTC"));
        EXPECT_TRUE(contains(out, "Wind:             130°, 7 kts (measured)"));
        EXPECT_TRUE(contains(out, "Ship speed:       not moving"));
        EXPECT_TRUE(contains(out, "Sea surf. temp.:  1.9 °C"));
        EXPECT_TRUE(contains(out, "Wave height ins.: 1.5 m, period: 6 sec."));
        EXPECT_TRUE(contains(out, "Primary swell:    180°, period: 10 s, height: 2.5 m"));
        EXPECT_TRUE(contains(out, "Secondary swell:  270°"));
    }
}

TEST(Synop, CoverageCloudLayersAndInterruptedReport)
{
    // Six 8-groups follow section 333. The first two are identical and become layers 1 and 2
    // (layer 1 appears once), and no layer 5 line is printed for the sixth group.
    auto out = decode({"AAXX 09121", "10384 41598 91012 10123 333 80350 80350 81360 82370 83380 84390="});
    EXPECT_TRUE(contains(out, "Total coverage:   ???, base of lowest: 600 to 1000 m"));
    EXPECT_EQ(count(out, "Cloud layer 1:    0/8, altocumulus (Ac), 1500 m"), 1);
    EXPECT_TRUE(contains(out, "Cloud layer 2:    0/8, altocumulus (Ac), 1500 m"));
    EXPECT_TRUE(contains(out, "Cloud layer 4:    2/8, altocumulus (Ac), 6000 m"));
    EXPECT_EQ(count(out, "Cloud layer 5"), 0);

    bool ok = false;
    // The third line does not start with a group and cuts the first report off before its pressure
    // group. The next station line must still open its own report. Both reports carry the same
    // temperature groups, so the temperature line is found whichever report printed it.
    out = decode({"AAXX 09121", "10384 41598 70912 10123 21010", "ICE REPORT FOLLOWS 40156",
                  "10385 41598 70912 10123 21010 30123="},
                 &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(contains(out, "Temperature:      12.3 °C, dew point: -1.0 °C"));
    EXPECT_EQ(count(out, "Pressure:"), 1); // only the second report reached its pressure group
    EXPECT_EQ(count(out, "Station:"), 2);
}

TEST(Synop, GroupTextsAndCodeTables)
{
    struct Case {
        const char* groups;
        const char* line;
    };
    const Case cases[] = {
        {"41500 70912 11056", "Temperature:      -5.6 °C"},
        {"41500 70912 29085", "Dew point:        85% RH"},
        {"41500 70912 2101/", "Dew point:        -1.0"},
        {"41500 70912 39987", "Pressure:         998.7 hPa (station)"},
        {"41500 70912 4012/", "Pressure:         012/ hPa (MSL)"},
        {"41500 70912 54032", "Press. tendency:  +/-3.2 hPa, steady"},
        {"41500 70912 69891", " > 989 mm / 6 hours"},
        {"41500 70912 6990/", "Precipitation:    traces / 24 hours"},
        {"41500 70912 69947", "Precipitation:    0.4 mm / 3 hour"},
        {"41500 70912 00105", "Wind:             90°, 105 m/s (measured)"},
        {"41500 70912 48624", "Geopotential:     1624 gpm at 850 hPa"},
        {"41500 70912 42952", "Geopotential:     952 gpm at 925 hPa"},
        {"41500 70912 47012", "Geopotential:     3012 gpm at 700 hPa"},
        {"41500 70912 47940", "Geopotential:     2940 gpm at 700 hPa"},
        {"41500 70912 45580", "Geopotential:     5580 gpm at 500 hPa"},
        {"41500 70912 41512", "Geopotential:     -12 gpm at 1000 hPa"},
        {"41500 70912 49987", "Pressure:         998.7 hPa (MSL)"},
        {"41505 70912", "Visibility:       0.5 km"},
        {"41560 70912", "Visibility:       10 km"},
        {"41582 70912", "Visibility:       40 km"},
        {"415// /0912", "Total coverage:   ---, base of lowest: 600 to 1000 m"},
        {"41/// 70912", "Visibility:       ---"},
        {"41500 70912 333 40123 70045", "Snow depth:       123 cm, ground predominantly covered with ice"},
        {"41500 70912 60102 333 70045", "Precipitation:    10 mm / 12 hours, in last 24 hours: 0045 mm"},
        {"41500 70912 333 20031", "Min. temp.(24h):  3.1 °C"},
        {"41500 70912 333 80356 81389 82090", "Cloud layer 3:    2/8, cirrus (Ci), 0..50 m"},
        {"41500 70912 90845 555 10000 80350", "Station:          10384 "},
    };
    for (const Case& c : cases) {
        // Each case's groups sit between station 10384 and two '7////' groups that close the
        // report with '='.
        auto out = decode({"AAXX 09121", std::string("10384 ") + c.groups + " 7//// 7////="});
        bool found = std::any_of(out.begin(), out.end(), [&](const std::string& l) {
            // An expected line that starts with a blank is matched as a substring, for lines whose
            // opening text the case leaves open.
            return l == c.line || (c.line[0] == ' ' && l.find(c.line) != std::string::npos);
        });
        EXPECT_TRUE(found) << c.groups;
    }
    // There is no '=' here, so the report ends only with the input, and its last cloud group must
    // still be printed.
    auto out = decode({"AAXX 09121", "10384 41500 70912 333 80356 81389 82356"});
    EXPECT_TRUE(contains(out, "Cloud layer 2:    1/8, altocumulus (Ac), > 21000 m")) << "cut off by the end of input";
}

TEST(Synop, NoBulletinGivesNothingAndJunkNeverCrashes)
{
    bool ok = true;
    // A message with no AAXX or BBXX heading gives no lines at all and a false result.
    EXPECT_TRUE(decode({"ZCZC KA01", "10384 41598 70912 10123="}, &ok).empty());
    EXPECT_FALSE(ok);

    // The fixed seed makes the junk reproducible. The alphabet mixes digits, slashes, blanks, '='
    // and heading letters, so headings and 999 markers can form by chance.
    std::mt19937 rng(7);
    const std::string alphabet = "0123456789/ =ABXAAXXBBXX999\t";
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> in{round % 2 ? "BBXX" : "AAXX 01001"};
        for (int l = 0; l < 5; ++l) {
            std::string line;
            // The final round allows lines of up to 100000 characters to test very long input.
            std::size_t len = rng() % (round == 299 ? 100000 : 80);
            for (std::size_t i = 0; i < len; ++i)
                line += alphabet[rng() % alphabet.size()];
            in.push_back(line);
        }
        // Only the absence of a crash is checked; the output is thrown away.
        decode(in);
    }
}

TEST(Synop, RealBulletinsDecodeEveryStation)
{
    struct File {
        const char* name;
        int reports;
    };
    for (File f :
         {File{"real_bulletin_SMRO01_YRBK_211200.txt", 23}, File{"real_bulletin_SMCU20_MUHV_310000.txt", 66}}) {
        auto in = readLines(std::string(TELLUR_SHARED_DIR "/testdata/real/synop/") + f.name);
        if (in.empty())
            GTEST_SKIP() << "real SYNOP bulletins not present";
        bool ok = false;
        auto out = decode(in, &ok);
        EXPECT_TRUE(ok);
        // Reports too short for a station line ("NIL") are dropped by the scanner.
        EXPECT_GE(count(out, "Station:"), f.reports * 3 / 4) << f.name;
        // More station lines than the known report count would mean a report was split in two.
        EXPECT_LE(count(out, "Station:"), f.reports) << f.name;
    }
}

TEST(Synop, WindUnitComesFromTheBulletinsIndicator)
{
    struct Case {
        const char* aaxx;
        const char* wind;
    };
    // The last digit of the AAXX time group selects the unit and whether the wind was estimated or
    // measured. '/' is expected to fall back to knots, measured.
    for (Case c : {Case{"AAXX 09120", "12 m/s (estimated)"}, Case{"AAXX 09121", "12 m/s (measured)"},
                   Case{"AAXX 09123", "12 kts (estimated)"}, Case{"AAXX 09124", "12 kts (measured)"},
                   Case{"AAXX 0912/", "12 kts (measured)"}}) {
        auto out = decode({c.aaxx, "10384 41598 70912 10123="});
        EXPECT_TRUE(contains(out, std::string("Wind:             90°, ") + c.wind)) << c.aaxx;
    }
    // A second bulletin in the same message brings its own unit and heading.
    auto out = decode({"AAXX 09121", "10384 41598 70912 10123=", "NNNN", "AAXX 09124", "10385 41598 70912 10123="});
    // Each heading prints its own title line, and a unit read for one bulletin must not carry into
    // the next.
    EXPECT_EQ(count(out, "SYNOP messages AAXX"), 2);
    EXPECT_TRUE(contains(out, "Wind:             90°, 12 m/s (measured)"));
    EXPECT_TRUE(contains(out, "Wind:             90°, 12 kts (measured)"));
}

// A noisy copy loses the "=": the next station's line must still start its own report, with the
// values it carries and not those of its neighbours.
TEST(Synop, RealBulletinsWithAndWithoutTerminators)
{
    for (const char* name : {"real_bulletin_SMRO01_YRBK_211200.txt", "real_bulletin_SMCU20_MUHV_310000.txt"}) {
        auto in = readLines(std::string(TELLUR_SHARED_DIR "/testdata/real/synop/") + name);
        if (in.empty())
            GTEST_SKIP() << "real SYNOP bulletins not present";
        // Every '=' is removed from this copy. Its output must equal the terminated bulletin's
        // output, so report boundaries must come from the station lines and not only from
        // terminators.
        auto bare = in;
        for (std::string& l : bare)
            std::erase(l, '=');
        const auto out = decode(in);
        EXPECT_EQ(decode(bare), out) << name;
        // One wind line per station line shows that no report was merged with a neighbour or lost
        // its wind group.
        EXPECT_EQ(count(out, "Wind:"), count(out, "Station:")) << name;
        for (const std::string& l : out) {
            // These two bulletins are expected to give no knot speeds anywhere.
            EXPECT_EQ(l.find("kts"), std::string::npos) << name << ": " << l;
            EXPECT_EQ(l.find("624 cm"), std::string::npos) << name << ": " << l; // a neighbour's 48624
        }
    }
    // The upper-air groups of this bulletin must read as geopotential at 925 and 850 hPa. No line
    // may contain 1295.2, a value that would come from reading such a group the wrong way.
    auto ro = decode(readLines(TELLUR_SHARED_DIR "/testdata/real/synop/real_bulletin_SMRO01_YRBK_211200.txt"));
    EXPECT_TRUE(contains(ro, "Geopotential:     952 gpm at 925 hPa"));
    EXPECT_TRUE(contains(ro, "Geopotential:     1624 gpm at 850 hPa"));
    EXPECT_EQ(
        std::count_if(ro.begin(), ro.end(), [](const std::string& l) { return l.find("1295.2") != std::string::npos; }),
        0);
}
