/*
 * Serves the station's read-only web view through Qt's HTTP server. Server turns each request into
 * a WebRequest for StationWebView::handle. handle refuses other methods, asks non-local peers for
 * the token and refuses odd paths, then routes to a page asset, a JSON endpoint or a picture. Live
 * state arrives through setLiveState from any thread, and the JSON builders read it under the same
 * mutex. The message store, the thumbnail cache and the SYNOP station list are used without that
 * lock, only by request handling and construction.
 */
#include "platform/web_view.h"

#include "core/config_file.h"
#include "core/schedule.h"
#include "core/station_config.h"
#include "core/station_time.h"
#include "platform/web_pages.h"
#include "storage/picture_files.h"
#include "storage/rgb_picture.h"
#include "text/message_filters.h"
#include "text/message_store.h"
#include "text/synop_decoder.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>
#include <QtHttpServer/QAbstractHttpServer>

#include <algorithm>
#include <cstdio>

namespace tellur::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kNewestPictures = 48;
// Only messages that pass the text search count toward this limit.
constexpr int kMostMessages = 200;
// Thumbnails kept in m_thumbs; past this count the least recently used one is dropped.
constexpr std::size_t kThumbCache = 64;
constexpr int kThumbWidth = 240;
// With 2, a picture name has at most three parts, FOLDER/FOLDER/NAME, both when listed and when
// served.
constexpr int kPictureDepth = 2; // folders below a picture folder that are looked into

WebResponse plain(int status, const char* body)
{
    return {status, "text/plain; charset=utf-8", QByteArray(body)};
}

WebResponse json(QByteArray body)
{
    return {200, "application/json", std::move(body)};
}

