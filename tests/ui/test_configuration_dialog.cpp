// The configuration dialog driven offscreen: entry checks, interface defaults, row pages, the
// external program grid, and the promise that Cancel leaves the configuration untouched.
#include "core/sdr_receive_settings.h"
#include "core/station_config.h"
#include "core/web_settings.h"
#include "settings/config_fields.h"
#include "settings/ui/configuration_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

using tellur::StationConfig;
using tellur::ui::ConfigurationEnvironment;
using tellur::ui::TConfiguration;

namespace {

// Returns the running QApplication and creates one only if none exists yet. argc and argv are
// static because QApplication keeps references to them for its whole life.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!instance)
        instance = new QApplication(argc, argv);
    return *instance;
}

// Each test gets a fresh default StationConfig and a dialog built over it. The environment's
// callbacks count problems, reset answers, saves and file deletions in the fixture's fields
// instead of showing messages or touching the real station files.
class ConfigurationDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // Fixed device, mixer, mode and palette lists give the combo boxes known contents and
        // indexes.
        env.soundOutputDevices = {"Built-in Audio", "USB Audio CODEC"};
        env.mixerDevices = {"Built-in Mixer"};
        env.mixerInputLines = [](int) { return QStringList{"Line", "Mic", "CD"}; };
        env.sstvModeNames = {"Wraase 180", "Martin 1", "Martin 2"};
        env.palettes = {"Meteosat.pal"};
        // Every problem message is collected, so tests can assert that exactly one was raised and
        // compare its text.
        env.problem = [this](const QString& text) { problems << text; };
        // The reset question is answered with resetAnswer, which tests set before clicking Reset.
        env.confirmReset = [this](const QString&) { return resetAnswer; };
        env.saveConfiguration = [this] {
            ++saves;
            return true;
        };
        env.deleteStandardFile = [this] { ++deletes; };
        // false means this is not first-time setup, so Cancel and Reset stay enabled (see
        // FirstTimeSetUpHasNoWayBack).
        dialog = std::make_unique<TConfiguration>(config, env, false);
    }

    // Finds a child widget by object name and type. A miss records a test failure and returns
    // null.
    template <class W> W* control(const char* name)
    {
        auto* w = dialog->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Puts text into a line edit or, if none has that name, into an editable combo, then commits
    // it as leaving the control would. The range checks and their messages follow from this
    // commit.
    void enter(const char* name, const QString& text)
    {
        if (auto* edit = dialog->findChild<QLineEdit*>(name)) {
            edit->setText(text);
            dialog->commitControl(edit);
            return;
        }
        auto* combo = control<QComboBox>(name);
        combo->setEditText(text);
        dialog->commitControl(combo);
    }

    // Reads a record field as text through the field table, using the same names as the range
    // cases' field column, such as faxMode.0.lpm.
    std::string value(const std::string& field)
    {
        const auto* f = tellur::findConfigField(field);
        EXPECT_NE(f, nullptr) << field;
        return f ? tellur::fieldValueText(config, *f) : std::string{};
    }

    // std::stod throws on text that is not a number, which ends the test with an exception instead
    // of a failed check.
    double number(const std::string& field) { return std::stod(value(field)); }

    StationConfig config;
    ConfigurationEnvironment env;
    std::unique_ptr<TConfiguration> dialog;
    QStringList problems;
    bool resetAnswer = false;
    int saves = 0;
    int deletes = 0;
};

// One value below and one above the accepted range, one value inside it, and the exact message the
// dialog must report for each bad value.
struct RangeCase {
    const char* control;
    const char* field;
    const char* below;
    const char* inside;
    const char* above;
    const char* message;
};

