/*
 * A FAX picture window. It holds the picture as a TDI8Bitmap, turns it into an indexed QImage view
 * (m_view), mirrored when the mirror buttons are down, and FaxBildImage paints that view scaled by
 * m_z, which is picture pixels per screen pixel. Tool buttons call into picture_tools and the
 * palette code; their results go through pictureEdited, refreshView and applyZoom. The selection
 * is kept in view coordinates and turned into picture pixels by selection(). Save and print each
 * run on a jthread with a copy of the picture and post their result back by a queued call; the
 * destructor joins both threads. A static registry and three static hooks (transmitter, palette
 * window factory, merge handler) are shared by all windows.
 */
#include "fax/ui/fax_bild.h"

#include "core/station_config.h"
#include "fax/fax_assembly.h"
#include "fax/fax_saving.h"
#include "fax/palette_editor.h"
#include "fax/palette_file.h"
#include "fax/picture_tools.h"
#include "platform/picture_printer.h"
#include "settings/picture_window_fields.h"
#include "signal/serial_reader.h"
#include "storage/picture_files.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/receive_window_host.h"
#include "ui/station_context.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace tellur::ui {

namespace {

QList<QPointer<TFAXBild>>& registry()
{
    // QPointer entries become null when their window is deleted, so windows() can skip windows
    // that have gone.
    static QList<QPointer<TFAXBild>> list;
    return list;
}
FaxPictureTransmitter*& transmitterSlot()
{
    // One transmitter is shared by all windows; while it is null the TX button is disabled in
    // updateButtons.
    static FaxPictureTransmitter* t = nullptr;
    return t;
}
TFAXBild::PaletteWindowFactory& paletteFactory()
{
    // buildControls reads the factory once per window to choose between the editor and the palette
    // menu, so a factory set later only reaches windows created after it.
    static TFAXBild::PaletteWindowFactory f;
    return f;
}
TFAXBild::MergeHandler& mergeHandler()
{
    static TFAXBild::MergeHandler h;
    return h;
}

QToolButton* tool(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QList<QRgb> colourTable(const storage::TDI8Bitmap& picture)
{
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = picture.getColour(i);
        // Colour values are 0x00BBGGRR and are taken apart component by component, because QRgb
        // orders its bytes differently.
        colours[i] = qRgb(storage::colourRed(c), storage::colourGreen(c), storage::colourBlue(c));
    }
    return colours;
}

// The rectangle a drag spans: the start and end corners, the end one exclusive.
QRect rectBetween(QPoint a, QPoint b)
{
    // Example: a = (10,5) and b = (4,20) give x 4, y 5, width 6 and height 15.
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
}

// The save dialog's types, the configured default first.
QString saveFilter(int defaultType)
{
    QStringList types = {"PNG", "PCX", "BMP", "JPG", "TIF"};
    // Types 1 to 3 move to the front. PNG (0) is already first, and any other value keeps the
    // listed order; for example, 2 gives BMP, PNG, PCX, JPG, TIF.
    if (defaultType > 0 && defaultType < 4)
        types.move(defaultType, 0);
    QStringList filters;
    for (const QString& t : types)
        filters << QString("%1 (*.%2 *.%1)").arg(t, t.toLower());
    return filters.join(";;");
}

} // namespace

