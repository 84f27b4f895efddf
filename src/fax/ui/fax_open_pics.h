// TFAXOpenPics: the received-pictures window ("Load a picture..."). Browses the picture folders,
// previews pictures and plays movies, opens pictures in picture windows and movies in the movie
// window, deletes (into the desktop's trash) and renames files, and makes a movie of the
// selected pictures. Opened from a picture window's "Merge" it is the merge window ("Merge a
// picture...") that puts the chosen picture beside or below the picture of that window.
//
// GUI thread; the window that opens it owns it (Qt parent). Picture windows opened from it are
// closed with it.
#pragma once

#include "fax/avi_file.h"
#include "fax/movie_tools.h"
#include "ui/myform.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tellur::ui {

class ActivePicture;
class Dialogs;
struct StationContext;

class TFAXOpenPics : public TMyform {
    Q_OBJECT
public:
    enum class Owner { MainWindow, FaxRxWindow, PictureWindow };
    struct Setup {
        Owner owner = Owner::MainWindow;
        std::filesystem::path startFolder;    // created when missing
        std::filesystem::path defaultFolder;  // "Back to default picture folder"
        ActivePicture* mergeTarget = nullptr; // merge window when set
        // Opens a picture window on a file; returns it (nullptr when the file could not be read).
        std::function<QWidget*(const QString& file)> openPicture;
        QWidget* movieParent = nullptr; // the movie window outlives this window
        // Given the folder in use on "Load" and on closing (the FAX-RX window: it becomes the
        // mode's picture folder).
        std::function<void(const std::filesystem::path&)> folderInUse;
    };

    TFAXOpenPics(StationContext& station, Dialogs& dialogs, Setup setup, QWidget* owner);
    ~TFAXOpenPics() override;

    bool mergeMode() const { return m_setup.mergeTarget != nullptr; }
    const std::filesystem::path& folder() const { return m_folder; }
    void setFolder(const std::filesystem::path& folder);
    // The file list anew (after a file was written into the folder); the last file is selected.
    void refresh();
    QListWidget* fileList() const { return m_files; }
    std::filesystem::path selectedFile() const;
    bool selectFile(const QString& name);
    int openedPictureWindows() const;

    // The buttons.
    void LoadButtonClick();
    void DeleteButtonClick();
    void RenameButtonClick();
    void InfoButtonClick();
    void MovieButtonClick();
    void DefaultButtonClick();
    void MovieFolderButtonClick();
    void ExitButtonClick();
    void setMergeSide(fax::MergeSide side);

Q_SIGNALS:
    // "Exit", or the window closed: the FAX-RX window's OpenButton is enabled again.
    void exited();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void fillDrives();
    void fillFolders();
    void fillFiles(int select);
    void selectionChanged();
    void preview(const std::filesystem::path& file);
    void stopPreview();
    void previewStep();
    void merge(const std::filesystem::path& file);
    std::vector<std::filesystem::path> selectedFiles() const;
    void place(QWidget* owner);

    StationContext& m_station;
    Dialogs& m_dialogs;
    Setup m_setup;
    std::filesystem::path m_folder;
    fax::MergeSide m_side = fax::MergeSide::Right;
    QList<QPointer<QWidget>> m_opened;

    std::unique_ptr<fax::AviMovieReader> m_previewMovie;
    int m_previewFrame = 0;

    QComboBox* m_drives = nullptr;
    QLabel* m_folderLabel = nullptr;
    QListWidget* m_folders = nullptr;
    QListWidget* m_files = nullptr;
    QComboBox* m_filter = nullptr;
    QLabel* m_image = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_info = nullptr;
    QPushButton* m_movie = nullptr;
    QPushButton* m_default = nullptr;
    QPushButton* m_movieFolder = nullptr;
    QPushButton* m_exit = nullptr;
    QPointer<QWidget> m_infoWindow;
    QWidget* m_mergePanel = nullptr;
    QButtonGroup* m_mergeGroup = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_previewTimer = nullptr;
};

// The "Picture information" rows of a picture file (empty when it cannot be read).
std::vector<std::pair<QString, QString>> pictureInformationRows(const std::filesystem::path& file);

// The names of the file list: the filter captions with their patterns; the first one is shown
// when the window opens.
std::vector<std::pair<QString, QStringList>> openPicsFilters();

} // namespace tellur::ui
