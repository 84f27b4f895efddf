/*
 * Shows an AVI movie in a window of its own. An AviMovieReader reads frames by index, and a
 * MoviePlayer keeps the position, rate and play state. A single-shot timer advances the player
 * after each wait the player asks for. Every control handler changes the player, then showFrame
 * turns the frame at the player's position into a QImage for MovieDisplay, and updateControls
 * enables what the new state allows. s_current holds the one open window, and the window's height
 * stays tied to its width so the frame keeps its shape.
 */
#include "fax/ui/fax_movie.h"

#include "fax/movie_tools.h"
#include "ui/dialogs.h"
#include "ui/station_context.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace tellur::ui {

namespace {

// The narrowest window width; fitToFrame and resizeEvent both widen the window to it.
constexpr int kMinimumWidth = 265;

QImage toImage(const storage::TDI8Bitmap& picture)
{
    // Copies an 8-bit indexed bitmap into a QImage of the same size that carries its 256-entry
    // palette, split into red, green and blue by the storage helpers.
    QImage image(picture.width(), picture.height(), QImage::Format_Indexed8);
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = picture.getColour(i);
        colours[i] = qRgb(storage::colourRed(c), storage::colourGreen(c), storage::colourBlue(c));
    }
    image.setColorTable(colours);
    for (int r = 0; r < picture.height(); ++r)
        if (const std::uint8_t* row = picture.row(r))
            std::memcpy(image.scanLine(r), row, std::size_t(picture.width()));
    return image;
}

} // namespace

// The display panel: the frame, scaled to the panel with its aspect kept, or a line of text.
class MovieDisplay : public QWidget {
public:
    explicit MovieDisplay(QWidget* parent) : QWidget(parent)
    {
        setObjectName("MediaPlayer1");
        // Each paint fills the whole panel black, so Qt need not clear it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(64, 48);
    }
    void show(const QImage* frame)
    {
        // Only the pointer is kept, so the image must outlive the display; TFAXMovie passes its
        // member m_frame.
        m_frame = frame;
        update();
    }
    void setText(const QString& text)
    {
        m_text = text;
        update();
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // Any text takes precedence over the frame: load clears the text once the reader is open,
        // and an error message keeps the frame hidden.
        if (m_frame && !m_frame->isNull() && m_text.isEmpty()) {
            // The frame is scaled to fit and centred; for example, a 640x240 frame in a 400x300
            // panel becomes 400x150, drawn from y 75.
            const QSize s = m_frame->size().scaled(size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *m_frame);
            return;
        }
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }

private:
    const QImage* m_frame = nullptr;
    QString m_text;
};

QPointer<TFAXMovie> TFAXMovie::s_current;

TFAXMovie* TFAXMovie::current()
{
    return s_current.data();
}

TFAXMovie* TFAXMovie::open(StationContext& station, Dialogs& dialogs, const QString& file, QWidget* parent,
                           const Placement& placement)
{
    // The previous window is closed and deleted before the new one is made, so s_current never has
    // two windows to choose from.
    if (TFAXMovie* other = current()) {
        other->close();
        delete other;
    }
    auto* w = new TFAXMovie(station, dialogs, file, parent);
    s_current = w;
    // The window is shown before loading so the waiting text is visible while load reads the file.
    w->show();
    w->load(placement);
    return w;
}

