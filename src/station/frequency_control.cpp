/*
 * Tunes one of the configured radios to a typed frequency. setFrequency wraps tune and writes to
 * the action log the failures that no box showed. tune refuses while transmitting and checks the
 * radio number and the frequency. It then picks a path from the radio's port entry: an SDR
 * channel, rigctld, the serial port borrowed for the rig's commands, the PTC-II's own command, or
 * an external program with @ replaced by the frequency. Each path returns a default-built
 * TuneResult on success. SwitchedRadioStation supplies the station operations these paths use by
 * forwarding to the serial devices, the mode switch and the process runner.
 */
#include "station/frequency_control.h"

#include "core/config_file.h"
#include "core/event_log.h"
#include "core/station_config.h"
#include "signal/serial_mode_devices.h"

namespace tellur::station {

FrequencyControl::FrequencyControl(const StationConfig& config, const RunFlags& flags, RadioStation& station,
                                   EventLog& log, std::filesystem::path stationFolder)
    : m_config(config), m_flags(flags), m_station(station), m_log(log), m_folder(std::move(stationFolder))
{
}

TuneResult FrequencyControl::refuse(TuneOutcome outcome, std::string_view text)
{
    // m_show is optional; the text also goes back in the result, so callers without a box still
    // get it.
    if (m_show)
        m_show(text);
    return {outcome, std::string(text)};
}

TuneResult FrequencyControl::setFrequency(int n, std::string_view frequencyText)
{
    // Outcomes raised through refuse (transmitting, not a number, same port), Handed and success
    // are not logged.
    TuneResult r = tune(n, frequencyText);
    // What a box has not shown goes to the action log: the scheduler tunes unattended, and the
    // frequency table would otherwise fail without a word.
    if (r.outcome == TuneOutcome::BadSetting || r.outcome == TuneOutcome::NotConfigured ||
        r.outcome == TuneOutcome::Unreachable || r.outcome == TuneOutcome::NoAnswer ||
        r.outcome == TuneOutcome::Refused || r.outcome == TuneOutcome::OutsideSpan)
        m_log.action("+++" + r.reason);
    return r;
}

TuneResult FrequencyControl::tune(int n, std::string_view frequencyText)
{
    if (m_flags.transmit.load())
        return refuse(TuneOutcome::Transmitting, kTransmittingText);
    if (n < 1 || n > cfg::kRadioCount)
        return {TuneOutcome::BadSetting, "there is no radio " + std::to_string(n) + " (1..4)"};
    // Every path checks the number, so that a mistyped row is never sent to a rig as it is.
    const auto f = parseFrequency(frequencyText);
    if (!f)
        return refuse(TuneOutcome::NotANumber, "'" + std::string(frequencyText) + "' is not a valid frequency.");
    const RadioPortEntry entry = radioPortEntry(m_config, n);
    // A radio with ASCII control is tried in this order: SDR, then rigctld, then the serial port.
    if (entry.asciiControl) {
        if (entry.type == RadioType::Sdr)
            return viaSdr(*f);
        const auto commands = radioCommands(entry, *f);
        if (!commands)
            return {TuneOutcome::BadSetting,
                    "radio " + std::to_string(n) + ": \"" + entry.address + "\" is not an Icom address"};
        if (entry.type == RadioType::Rigctld)
            return viaRigctld(entry, *commands);
        // The rig's own port is used when it differs from the interface's port, or when the
        // interface is the soundcard; otherwise the request is refused as the same port.
        if (entry.comPort != m_config.comPort() || m_config.interfaceType() == InterfaceSoundCard)
            return viaSerialPort(entry, *commands);
        return refuse(TuneOutcome::SamePort, kSamePortText);
    }
    // The PTC-II command is used only when the interface is a PTC-II and the entry allows it;
    // everything else goes to the external command.
    if (m_config.interfaceType() == InterfacePtc2 && entry.ptcControl)
        return viaPtc2(*f);
    return viaCommand(entry, *f);
}

TuneResult FrequencyControl::viaSerialPort(const RadioPortEntry& entry, const RadioCommands& commands)
{
    signal::SerialPort& port = m_station.mainPort();
    signal::SerialWaiter& waiter = m_station.waiter();
    // The reader is stopped and the port's number, baud rate and flow control are saved, so the
    // port can be borrowed for the rig and put back as it was.
    const bool readerRan = m_station.stopSerialReader();
    const bool wasOpen = port.isOpen();
    const int number = port.number();
    const int baud = port.baudRate();
    const signal::FlowControl flow = port.flowControl();
    port.close();
    // Rig control lines carry no handshake; the interface's may (PTC-II).
    port.setFlowControl(signal::FlowControl::None);
    port.setNumber(entry.comPort);
    waiter.interfaceWait(5);
    port.setBaudRate(entry.baudRate);
    waiter.interfaceWait(5);
    const bool opened = port.open();
    if (opened) {
        port.clearInput();
        port.clearOutput();
        port.write(commands.first);
        // The second command is optional; input is cleared before it and after the last write, so
        // rig answers are discarded.
        if (!commands.second.empty()) {
            port.clearInput();
            port.write(commands.second);
        }
        port.clearInput();
    }
    port.close();
    port.setNumber(number);
    port.setBaudRate(baud);
    port.setFlowControl(flow);
    // The port is reopened only if it was open before, and the reader is restarted only if it ran.
    if (wasOpen)
        port.open();
    if (readerRan)
        m_station.startSerialReader();
    // The failure is reported only after the port has been restored, so a failed open leaves the
    // port as it was found.
    if (!opened)
        return {TuneOutcome::Unreachable, "COM" + std::to_string(entry.comPort) + " could not be opened"};
    return {};
}

TuneResult FrequencyControl::viaRigctld(const RadioPortEntry& entry, const RadioCommands& commands)
{
    const auto endpoint = parseRigctldEndpoint(entry.command);
    if (!endpoint)
        return {TuneOutcome::BadSetting, "rigctld address \"" + entry.command + "\" is not host:port"};
    // With a tuner set, the request is handed off and Handed returns without waiting; otherwise
    // rigctldSend runs here and the result is judged at once.
    if (m_tuner) {
        m_tuner->request(*endpoint, {commands.first, commands.second}, m_rigctldTimeouts);
        return {TuneOutcome::Handed, {}};
    }
    const RigctldResult r = rigctldSend(*endpoint, {commands.first, commands.second}, m_rigctldTimeouts);
    if (r.accepted)
        return {};
    // Reached but not accepted gives Refused, connected without an answer gives NoAnswer, and
    // anything else gives Unreachable.
    const TuneOutcome outcome = r.reached     ? TuneOutcome::Refused
                                : r.connected ? TuneOutcome::NoAnswer
                                              : TuneOutcome::Unreachable;
    return {outcome, rigctldProblemText(*endpoint, r)};
}

TuneResult FrequencyControl::viaPtc2(const Frequency& f)
{
    // The current mode is switched off for the single command and restored afterwards; a mode that
    // is already off is left alone.
    const int mode = m_flags.currentOperatingMode.load();
    if (mode != ModeOff)
        m_station.setOperatingMode(ModeOff);
    const bool answered = m_station.ptc2SingleCommand("TRX Frequency " + f.text);
    if (mode != ModeOff)
        m_station.setOperatingMode(mode);
    if (!answered)
        return {TuneOutcome::Unreachable, "the PTC-II did not answer"};
    return {};
}

TuneResult FrequencyControl::viaCommand(const RadioPortEntry& entry, const Frequency& f)
{
    // Leading blanks and tabs are dropped, and from the first space on, each @ becomes the
    // frequency text while the program name stays unchanged. For example, "tune -f @" with text
    // 7040 gives "tune -f 7040".
    std::string command = entry.command;
    command.erase(0, command.find_first_not_of(" \t"));
    const auto blank = command.find(' ');
    if (blank != std::string::npos) {
        std::string args;
        for (char c : command.substr(blank)) {
            if (c == '@')
                args += f.text;
            else
                args += c;
        }
        command = command.substr(0, blank) + args;
    }
    // A command that is empty after trimming means no command is configured.
    if (command.empty())
        return {TuneOutcome::NotConfigured, "no command is configured"};
    SplitCommand split = splitCommandLine(command);
    // A command line without its own folder runs in the external-programs folder.
    if (split.folder.empty())
        split.folder = folderPath(m_config, StationFolder::ExternalPrograms, m_folder);
    if (!m_station.runAndWait(split.file, split.folder))
        return {TuneOutcome::Unreachable, "the command could not be started: " + command};
    return {};
}

TuneResult FrequencyControl::viaSdr(const Frequency& f)
{
    if (!m_sdr)
        return {TuneOutcome::NotConfigured, "no SDR channel: the receive audio is not set to the SDR"};
    // A non-empty text from tuneSdr is the reason the frequency lies outside the SDR's span.
    std::string outside = m_sdr->tuneSdr(f.hz);
    if (!outside.empty())
        return {TuneOutcome::OutsideSpan, std::move(outside)};
    return {};
}

// ---------------------------------------------------------------------------------------------

SwitchedRadioStation::SwitchedRadioStation(const StationConfig& config, ModeSwitch& modeSwitch,
                                           signal::SerialModeDevices& serial, ProcessRunner& runner)
    : m_config(config), m_modeSwitch(modeSwitch), m_serial(serial), m_runner(runner)
{
}

signal::SerialPort& SwitchedRadioStation::mainPort()
{
    return m_serial.devices().mainPort();
}

signal::SerialWaiter& SwitchedRadioStation::waiter()
{
    return m_serial.devices().waiter();
}

bool SwitchedRadioStation::stopSerialReader()
{
    // Reports whether the reader ran before it was stopped, so viaSerialPort restarts it only in
    // that case.
    const bool ran = m_serial.readerRunning();
    m_serial.stopSerialReader();
    return ran;
}

void SwitchedRadioStation::startSerialReader()
{
    // Restarts the reader with the configuration's serial thread priority.
    m_serial.startSerialReader(m_config.serialThreadPriority());
}

void SwitchedRadioStation::setOperatingMode(int m)
{
    m_modeSwitch.setOperatingMode(m);
}

bool SwitchedRadioStation::ptc2SingleCommand(std::string_view text)
{
    return m_serial.devices().ptc2SingleCommand(text);
}

bool SwitchedRadioStation::runAndWait(const std::string& commandLine, const std::filesystem::path& folder)
{
    return m_runner.run(commandLine, folder, false);
}

} // namespace tellur::station
