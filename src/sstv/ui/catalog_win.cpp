/*
 * Builds the catalog window: a toolbar, a tab widget with one icon grid per catalog page, and a
 * context menu, all showing and changing the pages held by the sstv::Catalog reference. Double
 * clicks, menu items, the clipboard and the Load window each turn a picture into an
 * EditorPictureRequest, which is emitted and, when editors are set, also opened in them directly.
 * Saving and printing the current editor's picture run on worker threads, and their results return
 * to the GUI thread through queued calls. Thumbnails can be dragged out as PNG data plus the path
 * they stand for, and ordinary pages accept such data or file URLs as drops. FormCloseQuery, which
 * the destructor also calls, runs only once; it joins the workers and saves the window position
 * and the catalog.
 */
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/sstv_images.h"

#include "platform/picture_printer.h"
#include "sstv/picture_fit.h"
#include "sstv/ui/openpics_win.h"
#include "storage/picture_files.h"
#include "ui/dialogs.h"
#include "ui/station_context.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tellur::ui {

namespace {

// Each grid cell is the thumbnail plus a 6 pixel margin. dropIndex and the fixed grid height both
// use these sizes, so the index worked out for a drop matches the cell on screen.
constexpr int kCellWidth = sstv::kThumbnailWidth + 6;
constexpr int kCellHeight = sstv::kThumbnailHeight + 6;
// Shared by missingPicture, pictureInformation and the Load window handler whenever a picture file
// can no longer be read.
const QString kNoLongerOnDisk =
    "This catalog picture is no longer on your hard disk and will be removed from the catalog.";

// Wraps the RGB buffer as 32-bit pixels with a row stride of width * 4 bytes, so each pixel must
// take four bytes in p.data().
QPixmap pixmapOf(const storage::RgbPicture& p)
{
    // A QImage built on a const buffer does not own the pixels, so the copy() below detaches them
    // before p can go away.
    QImage img(reinterpret_cast<const uchar*>(p.data().data()), p.width(), p.height(), p.width() * 4,
               QImage::Format_RGB32);
    return QPixmap::fromImage(img.copy());
}

// Makes the flat (auto-raise) toolbar buttons. The object name is set so that the buttons can be
// found by name.
QToolButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint, bool checkable = false,
                    bool on = false)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setChecked(on);
    b->setAutoRaise(true);
    return b;
}

// Non-file URLs give an empty string and therefore an empty path, which dropOnPage skips.
std::filesystem::path localPath(const QUrl& url)
{
    return url.toLocalFile().toStdString();
}

} // namespace

// Maps a linear picture index to (column, row) in the three-row, column-first layout the grids
// use. For example, index 7 gives column 2, row 1, and dropIndex computes the inverse as 2 * 3 +
// 1.
QPoint catalogCell(int index)
{
    return {index / 3, index % 3};
}

// Cascades windows 20 pixels right and down from start. A window that would pass screenBottom is
// lifted so that its bottom edge sits at screenBottom, but never above y = 0. Example: start
// (100,900), bottom 1000 and height 300 give (100,700) first; the next window is also lifted, to
// (120,700).
QList<QPoint> stackedPositions(const QList<QSize>& sizes, QPoint start, int screenBottom)
{
    QList<QPoint> out;
    QPoint at = start;
    for (const QSize& s : sizes) {
        QPoint p = at;
        if (p.y() + s.height() > screenBottom)
            p.setY(std::max(0, screenBottom - s.height()));
        out << p;
        at += QPoint(20, 20);
    }
    return out;
}

// The caller owns the returned object; the drag in eventFilter takes it over. The text carries the
// path or file name the picture stands for, which dropOnPage reads back.
QMimeData* sstvPictureMime(const QImage& picture, const QString& standsFor)
{
    auto* mime = new QMimeData;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    mime->setData(kSstvPictureMime, png);
    mime->setText(standsFor);
    return mime;
}

