// What a check's child process hands back to the runner, and how the runner
// words a child that ended without handing anything back. Shared by the
// platform runners (fork on POSIX, a new process of this program on Windows).
#pragma once

#include "runner/CheckResult.h"

#include <cstddef>
#include <optional>
#include <string>

namespace mpvalidate {

// Room for the last progress note, in memory the child shares with the runner.
constexpr size_t progressSize = 512;
// Where noteProgress writes from now on: progressSize bytes, or null for nowhere.
void setProgressArea(char* area);
// Text noteProgress puts before every note from now on, joined by ", " (the
// rate of a check that runs at every rate), so a crash report names it;
// empty for none.
void setProgressPrefix(const std::string& prefix);

// The result as the child writes it: the status number, a newline, the detail.
std::string encodeResult(const CheckResult& result);
// The result read back; nothing when the text is not a complete result.
std::optional<CheckResult> decodeResult(const std::string& text);

// " during WHERE (stderr: LAST | LINES)", each part left out when empty: what a
// crash report adds after saying how the child ended. where is the check's last
// progress note, errors everything the child wrote to stderr.
std::string crashContext(const std::string& where, const std::string& errors);

} // namespace mpvalidate
