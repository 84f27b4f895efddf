// listen: several channels at once from one IQ source (a recording, an rtl_tcp server or a
// SoapySDR device). A reader thread hands each block to every channel's queue; each channel
// runs on its own thread: its SdrChannel makes the audio, and the mode's own decode command runs
// on it as on a recording, so a channel saves and stores exactly what `decode` would.
#include "app/cli/audio_input.h"
#include "app/cli/cli.h"
#include "app/cli/cli_network.h"
#include "app/cli/cli_station.h"

#include "core/schedule.h"
#include "core/station_time.h"
#include "platform/qt_text_mask.h"
#include "platform/sdr_sources.h"
#include "signal/demodulators.h"
#include "signal/iq_block_queue.h"
#include "signal/iq_file_source.h"
#include "signal/resampler.h"
#include "signal/sdr_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace tellur::cli {
namespace {

// Runs several decoders at once on one IQ source. It parses the channels and source options, opens
// the source, and checks that every channel lies inside the source's span. It then starts one
// thread per channel, which runs the mode's registered decode command on a ChannelAudio built from
// that channel's own queue and SdrChannel. The main thread reads blocks and pushes each shared
// block to every queue, while a stopper thread stops the source on SIGINT/SIGTERM. At the end the
// queues are closed and the threads joined, and the exit status comes from a source failure, a
// signal, or whether any channel succeeded.
constexpr std::size_t kBlockSamples = 16384;
// Each channel's queue holds at most this many blocks: 32 × 16384 = 524288 samples, about 2.1 s at
// 250000 S/s.
constexpr std::size_t kQueueBlocks = 32;
constexpr double kLiveStateSeconds = 1.0; // how often the web view learns the station time

constexpr const char* kUsage =
    "Usage: tellur32-cli listen SOURCE --channel KHZ:MODE[:ROW] [--channel ...] [--iq-center HZ]\n"
    "       [--iq-format cu8|cs16] [--iq-rate HZ] [--gain DB] [--ppm N] [--enhanced|--specified]\n"
    "       [--web [ADDR:]PORT [--web-token TOKEN]] [--nmea-udp|--nmea-tcp|--signalk [ADDR:]PORT]\n"
    "       tellur32-cli listen --list-devices\n";

// One parsed --channel; for example "516.64:navtex" gives given "516.64", dialHz 516640 and mode
// "navtex", with an empty row.
struct ChannelSpec {
    // Kept verbatim so that log lines and the live-state text show the frequency exactly as it was
    // typed.
    std::string given; // KHZ as the user wrote it
    double dialHz = 0;
    std::string mode; // fax, sstv, rtty, navtex
    // Empty when the text has no second colon; otherwise it becomes the value of --fax-mode or
    // --rtty-mode.
    std::string row;
};

// Prints the reason, then throws; being [[noreturn]], it can end a function that returns a value,
// as in number.
[[noreturn]] void usageError(const std::string& text)
{
    std::fprintf(stderr, "tellur32-cli listen: %s\n", text.c_str());
    throw std::invalid_argument(text);
}

// Accepts only a fully consumed, finite number: "12abc" fails because used is 2 of 5, and "inf"
// fails isfinite. The stod exceptions (invalid_argument, out_of_range) are both logic_error and
// fall through to usageError.
double number(const std::string& text, const char* what)
{
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size() && std::isfinite(v))
            return v;
    } catch (const std::logic_error&) {
    }
    usageError(std::string(what) + " takes a number, not '" + text + "'");
}

