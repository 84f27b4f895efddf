// The read-only web view: what it serves, what it refuses, and whom it asks for the token.
#include "platform/web_view.h"
#include "storage/picture_files.h"
#include "storage/rgb_picture.h"
#include "text/message_store.h"

#include "qt_test_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace tellur;
using namespace tellur::platform;
namespace fs = std::filesystem;

namespace {

// A station folder with one picture in each picture folder, a secret beside them and messages.
struct Station {
    // The process id in the name keeps test processes running side by side out of each other's
    // folders; the constructor and destructor both wipe this tree.
    fs::path root = fs::temp_directory_path() / ("tellur_web_" + std::to_string(::getpid()));
    WebViewFolders folders{root / "FAX-Lastreceived", root / "SSTV-Lastreceived", root / "NAVTEX-Database"};
    // The exact bytes of the fax PNG on disk, so that the served body can be compared byte for
    // byte with what was stored.
    std::string pngBytes;

    Station()
    {
        // Clears anything an earlier run with the same process id left behind, so every test
        // starts from the same tree.
        fs::remove_all(root);
        for (const fs::path& f : {folders.fax, folders.sstv, folders.navtex})
            fs::create_directories(f);
        // The secret lies in the root, one level above the picture folders, so each traversal case
        // aims at it and each response body is checked for "SECRET".
        std::ofstream(root / "tellur32.CNJ") << "SECRET-CONFIGURATION";
        storage::RgbPicture pic(64, 32);
        pic.setPixel(3, 3, 0xFF0000);
        EXPECT_TRUE(storage::writePicture(folders.fax / "HF-Fax_20251209_1500.png", pic));
        // The same picture is also saved as BMP, which the view must convert when it serves it.
        EXPECT_TRUE(storage::writePicture(folders.sstv / "Martin1_0001.bmp", pic));
        std::ifstream in(folders.fax / "HF-Fax_20251209_1500.png", std::ios::binary);
        pngBytes.assign(std::istreambuf_iterator<char>(in), {});
        // A link inside the fax folder that points out to the secret; it must be refused and left
        // out of the picture list.
        fs::create_symlink(root / "tellur32.CNJ", folders.fax / "link.png");
        // A hidden name with content that is not a picture; it must stay unserved and unlisted.
        std::ofstream(folders.fax / ".hidden.png") << "x";
        // A visible subfolder, whose pictures are served and listed like those at the top level.
        fs::create_directories(folders.fax / "wx");
        EXPECT_TRUE(storage::writePicture(folders.fax / "wx" / "HF-Fax_20251209_1600.png", pic));
        // A hidden subfolder, whose picture is refused even though it is a valid PNG.
        fs::create_directories(folders.fax / ".private");
        EXPECT_TRUE(storage::writePicture(folders.fax / ".private" / "x.png", pic));
        // The time values rise from KA01 to KE03, which gives the newest-first order KE03, LE02,
        // KA01 that the message tests expect.
        text::MessageStore store(folders.navtex);
        store.storeNavtex("KA01", 46000.5, {"ZCZC KA01", "GALE WARNING GERMAN BIGHT", "NNNN"});
        store.storeNavtex("LE02", 46000.6, {"ZCZC LE02", "FORECAST NORTH SEA", "NNNN"});
        // Only this message carries an AAXX report, so it is the only one expected to gain a
        // "synop" key.
        store.storeNavtex(
            "KE03", 46000.7,
            {"ZCZC KE03", "AAXX 09121",
             "10384 41598 70912 10123 21010 30123 40156 52015 60002 70260 83753 333 10145 80350=", "NNNN"});
    }
    // Runs even after failed expectations, so no secret or pictures are left in the temp folder.
    ~Station() { fs::remove_all(root); }
};

// Builds a request the way the HTTP layer would hand it over: the text is split at the first '?',
// so "/api/?token=s3cret" gives path "/api/" and query token=s3cret. The peer defaults to
// loopback, where no token is asked, and the method is left at its default.
WebRequest get(const char* path, const char* peer = "127.0.0.1")
{
    WebRequest r;
    const QString p = QString::fromLatin1(path);
    const qsizetype q = p.indexOf('?');
    r.path = q < 0 ? p : p.left(q);
    if (q >= 0)
        r.query = QUrlQuery(p.mid(q + 1));
    r.peer = QHostAddress(QString::fromLatin1(peer));
    return r;
}

QJsonArray jsonArray(const WebResponse& r)
{
    // A body that is not a JSON array parses to an empty array, so a refused request yields no ids
    // rather than a crash.
    return QJsonDocument::fromJson(r.body).array();
}

// One request as raw bytes over TCP, from the given source address.
QByteArray rawRequest(std::uint16_t port, const QByteArray& request, const char* from = nullptr)
{
    QTcpSocket s;
    if (from)
        s.bind(QHostAddress(QString::fromLatin1(from)));
    s.connectToHost(QHostAddress::LocalHost, port);
    QByteArray reply;
    // If the connection never comes up, the empty reply fails every startsWith check in the
    // caller.
    if (!tellur::testing::serveUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }))
        return reply;
    s.write(request);
    // Reads until the reply is complete: the headers plus Content-Length body bytes, or until the
    // server closes the connection when no length is given.
    tellur::testing::serveUntil([&] {
        reply += s.readAll();
        const qsizetype head = reply.indexOf("\r\n\r\n");
        if (head < 0)
            return s.state() != QAbstractSocket::ConnectedState;
        // The search runs on a lowercased copy so any spelling of the header matches; a hit past
        // the end of the headers lies in the body and does not count.
        const qsizetype lenAt = reply.toLower().indexOf("content-length:");
        if (lenAt < 0 || lenAt > head)
            return s.state() != QAbstractSocket::ConnectedState;
        // 15 is the length of "content-length:". For "Content-Length: 42\r\n" the text between the
        // colon and the line end is " 42", which trims to 42.
        const qsizetype len = reply.mid(lenAt + 15, reply.indexOf("\r\n", lenAt) - lenAt - 15).trimmed().toLongLong();
        // The 4 covers the blank line "\r\n\r\n" that ends the headers.
        return reply.size() >= head + 4 + len;
    });
    return reply;
}

} // namespace

