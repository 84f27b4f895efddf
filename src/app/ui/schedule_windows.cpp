/*
 * Provides the three scheduler windows. The Date scheduler lists the *.tim files in the schedules
 * folder, the Schedule editor holds one file's entries in memory, and the Date editor is a modal
 * dialog for a single entry. The scheduler hides itself while an editor is open and reloads its
 * list and reappears when the editor emits closed. The editor hands a copy of an entry to the Date
 * editor, takes the copy back only on OK, and writes the whole file once when it closes. Text
 * moves between Qt and the fixed-capacity entry fields as Latin-1.
 */
#include "app/ui/schedule_windows.h"

#include "core/station_config.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace fs = std::filesystem;

namespace tellur::ui {
namespace {

// Creates a push button owned by parent with the given object name; a tooltip is set only when the
// hint is not empty.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint = {})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// maxLength limits typing to the capacity of the entry field the text ends up in.
QLineEdit* lineEdit(QWidget* parent, const char* name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    return e;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

// qs and ss convert through Latin-1, one byte per character, to match the byte fields of schedule
// entries. Characters outside Latin-1 are not kept, and qs stops at the first NUL in s.
QString qs(const std::string& s)
{
    return QString::fromLatin1(s.c_str());
}
std::string ss(const QString& s)
{
    return s.toLatin1().toStdString();
}

// These repetition values are the positions of the items added to the Repetition box, so the two
// orders must agree. The type values are the only operating-type positions that get a sub-mode
// list; every other index has none.
constexpr int kRepeatEveryDay = 0, kRepeatHourly = 1, kRepeatOnce = 2;
constexpr int kTypeSstv = 1, kTypeFax = 2, kTypeRtty = 3;

// Two lines per entry with the enable box at the left: a green tick or a red cross.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // kRowHeight fits the two text lines of an entry. kBox is the side of the tick or cross square
    // and is also used by EntryList to find presses on it.
    static constexpr int kRowHeight = 26, kBox = 11;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Qt::UserRole holds the entry's enabled flag, which TTermlisteditwin::refresh sets.
        const bool on = index.data(Qt::UserRole).toBool();
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.window());
        // The box is centred vertically. With 26 and 11 its top is (26 - 11) / 2 = 7 pixels below
        // the row top, and it starts 2 pixels in from the left.
        const QRect box(option.rect.left() + 2, option.rect.top() + (kRowHeight - kBox) / 2, kBox, kBox);
        p->setPen(QPen(on ? QColor(0, 128, 0) : QColor(255, 0, 0), 2));
        if (on) {
            // The tick runs from the left middle down to the bottom centre, then up to the top
            // right corner.
            p->drawLine(box.left(), box.center().y(), box.center().x(), box.bottom());
            p->drawLine(box.center().x(), box.bottom(), box.right(), box.top());
        } else {
            p->drawLine(box.topLeft(), box.bottomRight());
            p->drawLine(box.topRight(), box.bottomLeft());
        }
        QColor ink = selected ? option.palette.highlightedText().color() : option.palette.text().color();
        // Disabled entries are drawn grey even when selected.
        if (!on)
            ink = Qt::gray;
        p->setPen(ink);
        p->setFont(option.font);
        // The text starts kBox + 8 = 19 pixels in, clear of the box.
        const QRect text = option.rect.adjusted(kBox + 8, 0, 0, 0);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

// A press inside the enable box toggles the entry.
class EntryList : public QListWidget {
public:
    EntryList(QWidget* parent, std::function<void(int)> toggle) : QListWidget(parent), m_toggle(std::move(toggle)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        QListWidgetItem* item = itemAt(e->pos());
        // The hit area is x < kBox + 4 = 15, which covers the box drawn from 2 to 13 pixels.
        // Returning early skips the base handler, so a toggle does not change the selection.
        if (item && e->pos().x() < EntryDelegate::kBox + 4) {
            m_toggle(row(item));
            return;
        }
        QListWidget::mousePressEvent(e);
    }

private:
    std::function<void(int)> m_toggle;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Date editor

TTermlistentrywin::TTermlistentrywin(const SchedulerWindowContext& context, ScheduleEntry entry, QWidget* parent)
    : QDialog(parent), m_context(context), m_entry(entry), m_names(context.names ? context.names() : ScheduleNames{})
{
    // Builds the form, fills it from m_entry and then sets which controls are enabled. m_entry
    // changes only in OKButtonClick. When the context gives no names provider, m_names is empty,
    // so the type box has no items.
    setObjectName("TTermlistentrywin");
    setWindowTitle("Date editor");
    auto* form = new QFormLayout(this);
    m_description = lineEdit(this, "Description", int(sched::kNameCapacity));
    m_frequency = lineEdit(this, "Frequency", int(sched::kFrequencyCapacity));
    m_transceiver = new QComboBox(this);
    m_transceiver->setObjectName("Transceiver");
    m_transceiver->addItems({"1", "2", "3", "4"});
    m_repetition = new QComboBox(this);
    m_repetition->setObjectName("Repetition");
    m_repetition->addItems({"everyday", "hourly", "once"});
    m_date = lineEdit(this, "DateEdit", 8);
    m_time = lineEdit(this, "TimeEdit", 4);
    m_duration = lineEdit(this, "DurationEdit", 6);
    m_overlap = lineEdit(this, "OverlapEdit", 6);
    m_type = new QComboBox(this);
    m_type->setObjectName("TypeBox");
    for (const std::string& t : m_names.types)
        m_type->addItem(qs(t));
    m_subMode = new QComboBox(this);
    m_subMode->setObjectName("SubModeBox");
    m_fileName = lineEdit(this, "FileNameEdit", int(sched::kPathCapacity));
    m_fileBrowse = button(this, "FileBrowse", "...");
    m_transmit = checkBox(this, "TransmitBox", "Transmit");
    m_save = checkBox(this, "SaveBox", "Save");
    m_print = checkBox(this, "PrintBox", "Print");
    m_movie = checkBox(this, "MovieBox", "Movie");
    m_aptOff = checkBox(this, "APTOffBox", "APT off");
    m_before = lineEdit(this, "BeforeEdit", int(sched::kPathCapacity));
    m_after = lineEdit(this, "AfterEdit", int(sched::kPathCapacity));
    m_after->setToolTip("You can use '@' as a placeholder for the latest saved picture in the command line string");
    m_configuration = new QComboBox(this);
    m_configuration->setObjectName("ConfigBox");
    // The empty first item means "no configuration". The other items are the .CNJ files in the
    // configuration folder, without extension and sorted by name.
    m_configuration->addItem(QString());
    for (const QString& f :
         QDir(QString::fromStdString(context.configFolder.string())).entryList({"*.CNJ"}, QDir::Files, QDir::Name))
        m_configuration->addItem(QFileInfo(f).completeBaseName());
    m_reboot = checkBox(this, "RebootBox", "Reboot computer");

    // The browse button is narrowed to the width of "..." plus 24 pixels, and the edit takes the
    // rest of the row.
    auto withBrowse = [&](QLineEdit* edit, QPushButton* browse) {
        auto* row = new QHBoxLayout;
        browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance("...") + 24);
        row->addWidget(edit, 1);
        row->addWidget(browse);
        return row;
    };
    auto* beforeBrowse = button(this, "BeforeBrowse", "...");
    auto* afterBrowse = button(this, "AfterBrowse", "...");
    auto* flags = new QHBoxLayout;
    for (QCheckBox* c : {m_transmit, m_save, m_print, m_movie, m_aptOff})
        flags->addWidget(c);
    form->addRow("Description", m_description);
    form->addRow("Frequency", m_frequency);
    form->addRow("Transceiver", m_transceiver);
    form->addRow("Repetition", m_repetition);
    form->addRow("Date (yyyymmdd)", m_date);
    form->addRow("Time (hhmm)", m_time);
    form->addRow("Duration (minutes)", m_duration);
    form->addRow("Overlap (minutes)", m_overlap);
    form->addRow("Operating type", m_type);
    form->addRow("Sub-mode", m_subMode);
    form->addRow("File name", withBrowse(m_fileName, m_fileBrowse));
    form->addRow(flags);
    form->addRow("Command before", withBrowse(m_before, beforeBrowse));
    form->addRow("Command after", withBrowse(m_after, afterBrowse));
    form->addRow("Configuration", m_configuration);
    form->addRow(m_reboot);
    auto* buttons = new QHBoxLayout;
    auto* ok = button(this, "OKButton", "OK");
    auto* cancel = button(this, "CancelButton", "Cancel");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    // The dialog closes only when OKButtonClick accepts the fields. A bad date or time keeps it
    // open with that field cleared.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (OKButtonClick())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_fileBrowse, &QPushButton::clicked, this, [this] { browse(m_fileName, "Picture file"); });
    connect(beforeBrowse, &QPushButton::clicked, this, [this] { browse(m_before, "Command before"); });
    connect(afterBrowse, &QPushButton::clicked, this, [this] { browse(m_after, "Command after"); });

