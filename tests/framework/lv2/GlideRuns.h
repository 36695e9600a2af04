// The glide test module (GlideModule.cpp, "Test Glide": audio In 0, float
// Time 1, audio Out 2) run two ways that the glide tests hold mphost run's
// bits against: on the test host over the native library, and through lilv
// in its LV2 bundle. Both send the initial update and Time at sample 0, feed
// input in blocks of blockSize (input.size() a whole number of them) at rate,
// and return every output sample.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

std::vector<float> glideOnTestHost(double rate, const std::vector<float>& input, float seconds,
                                   int32_t blockSize);
std::vector<float> glideUnderLilv(double rate, const std::vector<float>& input, float seconds,
                                  int32_t blockSize);

// Success when both hold the same samples, bit for bit; else the first that
// differs.
::testing::AssertionResult sameBits(const std::vector<float>& actual,
                                    const std::vector<float>& expected);
