/*
 * Turns a finished FAX picture into a file and, on request, a printout. pictureFileName builds a
 * name from an explicit name, the received format code or the mode name, plus a date and time.
 * pictureFileIn keeps that name inside the target folder. saveReceivedPicture picks the folder,
 * prunes it, stamps, writes and prints, using settings gathered by saveRequestFromConfig.
 * FaxSaveThread runs one save at a time on its own thread and hands the result back through a
 * mutex-guarded slot.
 */
#include "fax/fax_saving.h"

#include "core/config_file.h"
#include "core/safe_names.h"
#include "core/station_config.h"
#include "core/station_time_format.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace tellur::fax {

namespace fs = std::filesystem;

namespace {

// Only ASCII '0' to '9' count; an empty view passes, so callers check the length first.
bool allDigits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string pictureFileName(std::string_view tmpl, const FinishedPicture& picture, std::string_view modeName,
                            std::string_view explicitName)
{
    std::string name;
    // An explicit name wins; a picture with header text uses its received format code, made safe
    // for a path; otherwise the mode name is used.
    if (!explicitName.empty())
        name = explicitName;
    else if (!picture.headerText.empty())
        name = safeNamePart(trimmed(picture.formatCode)); // received: it may spell "/../"
    else
        name = modeName;
    // Station time gives the default date and time; a header date of exactly six digits and a time
    // of four replace them, and "20" is prefixed to make the same eight digits as "yyyymmdd".
    std::string date = formatStationTime(picture.startTime, "yyyymmdd");
    std::string time = formatStationTime(picture.startTime, "hhnn");
    if (!picture.headerText.empty() && picture.headerDate.size() == 6 && picture.headerTime.size() == 4 &&
        allDigits(picture.headerDate) && allDigits(picture.headerTime)) {
        date = "20" + picture.headerDate;
        time = picture.headerTime;
    }
    return pictures::expandFileNameTemplate(tmpl, name, date, time);
}

fs::path pictureFileIn(const fs::path& folder, std::string_view tmpl, const FinishedPicture& picture,
                       std::string_view modeName, std::string_view explicitName, std::string_view ext, bool& refused)
{
    std::string name = pictureFileName(tmpl, picture, modeName, explicitName);
    // refused tells the caller that the configured template was replaced by the default one.
    refused = !staysBelow(folder, name + "." + std::string(ext));
    // A template may make sub-folders, never leave the mode's folder; the picture is kept.
    if (refused)
        name = pictureFileName(pictures::kDefaultFileNameTemplate, picture, modeName, explicitName);
    return folder / (name + "." + std::string(ext));
}

std::string_view faxFileExtension(std::int32_t fileType)
{
    static constexpr std::string_view kTypes[] = {"PNG", "PCX", "BMP", "JPG"};
    // Any type outside 0..3 falls back to PNG, so 7 gives "PNG".
    return fileType >= 0 && fileType < 4 ? kTypes[fileType] : kTypes[0];
}

std::string saveDialogFilter()
{
    std::string f;
    for (int t = 0; t < 4; ++t) {
        const std::string ext(faxFileExtension(t));
        f += ext + "|*." + ext + "|";
    }
    // The loop leaves a trailing "|" after the last pattern; removing it gives
    // "PNG|*.PNG|…|JPG|*.JPG".
    f.pop_back();
    return f;
}

fs::path saveDialogProposal(const fs::path& pictureFolder, std::string_view modeName, double startTime)
{
    // The proposal has no extension; the dialog's filter supplies it.
    return pictureFolder / std::string(modeName) / formatStationTime(startTime, "mmddhhnn");
}

bool saveDialogWritable(const fs::path& chosen)
{
    const std::string name = chosen.filename().string();
    // Only the last three characters are checked, case-insensitively, so "x.tif" passes and
    // "x.jpeg" fails; names shorter than three are refused.
    if (name.size() < 3)
        return false;
    std::string ext = name.substr(name.size() - 3);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return ext == "JPG" || ext == "PNG" || ext == "BMP" || ext == "PCX" || ext == "TIF";
}

FaxSaveRequest saveRequestFromConfig(const StationConfig& config, const FaxModeRecord& mode,
                                     const FinishedPicture& picture, const fs::path& stationFolder)
{
    FaxSaveRequest r;
    r.picture = picture;
    r.modeName = mode.name.str();
    r.maxPictures = mode.maxPictures;
    r.printInverted = mode.printInverted != 0;
    r.jpegQuality = config.u8(cfg::kJpegQuality);
    r.pictureFolder = folderPath(config, StationFolder::FaxLastReceived, stationFolder);
    r.dateFormat = config.str(cfg::kDateStampFormat, cfg::kStampFormatCapacity);
    r.timeFormat = config.str(cfg::kTimeStampFormat, cfg::kStampFormatCapacity);
    r.localTime = config.useLocalTime();
    r.autoPrint = config.flag(cfg::kFaxAutoPrint);
    r.autoSave = config.flag(cfg::kFaxAutoSave);
    r.stamp = config.flag(cfg::kFaxTimestamp);
    r.fileNameTemplate = config.str(cfg::kFaxFileNameFormat, cfg::kFaxFileNameFormatCapacity);
    r.fileType = config.i32(cfg::kFaxFileType);
    r.autoPrintOrientation = config.flag(cfg::kFaxAutoPrintOrientation);
    return r;
}

FaxSaveResult saveReceivedPicture(const FaxSaveRequest& req, storage::TDI8Bitmap& picture, TextMaskRenderer* text,
                                  pictures::PicturePrinter* printer)
{
    FaxSaveResult result;
    picture.jpegQuality = static_cast<std::uint16_t>(req.jpegQuality);
    // The writer goes by the extension in any case; lower case is what file managers expect here.
    std::string ext(faxFileExtension(req.fileType));
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::path folder;
    std::string explicitName;
    // Backslashes become slashes so a scheduled entry parses as a path; its folder part, or else a
    // folder named after the schedule file's stem, holds the picture under the entry's own file
    // name.
    if (req.scheduleRunning) {
        std::string entry = req.scheduleEntryFile;
        std::replace(entry.begin(), entry.end(), '\\', '/');
        const fs::path entryPath(trimmed(entry));
        folder = entryPath.has_parent_path() ? entryPath.parent_path()
                                             : req.pictureFolder / fs::path(req.scheduleFileName).stem();
        explicitName = entryPath.filename().string();
    } else {
        // A configured mode folder overrides the per-mode folder under the picture folder.
        folder = req.modeFolder.empty() ? req.pictureFolder / req.modeName : req.modeFolder;
    }
    // Folder errors are ignored here; the later write decides success.
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Pruning keeps at least one picture, even when maxPictures is zero or negative.
    result.pruned = pictures::pruneFolder(folder, std::max(req.maxPictures, 1));
    result.file = pictureFileIn(folder, req.fileNameTemplate, req.picture, req.modeName, explicitName, ext,
                                result.templateRefused);
    // Created again because the template may have added sub-folders.
    fs::create_directories(result.file.parent_path(), ec);
    // saving reports the setting; written is set only when saveAsNew returns the path it used.
    result.saving = req.autoSave;
    if (req.autoSave) {
        // The stamp needs a renderer and a known start time (0 means none).
        if (req.stamp && text && req.picture.startTime != 0.0)
            pictures::drawStamp(
                picture, *text,
                pictures::stampText(req.picture.startTime, req.dateFormat, req.timeFormat, req.localTime));
        // Two pictures ending in the same minute share a name: the later one gets a suffix.
        if (const auto placed = picture.saveAsNew(result.file)) {
            result.file = *placed;
            result.written = true;
        }
    }
    if (req.autoPrint && printer) {
        pictures::PrintRequest pr;
        pr.right = picture.width();
        // At least one line, so an empty picture still gives a valid print area.
        pr.bottom = std::max(req.picture.lines, 1);
        pr.heading = result.file.string();
        pr.automaticOrientation = req.autoPrintOrientation;
        // XOR with 0xFFFFFF flips the RGB part of all 256 palette entries; doing it twice restores
        // them, so the saved picture keeps its colours.
        auto invert = [&] {
            for (int i = 0; i < 256; ++i)
                picture.setColour(i, picture.getColour(i) ^ 0xFFFFFFu);
        };
        if (req.printInverted)
            invert();
        printer->print(picture, pr);
        if (req.printInverted)
            invert();
    }
    return result;
}

FaxSaveThread::~FaxSaveThread()
{
    // Joining here keeps the thread from outliving the object it writes into.
    wait();
}

void FaxSaveThread::start(FaxSaveRequest request, storage::TDI8Bitmap picture, TextMaskRenderer* text,
                          pictures::PicturePrinter* printer)
{
    // A new save waits for the previous one, so at most one thread runs.
    wait();
    // Set before the thread starts so a caller sees the save as running at once.
    m_running.store(true, std::memory_order_release);
    m_thread = std::thread([this, req = std::move(request), picture = std::move(picture), text, printer]() mutable {
        FaxSaveResult r = saveReceivedPicture(req, picture, text, printer);
        {
            std::lock_guard lock(m_mutex);
            // The result is stored before running is cleared, so a caller that sees the save
            // finished also finds its result.
            m_result = std::move(r);
        }
        m_running.store(false, std::memory_order_release);
    });
}

std::optional<FaxSaveResult> FaxSaveThread::takeResult()
{
    std::lock_guard lock(m_mutex);
    // The slot is emptied, so a second call returns nothing until the next save ends.
    auto r = std::move(m_result);
    m_result.reset();
    return r;
}

void FaxSaveThread::wait()
{
    // Does nothing when no save was started or it was already joined.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace tellur::fax
