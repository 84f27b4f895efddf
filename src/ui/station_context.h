// What the windows share: the station folder, the live configuration record and its name, the
// sample ring with its level histogram, the event log, the run flags and the station clock.
// One instance is owned by the application (GUI thread); windows hold a reference.
#pragma once

#include "core/config_file.h"
#include "core/event_log.h"
#include "core/operating_mode.h"
#include "core/sample_ring.h"
#include "core/scheduled_event.h"
#include "core/station_config.h"
#include "core/station_time.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tellur::ui {

struct StationContext {
    std::filesystem::path folder; // the station folder
    StationConfig config;
    std::string configName; // current configuration name (without ".CNJ")
    std::string standardConfigName = "tellur32";

    SampleRing ring;
    LevelHistogram histogram;
    std::shared_ptr<EventLog> log = std::make_shared<NullEventLog>();

    // Run flags shared with the mode switch and the ring writers; the modal pause counter only
    // concerns the windows.
    RunFlags flags;
    int modalPause = 0;
    // The text modes' save and print dialogs among the modal pauses: they stand for threads of
    // their own, so the RTTY window goes on decoding while one is open.
    int textDialogs = 0;

    // Wall clock; tests inject their own. Station time derives from it.
    const WallClock* clock = &SystemWallClock::instance();
    // Sets the computer's clock after a geostationary header; none: the clock is never set.
    ClockSetter* clockSetter = nullptr;

    // The date scheduler's running event, while one runs, and where a receive window moves its
    // end (0 ends it at the scheduler's next check).
    std::optional<RunningEvent> scheduledEvent;
    std::function<void(double)> setScheduledEventEnd;
    // The picture saved last (FAX or SSTV): the "@" of the scheduler's command after.
    std::string latestSavedPicture;

    // Printing goes into this PDF file instead of the default printer when set.
    std::filesystem::path printFile;
    // Moves a file the user deletes into the trash; unset: the desktop's trash.
    std::function<bool(const std::filesystem::path&)> moveToTrash;

    double stationTime() const { return stationTimeDays(*clock, config.useLocalTime()); }
    // A folder field of the configuration, absolute.
    std::filesystem::path folderField(StationFolder f) const { return folderPath(config, f, folder); }
    std::filesystem::path configFile(const std::string& name) const { return folder / (name + ".CNJ"); }
    int interfaceType() const { return config.interfaceType(); }
};

// Raises the modal pause counter for a scope (a modal dialog, a nested wait).
class ModalPause {
public:
    explicit ModalPause(StationContext& s) : m_s(s) { ++m_s.modalPause; }
    ~ModalPause() { --m_s.modalPause; }
    ModalPause(const ModalPause&) = delete;
    ModalPause& operator=(const ModalPause&) = delete;

private:
    StationContext& m_s;
};

// A save or print dialog of the text modes: a modal pause for everything but the RTTY window's
// decoding.
class TextDialogPause {
public:
    explicit TextDialogPause(StationContext& s) : m_s(s), m_pause(s) { ++m_s.textDialogs; }
    ~TextDialogPause() { --m_s.textDialogs; }
    TextDialogPause(const TextDialogPause&) = delete;
    TextDialogPause& operator=(const TextDialogPause&) = delete;

private:
    StationContext& m_s;
    ModalPause m_pause;
};

} // namespace tellur::ui
