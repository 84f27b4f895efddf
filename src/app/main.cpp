// tellur32: the station's GUI program.
#include "app/ui/hauptformular.h"
#include "app/ui/receive_windows.h"
#include "app/ui/station_application.h"
#include "core/file_event_log.h"
#include "core/station_paths.h"
#include "core/station_time.h"
#include "core/web_settings.h"
#include "platform/audio_devices.h"
#include "platform/display.h"
#include "platform/single_instance.h"
#include "platform/station_network.h"
#include "platform/system_clock.h"
#include "platform/termination_signals.h"
#include "ui/station_context.h"

#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Also the source of the manual page tellur32(1).
const char* const kUsage =
    "Usage: tellur32 [--home DIR] [SWITCH...]\n"
    "\n"
    "The Tellur32 station: receives HF weather-fax and weather-satellite pictures, SSTV pictures\n"
    "and RTTY and NAVTEX text from the soundcard or a serial modem. It needs a desktop session;\n"
    "tellur32-cli does the same decoding without a display.\n"
    "\n"
    "Options:\n"
    "  --home DIR    the station folder (default $TELLUR32_HOME, else $XDG_DATA_HOME/tellur32,\n"
    "                normally ~/.local/share/tellur32)\n"
    "  --help        this text\n"
    "  --web [ADDR:]PORT, --web-token TEXT, --nmea-udp|--nmea-tcp|--signalk [ADDR:]PORT\n"
    "                the read-only web view and the NAVTEX outputs for this run, over what\n"
    "                network.conf in the station folder says (the Misc. page of the settings)\n"
    "\n"
    "Switches: a letter, any one separator character, then the value (C=Contest, q:90):\n"
    "  C=NAME        load the configuration NAME.CNJ of the station folder\n"
    "  M=N           select entry N of the operating-type list at start (0 none, 2 FAX)\n"
    "  Q=MINUTES     quit after that many minutes (values below 60 count as 60)\n"
    "  S=N           start the FAX window with mode row N\n"
    "  T=FILE        transmit the picture FILE when the FAX window opens, then close\n"
    "  U             no warnings about the display at start\n"
    "  X             external mixer control on\n"
    "\n"
    "Files: tellur32.CNJ (the standard configuration), NAME.CNJ, ports.conf (serial devices\n"
    "behind COM1..COM8), Logfiles/ and the picture and message folders, all in the station\n"
    "folder. A new station folder receives the files of share/tellur32/defaults.\n"
    "\n"
    "Help: Help > Help topics opens the manual in the web browser (share/tellur32/help).\n"
    "SIGTERM, SIGINT and SIGHUP close the program as its window does, saving the configuration.\n";