// Interface is the sound card (the default): the data rate is entered as the soundcard rate.
const RangeCase kRangeCases[] = {
    {"DataRate", "DataRate", "1999", "11025", "12521", "Invalid entry: must be between 2000 and 12520."},
    {"TXDatarateoffset", "TXDatarateoffset", "-101", "3", "100.5", "Invalid entry: must be between -100 and 100."},
    {"JPGSaveQuality", "JPGSaveQuality", "-1", "75", "101", "Invalid entry: must be between 0 and 100."},
    {"SynchronizeOffset", "SynchronizeOffset", "1", "30", "60", "Invalid entry: must be between 2 and 59."},
    {"SSTV_Maxpics", "SSTV_Maxpics", "14", "200", "1000", "Invalid entry: must be between 15 and 999."},
    {"SSTV_Maxfail", "SSTV_Maxfail", "9", "20", "41", "Invalid entry: must be between 10 and 40."},
    {"SSTV_Percentage", "SSTV_Percentage", "9", "50", "81", "Invalid entry: must be between 10 and 80."},
    {"Movierate", "Movierate", "0", "10", "21", "Invalid entry: must be between 1 and 20."},
    {"maxmoviepictures", "maxmoviepictures", "4", "100", "1000", "Invalid entry: must be between 5 and 999."},
    {"Moviepause", "Moviepause", "-1", "500", "10000", "Invalid entry: must be between 0 and 9999."},
    {"MovieAutostartTop", "MovieAutostartTop", "-1", "700", "769", "Invalid entry: must be between 0 and 768."},
    {"RepeaterBeaconinterval", "RepeaterBeaconinterval", "30", "0", "1801",
     "Invalid entry: must be between 60 and 1800, or 0."},
    {"Repeateractiveafterrepeat", "Repeateractiveafterrepeat", "1", "0", "301",
     "Invalid entry: must be between 2 and 300, or 0."},
    {"RepeaterDelaybeforeTX", "RepeaterDelaybeforeTX", "1", "5", "11", "Invalid entry: must be between 2 and 10."},
    {"Resetbeacontimer", "Resetbeacontimer", "0", "50", "101", "Invalid entry: must be between 1 and 100."},
    {"FAXMODE_Start", "faxMode.0.startHz", "199", "450", "1201", "Invalid entry: must be between 200 and 1200."},
    {"FAXMODE_AltStart", "faxMode.0.altStartHz", "100", "0", "1201",
     "Invalid entry: must be between 200 and 1200, or 0."},
    {"FAXMODE_StopThreshold", "faxMode.0.stopThreshold", "4", "900", "70001",
     "Invalid entry: must be between 5 and 70000."},
    {"FAXMODE_Resolution", "faxMode.0.pixelsPerLine", "599", "1200", "2601",
     "Invalid entry: must be between 600 and 2600."},
    {"FAXMODE_LPM", "faxMode.0.lpm", "19", "90", "601", "Invalid entry: must be between 20 and 600."},
    {"FAXMODE_MaxPics", "faxMode.0.maxPictures", "0", "100", "201", "Invalid entry: must be between 1 and 200."},
    {"FAXMODE_Lines", "faxMode.0.maxLines", "499", "3000", "6001", "Invalid entry: must be between 500 and 6000."},
    {"FAXMODE_BLACKOFFS", "faxMode.0.blackOffset", "-1", "10", "64", "Invalid entry: must be between 0 and 63."},
    {"RTTYMODE_Center", "rttyMode.0.centerHz", "599", "1000", "2901", "Invalid entry: must be between 600 and 2900."},
    {"RTTYMODE_Baud", "rttyMode.0.baudE4", "19", "100", "111", "Invalid entry: must be between 20 and 110."},
    {"ASCIIBAUD1", "radio.1.baudRate", "299", "9600", "115201", "Invalid entry: must be between 300 and 115200."},
    {"BaudRate", "BaudRate", "4799", "57600", "115201", "Invalid entry: must be between 4800 and 115200."},
};

