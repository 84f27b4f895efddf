// tellur32-cli schedule run: the station unattended from a schedule, without a display. The date
// scheduler's engine runs on the station clock of the input and drives the operating-type
// controller the main window uses; an operating type opens the station its receive window
// drives (FAX, SSTV, RTTY), fed by the soundcard demodulators, so a schedule does here what it
// does in the GUI: the same pictures, texts, messages, commands and log lines.
#include "app/cli/schedule_run.h"

#include "app/cli/audio_input.h"
#include "app/cli/cli_network.h"
#include "app/cli/cli_radio.h"
#include "app/cli/cli_receive_devices.h"
#include "app/cli/cli_station.h"
#include "app/cli/fax_cli.h"
#include "app/cli/sstv_cli.h"

#include "core/demodulator_table.h"
#include "core/level_meter.h"
#include "core/receive_session.h"
#include "core/schedule.h"
#include "core/station_time.h"
#include "core/transmission_type.h"
#include "fax/fax_session.h"
#include "platform/audio_devices.h"
#include "platform/audio_soundcard.h"
#include "platform/command_starter.h"
#include "platform/picture_printer.h"
#include "platform/process_runner.h"
#include "platform/qt_text_mask.h"
#include "platform/single_instance.h"
#include "platform/station_network.h"
#include "platform/system_services.h"
#include "settings/fax_mode_table.h"
#include "settings/rtty_mode_table.h"
#include "signal/transmit_session.h"
#include "sstv/sstv_modes.h"
#include "sstv/sstv_session.h"
#include "storage/picture_files.h"
#include "text/text_session.h"
#include "text/text_window_model.h"

#include <QCoreApplication>
#include <QLockFile>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace tellur::cli {
namespace {

namespace fs = std::filesystem;

// Printed on standard error by runSchedule for each usage mistake, followed by a one-line reason
// when --clock is given without --input.
constexpr const char* kUsage =
    "Usage: tellur32-cli schedule run [NAME] [--input FILE [--clock YYYY-MM-DDTHH:MM[:SS]]] [--device NAME]\n"
    "       [--realtime] [--tx-file OUT.wav] [--web [ADDR:]PORT] [--nmea-udp|--nmea-tcp|--signalk [ADDR:]PORT]\n"
    "       (see tellur32-cli schedule --help)\n";

// What a replay leaves undone, on standard error or as a JSON event.
void reportNotDoneOnReplay(const CommonOptions& opts, std::string_view action, const fs::path& file)
{
    // JSON mode takes precedence: the event is emitted even with quiet set, while plain text is
    // suppressed by quiet.
    if (opts.json)
        emitJson("replay-skipped", {{"action", jsonString(std::string(action))}, {"file", jsonString(file.string())}});
    else if (!opts.quiet)
        std::fprintf(stderr, "%s\n", notDoneOnReplayText(action, file).c_str());
}

// What every headless receive window shares.
struct RunContext {
    // The members referenced here belong to HeadlessStation or its caller, so a RunContext must
    // not outlive the HeadlessStation that builds it.
    CliStation& station;
    const CommonOptions& opts;
    const WallClock& clock;
    CliReceiveDevices& devices;
    // Refers to HeadlessStation::m_event, so every receiver sees the event that setRunningEvent
    // last stored, not a copy taken when it opened.
    const std::optional<RunningEvent>& event;
    // Forwards to the scheduler's setRunningEnd, letting a receive session move the end of the
    // running event.
    std::function<void(double)> setEventEnd;
    // Refers to HeadlessStation::m_latestSaved: written by pictureSaved, read when an event starts
    // and by SchedulerHost::latestSavedPicture.
    std::string& latestSavedPicture;
    // Stays default-constructed unless a GUI application could be ensured; the HeadlessStation
    // constructor then fills in the text mask, printer and command starter.
    fax::FaxStationServices faxServices;
    fs::path txFile;      // transmit entries write their audio here instead of the audio output
    std::string modeText; // the open receiver's mode, for the web view

