// Every declaration of the public Ptex headers used together, the way client code written for
// the public library uses them: the system names the headers bring in, the macros and the
// versioned namespace, the locks and atomics, each class with all its members, the cache with
// an input and an error handler, writer edits, PtexHalf and PtexUtils.
// Usage: api_use SCRATCH_DIR TILED_FIXTURE (a file whose face 0 is 512x512, stored in tiles)

// Any order and repetition of the headers works.
// clang-format off
#include <PtexUtils.h>
#include <PtexInt.h>
#include <PtexHalf.h>
#include <PtexPlatform.h>
#include <PtexExports.h>
#include <PtexVersion.h>
#include <Ptexture.h>
#include <PtexHalf.h>
#include <Ptexture.h>
// clang-format on

// Nothing else is included before this point: std::string, printf, memcpy, memset, malloc and
// free, fabs and assert come from the Ptex headers.

#if PtexAPIVersion != 4 || PtexFileMajorVersion != 1 || PtexFileMinorVersion != 4 || \
    PtexLibraryMajorVersion != 2 || PtexLibraryMinorVersion != 4
#error "version macros"
#endif
#if !defined(PTEX_USE_STDSTRING) || defined(NEW_API) || defined(DOXYGEN)
#error "string and documentation macros"
#endif
#if defined(PTEX_PLATFORM_WINDOWS) + defined(PTEX_PLATFORM_MACOS) + defined(PTEX_PLATFORM_UNIX) != 1
#error "exactly one platform"
#endif
#if defined(PTEX_COMPILER_CLANG) + defined(PTEX_COMPILER_GCC) + defined(PTEX_COMPILER_ICC) + \
        defined(PTEX_COMPILER_MSVC) >                                                        \
    1
#error "at most one compiler"
#endif
#if (defined(__clang__) && !defined(PTEX_COMPILER_CLANG)) || \
    (defined(__GNUC__) && !defined(__clang__) && !defined(PTEX_COMPILER_GCC))
#error "compiler macro"
#endif
#if CACHE_LINE_SIZE != 64
#error "cache line"
#endif

// The # operator takes its operand unexpanded, so API_STR first hands its argument through this
// second macro. API_STR(PTEX_NAMESPACE) then gives "Ptex"; a single macro would give
// "PTEX_NAMESPACE".
#define API_STR_(x) #x
#define API_STR(x) API_STR_(x)

namespace {

// Shared by every check in the program. A failed check does not stop the run, so one run can
// report several, and main turns a non-zero count into exit status 1.
int failures = 0;

void check(bool ok, const char* what, int line) {
    if (!ok) {
        printf("line %d: wrong: %s\n", line, what);
        ++failures;
    }
}
// Variadic because the preprocessor splits arguments at commas inside template brackets, as in
// AtomicCompareAndSwapImpl<int32_t, 4>. The pieces are joined again, and the inner parentheses
// make them one argument of check().
#define CHECK(...) check((__VA_ARGS__), #__VA_ARGS__, __LINE__)

// Absolute tolerance, suited to values around 0 to 1. One step of an 8-bit channel is 1/255, about
// 0.0039, so a value off by one step still fails. A NaN compares false and fails too.
bool near(float a, float b) {
    return fabs(a - b) <= 1e-6f;
}

}  // namespace

// Client code may add its own helpers inside the library's namespace.
PTEX_NAMESPACE_BEGIN
inline int clientFaceCount(PtexTexture* t) {
    return t->numFaces();
}
PTEX_NAMESPACE_END

namespace versioned = PTEX_NAMESPACE::PTEX_VERSION_NAMESPACE;
namespace utils = PtexUtils;  // the global alias of Ptex::PtexUtils

// The same classes, spelled through the versioned namespace and through the global names.
static_assert(sizeof(Ptex::v2_4::PtexTexture::Info) == sizeof(PtexTexture::Info), "Info");
// A Res is two one-byte log2 values. FaceInfo is 2 bytes of res, one byte each of adjedges and
// flags, and four 4-byte adjfaces: 2 + 1 + 1 + 16 = 20.
static_assert(sizeof(versioned::Res) == 2 && sizeof(Ptex::v2_4::FaceInfo) == 20, "records");
static_assert(sizeof(PtexCache::Stats) == 56 && sizeof(PtexHalf) == 2, "Stats, PtexHalf");
static_assert(sizeof(PtexFilter::Options) == 20, "Options");
// The comparison with zero fails to hold for an unsigned type, so it pins the sign as well as the
// width.
static_assert(sizeof(FilePos) == 8 && FilePos(-1) < 0, "FilePos: a signed 64-bit offset");

