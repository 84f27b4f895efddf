/*
 * Provides the palette editing for picture windows: a NOAA colorisation dialog, a diagram of the
 * palette and the palette editor window. The editor holds a PaletteEditorModel opened on the
 * active picture's colours. Sliders and buttons change the model, and showColours copies its
 * current palette into the picture and repaints it. Slider moves and +/- clicks wait for one of
 * two single-shot timers before their colours are applied. Histogram, stretch, denoise and NOAA
 * colorisation rewrite pixels rather than colours, so they may first reload the unmodified picture
 * and afterwards reopen the model on the picture's new colours.
 */
#include "fax/ui/palette_window.h"

#include "core/station_config.h"
#include "fax/palette_file.h"
#include "fax/ui/active_picture.h"
#include "storage/rgb_picture.h"
#include "ui/dialogs.h"
#include "ui/station_context.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tellur::ui {

namespace fs = std::filesystem;

namespace {

// The diagram plots component values divided by 4 (0..63) upward from the bottom row, which fits
// within this height.
constexpr int kDiagramHeight = 65;
// A brightness, contrast or +/- change is applied only after this many milliseconds pass without a
// further change, because each change restarts the single-shot timer.
constexpr int kSettleMs = 200;

QSlider* slider(QWidget* parent, const char* name, const char* hint, int lo, int hi)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setToolTip(hint);
    s->setRange(lo, hi);
    return s;
}

} // namespace

// --- NOAA VIS+IR colorisation ----------------------------------------------------------------

TNoaacolwin::TNoaacolwin(StationContext& station, QWidget* parent) : QDialog(parent), m_station(station)
{
    setObjectName("TNoaacolwin");
    setWindowTitle("NOAA VIS+IR colorisation");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_red = slider(this, "Redbalance", "Red: visible (right) or infrared (left)", 0, 255);
    m_green = slider(this, "Greenbalance", "Green: visible (right) or infrared (left)", 0, 255);
    m_blue = slider(this, "Bluebalance", "Blue: visible (right) or infrared (left)", 0, 255);
    m_gain = new QComboBox(this);
    m_gain->setObjectName("Gaincontrol");
    m_gain->addItems({"Histogram", "Stretch", "no change"});
    form->addRow("Red:", m_red);
    form->addRow("Green:", m_green);
    form->addRow("Blue:", m_blue);
    form->addRow("Gain:", m_gain);
    layout->addLayout(form);
    const auto& c = station.config;
    // Stored values are clamped to the slider range and to the three gain entries, so an
    // out-of-range configuration cannot select outside them.
    m_red->setValue(std::clamp(c.i32(cfg::kNoaaRedBalance), 0, 255));
    m_green->setValue(std::clamp(c.i32(cfg::kNoaaGreenBalance), 0, 255));
    m_blue->setValue(std::clamp(c.i32(cfg::kNoaaBlueBalance), 0, 255));
    m_gain->setCurrentIndex(std::clamp(c.i32(cfg::kNoaaGain), 0, 2));

    auto* buttons = new QHBoxLayout;
    auto* go = new QPushButton("&Go !", this);
    go->setObjectName("GoButton");
    go->setDefault(true);
    auto* abort = new QPushButton("Abort", this);
    abort->setObjectName("AbortButton");
    auto* standard = new QPushButton("Set &Default", this);
    standard->setObjectName("DefaultButton");
    buttons->addWidget(go);
    buttons->addWidget(abort);
    buttons->addStretch(1);
    buttons->addWidget(standard);
    layout->addLayout(buttons);
    connect(go, &QPushButton::clicked, this, &TNoaacolwin::GoButtonClick);
    connect(abort, &QPushButton::clicked, this, &QDialog::reject);
    connect(standard, &QPushButton::clicked, this, &TNoaacolwin::DefaultButtonClick);
}

fax::NoaaColourSettings TNoaacolwin::settings() const
{
    // The gain is cast from the combo index, so the order of the entries has to match the NoaaGain
    // values.
    return {m_red->value(), m_green->value(), m_blue->value(), fax::NoaaGain(m_gain->currentIndex())};
}

