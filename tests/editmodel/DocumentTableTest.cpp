// The edit document's table: filters, parameters, kinds, bounds and defaults, in document order.
#include "editmodel/core/FilterConfigurationSet.h"

#include <gtest/gtest.h>

#include <numbers>
#include <sstream>

namespace {

// Compares a freshly constructed FilterConfigurationSet with a table written out as text. Each row
// names a parameter by its dotted path; kindOf turns a stored value's type into the table's
// wording, and number and components parse the row's text, so that expectValue can check kind and
// content together. The large test first walks the document with collectPaths to compare the whole
// list of paths, then looks up every row by its path. The other tests cover the filter list, the
// default frame dictionary, and which objects are shared or separate within and between documents.
struct Row {
    // Full path starting with the filter's name, spelled as collectPaths builds it, because the
    // two lists are compared as strings.
    const char* path;
    // One of three forms: a kind exactly as kindOf returns it, "group of N", or "X (default Y)"
    // where the bounds are stored as X and the default as Y.
    const char* type;
    // Empty for groups, whose branch in the table test does not read the bounds.
    const char* minimum;
    const char* maximum;
    // For a group the text must end in a space and the index, since the test reads what follows
    // the last space.
    const char* defaultValue;
};

// Rows as the document's table gives them ("pi" for π).
const Row kRows[] = {
    {"Tune.Lighting", "group of 4", "", "", "default sub-parameter index 0"},
    {"Tune.Lighting.Shadows", "single", "0", "1", "0"},
    {"Tune.Lighting.Highlights", "single", "0", "1", "1"},
    {"Tune.Lighting.Brilvane", "group of 5", "", "", "default sub-parameter index 2"},
    {"Tune.Lighting.Brilvane.Band0", "single", "-1", "1", "0"},
    {"Tune.Lighting.Brilvane.Band1", "single", "-1", "1", "0"},
    {"Tune.Lighting.Brilvane.Band2", "single", "-1", "1", "0"},
    {"Tune.Lighting.Brilvane.Band3", "single", "-1", "1", "0"},
    {"Tune.Lighting.Brilvane.Band4", "single", "-1", "1", "0"},
    {"Tune.Lighting.Dehaze", "single", "0", "1", "0"},
    {"Tune.Exposure", "single", "-2", "2", "0"},
    {"Tune.Balance", "group of 5", "", "", "default sub-parameter index 2"},
    {"Tune.Balance.Blacks", "single", "-1", "1", "0"},
    {"Tune.Balance.Darks", "single", "-1", "1", "0"},
    {"Tune.Balance.Contrast", "single", "-1", "1", "0"},
    {"Tune.Balance.Lights", "single", "-1", "1", "0"},
    {"Tune.Balance.Whites", "single", "-1", "1", "0"},
    {"Tune.FillLight", "single", "0", "1", "0"},
    {"Tune.HighlightEnhancement", "single", "0", "1", "1"},
    {"Tune.WhiteBalance", "group of 4", "", "", "default sub-parameter index 0"},
    {"Tune.WhiteBalance.Temperature", "single", "-1", "1", "0"},
    {"Tune.WhiteBalance.Tint", "single", "-1", "1", "0"},
    {"Tune.WhiteBalance.AbsoluteTemperature", "single", "2000", "20000", "4990"},
    {"Tune.WhiteBalance.AbsoluteTint", "single", "-150", "150", "0"},
    {"Tune.Vibrance", "single", "0", "1", "0"},
    {"Tune.Saturation", "group of 9", "", "", "default sub-parameter index 0"},
    {"Tune.Saturation.Master", "single", "-1", "1", "0"},
    {"Tune.Saturation.Red", "single", "-1", "1", "0"},
    {"Tune.Saturation.Orange", "single", "-1", "1", "0"},
    {"Tune.Saturation.Yellow", "single", "-1", "1", "0"},
    {"Tune.Saturation.Green", "single", "-1", "1", "0"},
    {"Tune.Saturation.Cyan", "single", "-1", "1", "0"},
    {"Tune.Saturation.Blue", "single", "-1", "1", "0"},
    {"Tune.Saturation.Violet", "single", "-1", "1", "0"},
    {"Tune.Saturation.Magenta", "single", "-1", "1", "0"},
    {"Tune.Hue", "group of 9", "", "", "default sub-parameter index 0"},
    {"Tune.Hue.Master", "single", "-1", "1", "0"},
    {"Tune.Hue.Red", "single", "-1", "1", "0"},
    {"Tune.Hue.Orange", "single", "-1", "1", "0"},
    {"Tune.Hue.Yellow", "single", "-1", "1", "0"},
    {"Tune.Hue.Green", "single", "-1", "1", "0"},
    {"Tune.Hue.Cyan", "single", "-1", "1", "0"},
    {"Tune.Hue.Blue", "single", "-1", "1", "0"},
    {"Tune.Hue.Violet", "single", "-1", "1", "0"},
    {"Tune.Hue.Magenta", "single", "-1", "1", "0"},
    {"Tune.Brightness", "group of 9", "", "", "default sub-parameter index 0"},
    {"Tune.Brightness.Master", "single", "-1", "1", "0"},
    {"Tune.Brightness.Red", "single", "-1", "1", "0"},
    {"Tune.Brightness.Orange", "single", "-1", "1", "0"},
    {"Tune.Brightness.Yellow", "single", "-1", "1", "0"},
    {"Tune.Brightness.Green", "single", "-1", "1", "0"},
    {"Tune.Brightness.Cyan", "single", "-1", "1", "0"},
    {"Tune.Brightness.Blue", "single", "-1", "1", "0"},
    {"Tune.Brightness.Violet", "single", "-1", "1", "0"},
    {"Tune.Brightness.Magenta", "single", "-1", "1", "0"},
    {"Tune.Monochrome", "group of 3", "", "", "default sub-parameter index 0"},
    {"Tune.Monochrome.Amount", "single", "0", "1", "0"},
    {"Tune.Monochrome.Hue", "single", "0", "1", "0"},
    {"Tune.Monochrome.Saturation", "single", "0", "1", "0.5"},
    {"Tune.SepiaTone", "single", "0", "1", "0"},
    {"Tune.CrossProcess", "single", "0", "1", "0"},
    {"Tune.SplitToning", "group of 5", "", "", "default sub-parameter index 0"},
    {"Tune.SplitToning.ShadowHue", "single", "0", "1", "0.5"},
    {"Tune.SplitToning.ShadowSat", "single", "0", "1", "0"},
    {"Tune.SplitToning.HiliteHue", "single", "0", "1", "0.5"},
    {"Tune.SplitToning.HiliteSat", "single", "0", "1", "0"},
    {"Tune.SplitToning.Balance", "single", "0", "1", "0.5"},
    {"Detail.Sharpness", "single", "0", "1", "0"},
    {"Detail.Denoise", "single", "0", "1", "0"},
    {"Detail.DenoiseColor", "single", "0", "1", "0"},
    {"Detail.Blur", "single", "0", "1", "0"},
    {"Detail.Skin", "group of 2", "", "", "default sub-parameter index 0"},
    {"Detail.Skin.Smoothing", "single", "0", "1", "0"},
    {"Detail.Skin.Brightening", "single", "0", "1", "0"},
    {"Detail.Presence", "group of 4", "", "", "default sub-parameter index 0"},
    {"Detail.Presence.Orton", "single", "0", "1", "0"},
    {"Detail.Presence.SoftLight", "single", "0", "1", "0"},
    {"Detail.Presence.Clarity", "single", "-1", "1", "0"},
    {"Detail.Presence.TonalWidth", "single", "0", "1", "0.25"},
    {"Vignette.Amount", "single", "-1", "1", "0"},
    {"Vignette.Radius", "single", "0", "1", "0.5"},
    {"Vignette.Position", "vector", "(0, 0)", "(1, 1)", "(0.5, 0.5)"},
    {"Focus.Mode", "integer", "0", "4", "0"},
    {"Focus.Amount", "single", "0", "1", "1"},
    {"Focus.Position", "vector", "(0, 0)", "(1, 1)", "(0.5, 0.5)"},
    {"Focus.Radius", "single", "0", "1", "0.5"},
    {"Focus.RadiusX", "single", "0", "1", "0.3"},
    {"Focus.RadiusY", "single", "0", "1", "0.5"},
    {"Focus.Feathering", "single", "0", "1", "0.5"},
    {"Focus.Angle", "single", "-0.9", "0.9", "0"},
    {"Focus.MaskImage", "image", "empty image", "empty image", "empty image"},
    {"Geometry.Straighten", "double (default single)", "-0.15", "0.15", "0"},
    {"Geometry.Rotate", "double (default single)", "-pi", "pi", "0"},
    {"Geometry.CropRectangle", "vector", "(0, 0, 1, 1)", "(0, 0, 1, 1)", "(0, 0, 1, 1)"},
    {"Geometry.Mirror", "boolean", "false", "true", "false"},
    {"Geometry.ConstrainedCropRatio", "vector", "(0, 0)", "(0, 0)", "(0, 0)"},
    {"ColorCube.LUTImage", "string", "empty string", "empty string", "empty string"},
    {"ColorCube.Amount", "single", "0", "1", "1"},
    {"ColorCube.BlendMode", "string", "empty string", "empty string", "empty string"},
    {"ColorCube.BlendReverse", "boolean", "false", "true", "false"},
    {"ColorCube.SoftFocusAmount", "single", "0", "1", "0"},
    {"ColorCube.LUTImage2", "string", "empty string", "empty string", "empty string"},
    {"Texturize.Texture", "string", "empty string", "empty string", "empty string"},
    {"Texturize.Amount", "single", "0", "1", "1"},
    {"Texturize.Scale", "single", "0.01", "1", "1"},
    {"Texturize.WrapMode", "string", "empty string", "empty string", "\"ZOVBlendFilterWrapModeTile\""},
    {"Texturize.ResizeMode", "string", "empty string", "empty string",
     "\"ZOVBlendFilterResizeModeScaleAspectFit\""},
    {"Texturize.BlendMode", "string", "empty string", "empty string", "\"CISourceOverCompositing\""},
    {"Texturize.Offset", "vector", "(0, 0)", "(1, 1)", "(0.5, 0.5)"},
    {"Texturize.Angle", "double (default single)", "-pi", "pi", "0"},
    {"Texturize.FlipHorz", "boolean", "false", "true", "false"},
    {"Texturize.FlipVert", "boolean", "false", "true", "false"},
    {"Texturize.CreateAlpha", "boolean", "false", "true", "false"},
    {"Texturize.ColorInvert", "boolean", "false", "true", "false"},
    {"Texturize.Colorize", "boolean", "false", "true", "false"},
    {"Texturize.HueShift", "single", "0", "1", "0"},
    {"Effect.Name", "string", "empty string", "empty string", "empty string"},
    {"Effect.Amount", "double", "0", "1", "1"},
    {"Effect.Amount2", "double", "0", "1", "0.5"},
    {"Effect.Location", "vector", "(0, 0)", "(1, 1)", "(0.5, 0.5)"},
    {"Effect.Scale", "double", "0", "1", "0.5"},
    {"Effect.ScaleX", "double", "0", "1", "0.5"},
    {"Effect.ScaleY", "double", "0", "1", "0.5"},
    {"Effect.Angle", "double", "-pi", "pi", "0"},
    {"Effect.Seed", "double", "0", "1", "0"},
    {"FilterSplashEffect.EffectId", "string", "empty string", "empty string", "empty string"},
    {"FilterSplashEffect.Amount", "double", "0", "1", "1"},
    {"Mask.Image", "image", "empty image", "empty image", "empty image"},
    {"Mask.Gradient", "group of 9", "", "", "default sub-parameter index 0"},
    {"Mask.Gradient.Type", "integer", "0", "4", "0"},
    {"Mask.Gradient.Amount", "single", "0", "1", "1"},
    {"Mask.Gradient.Invert", "integer (default boolean)", "0", "1", "false"},
    {"Mask.Gradient.Position", "vector", "(0, 0)", "(1, 1)", "(0.5, 0.5)"},
    {"Mask.Gradient.Radius", "single", "0", "1", "0.5"},
    {"Mask.Gradient.RadiusX", "single", "0", "1", "0.5"},
    {"Mask.Gradient.RadiusY", "single", "0", "1", "0.5"},
    {"Mask.Gradient.Feathering", "single", "0", "1", "0.5"},
    {"Mask.Gradient.Angle", "double (default single)", "-pi", "pi", "0"},
    {"Stickers.StickerDefinitions", "array", "empty array", "empty array", "empty array"},
    {"Frame.FrameDefinition", "dictionary", "empty-frame property list", "empty-frame property list",
     "empty-frame property list"},
    {"Frame.MaskImage", "image", "empty image", "empty image", "empty image"},
    {"Text.TextDefinitions", "array", "empty array", "empty array", "empty array"},
};

// The returned words must match the kinds in kRows letter for letter, because expectValue compares
// them as strings; a Float is therefore called "single".
std::string kindOf(const ParameterValue& value) {
    if (value.isVector()) return "vector";
    if (value.isImage()) return "image";
    // Has to come before the switch, which dereferences plain().
    if (!value.plain()) return "absent";
    switch (value.plain()->type()) {
        case base::Value::Type::Float:
            return "single";
        case base::Value::Type::Double:
            return "double";
        case base::Value::Type::Integer:
            return "integer";
        case base::Value::Type::Bool:
            return "boolean";
        case base::Value::Type::String:
            return "string";
        case base::Value::Type::Array:
            return "array";
        case base::Value::Type::Dictionary:
            return "dictionary";
        // No row uses "other", so a stored type outside the cases above fails the comparison of
        // kinds instead of passing unnoticed.
        default:
            return "other";
    }
}

// Takes the text by value because the sign is cut off it. "-pi" becomes sign -1 and "pi", giving
// minus π; "-0.15" becomes -1 * 0.15. Text that is neither "pi" nor a number makes std::stod
// throw, which fails the running test.
double number(std::string text) {
    double sign = 1;
    // The sign goes first so that one comparison with "pi" serves both bounds of an angle.
    if (!text.empty() && text[0] == '-') {
        sign = -1;
        text = text.substr(1);
    }
    if (text == "pi") return sign * std::numbers::pi;
    return sign * std::stod(text);
}

// Parses "(0.5, 0.5)" into two doubles. The text must carry both brackets, as the first and last
// characters are dropped without being looked at.
std::vector<double> components(const std::string& text) {
    std::vector<double> values;
    // "(0, 0, 1, 1)" leaves "0, 0, 1, 1". The pieces after the first keep a leading space, which
    // std::stod skips.
    std::stringstream stream(text.substr(1, text.size() - 2));
    std::string item;
    while (std::getline(stream, item, ',')) values.push_back(std::stod(item));
    return values;
}

// Checks one value against the table's text for a value of that kind.
void expectValue(const ParameterValue& value, const std::string& kind, const std::string& text,
                 const std::string& where) {
    // A failure then shows which of the three values was at fault, for example "minimum = -pi",
    // beneath the row's path traced by the caller.
    SCOPED_TRACE(where + " = " + text);
    // Must be fatal: the branches below dereference plain(), vectorValue() or image() on the
    // strength of this match. It returns from this function alone, so the caller goes on to the
    // next value.
    ASSERT_EQ(kindOf(value), kind);
    if (kind == "single") {
        // The text is narrowed to float before comparing. 0.3 has no exact binary form, so its
        // float and double differ and an exact comparison across the two types would fail.
        EXPECT_EQ(value.plain()->toFloat(), float(number(text)));
    } else if (kind == "double") {
        // No tolerance: the stored double must be the one the text parses to, and for "pi" exactly
        // std::numbers::pi.
        EXPECT_EQ(value.plain()->toDouble(), number(text));
    } else if (kind == "integer") {
        EXPECT_EQ(value.plain()->toInt(), std::int64_t(number(text)));
    } else if (kind == "boolean") {
        // Any text other than "true" counts as false, so a misspelt row would be read as false.
        EXPECT_EQ(value.plain()->toBool(), text == "true");
    } else if (kind == "vector") {
        // Comparing whole vectors checks the number of components too: a crop rectangle needs
        // four, a position two.
        EXPECT_EQ(value.vectorValue()->components, components(text));
    } else if (kind == "string") {
        // The words "empty string" stand for an empty value. Other string rows carry their own
        // quotation marks, which are cut off here: "\"CISourceOverCompositing\"" is compared
        // without them.
        EXPECT_EQ(*value.plain()->string(), text == "empty string" ? "" : text.substr(1, text.size() - 2));
    } else if (kind == "image") {
        // The row's text is not read in this branch; an image has to be empty whatever the row
        // says. The array branch works the same way.
        EXPECT_TRUE(value.image()->isEmpty());
    } else if (kind == "array") {
        EXPECT_EQ(value.plain()->size(), 0u);
    } else if (kind == "dictionary") {
        // Compared as a whole with defaultFrameDefinition(), whose entries are checked one by one
        // in the frame definition test below.
        EXPECT_EQ(*value.plain(), base::Value(FilterConfigurationSet::defaultFrameDefinition()));
    }
}

// Every parameter path of the document, walking filters, parameters and groups in order.
void collectPaths(const ParameterConfigurationPtr& parameter, const std::string& prefix,
                  std::vector<std::string>& paths) {
    std::string path = prefix + "." + parameter->name();
    // Added before the recursion, so that a group stands ahead of its members as in kRows:
    // Tune.Lighting, then Tune.Lighting.Shadows.
    paths.push_back(path);
    // The path just built becomes the prefix for the members, so groups may nest to any depth;
    // Tune.Lighting.Brilvane.Band0 comes from three nested calls.
    for (const auto& subparameter : parameter->subparameters()) collectPaths(subparameter, path, paths);
}

}  // namespace

