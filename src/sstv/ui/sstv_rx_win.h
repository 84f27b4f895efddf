// TSSTVRXWin: the receive window of SSTV (operating mode 5). Timer1 drives the SSTV station
// (receiver, "Last Received", the command after picture RX); the window paints the growing
// picture, shows the mode, the missing-sync gauge and the resolution, and carries the transmit
// mode list and menu, the QRM controls and the catalog, spectrum, scope and tool windows.
// GUI thread; the main window owns it (Qt parent) and closes it on a type change.
#pragma once

#include "fax/ui/fax_tools.h"
#include "platform/qt_text_mask.h"
#include "signal/ui/spectrum_win.h"
#include "signal/ui/waterfall_win.h"
#include "sstv/repeater.h"
#include "sstv/sstv_session.h"
#include "sstv/sstv_transmitter.h"
#include "sstv/ui/bild_win.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/sstv_editors.h"
#include "ui/myform.h"
#include "ui/receive_window.h"
#include "ui/recording_feedback.h"

#include <QImage>
#include <QPointer>

#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSlider;
class QTimer;
class QToolButton;

namespace tellur::ui {

class ReceiveWindowHost;
struct StationContext;
class SstvImage;
class SstvTransmission;

// The SSTV tool window's switches that reception reads, and its slant button.
class TSSTVToolWin : public TMyform {
    Q_OBJECT
public:
    explicit TSSTVToolWin(StationContext& station, QWidget* parent = nullptr);
    QToolButton* timestampButton() const { return m_timestamp; }
    QToolButton* autoClipButton() const { return m_autoClip; }
    QToolButton* slantbutton() const { return m_slant; }
    // "select type of identification", kept in the station configuration.
    QComboBox* justcall() const { return m_justcall; }
    sstv::IdentificationChoice identification() const;

Q_SIGNALS:
    void settingsChanged();
    void slantRequested();
    // "1750", "1200", "1500", "1900", "2300": three seconds of that tone; 0: the tone asked for.
    void burstRequested(int hz);

private:
    QToolButton* m_timestamp;
    QToolButton* m_autoClip;
    QToolButton* m_slant;
    QComboBox* m_justcall;
};

class StationReceiveDevices;

class TSSTVRXWin : public ReceiveWindow, private sstv::SstvStationSink, private sstv::RepeaterHost {
    Q_OBJECT
public:
    explicit TSSTVRXWin(ReceiveWindowHost& host);
    ~TSSTVRXWin() override;

    // Window operations by name.
    void SSTV_Transmission_ModeChange(int index);
    void Timer1Timer();
    void QRMButtonClick();
    void StartButtonClick();
    void ResetButtonClick();
    void ShiftrightbuttonClick();
    void ShiftleftbuttonClick();
    void ClicktosetsynclinesClick();
    void ClicktosetsynclinesDblClick();
    void SpectrumButtonClick();
    void ScopebuttonClick();
    void CatalogButtonClick();
    void ToolbuttonClick();
    void clearWindow();
    void addToLastReceived();
    void copyRxPicture();
    void copyRxPictureAndOpen();
    void SlantbuttonClick();
    // The caption buttons: 0 shows this window alone, 1 sizes the picture 1:1, 2 maximises.
    void captionButton1Click();
    void captionButton2Click();

    // The picture editor windows; the catalog opens pictures into them. The window installs
    // its own editors' desk; tests may put others in its place.
    void setEditors(SstvEditors* editors);
    SstvEditorDesk* editorDesk() const { return m_desk; }
    int transmitMode() const { return m_txMode; }

    // Transmission: "TX!", "TX?", "Abort TX", the TXSlider; tone bursts of the tool window.
    void TXButtonClick();
    void TXAfterButtonClick();
    void TXAbortbuttonClick();
    void TXSliderChange(int position);
    void toneBurst(int hz, int seconds);
    // The tool window's own burst: "Transmit a tone burst" asks for "frequency,seconds".
    void customToneBurst();
    SstvTransmission* transmission() const { return m_transmission; }
    sstv::Repeater& repeater() { return *m_repeater; }
    // The main tick's periodic hook: the repeater and beacon.
    void periodicHook() override;

    // "Dec&ode from wave file": asks for the file and plays it into the soundcard's demodulator.
    void decodeWaveFile();
    void abortPlayback();
    bool playbackRunning() const;

    void arrangeHook() override;
    bool suspendForConfiguration() override;
    void resumeWithConfiguration() override;

    sstv::SstvStation& sstvStation() { return m_session->station(); }
    TCatalog* catalogWindow() const { return m_catalog; }
    TSpectrum* spectrum() const { return m_spectrum; }
    TWaterfall* waterfall() const { return m_waterfall; }
    TScope* scope() const { return m_scope; }
    TSSTVToolWin* tools() const { return m_tools; }
    QWidget* image() const;
    const QImage& view() const { return m_view; }
    bool slantMeasuring() const { return m_slantMeasuring; }
    TSlantwindow* slantWindow() const { return m_slantWin; }
    // A click on the picture at a point of the paint box (the slant measurement's points).
    void imageClick(QPoint at);
    void imageMove(QPoint at);

Q_SIGNALS:
    void pictureStoredAs(const QString& file);

protected:
    void closeWindow() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class SstvImage;
    friend class SstvTransmission;

    // SstvStationSink
    void modeDisplayChanged(std::int32_t mode) override;
    void syncFrequency(int value) override;
    void rowsChanged(int first, int end) override;
    void lineDecoded(std::int32_t position, std::int32_t items, bool synced) override;
    void failbarChanged(int value, int maximum, bool red) override;
    void pictureStarted(int row) override;
    void pictureEnded(bool saved, int row, int rows) override;
    bool catalogBusy() override { return false; }
    void pictureStored(const std::filesystem::path& file, int row, int rows) override;

