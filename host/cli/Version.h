// The version of the mphost build, for --version.
#pragma once

#include <string_view>

namespace mphost {

// The project version, followed by " (git <revision>)" when the build came
// from a git checkout, e.g. "1.0.0 (git 7ab5cf5a1b2c)". The text is made at
// build time (cmake/WriteVersionSource.cmake) and lives as long as the program.
std::string_view versionText();

} // namespace mphost