// Returns the process exit status: 0 after the help text, after a normal close or when another
// instance already holds this station folder; 1 without a display; 2 for a refused network option;
// otherwise whatever the event loop returns.
int runStation(int argc, char** argv)
{
    // The help switch is looked for before anything else, so it works without a desktop session.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // Checked before the application object is built, so a headless start ends with this message
    // and status 1.
    if (!tellur::platform::hasDisplay()) {
        std::fprintf(stderr, "tellur32: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                             "Run it from a desktop session, or use tellur32-cli for headless work.\n");
        return 1;
    }
    tellur::ui::StationApplication app(argc, argv);
    QApplication::setApplicationName("Tellur32");

    // "--home DIR" chooses the station folder; everything else is a station switch.
    QStringList args = QApplication::arguments().mid(1);
    std::string home;
    // Only the first --home is taken, and the loop stops at once, so removing entries never shifts
    // the index under it. For example, "--home /x C=Contest" leaves home "/x" and args
    // ["C=Contest"], and "--home=/x" gives "/x". A bare "--home" at the end has no value and stays
    // in the list as a switch.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--home" && i + 1 < args.size()) {
            home = args[i + 1].toStdString();
            args.remove(i, 2);
            break;
        }
        if (args[i].startsWith("--home=")) {
            home = args[i].mid(7).toStdString();
            args.remove(i);
            break;
        }
    }

    // The network options of this run; the rest stays for the switches.
    std::vector<std::pair<std::string, std::string>> netOptions;
    // The index moves on only past entries that are not network options. A network option and its
    // value are both removed, so the same index then holds the next entry.
    for (qsizetype i = 0; i < args.size();) {
        if (!tellur::isNetworkOption(args[i].toStdString())) {
            ++i;
            continue;
        }
        const std::string option = args[i].toStdString();
        const std::string value = i + 1 < args.size() ? args[i + 1].toStdString() : std::string();
        // Each option is tried against a throwaway settings object only to learn whether it is
        // refused; it is applied for real once network.conf has been loaded below.
        tellur::NetworkSettings probe;
        if (const std::string refused = tellur::applyNetworkOption(probe, option, value); !refused.empty()) {
            std::fprintf(stderr, "tellur32: %s\n", refused.c_str());
            return 2;
        }
        netOptions.emplace_back(option, value);
        args.remove(i, 2);
    }

    tellur::ui::StationContext station;
    station.folder = tellur::resolveStationFolder(home);
    station.log = std::make_shared<tellur::FileEventLog>(station.folder, tellur::SystemWallClock::instance());
    // The context keeps only a pointer to the clock setter. It is declared before the window, so
    // it is destroyed after it.
    tellur::platform::SystemClockSetter clockSetter;
    station.clockSetter = &clockSetter;

    // The lock is keyed by the station folder. A second start on the same folder ends here with
    // status 0 and opens no window, while different folders can each run their own instance.
    tellur::platform::SingleInstance instance("PREVINST:Tellur32", QString::fromStdString(station.folder.string()));
    if (!instance.acquire())
        return 0;

    tellur::ui::THauptformular::Options options;
    options.args = args;
    tellur::ui::THauptformular window(station, options);
    tellur::ui::installReceiveWindows(window);
    // Exceptions the application object catches are handed to the window. That logs them and
    // either returns, reboots or ends the program.
    app.setExceptionHandler([&window](const QString& msg, bool io) { window.handleException(msg, io); });
    QObject::connect(&instance, &tellur::platform::SingleInstance::raiseRequested, &window, [&window] {
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
    });
    // A termination signal takes the same way as closing the window. endSession retries until
    // modal windows and pending work allow the close.
    tellur::platform::TerminationSignals termination;
    QObject::connect(&termination, &tellur::platform::TerminationSignals::requested, &window,
                     [&window] { window.endSession(); });
    // startUp loads the configuration and selects the operating type, so the network below reads
    // the configuration it loaded.
    window.show();
    window.startUp();

    tellur::NetworkSettings netSettings = tellur::loadNetworkSettings(station.folder);
    // The return value is ignored because every option already passed the probe above.
    for (const auto& [option, value] : netOptions)
        tellur::applyNetworkOption(netSettings, option, value);
    const auto& clock = tellur::SystemWallClock::instance();
    tellur::platform::StationNetwork network(
        tellur::platform::webViewFolders(station.config, station.folder), netSettings,
        station.config.useLocalTime() ? clock.utcOffsetMinutes(clock.utcMillis()) : 0);
    // Start-up problems are logged with the "+++" error prefix and printed to stderr, but the
    // program runs on without them.
    for (const std::string& problem : network.start()) {
        station.log->error("+++" + problem);
        std::fprintf(stderr, "tellur32: %s\n", problem.c_str());
    }
    // The web view's live state is refreshed once a second, and only while it runs. The timer
    // lives on this stack frame until the event loop returns.
    QTimer webState;
    if (network.webRunning()) {
        QObject::connect(&webState, &QTimer::timeout, &window, [&] { network.setLiveState(window.webLiveState()); });
        webState.start(1000);
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    // runStation's status becomes the exit status through endProcess.
    tellur::platform::endProcess(runStation(argc, argv));
}
