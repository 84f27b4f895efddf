/*
 * Drives one transmission through the transmit path. begin logs the begin line and asks the path
 * for mode 6 and the handshake; run keys the transmitter and starts the job; end waits, within a
 * deadline, for the soundcard to play out and brings the receive mode back. A failed begin or run
 * goes through giveUp, which finishes the path as aborted and logs the start error. transmit
 * chains begin, run, a serve loop and end for drivers without an event loop, and transmitToFile
 * sends the codes through a tone generator into a wave file sink instead of the air.
 */
#include "signal/transmit_session.h"

#include "signal/wave_file_sink.h"

#include <cassert>
#include <chrono>
#include <system_error>

namespace tellur::signal {

std::string eventTransmitFile(std::string_view entryFile, std::string_view lastSavedPicture, EventLog& log)
{
    const std::string file = scheduledTransmitFile(entryFile, lastSavedPicture);
    std::error_code ec;
    // An empty name after the "@" substitution, or a path that is not a regular file, is logged as
    // the scheduler's missing-file line. The error_code overload keeps a filesystem error from
    // throwing, so such a file also counts as missing.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        log.action(transmitFileMissingLog(file, false));
        return {};
    }
    return file;
}

bool TransmitSession::begin(std::string_view file, std::string_view modeName, int receiveMode, bool switchMode)
{
    assert(m_path);
    // Kept so that a later run() failure gives up with the same receive mode.
    m_receiveMode = receiveMode;
    if (!modeName.empty())
        m_log.action(transmissionBeginLog(file, modeName));
    if (m_path->begin(switchMode) == TransmitPath::Begin::Ready)
        return true;
    // The path is finished as aborted, so there is no play-out wait, and the start error is
    // logged.
    giveUp(receiveMode);
    return false;
}

bool TransmitSession::run(TTXThread::Job job, int priorityIndex, std::function<void(bool)> ended)
{
    // An empty job fails the same way as a path that could not start. transmit passes an empty job
    // when there is no code sink.
    if (job && m_path->run(std::move(job), priorityIndex, std::move(ended)))
        return true;
    giveUp(m_receiveMode);
    return false;
}

void TransmitSession::giveUp(int receiveMode)
{
    // Aborted, so the path's finish skips the play-out wait and needs no waitStep.
    m_path->finish(receiveMode, true, {});
    m_log.action(kTransmitStartErrorLog);
}

void TransmitSession::end(int receiveMode, bool aborted, bool sent, const std::function<void()>& serve)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once: what the soundcard holds plus the slack. For example, 2500 ms
    // queued gives 12.5 s, after which waitStep returns false and finish stops waiting.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_path->devices().queuedMs() + kPlayOutSlackMs);
    m_path->finish(receiveMode, aborted, [&] {
        if (serve)
            serve();
        return Clock::now() < deadline;
    });
    if (sent)
        m_log.action("end picture transmission");
}

bool TransmitSession::transmit(std::string_view file, std::string_view modeName, int receiveMode,
                               const std::function<TTXThread::Job(CodeSink&)>& makeJob, int priorityIndex,
                               const std::function<void()>& serve)
{
    if (!begin(file, modeName, receiveMode))
        return false;
    CodeSink* sink = m_path->devices().codeSink();
    // The ended callback does nothing because this driver polls threadRunning instead.
    if (!run(sink ? makeJob(*sink) : TTXThread::Job{}, priorityIndex, [](bool) {}))
        return false;
    while (m_path->threadRunning())
        serve();
    // This call is not aborted and counts as sent, so finish waits for play-out and the end line
    // is logged.
    end(receiveMode, false, true, serve);
    return true;
}

std::int64_t TransmitSession::transmitToFile(std::string_view file, std::string_view modeName,
                                             const std::filesystem::path& out,
                                             const std::function<void(ToneGenerator&)>& writeCodes, std::string& error)
{
    m_log.action(transmissionBeginLog(file, modeName));
    auto sink = WaveFileSink::create(out, error);
    if (!sink)
        return -1;
    ToneGenerator generator(*sink);
    generator.start();
    writeCodes(generator);
    // Flushing pushes the generator's last, partly filled block into the sink before the errors
    // are checked and the file is committed.
    generator.flush();
    if (generator.outputErrors() > 0) {
        error = generator.lastError();
        return -1;
    }
    // Output errors return before the commit.
    if (!sink->commit(error))
        return -1;
    m_log.action("end picture transmission");
    return sink->samples();
}

} // namespace tellur::signal
