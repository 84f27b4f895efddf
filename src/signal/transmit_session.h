// TransmitSession: one FAX or SSTV transmission as every driver sends it. It writes the begin and
// end log lines, sets operating mode 6 with the begin handshake (and gives up cleanly, logged,
// when the interface is not ready), keys and runs the transmitter thread, waits for the soundcard
// to play out (bounded, so a device that stops reporting cannot hang the station), and brings the
// receive mode back. Into a wave file (`encode`, `schedule run --tx-file`) the same lines frame
// the same codes. The FAX-RX and SSTV-RX windows (and through them the repeater and the date
// scheduler), `encode` and `schedule run` drive it and add only the display and the code stream.
//
// Threads: the driver's thread (the GUI thread for a window). The job runs on the path's
// transmitter thread between run() and its end.
#pragma once

#include "core/event_log.h"
#include "signal/tone_generator.h"
#include "signal/transmit_path.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tellur::signal {

// How long the play-out wait goes on beyond what the soundcard still holds.
inline constexpr int kPlayOutSlackMs = 10000;

// The file a scheduled transmit event sends ("@" is the picture saved last); empty, and logged,
// when there is no such file, which ends the event at once.
std::string eventTransmitFile(std::string_view entryFile, std::string_view lastSavedPicture, EventLog& log);

class TransmitSession {
public:
    TransmitSession(TransmitPath& path, EventLog& log) : m_path(&path), m_log(log) {}
    // Only into wave files: no path to the air.
    explicit TransmitSession(EventLog& log) : m_log(log) {}

    // The calls on the air need the path (asserted).

    // The begin line (none for Morse and tone bursts, which have no mode name), then operating
    // mode 6 (switchMode false: the caller enters it later, as a transmission after reception
    // does) and the begin handshake. False when the interface is
    // not ready: the path is back in receiveMode and the failure logged; the caller tells the user.
    bool begin(std::string_view file, std::string_view modeName, int receiveMode, bool switchMode = true);
    void enterTransmitMode() { m_path->enterTransmitMode(); }
    // Keys the transmitter and starts the job; false, handled as begin's failure, when nothing
    // could start.
    bool run(TTXThread::Job job, int priorityIndex, std::function<void(bool terminated)> ended);
    // The end of a begun transmission: the play-out wait unless aborted (serve keeps the driver
    // alive meanwhile), keying off, receiveMode; "end picture transmission" when the picture went
    // out whole. Nothing happens to the path when begin or run already gave up.
    void end(int receiveMode, bool aborted, bool sent, const std::function<void()>& serve);

    // A driver without an event loop: begin, run, serve until the thread ends, end. The job is
    // made for the code sink, which exists once the path has begun. Returns whether it was sent.
    bool transmit(std::string_view file, std::string_view modeName, int receiveMode,
                  const std::function<TTXThread::Job(CodeSink&)>& makeJob, int priorityIndex,
                  const std::function<void()>& serve);

    // Into a wave file instead of the air: the same lines around the codes writeCodes hands the
    // tone generator. The samples written, or -1 with the reason (the file is left untouched).
    std::int64_t transmitToFile(std::string_view file, std::string_view modeName, const std::filesystem::path& out,
                                const std::function<void(ToneGenerator&)>& writeCodes, std::string& error);

private:
    void giveUp(int receiveMode);

    TransmitPath* m_path = nullptr;
    EventLog& m_log;
    int m_receiveMode = 0;
};

} // namespace tellur::signal
