/*
 * Receives fax pictures through a fax::FaxSession and shows them while they arrive. The
 * constructor builds the widgets and menus, creates the tool window and the platform services, and
 * then creates the session; m_fax points at the session's station for as long as m_session lives.
 * Timer1 runs one session tick every 200 ms. The session calls back into the receiver-host methods
 * (stateChanged, rowStored, lpmChanged and others), which copy picture rows into the indexed image
 * m_view; FaxImage paints that image scaled by m_z. Choosing a mode goes through
 * FAX_Transmission_ModeChange, which keeps each mode row's window geometry and zoom in the
 * configuration, and closeWindow writes them back and tears down the helper windows in order.
 */
#include "fax/ui/fax_rx_win.h"

#include "core/command_switches.h"
#include "core/interface_settings.h"
#include "fax/fax_assembly.h"
#include "fax/fax_timing.h"
#include "fax/movie_tools.h"
#include "fax/ui/fax_bild.h"
#include "fax/ui/fax_tools.h"
#include "fax/ui/fax_transmission.h"
#include "platform/command_starter.h"
#include "platform/picture_printer.h"
#include "platform/qt_text_mask.h"
#include "signal/transmit_path.h"
#include "signal/ui/spectrum_win.h"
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
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tellur::ui {

namespace {

// Builds the 256-entry colour table of an indexed view from the picture's palette, so every 8-bit
// pixel value of the picture keeps its palette colour on screen. It is used when the view is
// rebuilt and when only the palette changes.
QList<QRgb> colourTable(const storage::TDI8Bitmap& picture)
{
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = picture.getColour(i);
        colours[i] = qRgb(storage::colourRed(c), storage::colourGreen(c), storage::colourBlue(c));
    }
    return colours;
}

// Menu caption with a hexadecimal accelerator in front. For example, n = 10 gives "&a " plus the
// text, so rows 0 to 15 each get a single-digit key.
QString hexCaption(int n, const QString& text)
{
    return QString::asprintf("&%x ", n) + text;
}

// Auto-raised tool button with an object name, caption and tooltip. setTransmitControlsEnabled
// later finds the spin buttons again by the object name given here.
QToolButton* tool(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// The picture on screen: paints the window's view copy at the zoom, and hands mouse work back.
class FaxImage : public QWidget {
public:
    // Created without a parent, because the scroll area takes it over through setWidget. The
    // opaque attribute holds because paintEvent fills its whole clip itself. Mouse tracking
    // delivers move events with no button pressed, which the slant rubber band needs.
    explicit FaxImage(TFAXRXWin& win) : QWidget(nullptr), m_win(win)
    {
        setObjectName("Image");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    // Widget pixel (x, y) shows view pixel (x*z, y*z), so a zoom above 1 shrinks the picture. For
    // example, a view 1810 pixels wide at z = 2 covers 905 widget columns: a clip of 0..999 is cut
    // to 0..904 and drawn from source columns 0..1810. Anything outside the picture stays black.
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        const QImage& view = m_win.m_view;
        // A zoom of zero or less is painted as 1, so the divisions below never divide by zero.
        const float z = m_win.m_z > 0 ? m_win.m_z : 1.0f;
        QRect clip = e->rect();
        p.fillRect(clip, Qt::black);
        // Trims the clip to the picture's scaled extent so the source rectangle never reaches past
        // the view.
        clip.setRight(std::min(clip.right(), int(std::lround(view.width() / z)) - 1));
        clip.setBottom(std::min(clip.bottom(), int(std::lround(view.height() / z)) - 1));
        if (!clip.isEmpty() && !view.isNull()) {
            const QRectF source(clip.left() * z, clip.top() * z, clip.width() * z, clip.height() * z);
            p.drawImage(QRectF(clip), view, source);
        }
        // The slant line is drawn in XOR mode, which keeps it visible over both dark and light
        // parts of the picture.
        if (m_win.m_slantFirstTaken) {
            p.setPen(QPen(Qt::white, 1));
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.drawLine(m_win.m_slantFirst, m_win.m_slantEnd);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { m_win.imageDoubleClick(e->position().toPoint()); }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Only the left button takes slant points. Shifting the picture comes from the double
        // click instead.
        if (e->button() == Qt::LeftButton)
            m_win.imageMousePress(e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override { m_win.imageMouseMove(e->position().toPoint()); }

private:
    TFAXRXWin& m_win;
};

// Order matters here. The controls and menus exist before the tool window's signals can reach
// them, and m_tools exists before faxInput first reads its autolpm button. The services are built
// before the session that gets raw pointers to them. m_row is set to -1 before the first mode
// change, so that change writes no geometry into an earlier row. Timer1 starts last; its first
// tick restores the combo and zoom and runs startingPoints.
TFAXRXWin::TFAXRXWin(ReceiveWindowHost& host) : ReceiveWindow(host)
{
    setObjectName("TFAXRXWin");
    setWindowTitle("FAX-RX Window");
    buildControls();
    buildMenus();

    m_tools = new TFAXToolWin(m_station, this);
    m_tools->squelchthreshold()->setValue(m_station.config.u8(cfg::kFaxSquelchThreshold));
    // Tool settings reach the session only once m_fax is set; the save button is refreshed either
    // way.
    connect(m_tools, &TFAXToolWin::settingsChanged, this, [this] {
        if (m_fax)
            m_session->applySettings(faxInput());
        enableSaveButton();
    });
    connect(m_tools, &TFAXToolWin::slantRequested, this, &TFAXRXWin::SlantbuttonClick);
    // Clearing also refreshes the on-screen copy at once instead of waiting for a stored row.
    connect(m_tools, &TFAXToolWin::clearRequested, this, [this] {
        m_fax->clearPicture();
        copyPictureToView();
    });
    const bool toolsVisible = m_station.config.flag(cfg::kFaxToolsVisible);
    // Checking the button from code emits no clicked signal, so the tool window itself is shown
    // further down when the stored flag asks for it.
    m_toolbutton->setChecked(toolsVisible);

    m_text = std::make_unique<platform::QtTextMaskRenderer>();
    m_printer = std::make_unique<platform::QtPicturePrinter>(m_station.printFile);
    m_commands = std::make_unique<platform::QtCommandStarter>();
    m_devices = std::make_unique<StationReceiveDevices>(m_station, m_host.devices());
    // The session receives this window as its station sink and raw pointers to the three platform
    // services held in the unique_ptr members above, plus the station clock setter.
    m_session = std::make_unique<fax::FaxSession>(
        m_station.config, m_station.folder, *m_devices, *m_station.clock, *m_station.log,
        static_cast<fax::FaxStationSink&>(*this),
        fax::FaxStationServices{m_text.get(), m_printer.get(), m_commands.get(), m_station.clockSetter},
        m_station.scheduledEvent, m_station.setScheduledEventEnd);
    m_fax = &m_session->station();
    m_session->open();

    m_transmission = new FaxTransmission(*this, m_host);
    connect(m_transmission, &FaxTransmission::statusChanged, this, [this](const QString& status) {
        m_modeDisp->setText(status);
        m_modeDisp->setStyleSheet("QLabel { color: rgb(192,0,0); }");
    });
    connect(m_transmission, &FaxTransmission::finished, this, [this] {
        if (!m_closing)
            stateChanged(m_fax->receiver().state());
    });

    // The value of the 'S' command-line switch, when given, is passed to openingFaxRow together
    // with the scheduled event to choose the first mode row.
    const auto s = m_host.switches().get('S');
    const int row = int(fax::openingFaxRow(m_station.config, m_station.scheduledEvent,
                                           s ? std::optional<std::string>(s->value) : std::nullopt));
    m_row = -1;
    FAX_Transmission_ModeChange(row);
    if (toolsVisible)
        m_tools->show();
    show();
    m_timer1->start();
}

TFAXRXWin::~TFAXRXWin()
{
    FormCloseQuery();
}

void TFAXRXWin::buildControls()
{
    // The Start/Auto/Stop buttons are put into the host's tool area rather than this window;
    // closeWindow deletes them explicitly.
    QVBoxLayout* layout = frameWithMenuBar();

    // The receive buttons live in the main window's tool area while this window is open.
    m_childMousePalette = new QWidget;
    m_childMousePalette->setObjectName("ChildMousePalette");
    auto* pal = new QHBoxLayout(m_childMousePalette);
    pal->setContentsMargins(0, 0, 0, 0);
    pal->setSpacing(1);
    m_startButton = tool(m_childMousePalette, "StartButton", "Start", "Receive continuously");
    m_autoButton = tool(m_childMousePalette, "AutoButton", "Auto", "Automatic Picture Reception");
    m_stopButton = tool(m_childMousePalette, "StopButton", "Stop", "Disable reception");
    m_startButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_autoButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_stopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    // The exclusive group keeps exactly one of Start, Auto and Stop pressed. Auto is pressed at
    // first, matching the pressButton(Auto) that every mode change performs.
    auto* group = new QButtonGroup(m_childMousePalette);
    group->setExclusive(true);
    for (QToolButton* b : {m_startButton, m_autoButton, m_stopButton}) {
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        group->addButton(b);
        pal->addWidget(b);
    }
    m_autoButton->setChecked(true);
    connect(m_startButton, &QToolButton::clicked, this, &TFAXRXWin::StartButtonClick);
    connect(m_autoButton, &QToolButton::clicked, this, &TFAXRXWin::AutoButtonClick);
    connect(m_stopButton, &QToolButton::clicked, this, &TFAXRXWin::StopButtonClick);
    m_host.toolArea()->addWidget(m_childMousePalette);
    m_childMousePalette->show();

    m_toolRow = new QWidget(this);
    m_toolRow->setObjectName("ToolPanel");
    auto* row = new QHBoxLayout(m_toolRow);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);
    auto* discard = new KeySwallower(this);

    m_modeCombo = new QComboBox(m_toolRow);
    m_modeCombo->setObjectName("FAX_Transmission_Mode");
    m_modeCombo->setToolTip("Select FAX-mode");
    m_modeCombo->setMinimumContentsLength(14);
    m_modeCombo->installEventFilter(discard);
    // The combo lists every mode row, selectable or not. FAX_Transmission_ModeChange rejects an
    // unselectable row and sets the combo back to the previous one.
    for (std::size_t r = 0; r < fax::kFaxModeRows; ++r)
        m_modeCombo->addItem(QString::fromStdString(std::string(fax::readFaxModeRow(m_station.config, r).name.view())));
    connect(m_modeCombo, &QComboBox::activated, this, &TFAXRXWin::FAX_Transmission_ModeChange);
    row->addWidget(m_modeCombo);

    auto* lpmLabel = new QLabel("LPM", m_toolRow);
    row->addSpacing(8);
    row->addWidget(lpmLabel);
    auto* lpmDown = tool(m_toolRow, "SpinButton1Down", QString(), "Drum speed down");
    lpmDown->setArrowType(Qt::DownArrow);
    auto* lpmUp = tool(m_toolRow, "SpinButton1Up", QString(), "Drum speed up");
    lpmUp->setArrowType(Qt::UpArrow);
    connect(lpmDown, &QToolButton::clicked, this, &TFAXRXWin::SpinButton1DownClick);
    connect(lpmUp, &QToolButton::clicked, this, &TFAXRXWin::SpinButton1UpClick);
    auto* spin = new QWidget(m_toolRow);
    spin->setObjectName("SpinButton1");
    auto* spinLayout = new QVBoxLayout(spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    lpmUp->setFixedSize(16, 11);
    lpmDown->setFixedSize(16, 11);
    spinLayout->addWidget(lpmUp);
    spinLayout->addWidget(lpmDown);
    m_lpmDisp = new QLabel("120", m_toolRow);
    m_lpmDisp->setObjectName("LPMDisp");
    m_lpmDisp->setFrameShape(QFrame::StyledPanel);
    m_lpmDisp->setAlignment(Qt::AlignCenter);
    // Both number displays are wide enough for four digits plus a margin, so their width does not
    // jump as the values change.
    m_lpmDisp->setMinimumWidth(m_lpmDisp->fontMetrics().horizontalAdvance("8888") + 8);
    row->addWidget(m_lpmDisp);
    row->addWidget(spin);

    row->addSpacing(8);
    row->addWidget(new QLabel("IOC", m_toolRow));
    m_iocDisp = new QLabel("576", m_toolRow);
    m_iocDisp->setObjectName("IOCDisp");
    m_iocDisp->setFrameShape(QFrame::StyledPanel);
    m_iocDisp->setAlignment(Qt::AlignCenter);
    m_iocDisp->setMinimumWidth(m_iocDisp->fontMetrics().horizontalAdvance("8888") + 8);
    row->addWidget(m_iocDisp);
    m_iocSpin = tool(m_toolRow, "IOCSpin", QString(), "Toggle index of cooperation");
    m_iocSpin->setArrowType(Qt::DownArrow);
    connect(m_iocSpin, &QToolButton::clicked, this, &TFAXRXWin::IOCSpinDownClick);
    row->addWidget(m_iocSpin);

    row->addSpacing(8);
    m_zoomLabel = new QLabel("Zoom:", m_toolRow);
    m_zoomLabel->setObjectName("ZoomLabel");
    row->addWidget(m_zoomLabel);
    m_zoom = new QComboBox(m_toolRow);
    m_zoom->setObjectName("zoom");
    m_zoom->setToolTip("Select Zoom factor");
    m_zoom->installEventFilter(discard);
    for (std::string_view z : fax::kZoomCaptions)
        m_zoom->addItem(QString::fromLatin1(z.data(), qsizetype(z.size())));
    connect(m_zoom, &QComboBox::activated, this, &TFAXRXWin::zoomChange);
    row->addWidget(m_zoom);

    row->addStretch(1);
    m_spectrumButton = tool(m_toolRow, "SpectrumButton", "Spectrum", "Toggle spectrum display ");
    m_spectrumButton->setCheckable(true);
    connect(m_spectrumButton, &QToolButton::clicked, this, &TFAXRXWin::SpectrumButtonClick);
    m_waterfallButton =
        tool(m_toolRow, "WaterfallButton", "Waterfall", "Toggle waterfall: click on a signal to see its offset");
    m_waterfallButton->setCheckable(true);
    // The waterfall button is shown only with a sound card, since the waterfall is fed from the
    // sound card's demodulator.
    m_waterfallButton->setVisible(m_station.interfaceType() == InterfaceSoundCard);
    connect(m_waterfallButton, &QToolButton::clicked, this, [this] {
        togglePictureWaterfall(m_waterfall, m_waterfallButton->isChecked(), m_host.devices().soundcard().demodulator(),
                               this);
    });
    m_toolbutton = tool(m_toolRow, "Toolbutton", "Tools", "Fax-Tools");
    m_toolbutton->setCheckable(true);
    connect(m_toolbutton, &QToolButton::clicked, this, &TFAXRXWin::ToolbuttonClick);
    m_openButton = tool(m_toolRow, "OpenButton", "Open", "Load a picture");
    m_openButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    connect(m_openButton, &QToolButton::clicked, this, &TFAXRXWin::OpenButtonClick);
    m_saveButton = tool(m_toolRow, "SaveButton", "Save", "Save received picture (if Autosave is off)");
    m_saveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(m_saveButton, &QToolButton::clicked, this, &TFAXRXWin::saveDialog);
    m_fullViewButton = tool(m_toolRow, "CaptionButton1", QString(), "Show only the picture");
    m_fullViewButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    m_fitButton = tool(m_toolRow, "CaptionButton2", QString(), "Fit the window to the zoom");
    m_fitButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
    connect(m_fitButton, &QToolButton::clicked, this, [this] { sizeToZoom(true); });
    for (QToolButton* b : {m_spectrumButton, m_toolbutton, m_openButton, m_saveButton})
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QWidget* w :
         {static_cast<QWidget*>(m_spectrumButton), static_cast<QWidget*>(m_waterfallButton),
          static_cast<QWidget*>(m_toolbutton), static_cast<QWidget*>(m_openButton), static_cast<QWidget*>(m_saveButton),
          static_cast<QWidget*>(m_fullViewButton), static_cast<QWidget*>(m_fitButton)})
        row->addWidget(w);
    layout->addWidget(m_toolRow);

    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName("ScrollBox");
    m_scrollBox->setBackgroundRole(QPalette::Dark);
    m_scrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_image = new FaxImage(*this);
    m_scrollBox->setWidget(m_image);
    layout->addWidget(m_scrollBox, 1);

    m_statusPanel = new QWidget(this);
    m_statusPanel->setObjectName("StatusBar1");
    auto* status = new QHBoxLayout(m_statusPanel);
    status->setContentsMargins(4, 1, 4, 1);
    m_modeDisp = new QLabel(m_statusPanel);
    m_modeDisp->setObjectName("ModeDisp");
    m_modeDisp->setFrameShape(QFrame::StyledPanel);
    m_modeDisp->setFrameShadow(QFrame::Sunken);
    m_modeDisp->setMinimumWidth(m_modeDisp->fontMetrics().horizontalAdvance(" wait for phase end") + 16);
    QFont bold = m_modeDisp->font();
    bold.setBold(true);
    m_modeDisp->setFont(bold);
    m_panel3 = new QLabel(m_statusPanel);
    m_panel3->setObjectName("Panel3");
    m_panel3->setFrameShape(QFrame::StyledPanel);
    m_panel3->setFrameShadow(QFrame::Sunken);
    m_foundDisp = new QLabel(m_statusPanel);
    m_foundDisp->setObjectName("FoundDisp");
    m_foundDisp->setFrameShape(QFrame::StyledPanel);
    m_foundDisp->setFrameShadow(QFrame::Sunken);
    m_foundDisp->setToolTip("What enhanced reception found: start signal, phase and slant");
    m_foundDisp->hide();
    m_storeRateButton = new QPushButton("Store rate", m_statusPanel);
    m_storeRateButton->setObjectName("StoreRateButton");
    m_storeRateButton->setToolTip("Correct the data rate by the measured slant, as the slant correction does");
    m_storeRateButton->hide();
    // Acts only when the last findings carried a rate error. It passes that error to
    // finishSlantCorrection as an accepted correction with no slant window, which is the same path
    // the slant window's OK takes.
    connect(m_storeRateButton, &QPushButton::clicked, this, [this] {
        if (m_measuredRateError)
            finishSlantCorrection(m_host, nullptr, true, float(*m_measuredRateError));
    });
    status->addWidget(m_modeDisp);
    status->addWidget(m_panel3, 1);
    status->addWidget(m_foundDisp);
    status->addWidget(m_storeRateButton);
    m_recording = std::make_unique<RecordingFeedback>(m_statusPanel, status);
    layout->addWidget(m_statusPanel);
    new FullViewToggle(m_fullViewButton, this, m_host.hostWindow(), m_statusPanel);

    // Timer1 drives reception at 200 ms but is started by the constructor only after the first
    // mode change. The scroll timer applies pending scroll requests once a second, so rows
    // arriving quickly do not move the view on every row.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName("Timer1");
    m_timer1->setInterval(200);
    connect(m_timer1, &QTimer::timeout, this, &TFAXRXWin::Timer1Timer);
    // Timer2 gets no interval and no timeout connection here.
    m_timer2 = new QTimer(this); // phasing time-out; the receiver counts it in its ticks
    m_timer2->setObjectName("Timer2");
    m_scrolltimer = new QTimer(this);
    m_scrolltimer->setObjectName("Scrolltimer");
    m_scrolltimer->setInterval(1000);
    connect(m_scrolltimer, &QTimer::timeout, this, &TFAXRXWin::ScrolltimerTimer);
    m_scrolltimer->start();
}

void TFAXRXWin::buildMenus()
{
    m_faxMenu = m_menuBar->addMenu("F&AX");
    m_faxMenu->setObjectName("FAX1");
    m_typeMenu = m_faxMenu->addMenu("&Type");
    m_typeMenu->setObjectName("Type1");
    m_typeGroup = new QActionGroup(this);
    fillTypeMenu();

    m_lpmMenu = m_faxMenu->addMenu("&LPM");
    m_lpmMenu->setObjectName("LPM1");
    m_lpmGroup = new QActionGroup(this);
    // Six entries, one per kLpmSteps index 0 to 5; lpmChanged looks the current LPM up among the
    // same six.
    for (int i = 0; i < 6; ++i) {
        QAction* a = m_lpmMenu->addAction(hexCaption(i, QString::number(fax::kLpmSteps[std::size_t(i)])));
        a->setCheckable(true);
        m_lpmGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
            // Timer1 is stopped around the change and restarted afterwards, which also restarts
            // its 200 ms period. Once closing has begun, it stays stopped.
            m_timer1->stop();
            m_fax->receiver().setLpm(fax::kLpmSteps[std::size_t(i)], false);
            if (!m_closing)
                m_timer1->start();
        });
    }
    // Filled anew for each mode in FAX_Transmission_ModeChange, since its two entries depend on
    // the mode's index of cooperation.
    m_iocMenu = m_faxMenu->addMenu("&IOC");
    m_iocMenu->setObjectName("IOC1");

    m_faxMenu->addSeparator();
    m_buttonGroup = new QActionGroup(this);
    m_run1 = m_faxMenu->addAction("&Run");
    m_run1->setObjectName("Run1");
    m_auto1 = m_faxMenu->addAction("&Auto");
    m_auto1->setObjectName("Auto1");
    m_stop1 = m_faxMenu->addAction("&Stop");
    m_stop1->setObjectName("Stop1");
    for (QAction* a : {m_run1, m_auto1, m_stop1}) {
        a->setCheckable(true);
        m_buttonGroup->addAction(a);
    }
    m_auto1->setChecked(true);
    // Each item presses its button if it is not down yet, then runs the button's handler.
    connect(m_run1, &QAction::triggered, this, [this] {
        m_startButton->setChecked(true);
        StartButtonClick();
    });
    connect(m_auto1, &QAction::triggered, this, [this] {
        m_autoButton->setChecked(true);
        AutoButtonClick();
    });
    connect(m_stop1, &QAction::triggered, this, [this] {
        m_stopButton->setChecked(true);
        StopButtonClick();
    });
    m_faxMenu->addSeparator();
    m_spectrum1 = m_faxMenu->addAction("S&pectrum");
    m_spectrum1->setObjectName("Spectrum1");
    m_spectrum1->setCheckable(true);
    // Mirrors the menu check onto the spectrum button, then runs the button handler, which reads
    // the button's state.
    connect(m_spectrum1, &QAction::triggered, this, [this](bool on) {
        m_spectrumButton->setChecked(on);
        SpectrumButtonClick();
    });
}

// The action index equals the row number, and FAX_Transmission_ModeChange relies on this when it
// checks actions().at(row). Unselectable rows are shown but disabled.
void TFAXRXWin::fillTypeMenu()
{
    for (std::size_t r = 0; r < fax::kFaxModeRows; ++r) {
        const auto rec = fax::readFaxModeRow(m_station.config, r);
        QAction* a = m_typeMenu->addAction(hexCaption(int(r), QString::fromStdString(std::string(rec.name.view()))));
        a->setCheckable(true);
        a->setEnabled(rec.selectable());
        m_typeGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, r] { FAX_Transmission_ModeChange(int(r)); });
    }
}

