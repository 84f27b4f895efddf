/*
 * A tool window for browsing folders and picture or movie files, previewing the selection and
 * acting on it. In load mode it opens pictures and movies, renames, moves files to the trash,
 * shows information and builds movies. In merge mode it joins one chosen picture to the
 * ActivePicture in Setup::mergeTarget at a chosen side. setFolder refills the folder and file
 * lists, fillFiles selects a row, and selectionChanged enables the buttons and starts a preview,
 * which loops a movie on a timer. Picture windows opened from here are tracked in m_opened and
 * closed with this window.
 */
#include "fax/ui/fax_open_pics.h"

#include "core/station_config.h"
#include "fax/ui/active_picture.h"
#include "fax/ui/fax_movie.h"
#include "ui/dialogs.h"
#include "ui/picture_information_window.h"
#include "ui/station_context.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace tellur::ui {

namespace fs = std::filesystem;

namespace {

// Decided by the extension alone, in any letter case.
bool isMovie(const fs::path& file)
{
    return QFileInfo(QString::fromStdString(file.string())).suffix().compare("avi", Qt::CaseInsensitive) == 0;
}

QImage toImage(const storage::TDI8Bitmap& picture)
{
    // Converts all fullHeight rows of an 8-bit bitmap into an indexed QImage that carries its
    // 256-colour palette.
    QImage image(picture.width(), picture.fullHeight(), QImage::Format_Indexed8);
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = picture.getColour(i);
        colours[i] = qRgb(storage::colourRed(c), storage::colourGreen(c), storage::colourBlue(c));
    }
    image.setColorTable(colours);
    for (int r = 0; r < picture.fullHeight(); ++r)
        if (const std::uint8_t* row = picture.row(r))
            std::memcpy(image.scanLine(r), row, std::size_t(picture.width()));
    return image;
}

QString qs(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

} // namespace

// Each entry pairs a caption with the name patterns that fillFiles hands to QDir; the combo box
// lists them in this order, and the first is current at the start.
std::vector<std::pair<QString, QStringList>> openPicsFilters()
{
    return {
        {"Pictures / movies", {"*.PNG", "*.JPG", "*.TIF", "*.BMP", "*.PCX", "*.AVI"}},
        {"PNG", {"*.PNG"}},
        {"JPG", {"*.JPG"}},
        {"TIF", {"*.TIF"}},
        {"BMP", {"*.BMP"}},
        {"PCX", {"*.PCX"}},
        {"Movies", {"*.avi"}},
        // The file list's own mask, for sounds and other programs' pictures beside the charts.
        {"*.BMP;*.GIF;*.PCX;*.JPG;*.SCM;*.PNG;*.CMS;*.wav;*.mid;*.rmi;*.avi;*.mov;",
         {"*.BMP", "*.GIF", "*.PCX", "*.JPG", "*.SCM", "*.PNG", "*.CMS", "*.wav", "*.mid", "*.rmi", "*.avi", "*.mov"}},
    };
}

std::vector<std::pair<QString, QString>> pictureInformationRows(const fs::path& file)
{
    storage::TDI8Bitmap picture;
    std::error_code ec;
    // An empty list tells the caller that the file is missing or could not be read.
    if (!fs::exists(file, ec) || !picture.load(file))
        return {};
    const QString name = QString::fromStdString(file.filename().string());
    // The type is the last three letters of the name in upper case; "chart.png" gives PNG and
    // "Deflate", while "chart.jpeg" gives "PEG" and "None".
    const QString type = name.right(3).toUpper();
    const QString compression = type == "PNG" ? "Deflate" : type == "JPG" ? "JPEG" : type == "PCX" ? "RLE" : "None";
    // The size is formatted in English and rounded to whole kilobytes, so 153600 bytes shows as
    // "150".
    const QLocale english(QLocale::English);
    return {
        {"Picture:", name},
        {"Path:", qs(file.parent_path())},
        {"Width:", QString::number(picture.width())},
        {"Height:", QString::number(picture.fullHeight())},
        {"Type:", type},
        {"Bits/pixel:", "8"},
        {"Compr:", compression},
        {"Planes:", "1"},
        {"Colors:", "256"},
        {"Size [kB]:", english.toString(double(fs::file_size(file, ec)) / 1024.0, 'f', 0)},
    };
}

