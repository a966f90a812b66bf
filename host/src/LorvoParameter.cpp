/*
 * Stores a typed parameter as samples sorted by time, no two at the same time, and reads them as
 * steps without interpolation. Setters check the type, then find or insert the sample to write;
 * readers check the type, then look up the sample in force at the asked time. List values live in
 * reference-counted blocks, so a list handed to a reader outlasts later changes to the parameter.
 * copyValuesFrom builds a complete replacement through the same setters and swaps it in at the
 * end.
 */
#include "lorvo/LorvoParameter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace LUtils {

LorvoPluginParameter::~LorvoPluginParameter() = default;

const char* lorvoParameterTypeName(LorvoParameterType type) {
    switch (type) {
        case kLorvoParamIntList:
            return "int list";
        case kLorvoParamFloatList:
            return "float list";
        case kLorvoParamString:
            return "string";
        case kLorvoParamBool:
            return "bool";
        case kLorvoParamVectorList:
            return "vector list";
        case kLorvoParamInt:
            return "int";
        case kLorvoParamFloat:
            return "float";
        case kLorvoParamTexture:
            return "texture";
    }
    return "unknown";
}

LorvoParameter::LorvoParameter(std::string name, LorvoParameterType type, int32_t count)
    : name_(std::move(name)), type_(type), count_(count) {}

LorvoParameter::~LorvoParameter() = default;

// An index out of range gives 0.0, which a real sample may also have, so bound the index by
// numTimes() as copyValuesFrom does.
double LorvoParameter::getTime(int32_t index) const {
    if (index < 0 || index >= numTimes()) return 0.0;
    return samples_[static_cast<size_t>(index)].time;
}

bool LorvoParameter::isList() const {
    return type_ == kLorvoParamIntList || type_ == kLorvoParamFloatList ||
           type_ == kLorvoParamVectorList;
}

// Returns the sample at exactly `time`, inserting a blank one in order if there is none: with
// samples at 0 and 2, a time of 1 stops at 2 and inserts before it. The pointer goes straight into
// samples_, so use it before the next insertion or clear. Null means a NaN time or a table that
// could not grow.
LorvoParameter::Sample* LorvoParameter::sampleAt(double time) noexcept {
    if (time != time) return nullptr;  // a NaN time has no place in the order
    auto it = std::lower_bound(samples_.begin(), samples_.end(), time,
                               [](const Sample& s, double t) { return s.time < t; });
    if (it != samples_.end() && it->time == time) return &*it;
    Sample s;
    s.time = time;
    try {
        return &*samples_.insert(it, std::move(s));
    } catch (...) {
        return nullptr;
    }
}

const LorvoParameter::Sample* LorvoParameter::sampleFor(double time) const {
    if (samples_.empty()) return nullptr;
    auto it = std::upper_bound(samples_.begin(), samples_.end(), time,
                               [](double t, const Sample& s) { return t < s.time; });
    return it == samples_.begin() ? &samples_.front() : &*(it - 1);
}

// On a type mismatch or an empty table `out` keeps its old value, as in the other scalar readers;
// bound fields depend on this to keep theirs.
bool LorvoParameter::readString(double time, std::string& out) const {
    const Sample* s = type_ == kLorvoParamString ? sampleFor(time) : nullptr;
    if (!s) return false;
    out = s->text;
    return true;
}

// Int and bool parameters share intValue, so either can be read through readInt or readBool. An
// int of 5 reads as 5 here and as 1 through readBool.
bool LorvoParameter::readInt(double time, int32_t& out) const {
    const Sample* s =
        (type_ == kLorvoParamInt || type_ == kLorvoParamBool) ? sampleFor(time) : nullptr;
    if (!s) return false;
    out = s->intValue;
    return true;
}

bool LorvoParameter::readFloat(double time, float& out) const {
    const Sample* s = type_ == kLorvoParamFloat ? sampleFor(time) : nullptr;
    if (!s) return false;
    out = s->floatValue;
    return true;
}

bool LorvoParameter::readBool(double time, int32_t& out) const {
    const Sample* s =
        (type_ == kLorvoParamBool || type_ == kLorvoParamInt) ? sampleFor(time) : nullptr;
    if (!s) return false;
    out = s->intValue != 0 ? 1 : 0;
    return true;
}

bool LorvoParameter::setString(const char* value, double time) {
    if (type_ != kLorvoParamString) return false;
    // Built before sampleAt, so running out of memory for the text does not leave a blank sample
    // behind. A null value is stored as an empty string.
    std::string text;
    try {
        text = value ? value : "";
    } catch (...) {
        return false;
    }
    Sample* s = sampleAt(time);
    if (!s) return false;
    s->text = std::move(text);
    return true;
}

// Converts to the parameter's own type: 7 is stored as 7.0 in a float parameter and as 1 in a
// bool. setFloat has no such conversion and refuses an int parameter.
bool LorvoParameter::setInt(int32_t value, double time) {
    if (type_ == kLorvoParamFloat) return setFloat(static_cast<float>(value), time);
    if (type_ == kLorvoParamBool) return setBool(value != 0, time);
    if (type_ != kLorvoParamInt) return false;
    Sample* s = sampleAt(time);
    if (!s) return false;
    s->intValue = value;
    return true;
}

bool LorvoParameter::setFloat(float value, double time) {
    if (type_ != kLorvoParamFloat) return false;
    Sample* s = sampleAt(time);
    if (!s) return false;
    s->floatValue = value;
    return true;
}

