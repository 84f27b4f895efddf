// The arguments of an external program's command line, split by the rules of the process
// runner (blanks separate; double quotes group; three double quotes in a row stand for one),
// and "@" replaced by a text that cannot split, join or add arguments whatever it holds: a
// received picture's name has blanks, and may have quotes. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellur {

// Empty arguments ("") vanish, as they do in the runner.
std::vector<std::string> splitArguments(std::string_view arguments);
// One argument, quoted so that splitArguments gives it back unchanged.
std::string quoteArgument(std::string_view argument);
// Every "@" in every argument becomes text; the result has a leading blank when it has arguments,
// as the part of a command line after its program.
std::string replaceAtSign(std::string_view arguments, std::string_view text);

} // namespace tellur
