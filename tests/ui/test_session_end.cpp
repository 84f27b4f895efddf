// The desktop session ends (or somebody sends SIGTERM, SIGINT, SIGHUP) while a modal window is
// open: the windows are closed as their Cancel would close them, and the station closes as on a
// user's close, saving the configuration. Real dialogs and a real signal.
#include "ui_fixture.h"

#include "platform/termination_signals.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <filesystem>

namespace tellur::ui::test {
namespace {

// The real questions, boxes and dialogs, as the program shows them.
struct RealDialogs final : ScriptedDialogs {
    bool question(QWidget* p, const QString& t, const QString& text, Answers a, QuestionIcon i) override
    {
        return StationDialogs::question(p, t, text, a, i);
    }
    void information(QWidget* p, const QString& t, const QString& text) override
    {
        StationDialogs::information(p, t, text);
    }
    QString openFileName(QWidget* p, const QString& t, const QString& f, const QString& filter) override
    {
        return StationDialogs::openFileName(p, t, f, filter);
    }
    std::optional<QString> inputText(QWidget* p, const QString& t, const QString& l, const QString& i) override
    {
        return StationDialogs::inputText(p, t, l, i);
    }
    bool configure(QWidget* p, StationConfig& c, const ConfigurationEnvironment& env, bool firstTime) override
    {
        return StationDialogs::configure(p, c, env, firstTime);
    }
    bool keepQuestion(QWidget* p, const QString& t, const QString& text) override
    {
        return StationDialogs::keepQuestion(p, t, text);
    }
};

struct ModalCase {
    const char* name;
    int signal;
    bool closeQuery;                           // "Enable close query at program end:"
    std::function<void(THauptformular&)> open; // what opens the modal window
    // Called with the modal window on top as it changes; true when the signal is to be sent.
    std::function<bool(QWidget*)> ready;
    bool newStation = false; // no configuration yet: open() starts the program
};

bool isA(QWidget* w, const char* className)
{
    return w && w->inherits(className);
}

class SessionEndTest : public StationFixture, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(SessionEndTest, ClosesTheModalWindowsAndEndsAsAUsersCloseDoes)
{
    const ModalCase& c = GetParam();
    auto real = std::make_shared<RealDialogs>();
    dialogs = real;
    StationConfig config;
    config.setFlag(cfg::kCloseQuery, c.closeQuery);
    config.setStr(cfg::kCallsign, 15, "DL0TST");
    const auto file = station.configFile("tellur32");
    std::filesystem::file_time_type before{};
    if (!c.newStation) {
        writeConfig(config);
        before = std::filesystem::last_write_time(file) - std::chrono::hours(1);
        std::filesystem::last_write_time(file, before);
    }
    auto& m = makeMain({}, !c.newStation);

    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::requested, &m, [&m] { m.endSession(); });
    // Watches the modal windows from inside their own event loops.
    QTimer watch;
    QWidget* seen = nullptr;
    bool sent = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (sent || !top || top == seen)
            return;
        seen = top;
        if (c.ready(top)) {
            sent = true;
            std::raise(c.signal);
        }
    });
    watch.start(5);
    c.open(m);
    EXPECT_TRUE(waitUntil([&] { return !m.isVisible(); }, 10000)) << "the station is still up";
    watch.stop();
    EXPECT_TRUE(sent) << "no modal window came up";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(log->contains("tellur32 terminates"));
    ASSERT_TRUE(std::filesystem::exists(file)) << "saved on the way out";
    StationConfig saved;
    ASSERT_TRUE(loadConfigFile(file, saved));
    if (!c.newStation) {
        EXPECT_GT(std::filesystem::last_write_time(file), before) << "saved on the way out";
        EXPECT_EQ(saved.callsign(), "DL0TST") << "an edit in the closed dialog is put back, as Cancel does";
    }
    main.reset();
}

void trigger(THauptformular& m, const char* action)
{
    m.findChild<QAction*>(action)->trigger();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SessionEndTest,
    ::testing::Values(
        ModalCase{"ConfigurationDialog", SIGTERM, false, [](THauptformular& m) { m.openConfigurationDialog(); },
                  [](QWidget* w) {
                      if (!isA(w, "tellur::ui::TConfiguration"))
                          return false;
                      auto* call = w->findChild<QLineEdit*>("Callsign");
                      call->setText("XX9XX");
                      Q_EMIT call->editingFinished(); // in the live record now
                      return true;
                  }},
        // The reset question on top of the configuration dialog: both go, and nothing is reset.
        ModalCase{"QuestionOverTheConfigurationDialog", SIGHUP, false,
                  [](THauptformular& m) { m.openConfigurationDialog(); },
                  [](QWidget* w) {
                      if (isA(w, "tellur::ui::TConfiguration")) {
                          auto* reset = w->findChild<QPushButton*>("ResetButton");
                          QTimer::singleShot(0, reset, &QPushButton::click);
                          return false;
                      }
                      return isA(w, "QMessageBox");
                  }},
        ModalCase{"QuitQuestion", SIGINT, true, [](THauptformular& m) { m.close(); },
                  [](QWidget* w) { return isA(w, "QMessageBox"); }},
        ModalCase{"ConfigurationNamePrompt", SIGHUP, false, [](THauptformular& m) { trigger(m, "Loadconfiguration1"); },
                  [](QWidget* w) { return isA(w, "QInputDialog"); }},
        // A receive window's file dialog, opened through the station's dialogs as the windows open it.
        ModalCase{"FileDialog", SIGTERM, false,
                  [](THauptformular& m) {
                      m.dialogs().openFileName(&m, "Open wave file for playback", QString(), "Wave files (*.wav)");
                  },
                  [](QWidget* w) { return isA(w, "QFileDialog"); }},
        ModalCase{"MessageBox", SIGINT, false, [](THauptformular& m) { trigger(m, "About1"); },
                  [](QWidget* w) { return isA(w, "QMessageBox"); }},
        // The first set-up's dialog has no Cancel: it goes all the same, and start-up ends first.
        ModalCase{"FirstTimeConfigurationDialog", SIGTERM, false,
                  [](THauptformular& m) {
                      m.show();
                      m.startUp();
                  },
                  [](QWidget* w) { return isA(w, "tellur::ui::TConfiguration"); }, true}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tellur::ui::test