// The config flags give the starting state of the Auto and Fit buttons, and toggling either button
// writes its flag straight back.
TCatalog::TCatalog(StationContext& station, Dialogs& dialogs, sstv::Catalog& catalog, QWidget* parent)
    : TMyform(parent), m_station(station), m_dialogs(dialogs), m_catalog(catalog)
{
    setObjectName("TCatalog");
    setWindowTitle("Catalog");
    setSwallowAltF4(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout;
    m_loadButton = button(this, "LoadButton", "Load", "Load pictures");
    m_clipboardButton = button(this, "LoadClipboardButton", "Paste", "Load picture from Clipboard");
    m_saveButton = button(this, "FileSaveButton", "Save", "Save picture");
    m_printButton = button(this, "PrintButton", "Print", "Print picture");
    m_copyButton = button(this, "CopyButton", "Copy", "Copy picture to Clipboard");
    m_stackButton = button(this, "Stackpicturesbutton", "Stack", "Stack pictures");
    m_autoOpen = button(this, "Autoopenfromclipboardbutton", "Auto", "Open pictures from Clipboard automatically", true,
                        station.config.flag(cfg::kSstvAutoOpenClipboard));
    m_sizeToFit = button(this, "Sizetofitbutton", "Fit", "Stretch or crop pictures to match transmit aspect ratio",
                         true, station.config.flag(cfg::kSstvSizeToFit));
    connect(m_loadButton, &QToolButton::clicked, this, &TCatalog::loadPictures);
    connect(m_clipboardButton, &QToolButton::clicked, this, [this] { openClipboard(); });
    connect(m_saveButton, &QToolButton::clicked, this, &TCatalog::saveCurrent);
    connect(m_printButton, &QToolButton::clicked, this, &TCatalog::printCurrent);
    connect(m_copyButton, &QToolButton::clicked, this, &TCatalog::copyCurrent);
    connect(m_stackButton, &QToolButton::clicked, this, &TCatalog::stackPictures);
    m_textButton = button(this, "TextButton", "Text", "Text Tool (Ctrl+O)", true);
    m_paletteButton = button(this, "Palettebutton", "Adjust", "Picture processing");
    m_undoButton = button(this, "UndoButton", "Undo", "Undo changes");
    connect(m_textButton, &QToolButton::clicked, this, [this] {
        // A click has already toggled the checkable button, so it is flipped back here;
        // setTextToolShown later sets the real state.
        m_textButton->setChecked(!m_textButton->isChecked()); // shows the editors' mode, not its own
        Q_EMIT textToolRequested();
    });
    connect(m_paletteButton, &QToolButton::clicked, this, &TCatalog::processingRequested);
    connect(m_undoButton, &QToolButton::clicked, this, &TCatalog::undoRequested);
    connect(m_autoOpen, &QToolButton::toggled, this,
            [this](bool on) { m_station.config.setFlag(cfg::kSstvAutoOpenClipboard, on); });
    connect(m_sizeToFit, &QToolButton::toggled, this,
            [this](bool on) { m_station.config.setFlag(cfg::kSstvSizeToFit, on); });
    for (QToolButton* b : {m_loadButton, m_clipboardButton, m_saveButton, m_printButton, m_copyButton, m_stackButton,
                           m_textButton, m_paletteButton, m_undoButton, m_autoOpen, m_sizeToFit})
        bar->addWidget(b);
    bar->addStretch(1);
    layout->addLayout(bar);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("PageControl1");
    // Each grid lays icons out top to bottom and wraps into new columns, with a height fixed to
    // three cells, so the layout matches catalogCell and dropIndex. Drag and drop is handled on
    // the viewport through this window's eventFilter.
    for (int p = 0; p < sstv::kCatalogPageCount; ++p) {
        auto* grid = new QListWidget;
        grid->setObjectName(QString("Page%1").arg(p));
        grid->setViewMode(QListView::IconMode);
        grid->setFlow(QListView::TopToBottom);
        grid->setWrapping(true);
        grid->setResizeMode(QListView::Adjust);
        grid->setMovement(QListView::Static);
        grid->setIconSize(QSize(sstv::kThumbnailWidth, sstv::kThumbnailHeight));
        grid->setGridSize(QSize(kCellWidth, kCellHeight));
        grid->setFixedHeight(3 * kCellHeight + 2 * grid->frameWidth() + 20);
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        grid->setAcceptDrops(true);
        grid->viewport()->setAcceptDrops(true);
        grid->viewport()->installEventFilter(this);
        connect(grid, &QListWidget::customContextMenuRequested, this,
                [this, p, grid](const QPoint& at) { showMenu(p, grid->viewport()->mapToGlobal(at)); });
        connect(grid, &QListWidget::itemDoubleClicked, this,
                [this, grid](QListWidgetItem* item) { thumbnailDoubleClicked(grid->row(item)); });
        // The grid is stored only after its filter is installed; this is why eventFilter checks
        // for null entries.
        m_grids[static_cast<std::size_t>(p)] = grid;
        m_tabs->addTab(grid, QString());
    }
    layout->addWidget(m_tabs);

    m_menu = new QMenu(this);
    m_menu->setObjectName("PopupMenu1");
    // Every index-based action uses m_menuIndex, which showMenu sets just before the menu pops up.
    m_transmit = m_menu->addAction("&Transmit", this, [this] { transmitPicture(m_menuIndex, false); });
    m_transmitAfter = m_menu->addAction("Transmit a&fter RX", this, [this] { transmitPicture(m_menuIndex, true); });
    m_menu->addSeparator();
    m_deletePicture = m_menu->addAction("&Delete picture from tab sheet", this, [this] { deletePicture(m_menuIndex); });
    m_deleteAll = m_menu->addAction("Delete &all pictures from tab sheet", this, &TCatalog::deleteAllPictures);
    m_renameFile = m_menu->addAction("R&ename picture file", this, [this] { renamePictureFile(m_menuIndex); });
    m_renameTab = m_menu->addAction("&Rename Tabsheet", this, &TCatalog::renameTabsheet);
    m_rebuild = m_menu->addAction("Re&build page", this, &TCatalog::rebuildPage);
    m_information = m_menu->addAction("P&icture information", this, [this] { pictureInformation(m_menuIndex); });

    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TCatalog::clipboardChanged);
    // The Paste button follows whether the clipboard holds an image; clipboardChanged keeps it
    // current from here on.
    m_clipboardButton->setEnabled(!QApplication::clipboard()->image().isNull());
    updateEditorButtons();

    refreshAll();
    // The saved position is passed through keptOnScreen so that a stored position off the current
    // screens does not hide the window.
    const int left = station.config.i32(cfg::kCatalogWindowLeft), top = station.config.i32(cfg::kCatalogWindowTop);
    move(keptOnScreen(QPoint(left, top)));
    resize(5 * kCellWidth + 40, 3 * kCellHeight + 110);
}

