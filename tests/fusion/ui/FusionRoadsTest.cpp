// The grid's HDR and flash-fusion buttons open the fusion screens on the selected items, and a
// cancelled screen goes; the activities' share-sheet rules.
#include "browser/ui/BrowserUiTestSupport.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "compose/ui/FusionRoutes.h"
#include "compose/ui/ZOVFlashMixerActivity.h"
#include "compose/ui/ZOVFlashMixerViewController.h"
#include "compose/ui/ZOVHDRFusionActivity.h"
#include "compose/ui/ZOVHDRFusionViewController.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/MainThreadChecks.h"
#include "support/WindowGestures.h"

namespace {

class FusionRoadsTest : public browsertest::BrowserUiTest {
public:
    std::shared_ptr<ZOVThumbnailsViewController> gridSelecting(const std::vector<std::string>& items) {
        FusionRoutes::install(ZOVBrowserRoutes::shared());
        auto grid = std::make_shared<ZOVThumbnailsViewController>();
        grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
        show(grid);
        grid->selectAction();
        for (const auto& identifier : items) {
            auto path = grid->dataManager()->indexPathForAsset(*asset(identifier));
            EXPECT_TRUE(path) << identifier;
            if (path)
                grid->collectionView()->selectItemAtIndexPath(*path, false,
                                                              ui::CollectionViewScrollPosition::None);
        }
        grid->selectionDidChange();
        return grid;
    }
    // The fusion screen once the grid presents it (its GL context is got on a worker first).
    template <class Screen>
    std::shared_ptr<Screen> presented() {
        std::shared_ptr<Screen> screen;
        waitFor([&] {
            settle(0.05);
            screen = std::dynamic_pointer_cast<Screen>(navigation->presentedViewController());
            return screen && screen->view()->window();
        });
        return screen;
    }
    // The mean red of an image.
    double red(const imaging::Image& image) {
        auto bitmap = CIImageUtil::bitmapOf(image);
        EXPECT_TRUE(bitmap);
        return bitmap ? bitmap->pixel(bitmap->width / 2, bitmap->height / 2)[0] : 0;
    }
};

}  // namespace

// The grid's HDR and flash fusion buttons pressed where drawn: the screen opens and makes its preview
// with no GL context made on the main thread (its context and its filters' kernel checks are made on
// the opening's worker).
TEST_F(FusionRoadsTest, TheGridsFusionScreensOpenWithNoGLContextMadeOnTheMainThread) {
    struct Road {
        const char* name;
        bool hdr;
    };
    for (const Road& road : {Road{"flash", false}, Road{"HDR", true}}) {
        SCOPED_TRACE(road.name);
        std::vector<std::string> items;
        if (road.hdr) {
            items = addPhotos(3);
            for (std::uint64_t i = 0; i < 3; ++i) setBracket(items[i], 1, i + 1);
        } else {
            items = addPhotos(1, QColor(60, 60, 60));
            items.push_back(addPhotos(1, QColor(230, 230, 230))[0]);
            setBracket(items[0], 2, 1);  // no flash
            setBracket(items[1], 2, 0);  // flash
        }
        auto grid = gridSelecting(items);
        auto button = road.hdr ? grid->hdrFusionBarButtonItem() : grid->flashFusionBarButtonItem();
        ASSERT_TRUE(button->isEnabled());
        std::vector<std::string> made;
        {
            base::mainthread::WaitRecorder waits;
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button->view()));
            if (road.hdr) {
                auto screen = presented<ZOVHDRFusionViewController>();
                ASSERT_TRUE(screen);
                ASSERT_TRUE(waitFor([&] { return screen->previewJobCount() >= 1 && !screen->isProcessing(); }));
            } else {
                auto screen = presented<ZOVFlashMixerViewController>();
                ASSERT_TRUE(screen);
                ASSERT_TRUE(waitFor([&] { return screen->preprocessingCompleted(); }));
            }
            for (const auto& wait : waits.waits())
                if (wait.kind == "a GL context's making") made.push_back(wait.where + " in " + wait.task);
        }
        EXPECT_TRUE(made.empty()) << made.front();
        if (auto shown = navigation->presentedViewController()) shown->dismissViewController(false);
        settle(0.3);
    }
}

