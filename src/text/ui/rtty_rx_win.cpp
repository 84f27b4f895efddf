/*
 * Provides the Qt RTTY/NAVTEX receive window, which drives a text::TextSession and mirrors its
 * output. The constructor builds a tool bar hosted in the main window's tool area, the text pane,
 * a status bar and menus, then creates the session and selects the opening row through
 * RTTY_Transmission_ModeChange, which also starts Timer1. Timer1 fires every 25 ms and ticks the
 * session, which calls textShown with new text. Timer2 fires every 100 ms and runs the scroll-back
 * countdown that holds the display while the user reads older text. Saving runs on a worker thread
 * whose completion is posted back to the GUI thread. The configuration stores the window geometry,
 * and closeWindow undoes the setup in a fixed order.
 */
#include "text/ui/rtty_rx_win.h"

#include "core/command_switches.h"
#include "core/operating_mode.h"
#include "settings/text_window_fields.h"
#include "signal/serial_watchdog.h"
#include "signal/ui/spectrum_win.h"
#include "text/ui/rtty_text.h"
#include "ui/dialogs.h"
#include "ui/key_swallower.h"
#include "ui/receive_window_host.h"
#include "ui/station_context.h"
#include "ui/station_devices.h"
#include "ui/station_receive_devices.h"
#include "ui/wave_decoding.h"
#include "ui/window_place.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace tellur::ui {

namespace {

QToolButton* tool(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    // Every tool button is auto-raised and named, so the host can find it by object name.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

void setCaptionColour(QToolButton* b, const char* colour)
{
    // Replaces the button's whole style sheet, so each call keeps only the latest caption colour.
    b->setStyleSheet(QString("QToolButton { color: %1; }").arg(colour));
}

} // namespace

TextWriterThread::TextWriterThread(std::function<bool()> job, QObject* context, std::function<void(bool)> done)
{
    // The job runs on its own std::jthread. The result goes back through a queued invokeMethod, so
    // done always runs on the context object's thread and never on the worker.
    m_thread = std::jthread([this, job = std::move(job), context, done = std::move(done)] {
        const bool ok = job();
        // Set after the job returns, before done is queued, so a reader sees true only once the
        // file work is over.
        m_finished = true;
        QMetaObject::invokeMethod(
            context, [done, ok] { done(ok); }, Qt::QueuedConnection);
    });
}

// Destroying the std::jthread joins it, so the destructor waits for a job that is still running.
TextWriterThread::~TextWriterThread() = default;

Tsavedialogthread::Tsavedialogthread(QString file, QStringList lines, QObject* context, std::function<void(bool)> done)
    : TextWriterThread(
          [file = std::move(file), lines = std::move(lines)] {
              QFile f(file);
              // Truncate replaces any existing file. The Text flag lets Qt convert each '\n' to
              // the platform line ending.
              if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                  return false;
              QTextStream out(&f);
              for (const QString& l : lines)
                  out << l << '\n';
              out.flush();
              // The result reflects the stream status after the final flush. An open failure
              // returns false before anything is written.
              return out.status() == QTextStream::Ok;
          },
          context, std::move(done))
{
}

bool printTextDocument(QPrinter& printer, const QString& jobTitle, const QString& heading, const QStringList& lines)
{
    printer.setDocName(jobTitle);
    QTextDocument doc;
    doc.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Prints the heading, a blank line, then the lines in the system fixed-width font.
    doc.setPlainText(heading + "\n\n" + lines.join('\n'));
    doc.print(&printer);
    // Reports failure only when the printer ends up in its Error state after printing.
    return printer.printerState() != QPrinter::Error;
}

// The text pane: a left-button drag counts as leaving the bottom.
class RxPane : public QPlainTextEdit {
public:
    // m_dragging refers to the window's own flag, so atBottom sees a drag while it is happening.
    explicit RxPane(QWidget* parent, bool& dragging) : QPlainTextEdit(parent), m_dragging(dragging) {}

protected:
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // The flag is true only while the left button is the sole button held. Release clears it
        // below.
        m_dragging = e->buttons() == Qt::LeftButton;
        QPlainTextEdit::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        m_dragging = false;
        QPlainTextEdit::mouseReleaseEvent(e);
    }

private:
    bool& m_dragging;
};

// Panel3: a click ends scroll-back.
class ClickLabel : public QLabel {
public:
    ClickLabel(QWidget* parent, std::function<void()> click) : QLabel(parent), m_click(std::move(click)) {}

protected:
    // Any press on the panel, with any button, runs the callback.
    void mousePressEvent(QMouseEvent*) override { m_click(); }

private:
    std::function<void()> m_click;
};