TEST_F(ConfigurationDialog, NumericEntriesAreCheckedWhenLeft)
{
    // Row pages edit the current rows; pin them to row 0 of each table.
    control<QSpinBox>("Faxmode_Modenumber")->setValue(0);
    // Row 0 of both tables is pinned so the faxMode.0 and rttyMode.0 fields are the ones edited.
    control<QSpinBox>("RTTYMODE_Modenumber")->setValue(0);
    for (const auto& c : kRangeCases) {
        SCOPED_TRACE(c.control);
        for (const char* bad : {c.below, c.above}) {
            // A full copy of the record, compared afterwards to prove that a rejected entry stored
            // nothing.
            const StationConfig before = config;
            // The text shown before the entry is read from whichever control kind carries the
            // name, because a rejected entry must bring that text back.
            const QString shownBefore = [&] {
                if (auto* e = dialog->findChild<QLineEdit*>(c.control))
                    return e->text();
                return control<QComboBox>(c.control)->currentText();
            }();
            problems.clear();
            enter(c.control, bad);
            ASSERT_EQ(problems.size(), 1) << bad;
            EXPECT_EQ(problems[0].toStdString(), c.message);
            EXPECT_TRUE(config == before) << "a rejected entry changed the configuration: " << bad;
            QString shownAfter = dialog->findChild<QLineEdit*>(c.control)
                                     ? dialog->findChild<QLineEdit*>(c.control)->text()
                                     : control<QComboBox>(c.control)->currentText();
            EXPECT_EQ(shownAfter, shownBefore) << "the old value must return";
        }
        problems.clear();
        // The in-range value is entered last, so the stored-value checks after the loop see it.
        enter(c.control, c.inside);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("|").toStdString();
    }
    // What the accepted entries stored, including the scaled ones.
    EXPECT_DOUBLE_EQ(number("DataRate"), 7350.0);
    // With the sound card interface, the entered 11025 is stored as 7350, two thirds of it; the
    // offset 3 becomes 2 the same way.
    EXPECT_DOUBLE_EQ(number("TXDatarateoffset"), 2.0);
    EXPECT_EQ(value("RepeaterBeaconinterval"), "0");
    EXPECT_EQ(value("faxMode.0.altStartHz"), "0");
    EXPECT_EQ(value("faxMode.0.lpm"), "90");
    // Baud 100 is stored multiplied by 10000, while lpm 90 and Maxfail 20 are stored as entered.
    EXPECT_EQ(value("rttyMode.0.baudE4"), "1000000");
    EXPECT_EQ(value("SSTV_Maxfail"), "20");
    // The field shows the entered rate with three decimals, not the stored two-thirds value.
    EXPECT_EQ(control<QLineEdit>("DataRate")->text(), "11025.000");
}

TEST_F(ConfigurationDialog, NotANumberIsRejectedLikeARangeError)
{
    // Text that is not a number gets the same range message and leaves the record unchanged.
    const StationConfig before = config;
    enter("SSTV_Maxpics", "lots");
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0], "Invalid entry: must be between 15 and 999.");
    EXPECT_TRUE(config == before);
}

TEST_F(ConfigurationDialog, InterfaceTypeProposesItsDefaults)
{
    // The default record uses interface type 2 with port 0.
    ASSERT_EQ(value("Interface_Type"), "2");
    ASSERT_EQ(value("CommunicationPort"), "0");
    auto* type = control<QComboBox>("Interface_Type");
    // setCurrentIndex does not emit activated, the user-choice signal the dialog reacts to, so the
    // tests emit it themselves.
    type->setCurrentIndex(1);
    Q_EMIT type->activated(1);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("|").toStdString();
    EXPECT_EQ(value("Interface_Type"), "1");
    // Type 1 proposes port 1 and 9600 baud, and its data rate of 5760 is not scaled.
    EXPECT_EQ(value("CommunicationPort"), "1");
    EXPECT_EQ(value("BaudRate"), "9600");
    EXPECT_DOUBLE_EQ(number("DataRate"), 5760.0);
    EXPECT_EQ(value("FAXAM_Use14bit"), "0");
    EXPECT_EQ(control<QComboBox>("CommunicationPort")->currentText(), "COM 1");
    EXPECT_FALSE(control<QLineEdit>("BaudRate")->isReadOnly());

    // Back to the sound card: the entered 11025 is stored as two thirds.
    type->setCurrentIndex(2);
    // Back on type 2, the stored rate is again 7350 and the baud rate 57600, while the field still
    // shows 11025.000.
    Q_EMIT type->activated(2);
    EXPECT_DOUBLE_EQ(number("DataRate"), 7350.0);
    EXPECT_EQ(value("BaudRate"), "57600");
    EXPECT_EQ(control<QLineEdit>("DataRate")->text(), "11025.000");

    // The port NONE is refused for any other interface.
    type->setCurrentIndex(0);
    Q_EMIT type->activated(0);
    // Choosing type 0 also fills fax row 0's name and the FAX AM program name.
    EXPECT_EQ(value("faxMode.0.name"), "HF-Fax");
    EXPECT_EQ(config.str(tellur::cfg::kFaxAmProgram, 255), "AM14Bit");
    auto* port = control<QComboBox>("CommunicationPort");
    // Index 0 is the port NONE. Committing it under type 0 raises one problem and puts port 1 back
    // in both the record and the combo.
    port->setCurrentIndex(0);
    dialog->commitControl(port);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0], "Port NONE only allowed for Sound card interface type!");
    EXPECT_EQ(value("CommunicationPort"), "1");
    EXPECT_EQ(port->currentIndex(), 1);
}

