// The `new` subcommand of mphost: writes the skeleton of a module project (its
// build file, description, module class and one test) that builds against
// the installed SDK, passes its test and passes mphost validate.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

namespace mphost {

struct NewOptions {
    std::string name;
    std::string dir; // empty: ./<name>
};

CLI::App* addNewCommand(CLI::App& app, NewOptions& options);

// Why name cannot name a module class, a file and a CMake target; empty when
// it can. A name is an ASCII letter followed by letters, digits and '_', and
// none of: a C++ keyword, a name of the SDK (Mp…, MP…, IMp…, gmpi), std, a
// name with "__" or ending in "_t", or a target name CMake keeps for itself.
std::string nameProblem(const std::string& name);

// Writes the skeleton for name into folder, which must not exist or be an
// empty folder. The files are written into a new folder beside it first and
// put in place by one rename, so a failure leaves nothing half-written.
// Throws HostError naming the problem.
void writeSkeleton(const std::string& name, const std::filesystem::path& folder);

// Runs the command: 0, or 1 with a message on stderr.
int newCommand(const NewOptions& options);

} // namespace mphost
