// The Apply of a tool that renders or draws the photo at full size (the effects tool, the gradient mask,
// frames, stickers, tune mode's whole-photo choice, the brushed adjustments) runs its slow part on a
// worker under the progress HUD: with the worker's stages held, the HUD shows, the main queue keeps running,
// a second press on Apply, Save, Return and Escape under the HUD do nothing, and once the stages run the edit
// is applied once, with the picture the tool showed. Opening a tool on a display-size picture makes that
// picture on a worker the same way.
#include "editor/tools/ToolHostingTestSupport.h"

#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/MaskOperationViewController.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "effects/ui/FilterSplashDocumentWorker.h"
#include "effects/ui/ZOVFilterSplashPaintViewController.h"
#include "effects/ui/ZOVFilterSplashViewController.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "support/DoubleClicks.h"
#include "support/GLFinishRecorder.h"
#include "support/HeldStep.h"
#include "support/WindowGestures.h"
#include "tools/ui/decorations/StickersViewController.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"
#include "decorations/ui/ZOVTextOverlaysViewController.h"

using toolhostingtest::ToolHostingTest;

namespace {

// What Apply leaves on the photo.
enum class Result {
    ShownPicture,  // the picture the tool showed, rendered into the base image
    Frame,         // the photo inside a frame: its middle as it was, its corners covered
    Stickers,      // the photo with stickers over part of it
};

class ApplyUnderProgressTest;

struct ApplyCase {
    const char* name;
    // Opens the road and makes its change; gives the control that applies it.
    std::shared_ptr<ui::View> (*open)(ApplyUnderProgressTest&);
    const char* undoName;
    int stages;                 // the worker's stages, each held in turn
    std::size_t recordedSteps;  // the steps it adds to the recorded adjustments
    Result result;
    const char* undoneTo;  // what Undo names once Apply's step is taken back (none: nothing)
};

class ApplyUnderProgressTest : public ToolHostingTest {
public:
    void TearDown() override {
        ui::ProgressWork::setGate(nullptr);
        ToolHostingTest::TearDown();
    }
    base::Point centreOf(const std::shared_ptr<ui::View>& view) {
        return view->convertPointToView(view->bounds().center(), nullptr);
    }
    void changeExposureInTuneMode() {
        editor->enterTuneMode();
        editor->selectModeAsIfTapped(ModePickerModes::Exposure);
        settle(1);
        for (int i = 0; i < 5; ++i) editor->adjustmentSliderMoreAction();
        settle(0.5);
    }
    std::shared_ptr<ZOVEditModalViewController> openPanel(ModePickerMode mode) {
        editor->selectModeAsIfTapped(mode);
        EXPECT_TRUE(waitFor([&] { return editor->currentModeViewController() != nullptr; }));
        settle(1);
        return editor->currentModeViewController();
    }
    std::shared_ptr<ui::View> applyOf(const std::shared_ptr<ZOVEditModalViewController>& panel) {
        auto apply = panel ? panel->applyBarButtonItem() : nullptr;
        return apply ? apply->view() : nullptr;
    }

    static std::shared_ptr<ui::View> effect(ApplyUnderProgressTest& t) {
        if (t.editor->inTuneMode()) {
            t.editor->tuneModeApplyAction();
            t.settle(1);
        }
        auto tool =
            std::dynamic_pointer_cast<ZOVEffectsViewController>(t.openPanel(ModePickerModes::Effects));
        if (!tool) return nullptr;
        t.settle(0.6);
        const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
        for (std::size_t i = 0; i < packs.size(); ++i)
            if (packs[i]->name() == "Graphic") tool->selectItemAtIndex(int(i));
        EXPECT_TRUE(t.waitFor(
            [&] { return tool->currentEffectPack() && tool->currentEffectPack()->name() == "Graphic"; }));
        const auto& templates = tool->currentEffectPack()->templates();
        for (std::size_t i = 0; i < templates.size(); ++i)
            if (templates[i]->name() == "Negative") tool->selectItemAtIndex(int(i));
        EXPECT_TRUE(tool->selectedEffect());
        t.settle(0.5);
        return t.applyOf(tool);
    }
    static std::shared_ptr<ui::View> effectOverAnExposureChange(ApplyUnderProgressTest& t) {
        t.changeExposureInTuneMode();
        return effect(t);
    }
    static std::shared_ptr<ui::View> gradientMask(ApplyUnderProgressTest& t) {
        t.changeExposureInTuneMode();
        t.editor->enterGradientMode();
        t.settle(1);
        t.editor->config()
            ->parameterConfigurationNamed("Mask.Gradient.Type")
            ->setValue(ParameterValue(base::Value(1)));
        return t.applyOf(t.editor->currentModeViewController());
    }
    // Tune mode's Brush, pressed where drawn, brings the chooser.
    std::shared_ptr<ZOVSelectiveFilterViewController> openChooser() {
        changeExposureInTuneMode();
        EXPECT_TRUE(testsupport::tapWhereDrawn(*window, editor->tuneBrushButton()));
        std::shared_ptr<ZOVSelectiveFilterViewController> chooser;
        EXPECT_TRUE(waitFor([&] { return (chooser = editor->selectiveFilterViewController()) != nullptr; }));
        settle(0.5);
        return chooser;
    }
    static std::shared_ptr<ui::View> wholePhoto(ApplyUnderProgressTest& t) {
        auto chooser = t.openChooser();
        return chooser ? chooser->flatButton() : nullptr;
    }
    // The chooser's Brush, the paint screen's pictures made, the mask painted over all of the photo: what
    // Apply puts in is what the tune adjustments show.
    static std::shared_ptr<ui::View> brushedAdjustments(ApplyUnderProgressTest& t) {
        auto chooser = t.openChooser();
        if (!chooser || !testsupport::tapWhereDrawn(*t.window, chooser->brushButton())) return nullptr;
        std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
        EXPECT_TRUE(t.waitFor([&] {
            paint = t.editor->filterSplashPaintViewController();
            return paint && paint->document() && paint->navigationController() &&
                   !paint->navigationController()->isBeingPresented();
        }));
        if (!paint) return nullptr;
        MaskOperationViewController operations;
        paint->maskOperationControllerDidSelectOperation(operations, MaskOperation::kFill);
        t.settle(1);
        // The HUD covers the screen's bar too: its Cancel does nothing under it.
        t.coveredView = paint->navigationController()->view();
        t.cancelUnderHUD = paint->navigationItem()->leftBarButtonItem()->view();
        return paint->navigationItem()->rightBarButtonItem()->view();
    }
    static std::shared_ptr<ui::View> frame(ApplyUnderProgressTest& t) {
        auto tool = std::dynamic_pointer_cast<ZOVFrameViewController>(t.openPanel(ModePickerModes::Frames));
        if (!tool) return nullptr;
        if (!tool->currentFramePack()) {
            EXPECT_TRUE(testsupport::tapStripItem(*t.window, *tool->collectionView(), 0));
            t.settle(0.5);
        }
        EXPECT_TRUE(testsupport::tapStripItem(*t.window, *tool->collectionView(), 1));
        t.settle(1);
        EXPECT_TRUE(tool->changesFrame());
        return t.applyOf(tool);
    }
    static std::shared_ptr<ui::View> stickers(ApplyUnderProgressTest& t) {
        auto tool = std::dynamic_pointer_cast<StickersViewController>(t.openPanel(ModePickerModes::Stickers));
        if (!tool) return nullptr;
        EXPECT_TRUE(testsupport::tapStripItem(*t.window, *tool->collectionView(), 0));  // the first pack
        t.settle(0.5);
        for (int item : {0, 1}) {
            EXPECT_TRUE(testsupport::tapStripItem(*t.window, *tool->collectionView(), item));
            t.settle(2);  // the new sticker's pulse ends
        }
        return t.applyOf(tool);
    }