TEST_F(ConfigurationDialog, AutoMixerLocksExternalMixerControl)
{
    auto* mixer = control<QComboBox>("Mixerselect");
    auto* external = control<QCheckBox>("DisableMixer");
    // An input line is set first so the mixer change can be seen clearing it.
    config.setI32(tellur::cfg::kFmInputLine, 2);
    mixer->setCurrentIndex(0);
    Q_EMIT mixer->activated(0);
    // With a named mixer chosen, the external-mixer box stays usable.
    EXPECT_TRUE(external->isEnabled());
    EXPECT_EQ(value("FMAudioselect"), "0") << "a mixer change clears the input lines";
    EXPECT_EQ(control<QComboBox>("FMAudioselect")->count(), 3);

    mixer->setCurrentIndex(1); // "Auto"
    Q_EMIT mixer->activated(1);
    EXPECT_EQ(mixer->currentText(), "Auto");
    // Auto ticks the box, disables it and stores DisableMixer as 1.
    EXPECT_TRUE(external->isChecked());
    EXPECT_FALSE(external->isEnabled());
    EXPECT_EQ(value("DisableMixer"), "1");
}

TEST_F(ConfigurationDialog, CancelAfterChangesOnEveryPageRestoresTheRecordExactly)
{
    const StationConfig before = config;
    auto* type = control<QComboBox>("Interface_Type");
    // Changes are spread over many pages: the interface type, a checkbox, text fields, a fax row
    // switch after renaming row 0, a cell of the external program grid, and a radio command.
    type->setCurrentIndex(4);
    Q_EMIT type->activated(4);
    control<QCheckBox>("CreateEventlog")->setChecked(true);
    enter("Callsign", "DL1ABC");
    enter("FAXMODE_Modename", "Test_Mode");
    control<QSpinBox>("Faxmode_Modenumber")->setValue(3);
    enter("FAXMODE_Lines", "4000");
    enter("RTTYMODE_Center", "1500");
    enter("Movierate", "3");
    enter("RepeaterDelaybeforeTX", "9");
    control<QTableWidget>("Externalmodelist")->setItem(4, 0, new QTableWidgetItem("Decoder"));
    enter("Radio1", "rigctl -m 2");
    enter("FAX_Lastreceiveddir", "/tmp/fax");
    // This guards that the edits really reached the record; otherwise the restore check below
    // would prove nothing.
    ASSERT_FALSE(config == before);

    control<QPushButton>("CancelButton")->click();
    // Cancel must leave a record equal to the one before, without calling saveConfiguration, and
    // the dialog ends Rejected.
    EXPECT_TRUE(config == before);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(ConfigurationDialog, OkStoresAndSaves)
{
    // The callback is set on env after SetUp's dialog was built, so a new dialog is made over the
    // changed env.
    bool foldersSetUp = false;
    env.setUpFolders = [&] { foldersSetUp = true; };
    dialog = std::make_unique<TConfiguration>(config, env, false);
    enter("Callsign", "DL1ABC");
    control<QPushButton>("OKButton")->click();
    // OK stores the callsign, runs the folder set-up and saves exactly once.
    EXPECT_EQ(config.str(tellur::cfg::kCallsign, 15), "DL1ABC");
    EXPECT_TRUE(foldersSetUp);
    EXPECT_EQ(saves, 1);
}

// The Misc. page's "Enhanced reception" box is the record's byte 16094, and nothing else.
TEST_F(ConfigurationDialog, EnhancedReceptionBoxStoresItsByteOnly)
{
    const StationConfig before = config;
    auto* box = control<QCheckBox>("EnhancedReception");
    EXPECT_FALSE(box->isChecked());
    box->setChecked(true);
    control<QPushButton>("OKButton")->click();
    // Every byte of the record is compared, and only the kEnhancedReception byte may differ.
    const auto a = before.bytes();
    const auto b = config.bytes();
    for (std::size_t i = 0; i < StationConfig::kSize; ++i)
        EXPECT_EQ(a[i] == b[i], i != tellur::cfg::kEnhancedReception) << "byte " << i;
    EXPECT_EQ(config.u8(tellur::cfg::kEnhancedReception), 1);
}

// The Misc. page's web view and navigation group edits network.conf beside the configuration;
// the record stays as it is. An address field without [ADDR:]PORT keeps the dialog open.
TEST_F(ConfigurationDialog, NetworkSettingsGoToTheirOwnFile)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tellur_dialog_net_" + std::to_string(::getpid()));
    // The folder is removed first so a leftover from an earlier run cannot supply a network.conf.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    tellur::NetworkSettings before;
    before.navigation.frequencyIndex = 1; // not on the page: kept
    // The settings file is written before the dialog opens, with one field that is not on the
    // page.
    ASSERT_TRUE(tellur::saveNetworkSettings(dir, before));
    env.stationFolder = dir;
    dialog = std::make_unique<TConfiguration>(config, env, false);
    // activate is called before the page is read, here and wherever a test checks the side files.
    dialog->activate();
    const StationConfig record = config;
    EXPECT_FALSE(control<QCheckBox>("WebViewOn")->isChecked());
    EXPECT_EQ(control<QLineEdit>("WebViewListen")->text(), "127.0.0.1:8032");
    control<QCheckBox>("WebViewOn")->setChecked(true);
    control<QLineEdit>("WebViewListen")->setText("0.0.0.0:8080");
    control<QLineEdit>("WebViewToken")->setText("s3cret");
    control<QCheckBox>("SignalKOn")->setChecked(true);
    control<QPushButton>("OKButton")->click();
    // The saved file has the page's new values, keeps frequencyIndex 1, and leaves udp off.
    const tellur::NetworkSettings after = tellur::loadNetworkSettings(dir);
    EXPECT_TRUE(after.web.enabled);
    EXPECT_EQ(after.web.endpoint, (tellur::Endpoint{"0.0.0.0", 8080}));
    EXPECT_EQ(after.web.token, "s3cret");
    EXPECT_TRUE(after.navigation.signalK);
    EXPECT_FALSE(after.navigation.udp);
    EXPECT_EQ(after.navigation.frequencyIndex, 1);
    EXPECT_TRUE(std::ranges::equal(config.bytes(), record.bytes())) << "the record stays as it is";
    EXPECT_EQ(saves, 1);

    // A fresh dialog reads the saved file back. An unusable NMEA listen text must be named in the
    // one problem, with no extra save and the file as the first OK left it.
    dialog = std::make_unique<TConfiguration>(config, env, false);
    dialog->activate();
    control<QLineEdit>("NmeaTcpListen")->setText("port ten");
    control<QPushButton>("OKButton")->click();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains("port ten")) << problems[0].toStdString();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(tellur::loadNetworkSettings(dir), after);
    std::filesystem::remove_all(dir);
}

