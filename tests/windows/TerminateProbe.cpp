// Reaches std::terminate the way code in a module library can, with the
// terminate handler of MpTerminateHandler.cpp linked in: an exception that no
// handler catches, of a std::exception type ("exception") or another type
// ("int"), or a call without an exception in flight ("none").
#include <cstring>
#include <exception>
#include <stdexcept>

int main(int argc, char** argv) {
    const char* how = argc > 1 ? argv[1] : "";
    if (std::strcmp(how, "exception") == 0) {
        throw std::runtime_error("the probe's exception");
    }
    if (std::strcmp(how, "int") == 0) {
        throw 7;
    }
    if (std::strcmp(how, "none") == 0) {
        std::terminate();
    }
    return 2;
}
