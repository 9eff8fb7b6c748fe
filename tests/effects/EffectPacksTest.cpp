// Effect packs: the shipped packs, loading order, templates and their settings, malformed packs.
#include "decorations/ContentTestSupport.h"
#include "editmodel/LogCapture.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "platform/base/Bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

namespace fs = std::filesystem;
using contenttest::writeImage;
using contenttest::writePlist;

namespace {

std::vector<std::string> packNames(const ZOVEffectTemplatesManager& manager) {
    std::vector<std::string> names;
    for (const auto& pack : manager.packs()) names.push_back(pack->name());
    return names;
}

// Builds one entry of a pack's "effects" array, holding just the two keys that every loadable
// entry in these tests has.
base::Value effect(const std::string& name, base::Dictionary settings) {
    return base::Value::dictionary({{"Name", name}, {"Settings", base::Value(std::move(settings))}});
}

// The version defaults to 1, which loads; the malformed-pack cases pass other values to see how
// they are treated.
base::Value pack(base::Array effects, base::Value version = 1) {
    return base::Value::dictionary({{"version", version}, {"effects", base::Value(std::move(effects))}});
}

// The table is named as a pack's plist may name it, without a folder or extension. Amount is set
// to the document's own default, which the path-qualifying test relies on.
base::Dictionary lutSettings(const std::string& lut) {
    return {{"ColorCube", base::Value::dictionary({{"LUTImage", lut}, {"Amount", 1.0}})}};
}

// Every value a settings dictionary names is what the document holds at that path.
void expectDocumentHolds(const FilterConfigurationSet& document, const base::Value& settings,
                         const std::string& path, const std::string& effectName) {
    // Dictionaries are walked key by key, with the path growing from "" to "ColorCube" to
    // "ColorCube.Amount". The exception is a parameter whose own value is a dictionary, such as
    // Frame.FrameDefinition: that one falls through and is compared whole, because its keys are
    // not parameters.
    if (const base::Dictionary* entries = settings.dictionaryValue()) {
        // A path without a dot is the root or a filter name, so there is no parameter to look up
        // yet and the walk must go one level deeper.
        const bool filterLevel = path.find('.') == std::string::npos;
        auto parameter = filterLevel ? nullptr : document.parameterConfigurationNamed(path);
        if (!parameter || parameter->isGroup() || !parameter->propertyValue().isDictionary()) {
            // Groups and unknown paths are descended too. An unknown name is therefore reported at
            // its leaves, where the lookup below finds no parameter.
            for (const auto& [key, value] : *entries)
                expectDocumentHolds(document, value, path.empty() ? key : path + "." + key, effectName);
            return;
        }
    }
    auto parameter = document.parameterConfigurationNamed(path);
    // The assertion leaves only this call of the recursion, so the sibling settings are still
    // compared and one missing parameter does not hide others.
    ASSERT_TRUE(parameter) << effectName << ": " << path;
    base::Value held = parameter->propertyValue();
    // Numbers are compared by value with a small tolerance, so the way a number is stored does not
    // matter. Booleans are kept out of this branch and must match exactly.
    if (settings.isNumber() && held.isNumber() && !settings.isBool())
        EXPECT_NEAR(held.toDouble(), settings.toDouble(), 1e-6) << effectName << ": " << path;
    else
        EXPECT_EQ(held, settings) << effectName << ": " << path;
}

}  // namespace

TEST(EffectPacks, ShippedPacksLoadInManifestOrderWithLocalisedNamesAndThumbnails) {
    const auto& manager = ZOVEffectTemplatesManager::sharedManager();
    EXPECT_EQ(packNames(manager),
              (std::vector<std::string>{"Film", "Monochrome", "Light", "Creative", "Graphic"}));
    EXPECT_EQ(manager.packWithName("Graphic")->displayName(), "Graphic & Tone");
    EXPECT_EQ(manager.packWithName("Monochrome")->displayName(), "Black & White");
    EXPECT_EQ(manager.packWithName("Light")->displayName(), "Light & Texture");
    // Serves as a running index into allTemplates as well as a count. If the first pack holds 6
    // templates, the second pack's first one must sit at index 6, so the flat list has to follow
    // pack order and then template order.
    std::size_t total = 0;
    for (const auto& pack : manager.packs()) {
        EXPECT_GE(pack->templates().size(), 6u) << pack->name();
        EXPECT_FALSE(pack->thumbnailImage().isNull()) << pack->name();
        for (const auto& effect : pack->templates()) {
            // Lookup by name returns the first match, so getting this very object back for each
            // template also shows that no two shipped templates share a name.
            EXPECT_EQ(manager.templateWithName(effect->name()), effect);
            EXPECT_EQ(manager.allTemplates().at(total++), effect);
        }
    }
    // The loop has matched every template of the packs; equal sizes rule out extra entries at the
    // end of the flat list.
    EXPECT_EQ(manager.allTemplates().size(), total);
    EXPECT_EQ(manager.templateWithName("Red Filter")->displayName(), "Red Filter");
    EXPECT_TRUE(manager.templateWithName("Red Filter")->isMonochrome());
}