TFAXOpenPics::TFAXOpenPics(StationContext& station, Dialogs& dialogs, Setup setup, QWidget* owner)
    : TMyform(owner, Qt::Tool), m_station(station), m_dialogs(dialogs), m_setup(std::move(setup))
{
    setObjectName("TFAXOpenPics");
    setWindowTitle(mergeMode() ? "Merge a picture..." : "Load a picture...");
    buildControls();
    place(owner);

    std::error_code ec;
    fs::path start = m_setup.startFolder;
    // The start folder is created when it is missing; if it is still not a folder, the station
    // folder is used.
    fs::create_directories(start, ec);
    if (!fs::is_directory(start, ec))
        start = m_station.folder;
    setFolder(start);
}

TFAXOpenPics::~TFAXOpenPics()
{
    stopPreview();
}

void TFAXOpenPics::buildControls()
{
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_drives = new QComboBox(this);
    m_drives->setObjectName("DriveComboBox1");
    left->addWidget(m_drives);
    m_folderLabel = new QLabel(this);
    m_folderLabel->setObjectName("DirLabel");
    m_folderLabel->setWordWrap(true);
    left->addWidget(m_folderLabel);
    m_folders = new QListWidget(this);
    m_folders->setObjectName("DirectoryListBox1");
    left->addWidget(m_folders, 1);
    m_files = new QListWidget(this);
    m_files->setObjectName("FileListBox1");
    // A merge takes exactly one picture, so only load mode allows several files to be selected for
    // deleting and for building movies.
    m_files->setSelectionMode(mergeMode() ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    left->addWidget(m_files, 2);
    m_filter = new QComboBox(this);
    m_filter->setObjectName("FilterComboBox1");
    for (const auto& [caption, patterns] : openPicsFilters())
        m_filter->addItem(caption, patterns);
    left->addWidget(m_filter);
    outer->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    m_image = new QLabel(this);
    m_image->setObjectName("Image");
    m_image->setMinimumSize(320, 240);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setFrameShape(QFrame::StyledPanel);
    m_image->setStyleSheet("QLabel#Image { background: #202020; color: white; }");
    right->addWidget(m_image, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("MovieProgress");
    m_progress->hide();
    right->addWidget(m_progress);

    auto* buttons = new QGridLayout;
    auto button = [&](const char* name, const QString& text, const QString& hint, int row, int col) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(hint);
        buttons->addWidget(b, row, col);
        return b;
    };
    m_load = button("LoadButton", mergeMode() ? "Merge" : "Load", mergeMode() ? "Merge" : "Load", 0, 0);
    m_rename = button("RenameButton", "Rename", "Rename", 0, 1);
    m_delete = button("DeleteButton", "Delete", "Delete", 0, 2);
    m_info = button("InfoButton", "Info", "Info", 0, 3);
    m_movie = button("MovieButton", "Create movie", "Create movie / Add selected file(s) to movie", 1, 0);
    m_default = button("DefaultButton", "Default folder", "Back to default picture folder", 1, 1);
    m_movieFolder = button("MovieFolderButton", "Movie folder", "Go to movie folder", 1, 2);
    m_exit = button("ExitButton", "Exit", "Exit", 1, 3);
    right->addLayout(buttons);

    m_mergePanel = new QWidget(this);
    m_mergePanel->setObjectName("MergePanel");
    auto* merge = new QHBoxLayout(m_mergePanel);
    merge->setContentsMargins(0, 0, 0, 0);
    merge->addWidget(new QLabel("Merge at:", m_mergePanel));
    m_mergeGroup = new QButtonGroup(this);
    const std::pair<const char*, const char*> sides[] = {{"MergeRight", "Merge at right"},
                                                         {"MergeBottom", "Merge at bottom"},
                                                         {"MergeLeft", "Merge at left"},
                                                         {"MergeTop", "Merge at top"}};
    int id = 0;
    for (const auto& [name, hint] : sides) {
        // The text drops the nine-character "Merge at " prefix, so the buttons read right, bottom,
        // left and top.
        auto* r = new QRadioButton(QString(hint).mid(9), m_mergePanel);
        r->setObjectName(name);
        r->setToolTip(hint);
        // Button ids 0..3 are cast to fax::MergeSide on a click and back in setMergeSide, so this
        // order decides which side each button stands for.
        m_mergeGroup->addButton(r, id++);
        merge->addWidget(r);
    }
    m_mergeGroup->button(0)->setChecked(true);
    connect(m_mergeGroup, &QButtonGroup::idClicked, this, [this](int i) { m_side = fax::MergeSide(i); });
    right->addWidget(m_mergePanel);
    outer->addLayout(right, 3);

    m_mergePanel->setVisible(mergeMode());
    // Rename, delete, info and movie apply to load mode only.
    for (QPushButton* b : {m_rename, m_delete, m_info, m_movie})
        b->setVisible(!mergeMode());

    m_previewTimer = new QTimer(this);
    m_previewTimer->setObjectName("MediaPlayer1");
    connect(m_previewTimer, &QTimer::timeout, this, &TFAXOpenPics::previewStep);

    fillDrives();
    connect(m_drives, &QComboBox::activated, this,
            [this](int i) { setFolder(m_drives->itemData(i).toString().toStdString()); });
    connect(m_folders, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QString name = item->text();
        // ".." leads to the parent folder; any other entry is a subfolder of m_folder.
        setFolder(name == ".." ? m_folder.parent_path() : m_folder / name.toStdString());
    });
    connect(m_files, &QListWidget::itemSelectionChanged, this, &TFAXOpenPics::selectionChanged);
    connect(m_files, &QListWidget::itemDoubleClicked, this, [this] { LoadButtonClick(); });
    // Changing the filter reloads the list and selects its last file.
    connect(m_filter, &QComboBox::activated, this, [this] { fillFiles(-1); });
    connect(m_load, &QPushButton::clicked, this, &TFAXOpenPics::LoadButtonClick);
    connect(m_rename, &QPushButton::clicked, this, &TFAXOpenPics::RenameButtonClick);
    connect(m_delete, &QPushButton::clicked, this, &TFAXOpenPics::DeleteButtonClick);
    connect(m_info, &QPushButton::clicked, this, &TFAXOpenPics::InfoButtonClick);
    connect(m_movie, &QPushButton::clicked, this, &TFAXOpenPics::MovieButtonClick);
    connect(m_default, &QPushButton::clicked, this, &TFAXOpenPics::DefaultButtonClick);
    connect(m_movieFolder, &QPushButton::clicked, this, &TFAXOpenPics::MovieFolderButtonClick);
    connect(m_exit, &QPushButton::clicked, this, &TFAXOpenPics::ExitButtonClick);
    resize(720, 520);
}

