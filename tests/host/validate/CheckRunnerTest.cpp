// The check runner turns crashes, aborts, hangs and early exits of a check's
// child process into "crash" results, and failures and warnings into theirs.
#include "runner/CheckRunner.h"
#include "guard/GuardedBuffer.h"
#include "runner/ContextText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using mpvalidate::CheckContext;
using mpvalidate::CheckInfo;
using mpvalidate::CheckResult;
using mpvalidate::Status;

// An address in the unmapped first page, but not null: a null store would be
// caught by the undefined-behaviour sanitizer before it could fault.
int* volatile nowhere = reinterpret_cast<int*>(uintptr_t{16});

CheckResult segfaults(const CheckContext&) {
    *nowhere = 1;
    return {};
}
CheckResult aborts(const CheckContext&) {
    std::fputs("about to abort\n", stderr);
    std::abort();
}
CheckResult crashesInCase(const CheckContext&) {
    mpvalidate::noteProgress("case 6");
    mpvalidate::noteProgress("case 7");
    std::abort();
}
CheckResult hangs(const CheckContext&) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
CheckResult exitsEarly(const CheckContext&) {
    std::_Exit(5);
}
CheckResult fails(const CheckContext&) {
    mpvalidate::require(false, "pin 1 was not rendered");
    return {};
}
CheckResult throwsOther(const CheckContext&) {
    throw std::runtime_error("odd");
}
CheckResult warns(const CheckContext&) {
    return {Status::Warn, "stays loaded"};
}
CheckResult passes(const CheckContext&) {
    return {};
}

TEST(CheckRunner, ChildOutcomes) {
    const struct {
        mpvalidate::CheckFunction run;
        Status status;
        const char* detail;
    } cases[] = {
#if defined(_WIN32)
        {segfaults, Status::Crash, "exception 0xC0000005 (access violation)"},
#else
        {segfaults, Status::Crash, "SEGV"},
#endif
        {aborts, Status::Crash, "about to abort"},
        {crashesInCase, Status::Crash, "during case 7"},
        {hangs, Status::Crash, "hung"},
        {exitsEarly, Status::Crash, "exited with status 5"},
        {fails, Status::Fail, "pin 1 was not rendered"},
        {throwsOther, Status::Fail, "odd"},
        {warns, Status::Warn, "stays loaded"},
        {passes, Status::Pass, ""},
    };
    const CheckContext context;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const CheckInfo check{"test-check", "a check for the runner", c.run};
        // Only the hang waits for its time limit; the others end long before theirs.
        const double limit = c.run == hangs ? 1.0 : 60.0;
        const CheckResult result = mpvalidate::runInChild(check, context, limit);
        EXPECT_EQ(result.status, c.status) << result.detail;
        // A sanitizer runtime reports a segmentation fault itself and exits.
        const bool segv =
            c.run == segfaults && result.detail.find("signal 11") != std::string::npos;
        EXPECT_TRUE(segv || result.detail.find(c.detail) != std::string::npos) << result.detail;
    }
}

TEST(CheckRunner, InProcessTurnsExceptionsIntoFailures) {
    const CheckContext context;
    const CheckResult failed = mpvalidate::runInProcess({"a", "b", fails}, context);
    EXPECT_EQ(failed.status, Status::Fail);
    EXPECT_EQ(failed.detail, "pin 1 was not rendered");
    EXPECT_EQ(mpvalidate::runInProcess({"a", "b", warns}, context).status, Status::Warn);
}

// The rates a check was run at, in order.
std::vector<double> ratesSeen;

CheckResult notesRate(const CheckContext& context) {
    ratesSeen.push_back(context.sampleRate);
    return {};
}
CheckResult failsAbove48k(const CheckContext& context) {
    ratesSeen.push_back(context.sampleRate);
    mpvalidate::require(context.sampleRate <= 48000.0, "sample 3 is not a number");
    return {};
}
CheckResult failsAt44k(const CheckContext& context) {
    ratesSeen.push_back(context.sampleRate);
    mpvalidate::require(context.sampleRate != 44100.0, "too slow");
    return {};
}
CheckResult skipsAlike(const CheckContext& context) {
    ratesSeen.push_back(context.sampleRate);
    return {Status::Skip, "no audio input"};
}
CheckResult skipsAt96k(const CheckContext& context) {
    ratesSeen.push_back(context.sampleRate);
    if (context.sampleRate == 96000.0) {
        return {Status::Skip, "never sleeps"};
    }
    return {};
}
CheckResult abortsAt48k(const CheckContext& context) {
    mpvalidate::noteProgress("block 2");
    if (context.sampleRate == 48000.0) {
        std::abort();
    }
    return {};
}

