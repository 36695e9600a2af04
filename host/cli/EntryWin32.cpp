// On Windows the arguments arrive as UTF-16 (wmain; linked with -municode)
// and go on as UTF-8, so that a file name or a module id outside the ANSI
// code page reaches the program whole. What the program prints is UTF-8:
// the console is told so while it runs; a pipe or a file gets the bytes.
#include "Program.h"

#include "TextConversion.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The console's output code page set to UTF-8, and put back at the end.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) {
            SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~Utf8Console() {
        if (previous_ != 0) {
            SetConsoleOutputCP(previous_);
        }
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::wstring argument(argv[i]);
        arguments.push_back(mphost::utf16ToUtf8(std::u16string(argument.begin(), argument.end())));
    }
    std::vector<char*> pointers;
    for (auto& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    const Utf8Console console;
    return mphost::runProgram(argc, pointers.data());
}