// Splits on the first two colons: "7880:rtty:2" gives dialHz 7880000, mode "rtty" and row "2", and
// any later colons stay in the row ("1:fax:a:b" gives row "a:b"). "7880:" fails the mode check,
// and "0:fax" fails the frequency check.
ChannelSpec parseChannel(const std::string& text)
{
    ChannelSpec c;
    const auto first = text.find(':');
    if (first == std::string::npos)
        usageError("--channel wants KHZ:MODE[:ROW], not '" + text + "'");
    c.given = text.substr(0, first);
    c.dialHz = number(c.given, "--channel") * 1000.0;
    const auto second = text.find(':', first + 1);
    // The length second - first - 1 takes just the text between the two colons; npos takes the
    // rest of the text.
    c.mode = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos)
        c.row = text.substr(second + 1);
    if (c.dialHz <= 0)
        usageError("--channel " + text + ": the frequency must be positive");
    if (c.mode != "fax" && c.mode != "sstv" && c.mode != "rtty" && c.mode != "navtex")
        usageError("--channel " + text + ": the mode is fax, sstv, rtty or navtex");
    if (c.mode == "sstv" && !c.row.empty())
        usageError("--channel " + text + ": SSTV finds its mode itself and takes no row");
    return c;
}

// The decode command a channel runs, with the channel's row.
std::vector<std::string> decodeArgs(const ChannelSpec& c, const std::optional<bool>& enhanced)
{
    std::vector<std::string> args;
    if (!c.row.empty())
        args = {c.mode == "fax" ? "--fax-mode" : "--rtty-mode", c.row};
    if (enhanced)
        args.push_back(*enhanced ? "--enhanced" : "--specified");
    return args;
}

// A channel's audio as a decode's input: IQ blocks from the queue through the channel.
class ChannelAudio final : public AudioInput {
public:
    // Owns the channel's demodulator and shares the queue with the reader; live is only reported
    // back through live().
    ChannelAudio(std::shared_ptr<signal::IqBlockQueue> queue, std::unique_ptr<signal::SdrChannel> channel, bool live)
        : m_queue(std::move(queue)), m_channel(std::move(channel)), m_live(live)
    {
    }
    // Leaving the queue on destruction, as the thread also does once its decode returns, stops
    // this channel from holding up the reader.
    ~ChannelAudio() override { m_queue->leave(); }

    // Pops and demodulates blocks until enough audio is buffered or the queue gives no more. For
    // example, with 4096 wanted, 6000 buffered and m_pos 3000, it pops, drops the used 3000 and
    // appends the new audio. It returns fewer than asked only when the queue has ended, and 0
    // means the end.
    std::size_t read(std::span<std::int16_t> out) override
    {
        while (m_audio.size() - m_pos < out.size()) {
            const auto block = m_queue->pop();
            if (!block)
                break;
            // Dropping the consumed prefix before appending keeps the buffer from growing over a
            // long run; it is done only when a new block arrives.
            m_audio.erase(m_audio.begin(), m_audio.begin() + static_cast<std::ptrdiff_t>(m_pos));
            m_pos = 0;
            m_channel->process(block->data(), block->size(), m_audio);
        }
        // n is 0 when the queue has ended and all buffered audio has already been returned.
        const std::size_t n = std::min(out.size(), m_audio.size() - m_pos);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = signal::Resampler::toPcm16(m_audio[m_pos + i]);
        m_pos += n;
        return n;
    }
    bool live() const override { return m_live; }

private:
    std::shared_ptr<signal::IqBlockQueue> m_queue;
    std::unique_ptr<signal::SdrChannel> m_channel;
    bool m_live;
    // Demodulated float audio; the samples before m_pos have been handed out, and m_pos never
    // exceeds its size.
    std::vector<float> m_audio;
    std::size_t m_pos = 0;
};

// Raw option texts, each empty when the option was not given; openSource parses them.
struct SourceOptions {
    std::string source;
    std::string center, format, rate, gain, ppm;
};

