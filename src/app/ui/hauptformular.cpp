/*
 * Main window of the station. It builds the bar of controls and the menus, and it owns the mixer,
 * the devices, the operating-type controller and the date scheduler. A scheduler host gives the
 * scheduler the same hold on the station that a user has. One timer drives everything periodic:
 * the level meter, pending type changes, scheduler checks, the receive window's hook and the quit
 * time. The timer is held off while the station's modal-pause counter is above zero and stopped
 * while applyConfiguration works. Configurations go through the file store. Closing runs through
 * closeEvent, closeMustWait and FormCloseQuery, and endSession retries every 50 ms until a close
 * can run.
 */
#include "app/ui/hauptformular.h"

#include "app/ui/schedule_windows.h"
#include "station/schedule_names.h"

#include "app/ui/small_windows.h"
#include "core/file_event_log.h"
#include "core/program_version.h"
#include "fax/ui/fax_movie.h"
#include "platform/alsa_mixer.h"
#include "platform/audio_devices.h"
#include "platform/system_services.h"
#include "settings/config_fields.h"
#include "settings/picture_window_fields.h"
#include "settings/ui/configuration_dialog.h"
#include "signal/wave_playback.h"
#include "sstv/sstv_modes.h"
#include "station/frequency_control.h"
#include "station/ui/frequency_table.h"
#include "ui/key_swallower.h"
#include "ui/myform.h"
#include "ui/window_place.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tellur::ui {

namespace {

// Each panel gets its horizontal layout here, so callers may cast layout() back to QHBoxLayout.
QFrame* panel(QWidget* parent, const char* name)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Sunken);
    auto* l = new QHBoxLayout(f);
    l->setContentsMargins(4, 1, 4, 1);
    l->setSpacing(4);
    return f;
}

// Text beside icon is the normal style; fitToScreen switches the scheduler and frequency buttons
// to icon-only on narrow screens.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

// Turns the command-line switches left after main's options into the form the switch parser takes.
std::vector<std::string> toStdStrings(const QStringList& list)
{
    std::vector<std::string> v;
    for (const QString& s : list)
        v.push_back(s.toStdString());
    return v;
}

// The label's text each time the playback panel appears, until the first progress report replaces
// it.
const char* const kDecodingWaveFile = "Decoding wave file";
// Longer recording names are cut in the main bar (whole in the tooltip).
constexpr int kPlaybackNameChars = 20;

// Indexed by the configured help language; kHelpLanguages must stay equal to the number of names,
// because every lookup indexes this array after checking against that count.
const char* const kHelpFiles[] = {"TLEng", "TLDeu", "TLEsp", "TLFra", "TLJpn", "TLIT", "TLRus"};
constexpr int kHelpLanguages = 7;

} // namespace

// The date scheduler drives the station through the main window as a user would.
class MainSchedulerHost final : public SchedulerHost {
public:
    // The scheduler host works only through the window's own methods and controls, so a scheduled
    // change goes the same way as one made by hand.
    explicit MainSchedulerHost(THauptformular& m) : m_main(m) {}

    // Reports the type in force in the controller, which during a pending change can differ from
    // the combo box's current entry.
    int transmissionType() const override { return m_main.m_types->indexInForce(); }
    void selectTransmissionType(int index) override
    {
        // An index outside the list falls back to entry 0 (no type) instead of being refused.
        if (index < 0 || index >= m_main.m_transmissionType->count())
            index = 0;
        m_main.m_transmissionType->setCurrentIndex(index);
        // Selects at once (now = true), which also tells the scheduler that the type changed.
        m_main.selectTransmissionType(index, true);
    }
    void setModeControlsEnabled(bool enabled) override
    {
        m_main.setModeControlsEnabled(enabled);
        // The caption panel is enabled and disabled together with the mode controls.
        m_main.m_childPanel->setEnabled(enabled);
    }
    void saveConfiguration() override { m_main.saveConfiguration(); }
    std::string configurationName() const override { return m_main.m_station.configName; }
    bool loadConfiguration(const std::string& name) override { return m_main.loadConfiguration(name); }
    void applyConfiguration() override { m_main.applyConfiguration(); }
    void tune(int transceiver, const std::string& frequency) override { m_main.setFrequency(transceiver, frequency); }
    void runCommand(const std::string& program, const std::string& arguments,
                    const std::filesystem::path& folder) override
    {
        // Program and arguments are joined exactly as they are, so any separating space must
        // already be part of arguments.
        m_main.devices().processes().runAndWait(program + arguments, folder);
    }
    std::string latestSavedPicture() const override { return m_main.m_station.latestSavedPicture; }
    void reboot() override { m_main.m_options.reboot(); }
    // The running event is kept in the station context, where other parts of the station can read
    // it.
    void setRunningEvent(const std::optional<RunningEvent>& event) override { m_main.m_station.scheduledEvent = event; }

private:
    THauptformular& m_main;
};

// Order matters here. The controls come first because the mixer takes the two sliders. The mixer
// device is chosen before the devices are made, since the devices take mixerDeviceCount. The type
// controller takes the devices' serial port and process runner, and the scheduler takes its host.
// The timer is only connected here; applyConfiguration starts it.
THauptformular::THauptformular(StationContext& station, Options options, QWidget* parent)
    : QMainWindow(parent), m_station(station), m_options(std::move(options)), m_store(station.folder, *station.log),
      m_switches(toStdStrings(m_options.args))
{
    setObjectName("THauptformular");
    setWindowTitle("Tellur32");
    m_store.setRecordRepair(resetOutOfRangeFields);
    setAcceptDrops(true);
    // Without a terminate function from the caller, an exception that is not from I/O ends the
    // process with status 3.
    if (!m_options.terminate)
        m_options.terminate = [] { std::exit(3); };
    if (!m_options.reboot)
        m_options.reboot = [] { platform::requestReboot(); };

    if (auto q = m_switches.quitMinutes())
        m_quitTime = m_station.stationTime() + double(*q) / 1440.0;
    m_station.modalPause = 0;
    m_station.configName = m_station.standardConfigName;

    buildControls();
    new WindowPlacer(this);
    buildMenus();
    if (!m_options.mixerDevice)
        m_options.mixerDevice = std::make_shared<platform::AlsaMixer>();
    m_mixer = std::make_unique<StationMixer>(m_station, m_options.mixerDevice, m_volumeregler, m_txVolumeregler);
    // The devices poll m_closeStarted, so their waits stop serving events once a close has begun.
    m_devices =
        std::make_unique<StationDevices>(m_station, this, mixerDeviceCount(), [this] { return m_closeStarted; });
    m_devices->setMixer(m_mixer.get());
    m_devices->deviceDialogs().setStatusHandler([this](const std::string&) { showInterfaceStatus(); });
    m_types =
        std::make_unique<TransmissionTypeController>(m_station.config, m_devices->serial(), m_devices->processes(),
                                                     static_cast<TransmissionTypeHost&>(*this), m_station.folder);
    m_schedulerHost = std::make_unique<MainSchedulerHost>(*this);
    m_scheduler = std::make_unique<DateScheduler>(m_station.config, *m_schedulerHost, *m_station.log,
                                                  m_station.folderField(StationFolder::Schedules),
                                                  m_station.folderField(StationFolder::ExternalPrograms));
    // The scheduler's end hook is cleared again in the destructor, before the scheduler is
    // destroyed.
    m_station.setScheduledEventEnd = [this](double end) { m_scheduler->setRunningEnd(end); };

    m_scheduletimer = new QTimer(this);
    m_scheduletimer->setObjectName("Scheduletimer");
    // A tick every 200 ms. After a carried-out type change, ScheduletimerTimer sets it to 250 ms.
    m_scheduletimer->setInterval(200);
    connect(m_scheduletimer, &QTimer::timeout, this, &THauptformular::ScheduletimerTimer);
}

// Teardown runs in order. The timer stops first so that no tick runs meanwhile. The receive window
// goes before the type controller, the devices and the mixer, because it uses them until it has
// closed.
THauptformular::~THauptformular()
{
    m_scheduletimer->stop();
    // The receive window uses the devices until it has closed; device waits serve no events
    // any more while this window is being taken apart.
    m_closeStarted = true;
    delete m_receiveWindow.data();
    m_station.setScheduledEventEnd = nullptr;
    m_types.reset();
    m_devices.reset();
    m_mixer.reset();
}

StationDevices& THauptformular::devices()
{
    return *m_devices;
}

int THauptformular::mixerDeviceCount() const
{
    // A count given in the options (0 or more) takes precedence over asking the mixer device.
    return m_options.mixerDevices >= 0 ? m_options.mixerDevices : m_options.mixerDevice->deviceCount();
}

