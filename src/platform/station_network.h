// The station's network services, the web view and the NAVTEX outputs, on a thread of their
// own: a browser or a chart plotter is served while the receive loop is busy or waits for
// input, and a slow client never holds up reception. Created and driven from one thread (the
// GUI or the command line's main thread); the services live in the network thread.
#pragma once

#include "core/web_settings.h"
#include "platform/web_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QThread;
class QObject;

namespace tellur::platform {

class NavtexForwarder;

class StationNetwork {
public:
    StationNetwork(WebViewFolders folders, NetworkSettings settings, int utcOffsetMinutes);
    ~StationNetwork();
    StationNetwork(const StationNetwork&) = delete;
    StationNetwork& operator=(const StationNetwork&) = delete;

    // Starts what the settings switch on; one line per service that could not start.
    std::vector<std::string> start();
    std::uint16_t webPort() const { return m_webPort; }
    bool webRunning() const { return m_web != nullptr; }
    // Copied under a lock; any thread.
    void setLiveState(WebLiveState state);

private:
    WebViewFolders m_folders;
    NetworkSettings m_settings;
    int m_utcOffsetMinutes;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives in the thread; parent of the services
    StationWebView* m_web = nullptr;
    NavtexForwarder* m_forwarder = nullptr;
    std::uint16_t m_webPort = 0;
};

} // namespace tellur::platform
