// Windows the station opens stay on the screen and off the main bar: the placement rule on its
// own, and the real windows on the two desktop sizes users reported (each in its own offscreen
// process, since a process has one screen).
#include "ui_fixture.h"

#include "sstv/ui/sstv_rx_win.h"
#include "text/ui/rtty_rx_win.h"
#include "ui/myform.h"
#include "ui/window_place.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tellur::ui::test {
namespace {

const QRect kScreen(0, 0, 1366, 740); // a 1366×768 desktop less its panel
const QRect kBar(0, 0, 1100, 90);

struct PlaceCase {
    const char* what;
    QRect frame;
    QRect expected;
};

TEST(WindowPlacement, KeepsWhatFitsElseTakesTheNearestFreePlace)
{
    const PlaceCase cases[] = {
        {"fits below the bar: unchanged", {20, 100, 300, 200}, {20, 100, 300, 200}},
        {"beside the bar: unchanged", {1110, 0, 250, 300}, {1110, 0, 250, 300}},
        {"over the bar: moved just below it", {40, 30, 300, 200}, {40, 90, 300, 200}},
        {"past the right edge: pulled in", {1200, 300, 300, 200}, {1066, 300, 300, 200}},
        {"past the bottom: pulled up", {10, 700, 300, 200}, {10, 540, 300, 200}},
        {"off the top left: pulled in below the bar", {-500, -300, 300, 200}, {0, 90, 300, 200}},
        {"too tall below the bar: beside it", {900, 50, 200, 700}, {1100, 40, 200, 700}},
        {"too tall anywhere: shrunk below the bar", {0, 0, 1300, 800}, {0, 90, 1300, 650}},
    };
    for (const PlaceCase& c : cases) {
        const QRect r = placedFrame(c.frame, kScreen, kBar);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_TRUE(kScreen.contains(r)) << c.what;
        EXPECT_FALSE(r.intersects(kBar)) << c.what;
    }
}

TEST(WindowPlacement, ArrangedWindowsSitBelowTheBarWithoutOverlapWhileTheyFit)
{
    const QList<QRect> frames{{500, 10, 360, 380}, {0, 0, 262, 120}, {0, 0, 700, 300}, {9, 9, 480, 200}};
    const QList<QRect> to = arrangedFrames(frames, kScreen, kBar);
    ASSERT_EQ(to.size(), frames.size());
    for (qsizetype i = 0; i < to.size(); ++i) {
        EXPECT_EQ(to[i].size(), frames[i].size());
        EXPECT_TRUE(kScreen.contains(to[i])) << i;
        EXPECT_FALSE(to[i].intersects(kBar)) << i;
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_FALSE(to[i].intersects(to[j])) << i << " overlaps " << j;
    }
}

// The real windows, run only inside the child process that the test below starts.
class WindowsOnScreen : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    // Every open window lies on the screen and clear of the bar; the bar itself fits the width.
    void expectAllPlaced(const char* when)
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect bar = main->frameGeometry();
        EXPECT_LE(bar.width(), screen.width()) << when;
        EXPECT_TRUE(screen.contains(bar)) << when;
        // ... and its controls are whole: none cut off by a squeezed panel or the window's edge.
        for (QWidget* c : main->centralWidget()->findChildren<QWidget*>()) {
            if (!c->isVisible() || !(qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractSlider*>(c) ||
                                     qobject_cast<QProgressBar*>(c)))
                continue;
            for (QWidget* w = c; w != main.get() && w->parentWidget(); w = w->parentWidget())
                EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                    << when << ": " << c->objectName().toStdString() << " is cut off in "
                    << w->parentWidget()->objectName().toStdString();
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !isPlacedWindow(w, main.get()))
                continue;
            const QRect f = w->frameGeometry();
            const std::string name = (w->windowTitle() + " " + w->metaObject()->className()).toStdString();
            EXPECT_TRUE(screen.contains(f))
                << when << ": " << name << " at " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
            EXPECT_FALSE(f.intersects(bar)) << when << ": " << name << " covers the main bar";
        }
    }

    // The offscreen screen grabs one window at a time: the desktop is drawn from the windows, each
    // with an outline and a caption bar in its frame.
    QImage desktop() const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QImage img(screen.size(), QImage::Format_RGB32);
        img.fill(QColor(0x3a, 0x6e, 0xa5));
        QPainter p(&img);
        QList<QWidget*> windows{main.get()};
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && isPlacedWindow(w, main.get()))
                windows << w;
        for (QWidget* w : windows) {
            const QRect f = w->frameGeometry();
            p.fillRect(f, QColor(0x50, 0x50, 0x50));
            p.setPen(Qt::white);
            p.drawText(f.adjusted(4, 0, 0, 0).topLeft() + QPoint(0, std::max(1, w->y() - f.y()) - 3), w->windowTitle());
            p.drawPixmap(w->geometry().topLeft(), w->grab());
        }
        return img;
    }

    void openTools()
    {
        // A receive window's buttons sit in its own rows or in the main bar's tool area.
        for (const char* button :
             {"SpectrumButton", "WaterfallButton", "Scopebutton", "CatalogButton", "Toolbutton", "OpenButton"}) {
            auto* b = main->receiveWindow()->findChild<QAbstractButton*>(button);
            if (!b)
                b = main->findChild<QAbstractButton*>(button);
            if (b && b->isEnabled())
                b->click();
        }
        // The SSTV picture editor, with the received picture.
        if (auto* sstv = qobject_cast<TSSTVRXWin*>(main->receiveWindow()))
            sstv->copyRxPictureAndOpen();
    }
};

