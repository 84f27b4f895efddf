/*
 * Forwards stored NAVTEX messages to navigation software. start() opens a UDP socket, a TCP server
 * and a WebSocket server as the settings switch them on, and the accept slots keep the connected
 * clients in lists that a disconnect empties again. send() turns a message into NRX sentences for
 * the UDP target and every TCP client, and into a Signal K JSON delta for every WebSocket client.
 * watchStore() opens the message store and remembers its last row; checkStore(), run by a timer or
 * by hand, then sends each row stored after that and moves the remembered row forward.
 */
#include "platform/navtex_forwarder.h"

#include "core/station_time.h"
#include "text/message_filters.h"
#include "text/message_store.h"
#include "text/nrx_sentences.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <cstdio>

namespace tellur::platform {
namespace {

QString isoUtc(double stationDays, int utcOffsetMinutes)
{
    // Station time minus the UTC offset gives UTC. The offset is in minutes and a day has 1440, so
    // an offset of 120 takes off 120/1440 ≈ 0.0833 days.
    const DateTime t = dateTimeFromDays(stationDays - utcOffsetMinutes / 1440.0);
    // The 32 bytes hold the 24 characters of "YYYY-MM-DDTHH:MM:SS.000Z" plus the terminator. The
    // fixed ".000Z" gives zero milliseconds and marks the time as UTC.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return QString::fromLatin1(buf);
}

// Search and rescue is an alarm, the warnings are warnings, the rest is for information.
QString notificationState(const std::string& type)
{
    // Only a type of one character can match here; any other type, the empty one included, counts
    // as normal.
    if (type == "D")
        return QStringLiteral("alarm");
    if (type == "A" || type == "B" || type == "L")
        return QStringLiteral("warn");
    return QStringLiteral("normal");
}

QHostAddress hostAddress(const Endpoint& e)
{
    QHostAddress a;
    // An address that does not parse falls back to the loopback host. An empty or mistyped address
    // therefore listens and sends on this machine only.
    return a.setAddress(QString::fromStdString(e.address)) ? a : QHostAddress(QHostAddress::LocalHost);
}

} // namespace

// Builds one delta for the own vessel. It holds a single update whose timestamp is the message's
// first reception in UTC, and that update carries the notification with the message text and a
// navtex object.
QByteArray signalKNavtexDelta(const text::StoredMessage& m, int utcOffsetMinutes)
{
    const QString id = QString::fromStdString(m.id);
    QJsonObject value{
        {"state", notificationState(m.type)},
        {"method", QJsonArray{"visual"}},
        {"message", QString::fromLatin1(m.message.data(), qsizetype(m.message.size()))},
        {"navtex", QJsonObject{{"id", id},
                               {"station", QString::fromStdString(m.station)},
                               {"subject", QString::fromStdString(m.type)},
                               {"subjectName", QString::fromStdString(m.type.size() == 1 ? text::subjectName(m.type[0])
                                                                                         : std::string())},
                               {"quality", m.quality}}},
    };
    const QJsonObject update{
        {"source", QJsonObject{{"label", "tellur32"}, {"type", "NAVTEX"}}},
        {"timestamp", isoUtc(m.firstRx, utcOffsetMinutes)},
        {"values", QJsonArray{QJsonObject{{"path", "notifications.navtex." + id}, {"value", value}}}},
    };
    const QJsonObject delta{{"context", "vessels.self"}, {"updates", QJsonArray{update}}};
    return QJsonDocument(delta).toJson(QJsonDocument::Compact);
}

NavtexForwarder::NavtexForwarder(const NavigationOutputSettings& settings, int utcOffsetMinutes, QObject* parent)
    : QObject(parent), m_settings(settings), m_utcOffsetMinutes(utcOffsetMinutes)
{
}

NavtexForwarder::~NavtexForwarder()
{
    // Clients are children of their servers; the servers go with the unique_ptrs.
    m_tcpClients.clear();
    m_signalKClients.clear();
}

// The outputs start independently of each other. A failed listen is reported and its server
// dropped, so its port reads 0, and the remaining outputs still start. The UDP socket is not bound
// because it only sends.
std::vector<std::string> NavtexForwarder::start()
{
    std::vector<std::string> errors;
    if (m_settings.udp)
        m_udp = std::make_unique<QUdpSocket>();
    if (m_settings.tcp) {
        m_tcp = std::make_unique<QTcpServer>();
        if (!m_tcp->listen(hostAddress(m_settings.tcpListen), m_settings.tcpListen.port)) {
            errors.push_back("NMEA TCP port " + endpointText(m_settings.tcpListen) + ": " +
                             m_tcp->errorString().toStdString());
            m_tcp.reset();
        } else {
            connect(m_tcp.get(), &QTcpServer::newConnection, this, &NavtexForwarder::acceptTcp);
        }
    }
    if (m_settings.signalK) {
        m_signalK = std::make_unique<QWebSocketServer>(QStringLiteral("tellur32"), QWebSocketServer::NonSecureMode);
        if (!m_signalK->listen(hostAddress(m_settings.signalKListen), m_settings.signalKListen.port)) {
            errors.push_back("Signal K port " + endpointText(m_settings.signalKListen) + ": " +
                             m_signalK->errorString().toStdString());
            m_signalK.reset();
        } else {
            connect(m_signalK.get(), &QWebSocketServer::newConnection, this, &NavtexForwarder::acceptSignalK);
        }
    }
    return errors;
}

std::uint16_t NavtexForwarder::tcpPort() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

std::uint16_t NavtexForwarder::signalKPort() const
{
    return m_signalK ? m_signalK->serverPort() : 0;
}

void NavtexForwarder::acceptTcp()
{
    // Takes every pending connection, not just one, because a single newConnection signal can
    // stand for several.
    while (QTcpSocket* s = m_tcp->nextPendingConnection()) {
        m_tcpClients.push_back(s);
        // The client leaves the list before its deletion is scheduled. After that, send() no
        // longer reaches it through m_tcpClients.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            m_tcpClients.erase(std::remove(m_tcpClients.begin(), m_tcpClients.end(), s), m_tcpClients.end());
            s->deleteLater();
        });
    }
}

