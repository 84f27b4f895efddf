/*
 * Records and plays 16-bit mono sound at 11025 S/s through Qt Multimedia, each session on its own
 * AudioThread whose event loop owns the Qt source or sink. AudioCapture picks a device by
 * description or id, starts a QAudioSource there and cuts what readyRead delivers into 512-sample
 * blocks for the consumer; when Qt cannot open the device it records through a PulseCapture on the
 * sound server instead. AudioPlayback queues the chunks given to write() in an AudioOutQueue
 * shared under a mutex with a 10 ms timer on the audio thread. The timer feeds the sink and
 * reports each chunk's header once the sink's buffer has drained past its end. Every start or open
 * first ends the previous session.
 */
#include "platform/audio_devices.h"

#include "platform/pulse_capture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace tellur::platform {

void endProcess(int code)
{
    // _Exit runs no exit handlers and no static destructors and does not flush stdio itself, so
    // all C output streams are flushed here first.
    std::fflush(nullptr);
    std::_Exit(code);
}

// A thread with its own event loop and a context object living in it; the Qt audio objects are
// created, used and destroyed there.
class AudioThread {
public:
    AudioThread()
    {
        m_thread.setObjectName("audio");
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        // The context is deleted as the thread finishes, so it and the Qt objects parented to it
        // go on the audio thread, not on the caller's.
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start(QThread::TimeCriticalPriority);
    }
    ~AudioThread()
    {
        // The destructor blocks until the event loop has ended.
        m_thread.quit();
        m_thread.wait();
    }
    // Runs fn on the audio thread and waits for it.
    void run(const std::function<void()>& fn)
    {
        // The caller waits until fn has run, which is what lets callers capture their locals by
        // reference. Calling this from the audio thread itself would deadlock.
        QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection);
    }
    QObject* context() const { return m_context; }

    // State of the audio object; only touched on the audio thread.
    QAudioSource* source = nullptr;
    QAudioSink* sink = nullptr;
    QIODevice* io = nullptr;
    QTimer* timer = nullptr;

private:
    QThread m_thread;
    QObject* m_context;
};

namespace {

// Used for both capture and playback: 2 bytes per sample, so one 512-sample block is 1024 bytes,
// about 46 ms.
QAudioFormat captureFormat()
{
    QAudioFormat f;
    f.setSampleRate(11025);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// Qt's audio buffers: at least 2048 bytes (smaller ones stall on PulseAudio).
constexpr qsizetype kQtBufferBytes = 8192;

// An empty result means no error, and callers test for exactly that.
std::string errorText(QAudio::Error e)
{
    switch (e) {
    case QAudio::NoError:
        return {};
    case QAudio::OpenError:
        return "The device could not be opened.";
    case QAudio::IOError:
        return "An error occurred reading from or writing to the device.";
    case QAudio::UnderrunError:
        return "Audio data is not being fed to the device at a fast enough rate.";
    case QAudio::FatalError:
        return "The device is not usable.";
    }
    return "Unknown audio error.";
}

QAudioDevice findDevice(const QList<QAudioDevice>& list, const QAudioDevice& fallback, const std::string& name)
{
    // An unmatched name yields a null device, which the callers report as a failure.
    if (name.empty() || name == kAutoAudioDevice)
        return fallback;
    const QString wanted = QString::fromStdString(name);
    for (const auto& d : list)
        if (d.description() == wanted || QString::fromUtf8(d.id()) == wanted)
            return d;
    return {};
}

std::vector<std::string> names(const QList<QAudioDevice>& list)
{
    std::vector<std::string> out;
    for (const auto& d : list)
        out.push_back(d.description().toStdString());
    return out;
}

// Capture straight on the PulseAudio server; null when none answers.
std::unique_ptr<PulseCapture> openDirect(const std::string& source, const AudioCapture::BlockConsumer& consumer)
{
    auto direct = std::make_unique<PulseCapture>();
    std::string error;
    // When start fails, the object is destroyed at once and its error text is dropped.
    return direct->start(source, consumer, error) ? std::move(direct) : nullptr;
}

void logStep(EventLog& log, const char* step, const std::string& text)
{
    // The same line goes to both log channels, e.g. "+++RXPlayer.Open, WaveinOpen: The device
    // could not be opened.".
    std::string line = std::string("+++") + step + ": " + text;
    log.forcedAction(line);
    log.error(line);
}

} // namespace

std::vector<std::string> audioInputNames()
{
    return names(QMediaDevices::audioInputs());
}

std::vector<std::string> audioOutputNames()
{
    return names(QMediaDevices::audioOutputs());
}

// ---------------------------------------------------------------------------------------------

AudioCapture::AudioCapture(EventLog& log) : m_log(log) {}

AudioCapture::~AudioCapture()
{
    stop();
}

bool AudioCapture::start(const std::string& deviceName, BlockConsumer consumer)
{
    // Stopping first makes a second start replace the running capture instead of adding one.
    stop();
    m_deviceName = deviceName;
    m_consumer = std::move(consumer);
    QAudioDevice dev = findDevice(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), deviceName);
    if (dev.isNull()) {
        logStep(m_log, "RXPlayer.Open, WaveinOpen", "no audio input device \"" + deviceName + "\"");
        return false;
    }
    // "Auto" follows the server's default, also after a restart.
    m_sourceId = deviceName.empty() || deviceName == kAutoAudioDevice ? std::string() : dev.id().toStdString();
    std::string error;
    // After its sound server restarted Qt cannot open it any more, the server itself can.
    if (startQt(dev, error) || (m_direct = openDirect(m_sourceId, m_consumer)))
        return true;
    logStep(m_log, "RXPlayer.Open, WaveinOpen", error);
    return false;
}

