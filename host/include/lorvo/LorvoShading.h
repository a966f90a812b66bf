#pragma once
// What the host hands a texture for one shading request.
// The numbered comments are virtual slots: a plug-in calls each operation of these host
// objects by its slot (the destructor is slot 1), so the virtual operations keep this order.

#include <cstdint>

#include "lorvo/LorvoTypes.h"

namespace LUtils {

struct ShadingContext;

// Any host object that hands out interfaces by identifier.
class LorvoObject {
public:
    virtual ~LorvoObject() = default;             // 1
    virtual void* getInterface(uint64_t id) = 0;  // 2
};

// Maps world points into a hit object's own space (the space of its "vertices").
class ObjectSpaceInterface {
public:
    virtual ~ObjectSpaceInterface() = default;                                            // 1
    virtual uint64_t getInterfaceID() const { return kObjectSpaceInterfaceId; }           // 2
    virtual Vector3 toWorldSpace(const ShadingContext& ctx, const Vector3& p) const = 0;  // 3
    virtual Vector3 vectorToObjectSpace(const ShadingContext& ctx,
                                        const Vector3& v) const = 0;                            // 4
    virtual Vector3 vectorToWorldSpace(const ShadingContext& ctx, const Vector3& v) const = 0;  // 5
    virtual Vector3 normalToObjectSpace(const ShadingContext& ctx,
                                        const Vector3& n) const = 0;                            // 6
    virtual Vector3 normalToWorldSpace(const ShadingContext& ctx, const Vector3& n) const = 0;  // 7
    virtual Vector3 toObjectSpace(const ShadingContext& ctx, const Vector3& p) const = 0;       // 8
};

struct LorvoThreadRecord {
    int32_t threadIndex = 0;
};

// Bit 22 of rayFlags: do not use the colour cache for this request.
constexpr uint32_t kNoCacheFlag = 0x400000u;

struct ShadingContext {
    LorvoThreadRecord threadRecord;
    uint32_t rayFlags = 0;
    int32_t cacheSlot = 0;
    uint32_t hitStamp = 0;
    Vector3 rayOrigin;
    Vector3 rayDirection;
    float hitDistance = 0.0f;
    Vector3 hitShift;
    float hitShiftScale = 0.0f;
    LorvoObject* hitObject = nullptr;
    int32_t hitFace = -1;
    Vector3 dPdx;
    Vector3 dPdy;
};

}  // namespace LUtils
