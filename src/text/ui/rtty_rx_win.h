// TRTTYRXWin: the receive window of the text modes (RTTY and NAVTEX). Chooses the RTTY mode row,
// requests its operating mode, programs the soundcard demodulator or the PTC-II, drives the text
// station from Timer1 and shows the text pane; saves and prints the received text and opens the
// message viewer and the spectrum window. The text station owns decoding, framing, the message
// store and the capture file.
// GUI thread; the main window owns it (Qt parent) and closes it on a type change.
#pragma once

#include "signal/serial_watchdog.h"
#include "signal/ui/spectrum_win.h"
#include "signal/ui/waterfall_win.h"
#include "text/text_session.h"
#include "text/ui/rtty_text.h"
#include "ui/myform.h"
#include "ui/receive_window.h"
#include "ui/recording_feedback.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPrinter;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;

namespace tellur::ui {

class ReceiveWindowHost;
struct StationContext;

// Runs one text-writing job on its own thread; the done callback gets the job's result on the
// GUI thread. The lines to write are copied before the thread starts.
class TextWriterThread {
public:
    TextWriterThread(std::function<bool()> job, QObject* context, std::function<void(bool)> done);
    virtual ~TextWriterThread();
    bool finished() const { return m_finished; }

private:
    std::atomic<bool> m_finished{false};
    std::jthread m_thread;
};

// "Save text": the lines go to the file the save dialog gave.
class Tsavedialogthread final : public TextWriterThread {
public:
    Tsavedialogthread(QString file, QStringList lines, QObject* context, std::function<void(bool)> done);
};

// Prints a heading and text lines as one document; true when the printer accepted it.
bool printTextDocument(QPrinter& printer, const QString& jobTitle, const QString& heading, const QStringList& lines);

class StationReceiveDevices;

class TRTTYRXWin : public ReceiveWindow, private text::TextSessionListener {
    Q_OBJECT
public:
    static constexpr int kWatchdogTicks = signal::kWatchdogRtty;

    explicit TRTTYRXWin(ReceiveWindowHost& host);
    ~TRTTYRXWin() override;

    // Window operations by name.
    void RTTY_Transmission_ModeChange(int row);
    void Timer1Timer();
    void Timer2Timer();
    void RevButtonClick();
    void AFCButtonClick();
    void RecogniseButtonClick();
    void BaudSpin(bool up);
    void ShiftSpin(bool up);
    void SpectrumButtonClick();
    void OpenButtonClick();
    void SaveButtonClick();
    void PrintClick();
    void ClearClick();
    bool suspendForConfiguration() override;
    void resumeWithConfiguration() override;

    // "Dec&ode from wave file": plays a recording into the soundcard's demodulator.
    void decodeWaveFile();
    void abortPlayback();

    // Print dialog: fills in the printer and answers whether to print. Tests print to PDF.
    void setPrintDialog(std::function<bool(QPrinter&)> dialog) { m_printDialog = std::move(dialog); }
    bool saveOrPrintRunning() const { return m_saveThread != nullptr || m_printing || m_saveDialog; }
    void waitForSave();

    text::TextStation& textStation() { return m_session->station(); }
    int currentRow() const { return int(m_session->row()); }
    TRTTYText* viewer() const { return m_viewer; }
    TSpectrum* spectrum() const { return m_spectrum; }
    TWaterfall* waterfall() const { return m_waterfall; }
    QPlainTextEdit* pane() const { return m_rxWindow; }
    QToolButton* fullViewButton() const { return m_fullViewButton; }

Q_SIGNALS:
    void textSaved(const QString& file);
    void messageStored(const QString& id);

protected:
    void closeWindow() override;
    void hideEvent(QHideEvent* e) override;

private:
    void messageFramed(const text::FramedMessage& message, int quality, bool stored) override;
    void textShown(const std::string& shown) override;

    void buildControls();
    void buildMenus();
    void showText(const std::string& shown);
    void refreshStatus();
    // The controls show a setting; the session has applied it.
    void showTuning(const text::RttyTuning& tuning);
    void tuningApplied();
    void applyFromControls();
    void endScrollBack();
    // The spectrum window's "Mark" and "Space" ticks where the demodulator puts them.
    void showMarkSpaceScale();
    void WaterfallButtonClick();
    // The waterfall's mark and space where the decoder listens.
    void showWaterfallMarks();
    // Tunes the decoder's centre as the user chose, and keeps it for the rows of this type.
    void tuneTo(int hz);
    void applyTunedCentre();
    bool atBottom() const;
    QStringList selectedOrAllLines() const;
    QString templateName() const;
    bool ptc() const;
    // The main window's volume slider, which sets the soundcard's input volume.
    QSlider* volumeSlider() const;

    std::unique_ptr<StationReceiveDevices> m_devices;
    std::unique_ptr<text::TextSession> m_session;
    std::unique_ptr<RecordingFeedback> m_recording;
    text::ScrollBack m_scrollBack;
    int m_scrollTicks = 0;
    bool m_busy = false;
    text::RttyModeRecord m_rowBeforeConfiguration; // the row as the configuration dialog found it
    bool m_mouseDragging = false;
    std::unique_ptr<TextWriterThread> m_saveThread;
    bool m_printing = false;
    bool m_saveDialog = false;
    std::function<bool(QPrinter&)> m_printDialog;

    QMenu* m_typeMenu = nullptr;
    QActionGroup* m_typeGroup = nullptr;
    QAction* m_spectrum1 = nullptr;
    QWidget* m_toolBar = nullptr;
    QComboBox* m_modeCombo = nullptr;
    QToolButton* m_spectrumButton = nullptr;
    QToolButton* m_waterfallButton = nullptr;
    QToolButton* m_openButton = nullptr;
    QToolButton* m_saveButton = nullptr;
    QToolButton* m_folderButton = nullptr;
    QToolButton* m_fullViewButton = nullptr;
    QToolButton* m_revButton = nullptr;
    QToolButton* m_afcButton = nullptr;
    QToolButton* m_recogniseButton = nullptr; // enhanced Baudot: recognise speed and shift
    QLabel* m_afcLabel = nullptr;
    QSpinBox* m_centerEdit = nullptr;
    QLineEdit* m_baudEdit = nullptr;
    QLineEdit* m_shiftEdit = nullptr;
    QList<QToolButton*> m_spins;
    QPlainTextEdit* m_rxWindow = nullptr;
    QLabel* m_modeDisp = nullptr;
    QLabel* m_foundDisp = nullptr; // enhanced Baudot: offset and polarity found, speed and shift
    QLabel* m_panel3 = nullptr;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;
    QPointer<TSpectrum> m_spectrum;
    QPointer<TWaterfall> m_waterfall;
    QPointer<TRTTYText> m_viewer;
};

} // namespace tellur::ui
