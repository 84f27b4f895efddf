/*
 * Builds a 16-colour picker widget and the picture editors' three companion windows, all bound to
 * one shared SstvEditorDesk. The text tools window mirrors the desk's text style into its controls
 * and sends every edit back as a whole style, using m_showing so that its own updates are not
 * echoed back. Its QSO fields write straight into the station configuration, while the QSO number
 * goes through the desk and returns by signal. The picture processing window applies brightness
 * and contrast per colour channel to the current unlocked editor, with a single-shot timer that
 * delays the rebuild; its filters apply at once. The quick text editor reads its entries from the
 * configuration when built and each time it is shown, and writes them back only on OK.
 */
#include "sstv/ui/editor_tools_win.h"

#include "core/station_config.h"
#include "sstv/text_macros.h"
#include "sstv/ui/bild_win.h"
#include "ui/dialogs.h"
#include "ui/station_context.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tellur::ui {

namespace {

// Side of one colour cell in pixels. The grid is 4 x 4 cells after a 1-pixel margin, which matches
// the 4 * 22 + 2 of ColourGrid::sizeHint.
constexpr int kCell = 22;

QColor gridColour(int index)
{
    // The colour comes packed with red in bits 16-23, green in 8-15 and blue in 0-7; for example
    // 0x123456 gives (0x12, 0x34, 0x56).
    const std::uint32_t c = sstv::colourGridColour(index);
    return QColor(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255);
}

// Gives a button its object name and tooltip; an empty hint leaves an empty tooltip, which Qt does
// not show.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, const QString& hint = {})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

} // namespace

// --- the colour grid ----------------------------------------------------------------------------

ColourGrid::ColourGrid(QWidget* parent) : QWidget(parent)
{
    setObjectName("ColorGrid1");
    // The fixed size keeps the grid from stretching in a layout, so cellAt's pixel arithmetic
    // holds.
    setFixedSize(sizeHint());
    setToolTip("Left click: text color, right click: background color");
}

void ColourGrid::setColours(int foreground, int background)
{
    m_fg = foreground;
    m_bg = background;
    update();
}

int ColourGrid::cellAt(QPoint at) const
{
    // Removes the 1-pixel margin and divides by the cell size. For example, (50, 30) gives col 49
    // / 22 = 2 and row 29 / 22 = 1, so index 6. The x < 1 and y < 1 tests are needed because
    // integer division truncates toward zero: x = 0 would give col 0 and hit cell 0. From x = 90
    // on, col is 4 and the result is -1.
    const int col = (at.x() - 1) / kCell, row = (at.y() - 1) / kCell;
    if (at.x() < 1 || at.y() < 1 || col > 3 || row > 3)
        return -1;
    return row * 4 + col;
}

QPoint ColourGrid::cellCentre(int index) const
{
    // The inverse of cellAt: index 6 gives (1 + 2 * 22 + 11, 1 + 1 * 22 + 11) = (56, 34).
    return {1 + (index % 4) * kCell + kCell / 2, 1 + (index / 4) * kCell + kCell / 2};
}

void ColourGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    for (int i = 0; i < sstv::kColourGridSize; ++i) {
        // Each cell is filled 21 x 21 pixels, leaving a 1-pixel line between cells; points on
        // those lines still map to a cell in cellAt.
        const QRect r(1 + (i % 4) * kCell, 1 + (i / 4) * kCell, kCell - 1, kCell - 1);
        p.fillRect(r, gridColour(i));
        // On cells 0, 1, 4, 5 and 12 the FG/BG labels are written in white; on the rest they are
        // written in black.
        const QColor mark = (i == 0 || i == 4 || i == 5 || i == 1 || i == 12) ? Qt::white : Qt::black;
        p.setPen(mark);
        // ((v % 16) + 16) % 16 folds any int into 0..15, including negatives: -1 gives 15 and 17
        // gives 1. One cell can carry both labels.
        if (i == ((m_fg % 16) + 16) % 16)
            p.drawText(r, Qt::AlignLeft | Qt::AlignTop, " FG");
        if (i == ((m_bg % 16) + 16) % 16)
            p.drawText(r, Qt::AlignRight | Qt::AlignBottom, "BG ");
    }
}