// The counts take a filter's direct parameters, with a group counted once. Mask therefore has 2,
// Image and Gradient, although it fills eleven rows of the table.
TEST(DocumentTable, FiltersInDocumentOrderWithTheirParameterCounts) {
    FilterConfigurationSet document;
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"Tune", 14},      {"Detail", 6},   {"Vignette", 3},
        {"Focus", 9},      {"Geometry", 5}, {"ColorCube", 6},
        {"Texturize", 14}, {"Effect", 9},   {"FilterSplashEffect", 2},
        {"Mask", 2},       {"Stickers", 1}, {"Frame", 2},
        {"Text", 1}};
    // Fatal because the loop indexes filterNames() by the positions of the expected list.
    ASSERT_EQ(document.filterCount(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(document.filterNames()[index], expected[index].first);
        auto filter = document.filterConfigurationNamed(expected[index].first);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->parameterCount(), expected[index].second) << expected[index].first;
    }
    // The shortcut accessors are checked by name only, each against the filter or parameter it
    // should lead to.
    EXPECT_EQ(document.tuneFilterConfiguration()->name(), "Tune");
    EXPECT_EQ(document.textFilterConfiguration()->name(), "Text");
    EXPECT_EQ(document.whiteBalanceParameterConfiguration()->name(), "WhiteBalance");
}

