/*
 * Turns URL query text into a dictionary of value arrays and back, and checks the plus and percent
 * coding both directions rely on. The later tests cover collection helpers: number lists, deep
 * copies and identifiers. Results are wrapped in Value so that a whole nested structure compares
 * in one step. No test leaves state for another, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/core/CollectionUtilities.h"
#include "app/core/QueryComponents.h"
#include "app/core/UUIDString.h"

using base::Value;

TEST(QueryComponents, RepeatedKeysKeepEveryValueInOrder) {
    base::Dictionary components = StringUtil::dictionaryFromQueryComponents("assetId=A&assetId=B&flag");
    // The piece "flag" has no equals sign and adds no key, so only assetId is counted.
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(Value(components["assetId"]), Value::array({"A", "B"}));
}

// Only the text between the first and second equals sign is the value: "other=2=3" gives "2". An
// empty key or an empty value is still kept, as long as the piece has an equals sign.
TEST(QueryComponents, DecodingTable) {
    struct Case {
        const char* query;
        Value expected;
    } cases[] = {
        {"name=a+b%20c", Value::dictionary({{"name", Value::array({"a b c"})}})},
        {"my+key=1&other=2=3",
         Value::dictionary({{"my key", Value::array({"1"})}, {"other", Value::array({"2"})}})},
        {"empty=&=v", Value::dictionary({{"empty", Value::array({""})}, {"", Value::array({"v"})}})},
        {"text=%C3%A9t%C3%A9", Value::dictionary({{"text", Value::array({"été"})}})},
        {"", Value::dictionary()},
        // Malformed escapes or bytes that are not UTF-8 drop the piece, not the whole query.
        {"bad=%zz&good=1", Value::dictionary({{"good", Value::array({"1"})}})},
        {"bad=%4&good=1", Value::dictionary({{"good", Value::array({"1"})}})},
        {"bad%=x&good=1", Value::dictionary({{"good", Value::array({"1"})}})},
        {"bad=%FF&good=1", Value::dictionary({{"good", Value::array({"1"})}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(StringUtil::dictionaryFromQueryComponents(c.query)), c.expected) << c.query;
}

TEST(QueryComponents, QueryOfAURL) {
    // The fragment must not end up in the value of b, and %2F comes back as a slash.
    base::Dictionary components = URLUtil::queryComponents("pixquapro://open?assetId=X%2FY&b=1#fragment");
    EXPECT_EQ(Value(components),
              Value::dictionary({{"assetId", Value::array({"X/Y"})}, {"b", Value::array({"1"})}}));
    EXPECT_TRUE(URLUtil::queryComponents("pixquapro://camera").empty());
}

TEST(QueryComponents, EncodingUsesPlusForBlanksAndEscapesDelimiters) {
    EXPECT_EQ(StringUtil::stringByEncodingURLFormat("two words"), "two+words");
    // A literal plus has to become %2B, since a bare plus decodes to a blank.
    EXPECT_EQ(StringUtil::stringByEncodingURLFormat("a+b&c=d#e"), "a%2Bb%26c%3Dd%23e");
    EXPECT_EQ(StringUtil::stringByEncodingURLFormat("é/?:@"), "%C3%A9/?:@");
    EXPECT_EQ(StringUtil::stringByDecodingURLFormat("a%2Bb+c"), "a+b c");
    // A percent sign without two hex digits fails the whole decoding instead of returning part of
    // the text.
    EXPECT_EQ(StringUtil::stringByDecodingURLFormat("100%"), std::nullopt);
}

TEST(QueryComponents, StringFromQueryComponents) {
    base::Dictionary components{{"two words", Value::array({"x", "y z"})}};
    EXPECT_EQ(DictionaryUtil::stringFromQueryComponents(components), "two+words=x&two+words=y+z");

    // Values outside an array give one pair each. Parsing that text would return arrays of
    // strings, so this form does not round trip.
    base::Dictionary mixed{{"a", Value(1)}, {"b", Value(0.5)}, {"c", "plain"}};
    EXPECT_EQ(DictionaryUtil::stringFromQueryComponents(mixed), "a=1&b=0.5&c=plain");
    EXPECT_EQ(DictionaryUtil::stringFromQueryComponents({}), "");
}

TEST(QueryComponents, BuildingAndParsingRoundTrip) {
    // Every value is an array of strings, the shape the parser produces; otherwise the comparison
    // could not hold.
    base::Dictionary components{{"key with = and &", Value::array({"1+1=2", "50% & more", "#tag"})},
                                {"é", Value::array({"ü"})}};
    std::string query = DictionaryUtil::stringFromQueryComponents(components);
    EXPECT_EQ(Value(StringUtil::dictionaryFromQueryComponents(query)), Value(components)) << query;
}

// Each comma starts another entry, so "7," gives 7 and 0, and empty text gives a single 0. A
// leading number is read up to the first character that does not fit: "12abc" gives 12 and "0x10"
// gives 0.
TEST(CollectionUtilities, NumbersFromString) {
    struct Case {
        const char* text;
        std::vector<float> expected;
    } cases[] = {
        {"0.5, 1,x", {0.5f, 1.0f, 0.0f}},
        {"-2.25,+3,1e2", {-2.25f, 3.0f, 100.0f}},
        {"", {0.0f}},
        {"7,", {7.0f, 0.0f}},
        {"  12abc,nan,inf,0x10", {12.0f, 0.0f, 0.0f, 0.0f}},
        {"0.1", {0.1f}},
    };
    for (const auto& c : cases) {
        base::Array numbers = ArrayUtil::arrayOfNumbersFromString(c.text);
        // Stops here on a mismatch, because the loop indexes the expected values by the actual
        // count.
        ASSERT_EQ(numbers.size(), c.expected.size()) << c.text;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_TRUE(numbers[i].isFloat()) << c.text;
            EXPECT_EQ(numbers[i].toFloat(), c.expected[i]) << c.text << " #" << i;
        }
    }
}

TEST(CollectionUtilities, DeepCopiesAreIndependent) {
    base::Array original{Value::array({1, 2}), Value::dictionary({{"k", Value::array({"v"})}})};
    // The writes that follow go into nested containers, so a copy sharing them with the original
    // would change it too.
    base::Array copy = ArrayUtil::mutableCopyDeep(original);
    (*copy[0].arrayValue())[0] = 9;
    copy[1]["k"] = "changed";
    EXPECT_EQ(Value(original),
              Value(base::Array{Value::array({1, 2}), Value::dictionary({{"k", Value::array({"v"})}})}));
    EXPECT_EQ(Value(ArrayUtil::copyDeep(original)), Value(original));
}

TEST(CollectionUtilities, CreateUUIDGivesRandomVersion4Identifiers) {
    // The fixed 4 is the version digit, and 8, 9, A or B carries the variant bits.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string uuid = StringUtil::createUUID();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so 64 entries mean that no identifier was repeated.
    EXPECT_EQ(seen.size(), 64u);
}