bool AudioCapture::reopen()
{
    stop();
    // Without a consumer, start() never ran, so there is nothing to reopen.
    if (!m_consumer)
        return false;
    if ((m_direct = openDirect(m_sourceId, m_consumer)))
        return true;
    std::string error;
    const QAudioDevice dev = findDevice(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), m_deviceName);
    // The error text is dropped here; reopen() stays silent while it keeps failing.
    return !dev.isNull() && startQt(dev, error);
}

bool AudioCapture::startQt(const QAudioDevice& dev, std::string& error)
{
    auto thread = std::make_unique<AudioThread>();
    AudioThread* t = thread.get();
    // The copy keeps the readyRead handler independent of a later change to m_consumer.
    const BlockConsumer consumer = m_consumer;
    t->run([&] {
        t->source = new QAudioSource(dev, captureFormat(), t->context());
        t->source->setBufferSize(kQtBufferBytes);
        t->io = t->source->start();
        if (!t->io || t->source->error() != QAudio::NoError) {
            error = errorText(t->source->error());
            if (error.empty())
                error = "The device could not be opened.";
            return;
        }
        // Whole 512-sample blocks go to the consumer; a partial block waits for the rest.
        auto pending = std::make_shared<std::vector<std::int16_t>>();
        QObject::connect(t->io, &QIODevice::readyRead, t->context(), [t, pending, consumer] {
            QByteArray bytes = t->io->readAll();
            const auto* s = reinterpret_cast<const std::int16_t*>(bytes.constData());
            pending->insert(pending->end(), s, s + bytes.size() / 2);
            std::size_t used = 0;
            while (pending->size() - used >= kBlockSamples) {
                consumer(std::span<const std::int16_t>(pending->data() + used, kBlockSamples));
                used += kBlockSamples;
            }
            pending->erase(pending->begin(), pending->begin() + static_cast<std::ptrdiff_t>(used));
        });
    });
    // On failure the source is deleted on its own thread, and the AudioThread is destroyed on
    // return, ending its loop.
    if (!error.empty()) {
        t->run([t] {
            delete t->source;
            t->source = nullptr;
        });
        return false;
    }
    m_thread = std::move(thread);
    return true;
}

void AudioCapture::stop()
{
    // Only one of the two paths is active, since start() and reopen() stop before they open again.
    m_direct.reset();
    if (!m_thread)
        return;
    AudioThread* t = m_thread.get();
    std::string error;
    t->run([&] {
        t->source->stop();
        // An underrun while stopping is not reported as an error.
        error = errorText(t->source->error() == QAudio::UnderrunError ? QAudio::NoError : t->source->error());
        delete t->source; // disconnects readyRead: no consumer call after this
        t->source = nullptr;
        t->io = nullptr;
    });
    if (!error.empty())
        logStep(m_log, "RXPlayer.Close, WaveinReset", error);
    // Ending the thread also deletes the context.
    m_thread.reset();
}

// ---------------------------------------------------------------------------------------------

// Shared between the controlling thread (write, reset) and the audio thread (feed).
struct AudioOutQueue {
    struct Chunk {
        int header;
        QByteArray bytes;
        qsizetype written = 0;
        std::int64_t endOffset = 0; // cumulative bytes through this chunk
    };
    std::mutex mutex;
    std::deque<Chunk> waiting;  // not yet (fully) handed to the sink
    std::deque<Chunk> inDevice; // handed over, not yet reported played
    std::int64_t totalQueued = 0;
    std::int64_t totalWritten = 0;
};

AudioPlayback::AudioPlayback(std::string deviceName) : m_deviceName(std::move(deviceName)) {}

AudioPlayback::~AudioPlayback()
{
    close();
}

