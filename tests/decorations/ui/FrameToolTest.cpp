// The frame tool in the editor: every frame of both packs picked from the strip with a mat width and
// colour, applied as one undo step and saved with the frame, mat and photo where the drawing metrics put
// them; reopening shows the frame's pack with the frame selected and the slider at the stored mat; Cancel
// restores exactly; Back then Apply stores the empty frame.
#include <gtest/gtest.h>

#include "DecorationToolTestSupport.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/ModePickerMode.h"
#include "platform/ui/NavigationBar.h"
#include "support/DoubleClicks.h"
#include "support/WindowGestures.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"

namespace {

using decorationtest::DecorationToolTest;
using decorationtest::Rgb;

constexpr Rgb kBlue{0, 0, 255};

class FrameToolTest : public DecorationToolTest {
protected:
    std::shared_ptr<ZOVFrameViewController> openTool() {
        EXPECT_FALSE(editor->currentModeViewController());
        editor->selectModeAsIfTapped(ModePickerModes::Frames);
        settle(2);
        auto tool = std::dynamic_pointer_cast<ZOVFrameViewController>(editor->currentModeViewController());
        EXPECT_TRUE(tool);
        return tool;
    }
    base::Dictionary storedDefinition() {
        auto parameter = editor->config()->parameterConfigurationNamed("Frame.FrameDefinition");
        const base::Value* value = parameter ? parameter->value().plain() : nullptr;
        return value && value->dictionaryValue() ? *value->dictionaryValue() : base::Dictionary();
    }
    // The saved photo holds the photo, the mat and the frame band where the metrics of the stored frame put
    // them.
    void expectSavedFrame(const std::string& frame) {
        const auto& bitmap = saved;
        const ZOVFrameConfiguration stored =
            ZOVFrameConfiguration::configurationWithPropertyList(base::Value(storedDefinition()));
        FrameDrawingMetrics m;
        stored.calculateFrameDrawingMetrics(m, {480, 320}, {double(bitmap.width), double(bitmap.height)});
        EXPECT_NEAR(m.size.width, bitmap.width, 1.5) << frame;
        EXPECT_NEAR(m.size.height, bitmap.height, 1.5) << frame;
        const double midY = m.origin.y + m.size.height / 2;
        const Rgb left = pixel(m.photoOrigin.x + m.photoSize.width * 0.25, midY);
        const Rgb right = pixel(m.photoOrigin.x + m.photoSize.width * 0.75, midY);
        EXPECT_TRUE(decorationtest::near(left, decorationtest::kWarm)) << frame << " photo left " << left;
        EXPECT_TRUE(decorationtest::near(right, decorationtest::kCool)) << frame << " photo right " << right;
        // The mat shows between the frame band and the photo.
        const double bandInside = std::max(m.frameThickness, m.frameMargin);
        if (m.borderWidth - bandInside >= 4) {
            const Rgb mat = pixel(m.origin.x + (bandInside + m.borderWidth) / 2, midY);
            EXPECT_TRUE(decorationtest::near(mat, kBlue, 40)) << frame << " mat " << mat;
        }
        if (m.frameMargin >= 4) {
            const Rgb band = pixel(m.origin.x + m.frameMargin / 2, midY);
            EXPECT_FALSE(decorationtest::near(band, kBlue, 40)) << frame << " frame band " << band;
        }
    }
};

TEST_F(FrameToolTest, EveryFrameOfBothPacksIsSavedWhereTheMetricsPutIt) {
    const auto& packs = ZOVFrameTemplatesManager::sharedManager().packs();
    ASSERT_GE(packs.size(), 2u);
    bool snapshotTaken = false;
    for (std::size_t p = 0; p < packs.size(); ++p) {
        const auto& frames = packs[p]->templates();
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const std::string name = packs[p]->name() + "/" + frames[f]->name();
            auto tool = openTool();
            ASSERT_TRUE(tool) << name;
            if (auto current = tool->currentFramePack(); current != packs[p]) {
                if (current) {
                    tool->backAction();
                    settle(0.5);
                }
                EXPECT_EQ(tool->collectionView()->numberOfItemsInSection(0), int(packs.size()));
                tapItem(*tool->collectionView(), int(p));
                ASSERT_EQ(tool->currentFramePack(), packs[p]) << name;
                EXPECT_EQ(tool->frameConfiguration().frameTemplate(),
                          frames.front());  // entered on its first
                EXPECT_EQ(editor->navigationBar()->topItem(), tool->packNavigationItem());
            }
            tapItem(*tool->collectionView(), int(f));
            ASSERT_TRUE(tool->frameConfiguration().frameTemplate()) << name;
            EXPECT_EQ(tool->frameConfiguration().frameTemplate()->name(), frames[f]->name());
            tool->matSlider()->setValue(0.8f, false);
            tool->matSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
            tool->setMatColor("Blue");
            EXPECT_DOUBLE_EQ(tool->frameConfiguration().matThickness(), double(0.8f));
            if (!snapshotTaken && frames[f]->name() != "NoFrame") {
                snapshotTaken = true;
                settle(2);  // the frame's zoom and the mat's cross-fade end
                const QImage shown = snapshot("frame-tool");
                const auto& view = tool->frameView();
                FrameDrawingMetrics m;
                tool->frameConfiguration().calculateFrameDrawingMetrics(m, view->photo().size(),
                                                                        view->bounds().size);
                const double midY = m.origin.y + m.size.height / 2;
                auto onScreen = [&](double x) { return view->convertPointToView({x, midY}, nullptr); };
                EXPECT_TRUE(decorationtest::near(
                    at(shown, onScreen(m.photoOrigin.x + m.photoSize.width * 0.25)), decorationtest::kWarm));
                EXPECT_TRUE(decorationtest::near(
                    at(shown, onScreen(m.photoOrigin.x + m.photoSize.width * 0.75)), decorationtest::kCool));
                const double bandInside = std::max(m.frameThickness, m.frameMargin);
                if (m.borderWidth - bandInside >= 3) {
                    EXPECT_TRUE(decorationtest::near(
                        at(shown, onScreen(m.origin.x + (bandInside + m.borderWidth) / 2)), kBlue, 40));
                }
            }
            tapApply(*tool);
            EXPECT_FALSE(editor->currentModeViewController()) << name;
            EXPECT_EQ(editor->undoManager().undoActionName(), "Frame");
            const base::Dictionary stored = storedDefinition();
            EXPECT_EQ(stored.at("FrameTemplateName").toString(), frames[f]->name());
            EXPECT_EQ(stored.at("MatColor").toString(), "Blue");
            EXPECT_NEAR(stored.at("MatThickness").toDouble(), 0.8, 1e-6);
            save();
            expectSavedFrame(name);

            // Opened again, the tool shows the stored frame in its pack and the slider at the stored mat.
            auto again = openTool();
            ASSERT_TRUE(again);
            settle(0.5);
            EXPECT_EQ(again->currentFramePack(), packs[p]) << name;
            const auto selected = again->collectionView()->indexPathsForSelectedItems();
            ASSERT_EQ(selected.size(), 1u) << name;
            EXPECT_EQ(selected.front().item, int(f)) << name;
            EXPECT_NEAR(again->matSlider()->value(), 0.8, 1e-6) << name;
            again->cancelButtonAction();
            settle(2);
        }
    }
}