void ColourGrid::mousePressEvent(QMouseEvent* e)
{
    const int i = cellAt(e->position().toPoint());
    // Presses outside the cells are ignored. Buttons other than left and right only trigger a
    // repaint.
    if (i < 0)
        return;
    if (e->button() == Qt::LeftButton) {
        // The value is stored before the signal is emitted, because styleEdited reads foreground()
        // from inside the connected slot.
        m_fg = i;
        Q_EMIT foregroundChosen(i);
    } else if (e->button() == Qt::RightButton) {
        m_bg = i;
        Q_EMIT backgroundChosen(i);
    }
    update();
}

// --- text tools ---------------------------------------------------------------------------------

TSelectFontWin::TSelectFontWin(SstvEditorDesk& desk, QWidget* parent) : TMyform(parent), m_desk(desk)
{
    setObjectName("TSelectFontWin");
    setWindowTitle("Text tools");
    // The edit lambdas below capture this configuration by reference in their textEdited handlers,
    // so it must outlive the window.
    StationConfig& config = desk.station().config;
    auto* layout = new QVBoxLayout(this);

    auto* fontRow = new QHBoxLayout;
    m_font = new QComboBox(this);
    m_font->setObjectName("FontComboBox");
    m_font->setToolTip("Font");
    // TextStyle::fontIndex is a position in this list, in the painter's order.
    for (const auto& f : desk.painter().fonts())
        m_font->addItem(QString::fromStdString(f));
    m_size = new QComboBox(this);
    m_size->setObjectName("SizeComboBox");
    m_size->setToolTip("Font size");
    // Editable, so any size can be typed in; shownStyle turns the text into a size with
    // fontSizeFromEntry.
    m_size->setEditable(true);
    for (int s : sstv::kFontSizeList)
        m_size->addItem(QString::number(s));
    fontRow->addWidget(m_font, 1);
    fontRow->addWidget(m_size);
    layout->addLayout(fontRow);

    auto* styles = new QGridLayout;
    auto check = [this](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(name);
        return c;
    };
    m_bold = check("BoldBox", "Bold");
    m_italic = check("ItalicBox", "Italic");
    m_underline = check("UnderlineBox", "Underline");
    m_shadow = check("ShadowBox", "Shadow");
    m_outline = check("OutlineBox", "Outline");
    m_transparent = new QRadioButton("Transparent", this);
    m_transparent->setObjectName("TransparentButton");
    m_opaque = new QRadioButton("Opaque", this);
    m_opaque->setObjectName("OpaqueButton");
    auto* background = new QButtonGroup(this);
    background->addButton(m_transparent);
    background->addButton(m_opaque);
    styles->addWidget(m_bold, 0, 0);
    styles->addWidget(m_italic, 0, 1);
    styles->addWidget(m_underline, 0, 2);
    styles->addWidget(m_shadow, 1, 0);
    styles->addWidget(m_outline, 1, 1);
    styles->addWidget(m_transparent, 2, 0);
    styles->addWidget(m_opaque, 2, 1);
    layout->addLayout(styles);

    auto* turnRow = new QHBoxLayout;
    m_rotation = new QSpinBox(this);
    m_rotation->setObjectName("RotationEdit");
    m_rotation->setRange(-180, 180);
    m_rotation->setSuffix(QStringLiteral("\u00b0"));
    m_rotation->setToolTip("Rotation (-180..180)");
    turnRow->addWidget(new QLabel("Rotation:", this));
    turnRow->addWidget(m_rotation);
    turnRow->addStretch(1);
    m_colours = new ColourGrid(this);
    turnRow->addWidget(m_colours);
    layout->addLayout(turnRow);

    auto* qso = new QGroupBox("QSO data:", this);
    qso->setObjectName("QSOGroup");
    auto* form = new QFormLayout(qso);
    auto edit = [this](const char* name, std::size_t offset, StationConfig& c) {
        // Each line edit starts with the configuration text at its offset, limited to the field's
        // capacity. It writes back on textEdited, which fires only for the user's edits and not
        // for setText.
        auto* e = new QLineEdit(QString::fromStdString(c.str(offset, cfg::kCurrentTextCapacity)), this);
        e->setObjectName(name);
        e->setMaxLength(static_cast<int>(cfg::kCurrentTextCapacity));
        connect(e, &QLineEdit::textEdited, this,
                [&c, offset](const QString& t) { c.setStr(offset, cfg::kCurrentTextCapacity, t.toStdString()); });
        return e;
    };
    m_call = edit("CurrentCall", cfg::kCurrentCall, config);
    m_handle = edit("CurrentHandle", cfg::kCurrentHandle, config);
    m_rsv = edit("CurrentRSV", cfg::kCurrentRsv, config);
    form->addRow("Call (^C): ", m_call);
    form->addRow("Handle (^H):", m_handle);
    form->addRow("RSV (^R):", m_rsv);
    auto* qsoRow = new QHBoxLayout;
    m_qso = new QLabel(this);
    m_qso->setObjectName("CurrentQSO");
    // A label normally takes no focus; StrongFocus lets focusField("CurrentQSO") give it focus.
    m_qso->setFocusPolicy(Qt::StrongFocus);
    m_qso->setMinimumWidth(40);
    QPushButton* set = pushButton(this, "SetQSOButton", "Set", "Set the QSO number");
    QPushButton* down = pushButton(this, "QSODownButton", "-", "QSO number down");
    QPushButton* up = pushButton(this, "QSOUpButton", "+", "QSO number up");
    for (QPushButton* b : {set, down, up})
        b->setMaximumWidth(40);
    qsoRow->addWidget(m_qso);
    qsoRow->addWidget(set);
    qsoRow->addWidget(down);
    qsoRow->addWidget(up);
    form->addRow("QSO-number:", qsoRow);
    layout->addWidget(qso);

    connect(set, &QPushButton::clicked, this, &TSelectFontWin::SetQSOButtonClick);
    // The number is changed only through the desk; the label follows through qsoNumberChanged and
    // showQso.
    connect(down, &QPushButton::clicked, this,
            [this] { m_desk.setQsoNumber(sstv::qsoNumberDown(m_desk.qsoNumber())); });
    connect(up, &QPushButton::clicked, this, [this] { m_desk.setQsoNumber(sstv::qsoNumberUp(m_desk.qsoNumber())); });
    connect(&desk, &SstvEditorDesk::qsoNumberChanged, this, &TSelectFontWin::showQso);
    connect(&desk, &SstvEditorDesk::textStyleChanged, this, &TSelectFontWin::showStyle);

    // Every style control leads to styleEdited, which sends the whole shown style to the desk, not
    // only the changed part.
    connect(m_font, &QComboBox::currentIndexChanged, this, &TSelectFontWin::styleEdited);
    connect(m_size, &QComboBox::currentTextChanged, this, &TSelectFontWin::styleEdited);
    for (QCheckBox* c : {m_bold, m_italic, m_underline, m_shadow, m_outline})
        connect(c, &QCheckBox::toggled, this, &TSelectFontWin::styleEdited);
    // Only the opaque button is connected: the two buttons are exclusive, so either choice toggles
    // m_opaque exactly once.
    connect(m_opaque, &QRadioButton::toggled, this, &TSelectFontWin::styleEdited);
    connect(m_rotation, &QSpinBox::valueChanged, this, &TSelectFontWin::styleEdited);
    connect(m_colours, &ColourGrid::foregroundChosen, this, &TSelectFontWin::styleEdited);
    connect(m_colours, &ColourGrid::backgroundChosen, this, &TSelectFontWin::styleEdited);

    showStyle();
    showQso(desk.qsoNumber());
    // A saved position is used only when both coordinates differ from kWindowUnset; keptOnScreen
    // adjusts it before the move.
    const int left = config.i32(cfg::kTextToolsLeft), top = config.i32(cfg::kTextToolsTop);
    if (left != cfg::kWindowUnset && top != cfg::kWindowUnset)
        move(keptOnScreen(QPoint(left, top)));
}

