/*
 * Collects the network options of a long run and starts the station's network services with them.
 * takeNetworkOptions has to run first: it removes each option from args, checks its value against
 * a scratch NetworkSettings and keeps the accepted pairs. startNetwork then loads network.conf,
 * applies those pairs over it, builds and starts the StationNetwork, and announces problems and
 * the web port. The only state shared between the two is the NetworkOptions list.
 */
#include "app/cli/cli_network.h"

#include "core/web_settings.h"

#include <cstdio>

namespace tellur::cli {

bool takeNetworkOptions(std::vector<std::string>& args, const std::string& command, NetworkOptions& out)
{
    // Each name is taken as often as it appears, so the pairs end up grouped by name in this
    // list's order, not in command-line order. For example, "--web 8080 --signalk X --web 9090"
    // yields (--web 8080), (--web 9090), (--signalk X).
    for (const char* name : {"--web", "--web-token", "--nmea-udp", "--nmea-tcp", "--signalk"}) {
        std::string value;
        while (takeOption(args, name, value)) {
            // A fresh settings object for each value serves only to check it; the checked value is
            // kept as text and applied for real in startNetwork.
            NetworkSettings probe;
            if (const std::string error = applyNetworkOption(probe, name, value); !error.empty()) {
                std::fprintf(stderr, "tellur32-cli %s: %s\n", command.c_str(), error.c_str());
                return false;
            }
            out.emplace_back(name, value);
        }
    }
    return true;
}

std::unique_ptr<platform::StationNetwork> startNetwork(CliStation& station, const CommonOptions& opts,
                                                       const std::string& command, const NetworkOptions& options,
                                                       int utcOffsetMinutes)
{
    // network.conf comes first and the options are applied over it, so an option given on the
    // command line overrides the file for whatever it sets.
    NetworkSettings settings = loadNetworkSettings(station.folder());
    for (const auto& [option, value] : options)
        applyNetworkOption(settings, option, value);
    auto network = std::make_unique<platform::StationNetwork>(
        platform::webViewFolders(station.config(), station.folder()), settings, utcOffsetMinutes);
    // start() returns one text per service that failed; an empty list means everything switched on
    // has started.
    for (const std::string& problem : network->start()) {
        // The station runs on without the service: reception matters more than its watchers.
        station.log().error("+++" + problem);
        std::fprintf(stderr, "tellur32-cli %s: %s\n", command.c_str(), problem.c_str());
    }
    // Both announcements depend on webRunning(), so a web view that is off or failed prints
    // nothing; --quiet silences only the plain line, and --json replaces it with an event.
    if (network->webRunning() && !opts.quiet && !opts.json)
        std::fprintf(stderr, "web view on port %u\n", unsigned(network->webPort()));
    if (network->webRunning() && opts.json)
        emitJson("web", {{"port", std::to_string(network->webPort())}});
    return network;
}

} // namespace tellur::cli
