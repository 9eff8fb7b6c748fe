// Parameters and filters: equality and defaults, settings out and in, kinds checked on the way in, copies.
#include "LogCapture.h"
#include "editmodel/core/FilterConfiguration.h"
#include "editmodel/core/ParameterConfiguration.h"

#include <gtest/gtest.h>

namespace {

// The range is fixed at 0 to 1 and only the default varies. The tests also pass strings, arrays
// and 4990 as defaults, so construction must neither clamp the default nor require it to be a
// number.
ParameterConfigurationPtr number(const char* name, base::Value defaultValue) {
    return ParameterConfiguration::parameterConfigurationWithName(name, base::Value(0), base::Value(1),
                                                                  defaultValue);
}

// Five bands that start at 0, with 2 as the default index. The index checks (-1 and 5 out of
// range, 4 the last) and the expected size of 5 depend on this count.
ParameterConfigurationPtr fiveBandGroup() {
    std::vector<ParameterConfigurationPtr> bands;
    for (const char* name : {"Band0", "Band1", "Band2", "Band3", "Band4"})
        bands.push_back(number(name, 0.0f));
    return ParameterConfiguration::parameterConfigurationWithName("Brilvane", bands, 2);
}

}  // namespace

TEST(ParameterModel, NumbersCompareByValueWhateverTheirKind) {
    struct Case {
        base::Value defaultValue, value;
        bool isDefault;
    };
    // Numbers match when their values are equal after conversion. 0 and 0.0 convert exactly, but
    // 0.3f widens to about 0.30000001, which is not the double 0.3, so that row expects false.
    const Case cases[] = {
        {base::Value(0), base::Value(false), true},
        {base::Value(0), base::Value(0.0), true},
        {base::Value(0.0f), base::Value(0), true},
        {base::Value(0.3f), base::Value(0.3f), true},
        {base::Value(0.3f), base::Value(0.3), false},
        {base::Value(1), base::Value(true), true},
        {base::Value("a"), base::Value("a"), true},
        {base::Value("a"), base::Value("b"), false},
        {base::Value(base::Array{}), base::Value(base::Array{}), true},
    };
    for (const Case& c : cases) {
        auto parameter = number("P", c.defaultValue);
        // A new parameter starts at its default, before any value is set.
        EXPECT_TRUE(parameter->isDefault());
        parameter->setValue(c.value);
        EXPECT_EQ(parameter->isDefault(), c.isDefault)
            << c.defaultValue.description() << " vs " << c.value.description();
        // Being set depends on the value, not on setValue having been called: storing 0.0 over a
        // default of 0 still counts as unset.
        EXPECT_EQ(parameter->isSet(), !c.isDefault);
    }
}

TEST(ParameterModel, ImagesAreDefaultOnlyAsTheDefaultObject) {
    ParameterValue empty(ParameterImage::emptyImage());
    auto parameter = ParameterConfiguration::parameterConfigurationWithName("Mask", empty, empty, empty);
    EXPECT_TRUE(parameter->isDefault());
    // This second emptyImage() call has to yield a different object from the one held as default.
    // Images compare by identity, so equally empty content is not enough.
    parameter->setValue(ParameterImage::emptyImage());
    EXPECT_FALSE(parameter->isDefault());
    // Empty data stands for the parameter's own empty image.
    EXPECT_TRUE(parameter->setFromPropertyValue(base::Value(base::Data{})));
    EXPECT_TRUE(parameter->isDefault());
    EXPECT_EQ(parameter->propertyValue(), base::Value(base::Data{}));
}

