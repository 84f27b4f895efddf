/*
 * Hosts the SSTV receiver. A 200 ms timer ticks an SstvSession, which reports back through the
 * sink methods. Those reports mirror the receiver's picture into m_view, which SstvImage stretches
 * over the window, and update the mode, sync and repeater displays. The constructor builds the
 * tool bar, status panel and menus, then the tool window, catalog, editor desk, transmission and
 * repeater, and wires them together. Transmit buttons follow the desk's current editor and the
 * transmission's state. closeWindow takes it all down with the timer stopped first, then saves the
 * window's geometry.
 */
#include "sstv/ui/sstv_rx_win.h"

#include "core/command_switches.h"
#include "core/numeric.h"
#include "platform/command_starter.h"
#include "signal/serial_watchdog.h"
#include "signal/transmit_path.h"
#include "sstv/picture_fit.h"
#include "sstv/ui/sstv_images.h"
#include "sstv/ui/sstv_transmission.h"
#include "ui/dialogs.h"
#include "ui/key_swallower.h"
#include "ui/receive_window_host.h"
#include "ui/station_context.h"
#include "ui/station_devices.h"
#include "ui/station_receive_devices.h"
#include "ui/wave_decoding.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tellur::ui {

namespace {

// Returns an auto-raised tool button with the object name, caption and tooltip given; callers add
// it to a layout or tool bar.
QToolButton* tool(QWidget* parent, const char* name, const QString& text, const QString& hint, bool checkable = false)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    return b;
}

// Removes a picture the user deletes from a catalog page into the desktop's trash.
bool moveToTrash(const std::filesystem::path& file)
{
    // Given to the session as the way a deleted catalog picture leaves the disk; the result is
    // QFile::moveToTrash's.
    return QFile::moveToTrash(QString::fromStdString(file.string()));
}

} // namespace

