#pragma once
// The host's parameter: typed values at one or more times. List values live in
// LorvoListStorage, so every readIntList/readVectorList hands out a new reference.

#include <string>
#include <vector>

#include "lorvo/LorvoPluginParameter.h"

namespace LUtils {

class LorvoParameter final : public LorvoPluginParameter {
public:
    // count: -1 for a single value, 0 for a list whose length the scene decides.
    LorvoParameter(std::string name, LorvoParameterType type, int32_t count);
    ~LorvoParameter() override;
    LorvoParameter(const LorvoParameter&) = delete;
    LorvoParameter& operator=(const LorvoParameter&) = delete;

    const char* getName() const override { return name_.c_str(); }
    LorvoParameterType getType() const override { return type_; }
    int32_t getCount() const override { return count_; }
    int32_t numTimes() const override { return static_cast<int32_t>(samples_.size()); }
    double getTime(int32_t index) const override;

    bool readString(double time, std::string& out) const override;
    bool readInt(double time, int32_t& out) const override;
    bool readFloat(double time, float& out) const override;
    bool readBool(double time, int32_t& out) const override;

    // Setters answer false when the value does not fit the parameter's type. An int may be
    // given to a float or boolean parameter and a boolean to an int parameter.
    bool setString(const char* value, double time = 0.0) override;
    bool setInt(int32_t value, double time = 0.0) override;
    bool setFloat(float value, double time = 0.0) override;
    bool setBool(bool value, double time = 0.0) override;
    bool setIntList(const int32_t* v, int32_t n, double time = 0.0) override;
    bool setFloatList(const float* v, int32_t n, double time = 0.0) override;
    bool setVectorList(const Vector3* v, int32_t n, double time = 0.0) override;
    void clearValues() override;
    bool hasValue() const override { return !samples_.empty(); }
    bool isList() const override;

    LorvoIntList readIntList(double time) const override;
    LorvoFloatList readFloatList(double time) const override;
    LorvoVectorList readVectorList(double time) const override;

    // Replaces every value with those of `other` (same type); false, with the values kept,
    // when the types differ or a value cannot be copied.
    bool copyValuesFrom(const LorvoPluginParameter& other) noexcept;

private:
    struct Sample {
        double time = 0.0;
        std::string text;
        int32_t intValue = 0;
        float floatValue = 0.0f;
        LorvoListRef<void> list;  // list values: this parameter's own reference
    };
    // The sample at exactly `time`, made if missing; null for a NaN time or out of memory.
    Sample* sampleAt(double time) noexcept;
    const Sample* sampleFor(double time) const;  // latest not after `time`, else the first
    bool setList(LorvoParameterType type, const void* v, int32_t n, size_t elementSize,
                 double time);
    template <class T>
    LorvoSharedList<T> readList(LorvoParameterType type, double time) const;

    std::string name_;
    LorvoParameterType type_;
    int32_t count_;
    std::vector<Sample> samples_;  // sorted by time
};

}  // namespace LUtils