// The Interface page's SDR box edits sdr.conf beside the configuration and shows with the sound
// card interface only. A value it cannot use keeps the dialog open and the file as it was.
TEST_F(ConfigurationDialog, SdrSettingsGoToTheirOwnFile)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tellur_dialog_sdr_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    tellur::SdrReceiveSettings before;
    before.replaySpeed = 3; // not in the box: kept
    ASSERT_TRUE(tellur::saveSdrSettings(dir, before));
    env.stationFolder = dir;
    // Browsing returns a fixed path containing a blank, which must reach the source field
    // unchanged.
    env.browseRecording = [] { return QString("/rec/coast 500kHz.wav"); };
    // The SDR box shows only with the sound card interface.
    config.setInterfaceType(tellur::InterfaceSoundCard);
    dialog = std::make_unique<TConfiguration>(config, env, false);
    dialog->activate();
    const StationConfig record = config;
    EXPECT_FALSE(control<QWidget>("SdrGroup")->isHidden());
    EXPECT_FALSE(control<QCheckBox>("SdrReceive")->isChecked());
    EXPECT_EQ(control<QLineEdit>("SdrSampleRate")->text(), "250000");
    control<QCheckBox>("SdrReceive")->setChecked(true);
    control<QPushButton>("SdrSourceBrowse")->click();
    EXPECT_EQ(control<QLineEdit>("SdrSource")->text(), "/rec/coast 500kHz.wav");
    control<QLineEdit>("SdrSampleRate")->setText("48000");
    // A gain with a decimal comma is stored as 29.7. The centre and dial are entered in kHz and
    // stored in Hz: 500 becomes 500000 and 517.5 becomes 517500. Format index 2 is stored as cs16.
    control<QLineEdit>("SdrGain")->setText("29,7");
    control<QLineEdit>("SdrPpm")->setText("-2.5");
    control<QLineEdit>("SdrCenter")->setText("500");
    control<QComboBox>("SdrIqFormat")->setCurrentIndex(2);
    control<QLineEdit>("SdrDial")->setText("517.5");
    control<QPushButton>("OKButton")->click();
    EXPECT_TRUE(problems.empty()) << problems.join("; ").toStdString();
    tellur::SdrReceiveSettings want;
    want.receive = true;
    want.source = "/rec/coast 500kHz.wav";
    want.sampleRate = 48000;
    want.gainDb = 29.7;
    want.ppm = -2.5;
    want.centerHz = 500000;
    want.iqFormat = "cs16";
    want.dialHz = 517500;
    want.replaySpeed = 3;
    EXPECT_EQ(tellur::loadSdrSettings(dir), want);
    EXPECT_TRUE(std::ranges::equal(config.bytes(), record.bytes())) << "the record stays as it is";
    EXPECT_EQ(saves, 1);

    // Shown again as saved; what cannot be used is named and nothing is lost.
    const struct {
        const char* field;
        const char* text;
        const char* named;
    } bad[] = {
        {"SdrSampleRate", "fast", "SDR sample rate: \"fast\""},
        {"SdrSampleRate", "1000", "SDR sample rate: 1000"},
        {"SdrGain", "x", "SDR gain"},
        {"SdrDial", "518k", "SDR dial: \"518k\""},
        {"SdrSource", "rtl_tcp:shack", "rtl_tcp:HOST:PORT"},
    };
    // Each bad value goes into a new dialog built over the saved file, which shows the gain with a
    // decimal point and format index 2. There must be exactly one problem naming the field, the
    // dialog is not accepted, and the file is unchanged.
    for (const auto& b : bad) {
        problems.clear();
        dialog = std::make_unique<TConfiguration>(config, env, false);
        dialog->activate();
        EXPECT_EQ(control<QLineEdit>("SdrGain")->text(), "29.7");
        EXPECT_EQ(control<QComboBox>("SdrIqFormat")->currentIndex(), 2);
        control<QLineEdit>(b.field)->setText(b.text);
        control<QPushButton>("OKButton")->click();
        ASSERT_EQ(problems.size(), 1) << b.text;
        EXPECT_TRUE(problems[0].contains(b.named)) << problems[0].toStdString();
        EXPECT_NE(dialog->result(), QDialog::Accepted) << "the dialog stays open";
        EXPECT_EQ(tellur::loadSdrSettings(dir), want) << b.text;
    }
    // None of the rejected cases added a save.
    EXPECT_EQ(saves, 1);

    // Another interface neither shows nor checks the box.
    config.setInterfaceType(tellur::InterfacePtc2);
    dialog = std::make_unique<TConfiguration>(config, env, false);
    dialog->activate();
    EXPECT_TRUE(control<QWidget>("SdrGroup")->isHidden());
    std::filesystem::remove_all(dir);
}

