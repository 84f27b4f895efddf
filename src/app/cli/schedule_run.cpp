// tellur32-cli schedule run: the station unattended from a schedule, without a display. The date
// scheduler's engine runs on the station clock of the input and drives the operating-type
// controller the main window uses; an operating type opens the station its receive window
// drives (FAX, SSTV, RTTY), fed by the soundcard demodulators, so a schedule does here what it
// does in the GUI: the same pictures, texts, messages, commands and log lines.
#include "app/cli/schedule_run.h"

#include "app/cli/audio_input.h"
#include "app/cli/cli_radio.h"
#include "app/cli/cli_station.h"
#include "app/cli/fax_cli.h"
#include "app/cli/sstv_cli.h"

#include "core/demodulator_table.h"
#include "core/schedule.h"
#include "core/station_time.h"
#include "core/transmission_type.h"
#include "fax/fax_station.h"
#include "platform/audio_devices.h"
#include "platform/audio_soundcard.h"
#include "platform/command_starter.h"
#include "platform/picture_printer.h"
#include "platform/process_runner.h"
#include "platform/qt_text_mask.h"
#include "platform/single_instance.h"
#include "platform/system_services.h"
#include "settings/fax_mode_table.h"
#include "settings/rtty_mode_table.h"
#include "signal/transmit_path.h"
#include "storage/picture_files.h"
#include "sstv/sstv_modes.h"
#include "sstv/sstv_station.h"
#include "text/text_station.h"
#include "text/text_window_model.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace tellur::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: tellur32-cli schedule run [NAME] [--input FILE [--clock YYYY-MM-DDTHH:MM[:SS]]] [--device NAME]\n"
    "       [--realtime] [--tx-file OUT.wav]   (see tellur32-cli schedule --help)\n";

// What a replay leaves undone, on standard error or as a JSON event.
void reportNotDoneOnReplay(const CommonOptions& opts, std::string_view action, const fs::path& file)
{
    if (opts.json)
        emitJson("replay-skipped", {{"action", jsonString(std::string(action))}, {"file", jsonString(file.string())}});
    else if (!opts.quiet)
        std::fprintf(stderr, "%s\n", notDoneOnReplayText(action, file).c_str());
}

// What every headless receive window shares.
struct RunContext {
    CliStation& station;
    const CommonOptions& opts;
    const WallClock& clock;
    SampleRing& ring;
    LevelHistogram& histogram;
    signal::SoundcardDemodulator& demod;
    const std::optional<RunningEvent>& event;
    std::function<void(double)> setEventEnd;
    std::string& latestSavedPicture;
    fax::FaxStationServices faxServices;
    fs::path txFile; // transmit entries write their audio here instead of the audio output