// Numbers are validated before the source kind is looked at. A live source needs --iq-center and
// gets the rate, gain and ppm settings. Text that does not parse is a usage error. Any parsed
// source that is not live is opened as a file at o.source. Open failures return nullptr with the
// reason in error.
std::unique_ptr<signal::IqSource> openSource(const SourceOptions& o, std::string& error)
{
    std::optional<double> center;
    if (!o.center.empty())
        center = number(o.center, "--iq-center");
    platform::SdrSettings live;
    if (!o.rate.empty())
        live.sampleRate = number(o.rate, "--iq-rate");
    if (!o.gain.empty())
        live.gainDb = number(o.gain, "--gain");
    if (!o.ppm.empty())
        live.ppm = number(o.ppm, "--ppm");
    const auto source = parseIqSourceText(o.source);
    if (source && source->live()) {
        if (!center) {
            error = "a live source needs the frequency to tune: --iq-center HZ";
            return nullptr;
        }
        live.centerHz = *center;
        return platform::openLiveIqSource(*source, live, error);
    }
    if (!source)
        usageError("rtl_tcp wants rtl_tcp:HOST:PORT, not '" + o.source + "'");
    signal::IqFileOptions file;
    file.path = o.source;
    file.centerHz = center;
    if (!o.format.empty()) {
        const auto format = signal::iqFileFormatNamed(o.format);
        if (!format)
            usageError("--iq-format is cu8 or cs16, not '" + o.format + "'");
        file.format = *format;
        // --iq-rate reaches a file source only together with --iq-format; without a rate it passes
        // 0.
        file.sampleRate = o.rate.empty() ? 0 : live.sampleRate;
    }
    return signal::IqFileSource::open(file, error);
}

// Prints each device as a ready SOURCE text ("soapy:ARGS") and fails when none is found.
int listDevices()
{
    const auto devices = platform::soapyDevices();
    if (devices.empty()) {
        std::fprintf(stderr, "tellur32-cli listen: %s\n", platform::kNoSoapyDeviceText);
        return kExitFailed;
    }
    for (const auto& d : devices)
        std::printf("soapy:%s\n", d.c_str());
    return kExitOk;
}

// Shows the same terminalText-filtered reason on stderr and as a JSON event; it always returns
// kExitFailed so callers can return its result directly.
int sayError(const CommonOptions& opts, const std::string& text)
{
    std::fprintf(stderr, "tellur32-cli listen: %s\n", terminalText(text).c_str());
    if (opts.json)
        emitJson("error", {{"text", jsonString(terminalText(text))}});
    return kExitFailed;
}

// The command a channel's mode decodes with.
const CommandEntry& decodeCommand(const std::string& mode)
{
    for (const auto& c : commandRegistry())
        if (c.name == "decode " + mode)
            return c;
    throw std::logic_error("no decode command for " + mode);
}

