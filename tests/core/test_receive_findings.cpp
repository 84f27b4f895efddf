/*
 * Checks recordingSummary, which reports only what changed between the findings taken before and
 * after a recording. Picture mode gives the count difference and the last picture's file name
 * without its folder. Text mode gives the character and message differences, and no change gives a
 * "no ... found" line.
 */
#include "core/receive_session.h"

#include <gtest/gtest.h>

namespace tellur {
namespace {

// Findings in picture mode: the count of saved pictures and the path of the last one.
ReceiveFindings pictures(int n, std::string last)
{
    ReceiveFindings f;
    f.pictures = n;
    f.lastPicture = std::move(last);
    return f;
}

// Findings in text mode, with the text flag set so that the summary counts characters and
// messages.
ReceiveFindings text(std::int64_t characters, int messages)
{
    ReceiveFindings f;
    f.text = true;
    f.characters = characters;
    f.messages = messages;
    return f;
}

// Only what came between the two findings counts: pictures saved before the recording are not
// its pictures.
TEST(RecordingSummary, SaysWhatTheRecordingGave)
{
    struct Case {
        ReceiveFindings before, after;
        const char* summary;
    };
    for (const Case& c : {
             // Singular and plural follow the difference: 2 to 3 pictures gives "1 picture saved",
             // and 3 to 4 messages gives "1 message".
             Case{pictures(0, ""), pictures(0, ""), "no picture found"},
             Case{pictures(2, "/st/FAX/old.png"), pictures(2, "/st/FAX/old.png"), "no picture found"},
             Case{pictures(2, "/st/FAX/old.png"), pictures(3, "/st/FAX/DWD_20260314_1100.png"),
                  "1 picture saved: DWD_20260314_1100.png"},
             Case{pictures(0, ""), pictures(3, "/st/SSTV/20260314 1100 Martin 1.PNG"),
                  "3 pictures saved, the last: 20260314 1100 Martin 1.PNG"},
             Case{text(40, 1), text(40, 1), "no text found"},
             Case{text(0, 0), text(812, 2), "812 characters, 2 messages"},
             Case{text(10, 0), text(35, 0), "25 characters, 0 messages"},
             Case{text(5, 3), text(45, 4), "40 characters, 1 message"},
         })
        EXPECT_EQ(recordingSummary(c.before, c.after), c.summary);
}

} // namespace
} // namespace tellur
