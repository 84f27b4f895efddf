// The Qt event loop for platform tests: an application object for test binaries without a main of
// their own, and serving the loop until something has happened.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace tellur::testing {

// QSerialPort's thread, sockets and audio need an application object.
inline void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_platform";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // kept to the end: objects of other tests may outlive main
    }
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