fax::FaxInput TFAXRXWin::faxInput() const
{
    // autoLpm stays unset while no tool window exists; clock synchronisation is always requested,
    // and per-picture saving and enhanced reception are left off or unset here.
    return {.soundcard = m_station.interfaceType() == InterfaceSoundCard,
            .ptc = m_station.interfaceType() == InterfacePtc2,
            .fourteenBit = m_host.devices().fourteenBitItems(),
            .autoLpm = m_tools ? std::optional<bool>(m_tools->autolpmButton()->isChecked()) : std::nullopt,
            .synchronizeClock = true,
            .saveEveryPicture = false,
            .enhanced = std::nullopt};
}

void TFAXRXWin::enableSaveButton()
{
    // Save is possible only with autosave off and no save running. Before the session exists
    // (m_fax null), only the autosave flag decides.
    m_saveButton->setEnabled(!m_station.config.flag(cfg::kFaxAutoSave) && (!m_fax || !m_fax->saving()));
}

void TFAXRXWin::FAX_Transmission_ModeChange(int row)
{
    // Out-of-range rows are ignored. Rows are 0 to kFaxModeRows - 1, matching the combo entries
    // and the Type menu actions.
    if (row < 0 || row >= int(fax::kFaxModeRows))
        return;
    const int previous = m_row;
    if (previous >= 0) {
        auto prev = fax::readFaxModeRow(m_station.config, std::size_t(previous));
        // The leaving row keeps its geometry only if it has been placed once. An unset windowLeft
        // marks a row whose window was never sized, and that row is sized from its zoom when it is
        // next chosen.
        if (prev.windowLeft != fax::kFaxWindowUnset) {
            prev.windowLeft = x();
            prev.windowTop = y();
            prev.windowWidth = width();
            prev.windowHeight = height();
            fax::writeFaxModeRow(m_station.config, std::size_t(previous), prev);
        }
    }
    m_timer1->stop();
    // An open spectrum is closed before the new mode is set up. It reopens further down when the
    // stored flag says it was open.
    if (m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
        m_spectrumButton->setChecked(false);
        m_spectrum1->setChecked(false);
    }
    auto rec = fax::readFaxModeRow(m_station.config, std::size_t(row));
    // An unselectable row puts the combo back and resumes ticking. At opening, when there is no
    // previous row, row 0 is taken instead. For example, an opening row 5 that cannot be selected
    // falls back to 0. If row 0 itself cannot be selected, nothing is selected and m_row stays -1.
    if (!rec.selectable()) {
        if (previous >= 0)
            m_modeCombo->setCurrentIndex(previous);
        if (!m_closing && !m_firstTick)
            m_timer1->start();
        if (previous >= 0 || row == 0)
            return;
        row = 0;
        rec = fax::readFaxModeRow(m_station.config, 0);
    }
    // Mode, menu and receive buttons stay disabled while the row is applied, so no second mode
    // change or button press can arrive midway.
    m_modeCombo->setEnabled(false);
    m_faxMenu->setEnabled(false);
    m_childMousePalette->setEnabled(false);

    m_row = row;
    fax::setCurrentFaxModeRow(m_station.config, std::uint8_t(row));
    m_typeGroup->actions().at(row)->setChecked(true);
    m_modeCombo->setCurrentIndex(row);

    // The volume slider is bound to the input-volume field of this row in the mode table: table
    // offset + row * record size + field offset.
    if (m_station.interfaceType() == InterfaceSoundCard)
        m_host.attachVolumeSlider(fax::kFaxModeTableOffset + std::size_t(row) * fax::kFaxModeRecordSize +
                                  fax::faxrow::kInputVolume);
    m_session->selectRow(rec, faxInput());
    // A null view has size 0x0, so the copy below always allocates a fresh image for the new
    // mode's picture.
    m_view = QImage();
    copyPictureToView();

    // IOC can only be switched when the mode has an alternative start frequency. The menu then
    // offers the full and the halved value, for example 576 and 288.
    m_iocSpin->setEnabled(rec.altStartHz != 0);
    m_iocMenu->setEnabled(rec.altStartHz != 0);
    m_iocMenu->clear();
    const int ioc = rec.indexOfCooperation;
    QAction* full = m_iocMenu->addAction(hexCaption(1, QString::number(ioc)));
    QAction* half = m_iocMenu->addAction(hexCaption(2, QString::number(ioc / 2)));
    connect(full, &QAction::triggered, this, [this] { m_fax->receiver().setIocHalving(false); });
    connect(half, &QAction::triggered, this, [this] { m_fax->receiver().setIocHalving(true); });
    lpmChanged(m_fax->receiver().lpm());
    iocChanged(m_fax->receiver().ioc());

    // First use of a row: the window is sized to the row's zoom and the resulting geometry is
    // stored. Otherwise the stored position is kept on screen and the stored size is restored when
    // both values are set.
    if (rec.windowLeft == fax::kFaxWindowUnset) {
        m_zoomIndex = fax::validZoomIndex(rec.zoomIndex);
        zoomChange(m_zoomIndex);
        sizeToZoom(true);
        rec.windowLeft = x();
        rec.windowTop = y();
        rec.windowWidth = width();
        rec.windowHeight = height();
        fax::writeFaxModeRow(m_station.config, std::size_t(row), rec);
    } else {
        move(keptOnScreen(QPoint(rec.windowLeft, rec.windowTop)));
        if (rec.windowWidth != fax::kFaxWindowUnset && rec.windowHeight != fax::kFaxWindowUnset)
            resize(rec.windowWidth, rec.windowHeight);
        m_zoomIndex = fax::validZoomIndex(rec.zoomIndex);
        zoomChange(m_zoomIndex);
    }

    m_tools->setSquelchVisible(rec.startStopMode == fax::StartStopSquelch);
    // Every mode change leaves the receiver in Auto, with the buttons and menu checks matching.
    pressButton(fax::FaxButton::Auto);
    m_modeCombo->setEnabled(true);
    m_faxMenu->setEnabled(true);
    m_childMousePalette->setEnabled(true);
    // During construction the constructor starts Timer1 itself, and the first tick clears
    // m_firstTick.
    if (!m_firstTick && !m_closing)
        m_timer1->start();
    if (m_station.config.flag(cfg::kFaxSpectrumOpen)) {
        m_spectrumButton->setChecked(true);
        SpectrumButtonClick();
    }
    enableSaveButton();
    setWindowTitle("FAX-RX Window - " + QString::fromStdString(std::string(rec.name.view())));
}

