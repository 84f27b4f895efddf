// The web view in a real browser: the station runs headless from a schedule on a recording fed
// through standard input, so the test decides when each part of the signal arrives, and a
// headless chromium, driven over its DevTools protocol, watches the pages fill by themselves.
// Screenshots go to $TELLUR_SCREENSHOT_DIR when set (docs/screenshots was made that way).
#include "cli_run.h"
#include "text/signal_gen.h"
#include "ui/fax_wave.h"

#include "core/schedule.h"
#include "core/station_config.h"
#include "settings/station_config_defaults.h"
#include "text/text_station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace tellur {
namespace {

namespace fs = std::filesystem;

// Pumps the Qt event loop in 20 ms slices until done() holds or limitMs passes, because socket and
// process signals fire only while events are processed. The final call to done() means a condition
// that becomes true at the deadline still counts as success.
bool serveUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Chromium through its DevTools protocol: one page, commands answered in order.
class Browser {
public:
    // Closes the socket before stopping chromium. It asks chromium to terminate, kills it if it
    // has not finished after 10 s, then waits again so the process is reaped.
    ~Browser()
    {
        m_socket.close();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // With port 0, chromium picks its own debugging port and writes it into DevToolsActivePort in
    // the profile folder: the port on the first line and the socket path on the second. Returns
    // false if that file stays absent or empty for 60 s, has fewer than two lines, or the socket
    // does not connect.
    bool start(const QString& chromium, const fs::path& profile)
    {
        m_process.setProgram(chromium);
        m_process.setArguments({"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
                                "--remote-debugging-port=0",
                                QString::fromStdString("--user-data-dir=" + profile.string()), "about:blank"});
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice()); // its complaints about a missing desktop bus
        m_process.start();
        const QString portFile = QString::fromStdString((profile / "DevToolsActivePort").string());
        // The size check matters because the file can exist before its content is written.
        if (!serveUntil([&] { return QFile::exists(portFile) && QFile(portFile).size() > 0; }))
            return false;
        QFile f(portFile);
        f.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = f.readAll().split('\n');
        if (lines.size() < 2)
            return false;
        // Connected before the socket opens so that no reply can arrive unseen. Every incoming
        // message is parsed and queued, including protocol events that carry no id.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
                         [this](const QString& m) { m_replies << QJsonDocument::fromJson(m.toUtf8()).object(); });
        m_socket.open(QUrl("ws://127.0.0.1:" + QString::fromLatin1(lines[0].trimmed()) +
                           QString::fromLatin1(lines[1].trimmed())));
        if (!serveUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }))
            return false;
        // Target commands go to the browser itself, hence no session. With flatten, later page
        // commands travel on this same socket tagged with the session id.
        const QString target =
            call("Target.createTarget", {{"url", "about:blank"}}, false).value("targetId").toString();
        m_session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false)
                        .value("sessionId")
                        .toString();
        // Must follow the attach, since it is sent with m_session. It fixes the viewport at 1000
        // by 760, so every screenshot has that size.
        call("Emulation.setDeviceMetricsOverride",
             {{"width", 1000}, {"height", 760}, {"deviceScaleFactor", 1}, {"mobile", false}});
        return !m_session.isEmpty();
    }

    // Ids start at 1 and increase, and the reply with the matching id is removed from the queue.
    // Events have no id, read as 0, so they never match and stay queued. If no reply comes within
    // 60 s, or the reply has no "result" (an error), the returned object is empty.
    QJsonObject call(const QString& method, const QJsonObject& params = {}, bool onPage = true)
    {
        const int id = ++m_id;
        QJsonObject msg{{"id", id}, {"method", method}, {"params", params}};
        if (onPage)
            msg["sessionId"] = m_session;
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
        QJsonObject reply;
        serveUntil([&] {
            for (qsizetype i = 0; i < m_replies.size(); ++i)
                if (m_replies[i].value("id").toInt() == id) {
                    reply = m_replies.takeAt(i);
                    return true;
                }
            return false;
        });
        return reply.value("result").toObject();
    }

    // Does not wait for the page to load; callers follow it with waitFor.
    void open(const QString& url) { call("Page.navigate", {{"url", url}}); }
    QJsonValue evaluate(const QString& expression)
    {
        // returnByValue makes the result arrive as JSON. A thrown exception leaves no "value",
        // giving an undefined QJsonValue, which waitFor reads as false.
        const QJsonObject r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
        return r.value("result").toObject().value("value");
    }
    // The page refreshes itself every two seconds; this waits for what it should come to show.
    bool waitFor(const QString& expression)
    {
        // Each poll is a full protocol round trip, repeated for up to 60 s.
        return serveUntil([&] { return evaluate(expression).toBool(); });
    }
    void screenshot(const std::string& name)
    {
        // The PNG signature is asserted even when no folder is set. A failed ASSERT here only
        // returns from screenshot, not from the test.
        const char* dir = std::getenv("TELLUR_SCREENSHOT_DIR");
        const QByteArray png = QByteArray::fromBase64(
            call("Page.captureScreenshot", {{"format", "png"}}).value("data").toString().toLatin1());
        ASSERT_TRUE(png.startsWith("\x89PNG")) << name;
        if (dir) {
            QFile f(QString::fromStdString((fs::path(dir) / name).string()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(png);
        }
    }

private:
    QProcess m_process;
    QWebSocket m_socket;
    // Replies and events not yet taken by call().
    QList<QJsonObject> m_replies;
    QString m_session;
    int m_id = 0;
};

// Builds an enabled entry that runs every day at h:m for the given minutes on transceiver '1'. For
// example, 12, 0 with 4 minutes covers 12:00 to 12:04.
ScheduleEntry dailyAt(int h, int m, int type, int minutes, const std::string& description)
{
    ScheduleEntry e;
    e.setEnabled(true);
    e.setDateCode(sched::kEveryDay);
    e.setTimeOfDay(h * sched::kHour + m * sched::kMinute);
    e.setDuration(minutes * sched::kMinute);
    e.setOperatingType(type);
    e.setTransceiver('1');
    e.setText(sched::kDescription, sched::kNameCapacity, description);
    return e;
}

QByteArray raw(const std::vector<std::int16_t>& samples)
{
    // Reinterprets the samples as host-order bytes, two per sample: 11025 samples give 22050
    // bytes.
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
}

void feed(QProcess& station, const QByteArray& bytes)
{
    station.write(bytes);
    // Returns once the bytes are in the pipe, which is not when the station has processed them.
    // The 300 s limit allows for large recordings.
    serveUntil([&] { return station.bytesToWrite() == 0; }, 300000);
}

} // namespace

