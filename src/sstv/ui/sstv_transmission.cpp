/*
 * Drives one outgoing SSTV transmission at a time from the receive window. transmitPicture,
 * transmitMorse and toneBurst first refuse while this object or the transmit path is busy, then
 * set the kind, origin and code stream and go through begin, which opens a TransmitSession, and
 * run, which hands a job to the session's thread; transmitFile opens an editor and goes through
 * transmitPicture. A picture asked for after reception waits in WaitingForRx while a 25 ms timer
 * polls the receiver. While sending, a 100 ms timer turns the atomic row count into progress
 * signals. The thread's end comes back through threadEnded, whose generation check drops stale
 * calls. end then restores reception, the editor, the QSO number and the controls, and tells the
 * scheduler or the command line.
 */
#include "sstv/ui/sstv_transmission.h"

#include "core/numeric.h"
#include "core/operating_mode.h"
#include "signal/tone_generator.h"
#include "signal/transmit_path.h"
#include "sstv/picture_fit.h"
#include "sstv/text_macros.h"
#include "sstv/ui/sstv_images.h"
#include "sstv/ui/sstv_rx_win.h"
#include "ui/dialogs.h"
#include "ui/queued_call.h"
#include "ui/receive_window_host.h"
#include "ui/station_context.h"
#include "ui/station_devices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace tellur::ui {

namespace {
std::string_view modeName(int row)
{
    // The row is clamped into the mode table, so -1 gives the first mode's name and a row past the
    // end gives the last one's, instead of reading outside the table.
    return sstv::kSstvModes[static_cast<std::size_t>(std::clamp(row, 0, sstv::kSstvModeCount - 1))].name;
}
} // namespace

SstvTransmission::SstvTransmission(TSSTVRXWin& window, ReceiveWindowHost& host)
    : QObject(&window), m_window(window), m_host(host)
{
    // Both timers are children of this object, so Qt deletes them with it; the progress timer runs
    // only from a successful run until end.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &SstvTransmission::showProgress);
    m_waitTimer = new QTimer(this);
    m_waitTimer->setInterval(25);
    connect(m_waitTimer, &QTimer::timeout, this, &SstvTransmission::waitForReception);
}

SstvTransmission::~SstvTransmission()
{
    // A transmission still running has its thread terminated and is ended before the members go,
    // and m_closing keeps end from restarting reception or re-enabling controls.
    windowClosing();
}

sstv::SstvTxSettings SstvTransmission::txSettings() const
{
    const StationConfig& c = m_host.station().config;
    // Read again on each call, so a change to the station's configuration applies to the next
    // Morse text or burst.
    return sstv::transmitSettings(c, c.interfaceType());
}

void SstvTransmission::endScheduledEvent()
{
    if (m_window.m_session)
        m_window.m_session->endEvent();
}

int SstvTransmission::rowsToSend() const
{
    return m_stream ? m_stream->rowsToSend() : 0;
}

bool SstvTransmission::transmitPicture(TBild& editor, const PictureRequest& r)
{
    StationContext& station = m_host.station();
    // Every refusal here returns before any member changes, so a refused request leaves a running
    // transmission untouched.
    if (running() || m_host.devices().transmitPath().active() || m_closing || editor.locked())
        return false;
    // A negative row in the request means the window's transmit mode; the plan may return a
    // different row, and only plan.row is used from here on.
    const sstv::SstvTransmitPlan plan =
        m_window.m_session->planTransmission(r.row >= 0 ? r.row : m_window.transmitMode(), station.interfaceType());
    if (plan.refused) {
        m_host.dialogs().warning(&m_window, "Tellur32", signal::kMissingCallSignText);
        return false;
    }
    const int row = plan.row;
    m_kind = Kind::Picture;
    m_origin = r.origin;
    m_editor = &editor;
    m_abort = false;
    m_pictureSent = false;
    m_rowsSent = 0;
    m_window.setTransmitControlsEnabled(false);
    m_host.setTransmitting(true);
    // With afterRx, timer1 keeps running while the picture being received ends; waitForReception
    // stops it then.
    if (!r.afterRx)
        m_window.m_timer1->stop();

    // The editor shows the transmission; the picture sent carries the identification header,
    // which goes again when the transmission ends.
    editor.beginTransmission(r.afterRx);
    sstv::PictureEditor& picture = editor.editor();
    auto id = sstv::loadIdentification(station.config, station.folderField(StationFolder::MasksPalettes),
                                       picture.picture().width());
    // An explicit choice in the request (the repeater's) wins over the tool window's; with no tool
    // window the call sign goes in the header.
    id.stamp.choice = r.identification.value_or(m_window.m_tools ? m_window.m_tools->identification()
                                                                 : sstv::IdentificationChoice::CallSignInHeader);
    sstv::stampIdentification(picture.picture(), id.stamp, m_window.m_text);
    editor.pictureChanged();
    auto settings = plan.settings;
    settings.with1750 = r.with1750;
    settings.repeatOrBeacon = r.repeatOrBeacon;
    settings.identificationChar = r.identificationChar;
    // The stream is built after the identification has been stamped, so the header is part of what
    // is sent.
    m_stream = std::make_unique<sstv::SstvCodeStream>(row, picture.picture(), settings);
    // Applies the editor's slider position to the new stream; the position can be raised to the
    // 16-row minimum, and the slider takes the value actually used.
    m_window.m_txSlider->setValue(setSliderPosition(editor.sliderPosition()));
    m_state = r.afterRx ? State::WaitingForRx : State::Sending;
    // For afterRx, switchMode is false, so the switch to transmit mode waits until
    // waitForReception calls enterTransmitMode; on failure begin has already called end(true).
    if (!begin(editor.fileName().toStdString(), modeName(row), !r.afterRx))
        return false;
    m_window.showTransmitting(true, rowsToSend());
    Q_EMIT started(true);
    // Returns true at once; the wait timer carries on, and run is called only when reception has
    // ended.
    if (r.afterRx) {
        m_waitTimer->start();
        return true;
    }
    return run();
}

