// ReceiveWindow: what the FAX, SSTV and RTTY receive windows share around their session: the
// host and the station, and closing. The window manager's close (Alt+F4, the title bar) is
// refused; the program's own close, the mode switch and the destructor close the window, its
// tools and its session once, whichever comes first, and hand the volume slider and the
// playback panel back to the main window.
// GUI thread; the main window owns it.
#pragma once

#include "ui/myform.h"

class QMenuBar;
class QVBoxLayout;

namespace tellur::ui {

class ReceiveWindowHost;
struct StationContext;

class ReceiveWindow : public TMyform {
    Q_OBJECT
public:
    explicit ReceiveWindow(ReceiveWindowHost& host);

    // Closes once; later calls do nothing. A receive window never refuses to close: true.
    // Each window's destructor calls it, for its own closeWindow to run.
    bool FormCloseQuery();

protected:
    // The window's own part: its timers, transmission, tools and session, its place stored.
    virtual void closeWindow() = 0;
    void closeEvent(QCloseEvent* e) override;
    // The window's layout, without margins, below its menu bar (m_menuBar, "MainMenu1").
    QVBoxLayout* frameWithMenuBar();

    ReceiveWindowHost& m_host;
    StationContext& m_station;
    bool m_closing = false; // from the first close on
    QMenuBar* m_menuBar = nullptr;

private:
    bool m_closed = false;
};

} // namespace tellur::ui
