// What every picture mode does with a received picture's file: the file-name template, pruning a
// mode's folder to its maximum, and the date/time stamp drawn into the picture. Plain functions,
// callable from any thread (the FAX save thread calls them on its own copy of the picture).
#pragma once

#include "core/text_mask.h"
#include "storage/di8_bitmap.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tellur::pictures {

inline constexpr std::string_view kDefaultFileNameTemplate = "@_yyyymmdd_hhnn";

// Expands the template: upper-cased and trimmed; "@" the name part (in its own case), "YYYY",
// "YY", "MM", "DD" from the 8-character date, "HH", "NN" from the 4-character time.
std::string expandFileNameTemplate(std::string_view tmpl, std::string_view namePart, std::string_view date8,
                                   std::string_view time4);

struct PruneResult {
    int deleted = 0;
    bool stoppedOnFailure = false; // the oldest file could not be deleted
};
// Deletes the oldest files (by last write; the first listed by name wins a tie) until fewer than
// maxFiles remain, so the next file makes at most maxFiles. A failed delete ends the loop.
using FileRemover = std::function<bool(const std::filesystem::path&)>;
PruneResult pruneFolder(const std::filesystem::path& folder, int maxFiles, const FileRemover& remove = {});

// " " + date + " " + time + " UTC " (or " loc. "), formatted with the stamp formats.
std::string stampText(double startTime, std::string_view dateFormat, std::string_view timeFormat, bool localTime);
// Draws the stamp at column 10, 15 rows below the first written row; skipped when it does not fit.
bool drawStamp(storage::TDI8Bitmap& picture, TextMaskRenderer& text, std::string_view stamp);

} // namespace tellur::pictures
