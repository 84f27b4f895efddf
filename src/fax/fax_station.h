// FaxStation: FAX reception as a whole, the one object the FAX-RX window and `decode fax` both
// drive. It owns the receiver, builds the receiver's settings from the station configuration
// (the only place that does), applies palettes and masks, appends pictures to their movies,
// saves (on its save thread, from a copy of the picture), stamps, prints and runs the command
// after reception, and knows what the end of the input means. A driver adds a display sink and
// a clock, and calls tick() once per timer tick.
//
// Threading: every call on the driver's thread (the GUI thread for the window). The save thread
// works on its own copy of the picture and reports back through poll(), called by tick().
#pragma once

#include "core/event_log.h"
#include "core/sample_ring.h"
#include "core/scheduled_event.h"
#include "core/station_config.h"
#include "core/station_time.h"
#include "core/text_mask.h"
#include "fax/enhanced_fax_receiver.h"
#include "fax/fax_receiver.h"
#include "fax/fax_saving.h"
#include "fax/mask.h"
#include "pictures/command_after_reception.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tellur::fax {

// The platform parts a station uses; a missing one means nothing is drawn, printed or started.
struct FaxStationServices {
    TextMaskRenderer* text = nullptr;
    pictures::PicturePrinter* printer = nullptr;
    pictures::CommandStarter* commands = nullptr;
    ClockSetter* clock = nullptr;
};

// What the driver knows of the input beside the configuration.
struct FaxInput {
    bool soundcard = true;         // items come from the soundcard demodulators
    bool ptc = false;              // the PTC-II's code scale for the transmit table
    bool fourteenBit = false;      // the 14-bit stream flag
    std::optional<bool> autoLpm;   // the FAX-Tools AutolpmButton, where the window has one
    bool synchronizeClock = true;  // a decoder of recordings never sets the computer's clock
    bool saveEveryPicture = false; // a decoder saves every picture, whatever automatic saving says
    std::optional<bool> enhanced;  // --enhanced / --specified; unset: "Enhanced reception"
};

// The display and what the driver hears of finished work.
class FaxStationSink : public FaxDisplaySink {
public:
    // A save ended (written false: the writer failed; nothing written when saving was off).
    virtual void saveFinished(const FaxSaveResult& /*result*/, const FinishedPicture& /*picture*/) {}
    // Around an automovie append: a movie window showing that movie lets go of it first.
    virtual void movieAppending(const std::filesystem::path& /*movie*/) {}
    virtual void movieAppended(const std::filesystem::path& /*movie*/, bool /*ok*/) {}
    virtual void commandStarted(const pictures::ExternalCommand& /*command*/, bool /*ok*/) {}
    // A palette, mask or movie is damaged: what was found and what is done instead; once per text.
    virtual void stationFileDamaged(const std::string& /*text*/) {}
};

class FaxStation final : private FaxReceiverHost {
public:
    FaxStation(SampleRing& ring, LevelHistogram& histogram, const StationConfig& config,
               std::filesystem::path stationFolder, const WallClock& clock, EventLog& log, FaxStationSink& sink,
               FaxStationServices services = {});
    ~FaxStation() override;
    FaxStation(const FaxStation&) = delete;
    FaxStation& operator=(const FaxStation&) = delete;

    // The receiver's settings from the configuration and the input.
    static FaxReceiverSettings receiverSettings(const StationConfig& config, const std::filesystem::path& stationFolder,
                                                const FaxInput& input);

    // Selecting a row (and re-reading the configuration).
    void selectMode(const FaxModeRecord& mode, const FaxInput& input);
    // The configuration or the input changed between ticks (FAX-Tools buttons, squelch threshold).
    void applySettings(const FaxInput& input);
    // The saving folder below which mode folders are made; the configuration's by default.
    void setPictureFolder(std::filesystem::path folder) { m_pictureFolder = std::move(folder); }
    // The folder the current mode's pictures are saved in: the picture folder followed by the
    // mode name, until the received-pictures window makes the folder in use the mode's folder;
    // choosing another mode brings back its own folder.
    std::filesystem::path modePictureFolder() const;
    void setModePictureFolder(std::filesystem::path folder) { m_modeFolder = std::move(folder); }
    // Saves on the caller's thread instead of the save thread (the command line: results in order).
    void setSaveInline(bool on) { m_saveInline = on; }
    // The date scheduler's running event and where its end is moved (phasing, the end of its
    // picture); nullopt while none runs. While one runs its entry decides about movie, saving
    // and printing, and no command runs after reception.
    void setScheduledEvent(std::optional<RunningEvent> event, std::function<void(double)> setEnd);
    const std::optional<RunningEvent>& scheduledEvent() const { return m_event; }