// The red panel shows only for the PTC-II interface and only while a message is set.
// FormCloseQuery puts the closing notice in that message.
void THauptformular::showInterfaceStatus()
{
    const std::string& message = m_station.flags.interfaceStatusMessage;
    if (m_station.interfaceType() == InterfacePtc2 && !message.empty()) {
        m_ptcErrorPanel->setText(QString::fromStdString(message));
        m_ptcErrorPanel->show();
    } else {
        m_ptcErrorPanel->hide();
    }
}

void THauptformular::buildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName("MainPanel");
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(6);

    m_transmissionType = new QComboBox(central);
    m_transmissionType->setObjectName("Transmission_Type");
    m_transmissionType->setToolTip("Select type of operation");
    // The combo box stays disabled until startUp has loaded a configuration and built the list.
    m_transmissionType->setEnabled(false);
    m_transmissionType->setMinimumContentsLength(12);
    m_transmissionType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_transmissionType->installEventFilter(new KeySwallower(m_transmissionType));
    // activated fires only on a user's choice, not on the setCurrentIndex calls elsewhere, so
    // selecting the list from code never reaches this handler.
    connect(m_transmissionType, &QComboBox::activated, this, [this](int i) { selectTransmissionType(i); });
    row->addWidget(m_transmissionType);

    m_schedulebutton =
        toolButton(central, "Schedulebutton", "Scheduler", "Open date scheduler", QStyle::SP_FileDialogDetailedView);
    m_frequenzbutton =
        toolButton(central, "Frequenzbutton", "Frequencies", "Open frequency table", QStyle::SP_FileDialogListView);
    connect(m_schedulebutton, &QToolButton::clicked, this, [this] { SchedulebuttonClick(); });
    // The frequency button stays pressed while the table is open. The table's closed signal
    // releases it.
    m_frequenzbutton->setCheckable(true);
    connect(m_frequenzbutton, &QToolButton::clicked, this, [this] { FrequenzbuttonClick(); });
    row->addWidget(m_schedulebutton);
    row->addWidget(m_frequenzbutton);

    m_audiopanel = panel(central, "Audiopanel");
    auto* al = static_cast<QHBoxLayout*>(m_audiopanel->layout());
    auto* inLabel = new QLabel("Input", m_audiopanel);
    al->addWidget(inLabel);
    m_gauge1 = new QProgressBar(m_audiopanel);
    m_gauge1->setObjectName("Gauge1");
    // A meter value above 260 is clipped to 260 by updateLevelMeter.
    m_gauge1->setRange(0, 260);
    m_gauge1->setValue(0);
    m_gauge1->setTextVisible(false);
    m_gauge1->setFixedSize(90, 14);
    m_gauge1->setToolTip("Input level");
    al->addWidget(m_gauge1);
    m_volumeregler = new QSlider(Qt::Horizontal, m_audiopanel);
    m_volumeregler->setObjectName("Volumeregler");
    // The input slider uses the same 0 to 65535 scale as the transmit level slider.
    m_volumeregler->setRange(0, 65535);
    m_volumeregler->setFixedWidth(90);
    m_volumeregler->setToolTip("Input volume");
    al->addWidget(m_volumeregler);
    m_rxSoundbutton = toolButton(m_audiopanel, "RXSoundbutton", "RX", "Open audio mixer for adjusting the input volume",
                                 QStyle::SP_MediaVolume);
    m_txSoundbutton = toolButton(m_audiopanel, "TXSoundbutton", "TX",
                                 "Open audio mixer for adjusting the output volume", QStyle::SP_MediaVolume);
    al->addWidget(m_rxSoundbutton);
    al->addWidget(m_txSoundbutton);
    connect(m_rxSoundbutton, &QToolButton::clicked, this, [this] { runMixerProgram(true); });
    connect(m_txSoundbutton, &QToolButton::clicked, this, [this] { runMixerProgram(false); });
    row->addWidget(m_audiopanel);

    m_txAudiopanel = panel(central, "TXAudiopanel");
    auto* tl = static_cast<QHBoxLayout*>(m_txAudiopanel->layout());
    tl->addWidget(new QLabel("TX level", m_txAudiopanel));
    m_txVolumeregler = new QSlider(Qt::Horizontal, m_txAudiopanel);
    m_txVolumeregler->setObjectName("TXVolumeregler");
    m_txVolumeregler->setToolTip("Transmit level");
    m_txVolumeregler->setRange(0, 65535);
    m_txVolumeregler->setFixedWidth(90);
    tl->addWidget(m_txVolumeregler);
    m_txSoundbutton1 = toolButton(m_txAudiopanel, "TXSoundbutton1", "TX",
                                  "Open audio mixer for adjusting the output volume", QStyle::SP_MediaVolume);
    connect(m_txSoundbutton1, &QToolButton::clicked, this, [this] { runMixerProgram(false); });
    tl->addWidget(m_txSoundbutton1);
    // The transmit panel replaces the input panel only while setTransmitting(true) is in force.
    m_txAudiopanel->hide();
    row->addWidget(m_txAudiopanel);

    m_wavePlaybackPanel = panel(central, "WavePlaybackPanel");
    auto* wl = static_cast<QHBoxLayout*>(m_wavePlaybackPanel->layout());
    m_wavePlaybackLabel = new QLabel(kDecodingWaveFile, m_wavePlaybackPanel);
    m_wavePlaybackLabel->setObjectName("WavePlaybackLabel");
    // Wide enough for a name and the time left, so that the bar does not jump as they change.
    m_wavePlaybackLabel->setMinimumWidth(m_wavePlaybackLabel->fontMetrics().horizontalAdvance(
        QString("Decoding ") + QString(kPlaybackNameChars, 'x') + ": 100 %, 00:00 left"));
    wl->addWidget(m_wavePlaybackLabel);
    m_wavePlaybackProgress = new QProgressBar(m_wavePlaybackPanel);
    m_wavePlaybackProgress->setObjectName("WavePlaybackProgress");
    m_wavePlaybackProgress->setRange(0, 1000);
    m_wavePlaybackProgress->setTextVisible(false);
    m_wavePlaybackProgress->setFixedWidth(90);
    wl->addWidget(m_wavePlaybackProgress);
    m_abortplaybackbutton = new QPushButton("Abort Playback", m_wavePlaybackPanel);
    m_abortplaybackbutton->setObjectName("Abortplaybackbutton");
    m_abortplaybackbutton->setToolTip("Abort Playback");
    connect(m_abortplaybackbutton, &QPushButton::clicked, this, &THauptformular::abortPlaybackRequested);
    wl->addWidget(m_abortplaybackbutton);
    m_wavePlaybackPanel->hide();
    row->addWidget(m_wavePlaybackPanel);

    m_toolArea = new QWidget(central);
    m_toolArea->setObjectName("ToolArea");
    m_toolAreaLayout = new QHBoxLayout(m_toolArea);
    m_toolAreaLayout->setContentsMargins(0, 0, 0, 0);
    m_toolAreaLayout->setSpacing(2);
    // The window watches its own tool area for layout requests, so that it can fit the bar again
    // when a receive window adds or removes controls there.
    m_toolArea->installEventFilter(this);
    row->addWidget(m_toolArea);

    // The stretch pushes the caption, the error panel and the clock to the right end of the bar.
    row->addStretch(1);

    m_childPanel = new QLabel(central);
    m_childPanel->setObjectName("Child_Panel");
    m_childPanel->setFrameShape(QFrame::StyledPanel);
    m_childPanel->hide();
    row->addWidget(m_childPanel);

    m_ptcErrorPanel = new QLabel(central);
    m_ptcErrorPanel->setObjectName("PTCErrorPanel");
    m_ptcErrorPanel->setStyleSheet("QLabel { color: white; background: #b00000; padding: 1px 6px; }");
    m_ptcErrorPanel->hide();
    row->addWidget(m_ptcErrorPanel);

    m_timepanel = panel(central, "Timepanel");
    auto* cl = static_cast<QHBoxLayout*>(m_timepanel->layout());
    m_zeitlabel = new QLabel(m_timepanel);
    m_zeitlabel->setObjectName("Zeitlabel");
    QFont bold = m_zeitlabel->font();
    bold.setBold(true);
    m_zeitlabel->setFont(bold);
    m_utcCharlabel = new QLabel("UTC", m_timepanel);
    m_utcCharlabel->setObjectName("UTCCharlabel");
    m_nextDateheading = new QLabel(m_timepanel);
    m_nextDateheading->setObjectName("NextDateheading");
    m_nextdatelabel = new QLabel(m_timepanel);
    m_nextdatelabel->setObjectName("Nextdatelabel");
    m_nextDatemode = new QLabel(m_timepanel);
    m_nextDatemode->setObjectName("NextDatemode");
    // The sample "88-Mmm 88:88" in bold is at least as wide as any time the clock shows in its
    // "dd-MMM hh:mm" form.
    m_zeitlabel->setMinimumWidth(QFontMetrics(bold).horizontalAdvance("88-Mmm 88:88") + 4);
    m_utcCharlabel->setMinimumWidth(m_utcCharlabel->fontMetrics().horizontalAdvance("99999") + 2);
    // Where the screen is too narrow for the whole bar, the next event's date and description
    // give way (the tooltip keeps them whole), not the clock and not a receive window's controls.
    for (QLabel* l : {m_nextdatelabel, m_nextDatemode})
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance("8888"));
    cl->addWidget(m_zeitlabel);
    cl->addWidget(m_utcCharlabel);
    cl->addWidget(m_nextDateheading);
    cl->addWidget(m_nextdatelabel);
    cl->addWidget(m_nextDatemode);
    row->addWidget(m_timepanel);

    setCentralWidget(central);
}