TSelectFontWin::~TSelectFontWin()
{
    // Stores the position for the next construction to read back.
    m_desk.station().config.setI32(cfg::kTextToolsLeft, x());
    m_desk.station().config.setI32(cfg::kTextToolsTop, y());
}

sstv::TextStyle TSelectFontWin::shownStyle() const
{
    sstv::TextStyle s;
    // currentIndex is -1 when the font list is empty; that case becomes font 0.
    s.fontIndex = std::max(0, m_font->currentIndex());
    s.fontSize = sstv::fontSizeFromEntry(m_size->currentText().toStdString());
    s.bold = m_bold->isChecked();
    s.italic = m_italic->isChecked();
    s.underline = m_underline->isChecked();
    s.shadow = m_shadow->isChecked();
    s.outline = m_outline->isChecked();
    s.opaque = m_opaque->isChecked();
    // The two flags are kept as exact opposites.
    s.transparent = !s.opaque;
    s.rotation = m_rotation->value();
    s.foreground = m_colours->foreground();
    s.background = m_colours->background();
    return s;
}

void TSelectFontWin::showStyle()
{
    // Setting the controls fires their signals into styleEdited. Without this guard, each partial
    // step (for example the new font with the old bold flag) would be sent to the desk as a style
    // of its own.
    m_showing = true;
    const sstv::TextStyle& s = m_desk.textStyle();
    // A font index outside the list falls back to the first entry.
    m_font->setCurrentIndex(s.fontIndex >= 0 && s.fontIndex < m_font->count() ? s.fontIndex : 0);
    m_size->setCurrentText(QString::number(s.fontSize));
    m_bold->setChecked(s.bold);
    m_italic->setChecked(s.italic);
    m_underline->setChecked(s.underline);
    m_shadow->setChecked(s.shadow);
    m_outline->setChecked(s.outline);
    (s.opaque ? m_opaque : m_transparent)->setChecked(true);
    // Clamped to the spin box range, so the shown value is the one that shownStyle will report.
    m_rotation->setValue(std::clamp(s.rotation, -180, 180));
    m_colours->setColours(s.foreground, s.background);
    m_showing = false;
}

