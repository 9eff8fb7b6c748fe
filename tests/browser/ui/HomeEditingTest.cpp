// The home screen's roads into the editor: the edit item and Command-E show the picker and open the
// editor on the picked photo, Command-Shift-E on the newest photo; an item gone from the library opens
// nothing; a request from outside while an edit is unsaved asks before the edit is thrown away; the
// editor zooms out of the picked thumbnail of the picker (flying the picture it shows) and, closed at fit
// zoom, back into it.
#include <atomic>
#include <string_view>

#include "BrowserUiTestSupport.h"

#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVZoomTransitions.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "engine/core/CIImageOrientation.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "support/DoubleClicks.h"
#include "support/QueueControl.h"
#include "support/WindowGestures.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

namespace {

using browsertest::BrowserUiTest;

std::optional<std::string> editedIdentifier(const std::shared_ptr<ZOVEditMasterViewController>& editor) {
    auto screen = editor ? editor->editViewController() : nullptr;
    auto asset = screen ? screen->currentAsset() : nullptr;
    return asset ? asset->persistentIdentifier() : std::nullopt;
}

// Closes the open editor and waits until it is gone, so that none of its work outlives the test.
void closeEditor(ZOVHomeViewController& home, BrowserUiTest& test) {
    std::weak_ptr<ZOVEditViewController> gone;
    if (auto open = home.presentedEditor()) {
        gone = open->editViewController();
        home.editViewControllerShouldExit(*open->editViewController());
    }
    EXPECT_TRUE(test.waitFor([&] { return gone.expired(); }));
    test.window.reset();
    base::RunLoop::drain();
}

TEST_F(BrowserUiTest, HomeEditRoadsOpenTheEditorOnTheRightPhoto) {
    auto ids = addPhotos(4);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);

    // The edit item follows the map item (the camera item comes last), and it and Command-E show the
    // one-photo picker.
    ASSERT_EQ(home->rightBarButtonItems().size(), 3u);
    EXPECT_EQ(home->rightBarButtonItems()[0], home->mapBarButtonItem());
    struct Road {
        const char* name;
        std::function<void()> open;
    };
    const Road roads[] = {
        {"edit item", [&] { home->rightBarButtonItems()[1]->trigger(); }},
        {"Command-E", [&] { EXPECT_TRUE(window->handleKey("e", ui::KeyModifier::Command)); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        road.open();
        settle(0.6);
        auto picker = home->imagePickerVC();
        ASSERT_TRUE(picker);
        EXPECT_TRUE(waitFor([&] { return home->presentingRoot()->presentedViewController() != nullptr; }));
        EXPECT_EQ(picker->maximumImageCount(), 1);

        // A pick of the second photo from the camera roll opens the editor on it, with its neighbours.
        auto picked = asset(ids[1]);
        picker->setPickedAssets(ZOVMultiImagePickerViewController::AssetList{picked},
                                ZOVMultiImagePickerViewController::CollectionList{
                                    ZOVAssetCollection::cameraRollCollection()});
        home->multiImagePickerDidFinishPickingAssets(*picker, picker->pickedAssets());
        ASSERT_TRUE(waitFor([&] { return home->presentedEditor() != nullptr; }));
        settle(0.6);
        auto editor = home->presentedEditor();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editedIdentifier(editor), ids[1]);
        EXPECT_EQ(home->imageCount(), 4u);
        EXPECT_EQ(home->assetAfterAsset(picked)->persistentIdentifier(), ids[2]);
        EXPECT_EQ(home->assetBeforeAsset(asset(ids[0])), nullptr);

        // Closing goes back to the picker with its pick cleared, and cancelling it to the home.
        home->editViewControllerShouldExit(*editor->editViewController());
        settle(0.6);
        EXPECT_FALSE(home->presentedEditor());
        EXPECT_TRUE(picker->pickedAssets().empty());
        EXPECT_EQ(home->imageCount(), 0u);
        home->multiImagePickerDidCancel(*picker);
        settle(0.6);
        EXPECT_FALSE(home->presentingRoot()->presentedViewController());
    }

    // Command-Shift-E edits the newest photo.
    EXPECT_TRUE(window->handleKey("e", ui::KeyModifier::Command | ui::KeyModifier::Shift));
    settle(0.6);
    EXPECT_EQ(editedIdentifier(home->presentedEditor()), ids.back());
    closeEditor(*home, *this);
}

// The one-photo picker of Edit (Command-E) closes with Escape, opening nothing; so does it a second time.
TEST_F(BrowserUiTest, EscapeCancelsTheEditPicker) {
    addPhotos(2);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "second opening" : "first opening");
        EXPECT_TRUE(window->handleKey("e", ui::KeyModifier::Command));
        settle(0.6);
        ASSERT_TRUE(waitFor([&] { return home->presentingRoot()->presentedViewController() != nullptr; }));
        ASSERT_EQ(home->presentingRoot()->presentedViewController(), home->imagePickerVC());
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
        settle(0.8);
        EXPECT_FALSE(home->presentingRoot()->presentedViewController());
        EXPECT_FALSE(home->presentedEditor());
    }
}

