// Each check in a new process of this program's executable, started with an
// internal argument. The child gets the check context on its standard input,
// hands its result back through a pipe of its own and keeps its last progress
// note in a shared memory section; its standard error is captured.
#include "runner/CheckRunner.h"

#include "runner/ChildReport.h"
#include "runner/ContextText.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace mpvalidate {

namespace {

constexpr char childArgument[] = "--mphost-check-child";

// Closes a handle on every way out.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    HANDLE* receive() {
        reset();
        return &handle_;
    }
    void reset() {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_ = nullptr;
};

std::string withError(const std::string& what) {
    return what + " (error " + std::to_string(GetLastError()) + ")";
}

std::string readAll(HANDLE from) {
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        text.append(buffer, n);
    }
    return text;
}

void writeAll(HANDLE to, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 16));
        DWORD n = 0;
        if (!WriteFile(to, text.data() + done, chunk, &n, nullptr) || n == 0) {
            return;
        }
        done += n;
    }
}

// A pipe of which the child inherits one end: the read end when childReads.
bool makePipe(Handle& readEnd, Handle& writeEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(readEnd.receive(), writeEnd.receive(), &inherit, 0)) {
        return false;
    }
    return SetHandleInformation(childReads ? writeEnd.get() : readEnd.get(), HANDLE_FLAG_INHERIT,
                                0) != 0;
}

std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

uintptr_t imageBase() {
    return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
}

// The name of the exception a process ended with, or null when code is an
// ordinary exit status.
const char* exceptionName(DWORD code) {
    switch (code) {
    case 0x80000002:
        return "datatype misalignment";
    case 0x80000003:
        return "breakpoint";
    case 0xC0000005:
        return "access violation";
    case 0xC0000006:
        return "in-page error";
    case 0xC0000008:
        return "invalid handle";
    case 0xC000001D:
        return "illegal instruction";
    case 0xC0000025:
        return "noncontinuable exception";
    case 0xC000008C:
        return "array bounds exceeded";
    case 0xC000008D:
    case 0xC000008E:
    case 0xC000008F:
    case 0xC0000090:
    case 0xC0000091:
    case 0xC0000092:
    case 0xC0000093:
        return "floating-point exception";
    case 0xC0000094:
        return "integer division by zero";
    case 0xC0000095:
        return "integer overflow";
    case 0xC0000096:
        return "privileged instruction";
    case 0xC00000FD:
        return "stack overflow";
    case 0xC0000374:
        return "heap corruption";
    case 0xC0000409:
        return "stack buffer overrun or fail-fast";
    case 0xC0000417:
        return "invalid parameter to the C runtime";
    case 0xE06D7363:
        return "unhandled C++ exception";
    default:
        return (code & 0xF0000000u) == 0xC0000000u ? "unknown exception" : nullptr;
    }
}

// The child's last resort: say what happened on stderr and end with the
// exception code as exit status, instead of leaving it to a crash dialog or a
// debugger that the system would start.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    char text[96];
    const int n = std::snprintf(text, sizeof text, "unhandled exception 0x%08lX at %p\n",
                                static_cast<unsigned long>(code),
                                exception->ExceptionRecord->ExceptionAddress);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::max(n, 0)), &written,
              nullptr);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE handleFrom(const char* text) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(text, nullptr, 16)));
}

std::wstring hex(uintptr_t value) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