TRTTYRXWin::TRTTYRXWin(ReceiveWindowHost& host) : ReceiveWindow(host)
{
    setObjectName("TRTTYRXWin");
    setWindowTitle("RTTY-RX-Window");
    // Kept as a member function object, so the print dialog can be replaced without touching
    // PrintClick.
    m_printDialog = [this](QPrinter& p) {
        QPrintDialog d(&p, this);
        return d.exec() == QDialog::Accepted;
    };
    buildControls();
    buildMenus();

    // Only the soundcard interface sets up keying release, the level histogram and the volume
    // slider link.
    if (m_station.interfaceType() == InterfaceSoundCard) {
        // A transmitter keyed through the interface's port is released.
        m_host.devices().serial().transmit().keying(false);
        // The RTTY demodulator keeps the level statistics the spectrum window shows.
        m_host.devices().soundcard().demodulator().attachLevelHistogram(&m_station.histogram);
        // The volume slider belongs to the host window and may be absent, so each use checks for
        // null.
        if (QSlider* slider = volumeSlider())
            connect(slider, &QSlider::valueChanged, this,
                    [this](int v) { m_station.config.setI32(cfg::kRttyInputVolume, v); });
    }
    m_devices = std::make_unique<StationReceiveDevices>(m_station, m_host.devices());
    m_session = std::make_unique<text::TextSession>(
        m_station.config, text::textStationSettings(m_station.config, m_station.folder), *m_devices, *m_station.clock,
        *m_station.log, static_cast<text::TextSessionListener&>(*this), &m_station.scheduledEvent);
    std::optional<std::string> switchS;
    if (auto s = m_host.switches().get('S'))
        switchS = s->value;
    // The opening row comes from the configuration, any scheduled event, and the value of command
    // switch 'S' when it is given.
    const int row = int(text::openingTextRow(m_station.config, m_station.scheduledEvent, switchS));
    // A non-empty string from open() is only shown as a warning; the window still selects its row
    // and opens.
    const std::string storeError = m_session->open(std::size_t(row));
    if (!storeError.empty())
        m_host.dialogs().warning(this, "Tellur32", QString::fromStdString(storeError));
    // Selecting the row here also starts Timer1, so no tick runs before the session is open.
    RTTY_Transmission_ModeChange(row);
    show();
}

TRTTYRXWin::~TRTTYRXWin()
{
    FormCloseQuery();
}

bool TRTTYRXWin::ptc() const
{
    return m_station.interfaceType() == InterfacePtc2;
}

QSlider* TRTTYRXWin::volumeSlider() const
{
    // Looks the slider up by object name in the host window each time and returns null when it is
    // not there.
    return m_host.hostWindow()->findChild<QSlider*>("Volumeregler");
}