TEST(WebView, PathsOutsideThePictureFoldersAreRefused)
{
    Station st;
    // Empty settings mean no token, so only loopback peers (the default in get) are served.
    StationWebView view(st.folders, {});
    // Encoded or literal dots, slashes and backslashes are refused as bad requests (400);
    // well-formed names that lead to nothing servable give 404.
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/../tellur32.CNJ", 400},
        {"/picture/fax/../../tellur32.CNJ", 400},
        {"/picture/fax/..%2F..%2Ftellur32.CNJ", 400},
        {"/picture/fax/%2E%2E%2F%2E%2E%2Ftellur32.CNJ", 400},
        {"/picture/fax/%2Fetc%2Fpasswd", 400},
        {"//etc/passwd", 400},
        {"/picture/fax/..%5C..%5Ctellur32.CNJ", 400},
        {"/picture/fax/link.png", 404}, // a link out of the folder
        {"/picture/fax/.hidden.png", 404},
        {"/picture/navtex/NAVTEX.dbf", 404}, // only the picture folders
        {"/picture/fax/tellur32.CNJ", 404},
        {"/NAVTEX-Database/NAVTEX.dbf", 404},
        {"/picture/fax/.private/x.png", 404},
        {"/picture/fax/wx/../../tellur32.CNJ", 400},
    };
    // Besides the status, each case checks that no part of the secret leaks into the body.
    for (const auto& c : cases) {
        const WebResponse r = view.handle(get(c.path));
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_FALSE(r.body.contains("SECRET")) << c.path;
    }
    const WebResponse ok = view.handle(get("/picture/fax/HF-Fax_20251209_1500.png"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.contentType, "image/png");
    EXPECT_EQ(ok.body.toStdString(), st.pngBytes);
    // A BMP goes out as PNG, which every browser shows.
    EXPECT_EQ(view.handle(get("/picture/sstv/Martin1_0001.bmp")).contentType, "image/png");
    // Thumbnails are served as JPEG whatever the source format.
    EXPECT_EQ(view.handle(get("/thumb/sstv/Martin1_0001.bmp")).contentType, "image/jpeg");
    EXPECT_EQ(view.handle(get("/picture/fax/wx/HF-Fax_20251209_1600.png")).status, 200); // a schedule's folder
}

