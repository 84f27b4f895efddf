// The station's small "key=value" settings files (sdr.conf, network.conf, session.conf) as whole
// texts: read within a bound, replaced durably. Any thread.
#pragma once

#include "core/bounded_read.h"
#include "core/durable_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tellur {

// A settings file is a few hundred bytes; more is not one.
inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;

// Empty when the file is absent, no regular file, unreadable or larger than a settings file.
inline std::optional<std::string> readSettingsFile(const std::filesystem::path& file)
{
    return readFileAtMost(file, kMaxSettingsFileBytes);
}

// Replaces the file whole; false when it could not be written.
inline bool writeSettingsFile(const std::filesystem::path& file, std::string_view text)
{
    return writeFileDurably(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace tellur
