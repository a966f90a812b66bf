// Parameter values set while memory runs out: the setter answers false and the parameter
// keeps the values it had; nothing is thrown to the caller and nothing leaks (ASan).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <lorvo/LorvoParameter.h>

#include "FailingAllocator.h"

using namespace LUtils;

namespace {

struct Setter {
    const char* what;
    LorvoParameterType type;
    std::function<bool(LorvoParameter&, double)> set;
    // The value at `time` is the one the setter writes.
    std::function<bool(const LorvoParameter&, double)> holdsNewValue;
};

const int32_t kInts[] = {7, 8, 9};
const Vector3 kVectors[] = {{1, 2, 3}, {4, 5, 6}};

bool intListIs789(const LorvoParameter& p, double time) {
    LorvoIntList l = p.readIntList(time);
    const bool ok = l.count == 3 && l.elements[0] == 7 && l.elements[2] == 9;
    l.release();
    return ok;
}

}  // namespace

// Each setter with allocations failing from the n-th on, for every n until it runs through:
// either it answers true with the new value, or false with the parameter unchanged. A new
// time makes the sample table grow (the list used to leak there).
TEST(LorvoParameterOutOfMemory, SettersFailCleanly) {
    LorvoParameter other("other", kLorvoParamIntList, 0);
    ASSERT_TRUE(other.setIntList(kInts, 3, 10.0));
    const Setter setters[] = {
        {"int list", kLorvoParamIntList,
         [](LorvoParameter& p, double t) { return p.setIntList(kInts, 3, t); }, intListIs789},
        {"vector list", kLorvoParamVectorList,
         [](LorvoParameter& p, double t) { return p.setVectorList(kVectors, 2, t); },
         [](const LorvoParameter& p, double t) {
             LorvoVectorList l = p.readVectorList(t);
             const bool ok = l.count == 2 && l.elements[1].z == 6.0f;
             l.release();
             return ok;
         }},
        {"string", kLorvoParamString,
         [](LorvoParameter& p, double t) {
             return p.setString("a text long enough to need memory of its own", t);
         },
         [](const LorvoParameter& p, double t) {
             std::string s;
             return p.readString(t, s) && s.size() > 40;
         }},
        {"copy of another parameter", kLorvoParamIntList,
         [&other](LorvoParameter& p, double t) {
             // Values of its own first; then every value of `other`, which has one at 10.
             return t < 4.0 ? p.setIntList(kInts + 1, 2, t) : p.copyValuesFrom(other);
         },
         intListIs789},
        {"int", kLorvoParamInt, [](LorvoParameter& p, double t) { return p.setInt(42, t); },
         [](const LorvoParameter& p, double t) {
             int32_t v = 0;
             return p.readInt(t, v) && v == 42;
         }},
    };
    for (const Setter& s : setters) {
        std::unique_ptr<LorvoParameter> p;
        int32_t times = 0;
        bool set = false;
        const long failures = vez::test::forEachFailingAllocation(
            [&] {
                p = std::make_unique<LorvoParameter>(s.what, s.type,
                                                     s.type == kLorvoParamIntList ? 0 : -1);
                // Earlier times fill the table, so the new one must grow it.
                for (int k = 0; k < 4; ++k) s.set(*p, double(k));
                times = p->numTimes();
            },
            [&] { set = s.set(*p, 10.0); },
            [&](bool failed, long n) {
                ASSERT_EQ(4, times) << s.what;
                if (set) {
                    EXPECT_TRUE(s.holdsNewValue(*p, 10.0)) << s.what << " failing from " << n;
                } else {
                    EXPECT_TRUE(failed) << s.what;
                    EXPECT_EQ(times, p->numTimes()) << s.what << " failing from " << n;
                }
            });
        EXPECT_GT(failures, 0) << s.what;
    }
}
