// A station in a fresh temporary folder with scripted dialogs and a hand-driven clock.
#pragma once

#include "app/ui/hauptformular.h"
#include "app/ui/receive_windows.h"
#include "app/ui/station_dialogs.h"
#include "signal/fake_mixer.h"
#include "ui/station_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tellur::ui::test {

struct ScriptedDialogs : StationDialogs {
    std::deque<bool> answers;  // for question(); No when empty
    std::deque<QString> files; // for open/save dialogs; cancel when empty
    QStringList asked;         // every text shown, in order
    int firstTimeCalls = 0;
    std::vector<bool> configureCalls;         // firstTime of every configuration dialog opened
    bool confirmReset = false;                // the configuration dialog ends with a confirmed reset
    QList<QUrl> opened;                       // pages handed to the browser
    std::function<void(StationConfig&)> edit; // what the user changes in the configuration dialog

    struct Form {
        Answers answers;
        QuestionIcon icon;
        bool operator==(const Form&) const = default;
    };
    std::vector<std::pair<QString, Form>> forms; // the buttons and icon of every question()
    // How the last question with this text was put; nullopt when it was not asked.
    std::optional<Form> formOf(const QString& text) const
    {
        for (auto it = forms.rbegin(); it != forms.rend(); ++it)
            if (it->first == text)
                return it->second;
        return std::nullopt;
    }

    bool question(QWidget*, const QString&, const QString& text, Answers a, QuestionIcon icon) override
    {
        asked << text;
        forms.emplace_back(text, Form{a, icon});
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void information(QWidget*, const QString&, const QString& text) override { asked << text; }
    void warning(QWidget*, const QString&, const QString& text) override { asked << text; }
    void openUrl(QWidget*, const QUrl& url) override { opened << url; }
    QStringList filters; // of every open and save dialog
    QString openFileName(QWidget*, const QString& title, const QString&, const QString& filter) override
    {
        asked << title;
        filters << filter;
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
    QString saveFileName(QWidget* p, const QString& t, const QString& f, const QString& filt) override
    {
        return openFileName(p, t, f, filt);
    }
    std::deque<QString> texts; // for inputText(); cancel when empty
    QStringList prompts;       // the label of every inputText()
    std::optional<QString> inputText(QWidget*, const QString& title, const QString& label, const QString&) override
    {
        asked << title;
        prompts << label;
        if (texts.empty())
            return std::nullopt;
        QString t = texts.front();
        texts.pop_front();
        return t;
    }
    struct PrintAnswer {
        QString pdfFile;
        bool selectionOnly = false;
    };
    std::deque<PrintAnswer> prints; // for print(): into a PDF file; cancel when empty
    bool print(QWidget*, QPrinter& printer, bool selectionAvailable) override
    {
        asked << "print";
        if (prints.empty())
            return false;
        const PrintAnswer a = prints.front();
        prints.pop_front();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(a.pdfFile);
        printer.setPrintRange(a.selectionOnly && selectionAvailable ? QPrinter::Selection : QPrinter::AllPages);
        return true;
    }
    bool browser = true; // a web browser is set up
    bool browserAvailable() override { return browser; }
    int offeredLanguage = -1;  // what the first-time window pre-selected
    QStringList keptByDefault; // questions whose Enter answers Yes, in order
    bool keepQuestion(QWidget*, const QString&, const QString& text) override
    {
        asked << text;
        keptByDefault << text;
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    int firstTimeLanguage(QWidget*, int current) override
    {
        ++firstTimeCalls;
        offeredLanguage = current;
        return 0;
    }
    std::function<void(const ConfigurationEnvironment&)> environment; // sees what the dialog is given
    bool configure(QWidget*, StationConfig& config, const ConfigurationEnvironment& env, bool firstTime) override
    {
        configureCalls.push_back(firstTime);
        if (environment)
            environment(env);
        if (edit)
            edit(config);
        return confirmReset && !firstTime;
    }
};

// Serves events until the condition holds; false after the timeout. (QTRY_* only report to QTest.)
template <typename Pred> bool waitUntil(Pred pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

class StationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        station.folder = dir.path().toStdString();
        station.log = log;
        now.set(millisFromDateTime({.year = 2026, .month = 3, .day = 14, .hour = 11}));
        station.clock = &now;
        // Deleted files go to a trash inside the test's folder, never the user's.
        station.moveToTrash = [this](const std::filesystem::path& f) {
            const std::filesystem::path trash = std::filesystem::path(dir.path().toStdString()) / "trash";
            std::error_code ec;
            std::filesystem::create_directories(trash, ec);
            std::filesystem::rename(f, trash / f.filename(), ec);
            return !ec;
        };
    }

    // Builds the main window with the given switches ("U" always, so no display warnings).
    THauptformular& makeMain(QStringList args = {}, bool start = true)
    {
        THauptformular::Options o;
        o.args = args << "U";
        o.dialogs = dialogs;
        o.showStartLogo = false;
        o.mixerDevices = soundDevices;
        o.mixerDevice = mixerDevice ? mixerDevice : mixer;
        o.outputDevices = soundDevices;
        o.terminate = [this] { ++terminated; };
        o.reboot = [this] { ++rebooted; };
        o.dataFolder = dataFolder;
        main = std::make_unique<THauptformular>(station, o);
        beforeStart(*main);
        if (start) {
            main->show();
            main->startUp();
        }
        return *main;
    }
    virtual void beforeStart(THauptformular&) {}

    void TearDown() override
    {
        if (main) {
            main->close();
            main.reset();
        }
    }

    void writeConfig(const StationConfig& c, const std::string& name = "tellur32")
    {
        ASSERT_TRUE(saveConfigFile(station.configFile(name), c));
    }

    // Runs main ticks until the pending operating-type change has been carried out.
    void settle()
    {
        for (int i = 0; i < 5 && main->modeChangePending(); ++i)
            main->ScheduletimerTimer();
    }

    // Everything logged so far, one line each, for a failure message.
    std::string loggedLines() const
    {
        std::string all;
        for (const auto& e : log->entries())
            all += e.text + "\n";
        return all;
    }

    QTemporaryDir dir;
    StationContext station;
    std::shared_ptr<RecordingEventLog> log = std::make_shared<RecordingEventLog>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    FixedWallClock now;
    // The sound mixer the station sees; tests never touch the machine's own.
    std::shared_ptr<signal::testing::FakeMixer> mixer = std::make_shared<signal::testing::FakeMixer>();
    std::shared_ptr<signal::MixerDevice> mixerDevice;     // a real one instead, for the device tests
    int soundDevices = 1;                                 // sound input and output devices the station sees
    std::filesystem::path dataFolder = TELLUR_SOURCE_DIR; // the source tree holds the shipped help
    int terminated = 0;
    int rebooted = 0;
    std::unique_ptr<THauptformular> main;
};

} // namespace tellur::ui::test
