#pragma once
// Float helpers of the filters. The comparisons are written out because they decide what a NaN
// turns into: maxf(NaN, t) = t and minf(NaN, t) = t.

namespace Ptex {

inline float minf(float a, float b) {
    return a < b ? a : b;
}
inline float maxf(float a, float b) {
    return a > b ? a : b;
}

}  // namespace Ptex
