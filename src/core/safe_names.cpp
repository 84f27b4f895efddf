/*
 * Makes received or typed text usable as one file name, and checks lexically that a built path
 * stays inside its folder.
 */
#include "core/safe_names.h"

#include <algorithm>

namespace tellur {

namespace fs = std::filesystem;

std::string safeNamePart(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    // A name of dots alone, of any length, becomes as many underscores: "..." gives "___".
    if (!out.empty() && std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; }))
        std::fill(out.begin(), out.end(), '_');
    return out;
}

bool staysBelow(const fs::path& folder, const fs::path& path)
{
    fs::path base = folder.lexically_normal();
    if (!base.has_filename() && base.has_relative_path())
        base = base.parent_path(); // "a/b/" and "a/b" are one folder
    const fs::path full = (path.is_absolute() ? path : folder / path).lexically_normal();
    const fs::path rel = full.lexically_relative(base);
    // With folder "a/b", "x/y" gives rel "x/y" and true; "../c" normalises to "a/c", rel "../c",
    // false; "." gives rel "." and false.
    if (rel.empty() || rel == ".")
        return false;
    const auto first = *rel.begin();
    return first != ".." && !rel.is_absolute();
}

} // namespace tellur