// A check marked for every rate runs once per rate, in order, until one
// fails; its failure names the rate, and so does a skip that only some rates
// give. An unmarked check runs once, at the context's rate.
TEST(CheckRunner, RunsAMarkedCheckAtEveryRate) {
    const std::vector<double> all{44100.0, 48000.0, 96000.0};
    const struct {
        mpvalidate::CheckFunction run;
        bool everyRate;
        Status status;
        const char* detail;
        std::vector<double> rates;
    } cases[] = {
        {notesRate, true, Status::Pass, "", all},
        {notesRate, false, Status::Pass, "", {48000.0}},
        {failsAbove48k, true, Status::Fail, "at 96000 Hz: sample 3 is not a number", all},
        {failsAt44k, true, Status::Fail, "at 44100 Hz: too slow", {44100.0}},
        {skipsAlike, true, Status::Skip, "no audio input", all},
        {skipsAt96k, true, Status::Skip, "at 96000 Hz: never sleeps", all},
    };
    const CheckContext context;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        ratesSeen.clear();
        CheckInfo check{"test-check", "a check for the runner", c.run};
        check.atEveryRate = c.everyRate;
        const CheckResult result = mpvalidate::runInProcess(check, context);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.detail, c.detail);
        EXPECT_EQ(ratesSeen, c.rates);
    }
    // A crash in a child says at which rate it happened.
    const CheckResult crashed = mpvalidate::runInChild(
        mpvalidate::atEveryRate({"test-check", "a check for the runner", abortsAt48k}), context,
        60.0);
    EXPECT_EQ(crashed.status, Status::Crash);
    EXPECT_NE(crashed.detail.find("during 48000 Hz, block 2"), std::string::npos) << crashed.detail;
}

// Where a check's child is a new process, it gets the context as text: every
// field must come back exactly, including texts that are not valid UTF-8.
TEST(CheckRunner, ContextSurvivesItsTextForm) {
    CheckContext context;
    context.library = std::filesystem::path(u8"/tmp/m\u00f6dules/lib.so");
    mpvalidate::ModuleDescription module{"Caf\xc3\xa9 \xff", "Hold", "Test", {}};
    module.pins.push_back({0, "in", "in", "float", ""});
    module.pins.push_back({7, "out \xfe", "out", "float", "audio"});
    context.modules = {module, {"Second", "", "", {}}};
    context.descriptionProblem = "none";
    context.seed = 18446744073709551557ull;
    context.blockSizes = {1, 4096};
    context.fuzzSeconds = 0.25;
    const CheckContext back = mpvalidate::contextFromText(mpvalidate::contextToText(context));
    EXPECT_EQ(back.library, context.library);
    ASSERT_EQ(back.modules.size(), 2u);
    EXPECT_EQ(back.modules[0].id, module.id);
    EXPECT_EQ(back.modules[0].name, "Hold");
    EXPECT_EQ(back.modules[0].category, "Test");
    ASSERT_EQ(back.modules[0].pins.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& a = back.modules[0].pins[i];
        const auto& b = module.pins[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.direction, b.direction);
        EXPECT_EQ(a.datatype, b.datatype);
        EXPECT_EQ(a.rate, b.rate);
    }
    EXPECT_EQ(back.modules[1].id, "Second");
    EXPECT_EQ(back.descriptionProblem, "none");
    EXPECT_EQ(back.seed, context.seed);
    EXPECT_EQ(back.blockSizes, context.blockSizes);
    EXPECT_EQ(back.fuzzSeconds, 0.25);
    EXPECT_THROW(mpvalidate::contextFromText("{\"library\": 3}"), std::runtime_error);
}

TEST(GuardedBuffer, NamesTheFirstStrayWriteAndTheWrittenSamples) {
    mpvalidate::GuardedBuffer buffer(16);
    EXPECT_FALSE(buffer.guardDamage());
    EXPECT_EQ(buffer.firstWritten(0, 16), -1);
    buffer.data()[5] = 0.0f;
    EXPECT_EQ(buffer.firstWritten(0, 16), 5);
    EXPECT_EQ(buffer.firstUnwritten(5, 16), 6);
    EXPECT_FALSE(buffer.guardDamage());

    buffer.data()[16] = 1.0f;
    EXPECT_EQ(buffer.guardDamage().value_or(""), "sample 16 (1 past the end)");
    buffer.resetGuards();
    buffer.data()[-3] = 1.0f;
    EXPECT_EQ(buffer.guardDamage().value_or(""), "sample -3 (3 before the start)");
}

} // namespace