TCatalog::~TCatalog()
{
    // FormCloseQuery is guarded by m_closed, so calling it here after an earlier close does
    // nothing the second time.
    FormCloseQuery();
}

// Passing null disables every editor-dependent button; see updateEditorButtons.
void TCatalog::setEditors(SstvEditors* editors)
{
    m_editors = editors;
    updateEditorButtons();
}

void TCatalog::setTextToolShown(bool on)
{
    m_textButton->setChecked(on);
}

// While transmitting, Save, Copy and both Transmit menu items are disabled; Print stays available.
void TCatalog::setTransmitting(bool on)
{
    m_transmitting = on;
    updateEditorButtons();
}

void TCatalog::updateEditorButtons()
{
    // Which editor is current changes without the catalog hearing of it: the items stay
    // available while editors exist and act on the current one, if any.
    const bool editor = m_editors != nullptr;
    m_saveButton->setEnabled(editor && !m_transmitting);
    m_copyButton->setEnabled(editor && !m_transmitting);
    m_printButton->setEnabled(editor);
    m_stackButton->setEnabled(m_editors != nullptr);
    for (QToolButton* b : {m_textButton, m_paletteButton, m_undoButton})
        b->setEnabled(m_editors != nullptr);
}

void TCatalog::refreshAll()
{
    for (int p = 0; p < sstv::kCatalogPageCount; ++p)
        refreshPage(p);
}

void TCatalog::refreshPage(int p)
{
    // The captions of all pages are refreshed, including the test picture page, whose icons are
    // then generated rather than taken from the catalog.
    const auto& page = m_catalog.page(p);
    m_tabs->setTabText(p, QString::fromStdString(page.caption));
    QListWidget* grid = m_grids[static_cast<std::size_t>(p)];
    grid->clear();
    if (p == sstv::kTestPicturesPage) {
        for (int i = 0; i < sstv::kTestPictureCount; ++i) {
            // Test pictures are rendered at 340x256 and then reduced with makeThumbnail, so this
            // page never reads a file.
            auto* item = new QListWidgetItem(QIcon(pixmapOf(sstv::makeThumbnail(sstv::testPicture(i, 340, 256)))),
                                             QString(), grid);
            item->setToolTip(QString::fromLatin1(sstv::testPictureName(i).data()));
        }
        return;
    }
    for (std::size_t i = 0; i < page.files.size(); ++i) {
        // thumbnails[i] is taken to belong to files[i]; the row of each item is the catalog index
        // used by the menu, double clicks and drags.
        auto* item = new QListWidgetItem(QIcon(pixmapOf(page.thumbnails[i])), QString(), grid);
        item->setToolTip(QString::fromStdString(page.files[i].filename().string()));
    }
}

int TCatalog::currentPage() const
{
    return m_tabs->currentIndex();
}

void TCatalog::showMenu(int p, const QPoint& at)
{
    QListWidget* grid = m_grids[static_cast<std::size_t>(p)];
    // A right click on empty grid space gives -1, which leaves only the page-wide actions enabled.
    QListWidgetItem* item = grid->itemAt(grid->viewport()->mapFromGlobal(at));
    m_menuIndex = item ? grid->row(item) : -1;
    const bool onPicture = m_menuIndex >= 0 && p != sstv::kTestPicturesPage;
    m_deletePicture->setEnabled(onPicture);
    m_information->setEnabled(onPicture);
    // Files on the Last Received and Last Repeated pages cannot be renamed; only pages 1 to 5 can
    // have their tab renamed.
    m_renameFile->setEnabled(onPicture && p != sstv::kLastReceivedPage && p != sstv::kLastRepeatedPage);
    m_renameTab->setEnabled(p >= 1 && p <= 5);
    m_deleteAll->setEnabled(p != sstv::kTestPicturesPage);
    m_rebuild->setEnabled(p != sstv::kTestPicturesPage);
    m_transmit->setEnabled(onPicture && !m_transmitting);
    m_transmitAfter->setEnabled(onPicture && !m_transmitting);
    m_menu->popup(at);
}

