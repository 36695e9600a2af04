/*
 * Runs the "validate" subcommand and, with --list, prints the names and descriptions of every
 * check. validate rejects bad options as Usage errors and picks checks by regex from the LV2
 * catalogue for a bundle or the module catalogue otherwise. It then fills one CheckContext with
 * the path, block sizes, seed and fuzz time, plus the module description or bundle probe. That
 * reading runs as a reader, the same way a check runs. Each selected check then runs in a child
 * with a time limit, or in this process with --in-process. Results are tallied and printed as text
 * lines or one JSON report; exit status is 0, 1, or 2 for a Usage error.
 */
#include "ValidateCommand.h"

#include "Description.h"
#include "HostError.h"
#include "TextConversion.h"
#include "checks/Catalogue.h"
#include "lv2/Lv2Catalogue.h"
#include "runner/CheckRunner.h"
#include "session/CheckSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

namespace mpvalidate {

namespace {

// Marks a command-line mistake; runValidate catches only this type and turns it into exit status
// 2.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Used for a module library when --block-sizes is absent; a bundle gets lv2BlockSizes instead.
const std::vector<int32_t> defaultBlockSizes = {1, 2, 17, 64, 128, 256, 1024, 4096};

std::vector<int32_t> parseBlockSizes(const std::string& text,
                                     const std::vector<int32_t>& defaults) {
    if (text.empty()) {
        return defaults;
    }
    std::vector<int32_t> sizes;
    std::stringstream stream(text);
    std::string item;
    // Each comma-separated item must parse completely. For "12abc", stol stops after 2 characters,
    // so used (2) differs from the size (5) and the item is rejected. For an empty item, as in
    // "1,,2", or a number beyond long, stol throws and used is set to 0, which forces the
    // rejection.
    while (std::getline(stream, item, ',')) {
        size_t used = 0;
        long value = 0;
        try {
            value = std::stol(item, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // Leading whitespace is accepted, because stol skips it and still consumes the whole item:
        // " 64" gives used 3 of 3.
        if (used != item.size() || item.empty() || value < 1 || value > 1048576) {
            throw Usage("--block-sizes: '" + item + "' is not a block size from 1 to 1048576");
        }
        sizes.push_back(static_cast<int32_t>(value));
    }
    if (sizes.empty()) {
        throw Usage("--block-sizes: no block size given");
    }
    return sizes;
}

// ECMAScript syntax; a bad pattern is reported as a Usage error naming the option it came from,
// e.g. "-t".
std::regex compile(const std::string& pattern, const char* option) {
    try {
        return std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& error) {
        throw Usage(std::string(option) + ": '" + pattern +
                    "' is not a regular expression: " + error.what());
    }
}

// Reads the description text in a process of its own: reading it means
// loading the library, and a library that crashes at load must not end the run.
CheckResult readDescriptionText(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    std::optional<std::string> text = loaded.library->descriptionText();
    require(text.has_value(), "the library carries no module description");
    // The detail carries the whole description text back to the parent, where loadDescription
    // parses it.
    return {Status::Pass, *text};
}

// Runs a reader of what the checks work on as the checks run (in a child
// unless --in-process); a failure becomes the context's problem.
CheckResult runReader(CheckFunction function, CheckContext& context,
                      const ValidateOptions& options) {
    // Wrapping the reader as an unnamed CheckInfo lets it go through the same in-process or child
    // machinery as a check, under the same --timeout.
    const CheckInfo reader{"reader", "", function};
    const CheckResult read = options.inProcess ? runInProcess(reader, context)
                                               : runInChild(reader, context, options.timeout);
    if (read.status != Status::Pass) {
        // Any non-passing read leaves its detail in descriptionProblem, which decides later
        // whether checks that need modules are skipped.
        context.descriptionProblem = read.detail;
    }
    return read;
}

void loadDescription(CheckContext& context, const ValidateOptions& options) {
    const CheckResult read = runReader(readDescriptionText, context, options);
    if (read.status != Status::Pass) {
        // On a failed read, --module is never checked against the description; the checks run with
        // no modules.
        return;
    }
    mphost::LibraryDescription description;
    try {
        description = mphost::parseDescription(read.detail);
    } catch (const mphost::HostError& error) {
        // A description that does not parse is recorded like a failed read rather than ending the
        // run.
        context.descriptionProblem = error.what();
        return;
    }
    context.modules = std::move(description.modules);
    // --module narrows context.modules to the one matching id; an id the description lacks is a
    // Usage error, exit 2.
    if (!options.module.empty()) {
        const auto chosen =
            std::find_if(context.modules.begin(), context.modules.end(),
                         [&](const ModuleDescription& m) { return m.id == options.module; });
        if (chosen == context.modules.end()) {
            throw Usage("--module: the description lists no module '" + options.module + "'");
        }
        context.modules = {*chosen};
    }
}

// Reads the bundle and loads its binary in a process of its own, like the
// description of a library; the plug-in URIs become the report's list.
void loadBundle(CheckContext& context, const ValidateOptions& options,
                std::vector<std::string>& plugins) {
    const CheckResult read = runReader(probeLv2Bundle, context, options);
    if (read.status != Status::Pass) {
        return;
    }
    // The probe's detail holds one plug-in URI per line; each becomes an entry of the report's
    // "plugins".
    std::stringstream lines(read.detail);
    for (std::string uri; std::getline(lines, uri);) {
        plugins.push_back(uri);
    }
}

// The checks of a module library, then those of an LV2 bundle.
int listChecks(bool json) {
    std::vector<const CheckInfo*> all;
    // Module-library checks come first, then LV2 checks, in catalogue order.
    for (const auto* part : {&catalogue(), &lv2Catalogue()}) {
        for (const CheckInfo& check : *part) {
            all.push_back(&check);
        }
    }
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const CheckInfo* check : all) {
            list.push_back({{"name", check->name}, {"description", check->description}});
        }
        std::cout << list.dump(2) << '\n';
        return 0;
    }
    for (const CheckInfo* check : all) {
        // Names are left-aligned in 28 columns so the descriptions line up.
        std::cout << std::left << std::setw(28) << check->name << ' ' << check->description << '\n';
    }
    return 0;
}

struct Tally {
    int passed = 0;
    int failed = 0; // crashes included
    int crashed = 0;
    int warnings = 0;
    int skipped = 0;

