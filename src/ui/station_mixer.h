// The station's mixer as the main window holds it: the platform mixer device, the TMixer made
// from the configuration while the soundcard interface is configured, and the two level sliders
// (Volumeregler for reception, TXVolumeregler while transmitting). A receive window attaches the
// receive slider to the configuration field that keeps its mode's level; every move is stored
// there and sent to the mixer.
//
// GUI thread; owned by the main window.
#pragma once

#include "signal/mixer.h"

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>

class QSlider;

namespace tellur::ui {

struct StationContext;

class StationMixer : public QObject {
    Q_OBJECT
public:
    StationMixer(StationContext& station, std::shared_ptr<signal::MixerDevice> device, QSlider* receive,
                 QSlider* transmit, QObject* parent = nullptr);
    ~StationMixer() override;

    int deviceCount() const { return m_device->deviceCount(); }
    QStringList deviceNames() const;
    // The recording lines of a device; only while no TMixer holds the device.
    QStringList recordingLines(int device) const;

    // Makes the TMixer for the configured device; false (and nothing held) when it is not usable,
    // after logging why.
    bool create();
    // Lets go of the mixer: every level it touched is put back.
    void free();
    signal::TMixer* mixer() const { return m_mixer.get(); }
    bool usable() const { return m_mixer && m_mixer->usable(); }

    void attachVolumeSlider(std::size_t configOffset);
    void detachVolumeSlider();
    std::optional<std::size_t> attachedOffset() const { return m_offset; }

    // Transmitting: the receive level goes to 0 and the transmit slider drives the output level;
    // afterwards the receive slider's level comes back.
    void beginTransmit();
    void endTransmit();

private:
    void receiveMoved(int v);

    StationContext& m_station;
    std::shared_ptr<signal::MixerDevice> m_device;
    std::unique_ptr<signal::TMixer> m_mixer;
    QSlider* m_receive;
    QSlider* m_transmit;
    std::optional<std::size_t> m_offset;
    bool m_transmitting = false;
};

} // namespace tellur::ui
