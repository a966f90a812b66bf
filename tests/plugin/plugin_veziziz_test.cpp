// The VezIziz object's own state across its lifecycle: bound fields, caches and per-thread
// filters, the mesh variant, what each failing step of frame begin leaves, and release.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <lorvo/LorvoParameterListDesc.h>
#include <mesh/OrigPolyMesh.h>
#include <mesh/OrigTriMesh.h>
#include <plugin/UserPluginDesc.h>
#include <plugin/VezIziz.h>
#include <plugin/VezIzizParameters.h>

using namespace vez::plugin;

namespace {

std::string fixture(const char* name) {
    return std::string(VEZ_TEST_DATA) + "/ptex/" + name;
}

// Gives each test its own plugin, made and deleted through a descriptor. Tests change parameters
// through param() and look at the outcome through shading(), frame() and view().
class VezIzizTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The parameters must be registered before the plugin is made, because construction seeds
        // the bound fields from the registered defaults.
        registerVezIzizParameters(params_);
        tex_ = static_cast<VezIziz*>(static_cast<Plugin*>(desc_.newPlugin(nullptr)));
        ASSERT_NE(tex_, nullptr);
        renderer_.renderSettings.numThreads = 8;
    }
    void TearDown() override { desc_.deletePlugin(static_cast<Plugin*>(tex_)); }

    LUtils::LorvoPluginParameter* param(const char* n) { return tex_->getParameter(n); }
    // One quad (0 1 2 3) and one triangle (1 4 2) over five points. The degrees 4 and 3 add up to
    // the 7 original indices, and the quad is split into 0 1 2 and 0 2 3, which gives 3 render
    // triangles and 9 face entries.
    void setQuadScene() {
        const LUtils::Vector3 v[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
        const int32_t orig[] = {0, 1, 2, 3, 1, 4, 2}, deg[] = {4, 3},
                      faces[] = {0, 1, 2, 0, 2, 3, 1, 4, 2};
        param("vertices")->setVectorList(v, 5);
        param("origFaces")->setIntList(orig, 7);
        param("origFacesDegree")->setIntList(deg, 2);
        param("faces")->setIntList(faces, 9);
    }
    vez::sampling::ShadingFrame view() const { return tex_->frame().view(); }
    // Checks the pointers and counts of the view as well as the ready flag, so a frame that is
    // marked not ready but still points at released objects fails too.
    void expectIdle() {
        EXPECT_FALSE(tex_->frame().ready());
        const vez::sampling::ShadingFrame v = view();
        EXPECT_EQ(v.texture, nullptr);
        EXPECT_EQ(v.filter, nullptr);
        EXPECT_EQ(v.numThreadFilters, 0);
        EXPECT_EQ(v.mesh, nullptr);
        EXPECT_EQ(v.faces, nullptr);
        EXPECT_EQ(v.numFacesEntries, 0);
    }

    LUtils::LorvoParameterListDesc params_;
    // Built from the address of params_, which is therefore declared first: it exists before desc_
    // and outlives it.
    UserPluginDesc desc_{&params_};
    VezIziz* tex_ = nullptr;
    LUtils::LorvoRenderer renderer_;
};

}  // namespace

