/*
 * Runs one FAX picture transmission at a time on the station's transmit path and then hands the
 * interface back to reception. start first checks that nothing else is transmitting and plans the
 * transmission from the picture. It then stops any reception in progress, freezes the receive
 * window's mode controls and spectrum, and launches the transmit thread. While the thread runs, a
 * 100 ms timer copies its progress into the picture window and into statusChanged. The thread's
 * end comes back through threadEnded, which calls end only for the current generation; end waits
 * for the play-out, switches the demodulator back, restores the window and ends any scheduled
 * event.
 */
#include "fax/ui/fax_transmission.h"

#include "core/interface_settings.h"
#include "fax/ui/fax_rx_win.h"
#include "signal/transmit_path.h"
#include "ui/dialogs.h"
#include "ui/queued_call.h"
#include "ui/receive_window_host.h"
#include "ui/station_context.h"
#include "ui/station_devices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>

namespace tellur::ui {

FaxTransmission::FaxTransmission(TFAXRXWin& window, ReceiveWindowHost& host)
    : QObject(&window), m_window(window), m_host(host)
{
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &FaxTransmission::showProgress);
    // Registering as the picture windows' transmitter routes their transmit requests here; the
    // destructor withdraws the registration.
    TFAXBild::setTransmitter(this);
}

FaxTransmission::~FaxTransmission()
{
    TFAXBild::setTransmitter(nullptr);
}

void FaxTransmission::transmitPicture(TFAXBild& picture)
{
    start(picture, Origin::PictureWindow);
}

bool FaxTransmission::transmitFile(const QString& file, Origin origin)
{
    StationContext& station = m_host.station();
    const bool commandLine = origin == Origin::CommandLine;
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        station.log->action(signal::transmitFileMissingLog(file.toStdString(), commandLine));
        // Every failure path of a scheduled transmission ends the scheduler's event itself,
        // because no end() will run to do it.
        if (origin == Origin::Scheduler)
            m_host.endScheduledEvent();
        return false;
    }
    TFAXBild* picture = TFAXBild::open(m_host, file);
    if (!picture) {
        if (origin == Origin::Scheduler)
            m_host.endScheduledEvent();
        return false;
    }
    start(*picture, origin);
    // start can return without running (busy path, closing window, refused plan, failed session).
    // In that case the event is ended here, and the return value reports whether the thread runs.
    if (!m_running && origin == Origin::Scheduler)
        m_host.endScheduledEvent();
    return m_running;
}

void FaxTransmission::start(TFAXBild& picture, Origin origin)
{
    StationContext& station = m_host.station();
    signal::TransmitPath& path = m_host.devices().transmitPath();
    // A request is dropped silently while a transmission runs, while the path is busy, or after
    // the window has begun closing.
    if (m_running || path.active() || m_closing)
        return;
    const bool ptc = station.interfaceType() == InterfacePtc2;
    const bool soundcard = station.interfaceType() == InterfaceSoundCard;
    fax::FaxTransmitPlan plan = m_window.m_session->planTransmission(picture.picture(), ptc, m_window.m_text.get());
    if (!plan.tx) {
        // A picture too tall for the mode gets the "Problem" title, and any other refusal gets the
        // general one.
        const bool tooTall = plan.refusal == fax::FaxTransmitPlan::Refusal::TooTall;
        m_host.dialogs().warning(&m_window, tooTall ? "Problem" : "Tellur32",
                                 QString::fromStdString(plan.refusalText()));
        return;
    }
    m_mode = plan.settings.mode;
    m_tx = std::move(plan.tx);
    m_picture = &picture;
    m_origin = origin;

    // A picture being received is ended as Stop ends it, so it is kept.
    auto& rx = m_window.receiver();
    if (rx.state() != fax::ReceptionState::Waiting) {
        rx.setButton(fax::FaxButton::Stop);
        m_window.m_fax->stopButton(true);
        m_window.m_fax->waitForSave();
    }

    m_host.setTransmitting(true);
    m_window.setTransmitControlsEnabled(false);
    if (m_window.m_tools)
        m_window.m_tools->slantbutton()->setEnabled(false);
    m_window.m_timer1->stop();
    // The spectrum is closed through its own button handler and remembered, so end() can reopen it
    // the same way.
    m_spectrumWasOpen = m_window.m_spectrum != nullptr;
    if (m_spectrumWasOpen) {
        m_window.m_spectrumButton->setChecked(false);
        m_window.SpectrumButtonClick();
    }
    m_window.m_spectrumButton->setEnabled(false);
    // m_running is set before the session starts, so the failure paths below go through end() and
    // restore everything switched off above.
    m_running = true;

    m_session.emplace(path, *station.log);
    if (!m_session->begin(picture.fileName().toStdString(), m_mode.name.view(), m_mode.demodulator)) {
        m_host.dialogs().warning(&m_window, "Tellur32", signal::kInterfaceNotReadyText);
        end(false);
        return;
    }
    // Each run gets a new generation number. A thread end queued from an earlier run carries an
    // old number and is ignored in threadEnded.
    const int generation = ++m_generation;
    const bool started = m_session->run(
        fax::transmitJob(*m_tx, soundcard), station.config.transmitThreadPriority(),
        queuedOnto<bool>(this, [this, generation](bool terminated) { threadEnded(generation, terminated); }));
    if (!started) {
        m_host.dialogs().warning(&m_window, "Tellur32", signal::kInterfaceNotReadyText);
        end(false);
        return;
    }
    picture.setTransmitting(true);
    showProgress();
    m_progressTimer->start();
}