    // RepeaterHost
    bool receiverWaiting() const override;
    bool catalogBusy() const override { return false; }
    bool transmissionRunning() const override;
    std::int32_t toneCounter() const override;
    void setToneCounter(std::int32_t value) override;
    void setActivationPending(bool on) override;
    int beaconPageCount() const override;
    std::filesystem::path beaconPageFile(int index) const override;
    void setTransmitMode(int row) override { SSTV_Transmission_ModeChange(row); }
    void sendMorse(const std::string& text) override;
    bool openPicture(const sstv::RepeaterTransmission& job) override;
    void transmitPicture(const sstv::RepeaterTransmission& job) override;
    void closeRepeatWindow() override { closeRepeaterEditor(); }
    void closeBeaconWindow() override { closeRepeaterEditor(); }
    void closeRepeaterEditor();
    std::int64_t nowMs() const;
    void showRepeaterPanel(const sstv::RepeaterPanel& panel);

    // The transmission's side of the window.
    void setTransmitControlsEnabled(bool on);
    void updateTransmitButtons();
    void showTransmitting(bool picture, int rows);
    void receptionAfterTransmission();
    void startingPoints();

    void buildControls();
    void buildMenus();
    void copyRowsToView(int first, int end);
    void setShiftButtonsVisible(bool on);
    void updateResolution();
    void keepAspect();
    void finishSlant(bool ok, float slant);
    void updatePictureMenu();
    sstv::SstvStationSettings stationSettings() const;

    platform::QtTextMaskRenderer m_text;
    // A repeated picture without a start time of its own is filed under now.
    sstv::CivilTime stationClock() const;
    std::unique_ptr<StationReceiveDevices> m_devices;
    std::unique_ptr<pictures::CommandStarter> m_commands;
    std::unique_ptr<sstv::SstvSession> m_session;
    std::unique_ptr<RecordingFeedback> m_recording;
    int m_txMode = sstv::kMartin1Row;
    bool m_busy = false;
    bool m_slantMeasuring = false;
    bool m_slantFirstTaken = false;
    bool m_keepingAspect = false;
    QPoint m_slantFirst;
    QPoint m_slantEnd;
    SstvEditors* m_editors = nullptr;
    QImage m_view; // the received picture as the screen shows it

    QMenu* m_txModeMenu = nullptr;
    QActionGroup* m_txModeGroup = nullptr;
    QMenu* m_popup = nullptr;
    QMenu* m_pictureMenu = nullptr;
    QAction* m_copyEditor = nullptr;
    QAction* m_saveEditor = nullptr;
    QAction* m_printEditor = nullptr;
    QAction* m_stack = nullptr;
    QWidget* m_statusPanel = nullptr;
    QToolButton* m_caption0 = nullptr;
    QToolButton* m_caption1 = nullptr;
    QToolButton* m_caption2 = nullptr;
    QComboBox* m_txModeCombo = nullptr;
    QToolButton* m_qrmButton = nullptr;
    QToolButton* m_startButton = nullptr;
    QToolButton* m_resetButton = nullptr;
    QToolButton* m_shiftRight = nullptr;
    QToolButton* m_shiftLeft = nullptr;
    QAction* m_shiftRightAction = nullptr;
    QAction* m_shiftLeftAction = nullptr;
    QToolButton* m_autoRxToTx = nullptr;
    QToolButton* m_spectrumButton = nullptr;
    QToolButton* m_waterfallButton = nullptr;
    QToolButton* m_scopeButton = nullptr;
    QToolButton* m_catalogButton = nullptr;
    QToolButton* m_toolButton = nullptr;
    QProgressBar* m_failbar = nullptr;
    QLabel* m_syncLines = nullptr;
    QLabel* m_modeDisp = nullptr;
    QLabel* m_resolutionDisp = nullptr;
    SstvImage* m_image = nullptr;
    QTimer* m_timer1 = nullptr;
    QPointer<TCatalog> m_catalog;
    QPointer<TSpectrum> m_spectrum;
    QPointer<TWaterfall> m_waterfall;
    QPointer<TScope> m_scope;
    QPointer<TSSTVToolWin> m_tools;
    QPointer<TSlantwindow> m_slantWin;
    QPointer<SstvEditorDesk> m_desk;

    SstvTransmission* m_transmission = nullptr;
    bool m_transmitControls = true;
    bool m_firstTick = true;
    bool m_filePlaying = false; // a recording was playing at the last tick
    QToolButton* m_txButton = nullptr;
    QToolButton* m_txAfterButton = nullptr;
    QToolButton* m_txAbort = nullptr;
    QAction* m_txAbortToolAction = nullptr;
    QAction* m_transmitAction = nullptr;
    QAction* m_abortAction = nullptr;
    QWidget* m_txPanel = nullptr;
    QProgressBar* m_txGauge = nullptr;
    QLabel* m_txGaugeLabel = nullptr;
    QSlider* m_txSlider = nullptr;

    std::unique_ptr<sstv::Repeater> m_repeater;
    QWidget* m_repeaterPanel = nullptr;
    QLabel* m_repeaterLabel1 = nullptr;
    QLabel* m_repeaterLabel2 = nullptr;
    QPointer<TBild> m_repeaterEditor;
};

// The paint box's height for a width: three quarters of it, a little more for the wide modes.
int sstvPictureHeight(int width, int columns);

} // namespace tellur::ui
