/*
 * Maps configuration names to "<name>.CNJ" files in the station folder. A record is loaded through
 * a scratch copy, and the live record changes only after the whole file decodes. Folder fields are
 * made absolute on load, each folder is created or replaced by a fallback, and folders inside the
 * station folder are written back in relative form on save. session.conf keeps the last name in
 * use, and stale writer temporaries are swept from the station folder and from any folder outside
 * it.
 */
#include "core/config_file.h"

#include "core/bounded_read.h"
#include "core/durable_file.h"
#include "core/event_log.h"
#include "core/settings_file.h"
#include "core/settings_lines.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tellur {

namespace {

// This is the folder field's character capacity; longer texts fall back to a relative form.
constexpr std::size_t kFolderCapacity = 255;

std::string withSlashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Text of a folder field as a path string below the station folder, without trailing rules.
std::string absoluteFolderText(std::string text, const fs::path& station)
{
    text = withSlashes(std::move(text));
    // Only text starting with '.' is anchored to the station folder. With station "/home/st",
    // ".\Fax" becomes "/home/st/Fax", while ".Fax" keeps the dot and becomes "/home/st/.Fax".
    if (!text.empty() && text[0] == '.') {
        std::string rest = text.size() >= 2 && text[1] == '/' ? text.substr(2) : text;
        std::string base = station.string();
        if (base.empty() || base.back() != '/')
            base += '/';
        text = base + rest;
    }
    return text;
}

// Reads the file whole, up to one byte more than a record (enough to tell a long file).
bool readFileBytes(const fs::path& file, std::vector<std::uint8_t>& out)
{
    const RegularFile in(file);
    if (!in.isOpen())
        return false;
    // Asking for one byte more than a record lets decodeConfigRecord reject a long file by its
    // size.
    out.resize(StationConfig::kSize + 1);
    const long long got = in.readAt(0, out.data(), out.size());
    if (got < 0)
        return false;
    out.resize(static_cast<std::size_t>(got));
    return true;
}

} // namespace

bool decodeConfigRecord(std::span<const std::uint8_t> bytes, StationConfig& out)
{
    if (bytes.size() != StationConfig::kSize)
        return false;
    StationConfig candidate;
    // The bytes go into a candidate first, so out stays unchanged when the header check fails.
    std::copy(bytes.begin(), bytes.end(), candidate.bytes().begin());
    if (!candidate.headerValid())
        return false;
    out = candidate;
    return true;
}

ConfigFileStore::ConfigFileStore(fs::path stationFolder, EventLog& log)
    : m_station(std::move(stationFolder)), m_log(log)
{
}

std::string ConfigFileStore::reduceName(std::string_view name)
{
    std::string s = withSlashes(std::string(name));
    if (auto slash = s.find_last_of('/'); slash != std::string::npos)
        s = s.substr(slash + 1);
    if (auto dot = s.find('.'); dot != std::string::npos)
        s = s.substr(0, dot);
    return s;
}

fs::path ConfigFileStore::fileFor(std::string_view name) const
{
    std::string n = reduceName(name);
    // An empty reduced name maps to the standard file.
    if (n.empty())
        n = kStandardConfigName;
    return m_station / (n + ".CNJ");
}

namespace {
constexpr std::string_view kSessionFile = "session.conf";
constexpr std::string_view kInUseKey = "configuration";
} // namespace

std::string ConfigFileStore::lastInUse() const
{
    const auto text = readSettingsFile(m_station / kSessionFile);
    std::string name;
    if (text)
        forEachSetting(*text, [&](std::string_view key, std::string_view value) {
            if (key == kInUseKey)
                name = reduceName(value);
        });
    std::error_code ec;
    // An empty result makes the caller use the standard configuration.
    if (name == kStandardConfigName || !fs::is_regular_file(fileFor(name), ec))
        return {};
    return name;
}

bool ConfigFileStore::rememberInUse() const
{
    const std::string text =
        "# the configuration in use when the program last closed\n" + std::string(kInUseKey) + "=" + m_name + "\n";
    return writeSettingsFile(m_station / kSessionFile, text);
}

bool ConfigFileStore::load(StationConfig& live, std::string_view requested)
{
    std::string name = reduceName(requested);
    if (name.empty())
        name = kStandardConfigName;
    fs::path file = fileFor(name);
    std::error_code ec;
    // A missing or non-regular named file switches to the standard file and the standard name,
    // which is then logged.
    if (!fs::is_regular_file(file, ec)) {
        file = standardFile();
        name = kStandardConfigName;
    }
    StationConfig candidate;
    // Decoding into a candidate leaves live untouched when the load fails.
    if (!loadConfigFile(file, candidate)) {
        m_log.action("Failure loading configuration " + name);
        return false;
    }
    live = candidate;
    m_name = name;
    // The load's own lines follow the switches of the record being loaded.
    m_log.applyConfig(live);
    // The repair runs after applyConfig, so its "+++" lines obey the new record's log switches.
    if (m_repair)
        for (const auto& field : m_repair(live))
            m_log.action("+++Configuration " + name + ": " + field + " out of range, default used");
    // Fields are made absolute before they are ensured, because ensureFolder may overwrite a field
    // with its fallback.
    setUpFolders(live);
    for (StationFolder f :
         {StationFolder::SstvLastReceived, StationFolder::SstvLastRepeated, StationFolder::SstvPictures,
          StationFolder::Schedules, StationFolder::FaxLastReceived, StationFolder::TextmessagesLastReceived,
          StationFolder::Demodulators, StationFolder::ExternalPrograms, StationFolder::MasksPalettes,
          StationFolder::Movies, StationFolder::NavtexDatabase})
        ensureFolder(live, f);
    m_log.action("");
    m_log.action("Configuration " + name + " loaded with success");
    return true;
}

