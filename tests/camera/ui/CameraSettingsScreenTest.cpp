// The camera's settings screen on the shipped schemas: the rows it shows, the preferences its rows write
// (read back as the camera reads them), the image-format chooser that fits the machine, the keys the
// camera hides, the button items and Done told to the delegate, and the camera's look.
#include <set>

#include "app/ui/AppUiTestSupport.h"
#include "app/ui/MySettingsTableViewDelegate.h"
#include "app/ui/ZOVUISkin.h"
#include "camera/core/ZOVCameraSettings.h"
#include "camera/ui/CameraSettingsTableViewController.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "support/PrivateDefaults.h"

namespace {

// Stands in for the camera as the settings screen's delegate and only records what it is told.
// Because it resets nothing in response to a button row, a test can show that tapping such a row
// leaves the stored preferences alone.
class RecordingSettingsDelegate : public ui::SettingsViewControllerDelegate {
public:
    void settingsViewControllerDidEnd(ui::SettingsViewController& controller) override {
        ended.push_back(&controller);
    }
    void settingsViewControllerButtonTappedForKey(ui::SettingsViewController&,
                                                  const std::string& key) override {
        tapped.push_back(key);
    }
    // The pointers are only compared to see which screen ended, and a repeated call would show as
    // another entry.
    std::vector<ui::SettingsViewController*> ended;
    std::vector<std::string> tapped;
};

// Puts the settings screen in a window and works it as a user would. open() builds the navigation
// controller from the root schema, select() moves to a row's page, and the page reached is taken
// from the top of navigation. What a row wrote is then read back through ZOVCameraSettings, the
// camera's own way in, so a wrong key or value type in a schema shows up as a preference that
// didn't change.
class CameraSettingsScreenTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        AppUiTest::SetUp();
        listener = std::make_shared<RecordingSettingsDelegate>();
    }
    void TearDown() override {
        // The hook is shared by all settings screens, so clearing it keeps the styling of one test
        // from reaching the screens of the next.
        ui::SettingsScreen::setViewDidLoadHook(nullptr);
        AppUiTest::TearDown();
    }
    // The settings as the camera opens them, shown in the window.
    std::shared_ptr<CameraSettingsTableViewController> open(bool heicCaptureSupported,
                                                            std::set<std::string> hiddenKeys = {}) {
        // heicCaptureSupported decides which image-format chooser appears, and rows whose keys are
        // in hiddenKeys are left out. The result is null if no controller was made or if its top
        // page is of another class, so callers assert on it first.
        navigation = CameraSettingsTableViewController::navigationControllerForSettingsFile(
            CameraSettingsTableViewController::kRootSettingsFile, "Settings", listener, heicCaptureSupported,
            std::move(hiddenKeys));
        EXPECT_TRUE(navigation);
        if (!navigation) return nullptr;
        window->setRootViewController(navigation);
        settle();
        return std::dynamic_pointer_cast<CameraSettingsTableViewController>(navigation->topViewController());
    }
    void settle() {
        advance(1);
        base::RunLoop::drain();
        // Layout comes last, so rows changed by the work just drained have their final places
        // before a test reads or renders them.
        window->layoutIfNeeded();
    }
    // Selects the row of `key` (or of the title, for rows without a key) as a tap does.
    static ui::IndexPath pathOf(ui::SettingsViewController& screen, const std::string& title) {
        auto& table = *screen.tableView();
        for (int section = 0; section < table.numberOfSections(); ++section)
            for (int row = 0; row < table.numberOfRowsInSection(section); ++row)
                if (screen.itemAt(ui::IndexPath::forRow(row, section))->title() == title)
                    return ui::IndexPath::forRow(row, section);
        ADD_FAILURE() << "no row titled " << title;
        return {};
    }
    // Asks the screen first whether the row may be selected, and goes on to the selection only if
    // it agrees. The assertion returns from this helper alone, so after a refusal the calling test
    // continues.
    void select(ui::SettingsViewController& screen, ui::IndexPath path) {
        auto& table = *screen.tableView();
        ASSERT_TRUE(screen.willSelectRowAtIndexPath(table, path));
        screen.didSelectRowAtIndexPath(table, path);
        settle();
    }
    // Titles are listed in display order across all sections. A row without a title gives an empty
    // string, so it still counts in the comparison.
    static std::vector<std::string> rowTitles(ui::SettingsViewController& screen) {
        std::vector<std::string> titles;
        auto& table = *screen.tableView();
        for (int section = 0; section < table.numberOfSections(); ++section)
            for (int row = 0; row < table.numberOfRowsInSection(section); ++row)
                titles.push_back(screen.itemAt(ui::IndexPath::forRow(row, section))->title());
        return titles;
    }

    std::shared_ptr<RecordingSettingsDelegate> listener;
    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(CameraSettingsScreenTest, TheRootShowsTheSchemasRowsAndItsSwitchesWriteWhatTheCameraReads) {
    auto screen = open(true);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Settings");
    // The whole list is compared, so a row that is added, dropped or moved in the schema fails
    // here.
    EXPECT_EQ(
        rowTitles(*screen),
        (std::vector<std::string>{"Capture on Button Release", "Volume Buttons Take Photos", "Play Sounds",
                                  "Exposure Warning Gesture", "Grid", "Level", "Photo Settings",
                                  "Video Settings", "Image Output", "Reset Camera When Restarted",
                                  "Reset Capture Settings", "Reset All Settings"}));
    EXPECT_EQ(screen->titleForHeaderInSection(*screen->tableView(), 0),
              std::optional<std::string>("Shutter"));

    // Ties a schema key to the preference field it must change, by pointer to member, so that one
    // loop can check all the switches.
    struct Case {
        const char* key;
        bool ZOVCameraPreferences::*preference;
    };
    const Case cases[] = {
        {"Camera.CaptureOnButtonUp", &ZOVCameraPreferences::captureOnButtonUp},
        {"Camera.VolumeShutter", &ZOVCameraPreferences::enableVolumeShutter},
        {"Camera.PlaySounds", &ZOVCameraPreferences::uiSoundsEnabled},
        {"Camera.ExposureWarning", &ZOVCameraPreferences::exposureWarningGestureEnabled},
        {"Camera.GridEnabled", &ZOVCameraPreferences::gridOverlayEnabled},
        {"Camera.LevelEnabled", &ZOVCameraPreferences::levelOverlayEnabled},
    };
    auto& table = *screen->tableView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto path = screen->indexPathForKey(c.key);
        ASSERT_TRUE(path);
        // The test flips whatever value is stored instead of assuming a default, so it holds for
        // switches that start on as well as off.
        const bool before = ZOVCameraSettings::preferencesFromUserDefaults().*c.preference;
        auto cell = screen->cellForRowAtIndexPath(table, *path);
        auto toggle = std::dynamic_pointer_cast<ui::Switch>(cell->accessoryView());
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->isOn(), before);  // the row shows what the camera would use
        toggle->setOn(!before);
        // Changing the switch from code is followed by the event that a user's flip would send,
        // since it is the event the row answers by writing the preference.
        toggle->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        EXPECT_EQ(ZOVCameraSettings::preferencesFromUserDefaults().*c.preference, !before);
    }
    // The reset-on-restart switch is what the launch reads.
    auto reset = screen->indexPathForKey(ZOVCameraSettings::kResetOnAppRestartKey);
    ASSERT_TRUE(reset);
    auto toggle =
        std::dynamic_pointer_cast<ui::Switch>(screen->cellForRowAtIndexPath(table, *reset)->accessoryView());
    ASSERT_TRUE(toggle);
    toggle->setOn(true);
    toggle->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_TRUE(ZOVCameraSettings::resetCameraSettingsOnAppRestart());
}