// The picture on screen at the window's zoom; mouse work goes back to the window.
class FaxBildImage : public QWidget {
public:
    explicit FaxBildImage(TFAXBild& win) : m_win(win)
    {
        setObjectName("Image");
        // paintEvent fills its whole clip rectangle, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        const QImage& view = m_win.m_view;
        // A zoom that is not yet set (0 or below) is treated as 1 so the divisions below stay
        // finite.
        const float z = m_win.m_z > 0 ? m_win.m_z : 1.0f;
        QRect clip = e->rect();
        p.fillRect(clip, palette().dark());
        // The clip is limited to the picture's extent in screen pixels; a view 2000 pixels wide at
        // z 2 covers 1000 screen pixels, and the source rectangle is the clip times z.
        clip &= QRect(0, 0, int(std::lround(view.width() / z)), int(std::lround(view.height() / z)));
        if (!clip.isEmpty() && !view.isNull())
            p.drawImage(QRectF(clip), view,
                        QRectF(clip.left() * z, clip.top() * z, clip.width() * z, clip.height() * z));
        if (m_win.m_hasSelection || m_win.m_selecting) {
            // The selection outline is drawn with an inverting raster operation, so it stays
            // visible on any picture colours.
            p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            p.setPen(QPen(Qt::red, 1, Qt::SolidLine));
            p.setBrush(Qt::NoBrush);
            const QRect s = m_win.m_selection;
            // The rectangle is shrunk by one at the right and bottom so that its outline covers
            // exactly the selected pixels.
            p.drawRect(s.adjusted(0, 0, -1, -1));
            if (m_win.m_twoChannel)
                p.drawRect(s.translated(int(std::lround(view.width() / z / 2)), 0).adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* e) override { m_win.imagePress(e->position().toPoint(), e->button()); }
    void mouseMoveEvent(QMouseEvent* e) override { m_win.imageMove(e->position().toPoint(), e->buttons()); }
    void mouseReleaseEvent(QMouseEvent* e) override { m_win.imageRelease(e->position().toPoint(), e->button()); }

private:
    TFAXBild& m_win;
};

// --- the registry and the hooks of other windows -----------------------------------------------

QList<TFAXBild*> TFAXBild::windows()
{
    QList<TFAXBild*> out;
    for (const auto& w : registry())
        if (w)
            out << w.data();
    return out;
}

void TFAXBild::setTransmitter(FaxPictureTransmitter* transmitter)
{
    transmitterSlot() = transmitter;
    // Every open window refreshes its TX button for the new transmitter.
    for (TFAXBild* w : windows())
        w->updateButtons();
}

void TFAXBild::setPaletteWindowFactory(PaletteWindowFactory factory)
{
    paletteFactory() = std::move(factory);
}

void TFAXBild::setMergeHandler(MergeHandler handler)
{
    mergeHandler() = std::move(handler);
    for (TFAXBild* w : windows())
        w->updateButtons();
}

// --- opening ------------------------------------------------------------------------------------

TFAXBild* TFAXBild::open(ReceiveWindowHost& host, const QString& file)
{
    // The window is built before loading; if loading fails it is deleted unseen and nullptr tells
    // the caller.
    auto* w = new TFAXBild(host, file);
    if (!w->load(file)) {
        const auto format = storage::pictureFormatOf(file.toStdString());
        host.dialogs().warning(host.hostWindow(), "Problem", QString::fromStdString(storage::readFailureText(format)));
        delete w;
        return nullptr;
    }
    w->m_referenceFile = file;
    const int stored = host.station().config.u8(cfg::kFaxPictureZoom);
    // A stored zoom index outside the caption list falls back to entry 9.
    w->m_zoomIndex = stored < fax::kZoomEntries ? stored : 9;
    // The view must exist before applyZoom sizes the image widget and the window.
    w->refreshView();
    w->applyZoom(true);
    w->show();
    return w;
}

TFAXBild::TFAXBild(ReceiveWindowHost& host, const QString& file)
    : QWidget(host.hostWindow(), Qt::Window), m_host(host), m_fileName(file)
{
    setObjectName("TFAXBild");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(file).fileName());
    buildControls();
    registry() << this;
}

TFAXBild::~TFAXBild()
{
    // Their results are posted to this window: they must have ended before it goes.
    if (m_saveThread.joinable())
        m_saveThread.join();
    if (m_printThread.joinable())
        m_printThread.join();
    // Stale null entries of other windows are dropped in the same pass.
    registry().removeIf([this](const QPointer<TFAXBild>& w) { return w.isNull() || w.data() == this; });
    // The palette window belongs to this window and goes with it.
    delete m_paletteWindow;
}

bool TFAXBild::load(const QString& file)
{
    // The 100 × 100 bitmap stays as the picture when the file's format is unknown; m_picture is
    // only replaced when this function returns true.
    storage::TDI8Bitmap picture(100, 100);
    const auto path = std::filesystem::path(file.toStdString());
    // Only a known format whose read fails makes load return false; an unknown extension loads the
    // blank bitmap.
    if (storage::pictureFormatOf(path) != storage::PictureFormat::Unknown && !storage::readPicture(path, picture))
        return false;
    m_picture = std::move(picture);
    return true;
}

void TFAXBild::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName("ToolPanel");
    m_toolBar = bar;
    // The buttons wrap, so that a narrow picture gets a narrow window.
    auto* row = new FlowLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    m_printButton = tool(bar, "PrintButton", "Print", "Print picture");
    m_rightLeft = tool(bar, "RightLeftButton", "<>", "Mirror picture horizontally");
    m_bottomTop = tool(bar, "Bottomtopbutton", "^v", "Mirror picture vertically");
    m_flip = tool(bar, "FlipButton", QString::fromUtf8("↻"), QString::fromUtf8("Rotate picture 90° right"));
    m_flipLeft = tool(bar, "Flipleftbutton", QString::fromUtf8("↺"), QString::fromUtf8("Rotate picture 90° left"));
    m_crop = tool(bar, "CropButton", "Crop", "Crop picture");
    m_histo = tool(bar, "Histobutton", "Palette", "Palette and other options");
    m_undo = tool(bar, "UndoButton", "Undo", "Undo changes");
    m_save = tool(bar, "SaveButton", "Save", "Save picture");
    m_roll = tool(bar, "Rollbutton", "Roll", "Roll picture horizontally ('manual phasing')");
    m_repair = tool(bar, "RepairButton", "Repair", "Repair broken transmissions (stairsteps)");
    m_lupe = tool(bar, "Lupenbutton", "Lens", "Zoom lens (use right/left mouse buttons for zoom)");
    m_dreiD = tool(bar, "DreiDButton", "3D", "Pseudo 3-D cloud effect");
    m_merge = tool(bar, "MergeButton", "Merge", "Merge another picture with this picture");
    m_copy = tool(bar, "CopyButton", "Copy", "Copy picture to the clipboard");
    // These five are modes or view states, not one-shot actions; the mirror buttons' checked state
    // is what mirroredHorizontally and mirroredVertically report.
    for (QToolButton* b : {m_rightLeft, m_bottomTop, m_roll, m_repair, m_lupe})
        b->setCheckable(true);
    for (QToolButton* b : {m_printButton, m_rightLeft, m_bottomTop, m_flip, m_flipLeft, m_crop, m_histo, m_undo, m_save,
                           m_roll, m_repair, m_lupe, m_dreiD, m_merge, m_copy})
        row->addWidget(b);
    row->addSpacing(6);
    auto* zoomLabel = new QLabel("Zoom:", bar);
    row->addWidget(zoomLabel);
    m_zoom = new QComboBox(bar);
    m_zoom->setObjectName("zoom");
    m_zoom->setToolTip("Select Zoom factor");
    for (std::string_view z : fax::kZoomCaptions)
        m_zoom->addItem(QString::fromLatin1(z.data(), qsizetype(z.size())));
    row->addWidget(m_zoom);
    row->addSpacing(6);
    m_tx = tool(bar, "TXButton", "TX!", "Transmit picture");
    m_txAbort = tool(bar, "TXAbortbutton", "Abort TX", "Abort transmission");
    QFont bold = m_tx->font();
    bold.setBold(true);
    m_tx->setFont(bold);
    m_txAbort->setFont(bold);
    m_txAbort->hide();
    row->addWidget(m_tx);
    row->addWidget(m_txAbort);
    layout->addWidget(bar);