bool ConfigFileStore::save(StationConfig& live, std::string_view requested)
{
    // A suppressed save reports success and keeps the current name.
    if (saveSuppressed())
        return true;
    std::string name = reduceName(requested);
    if (name.empty())
        name = kStandardConfigName;
    const fs::path file = fileFor(name);
    // The header is written into live itself, so the in-memory record carries it too.
    live.writeHeader();
    // Folders below the station folder are stored relative to it, so a copied station folder
    // writes into itself and not into the original.
    StationConfig stored = live;
    std::string base = m_station.string();
    if (base.empty() || base.back() != '/')
        base += '/';
    for (int i = 0; i < kFolderCount; ++i) {
        const auto f = static_cast<StationFolder>(i);
        const std::string text = withSlashes(live.folder(f));
        // The strict length test leaves the station folder itself alone; with base "/home/st/",
        // "/home/st/Fax/" is stored as "./Fax/".
        if (text.size() > base.size() && text.compare(0, base.size(), base) == 0)
            stored.setFolder(f, "./" + text.substr(base.size()));
    }
    const bool ok = saveConfigFile(file, stored);
    if (!ok) {
        m_log.action("+++Failure saving configuration " + name);
        return false;
    }
    m_name = name;
    m_log.action("Configuration " + name + " saved with success");
    return true;
}

void ConfigFileStore::setUpFolders(StationConfig& config) const
{
    for (int i = 0; i < kFolderCount; ++i) {
        const auto f = static_cast<StationFolder>(i);
        std::string text = absoluteFolderText(config.folder(f), m_station);
        // The trailing "/" is added even to an empty field.
        if (text.empty() || text.back() != '/')
            text += '/';
        // A path longer than the field would be cut into another folder: keep the relative form.
        if (text.size() > kFolderCapacity)
            text = withSlashes(config.folder(f));
        config.setFolder(f, text);
    }
}

fs::path folderPath(const StationConfig& config, StationFolder folder, const fs::path& stationFolder)
{
    std::string text = absoluteFolderText(config.folder(folder), stationFolder);
    // An empty field stands for the folder of its standard name below the station folder.
    if (text.empty())
        return stationFolder / kFolderNames[static_cast<std::size_t>(folder)];
    // Trailing slashes are stripped, but a lone "/" is kept.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    fs::path p(text);
    return p.is_absolute() ? p : stationFolder / p;
}

fs::path ConfigFileStore::ensureFolder(StationConfig& config, StationFolder folder) const
{
    std::error_code ec;
    fs::path p = folderPath(config, folder, m_station);
    // create_directories also succeeds for an existing folder; the is_directory test catches a
    // file sitting in its place.
    fs::create_directories(p, ec);
    if (!ec && fs::is_directory(p, ec) && !ec)
        return p;
    std::string fallback = m_station.string();
    if (fallback.empty() || fallback.back() != '/')
        fallback += '/';
    fallback += kFolderNames[static_cast<std::size_t>(folder)];
    fallback += '/';
    // A fallback too long for the field is stored relative, and folderPath resolves it against the
    // station folder.
    if (fallback.size() > kFolderCapacity)
        fallback = "./" + std::string(kFolderNames[static_cast<std::size_t>(folder)]) + "/";
    config.setFolder(folder, fallback);
    p = folderPath(config, folder, m_station);
    fs::create_directories(p, ec);
    return p;
}

int removeStaleStationTempFiles(const StationConfig& config, const fs::path& stationFolder)
{
    std::vector<fs::path> roots{stationFolder};
    for (int i = 0; i < kFolderCount; ++i) {
        const fs::path p = folderPath(config, static_cast<StationFolder>(i), stationFolder);
        // lexically_relative is empty when the paths cannot be related and starts with ".." when
        // the folder lies outside; such folders become separate roots.
        const auto rel = p.lexically_relative(stationFolder);
        // Folders inside the station folder are reached from it.
        if (rel.empty() || *rel.begin() == "..")
            roots.push_back(p);
    }
    int removed = 0;
    for (const fs::path& root : roots)
        removed += removeStaleTempFiles(root, root == stationFolder ? 2 : 1);
    return removed;
}

bool loadConfigFile(const fs::path& file, StationConfig& config)
{
    std::vector<std::uint8_t> bytes;
    // A short or long file is read without error and then rejected by decodeConfigRecord on its
    // size.
    return readFileBytes(file, bytes) && decodeConfigRecord(bytes, config);
}

bool saveConfigFile(const fs::path& file, const StationConfig& config)
{
    return writeFileDurably(file, config.bytes());
}

} // namespace tellur
