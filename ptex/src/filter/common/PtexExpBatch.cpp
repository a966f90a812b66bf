#include "filter/common/PtexExpBatch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The scalar-lanes build (PTEX_SCALAR_LANES) takes std::exp throughout, as machines without
// AVX2 do.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PTEX_SCALAR_LANES)
#include <immintrin.h>
#define PTEX_EXP_BATCH_X86 1
#endif

PTEX_NAMESPACE_BEGIN

namespace {

using ExpBatchFn = void (*)(float*, int);

__attribute__((noinline)) void expScalar(float* x, int n) {
    for (int i = 0; i < n; i++) x[i] = std::exp(x[i]);
}

#if PTEX_EXP_BATCH_X86
// Where this comes from: glibc's expf (since 2.27; the FMA variant its x86-64 dispatch takes on
// machines with AVX2 and FMA), step for step in four lanes: in double precision,
// x * 32/ln2 = k + r, e^x = 2^(k/32) * 2^(r/32), the first factor from a table of 32 entries,
// the second a cubic in r, then one rounding to float. The table, the cubic's coefficients, the
// shift and the special-path bound below are that routine's constants. Its result is
// correctly rounded on nearly every input, so a C library with another expf, or the same one
// without fused multiply-adds, differs on some inputs: that is what matchesLibrary looks for.
// 2^(i/32) rounded to double, less i << 47 (the exponent bits that k adds back).
constexpr uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
constexpr double kInvLn2N = 0x1.71547652b82fep+0 * 32;
constexpr double kShift = 0x1.8p+52;
// The cubic, its coefficients scaled for r in units of 1/32.
constexpr double kC0 = 0x1.c6af84b912394p-5 / (32.0 * 32.0 * 32.0);
constexpr double kC1 = 0x1.ebfce50fac4f3p-3 / (32.0 * 32.0);
constexpr double kC2 = 0x1.62e42ff0c52d6p-1 / 32.0;
// Exponent-and-top-mantissa field (bits 20..30) above which the library takes its special
// paths (|x| >= 88, infinities, NaN): those lanes go to std::exp.
constexpr int kTop12Limit = 0x42a;

__attribute__((target("avx2,fma"))) inline __m128 exp4(__m128 xf) {
    const __m256d xd = _mm256_cvtps_pd(xf);
    const __m256d inv = _mm256_set1_pd(kInvLn2N);
    const __m256d shift = _mm256_set1_pd(kShift);
    __m256d kd = _mm256_fmadd_pd(inv, xd, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d r = _mm256_fmsub_pd(inv, xd, kd);
    // Four loads: on the machine measured they beat a gather.
    const __m256i j = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    const __m128i jlo = _mm256_castsi256_si128(j), jhi = _mm256_extracti128_si256(j, 1);
    __m256i t = _mm256_setr_epi64x(static_cast<long long>(kExp2Table[_mm_cvtsi128_si64(jlo)]),
                                   static_cast<long long>(kExp2Table[_mm_extract_epi64(jlo, 1)]),
                                   static_cast<long long>(kExp2Table[_mm_cvtsi128_si64(jhi)]),
                                   static_cast<long long>(kExp2Table[_mm_extract_epi64(jhi, 1)]));
    t = _mm256_add_epi64(t, _mm256_slli_epi64(ki, 47));
    const __m256d s = _mm256_castsi256_pd(t);
    const __m256d z = _mm256_fmadd_pd(r, _mm256_set1_pd(kC0), _mm256_set1_pd(kC1));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(kC2), _mm256_set1_pd(1.0));
    y = _mm256_fmadd_pd(z, r2, y);
    y = _mm256_mul_pd(y, s);
    return _mm256_cvtpd_ps(y);
}

// True when a lane of x needs the library's special paths.
__attribute__((target("avx2,fma"))) inline bool anySpecial(__m128 xf) {
    const __m128i top =
        _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(xf), 20), _mm_set1_epi32(0x7ff));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(top, _mm_set1_epi32(kTop12Limit))) != 0;
}

// A run with any lane on the special paths takes std::exp throughout (the lanes give its bits
// where they apply), so that the loop calls nothing and needs no frame.
__attribute__((target("avx2,fma"))) void expVector(float* x, int n) {
    for (int i = 0; i < n; i += 4)
        if (anySpecial(_mm_loadu_ps(x + i))) return expScalar(x, n);
    for (int i = 0; i < n; i += 4) _mm_storeu_ps(x + i, exp4(_mm_loadu_ps(x + i)));
}

// The self-test, run once as the library loads: 4096 pseudo-random inputs spread over
// [-110, 90), the whole range the lanes compute and beyond it into the special paths, and the
// edge cases (zeros, +-88, an underflow, NaN, infinities, a tiny value); the batched form is
// kept only when it matches std::exp on every one. What it bounds: it catches a C library whose
// expf is another algorithm or rounds differently in more than a sliver of the range, not one
// that differs on a few inputs only (4096 samples of about 2^31). The filter identity test's
// dump and ExpBatch.GivesTheBitsOfStdExpEverywhere (17 million inputs across all floats) check
// it wider on the machines the tests run on.
bool matchesLibrary(ExpBatchFn fn) {
    constexpr int kSamples = 4096;  // a multiple of four
    float x[kSamples], got[kSamples];
    uint32_t state = 0x9e3779b9u;
    for (int i = 0; i < kSamples; i++) {
        state = state * 1664525u + 1013904223u;
        x[i] = -110.0f + 200.0f * float(state >> 8) * (1.0f / 16777216.0f);
    }
    x[0] = 0.0f, x[1] = -0.0f, x[2] = 88.0f, x[3] = -88.0f, x[4] = -103.5f;
    x[5] = std::nanf(""), x[6] = INFINITY, x[7] = -INFINITY, x[8] = 1e-30f, x[9] = -8.0f;
    std::memcpy(got, x, sizeof x);
    fn(got, kSamples);
    for (int i = 0; i < kSamples; i++) {
        const float want = std::exp(x[i]);
        if (std::memcmp(&want, &got[i], sizeof want) != 0) return false;
    }
    return true;
}
#endif

ExpBatchFn chooseExpBatch() {
#if PTEX_EXP_BATCH_X86
    // This may run from a static constructor, before the compiler's own CPU probe.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        matchesLibrary(expVector))
        return expVector;
#endif
    return expScalar;
}

}  // namespace

void expBatch(float* x, int n) {
    if (n <= 0) return;
    for (int i = n; i & 3; i++) x[i] = 0.0f;
    // Chosen at the first call, not at start-up: programs that never filter with a Gaussian
    // do not pay for the check.
    static const ExpBatchFn fn = chooseExpBatch();
    fn(x, n);
}

PTEX_NAMESPACE_END
