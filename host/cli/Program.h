// The mphost program behind the platform's entry point: main on POSIX
// (EntryPosix.cpp), wmain on Windows (EntryWin32.cpp), which hands over the
// arguments as UTF-8 and sets up the console for UTF-8 output.
#pragma once

namespace mphost {

// Parses the arguments (argv[0] the program, the rest UTF-8 text, or on
// POSIX bytes as given) and runs the command; returns the exit status.
int runProgram(int argc, char** argv);

} // namespace mphost
