// On POSIX the arguments arrive as the bytes they were given.
#include "Program.h"

int main(int argc, char** argv) {
    return mphost::runProgram(argc, argv);
}
