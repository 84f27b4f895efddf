/*
 * Prints the program version line, and defines the "version" command, whose handler prints it and
 * returns the success code.
 */
#include "app/cli/cli.h"

#include "core/program_version.h"

#include <cstdio>

namespace tellur::cli {

void printVersion()
{
    std::printf("Tellur32 %s\n", kProgramVersion);
}

namespace {

// A namespace-scope object, so it exists from program start; the handler ignores both the
// remaining arguments and the common options.
const CliCommand kVersion("version", "prints the program version (also --version)",
                          "Usage: tellur32-cli version\n       tellur32-cli --version\n\nPrints the program version.\n",
                          [](std::vector<std::string>&, CommonOptions&) {
                              printVersion();
                              return kExitOk;
                          });

} // namespace
} // namespace tellur::cli