void TRTTYRXWin::buildControls()
{
    QVBoxLayout* layout = frameWithMenuBar();

    // The tool bar lives in the main window's tool area while this window is open.
    m_toolBar = new QWidget;
    m_toolBar->setObjectName("ToolBar1");
    auto* row = new QHBoxLayout(m_toolBar);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(3);
    // Used as an event filter on the mode combo box below.
    auto* discard = new KeySwallower(this);

    m_modeCombo = new QComboBox(m_toolBar);
    m_modeCombo->setObjectName("RTTY_Transmission_Mode");
    m_modeCombo->setToolTip("Select RTTY-mode");
    m_modeCombo->installEventFilter(discard);
    // Combo index equals mode row number, which is what activated() passes to
    // RTTY_Transmission_ModeChange.
    for (std::size_t r = 0; r < text::kRttyModeRows; ++r)
        m_modeCombo->addItem(
            QString::fromStdString(std::string(text::readRttyModeRow(m_station.config, r).name.view())));
    connect(m_modeCombo, &QComboBox::activated, this, &TRTTYRXWin::RTTY_Transmission_ModeChange);
    row->addWidget(m_modeCombo);

    m_centerEdit = new QSpinBox(m_toolBar);
    m_centerEdit->setObjectName("Centerfreqedit");
    m_centerEdit->setToolTip("Set demodulator center frequency");
    // Centre frequency is limited to 600 to 2900 Hz. tuneTo reads the value back, so a waterfall
    // click outside this range is clamped.
    m_centerEdit->setRange(600, 2900);
    m_centerEdit->setSingleStep(10);
    connect(m_centerEdit, &QSpinBox::editingFinished, this, [this] {
        // editingFinished also fires on focus loss, so the comparison avoids retuning when nothing
        // changed.
        if (m_centerEdit->value() != m_session->tuning().centerHz)
            tuneTo(m_centerEdit->value());
    });
    row->addWidget(m_centerEdit);

    // Each pair is a read-only edit sized for five digits, plus up and down arrows that call the
    // given step member with the direction.
    auto spinPair = [&](const char* editName, const char* spinName, const QString& hint, QLineEdit*& edit,
                        void (TRTTYRXWin::*step)(bool)) {
        edit = new QLineEdit(m_toolBar);
        edit->setObjectName(editName);
        edit->setToolTip(hint);
        edit->setReadOnly(true);
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("88888") + 10);
        row->addWidget(edit);
        auto* spin = new QWidget(m_toolBar);
        spin->setObjectName(spinName);
        auto* v = new QVBoxLayout(spin);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        for (bool up : {true, false}) {
            auto* b = tool(spin, up ? "Up" : "Down", QString(), hint);
            b->setObjectName(QString(spinName) + (up ? "Up" : "Down"));
            b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
            b->setFixedSize(16, 11);
            connect(b, &QToolButton::clicked, this, [this, step, up] { (this->*step)(up); });
            v->addWidget(b);
            // m_spins collects all four arrow buttons so showTuning can disable them together for
            // FEC.
            m_spins << b;
        }
        row->addWidget(spin);
    };
    spinPair("Baudedit", "BaudSpin", "Change Baudrate", m_baudEdit, &TRTTYRXWin::BaudSpin);
    spinPair("Shiftedit", "ShiftSpin", "Change Shift", m_shiftEdit, &TRTTYRXWin::ShiftSpin);

    m_revButton = tool(m_toolBar, "RevButton", "REV", "Toggle normal / reverse reception");
    m_revButton->setCheckable(true);
    connect(m_revButton, &QToolButton::clicked, this, &TRTTYRXWin::RevButtonClick);
    m_afcButton = tool(m_toolBar, "AFCButton", "AFC", "Toggle AFC on / off");
    m_afcButton->setCheckable(true);
    connect(m_afcButton, &QToolButton::clicked, this, &TRTTYRXWin::AFCButtonClick);
    m_afcLabel = new QLabel("0", m_toolBar);
    m_afcLabel->setObjectName("AFCLabel");
    m_afcLabel->setToolTip("AFC frequency offset");
    m_afcLabel->setMinimumWidth(m_afcLabel->fontMetrics().horizontalAdvance("-888") + 6);
    m_afcLabel->hide();
    m_recogniseButton = tool(m_toolBar, "RecogniseButton", "Auto", "Recognise speed and shift (enhanced reception)");
    m_recogniseButton->setCheckable(true);
    connect(m_recogniseButton, &QToolButton::clicked, this, &TRTTYRXWin::RecogniseButtonClick);
    m_spectrumButton = tool(m_toolBar, "SpectrumButton", "Spectrum", "Toggle spectrum display ");
    m_spectrumButton->setCheckable(true);
    connect(m_spectrumButton, &QToolButton::clicked, this, &TRTTYRXWin::SpectrumButtonClick);
    m_waterfallButton =
        tool(m_toolBar, "WaterfallButton", "Waterfall", "Toggle waterfall: click on a signal to tune to it");
    m_waterfallButton->setCheckable(true);
    connect(m_waterfallButton, &QToolButton::clicked, this, &TRTTYRXWin::WaterfallButtonClick);
    m_openButton = tool(m_toolBar, "OpenButton", "Messages", "Open selective messages viewer");
    connect(m_openButton, &QToolButton::clicked, this, &TRTTYRXWin::OpenButtonClick);
    m_saveButton = tool(m_toolBar, "SaveButton", "Save", "Save text in RX-Window");
    connect(m_saveButton, &QToolButton::clicked, this, &TRTTYRXWin::SaveButtonClick);
    m_folderButton = tool(m_toolBar, "SpeedButton1", "Folder", "Open Textmessages-Lastreceived file folder");
    connect(m_folderButton, &QToolButton::clicked, this, [this] {
        m_host.dialogs().openUrl(
            this, QUrl::fromLocalFile(QString::fromStdString(textStation().settings().textFolder.string())));
    });
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_revButton, m_afcButton, m_afcLabel, m_recogniseButton, m_spectrumButton,
                                         m_waterfallButton, m_openButton, m_saveButton, m_folderButton})
        row->addWidget(w);
    // The tool bar lives in the host's tool area rather than this window, so closeWindow deletes
    // it explicitly.
    m_host.toolArea()->addWidget(m_toolBar);
    m_toolBar->show();

    m_rxWindow = new RxPane(this, m_mouseDragging);
    m_rxWindow->setObjectName("RXWindow");
    m_rxWindow->setReadOnly(true);
    m_rxWindow->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // No wrapping in the widget: TextPane already breaks lines at 80 characters.
    m_rxWindow->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_rxWindow->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(this);
    popup->setObjectName("PopupMenu1");
    auto addItem = [&](const char* name, const QString& text, void (TRTTYRXWin::*slot)()) {
        QAction* a = popup->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
    };
    addItem("Clear1", "&Clear RX window", &TRTTYRXWin::ClearClick);
    addItem("Save1", "&Save (selected) text", &TRTTYRXWin::SaveButtonClick);
    addItem("Print1", "&Print (selected) text", &TRTTYRXWin::PrintClick);
    connect(m_rxWindow, &QWidget::customContextMenuRequested, this,
            [this, popup](QPoint p) { popup->popup(m_rxWindow->mapToGlobal(p)); });
    // Any scroll bar movement, including the jump to the bottom after new text, restarts a running
    // countdown. Scrolled() does nothing while scroll-back is off.
    connect(m_rxWindow->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_scrollBack.scrolled(); });
    layout->addWidget(m_rxWindow, 1);

    auto* status = new QWidget(this);
    status->setObjectName("StatusBar1");
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(4, 1, 4, 1);
    m_modeDisp = new QLabel("waiting", status);
    m_modeDisp->setObjectName("ModeDisp");
    m_modeDisp->setMinimumWidth(m_modeDisp->fontMetrics().horizontalAdvance("running") + 12);
    m_panel3 = new ClickLabel(status, [this] { endScrollBack(); });
    m_panel3->setObjectName("Panel3");
    m_foundDisp = new QLabel(status);
    m_foundDisp->setObjectName("FoundDisp");
    m_foundDisp->setToolTip("Where enhanced reception found the signal");
    sl->addWidget(m_modeDisp);
    sl->addWidget(m_foundDisp);
    sl->addWidget(m_panel3, 1);
    m_recording = std::make_unique<RecordingFeedback>(status, sl);
    layout->addWidget(status);
    m_fullViewButton = tool(m_menuBar, "CaptionButton1", "A", "Show only this window");
    m_menuBar->setCornerWidget(m_fullViewButton, Qt::TopRightCorner);
    new FullViewToggle(m_fullViewButton, this, m_host.hostWindow(), status);

    // Timer1 is only configured here; RTTY_Transmission_ModeChange and resumeWithConfiguration
    // start it. Timer2 runs from now until closeWindow.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName("Timer1");
    m_timer1->setInterval(25);
    connect(m_timer1, &QTimer::timeout, this, &TRTTYRXWin::Timer1Timer);
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName("Timer2");
    m_timer2->setInterval(100);
    connect(m_timer2, &QTimer::timeout, this, &TRTTYRXWin::Timer2Timer);
    m_timer2->start();
    resize(640, 400);
}

