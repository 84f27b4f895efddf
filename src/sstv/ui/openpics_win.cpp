/*
 * Lists the subfolders and picture files of one folder, previews the selected picture and acts on
 * it. setFolder fills the list, the list's current-row signal drives showPreview, and a
 * double-click either enters a folder or loads a file. Each entry keeps its absolute path under
 * Qt::UserRole and a folder flag under kFolderRole. selectedFile reads both, and each button
 * handler starts from it, so a folder entry and an empty selection are ignored alike. Delete and
 * Rename refill the list from m_folder afterwards, and the constructor ends by opening the default
 * folder.
 */
#include "sstv/ui/openpics_win.h"

#include "sstv/catalog.h"
#include "sstv/ui/catalog_win.h"
#include "ui/dialogs.h"
#include "ui/station_context.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tellur::ui {

namespace {

// Marks folder entries. Qt::UserRole holds each entry's absolute path, so the two roles must not
// share a value.
constexpr int kFolderRole = Qt::UserRole + 1;

// A list whose entries drag as files.
class FileList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // Folder entries are left out of the drag. A selection of folders alone gives mime data with
    // an empty URL list. The drag takes ownership of the returned object.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QListWidgetItem* item : items)
            if (!item->data(kFolderRole).toBool())
                urls << QUrl::fromLocalFile(item->data(Qt::UserRole).toString());
        mime->setUrls(urls);
        return mime;
    }
};

bool isPicture(const QString& name)
{
    // Only the last three characters are compared, in upper case, so "sky.jpg" is matched as
    // "JPG". A four-letter extension is tested on its last three letters only.
    const QString ext = name.right(3).toUpper();
    for (auto f : sstv::kPictureFormats)
        if (ext == QString::fromLatin1(f.data(), qsizetype(f.size())))
            return true;
    return false;
}

} // namespace

TOpenpics::TOpenpics(StationContext& station, Dialogs& dialogs, QWidget* parent)
    : TMyform(parent), m_station(station), m_dialogs(dialogs)
{
    setObjectName("TOpenpics");
    setWindowTitle("Load pictures...");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new FileList(this);
    m_list->setObjectName("FileListBox1");
    m_list->setDragEnabled(true);
    m_list->setMinimumWidth(220);
    left->addWidget(m_list, 1);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    m_preview = new QLabel(this);
    m_preview->setObjectName("Preview");
    m_preview->setFixedSize(170, 128);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setFrameShape(QFrame::StyledPanel);
    right->addWidget(m_preview);
    struct B {
        const char* name;
        const char* text;
        void (TOpenpics::*slot)();
    };
    // Exit uses QWidget::hide. A pointer to a base-class member converts to a TOpenpics member
    // pointer, so it fits the same table.
    const B buttons[] = {{"LoadButton", "Load", &TOpenpics::loadClick},
                         {"DeleteButton", "Delete", &TOpenpics::deleteClick},
                         {"RenameButton", "Rename", &TOpenpics::renameClick},
                         {"InfoButton", "Info", &TOpenpics::infoClick},
                         {"DefaultFolderButton", "Back to default picture folder", &TOpenpics::defaultFolderClick},
                         {"ExitButton", "Exit", &QWidget::hide}};
    for (const auto& b : buttons) {
        auto* w = new QPushButton(b.text, this);
        w->setObjectName(b.name);
        connect(w, &QPushButton::clicked, this, b.slot);
        right->addWidget(w);
    }
    right->addStretch(1);
    layout->addLayout(right);
    connect(m_list, &QListWidget::currentRowChanged, this, &TOpenpics::showPreview);
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { activate(m_list->row(item)); });
    // Creates the default folder if needed and fills the list at once.
    defaultFolderClick();
}

