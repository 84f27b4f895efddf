// A catalog whose entries come without thumbnails, all naming one picture file made of the input:
// the load reads the picture again for each entry. Whatever the file holds, every entry that
// stays has a whole 80 x 60 thumbnail, and the load never reads more than its caps allow (a
// slow input is a finding: libFuzzer's timeout).
#include "core/event_log.h"
#include "fuzz_scratch.h"
#include "sstv/catalog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur::sstv;
    if (size < 1)
        return 0;
    static const fs::path folder = tellur::fuzz::scratchFolder("catreload", true);
    static const std::array<const char*, 5> names = {"p.png", "p.bmp", "p.pcx", "p.jpg", "p.tif"};
    // The first byte: the picture's type and how many entries name it.
    const fs::path picture = folder / names[data[0] % names.size()];
    const std::size_t entries = 1 + data[0] / names.size() % 8;
    tellur::fuzz::writeInput(picture, data + 1, size - 1);

    CatalogPages pages;
    pages[1].files.assign(entries, picture);
    pages[kLastReceivedPage].files = {picture};
    const auto bytes = encodeCatalog(pages);
    {
        std::ofstream out(folder / std::string(kCatalogFileName), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    tellur::NullEventLog log;
    CatalogSettings settings;
    settings.lastReceivedFolder = folder;
    settings.lastRepeatedFolder = folder;
    Catalog catalog(settings, log);
    catalog.load();
    catalog.rebuild(1);
    catalog.rebuild(kLastReceivedPage);
    for (int p = 0; p < kCatalogPageCount; ++p) {
        const CatalogPage& page = catalog.page(p);
        if (page.thumbnails.size() != page.files.size())
            __builtin_trap();
        for (const auto& t : page.thumbnails)
            if (t.width() != kThumbnailWidth || t.height() != kThumbnailHeight ||
                t.data().size() != std::size_t(kThumbnailWidth) * kThumbnailHeight)
                __builtin_trap();
    }
    if (catalog.page(1).files.size() != entries)
        __builtin_trap(); // the file exists: its entries stay, readable or not
    fs::remove(picture);
    return 0;
}