    StationConfig& config() { return station.config(); }
    double now() const { return stationTimeDays(clock, station.config().useLocalTime()); }
    // A receive window's operating mode: its demodulator, on a cleared ring.
    void selectDemodulator(std::string_view name)
    {
        demod.select(name);
        ring.reset(config().dataRate(), histogram);
    }
    void say(const std::string& line) const
    {
        if (!opts.quiet && !opts.json)
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    void pictureSaved(const std::string& mode, const fs::path& file, int lines)
    {
        latestSavedPicture = file.string();
        if (opts.json)
            emitJson("picture", {{"mode", jsonString(mode)}, {"file", jsonString(file.string())},
                                 {"lines", std::to_string(lines)}});
        else
            say("picture saved: " + file.string());
    }
    void error(const std::string& text)
    {
        station.log().error("+++" + text);
        if (opts.json)
            emitJson("error", {{"text", jsonString(text)}});
        std::fprintf(stderr, "tellur32-cli schedule run: %s\n", text.c_str());
    }
};

// A receive window without its window: it opens with its operating mode's demodulator, its
// station follows the input tick by tick, and it closes as the window closes.
class HeadlessReceiver {
public:
    virtual ~HeadlessReceiver() = default;
    virtual void tick() = 0;
    // The input has ended with the window open.
    virtual void endOfInput() = 0;
    virtual void close() = 0;
};

// The transmit path's devices without the GUI's station: the soundcard's tone output on the
// configured output device, keying through the configured port.
class HeadlessTransmitDevices final : public signal::TransmitDevices {
public:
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
        m_card.select(mode == ModeTransmit ? "SSTVTX" : "");
        return true;
    }
    bool transmission(bool, bool) override { return true; }
    void keying(bool on) override { m_radio.serial.transmit().keying(on); }
    signal::CodeSink* codeSink() override { return m_card.toneGenerator(); }
    void finishToneOutput(bool abort) override
    {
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
    int queuedMs() const override
    {
        const signal::ToneGenerator* gen = m_card.toneGenerator();
        return gen ? gen->queuedMs() : 0;
    }

private:
    CliRadio m_radio;
    std::unique_ptr<SampleRing> m_ring = std::make_unique<SampleRing>(); // nothing is captured
    mutable platform::Soundcard m_card;
};

// Through the transmit path: mode 6, keying, the transmitter thread into the tone output, the
// wait until everything has played, and back to the receive mode.
// The job is made for the tone output, which exists once the path has begun.
bool transmitOnAir(RunContext& c, const std::function<signal::TTXThread::Job(signal::CodeSink&)>& makeJob, int receiveMode)
{
    auto serve = [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
    HeadlessTransmitDevices devices(c);
    signal::TransmitPath path(devices);
    bool ready = path.begin() == signal::TransmitPath::Begin::Ready;
    signal::CodeSink* sink = ready ? devices.codeSink() : nullptr;
    ready = sink && path.run(makeJob(*sink), c.config().transmitThreadPriority(), [](bool) {});
    if (!ready) {
        c.error(std::string(" ") + signal::kInterfaceNotReadyText);
        path.finish(receiveMode, true, serve);
        c.station.log().action(signal::kTransmitStartErrorLog);
        return false;
    }
    while (path.threadRunning())
        serve();
    path.finish(receiveMode, false, serve);
    return true;
}

// "@" in the entry's file name is the picture saved last; empty when there is no such file,
// which is logged and ends the event at once.
std::string eventTransmitFile(RunContext& c)
{
    const std::string file = signal::scheduledTransmitFile(c.event->fileName, c.latestSavedPicture);
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(file, ec)) {
        c.station.log().action(signal::transmitFileMissingLog(file, false));
        c.setEventEnd(0);
        return {};
    }
    return file;
}

void transmissionSent(RunContext& c, std::string_view mode, const std::string& file)
{
    c.station.log().action("end picture transmission");
    if (c.opts.json)
        emitJson("transmission", {{"mode", jsonString(std::string(mode))}, {"file", jsonString(file)}});
    else
        c.say("transmitted: " + file);
}

// The FAX-RX window's station: the event's row, reception as its entry says.
class HeadlessFax final : public HeadlessReceiver, private fax::FaxStationSink {
public:
    explicit HeadlessFax(RunContext& c) : m_c(c)
    {
        c.station.log().action("begin FAX reception");
        std::size_t row = c.event ? c.event->subMode : fax::currentFaxModeRow(c.config());
        if (row >= fax::kFaxModeRows)
            row = 0;
        m_mode = fax::readFaxModeRow(c.config(), row);
        c.selectDemodulator(faxDemodulatorName(m_mode.demodulator));
        m_fax = std::make_unique<fax::FaxStation>(c.ring, c.histogram, c.config(), c.station.folder(), c.clock,
                                                  c.station.log(), static_cast<fax::FaxStationSink&>(*this),
                                                  c.faxServices);
        m_fax->setSaveInline(true);
        m_fax->setScheduledEvent(c.event, c.setEventEnd);
        m_fax->selectMode(m_mode, {.soundcard = true,
                                   .ptc = false,
                                   .fourteenBit = c.demod.fourteenBitItems(),
                                   .autoLpm = std::nullopt,
                                   .synchronizeClock = false,
                                   .saveEveryPicture = false,
                                   .enhanced = std::nullopt});
        if (c.event && !c.event->transmit && c.event->aptOff) {
            m_fax->receiver().setButton(fax::FaxButton::Start);
            m_fax->startButton();
        }
    }
    void tick() override
    {
        // As the window's first tick: a transmit entry sends its picture.
        if (m_firstTick && m_c.event && m_c.event->transmit)
            transmitEventPicture();
        m_firstTick = false;
        m_fax->tick();
    }
    void endOfInput() override { m_fax->endOfInput(); }
    void close() override
    {
        m_fax->waitForSave();
        if (m_fax->receiver().state() != fax::ReceptionState::Waiting) {
            // Nobody is there to answer "Save received picture?": what was received is kept.
            m_fax->receiver().setButton(fax::FaxButton::Stop);
            m_fax->stopButton(m_fax->stopAsksToSave());
        }
        m_fax->waitForSave();
        m_c.station.log().action("end FAX reception");
    }

private:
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