namespace {

PTEX_INLINE int twice(int x) {
    return 2 * x;
}

// The pad macro declares value_pad, sized to fill the rest of the line after value: 64 - 4 = 60
// bytes. The type given to the macro must match the field, or the size assertion below breaks.
struct Padded {
    int value;
    CACHE_LINE_PAD(value, int);
    // Zeroes the pad bytes, which would otherwise be indeterminate in a local object; platform()
    // reads the first of them.
    Padded() : value(1) { CACHE_LINE_PAD_INIT(value); }
};
static_assert(sizeof(Padded) == CACHE_LINE_SIZE, "padded to a cache line");

// Files through stdio, as an application's own input handler might serve them.
class StdioInput : public PtexInputHandler {
public:
    // opens counts successful opens and closes counts calls to close(). cache() compares the two
    // once its cache is released, to show that each opened handle came back.
    int opens = 0, closes = 0;
    // A null handle tells the library that the open failed. error_ is written on failure and is
    // not cleared by a later success, so it holds the latest failure message.
    Handle open(const char* path) override {
        FILE* f = fopen(path, "rb");
        if (f) {
            ++opens;
        } else {
            error_ = std::string("no file ") + path;
        }
        return f;
    }
    // Positions are absolute, from the start of the file. fseeko takes a 64-bit-capable offset,
    // where the long of plain fseek has 32 bits on some platforms.
    void seek(Handle handle, int64_t pos) override {
        fseeko(static_cast<FILE*>(handle), FilePos(pos), SEEK_SET);
    }
    // Asks fread for one item of the whole size, so the result is all or nothing: with 60 bytes
    // left, a request for 100 returns 0, not 60.
    size_t read(void* buffer, size_t size, Handle handle) override {
        return fread(buffer, size, 1, static_cast<FILE*>(handle)) == 1 ? size : 0;
    }
    bool close(Handle handle) override {
        ++closes;
        return fclose(static_cast<FILE*>(handle)) == 0;
    }
    // The pointer refers to error_ itself, so it holds until the next failed open changes the
    // string or the handler is destroyed.
    const char* lastError() override { return error_.c_str(); }

private:
    std::string error_;
};

// Collects whatever the cache reports through the handler. cache() expects it to stay empty, even
// after a failed get(), whose message arrives in the error string instead.
class Log : public PtexErrorHandler {
public:
    std::string text;
    void reportError(const char* error) override { text += error; }
};

void platform() {
    CHECK(std::string(API_STR(PTEX_NAMESPACE)) == "Ptex");
    CHECK(std::string(API_STR(PTEX_VERSION_NAMESPACE)) == "v2_4");
    CHECK(std::string(API_STR(make_version_ns(2, 4))) == "v2_4");
    CHECK(twice(21) == 42);
    Padded padded;
    CHECK(padded.value == 1 && padded.value_pad[0] == 0);

    Ptex::Mutex mutex;
    mutex.lock();
    mutex.unlock();
    // The mutex is tried while free. The held case is tested on the spin lock below, which must
    // refuse even the thread that holds it.
    CHECK(mutex.trylock());
    mutex.unlock();
    Ptex::SpinLock spin;
    spin.lock();
    CHECK(!spin.trylock());
    spin.unlock();
    CHECK(spin.trylock());
    spin.unlock();

    // The arithmetic calls return the new value, not the old one: 10 + 5 = 15, then 16, 13 and 12.
    // Each check depends on the value left by the one before, so their order matters.
    volatile int32_t i = 10;
    CHECK(Ptex::AtomicAdd(&i, int32_t(5)) == 15);
    CHECK(Ptex::AtomicIncrement(&i) == 16);
    CHECK(Ptex::AtomicSubtract(&i, int32_t(3)) == 13);
    CHECK(Ptex::AtomicDecrement(&i) == 12);
    CHECK(Ptex::AtomicCompareAndSwap(&i, int32_t(12), int32_t(20)));
    // Expects 12 but finds 20, so the swap is refused and i keeps its value.
    CHECK(!Ptex::AtomicCompareAndSwap(&i, int32_t(12), int32_t(30)) && i == 20);
    // The second template argument is the operand size in bytes and has to agree with the type: 4
    // for int32_t.
    CHECK(Ptex::AtomicCompareAndSwapImpl<int32_t, 4>()(&i, 20, 21) && i == 21);
    Ptex::AtomicStore(&i, int32_t(7));
    Ptex::PtexMemoryFence();
    CHECK(i == 7);
    volatile uint64_t big = 1;
    // The sum needs more than 32 bits, so an add that truncated to 32 bits would return 1 and
    // fail.
    CHECK(Ptex::AtomicAdd(&big, uint64_t(1) << 40) == (uint64_t(1) << 40) + 1);
    int other = 0;
    // volatile qualifies the pointer itself, not what it points to, so &slot is a pointer to a
    // volatile void*. The casts below give both values that same void* type for template
    // deduction.
    void* volatile slot = nullptr;
    CHECK(
        Ptex::AtomicCompareAndSwap(&slot, static_cast<void*>(nullptr), static_cast<void*>(&other)));
    CHECK(slot == &other);

    ATOMIC_ALIGNED volatile int64_t counter = 0;
    volatile int32_t small = 0;
    // Each && runs its left side first, so the subtraction sees the result of the addition: 5,
    // then 5 - 2 = 3.
    CHECK(ATOMIC_ADD64(&counter, int64_t(5)) == 5 && ATOMIC_SUB64(&counter, int64_t(2)) == 3);
    CHECK(ATOMIC_ADD32(&small, 4) == 4 && ATOMIC_SUB32(&small, 1) == 3);
    MEM_FENCE();
    CHECK(BOOL_CMPXCH32(&small, 3, 9) && small == 9);
    CHECK(BOOL_CMPXCH64(&counter, int64_t(3), int64_t(8)) && counter == 8);

    void* block = malloc(16);
    memset(block, 1, 16);
    uint8_t copy[16];
    memcpy(copy, block, 16);
    free(block);
    assert(copy[15] == 1);
    // Repeats the assert, which disappears when NDEBUG is defined.
    CHECK(copy[15] == 1);
}

void namesAndRecords() {
    const char* meshes[] = {"triangle", "quad"};
    for (int i = 0; i < 2; i++)
        CHECK(std::string(Ptex::MeshTypeName(Ptex::MeshType(i))) == meshes[i]);
    // 2 is one past the last mesh type; an out-of-range value must give a printable text rather
    // than a null pointer.
    CHECK(std::string(Ptex::MeshTypeName(Ptex::MeshType(2))) == "(invalid mesh type)");
    // These three tables are indexed by the numeric value of DataType, so their order must follow
    // the enum. ones holds the stored number that stands for 1.0 in each type.
    const char* types[] = {"uint8", "uint16", "float16", "float32"};
    const int sizes[] = {1, 2, 2, 4};
    const float ones[] = {255.f, 65535.f, 1.f, 1.f};
    for (int i = 0; i < 4; i++) {
        const Ptex::DataType dt = Ptex::DataType(i);
        CHECK(std::string(Ptex::DataTypeName(dt)) == types[i]);
        CHECK(Ptex::DataSize(dt) == sizes[i] && Ptex::OneValue(dt) == ones[i]);
        // Exact equality works here because the expected value is the same single-precision
        // quotient, rounded the same way.
        CHECK(Ptex::OneValueInv(dt) == 1.0f / ones[i]);
    }
    CHECK(std::string(Ptex::BorderModeName(Ptex::m_periodic)) == "periodic");
    CHECK(std::string(Ptex::BorderModeName(Ptex::m_clamp)) == "clamp");
    CHECK(std::string(Ptex::BorderModeName(Ptex::m_black)) == "black");
    CHECK(std::string(Ptex::EdgeFilterModeName(Ptex::efm_tanvec)) == "tanvec");
    CHECK(std::string(Ptex::EdgeFilterModeName(Ptex::efm_none)) == "none");
    const char* edges[] = {"bottom", "right", "top", "left"};
    const Ptex::EdgeId ids[] = {Ptex::e_bottom, Ptex::e_right, Ptex::e_top, Ptex::e_left};
    for (int i = 0; i < 4; i++) CHECK(std::string(Ptex::EdgeIdName(ids[i])) == edges[i]);
    const Ptex::MetaDataType mdts[] = {Ptex::mdt_string, Ptex::mdt_int8,  Ptex::mdt_int16,
                                       Ptex::mdt_int32,  Ptex::mdt_float, Ptex::mdt_double};
    const char* mdtNames[] = {"string", "int8", "int16", "int32", "float", "double"};
    for (int i = 0; i < 6; i++) CHECK(std::string(Ptex::MetaDataTypeName(mdts[i])) == mdtNames[i]);

    const uint8_t stored[2] = {0, 255};
    float normalised[2] = {-1, -1};
    Ptex::ConvertToFloat(normalised, stored, Ptex::dt_uint8, 2);
    CHECK(normalised[0] == 0 && normalised[1] == 1);
    const float half[1] = {0.5f};
    uint8_t back = 0;
    Ptex::ConvertFromFloat(&back, half, Ptex::dt_uint8, 1);
    // 0.5 * 255 is 127.5, which is rounded to 128; plain truncation would give 127.
    CHECK(back == 128);

    Ptex::Res r = 0;  // implicit from an integer
    CHECK(r == Ptex::Res() && !(r != 0));
    Ptex::Res res(3, 5);
    // Res holds log2 sizes: 2^3 = 8 by 2^5 = 32, 256 texels. val() packs the u exponent in the low
    // byte and the v exponent in the high byte, hence 0x0503.
    CHECK(res.u() == 8 && res.v() == 32 && res.size() == 256 && res.val() == 0x0503);
    // The comparison holds when both axes are at least as large: 3 >= 2 and 5 >= 5.
    CHECK(Ptex::Res(uint16_t(0x0206)) == Ptex::Res(6, 2) && res >= Ptex::Res(2, 5));
    CHECK(res.swappeduv() == Ptex::Res(5, 3));
    res.swapuv();
    CHECK(res == Ptex::Res(5, 3));
    res.clamp(Ptex::Res(2, 7));
    // Each axis is limited separately: u drops from 5 to 2, while v stays at 3, below its limit of
    // 7.
    CHECK(res == Ptex::Res(2, 3));
    // The face is now 4x8 texels and the tile 2x4, so there are two tiles along each axis.
    CHECK(res.ntilesu(Ptex::Res(1, 2)) == 2 && res.ntilesv(Ptex::Res(1, 2)) == 2 &&
          res.ntiles(Ptex::Res(1, 2)) == 4);

    Ptex::FaceInfo info;
    CHECK(info.res == 0 && info.adjedges == 0 && info.flags == 0 && info.adjface(3) == -1);
    int adjfaces[4] = {1, 2, 3, 4}, adjedges[4] = {3, 2, 1, 0};
    Ptex::FaceInfo sub(Ptex::Res(2, 2), adjfaces, adjedges, true);
    CHECK(sub.isSubface() && !sub.isConstant() && !sub.isNeighborhoodConstant() && !sub.hasEdits());
    CHECK(sub.adjedge(0) == Ptex::e_left && sub.adjface(2) == 3 && sub.adjfaces[3] == 4);
    sub.setadjfaces(-1, -1, -1, -1);
    sub.setadjedges(1, 1, 1, 1);
    // adjedges packs the four edge ids at two bits each, so 1, 1, 1, 1 becomes binary 01010101, or
    // 0x55.
    CHECK(sub.adjedges == 0x55 && Ptex::FaceInfo(Ptex::Res(1, 0)).res.u() == 2);
    // A plain assignment, so the subface flag set by the constructor is dropped.
    sub.flags = Ptex::FaceInfo::flag_constant | Ptex::FaceInfo::flag_hasedits |
                Ptex::FaceInfo::flag_nbconstant;
    CHECK(sub.isConstant() && sub.hasEdits() && sub.isNeighborhoodConstant());
}

// Writes a two-face file: face 0 8x8 uint8 RGBA texels (so the file has mipmaps), face 1
// constant; every metadata type.
bool writeFile(const std::string& path) {
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 4, 3, 2, error, true);
    // A failed open returns null and explains itself in error; there is then no writer to release.
    if (!w) {
        printf("open: %s\n", error.c_str());
        return false;
    }
    w->setBorderModes(Ptex::m_black, Ptex::m_periodic);
    w->setEdgeFilterMode(Ptex::efm_none);
    const int8_t i8[2] = {-1, 1};
    const int16_t i16[1] = {-300};
    const int32_t i32[1] = {70000};
    const float f32[2] = {0.25f, -1};
    const double f64[1] = {3.5};
    w->writeMeta("name", "api");
    w->writeMeta("i8", i8, 2);
    w->writeMeta("i16", i16, 1);
    w->writeMeta("i32", i32, 1);
    w->writeMeta("f32", f32, 2);
    w->writeMeta("f64", f64, 1);
    uint8_t texels[8 * 8 * 4];
    // Alpha is 255 and the other bytes are i * 3 modulo 256, so byte 4 is 12, byte 7 is 255 and
    // byte 100 is 300 - 256 = 44. texture() and cache() look for some of these values.
    for (int i = 0; i < 8 * 8 * 4; i++) texels[i] = uint8_t(i % 4 == 3 ? 255 : i * 3);
    // The adjacency is mirrored: edge 1 (right) of face 0 meets edge 3 (left) of face 1, and face
    // 1 says the same in reverse. -1 marks an edge with no neighbour.
    int adj0[4] = {-1, 1, -1, -1}, edges0[4] = {0, 3, 0, 0};
    int adj1[4] = {-1, -1, -1, 0}, edges1[4] = {0, 0, 0, 1};
    const uint8_t constant[4] = {9, 8, 7, 255};
    const bool ok =
        w->writeFace(0, Ptex::FaceInfo(Ptex::Res(3, 3), adj0, edges0), texels, 0) &&
        w->writeConstantFace(1, Ptex::FaceInfo(Ptex::Res(2, 2), adj1, edges1), constant);
    // close() completes the file and can fail on its own, so its result counts along with the face
    // writes. It runs even if a face write failed, and release() follows in both cases to free the
    // writer.
    const bool closed = w->close(error);
    if (!closed) printf("close: %s\n", error.c_str());
    w->release();
    return ok && closed;
}

