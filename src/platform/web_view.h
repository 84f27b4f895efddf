// The station's read-only web view: what the station keeps (received pictures, the message
// store) and what it is doing (operating type, mode, input level, the scheduler) as pages and
// as JSON, for watching an unattended station from a phone. It serves files from the station's
// picture folders only, never writes, and asks a token of every client that is not on the
// loopback address. Lives in the thread that created it (see StationNetwork); the request
// handler is a plain function of the request so its rules are tested without sockets.
#pragma once

#include "core/web_settings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tellur {
class DateScheduler;
class StationConfig;
} // namespace tellur
namespace tellur::text {
class MessageStore;
class SynopStationList;
} // namespace tellur::text

namespace tellur::platform {

// What the driver (main window, schedule run, listen) reports of itself; copied in whole.
struct WebLiveState {
    std::string stationTime;
    std::string operatingType;
    std::string mode;
    int inputLevel = -1; // the main window's level gauge (0..260, right from 175 to 205); -1 not known
    bool schedulerActive = false;
    std::string scheduleName;
    std::string scheduleHeading; // "Next:" or "Active: hh:nn TYPE"
    struct Event {
        std::string start;
        std::string description;
        std::string type;
        bool running = false;
    };
    std::vector<Event> events; // the running one first, then the next ones by start
};

// The scheduler's part: on or off, the main window's heading, the running event and the next
// ones by start. typeNames: the operating-type list.
void fillScheduleState(WebLiveState& state, const DateScheduler& scheduler, double now,
                       const std::vector<std::string>& typeNames, std::size_t count = 8);

// The folders whose files the view may serve, all below the station folder.
struct WebViewFolders {
    std::filesystem::path fax;
    std::filesystem::path sstv;
    std::filesystem::path navtex;
};
WebViewFolders webViewFolders(const StationConfig& config, const std::filesystem::path& stationFolder);

struct WebRequest {
    QByteArray method = "GET";
    QString path; // as sent, still percent-encoded
    QUrlQuery query;
    QHostAddress peer;
    QByteArray authorization; // the Authorization header
};

struct WebResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
};

// Only 127.0.0.1, ::1 and their mapped forms count as this machine; everything else, the rest of
// 127/8 included, shows the token.
bool isLocalPeer(const QHostAddress& peer);

class StationWebView final : public QObject {
    Q_OBJECT
public:
    StationWebView(WebViewFolders folders, WebViewSettings settings, QObject* parent = nullptr);
    ~StationWebView() override;

    // Listens as the settings say; the reason when it cannot (busy port, a non-loopback
    // address without a token).
    std::string start();
    std::uint16_t port() const;

    void setLiveState(WebLiveState state);
    WebResponse handle(const WebRequest& request);

private:
    WebResponse route(const QString& path, const QUrlQuery& query);
    QByteArray stateJson();
    QByteArray picturesJson();
    QByteArray messagesJson(const QUrlQuery& query);
    QByteArray scheduleJson();
    WebResponse picture(const QString& kind, const QString& name, bool thumbnail);
    std::filesystem::path pictureFile(const QString& kind, const QString& name) const;

    WebViewFolders m_folders;
    WebViewSettings m_settings;
    std::unique_ptr<QObject> m_server;
    std::unique_ptr<text::MessageStore> m_store;
    std::unique_ptr<text::SynopStationList> m_synop;
    std::mutex m_stateMutex;
    WebLiveState m_state;
    // Thumbnails by file, name and time: a bounded list, so an open view keeps memory flat.
    struct Thumb {
        std::string key;
        QByteArray jpeg;
    };
    std::list<Thumb> m_thumbs;
};

} // namespace tellur::platform
