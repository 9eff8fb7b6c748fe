// Settings screens generated from schemas: reading a schema into sections, showing and writing the
// user defaults through toggles, sliders, value lists and child pages, hiding items by identifier
// down a chain of pages, the popover size, and a rendered grouped settings table.
#include <filesystem>

#include "UiTestSupport.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SettingsViewController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

namespace fs = std::filesystem;
using base::Value;
using ui::IndexPath;

namespace {

// Wraps the fields as a Value, so an array literal can mix schema entries with a bare text such as
// "not an item".
Value item(std::initializer_list<std::pair<const std::string, Value>> fields) {
    return Value::dictionary(fields);
}

// A camera-like schema: a group with a toggle and a slider, a group with the two alternative
// image-format items, a title and a child page.
Value rootSchema() {
    // Tests address rows by position, so an entry added in the middle shifts their index paths.
    // Once the text and the unknown type are left out, section 0 holds Grid, Sound and the slider,
    // section 1 both formats and Version, section 2 only Advanced. The two format items share the
    // key Camera.Format and differ by identifier, and TIFF is value 2 in both although it is the
    // second row of the shorter list.
    return Value::dictionary(
        {{"Title", "Camera"},
         {"PreferenceSpecifiers", Value::array({
                                      item({{"Type", "PSGroupSpecifier"},
                                            {"Title", "Capture"},
                                            {"FooterText", "Applies to new photos."}}),
                                      item({{"Type", "PSToggleSwitchSpecifier"},
                                            {"Title", "Grid"},
                                            {"Key", "Camera.Grid"},
                                            {"DefaultValue", true}}),
                                      item({{"Type", "PSToggleSwitchSpecifier"},
                                            {"Title", "Sound"},
                                            {"Key", "Camera.Sound"},
                                            {"DefaultValue", "Off"},
                                            {"TrueValue", "On"},
                                            {"FalseValue", "Off"}}),
                                      item({{"Type", "PSSliderSpecifier"},
                                            {"Key", "Camera.Quality"},
                                            {"DefaultValue", 0.9},
                                            {"MinimumValue", 0.5},
                                            {"MaximumValue", 1.0}}),
                                      "not an item",
                                      item({{"Type", "PSUnknownSpecifier"}, {"Title", "Unknown"}}),
                                      item({{"Type", "PSGroupSpecifier"}, {"Title", "Format"}}),
                                      item({{"Type", "PSMultiValueSpecifier"},
                                            {"Title", "Image Format"},
                                            {"Key", "Camera.Format"},
                                            {"Identifier", "imageFormatValueSpecifier"},
                                            {"DefaultValue", 0},
                                            {"Titles", Value::array({"JPEG", "HEIC", "TIFF"})},
                                            {"Values", Value::array({0, 1, 2})}}),
                                      item({{"Type", "PSMultiValueSpecifier"},
                                            {"Title", "Image Format"},
                                            {"Key", "Camera.Format"},
                                            {"Identifier", "imageFormatValueSpecifierWithoutHEIC"},
                                            {"DefaultValue", 0},
                                            {"Titles", Value::array({"JPEG", "TIFF"})},
                                            {"Values", Value::array({0, 2})}}),
                                      item({{"Type", "PSTitleValueSpecifier"},
                                            {"Title", "Version"},
                                            {"Key", "App.Version"},
                                            {"DefaultValue", "2.4"},
                                            {"Identifier", 7}}),
                                      item({{"Type", "PSGroupSpecifier"}}),
                                      item({{"Type", "PSChildPaneSpecifier"},
                                            {"Title", "Advanced"},
                                            {"File", "Advanced"},
                                            {"Identifier", "advanced"}}),
                                  })}});
}

// Starts without a group, so its items have to land in a section 0 that no group opened. It
// repeats one identifier of the root schema, which lets a test see the parent's hiding reach this
// page, and it has no Title of its own.
Value childSchema() {
    return Value::dictionary(
        {{"PreferenceSpecifiers", Value::array({
                                      item({{"Type", "PSToggleSwitchSpecifier"},
                                            {"Title", "Reset on restart"},
                                            {"Key", "Camera.ResetCameraSettingsOnAppRestart"},
                                            {"DefaultValue", false}}),
                                      item({{"Type", "PSMultiValueSpecifier"},
                                            {"Title", "Image Format"},
                                            {"Key", "Camera.Format"},
                                            {"Identifier", "imageFormatValueSpecifierWithoutHEIC"},
                                            {"DefaultValue", 0},
                                            {"Titles", Value::array({"JPEG", "TIFF"})},
                                            {"Values", Value::array({0, 2})}}),
                                  })}});
}

// Each test works on its own temporary folder with two schema files and a defaults file. The
// folder is the first member, so it is destroyed last, after the bundle, the defaults and the
// screens made from its files.
class SettingsTest : public uitest::UiTest {
protected:
    // The Settings folder has to exist before the schema files are written into it, and both files
    // before a test asks for a screen by name.
    void SetUp() override {
        UiTest::SetUp();
        fs::create_directories(folder.path() / "Settings");
        // The root schema is written as XML, while the child below leaves the format to the
        // default argument of writeFile.
        ASSERT_TRUE(base::PropertyList::writeFile((folder.path() / "Settings" / "Root.plist").string(),
                                                  rootSchema(), base::PropertyList::Format::XML));
        ASSERT_TRUE(base::PropertyList::writeFile((folder.path() / "Settings" / "Advanced.plist").string(),
                                                  childSchema()));
        // The bundle is rooted at the temporary folder itself. A screen name such as "Root" stands
        // for Settings/Root.plist below it.
        bundle = std::make_unique<base::Bundle>(folder.path().string());
        // The file is not created here, so a test begins with nothing stored and sees the schema's
        // DefaultValue until it writes a value.
        defaults = std::make_unique<base::UserDefaults>((folder.path() / "defaults.plist").string());
        window = std::make_shared<ui::Window>(base::Rect(0, 0, 390, 844));
    }
    // Fills the members screen and navigation and returns the screen, or null when the schema
    // cannot be read, so callers assert the result before they use screen. Values meant to show
    // from the start are stored in defaults before this call.
    std::shared_ptr<ui::SettingsViewController> showRoot() {
        screen = ui::SettingsViewController::named("Root", *defaults, *bundle);
        if (!screen) return nullptr;
        // Value lists and child pages are pushed, so the screen needs a navigation controller
        // around it. Tests then read the pushed page from its top controller.
        navigation = ui::NavigationController::withRoot(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        return screen;
    }
    // Lays the table out before asking for the cell, so a caller may use it right after a tap or a
    // pop.
    std::shared_ptr<ui::TableViewCell> cell(const std::shared_ptr<ui::SettingsViewController>& page,
                                            int section, int row) {
        page->tableView()->layoutIfNeeded();
        return page->tableView()->cellForRowAtIndexPath({section, row});
    }
    // Takes the general SettingsScreen type because both a schema page and a value list are tapped
    // this way. The tap goes through the window, like a user's, instead of calling the table's
    // selection code.
    void tapRow(const std::shared_ptr<ui::SettingsScreen>& page, int section, int row) {
        auto table = page->tableView();
        table->layoutIfNeeded();
        // The row's rectangle is in the table's coordinates, and window->tap needs the window's.
        // The null view stands for the window in this conversion.
        base::Rect rect = table->convertRectToView(table->rectForRowAtIndexPath({section, row}), nullptr);
        window->tap({rect.midX(), rect.midY()});
        // Callers look at the top controller or the stored value right after this, so the time the
        // tap's effects need is let pass here.
        advance(1);
    }
    // Flattens the sections into one list that a test can compare at once: a group's title in
    // brackets, then its items, with a star on those that have an identifier. The format group
    // begins "[Format]", "Image Format*", and an item without a title, such as the slider, gives
    // an empty text.
    std::vector<std::string> titles(const ui::SettingsReader& reader) {
        std::vector<std::string> result;
        for (auto& section : reader.dataSource()) {
            // A section may have no group, and then gives "[]", just as a group without a title
            // does.
            result.push_back("[" + (section.group ? section.group->title() : std::string()) + "]");
            for (auto& entry : section.items)
                result.push_back(entry.title() + (entry.identifier() ? "*" : ""));
        }
        return result;
    }

    testsupport::TempDir folder;
    std::unique_ptr<base::Bundle> bundle;
    std::unique_ptr<base::UserDefaults> defaults;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::SettingsViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
};

}  // namespace

// The expected list also pins the order and the borders between groups: the two entries left out
// neither end the Capture group nor leave a gap in it.
TEST_F(SettingsTest, ReadsASchemaIntoSectionsAndRejectsMalformedOnes) {
    auto reader = ui::SettingsReader::named("Root", *bundle);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.value()->title(), "Camera");
    // Items that are not dictionaries or of unknown types are left out; a Identifier that is not
    // text does not count.
    EXPECT_EQ(titles(*reader.value()),
              (std::vector<std::string>{"[Capture]", "Grid", "Sound", "", "[Format]", "Image Format*",
                                        "Image Format*", "Version", "[]", "Advanced*"}));
    // One schema for each way the outer shape can be wrong: no dictionary at the top, no
    // PreferenceSpecifiers, and PreferenceSpecifiers that is not a list. A title alone does not
    // make a schema.
    for (const Value& bad : {Value("text"), Value::dictionary({{"Title", "x"}}),
                             Value::dictionary({{"PreferenceSpecifiers", "not a list"}})})
        EXPECT_FALSE(ui::SettingsReader::fromSchema(bad).ok()) << bad.description();
    EXPECT_FALSE(ui::SettingsReader::named("Missing", *bundle).ok());
    EXPECT_FALSE(ui::SettingsReader::named("../defaults", *bundle).ok());
    // The reader answers with a failed result, the controller with null. showRoot relies on this
    // null.
    EXPECT_EQ(ui::SettingsViewController::named("Missing", *defaults, *bundle), nullptr);
}