    // The entry into the fields.
    const ScheduleEntry& e = m_entry;
    m_description->setText(qs(e.description()));
    m_frequency->setText(qs(e.frequency()));
    const char t = e.transceiver();
    // The transceiver is stored as the character '1' to '4' and shown as index 0 to 3. Any other
    // character shows as "1".
    m_transceiver->setCurrentIndex(t >= '1' && t <= '4' ? t - '1' : 0);
    m_repetition->setCurrentIndex(e.everyDay() ? kRepeatEveryDay : e.hourly() ? kRepeatHourly : kRepeatOnce);
    // A date is shown only for one-time entries; everyday and hourly entries hold a marker code in
    // the date field instead of a day.
    if (!e.everyDay() && !e.hourly()) {
        const DateTime d = dateTimeFromDays(std::floor(e.dateCode()));
        m_date->setText(QString::asprintf("%04d%02d%02d", d.year, d.month, d.day));
    }
    // timeOfDay is a fraction of a day: 0.5 gives 43200 seconds and the text "1200". The % 24
    // turns a value that rounds to 86400 into "0000".
    const long secs = std::lround(e.timeOfDay() * 86400.0);
    m_time->setText(QString::asprintf("%02ld%02ld", (secs / 3600) % 24, (secs / 60) % 60));
    // Duration and overlap are fractions of a day, and 1440 minutes make a day: 5/1440 shows as
    // "5".
    m_duration->setText(QString::number(std::lround(e.duration() * 1440.0)));
    m_overlap->setText(QString::number(std::lround(e.overlap() * 1440.0)));
    // The stored index is clamped to the list. With an empty box count() - 1 is -1, which leaves
    // nothing selected.
    m_type->setCurrentIndex(std::min(e.operatingType(), m_type->count() - 1));
    // Runs before the sub-mode is set so the sub-mode list belongs to the stored type.
    typeChanged();
    m_subMode->setCurrentIndex(std::min(e.subMode(), m_subMode->count() - 1));
    m_fileName->setText(qs(e.fileName()));
    m_transmit->setChecked(e.transmit());
    m_save->setChecked(e.save());
    m_print->setChecked(e.print());
    m_movie->setChecked(e.movie());
    m_aptOff->setChecked(e.aptOff());
    m_before->setText(qs(e.commandBefore()));
    m_after->setText(qs(e.commandAfter()));
    const int config = m_configuration->findText(qs(e.configName()));
    m_configuration->setCurrentIndex(std::max(config, 0));
    m_reboot->setChecked(e.reboot());
    // Run again once every field is filled, so the rules on dates, sub-modes, file names and flags
    // apply to the loaded values.
    repetitionChanged();
    typeChanged();
    transmitChanged();