    // A crash counts both as crashed and as failed, so failed alone decides the exit status.
    void count(Status status) {
        switch (status) {
        case Status::Pass:
            ++passed;
            break;
        case Status::Crash:
            ++crashed;
            ++failed;
            break;
        case Status::Fail:
            ++failed;
            break;
        case Status::Warn:
            ++warnings;
            break;
        case Status::Skip:
            ++skipped;
            break;
        }
    }

    // E.g. 5 passes, 2 failures of which 1 crashed, and 1 skip give "5 passed, 2 failed (1
    // crashed), 0 warnings, 1 skipped".
    std::string line() const {
        std::string text =
            std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
        if (crashed > 0) {
            text += " (" + std::to_string(crashed) + " crashed)";
        }
        return text + ", " + std::to_string(warnings) + " warnings, " + std::to_string(skipped) +
               " skipped";
    }
};

int validate(const ValidateOptions& options) {
    if (options.library.empty()) {
        throw Usage("a LIBRARY is required (or --list)");
    }
    // Without -t the pattern "." selects every check with a non-empty name.
    const std::regex include = compile(options.include.empty() ? "." : options.include, "-t");
    const std::optional<std::regex> exclude =
        options.exclude.empty() ? std::nullopt
                                : std::optional<std::regex>(compile(options.exclude, "-x"));
    // Written as a negation so that NaN is rejected along with zero and negative times.
    if (!(options.timeout > 0)) {
        throw Usage("--timeout: must be a positive number of seconds");
    }
    const bool bundle = isLv2Bundle(options.library);
    // --module cannot apply to a bundle, whose plug-ins are checked together.
    if (bundle && !options.module.empty()) {
        throw Usage("--module: a bundle's plug-ins are checked together; --module selects a "
                    "module kind of a library");
    }
    std::vector<const CheckInfo*> selected;
    for (const CheckInfo& check : bundle ? lv2Catalogue() : catalogue()) {
        // A check is kept when its name matches -t and, if -x is given, does not match -x.
        if (std::regex_search(check.name, include) &&
            !(exclude && std::regex_search(check.name, *exclude))) {
            selected.push_back(&check);
        }
    }
    // An empty LV2 catalogue is reported before the "no check selected" error. The message is the
    // detail of probeLv2Bundle run on an empty context, and the exit status is 1 rather than 2.
    if (bundle && lv2Catalogue().empty()) {
        std::cerr << "mphost validate: " << probeLv2Bundle({}).detail << '\n';
        return 1;
    }
    if (selected.empty()) {
        throw Usage("no check selected; mphost validate --list shows their names");
    }

    CheckContext context;
    context.library = std::filesystem::absolute(mphost::pathFromUtf8(options.library));
    // A bundle and a library start from different default block sizes; --block-sizes overrides
    // either.
    context.blockSizes =
        parseBlockSizes(options.blockSizes, bundle ? lv2BlockSizes : defaultBlockSizes);
    // An unseeded run draws its seed from random_device. The seed is printed and written to the
    // JSON report, so passing it to --seed repeats the run.
    context.seed = options.seed ? *options.seed : std::random_device{}();
    // Fuzzing gets a quarter of the per-check time limit, capped at 2 seconds: a timeout of 20
    // gives 2.0, a timeout of 4 gives 1.0.
    context.fuzzSeconds = std::min(2.0, options.timeout / 4);
    std::vector<std::string> plugins;
    // The description or bundle is read once, before any check, and all checks share the resulting
    // context.
    if (bundle) {
        loadBundle(context, options, plugins);
    } else {
        loadDescription(context, options);
    }

    if (!options.json) {
        std::cout << "validating " << options.library << " (seed " << context.seed << ")\n"
                  << std::flush;
    }
    Tally tally;
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const CheckInfo* check : selected) {
        const auto start = std::chrono::steady_clock::now();
        // A check of the module kinds is skipped, in no child, when none is
        // described; a check of a bundle's plug-ins when the bundle cannot be read.
        CheckResult result;
        // For a bundle, checks that need modules are skipped when the bundle probe failed. For a
        // library, noModules decides, and it receives result, which is the skip reported when it
        // says to skip.
        const bool skip = bundle ? check->needsModules && !context.descriptionProblem.empty()
                                 : check->needsModules && noModules(context, result);
        if (bundle && skip) {
            result = {Status::Skip, "no plug-in to test: the bundle could not be read"};
        }
        if (!skip) {
            result = options.inProcess ? runInProcess(*check, context)
                                       : runInChild(*check, context, options.timeout);
        }
        // Time is measured with steady_clock around the skip test and the run, so it includes
        // starting a child.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tally.count(result.status);
        if (options.json) {
            checks.push_back({{"name", check->name},
                              {"description", check->description},
                              {"status", statusName(result.status)},
                              {"detail", result.detail},
                              {"seconds", seconds}});
        } else {
            std::string status = statusName(result.status);
            // Fail and Crash are printed in capitals, each letter shifted by 'A' - 'a'; other
            // statuses keep statusName's spelling.
            if (result.status == Status::Fail || result.status == Status::Crash) {
                std::transform(status.begin(), status.end(), status.begin(),
                               [](char c) { return static_cast<char>(c - 'a' + 'A'); });
            }
            // Statuses are padded to 6 columns so check names line up.
            std::cout << "  " << std::left << std::setw(6) << status << ' ' << check->name;
            if (!result.detail.empty()) {
                std::cout << ": " << result.detail;
            }
            std::cout << '\n' << std::flush;
        }
    }
    // Only failures and crashes give exit status 1; warnings and skips do not.
    const int status = tally.failed > 0 ? 1 : 0;
    if (options.json) {
        nlohmann::ordered_json report;
        // The key names what was validated: "bundle" for an LV2 bundle, "library" otherwise.
        report[bundle ? "bundle" : "library"] = options.library;
        report["seed"] = context.seed;
        report["blockSizes"] = context.blockSizes;
        if (bundle) {
            report["plugins"] = plugins;
        } else {
            report["modules"] = nlohmann::ordered_json::array();
            for (const ModuleDescription& module : context.modules) {
                report["modules"].push_back(module.id);
            }
        }
        report["checks"] = checks;
        report["summary"] = {{"passed", tally.passed},   {"failed", tally.failed},
                             {"crashed", tally.crashed}, {"warnings", tally.warnings},
                             {"skipped", tally.skipped}, {"exitStatus", status}};
        // error_handler_t::replace substitutes invalid UTF-8 in a detail or path instead of
        // letting dump throw.
        std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        std::cout << tally.line() << '\n';
    }
    return status;
}

} // namespace

