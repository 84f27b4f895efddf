// FAX pieces shared by the decode/encode commands and the demonstration.
#pragma once

#include "app/cli/audio_input.h"
#include "app/cli/cli.h"
#include "app/cli/cli_station.h"
#include "fax/fax_receiver.h"
#include "fax/fax_transmitter.h"
#include "signal/transmit_session.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tellur::cli {

// --fax-mode NAME|ROW (selectable rows only); empty: the configuration's current row.
std::size_t faxModeRowFromOption(const StationConfig& config, const std::string& option);
fax::FaxTransmitSettings faxTransmitSettings(const StationConfig& config, std::size_t row);

struct FaxDecodeResult {
    int pictures = 0;
    std::filesystem::path lastSaved;
    std::int64_t samples = 0;
    DriveResult drive;
};
// Runs the FAX station over the input; pictures go below pictureFolder (one folder per mode).
// Station time starts at clockStartMs (station-zone milliseconds since 1970), else now.
// enhanced: --enhanced / --specified; unset: the configuration's "Enhanced reception".
FaxDecodeResult decodeFax(CliStation& station, const CommonOptions& opts, AudioInput& input, std::size_t row,
                          bool startNow, const std::filesystem::path& pictureFolder, bool realtime,
                          std::optional<std::int64_t> clockStartMs = std::nullopt,
                          std::optional<bool> enhanced = std::nullopt);

// Transmits the picture (named file in the log) through the session into a WAV file at 11025 S/s,
// streamed (memory flat whatever its height), replacing out only once complete. The number of
// samples, or -1 with a one-line reason.
std::int64_t encodeFaxToWave(signal::TransmitSession& session, std::string_view file,
                             const fax::FaxTransmitSettings& settings, const storage::TDI8Bitmap& picture,
                             TextMaskRenderer* text, const std::filesystem::path& out, std::string& error);

} // namespace tellur::cli