// The Mode menu starts empty and disabled. rebuildTransmissionTypeList fills it, and startUp
// enables it.
void THauptformular::buildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("File1");
    auto add = [this](QMenu* menu, const char* name, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        return a;
    };
    QAction* printer = add(file, "PrinterSetup1", "&Printer S&etup...");
    connect(printer, &QAction::triggered, this,
            [this] { dialogs().information(this, "Printer Setup", printerSetupText()); });
    QAction* conf = add(file, "Configuration1", "&Configuration...");
    connect(conf, &QAction::triggered, this, &THauptformular::openConfigurationDialog);
    connect(add(file, "Saveconfigurationas1", "&Save configuration as..."), &QAction::triggered, this,
            &THauptformular::saveConfigurationAsDialog);
    connect(add(file, "Loadconfiguration1", "&Load configuration..."), &QAction::triggered, this,
            &THauptformular::loadConfigurationDialog);
    file->addSeparator();
    connect(add(file, "ArrangeWindows1", "&Arrange Windows"), &QAction::triggered, this,
            &THauptformular::arrangeWindows);
    QAction* desk = add(file, "HideShowDesktop1", "Hide/Show &Desktop");
    desk->setEnabled(false); // desktop icons are the desktop environment's business here
    file->addSeparator();
    QAction* openFax = add(file, "OpenFaxPicture1", "Open &Fax picture/movie");
    connect(openFax, &QAction::triggered, this, &THauptformular::openReceivedPicturesRequested);
    connect(add(file, "OpenMessageViewer1", "Open RTTY/NAVTEX message viewer"), &QAction::triggered, this,
            &THauptformular::openMessageViewerRequested);
    connect(add(file, "DecodeFromWaveFile1", "Dec&ode from wave file"), &QAction::triggered, this,
            &THauptformular::decodeWaveFileRequested);
    file->addSeparator();
    connect(add(file, "Exit1", "E&xit"), &QAction::triggered, this, &QWidget::close);

    m_modeMenu = menuBar()->addMenu("&Mode");
    m_modeMenu->setObjectName("Mode1");
    m_modeMenu->setEnabled(false);
    m_modeGroup = new QActionGroup(this);
    // Exclusive, so checking one mode item unchecks the one checked before.
    m_modeGroup->setExclusive(true);

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("Help1");
    // Any context other than 999999 opens the language's start file. 999999 asks for its
    // getting-started page.
    connect(add(help, "Helptopics1", "&Help topics"), &QAction::triggered, this, [this] { openHelpContext(99999); });
    connect(add(help, "About1", "&About"), &QAction::triggered, this, [this] {
        dialogs().information(
            this, "About Tellur32",
            QString("Tellur32 Version %1\nWeather FAX, SSTV, RTTY and NAVTEX station.").arg(kProgramVersion));
    });
    m_usageAction = add(help, "UsageInfo1", "&Usage Info");
    connect(m_usageAction, &QAction::triggered, this, &THauptformular::showUsageInfo);

    // The corner text shows whichever of three things comes first in configurationText: a tuning
    // failure, the scheduler's status or the configuration's name.
    m_configText = new QLabel(this);
    m_configText->setObjectName("ConfigurationText");
    m_configText->setStyleSheet("QLabel { color: #000080; padding-right: 10px; }");
    menuBar()->setCornerWidget(m_configText, Qt::TopRightCorner);
}

void THauptformular::setReceiveWindowFactory(int index, ReceiveWindowFactory factory)
{
    // Only indices 1 to kFixedTransmissionTypes - 1 take a factory. Index 0 and anything beyond
    // are ignored, and types without a factory are disabled in the lists.
    if (index > 0 && index < kFixedTransmissionTypes)
        m_factories[std::size_t(index)] = std::move(factory);
}

void THauptformular::startUp()
{
    // While set, closes are deferred and chooseHelpFile shows no notice about a missing help
    // language.
    m_startUp = true;
    const bool quiet = m_switches.has('U');
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const int depth = screen->depth();
        // Depths of 8 bits and below warn, unless the U switch asks for quiet.
        if (depth <= 8 && !quiet) {
            const QString mode = depth == 1   ? "monochrome mode (1 bit)"
                                 : depth == 4 ? "16 color mode (4 bit)"
                                 : depth == 8 ? "256 color mode (8 bit)"
                                              : QString();
            dialogs().warning(
                this, "Tellur32",
                "Your graphics display is currently running in " + mode + "." + "\r\n" +
                    "Tellur32 needs at least a 32768 color mode or better to run properly." + "\r\n" +
                    "Please use the property settings of the desktop to change to an appropriate color mode." + "\r\n" +
                    "Chose 15 bit (32768 colors), 16 bit (65536 colors), 24  or 32 bit (16.7 million. colors) mode.");
        }
        // Any logical resolution other than 96 dpi, after rounding, warns about large fonts.
        if (std::lround(screen->logicalDotsPerInchX()) != 96 && !quiet) {
            dialogs().warning(
                this, "Tellur32",
                QString("Your graphics display is currently set to large fonts.\r\n") +
                    "Tellur32 is designed to run optimally with small fonts settings." + "\r\n" +
                    "Please use the property settings of the desktop to change to small fonts mode." + "\r\n" +
                    "Tellur32 runs with large fonts settings, but display quality is significantly degraded.");
        }
    }
    m_levelMeter.clear();

    // The name keeps its case: configuration files live on a case-sensitive disk. Without the
    // switch the configuration in use at the last close comes back, however that close came;
    // when it cannot be loaded, the standard one.
    const auto c = m_switches.get('C');
    // A C switch with an empty value counts as no switch.
    const bool named = c && !c->raw.empty();
    const std::string name = named ? c->raw : m_station.standardConfigName;
    const std::string lastInUse = named ? std::string() : m_store.lastInUse();
    // Up to two loads are tried. Without a C switch, the configuration last in use is tried first,
    // then the standard one; with the switch, only the named one is tried. For example, if no
    // switch is given and the last-used "Contest" will not load, the standard one is tried; if
    // that also fails, the first-time set-up below runs.
    if ((lastInUse.empty() || !loadConfiguration(lastInUse)) && !loadConfiguration(name)) {
        // The pause keeps the timer's work out while the set-up dialogs run.
        ModalPause pause(m_station);
        std::error_code ec;
        std::filesystem::create_directories(m_station.folder, ec);
        seedStationFolder(m_station.folder, m_options.dataFolder);
        m_store.setUpFolders(m_station.config);
        // The X switch is applied before the configuration dialog, so the dialog shows external
        // mixer control as on.
        if (m_switches.has('X'))
            m_station.config.setFlag(cfg::kExternalMixerControl, true);
        // Offer a language whose help is there: a choice without it would fall back at once.
        int offered = m_station.config.i32(cfg::kHelpLanguage);
        // The search stops at the first language whose help file exists. For example, if the
        // configured language 3 is missing, language 0 is missing and language 1 is present,
        // language 1 is offered. If none is present, the configured value stays after seven tries.
        for (int l = 0; helpFileFor(offered).isEmpty() && l < kHelpLanguages; ++l)
            if (!helpFileFor(l).isEmpty())
                offered = l;
        const int lang = dialogs().firstTimeLanguage(this, offered);
        m_station.config.setI32(cfg::kHelpLanguage, lang);
        chooseHelpFile();
        // The name is set before the dialog, so the dialog's save writes under it.
        m_station.configName = name;
        // A session ending meanwhile wants no browser and no further window.
        if (!m_sessionEnding) {
            if (QFileInfo::exists(m_helpFile))
                openHelpContext(999999);
            // Without a way back: the dialog's OK saves under this name.
            dialogs().configure(this, m_station.config, configurationEnvironment(), true);
        }
    }
    removeStaleStationTempFiles(m_station.config, m_station.folder);
    m_utcCharlabel->setText(m_station.config.flag(cfg::kUseLocalTime) ? "loc." : "UTC");
    // The X switch is applied again, because the configuration just loaded may have switched it
    // off.
    if (m_switches.has('X'))
        m_station.config.setFlag(cfg::kExternalMixerControl, true);
    m_station.log->action("tellur32 launches");

    TStartLogoForm* logo = nullptr;
    if (m_options.showStartLogo) {
        logo = new TStartLogoForm(this);
        logo->show();
        // Events are processed once so that the logo is drawn before the device set-up, which can
        // take a while.
        QCoreApplication::processEvents();
    }

    // The PTC start file runs before applyConfiguration sets up the devices; PTCDeINI.INI runs at
    // close.
    devices().runPtcCommandFile("PTCINI.INI");
    applyConfiguration();

    m_transmissionType->setEnabled(true);
    m_modeMenu->setEnabled(true);
    // The type stored at the last close is used, overridden by the M switch. An index outside the
    // list falls back to 0.
    int index = m_station.config.u8(cfg::kLastTransmissionType);
    if (auto m = m_switches.listIndex())
        index = *m;
    if (index < 0 || index >= m_transmissionType->count())
        index = 0;
    m_transmissionType->setCurrentIndex(index);
    if (!m_sessionEnding) // the stored type stays for the next start
        selectTransmissionType(index);

    // The schedule is loaded and checked only after the start type has been selected, so a due
    // event finds that type in force.
    loadSchedule();
    runSchedulerCheck();

    if (logo)
        logo->startCloseTimer();
    m_startUp = false;
    // The automovie opens only after m_startUp is cleared, so closes are no longer deferred while
    // it runs.
    openAutostartMovie(m_station, dialogs(), this);
}

