// A mixer device in memory: a few recording lines with a selection, a master, a wave output and
// monitoring sources, every change counted, so tests see what TMixer touched and what it put back.
#pragma once

#include "signal/mixer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tellur::signal::testing {

// Answers every MixerDevice query from the public fields. A test can set up a device, let the
// mixer code run, and then inspect state, selection, writes and opened.
class FakeMixer final : public MixerDevice {
public:
    std::vector<std::string> devices{"Test card"};
    std::vector<std::string> lines{"Mic", "Line", "CD", "Aux"};
    std::vector<std::string> sources{"Mic", "Line"};
    bool waveOut = true;
    bool failReads = false;
    // Levels by part and index. Only keys present here can be read or written, so any other part
    // answers nullopt and refuses setLevels.
    std::map<std::pair<MixerPart, int>, MixerLevels> state;
    std::vector<bool> selection;
    int writes = 0;  // setLevels and selections
    int opened = -2; // the device opened last; -2 never

    FakeMixer()
    {
        state[{MixerPart::Master, 0}] = {{40000, 41000}, false};
        state[{MixerPart::WaveOut, 0}] = {{30000, 30000}, false};
        for (int i = 0; i < 4; ++i)
            state[{MixerPart::RecordingLine, i}] = {{10000 + i, 10000 + i}, i != 1};
        for (int i = 0; i < 2; ++i)
            state[{MixerPart::PlaybackSource, i}] = {{20000 + i, 20000 + i}, false};
        // "Line" starts as the only selected recording line, and it is also the only unmuted one.
        selection = {false, true, false, false};
    }

    int deviceCount() const override { return int(devices.size()); }
    std::string deviceName(int i) const override { return i >= 0 && i < deviceCount() ? devices[std::size_t(i)] : ""; }
    bool open(int index) override
    {
        if (index < 0 || index >= deviceCount())
            return false;
        opened = index;
        return true;
    }
    // Closing sets -1, which tells a closed device apart from one never opened (-2); a failed open
    // leaves opened unchanged.
    void close() override { opened = -1; }
    std::string lastError() const override { return failReads ? "device gone" : ""; }
    std::vector<std::string> recordingLines() const override { return lines; }
    std::vector<std::string> playbackSources() const override { return sources; }
    // Only the wave output can be missing, and waveOut switches it.
    bool hasPart(MixerPart p) const override { return p != MixerPart::WaveOut || waveOut; }
    std::optional<MixerLevels> levels(MixerPart p, int i) override
    {
        // failReads makes every read fail and lastError return a message, while writes still
        // succeed.
        if (failReads || !state.count({p, i}))
            return std::nullopt;
        return state[{p, i}];
    }
    bool setLevels(MixerPart p, int i, const MixerLevels& l) override
    {
        if (!state.count({p, i}))
            return false;
        ++writes;
        auto& s = state[{p, i}];
        // An empty channel list changes only the mute flag; for example, {{}, true} mutes the
        // master and keeps 40000/41000.
        if (!l.channels.empty())
            s.channels = l.channels;
        s.muted = l.muted;
        return true;
    }
    bool selectRecording(int i) override
    {
        ++writes;
        // Selecting one line clears all the others, with the selection sized to the current lines
        // list.
        selection.assign(lines.size(), false);
        selection[std::size_t(i)] = true;
        return true;
    }
    std::vector<bool> recordingSelection() override { return selection; }
    bool setRecordingSelection(const std::vector<bool>& on) override
    {
        ++writes;
        selection = on;
        return true;
    }
    // Reads the stored levels directly, ignoring failReads.
    MixerLevels at(MixerPart p, int i = 0) { return state[{p, i}]; }
};

} // namespace tellur::signal::testing