    // Scrolls the tool strip to `mode`'s item and gives the middle of its cell in the window.
    std::optional<base::Point> stripItem(ModePickerMode mode) {
        auto picker = editor->modePickerViewController();
        const auto& modes = picker->visibleModes();
        const auto at = std::find_if(modes.begin(), modes.end(),
                                     [mode](const auto& info) { return info->mode() == mode; });
        if (at == modes.end()) return std::nullopt;
        const int item = int(at - modes.begin());
        auto strip = picker->collectionView();
        strip->scrollToItemAtIndexPath({0, item}, ui::CollectionViewScrollPosition::CenteredHorizontally, false);
        strip->layoutIfNeeded();
        auto cell = strip->cellForItemAtIndexPath({0, item});
        if (!cell) return std::nullopt;
        return cell->convertPointToView(cell->bounds().center(), nullptr);
    }

    // What the HUD covers (none: the editor) and a control beside Apply the HUD keeps from the user, when
    // the road sets them.
    std::shared_ptr<ui::View> coveredView;
    std::shared_ptr<ui::View> cancelUnderHUD;
};

// The share of the photo's pixels that differ from `plain` by more than a little.
double changedShare(const imaging::Bitmap& picture, const imaging::Bitmap& plain) {
    if (picture.width != plain.width || picture.height != plain.height || picture.width == 0) return 1;
    std::size_t changed = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(picture.row(y)[4 * x + c]) - int(plain.row(y)[4 * x + c])) > 24) {
                    ++changed;
                    break;
                }
    return double(changed) / (double(picture.width) * picture.height);
}