void THauptformular::loadSchedule()
{
    // A D switch with an empty value stops the scheduler, and one with a name loads that schedule.
    // This also happens after a configuration is loaded from the menu, so the switch keeps
    // precedence over the new configuration's schedule.
    if (auto d = m_switches.get('D')) {
        if (d->raw.empty())
            m_scheduler->stop();
        else
            m_scheduler->load(d->raw);
    } else {
        m_scheduler->loadFromConfiguration();
    }
}

bool THauptformular::loadConfiguration(const std::string& name)
{
    // The store takes an empty name for the standard configuration. On failure nothing here
    // changes, and the configuration in use stays as it was.
    if (!m_store.load(m_station.config, name == m_station.standardConfigName ? std::string() : name))
        return false;
    // The name is taken back from the store, not from the argument, so the standard configuration
    // is recorded under the store's name for it.
    m_station.configName = m_store.configurationName();
    if (auto* fileLog = dynamic_cast<FileEventLog*>(m_station.log.get()))
        fileLog->applyConfig(m_station.config);
    return true;
}

void THauptformular::saveConfiguration()
{
    saveConfigurationAs(m_station.configName);
}

void THauptformular::saveConfigurationAs(const std::string& name)
{
    // A running event may have switched to its own configuration: nothing is written meanwhile.
    if (m_scheduler->eventRunning())
        return;
    // Same mapping as in loadConfiguration. A failed save is logged and leaves the configuration's
    // name unchanged.
    if (!m_store.save(m_station.config, name == m_station.standardConfigName ? std::string() : name)) {
        m_station.log->error("+++Configuration could not be saved: " + name);
        return;
    }
    m_station.configName = m_store.configurationName();
}

void THauptformular::applyConfiguration()
{
    // The tick is stopped for the whole rebuild and started again at the end, so no periodic work
    // sees a half-applied configuration.
    m_scheduletimer->stop();
    m_mixer->free();
    m_volumeregler->hide();
    m_audiopanel->hide();
    auto& c = m_station.config;
    if (m_station.interfaceType() == InterfaceSoundCard) {
        const int mixers = mixerDeviceCount();
        const int outputs = m_options.outputDevices >= 0 ? m_options.outputDevices : platform::soundOutputDeviceCount();
        const int mixer = c.i32(cfg::kMixerDevice);
        // Indices from 0 to the mixer count are kept, including the count itself. For example,
        // with 2 mixers the values 0, 1 and 2 stay, while 3 or -1 reset the mixer and its three
        // input lines to 0.
        if ((mixer >= mixers || mixer < 0) && mixer != mixers) {
            c.setI32(cfg::kMixerDevice, 0);
            c.setI32(cfg::kSstvInputLine, 0);
            c.setI32(cfg::kFmInputLine, 0);
            c.setI32(cfg::kAmInputLine, 0);
        }
        const int sound = c.i32(cfg::kSoundDevice);
        // The same rule as for the mixer: 0 to the output count is kept, and anything else becomes
        // 0.
        if ((sound < 0 || sound >= outputs) && sound != outputs)
            c.setI32(cfg::kSoundDevice, 0);
        // The interface stays the soundcard without sound devices: recordings still decode
        // through its demodulators, and capture and tone output log why they cannot run.
    }
    if (!m_receiveWindow || m_receptionSuspended)
        devices().reconfigure(mixerDeviceCount()); // sound devices and port map as just configured
    if (m_station.interfaceType() == InterfaceSoundCard) {
        // A mixer that can be created shows the input slider; otherwise the RX and TX buttons
        // appear, which start an external volume control program.
        const bool usable = m_mixer->create();
        m_volumeregler->setVisible(usable);
        m_rxSoundbutton->setVisible(!usable);
        m_txSoundbutton->setVisible(!usable);
        m_audiopanel->show();
    }

    const int left = c.i32(cfg::kMainWindowLeft);
    const int top = c.i32(cfg::kMainWindowTop);
    QPoint pos = this->pos();
    // A position that was never stored keeps the window where it is. One past the right or bottom
    // edge of the screen is pulled back to 20 pixels inside it.
    if (left != cfg::kWindowUnset)
        pos.setX(left);
    if (top != cfg::kWindowUnset)
        pos.setY(top);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->availableGeometry();
        if (pos.x() > g.right())
            pos.setX(g.right() - 20);
        if (pos.y() > g.bottom())
            pos.setY(g.bottom() - 20);
        // The design width is the bar's own size hint, or the screen's width capped at 1100 if
        // that is larger. For example, with a 1920-pixel screen and a 900-pixel hint it is 1100;
        // with an 800-pixel screen it is 900, and fittedWidth then cuts it to the screen.
        m_designWidth = std::max(sizeHint().width(), std::min(g.width(), 1100));
        resize(fittedWidth(m_designWidth), sizeHint().height());
    }
    move(pos);
    // The applied position is kept, so that FormCloseQuery writes the window's position only after
    // it has been moved.
    m_storedPos = pos;

    rebuildTransmissionTypeList();
    // The list is back at entry 0 here. The caller selects the type to run afterwards.
    m_transmissionType->setCurrentIndex(0);
    m_scheduler->setFolders(m_station.folderField(StationFolder::Schedules),
                            m_station.folderField(StationFolder::ExternalPrograms));
    std::vector<std::string> typeNames;
    for (const TransmissionTypeEntry& e : m_types->entries())
        typeNames.push_back(e.text);
    // The scheduler gets the names in list order, so its type indices match the combo box and the
    // mode menu.
    m_scheduler->setTypeNames(std::move(typeNames));
    m_configText->setText(configurationText());
    chooseHelpFile();
    updateClock();
    m_scheduletimer->start();
}

void THauptformular::rebuildTransmissionTypeList()
{
    m_transmissionType->clear();
    // The mode actions are removed from the group and deleted before the menu is cleared, so none
    // stays behind in the group.
    for (QAction* a : m_modeGroup->actions()) {
        m_modeGroup->removeAction(a);
        delete a;
    }
    m_modeMenu->clear();
    m_types->rebuild();
    QStringList entries;
    for (const TransmissionTypeEntry& e : m_types->entries())
        entries << QString::fromLatin1(e.text.c_str());
    auto* model = qobject_cast<QStandardItemModel*>(m_transmissionType->model());
    for (int i = 0; i < entries.size(); ++i) {
        m_transmissionType->addItem(entries[i]);
        QAction* a = m_modeMenu->addAction(
            QString::fromLatin1(modeMenuCaption(i, m_types->entries()[std::size_t(i)].text).c_str()));
        a->setObjectName(QString("ModeItem%1").arg(i));
        a->setCheckable(true);
        m_modeGroup->addAction(a);
        // Entries 1 to kFixedTransmissionTypes - 1 without a registered factory are disabled and
        // get a tooltip, both in the menu and in the combo box.
        const bool unavailable = i > 0 && i < kFixedTransmissionTypes && !m_factories[std::size_t(i)];
        if (unavailable) {
            const QString note = entries[i] + " reception is not available in this version";
            a->setEnabled(false);
            a->setToolTip(note);
            // If the combo box's model is not a standard item model, only the menu item is
            // disabled.
            if (model) {
                QStandardItem* item = model->item(i);
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
                item->setToolTip(note);
            }
        }
        // Each action captures its own index. Choosing it sets the combo box and requests that
        // type through selectTransmissionType.
        connect(a, &QAction::triggered, this, [this, i] {
            m_transmissionType->setCurrentIndex(i);
            selectTransmissionType(i);
        });
    }
    m_modeMenu->setToolTipsVisible(true);
}

