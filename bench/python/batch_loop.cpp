// The C++ side of bench/python/batch_filter.py: evaluates a query file with one filter on one
// thread, as a renderer's loop would, and reports the best of several passes.
//
// Usage: ptex_python_batch_loop FILE.ptx QUERIES.bin FILTERTYPE REPEATS [RESULTS.bin]
// QUERIES.bin: uint64 n, then int32 faces[n] and float32 u, v, uw1, vw1, uw2, vw2 [n] each.
// Prints "seconds <best pass> channels <n>"; RESULTS.bin gets the last pass's float32 results.

#include <Ptexture.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Queries {
    std::vector<int32_t> faces;
    std::vector<float> u, v, uw1, vw1, uw2, vw2;
};

bool readQueries(const char* path, Queries& q) {
    FILE* in = fopen(path, "rb");
    if (!in) return false;
    uint64_t n = 0;
    bool ok = fread(&n, sizeof(n), 1, in) == 1;
    q.faces.resize(n);
    ok = ok && fread(q.faces.data(), sizeof(int32_t), n, in) == n;
    for (std::vector<float>* column : {&q.u, &q.v, &q.uw1, &q.vw1, &q.uw2, &q.vw2}) {
        column->resize(n);
        ok = ok && fread(column->data(), sizeof(float), n, in) == n;
    }
    fclose(in);
    return ok;
}

void evalAll(PtexFilter* f, const Queries& q, int nch, float* out) {
    const size_t n = q.faces.size();
    for (size_t i = 0; i < n; i++)
        f->eval(out + i * size_t(nch), 0, nch, q.faces[i], q.u[i], q.v[i], q.uw1[i], q.vw1[i],
                q.uw2[i], q.vw2[i], 1.f, 0.f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s FILE.ptx QUERIES.bin FILTERTYPE REPEATS [RESULTS.bin]\n",
                argv[0]);
        return 2;
    }
    Ptex::String error;
    PtexTexture* tex = PtexTexture::open(argv[1], error);
    if (!tex) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Queries q;
    if (!readQueries(argv[2], q)) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const int nch = tex->numChannels();
    PtexFilter* f =
        PtexFilter::getFilter(tex, PtexFilter::Options(PtexFilter::FilterType(atoi(argv[3]))));
    std::vector<float> out(q.faces.size() * size_t(nch));
    evalAll(f, q, nch, out.data());  // loads the texels
    double best = 1e30;
    for (int r = 0, repeats = atoi(argv[4]); r < repeats; r++) {
        const auto start = std::chrono::steady_clock::now();
        evalAll(f, q, nch, out.data());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    if (argc > 5) {
        FILE* o = fopen(argv[5], "wb");
        const bool written = o && fwrite(out.data(), sizeof(float), out.size(), o) == out.size();
        if (o) fclose(o);
        if (!written) {
            fprintf(stderr, "cannot write %s\n", argv[5]);
            return 1;
        }
    }
    printf("seconds %.9f channels %d\n", best, nch);
    f->release();
    tex->release();
    return 0;
}