void TFAXRXWin::startingPoints()
{
    // Runs once, from the first tick. A scheduled event takes precedence over the 'T' switch: it
    // either starts transmitting its file or marks the reception as started by hand, so that the
    // end of a played file ends it.
    if (m_station.scheduledEvent) {
        const fax::FaxEventStart start = m_session->startEvent(m_station.latestSavedPicture);
        if (start.kind == fax::FaxEventStart::Kind::Transmission) {
            m_transmission->transmitFile(QString::fromStdString(start.file), FaxTransmission::Origin::Scheduler);
        } else if (start.kind == fax::FaxEventStart::Kind::Reception) {
            m_startedByHand = true; // the receiver itself goes on as Auto
            syncButtons();
        }
        return;
    }
    if (const auto t = m_host.switches().get('T')) {
        // The name keeps its case: file systems here tell the cases apart.
        m_transmission->transmitFile(QString::fromStdString(t->raw), FaxTransmission::Origin::CommandLine);
    }
}

void TFAXRXWin::setTransmitControlsEnabled(bool on)
{
    // Used around a transmission. The spin buttons are looked up by the object names given in
    // buildControls.
    m_modeCombo->setEnabled(on);
    m_faxMenu->setEnabled(on);
    m_childMousePalette->setEnabled(on);
    for (const char* name : {"SpinButton1Down", "SpinButton1Up", "IOCSpin"})
        if (auto* b = findChild<QToolButton*>(name))
            b->setEnabled(on);
}