void TRTTYRXWin::buildMenus()
{
    QMenu* menu = m_menuBar->addMenu("R&TTY / NAVTEX");
    menu->setObjectName("RTTY1");
    m_typeMenu = menu->addMenu("&Type");
    m_typeMenu->setObjectName("Type1");
    m_typeGroup = new QActionGroup(this);
    m_typeGroup->setExclusive(true);
    for (std::size_t r = 0; r < text::kRttyModeRows; ++r) {
        const QString name =
            QString::fromStdString(std::string(text::readRttyModeRow(m_station.config, r).name.view()));
        // The menu label starts with the row number in hex as an accelerator, so row 10 reads "&a
        // ".
        QAction* a = m_typeMenu->addAction(QString::asprintf("&%x ", unsigned(r)) + name);
        a->setObjectName(QString("TypeItem%1").arg(r));
        a->setCheckable(true);
        m_typeGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, r] { RTTY_Transmission_ModeChange(int(r)); });
    }
    m_spectrum1 = menu->addAction("S&pectrum");
    m_spectrum1->setObjectName("Spectrum1");
    m_spectrum1->setCheckable(true);
    connect(m_spectrum1, &QAction::triggered, this, [this](bool on) {
        // The menu item drives the tool button, so both paths share SpectrumButtonClick.
        m_spectrumButton->setChecked(on);
        SpectrumButtonClick();
    });
}

void TRTTYRXWin::RTTY_Transmission_ModeChange(int row)
{
    // Stops ticking first so no session tick runs while the row changes.
    m_timer1->stop();
    if (m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
    }
    endScrollBack();
    // An out-of-range or unselectable row falls back to the session's current row. For example, -1
    // reselects the row already in use.
    if (row < 0 || row >= int(text::kRttyModeRows) ||
        !text::readRttyModeRow(m_station.config, std::size_t(row)).selectable())
        row = int(m_session->row());
    m_modeCombo->setCurrentIndex(row);
    m_typeGroup->actions().at(row)->setChecked(true);
    if (m_station.interfaceType() == InterfaceSoundCard)
        if (QSlider* slider = volumeSlider())
            slider->setValue(m_station.config.i32(cfg::kRttyInputVolume));

    const std::int32_t left = m_station.config.i32(cfg::kRttyWindowLeft);
    // On the first run the current geometry is stored. Later it is restored, with the position
    // kept on screen.
    if (left == cfg::kWindowUnset) {
        m_station.config.setI32(cfg::kRttyWindowLeft, x());
        m_station.config.setI32(cfg::kRttyWindowTop, y());
        m_station.config.setI32(cfg::kRttyWindowWidth, width());
        m_station.config.setI32(cfg::kRttyWindowHeight, height());
    } else {
        move(keptOnScreen(QPoint(left, m_station.config.i32(cfg::kRttyWindowTop))));
        resize(m_station.config.i32(cfg::kRttyWindowWidth), m_station.config.i32(cfg::kRttyWindowHeight));
    }
    // A mode switch moves the open window without showing it again: placed here, not on show.
    if (isVisible())
        placeWindow(this, m_host.hostWindow());
    // The row must be selected before applyTunedCentre and showTuning, which read the new row's
    // tuning.
    m_session->selectRow(std::size_t(row));
    applyTunedCentre();
    showTuning(m_session->tuning());
    tuningApplied();
    showWaterfallMarks();
    // The title follows the row type: FEC rows show as NAVTEX.
    setWindowTitle(m_session->tuning().type == text::RttyFec ? "NAVTEX-RX Window" : "RTTY-RX-Window");
    if (m_station.interfaceType() == InterfaceSoundCard) {
        if (m_station.config.flag(cfg::kRttySpectrumOpen)) {
            m_spectrumButton->setChecked(true);
            SpectrumButtonClick();
        }
    } else {
        // Spectrum and waterfall need the soundcard, so they are hidden for other interfaces.
        m_spectrumButton->hide();
        m_waterfallButton->hide();
    }
    // Text from the previous row is cleared before decoding resumes.
    ClearClick();
    m_timer1->start();
}