QString latin1(const std::string& s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Takes a time in days as dateTimeFromDays reads it and shows it to the minute, as YYYY-MM-DD
// HH:MM.
QString stationTimeText(double days)
{
    const DateTime t = dateTimeFromDays(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return QString::fromLatin1(buf);
}

// Every byte is compared whatever the first difference, so the time taken does not show how much
// of a token matched. Only a length mismatch returns early.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// ".." anywhere, a backslash, a NUL or an empty segment: nothing the view serves looks like that,
// so such a request is refused before any route sees it.
bool pathSafe(const QString& encoded)
{
    // Both the raw path and its percent-decoded form must pass, so an encoded dot, slash,
    // backslash or NUL is caught once decoded. For example, /picture/fax/%2e%2e/x decodes to
    // /picture/fax/../x and fails the segment test. An empty path fails the leading-slash test.
    const QString decoded = QUrl::fromPercentEncoding(encoded.toLatin1());
    for (const QString& p : {encoded, decoded}) {
        if (!p.startsWith('/') || p.contains(QLatin1String("//")) || p.contains('\\') || p.contains(QChar(0)))
            return false;
        // A trailing slash, as in /api/, passes: split yields empty first and last segments, and
        // only . and .. are refused here.
        for (const QString& segment : p.split('/'))
            if (segment == QLatin1String("..") || segment == QLatin1String("."))
                return false;
    }
    return !decoded.contains(QLatin1String("/../")) && !decoded.endsWith(QLatin1String("/.."));
}

bool pictureName(const fs::path& p)
{
    return storage::pictureFormatOf(p) != storage::PictureFormat::Unknown;
}

// The HTTP side: every request goes to the view's handler, nothing else is routed.
class Server final : public QAbstractHttpServer {
public:
    explicit Server(StationWebView& view) : m_view(view) {}

protected:
    // Methods other than GET arrive as OTHER, so handle answers 405. The path stays
    // percent-encoded so pathSafe can test both forms. Every response carries no-store, nosniff
    // and a content security policy that allows same-origin resources plus data: images. Returning
    // true marks each request as handled here.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        WebRequest r;
        r.method = request.method() == QHttpServerRequest::Method::Get ? QByteArray("GET") : QByteArray("OTHER");
        r.path = request.url().path(QUrl::FullyEncoded);
        r.query = request.query();
        r.peer = request.remoteAddress();
        r.authorization = request.value("Authorization");
        const WebResponse response = m_view.handle(r);
        auto responder = makeResponder(request, socket);
        responder.write(response.body,
                        {{"Content-Type", response.contentType},
                         {"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:"}},
                        static_cast<QHttpServerResponder::StatusCode>(response.status));
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    StationWebView& m_view;
};

} // namespace

// Fills the scheduler part of state: the running entry first, marked running, then up to count
// other entries ordered by their next start. Each entry is searched alone through findNextEvent,
// so every entry shows its own next start rather than only the schedule's single next event. An
// entry whose search does not give index 0 is left out. stable_sort keeps entries with equal
// starts in schedule order.
void fillScheduleState(WebLiveState& state, const DateScheduler& scheduler, double now,
                       const std::vector<std::string>& typeNames, std::size_t count)
{
    // A type outside typeNames shows as its number: with five names, type 7 gives "7" and -1 gives
    // "-1".
    auto typeName = [&](int i) {
        return i >= 0 && std::size_t(i) < typeNames.size() ? typeNames[std::size_t(i)] : std::to_string(i);
    };
    state.schedulerActive = scheduler.active();
    state.scheduleName = scheduler.scheduleName();
    state.scheduleHeading = scheduler.display().heading;
    state.events.clear();
    const std::optional<ScheduleEntry> running = scheduler.runningEntry();
    if (running)
        state.events.push_back({formatScheduleTime(running->nextStart()), running->description(),
                                typeName(running->operatingType()), true});
    // Each entry's own next start, found by the scheduler's search on that entry alone.
    std::vector<std::pair<double, ScheduleEntry>> next;
    for (const ScheduleEntry& e : scheduler.entries()) {
        if (running && sameEntry(e, *running))
            continue;
        std::vector<ScheduleEntry> one{e};
        int runningIndex = -1;
        if (findNextEvent(one, now, runningIndex).index == 0)
            next.emplace_back(one[0].nextStart(), one[0]);
    }
    std::stable_sort(next.begin(), next.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < next.size() && i < count; ++i)
        state.events.push_back({formatScheduleTime(next[i].first), next[i].second.description(),
                                typeName(next[i].second.operatingType()), false});
}

WebViewFolders webViewFolders(const StationConfig& config, const fs::path& stationFolder)
{
    return {folderPath(config, StationFolder::FaxLastReceived, stationFolder),
            folderPath(config, StationFolder::SstvLastReceived, stationFolder),
            folderPath(config, StationFolder::NavtexDatabase, stationFolder)};
}

bool isLocalPeer(const QHostAddress& peer)
{
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        return v4 == 0x7F000001u;
    return peer == QHostAddress(QHostAddress::LocalHostIPv6);
}

// The SYNOP station list is loaded once, from its file in the NAVTEX folder, for messagesJson to
// decode with.
StationWebView::StationWebView(WebViewFolders folders, WebViewSettings settings, QObject* parent)
    : QObject(parent), m_folders(std::move(folders)), m_settings(std::move(settings)),
      m_synop(std::make_unique<text::SynopStationList>())
{
    m_synop->load(m_folders.navtex / text::SynopStationList::kFileName);
}

StationWebView::~StationWebView() = default;

std::string StationWebView::start()
{
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(m_settings.endpoint.address)))
        return "web view: '" + m_settings.endpoint.address + "' is not an address";
    if (!isLocalPeer(address) && m_settings.token.empty())
        return "web view: a token is needed to listen on " + m_settings.endpoint.address;
    auto server = std::make_unique<Server>(*this);
    if (server->listen(address, m_settings.endpoint.port) == 0)
        return "web view: cannot listen on " + endpointText(m_settings.endpoint);
    m_server = std::move(server);
    return {};
}

std::uint16_t StationWebView::port() const
{
    if (!m_server)
        return 0;
    const QList<quint16> ports = static_cast<Server*>(m_server.get())->serverPorts();
    return ports.isEmpty() ? 0 : ports.first();
}

void StationWebView::setLiveState(WebLiveState state)
{
    std::lock_guard lock(m_stateMutex);
    m_state = std::move(state);
}