void TOpenpics::setFolder(const QString& folder)
{
    m_folder = QDir(folder).absolutePath();
    m_list->clear();
    QDir dir(m_folder);
    // AllDirs lists folders whatever the filter, and NoDot drops "." but keeps "..", so a "[..]"
    // entry leads to the parent folder. Folders come first, and names sort without regard to case.
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllDirs | QDir::NoDot | QDir::Files,
                                                   QDir::DirsFirst | QDir::Name | QDir::IgnoreCase)) {
        if (!info.isDir() && !isPicture(info.fileName()))
            continue;
        auto* item = new QListWidgetItem(info.isDir() ? "[" + info.fileName() + "]" : info.fileName(), m_list);
        item->setData(Qt::UserRole, info.absoluteFilePath());
        item->setData(kFolderRole, info.isDir());
    }
    // After clear() nothing is current, so this empties the preview.
    showPreview();
}

QString TOpenpics::selectedFile() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item && !item->data(kFolderRole).toBool() ? item->data(Qt::UserRole).toString() : QString();
}

void TOpenpics::activate(int row)
{
    const QListWidgetItem* item = m_list->item(row);
    if (!item)
        return;
    // A folder entry, including "[..]", changes the folder. A file entry is loaded as if Load were
    // pressed.
    if (item->data(kFolderRole).toBool())
        setFolder(item->data(Qt::UserRole).toString());
    else
        loadClick();
}

void TOpenpics::showPreview()
{
    const QString file = selectedFile();
    QPixmap pix;
    if (!file.isEmpty()) {
        storage::RgbPicture picture;
        if (picture.load(file.toStdString())) {
            const auto thumb = sstv::makeThumbnail(picture);
            // The QImage only wraps the thumbnail's 32-bit rows, with no copy. scaled() and
            // fromImage produce new data before thumb goes out of scope. A picture that fails to
            // load leaves a null pixmap, which clears the preview.
            pix = QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(thumb.data().data()), thumb.width(),
                                            thumb.height(), thumb.width() * 4, QImage::Format_RGB32)
                                         .scaled(m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    m_preview->setPixmap(pix);
}

void TOpenpics::loadClick()
{
    const QString file = selectedFile();
    if (!file.isEmpty())
        Q_EMIT loadRequested(file);
}

void TOpenpics::deleteClick()
{
    const QString file = selectedFile();
    if (file.isEmpty() || !m_dialogs.question(this, "Confirm", "Move picture file to recycle bin?", Answers::YesNo,
                                              QuestionIcon::Question))
        return;
    // Where the desktop has no trash, the file is deleted for good.
    if (!QFile::moveToTrash(file))
        QFile::remove(file);
    setFolder(m_folder);
}

void TOpenpics::renameClick()
{
    const QString file = selectedFile();
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    // Only the base name is asked for. For "a.b.jpg" the proposal is "a.b", and entering "new"
    // gives "new.jpg" in the same folder.
    const auto name = m_dialogs.inputText(this, "Rename picture file",
                                          "Enter new filename (w/o path and extension):", info.completeBaseName());
    // A cancelled dialog, an empty name or a name with a path separator changes nothing.
    if (!name || name->isEmpty() || name->contains('/'))
        return;
    const QString to = info.dir().filePath(*name + "." + info.suffix());
    // An existing target is never overwritten; that case is reported like a failed rename. The
    // list is refilled in either case.
    if (QFile::exists(to) || !QFile::rename(file, to))
        m_dialogs.information(this, "Rename picture file", "The file could not be renamed.");
    setFolder(m_folder);
}

void TOpenpics::infoClick()
{
    const QString file = selectedFile();
    if (file.isEmpty())
        return;
    if (const auto info = sstv::pictureInformation(file.toStdString()))
        m_dialogs.information(this, "Picture information", pictureInformationText(*info));
    else
        m_dialogs.information(
            this, "Picture information",
            "This catalog picture is no longer on your hard disk and will be removed from the catalog.");
}

void TOpenpics::defaultFolderClick()
{
    const auto folder = m_station.folderField(StationFolder::SstvPictures);
    std::error_code ec;
    // The error_code form does not throw. If creating the folder fails, the list simply shows what
    // setFolder can read.
    std::filesystem::create_directories(folder, ec);
    setFolder(QString::fromStdString(folder.string()));
}

} // namespace tellur::ui
