/*
 * Lists ALSA cards and drives one card's simple mixer controls for the station's mixer parts.
 * openId loads the card and sorts its elements once into a State: capture controls, the
 * capture-source enumeration with the recording lines taken from it, the master and wave-out
 * controls, and the playback controls counted as sources. levels and setLevels map a part and
 * index to one element through target, scaling its volume range to 0..65535. The selection methods
 * work on the enumeration. Every query needs a successful open and gives empty or false otherwise,
 * and failures leave their text in m_error.
 */
#include "platform/alsa_mixer.h"

#include "core/numeric.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <mutex>

namespace tellur::platform {

namespace {

// Matches ALSA's error-handler signature and drops every message.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its configuration complaints to stderr (no card, no sound server); the station
// reports a missing mixer its own way.
void quietAlsa()
{
    // call_once installs the handler only once, even when several threads open mixers.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(ignoreAlsaError); });
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An element with the name read at open; the names are matched case-insensitively.
struct Control {
    snd_mixer_elem_t* elem = nullptr;
    std::string name;
};

} // namespace

// Owns the mixer handle; every element pointer belongs to it and becomes invalid once
// snd_mixer_close runs in the destructor.
struct AlsaMixer::State {
    snd_mixer_t* handle = nullptr;
    std::vector<Control> capture;          // controls with a capture volume or switch
    snd_mixer_elem_t* selection = nullptr; // capture-source enumeration
    std::vector<std::string> lines;
    std::vector<snd_mixer_elem_t*> lineControls; // per line; several lines may share one
    snd_mixer_elem_t* master = nullptr;
    snd_mixer_elem_t* waveOut = nullptr;
    std::vector<Control> sources;

