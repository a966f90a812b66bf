// Damaged files: every fixture cut short at many points and with bytes changed at many places
// either fails to open with an error text or opens and reads everything without a fault, and
// holds no more memory than the intact file. (The reader fuzzer's seeds and kept inputs are
// replayed by fuzz_ptex_reader_replay_test.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "heap_usage.h"
#include "read/PtexReader.h"
#include "test_files.h"

using namespace Ptex;

namespace {

using vez::test::filesIn;
using vez::test::readFileBytes;

const std::string Dir = std::string(VEZ_TEST_DATA) + "/ptex/";

// The fixtures; a test over none of them would check nothing.
std::vector<std::string> fixtures() {
    std::vector<std::string> files = filesIn(Dir, ".ptx");
    EXPECT_FALSE(files.empty()) << Dir;
    return files;
}

// Reader messages on stderr are expected here; keep the test log readable. Sanitizer builds
// keep stderr, where their reports go.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool Quiet = false;
#else
const bool Quiet = true;
#endif

class QuietStderr {
    int saved_ = -1;

public:
    QuietStderr() {
        if (!Quiet) return;
        saved_ = dup(2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
    }
};

// Reads every face at every resolution, each tile, pixels and the metadata.
void readEverything(PtexTexture* t) {
    const int nc = t->numChannels(), psize = DataSize(t->dataType()) * nc;
    std::vector<uint8_t> buf;
    std::vector<float> px(size_t(nc) + 1);
    for (int f = -1; f <= t->numFaces(); f++) {
        const FaceInfo& fi = t->getFaceInfo(f);
        const int ul = fi.isConstant() ? 1 : fi.res.ulog2, vl = fi.isConstant() ? 1 : fi.res.vlog2;
        for (int u = ul; u >= 0; u--)
            for (int v = vl; v >= 0; v--) {
                const Res r = Res(static_cast<int8_t>(u), static_cast<int8_t>(v));
                buf.assign(size_t(r.size()) * size_t(psize) + 16, 0);
                t->getData(f, buf.data(), 0, r);
                PtexFaceData* d = t->getData(f, r);
                if (d->isTiled())
                    for (int i = 0; i < r.ntiles(d->tileRes()); i++) {
                        PtexFaceData* tile = d->getTile(i);
                        tile->getPixel(0, 0, buf.data());
                        tile->release();
                    }
                else
                    d->getPixel(r.u() - 1, r.v() - 1, buf.data());
                d->release();
                t->getPixel(f, r.u() / 2, r.v() / 2, px.data(), 0, nc, r);
            }
        t->getPixel(f, 0, 0, px.data(), 0, nc);
    }
    PtexMetaData* m = t->getMetaData();
    for (int i = 0; i < m->numKeys(); i++) {
        const char* key = 0;
        MetaDataType type;
        m->getKey(i, key, type);
        const char* s = 0;
        m->getValue(key, s);
        if (s) (void)strlen(s);
        const double* d = 0;
        int n = 0;
        m->getValue(i, d, n);
        double sum = 0;
        for (int k = 0; k < n; k++) sum += d[k];
        (void)sum;
    }
}

// Opens a variant: it fails with a text, or every read works. Returns the memory the open
// texture holds after everything was read, as the reader counts it (every byte it keeps is
// counted, whatever allocator runs underneath).
size_t check(const std::vector<uint8_t>& bytes, bool premult, const std::string& what) {
    Ptex::String error;
    PtexReader* t =
        PtexReader::openBuffer(bytes.data(), bytes.size(), "damaged.ptx", error, premult);
    if (!t) {
        EXPECT_FALSE(error.empty()) << what << ": open failed without an error text";
        return 0;
    }
    readEverything(t);
    const size_t held = t->baseBytes() + t->loadedBytes();
    t->release();
    return held;
}

// A damaged file costs no more than the intact one (plus slack for its reductions).
void checkCost(size_t cost, size_t intact, const std::string& what) {
    EXPECT_LE(cost, 2 * intact + (1u << 20))
        << what << " holds " << cost << " bytes, the intact file " << intact;
}

TEST(ReaderDamaged, TruncatedFixturesFailOrReadCleanly) {
    QuietStderr quiet;
    for (const std::string& path : fixtures()) {
        const std::vector<uint8_t> file = readFileBytes(path);
        const size_t intact = check(file, false, path);
        std::vector<size_t> cuts = {0, 1, 4, 63, 64, 65, 103, 104, 105, 110, 120, 150, 200};
        for (int i = 1; i < 48; i++) cuts.push_back(file.size() * size_t(i) / 48);
        for (size_t back = 1; back <= 16; back++) cuts.push_back(file.size() - back);
        for (size_t cut : cuts) {
            if (cut >= file.size()) continue;
            std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
            const std::string what = path + " cut at " + std::to_string(cut);
            checkCost(check(part, cut % 2 == 1, what), intact, what);
        }
    }
}

TEST(ReaderDamaged, FixturesWithChangedBytesFailOrReadCleanly) {
    QuietStderr quiet;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const std::string& path : fixtures()) {
        const std::vector<uint8_t> file = readFileBytes(path);
        const size_t intact = check(file, false, path);
        for (int i = 0; i < 160; i++) {
            std::vector<uint8_t> bytes = file;
            // The first 256 bytes (headers, block starts) get a third of the changes.
            const size_t pos =
                i % 3 == 0 ? next() % std::min<size_t>(256, file.size()) : next() % file.size();
            const uint32_t kind = next() % 4;
            if (kind == 0)
                bytes[pos] ^= uint8_t(1u << (next() % 8));
            else if (kind == 1)
                bytes[pos] = uint8_t(next());
            else
                for (size_t k = pos; k < std::min(bytes.size(), pos + 4); k++)
                    bytes[k] = kind == 2 ? 0xff : 0x00;
            const std::string what = path + " changed at " + std::to_string(pos);
            checkCost(check(bytes, i % 2 == 1, what), intact, what);
        }
    }
}

TEST(ReaderDamaged, DamagedFilesOnDiskFailOrReadCleanly) {
    // The same through the file reader, which reads with pread instead of from memory.
    QuietStderr quiet;
    const std::string tmp = std::string(VEZ_BINARY_DIR) + "/reader_damaged_test.ptx";
    for (const std::string& path : fixtures()) {
        const std::vector<uint8_t> file = readFileBytes(path);
        for (size_t cut : {file.size() / 3, file.size() / 2, file.size() - 1}) {
            std::ofstream(tmp, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), std::streamsize(cut));
            Ptex::String error;
            PtexTexture* t = PtexTexture::open(tmp.c_str(), error);
            if (!t) {
                EXPECT_FALSE(error.empty()) << path << " cut at " << cut;
                continue;
            }
            readEverything(t);
            t->release();
        }
    }
    unlink(tmp.c_str());
}

}  // namespace