void TRTTYRXWin::showTuning(const text::RttyTuning& tuning)
{
    m_centerEdit->setValue(tuning.centerHz);
    m_revButton->setChecked(tuning.reverse);
    setCaptionColour(m_revButton, tuning.reverse ? "red" : "black");
    showMarkSpaceScale();
    m_afcButton->setChecked(tuning.afc);
    setCaptionColour(m_afcButton, tuning.afc ? "green" : "black");
    m_afcLabel->setText("0");
    m_afcLabel->setVisible(tuning.afc);
    m_shiftEdit->setText(QString::number(tuning.shiftHz));
    // baudE4 holds the rate times 10000. The edit shows it rounded to whole baud, so 500000 shows
    // "50".
    m_baudEdit->setText(QString::number(std::lround(double(tuning.baudE4) / 10000.0)));
    const bool fec = tuning.type == text::RttyFec;
    for (QWidget* w : std::initializer_list<QWidget*>{m_shiftEdit, m_baudEdit})
        w->setEnabled(!fec);
    // Shown only where it can act: the main bar has no width to spare on a small screen.
    m_recogniseButton->setVisible(!fec && textStation().settings().enhanced && !m_session->ptc());
    for (QToolButton* b : m_spins)
        b->setEnabled(!fec);
}

void TRTTYRXWin::tuningApplied()
{
    if (m_station.interfaceType() == InterfaceSoundCard)
        m_host.attachVolumeSlider(cfg::kRttyInputVolume);
    refreshStatus();
}

void TRTTYRXWin::applyFromControls()
{
    // Starts from the session's tuning, so fields without a control, such as the type, are kept.
    text::RttyTuning tuning = m_session->tuning();
    tuning.centerHz = m_centerEdit->value();
    tuning.reverse = m_revButton->isChecked();
    tuning.afc = m_afcButton->isChecked();
    tuning.shiftHz = m_shiftEdit->text().toInt();
    // The edit holds whole baud; multiplying by 10000 gives the session's baudE4 units.
    tuning.baudE4 = std::int64_t(m_baudEdit->text().toInt()) * 10000;
    m_session->apply(tuning);
    tuningApplied();
    showWaterfallMarks();
}

void TRTTYRXWin::showMarkSpaceScale()
{
    if (!m_spectrum)
        return;
    // REV swaps the two scale ticks.
    const text::MarkSpaceLevels levels = text::markSpaceLevels(m_revButton->isChecked());
    m_spectrum->setScalePositions(levels.mark, levels.space);
}

void TRTTYRXWin::RevButtonClick()
{
    const bool down = m_revButton->isChecked();
    setCaptionColour(m_revButton, down ? "red" : "black");
    showMarkSpaceScale();
    // The caption colour and spectrum ticks change before the session call; the waterfall marks
    // follow after, from the new tuning.
    m_session->setReverse(down);
    showWaterfallMarks();
}

void TRTTYRXWin::AFCButtonClick()
{
    const bool down = m_afcButton->isChecked();
    setCaptionColour(m_afcButton, down ? "green" : "black");
    m_afcLabel->setText("0");
    m_afcLabel->setVisible(down);
    // The AFC readout restarts at 0 each time AFC is toggled.
    m_session->setAfc(down);
}

void TRTTYRXWin::RecogniseButtonClick()
{
    const bool down = m_recogniseButton->isChecked();
    setCaptionColour(m_recogniseButton, down ? "green" : "black");
    m_session->setRecogniseRow(down);
    refreshStatus();
}

void TRTTYRXWin::BaudSpin(bool up)
{
    // Steps from the edit's text. An empty or non-numeric field reads as 0, which steps up to 45
    // or down to 110.
    m_baudEdit->setText(QString::number(text::stepBaud(m_baudEdit->text().toInt(), up)));
    applyFromControls();
}

void TRTTYRXWin::ShiftSpin(bool up)
{
    m_shiftEdit->setText(QString::number(text::stepShift(m_shiftEdit->text().toInt(), up)));
    applyFromControls();
}

