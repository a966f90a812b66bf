// The utilities of PtexUtils.h. Each operation is specialised by element type and, for one to
// four channels, by channel count, so the inner loops are plain row loops over known strides.
// Float arithmetic keeps the documented order; integer results truncate.

#include <PtexUtils.h>

#include <string.h>

#include <algorithm>
#include <type_traits>

#include "util/PtexConvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN
namespace PtexUtils {

namespace {

// Element types: the stored type, how it converts to float and how a float result is stored.
template <int DT>
struct Elem;
// The integer flag selects exact integer sums in the means and in the block average, where the
// other types go through float arithmetic.
template <>
struct Elem<dt_uint8> {
    typedef uint8_t Raw;
    static constexpr bool integer = true;
    static float value(Raw x) { return float(x); }
    static Raw store(float f) { return truncStore<uint8_t>(f, 255.0f); }
};
template <>
struct Elem<dt_uint16> {
    typedef uint16_t Raw;
    static constexpr bool integer = true;
    static float value(Raw x) { return float(x); }
    static Raw store(float f) { return truncStore<uint16_t>(f, 65535.0f); }
};
// Raw is the same type as for dt_uint16, so Raw alone cannot tell the two apart. Code that does
// arithmetic must take DT as its parameter and go through value and store.
template <>
struct Elem<dt_half> {
    typedef uint16_t Raw;
    static constexpr bool integer = false;
    static float value(Raw x) { return PtexHalf::toFloat(x); }
    static Raw store(float f) { return PtexHalf::fromFloat(f); }
};
template <>
struct Elem<dt_float> {
    typedef float Raw;
    static constexpr bool integer = false;
    static float value(Raw x) { return x; }
    static Raw store(float f) { return f; }
};

// Means of two and four elements: exact integer sums shifted, or float sums in order.
template <int DT>
inline typename Elem<DT>::Raw mean2(typename Elem<DT>::Raw a, typename Elem<DT>::Raw b) {
    typedef Elem<DT> E;
    if constexpr (E::integer) {
        // The operands widen to int before the add, so 255 + 255 does not wrap. The shift drops
        // the remainder: 3 and 4 give 7 >> 1 = 3.
        return typename E::Raw((int(a) + int(b)) >> 1);
    } else {
        return E::store(0.5f * (E::value(a) + E::value(b)));
    }
}

template <int DT>
inline typename Elem<DT>::Raw mean4(typename Elem<DT>::Raw a, typename Elem<DT>::Raw b,
                                    typename Elem<DT>::Raw c, typename Elem<DT>::Raw d) {
    typedef Elem<DT> E;
    if constexpr (E::integer) {
        // Four 16-bit values total at most 262140, which fits in int. Elements 1, 2, 3 and 5 give
        // 11 >> 2 = 2.
        return typename E::Raw((int(a) + int(b) + int(c) + int(d)) >> 2);
    } else {
        // The parentheses fix the order of the additions. Float addition is not associative, so
        // regrouping them could change the last bits of the result.
        return E::store(0.25f * (((E::value(a) + E::value(b)) + E::value(c)) + E::value(d)));
    }
}

// A value carried as a type: a generic lambda reads it back with decltype and uses it as a
// template argument. Data types travel in the same wrapper as channel counts.
template <int N>
using Channels = std::integral_constant<int, N>;

// Calls f(Channels<N>) with N = nchannels for 1..4 and N = 0 (a run-time count) above; nothing
// for a count below 1.
template <typename F>
inline void byChannels(int nchannels, F&& f) {
    // This has to come before the switch, whose default case would otherwise take a zero or
    // negative count as a large one.
    if (nchannels <= 0) return;
    switch (nchannels) {
        case 1:
            f(Channels<1>());
            break;
        case 2:
            f(Channels<2>());
            break;
        case 3:
            f(Channels<3>());
            break;
        case 4:
            f(Channels<4>());
            break;
        default:
            // N = 0 tells the callee to use its run-time nchannels instead; five channels arrive
            // here.
            f(Channels<0>());
            break;
    }
}

// Calls f(Channels<DT>(), Channels<N>()) for the data type and channel count.
template <typename F>
inline void byTypeAndChannels(DataType dt, int nchannels, F&& f) {
    // The channel count is resolved outside and the type inside, so f is instantiated for 4 types
    // times 5 counts, 20 versions in all. A dt outside the four cases calls nothing.
    byChannels(nchannels, [&](auto n) {
        switch (dt) {
            case dt_uint8:
                f(Channels<dt_uint8>(), n);
                break;
            case dt_uint16:
                f(Channels<dt_uint16>(), n);
                break;
            case dt_half:
                f(Channels<dt_half>(), n);
                break;
            case dt_float:
                f(Channels<dt_float>(), n);
                break;
        }
    });
}

// Both factors widen before the multiplication, so an offset beyond the range of int stays correct
// on 64-bit builds. For example, row 70000 at stride 40000 is 2800000000 bytes in.
inline ptrdiff_t rowOffset(int row, int stride) {
    return ptrdiff_t(row) * ptrdiff_t(stride);
}

// Box, u-halving and v-halving reductions.
template <int DT, int N, bool HU, bool HV>
void halveRows(const uint8_t* s, int sstride, int outu, int outv, uint8_t* d, int dstride,
               int nchannels) {
    typedef typename Elem<DT>::Raw R;
    const size_t nc = N ? size_t(N) : size_t(nchannels), es = sizeof(R);
    // sstep is the source distance between the inputs of neighbouring output pixels, and next
    // reaches the right-hand neighbour within one group. With three float channels and HU set they
    // are 24 and 12 bytes.
    const size_t sstep = (HU ? 2 : 1) * nc * es, next = nc * es;
    for (int j = 0; j < outv; j++) {
        const uint8_t* r0 = s + rowOffset(HV ? 2 * j : j, sstride);
        // The second row takes part only when HV is set; the u-only reduction never loads from it.
        const uint8_t* r1 = r0 + sstride;
        uint8_t* out = d + rowOffset(j, dstride);
        for (int i = 0; i < outu; i++) {
            const uint8_t* p0 = r0 + size_t(i) * sstep;
            const uint8_t* p1 = r1 + size_t(i) * sstep;
            uint8_t* o = out + size_t(i) * nc * es;
            for (size_t c = 0; c < nc; c++) {
                const size_t k = c * es;
                R v;
                // The four texels go in as left, right, then the row below left and right. For
                // half and float elements that order decides the rounding, so it must not be
                // changed.
                if (HU && HV)
                    v = mean4<DT>(load<R>(p0 + k), load<R>(p0 + k + next), load<R>(p1 + k),
                                  load<R>(p1 + k + next));
                else if (HU)
                    v = mean2<DT>(load<R>(p0 + k), load<R>(p0 + k + next));
                else
                    v = mean2<DT>(load<R>(p0 + k), load<R>(p1 + k));
                save<R>(o + k, v);
            }
        }
    }
}

// Box reduction of two- and three-channel uint8 rows in two passes over a stack chunk: the
// vertical pair sums (contiguous), then the horizontal pairs. For three channels the horizontal
// pass sums every element with the one a pixel on, and the even pixels are then picked out.
template <int N>
void reduceBoxU8(const uint8_t* s, int sstride, int outu, int outv, uint8_t* d, int dstride) {
    // The chunk bounds the stack buffers whatever the row width. For three channels they hold 771
    // sums and 768 bytes.
    const int chunk = 128;  // output pixels per pass
    // The extra N entries are there for the three-channel pass, which looks one pixel beyond the
    // end of the chunk.
    uint16_t vsum[2 * chunk * N + N];
    uint8_t hsum[2 * chunk * N];
    for (int j = 0; j < outv; j++) {
        const uint8_t* r0 = s + rowOffset(2 * j, sstride);
        const uint8_t* r1 = r0 + sstride;
        uint8_t* out = d + rowOffset(j, dstride);
        for (int i0 = 0; i0 < outu; i0 += chunk) {
            // n counts output pixels and m source elements. A row of 300 output pixels is done as
            // 128, 128 and 44, and for N = 3 the last pass has m = 264.
            const int n = std::min(chunk, outu - i0), m = 2 * n * N;
            const uint8_t* a = r0 + 2 * i0 * N;
            const uint8_t* b = r1 + 2 * i0 * N;
            uint8_t* o = out + i0 * N;
            // A pair sum reaches 510 and so needs 16 bits. Four texels reach 1020, and the shift
            // by 2 brings that back to at most 255, the same result as mean4.
            for (int k = 0; k < m; k++) vsum[k] = uint16_t(a[k] + b[k]);
            if constexpr (N == 3) {
                // The last source pixel has no right neighbour in the buffer, so zeros stand in
                // and no unset entry is read. Its sum is at an odd pixel, which the copy below
                // skips.
                for (int k = 0; k < N; k++) vsum[m + k] = 0;
                // Half of these sums straddle two output pixels and are discarded. Computing them
                // anyway keeps the loop a plain run over consecutive elements, which is easy to
                // vectorise.
                for (int k = 0; k < m; k++) hsum[k] = uint8_t((vsum[k] + vsum[k + N]) >> 2);
                for (int i = 0; i < n; i++) memcpy(o + i * N, hsum + 2 * i * N, N);
            } else {
                for (int i = 0; i < n; i++)
                    for (int c = 0; c < N; c++)
                        o[i * N + c] =
                            uint8_t((vsum[2 * i * N + c] + vsum[2 * i * N + N + c]) >> 2);
            }
        }
    }
}

// outu and outv are output sizes, already halved by the caller where needed. HU and HV say which
// directions are paired.
template <bool HU, bool HV>
void halve(const void* src, int sstride, int outu, int outv, void* dst, int dstride, DataType dt,
           int nchannels) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    byTypeAndChannels(dt, nchannels, [&](auto t, auto n) {
        constexpr int DT = decltype(t)::value, N = decltype(n)::value;
        // Both kernels give the same uint8 values; this only picks the faster shape. The other
        // channel counts, the other types and the one-way reductions go through halveRows.
        if constexpr (HU && HV && DT == dt_uint8 && (N == 2 || N == 3))
            reduceBoxU8<N>(s, sstride, outu, outv, d, dstride);
        else
            halveRows<DT, N, HU, HV>(s, sstride, outu, outv, d, dstride, nchannels);
    });
}

// Triangle reduction, in square blocks of output texels so the mirrored fourth texel (read
// down a source column) stays in cache.
template <int DT, int N>
void reduceTriRows(const uint8_t* s, int sstride, int w, uint8_t* d, int dstride, int nchannels) {
    typedef typename Elem<DT>::Raw R;
    const size_t nc = N ? size_t(N) : size_t(nchannels), es = sizeof(R), psize = nc * es;
    // The source is taken as a square of w by w texels, and the output as a square of half that
    // side.
    const int outw = w / 2, block = 32;
    for (int j0 = 0; j0 < outw; j0 += block) {
        const int j1 = std::min(outw, j0 + block);
        // Within a block, 32 values of i visit 32 mirror rows, and the next j visits the same rows
        // two columns to the left. Without the blocks a wide face would touch outw rows before
        // coming back to any of them.
        for (int i0 = 0; i0 < outw; i0 += block) {
            const int i1 = std::min(outw, i0 + block);
            for (int j = j0; j < j1; j++) {
                const uint8_t* r0 = s + rowOffset(2 * j, sstride);
                const uint8_t* r1 = r0 + sstride;
                // The fourth texel swaps the roles of the axes: its column comes from j and its
                // row, below, from i. With w = 4, output (0, 0) takes columns 0 and 1 of row 0,
                // column 0 of row 1, and the texel at row 3, column 3.
                const uint8_t* mirror = s + size_t(w - 1 - 2 * j) * psize;
                uint8_t* out = d + rowOffset(j, dstride);
                for (int i = i0; i < i1; i++) {
                    const uint8_t* a = r0 + size_t(2 * i) * psize;
                    const uint8_t* c = r1 + size_t(2 * i) * psize;
                    // As i grows this walks up the source column, two rows at a time. With w = 4,
                    // output i = 1, j = 0 reads row 1, column 3, which completes an ordinary 2 by
                    // 2 box.
                    const uint8_t* m = mirror + rowOffset(w - 1 - 2 * i, sstride);
                    uint8_t* o = out + size_t(i) * psize;
                    for (size_t ch = 0; ch < nc; ch++) {
                        const size_t k = ch * es;
                        save<R>(o + k, mean4<DT>(load<R>(a + k), load<R>(a + psize + k),
                                                 load<R>(c + k), load<R>(m + k)));
                    }
                }
            }
        }
    }
}

#if defined(__SSE2__)
// Three channels of 8- or 16-bit elements: six registers hold 96 bytes, 32 or 16 pixels. A
// riffle (registers i and i+3 unpacked together) sends element x to 2x mod 95 (bytes) or 2x mod
// 47 (words); five or four of them send 3k + c to 32c + k or 16c + k, which is planar order.
// The inverse (evens then odds) undoes it.
template <typename T>
inline void riffle(__m128i* r) {
    // All six inputs are copied first, because the results overwrite r while later unpacks still
    // need the old registers. For bytes, element 1 moves to 2, and element 48, the first of a3,
    // moves to 1, which is 96 mod 95.
    const __m128i a0 = r[0], a1 = r[1], a2 = r[2], a3 = r[3], a4 = r[4], a5 = r[5];
    if (sizeof(T) == 1) {
        r[0] = _mm_unpacklo_epi8(a0, a3), r[1] = _mm_unpackhi_epi8(a0, a3);
        r[2] = _mm_unpacklo_epi8(a1, a4), r[3] = _mm_unpackhi_epi8(a1, a4);
        r[4] = _mm_unpacklo_epi8(a2, a5), r[5] = _mm_unpackhi_epi8(a2, a5);
    } else {
        r[0] = _mm_unpacklo_epi16(a0, a3), r[1] = _mm_unpackhi_epi16(a0, a3);
        r[2] = _mm_unpacklo_epi16(a1, a4), r[3] = _mm_unpackhi_epi16(a1, a4);
        r[4] = _mm_unpacklo_epi16(a2, a5), r[5] = _mm_unpackhi_epi16(a2, a5);
    }
}

template <typename T>
inline __m128i evens(__m128i a, __m128i b) {
    if (sizeof(T) == 1) {
        // packus saturates signed words to 0..255. Clearing the high bytes first puts every word
        // in that range, so the pack just drops the zero bytes.
        const __m128i lo = _mm_set1_epi16(0xff);
        return _mm_packus_epi16(_mm_and_si128(a, lo), _mm_and_si128(b, lo));
    }
    // SSE2 has no unsigned pack from 32 to 16 bits, so the low word is sign-extended and packed as
    // signed. The bits survive: 0xffff becomes -1, which packs back to 0xffff.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

template <typename T>
inline __m128i odds(__m128i a, __m128i b) {
    if (sizeof(T) == 1) return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    // The arithmetic shift keeps the value within the signed 16-bit range, so the signed pack does
    // not saturate it.
    return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

template <typename T>
inline void unriffle(__m128i* r) {
    const __m128i a0 = r[0], a1 = r[1], a2 = r[2], a3 = r[3], a4 = r[4], a5 = r[5];
    // Registers 0 and 1 of a riffle were interleaved from inputs 0 and 3, so their even elements
    // rebuild input 0 and their odd ones input 3. The other two pairs follow the same pattern.
    r[0] = evens<T>(a0, a1), r[1] = evens<T>(a2, a3), r[2] = evens<T>(a4, a5);
    r[3] = odds<T>(a0, a1), r[4] = odds<T>(a2, a3), r[5] = odds<T>(a4, a5);
}

// Converts the leading whole groups of a row; returns the pixels done.
template <typename T, bool ToInterleaved>
int planar3(const uint8_t* in, ptrdiff_t planeStride, uint8_t* out, int ures) {
    // A group is 96 bytes of pixels, exactly six registers. The number of rounds is tied to the
    // group size, since 2 to the power of rounds must equal the pixels in a group: 32 for bytes,
    // 16 for words.
    const int group = 32 / int(sizeof(T)), rounds = sizeof(T) == 1 ? 5 : 4;
    const size_t half = 16;  // bytes per register
    int u = 0;
    // Stops before a partial group, so no load or store goes past the row. For bytes and ures = 50
    // it converts 32 pixels and returns 32, and the caller does the other 18.
    for (; u + group <= ures; u += group) {
        __m128i r[6];
        const size_t off = size_t(u) * sizeof(T);
        if (ToInterleaved) {
            // Registers 2c and 2c + 1 hold 32 consecutive bytes of plane c. That is the layout the
            // riffles end in, so the inverse rounds have to start from it.
            for (int c = 0; c < 3; c++)
                for (int k = 0; k < 2; k++)
                    r[2 * c + k] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(in + c * planeStride + off + k * half));
            for (int i = 0; i < rounds; i++) unriffle<T>(r);
            for (int k = 0; k < 6; k++)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * off + k * half), r[k]);
        } else {
            for (int k = 0; k < 6; k++)
                r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * off + k * half));
            for (int i = 0; i < rounds; i++) riffle<T>(r);
            for (int c = 0; c < 3; c++)
                for (int k = 0; k < 2; k++)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(out + c * planeStride + off + k * half),
                        r[2 * c + k]);
        }
    }
    return u;
}
#endif

