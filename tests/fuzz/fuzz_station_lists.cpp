// The station lists of the database folder, "Synopstations.txt" and "Navtexstations.txt", as
// any text: loading, lookups and the SYNOP decoder naming a listed station. The first byte picks
// the list.
#include "text/message_filters.h"
#include "text/synop_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::text;
    if (size < 1)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        SynopStationList list;
        list.loadFromText(text);
        // A report from the first listed station (or a made-up one) and one ship report.
        const std::string number = text.size() >= 5 ? text.substr(0, 5) : "10384";
        if (const SynopStation* s = list.find(number); s && s->name.size() > 128)
            __builtin_trap();
        std::vector<std::string> out;
        decodeSynop({"AAXX 14061", number + " 41580 72108 10046 20012 30123 40156 58012 60001 70212 84530=", "BBXX",
                     "DHZO 14061 99545 70053 41498 82410 10123="},
                    out, list);
    } else {
        NavtexStationNames names;
        names.loadFromText(text);
        for (const std::string& area : navareaEntries()) {
            const std::string code = navareaCode(area);
            if (names.stationEntries(code).size() != 27)
                __builtin_trap();
            (void)names.name(code, text.empty() ? 'A' : text[0]);
        }
    }
    return 0;
}
