// The built module driven as a host drives it: load, registration, the nineteen parameters,
// instances, frames, shading from many threads, unload.

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <lorvo/LorvoParameterListDesc.h>

#include "ModuleHost.h"

using namespace vez::test;
using namespace vez::plugin;
using LUtils::Color4;
using LUtils::Vector3;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own load and
// registration. A fatal failure in SetUp skips the test body, which is why the bodies use
// host_.desc without checking it again.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.handle) << host_.error;
        ASSERT_NE(host_.desc, nullptr);
    }
    ModuleHost host_;
};

}  // namespace

TEST_F(ModuleTest, LibraryAndPluginDescriptors) {
    // The symbol is spelled out instead of taken from VEZ_GET_LIB_DESC_SYMBOL, so changing the
    // macro alone can't silently change the exported name.
    auto fn = reinterpret_cast<GetLibDescFunc>(dlsym(host_.handle, "getLibDesc"));
    ASSERT_NE(fn, nullptr);
    // Repeated calls must return one and the same library descriptor, the one load() already
    // holds.
    EXPECT_EQ(fn(), fn());
    EXPECT_EQ(fn(), host_.lib);
    EXPECT_STREQ(host_.lib->getName(), "VezIziz");
    EXPECT_STREQ(host_.lib->getDescription(), "Ptex texture for Lorvo");
    EXPECT_EQ(host_.lib->registerPlugins(nullptr), 1);
    // A second registry receives the same plug-in descriptor, not a new one: registering hands out
    // a shared object.
    LUtils::LorvoPluginRegistry again;
    EXPECT_EQ(host_.lib->registerPlugins(&again), 1);
    ASSERT_EQ(again.numPluginDescs(), 1);
    EXPECT_EQ(again.pluginDesc(0), host_.desc);
    // Interfaces belong to instances. Both the library descriptor and the plug-in descriptor
    // answer null even for identifiers an instance supports.
    EXPECT_EQ(host_.lib->getInterface(LUtils::kPluginInterfaceId), nullptr);

    EXPECT_STREQ(host_.desc->getName(), "VezIziz");
    EXPECT_EQ(host_.desc->getPluginId(), 20100607000ULL);
    // The identifier needs more than 32 bits: cut to 32, 20100607000 would become 2920737816.
    EXPECT_GT(host_.desc->getPluginId(), 0xffffffffULL);
    EXPECT_EQ(host_.desc->reserved(), nullptr);
    EXPECT_EQ(host_.desc->getInterface(LUtils::kTextureInterfaceId), nullptr);
    // The two supported identifiers are tried along with their direct neighbours, so a range test
    // or a near match would fail. 0x177780002 has the low 32 bits of a supported one and must
    // still give 0, which catches a comparison made in 32 bits.
    struct {
        uint64_t id;
        int32_t want;
    } ids[] = {{0x77780002, 1}, {0x7776ffff, 1}, {0x77780001, 0}, {0x77780003, 0},  {0x7776fffe, 0},
               {0x77770000, 0}, {0, 0},          {0x77915061, 0}, {0x177780002, 0}, {~0ULL, 0}};
    for (const auto& c : ids)
        EXPECT_EQ(host_.desc->supportsInterface(c.id), c.want) << std::hex << c.id;

    // Registration told the host of the descriptor; deleting null does nothing.
    ASSERT_EQ(host_.host.numPluginDescs(), 1);
    EXPECT_EQ(host_.host.pluginDesc(0), host_.desc);
    host_.desc->deletePlugin(nullptr);
    // A null host is ignored by both calls, so the registration made by load() must still be there
    // afterwards, counted once.
    host_.desc->registerPlugin(nullptr);
    host_.desc->unregisterPlugin(nullptr);
    EXPECT_EQ(host_.host.numPluginDescs(), 1);
}