void FaxTransmission::abortTransmission()
{
    if (!m_running || !m_tx || m_tx->done())
        return;
    m_tx->abort();
    // The thread jumps to the stop tone at its next line; the window shows it at once.
    const QString status = "Transmitting stop signal";
    // The gauge is shown at 0 of the start lines while the stop signal goes out.
    if (m_picture)
        m_picture->setTransmitProgress(0, m_tx->startLines(), status);
    Q_EMIT statusChanged(status);
}

void FaxTransmission::showProgress()
{
    if (!m_tx)
        return;
    const QString status = QString::fromStdString(m_tx->status());
    if (m_picture)
        m_picture->setTransmitProgress(m_tx->lineCounter(), m_tx->gaugeMaximum(), status);
    Q_EMIT statusChanged(status);
}

void FaxTransmission::threadEnded(int generation, bool terminated)
{
    if (generation == m_generation && m_running)
        end(terminated);
}

void FaxTransmission::end(bool terminated)
{
    StationContext& station = m_host.station();
    // The thread's end may still be queued (a close ended the transmission directly); the set-up
    // of the receive mode serves events, and that end must not come back in here.
    ++m_generation;
    m_progressTimer->stop();
    // A closing window gets ModeOff, leaving the interface off for the window to handle; otherwise
    // the transmitted mode's demodulator takes over.
    const int receiveMode = m_closing ? ModeOff : m_mode.demodulator;
    // sent is true only when the transmitter ran to its end.
    const bool sent = m_tx && m_tx->done();
    // Taken out first: a close served during the play-out wait comes back in here.
    std::optional<signal::TransmitSession> session = std::move(m_session);
    m_session.reset();
    if (session) {
        // The windows stay alive while the soundcard plays out; the timers keep still.
        ModalPause pause(station);
        // The play-out wait keeps serving events in slices of up to 20 ms. That is why re-entry is
        // guarded by the generation bump above and by taking the session out first.
        session->end(receiveMode, terminated || m_closing, sent,
                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
    m_host.setTransmitting(false);
    if (m_picture)
        m_picture->setTransmitting(false);
    m_tx.reset();
    m_running = false;
    station.flags.serialWatchdog = -100;
    m_host.endScheduledEvent();
    if (!m_closing) {
        // Reception starts afresh from the new ring: timing as the mode says, state waiting.
        auto& rx = m_window.receiver();
        rx.setLpm(rx.lpm(), true);
        m_window.m_spectrumButton->setEnabled(true);
        m_window.setTransmitControlsEnabled(true);
        if (m_window.m_tools)
            m_window.m_tools->slantbutton()->setEnabled(true);
        if (m_spectrumWasOpen) {
            m_window.m_spectrumButton->setChecked(true);
            m_window.SpectrumButtonClick();
        }
        m_window.m_timer1->start();
    }
    Q_EMIT finished();
    // A transmission started from the command line closes the program once it ends, whether or not
    // it succeeded.
    if (m_origin == Origin::CommandLine)
        m_host.closeProgram();
}

void FaxTransmission::windowClosing()
{
    // m_closing is set even when idle, so any later start is refused.
    m_closing = true;
    if (!m_running)
        return;
    // The thread is terminated rather than waited for, and end(true) restores state at once; its
    // queued end is then dropped by the generation bump.
    m_host.devices().transmitPath().terminateThread();
    end(true);
}

} // namespace tellur::ui