// Planar <-> interleaved for elements of one size.
template <typename T, int N, bool ToInterleaved>
void planarRows(const uint8_t* src, int sstride, int ures, int vres, uint8_t* dst, int dstride,
                int nchannels) {
    const size_t nc = N ? size_t(N) : size_t(nchannels), es = sizeof(T), psize = nc * es;
    // Planes follow one another vres rows apart, on whichever side is planar. Its stride is
    // therefore the source's when interleaving and the destination's otherwise.
    const ptrdiff_t planeStride = rowOffset(vres, ToInterleaved ? sstride : dstride);
    for (int v = 0; v < vres; v++) {
        if (ToInterleaved) {
            const uint8_t* plane = src + rowOffset(v, sstride);
            uint8_t* out = dst + rowOffset(v, dstride);
            // With one channel the two layouts are the same, so the row is copied whole.
            if (nc == 1) {
                memcpy(out, plane, size_t(ures) * es);
                continue;
            }
            int u = 0;
#if defined(__SSE2__)
            if constexpr (N == 3 && sizeof(T) <= 2)
                u = planar3<T, true>(plane, planeStride, out, ures);
#endif
            // Finishes the row from where the vector part stopped, or does all of it when there
            // was none.
            for (; u < ures; u++)
                for (size_t c = 0; c < nc; c++)
                    save<T>(out + u * psize + c * es,
                            load<T>(plane + ptrdiff_t(c) * planeStride + u * es));
        } else {
            const uint8_t* in = src + rowOffset(v, sstride);
            uint8_t* plane = dst + rowOffset(v, dstride);
            if (nc == 1) {
                memcpy(plane, in, size_t(ures) * es);
                continue;
            }
            int u = 0;
#if defined(__SSE2__)
            if constexpr (N == 3 && sizeof(T) <= 2)
                u = planar3<T, false>(in, planeStride, plane, ures);
#endif
            for (; u < ures; u++)
                for (size_t c = 0; c < nc; c++)
                    save<T>(plane + ptrdiff_t(c) * planeStride + u * es,
                            load<T>(in + u * psize + c * es));
        }
    }
}

