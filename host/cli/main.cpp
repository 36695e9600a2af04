// mphost: a reference host for module libraries. Each subcommand is one
// function here; the work is done by the mphostcore library.
#include "CheckRunner.h"
#include "DescriptionReport.h"
#include "HostError.h"
#include "ModuleLibrary.h"
#include "OutputFiles.h"
#include "RunProgress.h"
#include "RunReport.h"
#include "RunSession.h"
#include "RunSummary.h"
#include "SvgPlot.h"
#include "ValidateCommand.h"
#include "Version.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

struct DescribeOptions {
    std::string library;
    bool json = false;
};

int describe(const DescribeOptions& options) {
    const mphost::ModuleLibrary library(options.library);
    const mphost::LibraryDescription description = library.description();
    if (options.json) {
        std::cout << mphost::descriptionJson(description).dump(2) << '\n';
    } else {
        std::cout << "library " << library.path().string() << '\n'
                  << mphost::descriptionTable(description);
    }
    return 0;
}

struct RunOptions {
    std::string library;
    mphost::RunSettings settings;
    std::optional<std::string> format; // table, csv or json
    std::string plot;
    std::vector<std::string> outputs; // "[PIN=]FILE"
    std::string outputFormat;         // empty: by the file's extension
};

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// Ctrl-C or a termination request during a run ends it between two blocks,
// so the sound files being written are removed rather than left half-written.
// A second signal ends the program at once.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int signal) {
    stopRequested = 1;
    std::signal(signal, SIG_DFL);
}

class StopOnSignal final : public mphost::RunObserver {
public:
    StopOnSignal() {
        std::signal(SIGINT, requestStop);
        std::signal(SIGTERM, requestStop);
    }
    ~StopOnSignal() override {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    void started(const mphost::RunResult&) override {}
    void blockDone(const mphost::RunResult&, const mphost::BlockRecord&) override {
        if (stopRequested != 0) {
            throw mphost::HostError("interrupted; no output file written");
        }
    }
};

int run(RunOptions options) {
    const mphost::ModuleLibrary library(options.library);
    // A run with sound files has too many blocks to read: unless a format or
    // a plot asks for them, it reports a summary per pin and keeps no blocks.
    bool audioRun = !options.outputs.empty();
    for (const auto& text : options.settings.inputTexts) {
        audioRun = audioRun || !mphost::isGenerator(mphost::parseInputRequest(text).source);
    }
    const bool summary = audioRun && !options.format;
    options.settings.keepBlocks = !summary || !options.plot.empty();

    std::optional<mphost::OutputFiles> outputs;
    if (!options.outputs.empty()) {
        outputs.emplace(options.outputs, options.outputFormat.empty()
                                             ? std::nullopt
                                             : mphost::sampleFormatNamed(options.outputFormat));
    }
    mphost::RunSummary levels;
    mphost::RunProgress progress(std::cerr, stderrIsTerminal());
    StopOnSignal stop;
    std::vector<mphost::RunObserver*> observers{&stop, &progress};
    if (outputs) {
        observers.push_back(&*outputs);
    }
    if (summary) {
        observers.push_back(&levels);
    }
    const mphost::RunResult result = mphost::runModule(library, options.settings, observers);
    progress.finish();
    if (outputs) {
        outputs->commit();
        for (const auto& warning : outputs->clipWarnings()) {
            std::cerr << "mphost: warning: " << warning << '\n';
        }
    }

    std::string plot;
    if (!options.plot.empty()) {
        plot = mphost::plotSvg(result);
    }
    const std::string format = options.format.value_or("table");
    if (summary) {
        std::cout << levels.text(result, [&](int32_t pin) {
            std::string names;
            for (const auto& path : outputs->filesOf(pin)) {
                names += (names.empty() ? "" : ", ") + path.string();
            }
            return names;
        });
    } else if (format == "json") {
        std::cout << mphost::runJson(result).dump(2) << '\n';
    } else if (format == "csv") {
        std::cout << mphost::runCsv(result);
    } else {
        std::cout << mphost::runTable(result);
    }
    if (!options.plot.empty()) {
        std::ofstream file(options.plot, std::ios::binary);
        file << plot;
        file.close();
        if (!file) {
            throw mphost::HostError("cannot write the plot to '" + options.plot + "'");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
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

    DescribeOptions describeOptions;
    CLI::App* describeCommand =
        app.add_subcommand("describe", "print the modules and pins the library describes");
    describeCommand->add_option("LIBRARY", describeOptions.library, "the module library")
        ->required();
    describeCommand->add_flag("--json", describeOptions.json, "print JSON instead of a table");

    RunOptions runOptions;
    CLI::App* runCommand = app.add_subcommand(
        "run", "create an instance, drive it block by block and report what it does");
    runCommand->add_option("LIBRARY", runOptions.library, "the module library")->required();
    runCommand->add_option("--module", runOptions.settings.moduleId,
                           "the module id (default: the first module described)");
    runCommand->add_option("--block-size", runOptions.settings.blockSize, "samples per block")
        ->capture_default_str()
        ->check(CLI::Range(1, std::numeric_limits<int32_t>::max())
                    .description("a block size of at least 1"));
    CLI::Option* sampleRate =
        runCommand
            ->add_option("--sample-rate", runOptions.settings.sampleRate,
                         "samples per second (default: the rate of the --input files, else 48000)")
            ->check(CLI::PositiveNumber);
    CLI::Option* seconds =
        runCommand->add_option("--seconds", runOptions.settings.seconds,
                               "run length in seconds, rounded up to whole blocks");
    CLI::Option* blocks =
        runCommand->add_option("--blocks", runOptions.settings.blocks, "run length in blocks")
            ->check(CLI::PositiveNumber);
    seconds->excludes(blocks);
    runCommand->add_option("--set", runOptions.settings.setTexts,
                           "[PIN=]VALUE@TIME: send VALUE to the pin (id or name; default the "
                           "first input) at TIME, a sample index or seconds such as 0.5s");
    runCommand->add_option(
        "--input", runOptions.settings.inputTexts,
        "[PIN=]SOURCE: feed the audio input pin (id or name; default the first "
        "audio input) a generated signal: const:V, sine:HZ[:AMP], ramp (-1 to 1 "
        "over the run) or noise[:SEED], or a sound file FILE[:CHANNEL] (channels "
        "counted from 1)");
    runCommand
        ->add_option("--format", runOptions.format,
                     "report format (default: table; with sound files a summary per pin)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    runCommand->add_option(
        "--plot", runOptions.plot,
        "write an SVG plot of the first audio output, with the audio inputs, to this file");
    runCommand->add_option(
        "--output", runOptions.outputs,
        "[PIN=]FILE: write every audio output, one channel each, to a sound file, or only the "
        "pin (id or name) to its own file; the extension picks the file type");
    runCommand
        ->add_option("--output-format", runOptions.outputFormat,
                     "sample format of --output files (default: float; int24 for FLAC)")
        ->check(CLI::IsMember({"float", "int16", "int24", "int32"}));
    mpvalidate::ValidateOptions validateOptions;
    CLI::App* validateCommand = mpvalidate::addValidateCommand(app, validateOptions);

    CLI11_PARSE(app, argc, argv);
    runOptions.settings.sampleRateGiven = sampleRate->count() > 0;

    if (*validateCommand) {
        return mpvalidate::runValidate(validateOptions);
    }

    try {
        if (*describeCommand) {
            return describe(describeOptions);
        }
        if (*runCommand) {
            return run(runOptions);
        }
    } catch (const mphost::HostError& error) {
        std::cerr << "mphost: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
