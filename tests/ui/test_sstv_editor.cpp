// The picture editor windows through the SSTV window and the catalog: pictures opened from the
// catalog, text written with the text tool and quick texts with the QSO macro, the QSO number
// following in every editor, picture processing with undo, a picture dropped from another
// editor and placed, the selection, the transmit mode's size, and the close question.
#include "ui_fixture.h"

#include "sstv/text_macros.h"
#include "sstv/ui/bild_win.h"
#include "sstv/ui/catalog_win.h"
#include "sstv/ui/editor_tools_win.h"
#include "sstv/ui/sstv_images.h"
#include "sstv/ui/sstv_rx_win.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

class SstvEditorTest : public StationFixture {
protected:
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }

    TSSTVRXWin* openSstv(StationConfig c = {})
    {
        c.setU8(cfg::kLastTransmissionType, 1);
        c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
        c.setFlag(cfg::kSstvCatalogOpen, true);
        c.setStr(cfg::kCallsign, 15, "DL1ABC");
        c.setFlag(cfg::kSstvSizeToFit, false);
        writeConfig(c);
        makeMain();
        settle();
        win = qobject_cast<TSSTVRXWin*>(main->receiveWindow());
        desk = win ? win->editorDesk() : nullptr;
        return win;
    }

    // A test picture of the catalog, double-clicked.
    TBild* openTestPicture(int index)
    {
        TCatalog* catalog = win->catalogWindow();
        catalog->pages()->setCurrentIndex(sstv::kTestPicturesPage);
        catalog->thumbnailDoubleClicked(index);
        QCoreApplication::processEvents();
        return desk->currentEditor();
    }

    static QPoint onScreen(TBild* b, QPoint picture) { return b->toScreen(picture); }
    void action(const char* name) { win->findChild<QAction*>(name)->trigger(); }
    // A mouse move over an editor's picture with the buttons held.
    static void moveMouse(TBild* b, QPoint picture, Qt::MouseButtons buttons = Qt::NoButton)
    {
        const QPointF at(onScreen(b, picture));
        QMouseEvent move(QEvent::MouseMove, at, b->paintBox()->mapToGlobal(at), Qt::NoButton, buttons, {});
        QCoreApplication::sendEvent(b->paintBox(), &move);
    }

    TSSTVRXWin* win = nullptr;
    SstvEditorDesk* desk = nullptr;
};

// What the editor's engine draws for a text in a style on a picture: the expected result.
storage::RgbPicture drawn(storage::RgbPicture picture, const std::string& text, QPoint at, const sstv::TextStyle& style,
                          const sstv::StyledTextPainter& painter)
{
    painter.draw(picture, text, at.x(), at.y(), style);
    return picture;
}

bool same(const storage::RgbPicture& a, const storage::RgbPicture& b)
{
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.data().begin(), a.data().end(), b.data().begin());
}