void TFAXRXWin::Timer1Timer()
{
    // m_busy keeps a tick from starting while another one is still running, for example when a
    // dialog inside it processes events.
    if (m_busy || m_closing)
        return;
    // The first tick restores the combo and zoom now that the window's real geometry exists, and
    // then runs startingPoints. A transmission started there replaces reception on this tick.
    if (m_firstTick) {
        m_firstTick = false;
        m_modeCombo->setCurrentIndex(m_row);
        zoomChange(m_zoomIndex);
        startingPoints();
        if (m_transmission->running() || m_closing)
            return;
    }
    if (m_station.flags.currentOperatingMode == ModeOff || m_station.modalPause > 0)
        return;
    // Stopping Timer1 during the tick and starting it again afterwards makes the 200 ms count from
    // the end of the tick, so slow ticks never pile up.
    m_timer1->stop();
    m_busy = true;
    const bool filePlaying = playbackRunning(); // before the tick: then it reads the file's last items
    const int playbacks = m_host.devices().wavePlaybacksStarted();
    m_session->tick();
    // A picture started by hand has no stop tone to end it: the end of the file ends it as Stop
    // would, before the live input that resumes behind the file adds lines of noise to it.
    if (m_fax->receiver().state() == fax::ReceptionState::Waiting)
        m_startedByHand = false;
    // The end of the file is seen as playing on the previous tick and not playing now; only a
    // reception started by hand is then stopped.
    if (m_filePlaying && !filePlaying && m_startedByHand)
        StopButtonClick();
    m_filePlaying = filePlaying;
    m_recording->tick(m_session->findings(), filePlaying, playbacks);
    enableSaveButton();
    if (m_spectrum)
        m_spectrum->reportSyncPosition(255);
    m_busy = false;
    if (!m_closing)
        m_timer1->start();
}

