/*
 * Turns the findings taken before and after a recording into the one-line summary that drivers
 * show.
 */
#include "core/receive_session.h"

#include <filesystem>

namespace tellur {

std::string recordingSummary(const ReceiveFindings& before, const ReceiveFindings& after)
{
    // The after findings decide whether text or pictures are counted, and every count is a
    // difference: 40 then 160 characters with 2 then 3 messages gives "120 characters, 1 message".
    if (after.text) {
        const std::int64_t characters = after.characters - before.characters;
        const int messages = after.messages - before.messages;
        if (characters <= 0 && messages <= 0)
            return "no text found";
        return std::to_string(characters) + " characters, " + std::to_string(messages) +
               (messages == 1 ? " message" : " messages");
    }
    const int pictures = after.pictures - before.pictures;
    if (pictures <= 0)
        return "no picture found";
    const std::string name = std::filesystem::path(after.lastPicture).filename().string();
    if (pictures == 1)
        return "1 picture saved: " + name;
    return std::to_string(pictures) + " pictures saved, the last: " + name;
}

} // namespace tellur