TEST_F(SstvEditorTest, TextToolQuickTextsAndTheQsoNumberInEveryEditor)
{
    StationConfig c;
    c.setStr(cfg::kCurrentCall, cfg::kCurrentTextCapacity, "G4XYZ");
    c.setI32(cfg::kCurrentQso, 7);
    sstv::QuickText contest{"Contest", "^C|QSO ^N", {}};
    contest.style.fontSize = 20;
    contest.style.shadow = false;
    contest.style.foreground = 11; // yellow
    sstv::writeQuickText(c, 5, contest);
    sstv::writeQuickText(c, 7, {"Name only", "", {}});
    sstv::writeQuickText(c, 8, {"", "73", {}});
    ASSERT_NE(openSstv(c), nullptr);
    ASSERT_NE(desk, nullptr);

    TBild* a = openTestPicture(6); // "Black Screen"
    TBild* b = openTestPicture(8); // "Gray Screen"
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    EXPECT_EQ(desk->editors().size(), 2);
    EXPECT_EQ(a->name(), "Black Screen");
    EXPECT_EQ(a->fileName(), "Copied Test Picture Black Screen.xxx");
    EXPECT_EQ(a->editor().picture().width(), 340);

    // Ctrl+O: the text tool in every editor, and its window.
    action("Texttool1");
    EXPECT_TRUE(a->editor().textTool());
    EXPECT_TRUE(b->editor().textTool());
    TSelectFontWin* tools = desk->textTools();
    ASSERT_TRUE(tools->isVisible());
    EXPECT_EQ(tools->windowTitle(), "Text tools");
    EXPECT_TRUE(win->catalogWindow()->findChild<QAbstractButton*>("TextButton")->isChecked());

    // Typed text in white, no shadow, follows the mouse until a double click places it.
    auto* grid = tools->findChild<ColourGrid*>("ColorGrid1");
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellCentre(15));
    tools->findChild<QCheckBox*>("ShadowBox")->setChecked(false);
    EXPECT_EQ(desk->textStyle().foreground, 15);
    EXPECT_EQ(sstv::readTextStyle(station.config.bytes(), cfg::kTextStyle).foreground, 15)
        << "the default style is kept";
    desk->makeCurrent(a);
    QTest::keyClicks(a, "Hi");
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_EQ(a->editor().text(), "Hi|");
    const sstv::TextStyle typed = desk->textStyle();

    // The quick-text menu at the right mouse button: the non-empty entries as "&<hex> label".
    QTest::mouseClick(a->paintBox(), Qt::RightButton, {}, onScreen(a, {20, 100}));
    auto* menu = a->findChild<QMenu*>("QuickTextMenu");
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* item : menu->actions())
        captions << item->text();
    EXPECT_TRUE(captions.contains("&0 CQ"));
    EXPECT_TRUE(captions.contains("&5 Contest"));
    EXPECT_TRUE(captions.contains("&8 ")) << "a text without a name";
    EXPECT_FALSE(captions.contains("&7 Name only")) << "a name without a text does nothing";
    EXPECT_TRUE(captions.contains("Add/delete quick text"));
    menu->findChild<QAction*>("QuickText5")->trigger();
    menu->hide();
    EXPECT_EQ(a->editor().text(), "Hi|G4XYZ|QSO 007");
    EXPECT_EQ(desk->textStyle(), contest.style) << "the quick text's own style";

    const storage::RgbPicture blackBefore = a->editor().picture();
    moveMouse(a, {20, 100});
    EXPECT_EQ(a->textPosition(), QPoint(20, 100)) << "the text follows the mouse";
    QTest::mouseDClick(a->paintBox(), Qt::LeftButton, {}, onScreen(a, {20, 100}));
    EXPECT_EQ(a->editor().text(), "");
    EXPECT_TRUE(a->editor().modified());
    ASSERT_TRUE(a->editor().qsoStamp());
    EXPECT_EQ(a->editor().qsoStamp()->rawText, "Hi|^C|QSO ^N");
    EXPECT_TRUE(
        same(a->editor().picture(), drawn(blackBefore, "Hi|G4XYZ|QSO 007", {20, 100}, contest.style, desk->painter())))
        << "the text where it was drawn, in the quick text's style";
    EXPECT_EQ(desk->textStyle(), typed) << "back to the default style once placed";

    // The same quick text alone in the other editor.
    const storage::RgbPicture greyBefore = b->editor().picture();
    desk->makeCurrent(b);
    b->quickText(5);
    b->setTextPosition({10, 10});
    b->placeText();

    // "+" redraws QSO 008 in both; "Set" takes only 1..9999.
    tools->findChild<QPushButton*>("QSOUpButton")->click();
    EXPECT_EQ(station.config.i32(cfg::kCurrentQso), 8);
    EXPECT_EQ(tools->findChild<QLabel*>("CurrentQSO")->text(), "008");
    EXPECT_TRUE(
        same(a->editor().picture(), drawn(blackBefore, "Hi|G4XYZ|QSO 008", {20, 100}, contest.style, desk->painter())));
    EXPECT_TRUE(
        same(b->editor().picture(), drawn(greyBefore, "G4XYZ|QSO 008", {10, 10}, contest.style, desk->painter())));
    dialogs->texts = {"0", "abc", "123"};
    tools->SetQSOButtonClick();
    EXPECT_EQ(dialogs->asked.count("Enter new QSO number"), 3);
    EXPECT_EQ(station.config.i32(cfg::kCurrentQso), 123);
    EXPECT_TRUE(
        same(b->editor().picture(), drawn(greyBefore, "G4XYZ|QSO 123", {10, 10}, contest.style, desk->painter())));
    station.config.setI32(cfg::kCurrentQso, 1);
    tools->findChild<QPushButton*>("QSODownButton")->click();
    EXPECT_EQ(station.config.i32(cfg::kCurrentQso), 1) << "not below 1";

    // Escape after a quick text clears it and restores the default style; Backspace edits.
    desk->makeCurrent(a);
    a->quickText(0);
    EXPECT_EQ(a->editor().text(), "CQ CQ CQ de DL1ABC");
    QTest::keyClick(a, Qt::Key_Backspace);
    EXPECT_EQ(a->editor().text(), "CQ CQ CQ de DL1AB");
    QTest::keyClick(a, Qt::Key_Escape);
    EXPECT_EQ(a->editor().text(), "");
    EXPECT_EQ(desk->textStyle(), typed);

    // The QSO fields of the text tools: Ctrl+C puts the focus into the call, which the macros use.
    action("Call1");
    auto* call = tools->findChild<QLineEdit*>("CurrentCall");
    EXPECT_EQ(call->text(), "G4XYZ");
    call->clear();
    QTest::keyClicks(call, "PA3ABC");
    EXPECT_EQ(station.config.str(cfg::kCurrentCall, cfg::kCurrentTextCapacity), "PA3ABC");
    EXPECT_EQ(sstv::expandMacros("^C", desk->macroValues()), "PA3ABC");

    // Ctrl+P: back to normal mode.
    action("Normalmode1");
    EXPECT_FALSE(a->editor().textTool());
    QTest::keyClicks(a, "x");
    EXPECT_EQ(a->editor().text(), "");

    // The quick text editor edits the first 14 entries.
    TQuicktextform* qt = desk->quickTextEditor();
    qt->show();
    EXPECT_EQ(qt->windowTitle(), "Quicktext editor");
    ASSERT_EQ(qt->grid()->rowCount(), 14);
    EXPECT_EQ(qt->grid()->horizontalHeaderItem(0)->text(), "Shortcut");
    EXPECT_EQ(qt->grid()->item(5, 1)->text(), "^C|QSO ^N");
    qt->grid()->item(6, 0)->setText("73");
    qt->grid()->item(6, 1)->setText("73 de ^O");
    qt->grid()->setCurrentCell(6, 1);
    qt->StyleButtonClick();
    qt->OKButtonClick();
    EXPECT_EQ(sstv::readQuickText(station.config, 6).text, "73 de ^O");
    EXPECT_EQ(sstv::readQuickText(station.config, 6).style, typed);
}

