// The building blocks of face loading and writing on whole faces: reductions, planar copies,
// difference coding, averages, alpha, constant tests, fills, copies and float conversion.
// Each runs on 64x64 and 512x512 faces of u8 RGB, u16 RGBA, half 2-channel and float RGBA.
// Built with VEZ_OLD_UTILS the same timings call the earlier signatures (interleave without a
// planar stride, deinterleave without one), for a side-by-side run against an older library.

#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include <PtexHalf.h>
#include <PtexUtils.h>
#include <Ptexture.h>

namespace {

using namespace Ptex;

// Times single in-memory texel operations; no texture file is opened. A static initialiser crosses
// the operation table with the formats and sizes and registers one benchmark for each allowed
// combination. Every run then builds its own Setup, passes it to the operation, which owns the
// timing loop, and finally turns the iteration count into a byte rate. Since source and
// destination belong to one run, operations that work in place cannot disturb one another.
struct Format {
    const char* name;
    DataType dt;
    int nchannels;
};

const Format formats[] = {
    {"u8x3", dt_uint8, 3},
    {"u16x4", dt_uint16, 4},
    {"halfx2", dt_half, 2},
    {"floatx4", dt_float, 4},
};
// Both are powers of two, so the reductions can halve either axis without a remainder.
const int sizes[] = {64, 512};

// A face of smooth, non-constant texels with some noise (half: values in [0, 2]).
std::vector<uint8_t> makeFace(const Format& f, int res) {
    // n counts channel values, not texels: u8x3 at 64 gives 64 * 64 * 3 = 12288. Multiplying by ds
    // turns it into bytes.
    const int ds = DataSize(f.dt), n = res * res * f.nchannels;
    std::vector<uint8_t> data(size_t(n) * ds);
    uint32_t seed = 12345;
    for (int i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        const int texel = i / f.nchannels;
        // A diagonal ramp below 1 plus noise of at most 255/2048, about 0.125. At res 64, texel
        // 130 is column 2, row 2, so its ramp is 4/128 = 0.03125. The channels of a texel share
        // the ramp but not the noise, as the seed advances once per value.
        const float x =
            float((texel % res) + (texel / res)) / float(2 * res) + float(seed >> 24) / 2048.0f;
        uint8_t* p = &data[size_t(i) * ds];
        switch (f.dt) {
            // x stays below 1.125, so the scaled value stays below 225 and fits a byte.
            case dt_uint8:
                *p = uint8_t(x * 200);
                break;
            case dt_uint16: {
                const uint16_t v = uint16_t(x * 60000);
                memcpy(p, &v, 2);
                break;
            }
            case dt_half: {
                const uint16_t v = PtexHalf::fromFloat(2 * x);
                memcpy(p, &v, 2);
                break;
            }
            case dt_float: {
                const float v = x;
                memcpy(p, &v, 4);
                break;
            }
        }
    }
    return data;
}

// Buffers and sizes of one run. psize is the bytes of a texel and stride those of a row: u16x4 at
// 64 has 8 and 512. dst is as large as src, which is enough for the planar layout and more than
// enough for the reductions.
struct Setup {
    Format f;
    int res, psize, stride;
    std::vector<uint8_t> src, dst;
    Setup(const Format& f_, int res_) : f(f_), res(res_) {
        psize = DataSize(f.dt) * f.nchannels;
        stride = res * psize;
        src = makeFace(f, res);
        dst.assign(src.size(), 0);
    }
    // Call it after the timing loop, when the iteration count is final. The rate is based on
    // source bytes, even for operations that write less or more than they read.
    void count(benchmark::State& state) {
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    }
};

typedef void (*Op)(benchmark::State&, Setup&);

void opReduce(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        // Both axes are halved, so a destination row holds res / 2 texels and its stride is half
        // the source's.
        PtexUtils::reduce(s.src.data(), s.stride, s.res, s.res, s.dst.data(), s.stride / 2, s.f.dt,
                          s.f.nchannels);
        benchmark::ClobberMemory();
    }
}

