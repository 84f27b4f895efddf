// A typed file-name template and received header fields (format code, date, time, palette code)
// as any bytes: the saved picture, its movie and its palette file always lie below their folders,
// and the default template is never refused.
#include "core/safe_names.h"
#include "fax/fax_saving.h"
#include "fax/movie_tools.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur;
    if (size < 1)
        return 0;
    const std::size_t tmplLength = std::min<std::size_t>(data[0] % 31, size - 1);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string tmpl(rest.substr(0, tmplLength));
    const std::string_view fields = rest.substr(tmplLength);
    auto field = [&](std::size_t from, std::size_t n) {
        return from < fields.size() ? std::string(fields.substr(from, n)) : std::string();
    };
    fax::FinishedPicture picture;
    picture.startTime = 45306.5210;
    picture.headerText = "header";
    picture.formatCode = field(0, 4);
    picture.headerDate = field(4, 6);
    picture.headerTime = field(10, 4);
    const std::string paletteCode = field(14, 3);

    const fs::path folder = "/station/FAX-Lastreceived/HF-Fax";
    bool refused = false;
    const fs::path file = fax::pictureFileIn(folder, tmpl, picture, "HF-Fax", {}, "png", refused);
    if (!staysBelow(folder, file))
        __builtin_trap();
    const fs::path plain =
        fax::pictureFileIn(folder, pictures::kDefaultFileNameTemplate, picture, "HF-Fax", {}, "png", refused);
    if (refused || plain.parent_path() != folder)
        __builtin_trap();
    const fs::path movies = "/station/Movies";
    if (fax::automovieFileForFormat(movies, picture.formatCode).parent_path() != movies)
        __builtin_trap();
    const fs::path masks = "/station/Masks & Palettes";
    if ((masks / (safeNamePart(paletteCode) + ".psl")).parent_path() != masks)
        __builtin_trap();
    return 0;
}
