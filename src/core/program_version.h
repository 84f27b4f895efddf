// The program's version, one text for the command line, the About box and the build (CMake reads
// it from here).
#pragma once

namespace tellur {

inline constexpr char kProgramVersion[] = "1.40";

} // namespace tellur