int listen(std::vector<std::string>& args, CommonOptions& opts)
{
    // Handled before any other option, so the rest of the arguments are ignored.
    if (takeFlag(args, "--list-devices"))
        return listDevices();
    SourceOptions so;
    takeOption(args, "--iq-center", so.center);
    takeOption(args, "--iq-format", so.format);
    takeOption(args, "--iq-rate", so.rate);
    takeOption(args, "--gain", so.gain);
    takeOption(args, "--ppm", so.ppm);
    const bool enhanced = takeFlag(args, "--enhanced");
    const bool specified = takeFlag(args, "--specified");
    if (enhanced && specified)
        usageError("--enhanced and --specified exclude each other");
    // Stays unset unless one of the two flags is given, and decodeArgs then passes neither flag.
    std::optional<bool> decoders;
    if (enhanced || specified)
        decoders = enhanced;
    NetworkOptions netOptions;
    if (!takeNetworkOptions(args, "listen", netOptions))
        return kExitUsage;
    std::vector<ChannelSpec> channels;
    // Takes every --channel in turn until none is left, keeping their order.
    for (std::string text; takeOption(args, "--channel", text);)
        channels.push_back(parseChannel(text));
    refuseUnknownOptions(args, "listen");
    // Exactly one positional argument, SOURCE, must remain.
    if (args.size() != 1 || channels.empty()) {
        std::fputs(kUsage, stderr);
        throw std::invalid_argument("usage");
    }
    so.source = args[0];
    catchTerminationSignals(); // before a device or server is opened: it may be slow to answer

    std::string error;
    std::unique_ptr<signal::IqSource> source = openSource(so, error);
    if (!source)
        return sayError(opts, error);
    // Every channel is checked before any thread starts; the first one outside the span ends the
    // run with its message.
    for (const auto& c : channels)
        if (!signal::SdrChannel::inSpan(source->sampleRate(), source->centerHz(), c.dialHz))
            return sayError(opts,
                            signal::SdrChannel::outsideSpanText(source->sampleRate(), source->centerHz(), c.dialHz));

    // The station folder and its configuration exist before the channels open them at once, and
    // the application object (FAX headers, the web view) is made on this, the main, thread.
    platform::ensureGuiApplication();
    CliStation station(opts);
    const auto& system = SystemWallClock::instance();
    const bool localTime = station.config().useLocalTime();
    const auto network =
        startNetwork(station, opts, "listen", netOptions, localTime ? system.utcOffsetMinutes(system.utcMillis()) : 0);
    std::string tuned;
    // For example "518 navtex, 7880 rtty"; shown as the mode in the web live state.
    for (const auto& c : channels)
        tuned += (tuned.empty() ? "" : ", ") + c.given + " " + c.mode;

    std::vector<std::shared_ptr<signal::IqBlockQueue>> queues;
    // Starts as failed, so a thread whose decode throws counts as failed.
    std::vector<int> status(channels.size(), kExitFailed);
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        auto queue = std::make_shared<signal::IqBlockQueue>(kQueueBlocks);
        queues.push_back(queue);
        const ChannelSpec c = channels[i];
        // The shared_ptr lets a copyable lambda carry the move-only SdrChannel; the call moves it
        // into the ChannelAudio.
        auto channel = std::make_shared<std::unique_ptr<signal::SdrChannel>>(
            std::make_unique<signal::SdrChannel>(source->sampleRate(), source->centerHz(), c.dialHz));
        CommonOptions channelOpts = opts;
        channelOpts.speaker = "tellur32-cli listen: channel " + c.given + " " + c.mode;
        const bool live = source->live();
        channelOpts.channelInput = [queue, channel, live]() -> std::unique_ptr<AudioInput> {
            return std::make_unique<ChannelAudio>(queue, std::move(*channel), live);
        };
        // Each thread writes only status[i]; status is read only after threads.clear() has joined
        // them all.
        threads.emplace_back([&status, i, c, channelOpts, decoders, queue]() mutable {
            setJsonChannel(c.given, c.mode);
            std::vector<std::string> decodeArgsList = decodeArgs(c, decoders);
            try {
                status[i] = decodeCommand(c.mode).fn(decodeArgsList, channelOpts);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tellur32-cli listen: channel %s %s: %s\n", c.given.c_str(), c.mode.c_str(),
                             e.what());
            }
            queue->leave(); // a channel that ended early holds the others up no longer
        });
    }

    // A live source may wait for samples that never come: SIGINT/SIGTERM end its read.
    std::jthread stopper([&source](std::stop_token stop) {
        // Polls every 100 ms until an interrupt or until the reader resets stopper, and stops the
        // source in both cases.
        while (!stop.stop_requested() && !inputInterrupted())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        source->stop();
    });

    // The reader: every block to every channel, until the end, a failure or SIGINT/SIGTERM.
    double sinceLiveState = kLiveStateSeconds;
    for (;;) {
        if (sinceLiveState >= kLiveStateSeconds) {
            sinceLiveState = 0;
            platform::WebLiveState state;
            state.stationTime = formatScheduleTime(stationTimeDays(system, localTime));
            state.operatingType = "SDR";
            state.mode = tuned;
            network->setLiveState(std::move(state));
        }
        // A fresh allocation each time, because every queue holds the same block until its channel
        // has processed it.
        auto block = std::make_shared<std::vector<std::complex<float>>>(kBlockSamples);
        const std::size_t n = source->read(*block);
        // An interrupt is checked after the read, so a block read while interrupting is dropped.
        if (n == 0 || inputInterrupted())
            break;
        block->resize(n);
        sinceLiveState += double(n) / source->sampleRate();
        bool taken = false;
        for (auto& q : queues)
            taken = q->push(block) || taken;
        if (!taken)
            break; // every channel has ended
    }
    // Assigning an empty jthread requests stop and joins, so source->stop() has run before the
    // queues close.
    stopper = {};
    // Closing lets pop return nothing, so each ChannelAudio drains its buffered audio and then
    // returns 0.
    for (auto& q : queues)
        q->close();
    threads.clear(); // joins: each channel decodes what it was given, then saves

    // Reported even though the channels saved what they had.
    if (source->state() == signal::IqState::Failed)
        return sayError(opts, source->error() + "; what was received is saved");
    if (const int sig = interruptingSignal(); sig != 0)
        return 128 + sig;
    // Success when at least one channel's decode returned kExitOk.
    return std::ranges::count(status, kExitOk) > 0 ? kExitOk : kExitFailed;
}