    m_txPanel = new QWidget(this);
    m_txPanel->setObjectName("FAXTXPanel");
    auto* txRow = new QHBoxLayout(m_txPanel);
    txRow->setContentsMargins(6, 2, 6, 2);
    txRow->addWidget(new QLabel("TX: ", m_txPanel));
    m_txGauge = new QProgressBar(m_txPanel);
    m_txGauge->setObjectName("FAXTXGauge");
    m_txGauge->setRange(0, 1);
    m_txGauge->setValue(0);
    m_txGauge->setFormat("%v / %m lines");
    txRow->addWidget(m_txGauge, 1);
    m_txStatus = new QLabel(m_txPanel);
    m_txStatus->setObjectName("FAXTXStatus");
    m_txStatus->setMinimumWidth(m_txStatus->fontMetrics().horizontalAdvance("Transmitting phase signal") + 8);
    txRow->addWidget(m_txStatus);
    m_txPanel->hide();
    layout->addWidget(m_txPanel);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("ScrollBox");
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_image = new FaxBildImage(*this);
    m_scroll->setWidget(m_image);
    layout->addWidget(m_scroll, 1);

    connect(m_zoom, &QComboBox::activated, this, &TFAXBild::zoomChange);
    connect(m_printButton, &QToolButton::clicked, this, &TFAXBild::PrintButtonClick);
    // Mirroring changes only the view, not the picture, yet each click in either direction marks
    // the picture changed.
    connect(m_rightLeft, &QToolButton::clicked, this, [this] {
        setChanged(true);
        refreshView();
    });
    connect(m_bottomTop, &QToolButton::clicked, this, [this] {
        setChanged(true);
        refreshView();
    });
    connect(m_flip, &QToolButton::clicked, this, &TFAXBild::FlipButtonClick);
    connect(m_flipLeft, &QToolButton::clicked, this, &TFAXBild::FlipleftbuttonClick);
    connect(m_crop, &QToolButton::clicked, this, &TFAXBild::CropButtonClick);
    connect(m_undo, &QToolButton::clicked, this, &TFAXBild::UndoButtonClick);
    connect(m_save, &QToolButton::clicked, this, &TFAXBild::SaveButtonClick);
    // Roll and repair exclude each other: checking one unchecks the other.
    connect(m_roll, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            m_repair->setChecked(false);
        m_image->setCursor(on ? Qt::SplitHCursor : Qt::ArrowCursor);
    });
    connect(m_repair, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            m_roll->setChecked(false);
        m_image->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    // The lens starts at "1 : 1" and locks the zoom box; switching it off keeps whatever zoom the
    // lens left.
    connect(m_lupe, &QToolButton::toggled, this, [this](bool on) {
        m_lens = on;
        if (on) {
            m_zoomIndex = fax::kLensStartZoom;
            applyZoom(false);
            m_image->setCursor(Qt::SizeAllCursor);
        } else {
            m_image->unsetCursor();
        }
        m_zoom->setEnabled(!on);
    });
    connect(m_dreiD, &QToolButton::clicked, this, &TFAXBild::DreiDButtonClick);
    connect(m_merge, &QToolButton::clicked, this, &TFAXBild::MergeButtonClick);
    connect(m_copy, &QToolButton::clicked, this, &TFAXBild::copyToClipboard);
    connect(m_tx, &QToolButton::clicked, this, &TFAXBild::TXButtonClick);
    connect(m_txAbort, &QToolButton::clicked, this, &TFAXBild::TXAbortbuttonClick);

    // Without the palette editor the button offers the palette operations as a menu.
    if (paletteFactory()) {
        connect(m_histo, &QToolButton::clicked, this, &TFAXBild::HistobuttonClick);
    } else {
        m_paletteMenu = new QMenu(this);
        m_paletteMenu->setObjectName("PaletteMenu");
        const std::pair<const char*, const char*> items[] = {
            {"InvertPicture1", "Invert picture"},
            {"ReduceToGrey1", "Reduce palette to gray levels"},
            {"DefaultPalette1", "Create default palette (B/W)"},
            {"LoadPalette1", "Load palette..."},
            {"SavePalette1", "Save palette..."},
        };
        // The index i is what paletteMenuAction receives: 0 invert, 1 grey, 2 default, 3 load, 4
        // save.
        for (int i = 0; i < 5; ++i) {
            QAction* a = m_paletteMenu->addAction(items[i].second);
            a->setObjectName(items[i].first);
            connect(a, &QAction::triggered, this, [this, i] { paletteMenuAction(i); });
        }
        m_histo->setMenu(m_paletteMenu);
        m_histo->setPopupMode(QToolButton::InstantPopup);
    }

    auto shortcut = [this](const QKeySequence& keys, auto fn) {
        auto* a = new QAction(this);
        a->setShortcut(keys);
        // WindowShortcut restricts each key to this window, so several open picture windows do not
        // compete for it.
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, fn);
        addAction(a);
    };
    shortcut(QKeySequence::Save, [this] { SaveButtonClick(); });
    shortcut(QKeySequence::Print, [this] { PrintButtonClick(); });
    shortcut(QKeySequence::Copy, [this] { copyToClipboard(); });
    shortcut(QKeySequence::Undo, [this] { UndoButtonClick(); });
    updateButtons();
}