WebResponse StationWebView::handle(const WebRequest& request)
{
    if (request.method != "GET")
        return plain(405, "read-only: only GET is served\n");
    // Local peers need no token. Others send it as the token query item or as a Bearer header;
    // when both are present, the header's value is the one compared.
    if (!isLocalPeer(request.peer)) {
        const QByteArray want = QByteArray::fromStdString(m_settings.token);
        QByteArray given = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
        if (request.authorization.startsWith("Bearer "))
            given = request.authorization.mid(7).trimmed();
        // An empty configured token refuses every remote request, even one that sends an empty
        // token.
        if (want.isEmpty() || !equalInConstantTime(given, want))
            return plain(403, "a token is needed from this address\n");
    }
    // The path is checked only after the token, so a peer without the token gets 403 whatever path
    // it asks for.
    if (!pathSafe(request.path))
        return plain(400, "no such path\n");
    return route(QUrl::fromPercentEncoding(request.path.toLatin1()), request.query);
}

// Matching is exact on the decoded path, /api and /api/ give the same state, and only the messages
// endpoint reads the query.
WebResponse StationWebView::route(const QString& path, const QUrlQuery& query)
{
    if (path == QLatin1String("/"))
        return {200, "text/html; charset=utf-8", webPageHtml("overview")};
    if (path == QLatin1String("/pictures") || path == QLatin1String("/messages") || path == QLatin1String("/schedule"))
        return {200, "text/html; charset=utf-8", webPageHtml(path.mid(1).toStdString())};
    if (path == QLatin1String("/app.js"))
        return {200, "text/javascript; charset=utf-8", webPageScript()};
    if (path == QLatin1String("/style.css"))
        return {200, "text/css; charset=utf-8", webPageStyle()};
    if (path == QLatin1String("/api/") || path == QLatin1String("/api"))
        return json(stateJson());
    if (path == QLatin1String("/api/pictures"))
        return json(picturesJson());
    if (path == QLatin1String("/api/messages"))
        return json(messagesJson(query));
    if (path == QLatin1String("/api/schedule"))
        return json(scheduleJson());
    // For example, /thumb/sstv/FOLDER/NAME splits into "", thumb, sstv, FOLDER and NAME, so kind
    // is sstv and name is FOLDER/NAME. Fewer than four parts end in 404.
    const QStringList parts = path.split('/');
    // "/picture/fax/NAME", "/thumb/sstv/FOLDER/NAME"
    if (parts.size() >= 4 && (parts[1] == QLatin1String("picture") || parts[1] == QLatin1String("thumb")))
        return picture(parts[2], parts.mid(3).join('/'), parts[1] == QLatin1String("thumb"));
    return plain(404, "no such page\n");
}

// Reading under the mutex means a concurrent setLiveState never mixes two states. latin1 maps each
// byte to one character, so no byte is rejected.
QByteArray StationWebView::stateJson()
{
    std::lock_guard lock(m_stateMutex);
    return QJsonDocument(QJsonObject{{"time", latin1(m_state.stationTime)},
                                     {"operatingType", latin1(m_state.operatingType)},
                                     {"mode", latin1(m_state.mode)},
                                     {"inputLevel", m_state.inputLevel},
                                     {"schedulerActive", m_state.schedulerActive},
                                     {"scheduleHeading", latin1(m_state.scheduleHeading)}})
        .toJson(QJsonDocument::Compact);
}

QByteArray StationWebView::scheduleJson()
{
    std::lock_guard lock(m_stateMutex);
    QJsonArray events;
    for (const WebLiveState::Event& e : m_state.events)
        events.append(QJsonObject{{"start", latin1(e.start)},
                                  {"description", latin1(e.description)},
                                  {"type", latin1(e.type)},
                                  {"running", e.running}});
    return QJsonDocument(QJsonObject{{"active", m_state.schedulerActive},
                                     {"name", latin1(m_state.scheduleName)},
                                     {"heading", latin1(m_state.scheduleHeading)},
                                     {"events", events}})
        .toJson(QJsonDocument::Compact);
}