TEST_F(WindowsOnScreen, EveryReceiveWindowAndItsToolsOpenOnScreenAndArrangeKeepsThemThere)
{
    if (qEnvironmentVariableIsEmpty("TELLUR_PLACE_CHILD"))
        GTEST_SKIP() << "runs in the child process of WindowPlacement.OnEveryDesktopSize";
    auto& m = makeMain();
    for (int type : {2, 1, 3}) { // FAX, SSTV, RTTY
        m.selectTransmissionType(type);
        settle();
        ASSERT_NE(m.receiveWindow(), nullptr) << type;
        openTools();
        expectAllPlaced("opened");
    }
    auto* rtty = qobject_cast<TRTTYRXWin*>(m.receiveWindow());
    ASSERT_NE(rtty, nullptr);
    rtty->RTTY_Transmission_ModeChange(6); // NAVTEX
    settle();
    expectAllPlaced("after the switch to NAVTEX");
    m.findChild<QAction*>("ArrangeWindows1")->trigger();
    expectAllPlaced("arranged");
    if (const QString shots = qEnvironmentVariable("TELLUR_SCREENSHOT_DIR"); !shots.isEmpty())
        desktop().save(shots + "/arranged_windows_" + qEnvironmentVariable("TELLUR_PLACE_CHILD") + ".png");
}

// Offscreen, and on a real X server (Xvfb) whose fonts measure the bar as a desktop does.
TEST(WindowPlacement, OnEveryDesktopSize)
{
    const std::string self =
        "/proc/" + std::to_string(::getpid()) + "/exe --gtest_brief=1 --gtest_filter=WindowsOnScreen.* >/dev/null 2>&1";
    const bool xvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
    for (const std::string size : {"1366x768", "1600x1000"}) {
        std::vector<std::string> runs{"TELLUR_PLACE_CHILD=" + size + " QT_QPA_PLATFORM=offscreen:configfile=" +
                                      TELLUR_FIXTURES_DIR + "/screens/" + size + ".json " + self};
        if (xvfb)
            runs.push_back("TELLUR_PLACE_CHILD=" + size + " QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 " + size +
                           "x24 -dpi 96' " + self);
        for (const auto& cmd : runs)
            EXPECT_EQ(std::system(cmd.c_str()), 0) << size << ": rerun " << cmd << " to see which window";
    }
}

} // namespace
} // namespace tellur::ui::test