// Three shots of a bracket as the camera records them (places 1 to 3, its capture's sequence count):
// the grid offers HDR fusion, a cancelled screen leaves the selection, a saved one adds the fused item.
TEST_F(FusionRoadsTest, TheGridFusesThreeShotsOfACameraBracketIntoANewItem) {
    auto items = addPhotos(3);
    for (std::uint64_t i = 0; i < 3; ++i) setBracket(items[i], 1, i + 1);
    auto grid = gridSelecting(items);
    ASSERT_TRUE(grid->hdrFusionBarButtonItem()->isEnabled());
    grid->hdrFusionAction();
    auto screen = presented<ZOVHDRFusionViewController>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->previewJobCount() == 1 && !screen->isProcessing(); }));
    EXPECT_EQ(screen->images().size(), 3u);
    screen->cancelAction();
    settle(0.5);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_FALSE(grid->currentActivity());
    EXPECT_TRUE(grid->inSelectionMode());

    const std::size_t before = libraryCount();
    grid->hdrFusionAction();
    screen = presented<ZOVHDRFusionViewController>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->previewJobCount() == 1 && !screen->isProcessing(); }));
    screen->saveAction();
    ASSERT_TRUE(waitFor([&] { return !navigation->presentedViewController() && !grid->inSelectionMode(); }));
    std::shared_ptr<const photos::Asset> fused;
    for (const auto& item : library->fetchAssets().objects())
        if (std::find(items.begin(), items.end(), item->localIdentifier()) == items.end()) fused = item;
    EXPECT_EQ(libraryCount(), before + 1);
    ASSERT_TRUE(fused);
    auto record = AssetMap::shared().assetMOForIdentifier(fused->localIdentifier());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bracketType(), 1u);
    EXPECT_EQ(record->bracketIndex(), 255u);
}

TEST_F(FusionRoadsTest, TheGridOpensTheFlashMixerWithTheFlashShotLit) {
    auto dark = addPhotos(1, QColor(60, 60, 60)), bright = addPhotos(1, QColor(230, 230, 230));
    setBracket(dark[0], 2, 1);    // no flash
    setBracket(bright[0], 2, 0);  // flash
    auto grid = gridSelecting({dark[0], bright[0]});
    ASSERT_TRUE(grid->flashFusionBarButtonItem()->isEnabled());
    grid->flashFusionAction();
    auto screen = presented<ZOVFlashMixerViewController>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitFor([&] { return screen->flashImage() && screen->noFlashImage(); }));
    EXPECT_GT(red(screen->flashImage()), 0.8);
    EXPECT_LT(red(screen->noFlashImage()), 0.3);
    screen->cancelAction();
    settle(0.5);
    EXPECT_FALSE(navigation->presentedViewController());
}

TEST_F(FusionRoadsTest, ActivitiesTakeTheirCountsOfImages) {
    ZOVHDRFusionActivity hdr;
    ZOVFlashMixerActivity flash;
    EXPECT_EQ(hdr.activityType(), "com.korvella.pixqua.hdr-fuse");
    EXPECT_EQ(flash.activityType(), "com.korvella.pixqua.flash-mixer");
    EXPECT_EQ(hdr.activityTitle(), "HDR Fusion");
    EXPECT_EQ(flash.activityTitle(), "Flash Fusion");
    EXPECT_FALSE(hdr.activityImage().isNull());
    EXPECT_FALSE(flash.activityImage().isNull());
    const auto image = ui::ActivityItem::withImage(ui::Image::named("HDRFusionActivityIcon"));
    const auto text = ui::ActivityItem::withText("not an image");
    struct Case {
        std::size_t images;
        bool hdr, flash;
    };
    for (const Case& c :
         {Case{0, false, false}, Case{1, false, true}, Case{2, false, true}, Case{3, true, true},
          Case{4, false, true}, Case{9, false, true}, Case{10, false, false}}) {
        std::vector<ui::ActivityItem> items(c.images, image);
        items.push_back(text);  // other items are not counted
        EXPECT_EQ(hdr.canPerformWithActivityItems(items), c.hdr) << c.images;
        EXPECT_EQ(flash.canPerformWithActivityItems(items), c.flash) << c.images;
    }
}

