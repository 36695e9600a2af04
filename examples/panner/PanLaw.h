// The panner's gains: a constant-power pan law. A position of -1 is hard left,
// 0 the centre (both sides at -3 dB), +1 hard right; at every position the
// squares of the two gains add up to 1, so a signal keeps its loudness as it
// moves across the stereo field.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace panner {

struct Gains {
    float left;
    float right;
};

// position: any float; values beyond -1 and +1 count as -1 and +1, and a NaN
// counts as the centre. Hard left and hard right give exactly (1, 0) and
// (0, 1).
inline Gains panGains(float position) {
    const double p = std::isnan(position) ? 0.0 : std::clamp<double>(position, -1.0, 1.0);
    // sin on both sides rather than cos and sin, so that each side reaches 0
    // exactly at the opposite end.
    const double quarter = std::numbers::pi / 4.0;
    return {static_cast<float>(std::sin((1.0 - p) * quarter)),
            static_cast<float>(std::sin((1.0 + p) * quarter))};
}

} // namespace panner