void TRTTYRXWin::Timer1Timer()
{
    // The text modes' save and print dialogs stop the display, not the decoding: a dialog left
    // open must not let the ring run over what was received meanwhile.
    if (m_closing || m_busy || m_station.flags.currentOperatingMode.load() == ModeOff ||
        m_station.modalPause > m_station.textDialogs)
        return;
    // m_busy guards against re-entry. Stopping Timer1 keeps events processed during the tick from
    // queuing another tick.
    m_busy = true;
    m_timer1->stop();
    using Display = text::TextSession::Display;
    const bool filePlaying = m_host.devices().wavePlaybackRunning(); // before the tick, as in the picture windows
    const int playbacks = m_host.devices().wavePlaybacksStarted();
    // An open save or print dialog pauses the display, and scroll-back holds it; otherwise the
    // text is shown.
    m_session->tick(saveOrPrintRunning() ? Display::Pause : m_scrollBack.active() ? Display::Hold : Display::Show);
    m_recording->tick(m_session->findings(), filePlaying, playbacks);
    if (m_afcButton->isChecked() && m_station.interfaceType() == InterfaceSoundCard)
        m_afcLabel->setText(QString::number(m_host.devices().soundcard().demodulator().afcOffsetHz()));
    refreshStatus();
    m_busy = false;
    // The restart is skipped if a close began during the tick, so teardown leaves Timer1 stopped.
    if (!m_closing)
        m_timer1->start();
}

void TRTTYRXWin::textShown(const std::string& shown)
{
    // Session listener callback, invoked from within m_session->tick().
    showText(shown);
}

void TRTTYRXWin::showText(const std::string& shown)
{
    if (shown.empty())
        return;
    // The pane mirrors the station's pane model: rebuilt when old lines went, appended otherwise.
    const text::TextPane& pane = textStation().pane();
    if (pane.trimmed()) {
        QStringList lines;
        for (const std::string& l : pane.lines())
            lines << QString::fromLatin1(l.c_str());
        m_rxWindow->setPlainText(lines.join('\n'));
    } else {
        QTextCursor c(m_rxWindow->document());
        c.movePosition(QTextCursor::End);
        c.insertText(QString::fromLatin1(shown.c_str()));
    }
    // New text always scrolls to the bottom. The resulting scroll bar change restarts an active
    // countdown.
    m_rxWindow->verticalScrollBar()->setValue(m_rxWindow->verticalScrollBar()->maximum());
}

void TRTTYRXWin::refreshStatus()
{
    const bool running = textStation().running();
    const text::TextReceiver& rx = textStation().receiver();
    // Signal details appear only when the receiver has found a polarity and the soundcard
    // demodulator can report its offset.
    if (rx.polarityFound() && m_station.interfaceType() == InterfaceSoundCard) {
        const int offset = m_host.devices().soundcard().demodulator().afcOffsetHz();
        m_foundDisp->setText(
            QString::fromStdString(text::foundSignalText(offset, rx.reversedFound(), m_session->foundRow())));
        m_afcLabel->setText(QString::number(offset)); // the frequency field follows the signal
        m_afcLabel->setVisible(true);
    } else {
        m_foundDisp->clear();
    }
    m_modeDisp->setText(running ? "running" : "waiting");
    m_modeDisp->setStyleSheet(running ? "QLabel { color: green; }" : "QLabel { color: red; }");
}

bool TRTTYRXWin::atBottom() const
{
    const QScrollBar* s = m_rxWindow->verticalScrollBar();
    // A left-button drag counts as not at the bottom, even when the scroll bar is at its maximum.
    return !m_mouseDragging && s->value() >= s->maximum();
}

void TRTTYRXWin::Timer2Timer()
{
    // Any modal pause freezes the countdown, so a dialog does not use up scroll-back time.
    if (m_station.modalPause > 0)
        return;
    if (!m_scrollBack.active()) {
        // Scroll-back starts only on the first tick after the view leaves the bottom.
        if (!atBottom())
            m_scrollBack.leaveBottom();
        return;
    }
    // Returning to the bottom ends scroll-back at once. So does the countdown reaching zero.
    if (atBottom() || m_scrollBack.tick()) {
        endScrollBack();
        return;
    }
    // The panel updates every 10 ticks, so it stays empty for the first second. On the tenth tick
    // the countdown is 390, which shows "39 sec.".
    if (++m_scrollTicks % 10 == 0)
        m_panel3->setText(QString::fromStdString(m_scrollBack.panelText()));
}

void TRTTYRXWin::endScrollBack()
{
    m_scrollBack.end();
    m_scrollTicks = 0;
    m_panel3->clear();
    // The null check covers calls made before the session exists. Text held back during
    // scroll-back is flushed into the widget before jumping to the bottom.
    if (m_session && textStation().displayPending())
        showText(textStation().flushDisplay());
    m_rxWindow->verticalScrollBar()->setValue(m_rxWindow->verticalScrollBar()->maximum());
}

void TRTTYRXWin::ClearClick()
{
    QTextCursor c = m_rxWindow->textCursor();
    // Deleting a selection keeps scroll-back running. The remaining widget lines replace the pane
    // model's lines, so later trims rebuild from what is shown.
    if (c.hasSelection()) {
        c.removeSelectedText();
        std::vector<std::string> lines;
        for (const QString& l : m_rxWindow->toPlainText().split('\n'))
            lines.push_back(l.toLatin1().toStdString());
        textStation().pane().assign(lines);
        return;
    }
    m_rxWindow->clear();
    // A full clear empties both the widget and the model and ends scroll-back.
    textStation().pane().clear();
    textStation().clearChanged();
    endScrollBack();
}

