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

inline void swapR1(float& A, float& B, float& C) {
    float a = A, b = B, c = C;
    A = c;
    B = 2.0f * c - b;
    C = (a + c) - b;
}

inline void swapR2(float& A, float& B, float& C) {
    float a = A, b = B, c = C;
    A = (a + c) - b;
    B = 2.0f * a - b;
    C = a;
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
    float q = 0.5f / std::ldexp(1.0f, faceLog2);
    float bt = q * q;
    float bb = 0.25f * blur * blur;
    float add = maxf(bb, maxf(be, bt));
    Ac = Ac + add;
    Cc = Cc + add;

    float m = std::sqrt(2.0f * (Ac * Cc - (0.25f * Bc) * Bc) / ((Ac + Cc) + X));
    level = int8_t(levelFor(2.0f * m));

    // Back to (u, v), scaled to the cut-off.
    a = kFourThirds * Ac;
    b = kTwoBySqrt3 * Bc + a;
    c = ((-0.25f * a) + (0.5f * b)) + Cc;
    A = a * kCutoffSq;
    B = b * kCutoffSq;
    C = c * kCutoffSq;

    float uw = minf(std::sqrt(C), 1.0f);
    float vw = minf(std::sqrt(A), 1.0f);
    float ww = minf(std::sqrt((A - B) + C), 1.0f);

    u = cu;
    v = cv;
    float w = (1.0f - cu) - cv;
    u1 = cu - uw;
    u2 = cu + uw;
    v1 = cv - vw;
    v2 = cv + vw;
    w1 = w - ww;
    w2 = w + ww;
}

void PtexTriangleKernel::reorient(int e, int a) {
    float w = (1.0f - u) - v;
    float ou = u, ov = v;
    float ou1 = u1, ou2 = u2, ov1 = v1, ov2 = v2, ow1 = w1, ow2 = w2;
    // A stored adjedge of 3 selects the next row; past the last row nothing changes.
    switch (e * 3 + a) {
        case 0:  // (0, 0)
            u = 1.0f - ou, v = -ov;
            u1 = 1.0f - ou2, u2 = 1.0f - ou1;
            v1 = -ov2, v2 = -ov1;
            w1 = 1.0f - ow2, w2 = 1.0f - ow1;
            break;
        case 1:  // (0, 1)
            u = 1.0f - w, v = 1.0f - ou;
            u1 = 1.0f - ow2, u2 = 1.0f - ow1;
            v1 = 1.0f - ou2, v2 = 1.0f - ou1;
            w1 = -ov2, w2 = -ov1;
            swapR1(A, B, C);
            break;
        case 2:  // (0, 2)
            u = -ov, v = 1.0f - w;
            u1 = -ov2, u2 = -ov1;
            v1 = 1.0f - ow2, v2 = 1.0f - ow1;
            w1 = 1.0f - ou2, w2 = 1.0f - ou1;
            swapR2(A, B, C);
            break;
        case 3:  // (1, 0)
            u = 1.0f - ov, v = -w;
            u1 = 1.0f - ov2, u2 = 1.0f - ov1;
            v1 = -ow2, v2 = -ow1;
            w1 = 1.0f - ou2, w2 = 1.0f - ou1;
            swapR2(A, B, C);
            break;
        case 4:  // (1, 1)
            u = 1.0f - ou, v = 1.0f - ov;
            u1 = 1.0f - ou2, u2 = 1.0f - ou1;
            v1 = 1.0f - ov2, v2 = 1.0f - ov1;
            w1 = -ow2, w2 = -ow1;
            break;
        case 5:  // (1, 2)
            u = -w, v = 1.0f - ou;
            u1 = -ow2, u2 = -ow1;
            v1 = 1.0f - ou2, v2 = 1.0f - ou1;
            w1 = 1.0f - ov2, w2 = 1.0f - ov1;
            swapR1(A, B, C);
            break;
        case 6:  // (2, 0)
            u = 1.0f - w, v = -ou;
            u1 = 1.0f - ow2, u2 = 1.0f - ow1;
            v1 = -ou2, v2 = -ou1;
            w1 = 1.0f - ov2, w2 = 1.0f - ov1;
            swapR1(A, B, C);
            break;
        case 7:  // (2, 1)
            u = 1.0f - ov, v = 1.0f - w;
            u1 = 1.0f - ov2, u2 = 1.0f - ov1;
            v1 = 1.0f - ow2, v2 = 1.0f - ow1;
            w1 = -ou2, w2 = -ou1;
            swapR2(A, B, C);
            break;
        case 8:  // (2, 2)
            u = -ou, v = 1.0f - ov;
            u1 = -ou2, u2 = -ou1;
            v1 = 1.0f - ov2, v2 = 1.0f - ov1;
            w1 = 1.0f - ow2, w2 = 1.0f - ow1;
            break;
        default:
            break;
    }
}

PTEX_NAMESPACE_END