void opReduceu(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        PtexUtils::reduceu(s.src.data(), s.stride, s.res, s.res, s.dst.data(), s.stride / 2, s.f.dt,
                           s.f.nchannels);
        benchmark::ClobberMemory();
    }
}

void opReducev(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        // Only the number of rows is halved here; rows keep their full width, hence the undivided
        // destination stride.
        PtexUtils::reducev(s.src.data(), s.stride, s.res, s.res, s.dst.data(), s.stride, s.f.dt,
                           s.f.nchannels);
        benchmark::ClobberMemory();
    }
}

void opReduceTri(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        PtexUtils::reduceTri(s.src.data(), s.stride, s.res, s.res, s.dst.data(), s.stride / 2,
                             s.f.dt, s.f.nchannels);
        benchmark::ClobberMemory();
    }
}

void opInterleave(benchmark::State& st, Setup& s) {
    // The source is read as one plane per channel, though makeFace stored it interleaved. Both
    // layouts take the same bytes: u8x3 at 64 has rows of 64 bytes, planes of 4096 and 12288 in
    // total.
    const int planeRow = s.res * DataSize(s.f.dt);
    for (auto _ : st) {
#ifdef VEZ_OLD_UTILS
        (void)planeRow;
        PtexUtils::interleave(s.src.data(), s.res, s.res, s.dst.data(), s.stride, s.f.dt,
                              s.f.nchannels);
#else
        PtexUtils::interleave(s.src.data(), planeRow, s.res, s.res, s.dst.data(), s.stride, s.f.dt,
                              s.f.nchannels);
#endif
        benchmark::ClobberMemory();
    }
}

void opDeinterleave(benchmark::State& st, Setup& s) {
    const int planeRow = s.res * DataSize(s.f.dt);
    for (auto _ : st) {
#ifdef VEZ_OLD_UTILS
        (void)planeRow;
        PtexUtils::deinterleave(s.src.data(), s.stride, s.res, s.res, s.dst.data(), s.f.dt,
                                s.f.nchannels);
#else
        PtexUtils::deinterleave(s.src.data(), s.stride, s.res, s.res, s.dst.data(), planeRow,
                                s.f.dt, s.f.nchannels);
#endif
        benchmark::ClobberMemory();
    }
}

// Decoding runs in place, so each pass decodes what the previous one left: the cost is the same.
void opDecodeDifference(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        // The length is in bytes, not values: u16x4 at 64 passes 32768.
        PtexUtils::decodeDifference(s.src.data(), int(s.src.size()), s.f.dt);
        benchmark::ClobberMemory();
    }
}

void opEncodeDifference(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        PtexUtils::encodeDifference(s.src.data(), int(s.src.size()), s.f.dt);
        benchmark::ClobberMemory();
    }
}

void opAverage(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        // No destination stride is passed, because the result is a single texel.
        PtexUtils::average(s.src.data(), s.stride, s.res, s.res, s.dst.data(), s.f.dt,
                           s.f.nchannels);
        benchmark::ClobberMemory();
    }
}

// Alpha at its one-value makes both operations idempotent, so they can run on the same face
// again and again (the arithmetic is the same for every alpha).
void setOpaque(Setup& s) {
    const int ds = DataSize(s.f.dt);
    for (int i = 0; i < s.res * s.res; i++) {
        // Alpha is the last channel. For u16x4, texel 2 has it at byte 2 * 8 + 3 * 2 = 22.
        uint8_t* a = &s.src[size_t(i) * s.psize + size_t(s.f.nchannels - 1) * ds];
        switch (s.f.dt) {
            case dt_uint8:
                *a = 255;
                break;
            case dt_uint16: {
                const uint16_t v = 65535;
                memcpy(a, &v, 2);
                break;
            }
            case dt_half: {
                // The bit pattern of 1.0 in half precision.
                const uint16_t v = 0x3c00;
                memcpy(a, &v, 2);
                break;
            }
            case dt_float: {
                const float v = 1.0f;
                memcpy(a, &v, 4);
                break;
            }
        }
    }
}