    // Connected only after filling, so loading the fields does not start these handlers partway
    // through.
    connect(m_repetition, &QComboBox::currentIndexChanged, this, &TTermlistentrywin::repetitionChanged);
    // The FAX-reception boxes depend on the type as well as on Transmit, so a type change reruns
    // transmitChanged.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] {
        typeChanged();
        transmitChanged();
    });
    connect(m_transmit, &QCheckBox::toggled, this, &TTermlistentrywin::transmitChanged);
}

bool TTermlistentrywin::run()
{
    // Runs modally and returns true only when OK passed validation.
    return exec() == QDialog::Accepted;
}

void TTermlistentrywin::browse(QLineEdit* edit, const QString& title)
{
    // The file dialog opens in the folder of the current text. A cancelled dialog returns empty
    // text and leaves the field as it was.
    const QString f = m_context.dialogs->openFileName(this, title, QFileInfo(edit->text()).path(), "All files (*)");
    if (!f.isEmpty())
        edit->setText(f);
}

void TTermlistentrywin::repetitionChanged()
{
    const int r = m_repetition->currentIndex();
    // The date can be edited only for one-time entries. Switching to "once" with an empty date
    // fills in today from context.now when a clock is given.
    m_date->setEnabled(r == kRepeatOnce);
    if (r == kRepeatOnce && m_date->text().trimmed().isEmpty() && m_context.now) {
        const DateTime d = dateTimeFromDays(std::floor(m_context.now()));
        m_date->setText(QString::asprintf("%04d%02d%02d", d.year, d.month, d.day));
    }
    // Hourly entries count only minutes, so the hour digits are forced to 00: "1430" becomes
    // "0030".
    if (r == kRepeatHourly && m_time->text().size() == 4)
        m_time->setText("00" + m_time->text().right(2));
}