TEST_F(FrameToolTest, CancelRestoresExactlyAndBackThenApplyStoresTheEmptyFrame) {
    auto tool = openTool();
    ASSERT_TRUE(tool);
    EXPECT_FALSE(tool->currentFramePack());  // no frame yet: the pack level
    const auto& packs = ZOVFrameTemplatesManager::sharedManager().packs();
    const FilterSettings unframed = editor->config()->filterSettings();
    tapItem(*tool->collectionView(), 0);
    settle(0.5);
    tapApply(*tool);
    // One undo step: undoing it gives the photo without a frame.
    editor->undoAction();
    settle();
    EXPECT_EQ(editor->config()->filterSettings(), unframed);
    EXPECT_FALSE(editor->undoManager().canUndo());
    editor->redoAction();
    settle();
    const FilterSettings before = editor->config()->filterSettings();
    EXPECT_NE(before, unframed);
    const std::string first = packs[0]->templates().front()->name();

    tool = openTool();
    ASSERT_TRUE(tool);
    tapItem(*tool->collectionView(), 1);
    tool->matSlider()->setValue(0.1f, false);
    tool->matSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    // A double tap on the slider puts the mat at half.
    tool->matSlider()->sendActionsForControlEvents(ui::ControlEvent::TouchDownRepeat);
    EXPECT_DOUBLE_EQ(tool->frameConfiguration().matThickness(), 0.5);
    tool->cancelButtonAction();
    EXPECT_EQ(tool->frameConfiguration().frameTemplate()->name(), first);  // the starting look comes back
    settle(2);
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_EQ(editor->config()->filterSettings(), before);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Frame");
    EXPECT_EQ(editor->navigationBar()->items().size(), 1u);

    tool = openTool();
    ASSERT_TRUE(tool);
    settle(0.5);
    ASSERT_TRUE(tool->currentFramePack());
    tool->backAction();
    EXPECT_FALSE(tool->currentFramePack());
    tapApply(*tool);
    const base::Dictionary stored = storedDefinition();
    EXPECT_EQ(stored.at("FrameTemplateName").toString(), "");
    EXPECT_EQ(stored.at("MatThickness").toDouble(), 0);
    EXPECT_EQ(editor->navigationBar()->items().size(), 1u);
}

