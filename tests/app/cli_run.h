// Runs tellur32-cli on a station folder and collects its output and exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace tellur::test {

// A RIFF/WAVE file's bytes: 16-bit mono silence at any rate.
inline std::string silentWave(std::uint32_t rate, std::uint32_t samples)
{
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const std::uint32_t data = samples * 2;
    return "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) +
           le16(2) + le16(16) + "data" + le32(data) + std::string(data, '\0');
}

inline std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
