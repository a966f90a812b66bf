// PtexUtils and PtexHalf: the helpers' documented values, and every fast utility against a
// slow reference written straight from the format rules, on random data of every type.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <PtexHalf.h>
#include <PtexUtils.h>
#include <Ptexture.h>

#include "float_bits.h"

using namespace Ptex;

namespace {

using vez::test::bits;
using vez::test::fromBits;

// ---- References ------------------------------------------------------------------------------

// Half -> float, from the sign, exponent and mantissa fields.
float refHalfToFloat(uint16_t h) {
    // Splits the half into 1 sign, 5 exponent and 10 mantissa bits. Each field is handled as an
    // unsigned integer, so no library conversion takes part in the reference.
    const uint32_t s = uint32_t(h >> 15), e = (h >> 10) & 0x1f, m = h & 0x3ff;
    // Exponent 0 holds zero and the denormals, whose value is m * 2^-24 with no implied leading
    // one: 0x0001 gives 2^-24, about 5.96e-08. For 0x8000 mag is 0, and negating it yields -0, so
    // the sign survives.
    if (e == 0) {
        const float mag = float(ldexp(double(m), -24));
        return s ? -mag : mag;
    }
    // Infinity has m = 0 and stays infinity; a NaN keeps its payload in the top ten mantissa bits,
    // so 0xfc01 becomes 0xff802000.
    if (e == 31) return fromBits((s << 31) | 0x7f800000u | (m << 13));
    // The exponent biases are 15 for half and 127 for float, hence + 112. For 0x3c00, e is 15 and
    // becomes 127, which is 1.0f. The result is exact, as float has 13 more mantissa bits.
    return fromBits((s << 31) | ((e + 112) << 23) | (m << 13));
}

// Float -> half: zero, normal, small, inf/NaN and overflow cases in that order.
uint16_t refFloatToHalf(float f) {
    // The comparison also holds for -0, so both zeros give 0x0000. A tiny negative value such as
    // -1e-30 gets past this line, keeps its sign and ends as 0x8000.
    if (f == 0) return 0;
    const uint32_t b = bits(f), s = (b >> 16) & 0x8000, e = (b >> 23) & 0xff, m = b & 0x7fffff;
    // Float exponents 113 to 142 become half exponents 1 to 30. Adding 0x1000 before dropping 13
    // bits rounds to nearest with ties away from zero, and the outer + lets a mantissa carry reach
    // the exponent: 65520 has e = 142 and m = 0x7ff000, so 0x7800 + 0x400 gives 0x7c00, infinity.
    // An | in place of that + would lose carries.
    if (e >= 113 && e <= 142) return uint16_t((s | ((e - 112) << 10)) + ((m + 0x1000) >> 13));
    // Below 2^-14 the result counts steps of 2^-24, rounded half up. 2^-25 gives 0.5 + 0.5 = 1, so
    // 0x0001, and a value just under 2^-14 rounds to 1024, which is 0x0400, the smallest normal
    // half.
    if (e <= 112) return uint16_t(s | uint32_t(int(fabs(double(f)) * 16777216.0 + 0.5)));
    // Shifting drops the low 13 payload bits, so a NaN whose set bits all lie there turns into
    // infinity: 0x7f800001 gives 0x7c00.
    if (e == 255) return uint16_t(s | 0x7c00 | (m >> 13));
    // What remains is exponents 143 to 254, magnitudes of 65536 and up, which have no finite half.
    return uint16_t(s | 0x7c00);
}

// Element i as its float value (integers unscaled).
float refValue(const uint8_t* p, DataType dt, size_t i) {
    switch (dt) {
        case dt_uint8:
            return float(p[i]);
        case dt_uint16: {
            uint16_t x;
            // Block data starts at an odd address, so multi-byte elements are read with memcpy;
            // dereferencing a cast pointer would be a misaligned access.
            memcpy(&x, p + 2 * i, 2);
            return float(x);
        }
        case dt_half: {
            uint16_t x;
            memcpy(&x, p + 2 * i, 2);
            return refHalfToFloat(x);
        }
        case dt_float: {
            float x;
            memcpy(&x, p + 4 * i, 4);
            return x;
        }
    }
    return 0;
}

// Raw integer element, for dt_uint8 and dt_uint16 only: every type other than dt_uint8 is read as
// two bytes. Staying in integers lets refMean sum exactly.
uint32_t refInt(const uint8_t* p, DataType dt, size_t i) {
    if (dt == dt_uint8) return p[i];
    uint16_t x;
    memcpy(&x, p + 2 * i, 2);
    return x;
}

// Stores by type: integers truncate (kept within the type's range), half by the rule above.
void refStore(uint8_t* p, DataType dt, size_t i, float v) {
    switch (dt) {
        case dt_uint8:
        case dt_uint16: {
            const double maxv = dt == dt_uint8 ? 255 : 65535;
            // The range is tested before the cast because converting an out-of-range float to an
            // integer is undefined. Negative values and NaN fail v > 0 and give 0; for uint8, 300
            // gives 255 and 22.9 gives 22.
            const double t = v > 0 ? (v >= maxv ? maxv : trunc(double(v))) : 0;
            if (dt == dt_uint8) {
                p[i] = uint8_t(t);
            } else {
                const uint16_t x = uint16_t(t);
                memcpy(p + 2 * i, &x, 2);
            }
            break;
        }
        case dt_half: {
            const uint16_t x = refFloatToHalf(v);
            memcpy(p + 2 * i, &x, 2);
            break;
        }
        case dt_float:
            memcpy(p + 4 * i, &v, 4);
            break;
    }
}

bool isInt(DataType dt) {
    return dt == dt_uint8 || dt == dt_uint16;
}

// A block of texels with its own stride; the bytes between rows are a marker so writes past a
// row show up.
struct Block {
    DataType dt;
    // Resolutions are in texels and stride is in bytes, including the padding after each row.
    int nchan, ures, vres, stride;
    std::vector<uint8_t> bytes;  // one leading byte, so texel data is misaligned
    int psize() const { return DataSize(dt) * nchan; }
    // Skips the leading byte, so index i of the texel data is index i + 1 of bytes. Code that
    // compares whole vectors passes an offset of 1 for this reason.
    uint8_t* data() { return bytes.data() + 1; }
    const uint8_t* data() const { return bytes.data() + 1; }
    // Address of texel (u, v). The row number is widened before the multiplication, so the row
    // offset is not computed in int.
    uint8_t* at(int u, int v) { return data() + ptrdiff_t(v) * stride + u * psize(); }
    const uint8_t* at(int u, int v) const { return data() + ptrdiff_t(v) * stride + u * psize(); }
};

Block makeBlock(DataType dt, int nchan, int ures, int vres, int pad) {
    Block b{dt, nchan, ures, vres, ures * DataSize(dt) * nchan + pad, {}};
    // One spare byte sits on each side of the texels. A block with vres 0, which a reduction of a
    // one-row source produces, still gets the bytes of one row, so data() points into real
    // storage.
    b.bytes.assign(size_t(b.stride) * size_t(vres > 0 ? vres : 1) + 2, 0xa5);
    return b;
}

// Random elements. Half: all bit patterns (denormals, infinities and NaNs included) mixed with
// ordinary values; float: ordinary values with some of the special ones.
void randomise(Block& b, std::mt19937& rng) {
    // Elements in one row, without the padding, so the 0xa5 marker bytes between rows are kept.
    const size_t n = size_t(b.ures) * b.nchan;
    for (int v = 0; v < b.vres; v++) {
        uint8_t* row = b.data() + ptrdiff_t(v) * b.stride;
        for (size_t i = 0; i < n; i++) {
            const uint32_t r = rng();
            switch (b.dt) {
                case dt_uint8:
                    row[i] = uint8_t(r);
                    break;
                case dt_uint16: {
                    const uint16_t x = uint16_t(r);
                    memcpy(row + 2 * i, &x, 2);
                    break;
                }
                case dt_half: {
                    const float ordinary = float(r % 100000) / 1000.0f;
                    // The top four bits of r choose the kind: 6 of 16 values take a fresh random
                    // bit pattern, the rest an ordinary value from 0 to 99.999.
                    const uint16_t x = (r >> 28) < 6 ? uint16_t(rng()) : refFloatToHalf(ordinary);
                    memcpy(row + 2 * i, &x, 2);
                    break;
                }
                case dt_float: {
                    static const uint32_t special[] = {0x7f800000u, 0xff800000u, 0x7fc00001u,
                                                       0x00000001u, 0x80000000u, 0x007fffffu};
                    // Ordinary values run from -1000 to 1000 in steps of 0.001; most are not exact
                    // in binary, so the order of additions and each rounding can show in the
                    // results.
                    float x = (float(r % 2000001) - 1000000.0f) / 1000.0f;
                    // About one element in sixteen is replaced by an infinity, a NaN, a denormal
                    // or -0. The index uses bits 20 and up, which still vary from 0 to 255 once
                    // the top four bits are known to be 0.
                    if ((r >> 28) == 0) x = fromBits(special[(r >> 20) % 6]);
                    memcpy(row + 4 * i, &x, 4);
                    break;
                }
            }
        }
    }
}

// The generator is passed by reference and moves on, so successive blocks differ, while the fixed
// seed in each test makes a failure repeatable.
Block randomBlock(DataType dt, int nchan, int ures, int vres, int pad, std::mt19937& rng) {
    Block b = makeBlock(dt, nchan, ures, vres, pad);
    randomise(b, rng);
    return b;
}

// Mean of two or four elements by the reduction rules.
void refMean(uint8_t* out, DataType dt, const uint8_t* const* in, int n, int c) {
    if (isInt(dt)) {
        // Four uint16 elements add up to at most 262140, so 32 bits hold the sum exactly.
        uint32_t sum = 0;
        for (int k = 0; k < n; k++) sum += refInt(in[k], dt, size_t(c));
        // Integer division truncates: 1, 2, 2, 2 sum to 7 and give 1. The quotient is at most
        // 65535, which float holds exactly, so refStore changes nothing.
        refStore(out, dt, size_t(c), float(sum / uint32_t(n)));
        return;
    }
    float t = refValue(in[0], dt, size_t(c));
    // Adds strictly in the order of in, since float addition is not associative. Half elements are
    // summed as floats and rounded only once, in refStore.
    for (int k = 1; k < n; k++) t = t + refValue(in[k], dt, size_t(c));
    refStore(out, dt, size_t(c), (n == 4 ? 0.25f : 0.5f) * t);
}

// Which source texels feed one result: a 2x2 group, a pair along u, a pair along v, or three
// texels of a 2x2 group plus one mirrored across the face.
enum ReduceKind { box, uhalf, vhalf, tri };

// The size of d drives the loops, so an odd last row or column of the source is left out: 5 texels
// reduce to 2, read from columns 0 to 3. If a side of d is 0, nothing is written.
void refReduce(ReduceKind kind, const Block& s, Block& d) {
    for (int j = 0; j < d.vres; j++)
        for (int i = 0; i < d.ures; i++)
            for (int c = 0; c < s.nchan; c++) {
                // The order in which texels are put into in is the order refMean adds them, so for
                // half and float it is part of the expected result.
                const uint8_t* in[4];
                int n = 0;
                switch (kind) {
                    case box:
                        in[n++] = s.at(2 * i, 2 * j);
                        in[n++] = s.at(2 * i + 1, 2 * j);
                        in[n++] = s.at(2 * i, 2 * j + 1);
                        in[n++] = s.at(2 * i + 1, 2 * j + 1);
                        break;
                    case uhalf:
                        in[n++] = s.at(2 * i, j);
                        in[n++] = s.at(2 * i + 1, j);
                        break;
                    case vhalf:
                        in[n++] = s.at(i, 2 * j);
                        in[n++] = s.at(i, 2 * j + 1);
                        break;
                    case tri:
                        in[n++] = s.at(2 * i, 2 * j);
                        in[n++] = s.at(2 * i + 1, 2 * j);
                        in[n++] = s.at(2 * i, 2 * j + 1);
                        // The fourth texel comes from the other triangle, with u and v swapped and
                        // both counted from the far edge. With ures 8, i = 1 and j = 0 it is texel
                        // (7, 5). Using ures for both axes requires a square source.
                        in[n++] = s.at(s.ures - 1 - 2 * j, s.ures - 1 - 2 * i);
                        break;
                }
                refMean(d.at(i, j), s.dt, in, n, c);
            }
}

std::string describe(DataType dt, int nchan, int ures, int vres, int pad) {
    return std::string(DataTypeName(dt)) + " x" + std::to_string(nchan) + " " +
           std::to_string(ures) + "x" + std::to_string(vres) + " pad " + std::to_string(pad);
}

// Takes half or float data only; any type other than dt_half is read as a four-byte float.
// sameBytes checks the type before calling it.
bool isNan(const uint8_t* p, DataType dt) {
    if (dt == dt_half) {
        uint16_t h;
        memcpy(&h, p, 2);
        // A NaN has every exponent bit set and a nonzero mantissa; with a zero mantissa the value
        // is infinity, which must still compare as different from a NaN.
        return (h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0;
    }
    float f;
    memcpy(&f, p, 4);
    return f != f;
}

// Byte compare that names the first difference. Where a layout is given (elements of dt in rows
// of rowElems elements, stride bytes apart from byte offset), two NaNs of half or float compare
// equal: which payload a sum of two NaNs keeps depends on the order the compiler gives the
// operands, which the format leaves open.
::testing::AssertionResult sameBytes(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want, DataType dt = dt_uint8,
                                     size_t offset = 0, size_t stride = 0, size_t rowElems = 0) {
    // With the default stride of 0 the NaN exception is off and the comparison is purely byte by
    // byte.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    const size_t es = size_t(DataSize(dt));
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] == want[i]) continue;
        // Testing i >= offset first keeps the unsigned subtraction below from wrapping for the
        // leading bytes.
        if ((dt == dt_half || dt == dt_float) && stride && i >= offset) {
            const size_t inRow = (i - offset) % stride;
            // Only bytes inside a row's elements can belong to a NaN. Padding is compared exactly,
            // so a stray write there is still reported.
            if (inRow < rowElems * es) {
                // The differing byte may be in the middle of an element, so step back to its first
                // byte. For half with offset 1 and stride 9, byte 6 has inRow 5, and start becomes
                // 5.
                const size_t start = i - inRow % es;
                if (start + es <= got.size() && isNan(&got[start], dt) && isNan(&want[start], dt)) {
                    // Moves to the last byte of the element; the loop's own increment then
                    // continues with the next one.
                    i = start + es - 1;
                    continue;
                }
            }
        }
        return ::testing::AssertionFailure()
               << "byte " << i << ": got " << int(got[i]) << ", want " << int(want[i]);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameBlocks(const Block& got, const Block& want) {
    // The layout is taken from got alone, so both blocks must share type, resolution and stride.
    // The tests ensure this by making one as a copy of the other.
    return sameBytes(got.bytes, want.bytes, got.dt, 1, size_t(got.stride),
                     size_t(got.ures * got.nchan));
}

const DataType allTypes[] = {dt_uint8, dt_uint16, dt_half, dt_float};
// Includes 1, whose halved side is 0, odd sizes, whose last row or column has no partner, and
// powers of two as well as other even sizes.
const int sizes[] = {1, 2, 3, 4, 5, 8, 17, 32, 66};

// ---- Inline helpers ---------------------------------------------------------------------------

TEST(PtexUtilsHelpers, DocumentedValues) {
    // A long long holds signed and unsigned results alike, so one table serves them all. The
    // calcResFromWidth entries expect the smallest n for which 2^-n does not exceed the width: 0.3
    // gives 2, since 0.5 is too large and 0.25 fits, and 4 gives -2.
    struct IntCase {
        const char* what;
        long long got, want;
    } ints[] = {
        {"isPowerOfTwo(0)", PtexUtils::isPowerOfTwo(0), 1},
        {"isPowerOfTwo(1)", PtexUtils::isPowerOfTwo(1), 1},
        {"isPowerOfTwo(6)", PtexUtils::isPowerOfTwo(6), 0},
        {"isPowerOfTwo(1024)", PtexUtils::isPowerOfTwo(1024), 1},
        {"ones(0)", PtexUtils::ones(0), 0},
        {"ones(0xf0f0)", PtexUtils::ones(0xf0f0), 8},
        {"ones(~0)", PtexUtils::ones(0xffffffffu), 32},
        {"floor_log2(0)", PtexUtils::floor_log2(0), 0},
        {"floor_log2(1)", PtexUtils::floor_log2(1), 0},
        {"floor_log2(1023)", PtexUtils::floor_log2(1023), 9},
        {"floor_log2(2^31)", PtexUtils::floor_log2(0x80000000u), 31},
        {"ceil_log2(0)", PtexUtils::ceil_log2(0), 0},
        {"ceil_log2(1)", PtexUtils::ceil_log2(1), 0},
        {"ceil_log2(3)", PtexUtils::ceil_log2(3), 2},
        {"ceil_log2(1024)", PtexUtils::ceil_log2(1024), 10},
        {"ceil_log2(1025)", PtexUtils::ceil_log2(1025), 11},
        {"calcResFromWidth(1)", PtexUtils::calcResFromWidth(1.0f), 0},
        {"calcResFromWidth(0.5)", PtexUtils::calcResFromWidth(0.5f), 1},
        {"calcResFromWidth(0.3)", PtexUtils::calcResFromWidth(0.3f), 2},
        {"calcResFromWidth(0.01)", PtexUtils::calcResFromWidth(0.01f), 7},
        {"calcResFromWidth(4)", PtexUtils::calcResFromWidth(4.0f), -2},
        {"halve(7)", PtexUtils::halve(7), 3},
        {"quarter(uint16 65535)", PtexUtils::quarter(uint16_t(65535)), 16383},
        {"abs(-5)", PtexUtils::abs(-5), 5},
        {"min(3, -2)", PtexUtils::min(3, -2), -2},
        {"max(3, -2)", PtexUtils::max(3, -2), 3},
        {"clamp(9, 0, 4)", PtexUtils::clamp(9, 0, 4), 4},
        {"clamp(-1, 0, 4)", PtexUtils::clamp(-1, 0, 4), 0},
    };
    for (const IntCase& c : ints) EXPECT_EQ(c.got, c.want) << c.what;

    struct FloatCase {
        const char* what;
        float got, want;
    } floats[] = {
        {"reciprocalPow2(0)", PtexUtils::reciprocalPow2(0), 1.0f},
        {"reciprocalPow2(3)", PtexUtils::reciprocalPow2(3), 0.125f},
        {"reciprocalPow2(-2)", PtexUtils::reciprocalPow2(-2), 4.0f},
        {"smoothstep below", PtexUtils::smoothstep(-1.0f, 0.0f, 2.0f), 0.0f},
        {"smoothstep at b", PtexUtils::smoothstep(2.0f, 0.0f, 2.0f), 1.0f},
        {"smoothstep a == b", PtexUtils::smoothstep(1.0f, 1.0f, 1.0f), 1.0f},
        {"smoothstep mid", PtexUtils::smoothstep(0.5f, 0.0f, 2.0f), 0.25f * 0.25f * 2.5f},
        {"qsmoothstep mid", PtexUtils::qsmoothstep(0.5f, 0.0f, 2.0f),
         0.25f * 0.25f * 0.25f * (10 + 0.25f * (-15 + 6 * 0.25f))},
        {"qsmoothstep below", PtexUtils::qsmoothstep(-3.0f, 0.0f, 1.0f), 0.0f},
        {"halve(float)", PtexUtils::halve(3.0f), 1.5f},
        {"quarter(float)", PtexUtils::quarter(3.0f), 0.75f},
        {"halve(half 3)", float(PtexUtils::halve(PtexHalf(3.0f))), 1.5f},
        {"quarter(half 1)", float(PtexUtils::quarter(PtexHalf(1.0f))), 0.25f},
        {"floor(-1.5)", PtexUtils::floor(-1.5f), -2.0f},
        {"floor(2.0)", PtexUtils::floor(2.0f), 2.0f},
        {"ceil(-1.5)", PtexUtils::ceil(-1.5f), -1.0f},
        {"ceil(1.25)", PtexUtils::ceil(1.25f), 2.0f},
        {"min(float)", PtexUtils::min(1.5f, 0.5f), 0.5f},
    };
    // Comparing bits makes a wrong sign of zero or a last-place rounding difference fail. For the
    // smoothstep midpoint, x is 0.5 / 2 = 0.25, and x * x * (3 - 2x) is 0.0625 * 2.5 = 0.15625.
    for (const FloatCase& c : floats) EXPECT_EQ(bits(c.got), bits(c.want)) << c.what;

    // The float abs clears the sign bit, so -0 and negative NaNs become positive.
    EXPECT_EQ(bits(PtexUtils::abs(-0.0f)), 0u);
    EXPECT_EQ(bits(PtexUtils::abs(fromBits(0xffc00001u))), 0x7fc00001u);
    EXPECT_EQ(PtexUtils::abs(-2.5f), 2.5f);
    // halve of a half is computed in float and stored by the half rule (a denormal here).
    EXPECT_EQ(PtexUtils::halve(PtexHalf(fromBits(0x38800000u))).bits, 0x0200);  // 2^-14 / 2
}

// ---- Reductions --------------------------------------------------------------------------------

TEST(PtexUtilsReduce, MatchTheReferenceBitForBit) {
    std::mt19937 rng(1);
    struct Kind {
        const char* name;
        ReduceKind kind;
        PtexUtils::ReduceFn* fn;
    } kinds[] = {{"reduce", box, PtexUtils::reduce},
                 {"reduceu", uhalf, PtexUtils::reduceu},
                 {"reducev", vhalf, PtexUtils::reducev},
                 {"reduceTri", tri, PtexUtils::reduceTri}};
    for (const Kind& k : kinds)
        for (DataType dt : allTypes)
            for (int nchan = 1; nchan <= 5; nchan++)
                for (int ures : sizes)
                    for (int vres : sizes) {
                        // The mirrored texel swaps the axes, so the triangle reduction is only
                        // defined for square faces.
                        if (k.kind == tri && vres != ures) continue;
                        // Alternates between packed rows and rows with three extra bytes, which
                        // also changes the alignment of multi-byte elements from one row to the
                        // next.
                        const int pad = (ures + vres) % 2 ? 3 : 0;
                        SCOPED_TRACE(std::string(k.name) + " " +
                                     describe(dt, nchan, ures, vres, pad));
                        const Block s = randomBlock(dt, nchan, ures, vres, pad, rng);
                        // Only the averaged direction is halved. A side of 1 becomes 0, and then
                        // got must keep its marker bytes untouched.
                        const int du = k.kind == vhalf ? ures : ures / 2;
                        const int dv = k.kind == uhalf ? vres : vres / 2;
                        // The destination padding of 5 never equals the source padding, so using
                        // the wrong stride or writing past a row shows up as changed marker bytes.
                        Block want = makeBlock(dt, nchan, du, dv, 5);
                        Block got = want;
                        refReduce(k.kind, s, want);
                        k.fn(s.data(), s.stride, ures, vres, got.data(), got.stride, dt, nchan);
                        ASSERT_TRUE(sameBlocks(got, want));
                    }
}

// A 1024x1024 triangle face: the blocked loops cover the full square, with the mirrored texel
// read from far rows.
TEST(PtexUtilsReduce, LargeTriangleFace) {
    std::mt19937 rng(2);
    // One type whose mean is taken in exact integers and one whose mean is taken in float and then
    // rounded.
    for (DataType dt : {dt_uint8, dt_half}) {
        const Block s = randomBlock(dt, 3, 1024, 1024, 1, rng);
        Block want = makeBlock(dt, 3, 512, 512, 0), got = want;
        refReduce(tri, s, want);
        PtexUtils::reduceTri(s.data(), s.stride, 1024, 1024, got.data(), got.stride, dt, 3);
        EXPECT_TRUE(sameBlocks(got, want)) << DataTypeName(dt);
    }
}

TEST(PtexUtilsReduce, DocumentedCases) {
    // Integer box sums are exact before the shift; half sums go in order in float.
    const uint16_t big[4] = {65535, 65535, 65535, 65533};
    uint16_t out16;
    // Strides are in bytes: 4 for a row of two uint16 texels, 2 for the single result.
    PtexUtils::reduce(big, 4, 2, 2, &out16, 2, dt_uint16, 1);
    EXPECT_EQ(out16, 65534);  // 262138 / 4 = 65534.5 truncated

    // Half: the float mean 1 + 2^-11 is a tie, which rounds away from zero.
    const uint16_t h[4] = {0x3c00, 0x3c00, 0x3c00, 0x3c02};
    uint16_t outh;
    PtexUtils::reduce(h, 4, 2, 2, &outh, 2, dt_half, 1);
    // 0x3c02 is 1 + 2^-9, so the mean is 1 + 2^-11, midway between 0x3c00 and 0x3c01. Rounding
    // ties to even would give 0x3c00 instead.
    EXPECT_EQ(outh, 0x3c01);

    // Float: ((a + b) + c) + d, not a + (b + (c + d)).
    const float f[4] = {1e8f, -1e8f, 1.0f, 1.0f};
    float outf;
    PtexUtils::reduce(f, 8, 2, 2, &outf, 4, dt_float, 1);
    // In order, the large values cancel first and leave 1 + 1 = 2, times 0.25. Summed from the
    // right, -1e8 + 2 rounds back to -1e8, as floats there are 8 apart, and the mean would be 0.
    EXPECT_EQ(outf, 0.5f);
}

// ---- Planar layout and difference coding -------------------------------------------------------

TEST(PtexUtilsPlanar, InterleaveAndDeinterleaveMatchTheReference) {
    std::mt19937 rng(3);
    for (DataType dt : allTypes)
        for (int nchan = 1; nchan <= 5; nchan++)
            for (int ures : sizes)
                for (int vres : {1, 3, 8}) {
                    const int pad = nchan % 2 ? 3 : 0;
                    SCOPED_TRACE(describe(dt, nchan, ures, vres, pad));
                    const int ds = DataSize(dt);
                    // Planar: nchan planes of vres rows, each row ures elements plus padding.
                    const int pstride = ures * ds + pad;
                    std::vector<uint8_t> planar(size_t(pstride) * vres * nchan + 1);
                    for (uint8_t& b : planar) b = uint8_t(rng());
                    // The interleaved rows have one more padding byte than the planar ones, so the
                    // two strides are unrelated.
                    Block want = makeBlock(dt, nchan, ures, vres, pad + 1), got = want;
                    // Row v of plane c is planar row c * vres + v: with vres 3, channel 2 of row 1
                    // comes from planar row 7.
                    for (int c = 0; c < nchan; c++)
                        for (int v = 0; v < vres; v++)
                            for (int u = 0; u < ures; u++)
                                memcpy(want.at(u, v) + c * ds,
                                       &planar[size_t((c * vres + v) * pstride + u * ds)],
                                       size_t(ds));
                    PtexUtils::interleave(planar.data(), pstride, ures, vres, got.data(),
                                          got.stride, dt, nchan);
                    // No type is passed, so even NaN payloads must match: interleaving only moves
                    // bytes.
                    ASSERT_TRUE(sameBytes(got.bytes, want.bytes)) << "interleave";

                    // And back: the padding bytes of the planar rows stay as they were.
                    std::vector<uint8_t> back(planar.size(), 0x5a), wantBack = back;
                    for (int c = 0; c < nchan; c++)
                        for (int v = 0; v < vres; v++)
                            memcpy(&wantBack[size_t((c * vres + v) * pstride)],
                                   &planar[size_t((c * vres + v) * pstride)], size_t(ures * ds));
                    // The input is the interleaved result from above, so recovering the original
                    // planes also checks that the two functions undo each other.
                    PtexUtils::deinterleave(got.data(), got.stride, ures, vres, back.data(),
                                            pstride, dt, nchan);
                    ASSERT_TRUE(sameBytes(back, wantBack)) << "deinterleave";
                }
}

TEST(PtexUtilsDifference, MatchTheReferenceAndRoundTrip) {
    std::mt19937 rng(4);
    for (DataType dt : allTypes)
        for (int size : {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 255, 4097}) {
            // size counts bytes, not elements, so several sizes leave a partial element at the end
            // for the wider types.
            SCOPED_TRACE(std::string(DataTypeName(dt)) + " size " + std::to_string(size));
            // One byte of slack on each side, and an odd start.
            std::vector<uint8_t> orig(size_t(size) + 2);
            for (uint8_t& b : orig) b = uint8_t(rng());
            std::vector<uint8_t> want = orig;
            // Each uint8 becomes its difference from the one before, modulo 256, and the first
            // stays: 10, 13, 12 gives 10, 3, 255. Half and float match neither branch, so their
            // expected data is the unchanged original.
            if (dt == dt_uint8) {
                for (int i = size - 1; i >= 0; i--)
                    want[size_t(i) + 1] = uint8_t(orig[size_t(i) + 1] - (i ? orig[size_t(i)] : 0));
            } else if (dt == dt_uint16) {
                // Only whole elements are coded. With size 7 there are three, and the seventh byte
                // must stay as it was.
                for (int i = size / 2 - 1; i >= 0; i--) {
                    const uint16_t cur = uint16_t(refInt(&orig[1], dt, size_t(i)));
                    const uint16_t prev = i ? uint16_t(refInt(&orig[1], dt, size_t(i - 1))) : 0;
                    // The cast wraps modulo 65536, so 5 after 7 is stored as 65534, and adding 7
                    // back in 16 bits returns 5.
                    const uint16_t out = uint16_t(cur - prev);
                    memcpy(&want[1 + 2 * size_t(i)], &out, 2);
                }
            }
            std::vector<uint8_t> got = orig;
            // got has two bytes more than size, so &got[1] is a valid element even when size is 0.
            PtexUtils::encodeDifference(&got[1], size, dt);
            ASSERT_TRUE(sameBytes(got, want)) << "encode";
            // Decodes the encoder's own output in place. Comparing the whole vector with orig also
            // checks the slack byte on each side.
            PtexUtils::decodeDifference(&got[1], size, dt);
            ASSERT_TRUE(sameBytes(got, orig)) << "decode";
        }
}

// ---- Averages and alpha ------------------------------------------------------------------------

void refAverage(const Block& s, uint8_t* out) {
    // The mean is a multiplication by this rounded reciprocal, not a division; the two can differ
    // in the last place when the texel count is not a power of two.
    const float scale = 1.0f / float(s.ures * s.vres);
    for (int c = 0; c < s.nchan; c++) {
        // One running float sum per channel, over rows and then columns. Every addition rounds, so
        // a different order or a wider accumulator could give another result.
        float acc = 0.0f;
        for (int v = 0; v < s.vres; v++)
            for (int u = 0; u < s.ures; u++) acc = acc + refValue(s.at(u, v), s.dt, size_t(c));
        refStore(out, s.dt, size_t(c), acc * scale);
    }
}

TEST(PtexUtilsAverage, MatchesFloatAccumulationInOrder) {
    std::mt19937 rng(5);
    struct Case {
        int ures, vres;
    } shapes[] = {{1, 1}, {3, 1}, {1, 5}, {7, 9}, {16, 16}, {17, 16}, {64, 64}, {300, 300}};
    for (DataType dt : allTypes)
        for (int nchan = 1; nchan <= 6; nchan++)
            for (const Case& sh : shapes) {
                for (bool saturated : {false, true}) {
                    // The saturated fill is meant for large integer sums, so the half and float
                    // types skip it.
                    if (saturated && !isInt(dt)) continue;
                    SCOPED_TRACE(describe(dt, nchan, sh.ures, sh.vres, 1) +
                                 (saturated ? " all 0xfd" : ""));
                    Block s = randomBlock(dt, nchan, sh.ures, sh.vres, 1, rng);
                    // Large integer sums lose exactness in float: blocks of large values show it.
                    if (saturated && isInt(dt))
                        for (int v = 0; v < s.vres; v++)
                            memset(s.at(0, v), 0xfd, size_t(s.ures * s.psize()));
                    std::vector<uint8_t> want(size_t(s.psize()) + 2, 0x33), got = want;
                    refAverage(s, &want[1]);
                    PtexUtils::average(s.data(), s.stride, s.ures, s.vres, &got[1], dt, nchan);
                    // Passing the vector's whole size as the stride treats the result as a single
                    // row of nchan elements, so NaN averages compare equal while the guard bytes
                    // stay exact.
                    ASSERT_TRUE(sameBytes(got, want, dt, 1, want.size(), size_t(nchan)));
                }
            }
}

TEST(PtexUtilsAverage, LargeUint8FaceRoundsLikeFloat) {
    // 512x512 texels of 253: the float running sum stops being exact past 2^24.
    std::vector<uint8_t> face(512 * 512, 253);
    float acc = 0.0f;
    for (size_t i = 0; i < face.size(); i++) acc = acc + 253.0f;
    uint8_t got;
    PtexUtils::average(face.data(), 512, 512, 512, &got, dt_uint8, 1);
    // 1 / 262144 is a power of two and scales without error, so any deviation from 253 comes from
    // the running sum.
    EXPECT_EQ(int(got), int(acc * (1.0f / 262144.0f)));
    EXPECT_NE(int(acc * (1.0f / 262144.0f)), 253);  // the rounding changes the result
}

void refAlpha(uint8_t* p, int npixels, DataType dt, int nchan, int alpha, bool divide) {
    // Channels before alpha are scaled, or those after it when alpha is channel 0. With five
    // channels and alpha 3, channels 0 to 2 change and channel 4 stays. The alpha channel is
    // outside the range in both cases.
    const int first = alpha == 0 ? 1 : 0, end = alpha == 0 ? nchan : alpha;
    for (int i = 0; i < npixels; i++, p += DataSize(dt) * nchan) {
        const float a = refValue(p, dt, size_t(alpha));
        float w;
        if (divide) {
            // A pixel with zero alpha is left as it is, which also avoids dividing by zero; -0
            // counts as zero here.
            if (a == 0) continue;
            // For uint8, alpha 51 gives 255 / 51 = 5, so a colour of 40 becomes 200, while 60
            // would reach 300 and is held at 255 by refStore.
            w = OneValue(dt) / a;
        } else {
            w = OneValueInv(dt) * a;
        }
        for (int c = first; c < end; c++)
            refStore(p, dt, size_t(c), refValue(p, dt, size_t(c)) * w);
    }
}

TEST(PtexUtilsAlpha, MultiplyAndDivideMatchTheReference) {
    std::mt19937 rng(6);
    for (bool divide : {false, true})
        for (DataType dt : allTypes)
            for (int nchan = 1; nchan <= 5; nchan++)
                for (int alpha = 0; alpha < nchan; alpha++)
                    for (int npixels : {1, 2, 7, 100}) {
                        SCOPED_TRACE(std::string(divide ? "divalpha " : "multalpha ") +
                                     DataTypeName(dt) + " x" + std::to_string(nchan) + " alpha " +
                                     std::to_string(alpha) + " pixels " + std::to_string(npixels));
                        Block b = randomBlock(dt, nchan, npixels, 1, 0, rng);
                        // Some pixels with alpha 0, which divide skips.
                        for (int i = 0; i < npixels; i += 3)
                            memset(b.at(i, 0) + alpha * DataSize(dt), 0, size_t(DataSize(dt)));
                        // Copied after the zero alphas are written, so the reference and the
                        // tested function start from the same bytes.
                        std::vector<uint8_t> want = b.bytes;
                        refAlpha(&want[1], npixels, dt, nchan, alpha, divide);
                        if (divide)
                            PtexUtils::divalpha(b.data(), npixels, dt, nchan, alpha);
                        else
                            PtexUtils::multalpha(b.data(), npixels, dt, nchan, alpha);
                        ASSERT_TRUE(sameBytes(b.bytes, want, dt, 1, b.bytes.size(),
                                              size_t(npixels * nchan)));
                    }
}

// ---- Constant test, fill, copy, conversion -----------------------------------------------------

TEST(PtexUtilsBlocks, IsConstantFillAndCopyMatchTheReference) {
    std::mt19937 rng(7);
    for (int psize : {1, 2, 3, 4, 6, 8, 16, 20})
        for (int ures : sizes)
            for (int vres : {1, 2, 5, 16}) {
                // The padding is at least one byte, so the last byte of the buffer lies outside
                // every pixel. The padding check further down relies on this.
                const int pad = psize % 2 ? 3 : 1;
                SCOPED_TRACE("pixel " + std::to_string(psize) + " bytes, " + std::to_string(ures) +
                             "x" + std::to_string(vres));
                const int stride = ures * psize + pad, rowlen = ures * psize;
                std::vector<uint8_t> pixel(static_cast<size_t>(psize));
                for (uint8_t& b : pixel) b = uint8_t(rng());

                // fill: every pixel, and the bytes between rows untouched.
                std::vector<uint8_t> want(size_t(stride) * vres, 0x77), got = want;
                for (int v = 0; v < vres; v++)
                    for (int u = 0; u < ures; u++)
                        memcpy(&want[size_t(v * stride + u * psize)], pixel.data(), size_t(psize));
                PtexUtils::fill(pixel.data(), got.data(), stride, ures, vres, psize);
                ASSERT_TRUE(sameBytes(got, want)) << "fill";
                EXPECT_TRUE(PtexUtils::isConstant(got.data(), stride, ures, vres, psize));

                // One changed byte anywhere (also in the last pixel or the last row) breaks it;
                // a change in the padding does not.
                const size_t at = size_t((int(rng() % vres)) * stride) + rng() % rowlen;
                got[at] ^= 0x10;
                // A block of a single pixel has nothing to differ from, so it stays constant
                // whichever byte is changed.
                EXPECT_EQ(PtexUtils::isConstant(got.data(), stride, ures, vres, psize),
                          ures * vres == 1)
                    << "changed byte " << at;
                // Undoes the first change, so the next check sees a constant block in which just a
                // padding byte differs.
                got[at] ^= 0x10;
                got[size_t(stride * vres - 1)] ^= 0x10;
                EXPECT_TRUE(PtexUtils::isConstant(got.data(), stride, ures, vres, psize));

                // copy: rows between different strides.
                std::vector<uint8_t> src(size_t(stride) * vres);
                for (uint8_t& b : src) b = uint8_t(rng());
                // Source rows have 1 or 3 bytes of padding and destination rows have 2, so the
                // strides always differ and the 0x44 bytes between copied rows must remain.
                const int dstride = rowlen + 2;
                std::vector<uint8_t> cwant(size_t(dstride) * vres, 0x44), cgot = cwant;
                for (int v = 0; v < vres; v++)
                    memcpy(&cwant[size_t(v * dstride)], &src[size_t(v * stride)], size_t(rowlen));
                PtexUtils::copy(src.data(), stride, cgot.data(), dstride, vres, rowlen);
                ASSERT_TRUE(sameBytes(cgot, cwant)) << "copy";
            }
    // The comparison is bitwise: +0 and -0 differ.
    const float z[2] = {0.0f, -0.0f};
    EXPECT_FALSE(PtexUtils::isConstant(z, 8, 2, 1, 4));
}

TEST(PtexUtilsConvert, ConvertToFloatMatchesTheReference) {
    std::mt19937 rng(8);
    for (DataType dt : allTypes)
        for (int n : {1, 3, 4, 17, 1000}) {
            SCOPED_TRACE(std::string(DataTypeName(dt)) + " " + std::to_string(n));
            Block b = randomBlock(dt, 1, n, 1, 0, rng);
            // The extra element is a guard that must still hold -7 after the conversion.
            std::vector<float> got(size_t(n) + 1, -7.0f);
            ConvertToFloat(got.data(), b.data(), dt, n);
            for (int i = 0; i < n; i++) {
                float want = refValue(b.data(), dt, size_t(i));
                // Integers are normalised by the inverse of the type's one value, as a float
                // multiplication that must match to the last bit.
                if (dt == dt_uint8 || dt == dt_uint16) want = want * OneValueInv(dt);
                // Adding +0 turns -0 into +0, and the arithmetic makes a signalling NaN quiet.
                // Both change the bits compared below, so the half reference needs this step.
                if (dt == dt_half) want = want * 1.0f + 0.0f;
                ASSERT_EQ(bits(got[size_t(i)]), bits(want)) << "element " << i;
            }
            EXPECT_EQ(got[size_t(n)], -7.0f);
        }
}

// ---- blend, reduction order, constant apply ----------------------------------------------------

TEST(PtexUtilsBlend, AddsWeightedPixelsWithWrapAndFlip) {
    // The product is converted to the type first and then added. For uint8, 0.5 * 3 = 1.5 adds 1
    // to 10, and 200 + 100 = 300 wraps to 44. For half, 0.1 is stored as 0.0999755859375, and its
    // sum with 1 rounds to 1.099609375.
    struct Case {
        const char* what;
        DataType dt;
        bool flip;
        float weight;
        std::vector<float> src, dst, want;
    } cases[] = {
        {"uint8 truncates the product", dt_uint8, false, 0.5f, {3, 5}, {10, 20}, {11, 22}},
        {"uint8 sum wraps", dt_uint8, false, 1.0f, {200, 1}, {100, 255}, {44, 0}},
        {"uint8 negative weight wraps", dt_uint8, false, -1.0f, {5, 0}, {2, 9}, {253, 9}},
        {"uint16 sum wraps", dt_uint16, false, 1.0f, {40000, 1}, {30000, 65535}, {4464, 0}},
        {"uint8 flip", dt_uint8, true, 1.0f, {1, 2, 3}, {10, 20, 30}, {13, 22, 31}},
        {"half rounds product and sum", dt_half, false, 0.1f, {1.0f}, {1.0f}, {1.099609375f}},
        {"float", dt_float, true, 0.25f, {4, 8}, {1, 1}, {3, 2}},
    };
    for (const Case& c : cases) {
        const int n = int(c.src.size()), ds = DataSize(c.dt);
        std::vector<uint8_t> s(size_t(n * ds)), d(size_t(n * ds)), w(size_t(n * ds));
        for (int i = 0; i < n; i++) {
            // The cases are written as floats and stored in the tested type. Each pixel has one
            // channel, so n is both the pixel and the value count.
            refStore(s.data(), c.dt, size_t(i), c.src[size_t(i)]);
            refStore(d.data(), c.dt, size_t(i), c.dst[size_t(i)]);
            refStore(w.data(), c.dt, size_t(i), c.want[size_t(i)]);
        }
        PtexUtils::blend(s.data(), c.weight, d.data(), c.flip, n, c.dt, 1);
        EXPECT_TRUE(sameBytes(d, w)) << c.what;
    }
    // Flip moves whole pixels: channels keep their order.
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[4] = {0, 0, 0, 0};
    PtexUtils::blend(src, 1.0f, dst, true, 2, dt_uint8, 2);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{3, 4, 1, 2}));
}