QString THauptformular::configurationText() const
{
    // A tuning failure takes precedence over the scheduler's status, and the scheduler's status,
    // while active and not empty, over the configuration's name.
    if (!m_tuneFailure.isEmpty())
        return m_tuneFailure;
    if (m_scheduler->active() && !m_scheduler->display().status.empty())
        return QString::fromStdString(m_scheduler->display().status);
    if (m_station.configName == m_station.standardConfigName)
        return "Current configuration file: Standard";
    return "Current configuration file: " + QString::fromStdString(m_station.configName);
}

QString THauptformular::installedHelpFolder() const
{
    // The installed help comes from the data folder, or from the station folder when no data
    // folder is set.
    return QString::fromStdString(
        ((m_options.dataFolder.empty() ? m_station.folder : m_options.dataFolder) / "help").string());
}

// Returns an empty string for a language outside the list or when no copy of its file exists.
QString THauptformular::helpFileFor(int language) const
{
    if (language < 0 || language >= kHelpLanguages)
        return {};
    // The station's own help folder first: a user may add a language there.
    for (const QString& dir : {QString::fromStdString((m_station.folder / "help").string()), installedHelpFolder()}) {
        const QString file = dir + "/" + kHelpFiles[language] + ".html";
        if (QFileInfo::exists(file))
            return file;
    }
    return {};
}

void THauptformular::chooseHelpFile()
{
    int lang = m_station.config.i32(cfg::kHelpLanguage);
    if (lang < 0 || lang >= kHelpLanguages)
        lang = 0;
    const QString installed = installedHelpFolder();
    QString file = helpFileFor(lang);
    // The notice is shown only outside start-up and never for English, which is the fallback
    // itself.
    if (file.isEmpty() && lang != 0 && !m_startUp) {
        dialogs().information(
            this, "Tellur32",
            "The help file '" + installed + "/" + kHelpFiles[lang] + ".html" +
                "' for the language you selected is not on your computer." + "\r\n" +
                "Go to the Tellur32 internet home page to download the desired help file, if available." + "\r\n" +
                "You can select the help language in the configuration window, tab sheet \"Configuration/help\"." +
                "\r\n" +
                "As long as the selected help file is not present, Tellur32 will use the English help, instead.");
    }
    if (file.isEmpty()) {
        file = helpFileFor(0);
        // The configured language is set back to English when its file is missing, so the notice
        // does not come again on the next apply.
        if (lang != 0)
            m_station.config.setI32(cfg::kHelpLanguage, 0);
    }
    // Even without any English file, the path in the installed folder is kept, so that
    // openHelpContext can say where help is missing.
    m_helpFile = file.isEmpty() ? installed + "/" + kHelpFiles[0] + ".html" : file;
}

void THauptformular::openHelpContext(int context)
{
    if (!QFileInfo::exists(m_helpFile)) {
        dialogs().information(this, "Tellur32", "No help file is installed in " + QFileInfo(m_helpFile).path() + ".");
        return;
    }
    // A language's pages lie in the folder named like its start file.
    QString page = m_helpFile;
    if (context == 999999) {
        const QFileInfo start(m_helpFile);
        // For example, ".../help/TLEng.html" gives ".../help/TLEng/getting-started.html". If that
        // page does not exist, the start file itself opens.
        const QString first = start.path() + "/" + start.completeBaseName() + "/getting-started.html";
        if (QFileInfo::exists(first))
            page = first;
    }
    if (!dialogs().browserAvailable()) {
        // Handing the page on would show nothing at all.
        dialogs().information(this, "Tellur32",
                              "No web browser is set up to show the help. Open this file in a browser:\n" + page);
        return;
    }
    dialogs().openUrl(this, QUrl::fromLocalFile(page));
}

QString THauptformular::printerSetupText()
{
    const QString dialog = "Each Print command opens the print dialog, where the printer, the paper and the pages "
                           "of that print are chosen.";
    // Without a default printer, the text says how to add one instead of naming it.
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty())
        return "No printer is set up on this computer. Add one in the desktop's printer settings; until then the "
               "print dialog prints into a PDF file.\n" +
               dialog;
    return "Tellur32 has no printer set-up of its own. " + dialog +
           "\nAutomatic printing after reception uses the "
           "default printer, " +
           name + ", chosen in the desktop's printer settings.";
}

void THauptformular::selectTransmissionType(int index, bool now)
{
    // With now set, the type is switched and started at once and the scheduler is told. Otherwise
    // the controller only records the request, and the next tick carries it out.
    if (now) {
        m_types->switchAndStart(index);
        m_scheduler->typeChanged();
    } else {
        m_types->change(index);
    }
}

void THauptformular::runSchedulerCheck()
{
    // Checked with the current station time. The clock and the next-event labels follow straight
    // after.
    m_scheduler->check(m_station.stationTime());
    updateClock();
    showSchedulerDisplay();
}

void THauptformular::setAutomovie(const QString& movie)
{
    m_automovie = movie;
    showSchedulerDisplay();
}

void THauptformular::showSchedulerDisplay()
{
    const SchedulerDisplay& d = m_scheduler->display();
    // The automovie's name takes the heading only while the scheduler shows nothing. Blue means
    // automovie, red a running event and green a waiting one.
    const bool automovie = !d.visible && !m_automovie.isEmpty();
    m_nextDateheading->setVisible(d.visible || automovie);
    // While an event runs, only the heading is shown; the next date and mode are hidden.
    m_nextdatelabel->setVisible(d.visible && !d.active);
    m_nextDatemode->setVisible(d.visible && !d.active);
    const char* colour = automovie ? "#0000ff" : d.active ? "#ff0000" : "#008000";
    for (QLabel* l : {m_nextDateheading, m_nextdatelabel, m_nextDatemode})
        l->setStyleSheet(QString("QLabel { color: %1; }").arg(colour));
    m_nextDateheading->setText(automovie ? "Automovie: " + m_automovie : QString::fromStdString(d.heading));
    m_nextdatelabel->setText(QString::fromStdString(d.next));
    m_nextDatemode->setText(QString::fromStdString(d.mode));
    m_timepanel->setToolTip(QString::fromStdString(d.next + " " + d.mode));
    m_schedulebutton->setToolTip(QString::fromStdString(d.buttonHint));
    m_configText->setText(configurationText());
    fitToScreen();
}

void THauptformular::fitToScreen()
{
    // The bar grows with the labels rather than squeezing the clock.
    m_timepanel->layout()->activate();
    centralWidget()->layout()->activate();
    // Where the screen is too narrow for the whole bar, the scheduler and frequency buttons show
    // their icons only (their hints stay) and the input meter and its slider narrow, so that no
    // control a receive window put there is cut off. The sound buttons keep their text: their
    // icon is missing from some styles.
    const int frame = width() - centralWidget()->width();
    const int room = fittedWidth(std::numeric_limits<int>::max()) - frame;
    // m_compactSaving holds how much narrower the compact style made the bar, so adding it back
    // compares the width the normal style would need. For example, with a normal minimum of 1000
    // and room for 950, the bar goes compact; if that saves 80, the next check sees 920 + 80 > 950
    // and stays compact, until the room grows past 1000.
    const bool compact = centralWidget()->minimumSizeHint().width() + m_compactSaving > room;
    if (compact != (m_compactSaving > 0)) {
        const int before = centralWidget()->minimumSizeHint().width();
        for (QToolButton* b : {m_schedulebutton, m_frequenzbutton})
            b->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        const int levelWidth = compact ? 60 : 90;
        m_gauge1->setFixedWidth(levelWidth);
        m_volumeregler->setFixedWidth(levelWidth);
        centralWidget()->layout()->activate();
        layout()->activate(); // the window's own minimum follows the bar's
        // Kept at 1 or more, so that a compact bar still reads as compact even when the narrowing
        // saved no width.
        m_compactSaving = compact ? std::max(1, before - centralWidget()->minimumSizeHint().width()) : 0;
    }
    // ... yet never past the screen, and back to its own width once the labels shrink again.
    const int needed = width() + centralWidget()->sizeHint().width() - centralWidget()->width();
    if (const int w = fittedWidth(std::max(needed, m_designWidth)); w != width())
        resize(w, height());
}

bool THauptformular::eventFilter(QObject* o, QEvent* e)
{
    // A receive window's tool bar came or went: the bar is fitted again once it is laid out.
    if (o == m_toolArea && e->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &THauptformular::fitToScreen, Qt::QueuedConnection);
    return QMainWindow::eventFilter(o, e);
}