void TTermlistentrywin::typeChanged()
{
    const int t = m_type->currentIndex();
    // The sub-mode position is kept across the rebuild and clamped: position 5 with 3 modes
    // becomes 2. Without a list it becomes -1, which clears the box.
    const int keep = m_subMode->currentIndex();
    m_subMode->clear();
    const std::vector<std::string>* list = t == kTypeSstv   ? &m_names.sstvModes
                                           : t == kTypeFax  ? &m_names.faxModes
                                           : t == kTypeRtty ? &m_names.rttyModes
                                                            : nullptr;
    if (list)
        for (const std::string& n : *list)
            m_subMode->addItem(qs(n));
    m_subMode->setCurrentIndex(std::min(std::max(keep, 0), m_subMode->count() - 1));
    m_subMode->setEnabled(list != nullptr);
    // Types without sub-modes neither transmit nor name a file; RTTY names no file.
    if (!list)
        m_transmit->setChecked(false);
    m_transmit->setEnabled(list != nullptr);
    // Only SSTV and FAX entries name a picture file.
    const bool pictures = t == kTypeSstv || t == kTypeFax;
    if (!pictures)
        m_fileName->clear();
    m_fileName->setEnabled(pictures);
    m_fileBrowse->setEnabled(pictures);
}

void TTermlistentrywin::transmitChanged()
{
    const bool tx = m_transmit->isChecked();
    // Save, Print, Movie and APT off apply only to FAX reception. Transmitting unchecks them;
    // other types leave them checked but disabled.
    const bool faxReception = m_type->currentIndex() == kTypeFax && !tx;
    for (QCheckBox* c : {m_save, m_print, m_movie, m_aptOff}) {
        if (tx)
            c->setChecked(false);
        c->setEnabled(faxReception);
    }
}