TEST_F(SettingsTest, ShowsDefaultsAndStoredValues) {
    // Stored before the screen is made, so the first layout already has to prefer it to the
    // schema's default of 0.
    defaults->setValue("Camera.Format", 2);
    ASSERT_TRUE(showRoot());
    EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
    auto grid = std::dynamic_pointer_cast<ui::Switch>(cell(screen, 0, 0)->accessoryView());
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isOn());  // the default
    // The switch is off because the value equals the item's FalseValue. Taking a non-empty text
    // for true would turn it on.
    auto sound = std::dynamic_pointer_cast<ui::Switch>(cell(screen, 0, 1)->accessoryView());
    EXPECT_FALSE(sound->isOn());  // "Off" is its false value
    std::shared_ptr<ui::Slider> quality;
    // The slider is not the accessory view but sits somewhere among the content view's subviews,
    // so it is searched for by type and the first match is kept.
    for (auto& view : cell(screen, 0, 2)->contentView()->subviews())
        if (!quality) quality = std::dynamic_pointer_cast<ui::Slider>(view);
    ASSERT_TRUE(quality);
    // The slider works in the schema's own range of 0.5 to 1.0. Scaled to a fraction of that
    // range, the value would read 0.8 instead.
    EXPECT_DOUBLE_EQ(quality->value(), 0.9);
    // The stored 2 is looked up in Values, and the title at the same place in Titles is shown.
    EXPECT_EQ(cell(screen, 1, 0)->detailTextLabel()->text(), "TIFF");  // the stored value
    // Nothing is stored under App.Version, so the row falls back to its DefaultValue.
    EXPECT_EQ(cell(screen, 1, 2)->detailTextLabel()->text(), "2.4");
    EXPECT_EQ(screen->tableView()->dataSource()->titleForFooterInSection(*screen->tableView(), 0),
              std::optional<std::string>("Applies to new photos."));
}

