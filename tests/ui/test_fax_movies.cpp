// The movie window, the received-pictures window and the merge, driven as a user drives them;
// every movie they write is checked with ffprobe as an independent player sees it.
#include "fake_picture.h"
#include "ui_fixture.h"

#include "fax/avi_file.h"
#include "fax/movie_tools.h"
#include "fax/ui/fax_movie.h"
#include "fax/ui/fax_open_pics.h"
#include "fax/ui/fax_rx_win.h"
#include "storage/storage_test_util.h"
#include "ui/picture_information_window.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>

#include <fstream>

namespace tellur::ui::test {
namespace {

namespace fs = std::filesystem;

// A picture of one flat colour per frame: index n, coloured (40n, 255 − 40n, 90).
storage::TDI8Bitmap flatPicture(int n, int w = 60, int h = 40)
{
    // The palette maps index i to (40i, 255 − 40i, 90) with 8-bit wrap-around, and every pixel
    // then takes index n. For example n = 3 paints (120, 135, 90), which flatColour(3) also gives.
    storage::TDI8Bitmap p(w, h);
    for (int i = 0; i < 256; ++i)
        p.setColour(i, storage::colourValue(std::uint8_t(40 * i), std::uint8_t(255 - 40 * i), 90));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, std::uint8_t(n));
    p.markAllWritten();
    return p;
}

QColor flatColour(int n)
{
    // Uses the palette's formula with the same uint8 casts, so the colour wraps exactly as the
    // palette does for large n. A painted centre can then be compared directly with frame n.
    return QColor(std::uint8_t(40 * n), std::uint8_t(255 - 40 * n), 90);
}

bool haveProbe()
{
    // Only the ffprobe checks depend on this; the rest of each test runs whether the tool is found
    // or not.
    return storage_test::haveTool("ffprobe");
}

class FaxMovieTest : public StationFixture {
protected:
    // The receive windows are installed before the main window starts, so receiveWindow() already
    // has a FAX-RX window when a test asks for it.
    void beforeStart(THauptformular& m) override { installReceiveWindows(m); }
    // The fixture's temporary directory. Movies, the mode folders, the trash and the relative
    // folders in the configuration all sit below it.
    fs::path home() const { return fs::path(dir.path().toStdString()); }

