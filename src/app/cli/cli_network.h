// The station's network services on a long command-line run (`schedule run`, `listen`): the
// options that switch them on for the run, and starting them over the station's network.conf.
// The command line's main thread.
#pragma once

#include "app/cli/cli.h"
#include "app/cli/cli_station.h"
#include "platform/station_network.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tellur::cli {

using NetworkOptions = std::vector<std::pair<std::string, std::string>>;

// Takes --web, --web-token, --nmea-udp, --nmea-tcp and --signalk out of args, checked. False
// (with the reason on standard error) on a malformed value: a usage error.
bool takeNetworkOptions(std::vector<std::string>& args, const std::string& command, NetworkOptions& out);

// Starts the services network.conf and the options switch on. A service that cannot start is
// said on standard error and in the error log, and the run goes on without it; the web view's
// port is announced ("web view on port N", with --json a "web" event).
std::unique_ptr<platform::StationNetwork> startNetwork(CliStation& station, const CommonOptions& opts,
                                                       const std::string& command, const NetworkOptions& options,
                                                       int utcOffsetMinutes);

} // namespace tellur::cli
