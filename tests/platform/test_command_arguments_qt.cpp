// The process runner splits a command line with Qt; the engine quotes "@" for that splitting.
// Both must agree, or a received name could still break apart on its way to the program.
#include "core/command_arguments.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace tellur {
namespace {

std::vector<std::string> splitByQt(const std::string& line)
{
    std::vector<std::string> out;
    for (const QString& a : QProcess::splitCommand(QString::fromStdString(line)))
        out.push_back(a.toStdString());
    return out;
}

TEST(CommandArgumentsQt, QtSplitsLikeTheEngine)
{
    const std::string names[] = {"/st/SSTV-Lastreceived/20260314 1200 Martin 1.PNG",
                                 "\"",
                                 "\"\"",
                                 "a \"b\" c",
                                 "\" lead",
                                 "trail \"",
                                 "\t\n x",
                                 "\"\"\" three"};
    const char* templates[] = {" @ /dest", " \"@\" x", " --out=@.bak", " \"\"\"@\"\"\" @", " a\"b c\"d @"};
    for (const char* t : templates) {
        EXPECT_EQ(splitByQt(t), splitArguments(t)) << t;
        for (const std::string& n : names) {
            const std::string line = replaceAtSign(t, n);
            EXPECT_EQ(splitByQt(line), splitArguments(line)) << line;
        }
    }
}

} // namespace
} // namespace tellur