TEST_F(ModuleTest, NineteenParametersInOrderWithDefaults) {
    const LUtils::LorvoParameterListDesc* d = host_.host.parametersOf(host_.desc);
    ASSERT_NE(d, nullptr);
    // Fatal, because the loop below reads 19 entries by index. Adding or moving a parameter means
    // changing this count, the rows and the loop bound together.
    ASSERT_EQ(d->numParameters(), 19);
    using LUtils::LorvoParameterType;
    // The kind selects which checks apply to a row: string, integer, float, bool, list or output.
    enum Kind { S, I, F, B, L, O };
    struct Row {
        const char* name;
        Kind kind;
        LorvoParameterType type;
        // One double carries the integer, bool and float defaults and is cast back for the
        // comparison; strings, lists and the output don't use it.
        double def;
        const char* description;
    } rows[] = {
        {"ptex_file", S, LUtils::kLorvoParamString, 0, "The Ptex texture file"},
        {"filter_type", I, LUtils::kLorvoParamInt, 0, "Type of filter used for the texture"},
        {"width", F, LUtils::kLorvoParamFloat, 1.0, "width parameter used for filtering"},
        {"blur", F, LUtils::kLorvoParamFloat, 0.0, "blur parameter used for filtering"},
        {"sharpness", F, LUtils::kLorvoParamFloat, 0.0,
         "Sharpness parameter for the general bicubic filter"},
        {"lerp", B, LUtils::kLorvoParamBool, 0, "Interpolation between mipmap levels"},
        {"reverse_vertices", B, LUtils::kLorvoParamBool, 0, "Reverses the order of vertices"},
        {"r_channel", I, LUtils::kLorvoParamInt, 0,
         "The index of the channel which will be used as a red channel."},
        {"g_channel", I, LUtils::kLorvoParamInt, 1,
         "The index of the channel which will be used as a green channel."},
        {"b_channel", I, LUtils::kLorvoParamInt, 2,
         "The index of the channel which will be used as a blue channel."},
        {"a_channel", I, LUtils::kLorvoParamInt, -1,
         "The index of the channel which will be used as a alpha channel."},
        {"auto_color", B, LUtils::kLorvoParamBool, 1, "Use automatic color channel selection."},
        {"auto_alpha", B, LUtils::kLorvoParamBool, 1, "Use automatic alpha channel selection."},
        {"alpha_type", I, LUtils::kLorvoParamInt, -1, "Where to take the alpha from."},
        {"vertices", L, LUtils::kLorvoParamVectorList, 0, nullptr},
        {"origFaces", L, LUtils::kLorvoParamIntList, 0, nullptr},
        {"faces", L, LUtils::kLorvoParamIntList, 0, nullptr},
        {"origFacesDegree", L, LUtils::kLorvoParamIntList, 0, nullptr},
        {"color", O, LUtils::kLorvoParamTexture, 0, "The final texture color"},
    };
    for (int i = 0; i < 19; ++i) {
        const Row& r = rows[i];
        const LUtils::LorvoParameterInfo* p = d->parameter(i);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(p->name, r.name);
        EXPECT_EQ(p->type, r.type);
        EXPECT_EQ(p->output, r.kind == O);
        // Lists are declared with count 0 and everything else, the output included, with -1.
        EXPECT_EQ(p->count, r.kind == L ? 0 : -1);
        // Only the four scalar kinds have a default; lists and the output must report none.
        EXPECT_EQ(p->hasDefault, r.kind == S || r.kind == I || r.kind == F || r.kind == B);
        EXPECT_FALSE(p->hasText);
        EXPECT_EQ(p->hasDescription, r.description != nullptr);
        if (r.description) {
            EXPECT_EQ(p->description, r.description);
        }
        if (r.kind == S) {
            EXPECT_EQ(p->defaultText, "");
        }
        if (r.kind == I || r.kind == B) {
            EXPECT_EQ(p->defaultInt, static_cast<int32_t>(r.def));
        }
        if (r.kind == F) {
            EXPECT_EQ(p->defaultFloat, static_cast<float>(r.def));
        }
    }
    // The rows compare types by enumerator name and would still pass if the numbers behind the
    // names moved, so two of the numbers are pinned here.
    EXPECT_EQ(static_cast<int>(LUtils::kLorvoParamVectorList), 4);
    EXPECT_EQ(static_cast<int>(LUtils::kLorvoParamIntList), 0);

    // Withdrawing forgets the descriptor and its parameters.
    host_.desc->unregisterPlugin(&host_.host);
    EXPECT_EQ(host_.host.numPluginDescs(), 0);
    EXPECT_EQ(host_.host.parametersOf(host_.desc), nullptr);
}

