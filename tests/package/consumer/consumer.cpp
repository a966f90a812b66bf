// A small client of the installed library: writes a file, reads it back, filters it.
// Usage: consumer SCRATCH_DIR
#include <PtexHalf.h>
#include <Ptexture.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

// Neighbouring 8-bit values lie 1 / 255, about 0.0039, apart, so this tolerance absorbs rounding
// yet still catches a wrong texel.
bool near(float a, float b) {
    return a > b - 1e-6f && a < b + 1e-6f;
}

// Counts and goes on, so one run reports later failures too; main turns the count into the exit
// code.
void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("wrong: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string path = std::string(argv[1]) + "/consumer.ptx";
    Ptex::String error;
    PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 2, error);
    if (!w) {
        std::printf("writer: %s\n", error.c_str());
        return 1;
    }
    // Res takes base-2 logarithms: Res(1, 1) is 2 by 2 texels, with u running fastest, so texel
    // (1, 1) is the last, 40.
    const uint8_t texels[4] = {10, 20, 30, 40};
    // Edge 1 of face 0 meets edge 3 of face 1; backfaces and backedges state the same link from
    // the other side. -1 means no neighbour.
    int adjfaces[4] = {-1, 1, -1, -1}, adjedges[4] = {0, 3, 0, 0};
    check(w->writeFace(0, Ptex::FaceInfo(Ptex::Res(1, 1), adjfaces, adjedges), texels),
          "writeFace");
    int backfaces[4] = {-1, -1, -1, 0}, backedges[4] = {0, 0, 0, 1};
    const uint8_t grey = 128;
    check(w->writeConstantFace(1, Ptex::FaceInfo(Ptex::Res(1, 1), backfaces, backedges), &grey),
          "writeConstantFace");
    w->writeMeta("name", "consumer");
    if (!w->close(error)) {
        std::printf("close: %s\n", error.c_str());
        return 1;
    }
    w->release();

    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    if (!tex) {
        std::printf("read: %s\n", error.c_str());
        return 1;
    }
    check(tex->numFaces() == 2 && tex->dataType() == Ptex::dt_uint8, "header");
    float v = 0;
    tex->getPixel(0, 1, 1, &v, 0, 1);
    check(near(v, 40 / 255.0f), "texel (1, 1) of face 0");
    check(tex->getFaceInfo(1).isConstant(), "face 1 is constant");
    const char* name = nullptr;
    tex->getMetaData()->getValue("name", name);
    check(name && std::string(name) == "consumer", "metadata");

    PtexPtr<PtexFilter> point(PtexFilter::getFilter(tex, PtexFilter::Options(PtexFilter::f_point)));
    float result = -1;
    // u: 0.25 * 2 = 0.5 falls in column 0; v: 0.75 * 2 = 1.5 falls in row 1. That texel is
    // texels[2], 30.
    point->eval(&result, 0, 1, 0, 0.25f, 0.75f, 0, 0, 0, 0);
    check(near(result, 30 / 255.0f), "point filter at (0.25, 0.75)");
    // 0.5 is 2 to the power -1, so the exponent field is 15 - 1 = 14, and 14 << 10 is 0x3800.
    check(PtexHalf(0.5f).bits == 0x3800, "half of 0.5");

    std::printf("consumer: %s\n", failures ? "failed" : "ok");
    return failures ? 1 : 0;
}
