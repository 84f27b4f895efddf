// The FAX-RX window's transmitter: takes a picture window's picture through the station's
// transmit path in the window's FAX mode and drum speed, shows the progress in the picture
// window and the receive window, and restores reception afterwards. Started by a picture
// window's "TX!", by the command line's switch T and by a date-scheduler event.
//
// GUI thread; owned by TFAXRXWin. The code stream itself runs on the transmit path's thread.
#pragma once

#include "fax/fax_transmitter.h"
#include "fax/ui/fax_bild.h"
#include "settings/fax_mode_table.h"
#include "signal/transmit_session.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QTimer;

namespace tellur::ui {

class ReceiveWindowHost;
class TFAXRXWin;

class FaxTransmission final : public QObject, public FaxPictureTransmitter {
    Q_OBJECT
public:
    enum class Origin { PictureWindow, CommandLine, Scheduler };

    FaxTransmission(TFAXRXWin& window, ReceiveWindowHost& host);
    ~FaxTransmission() override;

    void transmitPicture(TFAXBild& picture) override;
    void abortTransmission() override;

    // The starting points of the command line and the date scheduler: an existing file opens in a
    // picture window and is transmitted; a missing one is logged (and ends the scheduler's event).
    bool transmitFile(const QString& file, Origin origin);

    bool running() const { return m_running; }
    const fax::FaxTransmitter* transmitter() const { return m_tx.get(); }
    TFAXBild* pictureWindow() const { return m_picture; }
    // The receive window closes: a running transmission stops at once and the interface is left
    // for the window to switch off.
    void windowClosing();

Q_SIGNALS:
    void statusChanged(const QString& status);
    void finished();

private:
    void start(TFAXBild& picture, Origin origin);
    void threadEnded(int generation, bool terminated);
    void end(bool terminated);
    void showProgress();

    TFAXRXWin& m_window;
    ReceiveWindowHost& m_host;
    QPointer<TFAXBild> m_picture;
    std::unique_ptr<fax::FaxTransmitter> m_tx;
    std::optional<signal::TransmitSession> m_session; // from start to end
    fax::FaxModeRecord m_mode;
    Origin m_origin = Origin::PictureWindow;
    bool m_running = false;
    bool m_spectrumWasOpen = false;
    bool m_closing = false;
    int m_generation = 0;
    QTimer* m_progressTimer = nullptr;
};

} // namespace tellur::ui