    // The colour painted at the middle of the movie window's picture.
    static QColor paintedCentre(TFAXMovie& w)
    {
        QWidget* display = w.findChild<QWidget*>("MediaPlayer1");
        const QImage shot = display->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }
};

TEST_F(FaxMovieTest, TheMovieWindowPlaysStepsAndDeletesAPicture)
{
    // Rate 8, autorepeat and a 2000 ms pause: after the last frame the timer shows a rewinding
    // step before it comes back to frame 0.
    station.config.setI32(cfg::kMovieRate, 8);
    station.config.setFlag(cfg::kMovieAutorepeat, true);
    station.config.setI32(cfg::kMoviePause, 2000);
    const fs::path movie = home() / "D2.avi";
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(fax::automovieAppend(flatPicture(n, 120, 80), movie, 8, 2, 48));
    if (haveProbe()) {
        // probeMovie gives "width,height,frames" as the player reads them.
        EXPECT_EQ(storage_test::probeMovie(movie), "60,40,5\n") << "written by automovie at half resolution";
    }

    auto& m = makeMain();
    TFAXMovie* w = TFAXMovie::open(station, *dialogs, QString::fromStdString(movie.string()), &m);
    ASSERT_TRUE(w->loaded());
    EXPECT_EQ(w->windowTitle(), QString::fromStdString(movie.string()));
    auto* step = w->findChild<QLabel*>("Stepanzeige");
    auto* rate = w->findChild<QSlider*>("Playbackrate");
    auto* disp = w->findChild<QLabel*>("Repratedisp");
    EXPECT_EQ(rate->toolTip(), "Change playback rate");
    EXPECT_EQ(disp->text(), "8");
    // The window starts on frame 0, so the first colour is painted without any tick.
    ASSERT_TRUE(w->player()->playing()) << "a movie starts playing when it opens";
    EXPECT_EQ(paintedCentre(*w), flatColour(0));

    // The timer's steps: 1, 2, 3 (the second-to-last), then the pause before the repeat, then 0 again.
    for (int i = 1; i <= 3; ++i) {
        w->Timer1Timer();
        // The label counts from 1, so the tick to frame i shows "Picture i+1/5"; for example the
        // third tick lands on frame 3 and shows "Picture 4/5".
        EXPECT_EQ(step->text(), QString("Picture %1/5").arg(i + 1));
        EXPECT_EQ(paintedCentre(*w), flatColour(i));
    }
    w->Timer1Timer();
    EXPECT_EQ(step->text(), "Rewinding...");
    w->Timer1Timer();
    EXPECT_EQ(step->text(), "Picture 1/5");
    EXPECT_EQ(paintedCentre(*w), flatColour(0));

    // Slider position 0 shows "1/2", half a frame a second, which is a 1000 / 0.5 = 2000 ms timer
    // interval.
    rate->setValue(0);
    EXPECT_EQ(disp->text(), "1/2");
    EXPECT_EQ(w->player()->intervalMs(), 2000);

    // Paused: stepping, then deleting the third picture.
    w->findChild<QAbstractButton*>("PauseButton")->click();
    // Paused on the first frame, there is no earlier picture to step back to.
    EXPECT_FALSE(w->findChild<QAbstractButton*>("PrevButton")->isEnabled());
    // Two steps from frame 0 reach the third picture.
    w->findChild<QAbstractButton*>("NextButton")->click();
    w->findChild<QAbstractButton*>("NextButton")->click();
    EXPECT_EQ(step->text(), "Picture 3/5");
    // The scripted dialogs use their queued answers in order; true answers Yes to the delete
    // question.
    dialogs->answers = {true};
    w->findChild<QAbstractButton*>("DeleteButton")->click();
    // formOf gives the buttons and icon the question was asked with.
    EXPECT_EQ(dialogs->formOf("Are you sure you want to delete this picture from the movie"),
              (ScriptedDialogs::Form{Answers::YesAbort, QuestionIcon::Question}));
    ASSERT_TRUE(w->loaded());
    EXPECT_FALSE(w->player()->playing()) << "reopened at the same place, paused";
    // Deleting the third of five pictures leaves four. The window stays at position 3, which now
    // holds the former fourth picture, so colour 3 is painted.
    EXPECT_EQ(step->text(), "Picture 3/4");
    EXPECT_EQ(paintedCentre(*w), flatColour(3));
    EXPECT_EQ(w->playbackRate(), 0) << "the rate stays";
    if (haveProbe()) {
        // The file itself shrank: four frames, still at half size.
        EXPECT_EQ(storage_test::probeMovie(movie), "60,40,4\n");
    }

    // Its place and size are kept for the movie that starts with the program.
    w->move(30, 40);
    // Stores the window's geometry under the autostart keys that the autostart test below reads
    // back.
    w->findChild<QAbstractButton*>("SaveposButton")->click();
    EXPECT_EQ(station.config.u16(cfg::kMovieAutostartLeft), w->geometry().left());
    EXPECT_EQ(station.config.u16(cfg::kMovieAutostartWidth), w->geometry().width());
    w->close();
}

TEST_F(FaxMovieTest, AnUnreadableMovieSaysSo)
{
    // Starts like a RIFF/AVI file but holds nothing usable. open still has to return a window,
    // only unloaded.
    std::ofstream(home() / "broken.avi") << "RIFF....AVI LIST";
    auto& m = makeMain();
    TFAXMovie* w = TFAXMovie::open(station, *dialogs, QString::fromStdString((home() / "broken.avi").string()), &m);
    EXPECT_FALSE(w->loaded());
    // The unloaded window must still paint, and Run stays disabled since there is nothing to play.
    const QImage shot = w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_FALSE(w->findChild<QAbstractButton*>("RunButton")->isEnabled());
    w->close();
}

TEST_F(FaxMovieTest, TheAutostartMovieOpensWithTheProgram)
{
    // The configuration is written before makeMain so the program reads it at start. The file name
    // is bare and is found in the Movies folder created below.
    StationConfig c;
    c.setFlag(cfg::kMovieAutostartEnable, true);
    c.setStr(cfg::kMovieAutostartFile, cfg::kMovieAutostartFileCapacity, "C03.avi");
    c.setU16(cfg::kMovieAutostartLeft, 50);
    c.setU16(cfg::kMovieAutostartTop, 60);
    c.setU16(cfg::kMovieAutostartWidth, 300);
    c.setU16(cfg::kMovieAutostartHeight, 250);
    c.setI32(cfg::kMovieRate, 4);
    writeConfig(c);
    fs::create_directories(home() / "Movies");
    ASSERT_TRUE(fax::appendPictureToMovie(flatPicture(1), home() / "Movies" / "C03.avi", 4, 1));
    makeMain();
    // The program opened this window itself; no test code called open.
    TFAXMovie* w = TFAXMovie::current();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->loaded());
    EXPECT_EQ(w->playbackRate(), 4);
    // Only the stored size is compared, not the left and top.
    EXPECT_EQ(w->geometry().size(), QSize(300, 250));
    w->close();
}

