// Edit-document operations: dotted paths and their log texts, settings out and in, copies, stickers.
#include "LogCapture.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Lines = std::vector<std::string>;

// Runs one lookup per table row and compares both the name found and the exact log lines. The same
// log serves all rows, so it has to be emptied by take() after each one, or one row's lines would
// count against the next.
TEST(DocumentPaths, LookUpsGiveTheirObjectsAndLogTheDocumentsTexts) {
    FilterConfigurationSet document;
    LogCapture log;
    struct Case {
        const char* path;
        // The two lookups differ in reach. The four-part path to Band0 is refused by
        // configurationNamed with an "Invalid configuration path" line, yet
        // parameterConfigurationNamed finds it. The bare "Tune" is the reverse: a good filter
        // path, but an invalid parameter path.
        bool viaParameterLookup;   // parameterConfigurationNamed, else configurationNamed
        const char* expectedName;  // nullptr: nothing found
        // Texts expected in order; an empty list means the lookup must stay silent.
        Lines lines;
    };
    // An unknown filter costs one line when the path is the filter alone ("Nope") and two when a
    // parameter follows ("Nope.Amount"), because the failed filter search and the failed parameter
    // search each log. Names are case-sensitive, so "tune.exposure" fails although "Tune.Exposure"
    // exists.
    const Case cases[] = {
        {"Tune", false, "Tune", {}},
        {"Tune.Lighting.Shadows", false, "Shadows", {}},
        {"Tune.Lighting.Brilvane.Band0",
         false,
         nullptr,
         {"Invalid configuration path Tune.Lighting.Brilvane.Band0"}},
        {"Tune.Lighting.Brilvane.Band0", true, "Band0", {}},
        {"Tune", true, nullptr, {"Invalid parameter path Tune"}},
        {"Nope", false, nullptr, {"Unknown filter path Nope"}},
        {"Nope.Amount", false, nullptr, {"Unknown filter path Nope", "Unknown parameter path Nope.Amount"}},
        {"Nope.Amount", true, nullptr, {"Unknown filter path Nope", "Unknown parameter path Nope.Amount"}},
        {"Tune.Missing", false, nullptr, {"Unknown parameter path Tune.Missing"}},
        {"Tune.Exposure.Extra", true, nullptr, {"Unknown parameter path Tune.Exposure.Extra"}},
        {"tune.exposure",
         true,
         nullptr,
         {"Unknown filter path tune", "Unknown parameter path tune.exposure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string name;
        if (c.viaParameterLookup) {
            if (auto parameter = document.parameterConfigurationNamed(c.path)) name = parameter->name();
        } else if (auto found = document.configurationNamed(c.path)) {
            // configurationNamed may give a filter or a parameter behind one pointer type, so the
            // casts find out which it is before the name is read.
            if (auto filter = std::dynamic_pointer_cast<FilterConfiguration>(found)) name = filter->name();
            if (auto parameter = std::dynamic_pointer_cast<ParameterConfiguration>(found))
                name = parameter->name();
        }
        // A lookup that finds nothing leaves name empty, which is why a null expectedName is
        // compared as an empty string.
        EXPECT_EQ(name, c.expectedName ? c.expectedName : "");
        EXPECT_EQ(log.take(), c.lines);
    }
    // An empty filter name is a quiet miss, unlike an unknown one such as "Nope", which logs.
    EXPECT_FALSE(document.filterConfigurationNamed(""));
    EXPECT_TRUE(log.take().empty());
}

// Pins the shape of a complete settings tree. Adding or removing a filter changes the count of 13,
// and adding or removing an entry directly under Tune changes the 14, so these numbers must move
// together with the document's definition.
TEST(DocumentSettings, ANewDocumentIsDefaultAndWritesEveryParameter) {
    FilterConfigurationSet document;
    EXPECT_TRUE(document.allPararametersAreDefaults());
    // The active settings hold just what differs from the defaults, so a new document gives none,
    // while filterSettings() below writes the default values too.
    EXPECT_TRUE(document.activeFilterSettings().empty());
    FilterSettings settings = document.filterSettings();
    EXPECT_EQ(settings.count(), 13u);
    base::Value all = settings.propertyList();
    EXPECT_EQ(all["Tune"].size(), 14u);
    EXPECT_EQ(all["Tune"]["WhiteBalance"]["AbsoluteTemperature"], base::Value(4990.0f));
    EXPECT_EQ(all["Tune"]["Lighting"]["Highlights"], base::Value(1.0f));
    EXPECT_EQ(all["Detail"]["Presence"]["TonalWidth"], base::Value(0.25f));
    EXPECT_TRUE(all["Focus"]["RadiusX"].isFloat());
    EXPECT_EQ(all["Focus"]["MaskImage"], base::Value(base::Data{}));
    EXPECT_EQ(all["Mask"]["Image"], base::Value(base::Data{}));
    // The crop vector is written as text in the property list, not as an array of numbers.
    EXPECT_EQ(all["Geometry"]["CropRectangle"], base::Value("[0 0 1 1]"));
    // Asking for a filter that doesn't exist leaves it out of the result without spoiling the
    // others.
    EXPECT_EQ(document.filterSettingsForFilters({"Effect", "Nope"}).propertyList(),
              base::Value(base::Dictionary{{"Effect", all["Effect"]}}));
}

TEST(DocumentSettings, OneBandChangeGoesOutAndComesBackIn) {
    FilterConfigurationSet document;
    document.parameterConfigurationNamed("Tune.Lighting.Brilvane.Band3")->setValue(base::Value(0.2f));
    // Each part of the dotted path becomes one level of dictionary, and neither Band3's neighbours
    // nor other filters appear, since they still have their defaults.
    base::Value expected = base::Value::dictionary(
        {{"Tune", base::Value::dictionary(
                      {{"Lighting",
                        base::Value::dictionary(
                            {{"Brilvane", base::Value::dictionary({{"Band3", base::Value(0.2f)}})}})}})}});
    EXPECT_EQ(document.activeFilterSettings().propertyList(), expected);
    EXPECT_FALSE(document.allPararametersAreDefaults());

    FilterConfigurationSet other;
    other.parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(1.0f));
    other.applySettings(document.activeFilterSettings());  // a merge: Exposure stays
    EXPECT_EQ(other.parameterConfigurationNamed("Tune.Lighting.Brilvane.Band3")->value().floatValue(), 0.2f);
    EXPECT_EQ(other.parameterConfigurationNamed("Tune.Exposure")->value().floatValue(), 1.0f);

    // Exposure was set to 1 above and isn't in the incoming settings. The two documents can only
    // compare equal here if the reset cleared it first, which is what sets this call apart from
    // applySettings.
    other.setFilterSettings(document.activeFilterSettings());  // reset, then apply
    EXPECT_EQ(other.activeFilterSettings(), document.activeFilterSettings());
}

// A bad entry costs only itself: Sharpness is applied although Grain beside it is unknown, and
// Vignette is applied although Effect before it has the wrong type.
TEST(DocumentSettings, UnknownNamesAndMalformedEntriesAreLoggedWhileTheRestApplies) {
    FilterConfigurationSet document;
    LogCapture log;
    base::Value settings = base::Value::dictionary({
        {"Blur", base::Value::dictionary({{"Amount", base::Value(1.0f)}})},
        {"Detail", base::Value::dictionary({{"Sharpness", base::Value(0.5f)}, {"Grain", base::Value(1.0f)}})},
        {"Effect", base::Value("not a dictionary")},
        {"Vignette", base::Value::dictionary({{"Amount", base::Value(0.25f)}})},
    });
    document.applySettings(settings);
    EXPECT_EQ(document.parameterConfigurationNamed("Detail.Sharpness")->value().floatValue(), 0.5f);
    EXPECT_EQ(document.parameterConfigurationNamed("Vignette.Amount")->value().floatValue(), 0.25f);
    // Blur gives two lines, one from the path lookup and one from the code applying the settings.
    // Grain and Effect give one each.
    EXPECT_EQ(log.take(),
              (Lines{"Unknown filter path Blur", "Unknown filter 'Blur'", "Unknown parameter 'Grain'",
                     "Invalid property type: \"not a dictionary\""}));

    document.applySettings(base::Value(base::Array{}));  // not even a dictionary
    EXPECT_EQ(log.take().size(), 1u);
}

// Writes the defaults to bytes and reads them back, checking that floats return as floats. If they
// came back as unequal doubles, a reopened document would look edited.
TEST(DocumentSettings, SinglePrecisionSurvivesABinaryPropertyListAndStaysDefault) {
    FilterConfigurationSet document;
    auto bytes = base::PropertyList::write(document.filterSettings().propertyList());
    ASSERT_TRUE(bytes) << bytes.error().localizedDescription;
    auto read = base::PropertyList::read(*bytes);
    ASSERT_TRUE(read);
    FilterConfigurationSet reread;
    // Moves RadiusX off its default first, so that the check below can pass only if the settings
    // read back really put 0.3f in its place.
    reread.parameterConfigurationNamed("Focus.RadiusX")->setValue(base::Value(0.9f));
    reread.applySettings(*read);
    EXPECT_TRUE(reread.allPararametersAreDefaults());
    EXPECT_TRUE((*read)["Focus"]["RadiusX"].isFloat());

    // The double 0.3 is not the single-precision default 0.3.
    reread.applySettings(
        base::Value::dictionary({{"Focus", base::Value::dictionary({{"RadiusX", base::Value(0.3)}})}}));
    // 0.3f widened to double is about 0.300000012, so it doesn't equal the double 0.3, and the
    // parameter counts as changed.
    EXPECT_FALSE(reread.parameterConfigurationNamed("Focus.RadiusX")->isDefault());
}

TEST(DocumentCopy, CarriesValuesButNotChangedDefaults) {
    FilterConfigurationSet document;
    // The as-shot white balance replaces the defaults as well as the values, so the document still
    // counts as unedited afterwards.
    document.setAsShotWhiteBalanceTemperature(5600, 10);
    EXPECT_TRUE(document.allPararametersAreDefaults());
    document.parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.5f));
    document.parameterConfigurationNamed("Stickers.StickerDefinitions")
        ->setValue(base::Value(base::Array{base::Value::dictionary({{"Name", base::Value("Star")}})}));

    auto copy = document.copy();
    // The settings compare values and not defaults, so they match even though the temperature's
    // default differs between the two documents, as shown next.
    EXPECT_EQ(copy->filterSettings(), document.filterSettings());
    auto temperature = copy->parameterConfigurationNamed("Tune.WhiteBalance.AbsoluteTemperature");
    EXPECT_EQ(temperature->value().doubleValue(), 5600);
    EXPECT_EQ(temperature->defaultValue().floatValue(), 4990.0f);
    // The copy holds the value 5600 against the built-in default 4990, so the same temperature
    // that is default in the original counts as an edit in the copy.
    EXPECT_FALSE(temperature->isDefault());
    EXPECT_TRUE(copy->parameterConfigurationNamed("Mask.Image")->isDefault());

    // Independent parameters.
    copy->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(-1.0f));
    EXPECT_EQ(document.parameterConfigurationNamed("Tune.Exposure")->value().floatValue(), 0.5f);

    // Resetting returns to the as-shot values.
    document.resetToDefaults();
    // The reset goes to the tint of 10 given as as-shot above, because that call changed the
    // default itself.
    EXPECT_EQ(document.parameterConfigurationNamed("Tune.WhiteBalance.AbsoluteTint")->value().doubleValue(),
              10);
}

