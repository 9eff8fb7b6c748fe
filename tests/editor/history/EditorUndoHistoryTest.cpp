// Base-image steps of the editor's history on an open photo: a step taken before a change that renders
// into the base image puts back the base image, the RAW filter, the flag and the recorded adjustments on
// undo and the changed state on redo, with every image in this editor's own store; clearing the history
// removes this editor's files only.
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include "platform/ui/ProgressHUD.h"

#include "../screen/EditorTestSupport.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/Context.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/ProgressWork.h"
#include "support/HeldStep.h"
#include "support/TestSupport.h"
#include "support/WindowGestures.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

namespace {

namespace fs = std::filesystem;
using editortest::EditorTest;

std::size_t filesIn(const std::string& folder) {
    if (!fs::exists(folder)) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) ++count;
    return count;
}

// The red level (0..255) of the base image's first pixel.
int baseRed(ZOVEditViewController& editor) {
    // The restore restarts the background lighting preprocessing; the picture is read once it is done.
    editor.filterManager()->waitForLightingPreprocessingCompletion();
    const imaging::Image& image = editor.currentPhoto();
    auto bitmap = editor.ciContext()->render(image, image.extent(), imaging::PixelFormat::RGBA8,
                                             imaging::ColorSpace::SRGB);
    return bitmap ? bitmap->data[0] : -1;
}

// The base image's pixels as the display would take them.
std::optional<imaging::Bitmap> basePixels(ZOVEditViewController& editor) {
    const imaging::Image& image = editor.currentPhoto();
    return editor.ciContext()->render(image, image.extent(), imaging::PixelFormat::RGBA8,
                                      imaging::ColorSpace::SRGB);
}

bool samePixels(const std::optional<imaging::Bitmap>& a, const std::optional<imaging::Bitmap>& b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return false;
    for (int y = 0; y < a->height; ++y)
        if (std::memcmp(a->row(y), b->row(y), std::size_t(a->width) * 4) != 0) return false;
    return true;
}

imaging::Image solidImage(int width, int height, std::uint8_t red) {
    auto bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.row(y) + 4 * x;
            p[0] = red;
            p[1] = 20;
            p[2] = 20;
            p[3] = 255;
        }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

class EditorUndoHistoryTest : public EditorTest {
protected:
    // A step's image is rendered and written on a worker: once the work that could deliver it has let
    // go, the step holds it from the store.
    void waitForStoredImages() {
        ASSERT_TRUE(
            base::RunLoop::runUntil([] { return gl::finishRenderWork(0); }, testsupport::kWaitSeconds));
        base::RunLoop::drain();
    }
    // Tune mode with the exposure raised to 0.8, rendered into the photo by the chooser's whole-photo road,
    // pressed where drawn. The render runs on a worker under the progress HUD: done once tune mode has ended
    // and the HUD gone.
    void flattenRaisedExposure(ZOVEditViewController& editor) {
        editor.enterTuneMode();
        settle();
        ASSERT_TRUE(editor.inTuneMode());
        editor.config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
        editor.tuneModeSelectiveApplyAction();
        settle(0.5);
        auto chooser = editor.selectiveFilterViewController();
        ASSERT_TRUE(chooser);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, chooser->flatButton()));
        ASSERT_TRUE(
            waitFor([&] { return !editor.inTuneMode() && !ui::ProgressHUD::HUDForView(editor.view()); }));
    }
    // A step's stored picture is read back on a worker: the step is put back once that is done.
    bool waitForRestore(ZOVEditViewController& editor) {
        auto& history = ZOVEditUndoHistory::forEditor(editor);
        return waitFor([&] { return !history.restoring(); });
    }
};

