/*
 * Checks how a bundle finds its resources and how texts are translated from the tables inside it.
 * BundleFixture builds a small bundle on disk; a Bundle opened on its root is asked for paths, and
 * the same kind of Bundle is handed to LocalizationTable::load. A path that would lead outside the
 * root must be refused, and a text without a translation must come back as its key. The tests of
 * Bundle::main, localized and localizedPlural read the application's own resources instead.
 */
#include "platform/base/Bundle.h"

#include "platform/base/Localized.h"
#include "platform/base/PropertyList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using base::Bundle;
using base::Value;
namespace fs = std::filesystem;

namespace {
// A small bundle: Info.plist, a resource, a subfolder, a table and a link that points out of the bundle.
struct BundleFixture {
    // Must stay before root, whose initialiser uses it: members are initialised in the order they
    // are declared.
    testsupport::TempDir dir;
    fs::path root = dir.path() / "resources";
    BundleFixture() {
        fs::create_directories(root / "Frames" / "Classic");
        fs::create_directories(root / "Localization");
        std::ofstream(root / "EditButton.png") << "png";
        std::ofstream(root / "Frames" / "Classic" / "manifest.plist") << "x";
        std::ofstream(root / "Frames" / "Classic" / "border.png") << "x";
        std::ofstream(root / "Frames" / "Classic" / "corner.png") << "x";
        // Lies beside the bundle's root, not in it, so that the ".." cases and the link have a
        // real file to reach.
        std::ofstream(dir.path() / "secret.txt") << "outside";
        fs::create_symlink(dir.path() / "secret.txt", root / "escape.txt");
        base::PropertyList::writeFile((root / "Info.plist").string(),
                                      Value::dictionary({{"CFBundleIdentifier", "com.example.test"}}));
        // The empty translation is there to show that an empty text counts as missing.
        base::PropertyList::writeFile((root / "Localization" / "de.plist").string(),
                                      Value::dictionary({{"Cancel", "Abbrechen"}, {"Untranslated", ""}}),
                                      base::PropertyList::Format::XML);
    }
};
}  // namespace

TEST(Bundle, MainBundleHasTheApplicationInformation) {
    Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.bundleIdentifier(), "com.vund.pixqua");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), Value("1.0.0"));
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("CFBundleVersion").isNull());
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("CFBundleDisplayName").isNull());
    EXPECT_TRUE(bundle.pathForResource("en", "plist", "Localization").has_value());
}

TEST(Bundle, FindsResourcesOnlyInsideTheBundle) {
    BundleFixture fixture;
    Bundle bundle(fixture.root.string());
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.test");
    EXPECT_EQ(bundle.pathForResource("EditButton", "png"), (fixture.root / "EditButton.png").string());
    // The extension may be part of the name with an empty type, or be given as a type with a
    // leading dot as in the next check.
    EXPECT_EQ(bundle.pathForResource("EditButton.png", ""), (fixture.root / "EditButton.png").string());
    EXPECT_EQ(bundle.pathForResource("manifest", ".plist", "Frames/Classic"),
              (fixture.root / "Frames" / "Classic" / "manifest.plist").string());

    struct Case {
        std::string name, type, subdirectory;
    };
    // Several of these name files that do exist. "Classic/manifest" is refused for the slash in
    // its name and "/Frames/Classic" for its leading slash, though both would reach the manifest
    // if simply joined.
    const Case refused[] = {
        {"Missing", "png", ""},
        {"../secret", "txt", ""},
        {"secret", "txt", ".."},
        {"secret", "txt", "Frames/../.."},
        {"Classic/manifest", "plist", "Frames"},
        {"manifest", "plist", "/Frames/Classic"},
        {"escape", "txt", ""},
        {"EditButton", "png/..", ""},
        {"", "", ""},
    };
    for (const auto& testCase : refused)
        EXPECT_FALSE(bundle.pathForResource(testCase.name, testCase.type, testCase.subdirectory))
            << testCase.name << "." << testCase.type << " in " << testCase.subdirectory;

    auto images = bundle.pathsForResources("png", "Frames/Classic");
    ASSERT_EQ(images.size(), 2u);
    // The results come in name order, border before corner, so they can be checked by index.
    EXPECT_TRUE(images[0].ends_with("border.png"));
    EXPECT_TRUE(images[1].ends_with("corner.png"));
    // An empty type matches any extension: the manifest and the two pictures make three.
    EXPECT_EQ(bundle.pathsForResources("", "Frames/Classic").size(), 3u);
    EXPECT_TRUE(bundle.pathsForResources("png", "..").empty());
    EXPECT_TRUE(bundle.pathsForResources("txt").empty());  // the link leads outside
}

TEST(Localized, TranslatesOrFallsBackToTheEnglishKey) {
    BundleFixture fixture;
    Bundle bundle(fixture.root.string());
    // There is no table for de_AT, so the region is dropped and de.plist is used.
    auto german = base::LocalizationTable::load(bundle, "de_AT");
    EXPECT_EQ(german.lookup("Cancel"), "Abbrechen");
    EXPECT_EQ(german.lookup("Untranslated"), "Untranslated");
    EXPECT_EQ(german.lookup("Not in the table"), "Not in the table");
    EXPECT_EQ(base::LocalizationTable::load(bundle, "fr").lookup("Cancel"), "Cancel");
    // A language with a path in it loads no table, and the lookup falls back to the key.
    EXPECT_EQ(base::LocalizationTable::load(bundle, "../de").lookup("Cancel"), "Cancel");
    // The application's own table (English under the test environment) gives the key back.
    EXPECT_EQ(base::localized("The photo could not be saved"), "The photo could not be saved");
}

TEST(Localized, TextsWithACountTakeTheLanguagesPluralForm) {
    // The application's English table.
    struct Case {
        std::int64_t count;
        // In English only 1 takes the singular; 21 is plural, though it ends in one.
        const char* text;
    } english[] = {{0, "0 Items"}, {1, "1 Item"}, {2, "2 Items"}, {21, "21 Items"}};
    for (const auto& c : english) EXPECT_EQ(base::localizedPlural("%d Items", c.count), c.text) << c.count;
    // A text without plural forms in any table keeps its key; only its first "%d" is filled.
    EXPECT_EQ(base::localizedPlural("%s %d of %d", 3), "%s 3 of %d");

    // A table's forms by category, with "other" as the fallback.
    base::Dictionary polish;
    polish["%d Items"] = base::Value::dictionary({{"one", "%d element"}, {"few", "%d elementy"}, {"other", "%d elementów"}});
    // The form is a number instead of a text and there is no "other" to fall back on, so asking
    // for it gives nothing.
    polish["Broken"] = base::Value::dictionary({{"one", 3}});
    base::LocalizationTable table(polish);
    EXPECT_EQ(table.pluralForm("%d Items", "few"), "%d elementy");
    // The table has no "many" form, so "other" is used.
    EXPECT_EQ(table.pluralForm("%d Items", "many"), "%d elementów");
    EXPECT_EQ(table.pluralForm("Broken", "one"), std::nullopt);
    EXPECT_EQ(table.pluralForm("Absent", "one"), std::nullopt);
    // A plain lookup of an entry that holds plural forms returns the key, not one of the forms.
    EXPECT_EQ(table.lookup("%d Items"), "%d Items");
}