TEST_F(VezIzizTest, BoundFieldsTakeTheHostValuesAtFrameBegin) {
    // Seeded with the registered defaults at construction.
    EXPECT_TRUE(tex_->ptexFile.empty());
    EXPECT_EQ(tex_->shading().width, 1.0f);
    EXPECT_EQ(tex_->shading().gChannel, 1);
    EXPECT_EQ(tex_->shading().aChannel, -1);
    EXPECT_EQ(tex_->shading().autoColor, 1);
    EXPECT_EQ(tex_->shading().alphaType, -1);
    param("ptex_file")->setString("/nowhere.ptx");
    param("filter_type")->setInt(3);
    // Two keys, 1.0 at time 0 and 2.5 at time 1. The frame below is at time 1, so 2.5 must arrive;
    // a read at time 0 would give 1.0, the same as the default.
    param("width")->setFloat(1.0f, 0.0);
    param("width")->setFloat(2.5f, 1.0);
    param("blur")->setFloat(0.25f);
    param("sharpness")->setFloat(0.75f);
    param("lerp")->setInt(7);
    param("reverse_vertices")->setBool(true);
    param("r_channel")->setInt(5);
    param("g_channel")->setInt(6);
    param("b_channel")->setInt(7);
    param("a_channel")->setInt(8);
    param("auto_color")->setBool(false);
    param("auto_alpha")->setBool(false);
    param("alpha_type")->setInt(1);
    // The parameter already holds 3 here, yet the bound field keeps its default: setting a
    // parameter does not touch the fields.
    EXPECT_EQ(tex_->shading().filterType, 0);  // nothing written before frame begin
    renderer_.frameState.time = 1.0;
    tex_->frameBegin(&renderer_);
    EXPECT_STREQ(tex_->ptexFile.c_str(), "/nowhere.ptx");
    EXPECT_EQ(tex_->shading().filterType, 3);
    EXPECT_EQ(tex_->shading().width, 2.5f);
    EXPECT_EQ(tex_->shading().blur, 0.25f);
    EXPECT_EQ(tex_->sharpness, 0.75f);
    EXPECT_NE(tex_->lerp, 0);
    EXPECT_NE(tex_->reverseVertices, 0);
    EXPECT_EQ(tex_->shading().rChannel, 5);
    EXPECT_EQ(tex_->shading().gChannel, 6);
    EXPECT_EQ(tex_->shading().bChannel, 7);
    EXPECT_EQ(tex_->shading().aChannel, 8);
    EXPECT_EQ(tex_->shading().autoColor, 0);
    EXPECT_EQ(tex_->shading().autoAlpha, 0);
    EXPECT_EQ(tex_->shading().alphaType, 1);
    expectIdle();  // the file does not exist
}

TEST_F(VezIzizTest, ReadyFrameHoldsOneFilterPerCacheAndFrameEndReleasesAll) {
    param("ptex_file")->setString(fixture("grid_clamp_u16_rgba.ptx").c_str());
    setQuadScene();
    tex_->frameBegin(&renderer_);  // no render begin: the caches are made here
    ASSERT_TRUE(tex_->frame().ready());
    EXPECT_EQ(tex_->shading().threadCaches.numThreads, 8);
    ASSERT_EQ(view().numThreadFilters, 8);
    // Starts with the frame's shared filter, so 8 more different thread filters make 9. Two
    // threads given the same filter, or one given the shared one, would make the set smaller.
    std::set<void*> distinct{view().filter};
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(view().threadFilters[i], nullptr);
        distinct.insert(view().threadFilters[i]);
    }
    EXPECT_EQ(distinct.size(), 9u);
    ASSERT_NE(view().mesh, nullptr);
    // The scene is the same in the triangle test, so the file's mesh type is what selects the
    // polygon variant here.
    EXPECT_NE(dynamic_cast<const vez::mesh::OrigPolyMesh*>(view().mesh), nullptr);
    EXPECT_EQ(view().mesh->numFaces, 3);
    EXPECT_EQ(view().numFacesEntries, 9);
    tex_->frameEnd();
    expectIdle();
    EXPECT_EQ(tex_->shading().threadCaches.numThreads, 8);  // caches live until render end
    tex_->frameEnd();
    expectIdle();

    // A render begin with another count; frame begin keeps it whatever the renderer says.
    LUtils::LorvoRenderer three = renderer_;
    // renderer_ still says 8, so the 3 expected after frame begin can come only from render begin.
    three.renderSettings.numThreads = 3;
    tex_->renderBegin(&three);
    tex_->frameBegin(&renderer_);
    EXPECT_EQ(tex_->shading().threadCaches.numThreads, 3);
    EXPECT_EQ(view().numThreadFilters, 3);
    tex_->renderEnd();
    EXPECT_EQ(tex_->shading().threadCaches.numThreads, 0);

    // Thread counts are bounded, never trusted: below 1 gives one, a huge one the maximum.
    struct {
        int32_t asked, made;
    } counts[] = {{0, 1}, {-7, 1}, {INT32_MAX, VezIziz::kMaxThreads}};
    // There is no render end between rounds, so each render begin after the first has to replace
    // the caches of the round before: 1, then 1 again, then the maximum.
    for (const auto& c : counts) {
        LUtils::LorvoRenderer r = renderer_;
        r.renderSettings.numThreads = c.asked;
        tex_->renderBegin(&r);
        tex_->frameBegin(&r);
        EXPECT_TRUE(tex_->frame().ready()) << c.asked;
        EXPECT_EQ(tex_->shading().threadCaches.numThreads, c.made) << c.asked;
        EXPECT_EQ(view().numThreadFilters, c.made) << c.asked;
        tex_->frameEnd();
    }
}