    ~State()
    {
        if (handle)
            snd_mixer_close(handle);
    }
};

// The "default" device comes first when its control opens, with its card's name when that can be
// read. Then comes each card as "hw:N" with its long name. open takes indices into this list.
std::vector<AlsaMixerDevice> alsaMixerDevices()
{
    quietAlsa();
    std::vector<AlsaMixerDevice> out;
    snd_ctl_t* ctl = nullptr;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_malloc(&info);
    if (snd_ctl_open(&ctl, "default", 0) == 0) {
        std::string name = "default";
        if (snd_ctl_card_info(ctl, info) == 0)
            name += std::string(" (") + snd_ctl_card_info_get_name(info) + ")";
        snd_ctl_close(ctl);
        out.push_back({"default", name});
    }
    int card = -1;
    // snd_card_next sets card to -1 after the last card, and an error also ends the loop.
    while (snd_card_next(&card) == 0 && card >= 0) {
        const std::string id = "hw:" + std::to_string(card);
        std::string name = id;
        char* longName = nullptr;
        if (snd_card_get_longname(card, &longName) == 0 && longName) {
            name = longName;
            // ALSA allocates the long name, so it is released with free.
            free(longName);
        }
        out.push_back({id, name});
    }
    snd_ctl_card_info_free(info);
    return out;
}

std::vector<std::string> alsaRecordingLines(int index)
{
    // A temporary mixer; its State closes the handle when it goes out of scope.
    AlsaMixer m;
    if (!m.open(index))
        return {};
    return m.recordingLines();
}

// The device list is read once here, so cards added later stay unseen by this object.
AlsaMixer::AlsaMixer() : m_devices(alsaMixerDevices()) {}

AlsaMixer::~AlsaMixer() = default;

std::string AlsaMixer::deviceName(int index) const
{
    if (index < 0 || index >= deviceCount())
        return {};
    return m_devices[std::size_t(index)].name;
}

bool AlsaMixer::open(int index)
{
    if (index < 0 || index >= deviceCount()) {
        m_error = "no mixer device " + std::to_string(index);
        return false;
    }
    return openId(m_devices[std::size_t(index)].id);
}

bool AlsaMixer::openId(const std::string& id)
{
    quietAlsa();
    // Closing first means a failed open leaves the object closed rather than still on its previous
    // card.
    close();
    auto s = std::make_unique<State>();
    // Each step runs only after the previous one succeeded, and the first negative code goes into
    // m_error. On that return, s's State closes the half-opened handle.
    int e = snd_mixer_open(&s->handle, 0);
    if (e == 0)
        e = snd_mixer_attach(s->handle, id.c_str());
    if (e == 0)
        e = snd_mixer_selem_register(s->handle, nullptr, nullptr);
    if (e == 0)
        e = snd_mixer_load(s->handle);
    if (e < 0) {
        m_error = id + ": " + snd_strerror(e);
        return false;
    }
    std::vector<Control> playback;
    for (snd_mixer_elem_t* el = snd_mixer_first_elem(s->handle); el; el = snd_mixer_elem_next(el)) {
        if (!snd_mixer_selem_is_active(el))
            continue;
        const std::string name = snd_mixer_selem_get_name(el);
        // The first capture enumeration becomes the selection. Further enumerations are ignored,
        // and none is listed as a capture control.
        if (snd_mixer_selem_is_enum_capture(el)) {
            if (!s->selection)
                s->selection = el;
            continue;
        }
        // An element with both capture and playback parts lands in both lists.
        if (snd_mixer_selem_has_capture_volume(el) || snd_mixer_selem_has_capture_switch(el))
            s->capture.push_back({el, name});
        if (snd_mixer_selem_has_playback_volume(el))
            playback.push_back({el, name});
    }
    auto captureNamed = [&](const std::string& n) -> snd_mixer_elem_t* {
        for (const Control& c : s->capture)
            if (lower(c.name) == lower(n))
                return c.elem;
        return nullptr;
    };
    // Each enumeration item becomes a line, whose level comes from the capture control of the same
    // name, else "Capture", else the first capture control, else none. For example, items "Mic"
    // and "Line" with controls "Capture" and "Mic" give Mic→Mic and Line→Capture.
    if (s->selection) {
        const int items = snd_mixer_selem_get_enum_items(s->selection);
        snd_mixer_elem_t* fallback = captureNamed("Capture");
        if (!fallback && !s->capture.empty())
            fallback = s->capture.front().elem;
        for (int i = 0; i < items; ++i) {
            char buf[64] = {};
            // Unreadable items are named "Input 1", "Input 2", and so on; passing one byte less
            // than buf keeps a terminating zero.
            std::string name = "Input " + std::to_string(i + 1);
            if (snd_mixer_selem_get_enum_item_name(s->selection, unsigned(i), sizeof buf - 1, buf) >= 0)
                name = buf;
            snd_mixer_elem_t* own = captureNamed(name);
            s->lines.push_back(name);
            s->lineControls.push_back(own ? own : fallback);
        }
    } else {
        // Without an enumeration each capture control is its own line.
        for (const Control& c : s->capture) {
            s->lines.push_back(c.name);
            s->lineControls.push_back(c.elem);
        }
    }
    auto playbackNamed = [&](const std::string& n) -> snd_mixer_elem_t* {
        for (const Control& c : playback)
            if (lower(c.name) == lower(n))
                return c.elem;
        return nullptr;
    };
    // A card without "Master" uses "PCM" as master and then has no wave-out.
    s->master = playbackNamed("Master");
    s->waveOut = playbackNamed("PCM");
    if (!s->master) {
        s->master = s->waveOut;
        s->waveOut = nullptr;
    }
    // Other playback controls count as sources only when they also have a capture part or share a
    // name with a recording line; playback-only controls without such a line are left out.
    for (const Control& c : playback) {
        if (c.elem == s->master || c.elem == s->waveOut)
            continue;
        const bool isInput = snd_mixer_selem_has_capture_volume(c.elem) || snd_mixer_selem_has_capture_switch(c.elem) ||
                             std::any_of(s->lines.begin(), s->lines.end(),
                                         [&](const std::string& l) { return lower(l) == lower(c.name); });
        if (isInput)
            s->sources.push_back(c);
    }
    // m_state and m_error change only here, on success.
    m_state = std::move(s);
    m_error.clear();
    return true;
}

void AlsaMixer::close()
{
    m_state.reset();
}

std::vector<std::string> AlsaMixer::recordingLines() const
{
    return m_state ? m_state->lines : std::vector<std::string>{};
}

std::vector<std::string> AlsaMixer::playbackSources() const
{
    std::vector<std::string> out;
    if (m_state)
        for (const Control& c : m_state->sources)
            out.push_back(c.name);
    return out;
}

bool AlsaMixer::hasPart(signal::MixerPart part) const
{
    if (!m_state)
        return false;
    switch (part) {
    case signal::MixerPart::Master:
        return m_state->master != nullptr;
    case signal::MixerPart::WaveOut:
        return m_state->waveOut != nullptr;
    case signal::MixerPart::PlaybackSource:
        return !m_state->sources.empty();
    case signal::MixerPart::RecordingLine:
        return !m_state->lines.empty();
    }
    return false;
}

// The control a level belongs to; recording lines work on the capture side.
AlsaMixer::Target AlsaMixer::target(const State& s, signal::MixerPart part, int index)
{
    // Master and WaveOut ignore the index; an out-of-range index gives a null element, which
    // callers report as "no such mixer control".
    switch (part) {
    case signal::MixerPart::Master:
        return {s.master, false};
    case signal::MixerPart::WaveOut:
        return {s.waveOut, false};
    case signal::MixerPart::PlaybackSource:
        if (index >= 0 && index < int(s.sources.size()))
            return {s.sources[std::size_t(index)].elem, false};
        break;
    case signal::MixerPart::RecordingLine:
        if (index >= 0 && index < int(s.lineControls.size()))
            return {s.lineControls[std::size_t(index)], true};
        break;
    }
    return {};
}

namespace {

// Scales raw from lo..hi to 0..65535 with round-half-even. For example, lo 0, hi 31, raw 15 gives
// 15·65535/31 = 31710.48, so 31710; an empty range gives 0.
int toShared(long raw, long lo, long hi)
{
    if (hi <= lo)
        return 0;
    return int(roundHalfEven(double(raw - lo) * 65535.0 / double(hi - lo)));
}

// Inverse of toShared with the input clamped to 0..65535: 31710·31/65535 = 14.9998, so 15, and the
// round trip keeps the raw value.
long toRaw(int v, long lo, long hi)
{
    return lo + long(roundHalfEven(double(std::clamp(v, 0, 65535)) * double(hi - lo) / 65535.0));
}

} // namespace

std::optional<signal::MixerLevels> AlsaMixer::levels(signal::MixerPart part, int index)
{
    if (!m_state)
        return std::nullopt;
    // Handling pending events first brings in values changed elsewhere since the last read.
    snd_mixer_handle_events(m_state->handle);
    const Target t = target(*m_state, part, index);
    if (!t.elem) {
        m_error = "no such mixer control";
        return std::nullopt;
    }
    signal::MixerLevels out;
    long lo = 0, hi = 0;
    const bool hasVolume =
        t.capture ? snd_mixer_selem_has_capture_volume(t.elem) : snd_mixer_selem_has_playback_volume(t.elem);
    if (hasVolume) {
        if (t.capture)
            snd_mixer_selem_get_capture_volume_range(t.elem, &lo, &hi);
        else
            snd_mixer_selem_get_playback_volume_range(t.elem, &lo, &hi);
        // One value for each channel the control has, in ALSA channel order; absent channels are
        // skipped, so the indices are not channel ids.
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto c = snd_mixer_selem_channel_id_t(ch);
            if (!(t.capture ? snd_mixer_selem_has_capture_channel(t.elem, c)
                            : snd_mixer_selem_has_playback_channel(t.elem, c)))
                continue;
            long raw = 0;
            const int e = t.capture ? snd_mixer_selem_get_capture_volume(t.elem, c, &raw)
                                    : snd_mixer_selem_get_playback_volume(t.elem, c, &raw);
            if (e < 0) {
                m_error = snd_strerror(e);
                return std::nullopt;
            }
            out.channels.push_back(toShared(raw, lo, hi));
        }
    }
    const bool hasSwitch =
        t.capture ? snd_mixer_selem_has_capture_switch(t.elem) : snd_mixer_selem_has_playback_switch(t.elem);
    if (hasSwitch) {
        // Only front left's switch is read; switch off means muted, and a control without a switch
        // leaves muted at its default.
        int on = 1;
        const int e = t.capture ? snd_mixer_selem_get_capture_switch(t.elem, SND_MIXER_SCHN_FRONT_LEFT, &on)
                                : snd_mixer_selem_get_playback_switch(t.elem, SND_MIXER_SCHN_FRONT_LEFT, &on);
        if (e < 0) {
            m_error = snd_strerror(e);
            return std::nullopt;
        }
        out.muted = on == 0;
    }
    return out;
}

bool AlsaMixer::setLevels(signal::MixerPart part, int index, const signal::MixerLevels& levels)
{
    if (!m_state)
        return false;
    const Target t = target(*m_state, part, index);
    if (!t.elem) {
        m_error = "no such mixer control";
        return false;
    }
    int e = 0;
    const bool hasVolume =
        t.capture ? snd_mixer_selem_has_capture_volume(t.elem) : snd_mixer_selem_has_playback_volume(t.elem);
    // An empty channel list leaves the volume untouched.
    if (hasVolume && !levels.channels.empty()) {
        long lo = 0, hi = 0;
        if (t.capture)
            snd_mixer_selem_get_capture_volume_range(t.elem, &lo, &hi);
        else
            snd_mixer_selem_get_playback_volume_range(t.elem, &lo, &hi);
        std::size_t k = 0;
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST && e >= 0; ++ch) {
            const auto c = snd_mixer_selem_channel_id_t(ch);
            if (!(t.capture ? snd_mixer_selem_has_capture_channel(t.elem, c)
                            : snd_mixer_selem_has_playback_channel(t.elem, c)))
                continue;
            // Surplus channels repeat the last value, so one value on a stereo control sets both;
            // the loop stops at the first error.
            const int v = levels.channels[std::min(k++, levels.channels.size() - 1)];
            e = t.capture ? snd_mixer_selem_set_capture_volume(t.elem, c, toRaw(v, lo, hi))
                          : snd_mixer_selem_set_playback_volume(t.elem, c, toRaw(v, lo, hi));
        }
    }
    const bool hasSwitch =
        t.capture ? snd_mixer_selem_has_capture_switch(t.elem) : snd_mixer_selem_has_playback_switch(t.elem);
    // The switch is set on all channels, and only after the volume writes succeeded.
    if (e >= 0 && hasSwitch)
        e = t.capture ? snd_mixer_selem_set_capture_switch_all(t.elem, levels.muted ? 0 : 1)
                      : snd_mixer_selem_set_playback_switch_all(t.elem, levels.muted ? 0 : 1);
    if (e < 0) {
        m_error = snd_strerror(e);
        return false;
    }
    return true;
}