// --- showing the picture ------------------------------------------------------------------------

bool TFAXBild::mirroredHorizontally() const
{
    return m_rightLeft->isChecked();
}

bool TFAXBild::mirroredVertically() const
{
    return m_bottomTop->isChecked();
}

void TFAXBild::refreshView()
{
    const int w = m_picture.width(), h = m_picture.fullHeight();
    // An indexed view takes the picture's colour table, so a colour change needs a full
    // refreshView, not just a repaint.
    QImage view(w, h, QImage::Format_Indexed8);
    view.setColorTable(colourTable(m_picture));
    for (int r = 0; r < h; ++r)
        if (const std::uint8_t* src = m_picture.row(r))
            std::memcpy(view.scanLine(r), src, std::size_t(w));
    // The size is compared before m_view is replaced; the image widget is resized only when the
    // dimensions changed.
    const bool sizeChanged = view.size() != m_view.size();
    m_view = view.mirrored(mirroredHorizontally(), mirroredVertically());
    if (sizeChanged)
        m_image->resize(fax::scrollRange(w, m_z), fax::scrollRange(h, m_z));
    m_image->update();
}

void TFAXBild::zoomChange(int index)
{
    m_zoomIndex = fax::validZoomIndex(index);
    m_host.station().config.setU8(cfg::kFaxPictureZoom, std::uint8_t(m_zoomIndex));
    applyZoom(true);
}

void TFAXBild::applyZoom(bool resizeWindow)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // Index 0 is fit mode: further down, the window takes the whole available screen area.
    m_fitMode = m_zoomIndex == 0;
    m_z = fax::zoomFactor(m_zoomIndex, m_picture.width(), g.width());
    if (m_z <= 0)
        m_z = 1.0f;
    m_zoom->setCurrentIndex(m_zoomIndex);
    m_image->resize(fax::scrollRange(m_picture.width(), m_z), fax::scrollRange(m_picture.fullHeight(), m_z));
    m_image->update();
    // With the lens on, or when the caller asks for no resize, only the image widget follows the
    // new zoom.
    if (!resizeWindow || m_lens)
        return;
    const int mainHeight = m_host.hostWindow()->frameGeometry().height();
    if (m_fitMode) {
        setGeometry(g);
        return;
    }
    // The picture plus what surrounds it: the window frame, the bars and the scroll box's frame.
    const int decorW = frameGeometry().width() - width(), decorH = frameGeometry().height() - height();
    // The 2 extra pixels and the two scroll box frames are counted on top of the window
    // decoration.
    const int chromeW = decorW + 2 * m_scroll->frameWidth() + 2;
    const int txPanel = m_txPanel->isVisible() ? m_txPanel->sizeHint().height() : 0;
    auto sized = [&](int toolBarHeight) {
        const int chromeH = decorH + toolBarHeight + txPanel + 2 * m_scroll->frameWidth() + 2;
        return fax::pictureWindowSize(m_picture.width(), m_picture.fullHeight(), m_z, g.width(), g.height(), mainHeight,
                                      chromeW, chromeH);
    };
    // The tool bar's height follows the width it wraps in.
    const auto oneRow = sized(m_toolBar->sizeHint().height());
    // The first pass uses the one-row tool bar height to find the width; the second uses the tool
    // bar's wrapped height at that client width to find the final height.
    const auto size = sized(m_toolBar->heightForWidth(oneRow.width - decorW));
    resize(size.width - decorW, size.height - decorH);
    const int top = g.top() + mainHeight;
    // A window whose top lies above the lower edge of the main window is moved below it.
    if (y() < top)
        move(g.left(), top);
}