TEST_F(CameraSettingsScreenTest, ThePhotoPageShowsTheFittingFormatChooserAndWritesTheOutputPreferences) {
    struct Case {
        bool heic;
        std::vector<std::string> formats;
        std::string pick;
        std::uint64_t stored;
    };
    // Without HEIC, TIFF is the third choice, at row 2, but must be stored as 3, which shows that
    // the schema's value is written and not the row number. With HEIC in the list, HEIC at row 1
    // is stored as 1, so a format keeps its number on both kinds of machine.
    for (const Case& c : {Case{false, {"JPG", "PNG", "TIFF"}, "TIFF", 3},
                          Case{true, {"JPG", "HEIC", "PNG", "TIFF"}, "HEIC", 1}}) {
        SCOPED_TRACE(c.heic ? "HEIC capture" : "no HEIC capture");
        // RAW is what this camera cannot take: the camera hides its keys.
        auto root = open(c.heic, {"Camera.RawGroup", "Camera.RawMode", "Camera.FullResolutionDNGPreview"});
        ASSERT_TRUE(root);
        // Selecting the row pushes the child page, which is then found on top of the navigation
        // stack.
        select(*root, pathOf(*root, "Photo Settings"));
        auto photo =
            std::dynamic_pointer_cast<CameraSettingsTableViewController>(navigation->topViewController());
        ASSERT_TRUE(photo);
        EXPECT_NE(photo, root);
        EXPECT_FALSE(photo->showDoneButton());
        // One image-format chooser, the one that fits; nothing of RAW; the rest of the page.
        EXPECT_EQ(rowTitles(*photo), (std::vector<std::string>{"Format", "", "Save Filtered Photos As",
                                                               "Save Bracketed Exposures", "Save Location"}));
        EXPECT_TRUE(photo->indexPathForKey("Camera.SaveLocation")) << "no switch for recording places";
        // The chooser has the same key with and without HEIC; only the choices it offers differ.
        auto formatPath = photo->indexPathForKey("Camera.ImageFormat");
        ASSERT_TRUE(formatPath);
        std::vector<std::string> offered;
        for (const auto& [title, value] : photo->itemAt(*formatPath)->choices()) offered.push_back(title);
        EXPECT_EQ(offered, c.formats);

        // The value list writes the choice; the page shows it on return.
        select(*photo, *formatPath);
        auto list =
            std::dynamic_pointer_cast<ui::SettingsValueListViewController>(navigation->topViewController());
        ASSERT_TRUE(list);
        auto& listTable = *list->tableView();
        // The rows of the value list follow the order of the choices, so a row number serves as
        // the index of its choice. The pick is made by title because its row depends on the case.
        for (int row = 0; row < list->numberOfRowsInSection(listTable, 0); ++row)
            if (list->item().choices()[static_cast<size_t>(row)].first == c.pick)
                list->didSelectRowAtIndexPath(listTable, ui::IndexPath::forRow(row, 0));
        EXPECT_EQ(ZOVCameraSettings::preferencesFromUserDefaults().imageOutputFormat, c.stored);
        // Popping without animation brings the photo page straight back to the top; its cell is
        // then fetched again, so the label read below shows the choice just stored.
        navigation->popViewController(false);
        settle();
        auto formatCell = photo->cellForRowAtIndexPath(*photo->tableView(), *formatPath);
        ASSERT_TRUE(formatCell->detailTextLabel());
        EXPECT_EQ(formatCell->detailTextLabel()->text(), c.pick);

        // The quality slider.
        auto qualityPath = photo->indexPathForKey("Camera.ImageCompressionQuality");
        ASSERT_TRUE(qualityPath);
        auto qualityCell = photo->cellForRowAtIndexPath(*photo->tableView(), *qualityPath);
        // The slider sits among the subviews of the cell's content view, not in the accessory view
        // as the switches do. The loop stops at the first one, and the pointer ends up null if
        // there is none.
        std::shared_ptr<ui::Slider> slider;
        for (const auto& view : qualityCell->contentView()->subviews())
            if ((slider = std::dynamic_pointer_cast<ui::Slider>(view))) break;
        ASSERT_TRUE(slider);
        // Read before the slider is moved: it has to start at the quality the camera would use.
        EXPECT_DOUBLE_EQ(slider->value(),
                         ZOVCameraSettings::preferencesFromUserDefaults().imageCompressionQuality);
        slider->setValue(0.8);
        slider->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        // The small tolerance allows for rounding between the slider's value and the stored
        // number.
        EXPECT_NEAR(ZOVCameraSettings::preferencesFromUserDefaults().imageCompressionQuality, 0.8, 1e-9);
    }
}

