// Every push and pop users make, and the two screens that come over the others (the collage over home,
// the editor over the viewer), held mid-flight by the test's clock while a second press comes: Escape,
// Command-[, the screen's Back (the bar's Back, the collage's Close, the editor's Cancel) clicked where it
// is drawn, or Return. A press made while a screen comes in is taken once, by that screen, when it is
// there: a way back takes one step back (Escape in the editor is its Cancel and never reaches the viewer
// beneath), Return leaves the road on the screen that came, and Escape in the collage picker
// is its Cancel. A press made while a screen goes is the repeat of the press that sent it: the road ends
// one step back. Each road ends once: never two screens gone, never a second screen made, never a screen
// left hidden, without its bars or with a control that does not answer where it is drawn.
#include "LibraryCollageTestSupport.h"
#include "browser/ui/ZOVCollectionsViewController.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVMIPCollectionsViewController.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "compose/ui/ZOVCollageRoads.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/gl/RenderWork.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "support/ShownControls.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVViewerEditorPresentation.h"

namespace transitionpresses {

enum class Road {
    HomeToAlbums,         // the home screen's albums row
    AlbumsToAlbum,        // an album's row
    PickerToCameraRoll,   // the collage picker's sources: Camera Roll
    PickerToAlbums,       // the collage picker's sources: Albums
    PickerAlbumsToAlbum,  // the collage picker's albums: an album
    HomeToCollage,        // the home screen's Collage button: the collage comes over home
    ViewerToEditor,       // the viewer's Edit: the editor comes over the viewer
};

enum class Press { Escape, CommandBracket, Back, Return };

enum class Ends {
    Before,      // on the screen the road started from, the other gone
    There,       // on the screen the road brought
    PickerGone,  // the collage picker cancelled (Escape is its Cancel on each of its screens)
};

struct Row {
    Road road;
    bool out;                    // the second press comes while the screen goes (else while it comes)
    std::vector<Press> presses;  // out: the press that sends the screen away, then the second
    Ends ends;
};

std::vector<Row> rows() {
    using enum Press;
    std::vector<Row> all;
    // A road of a navigation controller whose screens go back by Command-[.
    auto stackRoad = [&](Road road) {
        all.push_back({road, false, {CommandBracket, CommandBracket}, Ends::Before});
        all.push_back({road, false, {Back, Back}, Ends::Before});
        all.push_back({road, false, {Return, Return}, Ends::There});
        all.push_back({road, true, {CommandBracket, CommandBracket}, Ends::Before});
        all.push_back({road, true, {CommandBracket, Back}, Ends::Before});
        all.push_back({road, true, {Back, CommandBracket}, Ends::Before});
        all.push_back({road, true, {Back, Back}, Ends::Before});
        all.push_back({road, true, {CommandBracket, Return}, Ends::Before});
    };
    // A road inside the picker: Back goes one step back, Escape cancels the picker.
    auto pickerRoad = [&](Road road) {
        all.push_back({road, false, {Back, Back}, Ends::Before});
        all.push_back({road, false, {Escape, Escape}, Ends::PickerGone});
        all.push_back({road, false, {Return, Return}, Ends::There});
        all.push_back({road, true, {Back, Back}, Ends::Before});
        all.push_back({road, true, {Back, Return}, Ends::Before});
        all.push_back({road, true, {Back, Escape}, Ends::PickerGone});
    };
    // The collage over home: Escape and its Close take it away.
    auto collageRoad = [&](Road road) {
        all.push_back({road, false, {Escape, Escape}, Ends::Before});
        all.push_back({road, false, {Back, Back}, Ends::Before});
        all.push_back({road, false, {Return, Return}, Ends::There});
        all.push_back({road, true, {Escape, Escape}, Ends::Before});
        all.push_back({road, true, {Escape, Back}, Ends::Before});
        all.push_back({road, true, {Back, Escape}, Ends::Before});
        all.push_back({road, true, {Back, Back}, Ends::Before});
        all.push_back({road, true, {Escape, Return}, Ends::Before});
    };
    // The editor over the viewer: Command-[, Escape and its Cancel take it away (Escape once, never
    // reaching the viewer's Back beneath).
    auto editorRoad = [&](Road road) {
        all.push_back({road, false, {CommandBracket, CommandBracket}, Ends::Before});
        all.push_back({road, false, {Back, Back}, Ends::Before});
        all.push_back({road, false, {Escape, Escape}, Ends::Before});
        all.push_back({road, false, {Return, Return}, Ends::There});
        all.push_back({road, true, {CommandBracket, CommandBracket}, Ends::Before});
        all.push_back({road, true, {CommandBracket, Escape}, Ends::Before});
        all.push_back({road, true, {CommandBracket, Back}, Ends::Before});
        all.push_back({road, true, {Back, Escape}, Ends::Before});
        all.push_back({road, true, {Back, CommandBracket}, Ends::Before});
        all.push_back({road, true, {Back, Back}, Ends::Before});
        all.push_back({road, true, {Back, Return}, Ends::Before});
    };
    stackRoad(Road::HomeToAlbums);
    stackRoad(Road::AlbumsToAlbum);
    pickerRoad(Road::PickerToCameraRoll);
    pickerRoad(Road::PickerToAlbums);
    pickerRoad(Road::PickerAlbumsToAlbum);
    collageRoad(Road::HomeToCollage);
    editorRoad(Road::ViewerToEditor);
    return all;
}

const char* roadName(Road road) {
    switch (road) {
        case Road::HomeToAlbums:
            return "HomeToAlbums";
        case Road::AlbumsToAlbum:
            return "AlbumsToAlbum";
        case Road::PickerToCameraRoll:
            return "PickerToCameraRoll";
        case Road::PickerToAlbums:
            return "PickerToAlbums";
        case Road::PickerAlbumsToAlbum:
            return "PickerAlbumsToAlbum";
        case Road::HomeToCollage:
            return "HomeToCollage";
        case Road::ViewerToEditor:
            return "ViewerToEditor";
    }
    return "";
}

const char* pressName(Press press) {
    switch (press) {
        case Press::Escape:
            return "Escape";
        case Press::CommandBracket:
            return "CommandBracket";
        case Press::Back:
            return "Back";
        case Press::Return:
            return "Return";
    }
    return "";
}

std::string rowName(const Row& row) {
    std::string name = std::string(roadName(row.road)) + (row.out ? "_Out_" : "_In_");
    for (std::size_t i = 0; i < row.presses.size(); ++i)
        name += (i ? "_" : "") + std::string(pressName(row.presses[i]));
    return name;
}

class TransitionPressesTest : public collagetest::LibraryCollageTest,
                              public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        collagetest::LibraryCollageTest::SetUp();
        installCollageRoads();
        base::UserDefaults::standard().removeValue(ZOVMIPLibraryViewController::kLastSegueKey);
    }
    void TearDown() override {
        if (auto root = window->rootViewController(); root && root->presentedViewController())
            root->dismissViewController(false);
        settle(1);
        window->setRootViewController(nullptr);
        origin.reset();
        arrivedScreen.reset();
        picker.reset();
        collage.reset();
        home.reset();
        viewer.reset();
        navigation.reset();
        base::RunLoop::drain();
        ZOVAssetPageViewController::setEditorFactory(nullptr);
        ZOVAssetPageViewController::setShareSheetFactory(nullptr);
        base::UserDefaults::standard().removeValue(ZOVMIPLibraryViewController::kLastSegueKey);
        collagetest::LibraryCollageTest::TearDown();
    }

    // The clock moved by 10 ms, running what falls due on the main queue.
    void tick() {
        clock.advance(0.01);
        base::RunLoop::drain();
        window->layoutIfNeeded();
    }
    // The controller presented over the window's screens, the topmost; none when nothing is.
    std::shared_ptr<ui::ViewController> presented() const {
        auto top = window->rootViewController();
        std::shared_ptr<ui::ViewController> shown;
        while (top && top->presentedViewController()) shown = top = top->presentedViewController();
        return shown;
    }
    // The navigation controller a road's screens are pushed on.
    std::shared_ptr<ui::NavigationController> roadNavigation(Road road) const {
        switch (road) {
            case Road::PickerToCameraRoll:
            case Road::PickerToAlbums:
            case Road::PickerAlbumsToAlbum:
                return picker ? picker->embeddedNavigationController() : nullptr;
            default:
                return navigation;
        }
    }
    bool covers(Road road) const { return road == Road::HomeToCollage || road == Road::ViewerToEditor; }
    // Whether the road's screen is on its way in or out.
    bool transitioning(Road road) const {
        if (!covers(road)) {
            auto stack = roadNavigation(road);
            return stack && stack->isTransitioning();
        }
        auto shown = presented();
        return shown && (shown->isBeingPresented() || shown->isBeingDismissed());
    }
    // The screen the road brought, where it stands now (on its stack, or presented); none when it is gone.
    std::shared_ptr<ui::ViewController> arrived(Road road) const {
        if (covers(road)) {
            auto shown = presented();
            if (road == Road::HomeToCollage)
                return std::dynamic_pointer_cast<ZOVCollageViewController>(shown);
            return std::dynamic_pointer_cast<ZOVEditMasterViewController>(shown);
        }
        auto stack = roadNavigation(road);
        if (!stack) return nullptr;
        for (const auto& screen : stack->viewControllers()) {
            if (screen == origin) continue;
            const bool kind = road == Road::HomeToAlbums
                                  ? bool(std::dynamic_pointer_cast<ZOVCollectionsViewController>(screen))
                              : road == Road::AlbumsToAlbum
                                  ? bool(std::dynamic_pointer_cast<ZOVThumbnailsViewController>(screen))
                              : road == Road::PickerToAlbums
                                  ? bool(std::dynamic_pointer_cast<ZOVMIPCollectionsViewController>(screen))
                                  : bool(std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(screen));
            if (kind) return screen;
        }
        return nullptr;
    }

    // The screen the road starts from, shown and settled.
    void openOrigin(Road road) {
        auto items = addPhotos(6);
        makeAlbum("Pets", {items[1], items[3]});
        home = std::make_shared<ZOVHomeViewController>();
        show(home);
        settle(0.6);
        switch (road) {
            case Road::HomeToAlbums:
            case Road::HomeToCollage:
                origin = home;
                break;
            case Road::AlbumsToAlbum: {
                auto albums = std::make_shared<ZOVCollectionsViewController>();
                albums->setSourceType(ZOVCollectionsDataSource::kAlbums);
                navigation->pushViewController(albums, false);
                origin = albums;
                break;
            }
            case Road::PickerToCameraRoll:
            case Road::PickerToAlbums:
            case Road::PickerAlbumsToAlbum: {
                collage = ZOVCollageViewController::make();
                home->presentViewController(collage, false);
                settle(0.5);
                collage->collageViewShouldShowImagePicker(*collage);
                settle(0.6);
                picker = collage->imagePickerVC();
                ASSERT_TRUE(picker && picker->presentingViewController()) << "no picker";
                auto sources = picker->embeddedNavigationController()->viewControllers().front();
                if (road == Road::PickerAlbumsToAlbum) {
                    std::static_pointer_cast<ZOVMIPLibraryViewController>(sources)
                        ->performSegueWithIdentifier("albumsSegue", false);
                    settle(0.5);
                    origin = picker->embeddedNavigationController()->topViewController();
                    ASSERT_TRUE(std::dynamic_pointer_cast<ZOVMIPCollectionsViewController>(origin));
                } else {
                    origin = sources;
                }
                break;
            }
            case Road::ViewerToEditor: {
                viewer = std::make_shared<ZOVAssetPageViewController>();
                viewer->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
                viewer->setStartingAsset(asset(items[2]));
                navigation->pushViewController(viewer, false);
                origin = viewer;
                break;
            }
        }
        settle(1);
        ASSERT_TRUE(waitFor([&] { return !transitioning(road); }));
    }
    // What the user presses to take the road.
    std::shared_ptr<ui::View> roadControl(Road road) {
        window->layoutIfNeeded();
        switch (road) {
            case Road::HomeToAlbums:
                return home->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 0});
            case Road::AlbumsToAlbum:
                return std::static_pointer_cast<ZOVCollectionsViewController>(origin)
                    ->tableView()
                    ->cellForRowAtIndexPath(ui::IndexPath{0, 0});
            case Road::PickerToCameraRoll:
            case Road::PickerToAlbums: {
                auto table = std::static_pointer_cast<ZOVMIPLibraryViewController>(origin)->tableView();
                return table->cellForRowAtIndexPath(
                    ui::IndexPath{0, road == Road::PickerToCameraRoll ? 0 : 1});
            }
            case Road::PickerAlbumsToAlbum:
                return std::static_pointer_cast<ZOVMIPCollectionsViewController>(origin)
                    ->tableView()
                    ->cellForRowAtIndexPath(ui::IndexPath{0, 0});
            case Road::HomeToCollage:
                for (const auto& view : home->buttonsView()->subviews())
                    if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
                        button && button->currentTitle().find("Collage") != std::string::npos)
                        return button;
                return nullptr;
            case Road::ViewerToEditor:
                return viewer->editButton();
        }
        return nullptr;
    }
    // The Back of the screen the road brought: its bar's Back, the collage's Close, the editor's Cancel.
    std::shared_ptr<ui::View> backControl(Road road) {
        window->layoutIfNeeded();
        if (road == Road::HomeToCollage) {
            auto screen = std::dynamic_pointer_cast<ZOVCollageViewController>(arrived(road));
            return screen ? screen->closeButton() : nullptr;
        }
        if (road == Road::ViewerToEditor) {
            auto master = std::dynamic_pointer_cast<ZOVEditMasterViewController>(arrived(road));
            auto item = master ? master->editViewController()->cancelBarButtonItem() : nullptr;
            return item ? item->view() : nullptr;
        }
        auto stack = roadNavigation(road);
        return stack ? stack->navigationBar()->backButton() : nullptr;
    }
    // A click where the view is drawn at this moment (also on its way in or out): the press and its release.
    void click(const std::shared_ptr<ui::View>& view) {
        ASSERT_TRUE(view && view->window()) << "not on screen";
        const base::Point at = testsupport::shownPointOf(*view, view->bounds().center());
        ASSERT_TRUE(testsupport::tapReaches(*window, view, at)) << testsupport::describeControl(*view);
        clickAt(at);
    }
    // A click at a point of the window.
    void clickAt(base::Point at) {
        window->mousePressed(at);
        tick();
        window->mouseReleased(at);
    }
    // How a press of Back is aimed: at the Back where it is drawn, which must take it (the first press of
    // a row); where it is drawn now, whatever takes the click (a second press as the screen comes in); or
    // where it was drawn before its screen began to go (a second press as it goes).
    enum class Aim { Reach, Drawn, Remembered };
    void press(Road road, Press which, Aim aim = Aim::Reach) {
        switch (which) {
            case Press::Escape:
                window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
                break;
            case Press::CommandBracket:
                window->handleKey("[", ui::KeyModifier::Command);
                break;
            case Press::Return:
                window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None);
                break;
            case Press::Back: {
                auto back = aim == Aim::Remembered ? nullptr : backControl(road);
                if (back && back->window())
                    backPlace = testsupport::shownPointOf(*back, back->bounds().center());
                ASSERT_TRUE(backPlace) << "no Back on the screen";
                if (aim == Aim::Reach)
                    click(back);
                else
                    clickAt(*backPlace);
                break;
            }
        }
    }
    // Whether the view is in the window and shown, with every view above it, where it belongs.
    static bool shownWhole(const std::shared_ptr<ui::View>& view) {
        if (!view || !view->window()) return false;
        for (auto current = view; current; current = current->superview())
            if (current->isHidden() || current->alpha() < 0.99 || current->presentationAlpha() < 0.99)
                return false;
        const base::Rect frame = view->convertRectToView(view->bounds(), nullptr);
        return frame.intersection(view->window()->bounds()).width() > 0;
    }
    // The clock stepped until the road's screen has been on its way a while, still on it.
    bool intoTheTransition(Road road) {
        // Home reads the collage's input on a worker before the screen comes: the clock waits for it.
        if (road == Road::HomeToCollage)
            base::RunLoop::runUntil([] { return gl::finishRenderWork(0); }, testsupport::kWaitSeconds);
        for (int step = 0; step < 40 && !transitioning(road); ++step) tick();
        for (int step = 0; step < 12 && transitioning(road); ++step) tick();
        return transitioning(road);
    }

    std::shared_ptr<ZOVHomeViewController> home;
    std::shared_ptr<ZOVCollageViewController> collage;
    std::shared_ptr<ZOVMultiImagePickerViewController> picker;
    std::shared_ptr<ZOVAssetPageViewController> viewer;
    std::shared_ptr<ui::ViewController> origin, arrivedScreen;
    std::optional<base::Point> backPlace;  // where the Back of the screen the road brought was drawn
};

