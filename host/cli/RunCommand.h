// The `run` subcommand of mphost: its options and what it does with them.
#pragma once

#include "RunSession.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace mphost {

struct RunOptions {
    std::string library;
    RunSettings settings;
    std::vector<std::string> inputs;   // "[PIN=]SOURCE", parsed into settings.inputs
    std::optional<std::string> format; // table, csv or json
    std::string plot;
    std::vector<std::string> outputs; // "[PIN=]FILE"
    std::string outputFormat;         // empty: by the file's extension
};

// Adds `run` and its options to the app; parsing fills `options`, which must
// outlive the app. Values the command line can check alone (a block size
// below 1, a rate that is not a positive finite number, an unknown format)
// are refused while parsing, and only there; the rest is checked by
// runCommand.
CLI::App* addRunCommand(CLI::App& app, RunOptions& options);

// Loads the library, runs the module and writes the report, the plot and the
// sound files the options ask for. Returns the exit status; throws HostError
// for anything wrong with the options, the library or the files.
int runCommand(RunOptions options);

} // namespace mphost