void TFAXRXWin::Timer2Timer()
{
    if (m_station.modalPause > 0)
        return;
    // The receiver may change its own button on this tick, so the button display is synchronised
    // afterwards.
    m_fax->receiver().timer2Timer();
    syncButtons();
}

void TFAXRXWin::pressButton(fax::FaxButton b)
{
    // Sets only the receiver's button. Unlike the click handlers, it runs none of the station's
    // start, auto or stop actions.
    m_fax->receiver().setButton(b);
    syncButtons();
}

void TFAXRXWin::syncButtons()
{
    // Mirrors the receiver's button onto both the tool buttons and the menu actions. Checking one
    // member of an exclusive group unchecks the others.
    switch (m_fax->receiver().button()) {
    case fax::FaxButton::Start:
        m_startButton->setChecked(true);
        m_run1->setChecked(true);
        break;
    case fax::FaxButton::Auto:
        m_autoButton->setChecked(true);
        m_auto1->setChecked(true);
        break;
    case fax::FaxButton::Stop:
        m_stopButton->setChecked(true);
        m_stop1->setChecked(true);
        break;
    }
}

void TFAXRXWin::StartButtonClick()
{
    // The button is set on the receiver before the station's start action runs.
    m_fax->receiver().setButton(fax::FaxButton::Start);
    m_fax->startButton();
    m_startedByHand = true; // the receiver itself goes on as Auto
    syncButtons();
}

void TFAXRXWin::AutoButtonClick()
{
    m_fax->receiver().setButton(fax::FaxButton::Auto);
    m_fax->autoButton();
    syncButtons();
}

void TFAXRXWin::StopButtonClick()
{
    m_startedByHand = false;
    m_fax->receiver().setButton(fax::FaxButton::Stop);
    // The question is asked only when the station says stopping would offer the picture for
    // saving; otherwise stopButton gets false.
    const bool save =
        m_fax->stopAsksToSave() && m_host.dialogs().keepQuestion(this, "Confirm", "Save received picture?");
    m_fax->stopButton(save);
    syncButtons();
}

void TFAXRXWin::SpinButton1DownClick()
{
    m_timer1->stop();
    // Timer1 is paused around the step the same way as for the LPM menu entries.
    m_fax->receiver().stepLpm(false);
    if (!m_closing)
        m_timer1->start();
}

void TFAXRXWin::SpinButton1UpClick()
{
    m_timer1->stop();
    m_fax->receiver().stepLpm(true);
    if (!m_closing)
        m_timer1->start();
}