bool AlsaMixer::selectRecording(int index)
{
    // The index is checked against the lines even without an enumeration; in that case there is
    // nothing to switch, so the call succeeds.
    if (!m_state || index < 0 || index >= int(m_state->lines.size()))
        return false;
    if (!m_state->selection)
        return true;
    int e = snd_mixer_selem_set_enum_item(m_state->selection, SND_MIXER_SCHN_FRONT_LEFT, unsigned(index));
    if (e >= 0 && snd_mixer_selem_is_enum_capture(m_state->selection))
        snd_mixer_selem_set_enum_item(m_state->selection, SND_MIXER_SCHN_FRONT_RIGHT,
                                      unsigned(index)); // mono: fails, fine
    if (e < 0) {
        m_error = snd_strerror(e);
        return false;
    }
    return true;
}

std::vector<bool> AlsaMixer::recordingSelection()
{
    if (!m_state || !m_state->selection)
        return {};
    unsigned item = 0;
    // The left channel's item is read; an item beyond the lines leaves every entry false.
    if (snd_mixer_selem_get_enum_item(m_state->selection, SND_MIXER_SCHN_FRONT_LEFT, &item) < 0)
        return {};
    std::vector<bool> out(m_state->lines.size(), false);
    if (item < out.size())
        out[item] = true;
    return out;
}

bool AlsaMixer::setRecordingSelection(const std::vector<bool>& on)
{
    // The first true entry is selected, and a vector without one succeeds without changing
    // anything.
    const auto it = std::find(on.begin(), on.end(), true);
    return it == on.end() || selectRecording(int(it - on.begin()));
}

} // namespace tellur::platform
