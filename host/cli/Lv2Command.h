// The `lv2` subcommand of mphost: the LV2 generator's command line.
#pragma once

#include "Lv2Generator.h"

#include <CLI/CLI.hpp>

namespace mphost {

// Adds `lv2` and its options to the app; parsing fills `options`, which must
// outlive the app.
CLI::App* addLv2Command(CLI::App& app, mplv2::Lv2GeneratorOptions& options);

// Generates what the options ask for (with neither --bundle nor --tables it
// only checks) and prints one line about it. Returns the exit status; throws
// HostError with the generator's message.
int runLv2Command(const mplv2::Lv2GeneratorOptions& options);

} // namespace mphost