TEST(DocumentCopy, FilterValuesCopiedFromAnotherDocumentAreShared) {
    FilterConfigurationSet source, target;
    source.parameterConfigurationNamed("Tune.Balance.Contrast")->setValue(base::Value(0.3f));
    source.parameterConfigurationNamed("Tune.Vibrance")->setValue(base::Value(0.6f));
    target.copyFilterParameterValuesForFilterNamed("Tune", source);
    EXPECT_EQ(target.filterSettingsForFilters({"Tune"}), source.filterSettingsForFilters({"Tune"}));

    // With a list of names, the copy is limited to those entries of the filter. Naming the group
    // "Balance" brings the Contrast inside it, while Vibrance keeps its default despite the
    // source's 0.6.
    FilterConfigurationSet partial;
    partial.copyFilterParameterValuesForFilterNamed("Tune", {"Balance"}, source);
    EXPECT_EQ(partial.parameterConfigurationNamed("Tune.Balance.Contrast")->value().floatValue(), 0.3f);
    EXPECT_TRUE(partial.parameterConfigurationNamed("Tune.Vibrance")->isDefault());
}

namespace {

// Builds a definition with the seven keys the document knows plus "Extra", which lets a test tell
// a definition that was rebuilt from one left untouched. Positions are fractions of the shown
// photo and the angle is in radians.
base::Value sticker(double x, double y, double scale, double angle, bool mirror) {
    return base::Value::dictionary({{"Name", base::Value("Star")},
                                    {"Pack", base::Value("Basics")},
                                    {"PositionX", base::Value(x)},
                                    {"PositionY", base::Value(y)},
                                    {"Scale", base::Value(scale)},
                                    {"Angle", base::Value(angle)},
                                    {"Mirror", base::Value(mirror)},
                                    {"Extra", base::Value(1)}});
}

// Takes the geometry filter out of a scratch document, which ends on return while the filter lives
// on through its pointer. Straighten isn't set here, so a test that needs it sets it on the
// result.
FilterConfigurationPtr geometry(double rotate, bool mirror, ParameterVector crop = {{0, 0, 1, 1}}) {
    FilterConfigurationSet scratch;
    auto filter = scratch.geometryFilterConfiguration();
    filter->parameterConfigurationNamed("Rotate")->setValue(base::Value(rotate));
    filter->parameterConfigurationNamed("Mirror")->setValue(base::Value(mirror));
    filter->parameterConfigurationNamed("CropRectangle")->setValue(std::move(crop));
    return filter;
}

// Returns a copy of the definitions, so a value taken before a transform can be compared with the
// one after it.
base::Value stickersOf(const FilterConfigurationSet& document) {
    return *document.parameterConfigurationNamed("Stickers.StickerDefinitions")->value().plain();
}

}  // namespace