TEST_F(CameraSettingsScreenTest, WithRAWTheRAWChoicesWriteTheRAWMode) {
    // No keys are hidden this time, so the RAW rows that the photo page test leaves out are
    // present.
    auto root = open(false);
    ASSERT_TRUE(root);
    select(*root, pathOf(*root, "Photo Settings"));
    auto photo =
        std::dynamic_pointer_cast<CameraSettingsTableViewController>(navigation->topViewController());
    ASSERT_TRUE(photo);
    // With its rows shown, RAW is the third section of the page, hence index 2.
    EXPECT_EQ(photo->titleForHeaderInSection(*photo->tableView(), 2), std::optional<std::string>("RAW"));
    auto rawPath = photo->indexPathForKey("Camera.RawMode");
    ASSERT_TRUE(rawPath);
    select(*photo, *rawPath);
    auto list =
        std::dynamic_pointer_cast<ui::SettingsValueListViewController>(navigation->topViewController());
    ASSERT_TRUE(list);
    // The third choice must be stored as mode 2.
    list->didSelectRowAtIndexPath(*list->tableView(), ui::IndexPath::forRow(2, 0));  // RAW+Photo
    EXPECT_EQ(ZOVCameraSettings::preferencesFromUserDefaults().rawMode, 2u);
}

