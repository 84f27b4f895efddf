/*
 * Builds a received picture's file name from a template, prunes a mode's folder by deleting its
 * oldest files, and writes a date/time stamp into the picture's pixels. The functions share no
 * state. pruneFolder lists the folder again after each delete, so files that other code adds
 * meanwhile are counted. stampText only formats text, and drawStamp renders whatever text it is
 * given.
 */
#include "pictures/saved_pictures.h"

#include "core/station_time_format.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace tellur::pictures {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Returns empty when the position lies past the end, so a short date or time leaves its fields
// blank instead of throwing; substr clips a field that runs past the end.
std::string sub(std::string_view s, std::size_t from, std::size_t n)
{
    return from < s.size() ? std::string(s.substr(from, n)) : std::string();
}

} // namespace

std::string expandFileNameTemplate(std::string_view tmpl, std::string_view namePart, std::string_view date8,
                                   std::string_view time4)
{
    // Upper-casing the template makes "yyyy" and "YYYY" match alike, and namePart is added without
    // case change. For example, "@_yymm" with name "Ab" and date8 "12345678" gives "Ab_3456".
    const std::string t = upper(trimmed(tmpl));
    std::string out;
    for (std::size_t i = 0; i < t.size();) {
        const std::string_view rest = std::string_view(t).substr(i);
        if (rest[0] == '@') {
            out += namePart;
            i += 1;
        } else if (rest.starts_with("YYYY")) {
            out += sub(date8, 0, 4);
            i += 4;
        } else if (rest.starts_with("YY")) {
            out += sub(date8, 2, 2);
            i += 2;
        } else if (rest.starts_with("MM")) {
            out += sub(date8, 4, 2);
            i += 2;
        } else if (rest.starts_with("DD")) {
            out += sub(date8, 6, 2);
            i += 2;
        } else if (rest.starts_with("HH")) {
            out += sub(time4, 0, 2);
            i += 2;
        } else if (rest.starts_with("NN")) {
            out += sub(time4, 2, 2);
            i += 2;
        } else {
            out += rest[0];
            i += 1;
        }
    }
    return out;
}

PruneResult pruneFolder(const fs::path& folder, int maxFiles, const FileRemover& remove)
{
    PruneResult result;
    for (;;) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                files.push_back(it->path());
        // An unreadable or empty folder leaves the list empty and returns at once. For example,
        // maxFiles 10 with 12 files deletes three and leaves 9, and maxFiles 0 or less deletes
        // every file.
        if (static_cast<int>(files.size()) < maxFiles || files.empty())
            return result;
        // The name sort is what keeps the tie rule: with a strict < below, the first name among
        // equal times stays chosen.
        std::sort(files.begin(), files.end());
        const fs::path* oldest = nullptr;
        fs::file_time_type oldestTime{};
        for (const auto& f : files) {
            const auto t = fs::last_write_time(f, ec);
            // Files whose time can't be read are skipped; if none can be read, oldest stays null
            // and the loop ends as a failure.
            if (ec)
                continue;
            if (!oldest || t < oldestTime) {
                oldest = &f;
                oldestTime = t;
            }
        }
        // A given remover replaces fs::remove; fs::remove returning false, for a file already
        // gone, also counts as a failed delete.
        const bool removed = oldest && (remove ? remove(*oldest) : (fs::remove(*oldest, ec) && !ec));
        if (!removed) {
            // Without this the folder would never shrink and the loop would spin for ever.
            result.stoppedOnFailure = true;
            return result;
        }
        ++result.deleted;
    }
}

std::string stampText(double startTime, std::string_view dateFormat, std::string_view timeFormat, bool localTime)
{
    // Empty formats fall back to "yyyymmdd" and "hhnn".
    const std::string date = formatStationTime(startTime, dateFormat.empty() ? "yyyymmdd" : dateFormat);
    const std::string time = formatStationTime(startTime, timeFormat.empty() ? "hhnn" : timeFormat);
    return " " + date + " " + time + (localTime ? " loc. " : " UTC ");
}

bool drawStamp(storage::TDI8Bitmap& picture, TextMaskRenderer& text, std::string_view stamp)
{
    // Without written rows there is no row to place the stamp under.
    if (!picture.hasWrittenRows())
        return false;
    const TextMask mask = text.render(stamp, FontSpec{.family = "Arial", .pointSize = 16, .bold = true});
    // The rendered text is clipped to 351 by 40 pixels; text beyond that is cut at the right or
    // bottom.
    const int w = std::min(mask.width, 351), h = std::min(mask.height, 40);
    const int x = 10, y = picture.lowestWrittenRow() + 15;
    // The clipped box must fit the full height and width: on a 300-wide picture a 351-wide mask
    // fails, because 10 + 351 > 300.
    if (w <= 0 || h <= 0 || x + w > picture.width() || y + h > picture.fullHeight())
        return false;
    // White text on black: every pixel the text touches becomes 255, the rest of the box 0.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            picture.setPixel(x + c, y + r, mask.at(c, r) != 0 ? 255 : 0);
    return true;
}

} // namespace tellur::pictures
