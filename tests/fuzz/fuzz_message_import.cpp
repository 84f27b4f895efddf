// Importing a text file into the message store: framing of NAVTEX messages and bulletins,
// duplicate and similarity handling against what the store already holds, then reading back
// with a filter taken from the same bytes. The store lives on across inputs, as a station's
// does, and is emptied now and then so lookups stay fast.
#include "fuzz_scratch.h"
#include "text/message_store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::text;
    static const fs::path folder = tellur::fuzz::scratchFolder("store", true);
    static auto store = std::make_unique<MessageStore>(folder);
    static int inputs = 0;
    const fs::path file = folder / "import.txt";
    tellur::fuzz::writeInput(file, data, size);

    const DayTime now = 46000.5 + (size % 97) / 1440.0;
    const int framed = store->importTextFile(file, now);
    const bool hasNul =
        std::string_view(reinterpret_cast<const char*>(data), size).find('\0') != std::string_view::npos;
    if (framed == MessageStore::kImportNotText ? !hasNul : framed < 0)
        __builtin_trap(); // a file below the size cap is always read, unless it is no text
    if (framed < 0)
        return 0;
    // A filter text from the first line of the input, when it is one.
    std::string first(reinterpret_cast<const char*>(data), size);
    first = first.substr(0, first.find('\n'));
    const auto filter = parseFilterExpression(first).value_or(std::vector<FilterCondition>{});
    for (const StoredMessage& m : store->list(filter, static_cast<MessageStore::Order>(size % 3)))
        if (m.quality > 1000 || m.id.empty())
            __builtin_trap();
    if (++inputs % 256 == 0)
        store->deleteGroup({}, 0, now);
    return 0;
}
