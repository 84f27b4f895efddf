// Saving received FAX pictures: the name a picture's header or mode gives it, the folder of a mode
// or of a scheduled event, the save dialog, and printing when configured; the file-name template,
// pruning, stamping and printing themselves are the picture services every mode shares. The save
// thread (Tsavethread) runs saveReceivedPicture on its own thread, on a copy of the picture.
#pragma once

#include "core/text_mask.h"
#include "fax/fax_receiver.h"
#include "pictures/picture_printing.h"
#include "pictures/saved_pictures.h"
#include "settings/fax_mode_table.h"
#include "storage/di8_bitmap.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tellur {
class StationConfig;
}

namespace tellur::fax {

// The name part, date and time of a finished picture: an explicit name, else the trimmed format
// code of a header made safe as one file name, else the mode name; a header's own date (yymmdd,
// taken as 20yy) and time when they are digits, else the picture start time.
std::string pictureFileName(std::string_view tmpl, const FinishedPicture& picture, std::string_view modeName,
                            std::string_view explicitName = {});

// The file in folder: the template's name with the extension, or, when that would leave the
// folder (refused set), the default template's.
std::filesystem::path pictureFileIn(const std::filesystem::path& folder, std::string_view tmpl,
                                    const FinishedPicture& picture, std::string_view modeName,
                                    std::string_view explicitName, std::string_view ext, bool& refused);

// "PNG", "PCX", "BMP", "JPG" by the configured FAX file type (PNG when out of range).
std::string_view faxFileExtension(std::int32_t fileType);

// The save dialog: its filter ("PNG|*.PNG|PCX|*.PCX|BMP|*.BMP|JPG|*.JPG"), the proposed file
// (mode folder + start time "mmddhhnn") and whether a chosen name has a writer (TIF included).
std::string saveDialogFilter();
std::filesystem::path saveDialogProposal(const std::filesystem::path& pictureFolder, std::string_view modeName,
                                         double startTime);
bool saveDialogWritable(const std::filesystem::path& chosen);

struct FaxSaveRequest {
    FinishedPicture picture;
    std::string modeName;
    std::int32_t maxPictures = 20;
    bool printInverted = false;
    std::filesystem::path pictureFolder; // parent of the mode folders
    std::filesystem::path modeFolder;    // empty: pictureFolder / modeName
    std::string fileNameTemplate{pictures::kDefaultFileNameTemplate};
    std::int32_t fileType = 0;
    int jpegQuality = 50;
    bool autoSave = true;
    bool autoPrint = false;
    bool autoPrintOrientation = true;
    bool stamp = false;
    std::string dateFormat = "dd.mm.yyyy", timeFormat = "hh:nn";
    bool localTime = false;
    // A running date-scheduler event: its entry's file name and the schedule file's name.
    bool scheduleRunning = false;
    std::string scheduleEntryFile;
    std::string scheduleFileName;
};

// The request for a finished picture from the station configuration; folders in the record are
// relative to the station folder.
FaxSaveRequest saveRequestFromConfig(const StationConfig& config, const FaxModeRecord& mode,
                                     const FinishedPicture& picture, const std::filesystem::path& stationFolder);

struct FaxSaveResult {
    std::filesystem::path file; // the last saved file as written (also when nothing was written)
    bool saving = false;        // saving was asked for (not only printing)
    bool written = false;
    bool templateRefused = false; // the template left the folder: the default name was used
    pictures::PruneResult pruned;
};

FaxSaveResult saveReceivedPicture(const FaxSaveRequest& request, storage::TDI8Bitmap& picture, TextMaskRenderer* text,
                                  pictures::PicturePrinter* printer);

// The automatic save thread. It works on its own copy of the picture, so the receiver may clear,
// resize or go on drawing into its picture meanwhile.
class FaxSaveThread {
public:
    ~FaxSaveThread();
    // Waits for a save still running, then starts this one.
    void start(FaxSaveRequest request, storage::TDI8Bitmap picture, TextMaskRenderer* text,
               pictures::PicturePrinter* printer);
    bool running() const { return m_running.load(std::memory_order_acquire); }
    // The result of the finished thread, once.
    std::optional<FaxSaveResult> takeResult();
    void wait();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::optional<FaxSaveResult> m_result;
};

} // namespace tellur::fax
