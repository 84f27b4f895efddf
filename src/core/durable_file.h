// Files that are replaced or created whole. Each is written under a temporary name of its own
// beside the target (unique per process and call, so parallel writers never share one), flushed
// to the disk, and only then put in place, so a crash or kill at any moment leaves either the old
// file or the complete new one. Reentrant.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tellur {

// "<target>.tmp-<pid>-<n>" in the target's folder.
std::filesystem::path uniqueTempPath(const std::filesystem::path& target);

// Flushes tmp to the disk and renames it over target; tmp is removed on failure.
bool replaceWithTempFile(const std::filesystem::path& tmp, const std::filesystem::path& target);

// Flushes tmp and gives it the name target only when no file of that name exists (atomically: two
// writers racing for one name never overwrite each other). False, with tmp kept, when the name is
// taken or on failure.
bool placeTempFileAsNew(const std::filesystem::path& tmp, const std::filesystem::path& target);

// Like placeTempFileAsNew, but a taken name gives way to "<stem>_2<ext>", "<stem>_3<ext>" ... up
// to kMaxNameSuffix; the name used, or nullopt (tmp removed) when nothing could be placed.
inline constexpr int kMaxNameSuffix = 999;
std::optional<std::filesystem::path> placeTempFileUnderFreeName(const std::filesystem::path& tmp,
                                                                const std::filesystem::path& target);

// Whether a and b name one file (hard links and other spellings included); for names that do not
// exist yet, whether they are one name once made absolute and normalised.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether an output may be put in place at target by renaming a temporary file onto it: a new
// name or a regular file. A rename would replace a device node, a FIFO or a folder itself.
bool replaceableByRename(const std::filesystem::path& target);

// Writes bytes to target through a temporary file and replaceWithTempFile.
bool writeFileDurably(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Whether a file name is one uniqueTempPath gives: "<name>.tmp-<pid>-<n>" with a non-empty name.
// The pid is stored in pid when it is.
bool isWriterTempName(const std::string& fileName, long* pid = nullptr);

// Removes what writers killed mid-write left behind: regular files named as uniqueTempPath names
// them, in folder and up to depth levels of sub-folders below it, whose process is gone and
// which nobody has written for minimumAge (a writer on another machine or in another process
// namespace sharing the folder keeps its file). Returns how many were removed.
inline constexpr std::chrono::minutes kStaleTempAge{10};
int removeStaleTempFiles(const std::filesystem::path& folder, int depth = 2,
                         std::chrono::seconds minimumAge = kStaleTempAge);

} // namespace tellur
