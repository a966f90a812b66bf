/*
 * Checks that copies of a CharString point at one text and count its holders, while null or empty
 * input leaves no text and a count of 0.
 */
#include <gtest/gtest.h>

#include "lorvo/CharString.h"

using LUtils::CharString;

TEST(CharString, CopiesShareOneCountedText) {
    CharString a("tex.ptx");
    EXPECT_EQ(a.refCount(), 1);
    {
        CharString b = a;
        EXPECT_EQ(a.c_str(), b.c_str());
        EXPECT_EQ(a.refCount(), 2);
        CharString c;
        c = b;
        EXPECT_EQ(a.refCount(), 3);
        c = c;  // self-assignment keeps the reference
        EXPECT_EQ(c.refCount(), 3);
    }
    // b and c went out of scope and gave back their two references, 3 - 2 = 1.
    EXPECT_EQ(a.refCount(), 1);
    CharString moved(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_STREQ(moved.c_str(), "tex.ptx");
    moved = "other";
    EXPECT_STREQ(moved.c_str(), "other");
}

TEST(CharString, EmptyAndNullHoldNoText) {
    for (const char* t : {static_cast<const char*>(nullptr), ""}) {
        CharString s(t);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.c_str(), nullptr);
        EXPECT_EQ(s.refCount(), 0);
    }
    CharString s("x");
    s.clear();
    EXPECT_TRUE(s.empty());
}
