/*
 * Writes 16-bit mono WAV samples at kSoundcardRate into a temporary file beside the target, and
 * the target is only touched when commit() closes that file and replaceWithTempFile puts it in
 * place. A sink destroyed without a successful commit removes its temporary file instead.
 */
#include "signal/wave_file_sink.h"

#include "core/durable_file.h"
#include "signal/demodulators.h"

#include <sndfile.h>

#include <system_error>

namespace tellur::signal {

std::unique_ptr<WaveFileSink> WaveFileSink::create(const std::filesystem::path& target, std::string& error)
{
    if (!replaceableByRename(target)) {
        error = "cannot write " + target.string() + ": not a regular file";
        return nullptr;
    }
    std::unique_ptr<WaveFileSink> sink(new WaveFileSink);
    sink->m_target = target;
    sink->m_tmp = uniqueTempPath(target);
    SF_INFO info{};
    info.samplerate = kSoundcardRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Opened at the temporary path, so a failed or abandoned recording never alters the target.
    sink->m_file = sf_open(sink->m_tmp.c_str(), SFM_WRITE, &info);
    if (!sink->m_file) {
        error = "cannot write " + target.string() + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    return sink;
}

WaveFileSink::~WaveFileSink()
{
    if (m_file)
        sf_close(m_file);
    if (!m_committed) {
        std::error_code ec;
        std::filesystem::remove(m_tmp, ec);
    }
}

void WaveFileSink::writeBlock(std::span<const std::int16_t> samples, int)
{
    const auto n = sf_write_short(m_file, samples.data(), static_cast<sf_count_t>(samples.size()));
    if (n != static_cast<sf_count_t>(samples.size()))
        throw ToneOutputError("cannot write " + m_target.string() + ": disk full?");
    m_samples += n;
}

bool WaveFileSink::commit(std::string& error)
{
    const bool closed = sf_close(m_file) == 0;
    // Cleared at once so the destructor never closes the handle a second time, even when closing
    // failed.
    m_file = nullptr;
    if (!closed || !replaceWithTempFile(m_tmp, m_target)) {
        error = "cannot write " + m_target.string();
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace tellur::signal