TEST_F(ApplyUnderProgressTest, AFullSizeApplyRunsOnAWorkerUnderTheHUDAndAppliesOnce) {
    const ApplyCase cases[] = {
        {"effects", &effect, "Effect", 1, 1, Result::ShownPicture, nullptr},
        {"effects over an exposure change", &effectOverAnExposureChange, "Effect", 2, 2, Result::ShownPicture,
         "Adjustments"},
        {"gradient mask", &gradientMask, "Gradient Mask", 1, 1, Result::ShownPicture, "Adjustments"},
        {"frames", &frame, "Frame", 1, 0, Result::Frame, nullptr},
        {"stickers", &stickers, "Stickers", 1, 0, Result::Stickers, nullptr},
        {"tune mode's whole photo", &wholePhoto, "Flatten Adjustments", 1, 1, Result::ShownPicture,
         "Adjustments"},
        {"brushed adjustments", &brushedAdjustments, "Adjustments Brush", 1, 1, Result::ShownPicture,
         "Adjustments"},
    };
    for (const ApplyCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The editor as it opened: Save where the bar shows it.
        window->layoutIfNeeded();
        ASSERT_TRUE(editor->saveButton() && editor->saveButton()->window());
        const base::Point save = centreOf(editor->saveButton());
        const imaging::Bitmap plain = renderOutput();
        coveredView.reset();
        cancelUnderHUD.reset();
        auto control = row.open(*this);
        ASSERT_TRUE(control);
        auto panel = editor->currentModeViewController();
        const bool inTuneMode = editor->inTuneMode();
        const std::size_t recorded = editor->imageAdjustments().count();
        // What the tool shows is what Apply is to put into the photo.
        const imaging::Bitmap shown = renderOutput();

        testsupport::HeldStep held;
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        window->layoutIfNeeded();
        const base::Point applyAt = centreOf(control);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "no work went to the worker";
        // The HUD shows and the main queue runs on.
        const std::shared_ptr<ui::View> covered = coveredView ? coveredView : editor->view();
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(covered));
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        // Apply again (a double click), Save, Return and Escape under the HUD: nothing.
        window->tap(applyAt);
        window->tap(save);
        if (cancelUnderHUD) window->tap(centreOf(cancelUnderHUD));
        window->handleKey(ui::KeyInput::Return, ui::KeyModifier::None);
        window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
        settle(0.5);
        EXPECT_EQ(presenter->saves, 0);
        EXPECT_TRUE(held.holding());
        if (row.result == Result::ShownPicture) {
            // The tool stays until its picture is made.
            EXPECT_EQ(editor->currentModeViewController(), panel) << "the tool closed under the HUD";
            EXPECT_EQ(editor->inTuneMode(), inTuneMode) << "tune mode ended under the HUD";
            if (cancelUnderHUD) {
                auto paint = editor->filterSplashPaintViewController();
                EXPECT_TRUE(paint && paint->navigationController() &&
                            paint->navigationController()->presentingViewController() && paint->document())
                    << "the paint screen closed under the HUD";
            }
        }

        int stages = 0;
        while (held.holding()) {
            ++stages;
            held.letGo();
            ASSERT_TRUE(waitFor([&] { return held.holding() || !ui::ProgressHUD::HUDForView(covered); }));
        }
        EXPECT_EQ(stages, row.stages);
        ui::ProgressWork::setGate(nullptr);
        ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(covered); })) << "the HUD stays";
        settle(0.5);
        EXPECT_FALSE(editor->currentModeViewController());
        EXPECT_FALSE(editor->inTuneMode());
        EXPECT_FALSE(editor->filterSplashIsOpen());
        EXPECT_EQ(presenter->saves, 0);
        // Applied once: a step of the recorded adjustments per render, one undo step named for the tool.
        EXPECT_EQ(editor->imageAdjustments().count(), recorded + row.recordedSteps);
        EXPECT_EQ(editor->undoManager().undoActionName(), row.undoName);
        EXPECT_EQ(editor->baseImageChanged(), row.recordedSteps > 0);
        const imaging::Bitmap applied = renderOutput();
        switch (row.result) {
            case Result::ShownPicture:
                EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
                for (const auto& [fx, fy] : {std::pair{0.25, 0.5}, {0.75, 0.5}, {0.5, 0.1}, {0.5, 0.9}}) {
                    const int ax = int(fx * applied.width), ay = int(fy * applied.height);
                    const int sx = int(fx * shown.width), sy = int(fy * shown.height);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(applied.row(ay)[4 * ax + c], shown.row(sy)[4 * sx + c], 12)
                            << "at " << fx << "," << fy << " channel " << c;
                }
                break;
            case Result::Frame: {
                // The frame covers the picture's corner; the photo stands inside it.
                const auto at = [](const imaging::Bitmap& picture, double fx, double fy) {
                    return picture.row(int(fy * (picture.height - 1))) + 4 * int(fx * (picture.width - 1));
                };
                const auto distance = [](const std::uint8_t* a, const std::uint8_t* b) {
                    return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) +
                           std::abs(int(a[2]) - int(b[2]));
                };
                EXPECT_GT(distance(at(applied, 0, 0), at(plain, 0, 0)), 30) << "no frame at the corner";
                EXPECT_LT(distance(at(applied, 0.3, 0.5), at(plain, 0.3, 0.5)), 30) << "the photo is covered";
                break;
            }
            case Result::Stickers: {
                const double share = changedShare(applied, plain);
                EXPECT_GT(share, 0.002) << "no sticker on the photo";
                EXPECT_LT(share, 0.9);
                break;
            }
        }
        editor->undoAction();
        settle(0.5);
        if (row.undoneTo)
            EXPECT_EQ(editor->undoManager().undoActionName(), row.undoneTo);
        else
            EXPECT_FALSE(editor->undoManager().canUndo());

        // Back to the photo as it opened for the next case.
        while (editor->undoManager().canUndo()) {
            editor->undoAction();
            settle(0.5);
        }
        if (editor->inTuneMode()) {
            editor->tuneModeCancelAction();
            settle(1);
        }
    }
}

// Opening effects, frames or stickers renders the display-size picture they work on (the whole result, or
// the result without what the tool edits) on a worker under the HUD, whose own GL context the worker makes:
// with the worker held, the main queue runs on, the photo as it stands stays on screen with no panel yet,
// and a press on Save or an Escape under the HUD does nothing; let go, the tool opens on the picture the
// editor showed, no GL context having been made on the main thread, and its Cancel leaves the document as
// it was.
TEST_F(ApplyUnderProgressTest, OpeningAToolOnADisplayPictureRendersItOnAWorkerUnderTheHUDWithNoMainThreadContext) {
    // The window's compositor, which the application makes on a worker as it launches.
    ASSERT_TRUE(ui::Compositor::main());
    for (const ModePickerMode mode : {ModePickerModes::Effects, ModePickerModes::Frames, ModePickerModes::Stickers}) {
        SCOPED_TRACE(int(mode));
        base::mainthread::WaitRecorder waits;
        window->layoutIfNeeded();
        const base::Point save = centreOf(editor->saveButton());
        const imaging::Bitmap plain = renderOutput();
        const FilterSettings before = editor->config()->filterSettings();
        const auto& modes = editor->modePickerViewController()->visibleModes();
        const auto at = std::find_if(modes.begin(), modes.end(),
                                     [mode](const auto& info) { return info->mode() == mode; });
        ASSERT_NE(at, modes.end());

        testsupport::HeldStep held;
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        ASSERT_TRUE(testsupport::tapStripItem(*window, *editor->modePickerViewController()->collectionView(),
                                              int(at - modes.begin())));
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the tool's picture was not made on a worker";
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view()));
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        EXPECT_FALSE(editor->currentModeViewController());
        EXPECT_FALSE(editor->glkFilteredImageView()->isHidden()) << "the photo in hand went";
        window->tap(save);
        window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
        settle(0.5);
        EXPECT_EQ(presenter->saves, 0);
        EXPECT_EQ(presenter->exits, 0);
        EXPECT_TRUE(held.holding());

        held.letGo();
        ui::ProgressWork::setGate(nullptr);
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() != nullptr; })) << "no tool";
        ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(editor->view()); })) << "the HUD stays";
        settle(1);
        for (const auto& wait : waits.waits())
            EXPECT_NE(wait.kind, "a GL context's making") << "made on the main thread in " << wait.task;
        // The tool shows the photo as the editor showed it (no frame or stickers yet).
        const imaging::Bitmap shown = renderOutput();
        ASSERT_GT(shown.width, 0);
        for (const auto& [fx, fy] : {std::pair{0.25, 0.5}, {0.75, 0.5}, {0.5, 0.1}, {0.5, 0.9}}) {
            const int sx = int(fx * shown.width), sy = int(fy * shown.height);
            const int px = int(fx * plain.width), py = int(fy * plain.height);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(shown.row(sy)[4 * sx + c], plain.row(py)[4 * px + c], 12)
                    << "at " << fx << "," << fy << " channel " << c;
        }
        ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        settle(1);
        EXPECT_TRUE(editor->config()->filterSettings() == before);
        EXPECT_FALSE(editor->undoManager().canUndo());
    }
}

