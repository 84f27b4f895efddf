// The FAX picture window driven through its buttons and the mouse: every tool changes the
// picture as it should and the result survives a save in each of the five formats; undo, the
// close question, unreadable and unwritable files, printing into a PDF, the lens and the
// clipboard, and files dropped onto the main window.
#include "ui_fixture.h"

#include "fax/picture_tools.h"
#include "fax/ui/fax_bild.h"
#include "settings/picture_window_fields.h"
#include "storage/picture_files.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>

#include <fstream>
#include <functional>

namespace tellur::ui::test {
namespace {

constexpr int kW = 40, kH = 30;

// A smooth ramp, so JPEG keeps it closely, that tells every position apart.
int ramp(int x, int y)
{
    // With kW = 40 and kH = 30 the largest value is 39 * 4 + 29 * 3 = 243, so every ramp value
    // fits the 8-bit pixel without wrapping.
    return x * 4 + y * 3;
}

class FaxBildTest : public StationFixture {
protected:
    // Writes the 40 x 30 ramp as chart.png in the station folder; every test opens that file, so
    // an ASSERT failure here stops the test before any window exists.
    void SetUp() override
    {
        StationFixture::SetUp();
        // The main window has to exist first, because TFAXBild::open takes it by reference.
        makeMain();
        storage::TDI8Bitmap p(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                p.setPixel(x, y, std::uint8_t(ramp(x, y)));
        source = QString::fromStdString((station.folder / "chart.png").string());
        ASSERT_TRUE(storage::writePicture(source.toStdString(), p));
    }

    TFAXBild* openBild(const QString& file)
    {
        // Zoom entry 7 is set only when opening succeeded; a null result is handed back so the
        // caller can check it.
        TFAXBild* b = TFAXBild::open(*main, file);
        if (b)
            b->zoomChange(7); // 1 : 1, so view and picture pixels coincide
        return b;
    }

    // Builds the event with both the local point and its global mapping, and sends it
    // synchronously, so the window's handler has run by the time this returns.
    static void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p)
    {
        QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // The buttons argument gives the state after each event: the move still holds the right button
    // and the release holds none, as a real drag would report.
    static void rightDrag(QWidget* image, QPoint from, QPoint to)
    {
        mouse(image, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, from);
        mouse(image, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, to);
        mouse(image, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, to);
    }
    // Finds the tool button by its object name and clicks it; the click's handler runs before this
    // returns.
    static void click(TFAXBild* b, const char* button) { b->findChild<QToolButton*>(button)->click(); }

    // Saves through the Save button into file and waits for the save thread.
    bool saveAs(TFAXBild* b, const QString& file)
    {
        // Queues the answer for the save dialog before the click opens it.
        dialogs->files.push_back(file);
        click(b, "SaveButton");
        // The result only says the save thread ended within 10 s, not that the file was written;
        // the unwritable-folder test relies on that.
        return waitUntil([&] { return !b->saveRunning(); }, 10000);
    }

    QString path(const char* name) const { return QString::fromStdString((station.folder / name).string()); }

    QString source;
};

TEST_F(FaxBildTest, ControlsCarryTheirNamesAndHints)
{
    TFAXBild* b = openBild(source);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->windowTitle(), "chart.png");
    const std::pair<const char*, QString> hints[] = {
        {"PrintButton", "Print picture"},
        {"RightLeftButton", "Mirror picture horizontally"},
        {"Bottomtopbutton", "Mirror picture vertically"},
        {"FlipButton", QString::fromUtf8("Rotate picture 90° right")},
        {"Flipleftbutton", QString::fromUtf8("Rotate picture 90° left")},
        {"CropButton", "Crop picture"},
        {"Histobutton", "Palette and other options"},
        {"UndoButton", "Undo changes"},
        {"SaveButton", "Save picture"},
        {"Rollbutton", "Roll picture horizontally ('manual phasing')"},
        {"RepairButton", "Repair broken transmissions (stairsteps)"},
        {"Lupenbutton", "Zoom lens (use right/left mouse buttons for zoom)"},
        {"DreiDButton", "Pseudo 3-D cloud effect"},
        {"MergeButton", "Merge another picture with this picture"},
        {"TXButton", "Transmit picture"},
        {"TXAbortbutton", "Abort transmission"},
        {"zoom", "Select Zoom factor"},
    };
    for (const auto& [name, hint] : hints) {
        auto* w = b->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->toolTip(), hint) << name;
    }
    EXPECT_EQ(b->findChild<QToolButton*>("TXButton")->text(), "TX!");
    EXPECT_EQ(b->findChild<QToolButton*>("TXAbortbutton")->text(), "Abort TX");
    EXPECT_EQ(b->findChild<QToolButton*>("DreiDButton")->text(), "3D");
    // Eighteen entries means indices 0 to 17, which the next test probes at both ends.
    EXPECT_EQ(b->findChild<QComboBox*>("zoom")->count(), 18);
    EXPECT_FALSE(b->findChild<QWidget*>("FAXTXPanel")->isVisible());
    EXPECT_FALSE(b->findChild<QToolButton*>("CropButton")->isEnabled()) << "no selection yet";
    EXPECT_FALSE(b->findChild<QToolButton*>("TXButton")->isEnabled()) << "no FAX-RX window to transmit with";
}

TEST_F(FaxBildTest, OpensAtTheStoredZoomWhateverEntryItIs)
{
    const struct {
        int stored, opened;
    } cases[] = {{0, 0}, {1, 1}, {7, 7}, {17, 17}, {18, 9}, {255, 9}};
    for (const auto& c : cases) {
        station.config.setU8(cfg::kFaxPictureZoom, std::uint8_t(c.stored));
        // QPointer turns null once the window is destroyed, which is how the wait below sees that
        // close also freed it.
        QPointer<TFAXBild> b = TFAXBild::open(*main, source);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->findChild<QComboBox*>("zoom")->currentIndex(), c.opened) << "stored " << c.stored;
        b->close();
        EXPECT_TRUE(waitUntil([&] { return !b; }, 2000));
    }
}

