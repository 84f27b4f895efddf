// TMyform: the base of the station's tool and receive windows. The main window calls the periodic
// hook on every main tick, the arrange hook from "Arrange Windows" and the configuration hooks
// around the configuration dialog; they do nothing here.
// Alt+F4 is swallowed by the windows that ask for it. GUI thread; Qt parent owns it.
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;

namespace tellur::ui {

class TMyform : public QWidget {
    Q_OBJECT
public:
    explicit TMyform(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Tool);

    virtual void periodicHook() {}
    virtual void arrangeHook() {}
    // A receive window around the configuration dialog: suspending stops its reception so that
    // the devices can take the new configuration, resuming receives with it, and what the window
    // shows and has open stays. False: it cannot be suspended now and is closed and opened anew.
    virtual bool suspendForConfiguration() { return false; }
    virtual void resumeWithConfiguration() {}

    void setSwallowAltF4(bool on) { m_swallowAltF4 = on; }

protected:
    // A close that comes from the window manager (Alt+F4, the title bar) is refused when asked;
    // the program still closes the window itself.
    void closeEvent(QCloseEvent* e) override;

private:
    bool m_swallowAltF4 = false;
};

// The caption button that shows one window alone: while it is down every other visible window
// of the program but the main window is hidden, with the window's own status panel; raising it
// shows them again. Owned by the button.
class FullViewToggle : public QObject {
public:
    FullViewToggle(QAbstractButton* button, QWidget* window, QWidget* mainWindow, QWidget* statusPanel);
    void set(bool on);

private:
    QWidget* m_window;
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_status;
    QList<QPointer<QWidget>> m_hidden;
};

// A stored window position, pulled back onto the primary screen when a smaller screen would
// leave the window out of reach.
QPoint keptOnScreen(QPoint pos);

} // namespace tellur::ui
