// TOpenpics: "Load pictures...", a browser over picture folders with a preview: "Load" opens the
// chosen picture in a new editor (through the catalog), "Delete" moves it to the trash, "Rename"
// and "Info" act on the file, "Back to default picture folder" returns to SSTV-Pictures. Files
// drag from its list onto catalog pages. GUI thread; the catalog window owns it.
#pragma once

#include "ui/myform.h"

#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

namespace tellur::ui {

class Dialogs;
struct StationContext;

class TOpenpics : public TMyform {
    Q_OBJECT
public:
    TOpenpics(StationContext& station, Dialogs& dialogs, QWidget* parent = nullptr);

    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    QListWidget* files() const { return m_list; }
    // The selected entry's path; empty for none or a folder.
    QString selectedFile() const;

    void loadClick();
    void deleteClick();
    void renameClick();
    void infoClick();
    void defaultFolderClick();

Q_SIGNALS:
    void loadRequested(const QString& file);

private:
    void activate(int row);
    void showPreview();

    StationContext& m_station;
    Dialogs& m_dialogs;
    QString m_folder;
    QListWidget* m_list = nullptr;
    QLabel* m_preview = nullptr;
};

} // namespace tellur::ui
