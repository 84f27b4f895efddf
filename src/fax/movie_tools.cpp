/*
 * Builds movies out of 8-bit pictures and edits them. appendPictureToMovie reduces a picture, then
 * either adds it to an existing AVI (point-sampled and row-flipped to match the stream) or creates
 * a new one. cutMovie writes the kept frames to a temporary file and renames it over the movie;
 * recoverInterruptedCut restores a movie left under the ".$$$.avi" name. automovieAppend chains
 * recovery, a damage report, trimming to maxFrames and the append. The remaining functions resolve
 * movie paths, keep the configured format list, batch-add picture files, and merge two pictures
 * into one.
 */
#include "fax/movie_tools.h"

#include "core/durable_file.h"
#include "core/safe_names.h"
#include "core/station_config.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace tellur::fax {

storage::TDI8Bitmap reduceResolution(const storage::TDI8Bitmap& picture, int divisor)
{
    const int d = std::max(divisor, 1);
    // Example: 1000 × 700 with divisor 3 gives 333 × 233. Both sides are at least 1, so a tiny
    // picture still yields a 1 × 1 frame.
    const int w = std::max(picture.width() / d, 1);
    const int h = std::max(picture.fullHeight() / d, 1);
    storage::TDI8Bitmap out(w, h);
    out.setColours(picture.colours());
    for (int y = 0; y < h; ++y) {
        // Source row d·y is at most d·(h−1), which stays inside the picture's full height. A row
        // that row() returns as null is not written.
        const std::uint8_t* src = picture.row(d * y);
        std::uint8_t* dst = out.rowPointer(y);
        if (!src)
            continue;
        for (int x = 0; x < w; ++x)
            dst[x] = src[d * x];
    }
    out.resetWrittenBand();
    return out;
}

storage::TDI8Bitmap scaleToFrame(const storage::TDI8Bitmap& picture, int frameWidth, int frameHeight)
{
    const int w = std::max(frameWidth, 1);
    const int h = std::max(frameHeight, 1);
    // The sizes are held as 64-bit values so that y × sh and x × sw cannot overflow int. Example:
    // a 1000-row source in a 400-row frame maps y = 399 to row 399 × 1000 / 400 = 997.
    const std::int64_t sw = picture.width();
    const std::int64_t sh = picture.fullHeight();
    storage::TDI8Bitmap out(w, h);
    out.setColours(picture.colours());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = picture.row(int(y * sh / h));
        std::uint8_t* dst = out.rowPointer(y);
        if (!src)
            continue;
        for (int x = 0; x < w; ++x)
            dst[x] = src[x * sw / w];
    }
    out.resetWrittenBand();
    return out;
}

bool appendPictureToMovie(const storage::TDI8Bitmap& picture, const std::filesystem::path& file, int rate, int divisor)
{
    const storage::TDI8Bitmap frame = reduceResolution(picture, divisor);
    AviWriter writer;
    std::error_code ec;
    // An existing movie takes the frame unchanged only when the sizes match and the stored height
    // is positive (bottom-up rows).
    if (std::filesystem::exists(file, ec) && writer.openForAppend(file)) {
        const auto& l = writer.layout();
        const int fw = l.formatWidth;
        const int fh = std::abs(l.formatHeight);
        if (frame.width() == fw && frame.fullHeight() == fh && l.formatHeight > 0) {
            // finish() runs even after a failed addFrame, so the writer is always closed; the
            // result is false either way.
            if (!writer.addFrame(pictureFrame(frame))) {
                writer.finish();
                return false;
            }
            return writer.finish();
        }
        const storage::TDI8Bitmap scaled = scaleToFrame(frame, fw, fh);
        std::vector<std::uint8_t> data = pictureFrame(scaled);
        // Example with fh = 5: rows 0↔4 and 1↔3 are swapped, and the middle row 2 stays where it
        // is.
        if (l.formatHeight < 0) { // top-down stream: rows in the other order
            const std::size_t stride = std::size_t(storage::dibStride(fw));
            for (int k = 0; k < fh / 2; ++k)
                std::swap_ranges(data.begin() + std::ptrdiff_t(stride * std::size_t(k)),
                                 data.begin() + std::ptrdiff_t(stride * std::size_t(k + 1)),
                                 data.begin() + std::ptrdiff_t(stride * std::size_t(fh - 1 - k)));
        }
        const bool added = writer.addFrame(data);
        // finish() is the left operand, so it always runs, even when adding failed.
        return writer.finish() && added;
    }
    // Getting here with the file present means openForAppend refused it.
    if (std::filesystem::exists(file, ec))
        return false; // there, but not a movie this program can extend: leave it alone
    // A rate below 1 is stored as 1.
    if (!writer.create(file, pictureFormat(frame), std::uint32_t(std::max(rate, 1)), frame.width(), frame.fullHeight()))
        return false;
    const bool added = writer.addFrame(pictureFrame(frame));
    return writer.finish() && added;
}

