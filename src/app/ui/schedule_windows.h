// The date scheduler's windows: "Date scheduler" (TSchedulewin) lists the schedule files and
// runs, stops, merges and deletes them and edits the automovie formats; the "Schedule editor"
// (TTermlisteditwin) lists one file's entries in the scheduler's two lines; the "Date editor"
// (TTermlistentrywin) edits one entry. The engine (DateScheduler) does the scheduling; these
// windows only edit files and call it. GUI thread; the Qt parent owns them.
#pragma once

#include "core/schedule.h"
#include "ui/myform.h"

#include <QDialog>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tellur {
class StationConfig;
}

namespace tellur::ui {

class Dialogs;

// What the scheduler's windows work with.
struct SchedulerWindowContext {
    DateScheduler* scheduler = nullptr;
    StationConfig* config = nullptr;
    Dialogs* dialogs = nullptr;
    std::filesystem::path schedulesFolder;
    std::filesystem::path configFolder; // the "*.CNJ" configurations
    std::function<void()> runCheck;     // the main window's check and display
    std::function<double()> now;        // station time
    std::function<ScheduleNames()> names;
};

// "Date editor": one entry. run() shows it modally; tests set the fields and call OKButtonClick.
class TTermlistentrywin : public QDialog {
    Q_OBJECT
public:
    TTermlistentrywin(const SchedulerWindowContext& context, ScheduleEntry entry, QWidget* parent = nullptr);
    bool run();
    // Checks the fields and stores them into the entry; false (with the message shown and the
    // field cleared) on an invalid date or time.
    bool OKButtonClick();
    const ScheduleEntry& entry() const { return m_entry; }

private:
    void repetitionChanged();
    void typeChanged();
    void transmitChanged();
    void browse(QLineEdit* edit, const QString& title);

    const SchedulerWindowContext& m_context;
    ScheduleEntry m_entry;
    ScheduleNames m_names;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_frequency = nullptr;
    QComboBox* m_transceiver = nullptr;
    QComboBox* m_repetition = nullptr;
    QLineEdit* m_date = nullptr;
    QLineEdit* m_time = nullptr;
    QLineEdit* m_duration = nullptr;
    QLineEdit* m_overlap = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_subMode = nullptr;
    QLineEdit* m_fileName = nullptr;
    QPushButton* m_fileBrowse = nullptr;
    QCheckBox* m_transmit = nullptr;
    QCheckBox* m_save = nullptr;
    QCheckBox* m_print = nullptr;
    QCheckBox* m_movie = nullptr;
    QCheckBox* m_aptOff = nullptr;
    QLineEdit* m_before = nullptr;
    QLineEdit* m_after = nullptr;
    QComboBox* m_configuration = nullptr;
    QCheckBox* m_reboot = nullptr;
};

// "Schedule editor - NAME": the entries of one schedule file; Close writes the file.
class TTermlisteditwin : public TMyform {
    Q_OBJECT
public:
    // edit opens the date editor on an entry; true when confirmed (tests answer it).
    using EditEntry = std::function<bool(ScheduleEntry&)>;

    TTermlisteditwin(const SchedulerWindowContext& context, const std::filesystem::path& file, QWidget* parent);

    void setEditEntry(EditEntry edit) { m_edit = std::move(edit); }
    void AddButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void setAllEnabled(bool on);
    void toggleEntry(int row);
    void CloseButtonClick();
    const std::vector<ScheduleEntry>& entries() const { return m_entries; }
    QListWidget* list() const { return m_list; }

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void refresh(int select);

    const SchedulerWindowContext& m_context;
    std::filesystem::path m_file;
    std::vector<ScheduleEntry> m_entries;
    ScheduleNames m_names;
    EditEntry m_edit;
    bool m_saved = false;
    QListWidget* m_list = nullptr;
};

// "Date scheduler": the schedule files of the Schedules folder.
class TSchedulewin : public TMyform {
    Q_OBJECT
public:
    TSchedulewin(SchedulerWindowContext context, QWidget* parent);

    void NewButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void RunButtonClick();
    void MergeButtonClick();
    void AutomovieButtonClick();
    void refreshList(const QString& select = {});
    QListWidget* list() const { return m_list; }
    TTermlisteditwin* editor() const { return m_editor; }
    // The date editor the schedule editor opens; tests answer it.
    void setEditEntry(TTermlisteditwin::EditEntry edit) { m_edit = std::move(edit); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void openEditor(const QString& name);
    void updateButtons();
    void storeAutomovies();
    QStringList selectedNames() const;

    SchedulerWindowContext m_context;
    TTermlisteditwin::EditEntry m_edit;
    QPointer<TTermlisteditwin> m_editor;
    QLabel* m_listLabel = nullptr;
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_automovies = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_merge = nullptr;
    QPushButton* m_automovieButton = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace tellur::ui
