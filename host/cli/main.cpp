// mphost: a reference host for module libraries. The command line: each
// subcommand (describe, run, validate, new, lv2) brings its own options from
// its file here; the work is done by the mphostcore, mphostrun, mpvalidate and
// mplv2 libraries.
#include "Program.h"

#include "DescribeCommand.h"
#include "HostError.h"
#include "Lv2Command.h"
#include "NewCommand.h"
#include "RunCommand.h"
#include "ValidateCommand.h"
#include "Version.h"
#include "runner/CheckRunner.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

int mphost::runProgram(int argc, char** argv) {
    // Where validate cannot fork, each check runs in a new process of mphost.
    if (const std::optional<int> status = mpvalidate::runCheckChildIfAsked(argc, argv)) {
        return *status;
    }
    CLI::App app("mphost: loads a module library the way the host does and shows what it does",
                 "mphost");
    app.set_version_flag("--version", "mphost " + std::string(mphost::versionText()),
                         "print the version and exit");
    app.require_subcommand(1);
    // Options are written --name on every platform, so an argument such as
    // /path/to/library is a path on Windows too.
    app.allow_windows_style_options(false);

    mphost::DescribeOptions describeOptions;
    CLI::App* describeCommand = mphost::addDescribeCommand(app, describeOptions);

    mphost::RunOptions runOptions;
    CLI::App* runCommand = mphost::addRunCommand(app, runOptions);
    mplv2::Lv2GeneratorOptions lv2Options;
    CLI::App* lv2Command = mphost::addLv2Command(app, lv2Options);
    mpvalidate::ValidateOptions validateOptions;
    CLI::App* validateCommand = mpvalidate::addValidateCommand(app, validateOptions);
    mphost::NewOptions newOptions;
    CLI::App* newCommand = mphost::addNewCommand(app, newOptions);

    CLI11_PARSE(app, argc, argv);

    if (*validateCommand) {
        return mpvalidate::runValidate(validateOptions);
    }

    try {
        if (*describeCommand) {
            return mphost::describeCommand(describeOptions);
        }
        if (*runCommand) {
            return mphost::runCommand(runOptions);
        }
        if (*lv2Command) {
            return mphost::runLv2Command(lv2Options);
        }
        if (*newCommand) {
            return mphost::newCommand(newOptions);
        }
    } catch (const mphost::HostError& error) {
        std::cerr << "mphost: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