// Registers the command with its name, summary, help text and entry function.
const CliCommand
    kListen("listen", "receives several channels at once from an SDR or an IQ recording",
            std::string(kUsage) +
                "\n"
                "Receives from one wide IQ stream on several frequencies at once; each channel is mixed\n"
                "down to 11025 S/s upper-sideband audio and decoded as `decode MODE` decodes a recording:\n"
                "pictures are saved and messages stored the same way.\n\n"
                "  SOURCE            an IQ recording: a two-channel WAV file (I, Q), or raw interleaved\n"
                "                    samples with --iq-format cu8 (rtl_sdr) or cs16 and --iq-rate HZ;\n"
                "                    rtl_tcp:HOST:PORT, an rtl_tcp server;\n"
                "                    soapy:ARGS, an SDR through its SoapySDR module (ARGS as\n"
                "                    --list-devices shows them, e.g. soapy:driver=rtlsdr)\n"
                "  --channel KHZ:MODE[:ROW]  a channel: its dial frequency in kHz as on a transceiver in\n"
                "                    upper sideband (a signal at RF f is heard at f - dial: NAVTEX on\n"
                "                    518 kHz for the NAVTEX row's 1360 Hz centre is 516.64), the mode\n"
                "                    (fax, sstv, rtty, navtex) and the mode row (name or number) as\n"
                "                    decode's --fax-mode/--rtty-mode take it; give one for each channel\n"
                "  --iq-center HZ    the stream's centre frequency; recordings that say it (their auxi\n"
                "                    chunk or a name like ..._518000Hz_...) need none; live sources are\n"
                "                    tuned to it\n"
                "  --iq-rate HZ      raw files: their rate; live sources: the rate to set (default 250000)\n"
                "  --gain DB         live sources: the gain (default: automatic)\n"
                "  --ppm N           live sources: the frequency correction\n"
                "  --list-devices    lists the SDRs SoapySDR finds\n"
                "  --enhanced, --specified  the decoders, as for decode\n"
                "  --web, --web-token, --nmea-udp, --nmea-tcp, --signalk  the station's network services for\n"
                "                    this run, as for schedule run\n"
                "  --home DIR, --config NAME, --json, -q  as for every command\n\n"
                "With --json every event carries \"channel\" (KHZ as given) and \"mode\"; a picture's own mode\n"
                "row is then \"row\". Runs until the recording ends or SIGINT/SIGTERM, then every channel\n"
                "saves what it has. Exit status 1 when no channel decoded anything, or the source failed\n"
                "(what was received is saved).\n",
            listen);

} // namespace
} // namespace tellur::cli