// Geometry and the text tool open over a still of the photo: Geometry's, of the whole corrected photo, opens
// out from where the crop stood once its display picture is made; the text tool's, of the result without
// its captions, is the picture it edits over. The still is rendered on a worker, which makes its own GL
// context: with the rendered still held on its way to the main queue (and, for Geometry, its display
// picture's hand-over held first), the main queue runs on, the tool stands over the picture in hand (the
// text tool's is read from the view's texture on the view's background queue, like any still over a layout
// change), and the main thread has read no pixels back and made no GL context; let go, the tool shows the
// photo.
TEST_F(ApplyUnderProgressTest, AToolsOpeningStillIsRenderedOnAWorkerWithNothingReadBackOnTheMainThread) {
    ASSERT_TRUE(ui::Compositor::main());
    struct Road {
        const char* name;
        bool text;     // the text tool, else Geometry
        bool cropped;  // on a straightened and cropped photo
        std::function<void()> press;
    };
    const auto strip = [this](ModePickerMode mode) {
        return [this, mode] {
            const auto at = stripItem(mode);
            ASSERT_TRUE(at);
            window->tap(*at);
        };
    };
    const Road roads[] = {
        {"Geometry's item on the strip", false, false, strip(ModePickerModes::Geometry)},
        {"Geometry's key on a cropped photo", false, true,
         [this] { ASSERT_TRUE(window->handleKey("g", ui::KeyModifier::None)); }},
        {"Text's item on the strip", true, false, strip(ModePickerModes::Text)},
        {"Text's item on the strip, on a cropped photo", true, true, strip(ModePickerModes::Text)},
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    auto view = editor->glkFilteredImageView();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.cropped) {
            auto& document = *editor->config();
            document.parameterConfigurationNamed("Geometry.Straighten")->setValue(ParameterValue(base::Value(0.1)));
            document.parameterConfigurationNamed("Geometry.CropRectangle")
                ->setValue(ParameterValue::vector({0.2, 0.2, 0.6, 0.6}));
            editor->filterManager()->imageGeometryChanged();
            view->filterParametersDidChange();
            settle(1);
        }
        const FilterSettings before = editor->config()->filterSettings();
        window->layoutIfNeeded();
        // Geometry's display picture's hand-over (and any other of the view's, on the main queue) waits
        // until its panel is up.
        std::vector<std::function<void()>> deliveries;
        if (!road.text)
            view->setBackgroundRenderGate(
                [&deliveries](std::function<void()> proceed) { deliveries.push_back(std::move(proceed)); });
        testsupport::HeldStep held;
        editor->setStillRenderGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        std::optional<base::mainthread::WaitRecorder> waits;
        std::size_t readsBefore = 0;
        if (road.text) {
            waits.emplace();
            readsBefore = testsupport::glReadPixelsCallsOn(mainThread);
        }
        road.press();
        ASSERT_FALSE(HasFatalFailure());
        if (!road.text) {
            ASSERT_TRUE(waitFor([&] { return !deliveries.empty() && editor->currentModeViewController() != nullptr; }))
                << "the display picture was not rendered in the background";
            view->setBackgroundRenderGate(nullptr);
            waits.emplace();
            readsBefore = testsupport::glReadPixelsCallsOn(mainThread);
            for (auto& proceed : std::exchange(deliveries, {})) proceed();
        }
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the opening's still was not rendered on a worker";
        if (road.text) {
            ASSERT_TRUE(waitFor([&] {
                auto tool = editor->textOverlaysViewController();
                return tool && !tool->image().isNull();
            })) << "the text tool did not come over the picture in hand";
        }
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        EXPECT_EQ(testsupport::glReadPixelsCallsOn(mainThread), readsBefore) << "pixels read back on the main thread";

        // Let go, the still is handed over on the main queue ahead of anything posted after.
        held.letGo();
        editor->setStillRenderGate(nullptr);
        bool handedOver = false;
        base::Queue::main().async([&handedOver] { handedOver = true; });
        ASSERT_TRUE(waitFor([&] { return handedOver; })) << "the main queue is held";
        if (!road.text) {
            EXPECT_TRUE(waitFor([&] { return !view->isHidden(); })) << "the live view did not come back";
        }
        settle(1);
        EXPECT_EQ(testsupport::glReadPixelsCallsOn(mainThread), readsBefore) << "pixels read back on the main thread";
        for (const auto& wait : waits->waits())
            EXPECT_NE(wait.kind, "a GL context's making") << "made on the main thread in " << wait.task;
        // The tool shows the photo (its warm left and cool right halves).
        QImage shown;
        if (road.text) {
            auto tool = editor->textOverlaysViewController();
            ASSERT_TRUE(tool && tool->presentingViewController()) << "the text tool did not open";
            shown = tool->image().qimage().convertToFormat(QImage::Format_RGBA8888);
        } else {
            ASSERT_TRUE(editor->currentModeViewController());
            const imaging::Bitmap output = renderOutput();
            shown = QImage(output.row(0), output.width, output.height, int(output.rowBytes), QImage::Format_RGBA8888).copy();
        }
        ASSERT_FALSE(shown.isNull());
        const QColor left = shown.pixelColor(shown.width() / 8, shown.height() / 2);
        const QColor right = shown.pixelColor(7 * shown.width() / 8, shown.height() / 2);
        EXPECT_GT(left.red(), left.blue());
        EXPECT_GT(right.blue(), right.red());
        if (road.text) {
            editor->textOverlaysViewController()->cancelAction();
            ASSERT_TRUE(waitFor([&] { return !editor->textOverlaysViewController(); }));
        } else {
            ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        }
        settle(1);
        EXPECT_TRUE(editor->config()->filterSettings() == before) << "Cancel changed the document";
    }
}