// --- state --------------------------------------------------------------------------------------

void TFAXBild::setChanged(bool on)
{
    m_changed = on;
    updateButtons();
}

void TFAXBild::updateButtons()
{
    // Crop needs a selection and Undo needs changes. TX shows only when not transmitting and is
    // enabled only when a transmitter is set; Merge needs a handler.
    m_crop->setEnabled(m_hasSelection);
    m_undo->setEnabled(m_changed);
    m_tx->setVisible(!m_transmitting);
    m_tx->setEnabled(transmitterSlot() != nullptr && !m_transmitting);
    m_txAbort->setVisible(m_transmitting);
    m_merge->setEnabled(static_cast<bool>(mergeHandler()));
}

void TFAXBild::pictureEdited()
{
    setChanged(true);
    refreshView();
}

void TFAXBild::replacePicture(storage::TDI8Bitmap picture)
{
    m_picture = std::move(picture);
    // The old selection may not fit the new picture, so it is cleared; pictureReplaced is emitted
    // only after the view and size are updated.
    clearSelection();
    setChanged(true);
    refreshView();
    applyZoom(true);
    Q_EMIT pictureReplaced();
}

void TFAXBild::setPictureName(const QString& file)
{
    m_fileName = file;
    setWindowTitle(QFileInfo(file).fileName());
}

void TFAXBild::setColours(const storage::ColourTable& colours)
{
    // Only the colour table changes; pictureEdited rebuilds the view, which carries the colours.
    m_picture.setColours(colours);
    pictureEdited();
}

void TFAXBild::clearSelection()
{
    m_hasSelection = false;
    m_selecting = false;
    m_selection = QRect();
    updateButtons();
    m_image->update();
}

void TFAXBild::setTwoChannelSelection(bool on)
{
    m_twoChannel = on;
    // The selection is cleared because two-channel mode limits it to the left half.
    clearSelection();
}

std::optional<storage::PixelRect> TFAXBild::selection() const
{
    if (!m_hasSelection)
        return std::nullopt;
    const QRect s = m_selection;
    // The view may show the picture mirrored: the selected pixels lie mirrored in the picture.
    const int viewW = fax::scrollRange(m_picture.width(), m_z), viewH = fax::scrollRange(m_picture.fullHeight(), m_z);
    storage::PixelRect v{s.left(), s.top(), s.left() + s.width(), s.top() + s.height()};
    // Example: a view 500 wide with the selection at 100..200 mirrored horizontally maps to
    // 300..400 before scaling.
    if (mirroredHorizontally())
        v = {viewW - v.right, v.top, viewW - v.left, v.bottom};
    if (mirroredVertically())
        v = {v.left, viewH - v.bottom, v.right, viewH - v.top};
    storage::PixelRect p = fax::viewSelectionToPicture(v, m_z);
    // Right and bottom are clipped to the picture, since the truncated scaling of a view edge can
    // still reach one pixel beyond it.
    p.right = std::min(p.right, m_picture.width());
    p.bottom = std::min(p.bottom, m_picture.fullHeight());
    return p;
}

void TFAXBild::releaseToolButtons()
{
    // The mirror buttons are released too; the caller rebuilds the view afterwards.
    m_rightLeft->setChecked(false);
    m_bottomTop->setChecked(false);
    m_roll->setChecked(false);
    m_repair->setChecked(false);
}

// --- the tools ----------------------------------------------------------------------------------

void TFAXBild::FlipButtonClick()
{
    // A quarter turn swaps width and height, so the selection is dropped and the window is
    // resized.
    m_picture.rotate90Right();
    clearSelection();
    setChanged(true);
    refreshView();
    applyZoom(true);
}

void TFAXBild::FlipleftbuttonClick()
{
    fax::rotatePictureLeft(m_picture);
    clearSelection();
    setChanged(true);
    refreshView();
    applyZoom(true);
}

void TFAXBild::CropButtonClick()
{
    const auto sel = selection();
    if (!sel)
        return;
    // In two-channel mode the same area is cut from both halves.
    fax::cropPicture(m_picture, *sel, m_twoChannel);
    clearSelection();
    setChanged(true);
    refreshView();
    applyZoom(true);
}

void TFAXBild::invertPicture()
{
    fax::invertColours(m_picture);
    pictureEdited();
}