TEST(PtexUtilsOrder, GenRfaceidsSortsByLevelCountStably) {
    // m(F): 1 for constant faces, else min(ulog2, vlog2); descending, ties by face id.
    struct Face {
        int8_t ulog2, vlog2;
        bool constant;
    } faces[] = {
        {3, 5, false},  // m 3
        {8, 8, true},   // m 1
        {6, 4, false},  // m 4
        {0, 0, false},  // m 0
        {4, 3, false},  // m 3
        {1, 7, false},  // m 1
        {9, 9, false},  // m 9
    };
    // The constant face 1 sorts with m 1 despite its 8 by 8 size. Faces 0 and 4 tie at m 3, and
    // faces 1 and 5 at m 1; each pair keeps its id order.
    const uint32_t wantOrder[] = {6, 2, 0, 4, 1, 5, 3};
    const int n = int(sizeof(faces) / sizeof(faces[0]));
    std::vector<FaceInfo> infos;
    for (const Face& f : faces) {
        FaceInfo fi(Res(f.ulog2, f.vlog2));
        // Sets the flag with |=, so whatever the constructor put into flags is kept.
        if (f.constant) fi.flags |= FaceInfo::flag_constant;
        infos.push_back(fi);
    }
    std::vector<uint32_t> rfaceids(static_cast<size_t>(n)), faceids(static_cast<size_t>(n));
    PtexUtils::genRfaceids(infos.data(), n, rfaceids.data(), faceids.data());
    for (int r = 0; r < n; r++) {
        EXPECT_EQ(faceids[size_t(r)], wantOrder[r]) << "position " << r;
        // rfaceids is the inverse of faceids: indexed by face id, it gives the position in the
        // sorted order.
        EXPECT_EQ(rfaceids[wantOrder[r]], uint32_t(r)) << "face " << wantOrder[r];
    }
}

