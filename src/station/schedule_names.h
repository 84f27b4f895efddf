// The names the date scheduler shows for an entry, from the station's own tables: the
// operating-type list with its external programs, the FAX mode rows and the SSTV mode labels.
#pragma once

#include "core/schedule.h"

namespace tellur {
class StationConfig;
}

namespace tellur::station {

ScheduleNames scheduleNames(const StationConfig& config);

} // namespace tellur::station
