// The computer's clock (CLOCK_REALTIME). Setting it needs the CAP_SYS_TIME capability; without
// it the call fails with the system's reason and nothing changes.
// Any thread; it holds no state.
#pragma once

#include "core/station_time.h"

namespace tellur::platform {

class SystemClockSetter final : public ClockSetter {
public:
    bool setUtcMillis(std::int64_t utcMillis, std::string& error) override;
};

} // namespace tellur::platform