void TFAXRXWin::IOCSpinDownClick()
{
    // Toggles between the full and the halved index of cooperation.
    m_fax->receiver().setIocHalving(!m_fax->receiver().iocHalving());
}

void TFAXRXWin::SpectrumButtonClick()
{
    // Opens or closes the spectrum to match the button. The stored flag lets the next mode change
    // or window opening reopen it.
    const bool on = m_spectrumButton->isChecked();
    if (on && !m_spectrum) {
        m_spectrum = new TSpectrum(m_station, TSpectrum::Kind::FaxHistogram, m_station.interfaceType() == InterfacePtc2,
                                   true, this);
        m_spectrum->show();
    } else if (!on && m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
    }
    m_spectrum1->setChecked(on);
    m_station.config.setFlag(cfg::kFaxSpectrumOpen, on);
}

void TFAXRXWin::ToolbuttonClick()
{
    const bool on = m_toolbutton->isChecked();
    m_tools->setVisible(on);
    m_station.config.setFlag(cfg::kFaxToolsVisible, on);
}

void TFAXRXWin::zoomChange(int index)
{
    // The index is clamped by validZoomIndex and stored in the current row when it differs, so
    // m_row must name a row here. The factor depends on the picture width and the primary screen
    // width, with 1280 used when there is no screen.
    index = fax::validZoomIndex(index);
    const bool changed = index != m_zoomIndex;
    m_zoomIndex = index;
    auto rec = fax::readFaxModeRow(m_station.config, std::size_t(m_row));
    if (rec.zoomIndex != index) {
        rec.zoomIndex = std::uint8_t(index);
        fax::writeFaxModeRow(m_station.config, std::size_t(m_row), rec);
    }
    const int screenWidth =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().width() : 1280;
    const auto& pic = m_fax->receiver().picture();
    // A factor of zero or less falls back to 1, the same guard that paintEvent keeps.
    m_z = fax::zoomFactor(index, pic.width(), screenWidth);
    if (m_z <= 0)
        m_z = 1.0f;
    m_fitMode = index == 0;
    m_zoom->setCurrentIndex(index);
    // The image widget takes the scroll range of the scaled picture, so the scroll area's bars
    // cover the whole picture.
    m_image->resize(fax::scrollRange(pic.width(), m_z), fax::scrollRange(pic.height(), m_z));
    if (changed)
        sizeToZoom(true);
    m_image->update();
    // Index 0 is fit mode. The zoom combo is hidden, and a zoom window is opened whose choice
    // comes back into this method.
    if (index == 0) {
        m_zoomLabel->hide();
        m_zoom->hide();
        if (!m_zoomWin) {
            m_zoomWin = new TZoomwindow(this);
            connect(m_zoomWin, &TZoomwindow::zoomChosen, this, &TFAXRXWin::zoomChange);
            m_zoomWin->show();
        }
    } else {
        m_zoomLabel->show();
        m_zoom->show();
        if (m_zoomWin)
            m_zoomWin->close();
    }
}

// Fit mode takes the whole available screen area when the zoom changed. Otherwise the window
// height is the scaled picture plus the menu, tool row and status bar, capped at the room below
// the host window; when it is capped, 20 pixels are added to the width for the vertical scroll
// bar. For example, 1810x1200 at z = 2 gives a 905x600 image, and with 90 pixels of chrome and 700
// pixels of room the height is 690. Nothing moves unless zoomChanged is true.
void TFAXRXWin::sizeToZoom(bool zoomChanged)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect g = screen->availableGeometry();
    const int mainHeight = m_host.hostWindow()->frameGeometry().height();
    if (m_fitMode) {
        if (zoomChanged)
            setGeometry(g);
        raise();
        return;
    }
    const auto& pic = m_fax->receiver().picture();
    const int frameW = frameGeometry().width() - width() + 4;
    const int imageW = int(std::lround(pic.width() / m_z));
    const int imageH = int(std::lround(pic.height() / m_z));
    const int chrome = m_menuBar->sizeHint().height() + m_toolRow->sizeHint().height() +
                       (m_statusPanel->isVisible() ? m_statusPanel->sizeHint().height() : 0) + 4;
    const int roomH = g.height() - mainHeight - (frameGeometry().height() - height());
    int h = imageH + chrome;
    const bool fitsInHeight = h <= roomH;
    if (!fitsInHeight)
        h = roomH;
    int w = imageW + frameW + (fitsInHeight ? 0 : 20);
    if (w > g.width())
        w = g.width() - (frameGeometry().width() - width());
    // The window is never narrower than the tool row needs.
    w = std::max(w, m_toolRow->sizeHint().width());
    if (zoomChanged) {
        resize(w, h);
        // The window is placed at the left edge, just below the host window.
        move(g.left(), g.top() + mainHeight);
    }
    m_image->update();
}

void TFAXRXWin::ScrolltimerTimer()
{
    // Pending scroll requests wait during a modal pause and are applied at most once a second.
    if (m_station.modalPause > 0 || !m_scrollRequest)
        return;
    m_scrollBox->verticalScrollBar()->setValue(*m_scrollRequest);
    m_scrollRequest.reset();
}

void TFAXRXWin::copyPictureToView()
{
    const auto& pic = m_fax->receiver().picture();
    // A size change reallocates the indexed view and resizes the image widget. The colour table
    // and every row are copied each time, byte for byte, one byte per pixel and width bytes per
    // row.
    if (m_view.width() != pic.width() || m_view.height() != pic.height()) {
        m_view = QImage(pic.width(), pic.height(), QImage::Format_Indexed8);
        m_image->resize(fax::scrollRange(pic.width(), m_z), fax::scrollRange(pic.height(), m_z));
    }
    m_view.setColorTable(colourTable(pic));
    for (int r = 0; r < pic.height(); ++r)
        std::memcpy(m_view.scanLine(r), pic.row(r), std::size_t(pic.width()));
    m_image->update();
}

QWidget* TFAXRXWin::image() const
{
    return m_image;
}

// --- receiver host ----------------------------------------------------------------------------