// Works in both directions. Walking the document finds parameters the table lacks, and looking up
// each row finds those the document lacks or holds with other values.
TEST(DocumentTable, EveryParameterHasTheKindBoundsAndDefaultOfTheTable) {
    FilterConfigurationSet document;
    std::vector<std::string> paths;
    for (const auto& filterName : document.filterNames()) {
        auto filter = document.filterConfigurationNamed(filterName);
        // parameterNames() gives the direct parameters; collectPaths adds what lies inside groups.
        for (const auto& name : filter->parameterNames())
            collectPaths(filter->parameterConfigurationNamed(name), filterName, paths);
    }
    std::vector<std::string> tablePaths;
    for (const Row& row : kRows) tablePaths.push_back(row.path);
    // Not fatal, so the checks of single rows below still run and can show more about a
    // difference.
    EXPECT_EQ(paths, tablePaths);  // same parameters, same order

    std::size_t valueParameters = 0, groups = 0;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.path);
        // The lookup takes the full dotted path, including paths inside nested groups, so this
        // also tests that resolution and not just the stored values.
        auto parameter = document.parameterConfigurationNamed(row.path);
        ASSERT_TRUE(parameter);
        std::string type = row.type;
        // Asking rfind for a match no later than position 0 makes this a test for a prefix.
        if (type.rfind("group of ", 0) == 0) {
            ++groups;
            ASSERT_TRUE(parameter->isGroup());
            // The prefix is 9 characters long, so "group of 4" leaves "4". Direct members are
            // counted: Lighting has Shadows, Highlights, Brilvane and Dehaze, while the five bands
            // belong to Brilvane.
            EXPECT_EQ(parameter->subparameters().size(), std::stoul(type.substr(9)));
            // Takes the digits after the last space: "default sub-parameter index 2" gives 2.
            EXPECT_EQ(
                parameter->defaultSubparameterIndex(),
                std::stol(
                    std::string(row.defaultValue).substr(std::string(row.defaultValue).rfind(" ") + 1)));
            // A group holds no value of its own, so the checks of bounds and default are skipped
            // for it.
            EXPECT_TRUE(parameter->value().isAbsent());
            continue;
        }
        ++valueParameters;
        ASSERT_FALSE(parameter->isGroup());
        std::string boundsKind = type, defaultKind = type;
        // The marker " (default " is 10 characters long. In "double (default single)" it opens at
        // 6, so the bounds are "double"; the default starts at 16 and takes 23 - 6 - 11 = 6
        // characters, "single", without the closing bracket.
        if (auto open = type.find(" (default "); open != std::string::npos) {
            boundsKind = type.substr(0, open);
            defaultKind = type.substr(open + 10, type.size() - open - 11);
        }
        expectValue(parameter->minValue(), boundsKind, row.minimum, "minimum");
        expectValue(parameter->maxValue(), boundsKind, row.maximum, "maximum");
        expectValue(parameter->defaultValue(), defaultKind, row.defaultValue, "default");
        // Nothing has been set in this document, so the current value must still equal the
        // default.
        EXPECT_TRUE(parameter->value().isEqualToValue(parameter->defaultValue()));
        EXPECT_TRUE(parameter->isDefault());
    }
    // Fixed totals, 142 rows together, catch a parameter dropped from both the table and the
    // document, which the comparison of paths would accept.
    EXPECT_EQ(valueParameters, 130u);
    EXPECT_EQ(groups, 12u);
}