    // "@" in the entry's file name is the picture saved last; the event ends with the picture
    // sent, or at once when there is none.
    void transmitEventPicture()
    {
        const std::string file = eventTransmitFile(m_c);
        storage::TDI8Bitmap picture;
        if (file.empty())
            return;
        if (!storage::readPicture(file, picture)) {
            m_c.station.log().action(signal::transmitFileMissingLog(file, false));
            m_c.setEventEnd(0);
            return;
        }
        if (!fax::callSignUsable(m_c.config().callsign())) {
            m_c.error(std::string(" ") + signal::kMissingCallSignText);
            m_c.setEventEnd(0);
            return;
        }
        const auto settings = fax::faxTransmitSettings(m_c.config(), m_mode, m_fax->receiver().lpm(), false);
        m_c.station.log().action(signal::transmissionBeginLog(file, m_mode.name.view()));
        bool sent = false;
        if (m_c.txFile.empty()) {
            fax::FaxTransmitter tx(settings, picture, m_c.faxServices.text);
            sent = transmitOnAir(m_c, [&tx](signal::CodeSink&) -> signal::TTXThread::Job {
                return [&tx](signal::CodeSink& sink) { return tx.pump(sink, 1000); };
            }, m_mode.demodulator);
        } else {
            std::string error;
            sent = encodeFaxToWave(settings, picture, m_c.faxServices.text, m_c.txFile, error) >= 0;
            if (!sent)
                m_c.error(" transmission not written: " + error);
        }
        if (sent)
            transmissionSent(m_c, m_mode.name.view(), file);
        m_c.setEventEnd(0);
    }

    RunContext& m_c;
    fax::FaxModeRecord m_mode;
    std::unique_ptr<fax::FaxStation> m_fax;
    bool m_firstTick = true;
};

// The RTTY-RX window's station: the event's row; a Baudot row's text is kept when it closes.
class HeadlessText final : public HeadlessReceiver, private text::TextStationListener {
public:
    explicit HeadlessText(RunContext& c) : m_c(c)
    {
        c.station.log().action("begin RTTY reception");
        text::TextStationSettings settings = text::textStationSettings(c.config(), c.station.folder());
        settings.ptc = false; // the soundcard demodulators deliver the items here
        m_text = std::make_unique<text::TextStation>(settings, static_cast<text::TextStationListener&>(*this));
        std::size_t row = text::storedTextRow(c.config());
        if (c.event && c.event->subMode < text::kRttyModeRows)
            row = c.event->subMode;
        m_row = text::readRttyModeRow(c.config(), row);
        text::setCurrentRttyModeRow(c.config(), std::int8_t(row));
        if (const std::string error = m_text->open(c.now()); !error.empty())
            c.error("message store not available: " + error);
        const int mode = text::operatingModeFor(m_row.type, m_row.shiftHz, ModeRtty85);
        c.selectDemodulator(demodForMode(mode)->name);
        c.demod.setCenterFrequency(m_row.centerHz);
        c.demod.setInvert(m_row.reverse != 0);
        c.demod.setAfc(m_row.afc != 0);
        c.demod.restartLevelStatistics(c.config().dataRate());
        m_text->applyMode(m_row);
        m_templateTime = c.now();
    }
    void tick() override
    {
        const double now = m_c.now();
        m_text->decode(m_c.ring, now);
        m_text->consume(now);
        m_text->flushDisplay();
    }
    void endOfInput() override
    {
        if (m_text->endOfInput()) {
            m_c.say("a message was incomplete at the end of the input and was not stored");
            if (m_c.opts.json)
                emitJson("incomplete", {{"what", jsonString("message")}});
        }
    }
    void close() override
    {
        if (m_c.event) {
            if (auto job = text::scheduledSaveJob(m_c.config(), *m_text, m_row, m_c.event->fileName, m_templateTime)) {
                if (const auto file = text::saveTextPruned(job->target.folder, job->target.fileName, job->lines,
                                                           job->maxFiles))
                    m_c.say("text saved: " + file->string());
                else
                    m_c.error(" text could not be written: " + (job->target.folder / job->target.fileName).string());
            }
        }
        m_text->close(m_c.now(), &m_c.station.log());
        m_c.station.log().action("end RTTY reception");
    }

private:
    void messageFramed(const text::FramedMessage& m, int quality, bool stored) override
    {
        if (m_c.opts.json)
            emitJson("message", {{"id", jsonString(m.id.substr(0, 4))}, {"quality", std::to_string(quality)},
                                 {"stored", stored ? "true" : "false"}});
        else
            m_c.say("message " + m.id.substr(0, 4) + (stored ? " stored" : " not stored"));
        if (const auto lost = m_text->takeLostMessagesReport())
            m_c.station.log().action("+++" + *lost);
    }