// From the FAX-RX window's OpenButton: browse the mode's folder, make a movie of three pictures,
// play it, rename and delete pictures, and come back with Exit.
TEST_F(FaxMovieTest, TheReceivedPicturesWindowBrowsesMakesMoviesRenamesAndDeletes)
{
    // With FAX chosen and a FaxLastReceived folder set, the pictures window browses that folder's
    // HF-Fax subfolder, as the folder check below expects.
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 2);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setFolder(StationFolder::FaxLastReceived, "./FAX-Lastreceived/");
    c.setFolder(StationFolder::Movies, "./Movies/");
    c.setI32(cfg::kMovieResolution, 1);
    c.setI32(cfg::kMovieRate, 5);
    writeConfig(c);
    const fs::path folder = home() / "FAX-Lastreceived" / "HF-Fax";
    fs::create_directories(folder);
    for (int n = 0; n < 3; ++n) {
        // The colours are 1, 2, 3 and the widths 80, 120, 160 at height 50, so later frames differ
        // in size from the first.
        auto p = flatPicture(n + 1, 80 + 40 * n, 50);
        ASSERT_TRUE(p.save(folder / ("chart" + std::to_string(n) + ".png")));
    }
    // This file must not be listed, which keeps the count at three.
    std::ofstream(folder / "notes.txt") << "not a picture";
    auto& m = makeMain();
    settle();
    auto* fax = qobject_cast<TFAXRXWin*>(m.receiveWindow());
    ASSERT_NE(fax, nullptr);
    auto* open = fax->findChild<QAbstractButton*>("OpenButton");
    open->click();
    TFAXOpenPics* pics = fax->receivedPictures();
    ASSERT_NE(pics, nullptr);
    // Open stays disabled while the pictures window is open; Exit enables it again at the end.
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(pics->windowTitle(), "Load a picture...");
    EXPECT_EQ(pics->folder(), fs::weakly_canonical(folder));
    QListWidget* files = pics->fileList();
    ASSERT_EQ(files->count(), 3) << "pictures and movies only";
    EXPECT_EQ(files->currentItem()->text(), "chart2.png") << "the last file is selected";

    // Create movie from the three pictures.
    files->selectAll();
    const fs::path movie = home() / "Movies" / "Charts.AVI"; // the dialog's default extension
    // The scripted file dialog returns this name, which has no extension.
    dialogs->files = {QString::fromStdString((home() / "Movies" / "Charts").string())};
    pics->findChild<QAbstractButton*>("MovieButton")->click();
    ASSERT_TRUE(fs::exists(movie));
    // Reads the movie header directly, without going through either window.
    const auto info = fax::readMovieDescription(movie);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameCount, 3);
    // Wider later pictures do not change the size; the movie keeps the first picture's 80×50.
    EXPECT_EQ(info->width, 80) << "the first picture's size";
    if (haveProbe()) {
        EXPECT_EQ(storage_test::probeMovie(movie), "80,50,3\n");
    }
    // Adding to it asks first.
    dialogs->files = {QString::fromStdString(movie.string())};
    // Yes appends the same three pictures, so 3 + 3 = 6 frames.
    dialogs->answers = {true};
    pics->findChild<QAbstractButton*>("MovieButton")->click();
    EXPECT_EQ(dialogs->formOf("Append the selected picture(s) to the already existing movie file?"),
              (ScriptedDialogs::Form{Answers::YesAbort, QuestionIcon::Question}));
    EXPECT_EQ(fax::readMovieDescription(movie)->frameCount, 6);
    if (haveProbe()) {
        EXPECT_EQ(storage_test::probeMovie(movie), "80,50,6\n");
    }

    // Rename keeps the folder and the extension.
    pics->selectFile("chart0.png");
    // The dialog takes only the new base name; the folder and the .png are kept.
    dialogs->texts = {"surface"};
    pics->findChild<QAbstractButton*>("RenameButton")->click();
    EXPECT_TRUE(dialogs->asked.contains("Enter new name for chart0.png"));
    EXPECT_TRUE(fs::exists(folder / "surface.png"));
    EXPECT_FALSE(fs::exists(folder / "chart0.png"));

    // Delete goes to the trash; the selection stays at the same place.
    pics->setFolder(folder);
    ASSERT_TRUE(pics->selectFile("chart1.png"));
    // After a delete the selection stays on the same row, or on the new last row if it was the
    // last one.
    const int row = files->currentRow();
    pics->findChild<QAbstractButton*>("DeleteButton")->click();
    EXPECT_FALSE(fs::exists(folder / "chart1.png"));
    // Deleted files go to the trash folder below the home directory.
    EXPECT_TRUE(fs::exists(home() / "trash" / "chart1.png"));
    EXPECT_EQ(files->currentRow(), std::min(row, files->count() - 1));

    // A movie opens in the movie window and this window steps aside.
    pics->findChild<QAbstractButton*>("MovieFolderButton")->click();
    ASSERT_TRUE(pics->selectFile("Charts.AVI"));
    pics->findChild<QAbstractButton*>("LoadButton")->click();
    TFAXMovie* player = TFAXMovie::current();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->loaded());
    EXPECT_FALSE(pics->isVisible());
    // Its frames are the three pictures, twice, in the order they were chosen.
    player->PauseButtonClick();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(paintedCentre(*player), flatColour(i % 3 + 1)) << "frame " << i;
        player->NextButtonClick();
    }
    player->close();

    // The pictures window was only hidden, so it can be shown again and left with Exit.
    pics->show();
    pics->findChild<QAbstractButton*>("ExitButton")->click();
    EXPECT_TRUE(open->isEnabled());
}