void TFAXOpenPics::place(QWidget* owner)
{
    if (!owner)
        return;
    const QRect g = owner->frameGeometry();
    // The offset from the owner's frame depends on which kind of window opened this one.
    switch (m_setup.owner) {
    case Owner::MainWindow:
        move(g.left() + 20, g.bottom() + 10);
        break;
    case Owner::FaxRxWindow:
        move(g.left() + 20, g.top() + 40);
        break;
    case Owner::PictureWindow:
        move(g.left() + 20, g.top() + 70);
        break;
    }
}

void TFAXOpenPics::fillDrives()
{
    m_drives->clear();
    m_drives->addItem("Home: " + QDir::homePath(), QDir::homePath());
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        // The home folder always comes first; pseudo file systems under /proc and /sys, invalid
        // volumes and volumes that are not ready are left out.
        if (!v.isValid() || !v.isReady() || v.rootPath().startsWith("/proc") || v.rootPath().startsWith("/sys"))
            continue;
        const QString name =
            v.displayName() == v.rootPath() ? v.rootPath() : v.rootPath() + " (" + v.displayName() + ")";
        m_drives->addItem(name, v.rootPath());
    }
}

void TFAXOpenPics::setFolder(const fs::path& folder)
{
    std::error_code ec;
    // A path that is not a folder leaves the current folder and both lists as they are.
    if (!fs::is_directory(folder, ec))
        return;
    // weakly_canonical resolves ".." and links; on error, the path is kept as given.
    m_folder = fs::weakly_canonical(folder, ec);
    if (ec)
        m_folder = folder;
    m_folderLabel->setText(qs(m_folder));
    fillFolders();
    fillFiles(-1);
}

