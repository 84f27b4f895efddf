#include "fax/fax_session.h"
#include "settings/fax_mode_table.h"

#include <gtest/gtest.h>

namespace tellur::fax {
namespace {

// The row a FAX session opens with: the event's wins, switch S only without one, a row out of
// range or a switch that is no number never reaches the table.
TEST(FaxSession, OpeningRowFromEventSwitchOrConfiguration)
{
    struct Case {
        const char* name;
        std::optional<int> eventRow;
        std::optional<std::string> switchS;
        std::size_t expected;
    };
    const Case cases[] = {
        {"stored row", std::nullopt, std::nullopt, 2},
        {"event row", 3, std::string("5"), 3},
        {"event row out of range", 20, std::nullopt, 0},
        {"switch S", std::nullopt, std::string("5"), 5},
        {"switch S out of range", std::nullopt, std::string("16"), 0},
        {"switch S negative", std::nullopt, std::string("-1"), 0},
        {"switch S no number", std::nullopt, std::string("5x"), 2},
    };
    StationConfig config;
    setCurrentFaxModeRow(config, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<RunningEvent> event;
        if (c.eventRow) {
            event.emplace();
            event->subMode = std::uint8_t(*c.eventRow);
        }
        EXPECT_EQ(openingFaxRow(config, event, c.switchS), c.expected);
    }
}

} // namespace
} // namespace tellur::fax