TEST_F(EditorUndoHistoryTest, FlattenUndoRedoUndoRestoresEachSideFromStoredImages) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("grey.jpg"), 64, 48, QColor(110, 110, 110))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(2);  // the opening's later steps are done before the base image is changed by hand
    auto& history = ZOVEditUndoHistory::forEditor(*editor);
    ASSERT_EQ(&history, &ZOVEditUndoHistory::forEditor(*editor));
    // The base image before the flatten is a picture held in memory, so that each side is told by colour.
    const imaging::Image base = solidImage(64, 48, 60);
    editor->setCurrentPhoto(base);
    editor->filterManager()->setInputImage(base);
    const int originalRed = baseRed(*editor);
    ASSERT_NEAR(originalRed, 60, 4);

    // A flatten: the adjusted result goes into the base image and the recorded adjustments.
    auto exposure = editor->config()->parameterConfigurationNamed("Tune.Exposure");
    exposure->setValue(base::Value(0.8));
    const FilterSettings before = editor->config()->filterSettings();
    history.addUndoStep("Flatten Adjustments", before, true);
    const ZOVImageAdjustments flattened = editor->imageAdjustments().adjustmentsAfterApplyingFilterSettings(
        editor->config()->activeFilterSettings());
    const imaging::Image rendered = solidImage(64, 48, 230);
    editor->setCurrentPhoto(rendered);
    editor->filterManager()->setInputImage(rendered);
    editor->setBaseImageChanged(true);
    editor->setImageAdjustments(flattened);
    editor->config()->resetToDefaults();
    waitForStoredImages();
    EXPECT_EQ(filesIn(history.store().folder()), 1u);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Flatten Adjustments");

    struct Expect {
        const char* step;
        int red;
        bool baseImageChanged;
        std::size_t adjustments;
        double exposure;
        std::size_t files;
    };
    const Expect after[] = {
        {"undo", originalRed, false, 0, 0.8, 2},
        {"redo", 230, true, 1, 0.0, 3},
        {"undo", originalRed, false, 0, 0.8, 4},
    };
    for (const auto& expect : after) {
        SCOPED_TRACE(expect.step);
        if (std::string(expect.step) == "undo") {
            ASSERT_TRUE(editor->undoManager().canUndo());
            editor->undoManager().undo();
        } else {
            ASSERT_TRUE(editor->undoManager().canRedo());
            editor->undoManager().redo();
        }
        settle();
        ASSERT_TRUE(waitForRestore(*editor));
        waitForStoredImages();
        EXPECT_NEAR(baseRed(*editor), expect.red, 4);
        EXPECT_EQ(editor->filterManager()->inputImage().extent(), editor->currentPhoto().extent());
        EXPECT_EQ(editor->baseImageChanged(), expect.baseImageChanged);
        EXPECT_EQ(editor->imageAdjustments().count(), expect.adjustments);
        EXPECT_NEAR(exposure->value().doubleValue(), expect.exposure, 1e-6);
        // Each direction writes one new image; the steps that were used give theirs back.
        EXPECT_LE(filesIn(history.store().folder()), expect.files);
        EXPECT_GE(filesIn(history.store().folder()), 1u);
    }
    EXPECT_EQ(editor->undoManager().redoActionName(), "Flatten Adjustments");

    history.clean();
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_FALSE(editor->undoManager().canRedo());
    EXPECT_FALSE(fs::exists(history.store().folder()));
}

TEST_F(EditorUndoHistoryTest, AStepWhoseImageWasDroppedRestoresNothingAndTheHistoryGoesOn) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("grey.jpg"), 32, 32, QColor(90, 90, 90))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(2);  // the opening's later steps are done before the base image is changed by hand
    auto& history = ZOVEditUndoHistory::forEditor(*editor);
    history.addUndoStep("Filter Splash", editor->config()->filterSettings(), true);
    editor->setCurrentPhoto(solidImage(32, 32, 200));
    editor->filterManager()->setInputImage(editor->currentPhoto());
    waitForStoredImages();
    history.store().clear();  // as when the image fell out of the bound
    editor->undoManager().undo();
    settle();
    ASSERT_TRUE(waitForRestore(*editor));
    EXPECT_NEAR(baseRed(*editor), 200, 4);
    EXPECT_FALSE(editor->undoManager().canRedo());
    EXPECT_FALSE(editor->undoManager().canUndo());
}

