/*
 * Implements the refusable close of TMyform, the toggle that hides the program's other top-level
 * windows while one is viewed alone, and the pull of stored positions back onto the primary
 * screen.
 */
#include "ui/myform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace tellur::ui {

TMyform::TMyform(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void TMyform::closeEvent(QCloseEvent* e)
{
    // Only spontaneous closes, from the window manager, are refused; close() called from code is
    // not spontaneous and goes through.
    if (m_swallowAltF4 && e->spontaneous()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

FullViewToggle::FullViewToggle(QAbstractButton* button, QWidget* window, QWidget* mainWindow, QWidget* statusPanel)
    : QObject(button), m_window(window), m_main(mainWindow), m_status(statusPanel)
{
    button->setCheckable(true);
    connect(button, &QAbstractButton::toggled, this, &FullViewToggle::set);
}

void FullViewToggle::set(bool on)
{
    if (on) {
        m_hidden.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_window && w != m_main && w->isVisible()) {
                // Kept as QPointers, so windows deleted while hidden are skipped when the rest are
                // shown again.
                m_hidden << w;
                w->hide();
            }
        if (m_status)
            m_status->hide();
        return;
    }
    for (auto& w : m_hidden)
        if (w)
            w->show();
    m_hidden.clear();
    if (m_status)
        m_status->show();
}

QPoint keptOnScreen(QPoint pos)
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        // Only a position beyond the screen's width or height moves, to 20 pixels inside: on a
        // screen 1920 wide, x 2500 becomes 1900.
        if (pos.x() > g.width())
            pos.setX(g.width() - 20);
        if (pos.y() > g.height())
            pos.setY(g.height() - 20);
    }
    return pos;
}

} // namespace tellur::ui
