// Repeat Last, the Reset sheet and Show Original on an open photo: stored steps are rendered into the base
// image except a last plain one, as one undo step of the right kind; the sheet offers what fits the photo
// and Reset All after a render into the base image reloads the photo without saving anything into the
// library; Show Original lasts at least 0.3 s and shows the library's original after a render.
#include "editor/ui/ZOVEditUndoHistory.h"
#include "HistoryTestSupport.h"
#include "support/HeldDecodes.h"

namespace {

using historytest::listOf;
using historytest::step;
using historytest::valueOf;

class EditorOperationsTest : public historytest::HistoryTest {
protected:
    void press(ZOVEditViewController& editor, unsigned event) {
        editor.showOriginalButton()->sendActionsForControlEvents(event);
    }
};

TEST_F(EditorOperationsTest, RepeatLastRendersEveryStepButAPlainLastOneIntoTheBaseImage) {
    const FilterSettings brighter = step({{"Tune.Exposure", 0.5}});
    const FilterSettings sepia = step({{"Tune.SepiaTone", 1.0}});
    struct Case {
        const char* name;
        std::optional<base::Value> stored;
        std::size_t recorded;      // steps rendered into the base image
        double liveExposure;       // what stays as live settings
        bool undoable;
    };
    const Case cases[] = {
        {"one tune step", listOf({brighter}).propertyList(), 0, 0.5, true},
        {"three steps, plain last", listOf({brighter, brighter, step({{"Tune.Exposure", 0.3}})}).propertyList(), 2,
         0.3, true},
        {"three steps, sepia last", listOf({brighter, brighter, sepia}).propertyList(), 3, 0.0, true},
        {"one sepia step", listOf({sepia}).propertyList(), 1, 0.0, true},
        {"nothing stored", std::nullopt, 0, 0.0, false},
        {"not a list", base::Value("Tune"), 0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            base::UserDefaults::standard().setValue("LastImageAdjustments", *c.stored);
        } else {
            base::UserDefaults::standard().removeValue("LastImageAdjustments");
        }
        auto editor = openFile(std::string(c.name) + ".jpg");
        const double before = renderedLevel(*editor);
        editor->repeatLastImageAdjustmentsButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        settle(0.5);

        EXPECT_EQ(editor->imageAdjustments().count(), c.recorded);
        EXPECT_EQ(editor->baseImageChanged(), c.recorded > 0);
        EXPECT_NEAR(valueOf(*editor, "Tune.Exposure"), c.liveExposure, 1e-6);
        EXPECT_EQ(editor->undoManager().canUndo(), c.undoable);
        if (!c.undoable) continue;
        EXPECT_EQ(editor->undoManager().undoActionName(), "Repeat Last Image Adjustments");
        if (c.liveExposure > 0 || c.recorded >= 2) {
            EXPECT_GT(renderedLevel(*editor), before + 0.05);
        }

        // One undo puts back the photo as it was opened: the base image, its flag and the recorded list.
        editor->undoAction();
        settle(0.5);
        // The step's base image is read back on a worker.
        ASSERT_TRUE(waitFor([&] { return !ZOVEditUndoHistory::forEditor(*editor).restoring(); }));
        EXPECT_FALSE(editor->baseImageChanged());
        EXPECT_EQ(editor->imageAdjustments().count(), 0u);
        EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
        EXPECT_NEAR(renderedLevel(*editor), before, 0.01);
        EXPECT_FALSE(editor->undoManager().canUndo());
    }
}

TEST_F(EditorOperationsTest, ResetSheetOffersWhatFitsThePhoto) {
    struct Case {
        const char* name;
        ui::UserInterfaceIdiom idiom;
        bool adjusted;
        bool editedInLibrary;
        std::vector<std::string> rows;  // empty: no sheet
    };
    const Case cases[] = {
        {"untouched", ui::UserInterfaceIdiom::Phone, false, false, {}},
        {"adjusted", ui::UserInterfaceIdiom::Phone, true, false, {"Reset All Adjustments", "Cancel"}},
        {"adjusted on a large screen", ui::UserInterfaceIdiom::Pad, true, false, {"Reset All Adjustments"}},
        {"edited in the library", ui::UserInterfaceIdiom::Phone, false, true, {"Revert to Original", "Cancel"}},
        {"both", ui::UserInterfaceIdiom::Phone, true, true, {"Reset All Adjustments", "Revert to Original", "Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.idiom);
        auto asset = libraryPhoto(std::string(c.name) + ".jpg");
        ASSERT_TRUE(asset);
        auto editor = present(asset);
        ASSERT_TRUE(waitForWorkingImage(editor));
        if (c.editedInLibrary) commitEdit(asset, std::string(c.name) + "-edit.jpg");
        if (c.adjusted) editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.4));
        settle(0.3);
        editor->resetButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        settle(0.5);
        auto sheet = historytest::presentedAlert(container);
        if (c.rows.empty()) {
            EXPECT_FALSE(sheet);
            continue;
        }
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
        EXPECT_EQ(sheet->title(), "");
        EXPECT_EQ(historytest::actionTitles(*sheet), c.rows);
        sheet->dismissViewController(false);
        settle(0.5);
    }
}

TEST_F(EditorOperationsTest, ResetAllAfterARenderIntoTheBaseImageReloadsThePhotoAndSavesNothing) {
    auto asset = libraryPhoto("flattened.jpg");
    ASSERT_TRUE(asset);
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(0.5);
    const double original = renderedLevel(*editor);
    const std::size_t items = historytest::itemsInLibrary();

    editor->applyImageAdjustments(listOf({step({{"Tune.Exposure", 0.6}}), step({{"Tune.Vibrance", 0.4}})}), false);
    settle(0.5);
    ASSERT_TRUE(editor->baseImageChanged());
    ASSERT_EQ(editor->imageAdjustments().count(), 1u);
    ASSERT_TRUE(editor->haveUnsavedChanges());

    editor->resetAction();
    settle(0.5);
    auto sheet = historytest::presentedAlert(container);
    ASSERT_TRUE(sheet);
    sheet->performAction(historytest::actionTitled(*sheet, "Reset All Adjustments"));
    ASSERT_TRUE(waitFor([&] { return editor->loadingState() != ZOVEditViewController::kWorkingImageLoaded; }));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);