void TFAXBild::paletteMenuAction(int action)
{
    StationContext& station = m_host.station();
    const auto masks = station.folderField(StationFolder::MasksPalettes);
    // A throwaway model serves as the calculator for items 1 and 2, working on all 256 entries
    // after selectAll; item 0 does not use it.
    fax::PaletteEditorModel model;
    model.open(m_picture.colours(), m_fileName.toStdString());
    model.selectAll();
    switch (action) {
    case 0:
        invertPicture();
        return;
    case 1:
        model.reduceToGrey();
        setColours(model.current());
        return;
    case 2:
        model.defaultPalette();
        setColours(model.current());
        return;
    case 3: {
        const QString f = m_host.dialogs().openFileName(this, "Load palette", QString::fromStdString(masks.string()),
                                                        "Standard palette (*.pal *.PAL);;Split palette (*.psl *.PSL)");
        if (f.isEmpty())
            return;
        const auto loaded = fax::readPaletteFile(f.toStdString());
        // A file that yields only the grey ramp is refused with a warning instead of being
        // applied. A longer file, which readPaletteFile still reads, is accepted, and its damage
        // text is not shown.
        if (!loaded.fromFile) {
            m_host.dialogs().warning(this, "Problem", "The palette file '" + f + "' could not be read.");
            return;
        }
        setColours(loaded.colours);
        return;
    }
    default: {
        const QString f = m_host.dialogs().saveFileName(this, "Save palette", QString::fromStdString(masks.string()),
                                                        "Standard palette (*.pal *.PAL);;Split palette (*.psl *.PSL)");
        if (f.isEmpty())
            return;
        std::filesystem::path file = f.toStdString();
        // ".pal" is added only when the chosen name has no extension at all.
        if (!file.has_extension())
            file += ".pal";
        // The colours saved are the picture's current table, including any edits not yet written
        // to the picture file.
        if (!fax::writePaletteFile(file, m_picture.colours()))
            m_host.dialogs().warning(this, "Problem", "The palette file '" + f + "' could not be written.");
        return;
    }
    }
}

void TFAXBild::HistobuttonClick()
{
    if (!paletteFactory())
        return;
    // The editor is created once and reused on later clicks; the destructor deletes it.
    if (!m_paletteWindow)
        m_paletteWindow = paletteFactory()(*this);
    if (m_paletteWindow) {
        m_paletteWindow->show();
        m_paletteWindow->raise();
    }
}

void TFAXBild::DreiDButtonClick()
{
    const auto answer =
        m_host.dialogs().inputText(this, "Pseudo 3-D effect", "Enter Pixel offset (min 5, max 50):", "10");
    if (!answer)
        return;
    // The effect runs synchronously on the GUI thread, so a wait cursor covers it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fax::pseudo3d(m_picture, fax::pseudo3dOffset(answer->toStdString()));
    QApplication::restoreOverrideCursor();
    pictureEdited();
}

void TFAXBild::MergeButtonClick()
{
    if (mergeHandler())
        mergeHandler()(*this);
}

void TFAXBild::UndoButtonClick()
{
    // Undo reloads m_referenceFile, the file last opened or saved successfully. On failure load
    // has left m_picture untouched.
    if (!load(m_referenceFile)) {
        // The picture stays as it is rather than being lost with the window.
        const auto format = storage::pictureFormatOf(m_referenceFile.toStdString());
        m_host.dialogs().warning(this, "Problem", QString::fromStdString(storage::readFailureText(format)));
        return;
    }
    // The title goes back to the reference file, whatever name setPictureName gave the picture
    // since.
    m_fileName = m_referenceFile;
    setWindowTitle(QFileInfo(m_fileName).fileName());
    clearSelection();
    releaseToolButtons();
    setChanged(false);
    refreshView();
    applyZoom(true);
    Q_EMIT undone();
}

void TFAXBild::copyToClipboard()
{
    // The clipboard gets the view, so it is mirrored as shown on screen. The selection, given in
    // screen pixels, is scaled by z into view pixels; for example, left 10 at z 2 becomes 20.
    QImage image = m_view.convertToFormat(QImage::Format_RGB32);
    if (m_hasSelection) {
        const QRect s = m_selection;
        image = image.copy(QRect(int(std::lround(s.left() * m_z)), int(std::lround(s.top() * m_z)),
                                 int(s.width() * m_z), int(s.height() * m_z)));
    }
    QGuiApplication::clipboard()->setImage(image);
}

// --- saving -------------------------------------------------------------------------------------

void TFAXBild::SaveButtonClick()
{
    // Only one save at a time; a click during a running save is ignored.
    if (m_saveRunning)
        return;
    const StationConfig& config = m_host.station().config;
    const int type = config.i32(cfg::kFaxFileType);
    const QFileInfo info(m_fileName);
    // The proposal has no extension, so the chosen filter can supply one.
    const QString proposal = info.absolutePath() + "/" + info.completeBaseName();
    QString chosen = m_host.dialogs().saveFileName(this, "Save picture", proposal, saveFilter(type));
    if (chosen.isEmpty())
        return;
    // A name without a known picture extension gets the configured type's extension in lower case.
    if (storage::pictureFormatOf(chosen.toStdString()) == storage::PictureFormat::Unknown) {
        const std::string_view ext = fax::faxFileExtension(type);
        chosen += "." + QString::fromLatin1(ext.data(), qsizetype(ext.size())).toLower();
    }
    // The signal is emitted before startSave copies m_picture, so slots connected directly can put
    // their colours into the picture first.
    Q_EMIT aboutToSave(); // the palette window's colours go into the picture first
    startSave(chosen);
}