namespace {

std::filesystem::path interruptedCutName(const std::filesystem::path& file)
{
    std::filesystem::path temp = file;
    // The suffix goes after the whole name, so "a.avi" becomes "a.avi.$$$.avi".
    temp += ".$$$.avi";
    return temp;
}

} // namespace

bool recoverInterruptedCut(const std::filesystem::path& file)
{
    const auto temp = interruptedCutName(file);
    std::error_code ec;
    if (!std::filesystem::exists(temp, ec))
        return false;
    // The cut ended when its index was written; then the moved movie is only what was cut away.
    AviMovieReader cut, moved;
    // The movie opens with its own index intact, so the cut had finished. The leftover copy is
    // deleted, and false reports that nothing was restored.
    if (cut.open(file) && !cut.layout().indexRebuilt) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    // The movie is missing, unreadable or has a rebuilt index. If the moved copy cannot be read
    // either, both files stay as they are.
    if (!moved.open(temp))
        return false;
    // Fresh readers replace both before the rename, so the rename does not run while they still
    // refer to the files.
    cut = AviMovieReader();
    moved = AviMovieReader();
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

bool cutMovie(const std::filesystem::path& file, int first, int last, int skip)
{
    // Runs first so a movie stranded by an interrupted cut is back under its own name before it is
    // read.
    recoverInterruptedCut(file);
    AviMovieReader reader;
    if (!reader.open(file))
        return false;
    const AviLayout& l = reader.layout();
    // Written beside and renamed over the movie: a kill at any moment leaves the whole movie.
    const auto temp = uniqueTempPath(file);
    std::error_code ec;
    // Every failure path deletes the partial temporary file.
    auto fail = [&] {
        std::filesystem::remove(temp, ec);
        return false;
    };
    AviWriter writer;
    // The cut movie keeps the source's format, size and rate, with the rate at least 1.
    if (!writer.create(temp, l.format, std::max<std::uint32_t>(l.info.rate, 1), l.info.width, l.info.height))
        return fail();
    std::vector<std::uint8_t> data;
    const int from = std::max(first, 0);
    // Example: 10 frames with first = 7, last = 20 and skip = −1 keep frames 7..9. When from
    // exceeds to, no frames are copied.
    const int to = std::min(last, reader.frameCount() - 1);
    for (int i = from; i <= to; ++i) {
        // skip counts in the source's numbering, not the new one.
        if (i == skip)
            continue;
        if (!reader.readFrameData(i, data) || !writer.addFrame(data)) {
            writer.finish();
            return fail();
        }
    }
    if (!writer.finish())
        return fail();
    // The source reader is reset before its file is replaced.
    reader = AviMovieReader();
    return replaceWithTempFile(temp, file);
}

namespace {

std::string trimmed(std::string_view s)
{
    // Only spaces are trimmed; tabs stay.
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::filesystem::path automovieFileForFormat(const std::filesystem::path& moviesFolder, std::string_view formatCode)
{
    return moviesFolder / (safeNamePart(trimmed(formatCode)) + ".avi");
}

std::filesystem::path automovieFileForSchedule(const std::filesystem::path& moviesFolder,
                                               const std::filesystem::path& eventMovieFile, bool alwaysInMoviesFolder)
{
    const std::string name = eventMovieFile.filename().string();
    // Cuts at the first dot anywhere in the name, so "radar.day.avi" gives "radar". A name with no
    // dot is kept whole, because substr takes npos as "to the end".
    const std::string stem = name.substr(0, name.find('.'));
    const std::filesystem::path folder = eventMovieFile.parent_path();
    const std::filesystem::path dir = (folder.empty() || alwaysInMoviesFolder) ? moviesFolder : folder;
    return dir / (stem + ".avi");
}

bool automovieAppend(const storage::TDI8Bitmap& picture, const std::filesystem::path& file, int rate, int divisor,
                     int maxFrames, std::string* damage)
{
    std::string said;
    const std::string name = "movie " + file.filename().string();
    // The message is kept so it can be combined with what the reader finds below.
    if (recoverInterruptedCut(file))
        said = name + ": a cut that was interrupted is undone";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        if (damage)
            *damage = said;
        return appendPictureToMovie(picture, file, rate, divisor);
    }
    std::optional<MovieStreamInfo> info;
    {
        AviMovieReader reader;
        if (reader.open(file)) {
            info = reader.info();
            if (reader.layout().indexRebuilt)
                said = name + " had no usable index: it is rebuilt from its " + std::to_string(reader.frameCount()) +
                       " whole frames";
        } else {
            said = name + " is damaged or no 8-bit movie: nothing is appended, the file is left as it is";
        }
    }
    if (damage)
        *damage = said;
    if (!info)
        return false;
    // Example: 10 frames with maxFrames 10 are cut to frames 1..9, and the append brings the count
    // back to 10. A maxFrames below 1 means there is no limit.
    if (maxFrames >= 1 && info->frameCount >= maxFrames)
        if (!cutMovie(file, info->frameCount - maxFrames + 1, info->frameCount - 1, -1))
            return false;
    return appendPictureToMovie(picture, file, rate, divisor);
}

std::vector<std::string> movieFormatList(const StationConfig& config)
{
    std::vector<std::string> out;
    for (int i = 0; i < cfg::kMovieFormatCount; ++i) {
        std::string code =
            trimmed(config.str(cfg::kMovieFormats + std::size_t(i) * cfg::kMovieFormatSize, cfg::kMovieFormatCapacity));
        if (!code.empty())
            out.push_back(std::move(code));
    }
    auto less = [](const std::string& a, const std::string& b) { return upper(a) < upper(b); };
    auto same = [](const std::string& a, const std::string& b) { return upper(a) == upper(b); };
    // The sort is stable and unique keeps the first of each run. So of "abc" and "ABC", whichever
    // came first in the configuration survives.
    std::stable_sort(out.begin(), out.end(), less);
    out.erase(std::unique(out.begin(), out.end(), same), out.end());
    return out;
}

void storeMovieFormatList(StationConfig& config, const std::vector<std::string>& formats)
{
    std::size_t k = 0;
    for (const auto& f : formats) {
        const std::string code = trimmed(f);
        // Blank codes and codes beyond kMovieFormatCount are skipped without taking a slot. The
        // loop below clears the slots left over.
        if (code.empty() || k >= std::size_t(cfg::kMovieFormatCount))
            continue;
        config.setStr(cfg::kMovieFormats + k++ * cfg::kMovieFormatSize, cfg::kMovieFormatCapacity, code);
    }
    for (; k < std::size_t(cfg::kMovieFormatCount); ++k)
        config.setStr(cfg::kMovieFormats + k * cfg::kMovieFormatSize, cfg::kMovieFormatCapacity, "");
}

MovieAssembly addPicturesToMovie(const std::vector<std::filesystem::path>& pictures, const std::filesystem::path& movie,
                                 int rate, int divisor, const std::function<bool(int, int)>& progress)
{
    MovieAssembly result;
    std::error_code ec;
    // This frame size is used when an existing movie's description cannot be read.
    int frameWidth = 400, frameHeight = 400;
    const bool exists = std::filesystem::exists(movie, ec);
    if (exists) {
        if (const auto info = readMovieDescription(movie)) {
            frameWidth = info->width;
            frameHeight = info->height;
            // An existing movie's own rate replaces the rate argument.
            rate = int(info->rate);
        }
    }
    std::optional<storage::ColourTable> colours;
    const int total = int(pictures.size());
    for (int i = 0; i < total; ++i) {
        storage::TDI8Bitmap picture;
        if (!picture.load(pictures[std::size_t(i)])) {
            result.unreadable.push_back(pictures[std::size_t(i)]);
        } else {
            // The first picture that loads fixes the colour table for every frame. For a new movie
            // it also fixes the frame size.
            if (!colours) {
                colours = picture.colours();
                if (!exists) {
                    frameWidth = std::max(picture.width() / std::max(divisor, 1), 1);
                    frameHeight = std::max(picture.fullHeight() / std::max(divisor, 1), 1);
                }
            }
            storage::TDI8Bitmap frame = scaleToFrame(picture, frameWidth, frameHeight);
            frame.setColours(*colours);
            // Divisor 1, because the scaling is already done. The first successful call creates
            // the movie, and later calls append to it.
            if (!appendPictureToMovie(frame, movie, rate, 1)) {
                result.written = false;
                return result;
            }
            ++result.appended;
        }
        // Unreadable pictures count toward progress too. Stopping early keeps the frames already
        // appended.
        if (progress && !progress(i + 1, total))
            break;
    }
    return result;
}

bool sameMovieFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Compares the text only; different spellings of the same path, such as with "..", do not
    // match.
    return upper(a.string()) == upper(b.string());
}

storage::TDI8Bitmap mergePictures(const storage::TDI8Bitmap& target, const storage::TDI8Bitmap& loaded, MergeSide side)
{
    const int w1 = target.width(), h1 = target.fullHeight();
    const int w2 = loaded.width(), h2 = loaded.fullHeight();
    const bool beside = side == MergeSide::Right || side == MergeSide::Left;
    // Side by side, the height is h1 and rows of the loaded picture past h1 are dropped. Stacked,
    // the width is w1 and its columns past w1 are dropped.
    storage::TDI8Bitmap out(beside ? w1 + w2 : w1, beside ? h1 : h1 + h2);
    out.setColours(target.colours());
    auto put = [&](const storage::TDI8Bitmap& src, int srcRow, int dstRow, int column, int width) {
        const std::uint8_t* s = src.row(srcRow);
        std::uint8_t* d = out.rowPointer(dstRow);
        // Rows that either bitmap returns as null are skipped.
        if (s && d)
            std::memcpy(d + column, s, std::size_t(width));
    };
    switch (side) {
    case MergeSide::Right:
        for (int y = 0; y < h1; ++y)
            put(target, y, y, 0, w1);
        for (int y = 0; y < std::min(h1, h2); ++y)
            put(loaded, y, y, w1, w2);
        break;
    case MergeSide::Left:
        for (int y = 0; y < std::min(h1, h2); ++y)
            put(loaded, y, y, 0, w2);
        for (int y = 0; y < h1; ++y)
            put(target, y, y, w2, w1);
        break;
    case MergeSide::Top:
        for (int y = 0; y < h2; ++y)
            put(loaded, y, y, 0, std::min(w1, w2));
        for (int y = 0; y < h1; ++y)
            put(target, y, h2 + y, 0, w1);
        break;
    case MergeSide::Bottom:
        for (int y = 0; y < h1; ++y)
            put(target, y, y, 0, w1);
        for (int y = 0; y < h2; ++y)
            put(loaded, y, h1 + y, 0, std::min(w1, w2));
        break;
    }
    out.resetWrittenBand();
    return out;
}

std::string mergedPictureName(std::string_view oldName)
{
    // Example: "sat.bmp" gives "Merged picture.bmp". A name shorter than four characters is
    // appended whole.
    return "Merged picture" + std::string(oldName.substr(oldName.size() >= 4 ? oldName.size() - 4 : 0));
}

} // namespace tellur::fax