// Takes over the caller's reference and releases it at the end. The strings and arrays fetched
// here belong to the metadata object and must not be used after that. Indexes follow the order of
// the writeMeta() calls in writeFile().
void metadata(PtexMetaData* meta) {
    CHECK(meta->numKeys() == 6);
    const char* key = nullptr;
    Ptex::MetaDataType type = Ptex::mdt_double;
    meta->getKey(0, key, type);
    CHECK(key && std::string(key) == "name" && type == Ptex::mdt_string);
    int index = -2;
    CHECK(meta->findKey("f32", index, type) && type == Ptex::mdt_float);
    // index held the position of "f32" before this call, so the -1 shows that a failed lookup
    // overwrites it.
    CHECK(!meta->findKey("none", index, type) && index == -1);
    const char* s = nullptr;
    meta->getValue("name", s);
    CHECK(s && std::string(s) == "api");
    meta->getValue(0, s);
    CHECK(s && std::string(s) == "api");
    int count = 0;
    const int8_t* i8 = nullptr;
    meta->getValue("i8", i8, count);
    CHECK(count == 2 && i8[0] == -1);
    meta->getValue(1, i8, count);
    CHECK(count == 2 && i8[1] == 1);
    const int16_t* i16 = nullptr;
    meta->getValue("i16", i16, count);
    CHECK(count == 1 && i16[0] == -300);
    meta->getValue(2, i16, count);
    CHECK(count == 1);
    const int32_t* i32 = nullptr;
    meta->getValue("i32", i32, count);
    CHECK(count == 1 && i32[0] == 70000);
    meta->getValue(3, i32, count);
    CHECK(count == 1);
    const float* f32 = nullptr;
    meta->getValue("f32", f32, count);
    CHECK(count == 2 && f32[0] == 0.25f);
    meta->getValue(4, f32, count);
    CHECK(count == 2);
    const double* f64 = nullptr;
    meta->getValue("f64", f64, count);
    CHECK(count == 1 && f64[0] == 3.5);
    meta->getValue(5, f64, count);
    CHECK(count == 1);
    meta->getValue("name", f64, count);  // a type mismatch gives nothing
    // Both variables still held the previous good result, so this shows that the call clears them.
    CHECK(f64 == nullptr && count == 0);
    meta->release();
}