template <bool ToInterleaved>
void planarCopy(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                DataType dt, int nchannels) {
    // A negative width would turn into a huge size_t in the single-channel memcpy. A vres of 0 or
    // less needs no test, as the row loop then does not run.
    if (ures <= 0) return;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    byChannels(nchannels, [&](auto n) {
        constexpr int N = decltype(n)::value;
        // Elements are moved, not converted, so only their size matters: half data goes as 16-bit
        // words and float data as 32-bit words, bit for bit.
        switch (DataSize(dt)) {
            case 1:
                planarRows<uint8_t, N, ToInterleaved>(s, sstride, ures, vres, d, dstride,
                                                      nchannels);
                break;
            case 2:
                planarRows<uint16_t, N, ToInterleaved>(s, sstride, ures, vres, d, dstride,
                                                       nchannels);
                break;
            default:
                planarRows<uint32_t, N, ToInterleaved>(s, sstride, ures, vres, d, dstride,
                                                       nchannels);
                break;
        }
    });
}

// Sums of the first N channels of a block in v-major order (psize bytes per pixel), as float
// accumulation gives them. Integer partial sums up to 2^24 are exact in float, so that far they
// are summed as integers.
template <int DT, int N>
void blockSums(const uint8_t* s, int sstride, int ures, int vres, size_t psize, float* acc) {
    typedef Elem<DT> E;
    typedef typename E::Raw R;
    const size_t es = sizeof(R);
    float a[N];
    for (int c = 0; c < N; c++) a[c] = 0.0f;
    int v = 0;
    if constexpr (E::integer) {
        // The number of texels whose sum cannot pass 2^24 even if all are at the maximum: 65793
        // for uint8 and 256 for uint16.
        const int64_t exactTexels = (int64_t(1) << 24) / (DT == dt_uint8 ? 255 : 65535);
        // Whole rows only, so that the float loop can resume at a row start. A uint16 block 64
        // texels wide gets 4 exact rows; one 512 wide gets none. ures must be positive here, which
        // averageBlock checks first.
        const int exactRows = int(std::min<int64_t>(vres, exactTexels / ures));
        uint32_t isum[N] = {};
        for (; v < exactRows; v++) {
            const uint8_t* row = s + rowOffset(v, sstride);
            for (int u = 0; u < ures; u++)
                for (int c = 0; c < N; c++) isum[c] += load<R>(row + u * psize + c * es);
        }
        for (int c = 0; c < N; c++) a[c] = float(isum[c]);
    }
    // Takes the remaining rows, or all of them for half and float. From here each add may round,
    // so texels must be visited in this order to give the documented result.
    for (; v < vres; v++) {
        const uint8_t* row = s + rowOffset(v, sstride);
        for (int u = 0; u < ures; u++)
            for (int c = 0; c < N; c++) a[c] = a[c] + E::value(load<R>(row + u * psize + c * es));
    }
    for (int c = 0; c < N; c++) acc[c] = a[c];
}