QStringList TRTTYRXWin::selectedOrAllLines() const
{
    const QString sel = m_rxWindow->textCursor().selectedText();
    QString all = sel.isEmpty() ? m_rxWindow->toPlainText() : sel;
    // selectedText separates lines with the Unicode paragraph separator, so it becomes '\n' before
    // splitting.
    all.replace(QChar::ParagraphSeparator, '\n');
    return all.split('\n');
}

QString TRTTYRXWin::templateName() const
{
    const text::RttyModeRecord row = text::readRttyModeRow(m_station.config, m_session->row());
    // An empty given name makes textFileName use the row name, stamped with the session's template
    // time.
    return QString::fromStdString(text::textFileName(m_session->station().settings().fileNameTemplate, {},
                                                     std::string(row.name.view()), m_session->templateTime()));
}

void TRTTYRXWin::SaveButtonClick()
{
    if (saveOrPrintRunning())
        return;
    // The lines are taken before the dialog opens, so the save holds the text as it was when
    // clicked.
    const QStringList lines = selectedOrAllLines();
    m_saveButton->setEnabled(false);
    QString file;
    {
        m_saveDialog = true;
        // The pause lasts only while the file dialog is open, then ends at the scope exit.
        TextDialogPause pause(m_station);
        const QString folder = QString::fromStdString(textStation().settings().textFolder.string());
        file = m_host.dialogs().saveFileName(this, "Save received text", folder + "/" + templateName() + ".txt",
                                             "Text files (*.txt)");
        m_saveDialog = false;
    }
    // An empty name means the dialog was cancelled, so the button is re-enabled with nothing
    // written.
    if (file.isEmpty()) {
        m_saveButton->setEnabled(true);
        return;
    }
    if (!file.endsWith(".txt", Qt::CaseInsensitive))
        file += ".txt";
    m_saveThread = std::make_unique<Tsavedialogthread>(file, lines, this, [this, file](bool ok) {
        // Runs on the GUI thread. Resetting m_saveThread here is what ends waitForSave's loop.
        m_saveThread.reset();
        if (ok)
            m_recording->saved(file);
        // The next default name uses the time of this save. The text counts as unchanged whether
        // or not the write succeeded.
        m_session->setTemplateTime(m_session->now());
        textStation().clearChanged();
        endScrollBack();
        m_saveButton->setEnabled(true);
        Q_EMIT textSaved(file);
    });
}