bool TTermlistentrywin::OKButtonClick()
{
    const int r = m_repetition->currentIndex();
    // Entries that are not one-time store the kEveryDay or kEveryHour marker code in place of a
    // date.
    double date = r == kRepeatEveryDay ? sched::kEveryDay : sched::kEveryHour;
    if (r == kRepeatOnce) {
        const QString t = m_date->text().trimmed();
        bool ok = t.size() == 8;
        DateTime d;
        if (ok) {
            d.year = t.left(4).toInt(&ok);
            bool okM = false, okD = false;
            d.month = t.mid(4, 2).toInt(&okM);
            d.day = t.mid(6, 2).toInt(&okD);
            // The month and day ranges are only a first check. The round trip below rejects days a
            // month lacks: 20230231 converts to a different day and fails.
            ok = ok && okM && okD && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31;
        }
        if (ok) {
            date = daysFromDateTime(d);
            const DateTime back = dateTimeFromDays(date);
            // Dates whose day code is not above kEveryHour are also rejected.
            ok = back.year == d.year && back.month == d.month && back.day == d.day && date > sched::kEveryHour;
        }
        if (!ok) {
            m_context.dialogs->warning(this, "Date editor", "Invalid date, try again!");
            m_date->clear();
            return false;
        }
    }
    const QString t = m_time->text().trimmed();
    bool okH = false, okM = false;
    const int hh = t.left(2).toInt(&okH), mm = t.mid(2, 2).toInt(&okM);
    // The time needs exactly four characters with hour 00 to 23 and minute 00 to 59, so "930" is
    // refused.
    if (t.size() != 4 || !okH || !okM || hh < 0 || hh > 23 || mm < 0 || mm > 59) {
        m_context.dialogs->warning(this, "Date editor", "Invalid time, try again!");
        m_time->clear();
        return false;
    }
    bool ok = false;
    // Text that does not parse gives a 5-minute duration and no overlap. Numbers that parse are
    // taken without a range check.
    double duration = m_duration->text().trimmed().toDouble(&ok);
    if (!ok)
        duration = 5;
    double overlap = m_overlap->text().trimmed().toDouble(&ok);
    if (!ok)
        overlap = 0;

    ScheduleEntry& e = m_entry;
    e.setDateCode(date);
    // Hourly entries store minutes only: "1430" on an hourly entry stores 30 * kMinute.
    e.setTimeOfDay(((r == kRepeatHourly ? 0 : hh) * 60 + mm) * sched::kMinute);
    e.setDuration(duration * sched::kMinute);
    e.setOverlap(overlap * sched::kMinute);
    e.setText(sched::kDescription, sched::kNameCapacity, ss(m_description->text()));
    e.setText(sched::kFrequency, sched::kFrequencyCapacity, ss(m_frequency->text()));
    // The index 0 to 3 is stored back as the character '1' to '4'.
    e.setTransceiver(char('1' + m_transceiver->currentIndex()));
    // When nothing is selected the box reports -1, which is stored as 0.
    e.setOperatingType(std::max(m_type->currentIndex(), 0));
    e.setSubMode(std::max(m_subMode->currentIndex(), 0));
    e.setText(sched::kFileName, sched::kPathCapacity, ss(m_fileName->text()));
    e.setFlag(sched::kTransmit, m_transmit->isChecked());
    e.setFlag(sched::kSave, m_save->isChecked());
    e.setFlag(sched::kPrint, m_print->isChecked());
    e.setFlag(sched::kMovie, m_movie->isChecked());
    e.setFlag(sched::kAptOff, m_aptOff->isChecked());
    e.setText(sched::kCommandBefore, sched::kPathCapacity, ss(m_before->text()));
    e.setText(sched::kCommandAfter, sched::kPathCapacity, ss(m_after->text()));
    e.setText(sched::kConfigName, sched::kNameCapacity, ss(m_configuration->currentText()));
    e.setFlag(sched::kReboot, m_reboot->isChecked());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Schedule editor

TTermlisteditwin::TTermlisteditwin(const SchedulerWindowContext& context, const fs::path& file, QWidget* parent)
    : TMyform(parent, Qt::Tool), m_context(context), m_file(file),
      m_names(context.names ? context.names() : ScheduleNames{})
{
    // Reads the file once into m_entries. Every edit works on that vector, and the file is written
    // only in closeEvent. The window deletes itself when closed.
    setObjectName("TTermlisteditwin");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Schedule editor - " + QString::fromStdString(file.stem().string()));
    const ScheduleFile read = readScheduleFile(file);
    m_entries = read.entries;
    // A stored transceiver outside "1".."4" is taken as "1".
    for (ScheduleEntry& e : m_entries)
        if (e.transceiver() < '1' || e.transceiver() > '4')
            e.setTransceiver('1');
    // The default editor opens a modal Date editor on e and copies the result back only on OK.
    // setEditEntry can replace it.
    m_edit = [this](ScheduleEntry& e) {
        TTermlistentrywin w(m_context, e, this);
        if (!w.run())
            return false;
        e = w.entry();
        return true;
    };

    auto* layout = new QVBoxLayout(this);
    // Presses in the enable box go to toggleEntry rather than selecting the row.
    m_list = new EntryList(this, [this](int row) { toggleEntry(row); });
    m_list->setObjectName("Termlist");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(8);
    m_list->setFont(mono);
    m_list->setItemDelegate(new EntryDelegate(m_list));
    // The minimum height shows eight entries.
    m_list->setMinimumSize(520, 8 * EntryDelegate::kRowHeight);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { EditButtonClick(); });
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    auto* add = button(this, "AddButton", "Add");
    auto* edit = button(this, "EditButton", "Edit");
    auto* del = button(this, "DeleteButton", "Delete");
    auto* all = button(this, "EnableAllButton", "enable all");
    auto* none = button(this, "DisableAllButton", "disable all");
    auto* close = button(this, "CloseButton", "Close");
    for (QPushButton* b : {add, edit, del, all, none, close})
        row->addWidget(b);
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, &TTermlisteditwin::AddButtonClick);
    connect(edit, &QPushButton::clicked, this, &TTermlisteditwin::EditButtonClick);
    connect(del, &QPushButton::clicked, this, &TTermlisteditwin::DeleteButtonClick);
    connect(all, &QPushButton::clicked, this, [this] { setAllEnabled(true); });
    connect(none, &QPushButton::clicked, this, [this] { setAllEnabled(false); });
    connect(close, &QPushButton::clicked, this, &TTermlisteditwin::CloseButtonClick);
    refresh(0);
}

void TTermlisteditwin::refresh(int select)
{
    // Rebuilds every item from m_entries, so list row i is always m_entries[i]. The selection is
    // clamped: deleting row 2 of 3 selects clamp(2, 0, 1) = 1.
    m_list->clear();
    for (const ScheduleEntry& e : m_entries) {
        const auto lines = scheduleEntryLines(e, m_names);
        auto* item = new QListWidgetItem(qs(lines[0]) + "\n" + qs(lines[1]), m_list);
        item->setData(Qt::UserRole, e.enabled());
    }
    if (!m_entries.empty())
        m_list->setCurrentRow(std::clamp(select, 0, int(m_entries.size()) - 1));
}