void texture(const std::string& path) {
    Ptex::String error;
    // The last argument turns premultiplication off, so colours come back as stored. PtexPtr
    // releases the texture on every return path.
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error, false));
    if (!tex) {
        printf("texture: %s\n", error.c_str());
        ++failures;
        return;
    }
    // The helper takes a raw pointer; PtexPtr converts to one implicitly and keeps ownership. The
    // next check reaches the same function through the versioned namespace.
    CHECK(std::string(tex->path()) == path && Ptex::clientFaceCount(tex) == 2);
    CHECK(Ptex::v2_4::clientFaceCount(tex.get()) == 2);
    const PtexTexture::Info info = tex->getInfo();
    CHECK(info.meshType == Ptex::mt_quad && info.dataType == Ptex::dt_uint8);
    CHECK(info.uBorderMode == Ptex::m_black && info.vBorderMode == Ptex::m_periodic);
    CHECK(info.edgeFilterMode == Ptex::efm_none && info.alphaChannel == 3);
    CHECK(info.numChannels == 4 && info.numFaces == 2);
    CHECK(tex->meshType() == Ptex::mt_quad && tex->dataType() == Ptex::dt_uint8);
    CHECK(tex->uBorderMode() == Ptex::m_black && tex->vBorderMode() == Ptex::m_periodic);
    CHECK(tex->edgeFilterMode() == Ptex::efm_none && tex->alphaChannel() == 3);
    CHECK(tex->numChannels() == 4 && tex->numFaces() == 2);
    CHECK(!tex->hasEdits() && tex->hasMipMaps());
    metadata(tex->getMetaData());
    // An out-of-range face id yields a default FaceInfo, whose neighbours are -1.
    CHECK(tex->getFaceInfo(1).isConstant() && tex->getFaceInfo(-1).adjface(0) == -1);

    uint8_t buffer[8 * 8 * 4] = {};
    tex->getData(0, buffer, 0);
    CHECK(buffer[4] == 12 && buffer[7] == 255);
    // Reads the constant face as 2x2 texels with rows 16 bytes apart. Each row fills 8 bytes, so
    // the second starts at buffer[16] and repeats the same pixel.
    tex->getData(1, buffer, 16, Ptex::Res(1, 1));
    CHECK(buffer[0] == 9 && buffer[16] == 9);
    float pixel[4] = {};
    tex->getPixel(0, 1, 0, pixel, 0, 4);
    CHECK(near(pixel[0], 12 / 255.0f) && near(pixel[3], 1));
    // Starts at channel 1 and reads two channels, so from the stored 9, 8, 7, 255 it gets 8 and 7,
    // scaled by 1/255.
    tex->getPixel(1, 0, 0, pixel, 1, 2, Ptex::Res(1, 1));
    CHECK(near(pixel[0], 8 / 255.0f) && near(pixel[1], 7 / 255.0f));

    {
        // Face data and filters go back before their texture.
        PtexPtr<PtexFaceData> full(tex->getData(0));
        CHECK(!full->isConstant() && !full->isTiled() && full->res() == Ptex::Res(3, 3));
        // Untiled data reports its own resolution as the tile resolution and has no tiles to hand
        // out.
        CHECK(full->tileRes() == full->res() && full->getTile(0) == nullptr);
        uint8_t one[4];
        full->getPixel(1, 0, one);
        CHECK(one[0] == 12 && static_cast<uint8_t*>(full->getData())[4] == 12);
        PtexPtr<PtexFaceData> constant(tex->getData(1, Ptex::Res(1, 1)));
        // Constant data holds a single pixel, so its resolution is 0 (1x1) whatever resolution was
        // requested.
        CHECK(constant->isConstant() && constant->res() == 0 && constant->getData() != nullptr);

        PtexPtr<PtexFilter> point(
            PtexFilter::getFilter(tex, PtexFilter::Options(PtexFilter::f_point)));
        float result[4] = {-1, -1, -1, -1};
        point->eval(result, 0, 4, 1, 0.5f, 0.5f, 0.1f, 0, 0, 0.1f);
        CHECK(near(result[0], 9 / 255.0f) && near(result[2], 7 / 255.0f));
        PtexPtr<PtexFilter> bicubic(PtexFilter::getFilter(
            tex, PtexFilter::Options(PtexFilter::f_bicubic, true, 0.5f, false)));
        // Exercises the optional width and blur arguments; the filtered values are not checked.
        bicubic->eval(result, 0, 4, 0, 0.5f, 0.5f, 0.1f, 0, 0, 0.1f, 1.5f, 0.25f);
        PtexFilter::Options options;
        CHECK(options.__structSize == int(sizeof(options)) && options.filter == PtexFilter::f_box);
        CHECK(!options.lerp && options.sharpness == 0 && !options.noedgeblend);
        const PtexFilter::FilterType all[] = {PtexFilter::f_point,      PtexFilter::f_bilinear,
                                              PtexFilter::f_box,        PtexFilter::f_gaussian,
                                              PtexFilter::f_bicubic,    PtexFilter::f_bspline,
                                              PtexFilter::f_catmullrom, PtexFilter::f_mitchell};
        // Checks that the filter types are numbered 0 to 7 without gaps, and runs each one once.
        // These filters are held as raw pointers, so each turn releases its own.
        for (int i = 0; i < 8; i++) {
            CHECK(int(all[i]) == i);
            options.filter = all[i];
            PtexFilter* f = PtexFilter::getFilter(tex, options);
            f->eval(result, 0, 4, 0, 0.3f, 0.6f, 0.2f, 0, 0, 0.2f);
            f->release();
        }
    }

    // PtexPtr: the raw pointer, swap and reset.
    PtexTexture* raw = tex;
    CHECK(raw == tex.get() && tex->numFaces() == 2);
    PtexPtr<PtexTexture> other;
    // Ownership moves without a change in reference count: tex becomes empty and other holds the
    // texture.
    other.swap(tex);
    CHECK(!tex && other);
    // The argument is evaluated first, so the second texture is opened before reset() releases the
    // one already held.
    other.reset(PtexTexture::open(path.c_str(), error));
    CHECK(other);
}

