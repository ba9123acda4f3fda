/*
 * Pins the typed JSON readers and the shared object wrapper. A failed read throws a
 * JsonFormatError whose path grows as the error leaves each enclosing list or nested call, so the
 * message leads to the exact value.
 */
#include "utils/JsonSupport.h"
#include "utils/JsonObject.h"

#include <gtest/gtest.h>

namespace
{

using Json::Value;

TEST(JsonSupport, ErrorsNameTheKeyPath)
{
    // Element 0 reads well and element 1 holds a number where a string is wanted, so the path must
    // carry index 1.
    const Value doc = Value::parse(R"({"a": 1, "list": [{"x": "ok"}, {"x": 2}]})");
    try {
        Json::optObjectList<QString>(doc, "list", [](const Value &e) { return Json::string(e, "x"); });
        FAIL() << "expected a failure";
    } catch (const JsonFormatError &error) {
        EXPECT_EQ(error.path(), "list[1].x");
        EXPECT_NE(std::string(error.what()).find("list[1].x"), std::string::npos);
    }
    try {
        Json::nested("outer", [&] { return Json::string(doc, "missing"); });
        FAIL() << "expected a failure";
    } catch (const JsonFormatError &error) {
        EXPECT_EQ(error.path(), "outer.missing");
        EXPECT_EQ(error.reason(), "missing required key");
    }
}

TEST(JsonSupport, ReadersTellMissingNullAndWrongType)
{
    const Value doc = Value::parse(R"({"s": "x", "n": null, "i": 12.9, "neg": -3.7, "b": true, "big": 1e300})");
    EXPECT_EQ(Json::optString(doc, "n"), std::nullopt);
    EXPECT_EQ(Json::optString(doc, "absent"), std::nullopt);
    EXPECT_THROW(Json::optString(doc, "i"), JsonFormatError);
    EXPECT_THROW(Json::string(doc, "n"), JsonFormatError);
    // Fractions are cut toward zero, not rounded: 12.9 gives 12 and -3.7 gives -3. 1e300 fits no
    // 64-bit integer and throws.
    EXPECT_EQ(Json::int64(doc, "i"), 12);
    EXPECT_EQ(Json::int64(doc, "neg"), -3);
    EXPECT_THROW(Json::int64(doc, "big"), JsonFormatError);
    EXPECT_THROW(Json::optInt64(doc, "b"), JsonFormatError);
    EXPECT_THROW(Json::optBool(doc, "s"), JsonFormatError);
    EXPECT_EQ(Json::optDouble(doc, "i"), 12.9);
}

TEST(JsonObject, SharedAndComparedByValue)
{
    const JsonObject a(Value::parse(R"({"isGroupChat": true})"));
    const JsonObject copy = a;
    // Equal addresses show that a copy shares the parsed value; the next check compares two
    // separate parses.
    EXPECT_EQ(&copy.json(), &a.json());
    EXPECT_EQ(a, JsonObject(Value::parse(R"({"isGroupChat": true})")));
    EXPECT_TRUE(a.contains("isGroupChat"));
    EXPECT_TRUE(JsonObject().isEmpty());
    EXPECT_THROW((JsonObject(Value::array())), std::invalid_argument);
}

} // namespace