template <int DT, int N>
void averageBlock(const uint8_t* s, int sstride, int ures, int vres, uint8_t* d, int nchannels) {
    typedef Elem<DT> E;
    typedef typename E::Raw R;
    const size_t es = sizeof(R);
    const float scale = 1.0f / float(ures * vres);
    // Has to return before blockSums, which divides by ures for the integer types.
    if (ures <= 0 || vres <= 0) {
        // No texels: the sums are zero.
        for (int c = 0; c < nchannels; c++) save<R>(d + size_t(c) * es, E::store(0.0f * scale));
        return;
    }
    if constexpr (N > 0) {
        // Fixed channel counts gather all their sums in one walk over the block, then scale each
        // once and store it.
        float acc[N];
        blockSums<DT, N>(s, sstride, ures, vres, N * es, acc);
        for (int c = 0; c < N; c++) save<R>(d + size_t(c) * es, E::store(acc[c] * scale));
    } else {
        // More than four channels: one at a time.
        for (int c = 0; c < nchannels; c++) {
            float acc;
            // Starts at channel c but steps by the whole pixel, so a single-channel sum picks out
            // every nchannels-th element.
            blockSums<DT, 1>(s + size_t(c) * es, sstride, ures, vres, size_t(nchannels) * es, &acc);
            save<R>(d + size_t(c) * es, E::store(acc * scale));
        }
    }
}