void TFAXRXWin::stateChanged(fax::ReceptionState s)
{
    // The status colour word holds red in its low byte, green in the next byte and blue in the
    // third.
    const std::string_view text = fax::receptionStatusText(s);
    const std::uint32_t c = fax::receptionStatusColour(s);
    m_modeDisp->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    m_modeDisp->setStyleSheet(
        QString("QLabel { color: rgb(%1,%2,%3); }").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
}

void TFAXRXWin::headerTextChanged(const std::string& text)
{
    m_panel3->setText(QString::fromLatin1(text.c_str()));
}

void TFAXRXWin::findingsChanged(const fax::EnhancedFaxFindings& f)
{
    // The findings display appears with the first findings. The rate error is kept so that Store
    // rate can use it and is shown only while there is one.
    m_foundDisp->setText(QString::fromStdString(fax::findingsSummary(f)));
    m_foundDisp->show();
    m_measuredRateError = f.rateError;
    m_storeRateButton->setVisible(f.rateError.has_value());
}

void TFAXRXWin::iocChanged(int ioc)
{
    m_iocDisp->setText(QString::number(ioc));
}

void TFAXRXWin::lpmChanged(int lpm)
{
    m_lpmDisp->setText(QString::number(lpm));
    const auto actions = m_lpmGroup->actions();
    // An LPM that is not one of the six steps leaves index 0, which checks the first entry.
    int index = 0;
    for (int i = 0; i < 6; ++i)
        if (fax::kLpmSteps[std::size_t(i)] == lpm)
            index = i;
    actions.at(index)->setChecked(true);
}

void TFAXRXWin::squelchValue(int v)
{
    if (m_tools)
        m_tools->setSquelchValue(v);
}

void TFAXRXWin::slantButtonEnabled(bool on)
{
    // The slant button stays disabled while a measurement or a slant window is open, whatever the
    // receiver allows.
    if (m_tools)
        m_tools->slantbutton()->setEnabled(on && !m_slantMeasuring && !m_slantWin);
}

void TFAXRXWin::shiftingAllowedChanged(bool on)
{
    m_shifting = on;
    updateCursor();
}

void TFAXRXWin::updateCursor()
{
    // Measuring takes precedence over shifting, so the crosshair shows even where shifting is
    // allowed.
    if (m_slantMeasuring)
        m_image->setCursor(Qt::CrossCursor);
    else if (m_shifting)
        m_image->setCursor(Qt::SplitHCursor);
    else
        m_image->unsetCursor();
}

void TFAXRXWin::scrollToStartEdge()
{
    // Scrolls at once rather than through the scroll timer. The request is cleared so the timer
    // does not repeat it.
    m_scrollRequest = fax::startEdgeScroll(m_fax->receiver().mode().bottomToTop != 0);
    m_scrollBox->verticalScrollBar()->setValue(*m_scrollRequest);
    m_scrollRequest.reset();
}

void TFAXRXWin::rowStored(int row, int lineCountBefore)
{
    const auto& pic = m_fax->receiver().picture();
    // A picture whose size changed is copied whole, and that copy paints it.
    if (m_view.width() != pic.width() || m_view.height() != pic.height()) {
        copyPictureToView();
        return;
    }
    if (row < 0 || row >= pic.height())
        return;
    // Only the stored row is copied. bandForRow decides which widget band to repaint and whether
    // to scroll. The scroll is only requested and waits for the scroll timer, while the band is
    // widened by 2 pixels each way before repainting.
    std::memcpy(m_view.scanLine(row), pic.row(row), std::size_t(pic.width()));
    const auto* bar = m_scrollBox->verticalScrollBar();
    const fax::BandUpdate u = fax::bandForRow(row, m_z, m_fax->receiver().mode().bottomToTop != 0, pic.width(),
                                              lineCountBefore, bar->value(), m_scrollBox->viewport()->height());
    if (u.scroll)
        m_scrollRequest = u.scrollTarget;
    if (u.draw)
        m_image->update(QRect(QPoint(u.band.left, u.band.top), QPoint(u.band.right, u.band.bottom))
                            .normalized()
                            .adjusted(0, -2, 0, 2));
}

void TFAXRXWin::pictureCleared()
{
    copyPictureToView();
}

void TFAXRXWin::paletteChanged()
{
    // Called while the station is still being built, before there is a view to colour.
    if (!m_fax || m_view.isNull())
        return;
    const auto& pic = m_fax->receiver().picture();
    // Only the colour table changes; the pixel rows stay as they are.
    m_view.setColorTable(colourTable(pic));
    m_image->update();
}

void TFAXRXWin::OpenButtonClick()
{
    // The button stays disabled until the picture window signals exited. The picture window is
    // created once and shown again on later clicks.
    m_openButton->setEnabled(false);
    if (!m_openPics) {
        TFAXOpenPics::Setup setup;
        setup.owner = TFAXOpenPics::Owner::FaxRxWindow;
        setup.startFolder = m_fax->modePictureFolder();
        setup.defaultFolder = setup.startFolder;
        // Pictures received later go where the user last looked at them.
        setup.folderInUse = [this](const std::filesystem::path& folder) {
            if (m_fax)
                m_fax->setModePictureFolder(folder);
        };
        setup.openPicture = [this](const QString& file) -> QWidget* { return TFAXBild::open(m_host, file); };
        setup.movieParent = m_host.hostWindow();
        m_openPics = new TFAXOpenPics(m_station, m_host.dialogs(), setup, this);
        connect(m_openPics, &TFAXOpenPics::exited, this, [this] { m_openButton->setEnabled(true); });
    }
    m_openPics->show();
    m_openPics->raise();
}

void TFAXRXWin::movieAppending(const std::filesystem::path& movie)
{
    // Acts only when the current movie window shows the movie about to be extended. That window is
    // closed, with its geometry and playback rate remembered, and movieAppended reopens it with
    // the same placement.
    TFAXMovie* w = TFAXMovie::current();
    if (!w || !fax::sameMovieFile(w->fileName().toStdString(), movie))
        return;
    m_reopenMovie = TFAXMovie::Placement{w->geometry(), w->playbackRate(), std::nullopt};
    w->close();
    delete w;
}

void TFAXRXWin::movieAppended(const std::filesystem::path& movie, bool)
{
    if (!m_reopenMovie)
        return;
    const TFAXMovie::Placement placement = *m_reopenMovie;
    m_reopenMovie.reset();
    TFAXMovie::open(m_station, m_host.dialogs(), QString::fromStdString(movie.string()), m_host.hostWindow(),
                    placement);
}

void TFAXRXWin::automovieChanged(bool on, const std::string& formatCode)
{
    Q_EMIT automovieLabelChanged(on ? QString::fromStdString(formatCode) : QString());
}

void TFAXRXWin::saveFinished(const fax::FaxSaveResult& result, const fax::FinishedPicture&)
{
    // A written file becomes the station's latest saved picture, which startEvent receives on
    // scheduled events. A save that was attempted but failed is logged.
    if (result.written) {
        m_station.latestSavedPicture = result.file.string();
        Q_EMIT pictureSaved(QString::fromStdString(result.file.string()));
    } else if (result.saving)
        m_station.log->error("+++ picture could not be written: " + result.file.string());
    enableSaveButton();
}

void TFAXRXWin::commandStarted(const pictures::ExternalCommand& command, bool ok)
{
    if (!ok)
        m_station.log->error("+++ command after reception could not be started: " + command.program);
}

void TFAXRXWin::saveDialog()
{
    auto& rx = m_fax->receiver();
    // Nothing happens before the first line arrives or while a save is running.
    if (rx.lineCount() <= 0 || m_fax->saving())
        return;
    const auto proposal = fax::saveDialogProposal(m_station.folderField(StationFolder::FaxLastReceived),
                                                  rx.mode().name.view(), rx.pictureStartTime());
    QString file;
    {
        // The modal pause holds for the dialog's lifetime, so Timer1 and the scroll timer skip
        // their work until the dialog returns.
        ModalPause pause(m_station);
        m_saveButton->setEnabled(false);
        file = m_host.dialogs().saveFileName(this, "Save picture...", QString::fromStdString(proposal.string()),
                                             QString::fromStdString(fax::saveDialogFilter()));
    }
    if (!file.isEmpty()) {
        std::filesystem::path chosen = file.toStdString();
        // A name without an extension gets the one of the configured fax file type, for example
        // "chart" becomes "chart." plus that extension.
        if (!chosen.has_extension())
            chosen += "." + std::string(fax::faxFileExtension(m_station.config.i32(cfg::kFaxFileType)));
        if (m_fax->saveAs(chosen))
            m_recording->saved(QString::fromStdString(chosen.string()));
    }
    enableSaveButton();
}

// --- mouse work on the picture ----------------------------------------------------------------

void TFAXRXWin::imageDoubleClick(QPoint pos)
{
    if (!m_shifting || m_slantMeasuring)
        return;
    // Widget x is mapped to picture columns by the zoom and rounded half to even. For example, x =
    // 101 at z = 1.5 is 151.5, which becomes 152.
    const int x = int(roundHalfEven(double(pos.x()) * m_z));
    m_fax->receiver().shiftPicture(x);
    copyPictureToView();
}

void TFAXRXWin::SlantbuttonClick()
{
    // Only one slant window at a time. Measuring starts with the crosshair cursor, and the tool
    // window's slant button stays disabled until the measurement ends.
    if (m_slantWin)
        return;
    m_slantMeasuring = true;
    m_slantFirstTaken = false;
    updateCursor();
    m_slantWin = new TSlantwindow(m_station.config.i32(cfg::kHelpLanguage) == 1, m_host.hostWindow());
    connect(m_slantWin, &TSlantwindow::okClicked, this, [this](float s) { finishSlant(true, s); });
    connect(m_slantWin, &TSlantwindow::abortClicked, this, [this] { finishSlant(false, 0.0f); });
    m_slantWin->show();
    m_tools->slantbutton()->setEnabled(false);
}

void TFAXRXWin::imageMousePress(QPoint pos)
{
    if (!m_slantMeasuring)
        return;
    // The first click anchors the line. The second click converts both points to picture
    // coordinates with the zoom and computes the slant for the mode's scan directions, then ends
    // measuring. The slant window shows the value until OK or Abort.
    if (!m_slantFirstTaken) {
        m_slantFirstTaken = true;
        m_slantFirst = pos;
        m_slantEnd = pos;
        return;
    }
    const auto& mode = m_fax->receiver().mode();
    const fax::PicturePoint a{int(roundHalfEven(m_slantFirst.x() * double(m_z))),
                              int(roundHalfEven(m_slantFirst.y() * double(m_z)))};
    const fax::PicturePoint b{int(roundHalfEven(pos.x() * double(m_z))), int(roundHalfEven(pos.y() * double(m_z)))};
    const float s = fax::slantValue(a, b, m_fax->receiver().samplesPerPixel(), m_fax->receiver().samplesPerLine(),
                                    mode.rightToLeft != 0, mode.bottomToTop != 0);
    m_slantFirstTaken = false;
    m_slantMeasuring = false;
    updateCursor();
    m_image->update();
    if (m_slantWin)
        m_slantWin->setSlant(s);
}

void TFAXRXWin::imageMouseMove(QPoint pos)
{
    if (!m_slantMeasuring || !m_slantFirstTaken)
        return;
    // The repainted area covers both the old and the new line, widened by 2 pixels, so the XOR
    // line leaves no trace behind.
    const QRect dirty = QRect(m_slantFirst, m_slantEnd).normalized().united(QRect(m_slantFirst, pos).normalized());
    m_slantEnd = pos;
    m_image->update(dirty.adjusted(-2, -2, 2, 2));
}

void TFAXRXWin::finishSlant(bool ok, float slant)
{
    // Measuring ends before the correction is finished, whether it was accepted or aborted.
    m_slantMeasuring = false;
    finishSlantCorrection(m_host, m_slantWin, ok, slant);
}

// --- wave files ---------------------------------------------------------------------------------

void TFAXRXWin::decodeWaveFile()
{
    // kWaveNeedsSoundcard is passed to decodeWaveFileInto along with the host and this window.
    decodeWaveFileInto(m_host, this, kWaveNeedsSoundcard);
}

void TFAXRXWin::abortPlayback()
{
    m_host.devices().abortWavePlayback();
}

bool TFAXRXWin::playbackRunning() const
{
    return m_host.devices().wavePlaybackRunning();
}

void TFAXRXWin::arrangeHook()
{
    // Places the window at the left edge, just below the host window, as sizeToZoom does.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().left(),
             s->availableGeometry().top() + m_host.hostWindow()->frameGeometry().height());
}

