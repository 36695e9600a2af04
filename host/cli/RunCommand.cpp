/*
 * Implements the run subcommand. addRunCommand binds the CLI11 options into a RunOptions.
 * runCommand parses the input sources, picks the report kind, checks the plot's folder and opens
 * the output files. It then builds the observers that runModule calls as the run goes on: stop
 * request, progress, output files, summary levels or block rows. After the run the output files
 * are committed and their clip warnings printed, then the report goes to stdout and the plot is
 * written last.
 */
#include "RunCommand.h"

#include "HostError.h"
#include "ModuleLibrary.h"
#include "OutputFiles.h"
#include "RunProgress.h"
#include "RunReport.h"
#include "RunSummary.h"
#include "StopRequest.h"
#include "SvgPlot.h"
#include "TextConversion.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace mphost {

namespace {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// A stop request (Ctrl-C) during a run ends it between two blocks.
class StopOnRequest final : public RunObserver {
public:
    void started(const RunResult&) override {}
    void blockDone(const RunResult&, const BlockRecord&) override {
        // The exception leaves runModule between two blocks, so commit is never reached for an
        // interrupted run.
        if (request_.requested()) {
            throw HostError("interrupted; no output file written");
        }
    }

private:
    StopRequest request_;
};

// A sample rate: a positive finite number of samples per second.
CLI::Validator sampleRateCheck() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            double rate = 0;
            // The negated comparison also refuses NaN, since NaN > 0 is false; isfinite then
            // refuses infinity.
            if (!CLI::detail::lexical_cast(text, rate) || !(rate > 0) || !std::isfinite(rate)) {
                return "the sample rate must be a positive finite number, not '" + text + "'";
            }
            return {};
        },
        "a positive finite number");
}

} // namespace

int runCommand(RunOptions options) {
    const ModuleLibrary library(pathFromUtf8(options.library));
    // A run with sound files has too many blocks to read: unless a format or
    // a plot asks for them, it reports a summary per pin and keeps no blocks.
    bool audioRun = !options.outputs.empty();
    for (const auto& text : options.inputs) {
        options.settings.inputs.push_back(parseInputRequest(text));
        // Any --input naming a sound file makes this an audio run, as any --output does; generated
        // sources alone keep the block report.
        audioRun = audioRun || options.settings.inputs.back().file.has_value();
    }
    // An explicit --format overrides the summary even in an audio run.
    const bool summary = audioRun && !options.format;
    const std::string format = options.format.value_or("table");
    // The table and CSV are made block by block; only JSON and the plot
    // need the blocks kept, samples and all.
    const bool rowsReport = !summary && format != "json";
    // Blocks are kept for JSON or a plot: a table without --plot keeps none, while a summary with
    // --plot keeps them all.
    options.settings.keepBlocks = (!summary && !rowsReport) || !options.plot.empty();

    // A plot that cannot be written is refused before the run, as an output file is.
    const std::filesystem::path plotPath = pathFromUtf8(options.plot);
    // Only a named folder that is missing is refused; a bare file name has an empty parent,
    // meaning the current folder.
    if (const auto folder = plotPath.parent_path();
        !options.plot.empty() && !folder.empty() && !std::filesystem::is_directory(folder)) {
        throw HostError("cannot write the plot to '" + options.plot + "': the folder '" +
                        pathToUtf8(folder) + "' does not exist");
    }
    std::optional<OutputFiles> outputs;
    if (!options.outputs.empty()) {
        // An empty --output-format passes nullopt, leaving the choice of sample format to
        // OutputFiles.
        outputs.emplace(options.outputs, options.outputFormat.empty()
                                             ? std::nullopt
                                             : sampleFormatNamed(options.outputFormat));
    }
    RunSummary levels;
    // Progress goes to stderr and is told whether that is a terminal, leaving stdout for the
    // report alone.
    RunProgress progress(std::cerr, stderrIsTerminal());
    StopOnRequest stop;
    std::vector<RunObserver*> observers{&stop, &progress};
    if (outputs) {
        observers.push_back(&*outputs);
    }
    if (summary) {
        observers.push_back(&levels);
    }
    BlockRows rows(format == "csv" ? "; " : ", ");
    if (rowsReport) {
        observers.push_back(&rows);
    }
    const RunResult result = runModule(library, options.settings, observers);
    progress.finish();
    if (outputs) {
        // Reached only when the run returned normally; an interruption or a failure throws before
        // this point.
        outputs->commit();
        for (const auto& warning : outputs->clipWarnings()) {
            std::cerr << "mphost: warning: " << warning << '\n';
        }
    }

    std::string plot;
    if (!options.plot.empty()) {
        // The SVG is built before anything is printed, so a failure while making it throws before
        // any report reaches stdout.
        plot = plotSvg(result);
    }
    if (summary) {
        std::cout << levels.text(result, [&](int32_t pin) {
            std::string names;
            for (const auto& path : outputs->filesOf(pin)) {
                // A pin's files are joined with ", "; a pin with no files gets an empty string.
                names += (names.empty() ? "" : ", ") + pathToUtf8(path);
            }
            return names;
        });
    } else if (format == "json") {
        std::cout << runJson(result).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n';
    } else if (format == "csv") {
        std::cout << runCsv(result, rows);
    } else {
        std::cout << runTable(result, rows);
    }
    if (!options.plot.empty()) {
        // The plot file is written after the report, so a failed write throws with the report
        // already printed.
        std::ofstream file(plotPath, std::ios::binary);
        file << plot;
        file.close();
        if (!file) {
            throw HostError("cannot write the plot to '" + options.plot + "'");
        }
    }
    return 0;
}