TEST_F(ConfigurationDialog, FaxRowSteppingKeepsEachRowsValues)
{
    // Switching rows stores the shown row's edits before loading the next row. Row 2 keeps 1234
    // lines, row 5's values appear, and currentFaxMode follows the spin box.
    auto* row = control<QSpinBox>("Faxmode_Modenumber");
    row->setValue(2);
    EXPECT_EQ(control<QLineEdit>("FAXMODE_Modename")->text().toStdString(), value("faxMode.2.name"));
    enter("FAXMODE_Lines", "1234");
    row->setValue(5);
    EXPECT_EQ(value("faxMode.2.maxLines"), "1234");
    EXPECT_EQ(control<QLineEdit>("FAXMODE_Lines")->text().toStdString(), value("faxMode.5.maxLines"));
    EXPECT_EQ(value("currentFaxMode"), "5");
}

// Typing adds letters, digits and "_" only, but a shipped name with blanks can still be edited.
TEST_F(ConfigurationDialog, ModeNamesTakeOnlyNameCharactersButAlwaysLetDelete)
{
    // Both mode-name fields follow the same typing rule.
    for (const char* field : {"FAXMODE_Modename", "RTTYMODE_Modename"}) {
        SCOPED_TRACE(field);
        auto* name = control<QLineEdit>(field);
        name->setText("Baudot 50 / 450");
        name->setFocus();
        name->end(false);
        // Backspace removes any character, here the final '0', even in a shipped name that has
        // blanks and '/'.
        QTest::keyClick(name, Qt::Key_Backspace);
        EXPECT_EQ(name->text(), "Baudot 50 / 45");
        // The blank and '-' are refused, so only x_9 is added.
        QTest::keyClicks(name, " -x_9");
        EXPECT_EQ(name->text(), "Baudot 50 / 45x_9");
        name->selectAll();
        // With everything selected, typing replaces the old name.
        QTest::keyClicks(name, "Weather_2024");
        EXPECT_EQ(name->text(), "Weather_2024");
        // The 12-character name takes only 8 of these 11 letters.
        QTest::keyClicks(name, "abcdefghijk");
        EXPECT_EQ(name->text(), "Weather_2024abcdefgh") << "20 characters at most";
    }
}