void tiles(const char* fixture) {
    Ptex::String error;
    PtexPtr<PtexTexture> tex(PtexTexture::open(fixture, error));
    if (!tex) {
        printf("fixture: %s\n", error.c_str());
        ++failures;
        return;
    }
    PtexPtr<PtexFaceData> face(tex->getData(0, Ptex::Res(9, 9)));
    // Tiled data has no single block to point to, so getData() gives null and texels are reached
    // through getTile() or getPixel().
    CHECK(face->isTiled() && face->res() == Ptex::Res(9, 9) && face->getData() == nullptr);
    const Ptex::Res tileres = face->tileRes();
    // Tiles are 256x128 texels, so a 512x512 face has 2 across and 4 down, 8 in all.
    CHECK(tileres == Ptex::Res(8, 7) && face->res().ntiles(tileres) == 8);
    const int psize = Ptex::DataSize(tex->dataType()) * tex->numChannels();
    // Room for one pixel of up to 16 bytes, such as four float channels; the fixture has to stay
    // within that.
    uint8_t pixel[16], fromTile[16];
    for (int i = 0; i < face->res().ntiles(tileres); i++) {
        PtexPtr<PtexFaceData> tile(face->getTile(i));
        CHECK(!tile->isTiled() && tile->getTile(0) == nullptr && tile->getData() != nullptr);
        CHECK(tile->isConstant() ? tile->res() == 0 : tile->res() == tileres);
        tile->getPixel(0, 0, fromTile);
        // Tiles are numbered row by row. With 2 across, tile 5 is column 1, row 2, so its first
        // texel is face texel (256, 256).
        const int tu = i % face->res().ntilesu(tileres), tv = i / face->res().ntilesu(tileres);
        face->getPixel(tu * tileres.u(), tv * tileres.v(), pixel);
        CHECK(memcmp(pixel, fromTile, size_t(psize)) == 0);
    }
}