// The received picture, stretched into the window as the paint box shows it; the slant
// measurement's rubber band; a drag carries the picture to a catalog page.
class SstvImage : public QWidget {
public:
    // The picture is drawn over the whole rect, so the widget is opaque. Mouse tracking delivers
    // moves with no button held, which the slant rubber band needs. The custom context menu policy
    // is what buildMenus connects to the popup.
    explicit SstvImage(TSSTVRXWin& win) : m_win(win)
    {
        setObjectName("PaintBox1");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(195, 146);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // m_view is stretched to the widget, so widget coordinates are not picture pixels.
        p.drawImage(rect(), m_win.m_view);
        if (m_win.m_slantMeasuring && m_win.m_slantFirstTaken) {
            // An XOR line stays visible on any picture colour.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(Qt::white);
            p.drawLine(m_win.m_slantFirst, m_win.m_slantEnd);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // While slant is measured, a left click is a measuring point and never starts a drag.
        if (m_win.m_slantMeasuring) {
            m_win.imageClick(e->position().toPoint());
            return;
        }
        m_pressAt = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_win.m_slantMeasuring) {
            m_win.imageMove(e->position().toPoint());
            return;
        }
        // A drag starts only with the left button held and a move of at least the platform's drag
        // distance from the press, measured as a Manhattan length.
        if (!(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // The received picture has no file of its own: it stands for "Received.000".
        auto* drag = new QDrag(this);
        drag->setMimeData(sstvPictureMime(m_win.m_view, "Received.000"));
        drag->setPixmap(QPixmap::fromImage(m_win.m_view.scaled(80, 60)));
        drag->exec(Qt::CopyAction);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (!m_win.m_slantMeasuring)
            m_win.copyRxPictureAndOpen();
    }
    void resizeEvent(QResizeEvent*) override
    {
        // The resolution label shows the widget's size, so it changes here. keepAspect then
        // corrects the window's height to fit.
        m_win.updateResolution();
        m_win.keepAspect();
    }

private:
    TSSTVRXWin& m_win;
    QPoint m_pressAt;
};

TSSTVToolWin::TSSTVToolWin(StationContext& station, QWidget* parent) : TMyform(parent)
{
    setObjectName("TSSTVToolWin");
    setWindowTitle("SSTV-Tools");
    // The tool window ignores Alt+F4; it is hidden through its Tools button.
    setSwallowAltF4(true);
    auto* row = new QHBoxLayout(this);
    m_timestamp = tool(this, "TimestampButton", "Stamp", "date/time stamp received pictures", true);
    m_autoClip = tool(this, "AutoClipButton", "Clip", "Copy received picture to Clipboard automatically", true);
    m_slant = tool(this, "Slantbutton", "Slant", "Slant correction");
    connect(m_slant, &QToolButton::clicked, this, &TSSTVToolWin::slantRequested);
    m_autoClip->setChecked(station.config.flag(cfg::kSstvAutoClip));
    m_justcall = new QComboBox(this);
    m_justcall->setObjectName("Justcall");
    m_justcall->setToolTip("select type of identification");
    m_justcall->addItems({"Call sign in header", "Call sign in picture", "No call sign", "User defined header"});
    // The combo has four entries, so the stored index is clamped to 0..3 both when read here and
    // when written below.
    m_justcall->setCurrentIndex(std::clamp<int>(station.config.u8(cfg::kStampChoice), 0, 3));
    connect(m_justcall, &QComboBox::currentIndexChanged, this, [this, &station](int i) {
        station.config.setU8(cfg::kStampChoice, static_cast<std::uint8_t>(std::clamp(i, 0, 3)));
    });
    connect(m_timestamp, &QToolButton::toggled, this, &TSSTVToolWin::settingsChanged);
    connect(m_autoClip, &QToolButton::toggled, this, [this, &station](bool on) {
        station.config.setFlag(cfg::kSstvAutoClip, on);
        Q_EMIT settingsChanged();
    });
    row->addWidget(m_timestamp);
    row->addWidget(m_autoClip);
    row->addWidget(m_slant);
    row->addWidget(m_justcall);
    // Each fixed burst emits its own frequency. The "Hz?" button emits 0, which the receive window
    // takes as a request for the custom burst dialog.
    for (int hz : {1750, 1200, 1500, 1900, 2300}) {
        const QString text = QString::number(hz);
        QToolButton* b = tool(this, ("Burst" + text.toStdString()).c_str(), text, text + " Hz tone burst");
        b->setObjectName("Burst" + text);
        connect(b, &QToolButton::clicked, this, [this, hz] { Q_EMIT burstRequested(hz); });
        row->addWidget(b);
    }
    QToolButton* own = tool(this, "BurstButton", "Hz?", "transmit a tone burst of your choice and length");
    connect(own, &QToolButton::clicked, this, [this] { Q_EMIT burstRequested(0); });
    row->addWidget(own);
}

sstv::IdentificationChoice TSSTVToolWin::identification() const
{
    // The combo index maps straight onto the enum's order, clamped to the four entries.
    return static_cast<sstv::IdentificationChoice>(std::clamp(m_justcall->currentIndex(), 0, 3));
}

TSSTVRXWin::TSSTVRXWin(ReceiveWindowHost& host) : ReceiveWindow(host)
{
    setObjectName("TSSTVRXWin");
    setWindowTitle("SSTV-RX Window");

    // A black 340x256 view stands until the receiver reports a picture of another size.
    m_view = QImage(340, 256, QImage::Format_RGB32);
    m_view.fill(Qt::black);
    m_devices = std::make_unique<StationReceiveDevices>(m_station, m_host.devices());
    m_commands = std::make_unique<platform::QtCommandStarter>();
    // The session gets this window as its station sink, so reports can arrive as soon as it is
    // open.
    m_session = std::make_unique<sstv::SstvSession>(m_station.config, stationSettings(), *m_devices, *m_station.clock,
                                                    *m_station.log, static_cast<sstv::SstvStationSink*>(this),
                                                    m_commands.get(), &m_station.scheduledEvent,
                                                    m_station.setScheduledEventEnd, &m_text, moveToTrash);
    m_session->open();
    // buildControls comes first: it creates the menu bar frame and m_image, which buildMenus uses.
    buildControls();
    buildMenus();

    const int left = m_station.config.i32(cfg::kSstvWindowLeft), top = m_station.config.i32(cfg::kSstvWindowTop);
    const int w = m_station.config.i32(cfg::kSstvWindowWidth), h = m_station.config.i32(cfg::kSstvWindowHeight);
    // A stored position is used only when both coordinates are set, and it is moved back onto a
    // screen. The default size is the 340x256 picture plus 16 and 110 pixels for frame and bars.
    if (left != cfg::kWindowUnset && top != cfg::kWindowUnset)
        move(keptOnScreen(QPoint(left, top)));
    resize(w != cfg::kWindowUnset ? w : 340 + 16, h != cfg::kWindowUnset ? h : 256 + 110);

    m_tools = new TSSTVToolWin(m_station, this);
    connect(m_tools, &TSSTVToolWin::settingsChanged, this,
            [this] { m_session->station().setTimestamp(m_tools->timestampButton()->isChecked()); });
    connect(m_tools, &TSSTVToolWin::slantRequested, this, &TSSTVRXWin::SlantbuttonClick);
    m_catalog = new TCatalog(m_station, m_host.dialogs(), m_session->station().catalog(), this);
    m_desk = new SstvEditorDesk(m_station, m_host.dialogs(), this);
    m_desk->setCatalog(m_catalog);
    m_desk->setLastReception([this] { return m_session->station().receiver().pictureStartTime(); });
    connect(m_catalog, &TCatalog::textToolRequested, m_desk, [this] { m_desk->setTextTool(!m_desk->textTool()); });
    connect(m_catalog, &TCatalog::processingRequested, m_desk, &SstvEditorDesk::showProcessing);
    connect(m_catalog, &TCatalog::undoRequested, m_desk, &SstvEditorDesk::undoCurrent);
    connect(m_desk, &SstvEditorDesk::textToolChanged, m_catalog, &TCatalog::setTextToolShown);
    // setEditors also hands the desk to the catalog and refreshes the Picture menu.
    setEditors(m_desk);
    m_transmission = new SstvTransmission(*this, m_host);
    m_desk->setTransmitHandler([this](TBild& editor, EditorPictureRequest::Transmit how) {
        SstvTransmission::PictureRequest r;
        r.afterRx = how == EditorPictureRequest::Transmit::AfterRx;
        m_transmission->transmitPicture(editor, r);
    });
    connect(m_desk, &SstvEditorDesk::currentChanged, this, &TSSTVRXWin::updateTransmitButtons);
    connect(m_desk, &SstvEditorDesk::editorsChanged, this, &TSSTVRXWin::updateTransmitButtons);
    connect(m_transmission, &SstvTransmission::progress, this, [this](int sent, int rows) {
        // The gauge is clamped to its maximum; the label shows the raw count, as in " 300/256".
        m_txGauge->setValue(std::min(sent, m_txGauge->maximum()));
        m_txGaugeLabel->setText(QString(" %1/%2").arg(sent).arg(rows));
    });
    connect(m_transmission, &SstvTransmission::finished, this, [this] {
        if (m_repeater)
            m_repeater->transmissionEnded(nowMs());
    });
    connect(m_tools, &TSSTVToolWin::burstRequested, this, [this](int hz) {
        // Fixed bursts last 3 seconds; 0 opens the custom burst dialog.
        if (hz > 0)
            toneBurst(hz, 3);
        else
            customToneBurst();
    });
    m_repeater = std::make_unique<sstv::Repeater>(sstv::repeaterSettings(m_station.config, m_station.folder),
                                                  static_cast<sstv::RepeaterHost&>(*this), *m_station.log);

    // The transmit mode: a running schedule event's, else the stored index (Martin 1 when out of
    // range) or the start parameter.
    const int stored = m_station.config.u8(cfg::kSstvTransmitMode);
    if (m_station.scheduledEvent)
        m_txMode = sstv::eventTransmitMode(stored, m_station.scheduledEvent->subMode);
    else if (auto s = m_host.switches().get('S'))
        m_txMode = sstv::txModeFromStartParameter("S:" + s->value, sstv::normaliseTxModeIndex(stored));
    else
        m_txMode = sstv::normaliseTxModeIndex(stored);
    // m_txMode is set to -1 before the change so that SSTV_Transmission_ModeChange sees no old
    // mode. It then sets the combo, the menu, the config and the catalog, but resizes no editors.
    const int tx = m_txMode;
    m_txMode = -1;
    SSTV_Transmission_ModeChange(tx);

    // The input volume slider belongs to the sound card interface only.
    if (m_station.interfaceType() == InterfaceSoundCard)
        m_host.attachVolumeSlider(cfg::kSstvInputVolume);
    m_qrmButton->setChecked(m_station.config.flag(cfg::kSstvQrmMode));
    // setChecked does not emit clicked, so the handler is called by hand to apply the restored QRM
    // state to the receiver and the Start and Stop buttons.
    QRMButtonClick();
    m_autoRxToTx->setChecked(m_station.config.flag(cfg::kSstvFollowRxMode));
    modeDisplayChanged(sstv::kNoSignal);
    // The missing-sync bar starts full and green.
    failbarChanged(m_session->station().receiver().maxMissingSyncs(), m_session->station().receiver().maxMissingSyncs(),
                   false);
    show();
    // click() checks each button and runs its handler, as a user click would. This reopens the
    // spectrum, scope, catalog and tools windows that were open last time.
    for (auto [flag, button] :
         {std::pair{cfg::kSstvSpectrumOpen, m_spectrumButton}, std::pair{cfg::kSstvScopeOpen, m_scopeButton},
          std::pair{cfg::kSstvCatalogOpen, m_catalogButton}, std::pair{cfg::kSstvToolsOpen, m_toolButton}})
        if (m_station.config.flag(flag))
            button->click();
    keepAspect();
    // The timer is started last, so the first tick finds every part built.
    m_timer1->start();
}

TSSTVRXWin::~TSSTVRXWin()
{
    FormCloseQuery();
}

sstv::SstvStationSettings TSSTVRXWin::stationSettings() const
{
    auto s = sstv::sstvStationSettings(m_station.config, m_station.folder);
    // The session is built before the tool window, so the stamp flag is taken only once m_tools is
    // set.
    s.timestamp = m_tools && m_tools->timestampButton()->isChecked();
    return s;
}

sstv::CivilTime TSSTVRXWin::stationClock() const
{
    // Station time in local or UTC time, as configured, split into calendar fields.
    const DateTime t = dateTimeFromMillis(stationTimeMillis(*m_station.clock, m_station.config.useLocalTime()));
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

void TSSTVRXWin::buildControls()
{
    QVBoxLayout* layout = frameWithMenuBar();

    // A tool bar: what does not fit a narrow window goes behind its extension button, so the
    // picture can be shown at its own width.
    auto* toolRow = new QToolBar(this);
    toolRow->setObjectName("ToolPanel");
    toolRow->setIconSize(QSize(16, 16));
    QToolBar* row = toolRow;
    m_txModeCombo = new QComboBox(toolRow);
    m_txModeCombo->setObjectName("SSTV_Transmission_Mode");
    m_txModeCombo->setToolTip("Select SSTV transmit mode");
    m_txModeCombo->installEventFilter(new KeySwallower(this));
    for (const auto& mode : sstv::kSstvModes)
        m_txModeCombo->addItem(QString::fromLatin1(mode.name.data(), qsizetype(mode.name.size())));
    // activated fires on user choices only. The setCurrentIndex call inside
    // SSTV_Transmission_ModeChange therefore does not call it again.
    connect(m_txModeCombo, &QComboBox::activated, this, &TSSTVRXWin::SSTV_Transmission_ModeChange);
    row->addWidget(m_txModeCombo);
    m_txButton = tool(toolRow, "TXButton", "TX!", "Transmit picture immediately (Ctrl+T)");
    m_txAfterButton = tool(toolRow, "TXAfterButton", "TX?", "Transmit picture after RX ends");
    m_txAbort = tool(toolRow, "TXAbortbutton", "Abort TX", "Abort transmission (Ctrl+A)");
    connect(m_txButton, &QToolButton::clicked, this, &TSSTVRXWin::TXButtonClick);
    connect(m_txAfterButton, &QToolButton::clicked, this, &TSSTVRXWin::TXAfterButtonClick);
    connect(m_txAbort, &QToolButton::clicked, this, &TSSTVRXWin::TXAbortbuttonClick);
    row->addWidget(m_txButton);
    row->addWidget(m_txAfterButton);
    // A widget in a tool bar is shown or hidden through the action addWidget returns, so that
    // action is kept. Abort stays hidden until a transmission runs.
    m_txAbortToolAction = row->addWidget(m_txAbort);
    m_txAbortToolAction->setVisible(false);

    m_qrmButton = tool(toolRow, "QRMButton", "QRM", "QRM mode", true);
    m_startButton = tool(toolRow, "StartButton", "Start", "Force picture start");
    m_resetButton = tool(toolRow, "ResetButton", "Stop", "Stop picture");
    m_shiftRight = tool(toolRow, "Shiftrightbutton", "<", "Shift picture left");
    m_shiftLeft = tool(toolRow, "Shiftleftbutton", ">", "Shift picture right");
    m_autoRxToTx = tool(toolRow, "Autorxtotxbutton", "RX>TX", "Set TX mode to follow RX mode automatically", true);
    connect(m_qrmButton, &QToolButton::clicked, this, &TSSTVRXWin::QRMButtonClick);
    connect(m_startButton, &QToolButton::clicked, this, &TSSTVRXWin::StartButtonClick);
    connect(m_resetButton, &QToolButton::clicked, this, &TSSTVRXWin::ResetButtonClick);
    connect(m_shiftRight, &QToolButton::clicked, this, &TSSTVRXWin::ShiftrightbuttonClick);
    connect(m_shiftLeft, &QToolButton::clicked, this, &TSSTVRXWin::ShiftleftbuttonClick);
    connect(m_autoRxToTx, &QToolButton::toggled, this,
            [this](bool on) { m_station.config.setFlag(cfg::kSstvFollowRxMode, on); });
    for (QToolButton* b : {m_qrmButton, m_startButton, m_resetButton, m_shiftRight, m_shiftLeft, m_autoRxToTx}) {
        QAction* a = row->addWidget(b);
        if (b == m_shiftRight)
            m_shiftRightAction = a;
        else if (b == m_shiftLeft)
            m_shiftLeftAction = a;
    }
    // The shift buttons appear only after a forced start and hide again when the picture ends.
    setShiftButtonsVisible(false);

    m_syncLines = new QLabel("Syncs", toolRow);
    m_syncLines->setObjectName("Clicktosetsynclines");
    m_syncLines->setToolTip("Double-click to set the number of missing syncs that will stop the picture");
    // A label has no click signals; eventFilter turns presses and double-clicks on it into the
    // sync handlers.
    m_syncLines->installEventFilter(this);
    row->addWidget(m_syncLines);
    m_failbar = new QProgressBar(toolRow);
    m_failbar->setObjectName("Failbar");
    m_failbar->setTextVisible(false);
    m_failbar->setFixedWidth(60);
    row->addWidget(m_failbar);
    auto* gap = new QWidget(toolRow);
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The expanding gap pushes the display toggles to the tool bar's far end.
    row->addWidget(gap);

    m_spectrumButton = tool(toolRow, "SpectrumButton", "Spectrum", "Toggle spectrum display ", true);
    m_scopeButton = tool(toolRow, "Scopebutton", "Scope", "Toggle scope display ", true);
    m_catalogButton = tool(toolRow, "CatalogButton", "Catalog", "Toggle catalog display ", true);
    m_toolButton = tool(toolRow, "Toolbutton", "Tools", "SSTV-Tools", true);
    connect(m_spectrumButton, &QToolButton::clicked, this, &TSSTVRXWin::SpectrumButtonClick);
    m_waterfallButton =
        tool(toolRow, "WaterfallButton", "Waterfall", "Toggle waterfall: click on a signal to see its offset", true);
    connect(m_waterfallButton, &QToolButton::clicked, this, [this] {
        togglePictureWaterfall(m_waterfall, m_waterfallButton->isChecked(), m_host.devices().soundcard().demodulator(),
                               this);
    });
    connect(m_scopeButton, &QToolButton::clicked, this, &TSSTVRXWin::ScopebuttonClick);
    connect(m_catalogButton, &QToolButton::clicked, this, &TSSTVRXWin::CatalogButtonClick);
    connect(m_toolButton, &QToolButton::clicked, this, &TSSTVRXWin::ToolbuttonClick);
    for (QToolButton* b : {m_spectrumButton, m_waterfallButton, m_scopeButton, m_catalogButton, m_toolButton}) {
        QAction* shown = row->addWidget(b);
        // The waterfall reads the soundcard's audio: a tool bar shows or hides its action.
        if (b == m_waterfallButton)
            shown->setVisible(m_station.interfaceType() == InterfaceSoundCard);
    }
    layout->addWidget(toolRow);

    m_image = new SstvImage(*this);
    layout->addWidget(m_image, 1);

    auto* status = new QWidget(this);
    m_statusPanel = status;
    status->setObjectName("StatusBar1");
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(4, 1, 4, 1);
    m_modeDisp = new QLabel(status);
    m_modeDisp->setObjectName("ModeDisp");
    m_modeDisp->setFrameShape(QFrame::StyledPanel);
    m_resolutionDisp = new QLabel(status);
    m_resolutionDisp->setObjectName("ResolutionDisp");
    m_resolutionDisp->setFrameShape(QFrame::StyledPanel);
    statusRow->addWidget(m_modeDisp, 1);
    // The recording feedback takes its place in the status row between the mode display and the
    // transmit panel.
    m_recording = std::make_unique<RecordingFeedback>(status, statusRow);
    m_txPanel = new QWidget(status);
    m_txPanel->setObjectName("TXPanel");
    auto* txRow = new QHBoxLayout(m_txPanel);
    txRow->setContentsMargins(0, 0, 0, 0);
    m_txGauge = new QProgressBar(m_txPanel);
    m_txGauge->setObjectName("TXGauge");
    m_txGauge->setTextVisible(false);
    m_txGauge->setFixedWidth(70);
    m_txGaugeLabel = new QLabel(m_txPanel);
    m_txGaugeLabel->setObjectName("Txgaugelabel");
    m_txSlider = new QSlider(Qt::Horizontal, m_txPanel);
    m_txSlider->setObjectName("TXSlider");
    m_txSlider->setToolTip("Rows to send");
    // The slider's range is rows to send, 0 to 256, starting with all rows.
    m_txSlider->setRange(0, 256);
    m_txSlider->setValue(256);
    m_txSlider->setFixedWidth(70);
    connect(m_txSlider, &QSlider::valueChanged, this, &TSSTVRXWin::TXSliderChange);
    txRow->addWidget(m_txGauge);
    txRow->addWidget(m_txGaugeLabel);
    txRow->addWidget(m_txSlider);
    m_txPanel->hide();
    statusRow->addWidget(m_txPanel);
    m_repeaterPanel = new QWidget(status);
    m_repeaterPanel->setObjectName("Repeaterpanel");
    auto* rptRow = new QHBoxLayout(m_repeaterPanel);
    rptRow->setContentsMargins(0, 0, 0, 0);
    m_repeaterLabel1 = new QLabel(m_repeaterPanel);
    m_repeaterLabel1->setObjectName("Repeaterlabel1");
    m_repeaterLabel1->setMinimumWidth(90);
    m_repeaterLabel2 = new QLabel(m_repeaterPanel);
    m_repeaterLabel2->setObjectName("Repeaterlabel2");
    m_repeaterLabel2->setMinimumWidth(40);
    rptRow->addWidget(new QLabel("Repeater:", m_repeaterPanel));
    rptRow->addWidget(m_repeaterLabel1);
    rptRow->addWidget(new QLabel("Beacon:", m_repeaterPanel));
    rptRow->addWidget(m_repeaterLabel2);
    m_repeaterPanel->hide();
    statusRow->addWidget(m_repeaterPanel);
    statusRow->addWidget(m_resolutionDisp);
    layout->addWidget(status);

    // The caption buttons, beside the menu.
    auto* captions = new QWidget(m_menuBar);
    auto* captionRow = new QHBoxLayout(captions);
    captionRow->setContentsMargins(0, 0, 2, 0);
    captionRow->setSpacing(0);
    // The first caption button toggles the full view. FullViewToggle is given the host window and
    // the status panel, and its clicks are not connected here.
    m_caption0 = tool(captions, "CaptionButton0", QString(), "Show only this window");
    m_caption0->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    m_caption1 = tool(captions, "CaptionButton1", "1:1", "Picture in its own size");
    m_caption2 = tool(captions, "CaptionButton2", QString(), "Maximise");
    m_caption2->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    new FullViewToggle(m_caption0, this, m_host.hostWindow(), m_statusPanel);
    connect(m_caption1, &QToolButton::clicked, this, &TSSTVRXWin::captionButton1Click);
    connect(m_caption2, &QToolButton::clicked, this, &TSSTVRXWin::captionButton2Click);
    for (QToolButton* b : {m_caption0, m_caption1, m_caption2})
        captionRow->addWidget(b);
    m_menuBar->setCornerWidget(captions, Qt::TopRightCorner);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName("Timer1");
    // Created stopped; the constructor starts it once everything exists.
    m_timer1->setInterval(200);
    connect(m_timer1, &QTimer::timeout, this, &TSSTVRXWin::Timer1Timer);
}

void TSSTVRXWin::buildMenus()
{
    QMenu* sstvMenu = m_menuBar->addMenu("&SSTV");
    sstvMenu->setObjectName("SSTV1");
    m_txModeMenu = sstvMenu->addMenu("TX-&Mode");
    m_txModeMenu->setObjectName("TXMode1");
    m_txModeGroup = new QActionGroup(this);
    m_txModeGroup->setExclusive(true);
    for (int r = 0; r < sstv::kSstvModeCount; ++r) {
        // Menu entries carry captions. The handler maps the caption back to a mode row, and a
        // caption that does not map changes nothing.
        QAction* a = m_txModeMenu->addAction(QString::fromStdString(sstv::txModeCaption(r)));
        a->setCheckable(true);
        m_txModeGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] {
            if (auto row = sstv::txModeFromCaption(a->text().toStdString()))
                SSTV_Transmission_ModeChange(*row);
        });
    }
    // Ctrl+S stops the picture being received, as the Stop button does.
    QAction* resync = sstvMenu->addAction("Resync", this, &TSSTVRXWin::ResetButtonClick);
    resync->setObjectName("Resync1");
    resync->setShortcut(QKeySequence("Ctrl+S"));

    QMenu* picture = m_menuBar->addMenu("&Picture");
    m_pictureMenu = picture;
    picture->setObjectName("Picture1");
    picture->addAction("&Load", this, [this] { m_catalog->loadPictures(); })->setObjectName("Load1");
    picture->addAction("L&oad from Clipboard", this, [this] { m_catalog->openClipboard(); })
        ->setObjectName("LoadfromClipboard1");
    m_copyEditor = picture->addAction("&Copy to clipboard", this, [this] { m_catalog->copyCurrent(); });
    m_copyEditor->setObjectName("Copytoclipboard1");
    m_saveEditor = picture->addAction("&Save", this, [this] { m_catalog->saveCurrent(); });
    m_saveEditor->setObjectName("Save1");
    m_printEditor = picture->addAction("&Print", this, [this] { m_catalog->printCurrent(); });
    m_printEditor->setObjectName("Print1");
    picture->addAction("Copy &RX picture to clipboard", this, &TSSTVRXWin::copyRxPicture)
        ->setObjectName("CopyRXpicture1");
    m_transmitAction = picture->addAction("&Transmit", this, &TSSTVRXWin::TXButtonClick);
    m_transmitAction->setObjectName("Transmit1");
    m_transmitAction->setShortcut(QKeySequence("Ctrl+T"));
    m_abortAction = picture->addAction("&Abort transmission", this, &TSSTVRXWin::TXAbortbuttonClick);
    m_abortAction->setObjectName("Abort1");
    m_abortAction->setShortcut(QKeySequence("Ctrl+A"));
    m_abortAction->setEnabled(false);
    m_stack = picture->addAction("St&ack pictures", this, [this] { m_catalog->stackPictures(); });
    m_stack->setObjectName("Stackpictures1");
    // Enabled states are worked out each time the menu opens, not kept current.
    connect(picture, &QMenu::aboutToShow, this, &TSSTVRXWin::updatePictureMenu);

    // The text tool's short cuts: the mode, and the QSO fields of the text tools.
    QMenu* text = m_menuBar->addMenu("Te&xt");
    text->setObjectName("Text1");
    struct Item {
        const char* caption;
        const char* name;
        const char* keys;
        const char* field;
    };
    for (const Item& item :
         {Item{"&Text tool", "Texttool1", "Ctrl+O", nullptr}, Item{"&Normal mode", "Normalmode1", "Ctrl+P", nullptr},
          Item{"&Call", "Call1", "Ctrl+C", "CurrentCall"}, Item{"&Handle", "Handle1", "Ctrl+H", "CurrentHandle"},
          Item{"&RSV", "RSV1", "Ctrl+R", "CurrentRSV"}, Item{"&QSO number", "QSOnumber1", "Ctrl+N", "CurrentQSO"}}) {
        QAction* a = text->addAction(item.caption);
        a->setObjectName(item.name);
        a->setShortcut(QKeySequence(item.keys));
        // Only "Normal mode" (Ctrl+P) turns the text tool off. Entries with a field open the text
        // tools on that field; the other entries turn the tool on.
        const bool on = std::string_view(item.keys) != "Ctrl+P";
        const char* field = item.field;
        connect(a, &QAction::triggered, this, [this, on, field] {
            if (!m_desk)
                return;
            if (field)
                m_desk->showTextTools(field);
            else
                m_desk->setTextTool(on);
        });
    }

    m_popup = new QMenu(this);
    m_popup->setObjectName("PopupMenu1");
    m_popup->addAction("Copy to clipboard", this, &TSSTVRXWin::copyRxPicture);
    m_popup->addAction("Copy to clipboard && open", this, &TSSTVRXWin::copyRxPictureAndOpen);
    m_popup->addAction("Clear window", this, &TSSTVRXWin::clearWindow);
    m_popup->addAction("Add to last received", this, &TSSTVRXWin::addToLastReceived);
    connect(m_image, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_popup->popup(m_image->mapToGlobal(at)); });
}