inline void alphaRange(int nchannels, int alphachan, int& first, int& end) {
    // Alpha itself is never in the range, so it keeps its value. Channels after a non-zero
    // alphachan are left alone too: with four channels and alphachan 1, only channel 0 is scaled.
    if (alphachan == 0) {
        first = 1;
        end = nchannels;
    } else {
        first = 0;
        end = alphachan;
    }
}

// Channels [first, end) of each pixel times the pixel's alpha weight.
template <int DT, int N, bool Divide>
void alphaPixels(uint8_t* p, int npixels, int nchannels, int alphachan) {
    typedef Elem<DT> E;
    typedef typename E::Raw R;
    const int nc = N ? N : nchannels;
    const size_t es = sizeof(R), psize = size_t(nc) * es;
    int first, end;
    alphaRange(nc, alphachan, first, end);
    const float one = OneValue(DataType(DT)), inv = OneValueInv(DataType(DT));
    for (int i = 0; i < npixels; i++, p += psize) {
        // Alpha is read before the pixel's channels are written, and one weight then serves all of
        // them.
        const float a = E::value(load<R>(p + size_t(alphachan) * es));
        float w;
        if (Divide) {
            // A pixel with zero alpha cannot be divided and is left untouched. The loop header
            // advances p, so continue still moves to the next pixel.
            if (a == 0) continue;
            w = one / a;
        } else {
            w = inv * a;
        }
        for (int c = first; c < end; c++)
            save<R>(p + size_t(c) * es, E::store(E::value(load<R>(p + size_t(c) * es)) * w));
    }
}

// Alpha in the last of N channels: a fixed channel range, so the pixel loop vectorises. An
// integer pixel with alpha 0 is divided by 1 instead of skipped, which leaves it as it is.
template <int DT, int N, bool Divide>
void alphaLast(uint8_t* p, int npixels) {
    typedef Elem<DT> E;
    typedef typename E::Raw R;
    const size_t es = sizeof(R);
    const float one = OneValue(DataType(DT)), inv = OneValueInv(DataType(DT));
    for (int i = 0; i < npixels; i++) {
        uint8_t* px = p + size_t(i) * N * es;
        const float a = E::value(load<R>(px + (N - 1) * es));
        // A select instead of a branch around the writes. Multiplying by 1 is harmless for
        // integers because 8- and 16-bit values are exact in float and come back unchanged.
        const float w = Divide ? (a == 0 ? 1.0f : one / a) : inv * a;
        for (int c = 0; c < N - 1; c++)
            save<R>(px + c * es, E::store(E::value(load<R>(px + c * es)) * w));
    }
}

