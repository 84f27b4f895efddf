// NAVTEX to navigation systems, end to end on the loopback interface: a message stored after the
// watch began reaches a UDP listener, a TCP client and a Signal K client made here.
#include "core/web_settings.h"
#include "platform/navtex_forwarder.h"
#include "text/message_store.h"
#include "text/nrx_sentences.h"

#include "qt_test_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace tellur;
namespace fs = std::filesystem;

namespace {

// Each test name and process id gets its own folder, emptied first, so leftovers from an earlier
// run do not count as stored messages.
fs::path freshDir(const std::string& name)
{
    const fs::path d = fs::temp_directory_path() / ("tellur_nav_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Valid means starting with $, holding a * and ending in CRLF, with the two characters after *
// equal to the checksum of everything between $ and *; for "$X*hh" plus CRLF, star is 2 and the
// body is "X".
bool checksumValid(const QByteArray& sentence)
{
    const qsizetype star = sentence.indexOf('*');
    if (!sentence.startsWith('$') || star < 0 || !sentence.endsWith("\r\n"))
        return false;
    const QByteArray body = sentence.mid(1, star - 1);
    return sentence.mid(star + 1, 2).toStdString() == text::nmeaChecksum(body.toStdString());
}

// Cuts the stream after each CRLF, keeping it on the sentence; an unfinished tail is dropped, so a
// partial TCP read counts only whole sentences, and "a", CRLF, "b" gives just the first sentence.
QList<QByteArray> splitSentences(const QByteArray& stream)
{
    QList<QByteArray> out;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const qsizetype end = stream.indexOf("\r\n", pos);
        if (end < 0)
            break;
        out.push_back(stream.mid(pos, end + 2 - pos));
        pos = end + 2;
    }
    return out;
}

} // namespace

TEST(NavtexForwarder, StoredMessageReachesUdpTcpAndSignalK)
{
    tellur::testing::ensureApplication();
    const fs::path folder = freshDir("all");
    text::MessageStore writer(folder);
    // KA01 is stored before the watch begins, and the exact counts below show it is not sent.
    ASSERT_TRUE(writer.storeNavtex("KA01", 46000.5, {"ZCZC KA01", "OLD MESSAGE", "NNNN"}));

    QUdpSocket udp;
    // Port 0 lets the system pick free ports; the forwarder's real listening ports are read back
    // with tcpPort and signalKPort.
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    NavigationOutputSettings s;
    s.udp = s.tcp = s.signalK = true;
    s.udpTarget = {"127.0.0.1", udp.localPort()};
    s.tcpListen = {"127.0.0.1", 0};
    s.signalKListen = {"127.0.0.1", 0};
    platform::NavtexForwarder forwarder(s, 0);
    ASSERT_TRUE(forwarder.start().empty());
    forwarder.watchStore(folder, 0);

    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, forwarder.tcpPort());
    QWebSocket ws;
    QStringList wsMessages;
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString& m) { wsMessages << m; });
    ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/signalk/v1/stream").arg(forwarder.signalKPort())));
    // The hello tells the client is known to the server.
    ASSERT_TRUE(tellur::testing::serveUntil([&] { return forwarder.tcpClientCount() == 1 && !wsMessages.empty(); }));

    std::vector<std::string> lines{"ZCZC KB07", "GALE WARNING, FORCE 8"};
    for (int i = 0; i < 6; ++i)
        lines.push_back("POSITION 51-24.94N 002-40.02E * LINE " + std::to_string(i));
    lines.push_back("NNNN");
    ASSERT_TRUE(writer.storeNavtex("KB07", 46000.625, lines));
    const text::StoredMessage stored = *writer.find("KB07");
    // checkStore makes the forwarder look at the folder at once after the store.
    forwarder.checkStore();

    text::NrxOptions o;
    // The expected sentences come from nrxSentences with default options on the stored message;
    // more than one is required, so order is checked across several sentences.
    const std::vector<std::string> expected = text::nrxSentences(stored, o);
    ASSERT_GT(expected.size(), 1u);

    QList<QByteArray> datagrams;
    // Each pass drains every pending datagram, until as many have come as sentences are expected.
    ASSERT_TRUE(tellur::testing::serveUntil([&] {
        while (udp.hasPendingDatagrams()) {
            QByteArray d(qsizetype(udp.pendingDatagramSize()), 0);
            udp.readDatagram(d.data(), d.size());
            datagrams << d;
        }
        return datagrams.size() >= qsizetype(expected.size());
    }));
    QByteArray tcpStream;
    ASSERT_TRUE(tellur::testing::serveUntil([&] {
        // TCP is a byte stream, so reads are collected and only whole sentences are counted.
        tcpStream += tcp.readAll();
        return splitSentences(tcpStream).size() >= qsizetype(expected.size());
    }));
    // The first WebSocket message is the hello, so the delta is the second.
    ASSERT_TRUE(tellur::testing::serveUntil([&] { return wsMessages.size() >= 2; }));

    const QList<QByteArray> tcpSentences = splitSentences(tcpStream);
    ASSERT_EQ(datagrams.size(), qsizetype(expected.size())) << "the old message was not sent again";
    ASSERT_EQ(tcpSentences.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(checksumValid(datagrams[qsizetype(i)])) << datagrams[qsizetype(i)].toStdString();
        EXPECT_EQ(datagrams[qsizetype(i)].toStdString(), expected[i]);
        EXPECT_EQ(tcpSentences[qsizetype(i)].toStdString(), expected[i]);
    }

    const QJsonObject delta = QJsonDocument::fromJson(wsMessages[1].toUtf8()).object();
    EXPECT_EQ(delta["context"].toString(), "vessels.self");
    const QJsonObject value = delta["updates"][0]["values"][0].toObject();
    EXPECT_EQ(value["path"].toString(), "notifications.navtex.KB07");
    EXPECT_EQ(value["value"]["state"].toString(), "warn");
    EXPECT_EQ(value["value"]["message"].toString().toStdString(), stored.message);
    // A fixed expected timestamp shows it comes from the stored message, not from the clock at
    // sending.
    EXPECT_EQ(delta["updates"][0]["timestamp"].toString(), "2025-12-09T15:00:00.000Z");

    // The same message again only counts as received once more: the next thing out is the next
    // new message, with the next sequential number.
    ASSERT_TRUE(writer.storeNavtex("KB07", 46000.7, lines));
    forwarder.checkStore();
    ASSERT_TRUE(writer.storeNavtex("KE08", 46000.75, {"ZCZC KE08", "FORECAST", "NNNN"}));
    forwarder.checkStore();
    // Only the first datagram after this point is read: had the repeated KB07 gone out, it would
    // come first and fail the prefix check.
    QByteArray next;
    ASSERT_TRUE(tellur::testing::serveUntil([&] {
        if (next.isEmpty() && udp.hasPendingDatagrams()) {
            next.resize(qsizetype(udp.pendingDatagramSize()));
            udp.readDatagram(next.data(), next.size());
        }
        return !next.isEmpty();
    }));
    EXPECT_TRUE(next.startsWith("$CRNRX,002,001,01,KE08,")) << next.toStdString();
    fs::remove_all(folder);
}

TEST(NavtexForwarder, BusyPortIsReported)
{
    tellur::testing::ensureApplication();
    NavigationOutputSettings s;
    s.tcp = true;
    s.tcpListen = {"127.0.0.1", 0};
    platform::NavtexForwarder first(s, 0);
    ASSERT_TRUE(first.start().empty());
    // The second forwarder asks for the port the first one holds, so its start must fail.
    s.tcpListen.port = first.tcpPort();
    platform::NavtexForwarder second(s, 0);
    const auto errors = second.start();
    // Exactly one error comes back, naming the TCP address, and the failed server reports port 0.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("NMEA TCP port 127.0.0.1:"), std::string::npos) << errors[0];
    EXPECT_EQ(second.tcpPort(), 0);
}