TEST(WebView, NothingButGetIsServed)
{
    Station st;
    StationWebView view(st.folders, {});
    // Each method other than GET gets 405, even on a path that exists.
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        WebRequest r = get("/picture/fax/HF-Fax_20251209_1500.png");
        r.method = method;
        EXPECT_EQ(view.handle(r).status, 405) << method;
    }
    // The refused DELETE left the file in place.
    EXPECT_TRUE(fs::exists(st.folders.fax / "HF-Fax_20251209_1500.png"));
}

TEST(WebView, TokenIsAskedOfEveryoneButThisMachine)
{
    Station st;
    WebViewSettings withToken;
    withToken.token = "s3cret";
    // tokenSet picks between settings with the token and empty settings; the peer decides whether
    // the token is asked at all.
    const struct {
        const char* peer;
        const char* path;
        const char* authorization;
        bool tokenSet;
        int status;
    } cases[] = {
        {"127.0.0.1", "/api/", "", false, 200},
        {"::1", "/api/", "", false, 200},
        {"::ffff:127.0.0.1", "/api/", "", false, 200},
        {"192.168.1.20", "/api/", "", true, 403},
        {"192.168.1.20", "/api/?token=wrong", "", true, 403},
        {"192.168.1.20", "/api/?token=s3cre", "", true, 403},
        {"192.168.1.20", "/api/?token=s3cret", "", true, 200},
        {"192.168.1.20", "/api/", "Bearer s3cret", true, 200},
        {"192.168.1.20", "/api/?token=s3cret", "Bearer wrong", true, 403},
        {"127.0.0.2", "/api/", "", true, 403},            // only the exact loopback address is exempt
        {"192.168.1.20", "/api/?token=", "", false, 403}, // no token configured: nobody else
        {"192.168.1.20", "/../tellur32.CNJ?token=s3cret", "", true, 400},
    };
    for (const auto& c : cases) {
        // A fresh view per case, since the settings are fixed when the view is built.
        StationWebView view(st.folders, c.tokenSet ? withToken : WebViewSettings{});
        WebRequest r = get(c.path, c.peer);
        // Set after get(), which fills only path, query and peer.
        r.authorization = c.authorization;
        EXPECT_EQ(view.handle(r).status, c.status) << c.peer << " " << c.path << " " << c.authorization;
    }
}

TEST(WebView, MessagesThroughTheFiltersWithSynopDecoded)
{
    Station st;
    StationWebView view(st.folders, {});
    // Collects the "id" of each message in the returned order; a non-array body gives an empty
    // list.
    auto ids = [&](const char* path) {
        std::vector<std::string> out;
        for (const QJsonValue& v : jsonArray(view.handle(get(path))))
            out.push_back(v["id"].toString().toStdString());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids("/api/messages"), (V{"KE03", "LE02", "KA01"})); // newest first
    // The expectations match station against the first letter of the id and subject against the
    // second, so station=K selects KE03 and KA01.
    EXPECT_EQ(ids("/api/messages?station=K"), (V{"KE03", "KA01"}));
    EXPECT_EQ(ids("/api/messages?subject=E"), (V{"KE03", "LE02"}));
    EXPECT_EQ(ids("/api/messages?subject=E&station=L"), (V{"LE02"}));
    // The query is URL-decoded, and the match ignores case: "gale warning" finds the upper-case
    // text of KA01.
    EXPECT_EQ(ids("/api/messages?q=gale%20warning"), (V{"KA01"}));
    EXPECT_EQ(ids("/api/messages?subject=@"), V{});
    EXPECT_EQ(ids("/api/messages?station=%27%20or%201=1"), (V{"KE03", "LE02", "KA01"})); // no filter, no error
    const QJsonArray all = jsonArray(view.handle(get("/api/messages")));
    // all[0] is KE03, the newest; its decoded synop text still shows the group 10384.
    EXPECT_TRUE(all[0]["synop"].toString().contains("10384")) << all[0]["synop"].toString().toStdString();
    // Messages without a report carry no "synop" key at all.
    EXPECT_FALSE(all[1].toObject().contains("synop"));
}

