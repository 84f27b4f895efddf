/*
 * Ties the station's two level sliders to a TMixer that is built on demand from the configuration.
 * Receive-slider moves go through receiveMoved, which stores them in an attached configuration
 * field and, outside transmission, sends them to the mixer. The transmit slider reaches the mixer
 * only between beginTransmit and endTransmit. create replaces any mixer already held, and
 * recordingLines opens the device itself only while no mixer is held.
 */
#include "ui/station_mixer.h"

#include "ui/station_context.h"

#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace tellur::ui {

StationMixer::StationMixer(StationContext& station, std::shared_ptr<signal::MixerDevice> device, QSlider* receive,
                           QSlider* transmit, QObject* parent)
    : QObject(parent), m_station(station), m_device(std::move(device)), m_receive(receive), m_transmit(transmit)
{
    connect(m_receive, &QSlider::valueChanged, this, &StationMixer::receiveMoved);
    // Transmit moves made outside transmission are not sent; beginTransmit reads the slider's
    // value at that point instead.
    connect(m_transmit, &QSlider::valueChanged, this, [this](int v) {
        if (m_mixer && m_transmitting)
            m_mixer->setTransmitLevel(v);
    });
}

StationMixer::~StationMixer()
{
    // The mixer is released here, so the levels it touched are put back before the device pointer
    // goes.
    free();
}

QStringList StationMixer::deviceNames() const
{
    QStringList out;
    for (int i = 0; i < m_device->deviceCount(); ++i)
        out << QString::fromStdString(m_device->deviceName(i));
    return out;
}

QStringList StationMixer::recordingLines(int device) const
{
    QStringList out;
    // An empty list comes back both when a TMixer holds the device and when opening fails; the
    // device is closed again only on the path that opened it.
    if (m_mixer || !m_device->open(device))
        return out;
    for (const auto& l : m_device->recordingLines())
        out << QString::fromStdString(l);
    m_device->close();
    return out;
}

bool StationMixer::create()
{
    // The previous mixer is released first, so its levels are put back before the new one takes
    // the device.
    free();
    const StationConfig& c = m_station.config;
    m_mixer = std::make_unique<signal::TMixer>(*m_device, c.mixerDevice(), c.externalMixerControl());
    if (m_mixer->usable()) {
        m_mixer->setReceiveLevel(m_receive->value());
        return true;
    }
    if (!m_mixer->error().empty()) {
        std::string text = m_mixer->error();
        // Carriage returns in the error become spaces, so the logged entry carries none.
        std::replace(text.begin(), text.end(), '\r', ' ');
        m_station.log->error("+++" + text);
    }
    // Nothing stays held after a failure, so mixer() returns null and usable() false.
    free();
    return false;
}

void StationMixer::free()
{
    m_mixer.reset();
}

void StationMixer::attachVolumeSlider(std::size_t configOffset)
{
    m_offset = configOffset;
    // Stored values outside 0..65535 are clamped, and receiveMoved below writes the clamped value
    // back into the field.
    const int v = std::clamp(m_station.config.i32(configOffset), 0, 65535);
    {
        // Blocking the slider's signals keeps setValue from reaching receiveMoved, and the direct
        // call afterwards runs it exactly once, even when the value is unchanged and no signal
        // would fire.
        QSignalBlocker block(m_receive);
        m_receive->setValue(v);
    }
    receiveMoved(v);
}

void StationMixer::detachVolumeSlider()
{
    m_offset.reset();
}

void StationMixer::receiveMoved(int v)
{
    // The field is updated during transmission too; only the mixer's receive level waits for
    // endTransmit.
    if (m_offset)
        m_station.config.setI32(*m_offset, v);
    if (m_mixer && !m_transmitting)
        m_mixer->setReceiveLevel(v);
}

void StationMixer::beginTransmit()
{
    // The flag is set even without a mixer, so receive-slider moves made meanwhile stay off the
    // receive level.
    m_transmitting = true;
    if (!m_mixer)
        return;
    m_mixer->setReceiveLevel(0);
    m_mixer->setTransmitLevel(m_transmit->value());
}

void StationMixer::endTransmit()
{
    m_transmitting = false;
    // The level is taken from the slider, which holds any receive moves made while transmitting.
    if (m_mixer)
        m_mixer->setReceiveLevel(m_receive->value());
}

} // namespace tellur::ui
