// The GUI program as a user starts and ends it: on a prepared station it comes up, and a
// termination signal (logout, shutdown, kill) closes it like a user's close, saving the
// configuration and logging the end, also while a modal window waits for an answer.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int runCli(const fs::path& home, const std::string& args)
{
    const std::string cmd =
        std::string("'") + TELLUR_CLI_PATH + "' --home '" + home.string() + "' " + args + " >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void writeText(const fs::path& p, const std::string& text)
{
    std::ofstream f(p, std::ios::binary);
    f << text;
}

std::string cliOutput(const fs::path& home, const std::string& args)
{
    const std::string cmd =
        std::string("'") + TELLUR_CLI_PATH + "' --home '" + home.string() + "' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

pid_t startGui(const fs::path& home, const char* switchArg = nullptr)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(TELLUR_GUI_PATH, TELLUR_GUI_PATH, "--home", home.c_str(), switchArg, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Polls a running program: a generous bound, done as soon as the condition holds.
template <typename F> bool eventually(F condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Sends the signal and waits for the program's end; false (and the program killed) when it
// does not end.
bool signalAndWait(pid_t pid, int signal, int& status)
{
    ::kill(pid, signal);
    if (eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
        return true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

} // namespace

TEST(GuiProgram, StartsOnAPreparedStationAndClosesCleanlyOnTermination)
{
    const fs::path home = fs::temp_directory_path() / ("tellur-gui-smoke-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ASSERT_EQ(runCli(home, "config set CreateEventlog 1"), 0);
    // Asks the quit question on a user's close; a terminating session must not wait for it.
    ASSERT_EQ(runCli(home, "config set EnableQuitQuery 1"), 0);
    const auto before = fs::last_write_time(home / "tellur32.CNJ") - std::chrono::hours(1);
    fs::last_write_time(home / "tellur32.CNJ", before);
    const fs::path actions = home / "Logfiles" / "Action-log.txt";

    const pid_t pid = startGui(home);
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool up = eventually([&] { return readFile(actions).find("tellur32 launches") != std::string::npos; });
    const bool ended = signalAndWait(pid, up ? SIGTERM : SIGKILL, status);
    ASSERT_TRUE(up) << "the station did not come up";
    ASSERT_TRUE(ended) << "the station did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal, not by closing";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile(actions).find("tellur32 terminates"), std::string::npos);
    EXPECT_EQ(fs::file_size(home / "tellur32.CNJ"), 16104u);
    EXPECT_GT(fs::last_write_time(home / "tellur32.CNJ"), before) << "saved on the way out";
    fs::remove_all(home);
}

// Ended by a signal while a named configuration is in use, the station comes back with it.
TEST(GuiProgram, TheNextStartTakesUpTheConfigurationInUseAtATermination)
{
    const fs::path home = fs::temp_directory_path() / ("tellur-gui-inuse-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ASSERT_EQ(runCli(home, "config set CreateEventlog 1"), 0);
    fs::copy_file(home / "tellur32.CNJ", home / "Contest.CNJ");
    const fs::path actions = home / "Logfiles" / "Action-log.txt";
    auto runUntilUp = [&](const char* switchArg) {
        fs::remove(actions);
        const pid_t pid = startGui(home, switchArg);
        int status = 0;
        const bool up = eventually([&] { return readFile(actions).find("tellur32 launches") != std::string::npos; });
        EXPECT_TRUE(signalAndWait(pid, up ? SIGTERM : SIGKILL, status));
        EXPECT_TRUE(up);
        return readFile(actions);
    };
    EXPECT_NE(runUntilUp("C:Contest").find("Configuration Contest loaded with success"), std::string::npos);
    EXPECT_NE(runUntilUp(nullptr).find("Configuration Contest loaded with success"), std::string::npos)
        << "taken up again without the switch";
    fs::remove_all(home);
}

// A signal that arrives while a modal window waits (the first-time window of a new station, the
// Abort/Retry box of an interface that is not there): the window goes as its Cancel would close
// it, and the program ends as on a user's close, its configuration saved. The signal is sent once
// the step just before the window has shown on disk; it is read by the first event loop that
// runs, which is the window's own.
struct ModalSignalCase {
    const char* name;
    int signal;
    bool newStation;     // else an EasyDSP interface on a port whose device does not exist
    const char* shownBy; // file name below the station folder, or action-log line
};

class GuiModalSignal : public ::testing::TestWithParam<ModalSignalCase> {};

TEST_P(GuiModalSignal, ClosesTheWindowAndEndsSavingTheConfiguration)
{
    const ModalSignalCase& c = GetParam();
    const fs::path home = fs::temp_directory_path() / ("tellur-gui-modal-" + std::to_string(::getpid()) + "-" + c.name);
    fs::remove_all(home);
    const fs::path actions = home / "Logfiles" / "Action-log.txt";
    fs::file_time_type before{};
    if (!c.newStation) {
        for (const char* set :
             {"CreateEventlog 1", "Interface_Type 0", "CommunicationPort 1", "lastTransmissionType 2"})
            ASSERT_EQ(runCli(home, std::string("config set ") + set), 0) << set;
        writeText(home / "ports.conf", "COM1=" + (home / "no-such-tty").string() + "\n");
        before = fs::last_write_time(home / "tellur32.CNJ") - std::chrono::hours(1);
        fs::last_write_time(home / "tellur32.CNJ", before);
    }
    auto shown = [&] {
        if (c.newStation)
            return fs::exists(home / c.shownBy);
        return readFile(actions).find(c.shownBy) != std::string::npos;
    };

    const pid_t pid = startGui(home);
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool up = eventually(shown);
    const bool ended = signalAndWait(pid, up ? c.signal : SIGKILL, status);
    ASSERT_TRUE(up) << "the step before the window never showed";
    ASSERT_TRUE(ended) << "the program kept waiting for an answer";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal, not by closing";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(home / "tellur32.CNJ"));
    EXPECT_EQ(fs::file_size(home / "tellur32.CNJ"), 16104u);
    if (!c.newStation) {
        EXPECT_GT(fs::last_write_time(home / "tellur32.CNJ"), before) << "saved on the way out";
        EXPECT_NE(readFile(actions).find("tellur32 terminates"), std::string::npos);
        EXPECT_EQ(cliOutput(home, "config get lastTransmissionType"), "2\n") << "FAX stays the stored type";
    }
    fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Signals, GuiModalSignal,
                         ::testing::Values(ModalSignalCase{"FirstTimeTerm", SIGTERM, true, "ports.conf"},
                                           ModalSignalCase{"FirstTimeHup", SIGHUP, true, "ports.conf"},
                                           ModalSignalCase{"AbortRetryInt", SIGINT, false, "+++port alert (COM1)"},
                                           ModalSignalCase{"AbortRetryTerm", SIGTERM, false, "+++port alert (COM1)"}),
                         [](const auto& row) { return std::string(row.param.name); });