TEST(WebView, PicturesNewestFirstAndLiveState)
{
    Station st;
    StationWebView view(st.folders, {});
    // Moves the BMP 5 s after the fax PNG and the subfolder PNG 5 s before it, so the newest-first
    // order becomes sstv, fax, wx.
    fs::last_write_time(st.folders.sstv / "Martin1_0001.bmp",
                        fs::last_write_time(st.folders.fax / "HF-Fax_20251209_1500.png") + std::chrono::seconds(5));
    fs::last_write_time(st.folders.fax / "wx" / "HF-Fax_20251209_1600.png",
                        fs::last_write_time(st.folders.fax / "HF-Fax_20251209_1500.png") - std::chrono::seconds(5));
    const QJsonArray pics = jsonArray(view.handle(get("/api/pictures")));
    ASSERT_EQ(pics.size(), 3); // not the hidden one, not the link out of the folder
    EXPECT_EQ(pics[0]["name"].toString(), "Martin1_0001.bmp");
    EXPECT_EQ(pics[1]["url"].toString(), "/picture/fax/HF-Fax_20251209_1500.png");
    EXPECT_EQ(pics[2]["url"].toString(), "/picture/fax/wx/HF-Fax_20251209_1600.png");

    // The live state is pushed in from outside; /api/ then echoes its fields and /api/schedule its
    // events.
    WebLiveState state;
    state.operatingType = "Sound Card: HF-Fax";
    state.inputLevel = 190;
    state.events.push_back({"09-Dec 15:00", "DWD 7880", "HF-Fax", true});
    view.setLiveState(state);
    const QJsonObject s = QJsonDocument::fromJson(view.handle(get("/api/")).body).object();
    EXPECT_EQ(s["operatingType"].toString(), "Sound Card: HF-Fax");
    EXPECT_EQ(s["inputLevel"].toInt(), 190);
    const QJsonObject sch = QJsonDocument::fromJson(view.handle(get("/api/schedule")).body).object();
    EXPECT_EQ(sch["events"][0]["description"].toString(), "DWD 7880");
    // Each page is served as HTML.
    for (const char* page : {"/", "/pictures", "/messages", "/schedule"})
        EXPECT_TRUE(view.handle(get(page)).body.startsWith("<!DOCTYPE html>")) << page;
}

// Over a real socket: what the HTTP layer passes on is refused the same way, and a client from
// another address needs the token.
TEST(WebView, RefusalsOverTheWire)
{
    // Sockets and the server run on the Qt event loop, which needs an application object.
    tellur::testing::ensureApplication();
    Station st;
    WebViewSettings s;
    // Port 0 lets the system choose a free port, which port() reads back after start.
    s.endpoint = {"127.0.0.1", 0};
    s.token = "s3cret";
    StationWebView view(st.folders, s);
    // start returns an empty string on success and an error text otherwise.
    ASSERT_EQ(view.start(), "");
    const std::uint16_t port = view.port();
    ASSERT_NE(port, 0);
    for (const QByteArray& target : {QByteArray("/../tellur32.CNJ"), QByteArray("/picture/fax/..%2F..%2Ftellur32.CNJ"),
                                     QByteArray("/picture/fax/%2Fetc%2Fpasswd"), QByteArray("/picture/fax/link.png")}) {
        const QByteArray reply = rawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // Any 4xx is accepted, since the HTTP layer may refuse a target before the view sees it.
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 4")) << target.toStdString() << ": " << reply.left(40).toStdString();
        EXPECT_FALSE(reply.contains("SECRET")) << target.toStdString();
    }
    EXPECT_TRUE(rawRequest(port, "GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
    // Content-Length: 0 makes the POST complete without a body, so the 405 comes straight back.
    EXPECT_TRUE(
        rawRequest(port, "POST /api/ HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n").startsWith("HTTP/1.1 405"));
    EXPECT_TRUE(rawRequest(port, "GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.2").startsWith("HTTP/1.1 403"));
    EXPECT_TRUE(
        rawRequest(port, "GET /api/?token=s3cret HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.2").startsWith("HTTP/1.1 200"));
}

TEST(WebView, OtherAddressesOnlyWithAToken)
{
    Station st;
    WebViewSettings s;
    // Listening on all addresses without a token is refused at start with an explaining message.
    s.endpoint = {"0.0.0.0", 0};
    EXPECT_NE(StationWebView(st.folders, s).start().find("a token is needed"), std::string::npos);
    // An endpoint that does not parse as an address also fails start.
    s.endpoint = {"not an address", 0};
    EXPECT_NE(StationWebView(st.folders, s).start(), "");
}