void TFAXBild::startSave(const QString& file)
{
    m_saveRunning = true;
    setCursor(Qt::WaitCursor);
    // The clamped quality is stored on the picture as well, so the copy handed to the thread
    // carries it too.
    m_picture.jpegQuality = std::uint16_t(std::clamp(m_host.station().config.i32(cfg::kJpegQuality), 1, 100));
    storage::PictureSaveOptions options;
    options.jpegQuality = m_picture.jpegQuality;
    options.jpegSmoothing = m_picture.jpegSmoothing;
    // The thread saves a copy, so editing during the save does not affect the file. Assigning over
    // a finished earlier jthread joins it first.
    m_saveThread = std::jthread([this, copy = m_picture, file, options] {
        signal::applyThreadPriority(2);
        const bool ok = storage::writePicture(file.toStdString(), copy, options);
        // The result returns to the GUI thread as a queued call, where saveDone updates the
        // widgets.
        QMetaObject::invokeMethod(
            this, [this, ok, file] { saveDone(ok, file); }, Qt::QueuedConnection);
    });
}

void TFAXBild::saveDone(bool ok, const QString& file)
{
    unsetCursor();
    if (ok) {
        // A successful save makes the new file the one Undo reloads and the title shows.
        m_fileName = file;
        m_referenceFile = file;
        setWindowTitle(QFileInfo(file).fileName());
        setChanged(false);
        Q_EMIT saved(file);
    } else {
        // A failed write keeps the old name: Undo must still find a file, and the changes are kept.
        const auto format = storage::pictureFormatOf(file.toStdString());
        m_host.dialogs().warning(this, "Problem", QString::fromStdString(storage::writeFailureText(format)));
    }
    // The flag is cleared last, so waitForThreads keeps waiting until any warning has been dealt
    // with.
    m_saveRunning = false;
}

// --- printing -----------------------------------------------------------------------------------

void TFAXBild::PrintButtonClick()
{
    if (m_printRunning)
        return;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setDocName(QFileInfo(m_fileName).fileName());
    // The print dialog offers a selection range only when a selection exists.
    if (!m_host.dialogs().print(this, printer, m_hasSelection))
        return;
    platform::PrinterTarget target;
    // A non-empty output file name means PDF output, and the printer name is then left empty.
    target.printerName = printer.outputFileName().isEmpty() ? printer.printerName().toStdString() : std::string();
    target.pdfFile = printer.outputFileName().toStdString();
    target.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;

    pictures::PrintRequest request;
    // The selection is used only when the user picked the selection range; otherwise the whole
    // picture is printed.
    const auto sel = printer.printRange() == QPrinter::Selection ? selection() : std::nullopt;
    const storage::PixelRect area = sel.value_or(storage::PixelRect{0, 0, m_picture.width(), m_picture.fullHeight()});
    request.left = area.left;
    request.top = area.top;
    request.right = area.right;
    request.bottom = area.bottom;
    request.heading = m_fileName.toStdString();
    request.automaticOrientation = false;
    // The mirror states go along, so the print matches the view.
    request.flipHorizontal = mirroredHorizontally();
    request.flipVertical = mirroredVertically();
    request.scale = 1.0f;

    storage::TDI8Bitmap copy = m_picture;
    copy.resetWrittenBand(); // the request counts rows from the top of the whole picture
    m_printRunning = true;
    // The copy is moved into the thread, so printing never reads m_picture while it is being
    // edited.
    m_printThread = std::jthread([this, copy = std::move(copy), request, target] {
        signal::applyThreadPriority(1);
        platform::QtPicturePrinter out(target);
        const bool ok = out.print(copy, request);
        QMetaObject::invokeMethod(
            this,
            [this, ok] {
                m_printRunning = false;
                if (!ok)
                    m_host.dialogs().warning(this, "Problem", "The picture could not be printed.");
            },
            Qt::QueuedConnection);
    });
}

// --- transmitting -------------------------------------------------------------------------------

void TFAXBild::TXButtonClick()
{
    if (FaxPictureTransmitter* t = transmitterSlot(); t && !m_transmitting)
        t->transmitPicture(*this);
}

void TFAXBild::TXAbortbuttonClick()
{
    // Abort stays disabled until setTransmitting enables it again, so a second click cannot send
    // another abort.
    m_txAbort->setEnabled(false);
    if (FaxPictureTransmitter* t = transmitterSlot())
        t->abortTransmission();
}

void TFAXBild::setTransmitting(bool on)
{
    m_transmitting = on;
    m_txPanel->setVisible(on);
    m_txAbort->setEnabled(true);
    if (!on) {
        m_txGauge->setValue(0);
        m_txStatus->clear();
    }
    updateButtons();
}

void TFAXBild::setTransmitProgress(int value, int maximum, const QString& status)
{
    // The maximum is kept at 1 or more, because a QProgressBar with range 0..0 shows a busy
    // indicator; the value is clamped into that range.
    m_txGauge->setRange(0, std::max(maximum, 1));
    m_txGauge->setValue(std::clamp(value, 0, std::max(maximum, 1)));
    m_txStatus->setText(status);
}

// --- mouse work ---------------------------------------------------------------------------------

