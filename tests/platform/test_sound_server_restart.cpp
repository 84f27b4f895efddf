// Live capture outlives a restart of its sound server: on a private PulseAudio server that the
// test stops and starts again, `decode navtex --device` says once that the device is gone and
// once that it is back, and decodes what is sent after the restart; the receive windows'
// soundcard reports the same steps and fills its ring again.
#include "core/event_log.h"
#include "core/sample_ring.h"
#include "platform/audio_soundcard.h"
#include "text/signal_gen.h"

#include "qt_test_loop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kScript = TELLUR_SHARED_DIR "/tools/pulse-loopback.sh";

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Polls for up to the limit; the limit only keeps a fault from hanging the suite.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return done();
}

void writeWave(const fs::path& file, const std::vector<std::int16_t>& samples)
{
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto bytes = std::uint32_t(samples.size() * 2);
    std::ofstream out(file, std::ios::binary);
    out << "RIFF" << le32(36 + bytes) << "WAVEfmt " << le32(16) << std::string("\x01\x00\x01\x00", 4) << le32(11025)
        << le32(22050) << std::string("\x02\x00\x10\x00", 4) << "data" << le32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(bytes));
}

class SoundServerRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0 || !fs::exists(kScript))
            GTEST_SKIP() << "pulseaudio or " << kScript << " missing";
        dir = fs::temp_directory_path() / ("tellur-pa-restart-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        env = "PA_LOOP_DIR='" + (dir / "pa").string() + "' XDG_RUNTIME_DIR='" + (dir / "pa").string() +
              "' PULSE_SERVER='unix:" + (dir / "pa" / "pulse" / "native").string() + "' ";
        ASSERT_TRUE(server("start"));
    }
    void TearDown() override
    {
        if (decoder > 0) {
            ::kill(decoder, SIGKILL);
            ::waitpid(decoder, nullptr, 0);
        }
        if (!dir.empty()) {
            server("stop");
            std::error_code ec; // the stopping server may still be removing its socket
            fs::remove_all(dir, ec);
        }
    }
    bool server(const char* what) { return std::system((env + "sh '" + kScript + "' " + what).c_str()) == 0; }

    fs::path dir;
    std::string env;
    pid_t decoder = -1;
};

} // namespace

TEST_F(SoundServerRestart, LiveDecodeGoesOnWhenTheServerIsBack)
{
    const fs::path out = dir / "out.txt", err = dir / "err.txt", wave = dir / "navtex.wav";
    writeWave(wave, tellur::text::testgen::navtexAudio("ZCZC KA01\r\nGALE WARNING GERMAN BIGHT\r\nNNNN\r\n"));
    decoder = ::fork();
    ASSERT_GE(decoder, 0);
    if (decoder == 0) {
        const std::string cmd = "exec env " + env + "QT_QPA_PLATFORM=offscreen '" + TELLUR_CLI_PATH + "' --home '" +
                                (dir / "home").string() + "' decode navtex --device LoopIn >'" + out.string() +
                                "' 2>'" + err.string() + "'";
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string gone = "delivers nothing", back = "is back: reception goes on";
    // Capture runs before the server goes; a second restart shows the way back is not used up.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(server("stop"));
        ASSERT_TRUE(waitFor([&] { return count(readAll(err), gone) == restart; }, std::chrono::seconds(30)))
            << readAll(err);
        // Longer than Qt's own single try to reconnect.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ASSERT_TRUE(server("start"));
        ASSERT_TRUE(waitFor([&] { return count(readAll(err), back) == restart; }, std::chrono::seconds(30)))
            << readAll(err);
    }
    ASSERT_EQ(std::system((env + "paplay -d loop '" + wave.string() + "'").c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return readAll(out).find("GALE WARNING GERMAN BIGHT") != std::string::npos; },
                        std::chrono::seconds(30)))
        << readAll(out) << readAll(err);
    ::kill(decoder, SIGINT);
    int status = 0;
    ::waitpid(decoder, &status, 0);
    decoder = -1;
    const std::string said = readAll(err);
    EXPECT_EQ(count(said, gone), 2) << said;
    EXPECT_EQ(count(said, back), 2) << said;
}

// In this process (ctest runs one test per process) Qt's sound-server connection is made to the
// private server, as the program's would be.
TEST_F(SoundServerRestart, SoundcardCaptureIsReopenedWhenTheServerIsBack)
{
    ::setenv("XDG_RUNTIME_DIR", (dir / "pa").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "pa" / "pulse" / "native").string()).c_str(), 1);
    tellur::testing::ensureApplication();
    tellur::RecordingEventLog log;
    auto ring = std::make_unique<tellur::SampleRing>();
    tellur::platform::Soundcard card(*ring, log, {"LoopIn", "loop"});
    card.select("FMFAX");
    using Step = tellur::platform::Soundcard::CaptureStep;
    std::vector<Step> steps;
    // The windows' timer: a tick every 200 ms, Qt's events served in between.
    auto tickUntil = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                const Step s = card.watchCapture();
                if (s == Step::Gone || s == Step::Back)
                    steps.push_back(s);
                return done();
            },
            limit);
    };
    auto ringMoves = [&] {
        const auto before = ring->writeSnapshot();
        return tickUntil([&] { return ring->writeSnapshot() != before; }, std::chrono::seconds(10));
    };
    ASSERT_TRUE(ringMoves());
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(server("stop"));
        ASSERT_TRUE(tickUntil([&] { return steps.size() == std::size_t(2 * restart - 1); }, std::chrono::seconds(20)));
        EXPECT_EQ(steps.back(), Step::Gone);
        tickUntil([] { return false; }, std::chrono::seconds(5)); // longer than Qt's own single try
        ASSERT_TRUE(server("start"));
        ASSERT_TRUE(tickUntil([&] { return steps.size() == std::size_t(2 * restart); }, std::chrono::seconds(30)));
        EXPECT_EQ(steps.back(), Step::Back);
        EXPECT_TRUE(ringMoves());
    }
    // A mode chosen after the restarts captures as well, though Qt can no longer open the device.
    card.select("");
    card.select("FMFAX");
    EXPECT_TRUE(ringMoves());
    card.select("");
}
