/*
 * Runs the mphost program with the given arguments and captures its exit status, standard output
 * and standard error. It builds a shell command line that redirects both streams into temporary
 * files named after the process id, then reads those files back and deletes them.
 * LibraryNamedNotUtf8 copies a library into a per-process temporary folder under a fixed file
 * name, and removes the folder when it is destroyed.
 */
#include "RunMphost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Wraps text in single quotes for the shell. An embedded quote closes the quotes, adds an escaped
// quote and reopens them, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out(1, '\'');
    for (char c : text) {
        if (c == '\'') {
            out.append("'\\''");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

MphostResult runMphost(const std::vector<std::string>& arguments) {
    const auto dir = std::filesystem::temp_directory_path();
    std::string stem = "mphost-test-";
    stem += std::to_string(getpid());
    const auto outPath = dir / (stem + ".out");
    const auto errPath = dir / (stem + ".err");
    // Each word is quoted, so spaces or shell characters in a path or argument reach the program
    // as one argument.
    std::string command = quoted(MPHOST_PROGRAM);
    for (const auto& argument : arguments) {
        command += ' ';
        command += quoted(argument);
    }
    command += " >";
    command += quoted(outPath.string());
    command += " 2>";
    command += quoted(errPath.string());
    // std::system returns -1 when no shell could be started, and a child ended by a signal is not
    // WIFEXITED; in both cases status keeps its default.
    const int raw = std::system(command.c_str());
    MphostResult result;
    if (raw != -1 && WIFEXITED(raw)) {
        result.status = WEXITSTATUS(raw);
    }
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

LibraryNamedNotUtf8::LibraryNamedNotUtf8(const std::string& library)
    : folder_(
          (std::filesystem::temp_directory_path() / ("mphost-not-utf8-" + std::to_string(getpid())))
              .string()) {
    std::filesystem::create_directories(folder_);
    // overwrite_existing lets a second instance in the same process reuse the folder and the file
    // name.
    std::filesystem::copy_file(library, path(), std::filesystem::copy_options::overwrite_existing);
}

LibraryNamedNotUtf8::~LibraryNamedNotUtf8() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(folder_, ignored);
}

std::string LibraryNamedNotUtf8::path() const {
    return folder_ + "/Q\xFF.so";
}

// A byte sequence different from the file name path() uses; no file is created under this name
// here.
std::string LibraryNamedNotUtf8::shownPath() const {
    return folder_ + "/Q\xEF\xBF\xBD.so";
}
