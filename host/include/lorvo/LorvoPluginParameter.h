#pragma once
// One named parameter of a plug-in instance; values may be given at several times.
// The numbered comments are virtual slots: a plug-in calls each operation of the host's
// parameter by its slot (the destructor is slot 1), so the virtual operations keep this order.

#include <cstdint>
#include <string>

#include "lorvo/LorvoSharedList.h"
#include "lorvo/LorvoTypes.h"

namespace LUtils {

// Codes as registration passes them: 0 is an int32 list, 4 a list of three-float vectors.
enum LorvoParameterType : int32_t {
    kLorvoParamIntList = 0,
    kLorvoParamFloatList = 1,
    kLorvoParamString = 2,
    kLorvoParamBool = 3,
    kLorvoParamVectorList = 4,
    kLorvoParamInt = 5,
    kLorvoParamFloat = 6,
    kLorvoParamTexture = 7,
};

// Name of a type code ("int list", "vector list", ...); "unknown" for any other value.
const char* lorvoParameterTypeName(LorvoParameterType type);

class LorvoPluginParameter {
public:
    virtual ~LorvoPluginParameter();                                                 // 1
    virtual const char* getName() const = 0;                                         // 2
    virtual LorvoParameterType getType() const = 0;                                  // 3
    virtual int32_t getCount() const = 0;                                            // 4
    virtual int32_t numTimes() const = 0;                                            // 5
    virtual double getTime(int32_t index) const = 0;                                 // 6
    virtual bool readString(double time, std::string& out) const = 0;                // 7
    virtual bool readInt(double time, int32_t& out) const = 0;                       // 8
    virtual bool readFloat(double time, float& out) const = 0;                       // 9
    virtual bool readBool(double time, int32_t& out) const = 0;                      // 10
    virtual bool setString(const char* value, double time = 0.0) = 0;                // 11
    virtual bool setInt(int32_t value, double time = 0.0) = 0;                       // 12
    virtual bool setFloat(float value, double time = 0.0) = 0;                       // 13
    virtual bool setBool(bool value, double time = 0.0) = 0;                         // 14
    virtual bool setIntList(const int32_t* v, int32_t n, double time = 0.0) = 0;     // 15
    virtual bool setFloatList(const float* v, int32_t n, double time = 0.0) = 0;     // 16
    virtual bool setVectorList(const Vector3* v, int32_t n, double time = 0.0) = 0;  // 17
    virtual void clearValues() = 0;                                                  // 18
    virtual bool hasValue() const = 0;                                               // 19
    virtual bool isList() const = 0;                                                 // 20
    // A shared list at `time` (the value at the latest time not after it, else the first);
    // empty (null pointers, count 0) when the parameter holds no such list.
    virtual LorvoIntList readIntList(double time) const = 0;        // 21
    virtual LorvoFloatList readFloatList(double time) const = 0;    // 22
    virtual LorvoVectorList readVectorList(double time) const = 0;  // 23
};

}  // namespace LUtils
