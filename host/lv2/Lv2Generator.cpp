/*
 * Builds an Lv2Bundle from a module description and optional LV2 facts, then writes its Turtle
 * files and tables source. generateLv2Bundle works on texts alone. runLv2Generator reads the
 * files, prefixes any build error with the file names, and writes only the outputs whose paths the
 * options give. Every file goes through writeFile, which first compares with what is already there
 * and otherwise writes a '.tmp' file beside the target and renames it into place.
 */
#include "Lv2Generator.h"

#include "Description.h"
#include "HostError.h"
#include "Lv2Facts.h"
#include "Lv2Files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mplv2 {

namespace {

using mphost::HostError;
namespace fs = std::filesystem;

std::string readFile(const std::string& path, const char* what) {
    std::error_code error;
    // The error_code overload stops a missing path from throwing a filesystem error, so it is
    // reported as a HostError instead.
    if (!fs::is_regular_file(path, error)) {
        throw HostError(std::string("the ") + what + " '" + path + "' is not a readable file");
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) {
        throw HostError(std::string("cannot read the ") + what + " '" + path + "'");
    }
    return text.str();
}

// Writes text to path by way of a temporary file beside it; an unchanged
// file is not touched.
void writeFile(const fs::path& path, const std::string& text) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        std::ifstream in(path, std::ios::binary);
        const std::string old((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (old == text) {
            return;
        }
    }
    // The temporary sits in the same folder, e.g. manifest.ttl.tmp beside manifest.ttl, so the
    // rename never moves it to another folder.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the check flushes the text, so a failed flush also shows as a failed
        // stream.
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            throw HostError("cannot write '" + temporary.string() + "'");
        }
    }
    // The old file is replaced only by a fully written one; if the rename fails, the temporary is
    // removed so none is left behind.
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw HostError("cannot write '" + path.string() + "'");
    }
}

} // namespace

Lv2Bundle generateLv2Bundle(std::string_view descriptionXml, std::string_view factsJson,
                            const std::string& library) {
    const mphost::LibraryDescription description = mphost::parseDescription(descriptionXml);
    // An empty facts text builds with default Lv2Facts instead of being parsed.
    const Lv2Facts facts = factsJson.empty() ? Lv2Facts{} : parseLv2Facts(factsJson);
    return buildLv2Bundle(description, facts, library);
}

Lv2Bundle runLv2Generator(const Lv2GeneratorOptions& options) {
    const std::string xml = readFile(options.description, "description");
    std::string facts;
    if (!options.facts.empty()) {
        facts = readFile(options.facts, "LV2 facts file");
        // An empty facts file is refused here, because generateLv2Bundle would take empty text as
        // meaning no facts at all.
        if (facts.empty()) {
            throw HostError("the LV2 facts file '" + options.facts + "' is empty");
        }
    }
    Lv2Bundle bundle;
    try {
        bundle = generateLv2Bundle(xml, facts, options.library);
    } catch (const HostError& error) {
        // Prefixes the build's message with the inputs, e.g. "a.xml with b.json: ...", so the
        // message names where the refused content came from.
        throw HostError(options.description +
                        (options.facts.empty() ? "" : " with " + options.facts) + ": " +
                        error.what());
    }
    if (!options.bundle.empty()) {
        std::error_code error;
        // Makes the bundle folder and any missing parents; a folder that already exists is no
        // error.
        fs::create_directories(options.bundle, error);
        if (error) {
            throw HostError("cannot make the folder '" + options.bundle + "'");
        }
        writeFile(fs::path(options.bundle) / "manifest.ttl", manifestTurtle(bundle));
        // The plug-in file takes the library's name, e.g. library "gain" gives gain.ttl, the name
        // manifestTurtle lists for it.
        writeFile(fs::path(options.bundle) / (bundle.library + ".ttl"), pluginTurtle(bundle));
        const fs::path presets = fs::path(options.bundle) / presetsFileName();
        // presets.ttl is written only when some plug-in has a preset, since presetsTurtle gives
        // empty text otherwise.
        if (bundle.hasPresets()) {
            writeFile(presets, presetsTurtle(bundle));
        } else if (fs::exists(presets, error)) {
            // Presets the facts no longer give.
            fs::remove(presets, error);
            if (error) {
                throw HostError("cannot remove '" + presets.string() + "'");
            }
        }
    }
    if (!options.tables.empty()) {
        // The tables source is written even when no bundle folder is given, and it comes after the
        // bundle files.
        writeFile(options.tables, tablesSource(bundle));
    }
    return bundle;
}

} // namespace mplv2