void opMultalpha(benchmark::State& st, Setup& s) {
    setOpaque(s);
    for (auto _ : st) {
        PtexUtils::multalpha(s.src.data(), s.res * s.res, s.f.dt, s.f.nchannels, s.f.nchannels - 1);
        benchmark::ClobberMemory();
    }
}

void opDivalpha(benchmark::State& st, Setup& s) {
    // Must precede the loop: with a smaller alpha, each pass would divide the colours again and
    // they would drift upwards.
    setOpaque(s);
    for (auto _ : st) {
        PtexUtils::divalpha(s.src.data(), s.res * s.res, s.f.dt, s.f.nchannels, s.f.nchannels - 1);
        benchmark::ClobberMemory();
    }
}

// A constant face: the test reads every texel.
void opIsConstant(benchmark::State& st, Setup& s) {
    PtexUtils::fill(s.src.data(), s.dst.data(), s.stride, s.res, s.res, s.psize);
    // Nothing is written to memory here, so the returned value itself has to be kept alive.
    for (auto _ : st)
        benchmark::DoNotOptimize(
            PtexUtils::isConstant(s.dst.data(), s.stride, s.res, s.res, s.psize));
}

void opFill(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        PtexUtils::fill(s.src.data(), s.dst.data(), s.stride, s.res, s.res, s.psize);
        benchmark::ClobberMemory();
    }
}

void opCopy(benchmark::State& st, Setup& s) {
    for (auto _ : st) {
        PtexUtils::copy(s.src.data(), s.stride, s.dst.data(), s.stride, s.res, s.stride);
        benchmark::ClobberMemory();
    }
}

void opConvertToFloat(benchmark::State& st, Setup& s) {
    // dst would be too small for narrow types: u8x3 at 64 has 12288 source bytes but yields 12288
    // floats, or 49152 bytes.
    std::vector<float> out(size_t(s.res) * s.res * s.f.nchannels);
    for (auto _ : st) {
        Ptex::ConvertToFloat(out.data(), s.src.data(), s.f.dt, int(out.size()));
        benchmark::ClobberMemory();
    }
}

struct Operation {
    const char* name;
    Op op;
    // integerOnly limits an operation to the uint8 and uint16 formats; needsAlpha excludes formats
    // with a single channel, whose only channel would otherwise serve as alpha.
    bool integerOnly, needsAlpha;
};

const Operation operations[] = {
    {"reduce", opReduce, false, false},
    {"reduceu", opReduceu, false, false},
    {"reducev", opReducev, false, false},
    {"reduceTri", opReduceTri, false, false},
    {"interleave", opInterleave, false, false},
    {"deinterleave", opDeinterleave, false, false},
    {"decodeDifference", opDecodeDifference, true, false},
    {"encodeDifference", opEncodeDifference, true, false},
    {"average", opAverage, false, false},
    {"multalpha", opMultalpha, false, true},
    {"divalpha", opDivalpha, false, true},
    {"isConstant", opIsConstant, false, false},
    {"fill", opFill, false, false},
    {"copy", opCopy, false, false},
    {"convertToFloat", opConvertToFloat, false, false},
};

// Thirteen operations run on all four formats and the two difference coders on two, each at both
// sizes: 13 * 8 + 2 * 4 = 112 benchmarks, with names such as "reduce/u8x3/64".
int registerAll() {
    for (const Operation& o : operations)
        for (const Format& f : formats) {
            if (o.integerOnly && f.dt != dt_uint8 && f.dt != dt_uint16) continue;
            if (o.needsAlpha && f.nchannels < 2) continue;
            for (int res : sizes) {
                const std::string name =
                    std::string(o.name) + "/" + f.name + "/" + std::to_string(res);
                const Op op = o.op;
                // The captures are copies because the callback runs after these loops have ended.
                // Setup is built inside it, so each call starts from a fresh face, outside the
                // timing loop.
                benchmark::RegisterBenchmark(name.c_str(), [op, f, res](benchmark::State& st) {
                    Setup s(f, res);
                    op(st, s);
                    s.count(st);
                });
            }
        }
    return 0;
}

// Initialising this constant performs the registration before main starts, so it has to stay below
// the tables it reads.
const int registered = registerAll();

}  // namespace
