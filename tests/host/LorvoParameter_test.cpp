/*
 * Tests one parameter as a table of values ordered by time. Setters add or replace the value at a
 * time and answer false for a wrong type or a bad argument; readers look a time up and answer
 * false, or give an empty list, when there is nothing to read. List readers get a counted
 * reference that they must release and that stays valid after the parameter drops its values.
 * copyValuesFrom replaces the whole table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lorvo/LorvoParameter.h"

using namespace LUtils;

TEST(LorvoParameter, ValueAtTimeIsLatestNotAfterElseFirst) {
    LorvoParameter p("width", kLorvoParamFloat, -1);
    EXPECT_TRUE(p.setFloat(2.0f, 1.0));
    // Set after the sample at 1.0, yet getTime(0) gives 0.0: the table is kept sorted whatever the
    // order of the calls.
    EXPECT_TRUE(p.setFloat(1.0f, 0.0));
    EXPECT_TRUE(p.setFloat(3.0f, 2.0));
    ASSERT_EQ(p.numTimes(), 3);
    EXPECT_EQ(p.getTime(0), 0.0);
    EXPECT_EQ(p.getTime(2), 2.0);
    struct Case {
        double time;
        float want;
    } cases[] = {{-5.0, 1.0f}, {0.0, 1.0f}, {0.5, 1.0f}, {1.0, 2.0f}, {1.9, 2.0f}, {7.0, 3.0f}};
    for (const Case& c : cases) {
        // No case expects -1, so an output left unwritten would show.
        float v = -1.0f;
        EXPECT_TRUE(p.readFloat(c.time, v));
        EXPECT_EQ(v, c.want) << "time " << c.time;
    }
    // Setting at an existing time replaces that value.
    EXPECT_TRUE(p.setFloat(9.0f, 1.0));
    float v = 0.0f;
    p.readFloat(1.5, v);
    EXPECT_EQ(v, 9.0f);
    EXPECT_EQ(p.numTimes(), 3);
    // A NaN time has no place and is refused.
    EXPECT_FALSE(p.setFloat(4.0f, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(p.numTimes(), 3);
}

TEST(LorvoParameter, TypedSettersRefuseOtherTypes) {
    LorvoParameter s("ptex_file", kLorvoParamString, -1);
    LorvoParameter i("filter_type", kLorvoParamInt, -1);
    LorvoParameter f("blur", kLorvoParamFloat, -1);
    LorvoParameter b("lerp", kLorvoParamBool, -1);
    LorvoParameter l("faces", kLorvoParamIntList, 0);
    int32_t ints[] = {1, 2, 3};

    EXPECT_FALSE(s.setInt(1));
    EXPECT_FALSE(i.setString("x"));
    EXPECT_FALSE(i.setFloat(1.5f));
    EXPECT_FALSE(f.setBool(true));
    EXPECT_FALSE(l.setInt(3));
    EXPECT_FALSE(i.setIntList(ints, 3));
    EXPECT_FALSE(l.setVectorList(nullptr, 0));
    // Null elements are refused with a count of 3 but accepted with a count of 0, as
    // EmptyListIsAValue shows.
    EXPECT_FALSE(l.setIntList(nullptr, 3));
    EXPECT_FALSE(l.setIntList(ints, -1));
    // A refused setter leaves no sample behind, not even an empty one.
    EXPECT_FALSE(s.hasValue() || i.hasValue() || f.hasValue() || l.hasValue());

    // Ints go into float and boolean parameters, booleans into int ones.
    EXPECT_TRUE(f.setInt(2));
    // A boolean parameter normalises the int: 7 reads back as 1.
    EXPECT_TRUE(b.setInt(7));
    EXPECT_TRUE(i.setBool(true));
    float fv = 0.0f;
    int32_t bv = 0, iv = 0;
    EXPECT_TRUE(f.readFloat(0.0, fv));
    EXPECT_TRUE(b.readBool(0.0, bv));
    EXPECT_TRUE(i.readInt(0.0, iv));
    EXPECT_EQ(fv, 2.0f);
    EXPECT_EQ(bv, 1);
    EXPECT_EQ(iv, 1);
    // Reading as another type fails and leaves the output alone.
    std::string text = "keep";
    EXPECT_FALSE(f.readString(0.0, text));
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(l.isList());
    EXPECT_FALSE(i.isList());
}

TEST(LorvoParameter, ListReadsHandOutSharedReferences) {
    LorvoParameter p("vertices", kLorvoParamVectorList, 0);
    Vector3 v0[] = {{0, 0, 0}, {1, 0, 0}};
    Vector3 v1[] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    ASSERT_TRUE(p.setVectorList(v0, 2, 0.0));
    ASSERT_TRUE(p.setVectorList(v1, 3, 1.0));

    LorvoVectorList a = p.readVectorList(0.25);
    // Times 0.25 and 0.5 both resolve to the sample at 0.0, so both readers get the same storage.
    LorvoVectorList b = p.readVectorList(0.5);
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.elements, b.elements);
    EXPECT_EQ(a.storage, b.storage);
    EXPECT_EQ(a.storage->refCount(), 3);  // the parameter's own and two readers'
    EXPECT_EQ(a.elements[1].x, 1.0f);
    a.release();
    // release also clears the reader's own pointer. The reference held by b is untouched, so the
    // count goes from 3 to 2.
    EXPECT_EQ(a.storage, nullptr);
    EXPECT_EQ(b.storage->refCount(), 2);

    LorvoVectorList c = p.readVectorList(3.0);
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.elements[2].y, 1.0f);
    c.release();

    // Clearing drops the parameter's reference; the reader's copy stays valid.
    p.clearValues();
    // Of the two references left, the parameter's is gone and b holds the last one.
    EXPECT_EQ(b.storage->refCount(), 1);
    EXPECT_EQ(b.elements[0].x, 0.0f);
    b.release();

    // No value, or another list type: an empty list.
    LorvoVectorList none = p.readVectorList(0.0);
    EXPECT_EQ(none.elements, nullptr);
    EXPECT_EQ(none.storage, nullptr);
    EXPECT_EQ(none.count, 0);
    LorvoIntList wrong = p.readIntList(0.0);
    EXPECT_EQ(wrong.storage, nullptr);
    none.release();  // releasing an empty list is harmless
}

TEST(LorvoParameter, EmptyListIsAValue) {
    LorvoParameter p("faces", kLorvoParamIntList, 0);
    ASSERT_TRUE(p.setIntList(nullptr, 0));
    LorvoIntList l = p.readIntList(0.0);
    // An empty list still has a storage block. That is how a reader tells it from a missing value,
    // where storage is null.
    EXPECT_NE(l.storage, nullptr);
    EXPECT_EQ(l.count, 0);
    l.release();
}

TEST(LorvoParameter, CopyValuesTakesEveryTime) {
    LorvoParameter src("origFaces", kLorvoParamIntList, 0);
    int32_t a[] = {0, 1, 2}, b[] = {3, 4};
    src.setIntList(a, 3, 0.0);
    src.setIntList(b, 2, 2.0);
    LorvoParameter dst("origFaces", kLorvoParamIntList, 0);
    int32_t old[] = {9};
    // The source has no sample at 5.0. Merging would leave three times; the two found after the
    // copy show that the old sample was dropped.
    dst.setIntList(old, 1, 5.0);
    ASSERT_TRUE(dst.copyValuesFrom(src));
    ASSERT_EQ(dst.numTimes(), 2);
    LorvoIntList l = dst.readIntList(2.0);
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.elements[1], 4);
    EXPECT_NE(l.elements, b);  // a copy, not the source's storage
    l.release();

    LorvoParameter other("origFaces", kLorvoParamVectorList, 0);
    // The type is refused before the old values are given up, so both samples remain.
    EXPECT_FALSE(dst.copyValuesFrom(other));
    EXPECT_EQ(dst.numTimes(), 2);
}

// The host passes type codes by number; messages name them.
TEST(LorvoParameter, TypeNames) {
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {{0, "int list"},    {1, "float list"}, {2, "string"}, {3, "bool"},
                 {4, "vector list"}, {5, "int"},        {6, "float"},  {7, "texture"},
                 {99, "unknown"},    {-1, "unknown"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(lorvoParameterTypeName(static_cast<LorvoParameterType>(c.code)), c.name)
            << "code " << c.code;
    }
}
