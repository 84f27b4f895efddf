// tellur32-cli radio set|list|add: tunes a transceiver through its radio port entry and reads
// and extends the frequency table.
#include "app/cli/cli.h"
#include "app/cli/cli_radio.h"
#include "app/cli/cli_station.h"

#include "station/frequency_control.h"
#include "storage/table_database.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

namespace tellur::cli {
namespace {

// The radio command dispatches on its first argument to set, list or add, and args[0] stays in
// args, so each argument count includes the subcommand. set validates the radio number and
// frequency before opening the station and the Qt application, then tunes through CliRadio's
// control. list prints the frequency table in a chosen order as text or JSON lines, and add
// appends a row to it.
constexpr const char* kUsage = "tellur32-cli radio: set KHZ [--radio N], list [--order ORDER] or add KHZ RADIO TEXT\n";

// Accepts only a single digit from 1 to 4; otherwise it prints the reason and returns 0, which
// callers treat as failure.
int radioNumber(const std::string& text)
{
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4')
        return text[0] - '0';
    std::fprintf(stderr, "tellur32-cli radio: the radio is 1, 2, 3 or 4, not '%s'\n", text.c_str());
    return 0;
}

// Expects "set KHZ" after --radio has been removed; all checks come before the rig is touched.
int set(std::vector<std::string>& args, CommonOptions& opts)
{
    std::string radioText = "1";
    takeOption(args, "--radio", radioText);
    if (args.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const int n = radioNumber(radioText);
    if (n == 0)
        return kExitUsage;
    // Only validity is checked; setFrequency gets the text exactly as typed, so "," or "." as the
    // decimal mark is passed through.
    if (!station::parseFrequency(args[1])) {
        std::fprintf(stderr, "tellur32-cli radio: '%s' is not a frequency in kHz\n", args[1].c_str());
        return kExitUsage;
    }
    ensureQtApplication();
    CliStation station(opts);
    CliRadio radio(station);
    const station::TuneResult r = radio.control.setFrequency(n, args[1]);
    if (!r.ok()) {
        std::fprintf(stderr, "tellur32-cli radio: %s\n", r.reason.c_str());
        return kExitFailed;
    }
    // The JSON radio is a bare number and khz a string.
    if (opts.json)
        emitJson("tuned", {{"radio", std::to_string(n)}, {"khz", jsonString(args[1])}});
    else if (!opts.quiet)
        std::fprintf(stderr, "radio %d tuned to %s kHz\n", n, args[1].c_str());
    return kExitOk;
}

int list(std::vector<std::string>& args, CommonOptions& opts)
{
    using Order = storage::FrequencyList::Order;
    std::string orderText = "frequency";
    takeOption(args, "--order", orderText);
    // Maps each --order name to the table's index; an unknown name falls to the usage message.
    const std::pair<const char*, Order> orders[] = {{"frequency", Order::Findex},
                                                    {"radio", Order::Rindex},
                                                    {"description", Order::Dindex},
                                                    {"natural", Order::Natural}};
    const auto* order =
        std::find_if(std::begin(orders), std::end(orders), [&](auto& o) { return orderText == o.first; });
    if (args.size() != 1 || order == std::end(orders)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    CliStation station(opts);
    storage::FrequencyList table(station.folder());
    for (const auto& e : table.entries(order->second)) {
        if (opts.json)
            std::printf("{\"freq\":%s,\"radio\":%s,\"description\":%s}\n", jsonString(e.freq).c_str(),
                        jsonString(e.radio).c_str(), jsonString(e.descript).c_str());
        else
            std::printf("%-15s %-1s %s\n", e.freq.c_str(), e.radio.c_str(), e.descript.c_str());
    }
    return kExitOk;
}

// Needs at least KHZ, RADIO and one word of description. The radio is checked to be 1 to 4 but
// stored as the text given.
int add(std::vector<std::string>& args, CommonOptions& opts)
{
    if (args.size() < 4) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (!station::parseFrequency(args[1])) {
        std::fprintf(stderr, "tellur32-cli radio: '%s' is not a frequency in kHz\n", args[1].c_str());
        return kExitUsage;
    }
    if (radioNumber(args[2]) == 0)
        return kExitUsage;
    std::string text = args[3];
    // Joins the words with single spaces: "add 518 1 NAVTEX Niton" stores "NAVTEX Niton".
    for (std::size_t i = 4; i < args.size(); ++i)
        text += " " + args[i];
    CliStation station(opts);
    storage::FrequencyList table(station.folder());
    table.append({0, args[1], args[2], text});
    return kExitOk;
}

int run(std::vector<std::string>& args, CommonOptions& opts)
{
    // No arguments count as an unknown subcommand and print the usage.
    const std::string sub = args.empty() ? std::string{} : args[0];
    if (sub == "set")
        return set(args, opts);
    if (sub == "list")
        return list(args, opts);
    if (sub == "add")
        return add(args, opts);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

const CliCommand
    kRadio("radio", "tunes a transceiver; lists and adds rows of the frequency table",
           "Usage: tellur32-cli [--home DIR] [--config NAME] [--json] radio set KHZ [--radio N]\n"
           "       tellur32-cli [--home DIR] [--json] radio list [--order frequency|radio|description|natural]\n"
           "       tellur32-cli [--home DIR] radio add KHZ RADIO DESCRIPTION...\n\n"
           "set tunes transceiver N (1..4, default 1) to KHZ (\".\" or \",\" as decimal mark) through its\n"
           "radio port entry (\"Frequency control\" page): its serial port and command format, rigctld\n"
           "at the host:port of its \"Command:\" text, the PTC-II, or its external command with each \"@\"\n"
           "replaced by the frequency. Exit status 1 with a one-line reason when the rig cannot be reached.\n"
           "list prints the frequency table (\"Freqlist.dbf\" in the station folder): frequency, radio and\n"
           "description per line, in frequency order unless --order says otherwise.\n"
           "add appends a row; the words after RADIO form the description.\n",
           run);

} // namespace
} // namespace tellur::cli
