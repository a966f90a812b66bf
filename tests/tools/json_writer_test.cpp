// The JSON of ptex-info: strings kept or escaped byte by byte, numbers that read back exactly,
// and the layout of nested objects and arrays.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tools/JsonWriter.h"

using vez::tools::JsonWriter;

TEST(JsonWriter, StringsAreValidJsonWhateverTheBytes) {
    struct Case {
        std::string bytes, json;
    };
    const std::vector<Case> cases = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82\""},
        // Bytes of no valid UTF-8 sequence: a lone continuation, a cut sequence, an overlong
        // form, a surrogate, a lead byte past U+10FFFF.
        {"\x80", "\"\\u0080\""},
        {"\xe2\x82", "\"\\u00e2\\u0082\""},
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xf5\x80\x80\x80", "\"\\u00f5\\u0080\\u0080\\u0080\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonWriter::quote(c.bytes), c.json) << c.bytes;
}

TEST(JsonWriter, NumbersAreTheShortestThatReadBackExactly) {
    JsonWriter j;
    j.beginArray(true);
    for (float f :
         {0.1f, -2.5f, 1e-30f, 3.4e38f, 1e-40f, 16777216.0f, 0.0f, -0.0f,
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()})
        j.value(f);
    for (double d : {0.1, 1.0 / 3, 4.9406564584124654e-324, -1e300}) j.value(d);
    j.value(int64_t(-9007199254740993));
    j.endArray();
    EXPECT_EQ(j.text(),
              "[0.1, -2.5, 1e-30, 3.4e+38, 1e-40, 16777216, 0, -0.0, \"inf\", \"-nan\", 0.1, "
              "0.3333333333333333, 5e-324, -1e+300, -9007199254740993]\n");
}

TEST(JsonWriter, ObjectsTakeALineAMemberAndEmptyContainersStayShort) {
    JsonWriter j;
    j.beginObject();
    j.key("name").value("x");
    j.key("list").beginArray();
    j.beginObject();
    j.key("ok").value(true);
    j.endObject();
    j.endArray();
    j.key("none").beginArray();
    j.endArray();
    j.key("nothing").null();
    j.endObject();
    EXPECT_EQ(j.text(),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"list\": [\n"
              "    {\n"
              "      \"ok\": true\n"
              "    }\n"
              "  ],\n"
              "  \"none\": [],\n"
              "  \"nothing\": null\n"
              "}\n");
}