    RunContext& m_c;
    text::RttyModeRecord m_row;
    std::unique_ptr<text::TextStation> m_text;
    double m_templateTime = 0;
};

// The SSTV-RX window's station: pictures onto the catalog's "Last Received" page.
class HeadlessSstv final : public HeadlessReceiver, private sstv::SstvStationSink {
public:
    explicit HeadlessSstv(RunContext& c) : m_c(c)
    {
        c.station.log().action("begin SSTV reception");
        sstv::SstvStationSettings settings = sstv::sstvStationSettings(c.config(), c.station.folder());
        settings.rx.interfaceType = sstv::kInterfaceSoundcard;
        c.selectDemodulator("SSTV");
        c.demod.setDataRate(settings.rx.dataRate);
        auto* sink = static_cast<sstv::SstvStationSink*>(this);
        m_sstv = std::make_unique<sstv::SstvStation>(settings, c.ring, c.histogram, c.station.log(), sink, [&c] {
            const DateTime t = dateTimeFromMillis(stationTimeMillis(c.clock, c.config().useLocalTime()));
            return sstv::CivilTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
        });
        m_sstv->setSchedulerEventRunning(c.event.has_value());
        m_sstv->catalog().load();
    }
    void tick() override
    {
        // As the window's first tick: a transmit entry sends its picture.
        if (m_firstTick && m_c.event && m_c.event->transmit)
            transmitEventPicture();
        m_firstTick = false;
        m_sstv->tick();
    }
    void endOfInput() override { m_sstv->endOfInput(); }
    void close() override
    {
        m_sstv->catalog().save();
        m_c.station.log().action("end SSTV reception");
    }

private:
    void pictureStored(const fs::path& file, int row, int rows) override
    {
        m_c.pictureSaved(std::string(sstv::kSstvModes[std::size_t(row)].name), file, rows);
    }
    void pictureNotStored(const fs::path& folder) override { m_c.error(" cannot write into " + folder.string()); }
    void runCommand(const fax::ExternalCommand& command) override
    {
        QProcess::startDetached(QString::fromStdString(command.program),
                                QProcess::splitCommand(QString::fromStdString(command.parameters)),
                                QString::fromStdString(command.workingFolder.string()));
    }

    // In the entry's transmit mode (Martin 1 for the Repeater row); the event ends with the
    // picture sent.
    void transmitEventPicture()
    {
        const std::string file = eventTransmitFile(m_c);
        storage::RgbPicture loaded;
        if (file.empty())
            return;
        if (!loaded.load(file)) {
            m_c.station.log().action(signal::transmitFileMissingLog(file, false));
            m_c.setEventEnd(0);
            return;
        }
        if (!sstv::callSignUsable(m_c.config().callsign())) {
            m_c.error(std::string(" ") + signal::kMissingCallSignText);
            m_c.setEventEnd(0);
            return;
        }
        int row = sstv::normaliseTxModeIndex(m_c.config().u8(cfg::kSstvTransmitMode));
        if (m_c.event->subMode < sstv::kSstvModeCount)
            row = m_c.event->subMode;
        if (row >= sstv::kTransmissionModeCount)
            row = sstv::kMartin1Row;
        const std::string_view mode = sstv::kSstvModes[static_cast<std::size_t>(row)].name;
        const sstv::SstvTxSettings settings = sstvTxSettings(m_c.config(), m_c.config().callsign());
        const storage::RgbPicture picture = sstvTransmitPicture(m_c.station, row, loaded, settings.callSign);
        m_c.station.log().action(signal::transmissionBeginLog(file, mode));
        bool sent = false;
        if (m_c.txFile.empty()) {
            std::unique_ptr<sstv::SstvTransmitter> tx;
            sent = transmitOnAir(m_c, [&](signal::CodeSink& sink) -> signal::TTXThread::Job {
                tx = std::make_unique<sstv::SstvTransmitter>(std::make_unique<sstv::SstvCodeStream>(row, picture, settings), sink);
                return [t = tx.get()](signal::CodeSink&) { return t->step(); };
            }, ModeSstv);
        } else {
            std::string error;
            sent = encodeSstvCodesToWave(sstv::SstvCodeStream(row, picture, settings).allCodes(), m_c.txFile, error) >= 0;
            if (!sent)
                m_c.error(" transmission not written: " + error);
        }
        if (sent)
            transmissionSent(m_c, mode, file);
        m_c.setEventEnd(0);
    }

