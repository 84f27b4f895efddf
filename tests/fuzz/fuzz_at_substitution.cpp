// "@" in a command line as any bytes: the template and the inserted text (a received picture's
// name) are split at the first NUL. Whatever either holds, the inserted text can neither split,
// join nor add arguments, and every argument survives its quoting. The scheduler's commands and
// the command after reception all go through this substitution.
#include "core/command_arguments.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace tellur;

namespace {

std::vector<std::string> expected(std::string_view arguments, std::string_view text)
{
    std::vector<std::string> out;
    for (const std::string& a : splitArguments(arguments)) {
        std::string r;
        for (const char c : a) {
            if (c == '@')
                r += text;
            else
                r += c;
        }
        if (!r.empty())
            out.push_back(r);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view arguments = input.substr(0, nul);
    const std::string_view text = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    const std::string line = replaceAtSign(arguments, text);
    if (splitArguments(line) != expected(arguments, text))
        std::abort();
    for (const std::string& a : splitArguments(arguments))
        if (splitArguments(quoteArgument(a)) != std::vector<std::string>{a})
            std::abort();

    return 0;
}
