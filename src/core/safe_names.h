// File names built from text the station did not choose (received headers) or from templates
// the user typed: such text may name folders, so it is tamed before it becomes a path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tellur {

// The text as one name inside a folder: path separators, control characters and NUL become '_',
// and a name of dots only ("." or "..") becomes underscores. Empty stays empty.
std::string safeNamePart(std::string_view text);

// Whether path, taken relative to folder when it is not absolute, lies below folder once "." and
// ".." are resolved (no symbolic links are followed). The folder itself is not below itself.
bool staysBelow(const std::filesystem::path& folder, const std::filesystem::path& path);

} // namespace tellur
