#include "ui/receive_window.h"

#include "ui/receive_window_host.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace tellur::ui {

ReceiveWindow::ReceiveWindow(ReceiveWindowHost& host)
    : TMyform(host.hostWindow(), Qt::Window), m_host(host), m_station(host.station())
{
    setSwallowAltF4(true);
}

void ReceiveWindow::closeEvent(QCloseEvent* e)
{
    if (e->spontaneous()) {
        TMyform::closeEvent(e);
        return;
    }
    FormCloseQuery();
    e->accept();
}

QVBoxLayout* ReceiveWindow::frameWithMenuBar()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName("MainMenu1");
    layout->setMenuBar(m_menuBar);
    return layout;
}

bool ReceiveWindow::FormCloseQuery()
{
    if (m_closed)
        return true;
    m_closed = true;
    m_closing = true;
    // Before the window's part, which may ask whether to keep a picture: the slider no longer
    // writes into this window's configuration.
    m_host.detachVolumeSlider();
    m_host.setWavePlaybackVisible(false);
    closeWindow();
    return true;
}

} // namespace tellur::ui