TEST_F(CameraSettingsScreenTest, ButtonItemsAndDoneAreToldToTheCamera) {
    auto screen = open(false);
    ASSERT_TRUE(screen);
    // Taken before the taps, so the comparison below covers all the preferences at once and not
    // just a few fields.
    const auto stored = ZOVCameraSettings::preferencesFromUserDefaults();
    select(*screen, pathOf(*screen, "Reset Capture Settings"));
    select(*screen, pathOf(*screen, "Reset All Settings"));
    // The order matters too: each tap adds its own key, first the capture reset and then the full
    // one.
    EXPECT_EQ(listener->tapped,
              (std::vector<std::string>{CameraSettingsTableViewController::kResetCaptureSettingsKey,
                                        CameraSettingsTableViewController::kResetAllSettingsKey}));
    EXPECT_EQ(ZOVCameraSettings::preferencesFromUserDefaults(), stored);  // a button stores nothing
    EXPECT_EQ(navigation->topViewController(), screen);                   // and opens nothing
    EXPECT_TRUE(listener->ended.empty());

    // The Done item of the first page ends the settings; child pages have none.
    auto done = screen->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    // The delegate only records the end and takes nothing down, so the same screen can still be
    // used below to open a child page.
    done->trigger();
    EXPECT_EQ(listener->ended, (std::vector<ui::SettingsViewController*>{screen.get()}));
    select(*screen, pathOf(*screen, "Video Settings"));
    auto video =
        std::dynamic_pointer_cast<CameraSettingsTableViewController>(navigation->topViewController());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->navigationItem()->rightBarButtonItem(), nullptr);
    EXPECT_EQ(rowTitles(*video), (std::vector<std::string>{"Stabilization"}));
    // Stabilization is the page's only row, so it is selected by position.
    select(*video, ui::IndexPath::forRow(0, 0));
    auto list =
        std::dynamic_pointer_cast<ui::SettingsValueListViewController>(navigation->topViewController());
    ASSERT_TRUE(list);
    // The second choice, at row 1, must be stored as mode 1.
    list->didSelectRowAtIndexPath(*list->tableView(), ui::IndexPath::forRow(1, 0));  // Standard
    EXPECT_EQ(ZOVCameraSettings::preferencesFromUserDefaults().preferredVideoStabilizationMode, 1);
}

TEST_F(CameraSettingsScreenTest, TheScreenHasTheCamerasLookAndTheTheme) {
    // Has to run before open(), because the styling is applied as a settings screen's view loads.
    installSettingsScreenAppearance();
    auto screen = open(false);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->prefersStatusBarHidden());
    EXPECT_EQ(screen->tableView()->indicatorStyle(), ui::ScrollViewIndicatorStyle::White);
    EXPECT_EQ(screen->supportedInterfaceOrientations().size(), 4u);
    // Themed: the proxy stands in front of the screen, and a row is drawn on the content background.
    auto proxy = std::dynamic_pointer_cast<MySettingsTableViewDelegate>(screen->tableView()->tableDelegate());
    ASSERT_TRUE(proxy);
    // The third row of the first section. Its title and switch leave a plain stretch between them
    // where the background can be sampled.
    auto cell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0));  // Play Sounds
    ASSERT_TRUE(cell);
    ui::Image picture = window->render();
    const ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    // With no target view the rectangle comes out in window coordinates, which match the rendered
    // picture because the whole window was drawn.
    base::Rect inWindow = cell->convertRectToView(cell->bounds(), nullptr);
    const double scale = picture.scale();
    // Takes points and multiplies them by the picture's scale to get pixels: at a scale of 2, the
    // point x = 3 is read at pixel 6.
    auto at = [&](double x, double y) {
        return apptest::pixelAt(picture, static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // Left of the switch, right of the title.
    EXPECT_TRUE(
        apptest::colorNear(at(inWindow.maxX() - 90, inWindow.midY()), skin.contentBackgroundColor(), 0.03));
    // The grouped table's ground between two sections.
    auto header = screen->tableView()->rectForSection(1);
    // The sample is taken 3 points inside the header's top left corner, close to the edge and so
    // away from the header's text.
    auto ground = screen->tableView()->convertRectToView(header, nullptr);
    EXPECT_TRUE(apptest::colorNear(at(3, ground.minY() + 3), skin.subBarBackgroundColor(), 0.03));
    apptest::writeSnapshot(picture, "camera-settings");
    EXPECT_EQ(cell->textLabel()->textColor(), skin.foregroundColorStrong());
}

TEST_F(CameraSettingsScreenTest, AMissingSchemaOpensNothing) {
    // A settings file name without a schema must give a null controller, not an empty page; open()
    // checks for the same null.
    EXPECT_EQ(CameraSettingsTableViewController::navigationControllerForSettingsFile("Camera-Nothing", "",
                                                                                     listener, false),
              nullptr);
}

}  // namespace
