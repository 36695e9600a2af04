// The signals `mphost run --input` generates and how it reads the option:
// each generator's samples, the texts it refuses, and which pin a request
// names.
#include "InputSignal.h"
#include "Description.h"
#include "HostError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace {

using mphost::makeGenerator;

constexpr double rate = 48000;
// 4800 samples, a tenth of a second at this rate; the tests use it as the run length that a ramp
// spans.
constexpr int64_t total = 4800;

TEST(InputSignal, GeneratorsGiveTheirSignalAtEverySample) {
    // A constant gives its value unchanged at the first and the last sample of the run.
    const auto constant = makeGenerator("const:-0.25", rate, total);
    EXPECT_EQ(constant(0), -0.25f);
    EXPECT_EQ(constant(4799), -0.25f);

    const auto sine = makeGenerator("sine:440", rate, total);
    const auto quiet = makeGenerator("sine:1000:0.25", rate, total);
    // The float output is checked against a double reference at the edges and at scattered
    // samples, so a tolerance of 1e-6 is needed.
    for (int64_t n : {0, 1, 27, 109, 4799}) {
        SCOPED_TRACE(n);
        const double t = static_cast<double>(n) / rate;
        EXPECT_NEAR(sine(n), std::sin(2 * std::numbers::pi * 440 * t), 1e-6);
        // The optional third field scales the sine; without it, as in sine:440, the peak is 1.
        EXPECT_NEAR(quiet(n), 0.25 * std::sin(2 * std::numbers::pi * 1000 * t), 1e-6);
    }
    // A quarter period of 1 kHz at 48 kHz is 12 samples: the crest.
    EXPECT_NEAR(quiet(12), 0.25f, 1e-6);

    // The ramp climbs from exactly -1 at sample 0 to exactly 1 at sample 4799; the middle, sample
    // 2400, is only held to within 1e-3 of zero.
    const auto ramp = makeGenerator("ramp", rate, total);
    EXPECT_EQ(ramp(0), -1.0f);
    EXPECT_EQ(ramp(total - 1), 1.0f);
    EXPECT_NEAR(ramp(total / 2), 0.0f, 1e-3);
    EXPECT_LT(ramp(100), ramp(101));
    // In a one-sample run the only sample is the ramp's start value, -1, not its end value.
    EXPECT_EQ(makeGenerator("ramp", rate, 1)(0), -1.0f);

    // Noise with the same seed repeats sample for sample; a bare noise behaves as seed 0; seeds 7
    // and 8 must differ almost everywhere, and every value lies in [-1, 1).
    const auto noise = makeGenerator("noise:7", rate, total);
    const auto again = makeGenerator("noise:7", rate, total);
    const auto other = makeGenerator("noise:8", rate, total);
    const auto unseeded = makeGenerator("noise", rate, total);
    const auto zero = makeGenerator("noise:0", rate, total);
    int differing = 0;
    for (int64_t n = 0; n < 1000; ++n) {
        ASSERT_GE(noise(n), -1.0f);
        ASSERT_LT(noise(n), 1.0f);
        EXPECT_EQ(noise(n), again(n));
        EXPECT_EQ(unseeded(n), zero(n));
        differing += noise(n) != other(n) ? 1 : 0;
    }
    // Up to nine of the thousand samples may agree by chance.
    EXPECT_GT(differing, 990);
}

// Each refused text must throw HostError, and its message must contain the fragment; it may carry
// more around it. A value of 1e40 is refused because it overflows a float. In sine:440:0.5:1
// everything after the second colon is read as the amplitude.
TEST(InputSignal, RefusesMalformedSources) {
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"const", "const needs a value"},
        {"const:", "the value '' is not a finite float"},
        {"const:nan", "the value 'nan' is not a finite float"},
        {"const:1e40", "the value '1e40' is not a finite float"},
        {"sine", "sine needs a frequency"},
        {"sine:fast", "the frequency 'fast' is not a finite float"},
        {"sine:440:loud", "the amplitude 'loud' is not a finite float"},
        {"sine:440:0.5:1", "the amplitude '0.5:1' is not a finite float"},
        {"ramp:2", "ramp takes no arguments"},
        {"noise:-1", "the seed '-1' is not a whole number"},
        {"noise:x", "the seed 'x' is not a whole number"},
        {"square:440", "unknown generator 'square'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            makeGenerator(c.source, rate, total);
            ADD_FAILURE() << "accepted";
        } catch (const mphost::HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Whether a frequency is refused depends on the rate: 1e30 Hz at a rate of 1e-300 is refused when
// the generator is made, while the same frequency at 48 kHz is accepted and still gives a finite
// last sample.
TEST(InputSignal, RefusesASineWhosePhaseWouldOverflow) {
    // At a tiny rate the phase of a late sample is not finite, nor its sine.
    try {
        makeGenerator("sine:1e30", 1e-300, 10);
        ADD_FAILURE() << "accepted";
    } catch (const mphost::HostError& error) {
        EXPECT_NE(std::string(error.what()).find("the frequency is too high for a sample rate"),
                  std::string::npos)
            << error.what();
    }
    const auto fast = makeGenerator("sine:1e30", rate, total);
    EXPECT_TRUE(std::isfinite(fast(total - 1)));
}

// The cases show that only the generator's name is judged, not its arguments: sine:x counts even
// though makeGenerator refuses it, while a path that contains sine:, constant:1 and ramps do not.
TEST(InputSignal, GeneratorsAreKnownByTheirName) {
    for (const char* source : {"const:1", "sine:440", "ramp", "noise", "noise:3", "sine:x"}) {
        EXPECT_TRUE(mphost::isGenerator(source)) << source;
    }
    for (const char* source : {"take.wav", "/tmp/sine:440.wav", "constant:1", "ramps"}) {
        EXPECT_FALSE(mphost::isGenerator(source)) << source;
    }
}

// Pin 0 has no audio rate, pins 1 and 2 are audio inputs, and pin 3 is an audio output; a request
// without a pin takes pin 1, skipping pin 0.
TEST(InputSignal, RequestsNameAnAudioInputByIdOrNameOrTakeTheFirst) {
    mphost::ModuleDescription module;
    module.id = "Test";
    module.pins = {{0, "Gain", "in", "float", ""},
                   {1, "Left", "in", "float", "audio"},
                   {2, "Right", "in", "float", "audio"},
                   {3, "Out", "out", "float", "audio"}};
    const auto pinOf = [&](const char* text) {
        return mphost::inputPin(module, mphost::parseInputRequest(text)).id;
    };
    EXPECT_EQ(pinOf("sine:440"), 1);
    EXPECT_EQ(pinOf("2=sine:440"), 2);
    EXPECT_EQ(pinOf("Right=ramp"), 2);
    EXPECT_EQ(mphost::parseInputRequest("Right=ramp").source, "ramp");
    // Only the first '=' separates the pin.
    EXPECT_EQ(mphost::parseInputRequest("1=a=b").source, "a=b");

    // Refusals cover an empty pin, a missing source, an unknown id, a control input (whose message
    // points to --set) and an output.
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"=ramp", "empty pin before '='"},
        {"1=", "no source"},
        {"7=ramp", "has no pin '7'"},
        {"0=ramp", "pin 0 \"Gain\" is not an audio input (send it values with --set)"},
        {"Out=ramp", "pin 3 \"Out\" is not an audio input"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        try {
            pinOf(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const mphost::HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // With only the control pin left there is no audio input for a bare source to take.
    module.pins.resize(1);
    EXPECT_THROW(pinOf("ramp"), mphost::HostError);
}

} // namespace
