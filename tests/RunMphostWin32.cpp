// mphost.exe started with CreateProcessW, its output captured in temporary files.
#include "RunMphost.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, returns the length needed, and
// the second fills a string of that length. Empty input skips both calls.
std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
    return result;
}

// One argument as the C runtime splits a command line: quoted, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they precede. Before a
        // quote, each is doubled and one more escapes the quote, so a\"b becomes "a\\\"b"; before
        // anything else they stay as they were.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

HANDLE inheritableFile(const std::filesystem::path& path) {
    // bInheritHandle TRUE lets the child receive the handle, and CREATE_ALWAYS truncates a file
    // left by an earlier run.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file's text with the C runtime's \r\n line ends back as \n.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a \r only when a \n follows, so a lone \r, or one at the very end, stays.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // Compacts in place: kept never passes i, so each kept byte overwrites one that was
            // already read.
            text[kept++] = text[i];
        }
    }
    text.resize(kept);
    return text;
}

} // namespace

MphostResult runMphost(const std::vector<std::string>& arguments) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string stem = "mphost-test-" + std::to_string(GetCurrentProcessId());
    const auto outPath = dir / (stem + ".out");
    const auto errPath = dir / (stem + ".err");
    const std::wstring program = std::filesystem::path(MPHOST_PROGRAM).wstring();
    std::wstring command = quoted(program);
    for (const std::string& argument : arguments) {
        command += L" " + quoted(wide(argument));
    }
    MphostResult result;
    HANDLE out = inheritableFile(outPath);
    HANDLE err = inheritableFile(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With STARTF_USESTDHANDLES the child uses these handles; a null input handle gives it no
    // standard input.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started{};
    // command.data() is passed because CreateProcessW may write into the command-line buffer, and
    // inheritance TRUE is needed for the file handles to reach the child. If either file failed to
    // open, or the start fails, status keeps its default.
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &started)) {
        WaitForSingleObject(started.hProcess, INFINITE);
        DWORD code = 0;
        // A failed GetExitCodeProcess also leaves status at its default.
        if (GetExitCodeProcess(started.hProcess, &code)) {
            result.status = static_cast<int>(code);
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    // The parent's handles are closed first, so this process no longer holds the files open when
    // they are read and removed.
    for (HANDLE file : {out, err}) {
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}
