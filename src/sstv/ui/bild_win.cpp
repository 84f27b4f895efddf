/*
 * Runs SSTV picture editor windows and the desk object that keeps them together. BildImage draws
 * the editor's picture stretched over its area, with an XOR frame for a pending insert or a
 * selection. It turns mouse, drag and drop input into picture coordinates through its TBild, which
 * passes the work to the sstv::PictureEditor it holds. TBild also handles keys, the blinking text
 * cursor, the fixed aspect ratio and the lock that lasts from beginTransmission to
 * endTransmission. SstvEditorDesk keeps QPointers to the open editors and tracks which one is
 * current. It holds the text style, text-tool mode and QSO number that every editor shares, and
 * builds its companion windows on first use.
 */
#include "sstv/ui/bild_win.h"

#include "core/numeric.h"
#include "sstv/picture_fit.h"
#include "sstv/sstv_modes.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/editor_tools_win.h"
#include "sstv/ui/sstv_images.h"
#include "ui/dialogs.h"
#include "ui/station_context.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <thread>

namespace tellur::ui {

namespace {

// The application's own PNG format is tried before a generic image; if neither is present the null
// image returned here is refused by TBild::insertPicture.
QImage pictureFromMime(const QMimeData& mime)
{
    if (mime.hasFormat(kSstvPictureMime))
        return QImage::fromData(mime.data(kSstvPictureMime), "PNG");
    if (mime.hasImage())
        return qvariant_cast<QImage>(mime.imageData());
    return {};
}

sstv::CivilTime civil(const DateTime& t)
{
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

} // namespace

// Each QString family name is converted to a std::string for the text painter, with no filtering.
std::vector<std::string> installedFontFamilies()
{
    std::vector<std::string> out;
    for (const QString& f : QFontDatabase::families())
        out.push_back(f.toStdString());
    return out;
}

// The picture stretched over the window: the text being written, the insert's frame and the
// selection's frame drawn over it; mouse and drops go to the editor.
class BildImage : public QWidget {
public:
    explicit BildImage(TBild& bild) : m_bild(bild)
    {
        setObjectName("PaintBox1");
        // The paint event covers the whole rect with the stretched picture, so Qt need not clear
        // the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Tracking delivers moves without a pressed button, so the floating text can follow the
        // pointer.
        setMouseTracking(true);
        setAcceptDrops(true);
        // 195 by 146 matches keepAspect's floor: 195 × 0.75 = 146.25, which rounds to 146.
        setMinimumSize(195, 146);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage shown = m_bild.shownImage();
        p.drawImage(rect(), shown);
        const auto& e = m_bild.m_editor;
        auto frame = [&](const sstv::TextRect& r) {
            // XOR with white inverts what lies under the dashed line, so the frame shows on any
            // picture colour and needs no colour choice.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(QPen(Qt::white, 1, Qt::DashLine));
            const QPoint tl = m_bild.toScreen({r.left, r.top}), br = m_bild.toScreen({r.right(), r.bottom()});
            p.drawRect(QRect(tl, br));
        };
        // A pending insert's frame takes precedence; the selection frame is drawn only when
        // nothing is being inserted.
        if (e.insertPending())
            frame(e.insertRect());
        else if (auto sel = e.selection())
            frame(*sel);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        auto& ed = m_bild.m_editor;
        const QPoint at = m_bild.toPicture(e->position());
        // While a transmission is running, every press is ignored.
        if (m_bild.m_locked)
            return;
        // With the text tool on, the right button opens the quick-text menu. Otherwise it begins a
        // rubber-band selection, unless an insert is waiting to be placed.
        if (e->button() == Qt::RightButton) {
            if (ed.textTool()) {
                m_bild.m_desk.quickTextMenu(m_bild)->popup(e->globalPosition().toPoint());
            } else if (!ed.insertPending()) {
                ed.startSelection(at.x(), at.y());
                update();
            }
            return;
        }
        if (e->button() == Qt::LeftButton) {
            m_pressAt = e->position().toPoint();
            // A left click that only clears an existing selection ends here, so the following
            // movement cannot start a drag.
            if (!ed.textTool() && !ed.insertPending() && ed.selection()) {
                m_dragReady = false; // the click that clears a selection starts no drag
                ed.clearSelection();
                update();
                return;
            }
            // A drag is armed only when neither the text tool nor a pending insert owns the left
            // button.
            m_dragReady = !ed.textTool() && !ed.insertPending();
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        auto& ed = m_bild.m_editor;
        const QPoint at = m_bild.toPicture(e->position());
        if (m_bild.m_locked)
            return;
        // The order of these checks decides ownership of a move: text tool first, then the pending
        // insert, then a right-button selection, then a drag.
        if (ed.textTool()) {
            m_bild.setTextPosition(at);
            return;
        }
        if (ed.insertPending()) {
            // The left-button state goes along so the editor can tell a plain hover from a held
            // move.
            ed.moveInsert(at.x(), at.y(), e->buttons() & Qt::LeftButton);
            update();
            return;
        }
        if (e->buttons() & Qt::RightButton) {
            ed.moveSelection(at.x(), at.y());
            update();
            return;
        }
        // The drag begins only after the pointer has travelled the platform's start distance from
        // the press. m_dragReady is cleared so one press yields at most one drag.
        if (m_dragReady && (e->buttons() & Qt::LeftButton) &&
            (e->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragReady = false;
            const QImage carried = imageOf(ed.dragPicture());
            auto* drag = new QDrag(this);
            drag->setMimeData(sstvPictureMime(carried, m_bild.fileName()));
            drag->setPixmap(QPixmap::fromImage(carried.scaled(80, 60, Qt::KeepAspectRatio)));
            // exec blocks until the drop finishes; only a copy is offered, so the editor keeps its
            // own picture.
            drag->exec(Qt::CopyAction);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::RightButton && !m_bild.m_editor.textTool()) {
            m_bild.m_editor.endSelection();
            update();
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (m_bild.m_locked || e->button() != Qt::LeftButton)
            return;
        if (m_bild.m_editor.textTool()) {
            m_bild.setTextPosition(m_bild.toPicture(e->position()));
            m_bild.placeText();
        } else if (m_bild.m_editor.insertPending()) {
            m_bild.placeInsert();
        }
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        const auto& ed = m_bild.m_editor;
        // Drags that start in this same box are refused, so a picture cannot be dropped back onto
        // its own editor. Drops are also refused while locked, in text mode or while an insert is
        // pending.
        if (!m_bild.m_locked && !ed.textTool() && !ed.insertPending() && e->source() != this &&
            (e->mimeData()->hasFormat(kSstvPictureMime) || e->mimeData()->hasImage()))
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override
    {
        // The drop is accepted only when the editor takes the picture as a new pending insert.
        if (m_bild.insertPicture(pictureFromMime(*e->mimeData()), m_bild.toPicture(e->position())))
            e->acceptProposedAction();
    }
    void resizeEvent(QResizeEvent*) override { m_bild.keepAspect(); }

private:
    TBild& m_bild;
    QPoint m_pressAt;
    bool m_dragReady = false;
};

// --- TBild --------------------------------------------------------------------------------------

TBild::TBild(SstvEditorDesk& desk, const QImage& picture, const QString& name, const QString& fileName,
             const QString& captionText, bool needsOwnFile, QWidget* parent)
    : QWidget(parent, Qt::Window), m_desk(desk), m_editor(rgbOf(picture)), m_name(name), m_fileName(fileName),
      m_needsOwnFile(needsOwnFile)
{
    setObjectName("TBild");
    // The window deletes itself on close. Its destructor then tells the desk, which drops it from
    // the list.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_captionLabel = new QLabel(this);
    m_captionLabel->setObjectName("CaptionLabel");
    m_captionLabel->setContentsMargins(4, 1, 4, 1);
    m_captionLabel->setAutoFillBackground(true);
    layout->addWidget(m_captionLabel);
    m_image = new BildImage(*this);
    layout->addWidget(m_image, 1);
    setCaptionText(captionText);
    setCurrentLook(false);
    m_editor.setTextTool(desk.textTool());

    m_blink = new QTimer(this);
    m_blink->setObjectName("Timer1");
    // The cursor toggles every 400 ms, so one full on/off blink takes 800 ms.
    m_blink->setInterval(400);
    connect(m_blink, &QTimer::timeout, this, &TBild::blink);
    m_blink->start();

    const auto& p = m_editor.picture();
    // The first size fits the picture 1:1 under the caption strip, at least 195 pixels wide.
    resize(std::max(p.width(), 195), p.height() + m_captionLabel->sizeHint().height());
}

TBild::~TBild()
{
    // The desk may already have removed this editor in closeEvent. editorClosing uses removeAll,
    // so a second call removes nothing and only clears dead pointers.
    m_desk.editorClosing(this);
}

QWidget* TBild::paintBox() const
{
    return m_image;
}

QImage TBild::picture() const
{
    return imageOf(m_editor.picture());
}

float TBild::scale() const
{
    // The width is clamped to at least 1 so an empty picture cannot cause a division by zero.
    return static_cast<float>(m_image->width()) / static_cast<float>(std::max(m_editor.picture().width(), 1));
}

namespace {
float verticalScale(const QWidget* box, const storage::RgbPicture& p)
{
    return static_cast<float>(box->height()) / static_cast<float>(std::max(p.height(), 1));
}
} // namespace

// Truncation maps a whole screen span onto one pixel. At scale 2, screen x 6 and 7 both give pixel
// 3.
QPoint TBild::toPicture(QPointF at) const
{
    const float sx = scale(), sy = verticalScale(m_image, m_editor.picture());
    return {static_cast<int>(at.x() / sx), static_cast<int>(at.y() / sy)};
}

QPoint TBild::toScreen(QPoint picture) const
{
    const float sx = scale(), sy = verticalScale(m_image, m_editor.picture());
    // The point nearest the pixel's middle that maps back onto the pixel.
    auto axis = [](int p, float s) {
        // This starts at the rounded middle and then walks to the first point that truncates back
        // to at least p. At s = 2 and p = 3, q = lround(7.0) = 7, and 7 / 2 truncates to 3, so 7
        // is kept. At s = 1.5 and p = 2, q = lround(3.75) = 4, and 4 / 1.5 gives 2, so 4 is kept.
        int q = static_cast<int>(std::lround((p + 0.5f) * s));
        while (q > 0 && static_cast<int>(q / s) > p)
            --q;
        while (static_cast<int>(q / s) < p)
            ++q;
        return q;
    };
    return {axis(picture.x(), sx), axis(picture.y(), sy)};
}

QImage TBild::shownImage() const
{
    // What is shown, in order of precedence: the transmission view, then the picture with the
    // uncommitted text and cursor, then the plain picture.
    if (m_editor.transmitting())
        return imageOf(m_editor.transmissionView());
    // The text is drawn even when it is empty as long as the cursor phase is on, so the blinking
    // cursor shows before anything is typed.
    if (m_editor.textTool() && (!m_editor.text().empty() || m_cursorOn))
        return imageOf(
            m_editor.withFloatingText(m_textAt.x(), m_textAt.y(), m_desk.textStyle(), m_desk.painter(), m_cursorOn));
    return picture();
}

void TBild::setCaptionText(const QString& text)
{
    m_caption = text;
    // With an empty caption only the name is shown. Otherwise the result has the form "name -
    // caption".
    m_captionLabel->setText(text.isEmpty() ? m_name : m_name + " - " + text);
}

void TBild::setCurrentLook(bool current)
{
    QPalette pal = m_captionLabel->palette();
    // The current editor gets a red strip with white text. The others take the window palette's
    // inactive highlight colours.
    pal.setColor(QPalette::Window,
                 current ? QColor(Qt::red) : palette().color(QPalette::Inactive, QPalette::Highlight));
    pal.setColor(QPalette::WindowText,
                 current ? QColor(Qt::white) : palette().color(QPalette::Inactive, QPalette::HighlightedText));
    m_captionLabel->setPalette(pal);
}

void TBild::pictureChanged()
{
    m_image->update();
    // The desk re-emits the change so listeners outside this window can refresh.
    Q_EMIT m_desk.editorPictureChanged(this);
}

void TBild::refit(const storage::RgbPicture& fitted)
{
    m_editor.replace(fitted);
    // The fitted picture may have a different column count. That changes keepAspect's ratio (0.75
    // below 400 columns, 0.775 from 400), so the window is resized again.
    keepAspect();
    pictureChanged();
}

storage::RgbPicture TBild::sourcePicture() const
{
    storage::RgbPicture p;
    // The file is used only when a name is set, the file exists and it loads. Otherwise the
    // editor's loaded copy is used.
    if (!m_fileName.isEmpty() && QFileInfo::exists(m_fileName) && p.load(m_fileName.toStdString()))
        return p;
    return m_editor.loadedCopy();
}

void TBild::setTextPosition(QPoint at)
{
    m_textAt = at;
    if (m_editor.textTool())
        m_image->update();
}

void TBild::blink()
{
    // With the text tool off, the cursor is forced into its off phase without a repaint, so it
    // starts visible-off when the tool comes back.
    if (!m_editor.textTool()) {
        m_cursorOn = false;
        return;
    }
    m_cursorOn = !m_cursorOn;
    m_image->update();
}

void TBild::textKey(int key, const QString& text)
{
    // Keys are ignored outside the text tool and during a transmission, but the box is still
    // repainted after every key that gets through.
    if (!m_editor.textTool() || m_locked)
        return;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_editor.lineBreak();
        break;
    case Qt::Key_Backspace:
        m_editor.backspace();
        break;
    case Qt::Key_Escape:
        // escape() returning true means the quick text's style ended, so the desk goes back to the
        // configured style.
        if (m_editor.escape())
            m_desk.restoreDefaultStyle();
        break;
    default:
        // Characters below 32 are control characters and are never typed into the text.
        if (!text.isEmpty() && text.at(0).unicode() >= 32)
            m_editor.typeCharacter(text.toStdString());
        break;
    }
    m_image->update();
}

void TBild::keyPressEvent(QKeyEvent* e)
{
    // Paste is checked first, so it inserts a picture even while the text tool is on.
    if (e->matches(QKeySequence::Paste)) {
        pasteFromClipboard();
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        // Ctrl+O turns the text tool on and Ctrl+P turns it off, in every editor through the desk.
        if (e->key() == Qt::Key_O || e->key() == Qt::Key_P) {
            m_desk.setTextTool(e->key() == Qt::Key_O);
            return;
        }
        QWidget::keyPressEvent(e);
        return;
    }
    if (m_editor.textTool()) {
        textKey(e->key(), e->text());
        return;
    }
    QWidget::keyPressEvent(e);
}

void TBild::placeText()
{
    if (m_locked)
        return;
    // This is read before placeText so the style reset depends on the text that is being placed.
    const bool quick = m_editor.quickTextUsed();
    m_editor.placeText(m_textAt.x(), m_textAt.y(), m_desk.textStyle(), m_desk.painter());
    // A quick text's style lasts as long as its text.
    if (quick)
        m_desk.restoreDefaultStyle();
    pictureChanged();
}

void TBild::quickText(int index)
{
    const sstv::QuickText q = sstv::readQuickText(m_desk.station().config, index);
    // Empty entries are skipped, and quick texts work only with the text tool on.
    if (q.text.empty() || !m_editor.textTool())
        return;
    // The macro-expanded text is what gets drawn; the raw text goes along as well.
    m_editor.appendQuickText(sstv::expandMacros(q.text, m_desk.macroValues()), q.text);
    // The quick style is not written to the configuration, because setTextStyle saves only while
    // no quick style is active.
    m_desk.useQuickTextStyle(q.style);
    m_image->update();
}

bool TBild::insertPicture(const QImage& picture, QPoint at)
{
    // A null image, a locked editor, or an editor that will not start an insert all leave the
    // picture untouched and return false.
    if (picture.isNull() || m_locked || !m_editor.startInsert(rgbOf(picture), at.x(), at.y()))
        return false;
    m_image->update();
    return true;
}

void TBild::placeInsert()
{
    m_editor.placeInsert();
    pictureChanged();
}

void TBild::pasteFromClipboard()
{
    const QImage image = QApplication::clipboard()->image();
    const auto& p = m_editor.picture();
    // The point is clamped to 150 in each axis. A 320 × 256 picture gets (150, 150); a 120 × 96
    // picture gets (120, 96).
    insertPicture(image, QPoint(std::min(p.width(), 150), std::min(p.height(), 150)));
}

void TBild::beginTransmission(bool afterRx)
{
    // The caption is saved so endTransmission can put it back. m_locked blocks mouse, keys and
    // closing until then.
    m_captionBefore = m_caption;
    m_editor.beginTransmission();
    setCaptionText(afterRx ? "Transmit after RX..." : "Transmitting...");
    m_locked = true;
    m_image->update();
}

void TBild::transmissionProgress(int row)
{
    m_editor.setProgressRow(row);
    m_image->update();
}

void TBild::transmissionCut(int rows)
{
    m_editor.setCutRow(rows);
    m_image->update();
}

void TBild::endTransmission()
{
    m_editor.endTransmission();
    setCaptionText(m_captionBefore);
    m_locked = false;
    pictureChanged();
}

void TBild::changeEvent(QEvent* e)
{
    // Activating the window makes this editor current, so the transmitter sends the editor used
    // most recently.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        m_desk.makeCurrent(this);
    QWidget::changeEvent(e);
}

void TBild::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    keepAspect();
}

// The picture keeps its proportions: the window's height follows its width.
void TBild::keepAspect()
{
    // The flag allows only one queued adjustment at a time. Maximized and full-screen windows keep
    // whatever size they are given.
    if (m_keepingAspect || isMaximized() || isFullScreen())
        return;
    m_keepingAspect = true;
    // The adjustment is queued so it runs after the layout has resized the paint box. The QPointer
    // turns the call into a no-op if the window was deleted first.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TBild>(this)] {
            if (!self)
                return;
            // The flag is cleared before resizing, so the resize can queue one more pass. That
            // pass finds dh equal to 0 and stops.
            self->m_keepingAspect = false;
            if (self->isMaximized() || self->isFullScreen())
                return;
            const int columns = self->m_editor.picture().width();
            const int w = std::max(self->m_image->width(), 195);
            // For example, 320 columns at w = 320 gives h = 240; 640 columns at w = 640 gives 640
            // × 0.775 = 496.
            const int h = static_cast<int>(roundHalfEven(w * (columns >= 400 ? 0.775 : 0.75)));
            const int dh = h - self->m_image->height();
            if (dh != 0 || w != self->m_image->width())
                self->resize(self->width() + w - self->m_image->width(), self->height() + dh);
        },
        Qt::QueuedConnection);
}

bool TBild::FormCloseQuery()
{
    if (m_locked)
        return false;
    // The save runs only when the picture is modified, the operator answers yes, and a catalog
    // exists. The catalog saves its current editor, which is why this one is made current first.
    if (m_editor.modified() &&
        m_desk.dialogs().question(this, "Confirm", "Save changes to " + m_fileName + "?", Answers::YesNo,
                                  QuestionIcon::Question) &&
        m_desk.catalog()) {
        m_desk.makeCurrent(this);
        m_desk.catalog()->saveCurrent();
        // The save runs on the catalog's thread; its end is delivered to this thread.
        while (m_desk.catalog() && m_desk.catalog()->threadsRunning() > 0) {
            // Events are processed for up to 20 ms per pass so the catalog thread's completion can
            // arrive. catalog() is checked again each time because the catalog may disappear
            // meanwhile.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QCoreApplication::processEvents();
    }
    return true;
}

void TBild::closeEvent(QCloseEvent* e)
{
    // A window that has already passed the query is closed without asking again.
    if (m_closed) {
        e->accept();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    m_closed = true;
    // The editor leaves the desk's list before deletion, so another editor can become current
    // straight away.
    m_desk.editorClosing(this);
    e->accept();
}

// --- the desk -----------------------------------------------------------------------------------

SstvEditorDesk::SstvEditorDesk(StationContext& station, Dialogs& dialogs, QWidget* parent)
    : QObject(parent), m_station(station), m_dialogs(dialogs), m_windowParent(parent),
      m_painter(std::make_unique<sstv::StyledTextPainter>(m_renderer, installedFontFamilies())),
      m_style(sstv::readTextStyle(station.config.bytes(), cfg::kTextStyle))
{
    setObjectName("SstvEditorDesk");
}

SstvEditorDesk::~SstvEditorDesk()
{
    closeAll();
}

void SstvEditorDesk::closeAll(bool ask)
{
    // Only live editors are copied. Locked ones are never asked, and their save cannot be offered.
    const QList<TBild*> open = editors();
    if (ask)
        for (TBild* e : open)
            if (!e->locked())
                e->FormCloseQuery();
    // The list and the current editor are cleared before deleting, so the destructors'
    // editorClosing calls do not promote another editor to current.
    m_editors.clear();
    m_current = nullptr;
    for (TBild* e : open)
        delete e;
    // Windows that were never made, or were already deleted, have null QPointers, and deleting
    // null does nothing.
    delete m_textTools.data();
    delete m_processing.data();
    delete m_quickTexts.data();
}

QList<TBild*> SstvEditorDesk::editors() const
{
    QList<TBild*> out;
    for (const auto& e : m_editors)
        if (e)
            out << e.data();
    return out;
}

TBild* SstvEditorDesk::openEditor(const QImage& picture, const QString& name, const QString& fileName,
                                  const QString& captionText, bool needsOwnFile)
{
    auto* bild = new TBild(*this, picture, name, fileName, captionText, needsOwnFile, m_windowParent);
    m_editors << bild;
    if (m_windowParent) {
        // New editors come in below the SSTV window, each a little further on.
        const int n = static_cast<int>(m_editors.size()) - 1;
        // Each new window is offset by 20 pixels from the one before, cycling after 8. For
        // example, the tenth editor (n = 9) lands at the top-right corner plus (30, 20).
        bild->move(m_windowParent->frameGeometry().topRight() + QPoint(10 + 20 * (n % 8), 20 * (n % 8)));
    }
    bild->show();
    makeCurrent(bild);
    Q_EMIT editorsChanged();
    return bild;
}

void SstvEditorDesk::open(const EditorPictureRequest& r)
{
    TBild* bild = openEditor(r.picture, r.name, r.fileName, r.captionText, r.needsOwnFile);
    // Transmission, if requested, starts only after the editor has been opened and made current.
    if (r.transmit != EditorPictureRequest::Transmit::No)
        transmit(*bild, r.transmit);
}

void SstvEditorDesk::transmit(TBild& editor, EditorPictureRequest::Transmit how)
{
    makeCurrent(&editor);
    // Without a handler, the editor still becomes current but nothing is sent.
    if (m_transmit)
        m_transmit(editor, how);
}

std::optional<SstvEditors::Current> SstvEditorDesk::current() const
{
    if (!m_current)
        return std::nullopt;
    return Current{m_current->picture(), m_current->fileName(), m_current->needsOwnFile()};
}

void SstvEditorDesk::saved(const QString& file)
{
    if (!m_current)
        return;
    // Only the current editor is updated, because the catalog saves the current editor. Its title
    // becomes the file name without the folder.
    m_current->editor().setModified(false);
    m_current->setFileName(file);
    m_current->setNeedsOwnFile(false);
    m_current->setWindowTitle(QFileInfo(file).fileName());
}

QList<QWidget*> SstvEditorDesk::windows() const
{
    QList<QWidget*> out;
    for (TBild* e : editors())
        out << e;
    return out;
}

int SstvEditorDesk::transmitRow() const
{
    return sstv::pictureTransmitRow(m_station.config.u8(cfg::kSstvTransmitMode));
}

storage::RgbPicture SstvEditorDesk::fitted(const storage::RgbPicture& source,
                                           std::optional<sstv::IdentificationChoice> identification, int row) const
{
    // A row outside the mode table falls back to the transmit mode's row.
    if (row < 0 || row >= sstv::kTransmissionModeCount)
        row = transmitRow();
    auto id = sstv::loadIdentification(m_station.config, m_station.folderField(StationFolder::MasksPalettes),
                                       sstv::kSstvModes[static_cast<std::size_t>(row)].columns);
    // A given choice overrides only the stamp choice; the rest of the loaded identification stays
    // as configured.
    if (identification)
        id.stamp.choice = *identification;
    return sstv::fitForEditor(source, row, m_station.config.flag(cfg::kSstvSizeToFit), id.stamp, &m_renderer);
}

void SstvEditorDesk::resizeAll(int, int)
{
    for (TBild* e : editors())
        if (!e->locked())
            e->refit(fitted(e->sourcePicture()));
}

void SstvEditorDesk::makeCurrent(TBild* editor)
{
    if (m_current == editor)
        return;
    if (m_current)
        m_current->setCurrentLook(false);
    m_current = editor;
    if (editor)
        editor->setCurrentLook(true);
    Q_EMIT currentChanged(editor);
}

void SstvEditorDesk::editorClosing(TBild* editor)
{
    const bool wasCurrent = m_current == editor;
    // Dead pointers are cleared as well, so m_editors holds only live editors.
    m_editors.removeAll(QPointer<TBild>(editor));
    m_editors.removeAll(QPointer<TBild>());
    if (wasCurrent) {
        m_current = nullptr;
        TBild* next = m_editors.isEmpty() ? nullptr : m_editors.last().data();
        // The last remaining editor becomes current. When there is none, makeCurrent returns early
        // because m_current is already null, so the signal is emitted explicitly.
        makeCurrent(next);
        if (!next)
            Q_EMIT currentChanged(nullptr);
    }
    Q_EMIT editorsChanged();
}

sstv::MacroValues SstvEditorDesk::macroValues() const
{
    // Station time in local time or UTC, as configured, feeds the date and time macros. The last
    // reception is passed only when a provider has been set.
    const DateTime now = dateTimeFromMillis(stationTimeMillis(*m_station.clock, m_station.config.useLocalTime()));
    return sstv::macroValues(m_station.config, civil(now), m_lastReception ? m_lastReception() : std::nullopt);
}

void SstvEditorDesk::setTextTool(bool on)
{
    // The flag is stored so editors opened later start in the same mode.
    m_textTool = on;
    for (TBild* e : editors()) {
        e->editor().setTextTool(on);
        e->paintBox()->setCursor(on ? Qt::IBeamCursor : Qt::ArrowCursor);
        e->paintBox()->update();
    }
    if (on)
        showTextTools();
    Q_EMIT textToolChanged(on);
}

void SstvEditorDesk::setTextStyle(const sstv::TextStyle& style)
{
    m_style = style;
    // While a quick style is active, the default in the configuration stays unchanged, so
    // restoreDefaultStyle can bring it back.
    if (!m_quickStyle)
        sstv::writeTextStyle(m_station.config.bytes(), cfg::kTextStyle, style);
    for (TBild* e : editors())
        e->paintBox()->update();
    Q_EMIT textStyleChanged();
}

void SstvEditorDesk::useQuickTextStyle(const sstv::TextStyle& style)
{
    m_quickStyle = true;
    m_style = style;
    Q_EMIT textStyleChanged();
}

void SstvEditorDesk::restoreDefaultStyle()
{
    m_quickStyle = false;
    // The default is read back from the configuration, not from a cached copy.
    m_style = sstv::readTextStyle(m_station.config.bytes(), cfg::kTextStyle);
    Q_EMIT textStyleChanged();
}

QMenu* SstvEditorDesk::quickTextMenu(TBild& editor)
{
    // The menu is rebuilt on every call from the current configuration, and the previous one is
    // deleted.
    delete m_quickMenu;
    m_quickMenu = new QMenu(&editor);
    m_quickMenu->setObjectName("QuickTextMenu");
    for (int i = 0; i < sstv::kQuickTextMenuEntries; ++i) {
        const sstv::QuickText q = sstv::readQuickText(m_station.config, i);
        // A name without a text would do nothing when chosen.
        if (q.text.empty())
            continue;
        QAction* a = m_quickMenu->addAction(QString::fromStdString(sstv::quickTextMenuCaption(i, q.label)));
        a->setObjectName(QString("QuickText%1").arg(i));
        QPointer<TBild> target(&editor);
        // The action captures a QPointer, so choosing it after the editor has closed does nothing.
        connect(a, &QAction::triggered, this, [target, i] {
            if (target)
                target->quickText(i);
        });
    }
    m_quickMenu->addSeparator();
    m_quickMenu->addAction("Add/delete quick text", this, [this] { quickTextEditor()->show(); })
        ->setObjectName("AddDeleteQuickText");
    return m_quickMenu;
}

int SstvEditorDesk::qsoNumber() const
{
    return std::clamp(m_station.config.i32(cfg::kCurrentQso), sstv::kQsoNumberMin, sstv::kQsoNumberMax);
}

void SstvEditorDesk::setQsoNumber(int number)
{
    // The number is clamped before it is stored. Macro values are built afterwards so restamping
    // sees the new number.
    number = std::clamp(number, sstv::kQsoNumberMin, sstv::kQsoNumberMax);
    m_station.config.setI32(cfg::kCurrentQso, number);
    const sstv::MacroValues values = macroValues();
    for (TBild* e : editors())
        if (e->editor().qsoStamp()) {
            e->editor().restampQso(values, *m_painter);
            e->pictureChanged();
        }
    Q_EMIT qsoNumberChanged(number);
}

TSelectFontWin* SstvEditorDesk::textTools()
{
    // The QPointer becomes null if the window is deleted, and the window is then created again on
    // the next call.
    if (!m_textTools)
        m_textTools = new TSelectFontWin(*this, m_windowParent);
    return m_textTools;
}

TSSTVPalettewindow* SstvEditorDesk::processingWindow()
{
    if (!m_processing)
        m_processing = new TSSTVPalettewindow(*this, m_windowParent);
    return m_processing;
}

TQuicktextform* SstvEditorDesk::quickTextEditor()
{
    if (!m_quickTexts)
        m_quickTexts = new TQuicktextform(*this, m_windowParent);
    return m_quickTexts;
}

void SstvEditorDesk::showTextTools(const char* focusField)
{
    TSelectFontWin* w = textTools();
    w->show();
    w->raise();
    if (focusField)
        w->focusField(focusField);
}

void SstvEditorDesk::showProcessing()
{
    processingWindow()->show();
    processingWindow()->raise();
}

void SstvEditorDesk::undoCurrent()
{
    if (!m_current || m_current->locked())
        return;
    // Locked editors are skipped so a running transmission's picture is not changed.
    m_current->editor().undo();
    m_current->pictureChanged();
}

} // namespace tellur::ui
