// Appending a received picture to a damaged movie, as any bytes: the first byte says whether the
// bytes are the movie, what a cut killed midway left beside it (".$$$.avi"), or both halves.
// An append that reports success leaves a movie whose every frame reads back.
#include "fax/avi_file.h"
#include "fax/movie_tools.h"
#include "fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tellur;
    if (size < 1 || size > (1u << 16))
        return 0;
    const int kind = data[0] % 3;
    ++data;
    --size;
    const fs::path folder = fuzz::scratchFolder("movie_append");
    const fs::path file = folder / "D2.avi";
    fs::path moved = file;
    moved += ".$$$.avi";
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(moved, ec);
    const std::size_t half = kind == 2 ? size / 2 : size;
    if (kind != 1)
        fuzz::writeInput(file, data, half);
    if (kind != 0)
        fuzz::writeInput(moved, data + (kind == 2 ? half : 0), size - (kind == 2 ? half : 0));

    storage::TDI8Bitmap picture(21, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 21; ++x)
            picture.setPixel(x, y, static_cast<std::uint8_t>(x * 11 + y));
    std::string damage;
    if (!fax::automovieAppend(picture, file, 8, 1, 5, &damage))
        return 0;
    fax::AviMovieReader reader;
    if (!reader.open(file) || reader.frameCount() < 1)
        __builtin_trap();
    storage::TDI8Bitmap frame(1, 1);
    for (int i = 0; i < reader.frameCount() && i < 64; ++i)
        if (!reader.readFrame(i, frame))
            __builtin_trap();
    return 0;
}
