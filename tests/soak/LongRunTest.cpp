// Runs past 2^31 samples, where a 32-bit sample counter would wrap: mphost
// run over 50,000 s and the LV2 plug-in over as long, each with a value that
// lands far past 2^31, which must arrive at exactly its sample. Cheap because
// Quorvale sleeps while its input holds: nothing is computed, only filled.
// Skipped under the sanitizers, where filling and reading 2^31 samples takes
// minutes and would find nothing the plain run does not.
#include "ProcessFigures.h"
#include "RunMphost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 49,999 s at 48 kHz.
constexpr int64_t eventSample = 2'399'952'000;
static_assert(eventSample > (int64_t{1} << 31));

// The CSV row of block `index`, or empty.
std::string csvRow(const std::string& csv, int64_t index) {
    std::istringstream lines(csv);
    std::string line;
    const std::string start = std::to_string(index) + ",";
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return {};
}

int64_t rowCount(const std::string& csv) {
    int64_t lines = 0;
    for (char c : csv) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines - 1; // the header
}

// The run the issue describes: 50,000 s in blocks of 4096, a value at
// 49,999 s. 2,399,952,000 is 3200 samples into block 585,925 (which starts
// at 2,399,948,800); the run is 585,938 blocks long.
TEST(LongRun, MphostRunPlacesAnEventPastTwoToTheThirtyFirstAtItsSample) {
    if (soak::sanitized()) {
        GTEST_SKIP() << "2^31 samples take too long under a sanitizer";
    }
    const MphostResult result =
        runMphost({"run", QUORVALE_LIBRARY, "--seconds", "50000", "--block-size", "4096", "--set",
                   "10@49999s", "--format", "csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(rowCount(result.out), 585'938);
    EXPECT_EQ(csvRow(result.out, 585'925),
              "585925,2399948800,49998.9333,processed,0=10@3200,\"postPinStreaming(3200, 1, 0)\","
              "\"3200 x -inf (-inf V, 0xFF800000); 896 x 1 (10 V, 0x3F800000)\"");
    EXPECT_EQ(csvRow(result.out, 585'926).substr(0, 40),
              "585926,2399952896,49999.0187,processed,-");
    EXPECT_EQ(csvRow(result.out, 585'937),
              "585937,2399997952,49999.9573,asleep,-,-,\"4096 x 1 (10 V, 0x3F800000)\"");
}

// The same with blocks of 2^20 samples and the time given as a sample index.
TEST(LongRun, MphostRunTakesASampleIndexPastTwoToTheThirtyFirst) {
    if (soak::sanitized()) {
        GTEST_SKIP() << "2^31 samples take too long under a sanitizer";
    }
    const MphostResult result =
        runMphost({"run", QUORVALE_LIBRARY, "--blocks", "2290", "--block-size", "1048576", "--set",
                   "100@" + std::to_string(eventSample), "--format", "csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(rowCount(result.out), 2290);
    // 2,399,952,000 = 2288 x 1,048,576 + 810,112.
    EXPECT_EQ(csvRow(result.out, 2288),
              "2288,2399141888,49982.1227,processed,0=100@810112,\"postPinStreaming(810112, 1, "
              "0)\",\"810112 x -inf (-inf V, 0xFF800000); 238464 x 1.25 (12.5 V, 0x3FA00000)\"");
}

// The LV2 plug-in run for 2^31 + 1,000,000 samples in runs of up to 2^20
// frames, the time changed from 1 s to 10 s between two runs at
// eventSample: every run's first and last sample hold the value of its time,
// and the two samples around the change differ exactly there.
TEST(LongRun, Lv2PluginHoldsItsValueAndTakesAChangePastTwoToTheThirtyFirst) {
    if (soak::sanitized()) {
        GTEST_SKIP() << "2^31 samples take too long under a sanitizer";
    }
    const std::string binary = std::string(QUORVALE_BUNDLE) + "Quorvale.so";
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    LV2_Handle handle = descriptor->instantiate(descriptor, 48000.0, QUORVALE_BUNDLE, nullptr);
    ASSERT_NE(handle, nullptr);

    constexpr uint32_t chunk = 1u << 20;
    std::vector<float> output(chunk);
    float seconds = 1.0f;
    descriptor->connect_port(handle, 0, &seconds);
    descriptor->connect_port(handle, 1, output.data());
    descriptor->activate(handle);
    const uint32_t oneSecond = 0x3F400000u;  // 7.5 V
    const uint32_t tenSeconds = 0x3F800000u; // 10 V
    const int64_t end = eventSample + 1'000'000;
    int64_t position = 0;
    std::string failure;
    while (position < end && failure.empty()) {
        int64_t frames = std::min<int64_t>(chunk, end - position);
        if (position < eventSample && position + frames > eventSample) {
            frames = eventSample - position; // the host splits the run at the change
        }
        if (position == eventSample) {
            seconds = 10.0f;
        }
        const uint32_t want = position < eventSample ? oneSecond : tenSeconds;
        output.front() = output[static_cast<size_t>(frames - 1)] = 0.0f;
        descriptor->run(handle, static_cast<uint32_t>(frames));
        const uint32_t first = std::bit_cast<uint32_t>(output.front());
        const uint32_t last = std::bit_cast<uint32_t>(output[static_cast<size_t>(frames - 1)]);
        if (first != want || last != want) {
            std::ostringstream out;
            out << "the run of " << frames << " frames at sample " << position << " gave 0x"
                << std::hex << first << " ... 0x" << last << ", not 0x" << want;
            failure = out.str();
        }
        position += frames;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(position, end);
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    dlclose(library);
}

} // namespace
