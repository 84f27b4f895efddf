/*
 * Turns a stored NAVTEX message into NMEA NRX sentences. The text is escaped, then cut into pieces
 * that fit the 82-character limit beside each sentence's fixed fields. Each piece gets the
 * sentence count, its own number, the sequential identifier and an XOR checksum. Only the first
 * piece carries the message fields; later pieces leave them empty.
 */
#include "text/nrx_sentences.h"

#include "core/station_time.h"
#include "text/message_store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tellur::text {
namespace {

bool reserved(unsigned char c)
{
    return c < 0x20 || c >= 0x7F || c == '$' || c == '*' || c == ',' || c == '!' || c == '\\' || c == '^' || c == '~';
}

std::string twoDigits(int v, int width = 2)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

// Cuts the escaped text into pieces that fit beside the given prefix lengths.
std::vector<std::string> splitBody(const std::string& escaped, std::size_t firstRoom, std::size_t laterRoom)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // A do-while, so an empty text still yields one empty piece and the message still gets one
    // sentence.
    do {
        const std::size_t room = parts.empty() ? firstRoom : laterRoom;
        std::size_t end = std::min(escaped.size(), pos + room);
        // "^XX" stays whole: step back when the cut falls inside one.
        for (std::size_t k = 1; k <= 2 && end < escaped.size() && end >= k; ++k)
            if (end - k >= pos && escaped[end - k] == '^') {
                // Example: with '^' at index 8 and end 10, k = 2 finds it and the piece ends at 8,
                // so "^2C" moves whole into the next piece. The end - k >= pos test keeps the cut
                // from stepping back past the start of the piece.
                end -= k;
                break;
            }
        parts.push_back(escaped.substr(pos, end - pos));
        pos = end;
    } while (pos < escaped.size());
    return parts;
}

} // namespace

std::string nmeaChecksum(std::string_view body)
{
    // Example: body "AB" gives 0x41 ^ 0x42 = 0x03, written as "03"; buf holds the two digits and
    // the terminator.
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", sum);
    return buf;
}

std::string nmeaEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (reserved(c)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "^%02X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

std::vector<std::string> nrxSentences(const StoredMessage& message, const NrxOptions& options)
{
    // Only a real B1..B4 identifier goes out; a receiver would reject anything else.
    const bool idOk = message.id.size() == 4 && std::all_of(message.id.begin(), message.id.end(), [](char c) {
                          return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                      });
    if (!idOk || message.type == "@")
        return {};
    const std::string head = "$" + options.talker + "NRX,";
    // DayTime counts days, so the offset in minutes is divided by 1440: an offset of 60 moves the
    // time back one twenty-fourth of a day to UTC.
    const DateTime t = dateTimeFromDays(message.firstRx - options.utcOffsetMinutes / 1440.0);
    // Each '_' counts toward the sentence's bad-character field.
    const auto bad = std::count(message.message.begin(), message.message.end(), '_');
    const std::string firstFields = message.id + "," + std::to_string(std::clamp(options.frequencyIndex, 0, 3)) + "," +
                                    twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second) + "," +
                                    twoDigits(t.day) + "," + twoDigits(t.month) + "," + twoDigits(t.year, 4) + "," +
                                    std::to_string(message.message.size()) + "," + std::to_string(bad) + ",A,";
    const std::string laterFields = ",,,,,,,,,";
    // "$" + talker + "NRX," + "nnn,nnn,nn," + fields + text + "*hh\r\n" within the limit.
    const std::size_t fixed = head.size() + 11 + 5;
    const std::size_t firstRoom = kNmeaMaxSentence - fixed - firstFields.size();
    const std::size_t laterRoom = kNmeaMaxSentence - fixed - laterFields.size();
    std::vector<std::string> parts = splitBody(nmeaEscape(message.message), firstRoom, laterRoom);
    if (parts.size() > std::size_t(kNrxMaxSentences))
        parts.resize(kNrxMaxSentences);

    const std::string total = twoDigits(int(parts.size()), 3);
    const std::string seq = twoDigits(std::clamp(options.sequentialId, 0, 99));
    std::vector<std::string> sentences;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // head.substr(1) drops the "$", since the checksum covers only what lies between "$" and
        // "*".
        const std::string body = head.substr(1) + total + "," + twoDigits(int(i + 1), 3) + "," + seq + "," +
                                 (i == 0 ? firstFields : laterFields) + parts[i];
        sentences.push_back("$" + body + "*" + nmeaChecksum(body) + "\r\n");
    }
    return sentences;
}

} // namespace tellur::text
