/*
 * Reads and writes 768-byte palette files, and loads one into the receiver palette and, when
 * given, a picture's colour table. readPaletteFile starts from the grey ramp and overwrites it
 * only when all 768 bytes could be read; any problem it can describe goes into the damage text.
 * loadPalette resolves a name under the masks folder and copies whatever readPaletteFile returned
 * to both destinations. writePaletteFile stores the same byte layout that readPaletteFile reads.
 */
#include "fax/palette_file.h"

#include "core/bounded_read.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>

namespace tellur::fax {

namespace {

std::string upper(std::string s)
{
    // The cast to unsigned char keeps std::toupper defined for bytes above 127 in non-ASCII file
    // names.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

PaletteLoadResult readPaletteFile(const std::filesystem::path& file)
{
    PaletteLoadResult r;
    // Every early return below hands back this grey ramp, so the caller always gets a full
    // 256-entry table.
    r.colours = storage::greyRamp();
    const std::string name = upper(file.filename().string());
    // The comparison runs on the upper-cased name, so "standard.pal" or "clouds.sch" also return
    // the grey ramp, with fromFile false and no damage text.
    if (name == "STANDARD.PAL" || (name.size() >= 3 && name.ends_with("SCH")))
        return r;
    const RegularFile in(file);
    std::error_code ec;
    if (!in.isOpen()) {
        // A file that cannot be opened is only reported when it exists; a missing file returns
        // silently. The error_code overload keeps exists from throwing.
        if (std::filesystem::exists(file, ec))
            r.damage = "palette " + file.filename().string() + " is not a regular file: the grey ramp is used";
        return r;
    }
    // The size mismatch is only recorded and reading goes on. A shorter file then fails the readAt
    // below and keeps the grey ramp; a longer one supplies its first 768 bytes.
    if (in.size() != kPaletteFileSize)
        r.damage = "palette " + file.filename().string() + " holds " + std::to_string(in.size()) + " bytes, not " +
                   std::to_string(kPaletteFileSize) + ": " +
                   (in.size() < kPaletteFileSize ? "the grey ramp is used" : "its first 768 are used");
    std::array<char, kPaletteFileSize> bytes{};
    if (in.readAt(0, bytes.data(), bytes.size()) != static_cast<long long>(bytes.size()))
        return r;
    // Entry i takes bytes 3i, 3i+1 and 3i+2 as red, green and blue; entry 1, for example, comes
    // from bytes 3, 4 and 5.
    for (std::size_t i = 0; i < 256; ++i)
        r.colours[i] = storage::colourValue(std::uint8_t(bytes[3 * i]), std::uint8_t(bytes[3 * i + 1]),
                                            std::uint8_t(bytes[3 * i + 2]));
    r.fromFile = true;
    return r;
}

bool loadPalette(const std::filesystem::path& masksFolder, std::string_view name, storage::ColourTable& receiverPalette,
                 storage::TDI8Bitmap* receivePicture, std::string* damage)
{
    const PaletteLoadResult r = readPaletteFile(masksFolder / std::filesystem::path(std::string(name)));
    if (damage)
        *damage = r.damage;
    // The receiver palette is replaced even when no file was read, and then gets the grey ramp.
    receiverPalette = r.colours;
    if (receivePicture)
        receivePicture->setColours(r.colours);
    return r.fromFile;
}

bool writePaletteFile(const std::filesystem::path& file, const storage::ColourTable& colours)
{
    std::array<char, kPaletteFileSize> bytes{};
    for (std::size_t i = 0; i < 256; ++i) {
        bytes[3 * i] = char(storage::colourRed(colours[i]));
        bytes[3 * i + 1] = char(storage::colourGreen(colours[i]));
        bytes[3 * i + 2] = char(storage::colourBlue(colours[i]));
    }
    // trunc shrinks an existing longer file to exactly 768 bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // The stream is tested after close, so a failure while flushing also shows up as false.
    return bool(out);
}

} // namespace tellur::fax