TEST(DocumentStickers, MovingIntoTheSameGeometryKeepsEachStickerAndDropsExtraEntries) {
    FilterConfigurationSet document;
    // The transform takes the geometry to move from out of the document and the one to move to
    // from its argument. Passing the document's own filter makes both the same, so the position
    // must come back unchanged through a crop that isn't trivial.
    document.setFilterConfiguration(geometry(0, false, {{0.1, 0.2, 0.5, 0.6}}));
    document.parameterConfigurationNamed("Stickers.StickerDefinitions")
        ->setValue(base::Value(base::Array{sticker(0.3, 0.4, 0.2, 0.5, true)}));
    document.transformStickerDefinitionsWithGeometry(document.geometryFilterConfiguration(), 4000, 3000);
    base::Value moved = stickersOf(document).at(0);
    // Eight keys went in and seven come out: the definition is written anew from the known keys,
    // even when the geometry doesn't change.
    EXPECT_EQ(moved.size(), 7u);
    EXPECT_FALSE(moved.contains("Extra"));
    EXPECT_EQ(moved["Name"], base::Value("Star"));
    EXPECT_NEAR(moved["PositionX"].toDouble(), 0.3, 1e-5);
    EXPECT_NEAR(moved["PositionY"].toDouble(), 0.4, 1e-5);
    EXPECT_NEAR(moved["Scale"].toDouble(), 0.2, 1e-5);
    EXPECT_NEAR(moved["Angle"].toDouble(), 0.5, 1e-5);
    EXPECT_TRUE(moved["Mirror"].isBool());
    EXPECT_TRUE(moved["Mirror"].toBool());
}