void TSelectFontWin::styleEdited()
{
    if (!m_showing)
        m_desk.setTextStyle(shownStyle());
}

void TSelectFontWin::showQso(int number)
{
    m_qso->setText(QString::fromStdString(sstv::qsoNumberText(number)));
}

void TSelectFontWin::focusField(const char* name)
{
    if (auto* w = findChild<QWidget*>(name)) {
        activateWindow();
        w->setFocus(Qt::ShortcutFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->selectAll();
    }
}

void TSelectFontWin::SetQSOButtonClick()
{
    // The pause is held for the whole loop, across every repeated dialog.
    ModalPause pause(m_desk.station());
    QString proposal = QString::fromStdString(sstv::qsoNumberText(m_desk.qsoNumber()));
    while (true) {
        const auto entry = m_desk.dialogs().inputText(this, "Enter new QSO number", "min 1, max 9999:", proposal);
        // An empty result means Cancel, and the number stays as it was.
        if (!entry)
            return;
        if (const auto n = sstv::parseQsoNumber(entry->toStdString())) {
            m_desk.setQsoNumber(*n);
            return;
        }
        // After an entry that does not parse, the dialog is shown again with "1" proposed instead
        // of the rejected text.
        proposal = "1";
    }
}

// --- picture processing -------------------------------------------------------------------------

TSSTVPalettewindow::TSSTVPalettewindow(SstvEditorDesk& desk, QWidget* parent) : TMyform(parent), m_desk(desk)
{
    setObjectName("TSSTVPalettewindow");
    setWindowTitle("Picture processing");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_modifier = new QComboBox(this);
    m_modifier->setObjectName("Modifier");
    m_modifier->addItems({"All colors", "Red", "Green", "Blue"});
    form->addRow("Modify", m_modifier);
    m_brightness = new QSlider(Qt::Horizontal, this);
    m_brightness->setObjectName("Brightnesscontrol");
    m_brightness->setToolTip("Change global brightness");
    m_brightness->setRange(-200, 200);
    m_contrast = new QSlider(Qt::Horizontal, this);
    m_contrast->setObjectName("Contrastcontrol");
    m_contrast->setToolTip("Change global contrast");
    m_contrast->setRange(-100, 100);
    form->addRow("Brightness", m_brightness);
    form->addRow("Contrast", m_contrast);
    layout->addLayout(form);
    auto* buttons = new QGridLayout;
    QPushButton* invert = pushButton(this, "InvertButton", "Invert picture");
    QPushButton* denoise = pushButton(this, "DenoiseButton", "Denoise picture (FM-noise)");
    QPushButton* soften = pushButton(this, "SoftenButton", "Soften");
    QPushButton* sharpen = pushButton(this, "SharpenButton", "Sharpen");
    QPushButton* undo = pushButton(this, "UndoChangesButton", "Undo Changes");
    buttons->addWidget(invert, 0, 0);
    buttons->addWidget(denoise, 0, 1);
    buttons->addWidget(soften, 1, 0);
    buttons->addWidget(sharpen, 1, 1);
    buttons->addWidget(undo, 2, 0, 1, 2);
    layout->addLayout(buttons);

    // The picture is rebuilt 200 ms after the last slider change, not on every step.
    m_rebuild = new QTimer(this);
    m_rebuild->setObjectName("Timer1");
    m_rebuild->setSingleShot(true);
    m_rebuild->setInterval(200);
    // The editor is looked up again when the timer fires; an absent or locked current editor gets
    // no rebuild.
    connect(m_rebuild, &QTimer::timeout, this, [this] {
        if (TBild* e = editor()) {
            e->editor().rebuild();
            e->pictureChanged();
        }
    });
    // Changing the channel loads that channel's values into the sliders.
    connect(m_modifier, &QComboBox::currentIndexChanged, this, &TSSTVPalettewindow::showAdjustments);
    connect(m_brightness, &QSlider::valueChanged, this, &TSSTVPalettewindow::brightnessMoved);
    connect(m_contrast, &QSlider::valueChanged, this, &TSSTVPalettewindow::contrastMoved);
    // The filters receive the chosen channel; soften and sharpen ignore it.
    connect(invert, &QPushButton::clicked, this, [this] { filter([](auto& e, auto c) { e.invert(c); }); });
    connect(denoise, &QPushButton::clicked, this, [this] { filter([](auto& e, auto c) { e.denoise(c); }); });
    connect(soften, &QPushButton::clicked, this, [this] { filter([](auto& e, auto) { e.soften(); }); });
    connect(sharpen, &QPushButton::clicked, this, [this] { filter([](auto& e, auto) { e.sharpen(); }); });
    connect(undo, &QPushButton::clicked, &desk, &SstvEditorDesk::undoCurrent);
    connect(&desk, &SstvEditorDesk::currentChanged, this, &TSSTVPalettewindow::showAdjustments);
    // Only changes to the current editor reload the sliders, and not while a rebuild is pending.
    connect(&desk, &SstvEditorDesk::editorPictureChanged, this, [this](TBild* e) {
        if (e == editor() && !m_rebuild->isActive())
            showAdjustments();
    });
    showAdjustments();
}

TBild* TSSTVPalettewindow::editor() const
{
    TBild* e = m_desk.currentEditor();
    // A locked editor counts as none, so sliders and filters leave it untouched.
    return e && !e->locked() ? e : nullptr;
}

sstv::ColourChoice TSSTVPalettewindow::modifier() const
{
    // Limits the result to the four combo entries; an index of -1 becomes 0, "All colors".
    return static_cast<sstv::ColourChoice>(std::clamp(m_modifier->currentIndex(), 0, 3));
}

void TSSTVPalettewindow::showAdjustments()
{
    m_showing = true;
    // Uses the current editor even when it is locked, so its values still show; with no editor,
    // both sliders go to 0.
    const TBild* e = m_desk.currentEditor();
    const auto i = static_cast<std::size_t>(modifier());
    m_brightness->setValue(e ? e->editor().adjustments().brightness[i] : 0);
    m_contrast->setValue(e ? e->editor().adjustments().contrast[i] : 0);
    m_showing = false;
}

void TSSTVPalettewindow::brightnessMoved(int value)
{
    TBild* e = editor();
    // m_showing stops the echo while showAdjustments sets the sliders.
    if (m_showing || !e)
        return;
    e->editor().setBrightness(modifier(), value);
    // start() restarts a running timer, so every step postpones the rebuild. For example, steps at
    // 0, 100 and 250 ms lead to one rebuild at 450 ms.
    m_rebuild->start();
}

void TSSTVPalettewindow::contrastMoved(int value)
{
    TBild* e = editor();
    if (m_showing || !e)
        return;
    e->editor().setContrast(modifier(), value);
    m_rebuild->start();
}

void TSSTVPalettewindow::filter(const std::function<void(sstv::PictureEditor&, sstv::ColourChoice)>& op)
{
    if (TBild* e = editor()) {
        // Filters change the picture at once, without the rebuild timer.
        op(e->editor(), modifier());
        e->pictureChanged();
    }
}

// --- quick texts --------------------------------------------------------------------------------

TQuicktextform::TQuicktextform(SstvEditorDesk& desk, QWidget* parent) : TMyform(parent), m_desk(desk)
{
    setObjectName("TQuicktextform");
    setWindowTitle("Quicktext editor");
    auto* layout = new QVBoxLayout(this);
    m_grid = new QTableWidget(sstv::kQuickTextMenuEntries, 2, this);
    m_grid->setObjectName("QuicktextGrid");
    m_grid->setHorizontalHeaderLabels({"Shortcut", "Text"});
    QStringList rows;
    for (int i = 0; i < sstv::kQuickTextMenuEntries; ++i)
        rows << QString::number(i, 16).toUpper();
    m_grid->setVerticalHeaderLabels(rows);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setColumnWidth(0, 110);
    layout->addWidget(m_grid, 1);
    auto* row = new QHBoxLayout;
    QPushButton* style = pushButton(this, "StyleButton", "Use text style",
                                    "The selected quick text takes the text tool's present style");
    QPushButton* ok = pushButton(this, "OKButton", "OK");
    QPushButton* cancel = pushButton(this, "CancelButton", "Cancel");
    row->addWidget(style);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(style, &QPushButton::clicked, this, &TQuicktextform::StyleButtonClick);
    connect(ok, &QPushButton::clicked, this, [this] {
        OKButtonClick();
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    resize(480, 420);
    reload();
}

void TQuicktextform::showEvent(QShowEvent* e)
{
    // Reloading on every show drops edits left by an earlier Cancel and picks up configuration
    // changes made meanwhile.
    reload();
    TMyform::showEvent(e);
}

void TQuicktextform::reload()
{
    for (int i = 0; i < sstv::kQuickTextMenuEntries; ++i) {
        const sstv::QuickText q = sstv::readQuickText(m_desk.station().config, i);
        // setItem replaces the previous item, and the table takes ownership of the new one.
        m_grid->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(q.label)));
        m_grid->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(q.text)));
    }
}

void TQuicktextform::OKButtonClick()
{
    StationConfig& config = m_desk.station().config;
    for (int i = 0; i < sstv::kQuickTextMenuEntries; ++i) {
        // The stored entry is read first so that fields the grid does not show, such as the style,
        // are written back unchanged.
        sstv::QuickText q = sstv::readQuickText(config, i);
        const auto text = [this, i](int column) {
            const QTableWidgetItem* item = m_grid->item(i, column);
            // A cell without an item counts as an empty string.
            return item ? item->text().toStdString() : std::string();
        };
        q.label = text(0);
        q.text = text(1);
        sstv::writeQuickText(config, i, q);
    }
}

void TQuicktextform::StyleButtonClick()
{
    const int row = m_grid->currentRow();
    // With no selected row, nothing happens.
    if (row < 0)
        return;
    StationConfig& config = m_desk.station().config;
    sstv::QuickText q = sstv::readQuickText(config, row);
    // The style is written to the configuration at once, whether or not OK or Cancel follows.
    q.style = m_desk.textStyle();
    sstv::writeQuickText(config, row, q);
}

} // namespace tellur::ui
