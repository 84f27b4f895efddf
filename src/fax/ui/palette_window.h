// TPalettewindow: "Palette editor & other options" of a FAX picture window. Works on the 256
// colours of the picture (brightness and contrast per component, the "+"/"-" bump, curves, grey,
// default and inverted palettes, palette files) and on its pixels (histogram equalisation,
// stretch, denoise, NOAA colourisation), always through the picture window's ActivePicture.
// The arithmetic is the engine's PaletteEditorModel; this window keeps the 200 ms settle timers
// and draws the palette diagram.
//
// GUI thread; created hidden with every picture window and owned by it (Qt parent).
#pragma once

#include "fax/noaa_colour.h"
#include "fax/palette_editor.h"
#include "ui/myform.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace tellur::ui {

class ActivePicture;
class Dialogs;
struct StationContext;
class PaletteDiagram;

// "NOAA VIS+IR colorisation": the three balances and the gain. "&Go !" stores them in the
// configuration.
class TNoaacolwin : public QDialog {
    Q_OBJECT
public:
    TNoaacolwin(StationContext& station, QWidget* parent = nullptr);
    fax::NoaaColourSettings settings() const;
    void GoButtonClick();
    void DefaultButtonClick();

private:
    StationContext& m_station;
    QSlider* m_red = nullptr;
    QSlider* m_green = nullptr;
    QSlider* m_blue = nullptr;
    QComboBox* m_gain = nullptr;
};

class TPalettewindow : public TMyform {
    Q_OBJECT
public:
    TPalettewindow(StationContext& station, Dialogs& dialogs, ActivePicture& picture, QWidget* parent = nullptr);

    // Takes the picture's colours anew (opening, and after the picture window's Undo).
    void reset();
    const fax::PaletteEditorModel& model() const { return m_model; }
    // Whether an editor operation rewrote the picture's pixels since the file was loaded.
    bool pixelsChanged() const { return m_pixelsChanged; }

    // The NOAA dialog; tests answer it without a modal loop. nullopt: aborted.
    std::function<std::optional<fax::NoaaColourSettings>()> askNoaaSettings;

    // The current colours go into the picture and become the base of brightness and contrast;
    // every colour operation ends with it.
    void ApplyButtonClick();
    void RestoreButtonClick();
    void SelectAllButtonClick();
    void BrighterButtonClick();
    void DarkerButtonClick();
    void LinearButtonClick();
    void LogButtonClick();
    void ExpButtonClick();
    void GreyButtonClick();
    void DefaultButtonClick();
    void InvertButtonClick();
    void SavePaletteButtonClick();
    void LoadPaletteButtonClick();
    void HistogramButtonClick();
    void StretchButtonClick();
    void DenoiseButtonClick();
    void SortPalbuttonClick();
    // The settle timers (200 ms after the last change).
    void BrightnessTimerTimer();
    void StepTimerTimer();

Q_SIGNALS:
    // The colour picture of a NOAA colourisation was written next to its source.
    void colourPictureSaved(const QString& file);

private:
    void buildControls();
    void showColours();
    void rangeChanged();
    void componentChanged();
    void trackbarsMoved();
    void setBusy(bool on);
    // The modified-picture question before an operation rewrites pixels; false: abort.
    bool startPixelOperation();
    void pixelsRewritten();

    StationContext& m_station;
    Dialogs& m_dialogs;
    ActivePicture& m_picture;
    fax::PaletteEditorModel m_model;
    bool m_pixelsChanged = false;
    bool m_loading = false;

    PaletteDiagram* m_diagram = nullptr;
    QComboBox* m_paltyp = nullptr;
    QComboBox* m_modifier = nullptr;
    QSlider* m_position = nullptr;
    QSlider* m_bandwidth = nullptr;
    QLabel* m_rangeDisp = nullptr;
    QSlider* m_brightness = nullptr;
    QSlider* m_contrast = nullptr;
    QPushButton* m_sortPal = nullptr;
    QTimer* m_brightnessTimer = nullptr;
    QTimer* m_stepTimer = nullptr;
};

} // namespace tellur::ui