TEST(ParameterModel, ImageParametersRoundTripThroughPNG) {
    ParameterValue empty(ParameterImage::emptyImage());
    auto parameter = ParameterConfiguration::parameterConfigurationWithName("Mask", empty, empty, empty);
    // Two pixels of four bytes each. The 128 in the last byte makes the exact comparison below
    // fail if partial alpha is lost on the way through PNG.
    std::vector<std::uint8_t> pixels{255, 0, 0, 255, 0, 255, 0, 128};
    parameter->setValue(ParameterImagePtr(std::make_shared<BitmapParameterImage>(2, 1, pixels)));
    base::Value png = parameter->propertyValue();
    ASSERT_TRUE(png.isData());
    // A PNG signature alone takes 8 bytes, so a larger size shows that something follows it.
    ASSERT_GT(png.size(), 8u);

    auto other = ParameterConfiguration::parameterConfigurationWithName("Mask", empty, empty, empty);
    EXPECT_TRUE(other->setFromPropertyValue(png));
    // The cast gives null if decoding produced another image type, so the assertion must come
    // before the pointer is used.
    auto bitmap = std::dynamic_pointer_cast<const BitmapParameterImage>(other->value().image());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 2);
    EXPECT_EQ(bitmap->pixels(), pixels);

    // Bytes that are no image give an empty image, not the default one.
    EXPECT_TRUE(other->setFromPropertyValue(base::Value(base::Data{1, 2, 3, 4})));
    EXPECT_TRUE(other->value().image()->isEmpty());
    EXPECT_FALSE(other->isDefault());
}

TEST(ParameterModel, VectorsTravelAsBracketedStrings) {
    LogCapture log;
    auto parameter = ParameterConfiguration::parameterConfigurationWithName(
        "Position", ParameterValue::vector({0, 0}), ParameterValue::vector({1, 1}),
        ParameterValue::vector({0.5, 0.5}));
    // With nothing set yet, the written value is the default. The components here are exact in
    // binary, which lets the later checks compare doubles for equality.
    EXPECT_EQ(parameter->propertyValue(), base::Value("[0.5 0.5]"));
    EXPECT_TRUE(parameter->setFromPropertyValue(base::Value("[0.25 0.75]")));
    EXPECT_EQ(parameter->value().vectorValue()->components, (std::vector<double>{0.25, 0.75}));
    EXPECT_TRUE(log.take().empty());

    // A number, a malformed string or a vector of another size is logged and not stored.
    for (const base::Value& wrong : {base::Value(3), base::Value("[0.1 zebra]"), base::Value("[1 2 3]")}) {
        EXPECT_FALSE(parameter->setFromPropertyValue(wrong));
        // Each pass expects exactly one message, which works only because take() also empties the
        // log.
        EXPECT_EQ(log.take(), std::vector<std::string>{"Invalid property type: " + wrong.description()});
        EXPECT_EQ(parameter->value().vectorValue()->components, (std::vector<double>{0.25, 0.75}));
    }
}

TEST(ParameterModel, ValuesOfAnotherKindAreLoggedAndNeverStored) {
    LogCapture log;
    struct Case {
        base::Value defaultValue, incoming;
    };
    // Each pair crosses kinds that must not convert: the text "0.5" is not parsed into a number,
    // and arrays and dictionaries do not stand in for each other.
    const Case cases[] = {
        {base::Value(0.5f), base::Value("0.5")},
        {base::Value(0.5f), base::Value(base::Data{0x62, 0x70, 0x6c, 0x69, 0x73, 0x74})},  // no unarchiving
        {base::Value("name"), base::Value(1)},
        {base::Value(base::Array{}), base::Value(base::Dictionary{})},
        {base::Value(base::Dictionary{}), base::Value(base::Array{})},
        {base::Value(false), base::Value(base::Date{})},
    };
    for (const Case& c : cases) {
        auto parameter = number("P", c.defaultValue);
        parameter->applySetting(c.incoming);
        EXPECT_TRUE(parameter->isDefault()) << c.incoming.description();
        EXPECT_EQ(log.take().size(), 1u) << c.incoming.description();
    }
    auto parameter = number("P", 0.5f);
    parameter->applySetting(base::Value(true));  // numbers of any kind are numbers
    // Since numbers compare by value, this holds whether true is kept as a boolean or stored as 1.
    EXPECT_EQ(*parameter->value().plain(), base::Value(1));
}