// --- page menu ----------------------------------------------------------------------------------

void TCatalog::deletePicture(int index)
{
    const int p = currentPage();
    if (index < 0 || p == sstv::kTestPicturesPage)
        return;
    // Removing from the Last Received page always takes the file too, without asking; on other
    // pages the user chooses.
    const bool file =
        p == sstv::kLastReceivedPage || m_dialogs.question(this, "Confirm", "Move picture file to recycle bin as well?",
                                                           Answers::YesNo, QuestionIcon::Question);
    m_catalog.removeEntry(p, index, file);
    refreshPage(p);
}

void TCatalog::deleteAllPictures()
{
    const int p = currentPage();
    // The first question has Yes/Abort answers and only then asks whether the files go as well, so
    // aborting leaves everything in place.
    if (p == sstv::kTestPicturesPage ||
        !m_dialogs.question(this, "Confirm", "Are you sure you want to delete all pictures from this tab sheet?",
                            Answers::YesAbort, QuestionIcon::Question))
        return;
    const bool files = m_dialogs.question(this, "Confirm", "Move all picture files to recycle bin as well?",
                                          Answers::YesNo, QuestionIcon::Question);
    m_catalog.removeAll(p, files);
    refreshPage(p);
}

void TCatalog::renamePictureFile(int index)
{
    const int p = currentPage();
    if (index < 0 || p == sstv::kLastReceivedPage || p == sstv::kLastRepeatedPage || p == sstv::kTestPicturesPage)
        return;
    // The dialog offers only the stem; the catalog keeps the folder and extension. A cancelled or
    // empty entry, or a rename the catalog refuses, leaves the grid as it was.
    const auto& file = m_catalog.page(p).files[static_cast<std::size_t>(index)];
    const auto name = m_dialogs.inputText(this, "Rename picture file", "Enter new filename (w/o path and extension):",
                                          QString::fromStdString(file.stem().string()));
    if (name && !name->isEmpty() && m_catalog.renameFile(p, index, name->toStdString()))
        refreshPage(p);
}

void TCatalog::renameTabsheet()
{
    const int p = currentPage();
    if (p < 1 || p > 5)
        return;
    const auto name = m_dialogs.inputText(
        this, "Rename Tabsheet", "Enter new name for Tabsheet:", QString::fromStdString(m_catalog.page(p).caption));
    // A cancelled dialog returns no value; an empty string is still passed on as the new caption.
    if (!name)
        return;
    m_catalog.renamePage(p, name->toStdString());
    refreshPage(p);
}

void TCatalog::rebuildPage()
{
    const int p = currentPage();
    if (p == sstv::kTestPicturesPage ||
        !m_dialogs.question(
            this, "Confirm",
            "Try to rebuild this catalog page\ncatalog page from the pictures in the respective folders?",
            Answers::OkAbort, QuestionIcon::Question))
        return;
    m_catalog.rebuild(p);
    refreshPage(p);
}

// Called when a listed file cannot be loaded. On removable media (CD-ROM or floppy) the entry is
// kept and the user is asked to re-insert the medium; on a fixed disk the entry is dropped without
// touching any file.
void TCatalog::missingPicture(int p, int index)
{
    const auto& file = m_catalog.page(p).files[static_cast<std::size_t>(index)];
    const auto kind = sstv::mediaKind(file);
    if (kind != sstv::MediaKind::Fixed) {
        const QString medium = kind == sstv::MediaKind::CdRom ? "Please re-insert the CDROM that contains"
                                                              : "Please re-insert the floppy disk that contains";
        m_dialogs.information(this, "Catalog",
                              medium + "\n\"" + QString::fromStdString(file.string()) + "\"\nand try again!");
        return;
    }
    m_dialogs.information(this, "Catalog", kNoLongerOnDisk);
    m_catalog.removeEntry(p, index, false);
    refreshPage(p);
}

// Builds the information text one field per line. The size is shown in whole kilobytes in English
// number format, so 2048 bytes reads as "Size [kB]: 2".
QString pictureInformationText(const sstv::PictureInformation& info)
{
    const QLocale english(QLocale::English);
    const QStringList lines = {
        "Picture: " + QString::fromStdString(info.picture),
        "Path: " + QString::fromStdString(info.path),
        "Width: " + QString::number(info.width),
        "Height: " + QString::number(info.height),
        "Type: " + QString::fromStdString(info.type),
        "Bits/pixel: " + QString::number(info.bitsPerPixel),
        "Compr: " + QString::fromStdString(info.compression),
        "Planes: " + QString::number(info.planes),
        "Colors: " + QString::fromStdString(info.colours),
        "Size [kB]: " + english.toString(double(info.bytes) / 1024.0, 'f', 0),
    };
    return lines.join('\n');
}

