/*
 * Splits a command-line string with a small state machine that counts consecutive double quotes.
 * It also builds the inverse, quoting an argument so the split gives it back, and uses both to
 * rebuild an argument list with each "@" replaced.
 */
#include "core/command_arguments.h"

namespace tellur {

namespace {

bool blank(char c)
{
    // Blanks are space and the control characters tab through carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::vector<std::string> splitArguments(std::string_view arguments)
{
    std::vector<std::string> out;
    std::string current;
    int quotes = 0;
    bool quoted = false;
    for (const char c : arguments) {
        if (c == '"') {
            // A third quote emits one literal quote and resets the count, so it never toggles
            // grouping.
            if (++quotes == 3) {
                quotes = 0;
                current += '"';
            }
            continue;
        }
        // A single quote opens or closes; two in a row are an empty group.
        if (quotes == 1)
            quoted = !quoted;
        quotes = 0;
        // Trace: `"x y"` toggles quoting on at x, keeps the space, and yields the single argument
        // "x y".
        if (!quoted && blank(c)) {
            if (!current.empty())
                out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

std::string quoteArgument(std::string_view argument)
{
    std::string out = "\"";
    for (const char c : argument) {
        // Each quote becomes three, which the split turns back into one; a"b becomes "a"""b".
        if (c == '"')
            out += "\"\"\"";
        else
            out += c;
    }
    return out + "\"";
}

std::string replaceAtSign(std::string_view arguments, std::string_view text)
{
    std::string out;
    for (const std::string& argument : splitArguments(arguments)) {
        std::string replaced;
        for (const char c : argument) {
            if (c == '@')
                replaced += text;
            else
                replaced += c;
        }
        // The replaced argument is quoted whole, so blanks or quotes in text stay inside it.
        out += ' ' + quoteArgument(replaced);
    }
    return out;
}

} // namespace tellur