// A double click on the mat slider's thumb, made quickly by the toolkit's event times while the main thread
// was held between its clicks (the first redraws the frame): the mat goes back to half.
TEST_F(FrameToolTest, ADoubleClickOnTheMatSliderResetsItWhileTheMainThreadIsHeld) {
    auto tool = openTool();
    ASSERT_TRUE(tool);
    tapItem(*tool->collectionView(), 0);
    settle(0.5);
    tapItem(*tool->collectionView(), 1);
    settle(0.5);
    const auto& slider = tool->matSlider();
    ASSERT_TRUE(slider->window());
    testsupport::dragSlider(*window, *slider, 0.1);
    settle(0.5);
    ASSERT_NEAR(tool->frameConfiguration().matThickness(), 0.1, 0.01) << "the drag did not set the mat";
    ASSERT_TRUE(testsupport::heldDoubleClickWhereDrawn(
        *window, slider,
        [&](double seconds) {
            clock.advance(seconds);
            base::RunLoop::drain();
        },
        base::Point{slider->xForValue(slider->value()), slider->bounds().midY()}));
    settle(0.5);
    EXPECT_DOUBLE_EQ(tool->frameConfiguration().matThickness(), 0.5);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
}

}  // namespace

namespace {

// What the frame tool shows is what Apply gives: the preview, the editor's view after Apply and the saved
// photo show the same picture, sampled at the same places of it. On a photo without a frame the tool
// shows no mat and its mat slider, with no mat to size, does nothing (Apply changes nothing: no undo
// step, nothing to save); the mat-only frame shows its mat, as wide as the slider made it, and keeps it.
TEST_F(FrameToolTest, ApplyGivesWhatThePreviewShowed) {
    const struct {
        const char* name;
        const char* frame;  // in the first pack; none: the tool stays at the packs
        bool changes;
    } cases[] = {{"no frame", nullptr, false}, {"mat only", "NoFrame", true}};
    const double fractions[] = {0.015, 0.25, 0.5, 0.75, 0.985};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = openTool();
        ASSERT_TRUE(tool);
        settle(0.5);
        if (c.frame) {
            tapItem(*tool->collectionView(), 0);
            ASSERT_TRUE(tool->currentFramePack());
            const auto& frames = tool->currentFramePack()->templates();
            for (std::size_t f = 0; f < frames.size(); ++f)
                if (frames[f]->name() == c.frame) tapItem(*tool->collectionView(), int(f));
            ASSERT_EQ(tool->frameConfiguration().frameTemplate()->name(), c.frame);
        }
        // The slider dragged to 0.9 by a finger.
        const auto& slider = tool->matSlider();
        window->layoutIfNeeded();
        const base::Point thumb = slider->thumb()->convertPointToView(slider->thumb()->bounds().center(), nullptr);
        const base::Point to = slider->convertPointToView({slider->xForValue(0.9), slider->bounds().center().y}, nullptr);
        window->drag(thumb, to, 12);
        settle(1);
        const Preview preview =
            previewShown(std::string("frame-preview-") + c.name, *tool->frameView(), *tool->view());

        tapThroughWindow(tool->applyButton());
        settle(2);
        ASSERT_FALSE(editor->currentModeViewController());
        EXPECT_EQ(editor->undoManager().canUndo(), c.changes);
        EXPECT_EQ(editor->haveUnsavedChanges(), c.changes);
        save();
        const base::Size output{double(saved.width), double(saved.height)};
        const QImage after = editorViewShown(std::string("frame-applied-") + c.name);
        const base::Rect inEditor = editor->glkFilteredImageView()->convertRectToView(
            editor->glkFilteredImageView()->imageDisplayRect(), nullptr);
        for (double fy : fractions)
            for (double fx : fractions) {
                const Rgb file = pixel(fx * output.width, fy * output.height);
                const Rgb shown = at(preview.shot, pointIn(preview.picture, fx, fy));
                const Rgb kept = at(after, pointIn(inEditor, fx, fy));
                EXPECT_TRUE(decorationtest::near(shown, file, 40))
                    << "preview " << shown << " saved " << file << " at " << fx << "," << fy;
                EXPECT_TRUE(decorationtest::near(kept, file, 40))
                    << "editor after Apply " << kept << " saved " << file << " at " << fx << "," << fy;
            }
        if (c.changes) {
            // The mat shows, white, at the picture's edge.
            EXPECT_TRUE(decorationtest::near(pixel(2, output.height / 2), {255, 255, 255}, 30));
            editor->undoAction();
            settle();
        }
    }
}

}  // namespace