// A step's image is stored on a worker. An undo made while the store is still held restores the picture
// the step holds; the stores let go afterwards take nothing from the history; and a store still held when
// the history is emptied brings no file and no folder back.
TEST_F(EditorUndoHistoryTest, AnUndoBeforeItsImageIsStoredRestoresItAndALateStoreBringsNothingBack) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("grey.jpg"), 32, 32, QColor(90, 90, 90))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(2);  // the opening's later steps are done before the base image is changed by hand
    auto& history = ZOVEditUndoHistory::forEditor(*editor);
    const std::string folder = history.store().folder();
    std::vector<std::function<void()>> held;
    ZOVEditUndoHistory::setStoreGate(
        [&held](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
    struct Release {
        ~Release() { ZOVEditUndoHistory::setStoreGate(nullptr); }
    } release;
    auto letGo = [&] {
        for (auto taken = std::exchange(held, {}); auto& proceed : taken) proceed();
        waitForStoredImages();
    };

    history.addUndoStep("Filter Splash", editor->config()->filterSettings(), true);
    ASSERT_EQ(held.size(), 1u);
    editor->setCurrentPhoto(solidImage(32, 32, 200));
    editor->filterManager()->setInputImage(editor->currentPhoto());
    base::RunLoop::drain();
    editor->undoManager().undo();
    settle();
    ASSERT_TRUE(waitForRestore(*editor));
    EXPECT_NEAR(baseRed(*editor), 90, 4) << "the undo did not restore the picture its step holds";
    ASSERT_TRUE(editor->undoManager().canRedo());
    letGo();
    editor->undoManager().redo();
    settle();
    ASSERT_TRUE(waitForRestore(*editor));
    waitForStoredImages();
    EXPECT_NEAR(baseRed(*editor), 200, 4);
    editor->undoManager().undo();
    settle();
    ASSERT_TRUE(waitForRestore(*editor));
    EXPECT_NEAR(baseRed(*editor), 90, 4);
    EXPECT_EQ(filesIn(folder), history.store().imageCount());

    // A store held while the history is emptied.
    editor->undoManager().redo();
    settle();
    ASSERT_TRUE(waitForRestore(*editor));
    ASSERT_FALSE(held.empty());
    history.clean();
    ASSERT_FALSE(fs::exists(folder));
    letGo();
    EXPECT_FALSE(fs::exists(folder)) << "a late store brought the emptied history's folder back";
    EXPECT_EQ(history.store().imageCount(), 0u);
}

// The tune-mode flatten on the real editor: the tune changes and the flatten are two steps, undo puts back
// the photo's own base image with its settings, redo the flattened one; closing the editor empties its
// history and deletes its own undo images while another editor's stay.
TEST_F(EditorUndoHistoryTest, ApplyEverywhereIsUndoneAndRedoneAndClosingCleansOnlyThisEditorsImages) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("grey.jpg"), 64, 48, QColor(110, 110, 110))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(2);
    const int originalRed = baseRed(*editor);
    flattenRaisedExposure(*editor);
    auto exposure = editor->config()->parameterConfigurationNamed("Tune.Exposure");

    EXPECT_FALSE(editor->inTuneMode());
    const int flattenedRed = baseRed(*editor);
    EXPECT_GT(flattenedRed, originalRed + 20);
    EXPECT_TRUE(editor->baseImageChanged());
    EXPECT_EQ(editor->imageAdjustments().count(), 1u);
    EXPECT_NEAR(exposure->value().doubleValue(), 0.0, 1e-6);
    EXPECT_TRUE(editor->haveUnsavedChanges());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Flatten Adjustments");
    auto& history = ZOVEditUndoHistory::forEditor(*editor);
    const std::string folder = history.store().folder();
    waitForStoredImages();
    EXPECT_EQ(filesIn(folder), 1u);

    struct Expect {
        bool undo;
        int red;
        bool baseImageChanged;
        std::size_t adjustments;
        double exposure;
        const char* nextUndo;
        const char* shown;  // what the HUD says while the step is taken back or done again
    };
    const Expect steps[] = {
        {true, originalRed, false, 0, 0.8, "Adjustments", "Undo Flatten Adjustments"},
        {false, flattenedRed, true, 1, 0.0, "Flatten Adjustments", "Redo Flatten Adjustments"},
        {true, originalRed, false, 0, 0.8, "Adjustments", "Undo Flatten Adjustments"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.undo ? "undo" : "redo");
        if (step.undo)
            editor->undoAction();
        else
            editor->redoAction();
        auto hud = ui::ProgressHUD::HUDForView(editor->view());
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->label()->text(), step.shown);
        settle();
        ASSERT_TRUE(waitForRestore(*editor));
        EXPECT_NEAR(baseRed(*editor), step.red, 4);
        EXPECT_EQ(editor->baseImageChanged(), step.baseImageChanged);
        EXPECT_EQ(editor->imageAdjustments().count(), step.adjustments);
        EXPECT_NEAR(exposure->value().doubleValue(), step.exposure, 1e-6);
        EXPECT_EQ(editor->undoManager().undoActionName(), step.nextUndo);
    }
    // The tune changes are a step of their own below the flatten.
    editor->undoAction();
    settle();
    ASSERT_TRUE(waitForRestore(*editor));
    EXPECT_NEAR(exposure->value().doubleValue(), 0.0, 1e-6);
    EXPECT_FALSE(editor->haveUnsavedChanges());
    waitForStoredImages();

    // Another editor's undo images in the same temporary folder.
    ZOVUndoImageStore other(fs::path(folder).parent_path().parent_path().string());
    auto otherSlot = other.store(imaging::Bitmap::allocate(8, 8, imaging::PixelFormat::RGBA8));
    ASSERT_TRUE(otherSlot->onDisk());
    ASSERT_GE(filesIn(folder), 1u);

    const int exitsBefore = presenter->exitRequests;
    editor->closeEditor();
    EXPECT_EQ(presenter->exitRequests, exitsBefore + 1);
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_FALSE(editor->undoManager().canRedo());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(otherSlot->path()));
}

