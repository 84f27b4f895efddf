// listen: four channels out of one 250 kS/s IQ recording (two NAVTEX stations, a FAX chart and an
// RTTY bulletin, each through the channel simulator, plus wideband noise), from the file and
// from an rtl_tcp server made here. Each channel must give what `decode` gives from that
// channel's audio alone.
#include "cli_run.h"
#include "sim/channel_simulator.h"
#include "storage/di8_bitmap.h"
#include "storage/picture_files.h"
#include "text/signal_gen.h"
#include "ui/fax_wave.h"

#include <gtest/gtest.h>
#include <liquid/liquid.h>
#include <sndfile.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <map>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tellur;

namespace {

// At this rate, with the 504 kHz centre, listen is expected to accept channels only between
// 391.500 and 613.500 kHz, as a case below checks.
constexpr double kIqRate = 250000;
constexpr double kCentreHz = 504000;

// A station in the recording: its audio (as a receiver in upper sideband hears it) and where.
struct Station {
    // Written as kHz:mode[:row]; the part before the first colon is the key that both listen's
    // results and the reference decodes are stored under.
    std::string channel; // --channel as listen takes it
    std::string decode;  // the decode command that reads its audio alone
    double dialHz;
    std::string sent; // the lines of its text that must come out whole, "" for FAX
    std::vector<std::int16_t> audio;
};

// The real audio moved up to dialHz: its upper sideband is the station, its image below the dial
// falls outside every channel.
void addStation(std::vector<std::complex<float>>& iq, const Station& s, float level)
{
    // Scales 16-bit samples to floats in [-1, 1).
    std::vector<float> in(s.audio.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(s.audio[i]) / 32768.0f;
    // The audio is resampled up to the IQ rate with a 60 dB stopband before being shifted to the
    // dial frequency.
    msresamp_rrrf up = msresamp_rrrf_create(float(kIqRate / sim::kSampleRate), 60.0f);
    // The extra 64 samples leave room in case the resampler writes slightly more than ratio ×
    // input.
    std::vector<float> wide(static_cast<std::size_t>(double(in.size()) * kIqRate / sim::kSampleRate) + 64);
    unsigned got = 0;
    msresamp_rrrf_execute(up, in.data(), unsigned(in.size()), wide.data(), &got);
    msresamp_rrrf_destroy(up);
    // Phase step per IQ sample for the offset from the centre; for 516640 Hz the offset is 12640
    // Hz, so the step is 2π·12640/250000 ≈ 0.318 rad.
    const double step = 2 * std::numbers::pi * (s.dialHz - kCentreHz) / kIqRate;
    // The min keeps a station whose resampled audio is longer than the recording from writing past
    // its end.
    for (std::size_t i = 0; i < std::min<std::size_t>(got, iq.size()); ++i)
        iq[i] += level * wide[i] * std::polar(1.0f, float(std::fmod(step * double(i), 2 * std::numbers::pi)));
}

std::vector<std::int16_t> throughChannel(const std::vector<std::int16_t>& audio, unsigned seed)
{
    // Each station gets 20 dB SNR, one second of lead and tail, and its own seed, so the noise
    // differs from station to station but stays the same across runs.
    sim::Channel ch;
    ch.snrDb = 20;
    ch.seed = seed;
    ch.leadSeconds = 1;
    ch.tailSeconds = 1;
    return sim::passChannel(audio, ch);
}

// One line of JSON: its string and number fields.
std::map<std::string, std::string> fields(const std::string& line)
{
    // A key made of letters, followed by either a quoted string (with backslash escapes allowed)
    // or a bare token of digits, signs, dots and lowercase letters such as true; capture 3 holds
    // the unquoted string.
    static const std::regex field(R"re("([a-zA-Z]+)":("((?:[^"\\]|\\.)*)"|[-0-9.a-z]+))re");
    std::map<std::string, std::string> out;
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
        out.emplace((*it)[1], (*it)[3].matched ? (*it)[3].str() : (*it)[2].str());
    return out;
}

std::string unescaped(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return out;
}

// What a run decoded, per channel ("" for a plain decode): the text, the messages and pictures.
struct Decoded {
    std::map<std::string, std::string> text;
    std::map<std::string, int> messages;
    std::map<std::string, fs::path> picture;
    std::map<std::string, std::string> mode;
};

// Text events are appended in order, messages are counted only when stored is true, and a later
// picture on the same channel replaces an earlier one; mode is recorded only for lines that carry
// a channel.
Decoded decoded(const std::string& json)
{
    Decoded d;
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
        auto f = fields(line);
        const std::string ch = f["channel"];
        if (!ch.empty())
            d.mode[ch] = f["mode"];
        if (f["event"] == "text")
            d.text[ch] += unescaped(f["chars"]);
        else if (f["event"] == "message" && f["stored"] == "true")
            ++d.messages[ch];
        else if (f["event"] == "picture")
            d.picture[ch] = f["file"];
    }
    return d;
}

// The lines of sent that text holds (each whole, anywhere).
std::string sentLines(const std::string& text, const std::string& sent)
{
    std::string shown, line;
    std::istringstream lines(sent);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && text.find(line) != std::string::npos)
            shown += line + "\n";
    }
    return shown;
}

// Normalized cross-correlation over the top-left region the two pictures share: 1 when one equals
// the other up to gain and offset, lower as they differ.
double ncc(const storage::TDI8Bitmap& a, const storage::TDI8Bitmap& b)
{
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    double sa = 0, sb = 0, n = double(w) * h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sa += a.getPixel(x, y), sb += b.getPixel(x, y);
    const double ma = sa / n, mb = sb / n;
    double ab = 0, aa = 0, bb = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double da = a.getPixel(x, y) - ma, dbv = b.getPixel(x, y) - mb;
            ab += da * dbv, aa += da * da, bb += dbv * dbv;
        }
    return ab / std::sqrt(aa * bb);
}