bool LorvoParameter::setBool(bool value, double time) {
    if (type_ != kLorvoParamBool && type_ != kLorvoParamInt) return false;
    Sample* s = sampleAt(time);
    if (!s) return false;
    s->intValue = value ? 1 : 0;
    return true;
}

// Copies the elements into a block of its own, so the caller may free `v` after the call. `n`
// counts elements, not bytes, and a null `v` is accepted when it is 0.
bool LorvoParameter::setList(LorvoParameterType type, const void* v, int32_t n, size_t elementSize,
                             double time) {
    if (type_ != type || n < 0 || (n > 0 && !v) || time != time) return false;
    size_t bytes = static_cast<size_t>(n) * elementSize;
    // malloc(0) may return null, which would look like a failure; one byte gives an empty list a
    // real block and a non-null element pointer.
    void* copy = std::malloc(bytes > 0 ? bytes : 1);
    if (!copy) return false;
    auto* storage = new (std::nothrow) LorvoListStorage(copy, std::free);
    if (!storage) {
        std::free(copy);
        return false;
    }
    if (bytes > 0) std::memcpy(copy, v, bytes);
    // Owned before the sample is made, so a sample table that cannot grow loses nothing.
    LorvoListRef<void> list(LorvoSharedList<void>{copy, storage, n});
    Sample* s = sampleAt(time);
    if (!s) return false;
    // Drops this sample's reference to its previous list; readers that still hold that list keep
    // it alive.
    s->list = std::move(list);
    return true;
}

bool LorvoParameter::setIntList(const int32_t* v, int32_t n, double time) {
    return setList(kLorvoParamIntList, v, n, sizeof(int32_t), time);
}

bool LorvoParameter::setFloatList(const float* v, int32_t n, double time) {
    return setList(kLorvoParamFloatList, v, n, sizeof(float), time);
}

bool LorvoParameter::setVectorList(const Vector3* v, int32_t n, double time) {
    return setList(kLorvoParamVectorList, v, n, sizeof(Vector3), time);
}

// Reads fail from here until a value is set again, but lists already handed out stay valid through
// their own references.
void LorvoParameter::clearValues() {
    samples_.clear();
}

template <class T>
LorvoSharedList<T> LorvoParameter::readList(LorvoParameterType type, double time) const {
    LorvoSharedList<T> list;
    const Sample* s = type_ == type ? sampleFor(time) : nullptr;
    if (!s || !s->list.storage()) return list;
    // This reference belongs to the caller, who must release it or pass it to a LorvoListRef. The
    // empty list returned above has null storage, so releasing it does nothing.
    s->list.storage()->addRef();
    list.elements = static_cast<T*>(s->list.elements());
    list.storage = s->list.storage();
    list.count = s->list.count();
    return list;
}

LorvoIntList LorvoParameter::readIntList(double time) const {
    return readList<int32_t>(kLorvoParamIntList, time);
}

LorvoFloatList LorvoParameter::readFloatList(double time) const {
    return readList<float>(kLorvoParamFloatList, time);
}

LorvoVectorList LorvoParameter::readVectorList(double time) const {
    return readList<Vector3>(kLorvoParamVectorList, time);
}

// Types must match exactly, so even an int parameter is not copied into a bool one. Copying from
// itself succeeds without doing anything.
bool LorvoParameter::copyValuesFrom(const LorvoPluginParameter& other) noexcept {
    if (&other == this) return true;
    if (other.getType() != type_) return false;
    try {
        // Copied aside first: a copy that fails part way leaves this parameter as it was.
        LorvoParameter copy(name_, type_, count_);
        bool ok = true;
        for (int32_t i = 0; i < other.numTimes(); ++i) {
            double t = other.getTime(i);
            switch (type_) {
                case kLorvoParamString: {
                    std::string text;
                    ok = other.readString(t, text) && copy.setString(text.c_str(), t) && ok;
                    break;
                }
                case kLorvoParamInt:
                case kLorvoParamBool: {
                    int32_t value = 0;
                    ok = other.readInt(t, value) && copy.setInt(value, t) && ok;
                    break;
                }
                case kLorvoParamFloat: {
                    float value = 0.0f;
                    ok = other.readFloat(t, value) && copy.setFloat(value, t) && ok;
                    break;
                }
                case kLorvoParamIntList: {
                    LorvoIntList list = other.readIntList(t);
                    // Must come before the release: setIntList copies the elements, and `list` may
                    // hold the last reference to them.
                    ok = copy.setIntList(list.elements, list.count, t) && ok;
                    list.release();
                    break;
                }
                case kLorvoParamFloatList: {
                    LorvoFloatList list = other.readFloatList(t);
                    ok = copy.setFloatList(list.elements, list.count, t) && ok;
                    list.release();
                    break;
                }
                case kLorvoParamVectorList: {
                    LorvoVectorList list = other.readVectorList(t);
                    ok = copy.setVectorList(list.elements, list.count, t) && ok;
                    list.release();
                    break;
                }
                // There is no value to read for a texture, so a single sample makes the whole copy
                // fail; with no samples it succeeds and leaves this parameter empty.
                case kLorvoParamTexture:
                    ok = false;
                    break;
            }
        }
        // The old samples move into `copy` and are freed with it at the end of the block.
        if (ok) samples_.swap(copy.samples_);
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace LUtils