// A step's stored picture is read back on a worker under the HUD, by every road that walks the history:
// with the read-back held, the main queue runs on, the picture in hand stays, and presses and keys under
// the HUD take no further step; let go, the step's exact pixels and settings come back, once.
TEST_F(EditorUndoHistoryTest, AStoredStepIsReadBackOnAWorkerWhileThePictureInHandStays) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("grey.jpg"), 64, 48, QColor(110, 90, 70))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(2);
    const auto original = basePixels(*editor);
    ASSERT_TRUE(original);
    flattenRaisedExposure(*editor);
    auto exposure = editor->config()->parameterConfigurationNamed("Tune.Exposure");
    const auto flattened = basePixels(*editor);
    ASSERT_FALSE(samePixels(flattened, original));
    waitForStoredImages();
    settle(0.5);  // the flatten's HUD has gone: the bar's buttons are drawn

    const auto centre = [](const std::shared_ptr<ui::Button>& button) {
        return button->convertPointToView(button->bounds().center(), nullptr);
    };
    const base::Point undoAt = centre(editor->undoButton()), redoAt = centre(editor->redoButton());
    const base::Point saveAt = centre(editor->saveButton());
    struct Road {
        const char* name;
        std::function<void()> press;
        bool undoes;
    };
    const Road roads[] = {
        {"the Undo button", [&] { ASSERT_TRUE(testsupport::tapWhereDrawn(*window, editor->undoButton())); },
         true},
        {"the Redo button", [&] { ASSERT_TRUE(testsupport::tapWhereDrawn(*window, editor->redoButton())); },
         false},
        {"Ctrl+Z", [&] { EXPECT_TRUE(window->handleKey("z", ui::KeyModifier::Command)); }, true},
        {"Ctrl+Shift+Z",
         [&] { EXPECT_TRUE(window->handleKey("z", ui::KeyModifier::Command | ui::KeyModifier::Shift)); },
         false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const auto inHand = basePixels(*editor);
        testsupport::HeldStep held;
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        window->render();
        road.press();
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the picture was not read back on a worker";
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view()));
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        window->render();
        EXPECT_TRUE(samePixels(basePixels(*editor), inHand)) << "the picture in hand went";
        // Presses and keys under the HUD: no further step, no save.
        window->tap(undoAt);
        window->tap(redoAt);
        window->tap(saveAt);
        window->handleKey("z", ui::KeyModifier::Command);
        settle(0.3);
        EXPECT_FALSE(editor->presentedViewController()) << "Save was pressed under the HUD";
        EXPECT_TRUE(held.holding());

        held.letGo();
        ui::ProgressWork::setGate(nullptr);
        ASSERT_TRUE(waitForRestore(*editor));
        ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(editor->view()); })) << "the HUD stays";
        settle(0.3);
        EXPECT_TRUE(samePixels(basePixels(*editor), road.undoes ? original : flattened));
        EXPECT_EQ(editor->baseImageChanged(), !road.undoes);
        EXPECT_NEAR(exposure->value().doubleValue(), road.undoes ? 0.8 : 0.0, 1e-6);
        EXPECT_EQ(editor->undoManager().undoActionName(),
                  road.undoes ? "Adjustments" : "Flatten Adjustments");
        EXPECT_EQ(editor->undoManager().canRedo(), road.undoes);
        EXPECT_TRUE(editor->haveUnsavedChanges()) << "the edit was saved";
        waitForStoredImages();
    }
}

}  // namespace