    RunContext& m_c;
    std::unique_ptr<sstv::SstvStation> m_sstv;
    bool m_firstTick = true;
};

// The operating-type controller's devices where only external programs run: no serial device
// is set up from here.
class NoSerialDevices final : public ModeSwitchDevices {
public:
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
          m_types(station.config(), m_devices, m_processes, *this, station.folder()),
          m_scheduler(station.config(), *this, station.log(), station.folderPath(StationFolder::Schedules),
                      station.folderPath(StationFolder::ExternalPrograms)),
          m_context{station, opts, clock, *m_ring, m_histogram, m_demod, m_event,
                    [this](double end) { m_scheduler.setRunningEnd(end); }, m_latestSaved, {}, {}}
    {
        m_demod.attachLevelHistogram(&m_histogram);
        m_demod.setDataRate(station.config().dataRate());
        if (platform::ensureGuiApplication()) {
            m_textMask = std::make_unique<platform::QtTextMaskRenderer>();
            m_printer = std::make_unique<platform::QtPicturePrinter>();
            m_commands = std::make_unique<platform::QtCommandStarter>();
            m_context.faxServices = {m_textMask.get(), m_printer.get(), m_commands.get()};
        }
        applyConfiguration();
    }

    DateScheduler& scheduler() { return m_scheduler; }
    double now() const { return m_context.now(); }
    // Transmit entries into a wave file instead of the audio output.
    void setTransmitFile(fs::path file) { m_context.txFile = std::move(file); }
    // A recording, not the live station: see SchedulerHost::replaying.
    void setReplay(bool replay) { m_replay = replay; }

    // Runs until the input ends, a signal ends it or the schedule has nothing left to do.
    DriveResult run(AudioInput& input, bool realtime, std::int64_t startMs)
    {
        m_types.switchAndStart(0);
        m_scheduler.typeChanged();
        m_scheduler.check(now());
        int ticks = 0;
        bool done = false;
        const DriveResult drive = driveReceiver(input, m_demod, *m_ring, realtime, [&](std::int64_t elapsedMs) {
            m_clock.set(startMs + elapsedMs);
            if (m_receiver)
                m_receiver->tick();
            if (++ticks > DateScheduler::kChecksEveryTicks) {
                ticks -= DateScheduler::kChecksEveryTicks;
                m_scheduler.check(now());
            }
            done = !m_scheduler.active() && !m_scheduler.eventRunning();
            return !done;
        });
        if (m_receiver && !done)
            m_receiver->endOfInput();
        // The input is over: a running event ends now, as its end time would have ended it.
        for (int i = 0; m_scheduler.eventRunning() && i <= DateScheduler::kSettleAtStart; ++i)
            m_scheduler.abortRunningEvent(now());
        m_types.switchAndStart(0);
        if (m_scheduler.active())
            m_scheduler.save();
        if (done)
            m_context.say("the schedule has no further event");
        return drive;
    }