// The window is as wide as its picture needs (at least 344 px), and the picture shows whole:
// the tool bar wraps instead of widening the window.
TEST_F(FaxBildTest, TheWindowFitsThePictureNotTheToolBar)
{
    const struct {
        int width, height;
    } cases[] = {{430, 200}, {kW, kH}, {700, 100}};
    for (const auto& c : cases) {
        storage::TDI8Bitmap p(c.width, c.height);
        const QString file = path("size.png");
        ASSERT_TRUE(storage::writePicture(file.toStdString(), p));
        QPointer<TFAXBild> b = openBild(file); // 1 : 1
        ASSERT_NE(b, nullptr);
        auto* scroll = b->findChild<QScrollArea*>("ScrollBox");
        // For the 40 px picture the bound is the 344 px minimum; for 430 px it is 430 + 12 = 442.
        EXPECT_LE(b->frameGeometry().width(), std::max(c.width + 12, 344)) << c.width;
        // Lets the layout settle, so the viewport sizes read below are the final ones.
        QApplication::processEvents();
        EXPECT_GE(scroll->viewport()->width(), c.width) << c.width;
        EXPECT_GE(scroll->viewport()->height(), c.height) << c.width;
        b->close();
        EXPECT_TRUE(waitUntil([&] { return !b; }, 2000));
    }
}