bool SstvTransmission::transmitMorse(const std::string& text, int speed)
{
    if (running() || m_host.devices().transmitPath().active() || m_closing)
        return false;
    auto settings = txSettings();
    const auto codes = sstv::ToneCodes::forInterface(settings.interfaceType);
    m_kind = Kind::Codes;
    m_origin = Origin::Window;
    m_editor = nullptr;
    m_abort = false;
    m_pictureSent = false;
    m_rowsSent = 0;
    // cwIdAfter is cleared both for Morse and for the burst's code stream.
    settings.cwIdAfter = false;
    m_stream = std::make_unique<sstv::SstvCodeStream>(
        sstv::morseCodes(text, speed, sstv::txCodesPerSecond(settings), codes), settings);
    return sendWithoutPicture();
}

bool SstvTransmission::toneBurst(int hz, int seconds)
{
    StationContext& station = m_host.station();
    if (running() || m_host.devices().transmitPath().active() || m_closing)
        return false;
    // A burst checks the call sign here; Morse does not.
    if (!signal::callSignUsable(station.config.callsign())) {
        m_host.dialogs().warning(&m_window, "Tellur32", signal::kMissingCallSignText);
        return false;
    }
    auto settings = txSettings();
    const auto codes = sstv::ToneCodes::forInterface(settings.interfaceType);
    const auto second = sstv::toneBurstSecond(hz, sstv::txCodesPerSecond(settings), codes);
    m_abort = false;
    m_pictureSent = false;
    m_editor = nullptr;
    m_origin = Origin::Window;
    m_burstHz = hz;
    m_burstSeconds = seconds;
    // On the soundcard, the burst has no code stream and run's job plays the tone itself. Other
    // interfaces get one second of codes repeated: for 3 seconds the vector holds three copies,
    // and for 0 seconds it is empty.
    if (station.interfaceType() == InterfaceSoundCard) {
        m_kind = Kind::Burst;
        m_stream.reset();
    } else {
        m_kind = Kind::Codes;
        std::vector<std::uint8_t> all;
        for (int i = 0; i < seconds; ++i)
            all.insert(all.end(), second.begin(), second.end());
        settings.cwIdAfter = false;
        m_stream = std::make_unique<sstv::SstvCodeStream>(all, settings);
    }
    return sendWithoutPicture();
}

bool SstvTransmission::transmitFile(const QString& file, Origin origin, int row)
{
    StationContext& station = m_host.station();
    const bool commandLine = origin == Origin::CommandLine;
    storage::RgbPicture picture;
    // An empty name, something that is not a regular file, or a failed load is logged; a
    // scheduler's event is ended so that it does not stay open.
    if (file.isEmpty() || !QFileInfo(file).isFile() || !picture.load(file.toStdString())) {
        station.log->action(signal::transmitFileMissingLog(file.toStdString(), commandLine));
        if (origin == Origin::Scheduler)
            endScheduledEvent();
        return false;
    }
    SstvEditorDesk* desk = m_window.editorDesk();
    if (!desk)
        return false;
    // The picture is fitted to the desk before the editor is opened with it.
    TBild* editor =
        desk->openEditor(imageOf(desk->fitted(picture)), QFileInfo(file).fileName(), file, QString(), false);
    PictureRequest r;
    r.origin = origin;
    r.row = row;
    const bool ok = transmitPicture(*editor, r);
    // Ends the scheduler's event when the picture did not start; a started picture ends it from
    // end.
    if (!ok && origin == Origin::Scheduler)
        endScheduledEvent();
    return ok;
}

