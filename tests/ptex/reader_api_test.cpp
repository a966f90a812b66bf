// The public header: layouts, version macros and the idioms code written for the public
// library uses (implicit Res from 0, PtexPtr initialisation, global names).

#include <gtest/gtest.h>

#include <type_traits>

#include <PtexHalf.h>
#include <Ptexture.h>

namespace {

static_assert(PtexAPIVersion == 4 && PtexFileMajorVersion == 1 && PtexFileMinorVersion == 4,
              "versions");
static_assert(PtexLibraryMajorVersion == 2 && PtexLibraryMinorVersion == 4, "library version");
static_assert(sizeof(Ptex::Res) == 2 && sizeof(Ptex::FaceInfo) == 20, "file record layouts");
static_assert(std::is_standard_layout<Ptex::FaceInfo>::value, "FaceInfo is its file record");
static_assert(sizeof(PtexTexture::Info) == 32, "Info layout");
static_assert(sizeof(PtexFilter::Options) == 20, "Options layout");
static_assert(!std::is_copy_constructible<PtexPtr<PtexTexture>>::value, "PtexPtr is not copyable");
static_assert(std::is_convertible<int, Ptex::Res>::value, "Res converts from 0");
static_assert(!std::is_constructible<PtexTexture>::value, "textures come from open");
static_assert(Ptex::FaceInfo::flag_subface == 8, "flag values");

namespace NamespaceAlias = PtexUtils;  // the global alias exists

TEST(ReaderApi, PublicIdiomsCompileAndBehave) {
    Ptex::String error;
    PtexPtr<PtexTexture> tex = PtexTexture::open(VEZ_TEST_DATA "/ptex/cube_u8_rgb.ptx", error);
    ASSERT_TRUE(tex) << error;
    Ptex::Res r = 0;
    EXPECT_TRUE(r == 0);
    {
        // Released before the texture, which owns them.
        PtexPtr<PtexFaceData> constant(tex->getData(0, 0));
        EXPECT_TRUE(constant->isConstant());
        PtexPtr<PtexMetaData> meta(tex->getMetaData());
        EXPECT_EQ(meta->numKeys(), 11);
    }
    PtexTexture* raw = tex;  // conversion to the raw pointer
    EXPECT_EQ(raw, tex.get());

    PtexPtr<PtexTexture> other;
    other.swap(tex);
    EXPECT_FALSE(tex);
    EXPECT_TRUE(other);
    other.reset();
    EXPECT_FALSE(other);

    EXPECT_EQ(Ptex::DataSize(Ptex::dt_half), 2);
    EXPECT_STREQ(Ptex::DataTypeName(Ptex::DataType(7)), "(invalid data type)");
    EXPECT_STREQ(Ptex::EdgeIdName(Ptex::EdgeId(-1)), "(invalid edge id)");
    PtexHalf h(1.5f);
    EXPECT_EQ(h.bits, 0x3e00);
    EXPECT_EQ(float(h), 1.5f);
}

}  // namespace
