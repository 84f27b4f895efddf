// "NAVTEX.dbf" as any bytes: opening the message store on a damaged or foreign database, then
// listing, finding, storing and deleting. Database errors are the store's documented refusal
// (storage::TableError); anything else, or a crash, is a finding.
#include "fuzz_scratch.h"
#include "storage/table_database.h"
#include "text/message_store.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::text;
    static const fs::path folder = tellur::fuzz::scratchFolder("navtexdbf", true);
    tellur::fuzz::writeDatabaseInput(folder, "NAVTEX.dbf", data, size);
    try {
        MessageStore store(folder);
        const DayTime now = 46000.5;
        for (const StoredMessage& m : store.list({}, static_cast<MessageStore::Order>(size % 3)))
            if (m.id.size() > 64)
                __builtin_trap(); // the ID field holds far less
        store.find("KA01");
        store.storeNavtex("KA01", now, {"ZCZC KA01", "GALE WARNING", "NNNN"});
        store.deleteGroup({}, 0, now);
    } catch (const tellur::storage::TableError&) {
    }
    return 0;
}