void TCatalog::pictureInformation(int index)
{
    const int p = currentPage();
    if (index < 0 || p == sstv::kTestPicturesPage)
        return;
    // An empty result is handled like a missing file on a fixed disk: the entry is removed and the
    // file is not deleted.
    const auto info = m_catalog.information(p, index);
    if (!info) {
        m_dialogs.information(this, "Picture information", kNoLongerOnDisk);
        m_catalog.removeEntry(p, index, false);
        refreshPage(p);
        return;
    }
    m_dialogs.information(this, "Picture information", pictureInformationText(*info));
}

void TCatalog::transmitPicture(int index, bool afterRx)
{
    const int p = currentPage();
    // The index is checked against the page's current file list because the catalog may have
    // changed since the menu was opened.
    if (index < 0 || p == sstv::kTestPicturesPage || m_transmitting ||
        index >= static_cast<int>(m_catalog.page(p).files.size()))
        return;
    const auto transmit = afterRx ? EditorPictureRequest::Transmit::AfterRx : EditorPictureRequest::Transmit::Now;
    // Pictures from Last Received are marked as needing their own file, so editing them does not
    // work on the received file itself.
    if (!openFile(m_catalog.page(p).files[static_cast<std::size_t>(index)], p == sstv::kLastReceivedPage, transmit))
        missingPicture(p, index);
}

// --- new editors --------------------------------------------------------------------------------

void TCatalog::thumbnailDoubleClicked(int index)
{
    const int p = currentPage();
    if (index < 0)
        return;
    // Test pictures have no files; they are generated at the size of the current transmit mode.
    if (p == sstv::kTestPicturesPage) {
        openTestPicture(index);
        return;
    }
    if (index >= static_cast<int>(m_catalog.page(p).files.size()))
        return;
    if (!openFile(m_catalog.page(p).files[static_cast<std::size_t>(index)], p == sstv::kLastReceivedPage))
        missingPicture(p, index);
}

// Returns false only when the picture cannot be loaded, so callers can decide whether to report or
// remove the entry. The editor gets the bare file name as its name and the full path as its file
// name.
bool TCatalog::openFile(const std::filesystem::path& file, bool needsOwnFile, EditorPictureRequest::Transmit transmit)
{
    storage::RgbPicture picture;
    if (!picture.load(file))
        return false;
    const QString name = QString::fromStdString(file.filename().string());
    openPicture(imageOf(picture), name, QString::fromStdString(file.string()), QString(), needsOwnFile, transmit);
    return true;
}

void TCatalog::openClipboard(const QString& captionText)
{
    const QImage image = QApplication::clipboard()->image();
    if (image.isNull()) {
        m_dialogs.information(this, "Catalog", "Clipboard doesn't contain a picture.");
        return;
    }
    // A clipboard picture has no file behind it, so it gets the name "Clipboard.000" and always
    // needs its own file.
    openPicture(image, "Clipboard", "Clipboard.000", captionText, true);
}

void TCatalog::openTestPicture(int index)
{
    if (index < 0 || index >= sstv::kTestPictureCount)
        return;
    // Test pictures use the rows and columns of the mode at m_txRow as they are, without the
    // fitting and stamping that openPicture applies.
    const auto& mode = sstv::kSstvModes[static_cast<std::size_t>(m_txRow)];
    const QString name =
        QString::fromLatin1(sstv::testPictureName(index).data(), qsizetype(sstv::testPictureName(index).size()));
    EditorPictureRequest r;
    r.picture = imageOf(sstv::testPicture(index, mode.columns, mode.rows));
    r.name = name;
    r.fileName = "Copied Test Picture " + name + ".xxx";
    r.needsOwnFile = true;
    Q_EMIT editorRequested(r);
    if (m_editors)
        m_editors->open(r);
    updateEditorButtons();
}

void TCatalog::openPicture(const QImage& picture, const QString& name, const QString& fileName,
                           const QString& captionText, bool needsOwnFile, EditorPictureRequest::Transmit transmit)
{
    // The mode comes from pictureTransmitRow(m_txRow), and its column count sizes the
    // identification stamp that fitForEditor puts onto the picture.
    const int row = sstv::pictureTransmitRow(m_txRow);
    const auto id = sstv::loadIdentification(m_station.config, m_station.folderField(StationFolder::MasksPalettes),
                                             sstv::kSstvModes[static_cast<std::size_t>(row)].columns);
    EditorPictureRequest r;
    // The Fit button decides whether the picture is stretched or cropped to the transmit aspect
    // ratio; m_text is passed by address to fitForEditor.
    r.picture = imageOf(sstv::fitForEditor(rgbOf(picture), row, m_sizeToFit->isChecked(), id.stamp, &m_text));
    r.name = name;
    r.fileName = fileName;
    r.captionText = captionText;
    r.needsOwnFile = needsOwnFile;
    r.transmit = transmit;
    Q_EMIT editorRequested(r);
    if (m_editors)
        m_editors->open(r);
    updateEditorButtons();
}