    // SchedulerHost
    int transmissionType() const override { return m_types.indexInForce(); }
    void selectTransmissionType(int index) override
    {
        if (index < 0 || std::size_t(index) >= m_types.entries().size())
            index = 0;
        m_types.switchAndStart(index);
        m_scheduler.typeChanged();
    }
    void setModeControlsEnabled(bool) override {}
    void saveConfiguration() override
    {
        if (m_scheduler.eventRunning())
            return;
        if (!m_station.store().save(m_station.config(), configurationName()))
            m_station.log().error("+++Configuration could not be saved: " + configurationName());
    }
    std::string configurationName() const override { return m_station.store().configurationName(); }
    bool loadConfiguration(const std::string& name) override
    {
        if (!m_station.store().load(m_station.config(), name))
            return false;
        m_station.log().applyConfig(m_station.config());
        return true;
    }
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
    void setRunningEvent(const std::optional<RunningEvent>& event) override
    {
        m_event = event;
        if (event) {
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
    // TransmissionTypeHost
    void setChildPanelCaption(std::string_view) override {}
    void checkModeMenuItem(int) override {}
    void closeReceiveWindow() override
    {
        if (!m_receiver)
            return;
        m_receiver->close();
        m_receiver.reset();
        m_demod.select("");
    }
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
    void waitUntil(const std::function<bool()>&) override {}
    void showMessage(std::string_view text) override { m_context.say(std::string(text)); }

    CliStation& m_station;
    const CommonOptions& m_opts;
    FixedWallClock& m_clock;
    std::unique_ptr<SampleRing> m_ring = std::make_unique<SampleRing>();
    LevelHistogram m_histogram;
    signal::SoundcardDemodulator m_demod;
    NoSerialDevices m_devices;
    platform::QtProcessRunner m_processes;
    std::optional<RunningEvent> m_event;
    std::string m_latestSaved;
    bool m_replay = false;
    TransmissionTypeController m_types;
    DateScheduler m_scheduler;
    RunContext m_context;
    std::unique_ptr<TextMaskRenderer> m_textMask;
    std::unique_ptr<fax::PicturePrinter> m_printer;
    std::unique_ptr<fax::CommandStarter> m_commands;
    std::unique_ptr<HeadlessReceiver> m_receiver;
};

} // namespace

int runSchedule(std::vector<std::string>& args, CommonOptions& opts)
{
    std::string inputFile, clockText, txFile;
    const bool haveInput = takeOption(args, "--input", inputFile);
    takeOption(args, "--tx-file", txFile);
    const bool haveClock = takeOption(args, "--clock", clockText);
    AudioInputOptions in;
    takeAudioInputOptions(args, in);
    if (in.listDevices)
        return listAudioDevices();
    if (args.size() > 1 || (haveInput && !in.device.empty()) || (haveClock && !haveInput)) {
        std::fputs(kUsage, stderr);
        if (haveClock && !haveInput)
            std::fputs("--clock replays a recording (--input) as if received from then on\n", stderr);
        return kExitUsage;
    }
    std::optional<std::int64_t> clockStart;
    if (haveClock && !(clockStart = parseStationClock(clockText))) {
        std::fprintf(stderr, "tellur32-cli schedule run: --clock wants YYYY-MM-DDTHH:MM[:SS], not '%s'\n",
                     clockText.c_str());
        return kExitUsage;
    }
    if (haveInput)
        in.source = inputFile;
    else if (in.device.empty())
        in.device = platform::kAutoAudioDevice;

    platform::ensureGuiApplication();
    CliStation station(opts);
    // One station per folder: the GUI, or this run.
    QLockFile lock(QString::fromStdString((station.folder() / platform::kStationLockFile).string()));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        std::fprintf(stderr, "tellur32-cli schedule run: the station in %s is running (its lock %s)\n",
                     station.folder().c_str(), platform::kStationLockFile);
        return kExitFailed;
    }
    const std::string name = args.empty() ? station.config().str(cfg::kScheduleFile, cfg::kScheduleFileCapacity)
                                          : args[0];
    if (name.empty()) {
        std::fputs("tellur32-cli schedule run: no schedule named, and the configuration names none\n", stderr);
        return kExitFailed;
    }
    const fs::path file = station.folderPath(StationFolder::Schedules) / (fs::path(name).stem().string() + ".tim");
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
    const int offset = station.config().useLocalTime() ? system.utcOffsetMinutes(system.utcMillis()) : 0;
    const std::int64_t startMs = clockStart ? *clockStart - std::int64_t(offset) * 60000 : system.utcMillis();
    FixedWallClock clock(startMs, offset);
    setJsonClock(&clock);

    std::string error;
    auto input = AudioInput::open(in, error);
    if (!input) {
        std::fprintf(stderr, "tellur32-cli schedule run: %s\n", error.c_str());
        setJsonClock(nullptr);
        return kExitFailed;
    }
    HeadlessStation headless(station, opts, clock);
    headless.setReplay(haveInput);
    if (!txFile.empty())
        headless.setTransmitFile(fs::absolute(txFile));
    if (!headless.scheduler().load(name)) {
        std::fprintf(stderr, "tellur32-cli schedule run: the schedule %s could not be loaded\n", file.c_str());
        setJsonClock(nullptr);
        return kExitFailed;
    }
    const DriveResult drive = headless.run(*input, in.realtime, startMs);
    setJsonClock(nullptr);
    return exitStatusAfter(drive, kExitOk);
}

} // namespace tellur::cli