TEST_F(SettingsTest, WritesDefaultsThroughTogglesSlidersAndValueLists) {
    ASSERT_TRUE(showRoot());
    // Taps the middle of the control itself, not of its row. The bounds are in the control's own
    // coordinates, which is what its convertRectToView expects.
    auto tapControl = [&](const std::shared_ptr<ui::View>& control) {
        base::Rect rect = control->convertRectToView(control->bounds(), nullptr);
        window->tap({rect.midX(), rect.midY()});
        advance(1);
    };
    // Grid is on by default with nothing stored, so the first tap has to write false and not true.
    tapControl(cell(screen, 0, 0)->accessoryView());
    EXPECT_EQ(defaults->value("Camera.Grid"), Value(false));
    // Sound has its own TrueValue and FalseValue, so the texts "On" and "Off" are stored and not
    // booleans. Going back to the default value stores "Off" and does not leave the key empty.
    tapControl(cell(screen, 0, 1)->accessoryView());
    EXPECT_EQ(defaults->value("Camera.Sound"), Value("On"));
    tapControl(cell(screen, 0, 1)->accessoryView());
    EXPECT_EQ(defaults->value("Camera.Sound"), Value("Off"));

    // A value list: the current value is checked; picking another stores it and shows on return.
    tapRow(screen, 1, 0);
    // The cast tells a value list from a schema page, so it also proves which kind of page the row
    // pushed.
    auto list =
        std::dynamic_pointer_cast<ui::SettingsValueListViewController>(navigation->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Image Format");
    list->tableView()->layoutIfNeeded();
    // Nothing is stored for the format yet, so the check marks the row of DefaultValue 0, JPEG.
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 0})->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    // Row 1 is HEIC. Its entry in Values, the number 1, is stored, and the list stays open with
    // the check moved to the new row.
    tapRow(list, 0, 1);
    EXPECT_EQ(defaults->value("Camera.Format"), Value(1));
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 1})->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 0})->accessoryType(),
              ui::TableViewCellAccessoryType::None);
    // Popped without animation, so the root page is back on top at once and its cell can be read
    // in the next line.
    navigation->popViewController(false);
    EXPECT_EQ(cell(screen, 1, 0)->detailTextLabel()->text(), "HEIC");
    // Rows that only show a value are not selected.
    tapRow(screen, 1, 2);
    EXPECT_EQ(navigation->topViewController(), screen);
    // Values written survive a new reader of the same file.
    base::UserDefaults reread(defaults->path());
    // The test makes no save call of its own, so the value picked in the list must have reached
    // the file by now.
    EXPECT_EQ(reread.value("Camera.Format"), Value(1));
}