TEST(ParameterModel, GroupsDefaultsIndexesAndFilteredSettings) {
    auto empty = ParameterConfiguration::parameterConfigurationWithName(
        "Empty", std::vector<ParameterConfigurationPtr>{}, 0);
    // With no subparameters, nothing can differ from its default.
    EXPECT_TRUE(empty->isDefault());

    auto group = fiveBandGroup();
    // An index outside 0 to 4 gives a null pointer, and so does any index on a parameter that is
    // not a group, as checked below.
    EXPECT_FALSE(group->subparameterAtIndex(-1));
    EXPECT_FALSE(group->subparameterAtIndex(5));
    EXPECT_EQ(group->subparameterAtIndex(4)->name(), "Band4");
    EXPECT_FALSE(number("Value", 0)->subparameterAtIndex(0));
    EXPECT_EQ(group->defaultSubparameterIndex(), 2);

    group->subparameterWithName("Band3")->setValue(base::Value(0.2f));
    EXPECT_FALSE(group->isDefault());
    // Passing true keeps just the subparameters that differ from their defaults, here Band3;
    // passing false writes all five.
    EXPECT_EQ(group->parameterSettingFilteredNonDefaults(true),
              base::Value(base::Dictionary{{"Band3", base::Value(0.2f)}}));
    EXPECT_EQ(group->parameterSettingFilteredNonDefaults(false).size(), 5u);
    group->resetToDefaults();
    EXPECT_TRUE(group->isDefault());
}

TEST(ParameterModel, ApplyingToAGroupSetsNamedSubparametersAndLogsUnknownOnes) {
    LogCapture log;
    auto group = fiveBandGroup();
    // A value other than the default lets the later check tell an untouched band from one reset to
    // 0.
    group->subparameterWithName("Band0")->setValue(base::Value(0.7f));
    group->applySetting(
        base::Value(base::Dictionary{{"Band1", base::Value(0.4f)}, {"Band9", base::Value(1.0f)}}));
    // The unknown Band9 in the same dictionary does not stop Band1 from being applied.
    EXPECT_EQ(group->subparameterWithName("Band1")->value().floatValue(), 0.4f);
    EXPECT_EQ(group->subparameterWithName("Band0")->value().floatValue(), 0.7f);  // untouched
    EXPECT_EQ(log.take(), std::vector<std::string>{"Unknown subparameter 'Band9'"});

    group->applySetting(base::Value(0.5f));  // a group takes no plain value
    EXPECT_TRUE(group->value().isAbsent());
    EXPECT_EQ(log.take().size(), 1u);
}

TEST(ParameterModel, CopiesAreIndependentAndKeepAChangedDefault) {
    auto parameter = number("Temperature", 4990.0f);
    // The default is changed after construction so that a copy rebuilt from the original 4990
    // would fail: its value of 5600 would no longer be the default.
    parameter->setDefaultValue(base::Value(5600.0));
    parameter->setValue(base::Value(5600.0));
    auto copy = parameter->copy();
    EXPECT_TRUE(copy->isDefault());
    EXPECT_EQ(copy->defaultValue().doubleValue(), 5600.0);
    copy->setValue(base::Value(3000.0));
    EXPECT_EQ(parameter->value().doubleValue(), 5600.0);

    auto group = fiveBandGroup();
    auto groupCopy = group->copy();
    // Copying a group must copy its bands too. If they were shared, this change would also make
    // the original group non-default.
    groupCopy->subparameterWithName("Band2")->setValue(base::Value(0.9f));
    EXPECT_TRUE(group->isDefault());
    EXPECT_EQ(groupCopy->defaultSubparameterIndex(), 2);
}

TEST(FilterConfigurationModel, DuplicateNamesKeepTheLaterParameterAndListTheNameTwice) {
    auto first = number("Amount", 0.0f), second = number("Amount", 1.0f);
    FilterConfiguration filter("Test", {first, second});
    EXPECT_EQ(filter.parameterCount(), 1u);
    EXPECT_EQ(filter.parameterNames(), (std::vector<std::string>{"Amount", "Amount"}));
    // Pointers are compared here, so the filter must hold the very object passed in, not a copy.
    EXPECT_EQ(filter.parameterConfigurationNamed("Amount"), second);
    EXPECT_EQ(filter.indexOfParameterNamed("Missing"), FilterConfiguration::kNotFound);
    // The two listed names occupy indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(filter.parameterConfigurationAtIndex(2));
    filter.setParameterConfiguration(number("Radius", 0.5f));
    // Positions follow the name list, duplicates included: Amount, Amount, Radius puts Radius at
    // 2, although just one parameter was stored before it.
    EXPECT_EQ(filter.indexOfParameterNamed("Radius"), 2);
}