// Needs the file made by writeFile() and changes it in stages: append an edit, fold it in, then
// rewrite the file. Each stage checks what the one before left behind.
void edits(const std::string& path) {
    Ptex::String error;
    // Incremental: an edit block appended to the file.
    PtexWriter* w =
        PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 4, 3, 2, error);
    CHECK(w != nullptr);
    if (!w) return;
    int adj1[4] = {-1, -1, -1, 0}, edges1[4] = {0, 0, 0, 1};
    const uint8_t painted[4] = {200, 100, 50, 255};
    CHECK(w->writeConstantFace(1, Ptex::FaceInfo(Ptex::Res(2, 2), adj1, edges1), painted));
    CHECK(w->close(error));
    w->release();
    {
        // The inner scope releases this reader before applyEdits() rewrites the same file.
        PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
        CHECK(tex && tex->hasEdits() && tex->getFaceInfo(1).hasEdits());
    }
    // Merges the appended edits into the main data, after which hasEdits() turns false while the
    // painted colour remains.
    CHECK(PtexWriter::applyEdits(path.c_str(), error));
    uint8_t value[4] = {};
    {
        PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
        CHECK(tex && !tex->hasEdits());
        if (tex) tex->getData(1, value, 0, Ptex::Res(0, 0));
        CHECK(value[0] == 200 && value[1] == 100);
    }
    // A full rewrite that keeps what it does not replace.
    w = PtexWriter::edit(path.c_str(), false, Ptex::mt_quad, Ptex::dt_uint8, 4, 3, 2, error, false);
    CHECK(w != nullptr);
    if (!w) return;
    int adj0[4] = {-1, 1, -1, -1}, edges0[4] = {0, 3, 0, 0};
    uint8_t texels[4 * 4 * 4];
    memset(texels, 60, sizeof(texels));
    // One differing byte keeps the face from being uniform.
    texels[0] = 61;
    CHECK(w->writeFace(0, Ptex::FaceInfo(Ptex::Res(2, 2), adj0, edges0), texels));
    CHECK(w->close(error));
    w->release();
    PtexPtr<PtexTexture> tex(PtexTexture::open(path.c_str(), error));
    // The metadata was not written again, so the six keys must have been carried over from the old
    // file. Mipmaps are gone because the rewrite asked for none.
    CHECK(tex && !tex->hasMipMaps() && tex->getMetaData()->numKeys() == 6);

    // The metadata copied into a new file.
    const std::string copyPath = path + ".meta.ptx";
    PtexWriter* copy =
        PtexWriter::open(copyPath.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
    CHECK(copy != nullptr);
    if (!copy || !tex) return;
    copy->writeMeta(tex->getMetaData());
    // No face of the new file was written, and close() is still expected to succeed.
    CHECK(copy->close(error));
    copy->release();
    PtexPtr<PtexTexture> copied(PtexTexture::open(copyPath.c_str(), error));
    CHECK(copied && copied->getMetaData()->numKeys() == 6);
}