CLI::App* addRunCommand(CLI::App& app, RunOptions& options) {
    CLI::App* command = app.add_subcommand(
        "run", "create an instance, drive it block by block and report what it does");
    command->add_option("LIBRARY", options.library, "the module library")->required();
    command->add_option("--module", options.settings.moduleId,
                        "the module id (default: the first module described)");
    command->add_option("--block-size", options.settings.blockSize, "samples per block")
        ->capture_default_str()
        ->check(CLI::Range(1, std::numeric_limits<int32_t>::max())
                    .description("a block size of at least 1"));
    // each runs only for a value given on the command line, so sampleRateGiven tells an explicit
    // rate apart from the default.
    command
        ->add_option("--sample-rate", options.settings.sampleRate,
                     "samples per second (default: the rate of the --input files, else 48000)")
        ->check(sampleRateCheck())
        ->each([&options](const std::string&) { options.settings.sampleRateGiven = true; });
    CLI::Option* seconds = command->add_option("--seconds", options.settings.seconds,
                                               "run length in seconds, rounded up to whole blocks");
    CLI::Option* blocks =
        command->add_option("--blocks", options.settings.blocks, "run length in blocks")
            ->check(CLI::PositiveNumber);
    // CLI11 then refuses --seconds together with --blocks while parsing.
    seconds->excludes(blocks);
    command->add_option("--set", options.settings.setTexts,
                        "[PIN=]VALUE@TIME: send VALUE to the pin (id or name; default the "
                        "first input) at TIME, a sample index or seconds such as 0.5s");
    command->add_option("--input", options.inputs,
                        "[PIN=]SOURCE: feed the audio input pin (id or name; default the first "
                        "audio input) a generated signal: const:V, sine:HZ[:AMP], "
                        "square:HZ[:AMP], step:T[:FROM:TO] (FROM, default 0, until T seconds, "
                        "then TO, default 1), ramp (-1 to 1 over the run) or noise[:SEED], or a "
                        "sound file FILE[:CHANNEL] (channels counted from 1)");
    command
        ->add_option("--format", options.format,
                     "report format (default: table; with sound files a summary per pin)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    command->add_option(
        "--plot", options.plot,
        "write an SVG plot of the first audio output, with the audio inputs, to this file");
    command->add_option(
        "--output", options.outputs,
        "[PIN=]FILE: write every audio output, one channel each, to a sound file, or only the "
        "pin (id or name) to its own file; the extension picks the file type");
    command
        ->add_option("--output-format", options.outputFormat,
                     "sample format of --output files (default: float; int24 for FLAC)")
        ->check(CLI::IsMember({"float", "int16", "int24", "int32"}));
    return command;
}

} // namespace mphost
