/*
 * Runs the device set-up procedures as fixed sequences of port settings, line toggles, writes and
 * timed waits on the main port; the second port is used only for the EasyDSP reset pulses. Every
 * procedure starts from the settings stored by setSettings, sends questions, load progress and
 * status through the SerialDeviceUi, and writes begin/end lines to the action log. All waits go
 * through the SerialWaiter, so a fake clock and a fake port can drive a whole sequence. Most
 * procedures open the port they need and close it again before they return; the PTC-II initialise
 * for modes other than FM and AM leaves it open.
 */
#include "signal/serial_devices.h"

#include "core/bounded_read.h"
#include "core/station_config.h"
#include "signal/easydsp_program.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tellur::signal {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kPrompts = "cmd:^*";
constexpr std::string_view kPtcNoAnswer =
    "PTC does not respond. Check cabling, settings, switch PTC off and on, then wait.";
constexpr std::string_view kPtcTrying = "Trying to initialize PTC...";
// The EasyDSP reset pulses were timed in ticks of the coarse system clock (1/64 s); the box's
// reset circuit is built for pulses of that length.
constexpr double kClockTickMs = 15.625;
// A fixed speed, independent of the configured baud rate: ptc2Release sends its first byte at this
// rate, and ptc2Initialise leaves the port set to it after a fax mode.
constexpr int kPtcBaud = 57600;

// The Abort/Retry text shown by portTestLoop, with its lines joined by CRLF.
std::string portWarning(int port)
{
    std::string s = "Communications port COM" + std::to_string(port) + " not available!";
    s += kCrLf;
    s += "Use the configuration menu to select the";
    s += kCrLf;
    s += "proper port or terminate other applications";
    s += kCrLf;
    s += " which are accessing this port.";
    return s;
}

// The position is the switch name passed in by the callers, "VIREO" or "ALEPH".
std::string noDspAnswer(std::string_view position)
{
    return "No response from EasyDSP!\r\nMake sure that EasyDSP is connected, switched on\r\nand that the Mode "
           "switch is in " +
           std::string(position) + " position.";
}

// Names both the file and its parent directory, so the user knows where the file is expected.
std::string fileWarning(const std::filesystem::path& file)
{
    std::string s = "DSP program file\r\n" + file.string() + " not found.";
    s += kCrLf;
    s += "Make sure this file is in the " + file.parent_path().string() + " directory";
    s += kCrLf;
    s += " and try again!";
    return s;
}

// Strips one trailing carriage return, so a file with CRLF endings does not send a doubled CR in
// ptc2CommandFile; returns false at the end of the stream.
bool readLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Clears a flag on every way out of a procedure.
struct FlagGuard {
    std::atomic<bool>& flag;
    // Sets the flag on construction, so ptcBusy() reads true for the whole of ptc2Initialise,
    // including its early returns and any unwinding.
    explicit FlagGuard(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};

} // namespace

// Records every question before answering, and runs the hook first so a test can act at the moment
// the box would appear. It then pops the next scripted answer. Once the list is used up it answers
// Abort (false), which ends every retry loop.
bool ScriptedSerialDeviceUi::askRetry(std::string_view text)
{
    questions.emplace_back(text);
    if (askRetryHook)
        askRetryHook();
    if (m_answers.empty())
        return false;
    bool retry = m_answers.front();
    m_answers.pop_front();
    return retry;
}

void ScriptedSerialDeviceUi::loadBegin(std::string_view file, std::int64_t total)
{
    loadFile = std::string(file);
    loadTotal = total;
    // Reset so that the progress of an earlier load does not carry over into this one.
    lastProgress = 0;
}

// Only these four fields come from the record; programFolder and downloaderCommand keep their
// defaults for the caller to fill in. The stored interface number is cast straight to the enum.
SerialDeviceSettings serialSettingsFrom(const StationConfig& config)
{
    SerialDeviceSettings s;
    s.interfaceType = static_cast<InterfaceType>(config.interfaceType());
    s.comPort = config.comPort();
    s.baudRate = config.baudRate();
    s.readerPriority = config.serialThreadPriority();
    return s;
}