QWidget* TSSTVRXWin::image() const
{
    return m_image;
}

void TSSTVRXWin::updatePictureMenu()
{
    const bool editor = m_editors != nullptr;
    // Copy and Save need an editor and transmit controls that are enabled; Print needs an editor
    // only.
    m_copyEditor->setEnabled(editor && m_transmitControls);
    m_saveEditor->setEnabled(editor && m_transmitControls);
    m_printEditor->setEnabled(editor);
    m_stack->setEnabled(m_editors != nullptr);
    updateTransmitButtons();
}

void TSSTVRXWin::setEditors(SstvEditors* editors)
{
    m_editors = editors;
    if (m_catalog)
        m_catalog->setEditors(editors);
    updatePictureMenu();
}

void TSSTVRXWin::SSTV_Transmission_ModeChange(int index)
{
    // An index out of range is ignored, including the -1 that marks no mode.
    if (index < 0 || index >= sstv::kSstvModeCount)
        return;
    const int old = m_txMode;
    m_txMode = index;
    m_station.config.setU8(cfg::kSstvTransmitMode, static_cast<std::uint8_t>(index));
    // The menu group and the combo are both kept on the new mode, whichever one started the
    // change.
    m_txModeGroup->actions().at(index)->setChecked(true);
    m_txModeCombo->setCurrentIndex(index);
    if (m_catalog)
        m_catalog->setTransmitMode(index);
    // Editors are resized only when a real old mode exists and the rule says the two modes' sizes
    // differ. They take the new mode's columns and rows.
    if (m_editors && old >= 0 && sstv::txModeChangeResizesEditors(old, index)) {
        const auto& mode = sstv::kSstvModes[static_cast<std::size_t>(index)];
        m_editors->resizeAll(mode.columns, mode.rows);
    }
}

