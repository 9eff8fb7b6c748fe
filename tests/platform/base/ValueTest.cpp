/*
 * Checks how values of different number types compare, and how nested dictionaries are built and
 * looked up.
 */
#include "platform/base/Value.h"

#include <gtest/gtest.h>

using base::Value;

TEST(Value, NumbersCompareWidenedToDouble) {
    // 0.3f widened is about 0.30000001, not the double 0.3, whereas 0.5 is exact in both types.
    EXPECT_NE(Value(0.3f), Value(0.3));
    EXPECT_EQ(Value(0.5f), Value(0.5));
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_TRUE(Value(0.3f).isFloat());
    EXPECT_TRUE(Value(0.3).isDouble());
}

TEST(Value, DictionaryLookUpsAndFallbacks) {
    Value settings;
    settings["Tune"]["Exposure"] = 0.25f;
    EXPECT_TRUE(settings.isDictionary());
    EXPECT_FLOAT_EQ(settings["Tune"]["Exposure"].toFloat(), 0.25f);
    // The const reference selects the lookup that inserts nothing, so "Missing" is still absent
    // afterwards.
    const Value& frozen = settings;
    EXPECT_TRUE(frozen["Missing"]["Deeper"].isNull());
    EXPECT_EQ(frozen["Missing"].toDouble(7.5), 7.5);
    EXPECT_FALSE(frozen.contains("Missing"));
    EXPECT_EQ(Value::array({1, "two", 3.0}).size(), 3u);
    EXPECT_TRUE(Value::array({1}).at(5).isNull());
}
