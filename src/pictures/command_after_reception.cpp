/*
 * Splits the configured after-reception line at its first blank into program and parameters, and
 * picks the folder the program runs in.
 */
#include "pictures/command_after_reception.h"

#include "core/command_arguments.h"
#include "core/station_time_format.h"

namespace tellur::pictures {

namespace fs = std::filesystem;

std::optional<ExternalCommand> commandAfterReception(std::string_view configured, const fs::path& savedFile,
                                                     const fs::path& externalProgramsFolder)
{
    const std::string cmd = trimmed(configured);
    if (cmd.empty())
        return std::nullopt;
    ExternalCommand out;
    const auto blank = cmd.find(' ');
    out.program = cmd.substr(0, blank);
    // The parameter text keeps its leading blank, and a line without a blank gets an empty
    // parameter view.
    out.parameters = replaceAtSign(
        blank == std::string::npos ? std::string_view() : std::string_view(cmd).substr(blank), savedFile.string());
    const fs::path prog(out.program);
    // A program given with a folder runs in that folder, and a bare program name runs in the
    // external programs folder.
    out.workingFolder = prog.has_parent_path() ? prog.parent_path() : externalProgramsFolder;
    return out;
}

} // namespace tellur::pictures