void NavtexForwarder::acceptSignalK()
{
    while (QWebSocket* s = m_signalK->nextPendingConnection()) {
        m_signalKClients.push_back(s);
        connect(s, &QWebSocket::disconnected, this, [this, s] {
            m_signalKClients.erase(std::remove(m_signalKClients.begin(), m_signalKClients.end(), s),
                                   m_signalKClients.end());
            s->deleteLater();
        });
        // A Signal K server greets each client before the first delta.
        const QJsonObject hello{{"name", "tellur32"},
                                {"version", "1.7.0"},
                                {"self", "vessels.self"},
                                {"roles", QJsonArray{"master", "main"}}};
        // The greeting is sent as soon as the client is accepted, ahead of any delta that send()
        // writes to it.
        s->sendTextMessage(QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact)));
    }
}

void NavtexForwarder::send(const text::StoredMessage& message)
{
    // Messages of type "@" are not forwarded on any output.
    if (message.type == "@")
        return;
    text::NrxOptions options;
    options.sequentialId = m_sequence;
    options.frequencyIndex = m_settings.frequencyIndex;
    options.utcOffsetMinutes = m_utcOffsetMinutes;
    // The sequential id runs from 0 to 99. It advances only when the message yields sentences, so
    // a message without sentences uses no number. After id 99 the next message gets 0.
    const std::vector<std::string> sentences = text::nrxSentences(message, options);
    if (sentences.empty())
        return;
    m_sequence = (m_sequence + 1) % 100;
    for (const std::string& s : sentences) {
        const QByteArray bytes(s.data(), qsizetype(s.size()));
        // One datagram per sentence, as listeners on the NMEA port expect.
        if (m_udp)
            m_udp->writeDatagram(bytes, hostAddress(m_settings.udpTarget), m_settings.udpTarget.port);
        // Each sentence goes to each TCP client as it stands, with no framing beyond the
        // sentence's own bytes.
        for (QTcpSocket* c : m_tcpClients)
            c->write(bytes);
    }
    // The delta is built only when at least one Signal K client is connected, and then once for
    // all of them.
    if (!m_signalKClients.empty()) {
        const QString delta = QString::fromUtf8(signalKNavtexDelta(message, m_utcOffsetMinutes));
        for (QWebSocket* c : m_signalKClients)
            c->sendTextMessage(delta);
    }
}

// Starts from the store's current last row, so messages stored before this call are not sent. If
// the store cannot be opened, m_store stays null, and checkStore() opens it later, starting from
// the last row at that time.
void NavtexForwarder::watchStore(const std::filesystem::path& navtexFolder, int intervalMs)
{
    m_storeFolder = navtexFolder;
    try {
        m_store = std::make_unique<text::MessageStore>(navtexFolder);
        m_lastRow = m_store->lastRowId();
    } catch (const std::exception&) {
        m_store.reset(); // tried again at the next check
    }
    if (intervalMs > 0) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &NavtexForwarder::checkStore);
        m_timer->start(intervalMs);
    }
}

void NavtexForwarder::checkStore()
{
    try {
        // The first successful open only sets the starting row; nothing is sent in that check.
        if (!m_store) {
            m_store = std::make_unique<text::MessageStore>(m_storeFolder);
            m_lastRow = m_store->lastRowId();
            return;
        }
        // Packing renumbers the rows: start again from the new end rather than miss what follows.
        const std::int64_t last = m_store->lastRowId();
        // For example, a remembered row 50 and a packed store ending at row 40 make the watch go
        // on after row 40.
        if (last < m_lastRow)
            m_lastRow = last;
        for (const text::StoredMessage& m : m_store->listSince(m_lastRow)) {
            // m_lastRow follows each listed message, so the next check lists only rows after the
            // last one handed to send().
            m_lastRow = m.rowId;
            send(m);
        }
    } catch (const std::exception&) {
        // a busy or broken store is looked at again next time
    }
}

} // namespace tellur::platform