void TFAXOpenPics::fillFolders()
{
    m_folders->clear();
    // The filesystem root is its own parent, so it gets no ".." entry.
    if (m_folder.has_parent_path() && m_folder.parent_path() != m_folder)
        m_folders->addItem("..");
    QDir dir(qs(m_folder));
    m_folders->addItems(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
}

void TFAXOpenPics::fillFiles(int select)
{
    stopPreview();
    m_files->clear();
    QDir dir(qs(m_folder));
    // When no filter is current, the first entry's patterns are used.
    dir.setNameFilters(m_filter->itemData(std::max(m_filter->currentIndex(), 0)).toStringList());
    m_files->addItems(dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
    if (m_files->count() > 0) {
        // A negative or out-of-range request selects the last file; with five files, 7 selects row
        // 4, and 2 selects row 2.
        const int row = select < 0 || select >= m_files->count() ? m_files->count() - 1 : select;
        m_files->setCurrentRow(row);
    }
    // Called explicitly so that an empty list still disables the buttons and clears the preview.
    selectionChanged();
}

void TFAXOpenPics::refresh()
{
    fillFolders();
    fillFiles(-1);
}

fs::path TFAXOpenPics::selectedFile() const
{
    const auto* item = m_files->currentItem();
    // In extended selection the current item can be unselected, and then no file counts as
    // selected.
    if (!item || !item->isSelected())
        return {};
    return m_folder / item->text().toStdString();
}

std::vector<fs::path> TFAXOpenPics::selectedFiles() const
{
    std::vector<fs::path> out;
    for (int i = 0; i < m_files->count(); ++i)
        if (m_files->item(i)->isSelected())
            out.push_back(m_folder / m_files->item(i)->text().toStdString());
    return out;
}

bool TFAXOpenPics::selectFile(const QString& name)
{
    const auto found = m_files->findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    // The previous selection is cleared first, so only the named file ends up selected.
    m_files->clearSelection();
    m_files->setCurrentItem(found.front());
    found.front()->setSelected(true);
    return true;
}

int TFAXOpenPics::openedPictureWindows() const
{
    // Closed windows drop out because their QPointer turns null; the list itself is not pruned
    // here.
    return int(std::count_if(m_opened.begin(), m_opened.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); }));
}

void TFAXOpenPics::selectionChanged()
{
    const fs::path file = selectedFile();
    const bool any = !file.empty();
    for (QPushButton* b : {m_rename, m_delete, m_info, m_load})
        b->setEnabled(any);
    // Movie building looks at every selected file, not only the current one.
    m_movie->setEnabled(!selectedFiles().empty());
    if (any)
        preview(file);
    else {
        stopPreview();
        m_image->clear();
    }
}

