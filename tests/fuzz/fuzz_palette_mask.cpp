// Files of the masks and palettes folder: palette files (".pal", ".psl") into the receiver
// palette and the palette editor, mask pictures applied to received lines, and the schedule
// identification files named like palettes. The first byte picks the kind; the rest is the file.
#include "fax/fax_header.h"
#include "fax/mask.h"
#include "fax/palette_editor.h"
#include "fax/palette_file.h"
#include "storage/di8_bitmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <algorithm>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& folder()
{
    static const fs::path f = [] {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("tellur-fuzz-masks-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return f;
}

void writeFile(const fs::path& p, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f)
        __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur;
    if (size < 2)
        return 0;
    const std::uint8_t kind = data[0] % 3;
    const std::uint8_t option = data[1];
    data += 2;
    size -= 2;
    if (kind == 0) {
        const char* name = (option & 1) ? "FUZZ.psl" : "FUZZ.pal";
        writeFile(folder() / name, data, size);
        storage::ColourTable palette = storage::greyRamp();
        storage::TDI8Bitmap picture(4, 4);
        fax::loadPalette(folder(), name, palette, (option & 2) ? &picture : nullptr);
        fax::PaletteEditorModel editor;
        editor.open(picture.colours(), name);
        editor.loadedPalette(fax::readPaletteFile(folder() / name).colours, name);
        editor.setRange(static_cast<fax::PaletteRange>((option >> 2) % 4));
        editor.applyCurve(static_cast<fax::PaletteEditorModel::Curve>(option % 3));
        editor.invert();
    } else if (kind == 1) {
        writeFile(folder() / "MASKFUZZ.BMP", data, size);
        fax::ReceiveMask mask;
        if (mask.load(folder() / "MASKFUZZ.BMP")) {
            std::vector<std::uint8_t> line(1 + option * 8u, 0x80);
            for (int row = -1; row < 1300; row += 97)
                mask.applyToLine(line, row, option & 1);
        }
        (void)fax::maskCodeMatches(std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4)),
                                   std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 6)));
        (void)fax::findMask(folder(), "FUZZ");
    } else {
        writeFile(folder() / "FUZZSCHED.SCH", data, size);
        // Noon of a day, plus the minutes the option picks: a line of that time is found.
        const double t = 46000.5 + (option % 240) / 1440.0;
        const std::string id = fax::readScheduleIdentification(folder(), "FUZZSCHED.SCH", t);
        (void)fax::headerDisplayText(fax::splitScheduleIdentification(id), false);
    }
    return 0;
}
