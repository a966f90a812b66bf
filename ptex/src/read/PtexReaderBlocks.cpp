/*
 * Implements the face data views that getData hands to callers. makeView picks the view class from
 * a word's kind, and a tiled view goes back to the reader for each tile, which may load it. Views
 * point at loaded texels without owning them, so they must not outlive that data in the reader.
 * Their own memory comes from per-thread kept blocks, and a static zero view stands in when none
 * can be had.
 */
#include "read/PtexReaderBlocks.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "read/PtexReader.h"
#include "util/PtexKeptBlocks.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Large enough for any pixel (65535 channels of 4 bytes).
alignas(8) const uint8_t zeros[65536 * 4] = {};

// What release() leaves alone: handed out when a view cannot be allocated.
class StaticZero : public ConstantView {
public:
    // Pixel size 0 goes with a getPixel that writes nothing, since this one object serves textures
    // of every pixel size.
    StaticZero() : ConstantView(zeros, 0) {}
    // The inherited release would delete a static object and give its memory to the kept blocks.
    void release() override {}
    void getPixel(int, int, void*) override {}
};
StaticZero staticZero;

// Every view fits one block of this size.
constexpr size_t kViewBlock =
    std::max({sizeof(ConstantView), sizeof(PackedView), sizeof(TiledView)});

// Released views' blocks, kept per thread.
using ViewBlocks = KeptBlocks<ViewBase, kViewBlock, 16>;

}  // namespace

// A null return makes the new expression yield null without running the constructor, which
// makeView and errorView test for.
void* ViewBase::operator new(size_t size, const std::nothrow_t&) noexcept {
    return size > ViewBlocks::blockSize ? nullptr : ViewBlocks::take();
}

void ViewBase::operator delete(void* p) noexcept {
    ViewBlocks::give(p);
}

void ConstantView::getPixel(int, int, void* result) {
    memcpy(result, _pixel, size_t(_psize));
}

// Clamps to the face, then indexes rows without gaps: in a face 4 wide with 3-byte pixels, (1, 2)
// is at byte (2 * 4 + 1) * 3 = 27.
void PackedView::getPixel(int u, int v, void* result) {
    u = u < 0 ? 0 : (u >= _res.u() ? _res.u() - 1 : u);
    v = v < 0 ? 0 : (v >= _res.v() ? _res.v() - 1 : v);
    memcpy(result,
           static_cast<const uint8_t*>(_data) +
               (size_t(v) * size_t(_res.u()) + size_t(u)) * size_t(_psize),
           size_t(_psize));
}

void TiledView::getPixel(int u, int v, void* result) {
    const Res res = _tb->res, tr = _tb->tileres;
    u = u < 0 ? 0 : (u >= res.u() ? res.u() - 1 : u);
    v = v < 0 ? 0 : (v >= res.v() ? res.v() - 1 : v);
    const int tu = u >> tr.ulog2, tv = v >> tr.vlog2;
    const Word w = _reader.tileWord(_tb, tv * _tb->ntilesu + tu);
    const int psize = _reader.pixelSize();
    const uint8_t* p = slot::pointer<const uint8_t>(w);
    // A constant tile holds one pixel, so only a packed tile needs the offset inside it.
    if (slot::kind(w) == slot::Packed) {
        const int lu = u - (tu << tr.ulog2), lv = v - (tv << tr.vlog2);
        p += (size_t(lv) * size_t(tr.u()) + size_t(lu)) * size_t(psize);
    }
    memcpy(result, p, size_t(psize));
}

// Each call makes a separate view, which the caller releases on its own.
PtexFaceData* TiledView::getTile(int tile) {
    if (tile < 0 || tile >= _tb->ntiles) return errorView(_reader.pixelSize());
    return makeView(_reader, _reader.tileWord(_tb, tile), _tb->tileres);
}

PtexFaceData* makeView(PtexReader& reader, Word w, Res res) {
    PtexFaceData* v = nullptr;
    switch (slot::kind(w)) {
        case slot::Constant:
            v = new (std::nothrow) ConstantView(slot::pointer(w), reader.pixelSize());
            break;
        case slot::Packed:
            v = new (std::nothrow) PackedView(slot::pointer(w), res, reader.pixelSize());
            break;
        case slot::Tiled:
            v = new (std::nothrow) TiledView(reader, slot::pointer<TiledBlock>(w));
            break;
    }
    // Never null, so callers can use and release the result without a check.
    return v ? v : &staticZero;
}

PtexFaceData* errorView(int psize) {
    PtexFaceData* v = new (std::nothrow) ConstantView(zeros, psize);
    return v ? v : &staticZero;
}

PTEX_NAMESPACE_END