TEST(DocumentStickers, AQuarterTurnAddsToTheAngleAndUnmirroringFlipsTheSticker) {
    FilterConfigurationSet turned;
    turned.parameterConfigurationNamed("Stickers.StickerDefinitions")
        ->setValue(base::Value(base::Array{sticker(0.5, 0.5, 0.1, 0.25, false)}));
    // A turn about the centre leaves a sticker at (0.5, 0.5) where it is, so only the angle shows
    // the effect.
    turned.transformStickerDefinitionsWithGeometry(geometry(std::numbers::pi / 2, false), 4000, 3000);
    base::Value moved = stickersOf(turned).at(0);
    EXPECT_NEAR(moved["Angle"].toDouble(), 0.25 + std::numbers::pi / 2, 1e-5);
    EXPECT_NEAR(moved["PositionX"].toDouble(), 0.5, 1e-5);

    FilterConfigurationSet mirrored;
    mirrored.setFilterConfiguration(geometry(0, true));
    mirrored.parameterConfigurationNamed("Stickers.StickerDefinitions")
        ->setValue(base::Value(base::Array{sticker(0.25, 0.5, 0.1, 0.3, false)}));
    // A null geometry stands for the default one. Undoing the mirror reflects the sticker from
    // left to right: x goes from 0.25 to 1 - 0.25 = 0.75, the angle changes sign, and the
    // sticker's own mirror flag flips.
    mirrored.transformStickerDefinitionsWithGeometry(nullptr, 4000, 3000);  // to the default geometry
    moved = stickersOf(mirrored).at(0);
    EXPECT_TRUE(moved["Mirror"].toBool());
    EXPECT_NEAR(moved["Angle"].toDouble(), -0.3, 1e-5);
    EXPECT_NEAR(moved["PositionX"].toDouble(), 0.75, 1e-5);
}