// Checks dst[i] += weight * value for 0 to 6 channels. T must be the element type that dt names,
// since the tested function gets the values through an untyped table and the expected result
// through T.
template <typename T>
void checkApplyConst(DataType dt, const T* values) {
    for (int nchan = 0; nchan <= 6; nchan++) {
        // Both arrays have six elements and all six are compared, so a write past nchan is caught;
        // with nchan 0 nothing may change.
        float dst[6] = {1, 2, 3, 4, 5, 6}, want[6] = {1, 2, 3, 4, 5, 6};
        for (int i = 0; i < nchan; i++) want[i] += 0.375f * float(values[i]);
        PtexUtils::applyConst(0.375f, dst, const_cast<T*>(values), dt, nchan);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(bits(dst[i]), bits(want[i]))
                << DataTypeName(dt) << " x" << nchan << " element " << i;
    }
}

TEST(PtexUtilsApplyConst, TableEntriesByTypeAndChannelCount) {
    const uint8_t u8[6] = {255, 1, 128, 7, 9, 200};
    const uint16_t u16[6] = {65535, 3, 40000, 17, 1, 2};
    PtexHalf h[6];
    const float hv[6] = {1.5f, -2.0f, 0.1f, 65504.0f, 1e-7f, 3.0f};
    // Assigning rounds each value to half: 1e-7 becomes 2 * 2^-24, a denormal. checkApplyConst
    // reads the stored values back, so its expected sums use the rounded numbers.
    for (int i = 0; i < 6; i++) h[i] = hv[i];
    const float f[6] = {0.1f, -3.0f, 1e30f, 7.0f, 0.5f, -0.25f};
    checkApplyConst(dt_uint8, u8);
    checkApplyConst(dt_uint16, u16);
    checkApplyConst(dt_half, h);
    checkApplyConst(dt_float, f);
    // Entry dt + 4 * n is the n-channel function of type dt; entry dt takes any count.
    float dst[3] = {0, 0, 0};
    // Calls through the table directly, with the entry for two uint8 channels. The third element
    // of dst must stay 0.
    PtexUtils::applyConstFunctions[dt_uint8 + 4 * 2](1.0f, dst, const_cast<uint8_t*>(u8), 2);
    EXPECT_EQ(dst[0], 255.0f);
    EXPECT_EQ(dst[1], 1.0f);
    EXPECT_EQ(dst[2], 0.0f);
    PtexUtils::applyConstFunctions[dt_float](2.0f, dst, const_cast<float*>(f), 3);
    EXPECT_EQ(dst[2], 2e30f);
}