std::string AudioPlayback::open()
{
    close();
    QAudioDevice dev = findDevice(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(), m_deviceName);
    if (dev.isNull())
        return "no audio output device \"" + m_deviceName + "\"";
    auto thread = std::make_unique<AudioThread>();
    AudioThread* t = thread.get();
    auto state = std::make_shared<AudioOutQueue>();
    m_queue = state;
    std::string error;
    // The handler and volume are copied for this session, so setPlayedHandler() after open() has
    // no effect until the next open().
    auto played = m_played;
    const double volume = m_volume;
    t->run([&] {
        t->sink = new QAudioSink(dev, captureFormat(), t->context());
        t->sink->setBufferSize(kQtBufferBytes);
        t->sink->setVolume(volume);
        t->io = t->sink->start();
        if (!t->io || t->sink->error() != QAudio::NoError) {
            error = errorText(t->sink->error());
            if (error.empty())
                error = "The device could not be opened.";
            return;
        }
        t->timer = new QTimer(t->context());
        // 10 ms is about 110 samples, 220 bytes, at this rate.
        t->timer->setInterval(10);
        QObject::connect(t->timer, &QTimer::timeout, t->context(), [t, state, played] {
            std::vector<int> done;
            {
                std::lock_guard lock(state->mutex);
                qsizetype room = t->sink->bytesFree();
                // A partial write leaves the chunk at the front with written advanced, and the
                // next tick continues from there.
                while (room > 0 && !state->waiting.empty()) {
                    AudioOutQueue::Chunk& c = state->waiting.front();
                    qint64 n = t->io->write(c.bytes.constData() + c.written,
                                            std::min<qsizetype>(room, c.bytes.size() - c.written));
                    if (n <= 0)
                        break;
                    c.written += n;
                    room -= n;
                    state->totalWritten += n;
                    if (c.written == c.bytes.size()) {
                        state->inDevice.push_back(std::move(c));
                        state->waiting.pop_front();
                    }
                }
                // What is no longer in the sink's buffer has been played.
                std::int64_t inBuffer = t->sink->bufferSize() - t->sink->bytesFree();
                std::int64_t playedBytes = state->totalWritten - std::max<std::int64_t>(inBuffer, 0);
                while (!state->inDevice.empty() && state->inDevice.front().endOffset <= playedBytes) {
                    done.push_back(state->inDevice.front().header);
                    state->inDevice.pop_front();
                }
            }
            // The handlers run after the lock is released, so a handler that calls write() does
            // not block on the mutex.
            if (played)
                for (int h : done)
                    played(h);
        });
        t->timer->start();
    });
    if (!error.empty()) {
        t->run([t] {
            delete t->sink;
            t->sink = nullptr;
        });
        // Dropping the queue makes later write() calls report that the device is not open.
        m_queue.reset();
        return error;
    }
    m_thread = std::move(thread);
    return {};
}

void AudioPlayback::setVolume(double volume)
{
    // The value is stored even while closed, and open() applies it.
    m_volume = std::clamp(volume, 0.0, 1.0);
    if (!m_thread)
        return;
    AudioThread* t = m_thread.get();
    const double v = m_volume;
    t->run([t, v] {
        if (t->sink)
            t->sink->setVolume(v);
    });
}

std::string AudioPlayback::write(int header, std::span<const std::int16_t> samples)
{
    auto q = m_queue;
    if (!q)
        return "The device is not open.";
    std::lock_guard lock(q->mutex);
    AudioOutQueue::Chunk c;
    c.header = header;
    // The samples are copied; the caller's buffer may be reused at once.
    c.bytes = QByteArray(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 2));
    q->totalQueued += c.bytes.size();
    // Example: chunks of 1024 and 512 bytes get endOffset 1024 and 1536.
    c.endOffset = q->totalQueued;
    q->waiting.push_back(std::move(c));
    return {};
}

std::string AudioPlayback::reset()
{
    if (!m_thread)
        return {};
    {
        // Discarded chunks are never reported played.
        std::lock_guard lock(m_queue->mutex);
        m_queue->waiting.clear();
        m_queue->inDevice.clear();
    }
    AudioThread* t = m_thread.get();
    t->run([t] { t->sink->reset(); });
    return {};
}

std::string AudioPlayback::close()
{
    if (!m_thread)
        return {};
    AudioThread* t = m_thread.get();
    std::string error;
    t->run([&] {
        // The timer stops first, so no tick touches the sink while it is being deleted.
        t->timer->stop();
        t->sink->stop();
        QAudio::Error e = t->sink->error();
        error = errorText(e == QAudio::UnderrunError ? QAudio::NoError : e);
        delete t->sink;
        t->sink = nullptr;
        t->io = nullptr;
    });
    m_thread.reset();
    m_queue.reset();
    return error;
}

} // namespace tellur::platform