TEST_F(ConfigurationDialog, ExternalProgramsAreStoredWithoutGaps)
{
    // Rows 2 and 6 are filled, with empty rows above and between. OK packs them into entries 0 and
    // 1, and entry 2 stays empty.
    auto* grid = control<QTableWidget>("Externalmodelist");
    grid->setItem(2, 0, new QTableWidgetItem("Decoder"));
    grid->setItem(2, 3, new QTableWidgetItem("/usr/bin/decoder"));
    grid->setItem(6, 0, new QTableWidgetItem("Logger"));
    grid->setItem(6, 1, new QTableWidgetItem("V")); // A/V is kept only for the EasyDSP interface
    control<QPushButton>("OKButton")->click();
    EXPECT_EQ(value("externalProgram.0.name"), "Decoder");
    EXPECT_EQ(value("externalProgram.0.commandLine"), "/usr/bin/decoder");
    EXPECT_EQ(value("externalProgram.1.name"), "Logger");
    // The V typed into the A/V column is not stored, and the column is hidden for this interface.
    EXPECT_EQ(value("externalProgram.1.switchPosition"), "");
    EXPECT_EQ(value("externalProgram.2.name"), "");
    EXPECT_TRUE(grid->isColumnHidden(1));
}

TEST_F(ConfigurationDialog, AvColumnTakesOnlyItsKeys)
{
    auto* type = control<QComboBox>("Interface_Type");
    // Interface type 0 shows the A/V column.
    type->setCurrentIndex(0);
    Q_EMIT type->activated(0);
    auto* grid = control<QTableWidget>("Externalmodelist");
    EXPECT_FALSE(grid->isColumnHidden(1));
    grid->setCurrentCell(0, 1);
    // V and Space put V and A into the cell, while another key such as X leaves it as it is.
    QTest::keyClick(grid, Qt::Key_V);
    EXPECT_EQ(grid->item(0, 1)->text(), "V");
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(grid->item(0, 1)->text(), "A");
    QTest::keyClick(grid, Qt::Key_X);
    EXPECT_EQ(grid->item(0, 1)->text(), "A");
}

TEST_F(ConfigurationDialog, ResetAsksAndEitherRestoresOrEnds)
{
    const StationConfig before = config;
    enter("Callsign", "DL1ABC");
    // Abort restores the record as it was before the typing, reports no reset and deletes nothing.
    resetAnswer = false;
    control<QPushButton>("ResetButton")->click();
    EXPECT_TRUE(config == before) << "Abort puts the configuration back";
    EXPECT_FALSE(dialog->configurationReset());
    EXPECT_EQ(deletes, 0);

    resetAnswer = true;
    // Yes calls deleteStandardFile once and reports the reset, yet saves nothing.
    control<QPushButton>("ResetButton")->click();
    EXPECT_TRUE(dialog->configurationReset());
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(saves, 0);
}

