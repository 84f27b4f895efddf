// The command a picture mode runs after it has saved a received picture: built here from the
// configured line, started by the platform without waiting for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tellur::pictures {

// Program, parameters with "@" replaced by the quoted path, and the working folder.
struct ExternalCommand {
    std::string program;
    std::string parameters;
    std::filesystem::path workingFolder;
};
// Empty when no command is configured.
std::optional<ExternalCommand> commandAfterReception(std::string_view configured,
                                                     const std::filesystem::path& savedFile,
                                                     const std::filesystem::path& externalProgramsFolder);

// Starts the command after reception without waiting for it.
class CommandStarter {
public:
    virtual ~CommandStarter() = default;
    virtual bool start(const ExternalCommand& command) = 0;
};

} // namespace tellur::pictures
