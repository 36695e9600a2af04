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
constexpr int64_t total = 4800;

TEST(InputSignal, GeneratorsGiveTheirSignalAtEverySample) {
    const auto constant = makeGenerator("const:-0.25", rate, total);
    EXPECT_EQ(constant(0), -0.25f);
    EXPECT_EQ(constant(4799), -0.25f);

    const auto sine = makeGenerator("sine:440", rate, total);
    const auto quiet = makeGenerator("sine:1000:0.25", rate, total);
    for (int64_t n : {0, 1, 27, 109, 4799}) {
        SCOPED_TRACE(n);
        const double t = static_cast<double>(n) / rate;
        EXPECT_NEAR(sine(n), std::sin(2 * std::numbers::pi * 440 * t), 1e-6);
        EXPECT_NEAR(quiet(n), 0.25 * std::sin(2 * std::numbers::pi * 1000 * t), 1e-6);
    }
    // A quarter period of 1 kHz at 48 kHz is 12 samples: the crest.
    EXPECT_NEAR(quiet(12), 0.25f, 1e-6);

    const auto ramp = makeGenerator("ramp", rate, total);
    EXPECT_EQ(ramp(0), -1.0f);
    EXPECT_EQ(ramp(total - 1), 1.0f);
    EXPECT_NEAR(ramp(total / 2), 0.0f, 1e-3);
    EXPECT_LT(ramp(100), ramp(101));
    EXPECT_EQ(makeGenerator("ramp", rate, 1)(0), -1.0f);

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
    EXPECT_GT(differing, 990);
}

TEST(InputSignal, SquareIsExactlyPlusOrMinusAmplitudeTurningEveryHalfPeriod) {
    // 1 kHz at 48 kHz: 24 samples up, 24 down, from the first sample on.
    const auto square = makeGenerator("square:1000", rate, total);
    const auto quiet = makeGenerator("square:1000:0.25", rate, total);
    const auto sine = makeGenerator("sine:1000", rate, total);
    for (int64_t n = 0; n < total; ++n) {
        SCOPED_TRACE(n);
        const float expected = (n / 24) % 2 == 0 ? 1.0f : -1.0f;
        ASSERT_EQ(square(n), expected);
        ASSERT_EQ(quiet(n), 0.25f * expected);
        // In phase with the sine of the same frequency.
        if (n % 24 != 0) {
            ASSERT_EQ(sine(n) > 0, expected > 0);
        }
    }
    // At half the sample rate every sample turns; a negative amplitude
    // starts low; a frequency of 0 holds the amplitude.
    const auto nyquist = makeGenerator("square:24000:0.5", rate, total);
    const auto inverted = makeGenerator("square:1000:-2", rate, total);
    const auto still = makeGenerator("square:0:0.75", rate, total);
    for (int64_t n : {0, 1, 2, 3, 4798, 4799}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(nyquist(n), n % 2 == 0 ? 0.5f : -0.5f);
        EXPECT_EQ(inverted(n), -2.0f * square(n));
        EXPECT_EQ(still(n), 0.75f);
    }
    // 450 Hz at 44.1 kHz turns every 49 samples, each turn on its sample,
    // though 2 x 450 / 44100 is no exact binary fraction.
    const auto cd = makeGenerator("square:450", 44100, 44100);
    for (int64_t n = 0; n < 44100; ++n) {
        ASSERT_EQ(cd(n), (n / 49) % 2 == 0 ? 1.0f : -1.0f) << "sample " << n;
    }
    // A period that is no whole number of samples: 440 Hz turns after
    // 54.55 samples, so the first half holds samples 0 to 54.
    const auto a440 = makeGenerator("square:440", rate, total);
    EXPECT_EQ(a440(54), 1.0f);
    EXPECT_EQ(a440(55), -1.0f);
    EXPECT_EQ(a440(109), -1.0f);
    EXPECT_EQ(a440(110), 1.0f);
}

TEST(InputSignal, StepHoldsFromUntilItsTimeAndToFromThenOn) {
    const struct {
        const char* source;
        double rate;
        int64_t lastFrom; // -1: TO from the first sample on
        float from;
        float to;
    } cases[] = {
        {"step:0.01", rate, 479, 0.0f, 1.0f},
        {"step:0.01:-0.5:0.75", rate, 479, -0.5f, 0.75f},
        {"step:0:3:4", rate, -1, 3.0f, 4.0f},
        // The time rounds to the nearest sample, as --set's seconds do:
        // 0.5 s at 3 Hz is sample 1.5, so sample 2 is the first of TO.
        {"step:0.5", 3, 1, 0.0f, 1.0f},
        {"step:0.4:1:0", 3, 0, 1.0f, 0.0f},
        // The last sample of the run may still step.
        {"step:0.09998", rate, total - 2, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto step = makeGenerator(c.source, c.rate, total);
        for (int64_t n : {int64_t{0}, c.lastFrom, c.lastFrom + 1, total - 1}) {
            if (n < 0) {
                continue;
            }
            EXPECT_EQ(step(n), n <= c.lastFrom ? c.from : c.to) << "sample " << n;
        }
    }
}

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
        {"square", "square needs a frequency"},
        {"square:", "the frequency '' is not a finite float"},
        {"square:inf", "the frequency 'inf' is not a finite float"},
        {"square:440:", "the amplitude '' is not a finite float"},
        {"square:440:1e39", "the amplitude '1e39' is not a finite float"},
        {"step", "step needs a time in seconds"},
        {"step:", "the time '' is not a number of seconds"},
        {"step:soon", "the time 'soon' is not a number of seconds"},
        {"step:0.5s", "the time '0.5s' is not a number of seconds"},
        {"step:-0.01", "the time '-0.01' is negative"},
        {"step:0.01:0", "step takes FROM and TO together"},
        {"step:0.01:low:1", "the FROM value 'low' is not a finite float"},
        {"step:0.01:0:nan", "the TO value 'nan' is not a finite float"},
        {"step:0.01:0:1:2", "the TO value '1:2' is not a finite float"},
        // 0.1 s is sample 4800, one past the run's last.
        {"step:0.1", "the step at 0.1 s lies past the end of the run (4800 samples"},
        {"step:1e300", "lies past the end of the run"},
        {"saw:440", "unknown generator 'saw'"},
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

TEST(InputSignal, RefusesAToneWhosePhaseWouldOverflow) {
    // At a tiny rate the phase of a late sample is not finite, nor the wave.
    for (const char* source : {"sine:1e30", "square:1e30"}) {
        SCOPED_TRACE(source);
        try {
            makeGenerator(source, 1e-300, 10);
            ADD_FAILURE() << "accepted";
        } catch (const mphost::HostError& error) {
            EXPECT_NE(std::string(error.what()).find("the frequency is too high for a sample rate"),
                      std::string::npos)
                << error.what();
        }
        const auto fast = makeGenerator(source, rate, total);
        EXPECT_TRUE(std::isfinite(fast(total - 1)));
    }
}

TEST(InputSignal, GeneratorsAreKnownByTheirName) {
    for (const char* source : {"const:1", "sine:440", "ramp", "noise", "noise:3", "sine:x",
                               "square:440", "square", "step:0.5", "step:x:y"}) {
        EXPECT_TRUE(mphost::isGenerator(source)) << source;
    }
    for (const char* source :
         {"take.wav", "/tmp/sine:440.wav", "constant:1", "ramps", "squares:1", "step.wav"}) {
        EXPECT_FALSE(mphost::isGenerator(source)) << source;
    }
}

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
    module.pins.resize(1);
    EXPECT_THROW(pinOf("ramp"), mphost::HostError);
}

} // namespace