// --- clipboard ----------------------------------------------------------------------------------

void TCatalog::copyToClipboard(const QImage& picture)
{
    // The flag is set before setImage because dataChanged can arrive during that call;
    // clipboardChanged then skips the auto-open for this picture once.
    m_skipClipboard = true;
    QApplication::clipboard()->setImage(picture);
}

void TCatalog::clipboardChanged()
{
    // The Paste button is updated on every change, including the one this window caused itself.
    const bool picture = !QApplication::clipboard()->image().isNull();
    m_clipboardButton->setEnabled(picture);
    if (m_skipClipboard) {
        m_skipClipboard = false;
        return;
    }
    // With Auto checked, each new clipboard picture opens an editor at once, unless
    // copyToClipboard set the skip flag.
    if (picture && m_autoOpen->isChecked())
        openClipboard();
}

// --- the current editor's picture ---------------------------------------------------------------

template <typename Work> void TCatalog::runThread(Work work)
{
    // Destroying a std::jthread joins it, so finished workers are pruned only through their done
    // flag, and the join returns at once.
    m_threads.remove_if([](const Worker& w) { return w.done->load(); }); // joined at once
    ++m_running;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // done is set last, after m_running is decremented, so a pruned worker has nothing left to
    // run. The shared flag outlives both the thread and the list entry.
    m_threads.push_back({done, std::jthread([this, done, work = std::move(work)]() mutable {
                             work();
                             --m_running;
                             done->store(true);
                         })});
}

void TCatalog::saveCurrent()
{
    // Acts on whichever editor is current when the button is pressed; with no editors or no
    // current editor nothing happens.
    const auto current = m_editors ? m_editors->current() : std::nullopt;
    if (!current)
        return;
    // The configured format is clamped into the five filters. For example, a stored 3 puts "BMP
    // (*.BMP)" first and leaves the others in their order.
    const int format = std::clamp(m_station.config.i32(cfg::kSstvPictureFormat), 0, 4);
    const QStringList filters = {"PNG (*.PNG)", "JPG (*.JPG)", "PCX (*.PCX)", "BMP (*.BMP)", "TIF (*.TIF)"};
    QStringList ordered = filters;
    ordered.move(format, 0); // the configured format is offered first
    QString proposed = current->fileName;
    // A proposed name with no folder, or no name at all, is placed in the SSTV pictures folder.
    if (QFileInfo(proposed).path() == "." || proposed.isEmpty())
        proposed = QString::fromStdString(
            (m_station.folderField(StationFolder::SstvPictures) / proposed.toStdString()).string());
    QString file;
    {
        // ModalPause lasts only for the dialog scope, so it ends as soon as the file name is
        // chosen.
        ModalPause pause(m_station);
        file = m_dialogs.saveFileName(this, "Save picture...", proposed, ordered.join(";;"));
    }
    if (file.isEmpty())
        return;
    // The picture is converted on the GUI thread, so the worker only writes its own copy.
    const storage::RgbPicture picture = rgbOf(current->picture);
    // The threads are joined before the window goes; a result arriving after it is dropped.
    TCatalog* self = this;
    runThread([self, picture, file] {
        const bool ok = storage::writePicture(file.toStdString(), picture);
        // The outcome is passed back with a queued call so that editors, the log and the signal
        // are used on the GUI thread.
        QMetaObject::invokeMethod(
            self,
            [self, ok, file] {
                if (!ok) {
                    self->m_station.log->action("+++Could not write picture " + file.toStdString());
                    return;
                }
                if (self->m_editors)
                    self->m_editors->saved(file);
                Q_EMIT self->pictureSaved(file);
            },
            Qt::QueuedConnection);
    });
}

void TCatalog::printCurrent()
{
    const auto current = m_editors ? m_editors->current() : std::nullopt;
    if (!current)
        return;
    // copy() gives the worker its own pixel data, separate from the editor's image.
    const QImage picture = current->picture.copy();
    const std::string heading = QFileInfo(current->fileName).fileName().toStdString();
    TCatalog* self = this;
    // The worker prints with only the file name as heading and the station's print file as target;
    // only a failure comes back, as a log line on the GUI thread.
    runThread([self, picture, heading, pdf = m_station.printFile] {
        if (!platform::printImage(picture, heading, true, platform::PrinterTarget{pdf, {}, false}))
            QMetaObject::invokeMethod(
                self, [self, heading] { self->m_station.log->action("+++Could not print picture " + heading); },
                Qt::QueuedConnection);
    });
}

