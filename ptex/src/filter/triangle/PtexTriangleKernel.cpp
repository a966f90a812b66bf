#include "filter/triangle/PtexTriangleKernel.h"

#include <cmath>
#include <cstring>

#include "filter/common/PtexFilterMath.h"

PTEX_NAMESPACE_BEGIN

namespace {

const float kSqrt3Half = 0.866025388240814208984375f;  // float(sqrt 3) / 2
const float kFourThirds = 1.33333337306976318359375f;  // 4/3
const float kTwoBySqrt3 = 1.15470051765441894531250f;  // 2 / float(sqrt 3)
const float kMaxEcc = 1.00892853736877441406250f;      // (15^2 + 1) / (15^2 - 1)
const float kCutoffSq = 12.25f;                        // 3.5^2

// Smallest level whose texel edge is not larger than d: 127 minus the float exponent field.
inline int levelFor(float d) {
    const int r = exponentLevel(d);
    return r > 0 ? r : 0;
}

}  // namespace

void PtexTriangleKernel::build(float cu, float cv, float uw1, float vw1, float uw2, float vw2,
                               float width, float blur, int faceLog2) {
    // Ellipse in (u, v) with conjugate semi-diameters width/2 * (uw1, vw1), width/2 * (uw2, vw2).
    float sAC = 0.25f * width * width;
    float sB = -2.0f * sAC;
    float a = (vw1 * vw1 + vw2 * vw2) * sAC;
    float b = (uw1 * vw1 + uw2 * vw2) * sB;
    float c = (uw1 * uw1 + uw2 * uw2) * sAC;

    // The same ellipse in the equilateral picture.
    float Ac = 0.75f * a;
    float Bc = kSqrt3Half * (b - a);
    float Cc = ((0.25f * a) - (0.5f * b)) + c;

    // Enlarge by the largest of: the eccentricity cap, one main-face texel, the blur.
    float X = std::sqrt((Ac - Cc) * (Ac - Cc) + Bc * Bc);
    float be = 0.5f * (kMaxEcc * X - (Ac + Cc));
    // 0.5 / 2^faceLog2, from the exponent bits where that is a normal float (every face that
    // is not damaged).
    float q = faceLog2 >= 0 && faceLog2 <= 125 ? exp2Neg(faceLog2 + 1)
                                               : 0.5f / std::ldexp(1.0f, faceLog2);
    float bt = q * q;
    float bb = 0.25f * blur * blur;
    float add = maxf(bb, maxf(be, bt));
    Ac = Ac + add;
    Cc = Cc + add;

    float m = std::sqrt(2.0f * (Ac * Cc - (0.25f * Bc) * Bc) / ((Ac + Cc) + X));
    level = levelFor(2.0f * m);

    // Back to (u, v), scaled to the cut-off.
    a = kFourThirds * Ac;
    b = kTwoBySqrt3 * Bc + a;
    c = ((-0.25f * a) + (0.5f * b)) + Cc;
    const float A = a * kCutoffSq;
    const float B = b * kCutoffSq;
    const float C = c * kCutoffSq;

    float uw = minf(std::sqrt(C), 1.0f);
    float vw = minf(std::sqrt(A), 1.0f);
    float ww = minf(std::sqrt((A - B) + C), 1.0f);

    const float w = (1.0f - cu) - cv;
    lo = trilanes::make(cu - uw, cv - vw, w - ww);
    hi = trilanes::make(cu + uw, cv + vw, w + ww);
    centre = trilanes::make(cu, cv, 0.0f);
    abc = trilanes::make(A, B, C);
}

namespace {

// One row of the moves across an edge. New coordinate i (u, v, w) is 1 - x (in the lanes of
// oneMinus) or -x of old coordinate from[i]; the bounds swap, the new lower bound coming from
// the old upper one; the ellipse is carried by R1, R2 or not at all.
struct Move {
    int from[3];
    int oneMinus;
    int ellipse;  // 0 unchanged, 1 R1, 2 R2
};

const int kUW = trilanes::kU | trilanes::kW, kUV = trilanes::kU | trilanes::kV,
          kVW = trilanes::kV | trilanes::kW;

// Indexed by e * 3 + a; a stored adjedge of 3 selects the next row, and past the last row
// nothing changes.
const Move kMoves[9] = {
    {{0, 1, 2}, kUW, 0},  // (0, 0)
    {{2, 0, 1}, kUV, 1},  // (0, 1)
    {{1, 2, 0}, kVW, 2},  // (0, 2)
    {{1, 2, 0}, kUW, 2},  // (1, 0)
    {{0, 1, 2}, kUV, 0},  // (1, 1)
    {{2, 0, 1}, kVW, 1},  // (1, 2)
    {{2, 0, 1}, kUW, 1},  // (2, 0)
    {{1, 2, 0}, kUV, 2},  // (2, 1)
    {{0, 1, 2}, kVW, 0},  // (2, 2)
};

}  // namespace

// Nothing branches on the row, which is different for nearly every piece: the old coordinates
// are picked by index and the lanes chosen by mask.
void PtexTriangleKernel::reorient(int e, int a) {
    using namespace trilanes;
    const unsigned row = unsigned(e * 3 + a);
    if (row >= 9) return;
    const Move& m = kMoves[row];
    const int i = m.from[0], j = m.from[1], k = m.from[2];
    // (u, v, w), w = (1 - u) - v.
    const Lanes w = sub(sub(splat(1.0f), centre), broadcast<1>(centre));
    alignas(16) float c[4], l[4], h[4];
    store(c, pick<0, 1, 0, 0>(centre, w));
    store(l, lo);
    store(h, hi);
    centre = oneMinusOrNeg(m.oneMinus, make(c[i], c[j], 0.0f));
    lo = oneMinusOrNeg(m.oneMinus, make(h[i], h[j], h[k]));
    hi = oneMinusOrNeg(m.oneMinus, make(l[i], l[j], l[k]));
    // With s = (A + C) - B, R1 gives (C, 2C - B, s) and R2 (s, 2A - B, A).
    const Lanes B = broadcast<1>(abc);
    const Lanes s = sub(add(abc, broadcast<2>(abc)), B);  // s in the first lane
    const Lanes twice = sub(mul(splat(2.0f), abc), B);    // (2A - B, _, 2C - B)
    alignas(16) float moved[3][4];
    store(moved[0], abc);
    store(moved[1], pick<0, 1, 0, 0>(interleaveHigh(abc, twice), s));
    store(moved[2], pick<0, 1, 0, 0>(interleaveLow(s, twice), abc));
    abc = load(moved[m.ellipse]);
}

PTEX_NAMESPACE_END
