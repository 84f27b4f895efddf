// Offsets of the FAX picture window's zoom and of the transmit level in the station
// configuration. The transmit level (the TX volume slider, 0..65535) lives in spare bytes of the
// record; a record that has 0 there (written before it existed) means the default level.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tellur::cfg {
inline constexpr std::size_t kFaxPictureZoom = 9050, kTxVolume = 3312;
inline constexpr std::int32_t kTxVolumeDefault = 16000;
} // namespace tellur::cfg
