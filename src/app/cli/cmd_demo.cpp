// tellur32-cli demo: the headless demonstration. A weather-chart-like test picture is transmitted
// as HF FAX audio into a WAV file, and that file is received back through the soundcard
// demodulator and the FAX receiver, exactly as `encode fax` and `decode fax` would do it.
#include "app/cli/cli.h"
#include "app/cli/cli_station.h"
#include "app/cli/fax_cli.h"

#include "platform/qt_text_mask.h"
#include "settings/fax_mode_table.h"
#include "signal/transmit_path.h"
#include "storage/picture_files.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace tellur::cli {
namespace {

// Isobars around a low, a grid of meridians and parallels, a title box and a grey wedge.
storage::TDI8Bitmap demoChart(TextMaskRenderer* text)
{
    // The chart is 1720 x 240 pixels of 8-bit grey; 255 is white.
    constexpr int w = 1720, h = 240;
    storage::TDI8Bitmap pic(w, h);
    std::vector<std::uint8_t> row(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = 255;
            // The grid lines are one pixel wide, every 120 columns and every 60 rows, starting at
            // 0.
            if (x % 120 == 0 || y % 60 == 0)
                v = 0;
            // dy is doubled, so the isobars are ellipses twice as wide as they are tall, centred
            // at (1100, 130). A pixel is black where the scaled distance falls within 3 of a
            // multiple of 70.
            const double dx = x - 1100.0, dy = (y - 130.0) * 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (std::fmod(r, 70.0) < 3.0)
                v = 0;
            // The bottom 40 rows (y 200 to 239) are overwritten by a left-to-right wedge:
            // x*255/1720 gives 0 at x = 0 and 254 at x = 1719.
            if (y >= 200)
                v = static_cast<std::uint8_t>(x * 255 / w);
            row[static_cast<std::size_t>(x)] = v;
        }
        pic.storeRow(y, row);
    }
    // Without a GUI application there is no text renderer, and the chart is made without its
    // title.
    if (text) {
        const auto title =
            text->render(" TELLUR32 FAX DEMO  - LOW 985 HPA - ", FontSpec{.family = "Arial", .pointSize = 32});
        // The title is drawn with its top left at (40, 20) and clipped to the picture; mask values
        // of 128 or more become black.
        for (int y = 0; y < title.height && y + 20 < h; ++y)
            for (int x = 0; x < title.width && x + 40 < w; ++x)
                pic.setPixel(x + 40, y + 20, title.at(x, y) >= 128 ? 0 : 255);
    }
    return pic;
}

int demoCommand(std::vector<std::string>& args, CommonOptions& opts)
{
    std::string out;
    takeOption(args, "--out", out);
    if (!args.empty()) {
        std::fprintf(stderr, "Usage: tellur32-cli demo [--out DIR]\n");
        return kExitUsage;
    }
    CliStation station(opts);
    // A relative --out is made absolute against the current directory.
    const std::filesystem::path folder = out.empty() ? station.folder() / "Demo" : std::filesystem::absolute(out);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    std::unique_ptr<platform::QtTextMaskRenderer> text;
    if (platform::ensureGuiApplication())
        text = std::make_unique<platform::QtTextMaskRenderer>();
    const auto chart = demoChart(text.get());
    const auto chartFile = folder / "tellur32-demo-chart.png";
    // The copy that is saved as PNG is marked fully written; the chart handed to the transmitter
    // is the original.
    storage::TDI8Bitmap copy = chart;
    copy.markAllWritten();
    copy.save(chartFile);

    // The last row named exactly "HF-Fax" is chosen; if no row has that name, row 0 is used.
    std::size_t row = 0;
    for (std::size_t r = 0; r < fax::kFaxModeRows; ++r)
        if (fax::readFaxModeRow(station.config(), r).name == std::string_view("HF-Fax"))
            row = r;
    auto settings = faxTransmitSettings(station.config(), row);
    // The demo also works for a station that has no usable call sign yet.
    if (!signal::callSignUsable(settings.callSign))
        settings.callSign = "DEMO";
    std::fprintf(stderr, "Tellur32 demonstration: sending a test chart in FAX mode \"%s\" (%d LPM)...\n",
                 settings.mode.name.str().c_str(), settings.lpm);
    const auto audioFile = folder / "tellur32-demo-fax.wav";
    std::string error;
    // The transmission's events go to a null log, so the station's log is not touched.
    NullEventLog quiet; // a demonstration, not a transmission of the station
    signal::TransmitSession session(quiet);
    const std::int64_t samples =
        encodeFaxToWave(session, audioFile.string(), settings, chart, text.get(), audioFile, error);
    // A negative count means failure, with the reason in error.
    if (samples < 0) {
        std::fprintf(stderr, "tellur32-cli demo: %s\n", error.c_str());
        return kExitFailed;
    }
    // The duration assumes 11025 samples per second; for example, 441000 samples print as 40 s.
    std::fprintf(stderr, "FAX audio (%.0f s at 11025 samples/s): %s\n", double(samples) / 11025.0, audioFile.c_str());
    std::fprintf(stderr, "receiving it through the FM FAX demodulator and the FAX receiver...\n");

    AudioInputOptions in;
    in.source = audioFile.string();
    auto input = AudioInput::open(in, error);
    if (!input) {
        std::fprintf(stderr, "tellur32-cli demo: %s\n", error.c_str());
        return kExitFailed;
    }
    // With startNow false, the receiver has to find the picture's start in the audio by itself;
    // realtime false runs through the file as fast as it can.
    const auto result =
        decodeFax(station, opts, *input, row, false, station.folderPath(StationFolder::FaxLastReceived), false);
    // Zero saved pictures means the round trip failed.
    if (result.pictures == 0) {
        std::fprintf(stderr, "tellur32-cli demo: the picture was not received\n");
        return kExitFailed;
    }
    std::printf("test chart:        %s\n", chartFile.c_str());
    std::printf("FAX audio:         %s\n", audioFile.c_str());
    std::printf("received picture:  %s\n", result.lastSaved.c_str());
    return kExitOk;
}

const CliCommand kDemo("demo", "headless demonstration: a test chart sent as FAX audio and received back",
                       "Usage: tellur32-cli demo [--out DIR]\n\n"
                       "Draws a weather-chart-like test picture, transmits it in the HF-Fax mode into a WAV\n"
                       "file (in DIR, default <station folder>/Demo), receives that file back through the\n"
                       "FM FAX demodulator and the FAX receiver, and prints where the received picture was\n"
                       "saved.\n",
                       demoCommand);

} // namespace
} // namespace tellur::cli
