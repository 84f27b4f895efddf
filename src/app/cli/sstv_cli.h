// SSTV pieces shared by the encoder and the unattended schedule run.
#pragma once

#include "app/cli/cli_station.h"
#include "signal/transmit_session.h"
#include "sstv/sstv_transmitter.h"
#include "storage/rgb_picture.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tellur::cli {

// A picture as the SSTV window sends it: fitted to the row's size as the catalog fits it, with
// the configured identification header (drawn when a text renderer can be had).
storage::RgbPicture sstvTransmitPicture(CliStation& station, int row, const storage::RgbPicture& loaded,
                                        const std::string& callSign);

// The picture in the row's timing through the session into an 11025 S/s WAV file (file names it
// in the log); the number of samples, or -1 with a one-line reason.
std::int64_t encodeSstvToWave(signal::TransmitSession& session, std::string_view file, int row,
                              const storage::RgbPicture& picture, const sstv::SstvTxSettings& settings,
                              const std::filesystem::path& out, std::string& error);

} // namespace tellur::cli
