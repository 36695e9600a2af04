// Runs one check and turns whatever happens into a CheckResult. In a child
// process (the default) a crash, an abort or a hang of the module becomes a
// "crash" result and the caller carries on; in-process the check runs
// directly, which is what a debugger wants, and a crash ends the program.
//
// The child process is a platform part: on POSIX a fork of this process; on
// Windows a new process of this program's executable, started with an
// internal argument that runCheckChildIfAsked recognises, which is handed the
// check context over its standard input.
#pragma once

#include "runner/Check.h"

#include <optional>
#include <string>

namespace mpvalidate {

// Runs check in a child process and waits at most timeoutSeconds for it. The
// child's standard error is captured; its last lines go into the detail of a
// crash. check.run must be code of this program's executable (on Windows the
// child finds it at the same place in its own image). Not thread-safe.
CheckResult runInChild(const CheckInfo& check, const CheckContext& context, double timeoutSeconds);

// Notes what the running check is doing (which case, which block), so that a
// crash report from runInChild can say where the crash happened. Does
// nothing outside a child started by runInChild.
void noteProgress(const std::string& text);

// Adds "; " and text to the note, for a fault handler that knows what the
// check hit. Safe in a signal handler. Returns false, and does nothing,
// outside a child started by runInChild.
bool appendProgressNote(const char* text);

// Runs check in this process; a CheckFailure or any other exception is a fail.
// A check marked atEveryRate runs once per rate of checkedRates (Check.h),
// with the context's sampleRate set and the progress notes starting with the
// rate, until a pass fails: that failure is the result, its detail starting
// "at 96000 Hz: ". Otherwise a result all rates give alike is the result; one
// only some give (the first such skip or warning) is named by its rate.
// runInChild's child runs the check through here, rates and all.
CheckResult runInProcess(const CheckInfo& check, const CheckContext& context);

// Every program that calls runInChild calls this first thing in main: when
// the arguments are those of a check's child process, it runs the check,
// hands back its result and returns the exit status to end with; otherwise
// (and always on POSIX) it returns nothing and the program goes on.
std::optional<int> runCheckChildIfAsked(int argc, char** argv);

} // namespace mpvalidate
