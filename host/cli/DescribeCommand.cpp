/*
 * Registers the describe subcommand and runs it. The library is loaded from the UTF-8 path and its
 * description is read once. Each module's unknown datatypes are sent to stderr as warnings. The
 * description is then printed to stdout, either as JSON indented by two spaces or as a table under
 * a line naming the library's path.
 */
#include "DescribeCommand.h"

#include "Datatypes.h"
#include "DescriptionReport.h"
#include "ModuleLibrary.h"
#include "TextConversion.h"

#include <iostream>

namespace mphost {

CLI::App* addDescribeCommand(CLI::App& app, DescribeOptions& options) {
    CLI::App* command =
        app.add_subcommand("describe", "print the modules and pins the library describes");
    command->add_option("LIBRARY", options.library, "the module library")->required();
    command->add_flag("--json", options.json, "print JSON instead of a table");
    return command;
}

int describeCommand(const DescribeOptions& options) {
    const ModuleLibrary library(pathFromUtf8(options.library));
    const LibraryDescription description = library.description();
    // A datatype no tool knows is shown as written, with a warning beside the report.
    for (const ModuleDescription& module : description.modules) {
        for (const std::string& message : unknownDatatypes(module)) {
            std::cerr << "mphost describe: warning: " << message << '\n';
        }
    }
    if (options.json) {
        // The replace handler puts a replacement character in place of invalid UTF-8 in a name, so
        // dump does not throw and the report is still printed.
        std::cout << descriptionJson(description)
                         .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n';
    } else {
        std::cout << "library " << pathToUtf8(library.path()) << '\n'
                  << descriptionTable(description);
    }
    return 0;
}

} // namespace mphost