TEST(PtexUtilsTemplates, VecAccumAndVecMult) {
    const uint16_t v[3] = {2, 4, 65535};
    float acc[3] = {1, 1, 1}, mul[3] = {9, 9, 9};
    PtexUtils::VecAccum<uint16_t, 3>()(acc, v, 0.5f);
    PtexUtils::VecMultN<uint16_t>()(mul, v, 2, 0.5f);
    EXPECT_EQ(acc[0], 2.0f);
    // 65535 * 0.5 + 1 = 32768.5, which float holds exactly, so the uint16 value must be read as
    // unsigned and at full width.
    EXPECT_EQ(acc[2], 32768.5f);
    // Multiplying overwrites the old value: 4 * 0.5 = 2, where accumulating onto 9 would give 11.
    EXPECT_EQ(mul[1], 2.0f);
    EXPECT_EQ(mul[2], 9.0f);  // beyond nchan: untouched
    float acc2[2] = {0, 0};
    PtexUtils::VecAccumN<float>()(acc2, acc, 2, 2.0f);
    // acc2[1] is 6 after the accumulation above, since acc[1] was 3. It is then replaced by
    // acc2[0] * 3 = 12, and adding would have given 18.
    PtexUtils::VecMult<float, 1>()(acc2 + 1, acc2, 3.0f);
    EXPECT_EQ(acc2[0], 4.0f);
    EXPECT_EQ(acc2[1], 12.0f);
}

