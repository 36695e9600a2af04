// Runs the mphost program with arguments and captures what it printed and its
// exit status, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct MphostResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

MphostResult runMphost(const std::vector<std::string>& arguments);

#ifndef _WIN32
// A copy of a library in a folder of its own under the name "Q\xFF.so", which
// is not UTF-8 (a Linux path is bytes); removed with the object.
class LibraryNamedNotUtf8 {
public:
    explicit LibraryNamedNotUtf8(const std::string& library);
    ~LibraryNamedNotUtf8();
    LibraryNamedNotUtf8(const LibraryNamedNotUtf8&) = delete;
    LibraryNamedNotUtf8& operator=(const LibraryNamedNotUtf8&) = delete;

    std::string path() const;
    // The path as a report shows it: U+FFFD in place of the byte.
    std::string shownPath() const;

private:
    std::string folder_;
};
#endif