void TNoaacolwin::GoButtonClick()
{
    auto& c = m_station.config;
    // The choices are stored only on Go. Abort rejects and leaves the configuration untouched, and
    // Set Default changes only the controls.
    c.setI32(cfg::kNoaaRedBalance, m_red->value());
    c.setI32(cfg::kNoaaGreenBalance, m_green->value());
    c.setI32(cfg::kNoaaBlueBalance, m_blue->value());
    c.setI32(cfg::kNoaaGain, m_gain->currentIndex());
    accept();
}

void TNoaacolwin::DefaultButtonClick()
{
    const fax::NoaaColourSettings d;
    m_red->setValue(d.redBalance);
    m_green->setValue(d.greenBalance);
    m_blue->setValue(d.blueBalance);
    m_gain->setCurrentIndex(int(d.gain));
}

// --- the palette diagram -----------------------------------------------------------------------

// The range's entries left to right: grey ground, the selected region black with a white line at
// its centre, the red, green and blue curves and their mean in white.
class PaletteDiagram : public QWidget {
public:
    explicit PaletteDiagram(const fax::PaletteEditorModel& model, QWidget* parent) : QWidget(parent), m_model(model)
    {
        setObjectName("Palettedisplay");
        setFixedHeight(kDiagramHeight);
        setMinimumWidth(256);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        const auto b = fax::rangeBounds(m_model.range());
        const int entries = b.last - b.first + 1;
        // Each shown entry gets sx pixels: a 256-entry range at width 512 gives sx = 2, so entry
        // first+10 starts at x = 20.
        const double sx = double(width()) / double(entries);
        auto xOf = [&](int entry) { return (entry - b.first) * sx; };
        // The selection is clipped to the shown range; if it lies wholly outside, lo > hi and no
        // black region is drawn.
        const int lo = std::max(m_model.low(), b.first), hi = std::min(m_model.high(), b.last);
        if (lo <= hi)
            p.fillRect(QRectF(xOf(lo), 0, (hi - lo + 1) * sx, height()), Qt::black);
        if (m_model.centre() >= b.first && m_model.centre() <= b.last) {
            p.setPen(Qt::white);
            p.drawLine(QPointF(xOf(m_model.centre()), 0), QPointF(xOf(m_model.centre()), height()));
        }
        const auto& c = m_model.current();
        auto curve = [&](const QColor& colour, auto value) {
            QPolygonF line;
            // Curves sample every b.step-th entry and index the palette by absolute entry number,
            // not by offset within the range.
            for (int e = b.first; e <= b.last; e += b.step)
                line << QPointF(xOf(e), height() - 1 - value(c[std::size_t(e)]));
            p.setPen(colour);
            p.drawPolyline(line);
        };
        // The top 6 bits of each 8-bit component give 0..63, so 255 lands at y = height() - 1 -
        // 63.
        curve(Qt::red, [](std::uint32_t v) { return storage::colourRed(v) >> 2; });
        curve(Qt::green, [](std::uint32_t v) { return storage::colourGreen(v) >> 2; });
        curve(Qt::blue, [](std::uint32_t v) { return storage::colourBlue(v) >> 2; });
        // The mean uses the same scale, since the sum over 12 is the average over 4: white (255,
        // 255, 255) gives 765 / 12 = 63.
        curve(Qt::white, [](std::uint32_t v) {
            return (storage::colourRed(v) + storage::colourGreen(v) + storage::colourBlue(v)) / 12;
        });
    }

private:
    const fax::PaletteEditorModel& m_model;
};

// --- the palette editor ------------------------------------------------------------------------

TPalettewindow::TPalettewindow(StationContext& station, Dialogs& dialogs, ActivePicture& picture, QWidget* parent)
    : TMyform(parent, Qt::Tool), m_station(station), m_dialogs(dialogs), m_picture(picture)
{
    setObjectName("TPalettewindow");
    setWindowTitle("Palette editor & other options  -  " + QString::fromStdString(picture.pictureFile().string()));
    // The controls have to exist before reset, which sets their values from the opened model.
    buildControls();
    reset();
}

void TPalettewindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    m_diagram = new PaletteDiagram(m_model, this);
    layout->addWidget(m_diagram);

    auto* choice = new QHBoxLayout;
    m_paltyp = new QComboBox(this);
    m_paltyp->setObjectName("Paltyp");
    m_paltyp->setToolTip("Palette range");
    m_paltyp->addItems({"Normal", "Land", "Sea", "NOAA"});
    m_modifier = new QComboBox(this);
    m_modifier->setObjectName("Modifier");
    m_modifier->setToolTip("Modify");
    m_modifier->addItems({"All colors", "Red component", "Green component", "Blue component"});
    choice->addWidget(new QLabel("Palette range:", this));
    choice->addWidget(m_paltyp);
    choice->addWidget(new QLabel("Modify:", this));
    choice->addWidget(m_modifier);
    choice->addStretch(1);
    layout->addLayout(choice);

    auto* form = new QFormLayout;
    m_position = slider(this, "positionbar", "Centre of the selected range", 0, 255);
    m_bandwidth = slider(this, "Bandwidthbar", "Width of the selected range", 0, 128);
    m_rangeDisp = new QLabel(this);
    m_rangeDisp->setObjectName("Rangedisp");
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(m_bandwidth, 1);
    rangeRow->addWidget(m_rangeDisp);
    m_brightness = slider(this, "Brightnesscontrol", "Change brightness", -200, 200);
    m_contrast = slider(this, "Contrastcontrol", "Change contrast", -200, 200);
    form->addRow("Position:", m_position);
    form->addRow("Range:", rangeRow);
    form->addRow("Brightness:", m_brightness);
    form->addRow("Contrast:", m_contrast);
    layout->addLayout(form);

    auto* grid = new QGridLayout;
    int n = 0;
    auto button = [&](const char* name, const QString& text, const QString& hint, void (TPalettewindow::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, slot);
        // Buttons fill the grid four to a row in the order they are created, so the fifth one,
        // Linear, starts row 1.
        grid->addWidget(b, n / 4, n % 4);
        ++n;
        return b;
    };
    button("Brighterbutton", "+", "Brighter", &TPalettewindow::BrighterButtonClick);
    button("Darkerbutton", "-", "Darker", &TPalettewindow::DarkerButtonClick);
    button("Selallbutton", "Sel. all", "Select the whole range", &TPalettewindow::SelectAllButtonClick);
    button("Applybutton", "Apply", "Apply the palette to the picture", &TPalettewindow::ApplyButtonClick);
    button("Linearbutton", "Linear", "Linear ramp over the selected range", &TPalettewindow::LinearButtonClick);
    button("Logbutton", "Log.", "Logarithmic ramp over the selected range", &TPalettewindow::LogButtonClick);
    button("Expbutton", "Exp.", "Exponential ramp over the selected range", &TPalettewindow::ExpButtonClick);
    button("Greybutton", "R=G=B", "Reduce palette to gray levels", &TPalettewindow::GreyButtonClick);
    button("Defaultbutton", "Default", "Create default palette (B/W)", &TPalettewindow::DefaultButtonClick);
    button("Invertbutton", "Invert picture", "Invert picture", &TPalettewindow::InvertButtonClick);
    button("Restorebutton", "Restore original palette", "Restore original palette",
           &TPalettewindow::RestoreButtonClick);
    button("Savepalbutton", "Save palette", "Save palette", &TPalettewindow::SavePaletteButtonClick);
    button("Loadpalbutton", "Load palette", "Load palette", &TPalettewindow::LoadPaletteButtonClick);
    button("Histobutton", "Histogram equalization", "Histogram equalization", &TPalettewindow::HistogramButtonClick);
    button("Stretchbutton", "Stretch palette", "Stretch palette", &TPalettewindow::StretchButtonClick);
    button("Denoisebutton", "Denoise picture", "Denoise picture", &TPalettewindow::DenoiseButtonClick);
    m_sortPal =
        button("SortPalbutton", "NOAA colours", "NOAA picture colorisation", &TPalettewindow::SortPalbuttonClick);
    layout->addLayout(grid);

    m_brightnessTimer = new QTimer(this);
    m_brightnessTimer->setObjectName("Brightnesstimer");
    m_brightnessTimer->setSingleShot(true);
    m_brightnessTimer->setInterval(kSettleMs);
    connect(m_brightnessTimer, &QTimer::timeout, this, &TPalettewindow::BrightnessTimerTimer);
    m_stepTimer = new QTimer(this);
    m_stepTimer->setObjectName("Steptimer");
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setInterval(kSettleMs);
    connect(m_stepTimer, &QTimer::timeout, this, &TPalettewindow::StepTimerTimer);

    // activated is emitted only for user choices, so the setCurrentIndex calls in reset and in the
    // load path do not re-enter here.
    connect(m_paltyp, &QComboBox::activated, this, [this](int i) {
        m_model.setRange(fax::PaletteRange(i));
        rangeChanged();
    });
    connect(m_modifier, &QComboBox::activated, this, [this](int i) {
        m_model.setComponent(fax::ColourComponent(i));
        componentChanged();
    });
    connect(m_position, &QSlider::valueChanged, this, &TPalettewindow::trackbarsMoved);
    connect(m_bandwidth, &QSlider::valueChanged, this, &TPalettewindow::trackbarsMoved);
    // valueChanged also fires for programmatic setValue, and m_loading keeps those calls from
    // reaching the model or starting the timer. A real change updates the model at once but
    // repaints only when the timer runs out.
    connect(m_brightness, &QSlider::valueChanged, this, [this](int v) {
        if (m_loading)
            return;
        m_model.setBrightness(v);
        m_brightnessTimer->start();
    });
    connect(m_contrast, &QSlider::valueChanged, this, [this](int v) {
        if (m_loading)
            return;
        m_model.setContrast(v);
        m_brightnessTimer->start();
    });
}

