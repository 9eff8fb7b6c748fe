// Paging between neighbouring library photos and the histogram of tune mode. Swipes and key commands
// end with what the library holds: a swipe saves the open photo's edit once and without asking, even
// while the drag keeps reporting past the page threshold during the save; the key commands ask first and
// "No" leaves the library item as it was. The pages follow the collection's shape and stay pinned while
// zoomed in; a wheel notch turns to the neighbour's page and opens it there; the histogram comes and
// goes with its button and its channels follow a tap, both kept in the user's defaults.
#include <algorithm>
#include <filesystem>

#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ProgressHUD.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "support/WindowGestures.h"

namespace {

using editortest::EditorTest;

// Commits saved edits to the library as the viewer does, and counts them.
class LibraryPresenter : public editortest::FakePresenter {
public:
    int saves = 0;
    std::optional<base::Error> failure;  // answered instead of committing
    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override {
        ++saves;
        if (failure) {
            completion(std::nullopt, failure);
            return;
        }
        asset->setEditedImageWithURL(url, adjustmentData, std::move(completion));
    }
};

class EditorSwipeTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        presenter = library;
        base::UserDefaults::standard().removeValue("EditMode.ShowHistogram");
        base::UserDefaults::standard().removeValue("EditMode.HistogramShowLuma");
    }
    void TearDown() override {
        base::UserDefaults::standard().removeValue("EditMode.ShowHistogram");
        base::UserDefaults::standard().removeValue("EditMode.HistogramShowLuma");
        EditorTest::TearDown();
    }

    // `count` new photos in the library, the presenter's whole collection in that order.
    void makeCollection(int count) {
        library->assets.clear();
        library->opened.clear();
        library->saves = 0;
        for (int i = 0; i < count; ++i) {
            const int level = 40 + 80 * (i % 3);  // neighbours told apart by their grey
            const std::string source = editortest::writeJPEG(file("photo" + std::to_string(i) + ".jpg"), 96, 64,
                                                             QColor(level, level, level));
            auto asset = editortest::addToLibrary(source);
            ASSERT_TRUE(asset);
            library->assets.push_back(asset);
        }
    }
    // Lets the editor go before the next case opens one.
    void letEditorGo() {
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
    std::shared_ptr<ZOVEditViewController> open(int index) {
        auto editor = present(library->assets.at(std::size_t(index)));
        EXPECT_TRUE(waitForWorkingImage(editor));
        settle(1);
        return editor;
    }
    // The exposure the library holds for the item; none when it holds no adjustments.
    static std::optional<double> storedExposure(const std::shared_ptr<ZOVAsset>& asset) {
        auto fresh = ZOVAsset::assetWithPHAsset(photos::PhotoLibrary::shared()
                                                    ->fetchAssetsWithLocalIdentifiers({*asset->persistentIdentifier()})
                                                    .firstObject());
        auto data = fresh->adjustmentData();
        if (!data || data->empty()) return std::nullopt;
        FilterConfigurationSet saved;
        saved.applySettings(FilterSettings(*data));
        return saved.parameterConfigurationNamed("Tune.Exposure")->value().doubleValue();
    }
    static void edit(ZOVEditViewController& editor) {
        editor.config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
        ASSERT_TRUE(editor.haveUnsavedChanges());
    }
    std::shared_ptr<ui::AlertController> alert(ZOVEditViewController& editor) {
        auto presented = editor.presentedViewController() ? editor.presentedViewController()
                                                          : container->presentedViewController();
        return std::dynamic_pointer_cast<ui::AlertController>(presented);
    }
    // A point in the middle of the photo, in window coordinates.
    static base::Point imageCentre(ZOVEditViewController& editor) {
        auto image = editor.contentView();
        base::Rect visible = image->bounds();
        return image->convertPointToView(visible.center(), nullptr);
    }
    // A finger put down at `from` and moved sideways by `distance` points in small steps, the clock
    // running between them; it stays down.
    int dragBy(base::Point from, double distance, int steps = 24) {
        const int finger = window->touchDown(from);
        moveBy(finger, from, distance, steps);
        return finger;
    }
    void moveBy(int finger, base::Point from, double distance, int steps = 24) {
        for (int i = 1; i <= steps; ++i) {
            clock.advance(0.016);
            window->touchMove(finger, {from.x + distance * i / steps, from.y});
        }
    }
    bool opened(const std::shared_ptr<ZOVAsset>& asset) const {
        return std::find(library->opened.begin(), library->opened.end(), asset) != library->opened.end();
    }

    std::shared_ptr<LibraryPresenter> library = std::make_shared<LibraryPresenter>();
};