void TCatalog::copyCurrent()
{
    // The copy goes through copyToClipboard so that the auto-open does not reopen the same
    // picture.
    if (const auto current = m_editors ? m_editors->current() : std::nullopt)
        copyToClipboard(current->picture);
}

void TCatalog::stackPictures()
{
    if (!m_editors)
        return;
    const QList<QWidget*> windows = m_editors->windows();
    QList<QSize> sizes;
    for (QWidget* w : windows)
        sizes << w->frameGeometry().size();
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    // Windows are stacked below this window when it is shown, otherwise below the parent's
    // top-level window, otherwise from (20,20). Without a primary screen, 1000 serves as the
    // screen bottom.
    const QPoint start = isVisible() ? frameGeometry().bottomLeft() + QPoint(80, 1)
                                     : (host ? host->frameGeometry().bottomLeft() + QPoint(20, 1) : QPoint(20, 20));
    const QScreen* screen = QApplication::primaryScreen();
    const int bottom = screen ? screen->availableGeometry().bottom() : 1000;
    const QList<QPoint> at = stackedPositions(sizes, start, bottom);
    // Windows are moved and raised in list order, so the last one ends up on top of the cascade.
    for (qsizetype i = 0; i < windows.size(); ++i) {
        windows[i]->move(at[i]);
        windows[i]->raise();
    }
}

void TCatalog::loadPictures()
{
    // The Load window is created once, owned by this window, and deleted in FormCloseQuery; later
    // calls only show and raise it again.
    if (!m_openpics) {
        m_openpics = new TOpenpics(m_station, m_dialogs, this);
        connect(m_openpics, &TOpenpics::loadRequested, this, [this](const QString& file) {
            const std::filesystem::path path = file.toStdString();
            // Files from the Last Received folder are opened as needing their own file, as on the
            // Last Received page.
            const bool lastReceived = path.parent_path() == m_catalog.settings().lastReceivedFolder;
            if (!openFile(path, lastReceived))
                m_dialogs.information(this, "Catalog", kNoLongerOnDisk);
        });
    }
    m_openpics->show();
    m_openpics->raise();
}

// --- drops --------------------------------------------------------------------------------------

int TCatalog::dropIndex(int page, QPoint at) const
{
    // The inverse of catalogCell. The horizontal scroll offset is added because columns scroll
    // sideways, and the result is column * 3 + row.
    const QListWidget* grid = m_grids[static_cast<std::size_t>(page)];
    const int column = (at.x() + grid->horizontalScrollBar()->value()) / kCellWidth;
    const int row = at.y() / kCellHeight;
    const int index = column * 3 + row;
    // An index equal to the file count is allowed, so a drop just after the last picture appends
    // it; anything further or below the third row gives -1.
    if (row > 2 || index > static_cast<int>(m_catalog.page(page).files.size()))
        return -1;
    return index;
}

bool TCatalog::dropOnPage(int page, const QMimeData& mime, QPoint at)
{
    // The test, Last Received and Last Repeated pages take no drops; eventFilter refuses them
    // during the drag as well.
    if (page == sstv::kTestPicturesPage || page == sstv::kLastReceivedPage || page == sstv::kLastRepeatedPage)
        return false;
    const int index = dropIndex(page, at);
    bool added = false;
    if (mime.hasFormat(kSstvPictureMime)) {
        QImage picture;
        picture.loadFromData(mime.data(kSstvPictureMime), "PNG");
        std::filesystem::path standsFor = mime.text().toStdString();
        // A bare file name, such as a test picture's, is placed in the SSTV pictures folder before
        // the copy is added.
        if (standsFor.parent_path().empty())
            standsFor = m_station.folderField(StationFolder::SstvPictures) / standsFor;
        added = !picture.isNull() && m_catalog.addPictureCopy(page, rgbOf(picture), standsFor, index).has_value();
    } else if (mime.hasUrls() && page >= 1 && page <= 5) {
        // Each file that is added moves the target one cell on, so several dropped files land in
        // consecutive cells; a drop position of -1 stays -1.
        int cell = index;
        for (const QUrl& url : mime.urls()) {
            const std::filesystem::path file = localPath(url);
            if (file.empty())
                continue;
            bool ok = false;
            // A "Last Received" file is not the catalog's to keep: it is copied first.
            if (file.parent_path() == m_catalog.settings().lastReceivedFolder) {
                storage::RgbPicture picture;
                ok = picture.load(file) && m_catalog.addPictureCopy(page, picture, file, cell).has_value();
            } else {
                ok = m_catalog.addFile(page, file, cell);
            }
            if (ok && cell >= 0)
                ++cell;
            added = added || ok;
        }
    }
    // The page is redrawn only when at least one picture was added; the result also decides
    // whether the drop is accepted.
    if (added)
        refreshPage(page);
    return added;
}

