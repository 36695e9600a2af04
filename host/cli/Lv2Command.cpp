/*
 * Wires the lv2 subcommand to the LV2 generator. CLI11 fills the options, which go unchanged to
 * runLv2Generator. The bundle it returns is summarised on stdout in one line: the plug-in count,
 * then each plug-in's URI.
 */
#include "Lv2Command.h"

#include <iostream>

namespace mphost {

CLI::App* addLv2Command(CLI::App& app, mplv2::Lv2GeneratorOptions& options) {
    CLI::App* command = app.add_subcommand(
        "lv2", "check a description's LV2 facts and write the LV2 bundle's Turtle files and the "
               "adapter's tables");
    command->add_option("DESCRIPTION", options.description, "the module description (XML)")
        ->required();
    command->add_option("--library", options.library, "the library's name (<name>.so, <name>.ttl)")
        ->required();
    command->add_option("--facts", options.facts, "the LV2 facts (JSON)");
    command->add_option("--bundle", options.bundle,
                        "write manifest.ttl and <name>.ttl into this folder");
    command->add_option("--tables", options.tables,
                        "write the adapter's tables (C++) to this file");
    return command;
}

int runLv2Command(const mplv2::Lv2GeneratorOptions& options) {
    const mplv2::Lv2Bundle bundle = mplv2::runLv2Generator(options);
    std::cout << options.description << ": " << bundle.plugins.size() << " LV2 plug-in"
              << (bundle.plugins.size() == 1 ? "" : "s");
    for (const auto& plugin : bundle.plugins) {
        // The first plug-in is found by address, so it follows the count after ": " and every
        // later one after ", "; with no plug-ins the line ends at the count.
        std::cout << (&plugin == &bundle.plugins.front() ? ": " : ", ") << plugin.uri;
    }
    std::cout << '\n';
    return 0;
}

} // namespace mphost