// A test rtl_tcp server on 127.0.0.1: greets, takes the client's commands and streams bytes of
// unsigned 8-bit IQ, then closes; or, holding, sends nothing more until the client leaves.
class RtlTcpServer {
public:
    // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname then
    // reads back into port; the serve thread starts only after port is set.
    explicit RtlTcpServer(std::vector<std::uint8_t> iq, bool hold = false) : m_iq(std::move(iq)), m_hold(hold)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket lets a serve thread still blocked in accept return, so
    // the join does not wait for a client that never came.
    ~RtlTcpServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    std::uint16_t port = 0;
    // The commands the client sent before the stream ended: (command, value).
    std::vector<std::pair<int, std::uint32_t>> commands;
    // Atomic so the test can poll it while the reader thread is still counting.
    std::atomic<int> commandCount{0};

private:
    void serve()
    {
        const int c = ::accept(m_listen, nullptr, nullptr);
        if (c < 0)
            return;
        // The header a client reads first: four magic bytes, then two big-endian 32-bit words.
        const std::uint8_t greeting[12] = {'R', 'T', 'L', '0', 0, 0, 0, 5, 0, 0, 0, 29};
        ::send(c, greeting, sizeof greeting, MSG_NOSIGNAL);
        // Commands are read on their own thread so a client sending while samples stream never
        // stalls the send loop.
        std::thread reader([this, c] {
            std::uint8_t cmd[5];
            for (;;) {
                std::size_t have = 0;
                // recv may deliver part of a command; it loops until all five bytes arrive, and a
                // closed or failed socket ends the reader.
                while (have < 5) {
                    const ssize_t n = ::recv(c, cmd + have, 5 - have, 0);
                    if (n <= 0)
                        return;
                    have += std::size_t(n);
                }
                // One command byte, then a big-endian value; for example, bytes 04 00 00 01 29
                // give (4, 297).
                commands.emplace_back(cmd[0], std::uint32_t(cmd[1]) << 24 | std::uint32_t(cmd[2]) << 16 |
                                                  std::uint32_t(cmd[3]) << 8 | cmd[4]);
                ++commandCount;
            }
        });
        for (std::size_t at = 0; at < m_iq.size();) {
            // Sent in chunks of at most 64 KiB; MSG_NOSIGNAL turns a client that has gone into a
            // failed send instead of a SIGPIPE that would end the test.
            const ssize_t n = ::send(c, m_iq.data() + at, std::min<std::size_t>(65536, m_iq.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += std::size_t(n);
        }
        if (m_hold) {
            reader.join(); // until the client closes
        } else {
            ::shutdown(c, SHUT_WR);
            ::shutdown(c, SHUT_RD);
            reader.join();
        }
        ::close(c);
    }
    std::vector<std::uint8_t> m_iq;
    bool m_hold;
    int m_listen = -1;
    std::thread m_thread;
};

class CliListen : public ::testing::Test {
protected:
    // Builds everything the tests share once: the four stations through the channel simulator, the
    // noisy IQ sum, the recording on disk, and each station decoded alone as the reference; the
    // objects live on the heap until TearDownTestSuite.
    static void SetUpTestSuite()
    {
        dir = new fs::path(fs::temp_directory_path() / ("tellur-cli-listen-" + std::to_string(::getpid())));
        fs::remove_all(*dir);
        fs::create_directories(*dir);
        const auto navtex = [](const std::string& text) { return text::testgen::navtexAudio(text); };
        stations = new std::vector<Station>{
            {"516.64:navtex", "decode navtex", 516640, "GALE WARNING GERMAN BIGHT\n",
             throughChannel(navtex(kNavtexA), 1)},
            {"488.64:navtex", "decode navtex", 488640, "NAVIGATIONAL WARNING 12\n",
             throughChannel(navtex(kNavtexB), 2)},
            {"450:fax:HF-Fax", "decode fax --fax-mode HF-Fax", 450000, "",
             throughChannel(ui::test::hfFaxAudio(kFaxLines), 3)},
            {"560.0:rtty:3", "decode rtty --rtty-mode 3", 560000, "FQNT50 WEATHER BULLETIN\nWIND SW 5 VIS GOOD\n",
             throughChannel(text::testgen::fskAudio(text::testgen::baudotItems(kBulletin, 11025.0 / 50), 1360, 450),
                            4)},
        };
        std::size_t longest = 0;
        for (const Station& s : *stations)
            longest = std::max(longest, s.audio.size());
        // The IQ is as long as the longest station, once resampled to the IQ rate.
        iq = new std::vector<std::complex<float>>(std::size_t(double(longest) * kIqRate / sim::kSampleRate));
        std::mt19937 rng(7);
        // A fixed seed keeps the wideband noise the same across runs; its 0.002 per component is
        // far below the 0.25 level each station is added at.
        std::normal_distribution<float> noise(0.0f, 0.002f);
        for (auto& v : *iq)
            v = {noise(rng), noise(rng)};
        for (const Station& s : *stations)
            addStation(*iq, s, 0.25f);

        // The recording as an SDR program writes it, the centre in its name.
        SF_INFO info{};
        info.samplerate = int(kIqRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        // The centre frequency is carried only in the file name; a copy without it is refused in
        // ErrorsAUserMeetsTakeOneLine.
        SNDFILE* f = sf_open((*dir / recordingName).c_str(), SFM_WRITE, &info);
        // Each complex<float> is stored as its real part followed by its imaginary part, so the
        // vector is written as interleaved two-channel frames.
        sf_writef_float(f, reinterpret_cast<const float*>(iq->data()), sf_count_t(iq->size()));
        sf_close(f);

        // Each station's audio decoded alone: what listen must give.
        reference = new Decoded;
        for (std::size_t i = 0; i < stations->size(); ++i) {
            const Station& s = (*stations)[i];
            const fs::path wav = *dir / ("station" + std::to_string(i) + ".wav");
            ui::test::writeWave(wav, s.audio);
            // Each reference decode runs with its own home, so the stations' message stores stay
            // apart.
            const auto r = test::runCli(*dir / ("ref" + std::to_string(i)),
                                        "--json " + s.decode + " '" + wav.string() + "'", "2>/dev/null");
            const std::string given = s.channel.substr(0, s.channel.find(':'));
            Decoded one = decoded(r.out);
            // A plain decode's events carry no channel, so its results sit under the empty key.
            reference->text[given] = one.text[""];
            reference->messages[given] = one.messages[""];
            if (one.picture.count(""))
                reference->picture[given] = one.picture[""];
        }
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*dir);
        delete dir;
        delete stations;
        delete iq;
        delete reference;
    }

    static std::string channels()
    {
        std::string out;
        for (const Station& s : *stations)
            out += " --channel " + s.channel;
        return out;
    }

    // listen's results against the single-channel decodes.
    static void expectAsDecode(const Decoded& got)
    {
        // All four stations must have a reference entry before any comparison.
        ASSERT_EQ(reference->text.size(), 4u);
        for (const Station& s : *stations) {
            const std::string given = s.channel.substr(0, s.channel.find(':'));
            SCOPED_TRACE(s.channel);
            EXPECT_EQ(got.mode.at(given),
                      s.channel.substr(given.size() + 1, s.channel.find(':', given.size() + 1) - given.size() - 1));
            // The text sent, as both show it; what the noise around it made may differ.
            const std::string text = got.text.count(given) ? got.text.at(given) : "";
            // The first check requires listen to show the same sent lines as the lone decode; the
            // second requires every sent line to be present.
            EXPECT_EQ(sentLines(text, s.sent), sentLines(reference->text.at(given), s.sent));
            EXPECT_EQ(sentLines(text, s.sent), s.sent) << text;
            EXPECT_EQ(got.messages.count(given) ? got.messages.at(given) : 0, reference->messages.at(given));
        }
        // Each NAVTEX station must have given exactly one stored message in its reference decode,
        // so the equality above cannot pass on zero.
        EXPECT_EQ(reference->messages.at("516.64"), 1);
        EXPECT_EQ(reference->messages.at("488.64"), 1);
        ASSERT_TRUE(reference->picture.count("450"));
        ASSERT_TRUE(got.picture.count("450"));
        storage::TDI8Bitmap mine, theirs;
        ASSERT_TRUE(storage::readPicture(got.picture.at("450"), mine));
        ASSERT_TRUE(storage::readPicture(reference->picture.at("450"), theirs));
        EXPECT_EQ(mine.width(), theirs.width());
        // Heights may differ by up to two lines between the two decodes.
        EXPECT_NEAR(mine.height(), theirs.height(), 2);
        const double score = ncc(mine, theirs);
        std::printf("listen's chart against decode's: NCC %.4f\n", score);
        EXPECT_GE(score, 0.99);
    }

    static constexpr int kFaxLines = 40;
    static inline const std::string kNavtexA = "ZCZC KA01\r\nGALE WARNING GERMAN BIGHT\r\nNNNN\r\n";
    static inline const std::string kNavtexB = "ZCZC EB02\r\nNAVIGATIONAL WARNING 12\r\nNNNN\r\n";
    static inline const std::string kBulletin = "RYRYRY\r\nFQNT50 WEATHER BULLETIN\r\nWIND SW 5 VIS GOOD\r\n";
    static inline const std::string recordingName = "SDR_20260314_120000Z_504000Hz_IQ.wav";
    static inline fs::path* dir = nullptr;
    static inline std::vector<Station>* stations = nullptr;
    static inline std::vector<std::complex<float>>* iq = nullptr;
    static inline Decoded* reference = nullptr;
};

} // namespace

TEST_F(CliListen, FourChannelsFromARecordingDecodeAsEachAlone)
{
    // Uses home, which the messages list below reads back.
    const auto r = test::runCli(*dir / "home", "--json listen '" + (*dir / recordingName).string() + "'" + channels(),
                                "2>/dev/null");
    EXPECT_EQ(r.status, 0);
    expectAsDecode(decoded(r.out));
    // Both messages are in the one message store of the station.
    const auto list = test::runCli(*dir / "home", "messages list", "2>/dev/null");
    EXPECT_NE(list.out.find("KA01"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("EB02"), std::string::npos) << list.out;
}

TEST_F(CliListen, FourChannelsFromAnRtlTcpServer)
{
    std::vector<std::uint8_t> bytes(iq->size() * 2);
    for (std::size_t i = 0; i < iq->size(); ++i) {
        // Maps [-1, 1] onto 0..255 around 127.5; for example, 0.25 gives lround(159.375) = 159,
        // and values outside the range are clamped.
        const auto u8 = [](float v) { return std::uint8_t(std::clamp(std::lround(v * 127.5f + 127.5f), 0L, 255L)); };
        bytes[2 * i] = u8((*iq)[i].real());
        bytes[2 * i + 1] = u8((*iq)[i].imag());
    }
    RtlTcpServer server(std::move(bytes));
    const auto r = test::runCli(*dir / "home-tcp",
                                "--json listen rtl_tcp:127.0.0.1:" + std::to_string(server.port) +
                                    " --iq-center 504000 --iq-rate 250000 --gain 29.7 --ppm -3" + channels(),
                                "2>/dev/null");
    // The server closing the stream is the end of this run: a failure said, what came decoded.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("closed the connection; what was received is saved"), std::string::npos) << r.out;
    expectAsDecode(decoded(r.out));
    const std::vector<std::pair<int, std::uint32_t>> tuned = {
        {2, 250000}, {1, 504000}, {3, 1}, {5, 0xFFFFFFFDu}, {4, 297}};
    // The exact sequence and order of commands is checked, not just their presence.
    EXPECT_EQ(server.commands, tuned);
}

TEST_F(CliListen, ErrorsAUserMeetsTakeOneLine)
{
    // A recording without its centre anywhere.
    const fs::path plain = *dir / "plain.wav";
    fs::copy_file(*dir / recordingName, plain, fs::copy_options::overwrite_existing);
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"listen '" + plain.string() + "' --channel 516.64:navtex", 1,
         "plain.wav: no centre frequency in the file or its name; give it with --iq-center HZ"},
        // A channel's own lines name the channel, not `decode`.
        {"listen '" + (*dir / recordingName).string() + "' --channel 450:navtex", 1,
         "tellur32-cli listen: channel 450 navtex: nothing decoded"},
        {"listen '" + (*dir / recordingName).string() + "' --channel 14100:rtty", 1,
         "channel 14100.000 kHz is outside the stream (391.500 .. 613.500 kHz)"},
        {"listen soapy:driver=nothere --iq-center 504000 --channel 516.64:navtex", 1, "no SDR device found"},
        {"listen --list-devices", 1, "no SDR device found"},
        {"listen rtl_tcp:127.0.0.1:1 --iq-center 504000 --channel 516.64:navtex", 1,
         "rtl_tcp server 127.0.0.1:1 does not answer"},
        {"listen rtl_tcp:127.0.0.1:1 --channel 516.64:navtex", 1, "--iq-center HZ"},
        {"listen '" + plain.string() + "' --iq-format cu8 --channel 516.64:navtex", 1, "--iq-rate"},
        {"listen '" + plain.string() + "' --channel 516.64:morse", 2, "fax, sstv, rtty or navtex"},
        {"listen '" + plain.string() + "' --channel 516.64", 2, "KHZ:MODE[:ROW]"},
        {"listen '" + plain.string() + "' --channel 516:sstv:3", 2, "takes no row"},
        {"listen '" + plain.string() + "'", 2, "Usage: tellur32-cli listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The redirection order sends standard error to the captured stream and standard output to
        // /dev/null, so r.out holds only the error text.
        const auto r = test::runCli(*dir / "home-errors", c.args, "2>&1 >/dev/null");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // Only run failures must fit on one line; usage errors (status 2) may print more.
        if (c.status == 1) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
}

// A server that stops sending leaves listen waiting on its read: Ctrl+C still ends the run, as
// the end of a recording does, with the status of SIGINT.
TEST_F(CliListen, InterruptEndsAWaitingLiveSource)
{
    // With no samples and hold set, the server keeps the connection open after the greeting, so
    // listen blocks reading.
    RtlTcpServer server({}, true);
    const std::string home = (*dir / "home-interrupt").string();
    const std::string source = "rtl_tcp:127.0.0.1:" + std::to_string(server.port);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child's output is discarded so it cannot mix with the test's own.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(TELLUR_CLI_PATH, TELLUR_CLI_PATH, "--home", home.c_str(), "listen", source.c_str(), "--iq-center",
                "504000", "--channel", "516.64:navtex", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Tuned means connected and waiting for samples.
    for (int i = 0; i < 3000 && server.commandCount < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Waits up to 3000 × 10 ms = 30 s for four commands, which marks the client as tuned and
    // waiting.
    ASSERT_GE(server.commandCount, 4);
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 plus SIGINT's number 2, the shell's status for a run ended by Ctrl+C.
    EXPECT_EQ(WEXITSTATUS(status), 130);
}