    // A fresh load: the photo's own base image, nothing recorded, no history.
    EXPECT_FALSE(editor->baseImageChanged());
    EXPECT_EQ(editor->imageAdjustments().count(), 0u);
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    EXPECT_NEAR(renderedLevel(*editor), original, 0.01);
    // The library holds the one item, unedited.
    EXPECT_EQ(historytest::itemsInLibrary(), items);
    auto stored = historytest::reread(asset);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->canRevertToOriginal());
    EXPECT_FALSE(stored->adjustmentData());
}

TEST_F(EditorOperationsTest, ShowOriginalLastsAtLeastThreeTenthsOfASecond) {
    auto editor = openFile("original.jpg");
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
    settle(0.3);
    const double edited = renderedLevel(*editor);
    struct Case {
        const char* name;
        double held;
        double shownAfterRelease;  // how long the original stays after the release
    };
    const Case cases[] = {{"tap", 0.1, 0.2}, {"hold", 1.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        press(*editor, ui::ControlEvent::TouchDown);
        EXPECT_TRUE(editor->showOriginalActive());
        EXPECT_NE(&editor->filterManager()->config(), editor->config().get());
        clock.advance(c.held);
        base::RunLoop::drain();
        press(*editor, ui::ControlEvent::TouchUpInside);
        base::RunLoop::drain();
        if (c.shownAfterRelease > 0) {
            clock.advance(c.shownAfterRelease - 0.05);
            base::RunLoop::drain();
            EXPECT_TRUE(editor->showOriginalActive());
        }
        clock.advance(0.1);
        base::RunLoop::drain();
        EXPECT_FALSE(editor->showOriginalActive());
        settle(0.5);
        EXPECT_EQ(&editor->filterManager()->config(), editor->config().get());
        EXPECT_NEAR(renderedLevel(*editor), edited, 0.01);
        EXPECT_DOUBLE_EQ(editor->originalImageLabel()->alpha(), 0.0);
        EXPECT_DOUBLE_EQ(editor->undoRedoButtonsContainerView()->alpha(), 1.0);
    }
}

TEST_F(EditorOperationsTest, ShowOriginalAfterARenderShowsTheUnadjustedPhotoNotTheBaseImage) {
    auto editor = openFile("rendered.jpg");
    const double original = renderedLevel(*editor);
    editor->applyImageAdjustments(listOf({step({{"Tune.Exposure", 0.8}}), step({{"Tune.Vibrance", 0.2}})}), true);
    settle(0.5);
    ASSERT_TRUE(editor->baseImageChanged());
    ASSERT_GT(renderedLevel(*editor), original + 0.05);

    editor->showOriginal(true);
    EXPECT_TRUE(waitFor([&] { return std::abs(renderedLevel(*editor) - original) < 0.03; }))
        << renderedLevel(*editor);
    EXPECT_DOUBLE_EQ(editor->originalImageLabel()->alpha(), 1.0);
    editor->showOriginal(false);
    settle(0.5);
    EXPECT_GT(renderedLevel(*editor), original + 0.05);
}

// A saved edit reopens as the library holds it: a photo saved after a render into its base image as the
// saved rendition, a RAW with its saved settings on its develop. Holding Show Original where it is drawn
// shows the picture as the editor first showed the unedited photo, under the "Original" label: the
// rendition's original read on a worker, the RAW's (its develop at the defaults, which came with the
// photo's input) at once; letting go shows the edited one again, with the controls back where they were.
TEST_F(EditorOperationsTest, ShowOriginalOfAReopenedEditShowsTheLibrarysOriginalWithNoDevelopBetween) {
    struct Case {
        const char* name;
        bool raw;
        bool derived;  // the saved rendition is what opens
    };
    const Case cases[] = {
        {"JPEG rendered into its base image", false, true},
        {"RAW with its exposure raised", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset =
            c.raw ? historytest::addLibraryPhoto(editortest::writeDNG(file(std::string(c.name) + ".dng")))
                  : libraryPhoto(std::string(c.name) + ".jpg");  // grey 100
        ASSERT_TRUE(asset);
        auto saving = std::make_shared<historytest::SavingPresenter>();
        saving->assets = {asset};
        presenter = saving;
        std::shared_ptr<ZOVGLKFilteredImageView> view;
        // The level (0..1) the window draws at the middle of the view.
        const auto middleLevel = [&] {
            const QImage pixels = window->render(1).qimage();
            if (pixels.isNull()) return -1.0;
            const base::Point middle = view->convertPointToView(view->bounds().center(), nullptr);
            const QColor colour = pixels.pixelColor(int(middle.x), int(middle.y));
            return (colour.red() + colour.green() + colour.blue()) / (3 * 255.0);
        };
        const auto showing = [&](double level) {
            return waitFor([&] { return std::abs(middleLevel() - level) < 0.06; });
        };
        // The view has drawn the picture of what its manager holds now, with no render still to come and
        // no cross-fade over it: what the window shows then is that picture, not the background or a
        // picture on its way out.
        const auto drawnAsItStands = [&] {
            return waitFor([&] {
                return view->drawnState() == view->currentState() && !view->backgroundFilterDue() &&
                       !view->snapshotIsShown();
            });
        };
        double original = 0;
        {
            auto first = present(asset);
            ASSERT_TRUE(waitForWorkingImage(first));
            ASSERT_EQ(first->isRawMode(), c.raw);
            settle(0.5);
            view = first->glkFilteredImageView();
            ASSERT_TRUE(drawnAsItStands()) << "the photo as opened is drawn";
            original = middleLevel();
            // Not the view's background (grey 0.1): a picture.
            ASSERT_GT(std::abs(original - view->clearColor().r), 0.05) << "the photo is shown, level " << original;
            if (c.raw) {
                first->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(1.0));
            } else {
                // Exposure up rendered into the base image, as the brush's Whole Photo does.
                first->applyImageAdjustments(
                    listOf({step({{"Tune.Exposure", 1.0}}), step({{"Tune.Vibrance", 0.1}})}), true);
                ASSERT_TRUE(first->baseImageChanged());
            }
            settle(0.5);
            bool saved = false;
            first->saveChangesToCurrentImageWithCompletionHandler([&] { saved = true; });
            ASSERT_TRUE(waitFor([&] { return saved && !first->saveInProgress(); }));
            settle(0.5);
        }
        view.reset();
        window.reset();
        container.reset();
        base::RunLoop::drain();
        auto editor = present(historytest::reread(asset));
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(0.5);
        EXPECT_EQ(editor->editingDerivedAsset(), c.derived);
        view = editor->glkFilteredImageView();
        ASSERT_TRUE(waitFor([&] { return middleLevel() > original + 0.15; }))
            << "the edited picture is shown";
        settle(0.5);
        const double edited = middleLevel();
        const base::Rect controls = editor->bottomBarControlContainer()->frame();

        auto button = editor->showOriginalButton();
        ASSERT_TRUE(button->isEnabled());
        // The rendition's unadjusted picture is read on a worker: the press answers at once. The RAW's is
        // in hand. No develop comes meanwhile (a RAW's takes seconds): neither picture waits for one.
        // A render of the edited picture still under way would be followed by one of the original, which
        // the gate below holds: the press comes once the view has drawn what it was asked.
        ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterDue(); }));
        testsupport::HeldDecodes decodes;
        std::vector<std::function<void()>> develops;
        view->setBackgroundRenderGate(
            [&](std::function<void()> proceed) { develops.push_back(std::move(proceed)); });
        const int touch = window->touchDown(button->convertPointToView(button->bounds().center(), nullptr));
        if (c.raw) {
            EXPECT_TRUE(showing(original)) << "the RAW's original waits, level " << middleLevel();
            EXPECT_EQ(decodes.held(), 0) << "the RAW's original was decoded again";
        } else {
            EXPECT_TRUE(waitFor([&] { return decodes.held() > 0; })) << "nothing was asked of a worker";
        }
        EXPECT_EQ(decodes.onMain(), 0);
        EXPECT_TRUE(editor->showOriginalActive());
        decodes.letGo();
        EXPECT_TRUE(showing(original))
            << "the library's original is shown, level " << middleLevel() << " for " << original;
        settle(0.5);
        auto label = editor->originalImageLabel();
        EXPECT_TRUE(label->window());
        EXPECT_FALSE(label->isHidden());
        EXPECT_DOUBLE_EQ(label->alpha(), 1.0);
        const base::Rect onScreen = label->convertRectToView(label->bounds(), nullptr);
        EXPECT_GT(onScreen.size.width, 20);
        EXPECT_GT(onScreen.size.height, 10);
        EXPECT_TRUE(onScreen.intersects(window->bounds())) << onScreen.description();
        EXPECT_DOUBLE_EQ(editor->undoRedoButtonsContainerView()->alpha(), 0.0);

        window->touchUp(touch);
        EXPECT_TRUE(showing(edited)) << "the edited picture is back, level " << middleLevel();
        settle(0.5);
        EXPECT_FALSE(editor->showOriginalActive());
        EXPECT_DOUBLE_EQ(label->alpha(), 0.0);
        EXPECT_EQ(editor->bottomBarControlContainer()->frame(), controls);
        view->setBackgroundRenderGate(nullptr);
        for (auto& proceed : std::exchange(develops, {})) proceed();
        view.reset();
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

}  // namespace
