// The transceivers of the station as the command line reaches them: the devices the GUI's
// station would use, from the station folder's port map; nothing runs on them until a tuning
// needs them. Used by "radio set" and by the scheduler of "schedule run".
#pragma once

#include "app/cli/cli_station.h"

#include "core/mode_switch.h"
#include "platform/process_runner.h"
#include "platform/qt_serial_port.h"
#include "signal/serial_mode_devices.h"
#include "signal/serial_port_map.h"
#include "station/frequency_control.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tellur::cli {

struct CliRadio {
    explicit CliRadio(CliStation& s)
        : station(s), port(signal::loadPortMap(s.folder())), pulse(signal::loadPortMap(s.folder()))
    {
        std::string problem;
        signal::loadPortMap(s.folder(), &problem);
        if (!problem.empty())
            std::fprintf(stderr, "tellur32-cli: %s\n", problem.c_str());
    }

    CliStation& station;
    RunFlags flags;
    std::unique_ptr<SampleRing> ring = std::make_unique<SampleRing>();
    platform::QtSerialPort port;
    platform::QtSerialPort pulse;
    signal::SteadySerialClock clock;
    signal::SerialWaiter waiter{clock};
    signal::ScriptedSerialDeviceUi ui; // nobody answers Abort/Retry: abort
    platform::QtProcessRunner processes;
    signal::SerialModeDevices serial{station.config(), flags,         *ring, port,      pulse,
                                     waiter,           station.log(), ui,    &processes};
    ModeSwitch modeSwitch{station.config(), flags, serial, processes, station.log(), station.folder()};
    station::SwitchedRadioStation radio{station.config(), modeSwitch, serial, processes};
    station::FrequencyControl control{station.config(), flags, radio, station.log(), station.folder()};
};

} // namespace tellur::cli