#include "support/ShownControls.h"

namespace {

// Every control the fusion screens show answers a tap where it is drawn: the grid's selection offering
// them, the HDR screen on a camera bracket once its preview is made, and the flash mixer once it shows
// both shots.
TEST_F(FusionRoadsTest, EveryShownControlAnswersWhereDrawnOnTheFusionScreens) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    auto items = addPhotos(3);
    for (std::uint64_t i = 0; i < 3; ++i) setBracket(items[i], 1, i + 1);
    auto grid = gridSelecting(items);
    settle(0.5);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "grid selection";
    grid->hdrFusionAction();
    auto hdr = presented<ZOVHDRFusionViewController>();
    ASSERT_TRUE(hdr);
    ASSERT_TRUE(waitFor([&] { return hdr->previewJobCount() == 1 && !hdr->isProcessing(); }));
    settle(0.5);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "HDR fusion";
    hdr->cancelAction();
    settle(0.5);
    grid->cancelEditAction();
    settle(0.5);

    auto dark = addPhotos(1, QColor(60, 60, 60)), bright = addPhotos(1, QColor(230, 230, 230));
    setBracket(dark[0], 2, 1);
    setBracket(bright[0], 2, 0);
    grid = gridSelecting({dark[0], bright[0]});
    grid->flashFusionAction();
    auto mixer = presented<ZOVFlashMixerViewController>();
    ASSERT_TRUE(mixer);
    ASSERT_TRUE(waitFor([&] { return mixer->flashImage() && mixer->noFlashImage(); }));
    settle(0.5);
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "flash mixer";
    mixer->cancelAction();
    settle(0.5);
}

}  // namespace

#include <future>
#include <atomic>
#include <thread>

#include "platform/gl/Context.h"
#include "platform/gl/RenderWork.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "support/HeldDecodes.h"
#include "support/HeldStep.h"
#include "support/WindowGestures.h"