// The received-pictures window of the FAX-RX window: the folder a picture is loaded from becomes
// the mode's picture folder, "Info" opens the information window, and the file list's own mask
// is among the filters.
TEST_F(FaxMovieTest, TheReceivedPicturesWindowMovesTheModesFolderAndInformsInAWindow)
{
    StationConfig c;
    c.setU8(cfg::kLastTransmissionType, 2);
    c.setI32(cfg::kInterfaceType, InterfaceSoundCard);
    c.setFolder(StationFolder::FaxLastReceived, "./FAX-Lastreceived/");
    writeConfig(c);
    const fs::path modeFolder = home() / "FAX-Lastreceived" / "HF-Fax";
    const fs::path archive = home() / "archive";
    fs::create_directories(modeFolder);
    fs::create_directories(archive);
    ASSERT_TRUE(flatPicture(1, 120, 80).save(modeFolder / "chart.png"));
    ASSERT_TRUE(flatPicture(2).save(archive / "old.png"));
    // A four-byte stub that is only listed, never played.
    std::ofstream(modeFolder / "sound.wav") << "RIFF";
    std::ofstream(modeFolder / "notes.txt") << "not a picture";
    auto& m = makeMain();
    settle();
    auto* fax = qobject_cast<TFAXRXWin*>(m.receiveWindow());
    ASSERT_NE(fax, nullptr);
    auto* open = fax->findChild<QAbstractButton*>("OpenButton");
    open->click();
    TFAXOpenPics* pics = fax->receivedPictures();
    ASSERT_NE(pics, nullptr);
    EXPECT_EQ(pics->folder(), fs::weakly_canonical(modeFolder));

    auto* filter = pics->findChild<QComboBox*>("FilterComboBox1");
    // The exact text of the file list's mask must be one of the filter entries.
    const QString mask = "*.BMP;*.GIF;*.PCX;*.JPG;*.SCM;*.PNG;*.CMS;*.wav;*.mid;*.rmi;*.avi;*.mov;";
    const int maskRow = filter->findText(mask);
    ASSERT_GE(maskRow, 0) << "the file list's mask is offered";
    EXPECT_EQ(pics->fileList()->count(), 1) << "pictures and movies first";
    filter->setCurrentIndex(maskRow);
    // setCurrentIndex does not emit activated, so the signal is sent by hand as a user's choice
    // would send it.
    Q_EMIT filter->activated(maskRow);
    QStringList listed;
    for (int i = 0; i < pics->fileList()->count(); ++i)
        listed << pics->fileList()->item(i)->text();
    // Under this mask the wave file is listed and the text file is not; old.png lies in another
    // folder.
    EXPECT_EQ(listed, QStringList({"chart.png", "sound.wav"}));

    ASSERT_TRUE(pics->selectFile("chart.png"));
    pics->findChild<QAbstractButton*>("InfoButton")->click();
    auto* info = pics->findChild<PictureInformationWindow*>();
    ASSERT_NE(info, nullptr) << "a window, not a message box";
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle(), "Picture information");
    struct Row {
        const char *caption, *value;
    };
    // The values must match the saved 120×80 picture with 8 bits and a 256-entry palette.
    for (const Row& r : {Row{"Picture:", "chart.png"}, Row{"Width:", "120"}, Row{"Height:", "80"}, Row{"Type:", "PNG"},
                         Row{"Bits/pixel:", "8"}, Row{"Colors:", "256"}})
        EXPECT_EQ(info->value(r.caption), r.value) << r.caption;

    // Loading from another folder moves the mode's pictures there, and so does closing.
    pics->setFolder(archive);
    ASSERT_TRUE(pics->selectFile("old.png"));
    pics->findChild<QAbstractButton*>("LoadButton")->click();
    // A load from the archive folder makes it the mode's picture folder.
    EXPECT_EQ(fs::weakly_canonical(fax->station().modePictureFolder()), fs::weakly_canonical(archive));
    pics->setFolder(modeFolder);
    pics->close();
    EXPECT_EQ(fs::weakly_canonical(fax->station().modePictureFolder()), fs::weakly_canonical(modeFolder))
        << "closing keeps the folder in use";
}

