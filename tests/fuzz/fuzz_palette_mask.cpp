// Files of the masks and palettes folder: palette files (".pal", ".psl") into the receiver
// palette and the palette editor, mask pictures applied to received lines, and the schedule
// identification files named like palettes. The first byte picks the kind; the rest is the file.
#include "fax/fax_header.h"
#include "fax/mask.h"
#include "fax/palette_editor.h"
#include "fax/palette_file.h"
#include "fuzz_scratch.h"
#include "storage/di8_bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& folder()
{
    static const fs::path f = tellur::fuzz::scratchFolder("masks");
    return f;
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
        tellur::fuzz::writeInput(folder() / name, data, size);
        storage::ColourTable palette = storage::greyRamp();
        storage::TDI8Bitmap picture(4, 4);
        std::string damage;
        fax::loadPalette(folder(), name, palette, (option & 2) ? &picture : nullptr, &damage);
        fax::PaletteEditorModel editor;
        editor.open(picture.colours(), name);
        editor.loadedPalette(fax::readPaletteFile(folder() / name).colours, name);
        editor.setRange(static_cast<fax::PaletteRange>((option >> 2) % 4));
        editor.applyCurve(static_cast<fax::PaletteEditorModel::Curve>(option % 3));
        editor.invert();
    } else if (kind == 1) {
        tellur::fuzz::writeInput(folder() / "MASKFUZZ.BMP", data, size);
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
        tellur::fuzz::writeInput(folder() / "FUZZSCHED.SCH", data, size);
        // Noon of a day, plus the minutes the option picks: a line of that time is found.
        const double t = 46000.5 + (option % 240) / 1440.0;
        const std::string id = fax::readScheduleIdentification(folder(), "FUZZSCHED.SCH", t);
        (void)fax::headerDisplayText(fax::splitScheduleIdentification(id), false);
    }
    return 0;
}
