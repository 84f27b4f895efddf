// Schedule files (".tim") as any bytes: reading, the editor's two lines per entry, the next-event
// search and the scheduler's checks running events through a host that does nothing. Inputs are
// cut to whole entries unless the first byte asks for the raw bytes (the file's own errors).
#include "core/event_log.h"
#include "core/schedule.h"
#include "core/station_config.h"
#include "fuzz_scratch.h"
#include "station/schedule_names.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace tellur;

namespace {

struct Host final : SchedulerHost {
    int type = 0;
    int transmissionType() const override { return type; }
    void selectTransmissionType(int index) override { type = index; }
    void setModeControlsEnabled(bool) override {}
    void saveConfiguration() override {}
    std::string configurationName() const override { return "tellur32"; }
    bool loadConfiguration(const std::string& name) override { return name.size() % 2 == 0; }
    void applyConfiguration() override {}
    void tune(int, const std::string&) override {}
    void runCommand(const std::string&, const std::string&, const fs::path&) override {}
    std::string latestSavedPicture() const override { return "/tmp/picture.png"; }
    void reboot() override {}
    void setRunningEvent(const std::optional<RunningEvent>&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path folder = tellur::fuzz::scratchFolder("schedules");
    static StationConfig config;
    static const ScheduleNames names = station::scheduleNames(config);
    if (size < 1)
        return 0;
    const bool raw = data[0] & 1;
    ++data;
    --size;
    if (!raw)
        size -= size % sched::kEntrySize;
    const fs::path file = folder / "fuzz.tim";
    fuzz::writeInput(file, data, size);

    ScheduleFile read = readScheduleFile(file);
    double start = 46000.5;
    for (const ScheduleEntry& e : read.entries) {
        const auto lines = scheduleEntryLines(e, names);
        (void)formatScheduleTime(e.nextStart());
        (void)e.runningEvent();
        (void)lines;
    }
    if (!read.entries.empty()) {
        const double d = read.entries[0].dateCode() + read.entries[0].timeOfDay();
        if (std::isfinite(d) && d > 0 && d < sched::kSearchLimit)
            start = d - sched::kMinute;
        int running = -1;
        auto copy = read.entries;
        (void)findNextEvent(copy, start, running);
    }

    NullEventLog log;
    Host host;
    DateScheduler scheduler(config, host, log, folder, folder);
    scheduler.setTypeNames(names.types);
    if (scheduler.load("fuzz")) {
        // Checks across the first entry's start, as the main tick runs them once settled.
        for (int i = 0; i < 40; ++i) {
            scheduler.check(start + i * sched::kMinute / 2);
            if (i == 30 && scheduler.eventRunning())
                scheduler.abortRunningEvent(start + i * sched::kMinute / 2);
        }
        (void)scheduler.save();
    }
    scheduler.stop();
    return 0;
}
