/*
 * Builds the ScheduleNames lists in table order: operating-type texts from the transmission type
 * list, FAX and RTTY mode names read from the configuration's rows, and SSTV labels and names from
 * the fixed mode table.
 */
#include "station/schedule_names.h"

#include "core/transmission_type.h"
#include "settings/fax_mode_table.h"
#include "settings/rtty_mode_table.h"
#include "sstv/sstv_modes.h"

namespace tellur::station {

ScheduleNames scheduleNames(const StationConfig& config)
{
    ScheduleNames n;
    for (const TransmissionTypeEntry& t : buildTransmissionTypeList(config))
        n.types.push_back(t.text);
    for (std::size_t r = 0; r < fax::kFaxModeRows; ++r)
        n.faxModes.push_back(std::string(fax::readFaxModeRow(config, r).name.view()));
    // The Repeater row too: an event may run the station as a repeater.
    for (int r = 0; r < sstv::kSstvModeCount; ++r) {
        // Labels and names are filled in the same step, so index r names the same mode in both
        // lists.
        n.sstvLabels.push_back(std::string(sstv::kSstvModes[std::size_t(r)].label));
        n.sstvModes.push_back(std::string(sstv::kSstvModes[std::size_t(r)].name));
    }
    for (std::size_t r = 0; r < text::kRttyModeRows; ++r)
        n.rttyModes.push_back(std::string(text::readRttyModeRow(config, r).name.view()));
    return n;
}

} // namespace tellur::station