bool SstvTransmission::begin(std::string_view file, std::string_view modeName, bool switchMode)
{
    // Each attempt emplaces a fresh session; end(true) below takes it out again on failure.
    m_session.emplace(m_host.devices().transmitPath(), *m_host.station().log);
    if (m_session->begin(file, modeName, ModeSstv, switchMode))
        return true;
    // An abort asked for during begin needs no warning.
    if (!m_abort)
        m_host.dialogs().warning(&m_window, "Tellur32", signal::kInterfaceNotReadyText);
    end(true);
    return false;
}

// "TX?": the picture being received ends first (or the transmission is aborted meanwhile).
void SstvTransmission::waitForReception()
{
    // The timer can still fire after the state has changed, so anything but WaitingForRx is
    // ignored.
    if (m_state != State::WaitingForRx)
        return;
    // While closing, only the polling stops; windowClosing ends the transmission itself.
    if (m_closing) {
        m_waitTimer->stop();
        return;
    }
    if (m_abort) {
        m_waitTimer->stop();
        end(true);
        return;
    }
    // Still receiving: nothing changes, and the next tick 25 ms later looks again.
    if (m_window.m_session->station().receiver().receiving())
        return;
    m_waitTimer->stop();
    m_window.m_timer1->stop();
    // begin was called with switchMode false for this case, so transmit mode is entered only now.
    m_session->enterTransmitMode();
    if (m_editor)
        m_editor->setTransmitCaption("Transmitting...");
    m_state = State::Sending;
    run();
}

// Morse and tone bursts: no editor to show the transmission, and no reception to wait for.
bool SstvTransmission::sendWithoutPicture()
{
    m_window.setTransmitControlsEnabled(false);
    m_host.setTransmitting(true);
    m_window.m_timer1->stop();
    m_state = State::Sending;
    if (!begin({}, {}, true))
        return false;
    m_window.showTransmitting(false, 0);
    Q_EMIT started(false);
    return run();
}

bool SstvTransmission::run()
{
    StationContext& station = m_host.station();
    signal::CodeSink* sink = m_host.devices().transmitPath().devices().codeSink();
    signal::TTXThread::Job job;
    if (m_kind == Kind::Burst) {
        // The soundcard plays the burst's exact frequency, a second at a time as room frees.
        job = [hz = m_burstHz, left = m_burstSeconds, abort = &m_abort](signal::CodeSink& s) mutable {
            auto* generator = dynamic_cast<signal::ToneGenerator*>(&s);
            if (!generator || left <= 0 || abort->load())
                return false;
            if (generator->freeRoomSamples() >= signal::ToneGenerator::kBlockSamples) {
                generator->appendTone(hz, 1.0);
                --left;
            }
            return left > 0;
        };
    } else if (sink && m_stream) {
        sstv::SstvTransmitter::Callbacks callbacks;
        // Runs on the transmit thread, so it writes only the atomic that showProgress reads.
        callbacks.rowSent = [this](int rowsSent, int) { m_rowsSent = rowsSent; };
        // The stream moves into the transmitter, so m_stream is empty from here on;
        // setSliderPosition and showProgress therefore look in m_tx first.
        m_tx = std::make_unique<sstv::SstvTransmitter>(std::move(m_stream), *sink, callbacks);
        sstv::SstvTransmitter* tx = m_tx.get();
        // Captures a raw pointer: end resets m_tx only after the session has ended.
        job = [tx, abort = &m_abort](signal::CodeSink&) {
            if (abort->load())
                tx->abort();
            return tx->step();
        };
    }
    // The generation captured for this run lets threadEnded ignore a thread end that arrives after
    // end has already run and increased it.
    const int generation = ++m_generation;
    const bool started = m_session->run(
        job, station.config.transmitThreadPriority(),
        queuedOnto<bool>(this, [this, generation](bool terminated) { threadEnded(generation, terminated); }));
    if (!started) {
        if (!m_abort)
            m_host.dialogs().warning(&m_window, "Tellur32", signal::kInterfaceNotReadyText);
        end(true);
        return false;
    }
    // The histogram counts start from zero with each transmission.
    station.histogram.counts.fill(0);
    showProgress();
    m_progressTimer->start();
    return true;
}

void SstvTransmission::abort()
{
    if (!running())
        return;
    m_abort = true;
    if (m_tx)
        m_tx->abort();
    // No thread runs while waiting for reception, so waitForReception ends the transmission now,
    // through its m_abort branch.
    if (m_state == State::WaitingForRx)
        waitForReception();
}