TEST(DocumentStickers, AnEmptyCropLeavesTheStickersAsTheyWere) {
    LogCapture log;
    // Zero width and zero height are tried separately, as either one alone leaves no area to
    // measure fractions in.
    for (const ParameterVector& crop : {ParameterVector{{0, 0, 0, 1}}, ParameterVector{{0, 0, 1, 0}}}) {
        FilterConfigurationSet document;
        base::Value before = base::Value(base::Array{sticker(0.3, 0.4, 0.2, 0.5, false)});
        document.parameterConfigurationNamed("Stickers.StickerDefinitions")->setValue(before);
        document.transformStickerDefinitionsWithGeometry(geometry(0, false, crop), 4000, 3000);
        // The whole value is compared, "Extra" included, so the definitions must be left alone and
        // not rebuilt with the same numbers.
        EXPECT_EQ(stickersOf(document), before);
        // And from an empty crop back to a whole one.
        document.setFilterConfiguration(geometry(0, false, crop));
        document.transformStickerDefinitionsWithGeometry(nullptr, 4000, 3000);
        EXPECT_EQ(stickersOf(document), before);
    }
    EXPECT_FALSE(log.take().empty());
}

namespace {

// The largest centred rectangle of the image's proportions inside the image turned by `angle`, as a
// fraction of the image's size: each of its corners, turned back, must stay inside the image.
double straightenedFraction(double width, double height, double angle) {
    // The absolute angle makes a turn to either side shrink the frame equally.
    double c = std::cos(std::abs(angle)), s = std::sin(std::abs(angle));
    // A frame of fraction f, turned, spans f * (width * c + height * s) across and f * (width * s
    // + height * c) down, and neither may exceed the image. For 4000 x 3000 at 0.1 radians the
    // limits are about 0.935 and 0.886, so the height decides; at angle 0 both are 1.
    return std::min(width / (width * c + height * s), height / (width * s + height * c));
}

}  // namespace

