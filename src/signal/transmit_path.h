// The transmit path the FAX and SSTV transmitters share: operating mode 6 and back, the serial
// begin/end handshake, PTT keying through RTS/DTR, the transmitter thread that hands tone codes
// to the soundcard's tone generator or to the serial port, and the wait until the soundcard has
// played everything out.
//
// Threads: TransmitPath belongs to the GUI thread. The job it runs belongs to TTXThread between
// run() and the job's end; the thread reports that end through its callback, from the thread,
// and the owner calls finish() on the GUI thread. Only one transmission runs at a time.
#pragma once

#include "signal/code_sink.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tellur::signal {

inline constexpr const char* kInterfaceNotReadyText = "Interface not ready for transmission, process aborts.";
inline constexpr const char* kTransmitStartErrorLog = "+++ error while initiating transmission";
inline constexpr const char* kMissingCallSignText = "Please enter your Callsign in the configuration window first.";

// Whether a call sign allows a picture or tone to go out: more than 2 characters once trimmed;
// otherwise the user is told kMissingCallSignText.
bool callSignUsable(std::string_view callSign);
// "begin transmission of " + file + ", Mode: " + mode.
std::string transmissionBeginLog(std::string_view file, std::string_view modeName);
// "+++Error: File to transmit (command line, " + file + ") not found." for the command line,
// "+++Error: File to transmit (" + file + ") not found." for the date scheduler.
std::string transmitFileMissingLog(std::string_view file, bool commandLine);
// The date scheduler's file to transmit: every "@" of the entry's name is the picture saved last.
std::string scheduledTransmitFile(std::string_view entryFile, std::string_view lastSavedPicture);

// What a transmission needs of the station's devices. GUI thread, except codeSink()'s result,
// which the transmitter thread writes into.
class TransmitDevices {
public:
    virtual ~TransmitDevices() = default;
    virtual bool soundcardInterface() const = 0;
    // The operating-mode switch (6: transmission), ring writers stopped first.
    virtual bool setOperatingMode(int mode) = 0;
    // Serial begin/end handshake; true, doing nothing, with the soundcard or without a COM port.
    virtual bool transmission(bool begin, bool aborted) = 0;
    // PTT through RTS and DTR of the configured port (soundcard interface only).
    virtual void keying(bool on) = 0;
    // Where the codes go while mode 6 is set up; null when there is nowhere.
    virtual CodeSink* codeSink() = 0;
    // Soundcard: hands the generator's last, partly filled block on, or with abort silences the
    // output at once. Nothing for the serial interfaces.
    virtual void finishToneOutput(bool abort) = 0;
    // Soundcard output written and not yet played, in milliseconds.
    virtual int queuedMs() const = 0;
};

// The transmitter thread: runs one round of a job against the code sink every 2 ms until the job
// reports its end, throws, or the thread is terminated. `ended` is called once, from the thread,
// with whether the thread was terminated before the job had ended.
class TTXThread {
public:
    using Job = std::function<bool(CodeSink&)>; // one round; false once everything is sent

    TTXThread(Job job, CodeSink& sink, int priorityIndex, std::function<void(bool terminated)> ended);
    ~TTXThread();
    TTXThread(const TTXThread&) = delete;
    TTXThread& operator=(const TTXThread&) = delete;

    // Asks the thread to stop and waits for it.
    void terminate();
    bool finished() const { return m_finished.load(); }

private:
    void run(std::stop_token stop, int priorityIndex);

    Job m_job;
    CodeSink& m_sink;
    std::function<void(bool)> m_ended;
    std::atomic<bool> m_finished{false};
    std::jthread m_thread;
};

class TransmitPath {
public:
    enum class Begin { Ready, Busy, NotReady };

    explicit TransmitPath(TransmitDevices& devices) : m_devices(devices) {}
    ~TransmitPath();
    TransmitPath(const TransmitPath&) = delete;
    TransmitPath& operator=(const TransmitPath&) = delete;

    // Operating mode 6 (unless the caller switches later, as a transmission after reception does)
    // and the begin handshake. Busy while another transmission is active. After NotReady the
    // caller shows kInterfaceNotReadyText, calls finish() and logs kTransmitStartErrorLog.
    Begin begin(bool switchMode = true);
    // Operating mode 6, for a caller that began without it.
    void enterTransmitMode();
    // Keys the transmitter and starts the thread; false (nothing started) when there is no code
    // sink. `ended` comes from the thread.
    bool run(TTXThread::Job job, int priorityIndex, std::function<void(bool terminated)> ended);
    // Stops a running thread and waits for it (a window or the program closing).
    void terminateThread();
    // The last resort when the station goes away without a finish(): the thread stops and the
    // transmitter is unkeyed; the interface is left as it is.
    void stopNow();

    // The end of every transmission, also after a failed begin: the end handshake; with the
    // soundcard, unless aborted, the wait until everything has played (waitStep serves the
    // windows meanwhile and returns false to give up); keying off; the receive mode again.
    void finish(int receiveMode, bool aborted, const std::function<bool()>& waitStep);

    // Between begin() and finish().
    bool active() const { return m_active; }
    bool threadRunning() const { return m_thread && !m_thread->finished(); }
    TransmitDevices& devices() { return m_devices; }

private:
    TransmitDevices& m_devices;
    std::unique_ptr<TTXThread> m_thread;
    bool m_active = false;
    bool m_keyed = false;
};

} // namespace tellur::signal