// Example: pattern "dl -p%p -g %f", port 3 and a file path containing a blank give "dl -p3 -g "
// followed by the path in double quotes.
std::string downloaderCommandLine(std::string_view pattern, int port, const std::filesystem::path& file)
{
    std::string f = file.string();
    if (f.find(' ') != std::string::npos)
        f = "\"" + f + "\"";
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' followed by any other character, or standing last in the pattern, is copied
        // unchanged.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'p' || pattern[i + 1] == 'f')) {
            out += pattern[i + 1] == 'p' ? std::to_string(port) : f;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

SerialDevices::SerialDevices(SerialPort& mainPort, SerialPort& pulsePort, SerialWaiter& waiter, EventLog& log,
                             SerialDeviceUi& ui, CommandRunner* runner)
    : m_main(mainPort), m_pulse(pulsePort), m_waiter(waiter), m_log(log), m_ui(ui), m_runner(runner)
{
}

void SerialDevices::setStatusMessage(std::string_view message)
{
    // The message is stored before the UI is told, so statusMessage() already returns the new text
    // inside statusChanged.
    m_status = std::string(message);
    m_ui.statusChanged(m_status);
}

bool SerialDevices::send(std::string_view bytes)
{
    return m_main.write(bytes);
}

int SerialDevices::waitPrompt(int timeoutTicks)
{
    // Callers treat a result of 0 as no prompt within the timeout.
    return m_waiter.responseWait(m_main, kPrompts, timeoutTicks);
}

void SerialDevices::clockTicks(int n)
{
    // One tick is 15.625 ms, so clockTicks(2) sleeps 31.25 ms.
    m_waiter.clock().sleepMs(n * kClockTickMs);
}

// The port is closed again in every case. On failure this logs an alert and sets the status
// message; on success it clears the status.
bool SerialDevices::portTest(int number)
{
    m_main.setNumber(number);
    bool ok = m_main.open();
    ok = ok && m_main.isOpen();
    m_main.close();
    if (!ok) {
        m_log.action("+++port alert (COM" + std::to_string(number) + ")");
        setStatusMessage("Communication port Com" + std::to_string(number) +
                         " not available! Please check configuration settings.");
    } else {
        setStatusMessage("");
    }
    return ok;
}

bool SerialDevices::portTestLoop()
{
    while (!portTest(m_settings.comPort))
        if (!m_ui.askRetry(portWarning(m_settings.comPort)))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// EasyDSP

bool SerialDevices::easyDspProbeVireo()
{
    // The reset pulses go out on the second port object set to the same COM number, with RTS and
    // DTR raised before it opens. After a one-tick break, DTR toggles eight times, two ticks high
    // and two low: 1 + 8 × 4 = 33 ticks, about 516 ms. If the open fails, no pulses are sent but
    // the probe still goes on.
    m_pulse.setNumber(m_settings.comPort);
    m_pulse.setRts(true);
    m_pulse.setDtr(true);
    if (m_pulse.open()) {
        m_pulse.setBreak(true);
        clockTicks(1);
        for (int i = 0; i < 8; ++i) {
            m_pulse.setDtr(true);
            clockTicks(2);
            m_pulse.setDtr(false);
            clockTicks(2);
        }
        // A break left on would garble the main port's first bytes on the same line.
        m_pulse.setBreak(false);
    }
    // Closed before the main port opens the same COM number, because ports open exclusively.
    m_pulse.close();

    m_main.setNumber(m_settings.comPort);
    // The probe uses a fixed 115200, not the configured baud rate.
    m_main.setBaudRate(115200);
    m_waiter.interfaceWait(5);
    m_main.open();
    m_waiter.interfaceWait(5);
    m_main.clearInput();
    send("_END 7F80");
    // A nonzero answer counts as the box replying within 15; the port is emptied and closed either
    // way.
    int answer = m_waiter.responseWait(m_main, "_END 7F80>^XYZZY", 15);
    m_main.clearInput();
    m_main.clearOutput();
    m_main.close();
    if (answer == 0)
        m_log.action("+++DSP not connected alert (VIREO mode)");
    return answer != 0;
}

bool SerialDevices::sendDspFile(const std::filesystem::path& file, bool& fileProblem)
{
    fileProblem = false;
    // When no contents come back, fileProblem is set and no load window is shown.
    const auto bytes = readFileAtMost(file, kMaxTextFileBytes);
    if (!bytes) {
        fileProblem = true;
        return false;
    }
    std::istringstream in(*bytes);
    m_waiter.interfaceWait(0.5);
    m_ui.loadBegin(file.string(), static_cast<std::int64_t>(bytes->size()));
    EasyDspProgramReader program(in);
    bool sentAll = true;
    std::string line;
    while (program.next(line)) {
        // Progress is reported before each line is sent, and once more after the loop with the
        // final position.
        m_ui.loadProgress(program.consumed());
        m_waiter.interfaceWait(0.1);
        // send comes first, so every line still goes out after a failed write; the result is false
        // if any write failed.
        sentAll = send(line) && sentAll;
    }
    m_ui.loadProgress(program.consumed());
    // A program the reader cannot parse counts as a file problem, so the caller offers Retry. The
    // load window is closed on this path too.
    if (program.failed()) {
        m_ui.loadEnd();
        fileProblem = true;
        return false;
    }
    m_waiter.interfaceWait(1);
    m_ui.loadEnd();
    return sentAll;
}

// Runs in this order: the port test loop, the probe loop (Abort/Retry on each miss), then the file
// send loop.
bool SerialDevices::easyDspDownloadVireo(const std::filesystem::path& file)
{
    const std::string name = file.string();
    m_log.action("begin download (VIREO) of " + name);
    if (!portTestLoop()) {
        m_log.action("end download (VIREO) of " + name + " with failure (no COM port)");
        return false;
    }
    while (!easyDspProbeVireo()) {
        if (!m_ui.askRetry(noDspAnswer("VIREO"))) {
            m_log.action("end download (VIREO) of " + name + " with failure (no VIREO mode)");
            return false;
        }
    }
    // The probe left the main port set to 115200, so the program goes out at that speed.
    m_main.open();
    m_waiter.interfaceWait(0.5);
    bool ok = false;
    for (;;) {
        bool fileProblem = false;
        ok = sendDspFile(file, fileProblem);
        // Retry is offered only for a file problem; a failed write ends the loop with ok false and
        // no question.
        if (!fileProblem || !m_ui.askRetry(fileWarning(file)))
            break;
    }
    m_main.clearInput();
    m_main.clearOutput();
    m_main.close();
    m_waiter.interfaceWait(0.5);
    m_log.action("end download (VIREO) of " + name + (ok ? " with success" : " with failure"));
    return ok;
}

bool SerialDevices::easyDspProbeAleph()
{
    m_main.setNumber(m_settings.comPort);
    // Unlike the VIREO probe, there are no reset pulses: the main port itself opens at 19200 with
    // RTS and DTR raised, and the probe waits up to 60 for the answer.
    m_main.setBaudRate(19200);
    m_main.open();
    m_main.clearInput();
    m_main.clearOutput();
    m_main.setRts(true);
    m_main.setDtr(true);
    m_waiter.interfaceWait(0.5);
    send(std::string_view("\x12\xB9\xB0\xA1", 4));
    int answer = m_waiter.responseWait(m_main, "\x04^XYZZY", 60);
    m_main.clearInput();
    m_main.clearOutput();
    m_main.close();
    if (answer == 0)
        m_log.action("+++DSP not connected alert (ALEPH mode)");
    return answer != 0;
}

bool SerialDevices::easyDspDownloadAleph(const std::filesystem::path& file)
{
    const std::string name = file.string();
    m_log.action("begin download (ALEPH) of " + name);
    if (!portTestLoop()) {
        m_log.action("end download (Aleph) of " + name + " with failure (no COM port)");
        return false;
    }
    while (!easyDspProbeAleph()) {
        if (!m_ui.askRetry(noDspAnswer("ALEPH"))) {
            m_log.action("end download (ALEPH) of " + name + " with failure (no ALEPH mode)");
            return false;
        }
    }
    // Without a runner no downloader is started. With the defaults, the command runs in the
    // program folder.
    if (m_runner)
        m_runner->runAndWait(downloaderCommandLine(m_settings.downloaderCommand, m_settings.comPort, file),
                             m_settings.programFolder);
    m_log.action("end download (ALEPH) of " + name + " with success");
    return true;
}

// ---------------------------------------------------------------------------------------------
// PTC-II

bool SerialDevices::ptc2Release()
{
    // Works in two stages: one byte at kPtcBaud with RTS and DTR raised, then a reopen at the
    // configured baud rate to look for a prompt.
    if (m_main.isOpen()) {
        m_main.clearOutput();
        m_main.close();
    }
    m_waiter.interfaceWait(5);
    m_main.setNumber(m_settings.comPort);
    m_main.setRts(true);
    m_main.setDtr(true);
    m_main.setBaudRate(kPtcBaud);
    m_main.open();
    m_main.writeByte(0xFF);
    m_main.close();
    m_waiter.interfaceWait(5);

    m_main.setBaudRate(m_settings.baudRate);
    m_main.open();
    m_waiter.interfaceWait(5);
    m_main.clearInput();
    send("\r");
    send("\x1bPT");
    send("\r");
    send("\r");
    // If no prompt comes within 5, one more CR gets a second wait of the same length. The result
    // is true when either wait sees a prompt, and the port ends closed.
    int prompt = waitPrompt(5);
    if (prompt == 0) {
        send("\r");
        prompt = waitPrompt(5);
    }
    m_main.clearInput();
    m_main.clearOutput();
    m_main.close();
    return prompt != 0;
}

bool SerialDevices::ptc2Connect()
{
    // Cleared first, so an old message does not stay up through a successful release.
    setStatusMessage("");
    if (ptc2Release())
        return true;
    m_log.action("+++PTC-II not connected alert");
    setStatusMessage(kPtcNoAnswer);
    return false;
}

bool SerialDevices::ptc2Initialise(std::string_view name)
{
    FlagGuard busy(m_ptcBusy);
    const std::string mode(name);
    m_log.action("begin PTC-II initialization new firmware (" + mode + ")");
    setStatusMessage(kPtcTrying);
    // A single port test with no Abort/Retry, unlike the EasyDSP and HariFax procedures.
    if (!portTest(m_settings.comPort)) {
        m_log.action("end download (PTC-II) with failure (no COM port)");
        return false;
    }
    if (!ptc2Connect()) {
        m_log.action("end PTC-II initialization (" + mode + ") with failure");
        return false;
    }
    // Set again because ptc2Connect cleared the status on success.
    setStatusMessage(kPtcTrying);
    m_main.open();
    m_waiter.interfaceWait(0.5);

    bool ok = false;
    const bool fax = mode == "FM" || mode == "AM";
    try {
        m_main.clearInput();
        send("\r");
        send("TERM 0\r");
        bool prompt = waitPrompt(18) != 0;
        // Each fax command is sent only after the previous one got a prompt within 18; the first
        // miss skips the rest.
        if (fax) {
            if (prompt) {
                m_main.clearInput();
                send("FAX MBAUD 57600\r");
                prompt = waitPrompt(18) != 0;
            }
            if (prompt) {
                m_main.clearInput();
                send("FAX D 800\r");
                prompt = waitPrompt(18) != 0;
            }
            if (prompt) {
                m_main.clearInput();
                // FM sends "FAX Tellur\r"; AM builds "FAX " + "AM" + "FAX\r" = "FAX AMFAX\r".
                send(mode == "FM" ? std::string("FAX Tellur\r") : "FAX " + mode + "FAX\r");
                m_waiter.interfaceWait(3);
            }
        } else if (prompt) {
            m_main.clearInput();
            m_waiter.interfaceWait(3);
        }
        // ok reflects the last prompt waited for. The final fax command itself gets a fixed wait,
        // not a prompt check.
        ok = prompt;
    } catch (...) {
        ok = false;
    }

    m_main.clearInput();
    m_main.clearOutput();
    // Only the fax modes close the port, leaving it set to kPtcBaud for the next open. Other modes
    // leave it open at the configured rate.
    if (fax) {
        m_main.close();
        m_main.setBaudRate(kPtcBaud);
    }
    m_waiter.interfaceWait(0.5);

    if (ok) {
        m_log.action("end PTC-II initialization new firmware with success");
        setStatusMessage("");
    } else {
        m_log.action("end PTC-II initialization new firmware with failure");
        setStatusMessage("PTC could not be set to " + mode + " mode. Please wait, will retry...");
    }
    return ok;
}

bool SerialDevices::ptc2Command(std::string_view text)
{
    // Neither opens nor closes the port; write opens a closed one. The text is framed by an escape
    // character and a CR, and the result is true on a prompt within 5.
    send("\x1b" + std::string(text) + "\r");
    return waitPrompt(5) != 0;
}

bool SerialDevices::ptc2SingleCommand(std::string_view text)
{
    // Returns false for any other interface type without touching the port.
    if (m_settings.interfaceType != InterfaceType::Ptc2)
        return false;
    if (!portTest(m_settings.comPort) || !ptc2Connect())
        return false;
    m_main.open();
    m_waiter.interfaceWait(1);
    send(std::string(text) + "\r");
    bool prompt = waitPrompt(18) != 0;
    m_main.close();
    m_waiter.interfaceWait(0.5);
    return prompt;
}

bool SerialDevices::ptc2CommandFile(const std::filesystem::path& path)
{
    if (m_settings.interfaceType != InterfaceType::Ptc2)
        return false;
    const auto bytes = readFileAtMost(path, kMaxTextFileBytes);
    // The file is read before any port activity, so when no contents come back the port is never
    // touched.
    if (!bytes || !portTest(m_settings.comPort) || !ptc2Connect())
        return false;
    std::istringstream in(*bytes);
    if (!m_main.isOpen())
        m_main.open();
    m_waiter.interfaceWait(1);
    std::string line;
    while (readLine(in, line)) {
        send(line + "\r");
        // A missing prompt neither stops the file nor changes the result: the function returns
        // true once every line was sent.
        waitPrompt(18);
    }
    m_main.close();
    m_waiter.interfaceWait(0.5);
    return true;
}

// ---------------------------------------------------------------------------------------------
// HariFax

bool SerialDevices::hariFaxInitialise(std::string_view name)
{
    // Nothing is read back: once the port test passes, the bytes go out with fixed waits and
    // success is always logged and returned. The mode byte is 'B' for FM, 'A' for AM, and 0x40 for
    // any other name.
    m_log.action("begin HariFax initialization(" + std::string(name) + ")");
    if (!portTestLoop()) {
        m_log.action("end HariFAX initialization with failure");
        return false;
    }
    m_main.setNumber(m_settings.comPort);
    m_main.setBaudRate(115200);
    m_main.open();
    m_waiter.interfaceWait(0.5);
    m_main.writeByte(0xFF);
    m_waiter.interfaceWait(10);
    m_main.writeByte(name == "FM" ? 'B' : name == "AM" ? 'A' : 0x40);
    m_waiter.interfaceWait(18);
    m_main.clearInput();
    m_main.clearOutput();
    m_main.close();
    m_waiter.interfaceWait(0.5);
    m_log.action("end HariFAX initialization with success");
    return true;
}

} // namespace tellur::signal
