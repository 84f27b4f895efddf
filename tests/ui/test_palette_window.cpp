// The palette editor and the NOAA colourisation on a picture window: colour operations show in
// the picture at once and "Restore original palette" takes them back; pixel operations ask
// before they work on a modified picture; the NOAA dialog writes the colour picture beside the
// source and opens it.
#include "fake_picture.h"
#include "ui_fixture.h"

#include "fax/movie_tools.h"
#include "fax/palette_file.h"
#include "fax/ui/fax_bild.h"
#include "fax/ui/fax_open_pics.h"
#include "fax/ui/palette_window.h"
#include "storage/rgb_picture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

class PaletteWindowTest : public StationFixture {
protected:
    // The fixture's temporary directory as a filesystem path; every picture, palette and result
    // file these tests write or look for lies under it.
    fs::path home() const { return fs::path(dir.path().toStdString()); }

    // A grey wedge across, saved under the given name.
    fs::path wedge(const std::string& name, int w = 64, int h = 16)
    {
        // Each row runs from 0 to 255 by x*255/(w-1): with the default width 64, x=0 gives 0, x=32
        // gives 8160/63 = 129, and x=63 gives 255. The divisor needs w of at least 2.
        storage::TDI8Bitmap p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.setPixel(x, y, std::uint8_t(x * 255 / (w - 1)));
        // Every pixel was set by the loop, so the whole picture is marked written before it goes
        // to disk.
        p.markAllWritten();
        const fs::path file = home() / name;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void, and this helper returns the path.
        EXPECT_TRUE(p.save(file));
        return file;
    }
    void click(QWidget& w, const char* name)
    {
        // Looks the button up by object name among the widget's children. A missing name fails
        // here and returns from this helper only, so the calling test goes on to its next check.
        auto* b = w.findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
};

TEST_F(PaletteWindowTest, ColourOperationsShowAtOnceAndRestoreTakesThemBack)
{
    // The wedge is saved as a plain bitmap under the fixture's directory, and the fake window
    // opens that file.
    FakePictureWindow picture(wedge("chart.bmp"));
    TPalettewindow editor(station, *dialogs, picture, &picture);
    EXPECT_EQ(editor.windowTitle(),
              "Palette editor & other options  -  " + QString::fromStdString((home() / "chart.bmp").string()));
    // A plain name gives the "Normal" palette type; the GEO_ and NOAA19 names in the tests below
    // give "Land" and "NOAA".
    EXPECT_EQ(editor.findChild<QComboBox*>("Paltyp")->currentText(), "Normal");
    EXPECT_FALSE(editor.findChild<QAbstractButton*>("SortPalbutton")->isEnabled()) << "NOAA pictures only";
    // The colour table as loaded from the file, kept so the later Restore can be compared against
    // it.
    const auto original = picture.pic.colours();

    // After the inversion, entry 0 is white and entry 255 is black. Only the colours change, yet
    // the picture already counts as modified.
    click(editor, "Invertbutton");
    EXPECT_EQ(picture.pic.getColour(0), 0xFFFFFFu);
    EXPECT_EQ(picture.pic.getColour(255), 0u);
    EXPECT_TRUE(picture.changed);

    // Brightness for the red component only, 200 ms after the last move.
    editor.findChild<QComboBox*>("Modifier")->setCurrentIndex(1);
    // setCurrentIndex does not emit QComboBox::activated, which Qt sends only on user interaction,
    // so the signal is raised by hand to make the editor take the component.
    Q_EMIT editor.findChild<QComboBox*>("Modifier")->activated(1);
    editor.findChild<QSlider*>("Brightnesscontrol")->setValue(20);
    // Called directly instead of waiting for the timer to fire.
    editor.BrightnessTimerTimer();
    // Entry 155 is 100 after the inversion (255 - 155). With +20 on red only, red becomes 120 and
    // green stays 100.
    EXPECT_EQ(storage::colourRed(picture.pic.getColour(155)), std::min(255, int(255 - 155) + 20));
    EXPECT_EQ(storage::colourGreen(picture.pic.getColour(155)), 100);
    // Applying keeps the brightness change in the palette and sets the slider back to 0 for the
    // next adjustment.
    click(editor, "Applybutton");
    EXPECT_EQ(editor.findChild<QSlider*>("Brightnesscontrol")->value(), 0);

    // Restore reaches back past both the inversion and the applied brightness to the colours read
    // from the file, and clears the modified flag.
    click(editor, "Restorebutton");
    EXPECT_EQ(picture.pic.colours(), original);
    EXPECT_FALSE(picture.changed);
}

TEST_F(PaletteWindowTest, RangeSelectionAndPaletteFiles)
{
    FakePictureWindow picture(wedge("GEO_D2.bmp"));
    TPalettewindow editor(station, *dialogs, picture, &picture);
    // The slider values below are read through this type.
    EXPECT_EQ(editor.findChild<QComboBox*>("Paltyp")->currentText(), "Land") << "a geostationary picture";
    editor.findChild<QSlider*>("positionbar")->setValue(100);
    editor.findChild<QSlider*>("Bandwidthbar")->setValue(40);
    // With Land each bar counts half: the position of 100 becomes 50, and the bandwidth of 40
    // becomes 20 on either side, giving 50-20 to 50+20, that is "30-70".
    EXPECT_EQ(editor.findChild<QLabel*>("Rangedisp")->text(), "30-70") << "Land halves the trackbars";
    click(editor, "Selallbutton");
    EXPECT_EQ(editor.findChild<QLabel*>("Rangedisp")->text(), "0-255");

    // The default palette is what gets saved. The save dialog is scripted through dialogs->files
    // and answers with a path inside the "Masks & Palettes" folder.
    click(editor, "Defaultbutton");
    const fs::path saved = home() / "Masks & Palettes" / "mine.psl";
    dialogs->files = {QString::fromStdString(saved.string())};
    click(editor, "Savepalbutton");
    // The file is read back and must be marked as coming from a file, with exactly the editor's
    // current colours.
    const auto back = fax::readPaletteFile(saved);
    ASSERT_TRUE(back.fromFile);
    EXPECT_EQ(back.colours, editor.model().current());

    // A standard palette loaded from a file switches the range back to "Normal".
    storage::ColourTable warm{};
    // Red follows the index, green is half of it and blue is always 0; for example entry 200 is
    // (200, 100, 0).
    for (int i = 0; i < 256; ++i)
        warm[std::size_t(i)] = storage::colourValue(std::uint8_t(i), std::uint8_t(i / 2), 0);
    ASSERT_TRUE(fax::writePaletteFile(home() / "warm.pal", warm));
    dialogs->files = {QString::fromStdString((home() / "warm.pal").string())};
    // The load dialog is answered with warm.pal. The picture takes its colours at once, and the
    // range type goes back to "Normal" although the picture is a GEO_ one.
    click(editor, "Loadpalbutton");
    EXPECT_EQ(editor.findChild<QComboBox*>("Paltyp")->currentText(), "Normal");
    EXPECT_EQ(picture.pic.colours(), warm);
}

TEST_F(PaletteWindowTest, PixelOperationsAskAboutAModifiedPictureFirst)
{
    FakePictureWindow picture(wedge("chart.bmp"));
    TPalettewindow editor(station, *dialogs, picture, &picture);
    // The picture is marked as modified, so any pixel operation must ask first. The single
    // scripted answer false declines that question.
    picture.changed = true;
    dialogs->answers = {false};
    click(editor, "Stretchbutton");
    EXPECT_TRUE(dialogs->asked.back().startsWith("Picture was modified and must be saved"));
    // The question comes as a warning offering Yes and Abort, not Yes and No.
    EXPECT_EQ(dialogs->forms.back().second, (ScriptedDialogs::Form{Answers::YesAbort, QuestionIcon::Warning}))
        << "its text says click \"Yes\" or \"Abort\"";
    EXPECT_FALSE(editor.pixelsChanged()) << "Abort stops";

    // A 32x8 selection at the top left corner. The histogram operation below works on the
    // selection and crops the picture to it.
    picture.selection = storage::PixelRect{0, 0, 32, 8};
    dialogs->answers = {true};
    // This time the question is answered Yes, so the operation runs and the editor records that
    // pixels, not only colours, have changed.
    click(editor, "Histobutton");
    EXPECT_TRUE(editor.pixelsChanged());
    EXPECT_EQ(picture.pic.width(), 32) << "cropped to the selection";
    EXPECT_EQ(picture.pic.fullHeight(), 8);

    // Restore after a pixel operation is the window's Undo: the file again.
    click(editor, "Restorebutton");
    EXPECT_EQ(picture.pic.width(), 64);
    EXPECT_FALSE(picture.changed);
    EXPECT_FALSE(editor.pixelsChanged());
}

TEST_F(PaletteWindowTest, NoaaColourisationWritesAndOpensTheColourPicture)
{
    // Visible channel left (bright), infrared right (dark).
    storage::TDI8Bitmap two(40, 10);
    // Columns 0 to 19 hold the bright visible channel (200) and columns 20 to 39 the darker
    // infrared one (100).
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            two.setPixel(x, y, std::uint8_t(x < 20 ? 200 : 100));
    two.markAllWritten();
    // The NOAA19 name makes the editor open as NOAA and enables the colourisation button.
    ASSERT_TRUE(two.save(home() / "NOAA19_pass.png"));
    FakePictureWindow picture(home() / "NOAA19_pass.png");
    TPalettewindow editor(station, *dialogs, picture, &picture);
    EXPECT_EQ(editor.findChild<QComboBox*>("Paltyp")->currentText(), "NOAA");
    ASSERT_TRUE(editor.findChild<QAbstractButton*>("SortPalbutton")->isEnabled());

    // The dialog as a user fills it: the defaults, no gain change.
    editor.askNoaaSettings = [this]() -> std::optional<fax::NoaaColourSettings> {
        TNoaacolwin dialog(station);
        EXPECT_EQ(dialog.windowTitle(), "NOAA VIS+IR colorisation");
        dialog.findChild<QSlider*>("Redbalance")->setValue(10);
        dialog.DefaultButtonClick();
        dialog.findChild<QComboBox*>("Gaincontrol")->setCurrentIndex(2);
        dialog.GoButtonClick();
        return dialog.settings();
    };
    QStringList saved;
    // Collects every path the editor reports as saved, so the test can check that exactly one
    // colour picture was written.
    QObject::connect(&editor, &TPalettewindow::colourPictureSaved, [&](const QString& f) { saved << f; });
    click(editor, "SortPalbutton");
    // The colour picture's name is the source name with "_color" added and an upper-case ".PNG"
    // extension, in the source's folder.
    const fs::path colour = home() / "NOAA19_pass_color.PNG";
    ASSERT_EQ(saved, QStringList{QString::fromStdString(colour.string())});
    storage::RgbPicture rgb;
    ASSERT_TRUE(rgb.load(colour));
    // The two 20-column channels are combined side by side into a single colour picture 20 columns
    // wide.
    EXPECT_EQ(rgb.width(), 20);
    EXPECT_EQ(rgb.getPixel(3, 3), storage::rgb(200, 165, 100)) << "R = V, G mixes 165:90, B = I";
    ASSERT_EQ(picture.opened.size(), 1u);
    // The fake window records every picture it was asked to open; the colour picture must open
    // once, at (100, 100).
    EXPECT_EQ(picture.opened[0].second, QPoint(100, 100));
    EXPECT_EQ(picture.pic.width(), 40) << "the source is back as its file holds it";
    EXPECT_EQ(station.config.i32(cfg::kNoaaGain), 2) << "the dialog's choice is kept";
}

// The real picture window: its palette button opens the editor, a palette loaded there goes
// into the open picture, and the window's Undo takes it back (the editor starts again from the
// file's colours); its Merge button opens the merge window on it.
class PictureWindowToolsTest : public PaletteWindowTest {
protected:
    // Hook the fixture runs on the main window before it starts; here it installs the receive
    // windows.
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }
};