TEST(DocumentStickers, AnOffCentreStickerStaysOnItsSpotOfThePhoto) {
    // A 4000 x 3000 photo; the sticker sits a quarter from the left and a fifth from the top. Each case
    // gives where that spot of the photo is seen in the new geometry, worked out from the picture:
    // a clockwise quarter turn puts the top-left region at the top right, and so on.
    constexpr double kPi = std::numbers::pi;
    const double fraction = straightenedFraction(4000, 3000, 0.1);
    // The spot relative to the centre, turned by the straighten angle, inside the shrunken frame.
    const double turnedX = -1000 * std::cos(0.1) + 900 * std::sin(0.1);
    // The spot (0.25, 0.2) lies at (-1000, -900) pixels from the centre, with y pointing down.
    // Turned by 0.1 it is at about (-905, -995). Divided by the shrunken frame of about 3546 x
    // 2659 and measured from 0.5, that gives about (0.245, 0.126).
    const double turnedY = -1000 * std::sin(0.1) - 900 * std::cos(0.1);
    struct Case {
        const char* name;
        // The geometry to move to, angles in radians; the fields after mirror are the sticker
        // expected there.
        double rotate, straighten;
        bool mirror;
        double x, y, angle, scale;
        // The sticker's own flag afterwards, as opposed to mirror above, which belongs to the
        // geometry.
        bool mirrored;
    } cases[] = {
        {"quarter turn", kPi / 2, 0, false, 0.8, 0.25, kPi / 2 + 0.1, 0.2, false},
        {"half turn", kPi, 0, false, 0.75, 0.8, kPi + 0.1, 0.2, false},
        {"three quarter turns", 3 * kPi / 2, 0, false, 0.2, 0.75, 3 * kPi / 2 + 0.1, 0.2, false},
        {"mirror", 0, 0, true, 0.75, 0.2, -0.1, 0.2, true},
        {"quarter turn and mirror", kPi / 2, 0, true, 0.8, 0.75, kPi / 2 - 0.1, 0.2, true},
        {"straighten", 0, 0.1, false, 0.5 + turnedX / (4000 * fraction), 0.5 + turnedY / (3000 * fraction),
         0.2, 0.2 / fraction, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterConfigurationSet document;
        document.parameterConfigurationNamed("Stickers.StickerDefinitions")
            ->setValue(base::Value(base::Array{sticker(0.25, 0.2, 0.2, 0.1, false)}));
        // The combined row fixes the order of the two steps. Mirroring first takes (0.25, 0.2) to
        // (0.75, 0.2), and the clockwise turn then takes (x, y) to (1 - y, x), giving (0.8, 0.75).
        // The other order would end at (0.2, 0.25).
        auto next = geometry(c.rotate, c.mirror);
        next->parameterConfigurationNamed("Straighten")->setValue(base::Value(c.straighten));
        document.transformStickerDefinitionsWithGeometry(next, 4000, 3000);
        base::Value moved = stickersOf(document).at(0);
        EXPECT_NEAR(moved["PositionX"].toDouble(), c.x, 1e-4);
        EXPECT_NEAR(moved["PositionY"].toDouble(), c.y, 1e-4);
        // Angles add up without being wrapped: three quarter turns give 3π/2 + 0.1, not the equal
        // angle below zero.
        EXPECT_NEAR(moved["Angle"].toDouble(), c.angle, 1e-5);
        // Scale is relative to the frame, so quarter turns and mirroring keep 0.2, while
        // straightening raises it to 0.2 / 0.886, about 0.226, because the frame shrinks around a
        // sticker that keeps its size on the photo.
        EXPECT_NEAR(moved["Scale"].toDouble(), c.scale, 1e-4);
        EXPECT_EQ(moved["Mirror"].toBool(), c.mirrored);

        // And back to the default geometry: the sticker is where it started.
        document.setFilterConfiguration(next);
        // Works only because the new geometry was put into the document just before: the transform
        // moves the stickers from whatever geometry the document holds at the time.
        document.transformStickerDefinitionsWithGeometry(nullptr, 4000, 3000);
        base::Value back = stickersOf(document).at(0);
        EXPECT_NEAR(back["PositionX"].toDouble(), 0.25, 1e-4);
        EXPECT_NEAR(back["PositionY"].toDouble(), 0.2, 1e-4);
        EXPECT_NEAR(back["Scale"].toDouble(), 0.2, 1e-4);
        EXPECT_FALSE(back["Mirror"].toBool());
    }
}
