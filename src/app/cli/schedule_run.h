// tellur32-cli schedule run: the station unattended from a schedule, without a display.
#pragma once

#include "app/cli/cli.h"

#include <string>
#include <vector>

namespace tellur::cli {

// args: what follows "run" (schedule name and options). Returns the exit status.
int runSchedule(std::vector<std::string>& args, CommonOptions& opts);

} // namespace tellur::cli
