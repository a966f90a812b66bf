/*
 * Moves a kernel between main-face and subface grids by shifting its origin and level, and makes a
 * kernel symmetric while limiting its weight.
 */
#include "filter/quad/PtexSeparableKernel.h"

PTEX_NAMESPACE_BEGIN

bool PtexSeparableKernel::toSubface(int e) {
    // An axis at level 0 has no coarser level, so its weights are first split in two and the
    // decrement below returns it to 0.
    if (ulog2 <= 0) doubleU();
    if (vlog2 <= 0) doubleV();
    if (ulog2 > 0) ulog2--;
    if (vlog2 > 0) vlog2--;
    int hu = su(), hv = sv();
    bool primary = false;
    switch (e & 3) {
        case 0:
            primary = u < hu;
            v -= hv;
            if (!primary) u -= hu;
            break;
        case 1:
            primary = v < hv;
            if (!primary) v -= hv;
            break;
        case 2:
            primary = u >= hu;
            if (primary) u -= hu;
            break;
        case 3:
            primary = v >= hv;
            u -= hu;
            if (primary) v -= hv;
            break;
    }
    return primary;
}

void PtexSeparableKernel::toMainface(int e) {
    switch (e & 3) {
        case 0:
            v += sv();
            break;
        case 1:
            break;
        case 2:
            u += su();
            break;
        case 3:
            u += su();
            v += sv();
            break;
    }
    // Raised last, because the shifts above count subface texels.
    ulog2++;
    vlog2++;
}

float PtexSeparableKernel::symmetrize(float w0) {
    while (ulog2 > vlog2) halveU();
    while (vlog2 > ulog2) halveV();
    int m = std::max(std::min(uw, vw), 0);
    uw = vw = m;
    float s = 0;
    for (int i = 0; i < m; i++) {
        float c = ku[i] + kv[i];
        ku[i] = kv[i] = c;
        s += c;
    }
    float nw = s * s;
    // Scaling ku alone scales the product: if each axis summed to 1, nw is 4 and w0 = 1 gives q =
    // 0.25. Limiting q to [-1, 1] keeps the result within nw in magnitude.
    float q = (nw == 0) ? 1 : w0 / nw;
    if (q >= 1) return nw;
    if (q < -1) {
        for (int i = 0; i < m; i++) ku[i] = -ku[i];
        return -nw;
    }
    for (int i = 0; i < m; i++) ku[i] *= q;
    return w0;
}

PTEX_NAMESPACE_END