// ---- PtexHalf ----------------------------------------------------------------------------------

TEST(PtexHalfConversion, EveryHalfToFloatAndTheTables) {
    // The counter is 32 bits wide because a uint16_t would wrap to 0 before reaching 0x10000 and
    // the loop would not end.
    for (uint32_t h = 0; h < 0x10000; h++) {
        const uint32_t want = bits(refHalfToFloat(uint16_t(h)));
        ASSERT_EQ(bits(PtexHalf::toFloat(uint16_t(h))), want) << "half 0x" << std::hex << h;
        // The table holds the float's bit pattern as an integer, so it is compared with the
        // reference bits directly and NaN entries can be checked too.
        ASSERT_EQ(PtexHalf::h2fTable[h], want) << "h2fTable[0x" << std::hex << h << "]";
        PtexHalf x;
        x.bits = uint16_t(h);
        ASSERT_EQ(bits(float(x)), want);
    }
    // The index is the top nine bits of a float: the sign, then the biased exponent. Entry 127
    // stands for 1.0 and holds 15 << 10 = 0x3c00. Exponents outside 113 to 142 have no normal half
    // and are expected to be 0, even for negative signs.
    for (uint32_t i = 0; i < 512; i++) {
        const uint32_t e = i & 0xff;
        const uint16_t want =
            e >= 113 && e <= 142 ? uint16_t(((i >> 8) << 15) | ((e - 112) << 10)) : uint16_t(0);
        EXPECT_EQ(PtexHalf::f2hTable[i], want) << "f2hTable[" << i << "]";
    }
    // Two bytes with no padding lets an array of PtexHalf serve as packed half data, as in the
    // applyConst test.
    EXPECT_EQ(sizeof(PtexHalf), 2u);
}

