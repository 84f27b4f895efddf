// The frequency table window offscreen: rows added, edited and deleted in "Freqlist.dbf", the
// three orders, tuning from the list and from the direct input, and its main-window button.
#include "ui_fixture.h"

#include "station/frequency_control.h"
#include "station/ui/frequency_table.h"
#include "storage/table_database.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <filesystem>

namespace tellur::ui::test {
namespace {

using storage::FrequencyEntry;
using storage::FrequencyList;

// Fixture for the frequency table window on the station folder. Its tuning callback appends each
// (radio, frequency) request to tuned, so tests check tuning without any radio.
class FrequencyTable : public StationFixture {
protected:
    std::unique_ptr<TFrequencytable> open()
    {
        // The window reads and writes Freqlist.dbf in the station folder and asks its questions
        // through the scripted dialogs.
        auto w = std::make_unique<TFrequencytable>(
            station.folder, *dialogs, [this](int radio, const std::string& f) { tuned.emplace_back(radio, f); });
        // Shown so that in-place cell editors and visibility behave as on screen.
        w->show();
        return w;
    }
    void addRows(const std::vector<FrequencyEntry>& rows)
    {
        // The rows are written straight to the file before open(), so the window shows them when
        // it loads.
        FrequencyList list(station.folder);
        for (const auto& r : rows)
            list.append(r);
    }
    // The grid's rows as "freq/radio/description".
    static QStringList shown(TFrequencytable& w)
    {
        // Each row becomes "freq/radio/description"; for example an empty new row with radio 3
        // reads "/3/".
        auto* grid = w.findChild<QTableWidget*>("FreqGrid");
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->item(r, 0)->text() + "/" + grid->item(r, 1)->text() + "/" + grid->item(r, 2)->text();
        return out;
    }
    template <class W> static W* control(TFrequencytable& w, const char* name)
    {
        // A missing control records a failure naming it and is returned unchanged.
        auto* c = w.findChild<W*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Requests in the order the window made them.
    std::vector<std::pair<int, std::string>> tuned;
};

} // namespace

TEST_F(FrequencyTable, FirstUseCreatesTheTableAndNewRowsTakeTheDirectRadio)
{
    auto w = open();
    ASSERT_TRUE(w->tableOpen());
    EXPECT_TRUE(std::filesystem::exists(station.folder / "Freqlist.dbf"));
    EXPECT_TRUE(shown(*w).isEmpty());
    // The frequency order is the one selected when the window opens.
    EXPECT_TRUE(control<QToolButton>(*w, "FreqSortButton")->isChecked());
    auto* grid = control<QTableWidget>(*w, "FreqGrid");
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Frequency");
    // The radio column header ends in a blank.
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Radio ");
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Description");

    control<QSpinBox>(*w, "DirectRadio")->setValue(3);
    // A new row takes its radio from the DirectRadio spin box, here 3.
    control<QPushButton>(*w, "NewButton")->click();
    ASSERT_EQ(shown(*w), QStringList{"/3/"});
    // Edited in place (the frequency's editor is open), stored at once.
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    // The new row opens its frequency cell for editing, so an editor line edit exists on the
    // viewport.
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "4583");
    grid->setCurrentCell(0, 2); // leaving the cell posts the edit
    // Setting the text of the description cell is stored at once; the file is then read by a fresh
    // FrequencyList to prove it.
    grid->item(0, 2)->setText("Weather fax");
    const auto rows = FrequencyList(station.folder).entries(FrequencyList::Order::Natural);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].freq, "4583");
    EXPECT_EQ(rows[0].radio, "3");
    EXPECT_EQ(rows[0].descript, "Weather fax");
}

TEST_F(FrequencyTable, ClosingPostsAnEditInProgress)
{
    auto w = open();
    // The new row's radio comes from DirectRadio's default of 1.
    control<QPushButton>(*w, "NewButton")->click();
    auto* editor = control<QTableWidget>(*w, "FreqGrid")->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "518");
    // Closing must store the typed "518", which has not been posted by leaving the cell.
    w->close();
    const auto rows = FrequencyList(station.folder).entries(FrequencyList::Order::Natural);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].freq, "518");
    EXPECT_EQ(rows[0].radio, "1");
}