// Each case opens a fresh window on chart.png, applies one tool, saves under an extension that
// picks the format, then reads the file back and compares every pixel with the expected grey
// level.
TEST_F(FaxBildTest, ToolsChangeThePictureAndEveryFormatLoadsBack)
{
    using Grey = std::function<int(int, int)>;
    struct Case {
        const char* name;
        const char* file;
        std::function<void(TFAXBild*)> act;
        int width, height;
        Grey expected;
        int tolerance;
    };
    const Grey same = [](int x, int y) { return ramp(x, y); };
    // Only the lossy JPEG case gets a tolerance (6); every other format must return the exact
    // values.
    const Case cases[] = {
        {"unchanged", "plain.jpg", [](TFAXBild*) {}, kW, kH, same, 6},
        {"rotate right", "right.png", [](TFAXBild* b) { click(b, "FlipButton"); }, kH, kW,
         [](int x, int y) { return ramp(y, kH - 1 - x); }, 0},
        {"rotate left", "left.bmp", [](TFAXBild* b) { click(b, "Flipleftbutton"); }, kH, kW,
         [](int x, int y) { return ramp(kW - 1 - y, x); }, 0},
        {"mirrors only show", "mirror.pcx",
         [](TFAXBild* b) {
             click(b, "RightLeftButton");
             click(b, "Bottomtopbutton");
         },
         kW, kH, same, 0},
        {"roll", "roll.tif",
         [](TFAXBild* b) {
             click(b, "Rollbutton");
             mouse(b->findChild<QWidget*>("Image"), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 5});
             // The roll tool is a one-shot: its button must be released again after a single
             // click.
             EXPECT_FALSE(b->findChild<QToolButton*>("Rollbutton")->isChecked()) << "released after the click";
         },
         kW, kH, [](int x, int y) { return ramp((x + 10) % kW, y); }, 0},
        {"repair", "repair.png",
         [](TFAXBild* b) {
             click(b, "RepairButton");
             auto* image = b->findChild<QWidget*>("Image");
             mouse(image, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {20, 10});
             mouse(image, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {23, 12});
             mouse(image, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {25, 14});
             mouse(image, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {25, 14});
         },
         kW, kH, [](int x, int y) { return y < 10 ? ramp(x, y) : ramp((x + kW - 5) % kW, y); }, 0},
        {"crop", "crop.bmp",
         [](TFAXBild* b) {
             // The drag runs from the lower right to the upper left, so the selection must be
             // normalised; it becomes the 20 x 15 area starting at (5,4).
             rightDrag(b->findChild<QWidget*>("Image"), {25, 19}, {5, 4});
             ASSERT_TRUE(b->findChild<QToolButton*>("CropButton")->isEnabled());
             click(b, "CropButton");
         },
         20, 15, [](int x, int y) { return ramp(x + 5, y + 4); }, 0},
        {"invert", "invert.png", [](TFAXBild* b) { b->findChild<QAction*>("InvertPicture1")->trigger(); }, kW, kH,
         [](int x, int y) { return 255 - ramp(x, y); }, 0},
        {"pseudo 3-D", "cloud.pcx",
         [this](TFAXBild* b) {
             dialogs->texts.push_back("10");
             click(b, "DreiDButton");
         },
         kW, kH,
         [](int x, int y) {
             // The static is built on the first call and reused for every later pixel of the case.
             static const storage::TDI8Bitmap done = [] {
                 storage::TDI8Bitmap p(kW, kH);
                 for (int yy = 0; yy < kH; ++yy)
                     for (int xx = 0; xx < kW; ++xx)
                         p.setPixel(xx, yy, std::uint8_t(ramp(xx, yy)));
                 fax::pseudo3d(p, 10);
                 return p;
             }();
             return int(done.getPixel(x, y));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFAXBild* b = openBild(source);
        ASSERT_NE(b, nullptr);
        c.act(b);
        // Every case except "unchanged" must leave the window marked changed, including the mirror
        // one.
        EXPECT_EQ(b->changed(), std::string(c.name) != "unchanged");
        const QString out = path(c.file);
        ASSERT_TRUE(saveAs(b, out));
        EXPECT_FALSE(b->changed());
        // A successful save retargets the window, so its title and file name follow the new file.
        EXPECT_EQ(b->windowTitle(), QString(c.file)) << "the saved file is the window's file now";
        EXPECT_EQ(b->fileName(), out);

        storage::TDI8Bitmap back;
        ASSERT_TRUE(storage::readPicture(out.toStdString(), back));
        ASSERT_EQ(back.width(), c.width);
        ASSERT_EQ(back.fullHeight(), c.height);
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                worst = std::max(worst,
                                 std::abs(storage::colourRed(back.getColour(back.getPixel(x, y))) - c.expected(x, y)));
        EXPECT_LE(worst, c.tolerance);
        // No close question comes up here, because the save cleared the changed flag.
        b->close();
    }
}

TEST_F(FaxBildTest, UndoReloadsAndAChangedPictureAsksBeforeClosing)
{
    TFAXBild* b = openBild(source);
    ASSERT_NE(b, nullptr);
    auto* undo = b->findChild<QToolButton*>("UndoButton");
    EXPECT_FALSE(undo->isEnabled());
    click(b, "FlipButton");
    click(b, "RightLeftButton");
    // Only the rotation alters the width; the mirror leaves it at 30.
    EXPECT_EQ(b->picture().width(), kH);
    ASSERT_TRUE(undo->isEnabled());
    // Undo reloads chart.png, which drops both the rotation and the mirror.
    click(b, "UndoButton");
    EXPECT_EQ(b->picture().width(), kW);
    EXPECT_EQ(b->picture().getPixel(3, 2), ramp(3, 2));
    EXPECT_FALSE(b->changed());
    EXPECT_FALSE(b->mirroredHorizontally()) << "the mirror button is released";

    // Changed: the close asks; Yes with a cancelled save keeps the window, No closes it.
    click(b, "FlipButton");
    QPointer<TFAXBild> guard(b);
    // Yes to the save question with no queued file name cancels the save dialog, so the window
    // must stay open.
    dialogs->answers = {true};
    b->close();
    ASSERT_TRUE(guard);
    EXPECT_TRUE(b->isVisible());
    // dialogs->asked records every prompt; the filter keeps only the save questions, and the last
    // one must name the window's file.
    EXPECT_EQ(dialogs->asked.filter("Save changes to").last(), "Save changes to " + source + "?");
    dialogs->answers = {false};
    b->close();
    // No closes without saving, and the window is deleted afterwards.
    EXPECT_TRUE(waitUntil([&] { return !guard; }, 2000)) << "closed and freed";

    // Yes with a file: saved, then closed.
    b = openBild(source);
    guard = b;
    click(b, "Flipleftbutton");
    dialogs->answers = {true};
    // Yes plus a queued file name saves first and then closes; the longer wait covers the save
    // thread.
    dialogs->files = {path("kept.png")};
    b->close();
    EXPECT_TRUE(waitUntil([&] { return !guard; }, 5000));
    storage::TDI8Bitmap kept;
    ASSERT_TRUE(storage::readPicture(path("kept.png").toStdString(), kept));
    // The saved picture holds the left rotation, so it is 30 wide.
    EXPECT_EQ(kept.width(), kH);
}

TEST_F(FaxBildTest, FilesThatCannotBeReadOrWritten)
{
    // Undo without its file keeps the window and the edited picture, which may be all there is.
    {
        const QString gone = path("gone.png");
        ASSERT_TRUE(QFile::copy(source, gone));
        QPointer<TFAXBild> b = openBild(gone);
        ASSERT_NE(b, nullptr);
        click(b, "FlipButton");
        // The file is removed only after the picture is loaded, so just Undo's reload can fail.
        ASSERT_TRUE(QFile::remove(gone));
        click(b, "UndoButton");
        EXPECT_EQ(dialogs->asked.last(), "Reading png file failed");
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->picture().width(), kH) << "still the rotated picture";
        EXPECT_TRUE(b->changed());
        // The picture is still changed, so closing asks, and No lets it close without saving.
        dialogs->answers = {false};
        b->close();
    }

    // Not one of the five types: an empty 100 x 100 picture.
    std::ofstream(station.folder / "anim.gif") << "GIF89a";
    TFAXBild* gif = openBild(path("anim.gif"));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->picture().width(), 100);
    EXPECT_EQ(gif->picture().fullHeight(), 100);

    // A .png extension with unreadable contents makes open fail outright, return null and report
    // the failure.
    std::ofstream(station.folder / "broken.png") << "not a picture";
    EXPECT_EQ(TFAXBild::open(*main, path("broken.png")), nullptr);
    EXPECT_EQ(dialogs->asked.last(), "Reading png file failed");

    TFAXBild* b = openBild(source);
    click(b, "FlipButton");
    // This still returns true: the save thread ends even though the folder does not exist.
    ASSERT_TRUE(saveAs(b, path("no/such/folder/out.png")));
    EXPECT_EQ(dialogs->asked.last(), "Writing png file failed");
    EXPECT_TRUE(b->changed()) << "the changes are still unsaved";
    EXPECT_EQ(b->fileName(), source) << "the window keeps its file, so Undo still works";
    // Undo still works because the failed save left the window's file name at chart.png.
    click(b, "UndoButton");
    EXPECT_EQ(b->picture().width(), kW);
}

