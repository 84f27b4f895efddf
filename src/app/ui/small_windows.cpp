/*
 * Builds three small windows. A frameless start logo closes itself 2.5 s after startCloseTimer()
 * starts its single-shot timer. A tool window lists the process's memory figures, refreshes them
 * every second and opens at a position kept in the station configuration. A modal dialog offers
 * seven radio buttons for the help language. The usage window stores its position and emits
 * closed() only when it is closed by its button or by code; closes from the window system are
 * ignored.
 */
#include "app/ui/small_windows.h"

#include "core/program_version.h"
#include "platform/system_services.h"
#include "ui/station_context.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tellur::ui {

TStartLogoForm::TStartLogoForm(QWidget* parent) : TMyform(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("TStartLogoForm");
    setSwallowAltF4(true);
    // With WA_DeleteOnClose, the timer's close() also destroys the form, so no pointer to it may
    // be used after the timeout.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    auto* title = new QLabel("Tellur32", this);
    title->setObjectName("TitleLabel");
    QFont f = title->font();
    // The title is three times the application's default point size.
    f.setPointSize(f.pointSize() * 3);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QString("Version %1").arg(kProgramVersion), this);
    version->setObjectName("VersionLabel");
    version->setAlignment(Qt::AlignCenter);
    auto* sub = new QLabel("FAX \u00b7 SSTV \u00b7 RTTY \u00b7 NAVTEX station", this);
    sub->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(sub);
    setStyleSheet("TStartLogoForm { background: #10243e; border: 2px solid #5f8fc0; } QLabel { color: #e8f0ff; }");
    // Without WA_StyledBackground, the style sheet's background and border are not painted for
    // this QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
    // The timer is only prepared here; nothing closes the logo until startCloseTimer() runs.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(2500);
    connect(m_timer, &QTimer::timeout, this, &QWidget::close);
}

void TStartLogoForm::startCloseTimer()
{
    // Starting a running QTimer restarts it, so a second call pushes the close back by another 2.5
    // s.
    m_timer->start();
}

TUsageWin::TUsageWin(StationContext& station, QWidget* parent) : TMyform(parent, Qt::Tool), m_station(station)
{
    setObjectName("TUsageWin");
    setWindowTitle("Usage Window");
    setSwallowAltF4(true);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Labels are created in the order of the figures; refresh() pairs them with fresh figures by
    // index.
    for (const auto& fig : platform::memoryFigures()) {
        auto* v = new QLabel(this);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setMinimumWidth(110);
        form->addRow(fig.label, v);
        m_values.push_back(v);
    }
    layout->addLayout(form);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("CloseButton");
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TUsageWin::refresh);
    m_timer->start();
    // Filling the labels at once keeps them from staying empty for the first second.
    refresh();
    // The position is applied only when both coordinates differ from kWindowUnset; otherwise the
    // window manager places the window.
    const int left = station.config.i32(cfg::kUsageWindowLeft);
    const int top = station.config.i32(cfg::kUsageWindowTop);
    if (left != cfg::kWindowUnset && top != cfg::kWindowUnset)
        move(left, top);
}

void TUsageWin::refresh()
{
    // The figures are fetched anew each tick; if their count ever differs from the label count,
    // only the shorter prefix is updated.
    const auto figs = platform::memoryFigures();
    // The default locale adds digit grouping, e.g. 1234567 bytes shows as "1,234,567" in an
    // English locale.
    const QLocale locale;
    for (std::size_t i = 0; i < figs.size() && i < m_values.size(); ++i)
        m_values[i]->setText(locale.toString(qulonglong(figs[i].bytes)));
}

void TUsageWin::closeEvent(QCloseEvent* e)
{
    if (e->spontaneous()) { // Alt+F4: only the Close button closes it
        e->ignore();
        return;
    }
    // The position is stored before closed() is emitted, so a receiver already finds it in the
    // configuration.
    m_station.config.setI32(cfg::kUsageWindowLeft, x());
    m_station.config.setI32(cfg::kUsageWindowTop, y());
    Q_EMIT closed();
    e->accept();
}

TFirsttimeWin::TFirsttimeWin(int language, QWidget* parent) : QDialog(parent)
{
    setObjectName("TFirsttimeWin");
    setWindowTitle("Tellur32 first time configuration");
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox("Help language", this);
    box->setObjectName("LanguageGroup");
    auto* boxLayout = new QVBoxLayout(box);
    m_group = new QButtonGroup(this);
    const char* texts[] = {"Use English help file", "Deutsche Hilfe benutzen",
                           "Usar ayuda Español",    "Utiliser l'aide Française",
                           "Japanese help",         "Italian help",
                           "Russian help"};
    // The loop index is the button id, so the id of a text is the language number that language()
    // returns.
    for (int i = 0; i < 7; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(texts[i]), box);
        m_group->addButton(r, i);
        boxLayout->addWidget(r);
    }
    // A language outside 0..6 falls back to button 0, the English entry.
    if (auto* b = m_group->button(language >= 0 && language < 7 ? language : 0))
        b->setChecked(true);
    layout->addWidget(box);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The width is the larger of the layout's own need and the width the title needs.
    setMinimumWidth(std::max(minimumSizeHint().width(), titleWidth(windowTitle())));
}

int TFirsttimeWin::titleWidth(const QString& title)
{
    // The window manager cuts a title wider than the window; title bars are bold and carry an
    // icon and three buttons beside the text.
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The 160 pixels cover the icon and buttons; a title advancing 300 pixels asks for 460.
    return QFontMetrics(bold).horizontalAdvance(title) + 160;
}

int TFirsttimeWin::language() const
{
    // checkedId() is -1 when no button is checked, which is then mapped to 0.
    return m_group->checkedId() < 0 ? 0 : m_group->checkedId();
}

} // namespace tellur::ui