template <bool Divide>
void alphaApply(void* data, int npixels, DataType dt, int nchannels, int alphachan) {
    uint8_t* p = static_cast<uint8_t*>(data);
    byTypeAndChannels(dt, nchannels, [&](auto t, auto n) {
        constexpr int DT = decltype(t)::value, N = decltype(n)::value;
        // Half and float division stays with alphaPixels, which writes nothing at all to a pixel
        // whose alpha is 0. A single channel is excluded because it has no colour beside the
        // alpha.
        if constexpr (N > 1 && (!Divide || Elem<DT>::integer)) {
            // The return leaves the lambda, so the general loop below does not scale the same
            // pixels a second time.
            if (alphachan == N - 1) return alphaLast<DT, N, Divide>(p, npixels);
        }
        alphaPixels<DT, N, Divide>(p, npixels, nchannels, alphachan);
    });
}

// Truncation toward zero into int, saturating (NaN gives 0).
inline int truncToInt(float f) {
    // The negated comparison is also true for NaN, which the inner test then separates from values
    // at or below the lower limit. Converting either directly could be undefined behaviour.
    if (!(f > -2147483648.0f)) return f != f ? 0 : INT32_MIN;
    // The bound is 2^31 because INT32_MAX has no exact float; the largest float below the bound
    // converts without overflow.
    if (f >= 2147483648.0f) return INT32_MAX;
    return int(f);
}

template <int DT>
void blendRow(const uint8_t* s, float weight, uint8_t* d, bool flip, int rowlen, int nchannels) {
    typedef Elem<DT> E;
    typedef typename E::Raw R;
    const size_t es = sizeof(R), psize = size_t(nchannels) * es;
    for (int i = 0; i < rowlen; i++) {
        const uint8_t* sp = s + size_t(i) * psize;
        // flip reverses the order of pixels, not of the channels inside one. With rowlen = 4,
        // source pixel 0 is added to destination pixel 3.
        uint8_t* dp = d + size_t(flip ? rowlen - 1 - i : i) * psize;
        for (int c = 0; c < nchannels; c++) {
            const R x = load<R>(sp + size_t(c) * es), y = load<R>(dp + size_t(c) * es);
            R out;
            if constexpr (E::integer) {
                // The weighted value is truncated before the add: weight 0.5, x = 5 and y = 10
                // give 10 + 2 = 12. Unsigned arithmetic lets a negative product subtract, and the
                // conversion to R keeps the low bits, so a uint8 total of 300 is stored as 44.
                out = R(uint32_t(y) + uint32_t(truncToInt(weight * float(x))));
            } else if constexpr (DT == dt_half) {
                // Rounds to half twice, once for the weighted value and once for the sum. Merging
                // the two steps could change the last bit.
                out = E::store(E::value(y) + E::value(E::store(weight * E::value(x))));
            } else {
                out = y + weight * x;
            }
            save<R>(dp + size_t(c) * es, out);
        }
    }
}

#if defined(__SSE2__)
// Broadcast of the last 8-bit / 16-bit lane.
inline __m128i lastByte(__m128i x) {
    // Doubling the high bytes puts byte 15 in both halves of the top word. The two shuffles then
    // copy that word over the high half and over the whole register.
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(x, x), 0xff), 0xff);
}
inline __m128i lastWord(__m128i x) {
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xff), 0xff);
}
#endif

// Running sums: each register's own prefix sum, plus the running total broadcast, which
// grows by the register's last prefix element (so only one add is on the carried chain).
void decode8(uint8_t* p, int n) {
    uint8_t prev = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i run = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Each step doubles the span a lane has summed: 2, 4, 8, then 16 bytes. Starting from 1,
        // 2, 3, 4 the first step gives 1, 3, 5, 7 and the second 1, 3, 6, 10.
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_add_epi8(x, run));
        // x still holds this register's own prefix sums, without run, so its last byte is just
        // what these 16 elements add to the total.
        run = _mm_add_epi8(run, lastByte(x));
    }
    // All lanes of run are equal, so lane 0 is the total so far, modulo 256, and the scalar loop
    // continues from it.
    prev = uint8_t(_mm_cvtsi128_si32(run));
#endif
    for (; i < n; i++) prev = p[i] = uint8_t(p[i] + prev);
}

void decode16(uint8_t* p, int n) {
    uint16_t prev = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i run = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        // Eight lanes need three doubling steps, and the shifts are in bytes: 2, 4 and 8 are one,
        // two and four elements. n counts elements while p counts bytes, hence the 2 * i.
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), _mm_add_epi16(x, run));
        run = _mm_add_epi16(run, lastWord(x));
    }
    prev = uint16_t(_mm_cvtsi128_si32(run));
#endif
    for (; i < n; i++) {
        prev = uint16_t(load<uint16_t>(p + 2 * i) + prev);
        save<uint16_t>(p + 2 * i, prev);
    }
}

