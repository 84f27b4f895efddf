// TCatalog: the picture catalog window. Shows the nine pages of the station's catalog as
// thumbnail grids (three rows, filled column by column), with the page menu for deleting,
// renaming, rebuilding, picture information and transmitting, and the catalog's two switches.
// It opens pictures in new editors (fitted to the transmit mode), watches the clipboard, takes
// drops of files and pictures, saves, prints and copies the current editor's picture on threads
// of their own, and stacks the editors. The catalog itself belongs to the SSTV station; the
// window writes its file when it closes.
// GUI thread; the SSTV-RX window creates and closes it. Save and print threads get copies.
#pragma once

#include "platform/qt_text_mask.h"
#include "sstv/catalog.h"
#include "sstv/ui/openpics_win.h"
#include "sstv/ui/sstv_editors.h"
#include "ui/myform.h"

#include <QPointer>

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <thread>

class QAction;
class QListWidget;
class QMenu;
class QMimeData;
class QTabWidget;
class QToolButton;

namespace tellur::ui {

class Dialogs;
struct StationContext;

// The drag of a picture that has no file of its own (the received picture, an editor's).
inline constexpr const char* kSstvPictureMime = "application/x-tellur32-sstv-picture";
// Its payload: the picture as PNG, and the file it stands for.
QMimeData* sstvPictureMime(const QImage& picture, const QString& standsFor);

class TCatalog : public TMyform {
    Q_OBJECT
public:
    TCatalog(StationContext& station, Dialogs& dialogs, sstv::Catalog& catalog, QWidget* parent = nullptr);
    ~TCatalog() override;

    void setEditors(SstvEditors* editors);
    // The transmit mode whose size new editors take.
    void setTransmitMode(int row) { m_txRow = row; }
    void setTransmitting(bool on);

    // Shows a page's entries again (after the catalog changed).
    void refreshPage(int page);
    void refreshAll();
    QTabWidget* pages() const { return m_tabs; }
    QListWidget* grid(int page) const { return m_grids[static_cast<std::size_t>(page)]; }
    QMenu* pageMenu() const { return m_menu; }

    // Page menu operations on the entry under the mouse (index) of the shown page.
    void deletePicture(int index);
    void deleteAllPictures();
    void renamePictureFile(int index);
    void renameTabsheet();
    void rebuildPage();
    void pictureInformation(int index);
    void transmitPicture(int index, bool afterRx);

    // Double click on a thumbnail of the shown page.
    void thumbnailDoubleClicked(int index);

    // New editors.
    bool openFile(const std::filesystem::path& file, bool needsOwnFile = false,
                  EditorPictureRequest::Transmit transmit = EditorPictureRequest::Transmit::No);
    void openClipboard(const QString& captionText = QString());
    void openTestPicture(int index);
    void openPicture(const QImage& picture, const QString& name, const QString& fileName, const QString& captionText,
                     bool needsOwnFile, EditorPictureRequest::Transmit transmit = EditorPictureRequest::Transmit::No);

    // The clipboard: the program's own copies are not opened again by the automatic opening.
    void copyToClipboard(const QImage& picture);
    void skipNextClipboardChange() { m_skipClipboard = true; }
    void clipboardChanged();

    // The current editor's picture.
    void saveCurrent();
    void printCurrent();
    void copyCurrent();
    void stackPictures();
    void loadPictures();
    TOpenpics* loadWindow() const { return m_openpics; }

    // A drop on a page at a point of its grid: files, or a picture without a file of its own.
    bool dropOnPage(int page, const QMimeData& mime, QPoint at);
    // The grid position of a point: column x 3 + row; -1 when it lies beyond the entries.
    int dropIndex(int page, QPoint at) const;
    // What dragging a thumbnail carries (an editor takes it as its insert picture): the picture
    // and the file it stands for; null for an empty cell or a file that has gone.
    QMimeData* thumbnailMime(int page, int index) const;

    // Save and print threads still running.
    int threadsRunning() const { return m_running.load(); }

    // Stops the window: waits for its threads and writes the catalog file.
    bool FormCloseQuery();

    // The text tool button shows whether the editors are in text-tool mode.
    void setTextToolShown(bool on);

Q_SIGNALS:
    void editorRequested(const tellur::ui::EditorPictureRequest& request);
    void pictureSaved(const QString& file);
    // "Text Tool (Ctrl+O)", "Picture processing", "Undo changes": the editors' business.
    void textToolRequested();
    void processingRequested();
    void undoRequested();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int currentPage() const;
    void showMenu(int page, const QPoint& at);
    void missingPicture(int page, int index);
    void updateEditorButtons();
    template <typename Work> void runThread(Work work);

    StationContext& m_station;
    Dialogs& m_dialogs;
    sstv::Catalog& m_catalog;
    platform::QtTextMaskRenderer m_text;
    SstvEditors* m_editors = nullptr;
    int m_txRow = 1;
    bool m_transmitting = false;
    bool m_skipClipboard = false;
    QTabWidget* m_tabs = nullptr;
    std::array<QListWidget*, sstv::kCatalogPageCount> m_grids{};
    QPoint m_pressAt;
    int m_pressIndex = -1;      // the thumbnail under a left press, until a drag starts
    bool m_draggingOut = false; // a thumbnail is on its way out: the catalog does not take it back
    QMenu* m_menu = nullptr;
    QAction* m_deletePicture = nullptr;
    QAction* m_deleteAll = nullptr;
    QAction* m_renameFile = nullptr;
    QAction* m_renameTab = nullptr;
    QAction* m_rebuild = nullptr;
    QAction* m_information = nullptr;
    QAction* m_transmit = nullptr;
    QAction* m_transmitAfter = nullptr;
    int m_menuIndex = -1;
    QToolButton* m_autoOpen = nullptr;
    QToolButton* m_sizeToFit = nullptr;
    QToolButton* m_loadButton = nullptr;
    QToolButton* m_clipboardButton = nullptr;
    QToolButton* m_saveButton = nullptr;
    QToolButton* m_printButton = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_stackButton = nullptr;
    QToolButton* m_textButton = nullptr;
    QToolButton* m_paletteButton = nullptr;
    QToolButton* m_undoButton = nullptr;
    QPointer<TOpenpics> m_openpics;
    std::atomic<int> m_running{0};
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::list<Worker> m_threads;
    bool m_closed = false;
};

// The lines of the "Picture information" box.
QString pictureInformationText(const sstv::PictureInformation& info);

// The grid cell of an entry: column i / 3, row i % 3.
QPoint catalogCell(int index);

// Cascade of editor windows: each 20 pixels right and down from the previous, from start; a
// window that would leave the screen's bottom is moved up to end there.
QList<QPoint> stackedPositions(const QList<QSize>& sizes, QPoint start, int screenBottom);

} // namespace tellur::ui
