// TFAXRXWin: the receive window of the FAX modes. Chooses the FAX mode row, requests its
// operating mode, drives the FAX station from Timer1 and shows the growing picture at the
// chosen zoom, following the newest line. The interface (soundcard or serial device) is set up
// through the station's devices and mode switch. The window adds to the station only its
// display and the station clock; saving, printing, movies, palettes and masks are the station's.
// GUI thread; the main window owns it (Qt parent) and closes it on a type change.
#pragma once

#include "fax/fax_session.h"
#include "fax/ui/fax_movie.h"
#include "fax/ui/fax_open_pics.h"
#include "fax/ui/fax_tools.h"
#include "signal/ui/spectrum_win.h"
#include "signal/ui/waterfall_win.h"
#include "ui/myform.h"
#include "ui/receive_window.h"
#include "ui/recording_feedback.h"

#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QMenu;
class QMenuBar;
class QScrollArea;
class QTimer;
class QToolButton;

namespace tellur::ui {

class ReceiveWindowHost;
class StationReceiveDevices;
struct StationContext;
class FaxImage;
class FaxTransmission;

class TFAXRXWin : public ReceiveWindow, private fax::FaxStationSink {
    Q_OBJECT
public:
    explicit TFAXRXWin(ReceiveWindowHost& host);
    ~TFAXRXWin() override;

    // Window operations by name.
    void FAX_Transmission_ModeChange(int row);
    void Timer1Timer();
    void Timer2Timer();
    void StartButtonClick();
    void StopButtonClick();
    void AutoButtonClick();
    void SpinButton1DownClick();
    void SpinButton1UpClick();
    void IOCSpinDownClick();
    void SpectrumButtonClick();
    void ToolbuttonClick();
    void zoomChange(int index);
    void SlantbuttonClick();
    void OpenButtonClick();
    TFAXOpenPics* receivedPictures() const { return m_openPics; }

    // "Dec&ode from wave file": asks for the file and plays it into the soundcard's demodulator.
    void decodeWaveFile();
    void abortPlayback();
    bool playbackRunning() const;

    void periodicHook() override {}
    void arrangeHook() override;
    bool suspendForConfiguration() override;
    void resumeWithConfiguration() override;

    FaxTransmission& transmission() { return *m_transmission; }

    fax::FaxReceiver& receiver() { return m_fax->receiver(); }
    fax::FaxStation& station() { return *m_fax; }
    int currentRow() const { return m_row; }
    float zoom() const { return m_z; }
    TFAXToolWin* tools() const { return m_tools; }
    TSpectrum* spectrum() const { return m_spectrum; }
    TWaterfall* waterfall() const { return m_waterfall; }
    // The last picture file the save thread wrote.
    std::filesystem::path lastSavedFile() const { return m_fax->lastSavedFile(); }
    // "Save picture...": asks for the file and writes the picture to it.
    void saveDialog();
    QWidget* image() const;

Q_SIGNALS:
    void pictureSaved(const QString& file);
    // The picture under way belongs to this movie (its format code); empty when it does not.
    void automovieLabelChanged(const QString& movie);

protected:
    void closeWindow() override;

private:
    friend class FaxImage;
    friend class FaxTransmission;

    // FaxStationSink
    void stateChanged(fax::ReceptionState s) override;
    void headerTextChanged(const std::string& text) override;
    void iocChanged(int ioc) override;
    void lpmChanged(int lpm) override;
    void squelchValue(int v) override;
    void slantButtonEnabled(bool on) override;
    void shiftingAllowedChanged(bool on) override;
    void scrollToStartEdge() override;
    void rowStored(int row, int lineCountBefore) override;
    void pictureCleared() override;
    void paletteChanged() override;
    void automovieChanged(bool on, const std::string& formatCode) override;
    bool slantMeasuring() override { return m_slantMeasuring; }
    void findingsChanged(const fax::EnhancedFaxFindings& f) override;
    void saveFinished(const fax::FaxSaveResult& result, const fax::FinishedPicture& picture) override;
    void movieAppending(const std::filesystem::path& movie) override;
    void movieAppended(const std::filesystem::path& movie, bool ok) override;
    void commandStarted(const pictures::ExternalCommand& command, bool ok) override;

