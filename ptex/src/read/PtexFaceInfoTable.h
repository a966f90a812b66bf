#ifndef PtexFaceInfoTable_h
#define PtexFaceInfoTable_h

// A texture's face infos, in the memory they are inflated into: no second copy at open (a
// file of 40 million constant faces holds 800 MB of them), and pages a lying block never
// writes are never touched.

#include <stddef.h>

#include <memory>
#include <new>

#include <Ptexture.h>

PTEX_NAMESPACE_BEGIN

class FaceInfoTable {
public:
    static_assert(sizeof(FaceInfo) == 20, "face infos are kept as the file stores them");

    // Room for n face infos, their bytes not set; false when memory runs out.
    bool allocate(size_t n) {
        clear();
        _infos.reset(static_cast<FaceInfo*>(::operator new(n * sizeof(FaceInfo), std::nothrow)));
        _size = _infos ? n : 0;
        return _infos || n == 0;
    }
    void clear() {
        _infos.reset();
        _size = 0;
    }
    size_t size() const { return _size; }
    size_t bytes() const { return _size * sizeof(FaceInfo); }
    FaceInfo* data() { return _infos.get(); }
    const FaceInfo* data() const { return _infos.get(); }
    FaceInfo& operator[](size_t i) { return _infos.get()[i]; }
    const FaceInfo& operator[](size_t i) const { return _infos.get()[i]; }

private:
    struct Free {
        void operator()(FaceInfo* p) const { ::operator delete(p); }
    };
    std::unique_ptr<FaceInfo, Free> _infos;
    size_t _size = 0;
};

PTEX_NAMESPACE_END

#endif