TEST_F(FaxBildTest, PrintsThePictureOrTheSelectionIntoAPdf)
{
    TFAXBild* b = openBild(source);
    ASSERT_NE(b, nullptr);
    // Checks the raw PDF bytes for an image object with the expected pixel size.
    auto pdfHolds = [](const QString& file, int w, int h) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray pdf = f.readAll();
        // Qt writes the picture as an image object of its own size.
        return pdf.startsWith("%PDF") && pdf.contains("/Subtype /Image") &&
               pdf.contains(QString("/Width %1").arg(w).toLatin1()) &&
               pdf.contains(QString("/Height %1").arg(h).toLatin1());
    };
    // Each queued print answer is an output file and whether only the selection is printed.
    dialogs->prints.push_back({path("whole.pdf"), false});
    click(b, "PrintButton");
    ASSERT_TRUE(waitUntil([&] { return !b->printRunning(); }, 20000));
    EXPECT_TRUE(pdfHolds(path("whole.pdf"), kW, kH));

    // At 1 : 1 this selects the 20 x 10 area starting at (4,6), which the second PDF must hold.
    rightDrag(b->findChild<QWidget*>("Image"), {4, 6}, {24, 16});
    dialogs->prints.push_back({path("part.pdf"), true});
    click(b, "PrintButton");
    ASSERT_TRUE(waitUntil([&] { return !b->printRunning(); }, 20000));
    EXPECT_TRUE(pdfHolds(path("part.pdf"), 20, 10));

    // With no print answer queued the dialog counts as cancelled, so no print thread starts.
    click(b, "PrintButton"); // cancelled: nothing printed
    EXPECT_FALSE(b->printRunning());
    // Each of the three clicks records one "print" prompt, the cancelled one included.
    EXPECT_EQ(dialogs->asked.count("print"), 3);
}