TEST(EffectPacks, ShippedImagesAreBundleRelativeAndResolveInsideTheBundle) {
    const auto& manager = ZOVEffectTemplatesManager::sharedManager();
    std::size_t images = 0;
    for (const auto& effect : manager.allTemplates()) {
        FilterConfigurationSet document;
        document.applySettings(effect->filterSettings());
        // The path is read from the document rather than from the template, so an effect that does
        // not set one of these parameters yields the document's own value, and an empty one is
        // skipped.
        for (const char* path : {"ColorCube.LUTImage", "ColorCube.LUTImage2", "Texturize.Texture"}) {
            std::string value = document.parameterConfigurationNamed(path)->propertyValue().toString();
            if (value.empty()) continue;
            ++images;
            // The stored path must start below the bundle's root. An absolute path would tie the
            // settings to the place where the bundle happens to be installed.
            EXPECT_TRUE(value.starts_with("Effects/")) << effect->name() << ": " << value;
            EXPECT_TRUE(base::Bundle::main().pathForResourcePath(value)) << value;
            EXPECT_FALSE(ui::Image::namedAtPath(value).isNull()) << value;
        }
    }
    // Guards against an empty pass: if the paths stopped reaching the document, every value would
    // be skipped and the loop would check nothing.
    EXPECT_GT(images, 15u);
    // One template is pinned to its exact stored value, which names the pack's folder and the file
    // with its extension.
    EXPECT_EQ(
        manager.templateWithName("Warm Print")->filterSettings().dictionary().at("ColorCube")["LUTImage"],
        base::Value("Effects/Film/film_warm.png"));
}

TEST(EffectPacks, EveryTemplateAppliedToADefaultDocumentGivesTheSettingsItHolds) {
    for (const auto& effect : ZOVEffectTemplatesManager::sharedManager().allTemplates()) {
        FilterConfigurationSet document;
        document.applySettings(effect->filterSettings());
        // Starts at the root with an empty path, so the whole property list is walked.
        expectDocumentHolds(document, effect->filterSettings().propertyList(), "", effect->name());
        // The walk above would also succeed for a template that names only default values; this
        // requires each one to change something.
        EXPECT_FALSE(document.allPararametersAreDefaults()) << effect->name();
    }
    // The frame an effect carries reaches the document's frame definition.
    FilterConfigurationSet document;
    document.applySettings(
        ZOVEffectTemplatesManager::sharedManager().templateWithName("Print Border")->filterSettings());
    // The frame definition is a single parameter holding a dictionary, so its entries are read
    // from the value and not through further parameter paths.
    base::Value frame = document.parameterConfigurationNamed("Frame.FrameDefinition")->propertyValue();
    EXPECT_EQ(frame["FrameTemplateName"], base::Value("NoFrame"));
    EXPECT_EQ(frame["MatColor"], base::Value("OffWhite"));
}

// Gives each test an empty temporary folder to act as the effects root. Googletest builds a new
// fixture for every test, so packs, manifests and captured log lines from one test are not seen by
// the next.
class EffectPackFolder : public ::testing::Test {
protected:
    fs::path root() const { return folder_.path(); }
    // A pack is a folder holding a plist of the same name, for example A/A.plist. The loader finds
    // the plist through the folder's name, so both must come from one string.
    void writePack(const std::string& name, const base::Value& properties) {
        writePlist(root() / name / (name + ".plist"), properties);
    }
    testsupport::TempDir folder_;
    LogCapture log_;
};

