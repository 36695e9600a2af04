// What a Windows module library prints when std::terminate ends the process
// it is loaded in. mp_add_module_library links it into every DLL, which carries
// its own copy of the C++ runtime.
//
// The runtime's own handler of this name prints the type of the exception
// demangled, and so pulls the runtime's whole demangler into the DLL: about
// 46 KB, a sixth of an x86 DLL. A definition here keeps the runtime's, and with
// it the demangler, out of the link. It prints the same lines with the type's
// mangled name (St9bad_alloc for std::bad_alloc) and then aborts, as the
// runtime's does.
//
// [any thread] Called by the runtime only, once std::terminate has been
// reached in the library: an exception that no handler in the library catches
// (createModule and assignBuffer catch every one; memory running out while the
// module kinds register at load is not caught) or one that leaves a noexcept
// function. Never returns.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static bool terminating = false;
    if (terminating) {
        std::fputs("terminate called recursively\n", stderr);
        std::abort();
    }
    terminating = true;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        std::fputs("terminate called without an active exception\n", stderr);
        std::abort();
    }
    std::fputs("terminate called after throwing an instance of '", stderr);
    std::fputs(type->name(), stderr);
    std::fputs("'\n", stderr);
    try {
        throw;
    } catch (const std::exception& exception) {
        std::fputs("  what():  ", stderr);
        std::fputs(exception.what(), stderr);
        std::fputs("\n", stderr);
    } catch (...) {
        // Not a std::exception: the type is all there is to say.
    }
    std::abort();
}

} // namespace __gnu_cxx