std::optional<int> runCheckChildIfAsked(int argc, char** argv) {
    if (argc != 6 || std::strcmp(argv[1], childArgument) != 0) {
        return std::nullopt;
    }
    // The arguments: where the check function lies in this image, the
    // result pipe and the progress section, both inherited, and whether the
    // check runs at every rate (1) or once (0).
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endWithExceptionCode);
    const uintptr_t offset = static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 16));
    const HANDLE resultPipe = handleFrom(argv[3]);
    if (void* view = MapViewOfFile(handleFrom(argv[4]), FILE_MAP_WRITE, 0, 0, progressSize)) {
        setProgressArea(static_cast<char*>(view));
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(imageBase());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        imageBase() + static_cast<uintptr_t>(dos->e_lfanew));
    if (offset == 0 || offset >= nt->OptionalHeader.SizeOfImage) {
        std::fprintf(stderr, "%s: no check at offset %s\n", argv[0], argv[2]);
        return 2;
    }
    CheckContext context;
    try {
        context = contextFromText(readAll(GetStdHandle(STD_INPUT_HANDLE)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 2;
    }
    CheckInfo check{"", "", reinterpret_cast<CheckFunction>(imageBase() + offset)};
    check.atEveryRate = std::strcmp(argv[5], "1") == 0;
    writeAll(resultPipe, encodeResult(runInProcess(check, context)));
    CloseHandle(resultPipe);
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends without unloading anything, as a forked child does with _exit: a
    // library that misbehaves while the process shuts down must not turn a
    // reported result into a crash.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

CheckResult runInChild(const CheckInfo& check, const CheckContext& context, double timeoutSeconds) {
    Handle inputRead, inputWrite, resultRead, resultWrite, errorRead, errorWrite;
    if (!makePipe(inputRead, inputWrite, true) || !makePipe(resultRead, resultWrite, false) ||
        !makePipe(errorRead, errorWrite, false)) {
        return {Status::Crash, withError("cannot create a pipe")};
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle section(CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                      progressSize, nullptr));
    if (section.get() == nullptr) {
        return {Status::Crash, withError("cannot create the progress section")};
    }
    auto* progress =
        static_cast<char*>(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, progressSize));
    if (progress == nullptr) {
        return {Status::Crash, withError("cannot map the progress section")};
    }
    progress[0] = 0;
    // Whatever the check or the module prints goes where this program's output goes.
    Handle output;
    const HANDLE ownOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    if (ownOutput != nullptr && ownOutput != INVALID_HANDLE_VALUE) {
        DuplicateHandle(GetCurrentProcess(), ownOutput, GetCurrentProcess(), output.receive(), 0,
                        TRUE, DUPLICATE_SAME_ACCESS);
    }

    const std::wstring program = ownPath();
    std::wstring command = L"\"" + program + L"\" ";
    command += std::wstring(childArgument, childArgument + std::strlen(childArgument));
    command += L" " + hex(reinterpret_cast<uintptr_t>(check.run) - imageBase());
    command += L" " + hex(reinterpret_cast<uintptr_t>(resultWrite.get()));
    command += L" " + hex(reinterpret_cast<uintptr_t>(section.get()));
    command += check.atEveryRate ? L" 1" : L" 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead.get();
    startup.hStdOutput = output.get() != nullptr ? output.get() : errorWrite.get();
    startup.hStdError = errorWrite.get();
    PROCESS_INFORMATION started{};
    std::fflush(stdout);
    std::fflush(stderr);
    // CreateProcess can fail for a moment when the system is short of
    // resources (ERROR_INTERNAL_ERROR, ERROR_NOT_ENOUGH_MEMORY); that says
    // nothing about the check, so the start is tried again before it is
    // reported.
    bool startedChild = false;
    for (int attempt = 0; attempt < 3 && !startedChild; ++attempt) {
        if (attempt > 0) {
            Sleep(100);
        }
        startedChild = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &started) != 0;
    }
    if (!startedChild) {
        UnmapViewOfFile(progress);
        return {Status::Crash, withError("cannot start the check process")};
    }
    Handle process(started.hProcess);
    Handle thread(started.hThread);
    inputRead.reset();
    resultWrite.reset();
    errorWrite.reset();
    output.reset();

    std::string message;
    std::string errors;
    const std::string contextText = contextToText(context);
    std::thread sender([&] {
        writeAll(inputWrite.get(), contextText);
        inputWrite.reset();
    });
    std::thread resultReader([&] { message = readAll(resultRead.get()); });
    std::thread errorReader([&] { errors = readAll(errorRead.get()); });
    const double milliseconds = std::clamp(timeoutSeconds * 1000.0, 1.0, 0x7FFFFFFF * 1.0);
    const bool timedOut =
        WaitForSingleObject(process.get(), static_cast<DWORD>(milliseconds)) == WAIT_TIMEOUT;
    if (timedOut) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    // The child's ends are closed now that it is gone, so the readers see the end.
    sender.join();
    resultReader.join();
    errorReader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);

    const std::string where(progress, strnlen(progress, progressSize));
    UnmapViewOfFile(progress);
    const std::string suffix = crashContext(where, errors);
    if (timedOut) {
        char text[96];
        std::snprintf(text, sizeof text, "hung: no result within %g s, killed", timeoutSeconds);
        return {Status::Crash, text + suffix};
    }
    if (const char* name = exceptionName(code)) {
        char text[96];
        std::snprintf(text, sizeof text, "ended by exception 0x%08lX (%s)",
                      static_cast<unsigned long>(code), name);
        return {Status::Crash, text + suffix};
    }
    const std::optional<CheckResult> result = decodeResult(message);
    if (code != 0 || !result) {
        // abort() ends a program with status 3.
        return {Status::Crash, "the check process exited with status " + std::to_string(code) +
                                   (code == 3 ? " (abort)" : "") + " before reporting" + suffix};
    }
    return *result;
}

} // namespace mpvalidate