void TPalettewindow::reset()
{
    // Reopening takes the picture's current colours and file name. The sliders are set under
    // m_loading, so trackbarsMoved runs once, from rangeChanged, with both values already set.
    m_model.open(m_picture.picture().colours(), m_picture.pictureFile().filename().string());
    m_pixelsChanged = false;
    m_loading = true;
    m_paltyp->setCurrentIndex(int(m_model.range()));
    m_modifier->setCurrentIndex(int(m_model.component()));
    m_position->setValue(128);
    m_bandwidth->setValue(128);
    m_loading = false;
    rangeChanged();
}

void TPalettewindow::rangeChanged()
{
    // The NOAA colours button is enabled only while the NOAA range is chosen, and
    // SortPalbuttonClick checks the range again.
    m_sortPal->setEnabled(m_model.range() == fax::PaletteRange::NOAA);
    trackbarsMoved();
}

void TPalettewindow::componentChanged()
{
    // The sliders show the chosen component's values.
    m_loading = true;
    // All components share the brightness and contrast sliders, so choosing another component
    // loads its values into them without writing them back.
    m_brightness->setValue(m_model.brightness(m_model.component()));
    m_contrast->setValue(m_model.contrast(m_model.component()));
    m_loading = false;
}

void TPalettewindow::trackbarsMoved()
{
    if (m_loading)
        return;
    // position is the selection's centre and bandwidth its width; the model derives the range text
    // shown beside the slider.
    m_model.setTrackbars(m_position->value(), m_bandwidth->value());
    m_rangeDisp->setText(QString::fromStdString(m_model.rangeText()));
    m_diagram->update();
}

void TPalettewindow::showColours()
{
    // The model's palette is copied into the picture and repainted; the model itself is not
    // committed here.
    m_picture.picture().setColours(m_model.current());
    m_picture.picturePainted();
    m_diagram->update();
}

void TPalettewindow::ApplyButtonClick()
{
    // The pending timers are stopped first, so a delayed brightness or step change cannot reapply
    // on top of the committed palette.
    m_brightnessTimer->stop();
    m_stepTimer->stop();
    showColours();
    m_model.applied();
    m_loading = true;
    // After applied() the sliders return to 0 under m_loading, so the zeroing reaches neither the
    // model nor the timer.
    m_brightness->setValue(0);
    m_contrast->setValue(0);
    m_loading = false;
}

void TPalettewindow::RestoreButtonClick()
{
    // Once histogram, stretch, denoise or colorisation have rewritten the pixels, the original
    // palette alone cannot undo them, so the picture is reloaded from its file instead; if that
    // fails, nothing changes.
    if (m_pixelsChanged) {
        if (!m_picture.reloadPicture(false))
            return;
        reset();
        return;
    }
    m_model.restoreOriginal();
    m_picture.picture().setColours(m_model.current());
    m_picture.picturePainted();
    // When only the colours changed, restoring them returns the picture to its saved state, so it
    // is marked unchanged.
    m_picture.markPictureUnchanged();
    m_diagram->update();
}