TEST_F(FrequencyTable, TheOrdersSortAsText)
{
    addRows(
        {{0, "7040", "1", "b net"}, {0, "3580", "2", "Alpha"}, {0, "14230", "1", "SSTV"}, {0, "10100", "2", "a dx"}});
    auto w = open();
    struct Case {
        const char* button;
        QStringList rows;
    };
    // Orders compare text: "10100" sorts before "3580", descriptions ignore case ("a dx" before
    // "Alpha" before "b net" before "SSTV"), and the radio order sorts rows of the same radio by
    // frequency text.
    const Case cases[] = {
        {"RadioSortButton", {"14230/1/SSTV", "7040/1/b net", "10100/2/a dx", "3580/2/Alpha"}},
        {"DescriptSortButton", {"10100/2/a dx", "3580/2/Alpha", "7040/1/b net", "14230/1/SSTV"}},
        {"NaturalSortButton", {"7040/1/b net", "3580/2/Alpha", "14230/1/SSTV", "10100/2/a dx"}},
        {"FreqSortButton", {"10100/2/a dx", "14230/1/SSTV", "3580/2/Alpha", "7040/1/b net"}},
    };
    // The window opens in frequency order, which is the last case; so after the loop that button
    // is checked again.
    EXPECT_EQ(shown(*w), cases[3].rows);
    for (const auto& c : cases) {
        control<QToolButton>(*w, c.button)->click();
        EXPECT_TRUE(control<QToolButton>(*w, c.button)->isChecked()) << c.button;
        EXPECT_EQ(shown(*w), c.rows) << c.button;
    }
}

TEST_F(FrequencyTable, SetAndDoubleClickTuneTheRowsRadio)
{
    addRows({{0, "7040", "2", "net"}, {0, "14230,5", "4", "SSTV"}});
    auto w = open();
    auto* grid = control<QTableWidget>(*w, "FreqGrid");
    // Any column of the current row works for Set; "14230,5" is row 0 because "1" sorts before
    // "7".
    grid->setCurrentCell(0, 2); // "14230,5" sorts first
    control<QPushButton>(*w, "SetButton")->click();
    Q_EMIT grid->cellDoubleClicked(1, 0);
    // The frequency is passed on exactly as stored, comma included, together with that row's
    // radio.
    const std::vector<std::pair<int, std::string>> expected = {{4, "14230,5"}, {2, "7040"}};
    EXPECT_EQ(tuned, expected);
}

TEST_F(FrequencyTable, DirectInputTunesOnlyWithAText)
{
    auto w = open();
    auto* set = control<QPushButton>(*w, "DirectSetButton");
    auto* freq = control<QLineEdit>(*w, "DirectFreq");
    EXPECT_EQ(control<QSpinBox>(*w, "DirectRadio")->value(), 1);
    EXPECT_EQ(control<QSpinBox>(*w, "DirectRadio")->toolTip(), "Select radio");
    EXPECT_FALSE(set->isEnabled());
    // Blanks alone do not count as text, so the button stays disabled.
    freq->setText("   ");
    EXPECT_FALSE(set->isEnabled());
    freq->setText("3580.5");
    ASSERT_TRUE(set->isEnabled());
    control<QSpinBox>(*w, "DirectRadio")->setValue(2);
    set->click();
    EXPECT_EQ(tuned, (std::vector<std::pair<int, std::string>>{{2, "3580.5"}}));
}

