// "Freqlist.dbf" as any bytes: opening the frequency table on a damaged or foreign database,
// reading it in every order, adding, changing and removing a row. Database errors are the
// table's documented refusal (storage::TableError); anything else, or a crash, is a finding.
#include "fuzz_scratch.h"
#include "storage/table_database.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::storage;
    static const fs::path folder = tellur::fuzz::scratchFolder("freqlistdbf", true);
    tellur::fuzz::writeDatabaseInput(folder, FrequencyList::kFileName, data, size);
    try {
        FrequencyList list(folder);
        for (auto order : {FrequencyList::Order::Natural, FrequencyList::Order::Findex, FrequencyList::Order::Rindex,
                           FrequencyList::Order::Dindex})
            list.entries(order);
        FrequencyEntry e{0, "14230.5", "1", "SSTV calling"};
        e.rowId = list.append(e);
        e.descript = "changed";
        list.update(e);
        list.remove(e.rowId);
    } catch (const TableError&) {
    }
    return 0;
}
