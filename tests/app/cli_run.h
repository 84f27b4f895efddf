// Runs tellur32-cli on a station folder and collects its output and exit status.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace tellur::test {

struct CliResult {
    int status = -1;
    std::string out;
};

// stderrTo: "2>&1" collects standard error with the output, "2>/dev/null" drops it.
inline CliResult runCli(const std::filesystem::path& home, const std::string& args, const char* stderrTo = "2>&1")
{
    const std::string cmd =
        std::string("'") + TELLUR_CLI_PATH + "' --home '" + home.string() + "' " + args + " " + stderrTo;
    CliResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace tellur::test