void TTermlisteditwin::AddButtonClick()
{
    const int row = m_list->currentRow();
    // A new entry starts as a copy of the selected one, or as a fresh entry at context.now (0.0
    // without a clock). It is appended at the end and selected.
    ScheduleEntry e =
        row >= 0 ? m_entries[std::size_t(row)] : ScheduleEntry::fresh(m_context.now ? m_context.now() : 0.0);
    if (!m_edit(e))
        return;
    m_entries.push_back(e);
    refresh(int(m_entries.size()) - 1);
}

void TTermlisteditwin::EditButtonClick()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    ScheduleEntry e = m_entries[std::size_t(row)];
    if (!m_edit(e))
        return;
    m_entries[std::size_t(row)] = e;
    refresh(row);
}

void TTermlisteditwin::DeleteButtonClick()
{
    const int row = m_list->currentRow();
    if (row < 0)
        return;
    // Deletes without asking. refresh(row) selects the entry that moved into this place, or the
    // new last entry.
    m_entries.erase(m_entries.begin() + row);
    refresh(row);
}

void TTermlisteditwin::setAllEnabled(bool on)
{
    for (ScheduleEntry& e : m_entries)
        e.setEnabled(on);
    refresh(m_list->currentRow());
}

void TTermlisteditwin::toggleEntry(int row)
{
    if (row < 0 || row >= int(m_entries.size()))
        return;
    m_entries[std::size_t(row)].setEnabled(!m_entries[std::size_t(row)].enabled());
    refresh(row);
}

void TTermlisteditwin::CloseButtonClick()
{
    close();
}