TEST_F(SstvEditorTest, ProcessingUndoInsertSelectionSizeAndClosing)
{
    ASSERT_NE(openSstv(), nullptr);
    TBild* a = openTestPicture(9); // "Coloured Screen"
    ASSERT_NE(a, nullptr);
    const storage::RgbPicture loaded = a->editor().picture();
    TCatalog* catalog = win->catalogWindow();

    // "Picture processing" from the catalog: the sliders rebuild the picture 200 ms after the last move.
    catalog->findChild<QAbstractButton*>("Palettebutton")->click();
    TSSTVPalettewindow* proc = desk->processingWindow();
    ASSERT_TRUE(proc->isVisible());
    EXPECT_EQ(proc->windowTitle(), "Picture processing");
    auto* brightness = proc->findChild<QSlider*>("Brightnesscontrol");
    auto* contrast = proc->findChild<QSlider*>("Contrastcontrol");
    auto* modifier = proc->findChild<QComboBox*>("Modifier");
    EXPECT_EQ(brightness->toolTip(), "Change global brightness");
    EXPECT_EQ(contrast->minimum(), -100);
    brightness->setValue(40);
    contrast->setValue(20);
    ASSERT_TRUE(waitUntil([&] { return !same(a->editor().picture(), loaded); }, 5000));
    sstv::Adjustments adj;
    sstv::setBrightness(adj, sstv::ColourChoice::All, 40);
    sstv::setContrast(adj, sstv::ColourChoice::All, 20);
    EXPECT_TRUE(same(a->editor().picture(), sstv::adjusted(loaded, adj)));
    modifier->setCurrentIndex(1);
    EXPECT_EQ(brightness->value(), 40) << "red moved with all colours";
    brightness->setValue(-10);
    ASSERT_TRUE(waitUntil(
        [&] {
            return a->editor().adjustments().brightness[1] == -10 && same(a->editor().picture(), [&] {
                       auto b2 = adj;
                       sstv::setBrightness(b2, sstv::ColourChoice::Red, -10);
                       return sstv::adjusted(loaded, b2);
                   }());
        },
        5000));
    const storage::RgbPicture adjustedPicture = a->editor().picture();
    proc->findChild<QPushButton*>("InvertButton")->click();
    EXPECT_FALSE(same(a->editor().picture(), adjustedPicture));
    proc->findChild<QPushButton*>("InvertButton")->click();
    EXPECT_TRUE(same(a->editor().picture(), adjustedPicture)) << "red inverted twice";
    for (const char* f : {"DenoiseButton", "SoftenButton", "SharpenButton"})
        proc->findChild<QPushButton*>(f)->click();
    EXPECT_TRUE(a->editor().modified());
    catalog->findChild<QAbstractButton*>("UndoButton")->click();
    EXPECT_TRUE(same(a->editor().picture(), loaded));
    EXPECT_FALSE(a->editor().modified());
    EXPECT_EQ(brightness->value(), 0);

    // A picture from another editor dropped here waits in a frame; a double click places it.
    TBild* b = openTestPicture(0); // "Red Screen"
    ASSERT_NE(b, nullptr);
    std::unique_ptr<QMimeData> mime(sstvPictureMime(b->picture(), b->fileName()));
    QDragEnterEvent enter(onScreen(a, {200, 150}), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(a->paintBox(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(onScreen(a, {200, 150})), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(a->paintBox(), &drop);
    ASSERT_TRUE(a->editor().insertPending());
    EXPECT_EQ(a->editor().insertRect(), (sstv::TextRect{100, 75, 100, 75}));
    moveMouse(a, {150, 120});
    EXPECT_EQ(a->editor().insertRect(), (sstv::TextRect{50, 45, 100, 75}));
    QTest::mouseDClick(a->paintBox(), Qt::LeftButton, {}, onScreen(a, {150, 120}));
    EXPECT_FALSE(a->editor().insertPending());
    EXPECT_EQ(a->editor().picture().getPixel(100, 80), 0xFF0000u);
    EXPECT_TRUE(a->editor().modified());

    // So is a catalog thumbnail dragged onto the editor.
    std::unique_ptr<QMimeData> thumbnail(catalog->thumbnailMime(sstv::kTestPicturesPage, 1));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(QImage::fromData(thumbnail->data(kSstvPictureMime), "PNG").size() == a->picture().size())
        << "at the size of the transmit mode";
    QDragEnterEvent thumbnailEnter(onScreen(a, {200, 150}), Qt::CopyAction, thumbnail.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(a->paintBox(), &thumbnailEnter);
    EXPECT_TRUE(thumbnailEnter.isAccepted());
    QDropEvent thumbnailDrop(QPointF(onScreen(a, {200, 150})), Qt::CopyAction, thumbnail.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(a->paintBox(), &thumbnailDrop);
    EXPECT_TRUE(a->editor().insertPending());
    QTest::mouseDClick(a->paintBox(), Qt::LeftButton, {}, onScreen(a, {150, 120}));
    EXPECT_FALSE(a->editor().insertPending());
    EXPECT_EQ(std::unique_ptr<QMimeData>(catalog->thumbnailMime(sstv::kTestPicturesPage, sstv::kTestPictureCount)),
              nullptr);

    // The selection is marked with the right button; the next left click clears it.
    QTest::mousePress(a->paintBox(), Qt::RightButton, {}, onScreen(a, {10, 10}));
    moveMouse(a, {60, 40}, Qt::RightButton);
    QTest::mouseRelease(a->paintBox(), Qt::RightButton, {}, onScreen(a, {60, 40}));
    ASSERT_TRUE(a->editor().selection());
    EXPECT_EQ(a->editor().dragPicture().width(), 50);
    QTest::mouseClick(a->paintBox(), Qt::LeftButton, {}, onScreen(a, {5, 5}));
    EXPECT_FALSE(a->editor().selection());

    // A transmit mode of another size fits every editor again.
    win->SSTV_Transmission_ModeChange(6); // P3
    EXPECT_EQ(a->editor().picture().width(), 640);
    EXPECT_EQ(a->editor().picture().height(), 496);
    win->SSTV_Transmission_ModeChange(1);

    // Locked while transmitting: a close is refused.
    a->beginTransmission(false);
    EXPECT_EQ(a->captionText(), "Transmitting...");
    a->transmissionProgress(100);
    a->transmissionCut(200);
    EXPECT_FALSE(a->close());
    a->endTransmission();

    // Closing a modified editor asks; Yes saves through the catalog.
    a->editor().setModified(true);
    const fs::path target = fs::path(dir.path().toStdString()) / "edited.png";
    dialogs->answers = {true};
    dialogs->files = {QString::fromStdString(target.string())};
    QPointer<TBild> closing(a);
    EXPECT_TRUE(a->close());
    EXPECT_TRUE(dialogs->asked.contains("Save changes to Copied Test Picture Coloured Screen.xxx?"));
    EXPECT_TRUE(fs::exists(target));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(desk->currentEditor(), b) << "the other editor becomes current";
    EXPECT_EQ(desk->editors().size(), 1);
}

} // namespace
} // namespace tellur::ui::test