// Binds every option to fields of options, which runValidate later reads after the parse.
CLI::App* addValidateCommand(CLI::App& app, ValidateOptions& options) {
    CLI::App* command = app.add_subcommand(
        "validate", "run conformance checks on a module library and report what a host trips over");
    command->add_option("LIBRARY", options.library,
                        "the module library, or an LV2 bundle (a folder ending in .lv2 or "
                        "holding manifest.ttl)");
    command->add_option("--module", options.module, "test only this described module id");
    command->add_option("-t", options.include, "run only checks whose name matches this regex");
    command->add_option("-x", options.exclude, "skip checks whose name matches this regex");
    command->add_option("--seed", options.seed, "seed for random block sizes and fuzzing");
    command->add_option("--block-sizes", options.blockSizes,
                        "comma-separated block sizes (default 1,2,17,64,128,256,1024,4096; for a "
                        "bundle 1,2,7,64,4096)");
    command->add_flag("--json", options.json, "print the report as JSON");
    command->add_flag("--in-process", options.inProcess,
                      "run every check in this process (for a debugger); a crash ends the run");
    command->add_option("--timeout", options.timeout,
                        "time limit per check in seconds (default 20)");
    command->add_flag("--list", options.list, "list the checks and exit");
    return command;
}

// Only Usage is caught here and becomes exit status 2; any other exception leaves runValidate.
int runValidate(const ValidateOptions& options) {
    try {
        if (options.list) {
            return listChecks(options.json);
        }
        return validate(options);
    } catch (const Usage& usage) {
        std::cerr << "mphost validate: " << usage.what() << '\n';
        return 2;
    }
}

} // namespace mpvalidate