void TPalettewindow::SelectAllButtonClick()
{
    m_loading = true;
    // The sliders move silently to their middle values, and selectAll sets the selection in the
    // model itself.
    m_position->setValue(128);
    m_bandwidth->setValue(128);
    m_loading = false;
    m_model.selectAll();
    m_rangeDisp->setText(QString::fromStdString(m_model.rangeText()));
    m_diagram->update();
}

void TPalettewindow::BrighterButtonClick()
{
    // Each click changes the model and restarts the step timer, so a quick series of clicks is
    // applied once, 200 ms after the last one.
    m_model.brighter();
    m_stepTimer->start();
}

void TPalettewindow::DarkerButtonClick()
{
    m_model.darker();
    m_stepTimer->start();
}

void TPalettewindow::StepTimerTimer()
{
    m_model.stepTimerFired();
    // The step is committed as a full Apply, which also resets the brightness and contrast
    // sliders.
    ApplyButtonClick();
}

void TPalettewindow::BrightnessTimerTimer()
{
    // Unlike Apply, this shows the adjusted colours without committing them or resetting the
    // sliders.
    m_model.applyBrightnessContrast();
    showColours();
}

void TPalettewindow::LinearButtonClick()
{
    // Each curve, grey, default and invert operation changes the model and then commits at once
    // through Apply.
    m_model.applyCurve(fax::PaletteEditorModel::Curve::Linear);
    ApplyButtonClick();
}

void TPalettewindow::LogButtonClick()
{
    m_model.applyCurve(fax::PaletteEditorModel::Curve::Log);
    ApplyButtonClick();
}

void TPalettewindow::ExpButtonClick()
{
    m_model.applyCurve(fax::PaletteEditorModel::Curve::Exp);
    ApplyButtonClick();
}

void TPalettewindow::GreyButtonClick()
{
    m_model.reduceToGrey();
    ApplyButtonClick();
}

void TPalettewindow::DefaultButtonClick()
{
    m_model.defaultPalette();
    ApplyButtonClick();
}

void TPalettewindow::InvertButtonClick()
{
    m_model.invert();
    ApplyButtonClick();
}

void TPalettewindow::SavePaletteButtonClick()
{
    const fs::path folder = m_station.folderField(StationFolder::MasksPalettes);
    std::error_code ec;
    // The error code keeps a failed folder creation from throwing; the write below then reports
    // the failure.
    fs::create_directories(folder, ec);
    const QString ext = QString::fromLatin1(m_model.defaultPaletteExtension().data());
    QString file;
    {
        ModalPause pause(m_station);
        // The filter list puts the model's default format first, so the dialog proposes it.
        file = m_dialogs.saveFileName(this, "Save palette", QString::fromStdString(folder.string()),
                                      ext == "psl" ? "Split palette (*.psl);;Standard palette (*.pal)"
                                                   : "Standard palette (*.pal);;Split palette (*.psl)");
    }
    if (file.isEmpty())
        return;
    // A name typed without a suffix gets the default extension.
    if (QFileInfo(file).suffix().isEmpty())
        file += "." + ext;
    if (!fax::writePaletteFile(file.toStdString(), m_model.current()))
        m_dialogs.warning(this, "Save palette", "The palette could not be written to " + file + ".");
}

void TPalettewindow::LoadPaletteButtonClick()
{
    const fs::path folder = m_station.folderField(StationFolder::MasksPalettes);
    QString file;
    {
        ModalPause pause(m_station);
        file = m_dialogs.openFileName(this, "Load palette", QString::fromStdString(folder.string()),
                                      "Standard palette (*.pal);;Split palette (*.psl)");
    }
    if (file.isEmpty())
        return;
    const auto loaded = fax::readPaletteFile(file.toStdString());
    // A file that did not load as a palette is refused before the model changes.
    if (!loaded.fromFile) {
        m_dialogs.warning(this, "Load palette", "The file " + file + " is not a palette of 768 bytes.");
        return;
    }
    // A loaded palette can bring its own range. The combo follows it, rangeChanged refreshes the
    // selection, and Apply shows and commits the colours.
    m_model.loadedPalette(loaded.colours, QFileInfo(file).fileName().toStdString());
    m_loading = true;
    m_paltyp->setCurrentIndex(int(m_model.range()));
    m_loading = false;
    rangeChanged();
    ApplyButtonClick();
}