void TTermlisteditwin::closeEvent(QCloseEvent* e)
{
    // m_saved makes the write and the closed signal happen once, even if closeEvent runs again. A
    // failed write shows a warning but does not stop the base close handling.
    if (!m_saved) {
        m_saved = true;
        if (!writeScheduleFile(m_file, m_entries))
            m_context.dialogs->warning(this, "Schedule editor",
                                       "The schedule could not be written: " + QString::fromStdString(m_file.string()));
        // closed lets the Date scheduler reload its list and show itself again.
        Q_EMIT closed();
    }
    TMyform::closeEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Date scheduler

TSchedulewin::TSchedulewin(SchedulerWindowContext context, QWidget* parent)
    : TMyform(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_context(std::move(context))
{
    setObjectName("TSchedulewin");
    setWindowTitle("Date scheduler");
    setAttribute(Qt::WA_DeleteOnClose);
    // If the schedules folder cannot be created, configFolder/schedules is used instead. Only this
    // window's copy of the context is changed, and all later paths use it.
    std::error_code ec;
    fs::create_directories(m_context.schedulesFolder, ec);
    if (!fs::is_directory(m_context.schedulesFolder, ec)) {
        m_context.schedulesFolder = m_context.configFolder / "schedules";
        fs::create_directories(m_context.schedulesFolder, ec);
    }

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_listLabel = new QLabel("Schedules:", this);
    m_listLabel->setObjectName("ListLabel");
    m_list = new QListWidget(this);
    m_list->setObjectName("Schedulelist");
    // Extended selection exists for Merge; Edit, Delete and Run act on the current item only.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { EditButtonClick(); });
    // The automovie text shares the left column with the list and stays hidden until "Edit
    // automovies" is pressed.
    m_automovies = new QPlainTextEdit(this);
    m_automovies->setObjectName("Automovielist");
    m_automovies->hide();
    left->addWidget(m_listLabel);
    left->addWidget(m_list, 1);
    left->addWidget(m_automovies, 1);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    m_new = button(this, "NewButton", "New", "create a new schedule");
    m_editButton = button(this, "EditButton", "Edit", "edit selected schedule");
    m_delete = button(this, "DeleteButton", "Delete", "delete selected schedule");
    m_run = button(this, "RunButton", m_context.scheduler->active() ? "Stop" : "Run",
                   "run selected schedule / stop a running schedule");
    m_merge = button(this, "MergeButton", "Merge", "merges (combines) two or more schedules into a new one");
    m_automovieButton = button(this, "AutomovieButton", "Edit automovies");
    m_close = button(this, "CloseButton", "Close", "exit date scheduler");
    for (QPushButton* b : {m_new, m_editButton, m_delete, m_run, m_merge, m_automovieButton})
        right->addWidget(b);
    right->addStretch();
    right->addWidget(m_close);
    layout->addLayout(right);
    connect(m_new, &QPushButton::clicked, this, &TSchedulewin::NewButtonClick);
    connect(m_editButton, &QPushButton::clicked, this, &TSchedulewin::EditButtonClick);
    connect(m_delete, &QPushButton::clicked, this, &TSchedulewin::DeleteButtonClick);
    connect(m_run, &QPushButton::clicked, this, &TSchedulewin::RunButtonClick);
    connect(m_merge, &QPushButton::clicked, this, &TSchedulewin::MergeButtonClick);
    connect(m_automovieButton, &QPushButton::clicked, this, &TSchedulewin::AutomovieButtonClick);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    refreshList();
    resize(420, 300);
}

void TSchedulewin::refreshList(const QString& select)
{
    m_list->clear();
    const QDir dir(QString::fromStdString(m_context.schedulesFolder.string()));
    // Lists only *.tim files, sorted by name. Item text is the file name with its extension and is
    // used to build paths.
    for (const QString& f : dir.entryList({"*.tim"}, QDir::Files, QDir::Name))
        m_list->addItem(f);
    QList<QListWidgetItem*> found =
        select.isEmpty() ? QList<QListWidgetItem*>() : m_list->findItems(select, Qt::MatchExactly);
    if (!found.isEmpty())
        m_list->setCurrentItem(found.first());
    else if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    updateButtons();
}

void TSchedulewin::updateButtons()
{
    const bool any = m_list->count() > 0;
    m_delete->setEnabled(any);
    m_editButton->setEnabled(any);
    // Run stays enabled with no schedules while one is running, so the running schedule can still
    // be stopped.
    m_run->setEnabled(any || m_context.scheduler->active());
    m_run->setText(m_context.scheduler->active() ? "Stop" : "Run");
}

QStringList TSchedulewin::selectedNames() const
{
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->isSelected())
            names << m_list->item(i)->text();
    // Without a multiple selection, the current item alone is used.
    if (names.isEmpty() && m_list->currentItem())
        names << m_list->currentItem()->text();
    return names;
}

void TSchedulewin::NewButtonClick()
{
    const auto name = m_context.dialogs->inputText(this, "Date scheduler", "Enter name for new schedule file", {});
    if (!name || name->trimmed().isEmpty())
        return;
    // stem() drops any folder and extension typed: "net/wx.tim" becomes "wx", stored as "wx.tim".
    const std::string stem = fs::path(name->trimmed().toStdString()).stem().string();
    const fs::path file = m_context.schedulesFolder / (stem + ".tim");
    std::error_code ec;
    if (fs::exists(file, ec)) {
        m_context.dialogs->warning(
            this, "Date scheduler",
            "A schedule with the name you've selected already exists.\r\nPlease use another name.");
        return;
    }
    // An empty file is written first so that the editor opens an existing file.
    if (!writeScheduleFile(file, {})) {
        m_context.dialogs->warning(this, "Date scheduler",
                                   "The schedule could not be created: " + QString::fromStdString(file.string()));
        return;
    }
    refreshList(QString::fromStdString(stem + ".tim"));
    openEditor(QString::fromStdString(stem + ".tim"));
}

void TSchedulewin::EditButtonClick()
{
    QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const std::string stem = fs::path(item->text().toStdString()).stem().string();
    // The running schedule is edited on disk: it stops first.
    if (m_context.scheduler->active() && m_context.scheduler->scheduleName() == stem) {
        // After stopping, runCheck lets the main window update its display before the schedule is
        // changed on disk.
        m_context.scheduler->stop();
        if (m_context.runCheck)
            m_context.runCheck();
        updateButtons();
    }
    openEditor(item->text());
}

void TSchedulewin::openEditor(const QString& name)
{
    // The editor is parented to this window's parent, so hiding this window does not hide the
    // editor. A custom entry editor is passed on when one is set.
    m_editor = new TTermlisteditwin(m_context, m_context.schedulesFolder / name.toStdString(), parentWidget());
    if (m_edit)
        m_editor->setEditEntry(m_edit);
    // When the editor closes, the list is reloaded with the edited file selected and this window
    // reappears.
    connect(m_editor, &TTermlisteditwin::closed, this, [this, name] {
        refreshList(name);
        show();
    });
    hide();
    m_editor->show();
}

void TSchedulewin::DeleteButtonClick()
{
    QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const int row = m_list->row(item);
    // Only the OK answer deletes. A failed removal is not reported, and the file stays in the
    // refreshed list.
    if (!m_context.dialogs->question(this, "Date scheduler", "Do you really want to delete\r\n" + item->text() + "?",
                                     Answers::OkAbort, QuestionIcon::Question))
        return;
    std::error_code ec;
    fs::remove(m_context.schedulesFolder / item->text().toStdString(), ec);
    refreshList();
    // Keeps the selection at the same row position, or on the last row when the deleted file was
    // last.
    if (m_list->count() > 0)
        m_list->setCurrentRow(std::min(row, m_list->count() - 1));
}

void TSchedulewin::RunButtonClick()
{
    DateScheduler& s = *m_context.scheduler;
    // Stops a running schedule. Otherwise the current file is loaded and typeChanged is called
    // only on success. Both paths end with runCheck and a button update.
    if (s.active()) {
        s.stop();
    } else if (QListWidgetItem* item = m_list->currentItem()) {
        if (s.load(item->text().toStdString()))
            s.typeChanged();
        else
            refreshList(item->text()); // an empty file was deleted by the load
    }
    if (m_context.runCheck)
        m_context.runCheck();
    updateButtons();
}

void TSchedulewin::MergeButtonClick()
{
    const QStringList names = selectedNames();
    if (names.size() < 2) {
        m_context.dialogs->information(
            this, "Date scheduler",
            "Select two or more schedules to be merged from the list first,\r\nthen click the merge button.");
        return;
    }
    std::vector<ScheduleEntry> merged;
    QStringList stems;
    for (const QString& n : names) {
        // The merged file is named from the stems joined by '_': "a.tim" and "b.tim" give
        // "a_b.tim". Entries are joined in list order with no duplicate removal.
        stems << QFileInfo(n).completeBaseName();
        const ScheduleFile f = readScheduleFile(m_context.schedulesFolder / n.toStdString());
        merged.insert(merged.end(), f.entries.begin(), f.entries.end());
    }
    const QString file = stems.join('_') + ".tim";
    if (!writeScheduleFile(m_context.schedulesFolder / file.toStdString(), merged)) {
        m_context.dialogs->warning(this, "Date scheduler", "The schedule could not be written: " + file);
        return;
    }
    refreshList(file);
}

void TSchedulewin::AutomovieButtonClick()
{
    // Toggles between the schedule list and the automovie text. Showing the text reads the config
    // slots; hiding it stores them.
    const bool showMovies = m_automovies->isHidden();
    if (showMovies) {
        QStringList formats;
        // Each of the kMovieFormatCount slots sits at kMovieFormats + i * kMovieFormatSize. Blank
        // slots are skipped, so the text shows one format per line.
        for (int i = 0; i < cfg::kMovieFormatCount; ++i) {
            const std::string f = m_context.config->str(cfg::kMovieFormats + std::size_t(i) * cfg::kMovieFormatSize,
                                                        cfg::kMovieFormatCapacity);
            if (!QString::fromLatin1(f.c_str()).trimmed().isEmpty())
                formats << QString::fromLatin1(f.c_str()).trimmed();
        }
        m_automovies->setPlainText(formats.join('\n'));
    } else {
        storeAutomovies();
    }
    m_list->setVisible(!showMovies);
    m_automovies->setVisible(showMovies);
    m_listLabel->setText(showMovies ? "Automovie picture formats:" : "Schedules:");
    m_automovieButton->setText(showMovies ? "Show schedules" : "Edit automovies");
    for (QPushButton* b : {m_new, m_editButton, m_delete, m_run, m_merge})
        b->setVisible(!showMovies);
}

void TSchedulewin::storeAutomovies()
{
    QStringList formats;
    // Blank lines are dropped, lines beyond kMovieFormatCount are ignored, and each line is cut to
    // the slot capacity. The loop below writes empty strings to the slots left over.
    for (const QString& l : m_automovies->toPlainText().split('\n'))
        if (!l.trimmed().isEmpty() && formats.size() < cfg::kMovieFormatCount)
            formats << l.trimmed().left(int(cfg::kMovieFormatCapacity));
    for (int i = 0; i < cfg::kMovieFormatCount; ++i)
        m_context.config->setStr(cfg::kMovieFormats + std::size_t(i) * cfg::kMovieFormatSize, cfg::kMovieFormatCapacity,
                                 i < formats.size() ? ss(formats[i]) : std::string());
}

void TSchedulewin::closeEvent(QCloseEvent* e)
{
    // Automovie edits still on screen are stored when the window closes.
    if (!m_automovies->isHidden())
        storeAutomovies();
    TMyform::closeEvent(e);
}

} // namespace tellur::ui