namespace {

// The HDR screen's background context made by `factory` for one scope.
struct ScopedBackgroundContextFactory {
    explicit ScopedBackgroundContextFactory(
        std::function<std::shared_ptr<gl::Context>(std::shared_ptr<gl::ShareGroup>)> factory) {
        ZOVHDRFusionViewController::backgroundContextFactory = std::move(factory);
    }
    ~ScopedBackgroundContextFactory() { ZOVHDRFusionViewController::backgroundContextFactory = nullptr; }
};

// The HDR button of the grid's selection, pressed where drawn, presents the fusion screen while the
// photos' decodes and its background context and filter are still being made (both held here, off the
// main thread): the screen shows its progress and answers. Cancelled then, it goes and nothing comes
// for it when the making ends; let go while it shows, its preview comes once.
TEST_F(FusionRoadsTest, TheFusionScreenFromTheGridAnswersWhileItsBackgroundContextIsMade) {
    struct Case {
        const char* name;
        bool cancelWhileHeld;
    };
    const Case cases[] = {{"cancelled while held", true}, {"let go while shown", false}};
    auto items = addPhotos(3);
    for (std::uint64_t i = 0; i < 3; ++i) setBracket(items[i], 1, i + 1);
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        auto entered = std::make_shared<std::atomic<int>>(0), made = std::make_shared<std::atomic<int>>(0);
        auto onMain = std::make_shared<std::atomic<bool>>(false);
        ScopedBackgroundContextFactory factory([=](std::shared_ptr<gl::ShareGroup> group) {
            if (std::this_thread::get_id() == mainThread) *onMain = true;
            ++*entered;
            opened.wait_for(std::chrono::duration<double>(testsupport::kWaitSeconds));
            auto context = gl::Context::create(std::move(group));
            ++*made;
            return context;
        });
        auto grid = gridSelecting(items);
        settle(0.5);
        testsupport::HeldDecodes decodes;
        ASSERT_TRUE(grid->hdrFusionBarButtonItem()->isEnabled());
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, grid->hdrFusionBarButtonItem()->view()));
        ASSERT_TRUE(waitFor([&] { return entered->load() == 1; }))
            << "the background context was not asked for";
        std::shared_ptr<ZOVHDRFusionViewController> screen;
        ASSERT_TRUE(waitFor([&] {
            settle(0.05);
            screen =
                std::dynamic_pointer_cast<ZOVHDRFusionViewController>(navigation->presentedViewController());
            return screen && screen->view()->window();
        })) << "no screen while the background context is made";
        EXPECT_FALSE(onMain->load()) << "the background context is made on the main thread";
        EXPECT_EQ(decodes.onMain(), 0) << "a photo decoded on the main thread";
        settle(0.5);
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(screen->glkView()))
            << "no progress while the preview is made";
        EXPECT_EQ(made->load(), 0);
        // The making is work the application waits for as it exits: it goes on in the GL driver.
        EXPECT_FALSE(gl::finishRenderWork(0)) << "the exit would not wait for the screen's background work";
        std::weak_ptr<ZOVHDRFusionViewController> weakScreen = screen;
        if (c.cancelWhileHeld) {
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->cancelButton()));
            settle(0.5);
            EXPECT_FALSE(navigation->presentedViewController());
            EXPECT_FALSE(grid->currentActivity());
            EXPECT_EQ(made->load(), 0) << "the screen waited for its background context";
            // Closed, the screen is held by nothing: what its queue still makes has nowhere to go.
            screen.reset();
            gate.set_value();
            decodes.letGo();
            ASSERT_TRUE(waitFor([&] { return made->load() == 1; }));
            EXPECT_TRUE(waitFor([&] {
                settle(0.05);
                return weakScreen.expired();
            })) << "the closed screen was kept";
            EXPECT_TRUE(waitFor([&] { return gl::finishRenderWork(0); }))
                << "the closed screen's background work never ended";
        } else {
            gate.set_value();
            decodes.letGo();
            ASSERT_TRUE(waitFor([&] {
                settle(0.05);
                return screen->previewJobCount() == 1 && !screen->isProcessing() && screen->previewImage();
            })) << "no preview once let go";
            settle(0.5);
            EXPECT_FALSE(ui::ProgressHUD::HUDForView(screen->glkView())) << "the progress stayed";
            EXPECT_EQ(screen->previewJobCount(), 1u);
            EXPECT_EQ(made->load(), 1);
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->cancelButton()));
            settle(0.5);
            EXPECT_FALSE(navigation->presentedViewController());
        }
        grid->cancelEditAction();
        settle(0.5);
    }
}

// A fusion activity that records where its screen's context is got.
template <class Activity>
class ContextWatchedActivity : public Activity {
public:
    explicit ContextWatchedActivity(std::thread::id mainThread) : mainThread_(mainThread) {}
    void makeEaglContext() override {
        if (std::this_thread::get_id() == mainThread_) onMain = true;
        ++made;
        Activity::makeEaglContext();
    }
    std::atomic<int> made{0};
    std::atomic<bool> onMain{false};

private:
    std::thread::id mainThread_;
};