TEST(WebBrowser, PagesFillWhileTheStationReceives)
{
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (Debian package chromium): the browser test cannot run";
    // argc and argv must outlive the application object. It is made only if no earlier test in
    // this binary left one.
    int argc = 1;
    char name[] = "test_app";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    // The process id keeps parallel runs apart, and remove_all clears leftovers of an earlier run
    // with the same id.
    const fs::path home = fs::temp_directory_path() / ("tellur-web-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ASSERT_EQ(test::runCli(home, "config set CreateEventLog 1").status, 0);
    StationConfig config;
    applyDefaults(config);
    // The entry described as "NAVTEX 518" takes this row index as its sub mode.
    const std::optional<std::size_t> navtexRow = text::firstFecRow(config);
    ASSERT_TRUE(navtexRow.has_value());
    ScheduleEntry fax = dailyAt(12, 0, 2, 4, "Weather chart");
    // With the save flag, the chart is kept and can reach the gallery.
    fax.setFlag(sched::kSave, true);
    ScheduleEntry navtex = dailyAt(12, 5, 3, 5, "NAVTEX 518");
    navtex.setSubMode(int(*navtexRow));
    ASSERT_TRUE(writeScheduleFile(home / "Schedules" / "wx.tim", {fax, navtex}));

    // From 11:59:30: the chart at 12:00:05, the warning at 12:05:10.
    constexpr int kRate = 11025;
    // The clock starts at 11:59:30, so 35 s of silence puts the chart at 12:00:05, inside the
    // 12:00 entry. Five seconds of silence follow it.
    std::vector<std::int16_t> partA(35 * kRate, 0);
    const auto chart = ui::test::hfFaxAudio(60);
    partA.insert(partA.end(), chart.begin(), chart.end());
    partA.resize(partA.size() + 5 * kRate, 0);
    // Pads so the warning starts 340 s after 11:59:30, at 12:05:10. This needs partA to be shorter
    // than 340 s.
    std::vector<std::int16_t> partB(std::size_t(340 * kRate) - partA.size(), 0);
    const auto warning = text::testgen::navtexAudio("ZCZC KA01\r\nGALE WARNING GERMAN BIGHT\r\nWIND NW 8\r\nNNNN\r\n");
    partB.insert(partB.end(), warning.begin(), warning.end());
    partB.resize(partB.size() + 5 * kRate, 0);

    QProcess station;
    station.setProgram(TELLUR_CLI_PATH);
    // "-" reads the samples from standard input. Web port 0 lets the station choose its port,
    // which it reports as a JSON line with event "web".
    station.setArguments({"--home", QString::fromStdString(home.string()), "--json", "schedule", "run", "wx", "--input",
                          "-", "--rate", "11025", "--clock", "2026-03-14T11:59:30", "--web", "127.0.0.1:0"});
    station.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray out;
    QObject::connect(&station, &QProcess::readyReadStandardOutput, [&] { out += station.readAllStandardOutput(); });
    station.start();
    ASSERT_TRUE(station.waitForStarted());
    int port = 0;
    // Rereads all output each poll; a half-written last line parses to an empty object and is
    // ignored. It also stops if the station exits, so the next assertion can print its output.
    ASSERT_TRUE(serveUntil([&] {
        for (const QByteArray& line : out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o["event"].toString() == "web")
                port = o["port"].toInt();
        }
        return port != 0 || station.state() == QProcess::NotRunning;
    })) << out.toStdString();
    ASSERT_NE(port, 0) << out.toStdString() << station.readAllStandardError().toStdString();
    const QString base = QString("http://127.0.0.1:%1").arg(port);

    Browser browser;
    const fs::path profile = home / "browser-profile";
    ASSERT_TRUE(browser.start(chromium, profile)) << "chromium did not start its DevTools endpoint";

    // Opened before the chart is fed, so the later checks show the page updating by itself.
    browser.open(base + "/pictures");
    ASSERT_TRUE(browser.waitFor("document.querySelector('#gallery .empty') !== null"));
    feed(station, raw(partA));
    // The gallery page, left open, shows the chart once it is saved: no reload.
    ASSERT_TRUE(browser.waitFor("document.querySelectorAll('#gallery figure[data-kind=fax]').length === 1"))
        << out.toStdString();
    EXPECT_TRUE(browser.waitFor("document.querySelector('#gallery img').naturalWidth > 0"));
    // One navigation entry means the page was never reloaded.
    EXPECT_EQ(browser.evaluate("performance.getEntriesByType('navigation').length").toInt(), 1);
    browser.screenshot("web-pictures.png");

    browser.open(base + "/messages");
    ASSERT_TRUE(browser.waitFor("document.querySelector('#messages') !== null"));
    feed(station, raw(partB));
    ASSERT_TRUE(browser.waitFor("document.querySelector('article.message[data-id=KA01]') !== null"))
        << out.toStdString();
    EXPECT_TRUE(browser.evaluate("document.querySelector('article.message[data-id=KA01] pre').textContent")
                    .toString()
                    .contains("GALE WARNING GERMAN BIGHT"));
    browser.screenshot("web-messages.png");
    // The filters narrow the list: another station hides the warning, its own brings it back,
    // and the text search finds it by a word of its text.
    const struct {
        const char* control;
        const char* value;
        bool shown;
    } filters[] = {{"station", "X", false}, {"station", "K", true},     {"subject", "E", false},
                   {"subject", "A", true},  {"q", "NOSUCHWORD", false}, {"q", "bight", true}};
    for (const auto& f : filters) {
        // Text inputs get an "input" event, other controls a "change" event. The values
        // accumulate: each case runs with the earlier controls still set, so the subject cases run
        // with station "K" and the search cases with subject "A".
        browser.evaluate(QString("(() => { const c = document.getElementById('%1'); c.value = '%2';"
                                 " c.dispatchEvent(new Event(c.tagName === 'INPUT' ? 'input' : 'change')); })()")
                             .arg(f.control, f.value));
        // Compares the presence of the warning with the expected result as a JavaScript boolean.
        EXPECT_TRUE(browser.waitFor(QString("(document.querySelector('article.message[data-id=KA01]') !== null) === %1")
                                        .arg(f.shown ? "true" : "false")))
            << f.control << "=" << f.value;
    }

    browser.open(base + "/schedule");
    ASSERT_TRUE(browser.waitFor("document.querySelectorAll('#events tr').length >= 2"));
    EXPECT_TRUE(browser.evaluate("document.getElementById('events').textContent").toString().contains("NAVTEX 518"));
    browser.screenshot("web-schedule.png");
    browser.open(base + "/");
    ASSERT_TRUE(browser.waitFor("document.querySelectorAll('#newest figure').length === 1"));
    EXPECT_TRUE(browser.evaluate("document.getElementById('state').textContent").toString().contains("Operating type"));
    browser.screenshot("web-overview.png");

    // Closing standard input ends the recording. The station must then finish and exit with status
    // 0 within 120 s.
    station.closeWriteChannel();
    ASSERT_TRUE(serveUntil([&] { return station.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(station.exitCode(), 0) << station.readAllStandardError().toStdString();
    // Reached only if no assertion stopped the test earlier.
    fs::remove_all(home);
}

} // namespace tellur