// --- closing ------------------------------------------------------------------------------------

bool TFAXRXWin::suspendForConfiguration()
{
    // A picture or a transmission under way ends with the window as it always did: the picture
    // is offered for saving.
    if (m_closing || m_row < 0 || m_transmission->running() ||
        m_fax->receiver().state() != fax::ReceptionState::Waiting)
        return false;
    // Reached only while waiting with no transmission. The row is copied so that resume can tell
    // whether the configuration changed it.
    m_timer1->stop();
    m_rowBeforeConfiguration = fax::readFaxModeRow(m_station.config, std::size_t(m_row));
    m_session->suspend();
    return true;
}

void TFAXRXWin::resumeWithConfiguration()
{
    // An unchanged row whose session resumes simply goes on ticking. Otherwise the row is selected
    // anew, with m_row set to -1 first so its old geometry is not written back over the edited
    // row.
    const auto rec = fax::readFaxModeRow(m_station.config, std::size_t(m_row));
    // An edited row is selected anew, as choosing it does.
    if (rec == m_rowBeforeConfiguration && m_session->resume(rec, faxInput())) {
        enableSaveButton();
        m_timer1->start();
        return;
    }
    const int row = m_row;
    m_row = -1;
    FAX_Transmission_ModeChange(row);
}

void TFAXRXWin::closeWindow()
{
    // A transmission stops at once; the interface is switched off below.
    m_transmission->windowClosing();
    delete m_transmission;
    m_transmission = nullptr;
    m_timer1->stop();
    m_scrolltimer->stop();
    m_session->close([this] { return m_host.dialogs().keepQuestion(this, "Confirm", "Save received picture?"); });

    if (m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
    }
    delete m_waterfall;
    if (m_zoomWin)
        m_zoomWin->close();
    if (m_tools) {
        m_tools->FormCloseQuery();
        m_tools->hide();
    }
    if (m_slantWin)
        m_slantWin->close();
    if (m_openPics)
        m_openPics->close();
    // Writes the movie format list back to the configuration as movieFormatList reads it.
    fax::storeMovieFormatList(m_station.config, fax::movieFormatList(m_station.config));

    // The current row keeps the window's last position and size, so reopening in this mode
    // restores them.
    auto rec = fax::readFaxModeRow(m_station.config, std::size_t(m_row));
    rec.windowLeft = x();
    rec.windowTop = y();
    rec.windowWidth = width();
    rec.windowHeight = height();
    fax::writeFaxModeRow(m_station.config, std::size_t(m_row), rec);
    // The receive buttons live in the host's tool area, so they are deleted here rather than with
    // this window.
    delete m_childMousePalette;
    m_childMousePalette = nullptr;
}

} // namespace tellur::ui