TFAXMovie::TFAXMovie(StationContext& station, Dialogs& dialogs, const QString& file, QWidget* parent)
    : TMyform(parent, Qt::Window), m_station(station), m_dialogs(dialogs), m_file(file)
{
    setObjectName("TFAXMovie");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(file);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_display = new MovieDisplay(this);
    m_display->setText("one moment, please...");
    layout->addWidget(m_display, 1);

    m_panel = new QWidget(this);
    m_panel->setObjectName("Panel1");
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(4, 2, 4, 2);
    panel->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(1);
    // Makes one flat tool button with a standard icon, connects its click to the given handler and
    // appends it to the button row.
    auto button = [&](const char* name, const char* hint, QStyle::StandardPixmap icon, void (TFAXMovie::*slot)()) {
        auto* b = new QToolButton(m_panel);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    m_run = button("RunButton", "Run movie", QStyle::SP_MediaPlay, &TFAXMovie::RunButtonClick);
    m_pause = button("PauseButton", "Pause movie", QStyle::SP_MediaPause, &TFAXMovie::PauseButtonClick);
    m_first = button("FirstButton", "First picture", QStyle::SP_MediaSkipBackward, &TFAXMovie::FirstButtonClick);
    m_prev = button("PrevButton", "Previous picture", QStyle::SP_MediaSeekBackward, &TFAXMovie::PrevButtonClick);
    m_next = button("NextButton", "Next picture", QStyle::SP_MediaSeekForward, &TFAXMovie::NextButtonClick);
    m_last = button("LastButton", "Last picture", QStyle::SP_MediaSkipForward, &TFAXMovie::LastButtonClick);
    m_delete = button("DeleteButton", "Delete picture from movie", QStyle::SP_TrashIcon, &TFAXMovie::DeleteButtonClick);
    m_savepos = button("SaveposButton", "Save window positon and size for autostart", QStyle::SP_DialogSaveButton,
                       &TFAXMovie::SaveposButtonClick);
    buttons->addStretch(1);
    panel->addLayout(buttons);

    auto* rateRow = new QHBoxLayout;
    m_rate = new QSlider(Qt::Horizontal, m_panel);
    m_rate->setObjectName("Playbackrate");
    m_rate->setToolTip("Change playback rate");
    // Rates run from 0 to 20; setPlaybackRate passes the value to the player, which may settle on
    // another value that is then written back to the slider.
    m_rate->setRange(0, 20);
    m_rate->setPageStep(1);
    m_rateDisp = new QLabel(m_panel);
    m_rateDisp->setObjectName("Repratedisp");
    m_rateDisp->setMinimumWidth(m_rateDisp->fontMetrics().horizontalAdvance("20 /s") + 4);
    m_step = new QLabel(m_panel);
    m_step->setObjectName("Stepanzeige");
    m_step->setMinimumWidth(m_step->fontMetrics().horizontalAdvance("Picture 999/999") + 8);
    rateRow->addWidget(m_rate, 1);
    rateRow->addWidget(m_rateDisp);
    rateRow->addWidget(m_step);
    panel->addLayout(rateRow);
    layout->addWidget(m_panel);
    connect(m_rate, &QSlider::valueChanged, this, &TFAXMovie::setPlaybackRate);

    m_timer = new QTimer(this);
    m_timer->setObjectName("Timer1");
    // Single-shot: restartTimer schedules each tick anew, so the wait can change from frame to
    // frame.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TFAXMovie::Timer1Timer);
    setMinimumWidth(kMinimumWidth);
    // No player exists yet, so every control starts disabled until load succeeds.
    updateControls();
}

TFAXMovie::~TFAXMovie()
{
    m_timer->stop();
}

bool TFAXMovie::load(const Placement& placement)
{
    // Lets the window paint its waiting text before opening the file blocks the event loop.
    QCoreApplication::processEvents(); // "one moment, please..." while the index is read
    auto reader = std::make_unique<fax::AviMovieReader>();
    // An empty movie counts as unreadable; m_reader and m_player stay null, which leaves the
    // controls disabled and the error text on display.
    if (!reader->open(std::filesystem::path(m_file.toStdString())) || reader->frameCount() == 0) {
        m_display->setText("Error reading AVI file or DLL AVIFIL32.DLL not found.");
        updateControls();
        return false;
    }
    m_reader = std::move(reader);
    const int rate = placement.rate.value_or(m_station.config.i32(cfg::kMovieRate));
    m_player =
        std::make_unique<fax::MoviePlayer>(m_reader->frameCount(), rate, m_station.config.flag(cfg::kMovieAutorepeat),
                                           m_station.config.i32(cfg::kMoviePause));
    {
        // Blocked so that setting the slider does not call setPlaybackRate back.
        QSignalBlocker block(m_rate);
        m_rate->setValue(m_player->rate());
    }
    m_rateDisp->setText(QString::fromStdString(m_player->rateText()));
    m_display->setText({});
    if (placement.bounds) {
        // m_fitting stops resizeEvent from reshaping the stored geometry.
        m_fitting = true; // stored bounds are taken as they are
        setGeometry(*placement.bounds);
        m_fitting = false;
    } else {
        fitToFrame();
    }
    // A given frame reopens the movie paused at that frame; without one, the first frame shows and
    // playback starts.
    if (placement.frame) {
        m_player->seek(*placement.frame);
        showFrame();
    } else {
        showFrame();
        RunButtonClick();
    }
    updateControls();
    return true;
}

// Sizes the window to the frame, shrunk to fit 90% of the screen less the control panel and
// widened to kMinimumWidth. On a 1920x1080 available area with a 60-pixel panel, the room is
// 1728x912, so a 2000x1000 frame shows at 1728x864; a 160x120 frame is widened to 265x198.
void TFAXMovie::fitToFrame()
{
    const auto& info = m_reader->info();
    QSize frame(std::max(info.width, 1), std::max(info.height, 1));
    QSize room(1024, 768);
    // When there is no screen, a 1024x768 area is assumed.
    if (QScreen* s = screen())
        room = s->availableGeometry().size() * 9 / 10;
    room.rheight() -= m_panel->sizeHint().height();
    if (frame.width() > room.width() || frame.height() > room.height())
        frame = frame.scaled(room, Qt::KeepAspectRatio);
    if (frame.width() < kMinimumWidth)
        frame = QSize(kMinimumWidth, kMinimumWidth * info.height / std::max(info.width, 1));
    m_fitting = true;
    resize(frame.width(), frame.height() + m_panel->sizeHint().height());
    m_fitting = false;
}

void TFAXMovie::resizeEvent(QResizeEvent* e)
{
    TMyform::resizeEvent(e);
    // Nothing is reshaped while this class resizes itself, before a movie is loaded, or while the
    // window is hidden.
    if (m_fitting || !m_reader || !isVisible())
        return;
    // The picture keeps its shape: the height follows the width.
    const auto& info = m_reader->info();
    const int w = std::max(width(), kMinimumWidth);
    // For example, a 400-pixel-wide window on a 320x240 movie gets 300 pixels for the picture plus
    // the panel's height.
    const int h = w * std::max(info.height, 1) / std::max(info.width, 1) + m_panel->sizeHint().height();
    if (h != height() || w != width()) {
        m_fitting = true;
        resize(w, h);
        m_fitting = false;
    }
    m_display->update();
}

int TFAXMovie::playbackRate() const
{
    // Before loading, the slider's value stands in for the rate.
    return m_player ? m_player->rate() : m_rate->value();
}

void TFAXMovie::setPlaybackRate(int rate)
{
    if (!m_player)
        return;
    m_player->setRate(rate);
    if (m_rate->value() != m_player->rate()) {
        QSignalBlocker block(m_rate);
        m_rate->setValue(m_player->rate());
    }
    m_rateDisp->setText(QString::fromStdString(m_player->rateText()));
    // A running tick is rescheduled at once so the new rate takes effect; while paused, no timer
    // is started.
    if (m_player->playing() && !m_player->rewinding())
        restartTimer();
}

void TFAXMovie::restartTimer()
{
    m_timer->start(m_player->nextWaitMs());
}

void TFAXMovie::showFrame()
{
    if (!m_reader || !m_player)
        return;
    // When a frame cannot be read, the previous image stays on screen.
    if (m_reader->readFrame(m_player->position(), m_picture))
        m_frame = toImage(m_picture);
    m_display->show(&m_frame);
    m_step->setText(QString::fromStdString(m_player->statusText()));
}

void TFAXMovie::updateControls()
{
    const bool ready = m_player != nullptr;
    const bool playing = ready && m_player->playing();
    m_run->setEnabled(ready && !playing);
    m_pause->setEnabled(playing);
    m_prev->setEnabled(ready && m_player->canGoBack());
    m_first->setEnabled(ready && m_player->canGoBack());
    m_next->setEnabled(ready && m_player->canGoForward());
    m_last->setEnabled(ready && m_player->canGoForward());
    m_delete->setEnabled(ready && m_player->canDelete());
    m_rate->setEnabled(ready);
    m_savepos->setEnabled(ready);
}

void TFAXMovie::RunButtonClick()
{
    if (!m_player)
        return;
    m_player->play();
    restartTimer();
    updateControls();
}

void TFAXMovie::PauseButtonClick()
{
    if (!m_player)
        return;
    m_timer->stop();
    m_player->pause();
    showFrame();
    updateControls();
}

void TFAXMovie::Timer1Timer()
{
    // A tick that arrives after a pause, or when there is no player, does nothing.
    if (!m_player || !m_player->playing())
        return;
    m_player->step();
    showFrame();
    // When the step leaves the player stopped, no further tick is scheduled and updateControls
    // enables Run again.
    if (m_player->playing())
        restartTimer();
    updateControls();
}

void TFAXMovie::PrevButtonClick()
{
    if (!m_player)
        return;
    m_player->previous();
    showFrame();
    updateControls();
}

void TFAXMovie::NextButtonClick()
{
    if (!m_player)
        return;
    m_player->next();
    showFrame();
    updateControls();
}

void TFAXMovie::FirstButtonClick()
{
    if (!m_player)
        return;
    m_player->first();
    showFrame();
    updateControls();
}

void TFAXMovie::LastButtonClick()
{
    if (!m_player)
        return;
    m_player->last();
    showFrame();
    updateControls();
}

void TFAXMovie::DeleteButtonClick()
{
    if (!m_player || !m_player->canDelete())
        return;
    if (!m_dialogs.question(this, "Delete picture", "Are you sure you want to delete this picture from the movie",
                            Answers::YesAbort, QuestionIcon::Question))
        return;
    // These values are read before the reader and player are released, because the reload needs
    // them.
    const int position = m_player->position();
    const int count = m_player->frameCount();
    const int rate = m_player->rate();
    // The reader and player are released before the movie file is rewritten, and load rebuilds
    // them afterwards whether or not the cut worked.
    m_reader.reset();
    m_player.reset();
    if (!fax::cutMovie(m_file.toStdString(), 0, count - 1, position))
        m_station.log->error("+++ the picture could not be deleted from the movie " + m_file.toStdString());
    Placement again;
    again.bounds = geometry();
    again.rate = rate;
    // The movie now has one picture fewer, so the last valid index is count - 2; deleting picture
    // 4 of 5 reopens the movie paused at picture 3.
    again.frame = std::min(position, count - 2);
    load(again);
}

void TFAXMovie::SaveposButtonClick()
{
    auto& c = m_station.config;
    const QRect g = geometry();
    // Stored as 16-bit values clamped to 0..1024 across and 0..768 down, which openAutostartMovie
    // reads back.
    c.setU16(cfg::kMovieAutostartLeft, std::uint16_t(std::clamp(g.left(), 0, 1024)));
    c.setU16(cfg::kMovieAutostartTop, std::uint16_t(std::clamp(g.top(), 0, 768)));
    c.setU16(cfg::kMovieAutostartWidth, std::uint16_t(std::clamp(g.width(), 0, 1024)));
    c.setU16(cfg::kMovieAutostartHeight, std::uint16_t(std::clamp(g.height(), 0, 768)));
}

void TFAXMovie::closeEvent(QCloseEvent* e)
{
    m_timer->stop();
    if (m_player)
        m_player->pause();
    // Releasing the reader makes loaded() false; the player stays until the window is destroyed.
    m_reader.reset();
    TMyform::closeEvent(e);
}

TFAXMovie* openAutostartMovie(StationContext& station, Dialogs& dialogs, QWidget* mainWindow)
{
    const auto& c = station.config;
    if (!c.flag(cfg::kMovieAutostartEnable))
        return nullptr;
    const std::string name = c.str(cfg::kMovieAutostartFile, cfg::kMovieAutostartFileCapacity);
    if (name.empty())
        return nullptr;
    std::filesystem::path file = name;
    // A relative name is taken from the movies folder; an absolute one is used as it stands.
    if (file.is_relative())
        file = station.folderField(StationFolder::Movies) / file;
    TFAXMovie::Placement placement;
    const int w = c.u16(cfg::kMovieAutostartWidth), h = c.u16(cfg::kMovieAutostartHeight);
    // Stored bounds are used only when both width and height are non-zero; otherwise the window
    // fits itself to the frame. No rate or frame is given, so the default rate applies and the
    // movie plays at once.
    if (w > 0 && h > 0)
        placement.bounds = QRect(c.u16(cfg::kMovieAutostartLeft), c.u16(cfg::kMovieAutostartTop), w, h);
    return TFAXMovie::open(station, dialogs, QString::fromStdString(file.string()), mainWindow, placement);
}

} // namespace tellur::ui
