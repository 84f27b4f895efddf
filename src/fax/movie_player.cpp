/*
 * Implements the playback state machine declared beside it. While playing, step() moves the
 * position forward once per timer tick. On a repeating film it sets m_rewinding instead of
 * wrapping, so the timer waits the repeat pause from nextWaitMs() and the following step() shows
 * frame 0. Manual stepping goes through canGoBack() and canGoForward(), which refuse while
 * playing.
 */
#include "fax/movie_player.h"

#include "core/numeric.h"

#include <algorithm>

namespace tellur::fax {

MoviePlayer::MoviePlayer(int frameCount, int rate, bool autoRepeat, int repeatPauseMs)
    : m_count(std::max(frameCount, 0)), m_autoRepeat(autoRepeat), m_pauseMs(std::max(repeatPauseMs, 0))
{
    setRate(rate);
}

void MoviePlayer::setRate(int rate)
{
    m_rate = std::clamp(rate, 0, 20);
}

int MoviePlayer::intervalMs() const
{
    // Rate 0 would divide by zero, so it gets a fixed 2000 ms. Rate 8 gives 125 ms, and rate 3
    // gives 333.33, rounded to 333 ms.
    return m_rate == 0 ? 2000 : int(roundHalfEven(1000.0 / m_rate));
}

std::string MoviePlayer::rateText() const
{
    return m_rate == 0 ? "1/2" : std::to_string(m_rate);
}

void MoviePlayer::play()
{
    // A movie with no frames never starts playing.
    m_playing = m_count > 0;
    m_rewinding = false;
}

void MoviePlayer::pause()
{
    m_playing = false;
    m_rewinding = false;
}

void MoviePlayer::step()
{
    if (!m_playing)
        return;
    // This step only ends the auto-repeat pause.
    if (m_rewinding) {
        m_rewinding = false;
        m_position = 0;
        return;
    }
    // A repeating film turns back at the second-to-last picture, a film played once at the last.
    const bool repeats = m_autoRepeat && m_count > 1;
    // Example with 10 frames and repeat: the position advances up to 8, and the next step at 8
    // starts rewinding. Without repeat it advances up to 9 and then stops.
    if (m_position < m_count - (repeats ? 2 : 1)) {
        ++m_position;
        return;
    }
    if (repeats)
        m_rewinding = true;
    else
        m_playing = false;
}

void MoviePlayer::previous()
{
    if (canGoBack())
        --m_position;
}

void MoviePlayer::next()
{
    if (canGoForward())
        ++m_position;
}

void MoviePlayer::first()
{
    if (canGoBack())
        m_position = 0;
}

void MoviePlayer::last()
{
    if (canGoForward())
        m_position = m_count - 1;
}

void MoviePlayer::seek(int position)
{
    // max keeps the upper bound at 0 or more for an empty movie, as std::clamp needs lo <= hi.
    m_position = std::clamp(position, 0, std::max(m_count - 1, 0));
}

std::string MoviePlayer::statusText() const
{
    if (m_rewinding)
        return "Rewinding...";
    return "Picture " + std::to_string(m_position + 1) + "/" + std::to_string(m_count);
}

} // namespace tellur::fax
