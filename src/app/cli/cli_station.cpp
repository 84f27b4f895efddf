/*
 * Opens the station for a command: it finds or creates the station folder, turns a new folder into
 * a standard station, and loads the requested configuration. Out-of-range fields are reset, and
 * the user is told about it on standard error. The constructor arranges the log, the file store
 * and the configuration so that the first load's repairs can be collected and reported. save()
 * writes the configuration back under the requested name, or otherwise under the one the store has
 * in use.
 */
#include "app/cli/cli_station.h"

#include "core/station_paths.h"
#include "core/station_time.h"
#include "settings/config_fields.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tellur::cli {

CliStation::CliStation(const CommonOptions& opts)
    : m_folder(opts.stationFolder.empty() ? resolveStationFolder(opts.home) : opts.stationFolder),
      m_log(m_folder, SystemWallClock::instance()), m_store(m_folder, m_log),
      m_requestedName(ConfigFileStore::reduceName(opts.configName))
{
    // The error code keeps the filesystem calls from throwing; the is_directory check below
    // decides whether the folder is usable.
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (!std::filesystem::is_directory(m_folder, ec))
        throw std::runtime_error("cannot create the station folder " + m_folder.string());
    std::vector<std::string> repaired;
    // On this first load the repair hook stores the names of the fields it reset in the local
    // list, so that they can be printed once loading is over.
    m_store.setRecordRepair([&repaired](StationConfig& c) { return repaired = resetOutOfRangeFields(c); });
    // The log is set up from the configuration as it stands before any load, and again below with
    // the loaded settings once the load succeeds.
    m_log.applyConfig(m_config);
    // No standard configuration file means a new station. It is seeded from the program data,
    // every folder from index 0 to kFolderCount-1 is created, and the result is saved; a failed
    // save is fatal.
    if (!std::filesystem::exists(m_store.standardFile(), ec)) {
        // A new station: the standard configuration with its folders, as the first start makes it.
        seedStationFolder(m_folder, programDataFolder());
        StationConfig fresh;
        m_store.setUpFolders(fresh);
        for (int i = 0; i < kFolderCount; ++i)
            m_store.ensureFolder(fresh, static_cast<StationFolder>(i));
        if (!m_store.save(fresh, {}))
            throw std::runtime_error("cannot write " + m_store.standardFile().string());
    }
    // This is only a warning, and --quiet suppresses it.
    if (!m_requestedName.empty() && !std::filesystem::exists(m_store.fileFor(m_requestedName), ec) && !opts.quiet)
        std::fprintf(stderr, "tellur32-cli: configuration %s not found, using the standard one\n",
                     m_requestedName.c_str());
    m_loaded = m_store.load(m_config, m_requestedName);
    // The hook that captures the local list is replaced before the constructor returns, because
    // that list goes out of scope with it.
    m_store.setRecordRepair(resetOutOfRangeFields); // later loads log their repairs only
    if (m_loaded) {
        m_log.applyConfig(m_config);
        // The action log may be off: what was changed is said where the user looks.
        if (!repaired.empty()) {
            std::string names;
            // At most five names are listed. For example, seven repaired fields print as "a, b, c,
            // d, e, ..." with the count 7.
            for (std::size_t i = 0; i < repaired.size() && i < 5; ++i)
                names += (i ? ", " : "") + repaired[i];
            if (repaired.size() > 5)
                names += ", ...";
            std::fprintf(stderr,
                         "tellur32-cli: configuration %s: %zu field(s) out of range set to their defaults (%s)\n",
                         m_store.configurationName().c_str(), repaired.size(), names.c_str());
        }
    } else {
        if (!opts.quiet)
            std::fprintf(stderr, "tellur32-cli: configuration %s could not be loaded, using the defaults\n",
                         m_store.fileFor(m_requestedName).string().c_str());
        // On a failed load the configuration is still given its folders, so that commands can go
        // on with the defaults.
        m_store.setUpFolders(m_config);
    }
    // Stale temporary files are cleared on every open, once the configuration's folders are known.
    removeStaleStationTempFiles(m_config, m_folder);
    setJsonLocalTime(m_config.useLocalTime());
}

bool CliStation::save()
{
    // An empty requested name means "save under the configuration that is in use".
    return m_store.save(m_config, m_requestedName.empty() ? m_store.configurationName() : m_requestedName);
}

} // namespace tellur::cli
