// Keeps the windows the station opens on the screen and off the main bar, so that no control and
// no status line is ever out of reach. GUI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace tellur::ui {

// Where a window whose frame is `frame` goes: unchanged when it lies on `screen` clear of `bar`,
// else the nearest rectangle that does, shrunk only when no free part of the screen holds it.
QRect placedFrame(const QRect& frame, const QRect& screen, const QRect& bar);

// The frames of `frames` (sizes only matter) laid out in rows below the bar, left to right, each
// then placed as placedFrame places it.
QList<QRect> arrangedFrames(const QList<QRect>& frames, const QRect& screen, const QRect& bar);

// The windows the placer keeps clear of the bar: plain and tool windows, not dialogs or popups.
bool isPlacedWindow(const QWidget* w, const QWidget* bar);

// Moves (and if need be shrinks) the top-level window `w` as placedFrame says, on the bar's screen.
void placeWindow(QWidget* w, const QWidget* bar);

// Every open placed window laid out below the bar.
void arrangeWindows(const QWidget* bar);

// Places every window of the application as it is shown, wherever its own code put it.
class WindowPlacer : public QObject {
public:
    explicit WindowPlacer(QWidget* bar);
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPointer<QWidget> m_bar;
};

} // namespace tellur::ui
