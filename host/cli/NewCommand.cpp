/*
 * Creates a module project from the built-in skeleton. nameProblem checks the name against
 * character rules, keyword and SDK names, reserved forms and CMake targets. writeSkeleton checks
 * the destination and writes every skeleton file, with {{Name}} replaced, into a fresh staging
 * folder beside the destination. It then renames that folder into place and removes it on any
 * failure. newCommand runs this, then lists the same substituted relative paths.
 */
#include "NewCommand.h"

#include "HostError.h"
#include "Skeleton.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <system_error>

namespace mphost {

namespace {

namespace fs = std::filesystem;

// Searched by exact match, so case matters: "Class" passes while "class" is refused; "std" is in
// the list though it is not a keyword.
constexpr std::string_view keywords[] = {
    "alignas",       "alignof",     "and",
    "and_eq",        "asm",         "auto",
    "bitand",        "bitor",       "bool",
    "break",         "case",        "catch",
    "char",          "char8_t",     "char16_t",
    "char32_t",      "class",       "compl",
    "concept",       "const",       "consteval",
    "constexpr",     "constinit",   "const_cast",
    "continue",      "co_await",    "co_return",
    "co_yield",      "decltype",    "default",
    "delete",        "do",          "double",
    "dynamic_cast",  "else",        "enum",
    "explicit",      "export",      "extern",
    "false",         "float",       "for",
    "friend",        "goto",        "if",
    "inline",        "int",         "long",
    "mutable",       "namespace",   "new",
    "noexcept",      "not",         "not_eq",
    "nullptr",       "operator",    "or",
    "or_eq",         "private",     "protected",
    "public",        "register",    "reinterpret_cast",
    "requires",      "return",      "short",
    "signed",        "sizeof",      "static",
    "static_assert", "static_cast", "struct",
    "switch",        "template",    "this",
    "thread_local",  "throw",       "true",
    "try",           "typedef",     "typeid",
    "typename",      "union",       "unsigned",
    "using",         "virtual",     "void",
    "volatile",      "wchar_t",     "while",
    "xor",           "xor_eq",      "final",
    "override",      "import",      "module",
    "std",
};

// Targets CMake makes in every build folder.
constexpr std::string_view cmakeTargets[] = {
    "all", "clean", "help", "install", "test", "package", "edit_cache", "rebuild_cache", "depend"};

std::string replaced(std::string_view text, const std::string& name) {
    static constexpr std::string_view token = "{{Name}}";
    std::string out;
    size_t from = 0;
    // Each search resumes after the previous token, and the text between tokens is copied as is:
    // "{{Name}}/{{Name}}.cpp" with "Gain" gives "Gain/Gain.cpp", and text without the token comes
    // back unchanged.
    for (size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, from)) {
        out.append(text.substr(from, at - from)).append(name);
        from = at + token.size();
    }
    return out.append(text.substr(from));
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A folder beside target that does not exist yet.
fs::path stagingFolder(const fs::path& target) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        // Appending to the full target path keeps the candidate in the target's parent folder, for
        // example /work/Gain.mphost-new-123456, so the final rename stays within one folder.
        candidate += ".mphost-new-" + std::to_string(random() % 1000000);
        std::error_code error;
        // create_directory returns false with no error when the name is taken, which leads to
        // another attempt; any real error stops at once.
        if (fs::create_directory(candidate, error)) {
            return candidate;
        }
        if (error) {
            throw HostError("cannot create a folder beside '" + target.string() +
                            "': " + error.message());
        }
    }
    throw HostError("cannot find a free folder name beside '" + target.string() + "'");
}

void writeFile(const fs::path& path, const std::string& text) {
    // Skeleton paths may hold subfolders, which are made first; closing before the check makes a
    // failed flush show in the stream state.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        throw HostError("cannot write '" + path.string() + "'");
    }
}

} // namespace

