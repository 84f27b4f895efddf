/*
 * Tests the CRNRX sentences built from a stored NAVTEX message. It covers the checksum, escaping
 * reserved characters as '^' plus two hex digits, every field of the first sentence, splitting
 * long texts within kNmeaMaxSentence, and refusing bulletins and bad ids. The helpers fields and
 * unescape take generated sentences apart, so each test can compare them with the message they
 * came from.
 */
#include "core/station_time.h"
#include "text/message_store.h"
#include "text/nrx_sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tellur::text;

namespace {

// Drops the first character and everything from '*' on, then splits into at most 14 fields. After
// 13 commas the remainder is one field, so a comma in the text cannot add fields.
std::vector<std::string> fields(const std::string& sentence)
{
    std::vector<std::string> out;
    const std::string body = sentence.substr(1, sentence.find('*') - 1);
    std::size_t pos = 0;
    for (int i = 0; i < 13; ++i) { // the text may not hold a comma, but the split stops anyway
        const std::size_t comma = body.find(',', pos);
        out.push_back(body.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos)
            return out;
        pos = comma + 1;
    }
    out.push_back(body.substr(pos));
    return out;
}

// Turns each '^' and the two hex digits after it back into one character, e.g. "^0D^0A" into CRLF.
std::string unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '^' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every generated sentence takes its id, type, station and time fields from this record.
StoredMessage navtex(const std::string& text)
{
    StoredMessage m;
    m.id = "TD02";
    m.type = "D";
    m.station = "T";
    m.firstRx = tellur::daysFromDateTime({2001, 6, 27, 13, 56, 0, 0});
    m.message = text;
    return m;
}

} // namespace

// Published example sentences of the NAVTEX-message formatter: the checksum must match theirs.
TEST(NrxSentences, ChecksumMatchesPublishedSentences)
{
    // Bodies are passed without the leading character and without the '*' and checksum, the same
    // slice the split test below checks.
    const struct {
        const char* body;
        const char* sum;
    } cases[] = {
        {"CRNRX,007,001,00,TD02,1,135600,27,06,2001,241,3,A,==========================", "18"},
        {"CRNRX,007,002,00,,,,,,,,,,========^0D^0AISSUED ON SATURDAY 06 JANUARY 2001.", "29"},
        {"CRNRX,007,007,00,,,,,,,,,,^0A^0A", "79"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nmeaChecksum(c.body), c.sum) << c.body;
}

TEST(NrxSentences, ReservedCharactersAreEscaped)
{
    // Each reserved character becomes its two-digit uppercase hex code: ',' is ^2C and CR LF is
    // ^0D^0A. Ordinary punctuation such as '-' and '.' passes through unchanged.
    EXPECT_EQ(nmeaEscape("A,B*C$D!E\\F^G~H\r\n\x7f"), "A^2CB^2AC^24D^21E^5CF^5EG^7EH^0D^0A^7F");
    EXPECT_EQ(nmeaEscape("PLAIN TEXT 12-34.5N"), "PLAIN TEXT 12-34.5N");
}

// A short message fits in one sentence, numbered "001" of "001".
TEST(NrxSentences, FirstSentenceCarriesEveryField)
{
    StoredMessage m = navtex("GALE WARNING_\r\nSTORM_");
    NrxOptions o;
    o.sequentialId = 7;
    o.frequencyIndex = 1;
    // The stored time is local, so the sentence time is two hours earlier: 135600 becomes 115600.
    o.utcOffsetMinutes = 120; // station on local time two hours ahead of UTC
    const auto s = nrxSentences(m, o);
    ASSERT_EQ(s.size(), 1u);
    const auto f = fields(s[0]);
    // The length field counts the unescaped stored text; the text field holds the escaped form.
    const std::vector<std::string> want{"CRNRX",
                                        "001",
                                        "001",
                                        "07",
                                        "TD02",
                                        "1",
                                        "115600",
                                        "27",
                                        "06",
                                        "2001",
                                        std::to_string(m.message.size()),
                                        "2",
                                        "A",
                                        "GALE WARNING_^0D^0ASTORM_"};
    EXPECT_EQ(f, want);
}

// Long messages: every sentence within the length limit, with a valid checksum and null fields
// after the first; the pieces give back the text; an escape never straddles two sentences.
TEST(NrxSentences, LongMessagesSplitWithinTheLimit)
{
    // Three texts: plain filler, lines with commas and CRLF, and 300 commas that grow threefold
    // when escaped.
    const std::string texts[] = {
        std::string(500, 'X'),
        [] {
            std::string t;
            for (int i = 0; i < 40; ++i)
                t += "LINE " + std::to_string(i) + ", POS 51-24.94N 002-40.02E\r\n";
            return t;
        }(),
        std::string(300, ','), // every character an escape
    };
    for (const std::string& text : texts) {
        const auto s = nrxSentences(navtex(text), {});
        ASSERT_GT(s.size(), 1u);
        std::string joined;
        for (std::size_t i = 0; i < s.size(); ++i) {
            SCOPED_TRACE(s[i]);
            EXPECT_LE(s[i].size(), kNmeaMaxSentence);
            ASSERT_EQ(s[i].substr(s[i].size() - 2), "\r\n");
            const std::size_t star = s[i].find('*');
            EXPECT_EQ(s[i].substr(star + 1, 2), nmeaChecksum(s[i].substr(1, star - 1)));
            const auto f = fields(s[i]);
            ASSERT_EQ(f.size(), 14u);
            // Field 1 is the sentence count and field 2 the one-based index. Fields 4 to 12 are
            // empty after the first sentence.
            EXPECT_EQ(std::stoul(f[1]), s.size());
            EXPECT_EQ(std::stoul(f[2]), i + 1);
            if (i > 0) {
                for (int k = 4; k <= 12; ++k)
                    EXPECT_EQ(f[std::size_t(k)], "") << k;
            }
            const std::string& part = f[13];
            const std::size_t caret = part.rfind('^');
            // The last '^' in a piece needs both hex digits in the same piece.
            EXPECT_TRUE(caret == std::string::npos || caret + 3 <= part.size()) << "escape cut";
            joined += part;
        }
        EXPECT_EQ(unescape(joined), text);
    }
}

// A '@' type gives no sentences, and neither does an id holding a comma.
TEST(NrxSentences, BulletinsAndBadIdentifiersGiveNothing)
{
    StoredMessage rtty = navtex("TEXT");
    rtty.type = "@";
    EXPECT_TRUE(nrxSentences(rtty, {}).empty());
    StoredMessage broken = navtex("TEXT");
    broken.id = "T,01";
    EXPECT_TRUE(nrxSentences(broken, {}).empty());
}
