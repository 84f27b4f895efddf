// "@" in an external program's command line: the inserted text is one argument whatever blanks
// and quotes it holds, an "@" the user quoted already stays one argument, and what the template
// itself groups or splits is kept.
#include "core/command_arguments.h"

#include <gtest/gtest.h>

namespace tellur {
namespace {

using Args = std::vector<std::string>;

TEST(CommandArguments, TheInsertedTextIsAlwaysOneArgument)
{
    const struct {
        const char* arguments;
        const char* text;
        Args expected;
    } cases[] = {
        {" @ /dest",
         "/st/SSTV-Lastreceived/20260314 1200 Martin 1.PNG",
         {"/st/SSTV-Lastreceived/20260314 1200 Martin 1.PNG", "/dest"}},
        {" \"@\" /dest", "a b", {"a b", "/dest"}},
        {" --out=@.bak -q", "x y", {"--out=x y.bak", "-q"}},
        {" @ @", "\"", {"\"", "\""}},
        {" @", "\"a\" \"\" b\"", {"\"a\" \"\" b\""}},
        {" @", "\t\n", {"\t\n"}},
        {" \"my folder\" @", "p", {"my folder", "p"}},
        {" \"\"\"@\"\"\"", "a b", {"\"a b\""}},
        {" -x @", "", {"-x"}},
        {"", "a b", {}},
    };
    for (const auto& c : cases) {
        const std::string line = replaceAtSign(c.arguments, c.text);
        EXPECT_EQ(splitArguments(line), c.expected) << c.arguments << " with [" << c.text << "]: " << line;
        if (!c.expected.empty()) {
            EXPECT_EQ(line.front(), ' ') << "the arguments keep their leading blank";
        }
    }
}

TEST(CommandArguments, SplittingFollowsTheRunnersQuoting)
{
    const struct {
        const char* line;
        Args expected;
    } cases[] = {
        {"  a\tb  c ", {"a", "b", "c"}},  {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},         {"\"\"\"\"", {"\""}},
        {"\"a\"\"\"b\"", {"a\"b"}},       {"\"\" x", {"x"}},
        {"\"unclosed b", {"unclosed b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitArguments(c.line), c.expected) << c.line;
}

} // namespace
} // namespace tellur