    // One timer tick: every whole 200 ms block of items in the ring goes through the receiver
    // with one state-machine step each, so that the result does not depend on how the items
    // arrived; a part block waits for the next tick. Then finished saves are collected.
    void tick();
    // The input has ended: the rest of the items, then a picture under way is ended as Stop ends
    // it, answering yes to "Save received picture?".
    void endOfInput();

    // The buttons; stop(save) saves a picture of more than 20 lines when save is true. During a
    // scheduled event such a picture is kept as the event's entry says instead.
    void startButton();
    void autoButton();
    void stopButton(bool save);
    // Whether Stop would ask "Save received picture?" now; never during a scheduled event, which
    // nobody may be there to answer.
    bool stopAsksToSave() const;
    // Saves the picture received so far now, whatever automatic saving says (SaveButton, a
    // confirmed question); false when there is nothing to save or a save runs.
    bool saveNow();
    // "clear RX window".
    void clearPicture();

    // The save dialog: writes the picture (stamped when configured) to the chosen file.
    bool saveAs(const std::filesystem::path& file);

    // Collects a finished save: reports it, runs the command after reception. tick() calls it.
    void poll();
    bool saving() const { return m_save.running(); }
    void waitForSave();

    // The enhanced receiver while "Enhanced reception" is on, the specified one otherwise; chosen
    // again at every mode selection.
    FaxReceiver& receiver() { return *m_rx; }
    const FaxReceiver& receiver() const { return *m_rx; }
    const std::filesystem::path& lastSavedFile() const { return m_lastSaved; }
    int picturesSaved() const { return m_saved; }
    double stationTime() override;

private:
    // FaxReceiverHost
    void startSave(const FinishedPicture& picture) override;
    void appendToMovie(const std::string& formatCode, const FinishedPicture& picture) override;
    bool loadPalette(const std::string& fileName) override;
    bool loadMask(const std::string& formatCode, const std::string& paletteCode) override;
    void releaseMask() override { m_mask.release(); }
    void applyMask(std::span<std::uint8_t> line, int lineCount) override;
    void setClock(double stationTime) override;
    bool scheduleEventRunning() override { return m_event.has_value(); }
    bool scheduleAptOff() override { return m_event && m_event->aptOff; }
    void schedulePhasingStarted() override;
    void schedulePictureEnded(const FinishedPicture& picture) override { keepEventPicture(picture); }
    void scheduleEnd() override;

    // The picture of a scheduled event: into the event's movie, saved and printed as its entry says.
    void keepEventPicture(const FinishedPicture& picture);
    // Explicit: the Save button or a confirmed question; Event: the entry's switches.
    enum class SaveReason { Automatic, Explicit, Event };
    void startSaveOf(const FinishedPicture& picture, SaveReason reason);
    void appendToMovieFile(const std::filesystem::path& file);
    // On the error log and to the sink, once per text; empty text says nothing.
    void sayDamaged(const std::string& text);
    void finishSave(const FaxSaveResult& result, const FinishedPicture& picture);
    std::filesystem::path folderOf(StationFolder f) const;

    SampleRing& m_ring;
    const StationConfig& m_config;
    std::filesystem::path m_folder;
    const WallClock& m_clock;
    EventLog& m_log;
    FaxStationSink& m_sink;
    FaxStationServices m_services;
    FaxInput m_input;
    std::optional<std::filesystem::path> m_pictureFolder;
    std::optional<std::filesystem::path> m_modeFolder;
    bool m_saveInline = false;
    bool m_clockRefused = false;
    std::set<std::string> m_saidDamage;
    std::optional<RunningEvent> m_event;
    std::function<void(double)> m_setEventEnd;
    storage::ColourTable m_palette = storage::greyRamp();
    ReceiveMask m_mask;
    std::optional<FinishedPicture> m_savePicture;
    std::filesystem::path m_lastSaved;
    int m_saved = 0;
    FaxSaveThread m_save;
    LevelHistogram& m_histogram;
    // Last: its constructor already asks the station for the palette.
    std::unique_ptr<FaxReceiver> m_rx;
};

} // namespace tellur::fax