int THauptformular::fittedWidth(int wanted) const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return wanted;
    // The frame's decoration is taken off the screen's available width, so that the whole window,
    // frame included, fits on the screen. Without a screen, the wanted width is returned
    // unchanged.
    const int decoration = frameGeometry().width() - width();
    return std::min(wanted, s->availableGeometry().width() - decoration);
}

TSchedulewin* THauptformular::scheduleWindow() const
{
    return m_scheduleWin;
}

void THauptformular::SchedulebuttonClick()
{
    // While an event runs, the button aborts it instead of opening the window.
    if (m_scheduler->eventRunning()) {
        m_scheduler->abortRunningEvent(m_station.stationTime());
        updateClock();
        showSchedulerDisplay();
        return;
    }
    // There is at most one schedule window; a second click brings the open one to the front.
    if (m_scheduleWin) {
        m_scheduleWin->show();
        m_scheduleWin->raise();
        m_scheduleWin->activateWindow();
        return;
    }
    SchedulerWindowContext c;
    c.scheduler = m_scheduler.get();
    c.config = &m_station.config;
    c.dialogs = &dialogs();
    c.schedulesFolder = m_station.folderField(StationFolder::Schedules);
    c.configFolder = m_station.folder;
    c.runCheck = [this] { runSchedulerCheck(); };
    c.now = [this] { return m_station.stationTime(); };
    c.names = [this] { return station::scheduleNames(m_station.config); };
    m_scheduleWin = new TSchedulewin(std::move(c), this);
    m_scheduleWin->show();
}

void THauptformular::reapplySelection()
{
    // Called from inside the receive window that is to be rebuilt: it must return first.
    QMetaObject::invokeMethod(
        this, [this] { m_types->switchAndStart(m_types->indexInForce()); }, Qt::QueuedConnection);
}

void THauptformular::setModeControlsEnabled(bool on)
{
    m_transmissionType->setEnabled(on);
    m_modeMenu->setEnabled(on);
}

void THauptformular::checkModeMenuItem(int index)
{
    // Each half checks its own bounds, so an index valid for the combo box but not for the menu
    // still sets the combo box.
    if (index >= 0 && index < m_transmissionType->count())
        m_transmissionType->setCurrentIndex(index);
    const auto actions = m_modeGroup->actions();
    if (index >= 0 && index < actions.size())
        actions[index]->setChecked(true);
}

void THauptformular::setChildPanelCaption(std::string_view caption)
{
    // The length is passed explicitly because a string_view need not end in a zero. An empty
    // caption hides the panel.
    m_childPanel->setText(QString::fromLatin1(caption.data(), qsizetype(caption.size())));
    m_childPanel->setVisible(!caption.empty());
}

void THauptformular::closeReceiveWindow()
{
    if (TMyform* w = m_receiveWindow) {
        // The pointer is cleared before close(), so anything that runs during the close already
        // finds no receive window.
        m_receiveWindow = nullptr;
        w->close();
        delete w;
    }
}

void THauptformular::openReceiveWindow(ReceiveWindowKind kind)
{
    // Without a factory for that kind, the receive window pointer is left as it was.
    if (auto& f = m_factories[std::size_t(kind)])
        m_receiveWindow = f(*this);
}

void THauptformular::waitUntil(const std::function<bool()>& done)
{
    // If the timer is stopped and no modal pause is holding it, the type request is carried out
    // right here; otherwise events are served until the tick has done it.
    while (!done()) {
        // The main tick carries the request out; when it cannot run, nothing else will.
        if (!m_scheduletimer->isActive() && m_station.modalPause == 0) {
            m_types->carryOutRequest();
            continue;
        }
        QTimer wake; // so that the wait ends even when no other event comes
        wake.start(100);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void THauptformular::showMessage(std::string_view text)
{
    // Messages are taken in the local 8-bit encoding.
    dialogs().information(this, "Tellur32", QString::fromLocal8Bit(text.data(), qsizetype(text.size())));
}

void THauptformular::ScheduletimerTimer()
{
    // The meter and the tick count go on even during a modal pause; everything after the check
    // below waits for the pause to end.
    if (m_station.interfaceType() == InterfaceSoundCard)
        updateLevelMeter();
    ++m_tickCounter;
    if (m_station.modalPause > 0)
        return;
    // The timer is stopped while this tick works and restarted at the end, so slow work cannot
    // pile up ticks. Once a close has begun, it is not restarted.
    m_scheduletimer->stop();
    // A tick that carries out a type change does nothing else, and from then on the interval is
    // 250 ms.
    if (m_types->changeRequested()) {
        m_types->carryOutRequest();
        m_scheduler->typeChanged();
        m_scheduletimer->setInterval(250);
        if (!m_closeStarted)
            m_scheduletimer->start();
        return;
    }
    if (m_quitTime)
        m_utcCharlabel->setText(QString::number(roundHalfEven((*m_quitTime - m_station.stationTime()) * 1440.0)));
    // The counter starts at 0, so the first check comes on tick kChecksEveryTicks + 1 and then one
    // comes every kChecksEveryTicks ticks, the remainder being carried over.
    if (m_tickCounter > DateScheduler::kChecksEveryTicks) {
        m_tickCounter -= DateScheduler::kChecksEveryTicks;
        runSchedulerCheck();
        showInterfaceStatus();
    }
    if (m_receiveWindow)
        m_receiveWindow->periodicHook();
    if (!m_closeStarted)
        m_scheduletimer->start();
    // The quit time is compared after the timer has been restarted; close() may then still wait or
    // be refused.
    if (m_quitTime && m_station.stationTime() > *m_quitTime)
        close();
}

platform::WebLiveState THauptformular::webLiveState() const
{
    platform::WebLiveState state;
    state.stationTime = formatScheduleTime(m_station.stationTime());
    std::vector<std::string> names;
    for (const TransmissionTypeEntry& e : m_types->entries())
        names.push_back(e.text);
    const int type = m_types->indexInForce();
    // An index outside the list, or no type in force, gives an empty operating type.
    state.operatingType = type >= 0 && std::size_t(type) < names.size() ? names[std::size_t(type)] : "";
    state.mode = m_receiveWindow ? m_receiveWindow->windowTitle().toStdString() : "";
    if (m_station.interfaceType() == InterfaceSoundCard)
        state.inputLevel = m_levelMeter.value();
    platform::fillScheduleState(state, *m_scheduler, m_station.stationTime(), names);
    return state;
}

void THauptformular::updateLevelMeter()
{
    // Without devices, the meter is fed a peak of 0.
    const std::int64_t peak = m_devices ? m_devices->takeAudioPeak() : 0;
    const int v = m_levelMeter.push(peak);
    const char* colour = "#800000";
    switch (LevelMeter::colourFor(v)) {
    case LevelMeter::Colour::DarkRed:
        colour = "#800000";
        break;
    case LevelMeter::Colour::Green:
        colour = "#008000";
        break;
    case LevelMeter::Colour::Red:
        colour = "#ff0000";
        break;
    }
    const QString sheet = QString("QProgressBar::chunk { background: %1; }").arg(colour);
    // The style sheet is set only when the colour changes, not on every tick.
    if (m_gauge1->styleSheet() != sheet)
        m_gauge1->setStyleSheet(sheet);
    // The value is clipped to the gauge's range of 0 to 260.
    m_gauge1->setValue(std::min(v, 260));
}

void THauptformular::updateClock()
{
    const DateTime t = dateTimeFromDays(m_station.stationTime());
    // Formatted in the C locale, so month names stay English. The time is marked as UTC, so Qt
    // shows the station time unchanged.
    m_zeitlabel->setText(QLocale::c().toString(
        QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute), Qt::UTC), "dd-MMM hh:mm"));
}

void THauptformular::setWavePlaybackVisible(bool on)
{
    // The label, the bar and the elapsed-time clock are reset only when the panel goes from hidden
    // to shown, not on repeated calls.
    if (on && !m_wavePlaybackPanel->isVisible()) {
        m_wavePlaybackLabel->setText(kDecodingWaveFile);
        m_wavePlaybackLabel->setToolTip({});
        m_wavePlaybackProgress->setValue(0);
        m_wavePlaybackClock.start();
    }
    m_wavePlaybackPanel->setVisible(on);
}

void THauptformular::setWavePlaybackProgress(const QString& name, std::int64_t done, std::int64_t total)
{
    // A name over 20 characters shows its first 19 followed by an ellipsis; the tooltip keeps it
    // whole. For example, a 25-character name shows 19 characters and "…".
    const QString shown = name.size() > kPlaybackNameChars ? name.left(kPlaybackNameChars - 1) + QChar(0x2026) : name;
    const double elapsed = m_wavePlaybackClock.isValid() ? double(m_wavePlaybackClock.elapsed()) / 1000.0 : 0.0;
    m_wavePlaybackLabel->setText(
        "Decoding " + QString::fromStdString(signal::playbackProgressText(shown.toStdString(), done, total, elapsed)));
    m_wavePlaybackLabel->setToolTip(name);
    if (total > 0)
        m_wavePlaybackProgress->setValue(int(std::min<std::int64_t>(1000, done * 1000 / total)));
}

