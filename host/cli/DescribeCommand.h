// The `describe` subcommand of mphost: loads a module library and prints the
// modules and pins its description lists, as a table or as JSON.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace mphost {

struct DescribeOptions {
    std::string library;
    bool json = false;
};

CLI::App* addDescribeCommand(CLI::App& app, DescribeOptions& options);

// Runs the command: 0 with the report on stdout; a datatype no tool knows is
// shown as written, with a warning on stderr. Throws HostError when the
// library cannot be loaded or described.
int describeCommand(const DescribeOptions& options);

} // namespace mphost
