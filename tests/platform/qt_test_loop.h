// The Qt event loop for platform tests: an application object for test binaries without a main of
// their own, and serving the loop until something has happened.
#pragma once

#include "platform/qt_text_mask.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace tellur::testing {

// QSerialPort's thread, sockets and audio need an application object; a GUI one, because tests of
// printing and masks in the same binary need fonts, and the first object made stays to the end.
inline void ensureApplication()
{
    platform::ensureGuiApplication();
}

// Serves the event loop until the condition holds; the limit only stops a broken test hanging.
inline bool serveUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace tellur::testing