void TFAXOpenPics::preview(const fs::path& file)
{
    stopPreview();
    // A movie is previewed by cycling through its frames; any other file is loaded once and scaled
    // to the label.
    if (isMovie(file)) {
        auto reader = std::make_unique<fax::AviMovieReader>();
        if (!reader->open(file) || reader->frameCount() == 0) {
            m_image->setText("Error reading AVI file or DLL AVIFIL32.DLL not found.");
            return;
        }
        m_previewMovie = std::move(reader);
        // Set to -1 so that the first step shows frame 0.
        m_previewFrame = -1;
        previewStep();
        const int rate = std::clamp(m_station.config.i32(cfg::kMovieRate), 1, 20);
        // One frame every 1000/rate milliseconds, with the rate clamped to 1..20; a rate of 5
        // gives 200 ms.
        m_previewTimer->start(1000 / rate);
        return;
    }
    storage::TDI8Bitmap picture;
    if (!picture.load(file)) {
        m_image->setText("The picture could not be read.");
        return;
    }
    const QImage image = toImage(picture);
    m_image->setPixmap(
        QPixmap::fromImage(image.scaled(m_image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TFAXOpenPics::previewStep()
{
    if (!m_previewMovie)
        return;
    // Wraps to frame 0 after the last frame, so the preview loops.
    m_previewFrame = (m_previewFrame + 1) % m_previewMovie->frameCount();
    storage::TDI8Bitmap frame;
    if (!m_previewMovie->readFrame(m_previewFrame, frame))
        return;
    const QImage image = toImage(frame);
    m_image->setPixmap(
        QPixmap::fromImage(image.scaled(m_image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TFAXOpenPics::stopPreview()
{
    if (m_previewTimer)
        m_previewTimer->stop();
    // Releasing the reader also turns any later tick into a no-op through previewStep's check.
    m_previewMovie.reset();
}

void TFAXOpenPics::LoadButtonClick()
{
    const fs::path file = selectedFile();
    if (file.empty())
        return;
    if (mergeMode()) {
        merge(file);
        return;
    }
    // In load mode, the folder is reported to the owner before anything opens.
    if (m_setup.folderInUse)
        m_setup.folderInUse(m_folder);
    if (isMovie(file)) {
        stopPreview();
        // A movie opens in the movie window, which replaces any open one; this window hides but
        // stays alive.
        TFAXMovie::open(m_station, m_dialogs, qs(file), m_setup.movieParent);
        hide();
        return;
    }
    if (!m_setup.openPicture)
        return;
    if (QWidget* w = m_setup.openPicture(qs(file))) {
        m_opened << w;
        // Each further picture a little lower and to the right, below the main window.
        const int step = 20 * openedPictureWindows();
        const int top = m_setup.movieParent ? m_setup.movieParent->frameGeometry().height() : 0;
        w->move(step, top + step);
    }
}

void TFAXOpenPics::merge(const fs::path& file)
{
    // Merge mode needs Setup::mergeTarget to be set, because it is used here without a check.
    ActivePicture& target = *m_setup.mergeTarget;
    storage::TDI8Bitmap loaded;
    if (!loaded.load(file)) {
        m_dialogs.warning(this, "Merge a picture...", "The picture file '" + qs(file) + "' could not be read.");
        return;
    }
    // The merged picture replaces the target's and is named by fax::mergedPictureName from the
    // target's file name; the window closes only after a successful merge and stays open when the
    // file cannot be read.
    storage::TDI8Bitmap merged = fax::mergePictures(target.picture(), loaded, m_side);
    merged.markAllWritten();
    target.replacePicture(std::move(merged),
                          QString::fromStdString(fax::mergedPictureName(target.pictureFile().filename().string())));
    close();
}

void TFAXOpenPics::setMergeSide(fax::MergeSide side)
{
    m_side = side;
    // Keeps the radio buttons in step with a side that is set from code.
    m_mergeGroup->button(int(side))->setChecked(true);
}

void TFAXOpenPics::DeleteButtonClick()
{
    const auto files = selectedFiles();
    if (files.empty())
        return;
    // The current row is selected again after the refill, or the last file if fewer files remain.
    const int index = m_files->currentRow();
    // The preview's movie reader is released before any file is moved.
    stopPreview();
    QStringList failed;
    for (const auto& f : files)
        if (!(m_station.moveToTrash ? m_station.moveToTrash(f) : QFile::moveToTrash(qs(f))))
            failed << qs(f.filename());
    if (!failed.isEmpty())
        m_dialogs.warning(this, "Delete", "These files could not be moved to the trash:\n" + failed.join('\n'));
    fillFiles(index);
}

void TFAXOpenPics::RenameButtonClick()
{
    const fs::path file = selectedFile();
    if (file.empty())
        return;
    const QString name = qs(file.filename());
    const auto answer = m_dialogs.inputText(this, "Enter new name for " + name, "(without extension)",
                                            QFileInfo(name).completeBaseName());
    if (!answer || answer->trimmed().isEmpty())
        return;
    // The old extension is kept and the answer is trimmed, so renaming "a.png" with the answer " b
    // " gives "b.png".
    const fs::path target = m_folder / (answer->trimmed().toStdString() + file.extension().string());
    std::error_code ec;
    // An existing file is never overwritten; the user is told and nothing changes.
    if (fs::exists(target, ec)) {
        m_dialogs.warning(this, "Rename", "A file named " + qs(target.filename()) + " exists already.");
        return;
    }
    stopPreview();
    fs::rename(file, target, ec);
    if (ec) {
        m_dialogs.warning(this, "Rename",
                          "The file could not be renamed: " + QString::fromLocal8Bit(ec.message().c_str()));
        return;
    }
    fillFiles(-1);
    selectFile(qs(target.filename()));
}

void TFAXOpenPics::InfoButtonClick()
{
    const fs::path file = selectedFile();
    if (file.empty())
        return;
    PictureInformationWindow::Rows rows;
    if (isMovie(file)) {
        const auto info = fax::readMovieDescription(file);
        if (!info) {
            m_dialogs.information(this, "Picture information", "Error reading AVI file or DLL AVIFIL32.DLL not found.");
            return;
        }
        rows = {{"Movie:", qs(file.filename())},
                {"Path:", qs(file.parent_path())},
                {"Width:", QString::number(info->width)},
                {"Height:", QString::number(info->height)},
                {"Pictures:", QString::number(info->frameCount)},
                {"Pictures/s:", QString::number(info->rate)}};
    } else {
        rows = pictureInformationRows(file);
        if (rows.empty()) {
            m_dialogs.information(this, "Picture information", "The picture could not be read.");
            return;
        }
    }
    // One information window at a time: the newest answers the last "Info".
    if (m_infoWindow)
        m_infoWindow->close();
    // The new window opens 40 pixels to the right of and below this window.
    m_infoWindow = new PictureInformationWindow(rows, this);
    m_infoWindow->move(frameGeometry().topLeft() + QPoint(40, 40));
    m_infoWindow->show();
}

void TFAXOpenPics::MovieButtonClick()
{
    std::vector<fs::path> pictures;
    // Movies in the selection are skipped, so only pictures go into the movie.
    for (const auto& f : selectedFiles())
        if (!isMovie(f))
            pictures.push_back(f);
    if (pictures.empty())
        return;
    const fs::path movies = m_station.folderField(StationFolder::Movies);
    std::error_code ec;
    fs::create_directories(movies, ec);
    QString chosen;
    {
        ModalPause pause(m_station);
        chosen = m_dialogs.saveFileName(this, "Create movie / Add selected file(s) to movie",
                                        qs(movies / "New movie file"), "Movie files (*.avi)");
    }
    if (chosen.isEmpty())
        return;
    fs::path movie = chosen.toStdString();
    // A name without an extension gets ".AVI".
    if (QFileInfo(chosen).suffix().isEmpty())
        movie += ".AVI";
    // An existing movie is appended to only after the user agrees.
    if (fs::exists(movie, ec) &&
        !m_dialogs.question(this, "Create movie", "Append the selected picture(s) to the already existing movie file?",
                            Answers::YesAbort, QuestionIcon::Question))
        return;

    ModalPause pause(m_station);
    stopPreview();
    // The window is disabled while the movie is written; the progress callback runs processEvents
    // to keep the bar painting and returns true, so writing runs to the end.
    setEnabled(false);
    m_progress->setRange(0, int(pictures.size()));
    m_progress->setValue(0);
    m_progress->show();
    const auto result =
        fax::addPicturesToMovie(pictures, movie, std::clamp(m_station.config.i32(cfg::kMovieRate), 1, 20),
                                std::clamp(m_station.config.i32(cfg::kMovieResolution), 1, 4), [this](int done, int) {
                                    m_progress->setValue(done);
                                    QCoreApplication::processEvents();
                                    return true;
                                });
    m_progress->hide();
    setEnabled(true);
    // A failed write is reported on its own; otherwise, the pictures that could not be read are
    // listed, and the rest are in the movie.
    if (!result.written)
        m_dialogs.warning(this, "Create movie", "The movie " + qs(movie) + " could not be written.");
    else if (!result.unreadable.empty()) {
        QStringList names;
        for (const auto& f : result.unreadable)
            names << qs(f.filename());
        m_dialogs.warning(this, "Create movie",
                          "These pictures could not be read and are not in the movie:\n" + names.join('\n'));
    }
    // The list refreshes only when the movie was written into the folder on show.
    if (fs::equivalent(movie.parent_path(), m_folder, ec))
        refresh();
}

void TFAXOpenPics::DefaultButtonClick()
{
    // Falls back to the start folder when no default folder is set.
    setFolder(m_setup.defaultFolder.empty() ? m_setup.startFolder : m_setup.defaultFolder);
}

void TFAXOpenPics::MovieFolderButtonClick()
{
    const fs::path movies = m_station.folderField(StationFolder::Movies);
    std::error_code ec;
    fs::create_directories(movies, ec);
    setFolder(movies);
}

void TFAXOpenPics::ExitButtonClick()
{
    stopPreview();
    // Exit only hides this window, so picture windows opened from here stay open; closing this
    // window closes them.
    hide();
    Q_EMIT exited();
}

void TFAXOpenPics::closeEvent(QCloseEvent* e)
{
    stopPreview();
    // Picture windows opened from here are closed first, and then the base class decides whether
    // this window closes.
    for (const QPointer<QWidget>& w : m_opened)
        if (w)
            w->close();
    m_opened.clear();
    TMyform::closeEvent(e);
    if (!e->isAccepted())
        return;
    // Only load mode reports its folder on close, and exited is sent only after an accepted close.
    if (m_setup.folderInUse && !mergeMode())
        m_setup.folderInUse(m_folder);
    Q_EMIT exited();
}

} // namespace tellur::ui
