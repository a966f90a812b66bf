/*
 * Tests the path of a plugin parameter from its registration to the plugin's own fields. A
 * LorvoParameterListDesc records names, types and defaults; a list made from it binds addresses of
 * plugin fields, takes host values by name, and writes them into the fields when a frame begins.
 * The tests share one set of registrations and also check that wrong names, types and null
 * pointers are refused through return values.
 */
#include <gtest/gtest.h>

#include "lorvo/LorvoParameterList.h"
#include "lorvo/LorvoParameterListDesc.h"

using namespace LUtils;
using namespace vez::plugin;

namespace {

// Registers five inputs and one output. "faces" goes through the general addParam with neither
// default nor description and with count 0 instead of -1, so the tests can tell a missing default
// from a zero one.
void describe(LorvoParameterListDesc& d) {
    d.addParamString("ptex_file", "", -1, "The Ptex texture file", nullptr);
    d.addParamInt("filter_type", 0, -1, "Type of filter", nullptr);
    d.addParamFloat("width", 1.0f, -1, "width", nullptr);
    d.addParamBool("lerp", false, -1, "lerp", nullptr);
    d.addParam("faces", kLorvoParamIntList, 0, nullptr, nullptr);
    d.addOutputParamTexture("color", "The final texture color", nullptr);
}

}  // namespace

TEST(LorvoParameterListDesc, KeepsEveryRegistrationInOrder) {
    LorvoParameterListDesc d;
    describe(d);
    ASSERT_EQ(d.numParameters(), 6);
    const char* names[] = {"ptex_file", "filter_type", "width", "lerp", "faces", "color"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.parameter(i)->name, names[i]);
    const LorvoParameterInfo* w = d.find("width");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, kLorvoParamFloat);
    EXPECT_EQ(w->defaultFloat, 1.0f);
    EXPECT_EQ(w->count, -1);
    const LorvoParameterInfo* f = d.find("faces");
    EXPECT_FALSE(f->hasDefault);
    EXPECT_FALSE(f->hasDescription);
    EXPECT_EQ(f->count, 0);
    EXPECT_TRUE(d.find("color")->output);
    EXPECT_EQ(d.find("color")->description, "The final texture color");
    // Valid indices are 0 to 5; one step outside on either side gives null.
    EXPECT_EQ(d.parameter(6), nullptr);
    EXPECT_EQ(d.parameter(-1), nullptr);
    // Null and repeated names are not registered.
    EXPECT_EQ(d.addParamInt(nullptr, 1, -1, nullptr, nullptr), -1);
    // The name alone decides: "width" is refused although this registration has another type than
    // the first.
    EXPECT_EQ(d.addParamInt("width", 1, -1, nullptr, nullptr), -1);
    EXPECT_EQ(d.numParameters(), 6);
}