void THauptformular::setTransmitting(bool on)
{
    const bool sound = m_station.interfaceType() == InterfaceSoundCard;
    m_audiopanel->setVisible(!on && sound);
    m_txAudiopanel->setVisible(on && sound);
    // The previous slider connection is dropped on every call, so at most one stays live.
    disconnect(m_txLevelConnection);
    if (!on)
        m_mixer->endTransmit();
    if (on && sound) {
        const std::int32_t stored = m_station.config.i32(cfg::kTxVolume);
        // A stored level above 0 is capped at 65535; 0 or below gives the default level.
        const int level = stored > 0 ? std::min(stored, 65535) : cfg::kTxVolumeDefault;
        // A usable mixer takes the level at its output and the tones leave at full scale;
        // without one the tones themselves are scaled.
        const bool mixer = m_mixer->usable();
        m_mixer->beginTransmit();
        m_txVolumeregler->setValue(level);
        devices().setTransmitLevel(mixer ? 65535 : level);
        // Every move of the slider is stored in the configuration. Without a mixer it also sets
        // the tone level; with one, the tones stay at 65535.
        m_txLevelConnection = connect(m_txVolumeregler, &QSlider::valueChanged, this, [this, mixer](int v) {
            m_station.config.setI32(cfg::kTxVolume, v);
            if (!mixer)
                devices().setTransmitLevel(v);
        });
    }
}

void THauptformular::endScheduledEvent()
{
    // The running event's end is set to 0; nothing happens when no event is running.
    if (m_scheduler && m_scheduler->eventRunning())
        m_scheduler->setRunningEnd(0);
}

void THauptformular::closeProgram()
{
    // Unattended (a transmission from the command line): no quit question.
    QTimer::singleShot(0, this, &THauptformular::endSession);
}

ConfigurationEnvironment THauptformular::configurationEnvironment()
{
    ConfigurationEnvironment env;
    for (const auto& n : platform::audioOutputNames())
        env.soundOutputDevices << QString::fromStdString(n);
    // The mode names are in the order of the SSTV mode table.
    for (const auto& row : sstv::kSstvModes)
        env.sstvModeNames << QString::fromUtf8(row.name.data(), static_cast<int>(row.name.size()));
    const QDir masks(QString::fromStdString(m_station.folderField(StationFolder::MasksPalettes).string()));
    // Both lowercase and uppercase extensions are listed for palettes and masks.
    for (const QString& f : masks.entryList({"*.pal", "*.sch", "*.PAL", "*.SCH"}, QDir::Files))
        env.palettes << f;
    env.mixerDevices = m_mixer->deviceNames();
    env.stationFolder = m_station.folder;
    env.mixerInputLines = [this](int mixer) { return m_mixer->recordingLines(mixer); };
    env.browseRecording = [this] {
        return dialogs().openFileName(this, "IQ recording", QString::fromStdString(m_station.folder.string()),
                                      "IQ recordings (*.wav *.cu8 *.cs16 *.raw *.iq);;All files (*)");
    };
    env.setUpFolders = [this] { m_store.setUpFolders(m_station.config); };
    // This callback always reports success, even when saveConfigurationAs logs a failure.
    env.saveConfiguration = [this] {
        saveConfiguration();
        return true;
    };
    env.deleteStandardFile = [this] {
        std::error_code ec;
        std::filesystem::remove(m_store.standardFile(), ec);
    };
    return env;
}

void THauptformular::openConfigurationDialog()
{
    // The type in force is noted before anything is switched off, so it can be started again
    // afterwards.
    const int noted = m_types->indexInForce();
    const int interfaceBefore = m_station.interfaceType();
    // The receive window stays with what it shows and has open; only its reception stops while
    // the devices take the new configuration.
    m_receptionSuspended = m_receiveWindow && m_receiveWindow->suspendForConfiguration();
    // A receive window that cannot suspend is closed by switching to type 0 before the dialog.
    if (!m_receptionSuspended)
        selectTransmissionType(0, true);
    // The mixer is freed for the dialog; applyConfiguration creates it again.
    m_mixer->free();
    bool reset = false;
    {
        ModalPause pause(m_station);
        if (m_switches.has('X'))
            m_station.config.setFlag(cfg::kExternalMixerControl, true);
        reset = dialogs().configure(this, m_station.config, configurationEnvironment(), false);
    }
    // A reset closes the program. Setting m_closeStarted first makes FormCloseQuery return true at
    // once, with no question and no saving.
    if (reset) {
        m_receptionSuspended = false;
        // The program ends without the quit question and without saving.
        m_store.setResetDone(true);
        m_closeStarted = true;
        close();
        return;
    }
    if (m_switches.has('X'))
        m_station.config.setFlag(cfg::kExternalMixerControl, true);
    if (auto* fileLog = dynamic_cast<FileEventLog*>(m_station.log.get()))
        fileLog->applyConfig(m_station.config);
    // Another interface brings other devices and controls: the window is opened anew for it.
    if (m_receptionSuspended && m_station.interfaceType() != interfaceBefore) {
        m_receptionSuspended = false;
        selectTransmissionType(0, true);
    }
    applyConfiguration();
    m_utcCharlabel->setText(m_station.config.flag(cfg::kUseLocalTime) ? "loc." : "UTC");
    // std::exchange clears the flag in any case. A suspended window resumes with the new
    // configuration; otherwise the noted type is started again, provided it is still in the list.
    if (std::exchange(m_receptionSuspended, false) && m_receiveWindow) {
        checkModeMenuItem(noted);
        m_receiveWindow->resumeWithConfiguration();
    } else if (noted >= 0 && noted < m_transmissionType->count()) {
        selectTransmissionType(noted, true);
    }
}

bool THauptformular::FormCloseQuery()
{
    // Once a close has begun, later close events pass straight through.
    if (m_closeStarted)
        return true;
    m_closeStarted = true;
    m_station.flags.interfaceStatusMessage = "Closing down Tellur32. Please wait...";
    if (m_station.config.flag(cfg::kCloseQuery) && !m_sessionEnding &&
        !dialogs().question(this, "Tellur32", "Do you really want to quit Tellur32?", Answers::YesNo,
                            QuestionIcon::Question)) {
        // A refused quit takes back both the flag and the closing notice.
        m_closeStarted = false;
        m_station.flags.interfaceStatusMessage.clear();
        return false;
    }
    // The type in force is noted before switching to type 0, and it is stored only if it fits the
    // byte-sized field (0 to 255).
    const int noted = m_types->indexInForce();
    selectTransmissionType(0, true);
    if (noted >= 0 && noted < 256)
        m_station.config.setU8(cfg::kLastTransmissionType, std::uint8_t(noted));
    m_scheduletimer->stop();
    // A running external program blocks the close. The flag is cleared and the timer started
    // again, so the station goes on as before.
    if (m_types->externalProgramRunning()) {
        dialogs().information(this, "Tellur32",
                              "Terminate external program (" + QString::fromStdString(m_types->runningProgramName()) +
                                  ") first!");
        m_closeStarted = false;
        m_scheduletimer->start();
        return false;
    }
    if (pos() != m_storedPos) {
        m_station.config.setI32(cfg::kMainWindowLeft, x());
        m_station.config.setI32(cfg::kMainWindowTop, y());
    }
    // The configuration is saved first, then marked as the one in use, so that startUp finds it at
    // the next start.
    saveConfiguration();
    // A running event's own configuration is not the user's: the one noted before stays.
    if (!m_store.saveSuppressed() && !m_store.rememberInUse())
        m_station.log->error("+++Configuration in use could not be noted in the station folder");
    if (m_scheduler->active())
        m_scheduler->save();
    m_mixer->free();
    m_station.log->action("tellur32 terminates");
    // The PTC close file runs after the mixer is freed, as the last device step of the close.
    devices().runPtcCommandFile("PTCDeINI.INI");
    m_modeMenu->clear();
    return true;
}

bool THauptformular::closeMustWait() const
{
    // Start-up, a pending type change, device set-up waits and modal dialogs all serve events
    // from inside a window's own call: closing now would free that window under its feet (or,
    // before the program's event loop runs, leave the program running without a window).
    return m_startUp || m_station.modalPause > 0 || m_types->changeRequested();
}

void THauptformular::endSession()
{
    m_sessionEnding = true;
    // A modal window's code resumes only after this returns: closing now would run the close
    // query inside it. Windows opened meanwhile are closed at the next try.
    if (closeModalWindows() > 0 || closeMustWait()) {
        QTimer::singleShot(50, this, &THauptformular::endSession);
        return;
    }
    // close() may be refused, for example by the quit question or by a running external program.
    close();
    m_sessionEnding = false; // refused (an external program runs): a later close asks as usual
}