TEST(DocumentTable, FrameDefinitionIsTheEmptyFramePropertyList) {
    base::Dictionary frame = FilterConfigurationSet::defaultFrameDefinition();
    // The seven entries are all checked below, so a key added to the definition fails here until
    // it is given its own check.
    ASSERT_EQ(frame.size(), 7u);
    EXPECT_EQ(frame["FrameTemplateName"], base::Value(""));
    for (const char* key : {"FrameShadowOffsetX", "FrameShadowOffsetY", "FrameShadowBlur"}) {
        EXPECT_TRUE(frame[key].isDouble()) << key;
        // The stored double is the float 0.01f widened, slightly off 0.01, so comparing with the
        // literal 0.01 would fail.
        EXPECT_EQ(frame[key].toDouble(), double(0.01f)) << key;
    }
    EXPECT_EQ(frame["MatColor"], base::Value("White"));
    EXPECT_TRUE(frame["MatThickness"].isDouble());
    // 0.5 is exact in both float and double, so no cast is needed here.
    EXPECT_EQ(frame["MatThickness"].toDouble(), 0.5);
    EXPECT_TRUE(frame["InsetPhoto"].isBool());
    EXPECT_TRUE(frame["InsetPhoto"].toBool());
}

// Comparing image() results compares pointers, so these checks are about identity and not about
// equal content.
TEST(DocumentTable, ImageParametersShareTheDocumentsEmptyImageAndGroupsOwnTheirParameters) {
    FilterConfigurationSet document, other;
    auto focusMask = document.parameterConfigurationNamed("Focus.MaskImage");
    auto mask = document.parameterConfigurationNamed("Mask.Image");
    auto frameMask = document.parameterConfigurationNamed("Frame.MaskImage");
    EXPECT_EQ(focusMask->defaultValue().image(), mask->defaultValue().image());
    EXPECT_EQ(mask->defaultValue().image(), frameMask->defaultValue().image());
    EXPECT_EQ(mask->minValue().image(), mask->defaultValue().image());
    // Sharing stops at the document: a second set has its own empty image.
    EXPECT_NE(mask->defaultValue().image(),
              other.parameterConfigurationNamed("Mask.Image")->defaultValue().image());

    // Both are named "Red", yet each group must hold its own object, or one slider would move the
    // other.
    EXPECT_NE(document.parameterConfigurationNamed("Tune.Hue.Red"),
              document.parameterConfigurationNamed("Tune.Saturation.Red"));
    // Changes one parameter and then looks for traces of it in the same-named parameter of another
    // group and in the other document.
    document.parameterConfigurationNamed("Tune.Hue.Red")->setValue(base::Value(0.5f));
    EXPECT_TRUE(document.parameterConfigurationNamed("Tune.Saturation.Red")->isDefault());
    EXPECT_TRUE(other.parameterConfigurationNamed("Tune.Hue.Red")->isDefault());

    // Beyond the declared bound: stored as it is.
    auto rotate = document.parameterConfigurationNamed("Geometry.Rotate");
    // 3π/2 is about 4.71, above the declared maximum of π, about 3.14. The exact comparison also
    // shows that the double is not narrowed to a float, although this parameter's default is a
    // single.
    rotate->setValue(base::Value(3 * std::numbers::pi / 2));
    EXPECT_EQ(rotate->value().doubleValue(), 3 * std::numbers::pi / 2);
}