// The frame tool opened on a framed photo renders its picture on a worker: all the while, and whatever
// ends the opening (the tool shown and cancelled, the editor's screen gone before the picture came), the
// editor's document holds the user's frame, as a save or a close would find it.
TEST_F(ApplyUnderProgressTest, TheUsersFrameStaysInTheDocumentWhileTheFrameToolOpens) {
    auto apply = frame(*this);
    ASSERT_TRUE(apply);
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, apply));
    ASSERT_TRUE(waitFor([&] {
        return !editor->currentModeViewController() && !ui::ProgressHUD::HUDForView(editor->view());
    }));
    settle(0.5);
    const FilterSettings framed = editor->config()->filterSettings();
    ASSERT_FALSE(framed == FilterSettings()) << "no frame applied";
    enum class End { ToolCancelled, ScreenGone };
    const struct Road {
        const char* name;
        End end;
    } roads[] = {{"the tool shown, then cancelled", End::ToolCancelled},
                 {"the editor's screen gone before the picture came", End::ScreenGone}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        testsupport::HeldStep held;
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
        const auto frames = stripItem(ModePickerModes::Frames);
        ASSERT_TRUE(frames);
        window->tap(*frames);
        ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the tool's picture was not made on a worker";
        EXPECT_TRUE(editor->config()->filterSettings() == framed) << "the frame left the document while it opens";
        if (road.end == End::ScreenGone) container->view()->removeFromSuperview();
        held.letGo();
        ui::ProgressWork::setGate(nullptr);
        if (road.end == End::ToolCancelled) {
            ASSERT_TRUE(waitFor([&] {
                return editor->currentModeViewController() != nullptr && !ui::ProgressHUD::HUDForView(editor->view());
            }));
            settle(1);
            // Opened on the frame's own pack: Escape goes back to the packs, then cancels.
            for (int page = 0; page < 3 && editor->currentModeViewController(); ++page) {
                ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
                settle(1);
            }
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        } else {
            ASSERT_TRUE(gl::finishRenderWork(testsupport::kWaitSeconds));
            settle(1);
            EXPECT_FALSE(editor->currentModeViewController());
        }
        settle(1);
        EXPECT_TRUE(editor->config()->filterSettings() == framed) << "the user's frame was lost";
        EXPECT_TRUE(editor->haveUnsavedChanges());
        EXPECT_EQ(editor->undoManager().undoActionName(), "Frame");
    }
}

// While Frames' Apply draws the frame on its worker, the photo on screen keeps its frame: every frame the
// view draws with the drawing held shows the framed picture, and so do those after it has come.
TEST_F(ApplyUnderProgressTest, FramesApplyNeverShowsThePhotoWithoutItsFrameWhileTheFrameIsDrawn) {
    auto view = editor->glkFilteredImageView();
    // The top left corner of the photo where the editor shows it (the tool moves it while it is open), as
    // the editor's screen shows it now (the view's picture and what lies over it), against the photo's own
    // colour there (a warm orange).
    window->layoutIfNeeded();
    view->display();
    const base::Rect rect = view->drawScaleImageRect();
    const double scale = view->contentScaleFactor();
    const base::Point corner =
        view->convertPointToView({rect.origin.x / scale + 2, rect.origin.y / scale + 2}, editor->view().get());
    const auto cornerIsFramed = [&] {
        window->layoutIfNeeded();
        view->display();
        const ui::Image shot = editor->view()->snapshotImage();
        const QImage pixels = shot.qimage().convertToFormat(QImage::Format_RGBA8888);
        const QColor colour = pixels.pixelColor(int(corner.x * shot.scale()), int(corner.y * shot.scale()));
        return std::abs(colour.red() - 200) + std::abs(colour.green() - 120) + std::abs(colour.blue() - 60) > 40;
    };
    ASSERT_FALSE(cornerIsFramed()) << "the photo has a frame before the tool";
    auto control = frame(*this);
    ASSERT_TRUE(control);
    ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterDue() && !view->shownPicture().isNull(); }));
    testsupport::HeldStep held;
    ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
    ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "the frame was not drawn on a worker";
    // The view's renders while the drawing is held: each picture drawn has the frame.
    for (int turn = 0; turn < 5; ++turn) {
        SCOPED_TRACE(turn);
        view->filterParametersDidChange();
        settle(0.2);
        EXPECT_TRUE(cornerIsFramed()) << "the photo showed without its frame";
    }
    held.letGo();
    ui::ProgressWork::setGate(nullptr);
    ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(editor->view()); })) << "the HUD stays";
    ASSERT_TRUE(waitFor([&] { return !view->backgroundFilterDue(); }));
    settle(0.5);
    EXPECT_TRUE(cornerIsFramed()) << "the applied frame is not shown";
    EXPECT_EQ(editor->undoManager().undoActionName(), "Frame");
}

// Frames' Apply hands the main thread its part after the worker's: an Escape the user made while the
// display showed the HUD, read only once the HUD has gone, asks nothing; one made after that asks once.
TEST_F(ApplyUnderProgressTest, AnEscapeMadeUnderFramesApplyHUDAndReadLateAsksNothing) {
    const auto escapeMadeAt = [&](std::uint64_t madeAt) {
        window->setToolkitInputTime(madeAt);
        window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
        window->setToolkitInputTime(0);
    };
    auto control = frame(*this);
    ASSERT_TRUE(control);
    // From here what reaches the display is followed: the window's renders are its frames.
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    window->setRendersReachDisplay(true);
    testsupport::HeldStep held;
    ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
    window->render();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
    ASSERT_TRUE(waitFor([&] { return held.holding(); })) << "no work went to the worker";
    const std::shared_ptr<ui::View> covered = editor->view();
    ASSERT_TRUE(ui::ProgressHUD::HUDForView(covered));
    window->render();  // the HUD on the display
    settle(0.1);
    const std::uint64_t madeAt = toolkitClock();
    // The main thread is held past the HUD's going: the key is read after a frame without it.
    held.letGo();
    ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(covered); })) << "the HUD stays";
    ui::ProgressWork::setGate(nullptr);
    settle(0.5);
    ASSERT_FALSE(editor->currentModeViewController());
    ASSERT_TRUE(editor->haveUnsavedChanges());
    window->render();
    escapeMadeAt(madeAt);
    settle(0.5);
    EXPECT_FALSE(alertShown()) << "the Escape made under the HUD asked about unsaved changes";
    escapeMadeAt(toolkitClock());
    settle(0.5);
    EXPECT_TRUE(alertShown()) << "an Escape made once the HUD went";
}

