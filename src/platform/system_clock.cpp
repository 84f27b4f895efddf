/*
 * Sets the real-time clock to a UTC time given in milliseconds; a refusal returns false with the
 * system's error text.
 */
#include "platform/system_clock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tellur::platform {

bool SystemClockSetter::setUtcMillis(std::int64_t utcMillis, std::string& error)
{
    timespec ts{};
    ts.tv_sec = time_t(utcMillis / 1000);
    ts.tv_nsec = long(utcMillis % 1000) * 1000000L;
    if (clock_settime(CLOCK_REALTIME, &ts) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

} // namespace tellur::platform
