/*
 * Computes where top-level windows go so that they lie on the bar's screen and clear of the bar's
 * frame, then applies those positions. placedFrame picks a target for one frame, and
 * arrangedFrames lays several out in rows and places each. placeWindow and arrangeWindows convert
 * client geometry to frames through the window decoration, and convert back when applying.
 * WindowPlacer filters every Show event in the application and places each plain or tool window at
 * show time, then again on the next event-loop pass.
 */
#include "ui/window_place.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <climits>

namespace tellur::ui {

namespace {

// The rectangle of `size` inside `area` nearest to `at`, shrunk to the area where it is larger.
QRect fitInto(const QRect& area, QPoint at, QSize size)
{
    // Sizes larger than the area are first cut to it, then the corner is clamped so the right edge
    // stays inside: in an area with left 0 and right 1023, a 300-wide rectangle starts at most at
    // x = 724.
    size = size.boundedTo(area.size());
    at.setX(std::clamp(at.x(), area.left(), area.right() + 1 - size.width()));
    at.setY(std::clamp(at.y(), area.top(), area.bottom() + 1 - size.height()));
    return {at, size};
}

QRect screenOf(const QWidget* bar)
{
    const QScreen* s = bar && bar->screen() ? bar->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a fixed 1024 by 768 area is assumed.
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Frame and client differ by the decoration; before a window is first mapped the frame is not
// known yet, and the bar's decoration is the best guess.
QMargins decoration(const QWidget* w, const QWidget* bar)
{
    auto margins = [](const QWidget* x) {
        const QRect f = x->frameGeometry(), g = x->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    const QMargins own = margins(w);
    // An all-zero own margin is taken to mean the decoration is not known yet.
    return own.isNull() && bar ? margins(bar) : own;
}

void applyFrame(QWidget* w, const QRect& target, const QMargins& m)
{
    const QSize client = target.size().shrunkBy(m);
    // The window is only ever shrunk, never grown, and only when the target's client area is
    // smaller in some direction.
    if (client.width() < w->width() || client.height() < w->height())
        w->resize(client.boundedTo(w->size()));
    // For a top-level window, move sets the frame's corner, so the target's corner is used as it
    // is.
    w->move(target.topLeft());
}

} // namespace

QRect placedFrame(const QRect& frame, const QRect& screen, const QRect& bar)
{
    if (screen.contains(frame) && !frame.intersects(bar))
        return frame;
    const QRect b = bar.intersected(screen);
    // With the bar off this screen, only the screen's own bounds are left to respect.
    if (b.isEmpty())
        return fitInto(screen, frame.topLeft(), frame.size());
    // The free bands around the bar; the nearest one that holds the whole window wins.
    const std::array<QRect, 4> bands{
        QRect(QPoint(screen.left(), b.bottom() + 1), screen.bottomRight()),
        QRect(screen.topLeft(), QPoint(screen.right(), b.top() - 1)),
        QRect(screen.topLeft(), QPoint(b.left() - 1, screen.bottom())),
        QRect(QPoint(b.right() + 1, screen.top()), screen.bottomRight()),
    };
    QRect best;
    long long bestCost = LLONG_MAX;
    for (const QRect& band : bands) {
        // A bar touching a screen edge leaves that band with no height or width, and that band is
        // skipped.
        if (band.width() <= 0 || band.height() <= 0)
            continue;
        const QRect r = fitInto(band, frame.topLeft(), frame.size());
        const long long lost = 1LL * frame.width() * frame.height() - 1LL * r.width() * r.height();
        // Lost area weighs a million times one pixel of distance, so any band that holds the whole
        // window beats every band that shrinks it; among whole fits, the shorter move wins.
        // Example: a 400 by 300 window that fits whole 50 pixels away costs 50, while one losing
        // 10 rows loses 4000 pixels and costs 4,000,000,000 plus its distance.
        const long long cost = lost * 1000000 + (r.topLeft() - frame.topLeft()).manhattanLength();
        if (cost < bestCost) {
            bestCost = cost;
            best = r;
        }
    }
    // When every band is empty (the bar covers the screen), best stays a null QRect.
    return best;
}

QList<QRect> arrangedFrames(const QList<QRect>& frames, const QRect& screen, const QRect& bar)
{
    QList<QRect> out;
    // Rows start just below the bar's frame, or at the screen's top when the bar ends above it.
    const int top = std::max(screen.top(), bar.bottom() + 1);
    QPoint at(screen.left(), top);
    int rowHeight = 0;
    for (const QRect& f : frames) {
        // A new row begins only when the current row already holds a window, so a window wider
        // than the screen still starts its own row.
        if (at.x() > screen.left() && at.x() + f.width() > screen.right() + 1) {
            at = QPoint(screen.left(), at.y() + rowHeight);
            rowHeight = 0;
        }
        const QRect r = placedFrame(QRect(at, f.size()), screen, bar);
        out << r;
        at.setX(r.right() + 1);
        // The row height follows the placed rectangle, which placedFrame may have moved or shrunk.
        rowHeight = std::max(rowHeight, r.bottom() + 1 - at.y());
    }
    return out;
}

bool isPlacedWindow(const QWidget* w, const QWidget* bar)
{
    if (!w || w == bar || !w->isWindow())
        return false;
    const Qt::WindowType t = w->windowType();
    // Dialogs, popups and the other window types report their own windowType, so they are left
    // where they are.
    return t == Qt::Window || t == Qt::Tool;
}

void placeWindow(QWidget* w, const QWidget* bar)
{
    const QMargins m = decoration(w, bar);
    const QRect frame = w->geometry().marginsAdded(m);
    const QRect target = placedFrame(frame, screenOf(bar), bar ? bar->frameGeometry() : QRect());
    // Nothing is touched when the window already lies where it should.
    if (target != frame)
        applyFrame(w, target, m);
}

void arrangeWindows(const QWidget* bar)
{
    QList<QWidget*> windows;
    QList<QRect> frames;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && isPlacedWindow(w, bar)) {
            windows << w;
            // Each geometry becomes a frame through its window's decoration, so the layout works
            // on frames throughout.
            frames << w->geometry().marginsAdded(decoration(w, bar));
        }
    const QList<QRect> to = arrangedFrames(frames, screenOf(bar), bar ? bar->frameGeometry() : QRect());
    for (qsizetype i = 0; i < windows.size(); ++i)
        applyFrame(windows[i], to[i], decoration(windows[i], bar));
}

WindowPlacer::WindowPlacer(QWidget* bar) : QObject(bar), m_bar(bar)
{
    // Because the filter is installed on the application, it sees the events of every object, not
    // only the bar's.
    qApp->installEventFilter(this);
}

bool WindowPlacer::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Show && o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        if (m_bar && isPlacedWindow(w, m_bar)) {
            placeWindow(w, m_bar);
            // A window that positions itself right after show() is placed once more after that.
            QTimer::singleShot(0, w, [w, bar = m_bar] {
                if (bar && w->isVisible())
                    placeWindow(w, bar);
            });
        }
    }
    // The event is always passed on, never consumed.
    return QObject::eventFilter(o, e);
}

} // namespace tellur::ui