// Every HUD over the editor takes the presses and the keys: with its work held (a tool's opening on a
// worker, the plain HUD of an opening whose setup waits on the main queue, a tool's Apply, Filter Splash's
// Apply), Escape, Return, Command-Z, a tool's letter, a tap on the tool strip, on Save and on Cancel act on
// nothing while it shows; the same made while the display showed it and read only once it has gone act on
// nothing either. Let go, the road's result is exact: the tool it opened, or its one undo step.
TEST_F(ApplyUnderProgressTest, NothingPressedUnderAHUDActsWhileItShowsOrOnceItHasGone) {
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    testsupport::HeldStep held;
    const auto holdProgress = [&held] {
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
    };
    const auto tapStrip = [&](ModePickerMode mode) {
        const auto at = stripItem(mode);
        ASSERT_TRUE(at);
        window->tap(*at);
    };
    const auto tapShown = [&](const std::shared_ptr<ui::View>& control) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, control));
    };
    std::shared_ptr<ZOVFilterSplashViewController> splash;
    std::optional<base::Point> backUnderHUD;

    struct Road {
        const char* name;
        std::function<void()> prepare;            // before the HUD
        std::function<void()> press;              // brings the HUD, its work held
        std::function<bool()> held;               // the HUD is up with its work held
        std::function<std::shared_ptr<ui::View>()> covered;
        std::function<bool()> done;               // let go, the road has ended
        std::function<void()> check;              // its exact result, then back to the photo as it opened
    };
    const auto panelIs = [&](auto* kind) {
        using Kind = std::remove_pointer_t<decltype(kind)>;
        return [this] {
            return std::dynamic_pointer_cast<Kind>(editor->currentModeViewController()) != nullptr &&
                   !ui::ProgressHUD::HUDForView(editor->view());
        };
    };
    const auto cancelPanel = [&] {
        EXPECT_FALSE(editor->undoManager().canUndo()) << "the opening left a step";
        auto panel = editor->currentModeViewController();
        ASSERT_TRUE(panel);
        panel->cancelButtonAction();
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        settle(1);
    };
    const auto undoneOnce = [&](const char* name) {
        EXPECT_EQ(editor->undoManager().undoActionName(), name);
        editor->undoAction();
        settle(1);
        EXPECT_FALSE(editor->undoManager().canUndo()) << "more than the one step";
        while (editor->undoManager().canUndo()) {
            editor->undoAction();
            settle(0.5);
        }
    };
    const auto workHeld = [&held] { return held.holding(); };
    const auto editorView = [&] { return editor->view(); };
    const Road roads[] = {
        {"Frames opening", [] {}, [&] { holdProgress(); tapStrip(ModePickerModes::Frames); }, workHeld, editorView,
         panelIs(static_cast<ZOVFrameViewController*>(nullptr)), cancelPanel},
        {"Stickers opening", [] {}, [&] { holdProgress(); tapStrip(ModePickerModes::Stickers); }, workHeld,
         editorView, panelIs(static_cast<StickersViewController*>(nullptr)), cancelPanel},
        // Its setup waits on the main queue for a moment of the clock, which stands still meanwhile.
        {"Effects opening", [] {}, [&] { tapStrip(ModePickerModes::Effects); },
         [&] { return ui::ProgressHUD::HUDForView(editor->view()) != nullptr; }, editorView,
         panelIs(static_cast<ZOVEffectsViewController*>(nullptr)), cancelPanel},
        {"Frames Apply", [&] { coveredView = frame(*this); },
         [&] { holdProgress(); tapShown(std::exchange(coveredView, nullptr)); }, workHeld, editorView,
         [&] { return !editor->currentModeViewController() && !ui::ProgressHUD::HUDForView(editor->view()); },
         [&] { undoneOnce("Frame"); }},
        {"Filter Splash Apply",
         [&] {
             editor->enterFilterSplashMode();
             ASSERT_TRUE(waitFor([&] { return (splash = editor->filterSplashViewController()) != nullptr; }));
             settle(0.8);
             splash->effectPickerDidPickEffect(*splash->effectPickerVC(), "Brighten");
             ASSERT_TRUE(waitFor([&] { return !splash->isPickUnderWay() && splash->filterSplashPaintVC(); }));
             waitFor([&] { return !splash->isLoadingFullResolution(); });
             settle(0.8);
             MaskOperationViewController operations;
             splash->filterSplashPaintVC()->maskOperationControllerDidSelectOperation(operations,
                                                                                     MaskOperation::kFill);
             // The fill is made on the painting's worker: Apply is pressed once it is in the mask.
             const auto painting = splash->filterSplashPaintVC()->contentView();
             ASSERT_TRUE(waitFor([&] { return !painting->keptStrokesUnderWay() && !painting->framesUnderWay(); }));
             settle(0.8);
         },
         [&] {
             splash->setApplyGate([&held](FilterSplashDocumentWorker::Step step, std::function<void()> go) {
                 if (step == FilterSplashDocumentWorker::Step::Render)
                     held.hold(std::move(go));
                 else
                     go();
             });
             auto paint = splash->filterSplashPaintVC();
             // The screen's Back, under the HUD too.
             auto bar = paint->navigationController()->navigationBar();
             backUnderHUD = bar->convertPointToView({20, bar->bounds().midY()}, nullptr);
             tapShown(paint->navigationItem()->rightBarButtonItem()->view());
         },
         workHeld, [&] { return splash->navigationController()->view(); },
         [&] { return !editor->filterSplashViewController() && !editor->presentedViewController(); },
         [&] {
             splash.reset();
             undoneOnce("Filter Splash");
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        presenter->saves = presenter->exits = 0;
        window->layoutIfNeeded();
        const base::Point save = centreOf(editor->saveButton());
        const base::Point cancel = centreOf(editor->editNavItem()->leftBarButtonItem()->view());
        coveredView.reset();
        road.prepare();
        ASSERT_FALSE(HasFatalFailure());
        road.press();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitFor(road.held)) << "the HUD's work was not held";
        // From here what reaches the display is followed.
        window->setRendersReachDisplay(true);
        const std::shared_ptr<ui::View> covered = road.covered();
        ASSERT_TRUE(ui::ProgressHUD::HUDForView(covered)) << "no HUD";
        std::vector<base::Point> taps{save, cancel};
        if (const auto text = stripItem(ModePickerModes::Text)) taps.push_back(*text);
        if (backUnderHUD) taps.push_back(*std::exchange(backUnderHUD, std::nullopt));
        window->layoutIfNeeded();
        window->render();  // the HUD on the display
        clock.advance(0.005);  // a moment later, by the toolkit's milliseconds too
        const std::uint64_t madeAt = toolkitClock();
        const auto nothingActed = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(presenter->saves, 0);
            EXPECT_EQ(presenter->exits, 0);
            EXPECT_FALSE(alertShown()) << "a question was asked";
            EXPECT_FALSE(editor->textOverlaysViewController()) << "the text tool opened";
            EXPECT_FALSE(editor->inTuneMode()) << "tune mode opened";
        };
        // Made at `at` on the toolkit's clock, or now when none. Each key, then what it did (a question a
        // key opened the next key or a click could close), then the clicks.
        const auto pressEverything = [&](std::optional<std::uint64_t> at, const char* when) {
            const std::pair<std::string, unsigned> keys[] = {{ui::KeyInput::Escape, ui::KeyModifier::None},
                                                             {ui::KeyInput::Return, ui::KeyModifier::None},
                                                             {"z", ui::KeyModifier::Command},
                                                             {"e", ui::KeyModifier::None},
                                                             {"a", ui::KeyModifier::None}};
            for (const auto& [key, modifiers] : keys) {
                SCOPED_TRACE("key " + key);
                window->setToolkitInputTime(at.value_or(0));
                window->handleKey(key, modifiers);
                window->setToolkitInputTime(0);
                nothingActed(when);
            }
            base::RunLoop::drain();
            nothingActed(when);
            for (const base::Point& point : taps) {
                if (at)
                    testsupport::clickMadeAt(*window, point, *at);
                else
                    window->tap(point);
            }
        };
        // Made and read while the HUD shows.
        const std::string undoable = editor->undoManager().undoActionName();
        pressEverything(std::nullopt, "keys under the HUD");
        base::RunLoop::drain();
        nothingActed("under the HUD");
        EXPECT_TRUE(road.held()) << "the work went on";
        EXPECT_EQ(editor->undoManager().undoActionName(), undoable);

        held.letGo();
        ui::ProgressWork::setGate(nullptr);
        ASSERT_TRUE(waitFor(road.done)) << "the road did not end";
        ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(covered); })) << "the HUD stays";
        ASSERT_TRUE(waitFor([&] { return !ui::ProgressWork::holds(*window); })) << "a progress stays";
        settle(0.5);
        window->layoutIfNeeded();
        window->render();  // a frame without the HUD
        // Made while the display showed the HUD, read only once it and all that followed it have gone.
        pressEverything(madeAt, "keys read once the HUD went");
        settle(1);
        nothingActed("read once the HUD went");
        window->setRendersReachDisplay(false);
        road.check();
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Escape, Return and Command-Z made after a tool's press but before the display showed its HUD, and read
// before the opening's steps began: nothing acts on the editor the opening is about to run on. The editor
// stays, asks nothing, and the tool asked for opens once, its opening held at its gate meanwhile.
TEST_F(ApplyUnderProgressTest, KeysMadeBeforeAToolsHUDShowedActOnNothingAndTheToolOpensOnce) {
    const testsupport::ToolkitClock toolkitClock;
    window->setToolkitClock(toolkitClock);
    testsupport::HeldStep held;
    const auto holdProgress = [&held] {
        ui::ProgressWork::setGate([&held](std::function<void()> proceed) { held.hold(std::move(proceed)); });
    };
    // The strip scrolled to the tool's item; gives the tap on it.
    const auto tapStrip = [&](ModePickerMode mode) -> std::function<void()> {
        const auto at = stripItem(mode);
        EXPECT_TRUE(at);
        return [this, at] { if (at) window->tap(*at); };
    };
    const auto panelOpen = [&](auto* kind) {
        using Kind = std::remove_pointer_t<decltype(kind)>;
        return [this]() -> std::shared_ptr<const void> {
            auto panel = editor->currentModeViewController();
            return std::dynamic_pointer_cast<Kind>(panel) && !ui::ProgressHUD::HUDForView(editor->view()) ? panel
                                                                                                           : nullptr;
        };
    };
    const auto cancelPanel = [&] {
        auto panel = editor->currentModeViewController();
        ASSERT_TRUE(panel);
        panel->cancelButtonAction();
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
    };
    struct Road {
        const char* name;
        std::function<void()> prepare;                   // before the press
        std::function<std::function<void()>()> aim;      // gives the tool's press, its opening held where it has a gate
        std::function<std::shared_ptr<const void>()> open;  // the tool as it opened (none: not yet)
        std::function<void()> close;                     // its Cancel, back to the editor
    };
    const Road roads[] = {
        {"Frames", [] {}, [&] {
             holdProgress();
             return tapStrip(ModePickerModes::Frames);
         },
         panelOpen(static_cast<ZOVFrameViewController*>(nullptr)), cancelPanel},
        {"Stickers", [] {}, [&] {
             holdProgress();
             return tapStrip(ModePickerModes::Stickers);
         },
         panelOpen(static_cast<StickersViewController*>(nullptr)), cancelPanel},
        {"Text", [] {}, [&] { return tapStrip(ModePickerModes::Text); },
         [&]() -> std::shared_ptr<const void> { return editor->textOverlaysViewController(); },
         [&] {
             editor->textOverlaysViewController()->cancelAction();
             ASSERT_TRUE(waitFor([&] { return !editor->textOverlaysViewController(); }));
         }},
        {"Filter Splash", [] {}, [&] { return tapStrip(ModePickerModes::FilterSplash); },
         [&]() -> std::shared_ptr<const void> {
             auto splash = editor->filterSplashViewController();
             return splash && splash->navigationController() &&
                            !splash->navigationController()->isBeingPresented()
                        ? splash
                        : nullptr;
         },
         [&] {
             editor->filterSplashViewController()->cancelAction();
             ASSERT_TRUE(waitFor([&] { return !editor->filterSplashViewController(); }));
         }},
        {"tune mode's Brush",
         [&] {
             auto chooser = openChooser();
             ASSERT_TRUE(chooser);
             coveredView = chooser->brushButton();
         },
         [&]() -> std::function<void()> {
             editor->setBrushPreparationGate([&held](ZOVEditViewController::BrushPreparationStep step,
                                                    std::function<void()> go) {
                 if (step == ZOVEditViewController::BrushPreparationStep::Presentation)
                     held.hold(std::move(go));
                 else
                     go();
             });
             return [&] { ASSERT_TRUE(testsupport::tapWhereDrawn(*window, std::exchange(coveredView, nullptr))); };
         },
         [&]() -> std::shared_ptr<const void> {
             auto paint = editor->filterSplashPaintViewController();
             return paint && paint->document() && paint->navigationController() &&
                            !paint->navigationController()->isBeingPresented()
                        ? paint
                        : nullptr;
         },
         [&] {
             editor->setBrushPreparationGate(nullptr);
             editor->filterSplashCancelAction();
             ASSERT_TRUE(waitFor([&] { return !editor->filterSplashIsOpen(); }));
             settle(1);
             editor->tuneModeCancelAction();
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        presenter->saves = presenter->exits = 0;
        road.prepare();
        ASSERT_FALSE(HasFatalFailure());
        const FilterSettings before = editor->config()->filterSettings();
        const std::string undoable = editor->undoManager().undoActionName();
        const std::function<void()> press = road.aim();
        window->layoutIfNeeded();
        press();
        ASSERT_FALSE(HasFatalFailure());
        // A moment after the press, before the opening's steps begin.
        clock.advance(0.002);
        for (const auto& [key, modifiers] : {std::pair<std::string, unsigned>{ui::KeyInput::Escape, 0},
                                             {ui::KeyInput::Return, 0},
                                             {"z", ui::KeyModifier::Command}}) {
            window->setToolkitInputTime(toolkitClock());
            window->handleKey(key, modifiers);
            window->setToolkitInputTime(0);
        }
        settle(0.3);
        EXPECT_EQ(presenter->exits, 0) << "a key closed the editor";
        EXPECT_EQ(presenter->saves, 0);
        EXPECT_FALSE(alertShown()) << "a key asked about the edit";
        EXPECT_EQ(editor->undoManager().undoActionName(), undoable) << "a key took a step back";
        held.letGo();
        ui::ProgressWork::setGate(nullptr);
        std::shared_ptr<const void> opened;
        ASSERT_TRUE(waitFor([&] { return (opened = road.open()) != nullptr; })) << "the tool did not open";
        settle(1);
        EXPECT_EQ(road.open(), opened) << "the tool did not stay as it opened";
        EXPECT_EQ(presenter->exits, 0);
        EXPECT_FALSE(alertShown());
        EXPECT_TRUE(editor->config()->filterSettings() == before) << "the document changed";
        road.close();
        ASSERT_FALSE(HasFatalFailure());
        settle(1);
    }
}

// A second tool asked for before the display shows the first one's HUD (a tap on the strip or a tool's
// key while the first opening's turn is still to come) opens nothing: the tool asked for first opens,
// with the document as it was.
TEST_F(ApplyUnderProgressTest, ASecondToolAskedWhileAnOpeningIsUnderWayDoesNotOpen) {
    struct Second {
        const char* name;
        std::function<void()> ask;
    };
    const Second seconds[] = {
        {"Text on the strip", [this] { window->tap(*stripItem(ModePickerModes::Text)); }},
        {"Stickers on the strip", [this] { window->tap(*stripItem(ModePickerModes::Stickers)); }},
        {"Effects' key", [this] { window->handleKey("e", ui::KeyModifier::None); }},
    };
    for (const Second& second : seconds) {
        SCOPED_TRACE(second.name);
        const FilterSettings before = editor->config()->filterSettings();
        ASSERT_TRUE(stripItem(ModePickerModes::Text) && stripItem(ModePickerModes::Stickers));
        const auto frames = stripItem(ModePickerModes::Frames);
        ASSERT_TRUE(frames);
        window->tap(*frames);
        second.ask();
        ASSERT_TRUE(waitFor([&] {
            return editor->currentModeViewController() != nullptr || editor->textOverlaysViewController();
        })) << "nothing opened";
        settle(1);
        EXPECT_FALSE(editor->textOverlaysViewController()) << "the text tool opened";
        EXPECT_TRUE(std::dynamic_pointer_cast<ZOVFrameViewController>(editor->currentModeViewController()))
            << "Frames did not open";
        EXPECT_EQ(editor->modePickerViewController()->currentMode(), ModePickerModes::Frames);
        if (auto text = editor->textOverlaysViewController()) {
            text->dismissViewController(false);
            settle(1);
        }
        if (auto panel = editor->currentModeViewController()) {
            panel->cancelButtonAction();
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        }
        settle(1);
        EXPECT_TRUE(editor->config()->filterSettings() == before) << "the document changed";
        EXPECT_FALSE(editor->undoManager().canUndo());
    }
}

}  // namespace