void TSSTVRXWin::Timer1Timer()
{
    // m_busy keeps a tick from running inside another. Nothing runs while the operating mode is
    // off or a modal pause is held.
    if (m_busy || m_closing)
        return;
    if (m_station.flags.currentOperatingMode == ModeOff || m_station.modalPause > 0)
        return;
    // The timer stays stopped during the tick. It is restarted only at the end, under the
    // conditions below.
    m_timer1->stop();
    m_busy = true;
    // Sampled before the tick, so this tick still reads a file's last items while playback counts
    // as running.
    const bool filePlaying = playbackRunning(); // before the tick: then it reads the file's last items
    const int playbacks = m_host.devices().wavePlaybacksStarted();
    m_session->tick();
    // A recording that ends inside a picture ends it as the command line does, with silence and
    // not with lines of the live input behind it (the ring's one writer held meanwhile).
    if (m_filePlaying && !filePlaying && m_session->station().receiver().receiving() &&
        m_station.interfaceType() == InterfaceSoundCard) {
        m_host.devices().soundcard().stopLiveCapture();
        m_session->endOfInput();
        m_host.devices().soundcard().resumeLiveCapture();
    }
    m_filePlaying = filePlaying;
    m_recording->tick(m_session->findings(), filePlaying, playbacks);
    if (m_repeater)
        m_repeater->decoderStep(nowMs());
    m_busy = false;
    // The scheduled or command-line transmission starts after the first tick, once the window is
    // fully up.
    if (m_firstTick) {
        m_firstTick = false;
        startingPoints();
    }
    // A transmission stops reception; "TX?" lets it run until the picture has come in.
    if (!m_closing && (!m_transmission->running() || m_transmission->waitingForReception()))
        m_timer1->start();
}

