// The command after a reception on QProcess: started on its own, never waited for nor ended by
// the station (the operating type's programs are QtProcessRunner's). Any thread.
#pragma once

#include "pictures/command_after_reception.h"

namespace tellur::platform {

class QtCommandStarter final : public pictures::CommandStarter {
public:
    bool start(const pictures::ExternalCommand& command) override;
};

} // namespace tellur::platform