TEST_F(ModuleTest, InstancePartsAndParameterAccess) {
    Instance inst(host_.desc);
    ASSERT_NE(inst.plugin, nullptr);
    ASSERT_NE(inst.iface, nullptr);
    ASSERT_NE(inst.texture, nullptr);
    auto* plugin = static_cast<Plugin*>(inst.plugin);
    EXPECT_EQ(plugin->getPluginDesc(), host_.desc);
    // Both interfaces are parts of one object and must lead back to the same plug-in pointer.
    EXPECT_EQ(inst.iface->getPlugin(), inst.plugin);
    EXPECT_EQ(inst.texture->getPlugin(), inst.plugin);
    // Literal values, because Instance looks the interfaces up by the named constants and would
    // follow a change made to those.
    EXPECT_EQ(inst.iface->getInterfaceID(), 0x7776ffffULL);
    EXPECT_EQ(inst.texture->getInterfaceID(), 0x77780002ULL);
    EXPECT_STREQ(inst.iface->getInterfaceName(), "EXT_LORVO_PLUGIN");
    EXPECT_STREQ(inst.texture->getInterfaceName(), "EXT_TEXTURE");
    EXPECT_EQ(inst.plugin->getInterface(0x77780003), nullptr);
    // "color" is bound to the texture interface.
    ASSERT_NE(inst.iface->parameters(), nullptr);
    // The pointer has to be that of the TextureInterface part itself; the address of another part
    // of the instance would fail this comparison.
    EXPECT_EQ(inst.iface->parameters()->getOutput("color"), inst.texture);

    EXPECT_EQ(inst.param("nope"), nullptr);
    ASSERT_NE(inst.param("lerp"), nullptr);
    LUtils::LorvoParameter lerp("lerp", LUtils::kLorvoParamBool, -1);
    // An integer put into a bool parameter is reduced to 0 or 1, so the 5 set here is read back
    // from the instance as 1.
    lerp.setInt(5);
    EXPECT_EQ(inst.iface->setParameter(&lerp), 1);
    int32_t v = 0;
    EXPECT_TRUE(inst.param("lerp")->readBool(0.0, v));
    EXPECT_EQ(v, 1);
    LUtils::LorvoParameter stray("stray", LUtils::kLorvoParamInt, -1);
    // setParameter matches by name and returns 0 when the instance has no such parameter.
    EXPECT_EQ(inst.iface->setParameter(&stray), 0);

    // Starting lo at 9 shows that getColorRange really writes the zeros checked below.
    Color4 lo(9, 9, 9, 9), hi;
    inst.texture->getColorRange(lo, hi);
    EXPECT_EQ(lo.r, 0.0f);
    EXPECT_EQ(lo.a, 0.0f);
    EXPECT_EQ(hi.g, 1.0f);
    EXPECT_EQ(hi.a, 1.0f);
    // No render or frame has begun at this point, so evaluateVector must work on an instance that
    // was only just created.
    Vector3 vec = inst.texture->evaluateVector(LUtils::ShadingContext());
    EXPECT_EQ(vec.x + vec.y + vec.z, 0.0f);
}

TEST(ModuleLoad, RepeatedLoadUnloadCycles) {
    // Under ASan this shows the static objects and instances leave nothing behind.
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Declared before inst so that it is destroyed after it: the instance is deleted through
        // the descriptor while the module is still loaded. The next pass then loads the module
        // again after a full unload.
        ModuleHost m;
        ASSERT_NE(m.desc, nullptr) << m.error;
        Instance inst(m.desc);
        ASSERT_NE(inst.plugin, nullptr);
        LUtils::LorvoRenderer r;
        r.renderSettings.numThreads = 4;
        // The calls nest, with the frame inside the render. Neither a texture file nor a mesh has
        // been set, so the begin and end calls must also cope with an instance that has nothing to
        // shade.
        inst.iface->renderBegin(&r);
        inst.iface->frameBegin(&r);
        inst.iface->frameEnd();
        inst.iface->renderEnd();
    }
}
