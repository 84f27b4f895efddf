/*
 * Runs the web view and the NAVTEX forwarder on a dedicated QThread, through a context QObject
 * that lives in that thread and parents both services. start creates the thread only when a
 * service is switched on, and builds the services inside it while the caller waits. The destructor
 * deletes them in that same thread before it stops the thread.
 */
#include "platform/station_network.h"

#include "platform/navtex_forwarder.h"

#include <QMetaObject>
#include <QThread>

namespace tellur::platform {

StationNetwork::StationNetwork(WebViewFolders folders, NetworkSettings settings, int utcOffsetMinutes)
    : m_folders(std::move(folders)), m_settings(std::move(settings)), m_utcOffsetMinutes(utcOffsetMinutes)
{
}

StationNetwork::~StationNetwork()
{
    if (!m_thread)
        return;
    // Sockets die in the thread that owns them.
    QMetaObject::invokeMethod(
        m_context, [this] { qDeleteAll(m_context->children()); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_context; // childless, and its thread has ended
}

std::vector<std::string> StationNetwork::start()
{
    std::vector<std::string> errors;
    if (!m_settings.web.enabled && !m_settings.navigation.any())
        return errors;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("station network"));
    m_context = new QObject;
    m_context->moveToThread(m_thread.get());
    m_thread->start();
    // BlockingQueuedConnection makes the caller wait until the lambda has run in the network
    // thread, which is what lets it fill errors by reference. start therefore must not be called
    // from that thread.
    QMetaObject::invokeMethod(
        m_context,
        [this, &errors] {
            if (m_settings.web.enabled) {
                auto* web = new StationWebView(m_folders, m_settings.web, m_context);
                if (std::string e = web->start(); !e.empty()) {
                    errors.push_back(e);
                    // A web view that fails to start is deleted at once, so m_web stays null and
                    // webRunning reports false.
                    delete web;
                } else {
                    m_web = web;
                    m_webPort = web->port();
                }
            }
            if (m_settings.navigation.any()) {
                m_forwarder = new NavtexForwarder(m_settings.navigation, m_utcOffsetMinutes, m_context);
                for (std::string& e : m_forwarder->start())
                    errors.push_back(std::move(e));
                m_forwarder->watchStore(m_folders.navtex);
            }
        },
        Qt::BlockingQueuedConnection);
    return errors;
}

void StationNetwork::setLiveState(WebLiveState state)
{
    if (m_web)
        m_web->setLiveState(std::move(state));
}

} // namespace tellur::platform