void TPalettewindow::setBusy(bool on)
{
    // The window is disabled and the wait cursor pushed while a pixel operation runs; each push is
    // paired with one restore.
    setEnabled(!on);
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TPalettewindow::startPixelOperation()
{
    // An unmodified picture can be rewritten as it is.
    if (!m_picture.pictureChanged())
        return true;
    if (!m_dialogs.question(this, "Palette editor",
                            "Picture was modified and must be saved before you can perform this command.\r\n"
                            "To proceed with the original, unmodified picture click \"Yes\", else click \"Abort\" "
                            "and save the picture before you proceed.",
                            Answers::YesAbort, QuestionIcon::Warning))
        return false;
    // Yes reloads the unmodified picture from its file and restarts the editor from its colours;
    // Abort or a failed reload cancels the operation.
    if (!m_picture.reloadPicture(true))
        return false;
    reset();
    return true;
}

void TPalettewindow::pixelsRewritten()
{
    // The editor goes on from the rewritten picture's colours, in the range the user chose.
    const auto range = m_model.range();
    // open can choose its own range, so the range in use is restored after it.
    m_model.open(m_picture.picture().colours(), m_picture.pictureFile().filename().string());
    m_model.setRange(range);
    m_pixelsChanged = true;
    m_picture.picturePainted();
    m_diagram->update();
}

void TPalettewindow::HistogramButtonClick()
{
    // The selection outlives reloading the modified picture.
    const auto selection = m_picture.pictureSelection();
    if (!startPixelOperation())
        return;
    setBusy(true);
    // The NOAA range is passed as a flag, and the selection captured before the reload limits the
    // operation.
    fax::histogramEqualize(m_picture.picture(), m_model.range() == fax::PaletteRange::NOAA, selection);
    setBusy(false);
    pixelsRewritten();
}

void TPalettewindow::StretchButtonClick()
{
    const auto selection = m_picture.pictureSelection();
    if (!startPixelOperation())
        return;
    setBusy(true);
    fax::stretchPalette(m_picture.picture(), m_model.range() == fax::PaletteRange::NOAA, selection);
    setBusy(false);
    pixelsRewritten();
}

void TPalettewindow::DenoiseButtonClick()
{
    setBusy(true);
    // Denoise skips the modified-picture check. The cleaned bitmap takes the editor's current
    // palette and is marked fully written before it replaces the picture.
    storage::TDI8Bitmap clean = fax::denoise(m_picture.picture());
    clean.setColours(m_model.current());
    clean.markAllWritten();
    m_picture.picture() = std::move(clean);
    setBusy(false);
    pixelsRewritten();
}

void TPalettewindow::SortPalbuttonClick()
{
    const auto selection = m_picture.pictureSelection();
    // The range is checked before startPixelOperation, so a wrong range never asks to reload the
    // picture.
    if (m_model.range() != fax::PaletteRange::NOAA || !startPixelOperation())
        return;
    std::optional<fax::NoaaColourSettings> settings;
    // askNoaaSettings, when set, takes the place of the modal dialog. Otherwise Go in the dialog
    // yields the settings and Abort leaves them empty.
    if (askNoaaSettings) {
        settings = askNoaaSettings();
    } else {
        ModalPause pause(m_station);
        TNoaacolwin dialog(m_station, this);
        if (dialog.exec() == QDialog::Accepted)
            settings = dialog.settings();
    }
    if (!settings)
        return;
    const fs::path source = m_picture.pictureFile();
    setBusy(true);
    const storage::RgbPicture colour = fax::colouriseNoaa(m_picture.picture(), *settings, selection);
    const fs::path target = fax::colourisedFileName(source);
    // The colour picture is written under a name derived from the source, at the configured JPEG
    // quality.
    const bool written = colour.save(target, m_station.config.u8(cfg::kJpegQuality));
    setBusy(false);
    // The source goes back to its file; the colour picture opens beside it.
    m_picture.reloadPicture(true);
    // reset reopens the model on the reloaded picture's colours.
    reset();
    if (!written) {
        m_dialogs.warning(this, "NOAA VIS+IR colorisation",
                          "The colour picture could not be written to " + QString::fromStdString(target.string()) +
                              ".");
        return;
    }
    Q_EMIT colourPictureSaved(QString::fromStdString(target.string()));
    // Only a file that was written is announced and opened in its own picture window at (100,
    // 100).
    m_picture.openPictureWindow(target, QPoint(100, 100));
}

} // namespace tellur::ui