int SstvTransmission::setSliderPosition(int position)
{
    // With no editor, a height of 256 makes the rows equal the position.
    const int height = m_editor ? m_editor->editor().picture().height() : 256;
    int pos = std::clamp(position, 0, 256);
    // Keeps at least 16 rows. For height 128 and position 20: round(128*20/256) = 10 < 16, so pos
    // becomes ceil(16*256/128) = 32, which gives 16 rows. For height 256 and position 10, pos
    // becomes 16.
    if (roundHalfEven(double(height) * pos / 256.0) < 16)
        pos = static_cast<int>(std::ceil(16.0 * 256.0 / std::max(height, 1)));
    sstv::SstvCodeStream* stream = m_tx ? &m_tx->stream() : m_stream.get();
    if (stream)
        stream->setSliderPosition(pos);
    if (m_editor) {
        m_editor->setSliderPosition(pos);
        if (stream)
            m_editor->transmissionCut(stream->rowsToSend());
    }
    return pos;
}

void SstvTransmission::showProgress()
{
    const int sent = m_rowsSent.load();
    // While running, the stream lives in the transmitter, and rowsToSend() would give 0.
    const int total = m_tx ? m_tx->stream().rowsToSend() : rowsToSend();
    if (m_editor && m_kind == Kind::Picture)
        m_editor->transmissionProgress(sent);
    Q_EMIT progress(sent, total);
}

void SstvTransmission::threadEnded(int generation, bool terminated)
{
    // A stale generation, or a thread end outside Sending, is dropped.
    if (generation != m_generation || m_state != State::Sending)
        return;
    const bool aborted = terminated || m_abort.load() || (m_tx && m_tx->aborted());
    // Counts as sent only for a picture that was not aborted and whose row count reached the
    // stream's rows to send.
    m_pictureSent = m_kind == Kind::Picture && !aborted && m_tx && m_rowsSent.load() >= m_tx->stream().rowsToSend();
    end(aborted);
}

void SstvTransmission::end(bool aborted)
{
    StationContext& station = m_host.station();
    // A queued thread end must not come back in here while the receive mode is set up.
    ++m_generation;
    m_progressTimer->stop();
    m_waitTimer->stop();
    m_window.m_txAbort->setEnabled(false);
    // Read before the session ends, because session->end and the QSO number both need it.
    const bool sent = m_pictureSent;
    // Taken out first: a close served during the play-out wait comes back in here.
    std::optional<signal::TransmitSession> session = std::move(m_session);
    m_session.reset();
    if (session) {
        ModalPause pause(station);
        // Closing turns the mode off and counts as aborted; otherwise the mode goes back to SSTV.
        // The callback lets Qt process events for up to 20 ms at a time during the wait.
        session->end(m_closing ? ModeOff : ModeSstv, aborted || m_closing, sent,
                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
    m_host.setTransmitting(false);
    if (!m_closing)
        m_window.receptionAfterTransmission();
    if (m_editor && m_kind == Kind::Picture) {
        // Read before endTransmission, since the QSO number rule depends on whether the picture
        // held a QSO stamp.
        const bool holdsQso = m_editor->editor().qsoStamp().has_value();
        m_editor->endTransmission();
        SstvEditorDesk* desk = m_window.editorDesk();
        if (desk) {
            const int before = desk->qsoNumber();
            const int after =
                sstv::qsoNumberAfterTransmission(before, station.config.flag(cfg::kAutoQsoNumber), sent, holdsQso);
            if (after != before)
                desk->setQsoNumber(after);
        }
    }
    m_tx.reset();
    m_stream.reset();
    m_state = State::Idle;
    station.flags.serialWatchdog = -50;
    m_window.showTransmitting(false, 0);
    if (!m_closing) {
        m_window.setTransmitControlsEnabled(true);
        m_window.m_timer1->start();
    }
    // The origin goes back to Window before the signal, so a transmission started from a slot does
    // not take over the scheduler or command-line origin.
    const Origin origin = m_origin;
    m_origin = Origin::Window;
    Q_EMIT finished(sent, aborted);
    if (origin == Origin::Scheduler)
        endScheduledEvent();
    if (origin == Origin::CommandLine)
        m_host.closeProgram();
}

void SstvTransmission::windowClosing()
{
    // Set before the running check, so every later request is refused even when nothing was
    // running.
    m_closing = true;
    if (!running())
        return;
    // The thread is terminated first; the thread end queued by it is dropped, because end
    // increases the generation.
    m_host.devices().transmitPath().terminateThread();
    end(true);
}

} // namespace tellur::ui
