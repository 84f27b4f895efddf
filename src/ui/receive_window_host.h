// What a receive window needs of the window that hosts it: the station, its devices, the shared
// questions, the start-up switches, the panel area and the few main-window actions a receive
// window triggers. The main window implements it; receive windows know nothing else of it.
// GUI thread.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

class QHBoxLayout;
class QWidget;

namespace tellur {
class CommandSwitches;
}

namespace tellur::ui {

class Dialogs;
class StationDevices;
struct StationContext;

class ReceiveWindowHost {
public:
    virtual ~ReceiveWindowHost() = default;

    // The hosting window: parent of dialogs and tool windows, and the reference for placement.
    virtual QWidget* hostWindow() = 0;
    virtual StationContext& station() = 0;
    virtual StationDevices& devices() = 0;
    virtual Dialogs& dialogs() = 0;
    virtual const CommandSwitches& switches() const = 0;
    // Where receive windows put their button panels.
    virtual QHBoxLayout* toolArea() const = 0;
    virtual void setWavePlaybackVisible(bool on) = 0;
    // How far the recording named name has been decoded (samples at the capture rate).
    virtual void setWavePlaybackProgress(const QString& /*name*/, std::int64_t /*done*/, std::int64_t /*total*/) {}
    virtual void saveConfiguration() = 0;
    // Closes and reopens the receive window in force once the caller has returned to the event loop.
    virtual void reapplySelection() = 0;
    // The receive volume slider: shows the level stored at this configuration offset, sets the
    // mixer from it and stores every move there until it is detached (soundcard interface).
    virtual void attachVolumeSlider(std::size_t /*configOffset*/) {}
    virtual void detachVolumeSlider() {}
    // While a transmission runs the receive audio panel gives way (with the soundcard) to the
    // transmit one, whose slider sets the output level and the configured TX volume.
    virtual void setTransmitting(bool /*on*/) {}
    // Ends the date scheduler's running event at its next check.
    virtual void endScheduledEvent() {}
    // Closes the program as its window's close does (after a transmission from the command line).
    virtual void closeProgram() {}
};

} // namespace tellur::ui