std::string nameProblem(const std::string& name) {
    if (name.empty()) {
        return "the name is empty";
    }
    const auto isAsciiLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    const auto isNameCharacter = [&](char c) {
        return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
    };
    // The first character must be an ASCII letter, so a name such as "_gain" or "2x" is refused
    // before any list is searched.
    if (!isAsciiLetter(name[0]) || !std::all_of(name.begin(), name.end(), isNameCharacter)) {
        return "a name starts with an ASCII letter and holds only letters, digits and '_'";
    }
    if (std::find(std::begin(keywords), std::end(keywords), name) != std::end(keywords)) {
        return "'" + name + "' is a C++ keyword or the standard library's namespace";
    }
    if (startsWith(name, "Mp") || startsWith(name, "MP") || startsWith(name, "IMp") ||
        name == "gmpi") {
        return "names starting with Mp, MP or IMp, and gmpi, are the SDK's";
    }
    if (name.find("__") != std::string::npos || name.ends_with("_t")) {
        return "names holding \"__\" or ending in \"_t\" are reserved";
    }
    if (std::find(std::begin(cmakeTargets), std::end(cmakeTargets), name) !=
        std::end(cmakeTargets)) {
        return "'" + name + "' is a target name CMake keeps for itself";
    }
    return {};
}

void writeSkeleton(const std::string& name, const fs::path& folder) {
    if (const std::string problem = nameProblem(name); !problem.empty()) {
        throw HostError("cannot make a module named '" + name + "': " + problem);
    }
    std::error_code error;
    // A folder that does not exist is no error here.
    const fs::file_status status = fs::status(folder, error);
    const bool exists = fs::exists(status);
    // A missing path gives file_type::not_found, which is allowed; any other non-existing type,
    // such as none after a failed read, carries its cause in error.
    if (!exists && status.type() != fs::file_type::not_found) {
        throw HostError("cannot read '" + folder.string() + "': " + error.message());
    }
    // error may still hold the not-found code, and is_empty reuses it, so it is cleared first.
    error.clear();
    if (exists && !fs::is_directory(status)) {
        throw HostError("'" + folder.string() + "' exists and is not a folder");
    }
    if (exists && !fs::is_empty(folder, error)) {
        throw HostError("the folder '" + folder.string() + "' is not empty");
    }
    if (error) {
        throw HostError("cannot read '" + folder.string() + "': " + error.message());
    }
    // Made absolute so that a relative name such as "Gain" has a real parent folder, the current
    // one, to check and to stage beside.
    const fs::path target = fs::absolute(folder).lexically_normal();
    if (!fs::is_directory(target.parent_path())) {
        throw HostError("the folder '" + target.parent_path().string() + "' does not exist");
    }
    const fs::path staging = stagingFolder(target);
    try {
        for (const SkeletonFile& file : skeletonFiles()) {
            writeFile(staging / replaced(file.path, name), replaced(file.text, name));
        }
        // By the checks above an existing target is an empty folder, so removing it frees the name
        // for the rename.
        if (exists) {
            fs::remove(target);
        }
        fs::rename(staging, target);
    } catch (const fs::filesystem_error& failure) {
        // The error_code overload keeps the cleanup from throwing and hiding the failure being
        // reported.
        fs::remove_all(staging, error);
        throw HostError("cannot write the skeleton: " + std::string(failure.what()));
    } catch (...) {
        fs::remove_all(staging, error);
        throw;
    }
}

CLI::App* addNewCommand(CLI::App& app, NewOptions& options) {
    CLI::App* command = app.add_subcommand(
        "new", "write the skeleton of a module project: build file, description, class, test");
    command->add_option("NAME", options.name, "the module's name: its class, files and library")
        ->required();
    command->add_option("--dir", options.dir,
                        "the folder to write into, new or empty (default: ./NAME)");
    return command;
}

int newCommand(const NewOptions& options) {
    // Without --dir the folder is the name itself, relative to the current folder: "mphost new
    // Gain" writes ./Gain.
    const fs::path folder = options.dir.empty() ? fs::path(options.name) : fs::path(options.dir);
    writeSkeleton(options.name, folder);
    std::cout << "wrote the module " << options.name << " into " << folder.string() << '\n';
    // The listed paths are the skeleton's relative paths after substitution, not joined to the
    // folder.
    for (const SkeletonFile& file : skeletonFiles()) {
        std::cout << "  " << replaced(file.path, options.name) << '\n';
    }
    return 0;
}

} // namespace mphost