TEST_F(PictureWindowToolsTest, APaletteAppliedToAnOpenPictureIsUndoneAndAPictureIsMerged)
{
    auto& m = makeMain();
    const fs::path file = wedge("chart.png", 64, 16);
    // Opens the wedge as a real picture window. A null result ends the test at the next line.
    TFAXBild* bild = TFAXBild::open(m, QString::fromStdString(file.string()));
    ASSERT_NE(bild, nullptr);
    const auto original = bild->picture().colours();
    bild->findChild<QToolButton*>("Histobutton")->click();
    // The palette editor is created as a child of the picture window, so findChild reaches it.
    auto* editor = bild->findChild<TPalettewindow*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->windowTitle().endsWith(QString::fromStdString(file.string())));

    storage::ColourTable warm{};
    for (int i = 0; i < 256; ++i)
        warm[std::size_t(i)] = storage::colourValue(std::uint8_t(i), std::uint8_t(i / 2), 0);
    ASSERT_TRUE(fax::writePaletteFile(home() / "warm.pal", warm));
    dialogs->files = {QString::fromStdString((home() / "warm.pal").string())};
    // The load goes through the editor, but the palette must reach the open picture window and
    // enable its Undo.
    click(*editor, "Loadpalbutton");
    EXPECT_EQ(bild->picture().colours(), warm) << "the open picture shows the palette";
    EXPECT_TRUE(bild->changed());
    EXPECT_TRUE(bild->findChild<QToolButton*>("UndoButton")->isEnabled());
    // Grabs what the "Image" widget actually paints. Near the right edge the wedge is at its top
    // value, whose warm colour has blue 0; the old grey there would not.
    const QImage shown = bild->findChild<QWidget*>("Image")->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() - 2, 2).blue(), 0) << "painted with the new colours";

    // The window's Undo restores the file's colours, and the editor, which starts again from them,
    // reports them as current.
    bild->findChild<QToolButton*>("UndoButton")->click();
    EXPECT_EQ(bild->picture().colours(), original);
    EXPECT_FALSE(bild->changed());
    EXPECT_EQ(editor->model().current(), original) << "the editor follows the window's Undo";

    // Merge: the window's Merge button, a picture chosen below it.
    storage::TDI8Bitmap below(32, 8);
    below.markAllWritten();
    ASSERT_TRUE(below.save(home() / "below.png"));
    bild->findChild<QToolButton*>("MergeButton")->click();
    auto* merge = bild->findChild<TFAXOpenPics*>();
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->windowTitle(), "Merge a picture...");
    // Merging 32x8 below 64x16 keeps the larger width, 64, and stacks the heights, 16 + 8 = 24.
    // The window then shows the result under the name "Merged picture.png".
    merge->setMergeSide(fax::MergeSide::Bottom);
    ASSERT_TRUE(merge->selectFile("below.png"));
    merge->LoadButtonClick();
    EXPECT_EQ(bild->picture().width(), 64);
    EXPECT_EQ(bild->picture().fullHeight(), 24);
    EXPECT_TRUE(bild->fileName().endsWith("Merged picture.png"));
    EXPECT_TRUE(bild->changed());
    bild->findChild<QToolButton*>("UndoButton")->click();
    EXPECT_EQ(bild->picture().fullHeight(), 16) << "Undo brings the file back";
    // Closed explicitly so that the window does not outlast the test's fixture.
    bild->close();
}

} // namespace
} // namespace tellur::ui::test