TEST_F(FaxMovieTest, MergingPutsThePictureBelowTheTarget)
{
    const fs::path folder = home();
    // The target is 200×80 in colour 2 and the lower picture 100×50 in colour 5.
    auto target = flatPicture(2, 200, 80);
    ASSERT_TRUE(target.save(folder / "target.png"));
    ASSERT_TRUE(flatPicture(5, 100, 50).save(folder / "below.png"));
    FakePictureWindow window(folder / "target.png");
    TFAXOpenPics::Setup setup;
    setup.owner = TFAXOpenPics::Owner::PictureWindow;
    setup.startFolder = folder;
    setup.mergeTarget = &window;
    auto* merge = new TFAXOpenPics(station, *dialogs, setup, &window);
    EXPECT_EQ(merge->windowTitle(), "Merge a picture...");
    EXPECT_EQ(merge->findChild<QAbstractButton*>("LoadButton")->text(), "Merge");
    // In merge mode the window offers no delete.
    EXPECT_FALSE(merge->findChild<QAbstractButton*>("DeleteButton")->isVisibleTo(merge));
    // MergeBottom is clicked before the load so the picture goes below the target.
    merge->findChild<QAbstractButton*>("MergeBottom")->click();
    ASSERT_TRUE(merge->selectFile("below.png"));
    merge->findChild<QAbstractButton*>("LoadButton")->click();
    // The width is the wider of the two (200), and the height is 80 + 50 = 130.
    EXPECT_EQ(window.pic.width(), 200);
    EXPECT_EQ(window.pic.fullHeight(), 130);
    // Point (50, 100) lies in the lower picture at its row 20, so it shows colour 5.
    EXPECT_EQ(window.pic.getPixel(50, 100), 5);
    EXPECT_EQ(window.pic.getPixel(150, 100), 0) << "beside the narrower picture stays 0";
    // Row 10 is still inside the target, so it shows colour 2.
    EXPECT_EQ(window.pic.getPixel(150, 10), 2);
    // The merged picture gets a new name and is marked changed.
    EXPECT_EQ(window.name, "Merged picture.png");
    EXPECT_TRUE(window.changed);
}

} // namespace
} // namespace tellur::ui::test