TEST_F(EffectPackFolder, ManifestOrderWinsAndAnEmptyManifestFallsBackToTheFolders) {
    writePack("A", pack({effect("a", lutSettings("x"))}));
    writePack("B", pack({effect("b", lutSettings("x"))}));
    // The order is the reverse of the alphabet, so a plain folder listing could not pass by luck.
    // "Missing" has no folder and is dropped without stopping the packs after it.
    writePlist(root() / "manifest.plist", base::Value::array({"B", "Missing", "A"}));
    EXPECT_EQ(packNames(ZOVEffectTemplatesManager(root().string())), (std::vector<std::string>{"B", "A"}));

    // Overwrites the manifest with an empty array. The folders become the source of the packs, and
    // the text file added next must not be taken for one.
    writePlist(root() / "manifest.plist", base::Value::array({}));
    contenttest::writeText(root() / "notes.txt", "a plain file is no pack");
    auto names = packNames(ZOVEffectTemplatesManager(root().string()));
    // The order of the folder fallback is not part of what is tested, so the names are sorted
    // before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

TEST_F(EffectPackFolder, MalformedPacksLoadWhatTheyCan) {
    struct Case {
        const char* name;
        // Receives the root folder. Cases that go through writePack ignore it; the ones that need
        // a broken plist or a bare folder use it to write directly.
        std::function<void(const fs::path&)> write;
        // Whether packWithURL returns a pack at all. The template count below is compared only
        // when it does.
        bool loads;
        std::size_t templates;
    };
    const base::Array oneGood{effect("good", lutSettings("x"))};
    const std::vector<Case> cases = {
        {"VersionNumber", [&](const fs::path&) { writePack("VersionNumber", pack(oneGood, 1)); }, true, 1},
        {"VersionString", [&](const fs::path&) { writePack("VersionString", pack(oneGood, "1")); }, true, 1},
        {"VersionTwo", [&](const fs::path&) { writePack("VersionTwo", pack(oneGood, 2)); }, false, 0},
        {"NoVersion",
         [&](const fs::path&) {
             // A missing version is treated like an unsupported one: the pack does not load, even
             // though its effect is well formed.
             writePack("NoVersion", base::Value::dictionary({{"effects", base::Value(oneGood)}}));
         },
         false, 0},
        {"NoEffects",
         [&](const fs::path&) {
             // Missing effects are tolerated where a missing version is not: the pack loads with
             // no templates.
             writePack("NoEffects", base::Value::dictionary({{"version", 1}}));
         },
         true, 0},
        {"EffectsNotArray",
         [&](const fs::path&) {
             // A value of the wrong type counts as no effects and leaves the pack itself loadable.
             writePack("EffectsNotArray", base::Value::dictionary({{"version", 1}, {"effects", "many"}}));
         },
         true, 0},
        {"BadTemplates",
         [&](const fs::path&) {
             // Five entries, of which four fail: no name, no settings, settings that are a number,
             // and an entry that is a string. The good one stands last, so it is reached only if
             // each bad entry is skipped rather than ending the loop.
             writePack(
                 "BadTemplates",
                 pack({base::Value::dictionary({{"Settings", base::Value(lutSettings("x"))}}),
                       base::Value::dictionary({{"Name", "no settings"}}),
                       base::Value::dictionary({{"Name", "settings not a dictionary"}, {"Settings", 3}}),
                       base::Value("not a dictionary"), effect("kept", lutSettings("x"))}));
         },
         true, 1},
        {"Garbage",
         [&](const fs::path& folder) {
             // The text stops in the middle of a key, so it cannot be parsed as a plist. It is
             // written by hand because writePack takes a property value and would write a complete
             // file.
             contenttest::writeText(folder / "Garbage" / "Garbage.plist", "<plist><dict><key>version");
         },
         false, 0},
        {"PlistNotDictionary",
         [&](const fs::path&) { writePack("PlistNotDictionary", base::Value::array({1})); }, false, 0},
        {"NoPlist", [&](const fs::path& folder) { fs::create_directories(folder / "NoPlist"); }, false, 0},
    };
    for (const Case& testCase : cases) {
        testCase.write(root());
        // Each case is loaded straight from its own folder, without a manager or manifest, so
        // cases cannot affect each other although they share one root.
        auto loaded = ZOVEffectPack::packWithURL((root() / testCase.name).string());
        EXPECT_EQ(bool(loaded), testCase.loads) << testCase.name;
        if (loaded) {
            EXPECT_EQ(loaded->templates().size(), testCase.templates) << testCase.name;
        }
    }
    auto kept = ZOVEffectPack::packWithURL((root() / "BadTemplates").string());
    EXPECT_EQ(kept->templates().front()->name(), "kept");
    // The count in the description is that of the templates kept, 1, and not of the 5 entries in
    // the plist.
    EXPECT_EQ(kept->description(), "BadTemplates effect pack (1 effects)");
}

TEST_F(EffectPackFolder, FlagsReadAsTheToolExpects) {
    // Starts from an entry that loads with no flags, so each expectation depends only on the keys
    // passed in. The folder is empty because no image has to be found here.
    auto withFlags = [](base::Dictionary extra) {
        base::Dictionary entry{{"Name", base::Value("e")}, {"Settings", base::Value(lutSettings("x"))}};
        entry.merge(extra);
        return ZOVEffectTemplate::templateWithDictionary(base::Value(entry), "");
    };
    EXPECT_FALSE(withFlags({{"CanColorize", base::Value(false)}})->canColorize());
    EXPECT_TRUE(withFlags({})->canColorize());
    // Only a real boolean turns the flag off. The string "NO" leaves it at its default of true,
    // the same as when the key is absent.
    EXPECT_TRUE(withFlags({{"CanColorize", base::Value("NO")}})->canColorize());
    EXPECT_TRUE(withFlags({{"IsMonochrome", base::Value(true)}})->isMonochrome());
    EXPECT_FALSE(withFlags({})->hideTextureControls());
    auto mapped =
        withFlags({{"UserParameterMapping", base::Value::dictionary({{"Amount", "Texturize.Amount"}})},
                   {"GuideType", base::Value("Texture")}});
    // The mapping is an optional, so it is dereferenced here only because the entry above supplied
    // one. Its values stay as written, as parameter paths.
    EXPECT_EQ(mapped->userParameterMapping()->at("Amount"), base::Value("Texturize.Amount"));
    EXPECT_EQ(mapped->guideType(), "Texture");

    auto none = ZOVEffectTemplate::templateForNoEffect();
    EXPECT_EQ(none->name(), "No Effect");
    EXPECT_EQ(none->displayName(), "None");
    EXPECT_TRUE(none->filterSettings().empty());
}

TEST_F(EffectPackFolder, ImagePathsAreQualifiedOnlyWhenTheFileExistsInsideThePack) {
    // "Amount" 1 is the document's default: it stays while nothing is qualified and goes once something is.
    const fs::path folder = root() / "P";
    // No image exists yet, so the name cannot be qualified and the settings must come back exactly
    // as given, Amount included.
    auto missing =
        ZOVEffectTemplate::templateWithDictionary(effect("m", lutSettings("absent")), folder.string());
    EXPECT_EQ(missing->filterSettings().dictionary(), lutSettings("absent"));

    writeImage(folder / "warm.png", 4, 4, Qt::red);
    // The setting says "warm" and the file is warm.png: the extension is found by the lookup, and
    // the full path with extension is what gets stored.
    auto found = ZOVEffectTemplate::templateWithDictionary(effect("f", lutSettings("warm")), folder.string());
    const base::Value& colorCube = found->filterSettings().dictionary().at("ColorCube");
    EXPECT_EQ(colorCube["LUTImage"], base::Value((folder / "warm.png").string()));
    EXPECT_FALSE(colorCube.contains("Amount"));

    // The first name leads to the very file written above and is still refused, because it climbs
    // out of the pack on the way. The last one resolves to warm.png in the root, one level above
    // the pack.
    for (const std::string hostile : {"../P/warm.png", "/etc/passwd", "sub/../../warm.png"}) {
        // Empties the log first, so the message found afterwards belongs to this name and not to
        // an earlier round.
        log_.take();
        auto rejected =
            ZOVEffectTemplate::templateWithDictionary(effect("h", lutSettings(hostile)), folder.string());
        EXPECT_EQ(rejected->filterSettings().dictionary(), lutSettings(hostile)) << hostile;
        EXPECT_TRUE(contenttest::contains(log_.take(), "outside its pack")) << hostile;
    }
}

TEST_F(EffectPackFolder, LookUpsFindTheFirstOfEqualNames) {
    writePack("One", pack({effect("same", lutSettings("1"))}));
    writePack("Two", pack({effect("same", lutSettings("2")), effect("other", lutSettings("3"))}));
    writePlist(root() / "manifest.plist", base::Value::array({"One", "Two"}));
    ZOVEffectTemplatesManager manager(root().string());
    auto one = manager.packWithName("One"), two = manager.packWithName("Two");
    // Both packs hold "same", and One comes first in the manifest, so its template hides the one
    // in Two for the manager's lookup.
    EXPECT_EQ(manager.templateWithName("same"), one->templates()[0]);
    // A pack searches only its own templates, so the hidden template is still reachable through
    // Two.
    EXPECT_EQ(two->effectWithName("same"), two->templates()[0]);
    EXPECT_EQ(manager.templateWithName("missing"), nullptr);
    EXPECT_EQ(manager.packWithName("Three"), nullptr);
    two->insertTemplate(ZOVEffectTemplate::templateForNoEffect(), 0);
    EXPECT_EQ(two->templates().front()->name(), "No Effect");
}

TEST(BundleResourcePaths, ResolveOnlyInsideTheBundle) {
    testsupport::TempDir outside;
    testsupport::TempDir folder;
    writeImage(folder.path() / "Effects" / "P" / "lut.png", 2, 2, Qt::blue);
    writeImage(outside.path() / "secret.png", 2, 2, Qt::blue);
    // The link has a plain path inside the bundle while its target lies in the other folder, so
    // only following it reveals where it leads.
    fs::create_symlink(outside.path() / "secret.png", folder.path() / "Effects" / "P" / "link.png");
    base::Bundle bundle(folder.path().string());
    LogCapture log;
    EXPECT_EQ(bundle.pathForResourcePath("Effects/P/lut.png"),
              (folder.path() / "Effects/P/lut.png").string());
    EXPECT_FALSE(bundle.pathForResourcePath("Effects/P/none.png"));
    // A well-formed path to an absent file gives no result and no log line. The message is kept
    // for paths that are refused, so the two outcomes can be told apart.
    EXPECT_TRUE(log.take().empty());
    // Several of these name the existing lut.png, through "..", a doubled slash or an absolute
    // path. They are refused for their form, so finding the file is not enough.
    for (const std::string& hostile : std::vector<std::string>{
             "/etc/passwd", "../secret.png", "Effects/../Effects/P/lut.png", "Effects//P/lut.png",
             "Effects/P/link.png", (folder.path() / "Effects/P/lut.png").string()}) {
        EXPECT_FALSE(bundle.pathForResourcePath(hostile)) << hostile;
        EXPECT_TRUE(contenttest::contains(log.take(), "outside the bundle")) << hostile;
    }
}

// The shipped packs reach every effect recipe, and their mappings use every kind the tool reads: the
// slider's path with its range (and no path at all), and each gesture of the on-image overlay.
TEST(EffectPacks, ShippedTemplatesReachEveryRecipeAndEveryMappingKind) {
    std::set<std::string> recipes, keys;
    bool unmappedSlider = false;
    for (const auto& effect : ZOVEffectTemplatesManager::sharedManager().allTemplates()) {
        const base::Dictionary& settings = effect->filterSettings().dictionary();
        // The recipe is optional: a template may have no "Effect" entry, or one without a string
        // name, and then adds nothing to the set.
        if (auto found = settings.find("Effect"); found != settings.end() && found->second.isDictionary())
            if (const base::Value name = found->second["Name"]; name.isString())
                recipes.insert(name.toString());
        const auto& mapping = effect->userParameterMapping();
        // Counts both a template with no mapping at all and one whose mapping leaves out the
        // slider.
        if (!mapping || !mapping->count("Amount")) unmappedSlider = true;
        if (mapping)
            for (const auto& [key, value] : *mapping) keys.insert(key);
    }
    // Both calls must refer to the same container, since a begin and an end from different ones do
    // not form a range.
    const std::set<std::string> every(ZOVFilterManager::effectRecipeNames().begin(),
                                      ZOVFilterManager::effectRecipeNames().end());
    std::vector<std::string> missing;
    // set_difference needs both ranges sorted, which the two sets provide. What remains are the
    // recipes that no shipped template uses, printed by name on failure.
    std::set_difference(every.begin(), every.end(), recipes.begin(), recipes.end(),
                        std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    // The keys are gathered over all templates, so each kind has to occur somewhere but no single
    // template needs them all.
    for (const char* key : {"Amount", "Amount.Min", "Amount.Max", "Amount.Default", "Location", "Scale",
                            "ScaleX", "ScaleY", "Angle", "Amount2"})
        EXPECT_TRUE(keys.count(key)) << key;
    EXPECT_TRUE(unmappedSlider) << "no template leaves the slider to the gradient mask";
}
