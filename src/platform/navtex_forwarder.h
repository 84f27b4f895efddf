// NAVTEX to navigation systems: each newly stored NAVTEX message leaves as NRX sentences over UDP
// broadcast and to the clients of a TCP server port, and as a Signal K delta (a notification) to
// the clients of a WebSocket port. The store is watched, not hooked, so whatever stored the
// message (a receive window, the scheduler, an import) it goes out the same way. GUI or main
// thread; owns its sockets.
#pragma once

#include "core/web_settings.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;
class QWebSocket;
class QWebSocketServer;

namespace tellur::text {
class MessageStore;
struct StoredMessage;
} // namespace tellur::text

namespace tellur::platform {

// The Signal K delta for a message: one notification under "notifications.navtex.<ID>".
QByteArray signalKNavtexDelta(const text::StoredMessage& message, int utcOffsetMinutes);

class NavtexForwarder final : public QObject {
    Q_OBJECT
public:
    NavtexForwarder(const NavigationOutputSettings& settings, int utcOffsetMinutes, QObject* parent = nullptr);
    ~NavtexForwarder() override;

    // Opens the sockets the settings switch on; the reason for each that could not be opened.
    std::vector<std::string> start();
    // The ports in use (0 when off): a setting of 0 lets the system choose.
    std::uint16_t tcpPort() const;
    std::uint16_t signalKPort() const;
    int tcpClientCount() const { return int(m_tcpClients.size()); }

    // Sends one stored message to every output that is on.
    void send(const text::StoredMessage& message);

    // Watches "NAVTEX.dbf" in the folder: messages stored after this call are sent; checked
    // every intervalMs (0: only when checkStore() is called).
    void watchStore(const std::filesystem::path& navtexFolder, int intervalMs = 2000);
    void checkStore();

private:
    void acceptTcp();
    void acceptSignalK();

    NavigationOutputSettings m_settings;
    int m_utcOffsetMinutes;
    int m_sequence = 0;
    std::unique_ptr<QUdpSocket> m_udp;
    std::unique_ptr<QTcpServer> m_tcp;
    std::vector<QTcpSocket*> m_tcpClients;
    std::unique_ptr<QWebSocketServer> m_signalK;
    std::vector<QWebSocket*> m_signalKClients;
    std::unique_ptr<text::MessageStore> m_store;
    std::filesystem::path m_storeFolder;
    std::int64_t m_lastRow = 0;
    QTimer* m_timer = nullptr;
};

} // namespace tellur::platform