TEST_F(FaxBildTest, ZoomLensSelectionAndClipboard)
{
    TFAXBild* b = openBild(source);
    ASSERT_NE(b, nullptr);
    auto* zoom = b->findChild<QComboBox*>("zoom");
    // Entry 5 doubles the view, so the 40 px picture shows 80 px wide; the setting is stored for
    // later windows.
    b->zoomChange(5); // 2 : 1
    EXPECT_EQ(station.config.u8(cfg::kFaxPictureZoom), 5) << "kept as the picture windows' zoom";
    EXPECT_EQ(b->findChild<QWidget*>("Image")->width(), kW * 2);

    // The lens forces entry 7 and locks the combo; a left click lowers the index by one (7 to 6),
    // and each right click raises it by one (6 to 8).
    click(b, "Lupenbutton");
    EXPECT_EQ(zoom->currentIndex(), 7) << "the lens starts at 1 : 1";
    EXPECT_FALSE(zoom->isEnabled());
    auto* image = b->findChild<QWidget*>("Image");
    mouse(image, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 10});
    EXPECT_EQ(zoom->currentIndex(), 6);
    mouse(image, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {10, 10});
    mouse(image, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {10, 10});
    EXPECT_EQ(zoom->currentIndex(), 8);
    EXPECT_FALSE(b->selection()) << "the lens takes the right button";
    click(b, "Lupenbutton");
    EXPECT_TRUE(zoom->isEnabled());

    // At 1 : 2 a view selection of 10 x 5 is 20 x 10 picture pixels.
    b->zoomChange(9);
    rightDrag(image, {2, 3}, {12, 8});
    const auto sel = b->selection();
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->left, 4);
    EXPECT_EQ(sel->top, 6);
    EXPECT_EQ(sel->right - sel->left, 20);
    EXPECT_EQ(sel->bottom - sel->top, 10);
    // With a selection the clipboard gets only the selected 20 x 10 pixels.
    b->copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(20, 10));
    // A right click removes the selection.
    mouse(image, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
    mouse(image, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {5, 5});
    EXPECT_FALSE(b->selection());
    // Without a selection the whole 40 x 30 picture is copied.
    b->copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(kW, kH));
}

TEST_F(FaxBildTest, DroppedPicturesOpenPictureWindows)
{
    // Dropped files open windows only once the receive windows are installed on the main window.
    installReceiveWindows(*main);
    std::ofstream(station.folder / "notes.txt") << "x";
    QMimeData data;
    // One picture and one text file are dropped together; only the picture may open a window.
    data.setUrls({QUrl::fromLocalFile(source), QUrl::fromLocalFile(path("notes.txt"))});
    // As a drag does it: the window accepts the entering drag, then takes the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop is delivered only after the enter event has been accepted.
    QApplication::sendEvent(main.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main.get(), &drop);
    // Exactly one picture window opens, for chart.png; the text file is skipped.
    ASSERT_EQ(TFAXBild::windows().size(), 1);
    EXPECT_EQ(TFAXBild::windows().front()->fileName(), source);
}

} // namespace
} // namespace tellur::ui::test