void cache(const std::string& dir, const std::string& name) {
    Ptex::String error;
    {
        PtexPtr<PtexCache> c(PtexCache::create(0, 0));
        // Directories are separated by colons and tried in order. The first one does not exist, so
        // finding the file shows that the search moves on.
        c->setSearchPath(("/nonexistent:" + dir).c_str());
        CHECK(std::string(c->getSearchPath()) == "/nonexistent:" + dir);
        PtexTexture* t = c->get(name.c_str(), error);
        CHECK(t && std::string(t->path()) == dir + "/" + name);
        PtexTexture* again = c->get(name.c_str(), error);
        CHECK(again == t);
        // Both calls return the same texture, but each adds a reference, so each needs its own
        // release.
        if (again) again->release();
        CHECK(c->get("missing.ptx", error) == nullptr);
        // Comparing the position with 0 tests for a prefix and leaves the rest of the message
        // free.
        CHECK(error.find("Can't find ptex file: missing.ptx") == 0);
        if (t) {
            float pixel[4];
            t->getPixel(0, 1, 0, pixel, 0, 4);
            c->purge(t);  // held by this caller only: purged at once
            t->release();
        }
        c->purge(name.c_str());
        c->purgeAll();
        PtexCache::Stats stats;
        c->getStats(stats);
        // Three get() calls asked for two distinct names. The repeated one counts once, the one
        // that was not found counts too, and purging does not lower the figure.
        CHECK(stats.filesAccessed == 2);
        CHECK(stats.peakMemUsed >= stats.memUsed && stats.peakFilesOpen >= stats.filesOpen);
        printf("cache: %llu reopens, %llu block reads\n",
               static_cast<unsigned long long>(stats.fileReopens),
               static_cast<unsigned long long>(stats.blockReads));
    }
    // The cache keeps using both handlers until it is released, so they are declared outside it
    // and must outlive it.
    StdioInput input;
    Log log;
    PtexCache* c = PtexCache::create(2, size_t(1) << 20, true, &input, &log);
    const std::string path = dir + "/" + name;
    PtexTexture* t = c->get(path.c_str(), error);
    CHECK(t != nullptr && input.opens == 1);
    if (t) {
        uint8_t texels[8 * 8 * 4];
        t->getData(0, texels, 0);
        // This cache premultiplies by alpha, which leaves the alpha bytes themselves at 255.
        CHECK(texels[7] == 255 && texels[8 * 8 * 4 - 1] == 255);
        t->release();
    }
    error.clear();
    CHECK(c->get((dir + "/none.ptx").c_str(), error) == nullptr);
    CHECK(error.find("Can't open ptex file: " + dir + "/none.ptx") == 0);
    c->release();
    // Releasing the cache closes the files it still holds open, so the counts can be compared only
    // afterwards. The failed open above raised neither count.
    CHECK(input.closes == input.opens && log.text.empty());
}

void half() {
    const PtexHalf one(1.0f), fromDouble(-2.5);
    // 1.0 has the biased exponent 15, and 15 << 10 is 0x3c00. -2.5 is -1.25 * 2^1: sign 0x8000,
    // exponent 16 << 10 = 0x4000 and fraction 0.25 * 1024 = 0x100, together 0xc100.
    CHECK(one.bits == 0x3c00 && fromDouble.bits == 0xc100);
    PtexHalf h;
    h = 0.1f;
    // 0.1 is 1.6 * 2^-4, and its fraction 0.6 * 1024 = 614.4 rounds to 614, or 0x266. 65504 is the
    // largest finite half, so it survives the round trip exactly.
    CHECK(h.bits == 0x2e66 && float(PtexHalf(65504.0f)) == 65504.0f);
    // 65520 lies halfway between 65504 and 65536 and rounds up to infinity, 0x7c00. Negative zero
    // loses its sign.
    CHECK(Ptex::PtexHalf::fromFloat(65520.0f) == 0x7c00 && PtexHalf::fromFloat(-0.0f) == 0);
    CHECK(PtexHalf::toFloat(0x0001) == 5.96046448e-08f && 0.5f * one == 0.5f);
    // Indexed by the bits of a half, the table gives the bits of the equal float; here both stand
    // for 1.0.
    CHECK(PtexHalf::h2fTable[0x3c00] == 0x3f800000u);
    CHECK(PtexHalf::f2hTable[127] == (15 << 10) && PtexHalf::f2hTable[0] == 0);
}