TEST_P(TransitionPressesTest, ThePressTakesOneStepAndTheScreenShownHasItsBars) {
    const Row& row = GetParam();
    const Road road = row.road;
    openOrigin(road);
    if (HasFatalFailure()) return;
    auto stack = roadNavigation(road);
    ASSERT_TRUE(stack);
    const std::size_t depthBefore = stack->viewControllers().size();
    int editorsMade = 0;
    if (road == Road::ViewerToEditor) {
        ZOVAssetPageViewController::setEditorFactory(
            [&editorsMade](const std::shared_ptr<ZOVAssetPageViewController>& viewer,
                           const std::shared_ptr<ZOVAsset>& asset) {
                ++editorsMade;
                return ZOVViewerEditorPresentation::make(viewer, asset);
            });
    }

    // The road taken by a click where its control is drawn.
    auto control = roadControl(road);
    if (row.out) {
        click(control);
        ASSERT_TRUE(waitFor([&] { return arrived(road) && !transitioning(road); }))
            << "the screen did not come";
        settle(1);  // the click's own work has run out
        arrivedScreen = arrived(road);
        if (auto back = backControl(road); back && back->window())
            backPlace = testsupport::shownPointOf(*back, back->bounds().center());
        press(road, row.presses[0]);
        ASSERT_TRUE(intoTheTransition(road)) << "the screen was not caught on its way out";
        for (std::size_t i = 1; i < row.presses.size(); ++i) press(road, row.presses[i], Aim::Remembered);
    } else {
        click(control);
        ASSERT_TRUE(intoTheTransition(road)) << "the screen was not caught on its way in";
        arrivedScreen = arrived(road);
        for (std::size_t i = 0; i < row.presses.size(); ++i)
            press(road, row.presses[i], i == 0 ? Aim::Reach : Aim::Drawn);
    }
    ASSERT_TRUE(arrivedScreen) << "the road brought no screen";

    // Whatever the presses set off has run.
    EXPECT_TRUE(waitFor([&] { return !transitioning(road); }));
    settle(1.5);
    EXPECT_FALSE(transitioning(road));

    switch (row.ends) {
        case Ends::Before:
            EXPECT_EQ(stack->topViewController(), origin) << "not one step back";
            EXPECT_EQ(stack->viewControllers().size(), depthBefore) << "a screen too many or too few";
            EXPECT_FALSE(arrived(road)) << "the screen the road brought is still there";
            if (covers(road)) {
                EXPECT_FALSE(presented()) << "something stays over the screen";
            }
            if (picker) {
                EXPECT_TRUE(picker->presentingViewController()) << "the picker went too";
            }
            break;
        case Ends::There:
            EXPECT_EQ(arrived(road), arrivedScreen);
            if (!covers(road)) {
                EXPECT_EQ(stack->topViewController(), arrivedScreen);
                EXPECT_EQ(stack->viewControllers().size(), depthBefore + 1);
            }
            break;
        case Ends::PickerGone:
            ASSERT_TRUE(picker);
            EXPECT_FALSE(picker->presentingViewController()) << "the picker was not cancelled";
            EXPECT_EQ(presented(), collage) << "the collage went too";
            EXPECT_EQ(navigation->topViewController(), home);
            break;
    }
    if (road == Road::ViewerToEditor) {
        EXPECT_EQ(editorsMade, 1);
    }
    // The screen shown has its bars, and every control on it answers where it is drawn.
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    auto top = presented() ? presented() : navigation->topViewController();
    ASSERT_TRUE(top);
    EXPECT_TRUE(shownWhole(top->view())) << "the screen on top is not shown";
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
}

INSTANTIATE_TEST_SUITE_P(Roads, TransitionPressesTest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return rowName(info.param); });

}  // namespace transitionpresses