TEST_F(FrequencyTable, DeleteAsksFirst)
{
    addRows({{0, "7040", "1", "net"}, {0, "3580", "1", "rtty"}});
    auto w = open();
    control<QTableWidget>(*w, "FreqGrid")->setCurrentCell(0, 0);
    // Answers are used in order: Cancel keeps both rows, and OK deletes the current row.
    dialogs->answers = {false, true};
    control<QPushButton>(*w, "DeleteButton")->click();
    EXPECT_EQ(shown(*w).size(), 2);
    control<QPushButton>(*w, "DeleteButton")->click();
    EXPECT_EQ(dialogs->asked, (QStringList{"Delete record?", "Delete record?"}));
    EXPECT_EQ(dialogs->formOf("Delete record?"), (ScriptedDialogs::Form{Answers::OkCancel, QuestionIcon::Question}));
    // Row 0 in frequency order was "3580", so only "7040" is left, both on screen and in the file.
    EXPECT_EQ(shown(*w), QStringList{"7040/1/net"});
    EXPECT_EQ(FrequencyList(station.folder).entries(FrequencyList::Order::Natural).size(), 1u);
}

TEST_F(FrequencyTable, TheMainWindowKeepsOneTableAndTunesThroughFrequencyControl)
{
    auto& m = makeMain();
    auto* button = m.findChild<QToolButton*>("Frequenzbutton");
    ASSERT_TRUE(button && button->isEnabled());
    button->click();
    // A second click keeps the one table and leaves the button checked.
    button->click();
    const auto tables = m.findChildren<TFrequencytable*>();
    ASSERT_EQ(tables.size(), 1);
    EXPECT_TRUE(button->isChecked());

    // A transmission refuses tuning with its message.
    station.flags.transmit = true;
    // While the transmit flag is set, tuning is refused with the kTransmittingText message.
    tables[0]->findChild<QLineEdit*>("DirectFreq")->setText("7040");
    tables[0]->findChild<QPushButton*>("DirectSetButton")->click();
    EXPECT_TRUE(dialogs->asked.contains(QString::fromLatin1(station::kTransmittingText.data())));
    station.flags.transmit = false;

    // With the action log off, a failure stays in the menu-bar text until a tuning succeeds.
    auto* status = m.findChild<QLabel*>("ConfigurationText");
    // The field still holds "7040", so each call tunes that frequency on the chosen radio and
    // returns the menu-bar text.
    auto tune = [&](int radio) {
        tables[0]->findChild<QSpinBox*>("DirectRadio")->setValue(radio);
        tables[0]->findChild<QPushButton*>("DirectSetButton")->click();
        return status->text();
    };
    const QString refused = "+++Tuning failed: " + QString::fromLatin1(station::kTransmittingText.data());
    EXPECT_EQ(status->text(), refused);
    // Radio 2 has no command, so it is not in use; tuning it leaves the earlier failure text in
    // place.
    station::setRadioPortEntry(station.config, 2, {"", false, false, 0, 2400, station::RadioType::Icom, "$56"});
    station::setRadioPortEntry(station.config, 3,
                               {"/nonexistent/rig @", false, false, 0, 2400, station::RadioType::Icom, "$56"});
    std::filesystem::create_directories(station.folderField(StationFolder::ExternalPrograms));
    station::setRadioPortEntry(station.config, 4, {"true @", false, false, 0, 2400, station::RadioType::Icom, "$56"});
    EXPECT_EQ(tune(2), refused) << "radio control not in use is no failure";
    // The "@" in the radio's command is replaced by the frequency, so the message shows
    // "/nonexistent/rig 7040".
    const QString failed = "+++Tuning failed: the command could not be started: /nonexistent/rig 7040";
    EXPECT_EQ(tune(3), failed);
    // A command that starts successfully replaces the failure text with the configuration text.
    EXPECT_EQ(tune(4), "Current configuration file: Standard");

    tables[0]->findChild<QPushButton*>("CloseButton")->click();
    // The window is removed after Close is clicked, so the test waits for it to go; the
    // main-window button is then unchecked.
    EXPECT_TRUE(waitUntil([&] { return m.findChildren<TFrequencytable*>().isEmpty(); }, 2000));
    EXPECT_FALSE(button->isChecked());
}

} // namespace tellur::ui::test