void TRTTYRXWin::waitForSave()
{
    // Processing events lets the queued completion run and reset m_saveThread; without that, this
    // loop would never end.
    while (m_saveThread)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void TRTTYRXWin::PrintClick()
{
    if (saveOrPrintRunning())
        return;
    // m_printing covers the print dialog and printing, while the save button stays disabled.
    m_printing = true;
    m_saveButton->setEnabled(false);
    const QStringList lines = selectedOrAllLines();
    QPrinter printer;
    bool go = false;
    {
        TextDialogPause pause(m_station);
        go = m_printDialog(printer);
    }
    if (go)
        printTextDocument(printer, "Tellur32 - text message", templateName(), lines);
    m_printing = false;
    m_saveButton->setEnabled(true);
    endScrollBack();
}

void TRTTYRXWin::SpectrumButtonClick()
{
    const bool on = m_spectrumButton->isChecked();
    // Only one spectrum window exists. Unchecking closes it before deleting it.
    if (on && !m_spectrum) {
        m_spectrum = new TSpectrum(m_station, TSpectrum::Kind::MarkSpace, false, false, this);
        showMarkSpaceScale();
        m_spectrum->show();
    } else if (!on && m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
    }
    m_spectrum1->setChecked(on);
    // The stored flag makes RTTY_Transmission_ModeChange reopen the spectrum for the next row.
    m_station.config.setFlag(cfg::kRttySpectrumOpen, on);
}

void TRTTYRXWin::WaterfallButtonClick()
{
    const bool on = m_waterfallButton->isChecked();
    if (on && !m_waterfall) {
        m_waterfall = new TWaterfall(m_host.devices().soundcard().demodulator().audioTap(), this);
        // A click in the waterfall retunes through tuneTo, like typing a centre frequency.
        connect(m_waterfall, &TWaterfall::frequencyChosen, this, &TRTTYRXWin::tuneTo);
        showWaterfallMarks();
        m_waterfall->show();
    } else if (!on && m_waterfall) {
        delete m_waterfall;
    }
}

void TRTTYRXWin::showWaterfallMarks()
{
    if (!m_waterfall)
        return;
    const text::RttyTuning& t = m_session->tuning();
    // Mark is the upper tone unless REV.
    const int upper = t.centerHz + t.shiftHz / 2, lower = t.centerHz - t.shiftHz / 2;
    const QColor markColour(255, 64, 64), spaceColour(64, 220, 64);
    m_waterfall->setMarks(
        {{t.reverse ? lower : upper, "Mark", markColour}, {t.reverse ? upper : lower, "Space", spaceColour}});
    m_waterfall->setReadout(QString("Centre %1 Hz: click on a signal to tune to it").arg(t.centerHz));
}

void TRTTYRXWin::tuneTo(int hz)
{
    m_centerEdit->setValue(hz);
    // Reads back the control value, which is already clamped to its range, and remembers it per
    // mode type for the next row of that type.
    m_station.tunedCentreHz[m_session->tuning().type] = m_centerEdit->value();
    applyFromControls();
}

void TRTTYRXWin::applyTunedCentre()
{
    // A scheduled event receives on its row's own centre.
    if (m_station.scheduledEvent)
        return;
    const auto tuned = m_station.tunedCentreHz.find(m_session->tuning().type);
    // Nothing is applied when no centre has been remembered for this type or it equals the row's
    // centre.
    if (tuned == m_station.tunedCentreHz.end() || tuned->second == m_session->tuning().centerHz)
        return;
    text::RttyTuning tuning = m_session->tuning();
    tuning.centerHz = tuned->second;
    m_session->apply(tuning);
}

void TRTTYRXWin::OpenButtonClick()
{
    // The button stays disabled while the viewer exists and is re-enabled when the viewer is
    // destroyed, unless the window is closing.
    m_viewer = TRTTYText::open(m_station, m_host.dialogs(), m_host.hostWindow());
    m_openButton->setEnabled(false);
    connect(m_viewer, &QObject::destroyed, this, [this] {
        if (!m_closing)
            m_openButton->setEnabled(true);
    });
}

void TRTTYRXWin::messageFramed(const text::FramedMessage& message, int, bool stored)
{
    if (!stored)
        return;
    if (TRTTYText* v = TRTTYText::instance())
        v->refresh();
    // Emits at most the first four characters of the message id; a shorter id is sent whole.
    Q_EMIT messageStored(QString::fromStdString(message.id.substr(0, 4)));
}

void TRTTYRXWin::decodeWaveFile()
{
    decodeWaveFileInto(m_host, this, "Choose \"RTTY\" with the Sound Card interface to decode a wave file.");
}

void TRTTYRXWin::abortPlayback()
{
    m_host.devices().abortWavePlayback();
}

bool TRTTYRXWin::suspendForConfiguration()
{
    // A closing window refuses suspension. Otherwise Timer1 stops and the current row is snapshot
    // for comparison on resume.
    if (m_closing)
        return false;
    m_timer1->stop();
    m_rowBeforeConfiguration = text::readRttyModeRow(m_station.config, m_session->row());
    m_session->suspend();
    return true;
}

void TRTTYRXWin::resumeWithConfiguration()
{
    // The text stays, and so does the tuning in use (centre, REV, AFC) unless the row was edited.
    const std::string storeError = m_session->resume(text::textStationSettings(m_station.config, m_station.folder));
    if (!storeError.empty())
        m_host.dialogs().warning(this, "Tellur32", QString::fromStdString(storeError));
    const std::size_t row = m_session->row();
    // The row is reselected only when its stored record changed. Otherwise the tuning in use
    // stays.
    if (!(text::readRttyModeRow(m_station.config, row) == m_rowBeforeConfiguration)) {
        m_session->selectRow(row);
        applyTunedCentre();
        setWindowTitle(m_session->tuning().type == text::RttyFec ? "NAVTEX-RX Window" : "RTTY-RX-Window");
    }
    showTuning(m_session->tuning());
    tuningApplied();
    showWaterfallMarks();
    m_timer1->start();
}

void TRTTYRXWin::hideEvent(QHideEvent* e)
{
    // Hidden with the minimised main window: what collected meanwhile is there on its return.
    if (m_scrollBack.active())
        endScrollBack();
    TMyform::hideEvent(e);
}

void TRTTYRXWin::closeWindow()
{
    // Both timers stop first so no tick or countdown runs during teardown.
    m_timer1->stop();
    m_timer2->stop();
    if (QSlider* slider = volumeSlider())
        slider->disconnect(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A running save is allowed to finish under a wait cursor before anything it reports to is
    // torn down.
    waitForSave();
    QApplication::restoreOverrideCursor();
    if (m_spectrum) {
        m_spectrum->closeSpectrum();
        delete m_spectrum;
    }
    delete m_waterfall;
    if (TRTTYText* v = TRTTYText::instance())
        delete v;
    // The session closes only after the dependent windows are gone.
    m_session->close();
    // Capture has stopped: the demodulator goes back to statistics of its own.
    if (m_station.interfaceType() == InterfaceSoundCard)
        m_host.devices().soundcard().demodulator().attachLevelHistogram(nullptr);
    // Geometry is saved for RTTY_Transmission_ModeChange to restore on the next opening.
    m_station.config.setI32(cfg::kRttyWindowLeft, x());
    m_station.config.setI32(cfg::kRttyWindowTop, y());
    m_station.config.setI32(cfg::kRttyWindowWidth, width());
    m_station.config.setI32(cfg::kRttyWindowHeight, height());
    // The tool bar lives in the host's tool area, so it would not be deleted with this window.
    delete m_toolBar;
    m_toolBar = nullptr;
}

} // namespace tellur::ui