void utilities() {
    // Zero counts as a power of two here, so callers that need a real size must rule it out
    // themselves.
    CHECK(utils::isPowerOfTwo(0) && utils::isPowerOfTwo(64) && !utils::isPowerOfTwo(6));
    CHECK(utils::ones(0xf0f0u) == 8 && utils::floor_log2(0) == 0 && utils::floor_log2(1025) == 10);
    CHECK(utils::ceil_log2(0) == 0 && utils::ceil_log2(3) == 2 && utils::ceil_log2(1025) == 11);
    // A width of 0.3 needs about 3.3 texels, rounded up to 4 = 2^2; below, 0.01 needs 100, rounded
    // up to 128 = 2^7.
    CHECK(utils::reciprocalPow2(3) == 0.125f && utils::calcResFromWidth(0.3f) == 2);
    CHECK(utils::calcResFromWidth(1) == 0 && utils::calcResFromWidth(0.01f) == 7);
    CHECK(utils::smoothstep(0.5f, 0, 1) == 0.5f && utils::smoothstep(2, 0, 1) == 1);
    CHECK(utils::qsmoothstep(0.5f, 0, 1) == 0.5f && utils::qsmoothstep(-1, 0, 1) == 0);
    CHECK(utils::abs(-3) == 3 && utils::abs(-2.5f) == 2.5f);
    CHECK(utils::min(2, 3) == 2 && utils::max(2, 3) == 3 && utils::clamp(5, 0, 4) == 4);
    CHECK(utils::halve(7) == 3 && utils::quarter(7) == 1 && utils::halve(1.0f) == 0.5f);
    CHECK(utils::quarter(PtexHalf(1.0f)).bits == 0x3400);
    // Rounds toward minus infinity, where a plain cast to int would turn -1.5 into -1.
    CHECK(utils::floor(-1.5f) == -2 && utils::ceil(-1.5f) == -1);

    // A 2x2 uint8 face with two channels: planar and back, differences, reductions.
    const uint8_t pixels[8] = {10, 1, 20, 2, 30, 3, 40, 4};
    CHECK(!utils::isConstant(pixels, 4, 2, 2, 2));
    uint8_t planar[8], interleaved[8];
    utils::deinterleave(pixels, 4, 2, 2, planar, 2, Ptex::dt_uint8, 2);
    // Planar order puts all of channel 0 first (10, 20, 30, 40) and channel 1 after it, from byte
    // 4.
    CHECK(planar[0] == 10 && planar[1] == 20 && planar[4] == 1);
    utils::interleave(planar, 2, 2, 2, interleaved, 4, Ptex::dt_uint8, 2);
    CHECK(memcmp(interleaved, pixels, 8) == 0);
    utils::encodeDifference(planar, 8, Ptex::dt_uint8);
    // Each byte after the first now holds its difference from the one before: 20 - 10 = 10.
    CHECK(planar[1] == 10);
    utils::decodeDifference(planar, 8, Ptex::dt_uint8);
    CHECK(planar[1] == 20);
    uint8_t reduced[8] = {};
    utils::ReduceFn* reductions[] = {utils::reduce, utils::reduceu, utils::reducev};
    // All three functions write to the same buffer, so the check below sees the result of reducev:
    // (10 + 30) / 2 = 20 and (20 + 40) / 2 = 30.
    for (utils::ReduceFn* fn : reductions) fn(pixels, 4, 2, 2, reduced, 4, Ptex::dt_uint8, 2);
    CHECK(reduced[0] == 20 && reduced[2] == 30);  // v halved last: rows averaged
    utils::reduceTri(pixels, 4, 2, 2, reduced, 2, Ptex::dt_uint8, 2);
    utils::average(pixels, 4, 2, 2, reduced, Ptex::dt_uint8, 2);
    // The channel means are 100 / 4 = 25 and 10 / 4 = 2.5, which is cut to 2.
    CHECK(reduced[0] == 25 && reduced[1] == 2);
    uint8_t filled[8];
    utils::fill(pixels, filled, 4, 2, 2, 2);
    CHECK(filled[6] == 10 && filled[7] == 1);
    utils::copy(pixels, 4, filled, 4, 2, 4);
    CHECK(memcmp(filled, pixels, 8) == 0);
    float sum[2] = {1, 1};
    const float add[2] = {2, 4};
    utils::blend(add, 0.5f, sum, true, 1, Ptex::dt_float, 2);
    // Blending adds the weighted source to what is there: 1 + 0.5 * 2 = 2 and 1 + 0.5 * 4 = 3.
    CHECK(sum[0] == 2 && sum[1] == 3);
    float rgba[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    utils::multalpha(rgba, 1, Ptex::dt_float, 4, 3);
    CHECK(rgba[0] == 0.25f);
    utils::divalpha(rgba, 1, Ptex::dt_float, 4, 3);
    CHECK(rgba[0] == 0.5f);
    Ptex::FaceInfo faces[3] = {Ptex::FaceInfo(Ptex::Res(1, 1)), Ptex::FaceInfo(Ptex::Res(3, 3)),
                               Ptex::FaceInfo(Ptex::Res(2, 2))};
    uint32_t rfaceids[3], faceids[3];
    utils::genRfaceids(faces, 3, rfaceids, faceids);
    // The two arrays are inverse permutations, so going from a face id to its reordered id and
    // back must return the same face.
    for (uint32_t f = 0; f < 3; f++) CHECK(faceids[rfaceids[f]] == f);

    float acc[3] = {0, 0, 0};
    const uint16_t values[3] = {1, 2, 3};
    utils::VecAccum<uint16_t, 3>()(acc, values, 2.0f);
    utils::VecAccumN<uint16_t>()(acc, values, 3, 1.0f);
    // The accumulators add to acc: 3 * 2 from the first call and 3 * 1 from the second make 9.
    CHECK(acc[2] == 9);
    utils::VecMult<uint16_t, 3>()(acc, values, 2.0f);
    CHECK(acc[1] == 4);
    utils::VecMultN<uint16_t>()(acc, values, 2, 0.5f);
    // VecMult overwrites instead of adding. The last call covers two channels, so acc[2] keeps the
    // 3 * 2 = 6 of the call before.
    CHECK(acc[0] == 0.5f && acc[2] == 6);
    float c[2] = {1, 1};
    float constantPixel[2] = {3, 5};
    utils::applyConst(0.5f, c, constantPixel, Ptex::dt_float, 2);
    // The table has four entries, one per data type, for each channel count, so the index is type
    // + 4 * channels: 3 + 8 = 11 here. The function picked must be called with that same channel
    // count.
    const utils::ApplyConstFn direct = utils::applyConstFunctions[Ptex::dt_float + 4 * 2];
    direct(1.0f, c, constantPixel, 2);
    // Both calls add to c: 1 + 0.5 * 3 + 3 = 5.5 and 1 + 0.5 * 5 + 5 = 8.5.
    CHECK(c[0] == 5.5f && c[1] == 8.5f);
}

}  // namespace

// Exits with 2 for missing arguments, 1 if any check failed and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 3) {
        printf("usage: api_use SCRATCH_DIR TILED_FIXTURE\n");
        return 2;
    }
    const std::string dir = argv[1], name = "api.ptx", path = dir + "/" + name;
    platform();
    namesAndRecords();
    half();
    utilities();
    // texture() and cache() expect the contents exactly as written, so edits(), which repaints
    // face 1 and shrinks face 0, must come last.
    if (writeFile(path)) {
        texture(path);
        cache(dir, name);
        edits(path);
    } else {
        // writeFile() prints its open and close errors but does not count them, so the failure is
        // counted here.
        ++failures;
    }
    tiles(argv[2]);
    printf("api_use: %s\n", failures ? "failed" : "ok");
    return failures ? 1 : 0;
}