void THauptformular::closeEvent(QCloseEvent* e)
{
    // A close that arrives too early is ignored and tried again every 50 ms. A close already
    // begun, such as after a reset, goes through at once.
    if (!m_closeStarted && closeMustWait()) {
        e->ignore();
        QTimer::singleShot(50, this, [this] { close(); });
        return;
    }
    if (FormCloseQuery()) {
        // The usage and frequency windows are closed only when the close is accepted.
        if (m_usageWin)
            m_usageWin->close();
        if (m_frequencyTable)
            m_frequencyTable->close();
        e->accept();
    } else {
        e->ignore();
    }
}

void THauptformular::handleException(const QString& message, bool inputOutput)
{
    const std::string text = "+++Exception occurred: " + message.toStdString();
    m_station.log->forcedAction(text);
    m_station.log->error(text);
    // Exceptions from input or output are only logged; the program goes on.
    if (inputOutput)
        return;
    // A reboot is requested only outside start-up and only when the configuration asks for it;
    // otherwise the program terminates.
    if (!m_startUp && m_station.config.flag(cfg::kRebootAfterException)) {
        saveConfiguration();
        m_station.log->forcedAction(m_station.config.flag(cfg::kRestartAfterReboot)
                                        ? "+++Trying to reboot computer, then restart Tellur32..."
                                        : "+++Trying to reboot computer, do not restart Tellur32...");
        m_options.reboot();
        return;
    }
    m_station.log->forcedAction("+++Tellur32 will be terminated.");
    m_options.terminate();
}

void THauptformular::showUsageInfo()
{
    // Only one usage window opens at a time; the menu item stays disabled until it closes.
    if (m_usageWin)
        return;
    m_usageWin = new TUsageWin(m_station, this);
    m_usageAction->setEnabled(false);
    connect(m_usageWin, &TUsageWin::closed, this, [this] { m_usageAction->setEnabled(true); });
    m_usageWin->show();
}

void THauptformular::FrequenzbuttonClick()
{
    m_frequenzbutton->setChecked(true);
    if (m_frequencyTable) {
        m_frequencyTable->raise();
        m_frequencyTable->activateWindow();
        return;
    }
    m_frequencyTable = new TFrequencytable(
        m_station.folder, dialogs(), [this](int radio, const std::string& f) { setFrequency(radio, f); }, this);
    connect(m_frequencyTable, &TFrequencytable::closed, this, [this] { m_frequenzbutton->setChecked(false); });
    // If the table's file could not be opened, the window is closed at once, and its closed signal
    // releases the button.
    if (!m_frequencyTable->tableOpen()) {
        m_frequencyTable->close();
        return;
    }
    m_frequencyTable->show();
}

void THauptformular::setFrequency(int radio, const std::string& frequency)
{
    // The serial waits serve events; the timers must not re-enter meanwhile.
    ModalPause pause(m_station);
    // The radio-station and control objects are built anew for each call from the current
    // configuration. The rigctld tuner is created once and kept across calls.
    station::SwitchedRadioStation devices(m_station.config, m_devices->modeSwitch(), m_devices->serial(),
                                          m_devices->processes());
    station::FrequencyControl control(m_station.config, m_station.flags, devices, *m_station.log, m_station.folder);
    control.setMessageHandler([this](std::string_view text) { showMessage(text); });
    if (!m_rigctldTuner) {
        // rigctld answers on its worker thread; its outcome reaches the menu-bar text there.
        m_rigctldTuner = std::make_unique<station::RigctldTuner>(*m_station.log, [this](const std::string& problem) {
            // The callback runs on the rigctld worker thread, so the result is queued to this
            // window's thread. An empty problem clears the failure text.
            QMetaObject::invokeMethod(
                this,
                [this, text = QString::fromStdString(problem)] {
                    showTuneOutcome(text.isEmpty() ? QString() : "+++Tuning failed: " + text.simplified());
                },
                Qt::QueuedConnection);
        });
    }
    control.setRigctldTuner(m_rigctldTuner.get());
    control.setSdrTuner(m_devices->sdrTuner());
    const station::TuneResult r = control.setFrequency(radio, frequency);
    // The action log is off by default; the menu-bar text is where the user looks. A station
    // without radio control tunes nothing, and that is no failure to keep in sight.
    if (r.outcome == station::TuneOutcome::Handed)
        return;
    // Success clears any earlier failure. With no radio control configured, the text is left as it
    // was.
    if (r.ok())
        showTuneOutcome(QString());
    else if (r.outcome != station::TuneOutcome::NotConfigured)
        showTuneOutcome("+++Tuning failed: " + QString::fromStdString(r.reason).simplified());
}

void THauptformular::showTuneOutcome(const QString& failure)
{
    m_tuneFailure = failure;
    m_configText->setText(configurationText());
}

void THauptformular::runMixerProgram(bool record)
{
    // A false result means no volume control program could be started, and the user is told so.
    if (!platform::startMixerProgram(record))
        dialogs().information(this, "Tellur32", "No volume control program (pavucontrol) is installed.");
}

void THauptformular::loadConfigurationDialog()
{
    const auto answer =
        dialogs().inputText(this, "Load configuration", "Load which configuration:\n(leave empty for standard)", {});
    // Cancel does nothing; an empty answer selects the standard configuration.
    if (!answer)
        return;
    // The user's choice ends a running event: its end would bring back the configuration it
    // replaced.
    if (m_scheduler->eventRunning())
        m_scheduler->abortRunningEvent(m_station.stationTime());
    // The configuration and schedule in use are saved under their own names, and the type is
    // switched to 0, before the new configuration replaces them.
    saveConfiguration();
    if (m_scheduler->active())
        m_scheduler->save();
    const std::string name = answer->trimmed().toStdString();
    selectTransmissionType(0, true);
    // A failed load leaves the configuration in use as it was (and says so in the action log).
    loadConfiguration(name.empty() ? m_station.standardConfigName : name);
    m_utcCharlabel->setText(m_station.config.flag(cfg::kUseLocalTime) ? "loc." : "UTC");
    if (m_switches.has('X'))
        m_station.config.setFlag(cfg::kExternalMixerControl, true);
    setWindowTitle("Tellur32"); // a name a "Save configuration as..." put there is no longer in use
    applyConfiguration();
    // The loaded configuration's schedule runs from now on; the list of the previous one is
    // never written under the new one's name.
    loadSchedule();
    runSchedulerCheck();
    int index = m_station.config.u8(cfg::kLastTransmissionType);
    // The stored byte is never negative, so only the upper bound needs checking.
    if (index >= m_transmissionType->count())
        index = 0;
    m_transmissionType->setCurrentIndex(index);
    selectTransmissionType(index, true);
}

void THauptformular::saveConfigurationAsDialog()
{
    // The questions go into the window: a title is cut to the window's width.
    const auto answer = dialogs().inputText(this, "Save configuration as",
                                            "Save this configuration as:\n(leave empty for standard)", {});
    if (!answer)
        return;
    // The type in force goes into the file; its window stays open with what it shows.
    const int noted = m_types->indexInForce();
    if (noted >= 0 && noted < 256)
        m_station.config.setU8(cfg::kLastTransmissionType, std::uint8_t(noted));
    // The name is passed through reduceName before it is used, and an empty result means the
    // standard configuration.
    const std::string name = ConfigFileStore::reduceName(answer->trimmed().toStdString());
    saveConfigurationAs(name.empty() ? m_station.standardConfigName : name);
    const bool standard = m_station.configName == m_station.standardConfigName;
    // The title shows the name the store actually recorded, which may differ from the name that
    // was typed.
    setWindowTitle(
        QString("Tellur32 (%1)").arg(standard ? QString("standard") : QString::fromStdString(m_station.configName)));
    m_configText->setText(configurationText());
}

void THauptformular::arrangeWindows()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
    if (m_receiveWindow)
        m_receiveWindow->arrangeHook();
    // The window moves to the top-left of the screen, the receive window arranges its own windows,
    // and then the other windows are arranged.
    ui::arrangeWindows(this);
}

void THauptformular::dragEnterEvent(QDragEnterEvent* e)
{
    // Any drag that carries URLs is accepted here; the file types are checked only on drop.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void THauptformular::dropEvent(QDropEvent* e)
{
    for (const QUrl& url : e->mimeData()->urls()) {
        const QString f = url.toLocalFile();
        // Only the last three letters count, case ignored. For example, "map.jpg" opens, while
        // "map.jpeg" gives "PEG" and "x.tiff" gives "IFF", so neither opens.
        const QString ext = f.right(3).toUpper();
        if (QString("PNG,JPG,PCX,BMP,TIF").split(',').contains(ext))
            Q_EMIT openPictureRequested(f);
    }
}

} // namespace tellur::ui