TEST_F(BrowserUiTest, HomeEditOfADeletedItemOpensNothing) {
    auto ids = addPhotos(2);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    auto gone = asset(ids[0]);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) { changes.deleteAssets({gone->phAsset()}); }));
    base::RunLoop::drain();

    std::vector<bool> answers;
    home->editAsset(gone, false, [&](bool opened) { answers.push_back(opened); });
    settle(0.6);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_FALSE(home->presentingRoot()->presentedViewController());

    // The same through the picker: no editor.
    home->editAction();
    settle(0.6);
    auto picker = home->imagePickerVC();
    ASSERT_TRUE(picker);
    // The item is read again on a worker: nothing opens once that has come back.
    home->multiImagePickerDidFinishPickingAssets(*picker, {gone});
    testsupport::drainGlobalQueues();
    settle(0.6);
    EXPECT_FALSE(home->presentedEditor());
}

TEST_F(BrowserUiTest, HomeEditRequestAsksBeforeDroppingUnsavedChanges) {
    auto ids = addPhotos(2);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    std::vector<bool> answers;
    home->editAsset(asset(ids[0]), false, [&](bool opened) { answers.push_back(opened); });
    settle(0.6);
    auto editor = home->presentedEditor();
    ASSERT_TRUE(editor);
    auto screen = editor->editViewController();
    ASSERT_TRUE(waitFor([&] { return screen->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
    settle(1);
    screen->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
    ASSERT_TRUE(screen->haveUnsavedChanges());

    struct Case {
        const char* answer;
        std::optional<std::string> editedAfter;
        std::vector<bool> answersAfter;
    };
    const Case cases[] = {
        {"Cancel", ids[0], {true, false}},
        {"Discard Changes", ids[1], {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        home->editAsset(asset(ids[1]), false, [&](bool opened) { answers.push_back(opened); });
        settle(0.6);
        // The edit is still on screen, under the question.
        ASSERT_EQ(home->presentedEditor(), editor);
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
        ASSERT_TRUE(alert);
        for (const auto& action : alert->actions())
            if (action->title() == c.answer) alert->performAction(action);
        settle(1);
        EXPECT_EQ(editedIdentifier(home->presentedEditor()), c.editedAfter);
        EXPECT_EQ(answers, c.answersAfter);
    }
    editor.reset();
    screen.reset();
    closeEditor(*home, *this);
}

// Runs the clock in steps of 20 ms for `seconds` and tells whether the condition held at any step.
bool heldDuring(BrowserUiTest& test, double seconds, const std::function<bool()>& condition) {
    bool held = false;
    for (double t = 0; t < seconds; t += 0.02) {
        test.clock.advance(0.02);
        base::RunLoop::drain();
        test.window->layoutIfNeeded();
        held = held || condition();
    }
    return held;
}

std::shared_ptr<ZOVPhotoViewTransitionAnimator> zoom(
    const std::shared_ptr<ui::ViewControllerAnimatedTransitioning>& animator) {
    return std::dynamic_pointer_cast<ZOVPhotoViewTransitionAnimator>(animator);
}

// The picker's sources list goes on to the camera roll's thumbnails.
void showCameraRollInPicker(BrowserUiTest& test, ZOVMultiImagePickerViewController& picker) {
    auto pickerNavigation = picker.embeddedNavigationController();
    auto sources = std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(pickerNavigation->topViewController());
    ASSERT_TRUE(sources);
    sources->performSegueWithIdentifier("cameraRollSegue", false);
    test.settle(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(pickerNavigation->topViewController()));
}

// Command-E's picker on the home screen, showing the camera roll (where it reopens, or from its sources).
std::shared_ptr<ZOVMultiImagePickerViewController> cameraRollPicker(BrowserUiTest& test, ZOVHomeViewController& home) {
    EXPECT_TRUE(test.window->handleKey("e", ui::KeyModifier::Command));
    test.settle(0.6);
    auto picker = home.imagePickerVC();
    EXPECT_TRUE(picker);
    if (picker && !std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(
                      picker->embeddedNavigationController()->topViewController()))
        showCameraRollInPicker(test, *picker);
    return picker;
}

// The editor opened from `picker` closes, then the picker is cancelled: the home screen shows alone.
void closeEditorAndPicker(BrowserUiTest& test, ZOVHomeViewController& home,
                          std::shared_ptr<ZOVEditViewController> screen, ZOVMultiImagePickerViewController& picker) {
    std::weak_ptr<ZOVEditViewController> gone = screen;
    screen.reset();
    home.editViewControllerShouldExit(*home.presentedEditor()->editViewController());
    EXPECT_TRUE(test.waitFor([&] { return gone.expired(); }));
    test.settle(0.6);
    home.multiImagePickerDidCancel(picker);
    test.settle(0.6);
    EXPECT_FALSE(home.presentingRoot()->presentedViewController());
}

// Picks the second of three photos in the picker the edit action shows, on a phone (cropped square
// thumbnails) or a pad (whole pictures), and closes the editor again.
void zoomsBetweenThePickedThumbnailAndTheEditor(BrowserUiTest& test, ui::UserInterfaceIdiom idiom,
                                                bool thumbnailCropped) {
    auto ids = test.addPhotos(3);
    ui::Screen::main().configure(idiom, 2);
    test.window = std::make_shared<ui::Window>();
    auto home = std::make_shared<ZOVHomeViewController>();
    test.show(home);
    test.settle(0.6);
    home->editAction();
    test.settle(0.6);
    auto picker = home->imagePickerVC();
    ASSERT_TRUE(picker);
    showCameraRollInPicker(test, *picker);
    auto picked = test.asset(ids[1]);
    auto thumbnail = picker->thumbnailViewForAsset(*picked);
    ASSERT_TRUE(thumbnail);

    // Tapping the photo opens the editor over the picker: the thumbnail is hidden while its copy flies
    // and the picker is drawn rasterised.
    test.window->tap(thumbnail->convertPointToView(thumbnail->bounds().center(), nullptr));
    ASSERT_TRUE(test.waitFor([&] { return home->presentedEditor() != nullptr; }));
    EXPECT_TRUE(heldDuring(test, 0.25, [&] {
        return home->presentedEditor() && thumbnail->isHidden() && picker->view()->layer().shouldRasterize();
    }));
    test.settle(0.6);
    auto editor = home->presentedEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->presentingViewController(), picker);
    EXPECT_FALSE(thumbnail->isHidden());
    EXPECT_FALSE(picker->view()->layer().shouldRasterize());  // the flight's end switches it off
    auto screen = editor->editViewController();
    ASSERT_TRUE(test.waitFor([&] { return screen->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
    test.settle(0.5);

    // What the editor's presentation was given, and the roads that get the platform's instead.
    auto delegate = editor->transitioningDelegate();
    ASSERT_EQ(delegate.get(), static_cast<ui::ViewControllerTransitioningDelegate*>(home.get()));
    base::Rect rect = base::Rect::null();
    auto in = zoom(delegate->animationControllerForPresented(editor, picker, picker));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->duration(), 0.3);
    EXPECT_EQ(in->getFromViewBlock()(&rect), thumbnail);
    EXPECT_EQ(in->getToViewBlock()(&rect), screen->contentView());
    EXPECT_EQ(in->fromViewIsCropped(), thumbnailCropped);
    EXPECT_FALSE(in->toViewIsCropped());
    // The picture the thumbnail shows flies.
    ASSERT_FALSE(in->photo().isNull());
    auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(thumbnail);
    ASSERT_TRUE(cell);
    EXPECT_EQ(in->photo().size(), cell->image().size());
    EXPECT_FALSE(delegate->animationControllerForPresented(editor, home->presentingRoot(), home));
    EXPECT_FALSE(delegate->animationControllerForPresented(picker, picker, picker));

    // Back at fit zoom the rendering flies into the thumbnail; zoomed in there is no zoom.
    auto out = zoom(delegate->animationControllerForDismissed(editor));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getFromViewBlock()(&rect), screen->contentView());
    EXPECT_EQ(out->getToViewBlock()(&rect), thumbnail);
    EXPECT_FALSE(out->fromViewIsCropped());
    EXPECT_EQ(out->toViewIsCropped(), thumbnailCropped);
    EXPECT_FALSE(out->photo().isNull());
    screen->glkFilteredImageView()->setZoomScale(2);
    EXPECT_FALSE(delegate->animationControllerForDismissed(editor));
    screen->glkFilteredImageView()->setZoomScale(1);

    // Closing flies into the thumbnail, and the picker is on screen again, whole, for another pick.
    std::weak_ptr<ZOVEditViewController> gone = screen;
    screen.reset();
    home->editViewControllerShouldExit(*editor->editViewController());
    editor.reset();
    EXPECT_TRUE(heldDuring(test, 0.25, [&] { return thumbnail->isHidden(); }));
    test.settle(0.6);
    EXPECT_FALSE(home->presentedEditor());
    EXPECT_FALSE(thumbnail->isHidden());
    EXPECT_TRUE(picker->view()->window());
    EXPECT_FALSE(picker->view()->isHidden());
    EXPECT_EQ(picker->view()->alpha(), 1.0);
    EXPECT_FALSE(picker->view()->layer().shouldRasterize());
    home->multiImagePickerDidCancel(*picker);
    EXPECT_TRUE(test.waitFor([&] { return gone.expired(); }));
    test.window.reset();
    base::RunLoop::drain();
}

TEST_F(BrowserUiTest, HomeEditorZoomsFromAndBackIntoAPhonesSquareThumbnail) {
    zoomsBetweenThePickedThumbnailAndTheEditor(*this, ui::UserInterfaceIdiom::Phone, true);
}

TEST_F(BrowserUiTest, HomeEditorZoomsFromAndBackIntoAPadsWholeThumbnail) {
    zoomsBetweenThePickedThumbnailAndTheEditor(*this, ui::UserInterfaceIdiom::Pad, false);
}

// A photo picked in the edit picker (a tap on its thumbnail, a double click) opens the editor with no GL
// context made, no picture decoded and no fetch queried on the main thread: the pick's items, the editor's
// neighbours, its screen's images and its context are read or made on workers, its loading context on its
// loading queue, and the photo loads.
TEST_F(BrowserUiTest, APickInTheEditPickerMakesNoGLContextDecodeOrFetchOnTheMainThread) {
    struct Pick {
        const char* name;
        std::function<void(BrowserUiTest&, const std::shared_ptr<ui::View>&)> make;
    };
    const Pick picks[] = {
        {"a tap", [](BrowserUiTest& test,
                     const std::shared_ptr<ui::View>& thumbnail) {
             ASSERT_TRUE(testsupport::tapWhereDrawn(*test.window, thumbnail));
         }},
        {"a double click", [](BrowserUiTest& test, const std::shared_ptr<ui::View>& thumbnail) {
             testsupport::doubleClickAt(*test.window, testsupport::middleOf(thumbnail), [&](double seconds) {
                 test.clock.advance(seconds);
                 base::RunLoop::drain();
             });
         }},
    };
    auto ids = addPhotos(3);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    // What the application makes on workers as it launches is made here first: the window's compositor.
    ASSERT_TRUE(ui::Compositor::main());
    struct Counts {
        std::atomic<int> decodes{0}, fetches{0};
    };
    auto counts = std::make_shared<Counts>();
    for (const Pick& pick : picks) {
        SCOPED_TRACE(pick.name);
        auto picker = cameraRollPicker(*this, *home);
        ASSERT_TRUE(picker);
        auto thumbnail = picker->thumbnailViewForAsset(*asset(ids[1]));
        ASSERT_TRUE(thumbnail);
        ASSERT_TRUE(waitFor([&] { return !zoomtransitions::shownPicture(thumbnail).isNull(); }));

        counts->decodes = 0;
        counts->fetches = 0;
        photos::PhotoLibrary::setFaultHook([counts](const char* step) {
            if (std::string_view(step) == "decoding" && base::Queue::isMain()) ++counts->decodes;
        });
        photos::PhotoLibrary::setFetchHook([counts] {
            if (base::Queue::isMain()) ++counts->fetches;
        });
        std::shared_ptr<ZOVEditViewController> screen;
        {
            base::mainthread::WaitRecorder waits;
            pick.make(*this, thumbnail);
            ASSERT_TRUE(waitFor([&] { return home->presentedEditor() != nullptr; })) << "no editor opened";
            auto editor = home->presentedEditor();
            EXPECT_EQ(editedIdentifier(editor), ids[1]);
            screen = editor->editViewController();
            ASSERT_TRUE(
                waitFor([&] { return screen->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
            std::vector<std::string> made;
            for (const auto& wait : waits.waits())
                if (wait.kind == "a GL context's making") made.push_back(wait.task);
            EXPECT_TRUE(made.empty()) << waits.summary();
        }
        photos::PhotoLibrary::setFaultHook(nullptr);
        photos::PhotoLibrary::setFetchHook(nullptr);
        EXPECT_EQ(counts->decodes, 0) << "pictures decoded on the main thread";
        EXPECT_EQ(counts->fetches, 0) << "fetches queried on the main thread";
        EXPECT_TRUE(screen->eaglContextForImageLoading()) << "the loading queue has no context";
        // The editor goes to its neighbours as the collection picked from holds them.
        EXPECT_EQ(home->imageCount(), 3u);
        closeEditorAndPicker(*this, *home, std::move(screen), *picker);
        if (HasFailure()) return;
    }
    window.reset();
    base::RunLoop::drain();
}

// A photo of the edit picker clicked where it is drawn (a click, a double click, and one whose second
// click is handled late) opens the editor with its bars: the clicks and their releases belong to the
// picker the user clicked, none of them reaches the editor's photo, whose press hides the bars.
TEST_F(BrowserUiTest, TheEditorOpenedByAClickOnAPickersPhotoShowsItsBars) {
    struct Click {
        const char* name;
        std::function<void(ui::Window&, base::Point, const std::function<void(double)>&)> make;
    };
    const Click clicks[] = {
        {"a click",
         [](ui::Window& shown, base::Point at, const std::function<void(double)>& advance) {
             shown.mousePressed(at);
             advance(testsupport::kClickHold);
             shown.mouseReleased(at);
         }},
        {"a double click",
         [](ui::Window& shown, base::Point at, const std::function<void(double)>& advance) {
             testsupport::doubleClickAt(shown, at, advance);
         }},
        {"a double click handled late",
         [](ui::Window& shown, base::Point at, const std::function<void(double)>& advance) {
             testsupport::heldDoubleClickAt(shown, at, advance, 0.5);
         }},
    };
    auto ids = addPhotos(3);
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.name);
        auto picker = cameraRollPicker(*this, *home);
        ASSERT_TRUE(picker);
        auto thumbnail = picker->thumbnailViewForAsset(*asset(ids[1]));
        ASSERT_TRUE(thumbnail);
        const base::Point at = testsupport::middleOf(thumbnail);
        ASSERT_TRUE(testsupport::tapReaches(*window, thumbnail, at));
        click.make(*window, at, [&](double seconds) {
            testsupport::inSteps(seconds, [&](double step) {
                clock.advance(step);
                base::RunLoop::drain();
                window->layoutIfNeeded();
            });
        });
        ASSERT_TRUE(waitFor([&] { return home->presentedEditor() != nullptr; }));
        settle(0.6);
        auto editor = home->presentedEditor();
        ASSERT_TRUE(editor);
        auto screen = editor->editViewController();
        ASSERT_TRUE(waitFor([&] { return screen->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
        settle(0.6);
        EXPECT_FALSE(screen->fullScreenViewModeActive());
        for (const auto& bar : {std::static_pointer_cast<ui::View>(screen->navigationBar()), screen->bottomBarView()}) {
            EXPECT_FALSE(bar->isHidden());
            EXPECT_TRUE(window->bounds().contains(bar->convertRectToView(bar->bounds(), nullptr)));
        }
        editor.reset();
        closeEditorAndPicker(*this, *home, std::move(screen), *picker);
        if (HasFailure()) return;
    }
    window.reset();
    base::RunLoop::drain();
}

// The photo that flies back when the editor closes is the picture its view shows, also while the view has
// not drawn a new input yet (a tool's result on its way): no render of the chain on the main thread stands
// in for it, which would also fly a picture the user has not seen.
TEST_F(BrowserUiTest, TheEditorsDismissalFliesThePictureOnScreenWhileANewInputIsUndrawn) {
    auto ids = addPhotos(1, QColor(220, 40, 40));
    auto home = std::make_shared<ZOVHomeViewController>();
    show(home);
    settle(0.6);
    home->editAsset(asset(ids[0]), false, nullptr);
    settle(0.6);
    auto editor = home->presentedEditor();
    ASSERT_TRUE(editor);
    auto screen = editor->editViewController();
    ASSERT_TRUE(waitFor([&] { return screen->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
    auto view = screen->glkFilteredImageView();
    ASSERT_TRUE(waitFor([&] {
        settle(0.05);
        return !view->shownPicture().isNull() && view->drawnState() == view->currentState();
    })) << "the photo was never drawn";

    // A new input, blue, not drawn yet.
    QImage blue(64, 64, QImage::Format_RGB32);
    blue.fill(QColor(40, 40, 220));
    screen->filterManager()->setInputImage(CIImageOrientation::imageWithUIImage(ui::Image(blue)));
    view->inputImageDidChange();
    ASSERT_FALSE(view->drawnState() == view->currentState());
    auto animator = zoom(home->animationControllerForDismissed(editor));
    ASSERT_TRUE(animator);
    ASSERT_FALSE(animator->photo().isNull());
    const QImage& flown = animator->photo().qimage();
    const QColor middle = flown.pixelColor(flown.width() / 2, flown.height() / 2);
    EXPECT_GT(middle.red(), middle.blue() + 100) << "the flying photo is not the one on screen";
    screen.reset();
    editor.reset();
    closeEditor(*home, *this);
}

}  // namespace
