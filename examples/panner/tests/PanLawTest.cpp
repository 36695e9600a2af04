/*
 * Checks panGains exactly at the ends, the centre, and out-of-range, infinite and NaN positions,
 * then checks 41 positions from -1 to +1 for constant power, a falling left gain and left-right
 * mirror symmetry.
 */
#include "PanLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using panner::panGains;

TEST(PanLaw, EndsAndCentre) {
    const float centre = static_cast<float>(std::sqrt(0.5));
    struct Case {
        float position;
        float left;
        float right;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {-1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f},  {0.0f, centre, centre},
        {-2.0f, 1.0f, 0.0f}, {2.0f, 0.0f, 1.0f},  {-inf, 1.0f, 0.0f},
        {inf, 0.0f, 1.0f},   {1e30f, 0.0f, 1.0f}, {std::nanf(""), centre, centre},
    };
    for (const Case& c : cases) {
        const panner::Gains g = panGains(c.position);
        EXPECT_EQ(g.left, c.left) << "position " << c.position;
        EXPECT_EQ(g.right, c.right) << "position " << c.position;
    }
}

TEST(PanLaw, ConstantPowerMonotonicAndSymmetric) {
    // Above any gain, so the first position's comparison always passes.
    float previousLeft = 2.0f;
    for (int i = -20; i <= 20; ++i) {
        const float p = static_cast<float>(i) / 20.0f;
        const panner::Gains g = panGains(p);
        EXPECT_NEAR(g.left * g.left + g.right * g.right, 1.0f, 1e-6f) << "position " << p;
        EXPECT_LT(g.left, previousLeft) << "left falls as the position moves right, at " << p;
        previousLeft = g.left;
        const panner::Gains mirror = panGains(-p);
        // 1 - p and 1 + (-p) are the same double, so both sines get identical arguments and exact
        // equality holds.
        EXPECT_EQ(g.left, mirror.right) << "position " << p;
    }
}

} // namespace
