// The validator's test program starts itself as a check's child process where
// the runner cannot fork, so it answers that call before GoogleTest starts.
#include "runner/CheckRunner.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (const std::optional<int> status = mpvalidate::runCheckChildIfAsked(argc, argv)) {
        return *status;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