TEST_F(ConfigurationDialog, FirstTimeSetUpHasNoWayBack)
{
    // true means first-time setup, which disables Cancel and Reset.
    TConfiguration first(config, env, true);
    EXPECT_FALSE(first.findChild<QPushButton*>("CancelButton")->isEnabled());
    EXPECT_FALSE(first.findChild<QPushButton*>("ResetButton")->isEnabled());
}

// Not a check: with TELLUR_SCREENSHOT_DIR set, saves a picture of every page for review.
TEST_F(ConfigurationDialog, Screenshots)
{
    // Screenshots are written only when this variable names a folder; otherwise the test is
    // skipped.
    const QByteArray dir = qgetenv("TELLUR_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "TELLUR_SCREENSHOT_DIR not set";
    QDir().mkpath(QString::fromUtf8(dir));
    auto* tabs = dialog->findChild<QTabWidget*>("PageControl1");
    dialog->show();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        // Page file names come from the tab text: lower-cased, dots dropped, and other runs of
        // non-alphanumeric characters turned into '-'.
        QString name = tabs->tabText(i).toLower().remove('.').replace(QRegularExpression("[^a-z0-9]+"), "-");
        EXPECT_TRUE(dialog->grab().save(QString::fromUtf8(dir) + "/configuration-" + name + ".png"));
    }
}

} // namespace

TEST_F(ConfigurationDialog, FrequencyControlShowsTheFieldsEachRadioTypeReads)
{
    struct Case {
        int type;
        bool port;
        bool address;
    };
    // The cases list which radio types show the port and baud fields and which show the address
    // field. Types 1 and 2 show both, and types 5 and 6 show neither.
    const Case cases[] = {{0, true, false}, {1, true, true},   {2, true, true},  {3, true, false},
                          {4, true, false}, {6, false, false}, {5, false, false}};
    // ASCII control for radio 2 is switched on so that its fields can show at all.
    control<QCheckBox>("ASCIIRADIO2")->setChecked(true);
    auto* type = control<QComboBox>("Asciityp2");
    // There are seven types: index 5 is rigctld over the network and index 6 is SDR.
    ASSERT_EQ(type->count(), 7);
    EXPECT_EQ(type->itemText(5), "rigctld (network)");
    EXPECT_EQ(type->itemText(6), "SDR");
    for (const auto& c : cases) {
        type->setCurrentIndex(c.type);
        Q_EMIT type->activated(c.type);
        EXPECT_EQ(!control<QWidget>("ASCIIPORT2")->isHidden(), c.port) << c.type;
        EXPECT_EQ(!control<QWidget>("ASCIIBAUD2")->isHidden(), c.port) << c.type;
        EXPECT_EQ(!control<QWidget>("ASCIIADDRESS2")->isHidden(), c.address) << c.type;
        EXPECT_EQ(value("radio.2.type"), std::to_string(c.type));
    }
    // Choosing rigctld filled in the daemon's usual address; a typed one stays.
    EXPECT_EQ(value("radio.2.command"), "localhost:4532");
    // Choosing rigctld also filled the field with the daemon's usual address.
    EXPECT_EQ(control<QLineEdit>("Radio2")->text(), "localhost:4532");
    // Radio 3 gets a command before its type becomes rigctld, and that command is kept.
    enter("Radio3", "shack:4533");
    control<QComboBox>("Asciityp3")->setCurrentIndex(5);
    Q_EMIT control<QComboBox>("Asciityp3")->activated(5);
    EXPECT_EQ(value("radio.3.command"), "shack:4533");
    // Without ASCII control nothing of it shows.
    control<QCheckBox>("ASCIIRADIO2")->setChecked(false);
    // With ASCII control off, the type combo and the address field are hidden.
    EXPECT_TRUE(control<QWidget>("Asciityp2")->isHidden());
    EXPECT_TRUE(control<QWidget>("ASCIIADDRESS2")->isHidden());
}