TEST(PtexHalfConversion, FloatToHalfOnEveryExponent) {
    // Every sign and biased exponent with mantissas at the rounding boundaries and at random.
    std::mt19937 rng(9);
    // A half drops 13 mantissa bits, so 0x1000 is exactly half a step, with 0xfff and 0x1001 on
    // either side. 0x7ff000 is the first mantissa that rounds up into the next exponent.
    const uint32_t edges[] = {0,        1,        0xfff,    0x1000,   0x1001,   0x1fff,
                              0x2000,   0x3000,   0x7fe000, 0x7fefff, 0x7ff000, 0x7fffff,
                              0x400000, 0x400001, 0x001fff, 0x000001};
    for (uint32_t sign = 0; sign < 2; sign++)
        for (uint32_t e = 0; e < 256; e++) {
            std::vector<uint32_t> mantissas(edges, edges + sizeof(edges) / sizeof(edges[0]));
            // With the 16 edge values this makes 2016 mantissas for each of the 512 sign and
            // exponent pairs, a little over a million conversions.
            for (int k = 0; k < 2000; k++) mantissas.push_back(rng() & 0x7fffff);
            for (uint32_t m : mantissas) {
                const float f = fromBits((sign << 31) | (e << 23) | m);
                ASSERT_EQ(PtexHalf::fromFloat(f), refFloatToHalf(f))
                    << "float bits 0x" << std::hex << bits(f);
                // The constructor is checked as well as fromFloat, so both ways in must follow the
                // same rule.
                ASSERT_EQ(PtexHalf(f).bits, refFloatToHalf(f));
            }
        }
}

