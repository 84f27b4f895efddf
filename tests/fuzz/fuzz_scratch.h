// For fuzz targets whose parser reads files: a private folder per fuzzing process (in memory
// where /dev/shm exists) and the input written into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace tellur::fuzz {

// "<base>/tellur-fuzz-<name>-<pid>", created (emptied first when fresh is set).
inline std::filesystem::path scratchFolder(const char* name, bool fresh = false)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path p = base / ("tellur-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::error_code ec;
    if (fresh)
        fs::remove_all(p, ec);
    fs::create_directories(p, ec);
    // Gone when the run ends normally; a crash leaves it beside its artifact.
    static struct Cleanup {
        std::vector<fs::path> folders;
        ~Cleanup()
        {
            std::error_code e;
            for (const auto& f : folders)
                fs::remove_all(f, e);
        }
    } cleanup;
    cleanup.folders.push_back(p);
    return p;
}

inline void writeInput(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        __builtin_trap(); // the scratch folder is ours: this is no finding
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// The input as a database file of the folder, without the journal files a previous input's
// database left beside it.
inline void writeDatabaseInput(const std::filesystem::path& folder, const std::string& name, const std::uint8_t* data,
                               std::size_t size)
{
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(folder / (name + suffix), ec);
    writeInput(folder / name, data, size);
}

} // namespace tellur::fuzz