TEST_F(EditorSwipeTest, ASwipePastTheThresholdSavesTheEditOnceWithoutAskingAndOpensTheNeighbour) {
    struct Case {
        const char* name;
        bool forward, edited;
        bool letGoBeforeTheSaveEnds;
        int arrives;  // the photo open at the end
    };
    const Case cases[] = {
        {"on, with an unsaved edit", true, true, false, 2},
        {"on, the save ending after the finger let go", true, true, true, 2},
        {"back, with nothing to save", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeCollection(3);
        const auto& assets = library->assets;
        auto editor = open(1);
        if (c.edited) edit(*editor);
        const std::size_t items = photos::PhotoLibrary::shared()->fetchAssets().count();
        const double page = editor->scrollView()->bounds().width();
        const double direction = c.forward ? -1 : 1;  // the finger moves against the pages

        // Past the start of the neighbour's page: the save starts. The edit is written off the main queue
        // and the library answers on the main queue, so every further move of the same drag comes while
        // that save runs, still past the threshold.
        const base::Point from = imageCentre(*editor);
        const int finger = dragBy(from, direction * (page + 60));
        moveBy(finger, {from.x + direction * (page + 60), from.y}, direction * 20, 6);
        EXPECT_EQ(editor->saveInProgress(), c.edited);
        EXPECT_LE(library->saves, c.edited ? 1 : 0);
        if (c.letGoBeforeTheSaveEnds) {
            window->touchUp(finger);
        } else {
            // The preparation ends while the finger is down: the neighbour is the current photo at once.
            ASSERT_TRUE(waitFor([&] { return editor->currentAsset() == assets[c.arrives]; }, 10));
            window->touchUp(finger);
        }
        ASSERT_TRUE(waitFor([&] {
            return opened(assets[c.arrives]) &&
                   editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded;
        }));
        settle(1);

        EXPECT_EQ(library->saves, c.edited ? 1 : 0);
        EXPECT_FALSE(alert(*editor));  // no unsaved-changes prompt
        EXPECT_EQ(editor->currentAsset(), assets[c.arrives]);
        EXPECT_EQ(std::count(library->opened.begin(), library->opened.end(), assets[c.arrives]), 1);
        EXPECT_EQ(library->opened.size(), 2u);
        EXPECT_TRUE(editor->scrollView()->isScrollEnabled());
        // The library holds the edit in the photo that was left, and nothing else changed.
        if (c.edited) {
            EXPECT_NEAR(storedExposure(assets[1]).value_or(0), 0.8, 1e-6);
        } else {
            EXPECT_FALSE(storedExposure(assets[1]).has_value());
        }
        EXPECT_FALSE(storedExposure(assets[0]).has_value());
        EXPECT_FALSE(storedExposure(assets[2]).has_value());
        EXPECT_EQ(photos::PhotoLibrary::shared()->fetchAssets().count(), items);
        // The photo now open is at an end of the collection: two pages, the photo's one in place.
        EXPECT_EQ(editor->scrollView()->contentSize().width, 2 * page);
        EXPECT_EQ(editor->scrollView()->contentOffset().x, c.forward ? page : 0);
        EXPECT_EQ(editor->contentView()->frame().origin.x, c.forward ? page : 0);
        letEditorGo();
    }
}

TEST_F(EditorSwipeTest, ASwipeWhoseSaveFailsKeepsThePhotoWithItsEditAndTriesOncePerDrag) {
    makeCollection(3);
    const auto& assets = library->assets;
    auto editor = open(1);
    edit(*editor);
    library->failure = base::Error{"Photos", 28, "There is not enough space to save the photo."};
    auto scroll = editor->scrollView();
    const double page = scroll->bounds().width();

    // The save fails while the finger is down; the rest of the drag stays past the threshold.
    const base::Point from = imageCentre(*editor);
    const int finger = dragBy(from, -(page + 60));
    ASSERT_TRUE(waitFor([&] {
        auto hud = ui::ProgressHUD::HUDForView(editor->view());
        return hud && hud->label()->text() == "There is not enough space to save the photo.";
    }, 10));
    moveBy(finger, {from.x - page - 60, from.y}, -30, 8);
    window->touchUp(finger);
    settle(1.5);

    EXPECT_EQ(library->saves, 1);
    EXPECT_EQ(editor->currentAsset(), assets[1]);
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
    EXPECT_TRUE(editor->haveUnsavedChanges());
    EXPECT_FALSE(opened(assets[2]));
    EXPECT_TRUE(scroll->isScrollEnabled());
    EXPECT_EQ(scroll->contentOffset().x, page);
    EXPECT_EQ(editor->contentView()->frame().origin.x, page);
    EXPECT_FALSE(storedExposure(assets[1]).has_value());
    // The neighbours' pages show the neighbours again.
    for (auto [view, neighbour] : {std::pair{editor->swipePrevImageView(), assets[0]},
                                   std::pair{editor->swipeNextImageView(), assets[2]}})
        EXPECT_NEAR(editortest::meanLevel(view->image()),
                    editortest::meanLevel(neighbour->thumbnailAtSize({320, 320}, false)), 0.02);

    // The next drag tries again; this time the library takes the edit.
    library->failure.reset();
    window->touchUp(dragBy(imageCentre(*editor), -(page + 60)));
    ASSERT_TRUE(waitFor([&] {
        return editor->currentAsset() == assets[2] &&
               editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded;
    }));
    settle(1);
    EXPECT_EQ(library->saves, 2);
    EXPECT_NEAR(storedExposure(assets[1]).value_or(0), 0.8, 1e-6);
}

TEST_F(EditorSwipeTest, ThePagesFollowTheCollectionAndThereIsNothingToSwipeToBeyondItsEnds) {
    struct Case {
        const char* name;
        int count, index;
        int pages;
        bool startsOnSecondPage, canGoBack, canGoOn;
    };
    const Case cases[] = {
        {"one photo", 1, 0, 1, false, false, false},
        {"first of three", 3, 0, 2, false, false, true},
        {"middle of three", 3, 1, 3, true, true, true},
        {"last of three", 3, 2, 2, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeCollection(c.count);
        auto editor = open(c.index);
        auto scroll = editor->scrollView();
        const double page = scroll->bounds().width();
        EXPECT_EQ(scroll->contentSize().width, c.pages * page);
        EXPECT_EQ(scroll->contentOffset().x, c.startsOnSecondPage ? page : 0);
        // The photo fills its page but the gap to the neighbour.
        EXPECT_EQ(editor->contentView()->frame(),
                  (base::Rect{{scroll->contentOffset().x, 0},
                              {page - ZOVEditViewController::kScrollViewGap, scroll->bounds().height()}}));
        EXPECT_EQ(editor->canNavigateToPreviousAsset(), c.canGoBack);
        EXPECT_EQ(editor->canNavigateToNextAsset(), c.canGoOn);

        // A drag towards a side with no photo opens nothing and comes back to the photo.
        if (!c.canGoBack) {
            window->touchUp(dragBy(imageCentre(*editor), page * 0.6));
            settle(1.5);
            EXPECT_EQ(editor->currentAsset(), library->assets[c.index]);
            EXPECT_EQ(library->opened.size(), 1u);
            EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
            EXPECT_EQ(scroll->contentOffset().x, c.startsOnSecondPage ? page : 0);
        }
        // A key command towards the missing side does nothing.
        if (!c.canGoOn) {
            editor->nextAssetAction();
            settle(1);
            EXPECT_EQ(editor->currentAsset(), library->assets[c.index]);
            EXPECT_EQ(library->opened.size(), 1u);
        }
        letEditorGo();
    }
}

// The wheel turns one page per notch (down: the next photo). The page it comes to is the photo it shows:
// the neighbour opens there as after a swipe (an unsaved edit saved once, without asking), and at the
// collection's ends there is no page to turn to.
TEST_F(EditorSwipeTest, AWheelNotchOpensTheNeighbourOnThePageItTurnsTo) {
    struct Case {
        const char* name;
        int count, index;
        double notches;  // negative: down
        bool edited;
        int arrives;
    };
    const Case cases[] = {
        {"down, the next photo", 3, 1, -1, false, 2},
        {"down, an unsaved edit saved on the way", 3, 1, -1, true, 2},
        {"up, the previous photo", 3, 1, 1, false, 0},
        {"down at the last photo", 3, 2, -1, false, 2},
        {"up at the first photo", 3, 0, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeCollection(c.count);
        const auto& assets = library->assets;
        auto editor = open(c.index);
        if (c.edited) edit(*editor);
        auto scroll = editor->scrollView();
        const double page = scroll->bounds().width();

        window->wheel(imageCentre(*editor), c.notches, false);
        ASSERT_TRUE(waitFor([&] {
            return editor->currentAsset() == assets[c.arrives] &&
                   editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded &&
                   (c.arrives == c.index || opened(assets[c.arrives])) && !scroll->isDecelerating();
        }, 5));
        settle(1);

        EXPECT_EQ(editor->currentAsset(), assets[c.arrives]);
        EXPECT_EQ(library->opened.size(), c.arrives == c.index ? 1u : 2u);
        EXPECT_EQ(library->saves, c.edited ? 1 : 0);
        if (c.edited) {
            EXPECT_NEAR(storedExposure(assets[c.index]).value_or(0), 0.8, 1e-6);
        }
        EXPECT_TRUE(scroll->isScrollEnabled());
        // The page in view is the photo's, and the pages are the photo's neighbours: none past an end.
        const int pages = 1 + (c.arrives > 0) + (c.arrives + 1 < c.count);
        EXPECT_EQ(scroll->contentSize().width, pages * page);
        EXPECT_EQ(scroll->contentOffset().x, c.arrives > 0 ? page : 0);
        EXPECT_EQ(editor->contentView()->frame().origin.x, scroll->contentOffset().x);
        // What the window shows in the middle of the image area is that photo's grey.
        const ui::Image picture = window->render();
        ASSERT_FALSE(picture.isNull());
        const base::Point middle =
            editor->view()->convertPointToView(editor->imageViewFrameForCurrentState().center(), nullptr);
        const QColor shown =
            picture.qimage().pixelColor(int(middle.x * picture.scale()), int(middle.y * picture.scale()));
        const int level = 40 + 80 * (c.arrives % 3);
        EXPECT_NEAR(shown.green(), level, 20);
        letEditorGo();
    }
}

TEST_F(EditorSwipeTest, ZoomedInThePagesArePinnedAndTheKeyCommandsAreUnavailable) {
    makeCollection(3);
    auto editor = open(1);
    auto scroll = editor->scrollView();
    const double start = scroll->contentOffset().x;
    ASSERT_TRUE(editor->canNavigateToNextAsset());
    editor->glkFilteredImageView()->setZoomScale(2);
    EXPECT_FALSE(editor->canNavigateToPreviousAsset());
    EXPECT_FALSE(editor->canNavigateToNextAsset());

    scroll->setContentOffset({start + 200, 0});
    EXPECT_EQ(scroll->contentOffset().x, start);
    editor->nextAssetAction();
    settle(1);
    EXPECT_EQ(scroll->contentOffset().x, start);
    EXPECT_EQ(editor->currentAsset(), library->assets[1]);
    EXPECT_EQ(library->opened.size(), 1u);
}

TEST_F(EditorSwipeTest, TheKeyCommandsAskFirstAndTheAnswerDecidesWhatTheLibraryHolds) {
    enum class Answer { NoChanges, Yes, No, Cancel };
    struct Case {
        const char* name;
        Answer answer;
        bool moves;      // the next photo opens
        int saves;       // edits committed to the library
        bool editKept;   // the library item holds the edit
    };
    const Case cases[] = {
        {"no changes: no question", Answer::NoChanges, true, 0, false},
        {"Yes saves, then moves", Answer::Yes, true, 1, true},
        {"No discards, then moves", Answer::No, true, 0, false},
        {"Cancel stays with the edit", Answer::Cancel, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeCollection(2);
        auto editor = open(0);
        if (c.answer != Answer::NoChanges) edit(*editor);

        editor->nextAssetAction();
        base::RunLoop::drain();
        auto prompt = alert(*editor);
        if (c.answer == Answer::NoChanges) {
            EXPECT_FALSE(prompt);
        } else {
            ASSERT_TRUE(prompt);
            EXPECT_EQ(prompt->title(), "Unsaved changes");
            const char* titles[] = {"", "Yes", "No", "Cancel"};
            std::shared_ptr<ui::AlertAction> chosen;
            for (const auto& action : prompt->actions())
                if (action->title() == titles[int(c.answer)]) chosen = action;
            ASSERT_TRUE(chosen);
            prompt->performAction(chosen);
        }
        if (c.moves) {
            ASSERT_TRUE(waitFor([&] {
                return editor->currentAsset() == library->assets[1] &&
                       editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded;
            }));
        }
        settle(1);

        EXPECT_EQ(editor->currentAsset(), library->assets[c.moves ? 1 : 0]);
        EXPECT_EQ(library->saves, c.saves);
        if (c.editKept) {
            EXPECT_NEAR(storedExposure(library->assets[0]).value_or(0), 0.8, 1e-6);
        } else {
            EXPECT_FALSE(storedExposure(library->assets[0]).has_value());
        }
        if (c.answer == Answer::Cancel) {
            EXPECT_TRUE(editor->haveUnsavedChanges());
            EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
        }
        // The first photo is now behind: its page is at the content's start.
        if (c.moves) {
            EXPECT_EQ(editor->scrollView()->contentOffset().x, editor->scrollView()->bounds().width());
            EXPECT_TRUE(editor->canNavigateToPreviousAsset());
        }
        letEditorGo();
    }
}

// The first histogram, asked for by the histogram button pressed where it is drawn, is rendered on the
// histogram's queue in a GL context that queue makes: none is made on the main thread.
TEST_F(EditorSwipeTest, TheFirstHistogramMakesNoGLContextOnTheMainThread) {
    makeCollection(1);
    auto editor = open(0);
    ASSERT_TRUE(ui::Compositor::main());  // made on a worker at the application's launch
    auto histogram = editor->histogramView();
    editor->adjustmentsAction();
    settle(0.5);
    ASSERT_TRUE(editor->inTuneMode());
    auto button = editor->tuneHistogramBarButtonItem();
    ASSERT_TRUE(button && button->view());
    base::mainthread::WaitRecorder waits;
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button->view()));
    ASSERT_TRUE(waitFor([&] { return histogram->histogram() != nullptr; }, 10)) << "no histogram";
    for (const auto& wait : waits.waits())
        EXPECT_NE(wait.kind, "a GL context's making") << "made on the main thread in " << wait.task;
    letEditorGo();
}

TEST_F(EditorSwipeTest, TheHistogramButtonShowsAndHidesItAndATapSwitchesItsChannels) {
    makeCollection(1);
    auto editor = open(0);
    auto histogram = editor->histogramView();
    auto button = editor->tuneHistogramBarButtonItem();
    auto& defaults = base::UserDefaults::standard();
    editor->adjustmentsAction();
    settle(0.5);
    ASSERT_TRUE(editor->inTuneMode());
    EXPECT_FALSE(histogram->superview());  // off by default

    // Shown: in the view, under the bar at the left edge, 160 points square, with the result's histogram.
    button->trigger();
    ASSERT_TRUE(waitFor([&] { return histogram->histogram() != nullptr; }, 10));
    settle(0.5);
    EXPECT_EQ(histogram->superview(), editor->view());
    EXPECT_EQ(histogram->frame(),
              (base::Rect{{0, editor->navigationBar()->frame().maxY()}, {160, 160}}));
    EXPECT_DOUBLE_EQ(histogram->alpha(), 1);
    EXPECT_EQ(button->tintColor(), ZOVUISkin::sharedSkin().tintColorSpecial());
    EXPECT_TRUE(defaults.boolForKey("EditMode.ShowHistogram", false));

    // A tap switches between red, green and blue and luma alone, and is remembered.
    const auto channels = [&] {
        return std::vector<bool>{histogram->showRedChannel(), histogram->showGreenChannel(),
                                 histogram->showBlueChannel(), histogram->showLumaChannel()};
    };
    EXPECT_EQ(channels(), (std::vector<bool>{true, true, true, false}));
    tapCenterOf(*histogram);
    settle(0.5);
    EXPECT_EQ(channels(), (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(defaults.boolForKey("EditMode.HistogramShowLuma", false));
    tapCenterOf(*histogram);
    settle(0.5);
    EXPECT_EQ(channels(), (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(defaults.boolForKey("EditMode.HistogramShowLuma", true));

    // Leaving tune mode hides it but keeps the wish; the next tune mode shows it again.
    editor->tuneModeCancelAction();
    settle(0.6);
    EXPECT_FALSE(histogram->superview());
    EXPECT_EQ(histogram->histogram(), nullptr);
    EXPECT_TRUE(defaults.boolForKey("EditMode.ShowHistogram", false));
    editor->adjustmentsAction();
    settle(0.6);
    EXPECT_EQ(histogram->superview(), editor->view());

    // The button again: hidden, the wish cleared, the button's tint back: as before the first press.
    button->trigger();
    settle(0.6);
    EXPECT_FALSE(histogram->superview());
    EXPECT_EQ(histogram->histogram(), nullptr);
    EXPECT_DOUBLE_EQ(histogram->alpha(), 1);
    EXPECT_FALSE(defaults.boolForKey("EditMode.ShowHistogram", true));
    EXPECT_EQ(button->tintColor(), ZOVUISkin::sharedSkin().tintColor());
}

}  // namespace
