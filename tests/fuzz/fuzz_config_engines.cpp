// A loaded configuration record, repaired as every load repairs it, into each engine object that
// reads the record: the mode tables, the FAX, SSTV and text stations with their receivers, the
// operating-type list and mode switch, the serial settings, frequency control and the scheduler
// names. Bytes beyond the record are ring items for the receivers. Folder fields are put back to
// the standard relative ones below a private station folder: they have a target of their own,
// and the stations may write pictures there.
#include "core/demodulator_table.h"
#include "core/event_log.h"
#include "core/interface_settings.h"
#include "core/mode_switch.h"
#include "core/sample_ring.h"
#include "core/station_config.h"
#include "core/station_time.h"
#include "core/transmission_type.h"
#include "fax/fax_station.h"
#include "fuzz_scratch.h"
#include "settings/config_fields.h"
#include "settings/fax_mode_table.h"
#include "settings/rtty_mode_table.h"
#include "signal/serial_devices.h"
#include "signal/serial_fakes.h"
#include "sstv/sstv_receiver.h"
#include "sstv/sstv_station.h"
#include "station/frequency_control.h"
#include "station/schedule_names.h"
#include "text/text_receiver.h"
#include "text/text_station.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace fs = std::filesystem;
using namespace tellur;

namespace {

struct Devices final : ModeSwitchDevices {
    bool open = false;
    void stopSerialReader() override {}
    void startSerialReader(int) override {}
    bool serialPortOpen() const override { return open; }
    void closeSerialPort() override { open = false; }
    bool reopenSerialPort(int number, std::optional<int>) override { return open = number > 0; }
    bool testSerialPort(int number) override { return number > 0; }
    void selectDemodulator(std::string_view name) override
    {
        if (!name.empty() && !findDemod(name))
            __builtin_trap();
    }
    bool mixerAvailable() const override { return true; }
    int mixerRecordingLines() const override { return 3; }
    void selectMixerLine(int) override {}
    bool ptc2Release() override { return true; }
    bool ptc2Initialise(std::string_view) override { return true; }
    bool hariFaxInitialise(std::string_view) override { return true; }
    bool easyDspDownload(const fs::path&, bool) override { return true; }
};

struct Runner final : ProcessRunner {
    bool run(const std::string&, const fs::path&, bool) override { return true; }
    void terminate() override {}
    bool running() const override { return false; }
};

struct Host final : TransmissionTypeHost {
    void setModeControlsEnabled(bool) override {}
    void checkModeMenuItem(int) override {}
    void setChildPanelCaption(std::string_view) override {}
    void closeReceiveWindow() override {}
    void openReceiveWindow(ReceiveWindowKind) override {}
    void waitUntil(const std::function<bool()>&) override {}
    void showMessage(std::string_view) override {}
};

struct Radio final : station::RadioStation {
    signal::testing::ManualClock clock;
    signal::testing::FakeSerialPort port;
    signal::SerialWaiter serialWaiter{clock};
    signal::SerialPort& mainPort() override { return port; }
    signal::SerialWaiter& waiter() override { return serialWaiter; }
    bool stopSerialReader() override { return false; }
    void startSerialReader() override {}
    void setOperatingMode(int) override {}
    bool ptc2SingleCommand(std::string_view) override { return true; }
    bool runAndWait(const std::string&, const fs::path&) override { return true; }
};

struct FaxSink final : fax::FaxStationSink {};

const fs::path& stationFolder()
{
    static const fs::path f = fuzz::scratchFolder("config");
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int inputs = 0;
    if (++inputs % 512 == 1) { // pictures written by the stations do not pile up
        std::error_code ec;
        fs::remove_all(stationFolder(), ec);
        fs::create_directories(stationFolder(), ec);
    }
    StationConfig c;
    const std::size_t recordBytes = std::min(size, StationConfig::kSize);
    std::copy_n(data, recordBytes, c.bytes().begin());
    c.writeHeader();
    (void)resetOutOfRangeFields(c);
    for (int i = 0; i < kFolderCount; ++i)
        c.setFolder(static_cast<StationFolder>(i), "./" + std::string(kFolderNames[std::size_t(i)]) + "/");
    const std::span<const std::uint8_t> items(data + recordBytes, size - recordBytes);
    NullEventLog log;

    // Tables, lists and plain mappings.
    for (std::size_t r = 0; r < fax::kFaxModeRows; ++r)
        (void)fax::readFaxModeRow(c, r).selectable();
    for (std::size_t r = 0; r < text::kRttyModeRows; ++r)
        (void)text::readRttyModeRow(c, r).selectable();
    (void)buildTransmissionTypeList(c);
    (void)station::scheduleNames(c);
    (void)signal::serialSettingsFrom(c);
    (void)shownDataRate(c);
    (void)shownTxRateOffset(c);
    (void)text::storedTextRow(c);
    (void)text::firstFecRow(c);

    // The mode switch for every operating mode, and the operating-type list's changes.
    {
        RunFlags flags;
        Devices devices;
        Runner runner;
        ModeSwitch modes(c, flags, devices, runner, log, stationFolder());
        for (int m = ModeOff; m <= ModeRtty850; ++m)
            modes.setOperatingMode(m);
        Host host;
        TransmissionTypeController types(c, devices, runner, host, stationFolder());
        types.rebuild();
        for (int i = 0; i < static_cast<int>(types.entries().size()); ++i)
            types.switchAndStart(i);
    }

    // Frequency control of the four transceivers (rigctld would go to the network: left out).
    {
        RunFlags flags;
        Radio radio;
        station::FrequencyControl control(c, flags, radio, log, stationFolder());
        for (int n = 1; n <= 4; ++n)
            if (station::radioPortEntry(c, n).type != station::RadioType::Rigctld)
                (void)control.setFrequency(n, "7040.5");
    }

    static auto ring = std::make_unique<SampleRing>();
    static LevelHistogram histogram;
    auto feed = [&](auto&& tick) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            ring->append(items[i]);
            if (i % 1024 == 1023)
                tick();
        }
        tick();
    };

    // The FAX station on the configuration's current row.
    {
        const double rate = c.dataRate() > 0 ? c.dataRate() : 7350.0;
        ring->reset(rate, histogram);
        FixedWallClock clock(1773486000000);
        FaxSink sink;
        fax::FaxStation station(*ring, histogram, c, stationFolder(), clock, log, sink);
        station.setSaveInline(true);
        const auto row = std::min<std::size_t>(fax::currentFaxModeRow(c), fax::kFaxModeRows - 1);
        const fax::FaxModeRecord mode = fax::readFaxModeRow(c, row);
        const fax::FaxInput in{.soundcard = c.interfaceType() == 2,
                               .ptc = c.interfaceType() == 1,
                               .fourteenBit = mode.demodulator >= 1 && mode.demodulator <= 4,
                               .autoLpm = std::nullopt,
                               .synchronizeClock = false,
                               .saveEveryPicture = true,
                               .enhanced = std::nullopt};
        station.selectMode(mode, in);
        if (!items.empty() && (items[0] & 1)) // a picture under way at the end is saved: not every time
            station.startButton();
        feed([&] { station.tick(); });
        station.endOfInput();
    }

    // The SSTV receiver with the station's settings.
    {
        const auto s = sstv::sstvStationSettings(c, stationFolder());
        ring->reset(s.rx.dataRate, histogram);
        sstv::SstvReceiver rx(s.rx, *ring, histogram);
        rx.reset();
        feed([&] { rx.tick(); });
    }

    // The text receiver on the stored row.
    {
        const auto s = text::textStationSettings(c, stationFolder());
        struct Sink final : text::MessageSink {
            void storeMessage(const text::FramedMessage&) override {}
        } sink;
        text::TextReceiver rx(sink, s.sampleRateE4);
        rx.applyMode(text::readRttyModeRow(c, text::storedTextRow(c)));
        std::vector<std::uint16_t> decisions;
        for (std::uint8_t b : items)
            decisions.insert(decisions.end(), 1 + (b & 0x7F), (b & 0x80) ? 255 : 0);
        rx.processItems(decisions, 46000.5);
        (void)rx.consume(46000.5);
    }
    return 0;
}