TEST_F(VezIzizTest, TriangleFileGetsATriangleMesh) {
    param("ptex_file")->setString(fixture("trigrid_f32_rgba.ptx").c_str());
    setQuadScene();  // the same lists, read as a triangle mesh
    tex_->frameBegin(&renderer_);
    ASSERT_NE(view().mesh, nullptr);
    EXPECT_NE(dynamic_cast<const vez::mesh::OrigTriMesh*>(view().mesh), nullptr);
    EXPECT_TRUE(tex_->frame().ready());
}

TEST_F(VezIzizTest, AFrameThatCannotBeBuiltLeavesNothingBehind) {
    // No file name: caches made, nothing opened.
    tex_->frameBegin(&renderer_);
    EXPECT_EQ(tex_->shading().threadCaches.numThreads, 8);
    expectIdle();

    // Each failing step, at a frame begin that follows a ready frame without a frame end:
    // neither the earlier frame nor what was made before the step stays (the texture and
    // filters of a frame whose mesh list has no value included).
    const int32_t shortFaces[] = {0, 1, 2, 0, 2, 3, 1, 4};
    const struct {
        const char* what;
        std::function<void()> spoil;
    } steps[] = {
        {"missing file", [&] { param("ptex_file")->setString("/nowhere.ptx"); }},
        {"mesh list without a value", [&] { param("origFacesDegree")->clearValues(); }},
        {"faces too short for the render faces",
         [&] { param("faces")->setIntList(shortFaces, 8); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Each round sets the file and the lists again, since the step before left one of them
        // spoiled.
        param("ptex_file")->setString(fixture("grid_clamp_u16_rgba.ptx").c_str());
        setQuadScene();
        tex_->frameBegin(&renderer_);
        ASSERT_TRUE(tex_->frame().ready());
        step.spoil();
        tex_->frameBegin(&renderer_);
        expectIdle();
    }
    // Destruction while ready releases everything (ASan: no leak).
    param("ptex_file")->setString(fixture("grid_clamp_u16_rgba.ptx").c_str());
    setQuadScene();
    // No frame end follows: TearDown deletes the plugin with its filters, texture and mesh still
    // in place.
    tex_->frameBegin(&renderer_);
    EXPECT_TRUE(tex_->frame().ready());
}

TEST_F(VezIzizTest, MeshListsAreReadAtTheFrameTime) {
    param("ptex_file")->setString(fixture("grid_clamp_u16_rgba.ptx").c_str());
    setQuadScene();
    const LUtils::Vector3 later[] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, 0, 1}};
    param("vertices")->setVectorList(later, 5, 2.0);
    renderer_.frameState.time = 2.0;
    tex_->frameBegin(&renderer_);
    ASSERT_TRUE(tex_->frame().ready());
    EXPECT_EQ(view().mesh->vertices[0].z, 1.0f);
    // Goes back in time without a frame end, so frame begin must rebuild the mesh. At 0.5 the
    // earlier list applies unchanged: z is exactly 0, where a blend with the list at time 2 would
    // give something above it.
    renderer_.frameState.time = 0.5;
    tex_->frameBegin(&renderer_);
    ASSERT_TRUE(tex_->frame().ready());
    EXPECT_EQ(view().mesh->vertices[0].z, 0.0f);
}

// Made directly with a null descriptor, so there is no parameter list to read; frame begin must
// cope with that and leave the frame not ready.
TEST(VezIzizNoDescriptor, HasNoParametersAndStaysWhite) {
    VezIziz v(nullptr);
    EXPECT_EQ(v.parameters(), nullptr);
    EXPECT_EQ(v.getParameter("ptex_file"), nullptr);
    EXPECT_EQ(v.getPluginDesc(), nullptr);
    LUtils::LorvoRenderer r;
    v.frameBegin(&r);
    EXPECT_FALSE(v.frame().ready());
    LUtils::ShadingContext ctx;
    LUtils::Color4 c = v.evaluateColor(ctx);
    // White with full alpha: four components of 1 add up to 4.
    EXPECT_EQ(c.r + c.g + c.b + c.a, 4.0f);
}