void TSSTVRXWin::QRMButtonClick()
{
    const bool on = m_qrmButton->isChecked();
    m_station.config.setFlag(cfg::kSstvQrmMode, on);
    m_session->station().receiver().setQrmMode(on);
    // Forcing a start and stopping a picture are offered only in QRM mode.
    m_startButton->setEnabled(on);
    m_resetButton->setEnabled(on);
}

void TSSTVRXWin::StartButtonClick()
{
    setShiftButtonsVisible(true);
    // The forced start uses the mode chosen in the transmit combo.
    m_session->station().receiver().forceStart(m_txModeCombo->currentIndex());
}

void TSSTVRXWin::ResetButtonClick()
{
    m_session->station().receiver().stopPicture();
}
void TSSTVRXWin::ShiftrightbuttonClick()
{
    // The shift direction goes to the receiver together with the transmit combo's mode.
    m_session->station().receiver().shift(+1, m_txModeCombo->currentIndex());
}
void TSSTVRXWin::ShiftleftbuttonClick()
{
    m_session->station().receiver().shift(-1, m_txModeCombo->currentIndex());
}

void TSSTVRXWin::setShiftButtonsVisible(bool on)
{
    m_shiftRightAction->setVisible(on);
    m_shiftLeftAction->setVisible(on);
}

void TSSTVRXWin::ClicktosetsynclinesClick()
{
    m_session->station().receiver().resetMissingSyncs();
}

void TSSTVRXWin::ClicktosetsynclinesDblClick()
{
    // The pause is held for as long as the dialog is open.
    ModalPause pause(m_station);
    QString initial = QString::number(m_station.config.i32(cfg::kSstvMaxMissingSyncs));
    while (true) {
        const auto text = m_host.dialogs().inputText(this, "Enter number of missing syncs to stop picture",
                                                     "min 10, max 40:", initial);
        if (!text)
            return;
        bool ok = false;
        const int n = text->trimmed().toInt(&ok);
        // Only whole numbers from 10 to 40 are kept; they go to the config, the receiver and the
        // bar's maximum. Any other entry, such as "45", asks again with "15" proposed. Cancel
        // leaves everything as it was.
        if (ok && n >= 10 && n <= 40) {
            m_station.config.setI32(cfg::kSstvMaxMissingSyncs, n);
            m_session->station().receiver().setMaxMissingSyncs(n);
            m_failbar->setMaximum(n);
            return;
        }
        initial = "15";
    }
}

bool TSSTVRXWin::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_syncLines) {
        // A double-click arrives after a press, so the missing-sync count is reset before the
        // dialog opens.
        if (e->type() == QEvent::MouseButtonDblClick) {
            ClicktosetsynclinesDblClick();
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            ClicktosetsynclinesClick();
            return true;
        }
    }
    return TMyform::eventFilter(watched, e);
}

void TSSTVRXWin::SpectrumButtonClick()
{
    const bool on = m_spectrumButton->isChecked();
    m_station.config.setFlag(cfg::kSstvSpectrumOpen, on);
    // The spectrum window is created only when first switched on and is deleted when switched off.
    // The PTC2 interface changes how it is built.
    if (on && !m_spectrum) {
        // The sync, black and white levels of SSTV are those of the FAX histogram's scale.
        m_spectrum = new TSpectrum(m_station, TSpectrum::Kind::FaxHistogram, m_station.interfaceType() == InterfacePtc2,
                                   true, this);
        m_spectrum->show();
    } else if (!on && m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
    }
}

void TSSTVRXWin::ScopebuttonClick()
{
    const bool on = m_scopeButton->isChecked();
    m_station.config.setFlag(cfg::kSstvScopeOpen, on);
    if (on && !m_scope) {
        m_scope = new TScope(m_station, this);
        m_scope->show();
    } else if (!on && m_scope) {
        delete m_scope;
    }
}

void TSSTVRXWin::CatalogButtonClick()
{
    const bool on = m_catalogButton->isChecked();
    m_station.config.setFlag(cfg::kSstvCatalogOpen, on);
    m_catalog->setVisible(on);
}

void TSSTVRXWin::ToolbuttonClick()
{
    const bool on = m_toolButton->isChecked();
    m_station.config.setFlag(cfg::kSstvToolsOpen, on);
    m_tools->setVisible(on);
}

void TSSTVRXWin::clearWindow()
{
    m_session->station().receiver().clearPicture();
    // Clears both the receiver's picture and the view, so they stay the same size and content.
    m_view.fill(Qt::black);
    m_image->update();
}

void TSSTVRXWin::addToLastReceived()
{
    m_session->station().addToLastReceived();
}

void TSSTVRXWin::copyRxPicture()
{
    // Copies m_view, the picture at its own size, not the stretched widget.
    if (m_catalog)
        m_catalog->copyToClipboard(m_view.copy());
}

void TSSTVRXWin::copyRxPictureAndOpen()
{
    copyRxPicture();
    if (m_catalog)
        m_catalog->openPicture(m_view.copy(), "Clipboard", "Clipboard.000", "RX-Window", true);
}