    StationConfig& config() { return station.config(); }
    // Station time from the run's clock, taken as local time or UTC as the configuration says; the
    // clock is moved forward by the input, not by the wall clock.
    double now() const { return stationTimeDays(clock, station.config().useLocalTime()); }
    void say(const std::string& line) const
    {
        // Quiet and JSON both silence these human-readable lines; JSON output carries its own
        // events instead.
        if (!opts.quiet && !opts.json)
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    void pictureSaved(const std::string& mode, const fs::path& file, int lines)
    {
        // Stored before reporting, so an event that starts later and sends the latest picture gets
        // this file.
        latestSavedPicture = file.string();
        if (opts.json)
            emitJson(
                "picture",
                {{"mode", jsonString(mode)}, {"file", jsonString(file.string())}, {"lines", std::to_string(lines)}});
        else
            say("picture saved: " + file.string());
    }
    // Unlike say, errors ignore quiet and JSON: they always go to standard error, and are also
    // written to the station log and, in JSON mode, emitted as an event.
    void error(const std::string& text)
    {
        // The text is expected to begin with its own separator (callers pass " ..."), so the log
        // line reads "+++ ...".
        station.log().error("+++" + text);
        if (opts.json)
            emitJson("error", {{"text", jsonString(text)}});
        std::fprintf(stderr, "tellur32-cli schedule run: %s\n", text.c_str());
    }
};

// A receive window without its window: it opens with its operating mode's demodulator, its
// station follows the input tick by tick, and it closes as the window closes.
using HeadlessReceiver = ReceiveSession;

// The transmit path's devices without the GUI's station: the soundcard's tone output on the
// configured output device, keying through the configured port.
class HeadlessTransmitDevices final : public signal::TransmitDevices {
public:
    // Members are built in declaration order, so m_ring exists before m_card dereferences it; the
    // ring stays empty because this object only plays tones.
    explicit HeadlessTransmitDevices(RunContext& c)
        : m_radio(c.station),
          m_card(*m_ring, c.station.log(),
                 platform::soundcardDevicesFromConfig(c.config().i32(cfg::kSoundDevice), c.config().mixerDevice(),
                                                      int(platform::audioInputNames().size())))
    {
    }
    bool soundcardInterface() const override { return true; }
    bool setOperatingMode(int mode) override
    {
        // Selects "SSTVTX" on the soundcard when the path enters ModeTransmit and clears the
        // selection for any other mode; the request is always reported as done.
        m_card.select(mode == ModeTransmit ? "SSTVTX" : "");
        return true;
    }
    // No separate transmit switching happens here; keying alone goes through the radio's serial
    // port.
    bool transmission(bool, bool) override { return true; }
    void keying(bool on) override { m_radio.serial.transmit().keying(on); }
    // Null until the soundcard has tone output; the job factory in sendEventPicture is called with
    // this sink once the path has begun.
    signal::CodeSink* codeSink() override { return m_card.toneGenerator(); }
    void finishToneOutput(bool abort) override
    {
        // An abort stops the output at once; otherwise the codes already queued are played out,
        // and a device that has vanished ends that quietly.
        if (abort) {
            m_card.stopToneOutput(true);
        } else if (signal::ToneGenerator* gen = m_card.toneGenerator()) {
            try {
                gen->flush();
            } catch (const signal::ToneOutputError&) {
                // the device is gone; nothing left to play
            }
        }
    }
    // With no tone generator nothing is queued, so anything waiting for the queue to drain stops
    // waiting.
    int queuedMs() const override
    {
        const signal::ToneGenerator* gen = m_card.toneGenerator();
        return gen ? gen->queuedMs() : 0;
    }

private:
    CliRadio m_radio;
    // Declared before m_card on purpose: m_card is constructed from *m_ring.
    std::unique_ptr<SampleRing> m_ring = std::make_unique<SampleRing>(); // nothing is captured
    // Mutable because the const queuedMs asks it for its tone generator.
    mutable platform::Soundcard m_card;
};

// The entry's picture through a transmit session: on the air (the configured output device and
// keying) or into the run's transmit file. The job is made for the tone output, which exists
// once the path has begun; toFile writes the same codes into the file.
bool sendEventPicture(RunContext& c, const std::string& file, std::string_view mode, int receiveMode,
                      const std::function<signal::TTXThread::Job(signal::CodeSink&)>& makeJob,
                      const std::function<std::int64_t(signal::TransmitSession&, std::string&)>& toFile)
{
    // An empty transmit file means on the air: devices, path and session are locals, so the
    // soundcard output is released when this returns.
    if (c.txFile.empty()) {
        HeadlessTransmitDevices devices(c);
        signal::TransmitPath path(devices);
        signal::TransmitSession session(path, c.station.log());
        // While the session waits, each step lets Qt process events for up to 20 ms and then
        // sleeps 20 ms, so the loop does not spin.
        const bool sent = session.transmit(file, mode, receiveMode, makeJob, c.config().transmitThreadPriority(), [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        // A failed on-air transmission is reported as the interface not being ready, whatever the
        // cause.
        if (!sent)
            c.error(std::string(" ") + signal::kInterfaceNotReadyText);
        return sent;
    }
    // For a transmit file the session has no path; toFile returns the sample count or -1 and fills
    // error.
    signal::TransmitSession session(c.station.log());
    std::string error;
    // Zero samples still counts as written; only a negative count is a failure.
    if (toFile(session, error) >= 0)
        return true;
    c.error(" transmission not written: " + error);
    return false;
}

// Called only after sendEventPicture succeeds; one JSON event or one plain line per transmitted
// file.
void transmissionSent(RunContext& c, std::string_view mode, const std::string& file)
{
    if (c.opts.json)
        emitJson("transmission", {{"mode", jsonString(std::string(mode))}, {"file", jsonString(file)}});
    else
        c.say("transmitted: " + file);
}

// The FAX-RX window's station: the event's row, reception as its entry says.
class HeadlessFax final : public HeadlessReceiver, private fax::FaxStationSink {
public:
    // Order matters: the row is read first so modeText names it, and the session is opened before
    // the row is selected on it.
    explicit HeadlessFax(RunContext& c) : m_c(c)
    {
        // The opening row comes from the configuration and the running event; nullopt means no
        // explicit row is forced.
        m_mode = fax::readFaxModeRow(c.config(), fax::openingFaxRow(c.config(), c.event, std::nullopt));
        c.modeText = m_mode.name.str();
        m_session = std::make_unique<fax::FaxSession>(c.config(), c.station.folder(), c.devices, c.clock,
                                                      c.station.log(), static_cast<fax::FaxStationSink&>(*this),
                                                      c.faxServices, c.event, c.setEventEnd);
        m_session->station().setSaveInline(true);
        m_session->open();
        // Soundcard reception only: PTC and fourteen-bit off, clock synchronisation and saving
        // every picture off, with autoLpm and enhanced left unset.
        m_session->selectRow(m_mode, {.soundcard = true,
                                      .ptc = false,
                                      .fourteenBit = false,
                                      .autoLpm = std::nullopt,
                                      .synchronizeClock = false,
                                      .saveEveryPicture = false,
                                      .enhanced = std::nullopt});
    }
    void tick() override
    {
        // As the window's first tick: the event's first step.
        if (m_firstTick) {
            m_firstTick = false;
            // startEvent is given the latest saved picture; only a transmission start sends
            // anything, and it is sent before the session's first tick.
            if (const fax::FaxEventStart start = m_session->startEvent(m_c.latestSavedPicture);
                start.kind == fax::FaxEventStart::Kind::Transmission)
                transmitEventPicture(start.file);
        }
        m_session->tick();
    }
    void endOfInput() override { m_session->endOfInput(); }
    void close() override { m_session->close(); }

private:
    // A written picture is reported with its line count, a failed save is an error, and when
    // nothing was being saved nothing is said.
    void saveFinished(const fax::FaxSaveResult& result, const fax::FinishedPicture& picture) override
    {
        if (result.written)
            m_c.pictureSaved(m_mode.name.str(), result.file, picture.lines);
        else if (result.saving)
            m_c.error(" picture could not be written: " + result.file.string());
    }
    void movieAppended(const fs::path& movie, bool ok) override
    {
        if (m_c.opts.json)
            emitJson("movie", {{"file", jsonString(movie.string())}, {"appended", ok ? "true" : "false"}});
        else
            m_c.say((ok ? "appended to movie " : "could not append to movie ") + movie.string());
    }
    void stationFileDamaged(const std::string& text) override { sayDamagedFile("schedule run", text, m_c.opts.json); }

    // The event ends with the picture sent, or at once when it cannot go.
    void transmitEventPicture(const std::string& file)
    {
        // An unreadable picture is only logged as a missing file and the event ends at once.
        storage::TDI8Bitmap picture;
        if (!storage::readPicture(file, picture)) {
            m_c.station.log().action(signal::transmitFileMissingLog(file, false));
            m_session->endEvent();
            return;
        }
        // A plan without a transmitter is a refusal: its reason becomes an error and the event
        // ends.
        fax::FaxTransmitPlan plan = m_session->planTransmission(picture, false, m_c.faxServices.text);
        if (!plan.tx) {
            m_c.error(" " + plan.refusalText());
            m_session->endEvent();
            return;
        }
        // Both lambdas capture locals by reference; sendEventPicture calls them before it returns,
        // while plan and picture still exist.
        const bool sent = sendEventPicture(
            m_c, file, m_mode.name.view(), m_mode.demodulator,
            [&plan](signal::CodeSink&) { return fax::transmitJob(*plan.tx, true); },
            [&](signal::TransmitSession& session, std::string& error) {
                return encodeFaxToWave(session, file, plan.settings, picture, m_c.faxServices.text, m_c.txFile, error);
            });
        if (sent)
            transmissionSent(m_c, m_mode.name.view(), file);
        // The event ends whether or not the picture went out, so the scheduler never waits on a
        // failed send.
        m_session->endEvent();
    }

    RunContext& m_c;
    fax::FaxModeRecord m_mode;
    std::unique_ptr<fax::FaxSession> m_session;
    bool m_firstTick = true;
};

// The RTTY-RX window's session: the event's row; a Baudot row's text is kept when it closes.
class HeadlessText final : public HeadlessReceiver, private text::TextSessionListener {
public:
    explicit HeadlessText(RunContext& c) : m_c(c)
    {
        // PTC is switched off on a copy of the configured settings; the configuration itself is
        // left unchanged.
        text::TextStationSettings settings = text::textStationSettings(c.config(), c.station.folder());
        settings.ptc = false; // the soundcard demodulators deliver the items here
        m_session = std::make_unique<text::TextSession>(c.config(), settings, c.devices, c.clock, c.station.log(),
                                                        static_cast<text::TextSessionListener&>(*this), &c.event);
        // An empty string means the message store opened; a failure is reported but the session
        // still runs.
        if (const std::string error = m_session->open(text::openingTextRow(c.config(), c.event, std::nullopt));
            !error.empty())
            c.error("message store not available: " + error);
        // Re-selects the row open chose, so the demodulator is set for it.
        m_session->selectRow(m_session->row());
        c.modeText = text::readRttyModeRow(c.config(), m_session->row()).name.str();
    }
    void tick() override { m_session->tick(); }
    void endOfInput() override
    {
        m_session->endOfInput();
        // Asked after endOfInput, when the session has seen its last samples.
        if (m_session->messageIncomplete()) {
            m_c.say("a message was incomplete at the end of the input and was not stored");
            if (m_c.opts.json)
                emitJson("incomplete", {{"what", jsonString("message")}});
        }
    }
    void close() override { m_session->close(); }

private:
    void messageFramed(const text::FramedMessage& m, int quality, bool stored) override
    {
        if (m_c.opts.json)
            emitJson("message", {{"id", jsonString(m.id.substr(0, 4))},
                                 {"quality", std::to_string(quality)},
                                 {"stored", stored ? "true" : "false"}});
        else
            m_c.say("message " + m.id.substr(0, 4) + (stored ? " stored" : " not stored"));
    }
    void textKept(const fs::path& file, bool written) override
    {
        if (written)
            m_c.say("text saved: " + file.string());
        else
            m_c.error(" text could not be written: " + file.string());
    }

    RunContext& m_c;
    std::unique_ptr<text::TextSession> m_session;
};

// The SSTV-RX window's session: pictures onto the catalog's "Last Received" page.
class HeadlessSstv final : public HeadlessReceiver, private sstv::SstvStationSink {
public:
    explicit HeadlessSstv(RunContext& c) : m_c(c)
    {
        // The interface is forced to the soundcard on a copy of the configured settings, whatever
        // the configuration names.
        sstv::SstvStationSettings settings = sstv::sstvStationSettings(c.config(), c.station.folder());
        settings.rx.interfaceType = sstv::kInterfaceSoundcard;
        m_session = std::make_unique<sstv::SstvSession>(c.config(), settings, c.devices, c.clock, c.station.log(),
                                                        static_cast<sstv::SstvStationSink*>(this),
                                                        c.faxServices.commands, &c.event, c.setEventEnd);
        m_session->open();
        // Fixed text for the web view, since the SSTV mode is not chosen when the receiver opens.
        c.modeText = "SSTV";
    }
    void tick() override
    {
        // As the window's first tick: the event's first step.
        if (m_firstTick) {
            m_firstTick = false;
            // Only a start that asks to transmit sends a picture, and it does so before the
            // session's first tick.
            if (const sstv::SstvEventStart start = m_session->startEvent(m_c.latestSavedPicture); start.transmit)
                transmitEventPicture(start);
        }
        m_session->tick();
    }
    void endOfInput() override { m_session->endOfInput(); }
    void close() override { m_session->close(); }

private:
    void pictureStored(const fs::path& file, int row, int rows) override
    {
        // The stored row picks the mode name reported with the picture.
        m_c.pictureSaved(std::string(sstv::receiveMode(row).name), file, rows);
    }
    void pictureNotStored(const fs::path& folder) override { m_c.error(" cannot write into " + folder.string()); }

    // The event ends with the picture sent, or at once when it cannot go.
    void transmitEventPicture(const sstv::SstvEventStart& start)
    {
        const std::string& file = start.file;
        storage::RgbPicture loaded;
        // A picture that cannot be loaded is only logged as a missing file, and the event ends at
        // once.
        if (!loaded.load(file)) {
            m_c.station.log().action(signal::transmitFileMissingLog(file, false));
            m_session->endEvent();
            return;
        }
        // A refusal here is reported as a missing call sign; otherwise the plan's row, not
        // start.row, chooses the mode name, the code stream and the encoding.
        const sstv::SstvTransmitPlan plan = m_session->planTransmission(start.row, sstv::kInterfaceSoundcard);
        if (plan.refused) {
            m_c.error(std::string(" ") + signal::kMissingCallSignText);
            m_session->endEvent();
            return;
        }
        const int row = plan.row;
        const std::string_view mode = sstv::kSstvModes[static_cast<std::size_t>(row)].name;
        const sstv::SstvTxSettings& settings = plan.settings;
        // The sent picture is built from the row, the loaded picture and the plan's call sign.
        const storage::RgbPicture picture = sstvTransmitPicture(m_c.station, row, loaded, settings.callSign);
        // Declared outside the job factory, so the transmitter outlives it; the job keeps only a
        // raw pointer, and tx is destroyed when this method returns.
        std::unique_ptr<sstv::SstvTransmitter> tx;
        const bool sent = sendEventPicture(
            m_c, file, mode, ModeSstv,
            [&](signal::CodeSink& sink) -> signal::TTXThread::Job {
                // Made only once the tone output exists, bound to the sink the path hands over.
                tx = std::make_unique<sstv::SstvTransmitter>(
                    std::make_unique<sstv::SstvCodeStream>(row, picture, settings), sink);
                // The returned job ignores its own sink argument and advances the transmitter by
                // one step per call.
                return [t = tx.get()](signal::CodeSink&) { return t->step(); };
            },
            [&](signal::TransmitSession& session, std::string& error) {
                // The file route encodes from the same row, picture and settings without using tx.
                return encodeSstvToWave(session, file, row, picture, settings, m_c.txFile, error);
            });
        if (sent)
            transmissionSent(m_c, mode, file);
        m_session->endEvent();
    }

    RunContext& m_c;
    std::unique_ptr<sstv::SstvSession> m_session;
    bool m_firstTick = true;
};

// The operating-type controller's devices where only external programs run: no serial device
// is set up from here.
class NoSerialDevices final : public ModeSwitchDevices {
public:
    // Every call is a no-op or reports a closed port, no mixer or a failed operation, so operating
    // types that need serial hardware cannot start here.
    void stopSerialReader() override {}
    void startSerialReader(int) override {}
    bool serialPortOpen() const override { return false; }
    void closeSerialPort() override {}
    bool reopenSerialPort(int, std::optional<int>) override { return false; }
    bool testSerialPort(int) override { return false; }
    void selectDemodulator(std::string_view) override {}
    bool mixerAvailable() const override { return false; }
    int mixerRecordingLines() const override { return 0; }
    void selectMixerLine(int) override {}
    bool ptc2Release() override { return false; }
    bool ptc2Initialise(std::string_view) override { return false; }
    bool hariFaxInitialise(std::string_view) override { return false; }
    bool easyDspDownload(const fs::path&, bool) override { return false; }
};

// The main window's part: the scheduler's host, the operating-type list and the main tick.
class HeadlessStation final : public SchedulerHost, private TransmissionTypeHost {
public:
    HeadlessStation(CliStation& station, const CommonOptions& opts, FixedWallClock& clock)
        : m_station(station), m_opts(opts), m_clock(clock),
          m_receiveDevices(m_demod, *m_ring, m_histogram, station.config().dataRate()),
          m_types(station.config(), m_devices, m_processes, *this, station.folder()),
          m_scheduler(station.config(), *this, station.log(), station.folderPath(StationFolder::Schedules),
                      station.folderPath(StationFolder::ExternalPrograms)),
          m_context{station,
                    opts,
                    clock,
                    m_receiveDevices,
                    m_event,
                    [this](double end) { m_scheduler.setRunningEnd(end); },
                    m_latestSaved,
                    {},
                    {},
                    {}}
    {
        // The text mask, printer and command starter exist only if a GUI application could be
        // ensured; without one the FAX services stay empty.
        if (platform::ensureGuiApplication()) {
            m_textMask = std::make_unique<platform::QtTextMaskRenderer>();
            m_printer = std::make_unique<platform::QtPicturePrinter>();
            m_commands = std::make_unique<platform::QtCommandStarter>();
            m_context.faxServices = {m_textMask.get(), m_printer.get(), m_commands.get()};
        }
        // Fills the operating-type list and passes its names and folders to the scheduler before
        // anything is loaded.
        applyConfiguration();
    }

    DateScheduler& scheduler() { return m_scheduler; }
    double now() const { return m_context.now(); }
    // Transmit entries into a wave file instead of the audio output.
    void setTransmitFile(fs::path file) { m_context.txFile = std::move(file); }
    // A recording, not the live station: see SchedulerHost::replaying.
    void setReplay(bool replay) { m_replay = replay; }
    void setNetwork(platform::StationNetwork* network) { m_network = network; }

    // Runs until the input ends, a signal ends it or the schedule has nothing left to do.
    DriveResult run(AudioInput& input, bool realtime, std::int64_t startMs)
    {
        // Starts on operating type 0 and tells the scheduler, so its first check at the start time
        // sees a known type.
        m_types.switchAndStart(0);
        m_scheduler.typeChanged();
        m_scheduler.check(now());
        int ticks = 0;
        bool done = false;
        // Each callback moves the station clock to start plus elapsed input, so a replay runs on
        // recording time, and only then ticks the receiver.
        const DriveResult drive = driveReceiver(input, m_demod, *m_ring, realtime, [&](std::int64_t elapsedMs) {
            m_clock.set(startMs + elapsedMs);
            if (m_receiver)
                m_receiver->tick();
            m_level.push(m_demod.takeAudioPeak());
            // Only when a network is set, and only on every fifth tick.
            if (m_network && ++m_webTicks % kWebStateTicks == 0)
                publishWebState();
            // The counter keeps its remainder: with a count of N, the first check runs on tick N+1
            // and every N ticks after that.
            if (++ticks > DateScheduler::kChecksEveryTicks) {
                ticks -= DateScheduler::kChecksEveryTicks;
                m_scheduler.check(now());
            }
            // Returning false stops the drive once the schedule is inactive and no event runs;
            // done then tells the code below that the input did not simply end.
            done = !m_scheduler.active() && !m_scheduler.eventRunning();
            return !done;
        });
        // endOfInput is only for input that really ran out; a stop because the schedule finished
        // skips it.
        if (m_receiver && !done)
            m_receiver->endOfInput();
        // The input is over: a running event ends now, as its end time would have ended it.
        for (int i = 0; m_scheduler.eventRunning() && i <= DateScheduler::kSettleAtStart; ++i)
            m_scheduler.abortRunningEvent(now());
        // Back to type 0, as at the start, before the state is saved.
        m_types.switchAndStart(0);
        if (m_scheduler.active())
            m_scheduler.save();
        if (done)
            m_context.say("the schedule has no further event");
        return drive;
    }

    // SchedulerHost
    int transmissionType() const override { return m_types.indexInForce(); }
    // An index outside the list falls back to type 0 instead of failing.
    void selectTransmissionType(int index) override
    {
        if (index < 0 || std::size_t(index) >= m_types.entries().size())
            index = 0;
        m_types.switchAndStart(index);
        m_scheduler.typeChanged();
    }
    void setModeControlsEnabled(bool) override {}
    // Skipped while an event runs; otherwise a failed save is only logged.
    void saveConfiguration() override
    {
        if (m_scheduler.eventRunning())
            return;
        if (!m_station.store().save(m_station.config(), configurationName()))
            m_station.log().error("+++Configuration could not be saved: " + configurationName());
    }
    std::string configurationName() const override { return m_station.store().configurationName(); }
    // On success the log takes up the loaded configuration's settings as well.
    bool loadConfiguration(const std::string& name) override
    {
        if (!m_station.store().load(m_station.config(), name))
            return false;
        m_station.log().applyConfig(m_station.config());
        return true;
    }
    // Called from the constructor and by the scheduler; the type names are passed in list order,
    // so scheduler indices match m_types.
    void applyConfiguration() override
    {
        m_types.rebuild();
        m_scheduler.setFolders(m_station.folderPath(StationFolder::Schedules),
                               m_station.folderPath(StationFolder::ExternalPrograms));
        std::vector<std::string> names;
        for (const TransmissionTypeEntry& e : m_types.entries())
            names.push_back(e.text);
        m_scheduler.setTypeNames(std::move(names));
    }
    // A CliRadio is built for each request; a failed tuning is reported as an error and the run
    // goes on.
    void tune(int transceiver, const std::string& frequency) override
    {
        CliRadio radio(m_station);
        const station::TuneResult r = radio.control.setFrequency(transceiver, frequency);
        if (!r.ok())
            m_context.error(" transceiver " + std::to_string(transceiver) + " not tuned to " + frequency + ": " +
                            r.reason);
    }
    void runCommand(const std::string& program, const std::string& arguments, const fs::path& folder) override
    {
        // Program and arguments are joined with nothing in between; a program that does not start
        // is only mentioned, not treated as an error.
        if (!m_processes.runAndWait(program + arguments, folder))
            m_context.say("command not started: " + program);
    }
    std::string latestSavedPicture() const override { return m_latestSaved; }
    void reboot() override { platform::requestReboot(); }
    bool replaying() const override { return m_replay; }
    void notDoneOnReplay(std::string_view action, const fs::path& file) override
    {
        reportNotDoneOnReplay(m_opts, action, file);
    }
    // Stored before reporting, so the receivers, which see it through RunContext, have the event
    // by the time the start is announced.
    void setRunningEvent(const std::optional<RunningEvent>& event) override
    {
        m_event = event;
        if (event) {
            // Empty when the scheduler names no running entry.
            const std::string description = m_scheduler.runningEntry() ? m_scheduler.runningEntry()->description() : "";
            if (m_opts.json)
                emitJson("schedule-start", {{"description", jsonString(description)}});
            else
                m_context.say("schedule event starts: " + description);
        } else if (m_opts.json) {
            emitJson("schedule-end", {});
        } else {
            m_context.say("schedule event ends");
        }
    }

private:
    static constexpr int kWebStateTicks = 5; // once a second of input

    // What the web view shows of the station: the adapter between this loop and the view.
    void publishWebState()
    {
        platform::WebLiveState state;
        state.stationTime = formatScheduleTime(now());
        std::vector<std::string> names;
        for (const TransmissionTypeEntry& e : m_types.entries())
            names.push_back(e.text);
        const int type = m_types.indexInForce();
        // An index outside the list, such as -1, shows as an empty operating type.
        state.operatingType = type >= 0 && std::size_t(type) < names.size() ? names[std::size_t(type)] : "";
        // With no receiver open the mode is left empty, even though modeText still holds the last
        // receiver's mode.
        state.mode = m_receiver ? m_context.modeText : "";
        state.inputLevel = m_level.value();
        platform::fillScheduleState(state, m_scheduler, now(), names);
        m_network->setLiveState(std::move(state));
    }

    // TransmissionTypeHost
    void setChildPanelCaption(std::string_view) override {}
    void checkModeMenuItem(int) override {}
    // Closing twice is harmless; the demodulator is deselected only after the session has closed.
    void closeReceiveWindow() override
    {
        if (!m_receiver)
            return;
        m_receiver->close();
        m_receiver.reset();
        m_demod.select("");
    }
    // ReceiveNone leaves m_receiver as it is.
    void openReceiveWindow(ReceiveWindowKind kind) override
    {
        switch (kind) {
        case ReceiveFax:
            m_receiver = std::make_unique<HeadlessFax>(m_context);
            break;
        case ReceiveRtty:
            m_receiver = std::make_unique<HeadlessText>(m_context);
            break;
        case ReceiveSstv:
            m_receiver = std::make_unique<HeadlessSstv>(m_context);
            break;
        case ReceiveNone:
            break;
        }
    }
    // Returns at once without evaluating the condition.
    void waitUntil(const std::function<bool()>&) override {}
    void showMessage(std::string_view text) override { m_context.say(std::string(text)); }

    CliStation& m_station;
    const CommonOptions& m_opts;
    FixedWallClock& m_clock;
    // Declared before m_demod and m_receiveDevices, which both use it.
    std::unique_ptr<SampleRing> m_ring = std::make_unique<SampleRing>();
    LevelHistogram m_histogram;
    signal::SoundcardDemodulator m_demod;
    CliReceiveDevices m_receiveDevices;
    NoSerialDevices m_devices;
    platform::QtProcessRunner m_processes;
    std::optional<RunningEvent> m_event;
    std::string m_latestSaved;
    bool m_replay = false;
    TransmissionTypeController m_types;
    DateScheduler m_scheduler;
    // Declared after every member it refers to, and m_receiver comes after it, so receivers are
    // destroyed before the context they hold.
    RunContext m_context;
    std::unique_ptr<TextMaskRenderer> m_textMask;
    std::unique_ptr<pictures::PicturePrinter> m_printer;
    std::unique_ptr<pictures::CommandStarter> m_commands;
    // Last of the owning members, so it is destroyed before the scheduler, context and devices it
    // uses.
    std::unique_ptr<HeadlessReceiver> m_receiver;
    platform::StationNetwork* m_network = nullptr;
    LevelMeter m_level;
    int m_webTicks = 0;
};

} // namespace

int runSchedule(std::vector<std::string>& args, CommonOptions& opts)
{
    std::string inputFile, clockText, txFile;
    // Each option is taken out of args; what is left should be at most the schedule name.
    const bool haveInput = takeOption(args, "--input", inputFile);
    takeOption(args, "--tx-file", txFile);
    const bool haveClock = takeOption(args, "--clock", clockText);
    // Network services for this run; checked now, applied over the station's file below.
    NetworkOptions netOptions;
    // Network options are validated before anything is opened; a bad one is a usage error.
    if (!takeNetworkOptions(args, "schedule run", netOptions))
        return kExitUsage;
    AudioInputOptions in;
    takeAudioInputOptions(args, in);
    // Listing devices ends the command without touching the station.
    if (in.listDevices)
        return listAudioDevices();
    // Usage errors: more than one name, --input together with --device, or --clock without
    // --input.
    if (args.size() > 1 || (haveInput && !in.device.empty()) || (haveClock && !haveInput)) {
        std::fputs(kUsage, stderr);
        if (haveClock && !haveInput)
            std::fputs("--clock replays a recording (--input) as if received from then on\n", stderr);
        return kExitUsage;
    }
    std::optional<std::int64_t> clockStart;
    // The clock is parsed only when given; clockStart stays empty otherwise.
    if (haveClock && !(clockStart = parseStationClock(clockText))) {
        std::fprintf(stderr, "tellur32-cli schedule run: --clock wants YYYY-MM-DDTHH:MM[:SS], not '%s'\n",
                     clockText.c_str());
        return kExitUsage;
    }
    // A recording replaces the device; with neither, the automatic device is used.
    if (haveInput)
        in.source = inputFile;
    else if (in.device.empty())
        in.device = platform::kAutoAudioDevice;

    platform::ensureGuiApplication();
    CliStation station(opts);
    // One station per folder: the GUI, or this run.
    QLockFile lock(QString::fromStdString((station.folder() / platform::kStationLockFile).string()));
    lock.setStaleLockTime(0);
    // tryLock(0) fails at once instead of waiting for the other holder.
    if (!lock.tryLock(0)) {
        std::fprintf(stderr, "tellur32-cli schedule run: the station in %s is running (its lock %s)\n",
                     station.folder().c_str(), platform::kStationLockFile);
        return kExitFailed;
    }
    // A name on the command line wins over the configured schedule file.
    const std::string name =
        args.empty() ? station.config().str(cfg::kScheduleFile, cfg::kScheduleFileCapacity) : args[0];
    if (name.empty()) {
        std::fputs("tellur32-cli schedule run: no schedule named, and the configuration names none\n", stderr);
        return kExitFailed;
    }
    // Only the stem is kept: "night.txt" and "x/night" both become night.tim in the schedules
    // folder.
    const fs::path file = station.folderPath(StationFolder::Schedules) / (fs::path(name).stem().string() + ".tim");
    // Any status other than Ok ends the run; only an empty file is also deleted, and a replay logs
    // and reports instead of deleting.
    if (const ScheduleFile read = readScheduleFile(file); read.status != ScheduleFile::Status::Ok) {
        // An empty schedule file is deleted, as loading it in the window does; a replay only says so.
        std::string done;
        if (read.status == ScheduleFile::Status::Empty) {
            std::error_code ec;
            if (haveInput) {
                station.log().action(notDoneOnReplayText("delete", file));
                reportNotDoneOnReplay(opts, "delete", file);
                done = " (not deleted: a replay)";
            } else {
                done = fs::remove(file, ec) ? " (deleted)" : " (could not be deleted)";
            }
        }
        std::fprintf(stderr, "tellur32-cli schedule run: %s%s\n", read.error.c_str(), done.c_str());
        return kExitFailed;
    }

    // Station time runs with the input: from --clock, else from now.
    const auto& system = SystemWallClock::instance();
    // The UTC offset is taken once from the current system time and applied only when the
    // configuration uses local time.
    const int offset = station.config().useLocalTime() ? system.utcOffsetMinutes(system.utcMillis()) : 0;
    // --clock is in station time, so the offset is subtracted: 10:00 with an offset of 60 minutes
    // starts at 09:00 UTC, 3,600,000 ms earlier.
    const std::int64_t startMs = clockStart ? *clockStart - std::int64_t(offset) * 60000 : system.utcMillis();
    FixedWallClock clock(startMs, offset);
    // JSON events are stamped with this clock; each later return clears it first.
    setJsonClock(&clock);

    std::string error;
    auto input = AudioInput::open(in, error);
    if (!input) {
        std::fprintf(stderr, "tellur32-cli schedule run: %s\n", error.c_str());
        setJsonClock(nullptr);
        return kExitFailed;
    }
    // The network gets the same offset, or 0 when the station runs on UTC.
    const auto network =
        startNetwork(station, opts, "schedule run", netOptions, station.config().useLocalTime() ? offset : 0);
    HeadlessStation headless(station, opts, clock);
    // A run from a file is a replay, so the scheduler leaves things such as deletions undone.
    headless.setReplay(haveInput);
    headless.setNetwork(network.get());
    // Resolved against the current directory now, before the run starts.
    if (!txFile.empty())
        headless.setTransmitFile(fs::absolute(txFile));
    if (!headless.scheduler().load(name)) {
        std::fprintf(stderr, "tellur32-cli schedule run: the schedule %s could not be loaded\n", file.c_str());
        setJsonClock(nullptr);
        return kExitFailed;
    }
    const DriveResult drive = headless.run(*input, in.realtime, startMs);
    setJsonClock(nullptr);
    // The drive's outcome decides the exit status, with success as the default.
    return exitStatusAfter(drive, kExitOk);
}

} // namespace tellur::cli