TEST(LorvoParameterList, BoundFieldsGetDefaultsThenValuesAtFrameTime) {
    LorvoParameterListDesc d;
    describe(d);
    LorvoParameterList* list = d.newParameterList();
    ASSERT_NE(list, nullptr);

    // The fields start with values other than the registered defaults, so a binding that wrote
    // nothing would be noticed.
    CharString file("stale");
    int32_t filterType = 42, lerp = 42;
    float width = 0.0f;
    // The list writes through these addresses again at each frameBegin, so the bound variables
    // must live until the last of those calls.
    EXPECT_EQ(list->setParamCache("ptex_file", &file), 1);
    EXPECT_EQ(list->setParamCache("filter_type", &filterType), 1);
    EXPECT_EQ(list->setParamCache("width", &width), 1);
    EXPECT_EQ(list->setParamCache("lerp", &lerp), 1);
    // Binding writes the registered defaults at once.
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(filterType, 0);
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(lerp, 0);

    // Wrong field types and unknown names are refused.
    float f = 0.0f;
    int32_t i = 0;
    EXPECT_EQ(list->setParamCache("filter_type", &f), 0);
    EXPECT_EQ(list->setParamCache("width", &i), 0);
    EXPECT_EQ(list->setParamCache("faces", &i), 0);
    EXPECT_EQ(list->setParamCache("nope", &i), 0);
    // The cast gives the null pointer the field type that "lerp" accepts, so the refusal is due to
    // the null and not to the type.
    EXPECT_EQ(list->setParamCache("lerp", static_cast<int32_t*>(nullptr)), 0);

    // Host-side values change nothing until the frame begins.
    EXPECT_TRUE(list->setString("ptex_file", "/a.ptx"));
    EXPECT_TRUE(list->setInt("filter_type", 3));
    // Two samples for one parameter, at times 0 and 1, let the frames below show which one is
    // picked.
    EXPECT_TRUE(list->setFloat("width", 2.0f, 0.0));
    EXPECT_TRUE(list->setFloat("width", 4.0f, 1.0));
    EXPECT_TRUE(list->setBool("lerp", true));
    EXPECT_FALSE(list->setFloat("filter_type", 1.0f));
    EXPECT_FALSE(list->setInt("nope", 1));
    EXPECT_EQ(filterType, 0);

    LorvoRenderer r;
    r.frameState.time = 0.5;
    list->frameBegin(&r);
    EXPECT_STREQ(file.c_str(), "/a.ptx");
    EXPECT_EQ(filterType, 3);
    // Time 0.5 lies between the samples 2.0 at 0 and 4.0 at 1. The field gets the earlier sample,
    // not the midpoint 3.0.
    EXPECT_EQ(width, 2.0f);
    EXPECT_NE(lerp, 0);
    r.frameState.time = 1.0;
    list->frameBegin(&r);
    EXPECT_EQ(width, 4.0f);
    list->frameBegin(nullptr);  // no renderer: the values at time 0
    EXPECT_EQ(width, 2.0f);

    // A list obtained from newParameterList goes back to the descriptor that made it, while that
    // descriptor still exists.
    d.deleteParameterList(list);
}

TEST(LorvoParameterList, GetParamSetParameterAndOutputs) {
    LorvoParameterListDesc d;
    describe(d);
    LorvoParameterList list(d);
    EXPECT_EQ(list.getParam("nope"), nullptr);
    EXPECT_EQ(list.getParam(nullptr), nullptr);
    LorvoPluginParameter* faces = list.getParam("faces");
    ASSERT_NE(faces, nullptr);
    // "faces" was registered without a default, so the parameter exists but holds no value yet.
    EXPECT_FALSE(faces->hasValue());

    LorvoParameter given("faces", kLorvoParamIntList, 0);
    int32_t v[] = {0, 1, 2};
    given.setIntList(v, 3);
    // Values are matched to the list's own parameter by name and type. The pointer taken earlier
    // stays valid and reads the new elements.
    EXPECT_EQ(list.setParameter(&given), 1);
    LorvoIntList l = faces->readIntList(0.0);
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.elements[2], 2);
    // A list that was read carries a reference to its storage, which the reader has to give back.
    l.release();

    LorvoParameter unknown("nope", kLorvoParamInt, -1);
    LorvoParameter wrongType("faces", kLorvoParamVectorList, 0);
    EXPECT_EQ(list.setParameter(&unknown), 0);
    EXPECT_EQ(list.setParameter(&wrongType), 0);
    EXPECT_EQ(list.setParameter(nullptr), 0);

    // Only the address matters here: the checks compare the pointer and never use it as a texture.
    auto* tex = reinterpret_cast<TextureInterface*>(&given);
    EXPECT_EQ(list.getOutput("color"), nullptr);
    EXPECT_EQ(list.setOutputParamCache("color", tex), 1);
    // "width" is an input, so it cannot take an output pointer.
    EXPECT_EQ(list.setOutputParamCache("width", tex), 0);
    EXPECT_EQ(list.getOutput("color"), tex);
}