void TSSTVRXWin::copyRowsToView(int first, int end)
{
    const auto& pic = m_session->station().receiver().picture();
    // A picture of another size reallocates the view. All of its rows are then copied, whatever
    // range was reported, and the label and aspect are updated.
    if (m_view.width() != pic.width() || m_view.height() != pic.height()) {
        m_view = QImage(pic.width(), pic.height(), QImage::Format_RGB32);
        m_view.fill(Qt::black);
        updateResolution();
        keepAspect();
        first = 0;
        end = pic.height();
    }
    // The range is clamped to the picture: first -3 and end 300 on 256 rows copy rows 0 to 255.
    // Rows are copied as 32-bit pixels in the layout QImage RGB32 uses.
    for (int y = std::max(first, 0); y < std::min(end, pic.height()); ++y) {
        const auto src = pic.row(y);
        std::copy(src.begin(), src.end(), reinterpret_cast<std::uint32_t*>(m_view.scanLine(y)));
    }
    m_image->update();
}

void TSSTVRXWin::updateResolution()
{
    if (m_resolutionDisp)
        m_resolutionDisp->setText(QString(" %1x%2").arg(m_image->width()).arg(m_image->height()));
}

// --- what the station reports -------------------------------------------------------------------

void TSSTVRXWin::modeDisplayChanged(std::int32_t mode)
{
    m_modeDisp->setText(QString::fromStdString(sstv::modeDisplayText(mode)));
}

void TSSTVRXWin::syncFrequency(int value)
{
    if (m_spectrum)
        m_spectrum->reportSyncPosition(value);
}

void TSSTVRXWin::rowsChanged(int first, int end)
{
    copyRowsToView(first, end);
}

void TSSTVRXWin::lineDecoded(std::int32_t position, std::int32_t items, bool synced)
{
    // Item counts are scaled by 255 for the scope, which is told whether the line lost sync.
    if (m_scope)
        m_scope->drawScope(position, !synced, false, double(items) / 255.0);
}

void TSSTVRXWin::failbarChanged(int value, int maximum, bool red)
{
    m_failbar->setMaximum(maximum);
    m_failbar->setValue(value);
    // A red bar marks the missing-sync limit as reached; green is the normal colour.
    m_failbar->setStyleSheet(red ? "QProgressBar::chunk { background: red; }"
                                 : "QProgressBar::chunk { background: #008000; }");
}

void TSSTVRXWin::pictureStarted(int row)
{
    if (m_repeater)
        m_repeater->pictureStarted(nowMs());
    // With RX>TX on, the transmit mode follows the received mode. The repeater row is not
    // replaced.
    if (m_autoRxToTx->isChecked() && m_txMode != sstv::kRepeaterRow)
        SSTV_Transmission_ModeChange(row);
    // Slant can't be measured while a picture comes in.
    if (m_tools)
        m_tools->slantbutton()->setEnabled(false);
}

void TSSTVRXWin::pictureEnded(bool saved, int row, int rowsReceived)
{
    // The repeater learns about the ended picture only for a row that is a valid receive mode. It
    // gets the mode's rows, its line doubling and the transmit row the picture maps to.
    if (m_repeater && row >= 0 && row < sstv::kReceiveModeCount) {
        // A picture of a mode the station cannot send is repeated in Martin 1.
        const auto& mode = sstv::receiveMode(row);
        m_repeater->pictureEnded(nowMs(), saved, rowsReceived, mode.rows, mode.lineDoubling != 0,
                                 sstv::pictureTransmitRow(row), m_txMode);
    }
    setShiftButtonsVisible(false);
    if (m_tools)
        m_tools->slantbutton()->setEnabled(!m_slantWin);
    // Auto clip copies only saved pictures, and not while the repeater mode is selected.
    if (saved && m_station.config.flag(cfg::kSstvAutoClip) && m_txMode != sstv::kRepeaterRow)
        copyRxPicture();
}

// --- slant --------------------------------------------------------------------------------------

void TSSTVRXWin::SlantbuttonClick()
{
    // Only one slant window at a time. Measuring starts at once, and clicks on the picture become
    // measuring points.
    if (m_slantWin)
        return;
    m_slantMeasuring = true;
    m_slantFirstTaken = false;
    m_session->station().receiver().setSlantMeasuring(true);
    m_image->setCursor(Qt::CrossCursor);
    // The window gets true when the help language setting is 1.
    m_slantWin = new TSlantwindow(m_station.config.i32(cfg::kHelpLanguage) == 1, m_host.hostWindow());
    connect(m_slantWin, &TSlantwindow::okClicked, this, [this](float s) { finishSlant(true, s); });
    connect(m_slantWin, &TSlantwindow::abortClicked, this, [this] { finishSlant(false, 0.0f); });
    m_slantWin->show();
    m_tools->slantbutton()->setEnabled(false);
}

void TSSTVRXWin::imageClick(QPoint at)
{
    if (!m_slantMeasuring)
        return;
    // The first click only anchors the rubber band. The second works out the slant from both
    // points in widget coordinates, ends measuring and hands the value to the slant window, which
    // stays open for OK or Abort.
    if (!m_slantFirstTaken) {
        m_slantFirstTaken = true;
        m_slantFirst = m_slantEnd = at;
        return;
    }
    const double s = m_session->station().receiver().slantValue(m_slantFirst.x(), m_slantFirst.y(), at.x(), at.y());
    m_slantFirstTaken = false;
    m_slantMeasuring = false;
    m_session->station().receiver().setSlantMeasuring(false);
    m_image->unsetCursor();
    m_image->update();
    if (m_slantWin)
        m_slantWin->setSlant(static_cast<float>(s));
}

void TSSTVRXWin::imageMove(QPoint at)
{
    if (!m_slantMeasuring || !m_slantFirstTaken)
        return;
    m_slantEnd = at;
    m_image->update();
}

void TSSTVRXWin::finishSlant(bool ok, float slant)
{
    m_slantMeasuring = false;
    m_session->station().receiver().setSlantMeasuring(false);
    // Measuring ends on both OK and Abort; finishSlantCorrection gets the outcome and the window.
    finishSlantCorrection(m_host, m_slantWin, ok, slant);
}

// --- geometry -----------------------------------------------------------------------------------

int sstvPictureHeight(int width, int columns)
{
    // Three quarters of the width, or 0.775 for modes wider than 399 columns, rounded half to
    // even. Width 400 gives 300 at 320 columns and 310 at 640 columns.
    return static_cast<int>(roundHalfEven(width * (columns > 399 ? 0.775 : 0.75)));
}

// The paint box keeps the picture's proportions: once the layout has placed it, the window's
// height follows its width (a full-view or maximised window keeps the size it is given).
void TSSTVRXWin::keepAspect()
{
    // m_keepingAspect folds repeated requests into one queued call. That call runs after the
    // layout has placed the image and measures it then.
    if (m_keepingAspect || !m_image || isMaximized() || isFullScreen())
        return;
    m_keepingAspect = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_keepingAspect = false;
            if (!m_image || isMaximized() || isFullScreen())
                return;
            // For example, an image 340 wide and 240 high with a 320-column view wants 255, so the
            // window grows by 15.
            const int dh = sstvPictureHeight(m_image->width(), m_view.width()) - m_image->height();
            if (dh != 0)
                resize(width(), height() + dh);
        },
        Qt::QueuedConnection);
}

void TSSTVRXWin::captionButton1Click()
{
    if (isMaximized())
        showNormal();
    // Sizes the window so the image shows the picture 1:1. With a 320-column view and a 400x300
    // image, it shrinks by 80 in width and 60 in height.
    resize(width() + m_view.width() - m_image->width(),
           height() + sstvPictureHeight(m_view.width(), m_view.width()) - m_image->height());
}

