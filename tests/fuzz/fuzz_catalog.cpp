// "CATALOG.CAT" as any bytes: a catalog that decodes must encode back to the very same bytes
// (pages, captions, file names and thumbnails all kept), and its thumbnails must be whole.
#include "sstv/catalog.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::sstv;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto pages = decodeCatalog(bytes);
    if (!pages)
        return 0;
    for (const CatalogPage& page : *pages)
        for (const auto& t : page.thumbnails)
            if (t.data().size() != std::size_t(t.width()) * std::size_t(t.height()))
                __builtin_trap();
    const auto again = encodeCatalog(*pages);
    if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin()))
        __builtin_trap();
    return 0;
}