void encode8(uint8_t* p, int n) {
    uint8_t prev = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i last = _mm_setzero_si128();  // the previous original element in lane 0
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Lines up each byte with its left neighbour. The shift leaves lane 0 empty, and last
        // fills it with the final byte of the previous register, or 0 at the start.
        const __m128i before = _mm_or_si128(_mm_slli_si128(x, 1), last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_sub_epi8(x, before));
        // Taken from x, not from memory, which already holds differences by now. The shift also
        // clears the other lanes, as the OR above requires.
        last = _mm_srli_si128(x, 15);
        prev = uint8_t(_mm_cvtsi128_si32(last));
    }
#endif
    for (; i < n; i++) {
        // The original value is kept because the next difference needs it after this slot is
        // overwritten. Values 10, 12, 11 become 10, 2, 255, and decoding wraps 12 + 255 back to
        // 11.
        const uint8_t cur = p[i];
        p[i] = uint8_t(cur - prev);
        prev = cur;
    }
}

void encode16(uint8_t* p, int n) {
    uint16_t prev = 0;
    int i = 0;
#if defined(__SSE2__)
    __m128i last = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        const __m128i before = _mm_or_si128(_mm_slli_si128(x, 2), last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), _mm_sub_epi16(x, before));
        // Fourteen bytes is seven words, so the last original element lands in lane 0 for the next
        // round.
        last = _mm_srli_si128(x, 14);
        prev = uint16_t(_mm_cvtsi128_si32(last));
    }
#endif
    for (; i < n; i++) {
        const uint16_t cur = load<uint16_t>(p + 2 * i);
        save<uint16_t>(p + 2 * i, uint16_t(cur - prev));
        prev = cur;
    }
}

// The unnamed count is there so that the signature matches applyConstAny and both can sit in one
// function table.
template <typename T, int n>
void applyConstFixed(float weight, float* dst, void* data, int) {
    VecAccum<T, n>()(dst, static_cast<const T*>(data), weight);
}

template <typename T>
void applyConstAny(float weight, float* dst, void* data, int nChan) {
    VecAccumN<T>()(dst, static_cast<const T*>(data), nChan, weight);
}

}  // namespace

bool isConstant(const void* data, int stride, int ures, int vres, int pixelSize) {
    const uint8_t* row0 = static_cast<const uint8_t*>(data);
    const ptrdiff_t rowlen = ptrdiff_t(ures) * pixelSize;
    // An empty block counts as constant.
    if (vres <= 0 || rowlen <= 0) return true;
    // Every pixel of row 0 equals its left neighbour, so all equal pixel 0.
    if (rowlen > pixelSize && memcmp(row0 + pixelSize, row0, size_t(rowlen - pixelSize)) != 0)
        return false;
    // With row 0 known to be uniform, matching it is enough for the other rows. Bytes are
    // compared, so 0.0 and -0.0 count as different, and padding between rowlen and stride is not
    // looked at.
    for (int v = 1; v < vres; v++)
        if (memcmp(row0 + rowOffset(v, stride), row0, size_t(rowlen)) != 0) return false;
    return true;
}

// sstride is the row stride inside one plane, and plane c starts c * vres rows into src.
void interleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                DataType dt, int nchannels) {
    planarCopy<true>(src, sstride, ures, vres, dst, dstride, dt, nchannels);
}

// Here dst is the planar side, so dstride is the row stride inside a plane and dst needs vres rows
// for each channel.
void deinterleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                  DataType dt, int nchannels) {
    planarCopy<false>(src, sstride, ures, vres, dst, dstride, dt, nchannels);
}

// size is in bytes. For uint16 an odd last byte is left as it is, and half and float data is not
// changed at all.
void encodeDifference(void* data, int size, DataType dt) {
    if (size <= 0) return;
    if (dt == dt_uint8)
        encode8(static_cast<uint8_t*>(data), size);
    else if (dt == dt_uint16)
        encode16(static_cast<uint8_t*>(data), size / 2);
}

// Undoes encodeDifference when given the same size and type, as both skip the same data and wrap
// the same way.
void decodeDifference(void* data, int size, DataType dt) {
    if (size <= 0) return;
    if (dt == dt_uint8)
        decode8(static_cast<uint8_t*>(data), size);
    else if (dt == dt_uint16)
        decode16(static_cast<uint8_t*>(data), size / 2);
}

void reduce(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
            int nchannels) {
    // Sizes passed in are the source's. The division drops an odd last column or row: 5 by 4
    // texels give 2 by 2.
    halve<true, true>(src, sstride, ures / 2, vres / 2, dst, dstride, dt, nchannels);
}

void reduceu(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels) {
    halve<true, false>(src, sstride, ures / 2, vres, dst, dstride, dt, nchannels);
}

void reducev(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels) {
    halve<false, true>(src, sstride, ures, vres / 2, dst, dstride, dt, nchannels);
}

void reduceTri(const void* src, int sstride, int ures, int /*vres*/, void* dst, int dstride,
               DataType dt, int nchannels) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    byTypeAndChannels(dt, nchannels, [&](auto t, auto n) {
        // The height is not used: ures serves as both sides of the source.
        reduceTriRows<decltype(t)::value, decltype(n)::value>(s, sstride, ures, d, dstride,
                                                              nchannels);
    });
}