void TSSTVRXWin::captionButton2Click()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void TSSTVRXWin::pictureStored(const std::filesystem::path& file, int, int)
{
    // The stamp is drawn into the picture before it is stored.
    copyRowsToView(0, m_view.height());
    // Stored pictures join the last-received page; latestSavedPicture is later passed to a
    // scheduled event's start.
    if (m_catalog)
        m_catalog->refreshPage(sstv::kLastReceivedPage);
    m_station.latestSavedPicture = file.string();
    Q_EMIT pictureStoredAs(QString::fromStdString(file.string()));
}

// --- wave files ---------------------------------------------------------------------------------

void TSSTVRXWin::decodeWaveFile()
{
    decodeWaveFileInto(m_host, this, "Choose \"SSTV\" with the Sound Card interface to decode a wave file.");
}
void TSSTVRXWin::abortPlayback()
{
    m_host.devices().abortWavePlayback();
}
bool TSSTVRXWin::playbackRunning() const
{
    return m_host.devices().wavePlaybackRunning();
}

void TSSTVRXWin::arrangeHook()
{
    // Places the window just below the host window's frame.
    move(m_host.hostWindow()->frameGeometry().bottomLeft() + QPoint(0, 1));
}

bool TSSTVRXWin::suspendForConfiguration()
{
    // A transmission under way ends with the window, as it always did.
    if (m_closing || (m_transmission && m_transmission->running()))
        return false;
    // The timer stops before the session, so no tick reaches a suspended session.
    m_timer1->stop();
    m_session->suspend();
    return true;
}

void TSSTVRXWin::resumeWithConfiguration()
{
    // The settings are read again from the configuration; the displays then go back to the
    // no-signal and full-bar state before ticking resumes.
    m_session->resume(stationSettings());
    m_repeater->setSettings(sstv::repeaterSettings(m_station.config, m_station.folder));
    const sstv::SstvReceiver& rx = m_session->station().receiver();
    modeDisplayChanged(sstv::kNoSignal);
    failbarChanged(rx.maxMissingSyncs(), rx.maxMissingSyncs(), false);
    m_timer1->start();
}

// --- closing ------------------------------------------------------------------------------------

void TSSTVRXWin::closeWindow()
{
    // The timer stops first, so no tick runs while the parts below are taken down.
    m_timer1->stop();
    if (m_transmission)
        m_transmission->windowClosing();
    if (m_slantWin)
        m_slantWin->close();
    if (m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
    }
    delete m_waterfall;
    delete m_scope;
    if (m_desk) {
        // When the desk is the installed editors, they are unset before it is deleted, which also
        // clears the catalog's pointer.
        m_desk->closeAll(true);
        if (m_editors == m_desk)
            setEditors(nullptr);
        delete m_desk;
    }
    if (m_catalog) {
        m_catalog->FormCloseQuery();
        delete m_catalog;
    }
    delete m_tools;
    // The session closes after all windows that reach it; the geometry saved last is read back by
    // the constructor.
    m_session->close();
    m_station.config.setI32(cfg::kSstvWindowLeft, x());
    m_station.config.setI32(cfg::kSstvWindowTop, y());
    m_station.config.setI32(cfg::kSstvWindowWidth, width());
    m_station.config.setI32(cfg::kSstvWindowHeight, height());
}

// --- transmission -------------------------------------------------------------------------------

void TSSTVRXWin::TXButtonClick()
{
    // Without a desk or current editor nothing happens; the request's defaults mean transmit now.
    if (TBild* editor = m_desk ? m_desk->currentEditor() : nullptr)
        m_transmission->transmitPicture(*editor, {});
}

void TSSTVRXWin::TXAfterButtonClick()
{
    TBild* editor = m_desk ? m_desk->currentEditor() : nullptr;
    if (!editor)
        return;
    SstvTransmission::PictureRequest r;
    r.afterRx = true;
    m_transmission->transmitPicture(*editor, r);
}

void TSSTVRXWin::TXAbortbuttonClick()
{
    m_transmission->abort();
}

void TSSTVRXWin::TXSliderChange(int position)
{
    // Only a picture transmission takes the slider. If it keeps another row count, the slider is
    // set to it with signals blocked so this handler does not run again.
    if (!m_transmission->pictureTransmission())
        return;
    const int kept = m_transmission->setSliderPosition(position);
    if (kept != position) {
        const QSignalBlocker block(m_txSlider);
        m_txSlider->setValue(kept);
    }
}

void TSSTVRXWin::toneBurst(int hz, int seconds)
{
    m_transmission->toneBurst(hz, seconds);
}

void TSSTVRXWin::customToneBurst()
{
    // The frequency range depends on the interface. The proposal is the last stored entry, as in
    // "1500,5".
    const auto range = sstv::toneBurstRange(m_station.interfaceType());
    const QString ask = QString("Enter frequency (%1-%2), length (1-20):").arg(range.lowHz).arg(range.highHz);
    const QString proposal = QString("%1,%2")
                                 .arg(m_station.config.i32(cfg::kToneBurstFrequency))
                                 .arg(m_station.config.i32(cfg::kToneBurstSeconds));
    std::optional<QString> entry;
    {
        // The pause covers the dialog only.
        ModalPause pause(m_station);
        entry = m_host.dialogs().inputText(this, "Transmit a tone burst", ask, proposal);
    }
    if (!entry)
        return;
    const auto burst = sstv::parseToneBurstEntry(entry->toStdString(), range);
    if (!burst)
        return;
    // A parsed entry is stored even when it is not valid, so it is proposed next time, but only a
    // valid one is sent.
    m_station.config.setI32(cfg::kToneBurstFrequency, burst->hz);
    m_station.config.setI32(cfg::kToneBurstSeconds, burst->seconds);
    if (burst->valid)
        toneBurst(burst->hz, burst->seconds);
}

void TSSTVRXWin::setTransmitControlsEnabled(bool on)
{
    m_transmitControls = on;
    // The catalog is told transmission is on while the controls are off.
    if (m_catalog)
        m_catalog->setTransmitting(!on);
    if (m_tools)
        m_tools->slantbutton()->setEnabled(on && !m_slantWin);
    // The pattern matches every button named from "Burst", including "BurstButton" for the custom
    // burst.
    for (QToolButton* b :
         m_tools ? m_tools->findChildren<QToolButton*>(QRegularExpression("^Burst")) : QList<QToolButton*>())
        b->setEnabled(on);
    updatePictureMenu();
}

void TSSTVRXWin::updateTransmitButtons()
{
    // Transmitting needs enabled controls, a current editor on the desk, the desk installed as the
    // editors, and no running transmission.
    const bool can = m_transmitControls && m_desk && m_desk->currentEditor() && m_editors == m_desk &&
                     !(m_transmission && m_transmission->running());
    m_txButton->setEnabled(can);
    m_txAfterButton->setEnabled(can);
    m_transmitAction->setEnabled(can);
}

void TSSTVRXWin::showTransmitting(bool picture, int rows)
{
    const bool on = m_transmission && m_transmission->running();
    m_txAbortToolAction->setVisible(on);
    m_txAbort->setEnabled(on);
    m_abortAction->setEnabled(on);
    m_txPanel->setVisible(on && picture);
    if (on && picture) {
        TBild* editor = m_transmission->editor();
        // The gauge counts to the editor's picture height when an editor is sending, else to the
        // rows given.
        m_txGauge->setMaximum(editor ? editor->editor().picture().height() : rows);
        m_txGauge->setValue(0);
        m_txGaugeLabel->setText(QString(" 0/%1").arg(rows));
    }
    updateTransmitButtons();
}

// After a transmission the receiver starts over on the ring the mode switch has reset.
void TSSTVRXWin::receptionAfterTransmission()
{
    m_session->station().receiver().restart();
    // The shift buttons belong to a forced start, so they hide; slant comes back unless its window
    // is open.
    setShiftButtonsVisible(false);
    if (m_tools)
        m_tools->slantbutton()->setEnabled(!m_slantWin);
    modeDisplayChanged(sstv::kNoSignal);
}