TEST_F(SettingsTest, HiddenItemsStayHiddenDownTheChildPages) {
    ASSERT_TRUE(showRoot());
    // Hiding goes by identifier and not by key: the other format item has the same key and stays.
    screen->hideItemsWithIdentifiers({"imageFormatValueSpecifierWithoutHEIC"});
    EXPECT_EQ(titles(*screen->settingsReader()),
              (std::vector<std::string>{"[Capture]", "Grid", "Sound", "", "[Format]", "Image Format*",
                                        "Version", "[]", "Advanced*"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), 2);
    // A value list gets nothing; a child page hides the same identifiers.
    tapRow(screen, 1, 0);
    ASSERT_TRUE(
        std::dynamic_pointer_cast<ui::SettingsValueListViewController>(navigation->topViewController()));
    navigation->popViewController(false);
    tapRow(screen, 2, 0);
    auto child = std::dynamic_pointer_cast<ui::SettingsViewController>(navigation->topViewController());
    // The root page has the same type as the child, so the cast would also succeed if nothing had
    // been pushed. Comparing with screen rules that out.
    ASSERT_TRUE(child && child != screen);
    // The child's schema has no Title, so this name has to come from the item that led here.
    EXPECT_EQ(child->title(), "Advanced");
    EXPECT_EQ(child->hiddenIdentifiers(), screen->hiddenIdentifiers());
    // The child schema has two items, and the one with the hidden identifier is gone without a
    // call on the child itself.
    EXPECT_EQ(child->tableView()->numberOfRowsInSection(0), 1);
    navigation->popViewController(false);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), 2);
    // An empty list hides nothing more; a section whose items are all hidden stays, empty.
    screen->hideItemsWithIdentifiers({});
    // Calls add to what is hidden and do not replace it, so the format item hidden first stays
    // away after an empty list.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), 2);
    // With the identifier from the first call, both format items are now hidden. Section 2 loses
    // its only row but keeps its place, so section numbers do not move.
    screen->hideItemsWithIdentifiers({"advanced", "imageFormatValueSpecifier"});
    EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), 1);  // the title: its identifier is no text
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(2), 0);
}

TEST_F(SettingsTest, PopoverSizeAndValueListStatusBar) {
    ASSERT_TRUE(showRoot());
    base::Size size = screen->fittingContentSize();
    // The width is the popover's own and not the window's 390.
    EXPECT_EQ(size.width, 375);
    EXPECT_GE(size.height, 550);
    EXPECT_EQ(screen->preferredContentSize(), size);

    // A presenter that wants no status bar. The value list is expected to follow whoever presents
    // it, so its answer changes from false to true below.
    class HidingController : public ui::ViewController {
    public:
        bool prefersStatusBarHidden() const override { return true; }
    };
    // Copies the items of the Format section, whose first one is the image format with all three
    // values.
    auto items = screen->settingsReader()->dataSource()[1].items;
    auto list = std::make_shared<ui::SettingsValueListViewController>(items[0], *defaults);
    EXPECT_FALSE(list->prefersStatusBarHidden());  // not presented
    auto hiding = std::make_shared<HidingController>();
    window->setRootViewController(hiding);
    hiding->presentViewController(list, false);
    EXPECT_TRUE(list->prefersStatusBarHidden());
}

TEST_F(SettingsTest, RendersAGroupedSettingsTable) {
    defaults->setValue("Camera.Format", 1);
    ASSERT_TRUE(showRoot());
    // Rendered at scale 2, so a position in points is doubled to find its pixel below.
    ui::Image image = window->render(2);
    uitest::writeSnapshot(image, "settings_grouped");
    // The grouped cells stand apart from the table's background.
    base::Rect row =
        screen->tableView()->convertRectToView(screen->tableView()->rectForRowAtIndexPath({0, 0}), nullptr);
    // Samples 4 pixels, or 2 points, below the row's top edge. The second sample lies 30 pixels,
    // or 15 points, above that edge, outside the row.
    QColor inside =
        image.qimage().pixelColor(static_cast<int>(row.midX() * 2), static_cast<int>(row.minY() * 2 + 4));
    QColor outside =
        image.qimage().pixelColor(static_cast<int>(row.midX() * 2), static_cast<int>(row.minY() * 2 - 30));
    // Only a difference is asked for and no exact colours, so a change of palette does not break
    // the test.
    EXPECT_NE(inside, outside);
}