    void buildControls();
    void buildMenus();
    void fillTypeMenu();
    fax::FaxInput faxInput() const;
    void enableSaveButton();
    void pressButton(fax::FaxButton b);
    void syncButtons();
    void updateCursor();
    void copyPictureToView();
    void sizeToZoom(bool zoomChanged);
    void ScrolltimerTimer();
    void imageDoubleClick(QPoint pos);
    void imageMousePress(QPoint pos);
    void imageMouseMove(QPoint pos);
    void finishSlant(bool ok, float slant);
    // The first paint's starting points: switch T, the scheduler's transmission or APT off.
    void startingPoints();
    // The controls that would change the mode under a running transmission.
    void setTransmitControlsEnabled(bool on);

    std::unique_ptr<TextMaskRenderer> m_text;
    std::unique_ptr<pictures::PicturePrinter> m_printer;
    std::unique_ptr<pictures::CommandStarter> m_commands;
    std::unique_ptr<StationReceiveDevices> m_devices;
    std::unique_ptr<fax::FaxSession> m_session;
    std::unique_ptr<RecordingFeedback> m_recording;
    fax::FaxStation* m_fax = nullptr; // the session's

    int m_row = 0;
    int m_zoomIndex = 7;
    float m_z = 1.0f;
    bool m_fitMode = false;
    bool m_firstTick = true;
    bool m_filePlaying = false;   // a wave file played at the last tick
    bool m_startedByHand = false; // the picture under way came from the Start button
    bool m_busy = false;
    fax::FaxModeRecord m_rowBeforeConfiguration; // the row as the configuration dialog found it
    bool m_shifting = false;
    std::optional<int> m_scrollRequest;

    bool m_slantMeasuring = false;
    bool m_slantFirstTaken = false;
    QPoint m_slantFirst;
    QPoint m_slantEnd;

    QImage m_view; // what the screen shows: a copy of the picture's rows, Indexed8

    // Controls.
    QMenu* m_faxMenu = nullptr;
    QMenu* m_typeMenu = nullptr;
    QMenu* m_lpmMenu = nullptr;
    QMenu* m_iocMenu = nullptr;
    QActionGroup* m_typeGroup = nullptr;
    QActionGroup* m_lpmGroup = nullptr;
    QActionGroup* m_buttonGroup = nullptr;
    QAction* m_run1 = nullptr;
    QAction* m_auto1 = nullptr;
    QAction* m_stop1 = nullptr;
    QAction* m_spectrum1 = nullptr;
    QWidget* m_childMousePalette = nullptr;
    QToolButton* m_startButton = nullptr;
    QToolButton* m_autoButton = nullptr;
    QToolButton* m_stopButton = nullptr;
    QComboBox* m_modeCombo = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QComboBox* m_zoom = nullptr;
    QLabel* m_lpmDisp = nullptr;
    QLabel* m_iocDisp = nullptr;
    QToolButton* m_iocSpin = nullptr;
    QToolButton* m_spectrumButton = nullptr;
    QToolButton* m_waterfallButton = nullptr;
    QToolButton* m_toolbutton = nullptr;
    QToolButton* m_openButton = nullptr;
    QToolButton* m_saveButton = nullptr;
    QToolButton* m_fullViewButton = nullptr;
    QToolButton* m_fitButton = nullptr;
    QWidget* m_toolRow = nullptr;
    QScrollArea* m_scrollBox = nullptr;
    FaxImage* m_image = nullptr;
    QWidget* m_statusPanel = nullptr;
    QLabel* m_modeDisp = nullptr;
    QLabel* m_panel3 = nullptr;
    // Enhanced reception: what it found, and the measured rate error offered as the correction.
    QLabel* m_foundDisp = nullptr;
    QPushButton* m_storeRateButton = nullptr;
    std::optional<double> m_measuredRateError;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;
    QTimer* m_scrolltimer = nullptr;
    QPointer<TFAXToolWin> m_tools;
    QPointer<TZoomwindow> m_zoomWin;
    QPointer<TSpectrum> m_spectrum;
    QPointer<TWaterfall> m_waterfall;
    QPointer<TSlantwindow> m_slantWin;
    QPointer<TFAXOpenPics> m_openPics;
    // A movie window that let go of its movie for an automovie append, to be opened again.
    std::optional<TFAXMovie::Placement> m_reopenMovie;
    FaxTransmission* m_transmission = nullptr;
};

// Shown when a wave file is to be decoded without a receive window that plays one.
inline const QString kWaveNeedsSoundcard = "Choose \"FAX\" with the Sound Card interface to decode a wave file.";

} // namespace tellur::ui
