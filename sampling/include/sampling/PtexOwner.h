#pragma once
// The one way the plug-in lets go of a Ptex object (texture, filter, face data): an owner
// that calls the object's release().

#include <memory>

namespace vez::sampling {

struct PtexRelease {
    template <class T>
    void operator()(T* object) const noexcept {
        object->release();
    }
};

template <class T>
using PtexOwner = std::unique_ptr<T, PtexRelease>;

}  // namespace vez::sampling