// The grid's HDR and flash buttons, pressed where drawn, get the fusion screen's GL context on a worker
// under the progress HUD (made on the main thread, it held the window for seconds on a busy machine).
// Held there, the main queue runs, the HUD shows over the grid and takes a second press of the button;
// let go, the one activity's screen comes, its context got off the main thread.
TEST_F(FusionRoadsTest, TheGridGetsTheFusionScreensContextOnAWorkerWhileItAnswers) {
    struct Case {
        const char* name;
        ZOVFusionKind kind;
    };
    const Case cases[] = {{"HDR", ZOVFusionKind::HDR}, {"flash", ZOVFusionKind::Flash}};
    auto bracket = addPhotos(3);
    for (std::uint64_t i = 0; i < 3; ++i) setBracket(bracket[i], 1, i + 1);
    auto pair = addPhotos(2);
    setBracket(pair[0], 2, 1);
    setBracket(pair[1], 2, 0);
    const std::thread::id mainThread = std::this_thread::get_id();
    testsupport::HeldStep held;
    ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
    struct GateReset {
        ~GateReset() { ui::ProgressWork::setGate(nullptr); }
    } gateReset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool hdr = c.kind == ZOVFusionKind::HDR;
        auto grid = gridSelecting(hdr ? bracket : pair);
        int asked = 0;
        std::shared_ptr<ZOVFusionActivity> activity;
        std::function<std::pair<int, bool>()> watched;
        ZOVBrowserRoutes::shared().fusionActivity = [&](ZOVFusionKind kind) -> std::shared_ptr<ZOVFusionActivity> {
            ++asked;
            if (kind == ZOVFusionKind::HDR) {
                auto made = std::make_shared<ContextWatchedActivity<ZOVHDRFusionActivity>>(mainThread);
                watched = [made] { return std::pair{made->made.load(), made->onMain.load()}; };
                return activity = made;
            }
            auto made = std::make_shared<ContextWatchedActivity<ZOVFlashMixerActivity>>(mainThread);
            watched = [made] { return std::pair{made->made.load(), made->onMain.load()}; };
            return activity = made;
        };
        settle(0.5);
        auto button = hdr ? grid->hdrFusionBarButtonItem() : grid->flashFusionBarButtonItem();
        ASSERT_TRUE(button->isEnabled());
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button->view()));
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the context was not got under the progress";
        // Held: the main queue runs and the grid shows the progress, which takes a second press.
        bool ran = false;
        base::Queue::main().async([&ran] { ran = true; });
        EXPECT_TRUE(waitFor([&] { return ran; })) << "the main queue does not run";
        settle(0.3);
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(navigation->view())) << "no progress over the grid and its toolbar";
        testsupport::tapWhereDrawn(*window, button->view());
        settle(0.3);
        EXPECT_EQ(asked, 1) << "a press under the progress started another fusion";
        EXPECT_FALSE(navigation->presentedViewController()) << "the screen came before its context";
        held.letGo();
        std::shared_ptr<ui::ViewController> screen;
        ASSERT_TRUE(waitFor([&] {
            settle(0.05);
            screen = navigation->presentedViewController();
            return screen && screen->view()->window();
        })) << "no screen once let go";
        ASSERT_TRUE(activity);
        EXPECT_EQ(screen, activity->activityViewController());
        EXPECT_EQ(grid->currentActivity(), activity);
        EXPECT_EQ(asked, 1);
        const auto [made, onMain] = watched();
        EXPECT_EQ(made, 1);
        EXPECT_FALSE(onMain) << "the screen's context was got on the main thread";
        if (hdr) {
            auto shown = std::dynamic_pointer_cast<ZOVHDRFusionViewController>(screen);
            ASSERT_TRUE(shown);
            EXPECT_TRUE(waitFor([&] { return shown->images().size() == 3; })) << "the HDR screen lacks its shots";
        } else {
            auto shown = std::dynamic_pointer_cast<ZOVFlashMixerViewController>(screen);
            ASSERT_TRUE(shown);
            EXPECT_TRUE(waitFor([&] { return shown->flashImage() && shown->noFlashImage(); }))
                << "the mixer lacks its shots";
        }
        activity->cancelHandler();
        EXPECT_TRUE(waitFor([&] {
            settle(0.05);
            return !navigation->presentedViewController();
        }));
        grid->cancelEditAction();
        settle(0.3);
    }
}

}  // namespace
