/*
 * Runs a transmission. Helper functions build log lines and resolve the file of a scheduled entry.
 * TTXThread calls a job repeatedly on its own thread until the job reports no more work.
 * TransmitPath orders the device steps: begin() takes the path and starts the handshake, and run()
 * keys the transmitter and starts the thread. finish() stops the thread, ends the handshake, lets
 * tone output drain, unkeys and returns to the given receive mode.
 */
#include "signal/transmit_path.h"

#include "core/operating_mode.h"
#include "core/station_time_format.h"
#include "signal/serial_reader.h"

#include <chrono>

namespace tellur::signal {

bool callSignUsable(std::string_view callSign)
{
    // More than two characters after trimmed(): "K1" is refused, "DL1" accepted.
    return trimmed(callSign).size() > 2;
}

std::string transmissionBeginLog(std::string_view file, std::string_view modeName)
{
    return "begin transmission of " + std::string(file) + ", Mode: " + std::string(modeName);
}

std::string transmitFileMissingLog(std::string_view file, bool commandLine)
{
    return std::string("+++Error: File to transmit (") + (commandLine ? "command line, " : "") + std::string(file) +
           ") not found.";
}

std::string scheduledTransmitFile(std::string_view entryFile, std::string_view lastSavedPicture)
{
    std::string out;
    // Every '@' becomes the picture name: "fax_@" with "pic.png" gives "fax_pic.png".
    for (char c : entryFile) {
        if (c == '@')
            out += lastSavedPicture;
        else
            out += c;
    }
    return out;
}

TTXThread::TTXThread(Job job, CodeSink& sink, int priorityIndex, std::function<void(bool)> ended)
    : m_job(std::move(job)), m_sink(sink), m_ended(std::move(ended)),
      m_thread([this, priorityIndex](std::stop_token st) { run(st, priorityIndex); })
{
}

TTXThread::~TTXThread()
{
    terminate();
}

void TTXThread::terminate()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void TTXThread::run(std::stop_token stop, int priorityIndex)
{
    applyThreadPriority(priorityIndex);
    bool more = true;
    while (more && !stop.stop_requested()) {
        try {
            more = m_job(m_sink);
        } catch (...) {
            more = false; // a failing round ends the transmission; the window restores reception
        }
        if (more)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // True when a stop request ended the loop while the job still had more, false when the job
    // finished or threw.
    const bool terminated = more;
    m_finished = true;
    // The callback runs on the transmitter thread, after m_finished is set.
    if (m_ended)
        m_ended(terminated);
}

TransmitPath::~TransmitPath()
{
    stopNow();
}

void TransmitPath::stopNow()
{
    // Whatever way the program leaves, the transmitter must not stay keyed.
    terminateThread();
    if (m_keyed)
        m_devices.keying(false);
    m_keyed = false;
}

TransmitPath::Begin TransmitPath::begin(bool switchMode)
{
    if (m_active)
        return Begin::Busy;
    // The path counts as taken even when the interface is NotReady, so finish() must still follow.
    m_active = true;
    if (switchMode)
        enterTransmitMode();
    return m_devices.transmission(true, false) ? Begin::Ready : Begin::NotReady;
}

void TransmitPath::enterTransmitMode()
{
    m_devices.setOperatingMode(ModeTransmit);
}

bool TransmitPath::run(TTXThread::Job job, int priorityIndex, std::function<void(bool)> ended)
{
    CodeSink* sink = m_devices.codeSink();
    if (!m_active || !sink || m_thread)
        return false;
    // Keyed before the thread starts, so the first codes already go out with PTT on.
    m_devices.keying(true);
    m_keyed = true;
    m_thread = std::make_unique<TTXThread>(std::move(job), *sink, priorityIndex, std::move(ended));
    return true;
}

void TransmitPath::terminateThread()
{
    if (m_thread)
        m_thread->terminate();
}

void TransmitPath::finish(int receiveMode, bool aborted, const std::function<bool()>& waitStep)
{
    if (!m_active)
        return;
    // The thread is joined before the end handshake, so no sink write can follow it.
    terminateThread();
    m_thread.reset();
    m_devices.transmission(false, aborted);
    if (m_devices.soundcardInterface()) {
        m_devices.finishToneOutput(aborted);
        // Waits only without an abort and while waitStep returns true; a null waitStep does not
        // wait.
        if (!aborted)
            while (m_devices.queuedMs() > 0 && waitStep && waitStep()) {}
    }
    // Keying off only once the last sound has left, so the far end hears the stop tone.
    m_devices.keying(false);
    m_keyed = false;
    m_devices.setOperatingMode(receiveMode);
    m_active = false;
}

} // namespace tellur::signal