TEST(PtexHalfConversion, DocumentedValues) {
    // 65504 is the largest finite half, and 65520 is the midpoint from which values round to
    // infinity, while 65519.99 still rounds down. 6.1e-5 is 1023.4 steps of 2^-24, giving the
    // largest denormal, 0x03ff.
    struct Case {
        double value;
        uint16_t half;
    } cases[] = {
        {1.0, 0x3c00},     {-2.5, 0xc100},     {0.1, 0x2e66},           {65504, 0x7bff},
        {65520, 0x7c00},   {1e-8, 0x0000},     {6.1e-5, 0x03ff},        {-0.0, 0x0000},
        {3.14159, 0x4248}, {65519.99, 0x7bff}, {ldexp(1, -25), 0x0001}, {-1e-30, 0x8000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PtexHalf(c.value).bits, c.half) << c.value;  // the double narrows to float
        PtexHalf h;
        // Goes through assignment to an existing object rather than construction, so both must
        // convert alike.
        h = float(c.value);
        EXPECT_EQ(h.bits, c.half) << c.value;
    }
    // These inputs are given as bits because NaN payloads and exact boundary values are awkward to
    // write as decimals. 0x387fffff is the float just below 2^-14 and rounds up to the smallest
    // normal half.
    struct BitsCase {
        uint32_t floatBits;
        uint16_t half;
    } special[] = {{0x7f800001u, 0x7c00}, {0x7fc00000u, 0x7e00}, {0xff802000u, 0xfc01},
                   {0x7f800000u, 0x7c00}, {0x00000001u, 0x0000}, {0x387fffffu, 0x0400}};
    for (const BitsCase& c : special)
        EXPECT_EQ(PtexHalf::fromFloat(fromBits(c.floatBits)), c.half)
            << "float bits 0x" << std::hex << c.floatBits;
    EXPECT_EQ(PtexHalf::toFloat(0x0001), 5.96046448e-08f);
    // Compared as bits, since == treats -0 and +0 as equal and would miss a lost sign.
    EXPECT_EQ(bits(PtexHalf::toFloat(0x8000)), 0x80000000u);
    // Arithmetic on a half is done in float.
    EXPECT_EQ(0.5f * PtexHalf(3.0f), 1.5f);
}

}  // namespace