void TFAXBild::imagePress(QPoint pos, Qt::MouseButton button)
{
    if (m_lens) {
        if (button != Qt::LeftButton && button != Qt::RightButton)
            return;
        const float previous = m_z;
        // The left button zooms in (lower index) and the right button zooms out.
        m_zoomIndex = fax::lensZoomIndex(m_zoomIndex, button == Qt::LeftButton);
        applyZoom(false);
        // The clicked picture point comes to the middle of the view, under the mouse pointer.
        const QPointF point(pos.x() * previous / m_z, pos.y() * previous / m_z);
        m_scroll->horizontalScrollBar()->setValue(int(point.x()) - m_scroll->viewport()->width() / 2);
        m_scroll->verticalScrollBar()->setValue(int(point.y()) - m_scroll->viewport()->height() / 2);
        QCursor::setPos(m_image->mapToGlobal(point.toPoint()));
        return;
    }
    if (button == Qt::RightButton) {
        // A right press only starts a provisional selection; imageRelease decides whether it
        // becomes one.
        m_selecting = true;
        m_rightMoved = false;
        m_selectStart = pos;
        m_selection = QRect(pos, QSize(0, 0));
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // Roll and repair act on the picture as stored; a mirrored view is mapped back first.
    const int viewW = fax::scrollRange(m_picture.width(), m_z);
    // Roll and repair work on the stored picture, so a horizontally mirrored click column is
    // mapped back first.
    const int x = mirroredHorizontally() ? viewW - pos.x() : pos.x();
    if (m_roll->isChecked()) {
        fax::rollPicture(m_picture, x, m_z);
        // Roll is one-shot: the button unchecks after a single click.
        m_roll->setChecked(false);
        pictureEdited();
    } else if (m_repair->isChecked()) {
        // The start keeps the unmirrored x but the view y; imageMove maps y for each step.
        m_repairStart = QPoint(x, pos.y());
        m_repairing = true;
    }
}

void TFAXBild::imageMove(QPoint pos, Qt::MouseButtons buttons)
{
    if (m_selecting && (buttons & Qt::RightButton)) {
        // The repainted area is the old rectangle united with the new one, so the old outline is
        // erased.
        const QRect dirty = m_selection.united(rectBetween(m_selectStart, pos));
        m_selection = rectBetween(m_selectStart, pos);
        // A drag counts once the pointer moves more than 2 pixels (Manhattan) from the start, and
        // it stays counted even if the pointer comes back.
        m_rightMoved = m_rightMoved || (pos - m_selectStart).manhattanLength() > 2;
        m_image->update(dirty.adjusted(-2, -2, 2, 2));
        return;
    }
    if (m_repairing && (buttons & Qt::LeftButton) && m_repair->isChecked()) {
        const int viewW = fax::scrollRange(m_picture.width(), m_z);
        const int x = mirroredHorizontally() ? viewW - pos.x() : pos.x();
        const int viewH = fax::scrollRange(m_picture.fullHeight(), m_z);
        const int y = mirroredVertically() ? viewH - m_repairStart.y() : m_repairStart.y();
        fax::repairStep(m_picture, m_repairStart.x(), y, x, m_z);
        // The start x follows the pointer, so each move applies only the distance since the last
        // step; moving from 100 to 95 and then to 90 gives two steps of 5 × z.
        m_repairStart.setX(x);
        pictureEdited();
    }
}

void TFAXBild::imageRelease(QPoint pos, Qt::MouseButton button)
{
    // A left release ends repair dragging in any mode.
    if (button == Qt::LeftButton)
        m_repairing = false;
    if (button != Qt::RightButton || !m_selecting)
        return;
    m_selecting = false;
    if (!m_rightMoved) {
        clearSelection(); // a right click removes the selection
        return;
    }
    const int w = fax::scrollRange(m_picture.width(), m_z), h = fax::scrollRange(m_picture.fullHeight(), m_z);
    QRect s = rectBetween(m_selectStart, pos);
    // In two-channel mode the selection is limited to the left half; paintEvent draws its twin in
    // the right half.
    if (m_twoChannel)
        s &= QRect(0, 0, w / 2, h);
    else
        s &= QRect(0, 0, w, h);
    m_selection = s;
    // A rectangle that is empty after clipping leaves no selection.
    m_hasSelection = !s.isEmpty();
    updateButtons();
    m_image->update();
}

// --- closing ------------------------------------------------------------------------------------

void TFAXBild::waitForThreads()
{
    while (m_saveRunning || m_printRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool TFAXBild::FormCloseQuery()
{
    // A window that is transmitting cannot be closed.
    if (m_transmitting)
        return false;
    waitForThreads();
    if (m_changed && m_host.dialogs().question(this, "Tellur32", "Save changes to " + m_fileName + "?", Answers::YesNo,
                                               QuestionIcon::Question)) {
        SaveButtonClick();
        waitForThreads();
        // m_changed stays set when the save dialog was cancelled or the write failed, so the
        // window stays open.
        if (m_changed)
            return false; // not saved (cancelled or failed): the picture stays open
    }
    return true;
}

void TFAXBild::closeEvent(QCloseEvent* e)
{
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    if (m_paletteWindow)
        m_paletteWindow->close();
    e->accept();
}

} // namespace tellur::ui
