// The movie window's playback: the frame shown, the playback rate and its step interval, the
// pause before an auto-repeat and the rewind, and which step buttons may be used. The window's
// timer calls step() once per interval(); the frames themselves come from AviMovieReader.
//
// Threading: owned by the movie window, GUI thread.
#pragma once

#include <string>

namespace tellur::fax {

class MoviePlayer {
public:
    // rate: pictures per second, clamped to 0..20; 0 is one picture every 2 s.
    MoviePlayer(int frameCount, int rate, bool autoRepeat, int repeatPauseMs);

    int frameCount() const { return m_count; }
    int position() const { return m_position; }
    bool playing() const { return m_playing; }
    bool rewinding() const { return m_rewinding; }

    void setRate(int rate);
    int rate() const { return m_rate; }
    // Round(1000 / rate) ms; 2000 ms for rate 0.
    int intervalMs() const;
    // The rate as Repratedisp shows it: "1/2" for rate 0.
    std::string rateText() const;
    // What the timer waits before its next step: the interval, or the auto-repeat pause.
    int nextWaitMs() const { return m_rewinding ? m_pauseMs : intervalMs(); }

    void play();
    void pause();
    // One timer step while playing: the next frame; after the second-to-last one, with
    // auto-repeat, the pause and then the first frame; without it, playback stops on the last.
    void step();

    // Paused stepping; each does nothing where it is not possible.
    void previous();
    void next();
    void first();
    void last();
    bool canGoBack() const { return !m_playing && m_position > 0; }
    bool canGoForward() const { return !m_playing && m_position < m_count - 1; }
    // A movie keeps at least one picture.
    bool canDelete() const { return !m_playing && m_count > 1; }
    void seek(int position);

    // Stepanzeige: "Picture 3/10", or "Rewinding..." during the auto-repeat pause.
    std::string statusText() const;

private:
    int m_count;
    int m_rate = 8;
    bool m_autoRepeat;
    int m_pauseMs;
    int m_position = 0;
    bool m_playing = false;
    bool m_rewinding = false;
};

} // namespace tellur::fax