QMimeData* TCatalog::thumbnailMime(int page, int index) const
{
    // Dragged test pictures are generated at the current mode's size and named like the ones
    // opened by a double click.
    if (page == sstv::kTestPicturesPage) {
        if (index < 0 || index >= sstv::kTestPictureCount)
            return nullptr;
        const auto& mode = sstv::kSstvModes[static_cast<std::size_t>(m_txRow)];
        const std::string_view name = sstv::testPictureName(index);
        return sstvPictureMime(imageOf(sstv::testPicture(index, mode.columns, mode.rows)),
                               "Copied Test Picture " + QString::fromLatin1(name.data(), qsizetype(name.size())) +
                                   ".xxx");
    }
    const auto& files = m_catalog.page(page).files;
    if (index < 0 || index >= static_cast<int>(files.size()))
        return nullptr;
    storage::RgbPicture picture;
    const std::filesystem::path& file = files[static_cast<std::size_t>(index)];
    // A file that cannot be loaded gives null, and then no drag starts; the entry itself is kept.
    if (!picture.load(file))
        return nullptr;
    return sstvPictureMime(imageOf(picture), QString::fromStdString(file.string()));
}

bool TCatalog::eventFilter(QObject* watched, QEvent* e)
{
    for (int p = 0; p < sstv::kCatalogPageCount; ++p) {
        QListWidget* grid = m_grids[static_cast<std::size_t>(p)];
        if (!grid || watched != grid->viewport()) // grids still being built
            continue;
        // Only a left press on an item arms a drag; any other press sets m_pressIndex to -1.
        if (e->type() == QEvent::MouseButtonPress) {
            const auto* m = static_cast<QMouseEvent*>(e);
            const QListWidgetItem* item = grid->itemAt(m->position().toPoint());
            m_pressAt = m->position().toPoint();
            m_pressIndex = m->button() == Qt::LeftButton && item ? grid->row(item) : -1;
        } else if (e->type() == QEvent::MouseMove && m_pressIndex >= 0) {
            const auto* m = static_cast<QMouseEvent*>(e);
            // Releasing the button before the drag distance is reached cancels the pending drag.
            if (!(m->buttons() & Qt::LeftButton)) {
                m_pressIndex = -1;
            } else if ((m->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                // The pending index is cleared before exec, which blocks until the drag ends, so
                // further moves cannot start a second drag.
                const int index = std::exchange(m_pressIndex, -1);
                if (QMimeData* mime = thumbnailMime(p, index)) {
                    auto* drag = new QDrag(grid->viewport());
                    drag->setMimeData(mime);
                    drag->setPixmap(grid->item(index)->icon().pixmap(grid->iconSize()));
                    // While our own drag runs, every grid refuses drops, so a thumbnail cannot be
                    // dropped back into the catalog.
                    m_draggingOut = true;
                    drag->exec(Qt::CopyAction);
                    m_draggingOut = false;
                }
                // The move that started the drag is consumed so that the list widget does not act
                // on it as well.
                return true;
            }
        }
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* d = static_cast<QDragMoveEvent*>(e);
            // SSTV picture data is taken on any ordinary page; file URLs only on pages 1 to 5, as
            // in dropOnPage.
            const bool takes = !m_draggingOut && (d->mimeData()->hasFormat(kSstvPictureMime) ||
                                                  (d->mimeData()->hasUrls() && p >= 1 && p <= 5));
            if (takes && p != sstv::kTestPicturesPage && p != sstv::kLastReceivedPage && p != sstv::kLastRepeatedPage)
                d->acceptProposedAction();
            else
                d->ignore();
            return true;
        }
        if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            // Drops are always consumed here, and the proposed action is accepted only when
            // dropOnPage added something.
            if (!m_draggingOut && dropOnPage(p, *d->mimeData(), d->position().toPoint()))
                d->acceptProposedAction();
            return true;
        }
    }
    return TMyform::eventFilter(watched, e);
}

// --- closing ------------------------------------------------------------------------------------

bool TCatalog::FormCloseQuery()
{
    // The first call does all the work; later ones, such as the one from the destructor, return at
    // once.
    if (m_closed)
        return true;
    m_closed = true;
    // Clipboard signals are cut first so that nothing opens an editor while the window is being
    // torn down.
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    m_threads.clear(); // waits for running saves and prints
    delete m_openpics;
    m_station.config.setI32(cfg::kCatalogWindowLeft, x());
    m_station.config.setI32(cfg::kCatalogWindowTop, y());
    m_catalog.save(); // a failure is logged by the catalog
    return true;
}

void TCatalog::closeEvent(QCloseEvent* e)
{
    // The window manager only hides it; the SSTV-RX window closes it for good.
    if (e->spontaneous()) {
        e->ignore();
        hide();
        return;
    }
    TMyform::closeEvent(e);
}

} // namespace tellur::ui