void average(const void* src, int sstride, int ures, int vres, void* dst, DataType dt,
             int nchannels) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    byTypeAndChannels(dt, nchannels, [&](auto t, auto n) {
        averageBlock<decltype(t)::value, decltype(n)::value>(s, sstride, ures, vres, d, nchannels);
    });
}

void fill(const void* src, void* dst, int dstride, int ures, int vres, int pixelsize) {
    const ptrdiff_t rowlen = ptrdiff_t(ures) * pixelsize;
    if (vres <= 0 || rowlen <= 0) return;
    uint8_t* row0 = static_cast<uint8_t*>(dst);
    // memmove, unlike memcpy, allows src to overlap the first destination pixel, or to be that
    // pixel.
    memmove(row0, src, size_t(pixelsize));
    // Row 0 by doubling, then whole rows.
    for (ptrdiff_t done = pixelsize; done < rowlen;) {
        // Copying no more than is already filled keeps the two ranges apart, as memcpy requires.
        // With 4-byte pixels and a 20-byte row, done goes 4, 8, 16, 20.
        const ptrdiff_t n = std::min(done, rowlen - done);
        memcpy(row0 + done, row0, size_t(n));
        done += n;
    }
    // Bytes between rowlen and dstride are not written.
    for (int v = 1; v < vres; v++) memcpy(row0 + rowOffset(v, dstride), row0, size_t(rowlen));
}

void copy(const void* src, int sstride, void* dst, int dstride, int vres, int rowlen) {
    if (vres <= 0 || rowlen <= 0) return;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    // Without gaps on either side the rows form one run and go in a single copy. Equal strides
    // alone would not do, as the padding would then be overwritten.
    if (sstride == rowlen && dstride == rowlen) {
        memcpy(d, s, size_t(rowlen) * size_t(vres));
        return;
    }
    for (int i = 0; i < vres; i++)
        memcpy(d + rowOffset(i, dstride), s + rowOffset(i, sstride), size_t(rowlen));
}

void blend(const void* src, float weight, void* dst, bool flip, int rowlen, DataType dt,
           int nchannels) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    // Channel counts are not specialised here; blendRow loops over nchannels at run time. The
    // destination is read as well as written, so it must hold valid values first.
    switch (dt) {
        case dt_uint8:
            blendRow<dt_uint8>(s, weight, d, flip, rowlen, nchannels);
            break;
        case dt_uint16:
            blendRow<dt_uint16>(s, weight, d, flip, rowlen, nchannels);
            break;
        case dt_half:
            blendRow<dt_half>(s, weight, d, flip, rowlen, nchannels);
            break;
        case dt_float:
            blendRow<dt_float>(s, weight, d, flip, rowlen, nchannels);
            break;
    }
}

// Works in place. alphachan indexes straight into the pixel, so it must be from 0 to nchannels -
// 1.
void multalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan) {
    alphaApply<false>(data, npixels, dt, nchannels, alphachan);
}

void divalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan) {
    alphaApply<true>(data, npixels, dt, nchannels, alphachan);
}

void genRfaceids(const FaceInfo* faces, int nfaces, uint32_t* rfaceids, uint32_t* faceids) {
    if (nfaces <= 0) return;
    auto order = [faces](uint32_t f) {
        const FaceInfo& fi = faces[f];
        // Faces are ranked by the log2 of their shorter side. A constant face ranks as 1 whatever
        // its stored resolution.
        return fi.isConstant() ? 1 : std::min(fi.res.ulog2, fi.res.vlog2);
    };
    for (int i = 0; i < nfaces; i++) faceids[i] = uint32_t(i);
    // Largest rank first. The stable sort keeps faces of equal rank in face id order, so the
    // result is the same on every run.
    std::stable_sort(faceids, faceids + nfaces,
                     [&](uint32_t a, uint32_t b) { return order(a) > order(b); });
    // Writes the inverse permutation. Ranks 1, 3, 3 give faceids 1, 2, 0 and rfaceids 2, 0, 1.
    for (int i = 0; i < nfaces; i++) rfaceids[faceids[i]] = uint32_t(i);
}

// Entry 4 * N + type holds the function for N channels, with types in the order uint8, uint16,
// half, float. Row 0 takes the count at run time. Three float channels are at 4 * 3 + 3 = 15.
ApplyConstFn applyConstFunctions[20] = {
    applyConstAny<uint8_t>,       applyConstAny<uint16_t>,      applyConstAny<PtexHalf>,
    applyConstAny<float>,         applyConstFixed<uint8_t, 1>,  applyConstFixed<uint16_t, 1>,
    applyConstFixed<PtexHalf, 1>, applyConstFixed<float, 1>,    applyConstFixed<uint8_t, 2>,
    applyConstFixed<uint16_t, 2>, applyConstFixed<PtexHalf, 2>, applyConstFixed<float, 2>,
    applyConstFixed<uint8_t, 3>,  applyConstFixed<uint16_t, 3>, applyConstFixed<PtexHalf, 3>,
    applyConstFixed<float, 3>,    applyConstFixed<uint8_t, 4>,  applyConstFixed<uint16_t, 4>,
    applyConstFixed<PtexHalf, 4>, applyConstFixed<float, 4>,
};

}  // namespace PtexUtils
PTEX_NAMESPACE_END