// The command line's picture (switch T) or the date scheduler's, once the window is up.
void TSSTVRXWin::startingPoints()
{
    // A scheduled event takes precedence: the T switch is ignored then, even when the event sends
    // nothing.
    if (m_station.scheduledEvent) {
        if (const sstv::SstvEventStart start = m_session->startEvent(m_station.latestSavedPicture); start.transmit)
            m_transmission->transmitFile(QString::fromStdString(start.file), SstvTransmission::Origin::Scheduler,
                                         start.row);
        return;
    }
    if (const auto t = m_host.switches().get('T'))
        m_transmission->transmitFile(QString::fromStdString(t->raw), SstvTransmission::Origin::CommandLine);
}

// --- repeater -----------------------------------------------------------------------------------

std::int64_t TSSTVRXWin::nowMs() const
{
    // The repeater's clock: station time, local or UTC as configured.
    return stationTimeMillis(*m_station.clock, m_station.config.useLocalTime());
}

void TSSTVRXWin::periodicHook()
{
    if (m_repeater && !m_closing)
        showRepeaterPanel(m_repeater->tick(nowMs(), m_txMode));
}

void TSSTVRXWin::showRepeaterPanel(const sstv::RepeaterPanel& panel)
{
    m_repeaterPanel->setVisible(panel.visible);
    if (!panel.visible)
        return;
    m_repeaterLabel1->setText(QString::fromStdString(panel.repeater));
    // The colour is written as six hex digits with leading zeros, so 0x8000 becomes "#008000".
    m_repeaterLabel1->setStyleSheet(QString("color: #%1;").arg(panel.colour, 6, 16, QChar('0')));
    m_repeaterLabel2->setText(QString::fromStdString(panel.beacon));
}

bool TSSTVRXWin::receiverWaiting() const
{
    return !m_session->station().receiver().receiving();
}
bool TSSTVRXWin::transmissionRunning() const
{
    return m_transmission && m_transmission->running();
}
std::int32_t TSSTVRXWin::toneCounter() const
{
    return m_session->station().receiver().repeaterToneCounter();
}
void TSSTVRXWin::setToneCounter(std::int32_t value)
{
    m_session->station().receiver().setRepeaterToneCounter(value);
}
void TSSTVRXWin::setActivationPending(bool on)
{
    m_session->station().receiver().setActivationRequestPending(on);
}
int TSSTVRXWin::beaconPageCount() const
{
    return static_cast<int>(m_session->station().catalog().page(sstv::kBeaconPage).files.size());
}

std::filesystem::path TSSTVRXWin::beaconPageFile(int index) const
{
    const auto& files = m_session->station().catalog().page(sstv::kBeaconPage).files;
    // An index out of range gives an empty path.
    return index >= 0 && index < static_cast<int>(files.size()) ? files[static_cast<std::size_t>(index)]
                                                                : std::filesystem::path();
}

void TSSTVRXWin::sendMorse(const std::string& text)
{
    m_transmission->transmitMorse(text, 100);
}

bool TSSTVRXWin::openPicture(const sstv::RepeaterTransmission& job)
{
    using Kind = sstv::RepeaterTransmission::Kind;
    if (!m_desk)
        return false;
    // The previous repeater picture is closed first, unless its editor is locked.
    closeRepeaterEditor();
    const auto none = sstv::IdentificationChoice::NoCallSign;
    // The job's mode is clamped to the transmission modes before its size and name are used.
    const auto& mode =
        sstv::kSstvModes[static_cast<std::size_t>(std::clamp(job.mode, 0, sstv::kTransmissionModeCount - 1))];
    TBild* editor = nullptr;
    switch (job.kind) {
    case Kind::Repeat: {
        const storage::RgbPicture received = m_session->station().receiver().picture();
        if (m_catalog)
            m_catalog->copyToClipboard(imageOf(received));
        // Without a recorded picture start, the repeated picture is filed under the station
        // clock's time.
        const auto start = m_session->station().receiver().pictureStartTime().value_or(stationClock());
        if (m_session->station().catalog().addLastRepeated(received, start, mode.name) && m_catalog)
            m_catalog->refreshPage(sstv::kLastRepeatedPage);
        // The received picture is fitted to the job's mode with no call sign, then stamped with
        // the repeater's time and picture stamps and announced as changed.
        editor = m_desk->openEditor(imageOf(m_desk->fitted(received, none, job.mode)), "Clipboard", "Clipboard.000",
                                    "Picture to repeat...", true);
        sstv::stampRepeatedPicture(editor->editor().picture(), sstv::repeaterTimeStamp(m_station.config),
                                   sstv::repeaterPictureStamp(m_station.config), m_desk->macroValues(),
                                   m_desk->painter());
        editor->pictureChanged();
        break;
    }
    case Kind::PriorityBeacon:
    case Kind::PageBeacon: {
        storage::RgbPicture picture;
        // A beacon file that can't be loaded ends the job with false.
        if (!picture.load(job.file))
            return false;
        editor = m_desk->openEditor(imageOf(m_desk->fitted(picture, none, job.mode)),
                                    QString::fromStdString(job.file.filename().string()),
                                    QString::fromStdString(job.file.string()), QString(), false);
        break;
    }
    case Kind::SummaryBeacon: {
        const int n = m_repeater->settings().summarySize;
        const auto& repeated = m_session->station().catalog().page(sstv::kLastRepeatedPage).files;
        std::vector<std::optional<storage::RgbPicture>> pictures;
        // The mosaic has n*n slots, filled from the last-repeated page in order. Slots past its
        // end, or whose file won't load, stay empty.
        for (int i = 0; i < n * n; ++i) {
            storage::RgbPicture p;
            if (i < static_cast<int>(repeated.size()) && p.load(repeated[static_cast<std::size_t>(i)]))
                pictures.emplace_back(std::move(p));
            else
                pictures.emplace_back(std::nullopt);
        }
        storage::RgbPicture mosaic = sstv::summaryMosaic(pictures, n, mode.columns, mode.rows);
        sstv::IdentificationStamp header = sstv::identificationStamp(m_station.config);
        // The summary is always stamped with the call sign in the header, and the repeater's stamp
        // text as the handle.
        header.choice = sstv::IdentificationChoice::CallSignInHeader;
        header.handle = m_station.config.str(cfg::kRepeaterStampText, cfg::kRepeaterStampTextCapacity);
        sstv::stampIdentification(mosaic, header, m_text);
        editor = m_desk->openEditor(imageOf(mosaic), "last repeated pictures.xxx", "last repeated pictures.xxx",
                                    "last received pics...", true);
        break;
    }
    }
    m_repeaterEditor = editor;
    return editor != nullptr;
}

void TSSTVRXWin::transmitPicture(const sstv::RepeaterTransmission& job)
{
    SstvTransmission::PictureRequest r;
    r.with1750 = job.with1750;
    r.row = job.mode;
    // Repeats and beacons carry no call sign stamp; the job's identification character goes along
    // separately.
    r.identification = sstv::IdentificationChoice::NoCallSign;
    r.repeatOrBeacon = true;
    r.identificationChar = job.identification;
    r.origin = SstvTransmission::Origin::Repeater;
    // A transmission that does not start ends at once for the repeater.
    if (!m_repeaterEditor || !m_transmission->transmitPicture(*m_repeaterEditor, r))
        if (!m_transmission->running())
            m_repeater->transmissionEnded(nowMs());
}

void TSSTVRXWin::closeRepeaterEditor()
{
    // A locked editor is left open and stays as the repeater's editor.
    if (!m_repeaterEditor || m_repeaterEditor->locked())
        return;
    // Clearing the modified flag first means the close does not see unsaved changes.
    m_repeaterEditor->editor().setModified(false);
    m_repeaterEditor->close();
    m_repeaterEditor = nullptr;
}

} // namespace tellur::ui