// Lists the fax and SSTV files that pictureFile would serve under the same name, newest
// modification first, at most kNewestPictures. A folder that cannot be opened adds nothing, and an
// error while walking ends that folder's walk.
QByteArray StationWebView::picturesJson()
{
    struct Found {
        QString kind;
        QString name; // below the folder, "/" between the parts
        fs::file_time_type time;
    };
    std::vector<Found> found;
    for (const auto& [kind, folder] :
         {std::pair{QStringLiteral("fax"), m_folders.fax}, std::pair{QStringLiteral("sstv"), m_folders.sstv}}) {
        std::error_code ec;
        // Pictures of a schedule entry lie one or two folders further down.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            // Entries directly in the folder have depth 0 and recursion stops below depth 2, so
            // files are seen down to FOLDER/FOLDER/NAME, matching pictureFile's three-part limit.
            if (it.depth() >= kPictureDepth)
                it.disable_recursion_pending();
            // Listed only what would also be served: no hidden file, no link out of the folder.
            const QString name = QString::fromStdString(it->path().lexically_relative(folder).generic_string());
            // If the time cannot be read, last_write_time gives the smallest file time, so that
            // file sorts as the oldest.
            if (it->is_regular_file(e2) && !pictureFile(kind, name).empty())
                found.push_back({kind, name, it->last_write_time(e2)});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time > b.time; });
    if (found.size() > std::size_t(kNewestPictures))
        found.resize(kNewestPictures);
    QJsonArray list;
    for (const Found& f : found) {
        // name keeps only the last part, while url and thumb keep the whole relative path,
        // percent-encoded except its slashes. For example, a b/c.png becomes a%20b/c.png, which
        // route splits back into parts.
        const QString name = f.name.section('/', -1);
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(f.time).time_since_epoch());
        const QString enc = QString::fromLatin1(QUrl::toPercentEncoding(f.name, "/"));
        list.append(QJsonObject{{"kind", f.kind},
                                {"name", name},
                                {"time", QDateTime::fromSecsSinceEpoch(secs.count(), Qt::UTC)
                                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))},
                                {"url", "/picture/" + f.kind + "/" + enc},
                                {"thumb", "/thumb/" + f.kind + "/" + enc}});
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray StationWebView::messagesJson(const QUrlQuery& query)
{
    // Only the first character counts, upper-cased: station=dk and subject=b filter on D and B.
    const std::string station = query.queryItemValue("station").toUpper().left(1).toStdString();
    const std::string subject = query.queryItemValue("subject").left(1).toUpper().toStdString();
    const QString search = query.queryItemValue("q", QUrl::FullyDecoded);
    // Station letters and subject keys are what the viewer's selectors offer; anything else is
    // no filter rather than an error.
    auto letter = [](const std::string& s) { return s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z'; };
    // ^ and @ are the script's All NAVTEX and All RTTY choices, and a letter is one subject.
    // Anything else, empty included, means no subject filter, and with @ any station letter is
    // dropped.
    const std::string typeKey = (subject == "^" || subject == "@" || letter(subject)) ? subject : std::string();
    const std::string stationKey = letter(station) && typeKey != "@" ? station : std::string();
    QJsonArray list;
    try {
        if (!m_store)
            m_store = std::make_unique<text::MessageStore>(m_folders.navtex);
        // An expression that does not parse leaves an empty condition list for the store.
        const auto filter = text::parseFilterExpression(text::buildFilterExpression(typeKey, stationKey));
        int n = 0;
        for (const text::StoredMessage& m :
             m_store->list(filter.value_or(std::vector<text::FilterCondition>{}), text::MessageStore::Order::RxIndex)) {
            const QString body = latin1(m.message);
            // The search matches the body or the id, ignoring case, and messages it skips do not
            // count toward kMostMessages.
            if (!search.isEmpty() && !body.contains(search, Qt::CaseInsensitive) &&
                !latin1(m.id).contains(search, Qt::CaseInsensitive))
                continue;
            if (++n > kMostMessages)
                break;
            // The body is split at line feeds with carriage returns dropped, since decodeSynop
            // takes lines. A trailing line feed leaves an empty last line.
            std::vector<std::string> lines, decoded;
            std::string line;
            for (char c : m.message) {
                if (c == '\n') {
                    lines.push_back(line);
                    line.clear();
                } else if (c != '\r') {
                    line += c;
                }
            }
            lines.push_back(line);
            QJsonObject o{{"id", latin1(m.id)},
                          {"type", latin1(m.type)},
                          {"subject", m.type.size() == 1 ? latin1(text::subjectName(m.type[0])) : QString()},
                          {"station", latin1(m.station)},
                          {"firstRx", stationTimeText(m.firstRx)},
                          {"lastRx", stationTimeText(m.lastRx)},
                          {"quality", m.quality},
                          {"received", m.received},
                          {"text", body}};
            if (text::decodeSynop(lines, decoded, *m_synop)) {
                QString synop;
                for (const std::string& d : decoded)
                    synop += latin1(d) + '\n';
                o.insert("synop", synop);
            }
            list.append(o);
        }
    } catch (const std::exception&) {
        m_store.reset(); // a store that cannot be read shows as empty and is opened again next time
    }
    // Messages appended before an exception are still returned.
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Maps kind and a relative name to the real file, or to an empty path when it must not be served.
// kind must be fax or sstv. The name may have at most three parts, with no backslash, no empty
// part and none starting with a dot, which also excludes . and ..
fs::path StationWebView::pictureFile(const QString& kind, const QString& name) const
{
    const fs::path* folder = kind == QLatin1String("fax")    ? &m_folders.fax
                             : kind == QLatin1String("sstv") ? &m_folders.sstv
                                                             : nullptr;
    const QStringList parts = name.split('/');
    if (!folder || parts.size() > kPictureDepth + 1 || name.contains('\\'))
        return {};
    for (const QString& part : parts)
        if (part.isEmpty() || part.startsWith('.'))
            return {};
    const fs::path file = *folder / name.toStdString();
    std::error_code ec;
    // The real file must lie inside the folder: a link pointing elsewhere is not served.
    const fs::path real = fs::canonical(file, ec);
    const fs::path realFolder = fs::canonical(*folder, ec);
    // Only an existing regular file of a known picture format passes.
    if (ec || !fs::is_regular_file(real, ec) || !pictureName(real))
        return {};
    const fs::path inside = real.lexically_relative(realFolder);
    // A file outside the folder gets .. as its first part: real /x/other/a.png against realFolder
    // /x/fax gives ../other/a.png and is refused.
    if (inside.empty() || *inside.begin() == "..")
        return {};
    return real;
}

WebResponse StationWebView::picture(const QString& kind, const QString& name, bool thumbnail)
{
    const fs::path file = pictureFile(kind, name);
    if (file.empty())
        return plain(404, "no such picture\n");
    std::error_code ec;
    // The key joins path, modification time and size, so a rewritten file gets a new key and a
    // fresh thumbnail while the old entry ages out.
    const std::string key = file.string() + "|" +
                            std::to_string(fs::last_write_time(file, ec).time_since_epoch().count()) + "|" +
                            std::to_string(fs::file_size(file, ec));
    if (thumbnail) {
        for (auto it = m_thumbs.begin(); it != m_thumbs.end(); ++it)
            if (it->key == key) {
                // A hit moves to the front, so the list stays most recently used first and
                // pop_back drops the least recently used.
                m_thumbs.splice(m_thumbs.begin(), m_thumbs, it);
                return {200, "image/jpeg", it->jpeg};
            }
    }
    const storage::PictureFormat format = storage::pictureFormatOf(file);
    // PNG and JPEG files are sent byte for byte as stored; other formats and every thumbnail are
    // decoded first.
    if (!thumbnail && (format == storage::PictureFormat::Png || format == storage::PictureFormat::Jpg)) {
        QFile f(QString::fromStdString(file.string()));
        if (!f.open(QIODevice::ReadOnly))
            return plain(404, "no such picture\n");
        return {200, format == storage::PictureFormat::Png ? "image/png" : "image/jpeg", f.readAll()};
    }
    // Browsers show neither TIF nor PCX: everything else goes out as PNG, read by the engine.
    storage::RgbPicture rgb;
    if (!storage::readPicture(file, rgb))
        return plain(404, "no such picture\n");
    // QImage wraps rgb's buffer without copying, at four bytes per pixel, so rgb must outlive
    // every use of image. Both end with this call, after encoding.
    QImage image(reinterpret_cast<const uchar*>(rgb.data().data()), rgb.width(), rgb.height(),
                 qsizetype(rgb.width()) * 4, QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!thumbnail) {
        image.save(&buffer, "PNG");
        return {200, "image/png", bytes};
    }
    // Pictures are only scaled down, keeping the aspect ratio, and the thumbnail is saved as JPEG
    // at quality 80.
    image.scaledToWidth(std::min(kThumbWidth, rgb.width()), Qt::SmoothTransformation).save(&buffer, "JPEG", 80);
    m_thumbs.push_front({key, bytes});
    if (m_thumbs.size() > kThumbCache)
        m_thumbs.pop_back();
    return {200, "image/jpeg", bytes};
}

} // namespace tellur::platform
