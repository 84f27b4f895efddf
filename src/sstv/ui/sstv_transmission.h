// The SSTV-RX window's transmitter: sends an editor's picture, a Morse text or a tone burst
// through the station's transmit path (mode 6, keying, the soundcard's tone output or the serial
// interface) and brings reception back afterwards. A picture gets the identification header of
// the tool window's choice while it is sent, and the editor shows the progress; "TX?" waits until
// the picture being received has ended. Started by "TX!", "TX?", the catalog, the repeater and
// beacon, the command line's switch T and the date scheduler.
//
// GUI thread; owned by TSSTVRXWin. The code stream runs on the transmit path's thread; its
// progress comes back through atomics that a timer reads.
#pragma once

#include "signal/transmit_session.h"
#include "sstv/sstv_transmitter.h"
#include "sstv/ui/bild_win.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>

class QTimer;

namespace tellur::ui {

class ReceiveWindowHost;
class TSSTVRXWin;

class SstvTransmission final : public QObject {
    Q_OBJECT
public:
    enum class Origin { Window, CommandLine, Scheduler, Repeater };

    struct PictureRequest {
        bool afterRx = false;
        bool with1750 = false;
        int row = -1; // -1: the window's transmit mode
        // The repeater's transmissions: no header, and the Morse identification with its sign.
        std::optional<sstv::IdentificationChoice> identification;
        bool repeatOrBeacon = false;
        char identificationChar = 'K';
        Origin origin = Origin::Window;
    };

    SstvTransmission(TSSTVRXWin& window, ReceiveWindowHost& host);
    ~SstvTransmission() override;

    // False when nothing was started (a transmission runs, no call sign, ...).
    bool transmitPicture(TBild& editor, const PictureRequest& request);
    bool transmitMorse(const std::string& text, int speed = 100);
    bool toneBurst(int hz, int seconds);
    // The command line's and the scheduler's file: opened in an editor and sent at once (row -1:
    // in the window's transmit mode); a file that cannot be loaded is logged. A scheduler's
    // event ends when its picture cannot go or has gone.
    bool transmitFile(const QString& file, Origin origin, int row = -1);
    void abort();

    bool running() const { return m_state != State::Idle; }
    bool waitingForReception() const { return m_state == State::WaitingForRx; }
    bool pictureTransmission() const { return running() && m_kind == Kind::Picture; }
    TBild* editor() const { return m_editor; }
    int rowsSent() const { return m_rowsSent.load(); }
    int rowsToSend() const;
    // TXSlider (0..256): rows to send = round(height x position / 256), at least 16; returns
    // the position the slider must take (moved back when it asked for fewer).
    int setSliderPosition(int position);
    // The receive window closes: a running transmission stops at once.
    void windowClosing();

Q_SIGNALS:
    void started(bool picture);
    void progress(int rowsSent, int rowsToSend);
    // pictureSent: every line went out (not aborted).
    void finished(bool pictureSent, bool aborted);

private:
    enum class State { Idle, WaitingForRx, Sending };
    enum class Kind { Picture, Codes, Burst };

    // The session's begin; file and mode name the picture in the log (empty: Morse, a burst).
    bool begin(std::string_view file, std::string_view modeName, bool switchMode);
    bool sendWithoutPicture();
    bool run();
    void waitForReception();
    void threadEnded(int generation, bool terminated);
    void end(bool aborted);
    void showProgress();
    sstv::SstvTxSettings txSettings() const;
    void endScheduledEvent();

    TSSTVRXWin& m_window;
    ReceiveWindowHost& m_host;
    State m_state = State::Idle;
    Kind m_kind = Kind::Picture;
    Origin m_origin = Origin::Window;
    QPointer<TBild> m_editor;
    std::unique_ptr<sstv::SstvCodeStream> m_stream;
    std::unique_ptr<sstv::SstvTransmitter> m_tx;
    std::optional<signal::TransmitSession> m_session; // from begin to end
    int m_burstHz = 0;
    int m_burstSeconds = 0;
    std::atomic<int> m_rowsSent{0};
    std::atomic<bool> m_abort{false};
    bool m_pictureSent = false;
    bool m_closing = false;
    int m_generation = 0;
    QTimer* m_progressTimer = nullptr;
    QTimer* m_waitTimer = nullptr;
};

} // namespace tellur::ui
