// The editor's hosting of tool panels: every bottom-bar panel of tune mode shows in the bottom bar and
// leaves it again, a panel gesture ends up as one undo step, Cancel restores the document exactly, the
// image does not swipe in tune mode after a panel, and a full-screen tool opens on its temporary
// pipeline with Cancel/Apply keys, restores on Cancel and records its step on Apply.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "ToolHostingTestSupport.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditFullScreenTools.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "platform/base/Log.h"
#include "platform/ui/Control.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"
#include "tools/ui/BrilvaneViewController.h"
#include "tools/ui/ZOVDial.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/FocusViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"
#include "tools/ui/overlays/VignetteViewController.h"

namespace {

using toolhostingtest::ToolHostingTest;

class ToolPanelHostingTest : public ToolHostingTest {
protected:
    void TearDown() override {
        for (auto tool : {ZOVFullScreenTool::Focus, ZOVFullScreenTool::Vignette, ZOVFullScreenTool::Gradient})
            ZOVEditFullScreenTools::setPanelFactory(tool, nullptr);
        ToolHostingTest::TearDown();
    }
    void enterMode(ModePickerMode mode) {
        if (!editor->inTuneMode()) editor->enterTuneMode();
        editor->selectModeAsIfTapped(mode);
        settle(1);
    }
    FilterSettings settings() { return editor->config()->filterSettings(); }
    // Writes the window to $PIXQUA_SNAPSHOT_DIR/ux/<name>.png.
    void uxSnapshot(const std::string& name) {
        const auto dir = testsupport::snapshotDir();
        if (dir.empty()) return;
        std::filesystem::create_directories(dir / "ux");
        window->render(2).writePNG((dir / "ux" / (name + ".png")).string());
    }
    // Writes the editor with its open panel to $PIXQUA_SNAPSHOT_DIR/editor/panels/<name>.png.
    void snapshot(const std::string& name) {
        const auto dir = testsupport::snapshotDir();
        if (dir.empty()) return;
        std::filesystem::create_directories(dir / "editor" / "panels");
        window->render(2).writePNG((dir / "editor" / "panels" / (name + ".png")).string());
    }
};

TEST_F(ToolPanelHostingTest, EveryBottomBarPanelShowsInTheBottomBarOverThePhoto) {
    using namespace ModePickerModes;
    const std::pair<ModePickerMode, const char*> panels[] = {
        {Brilvane, "brilvane"},         {ToneEQ, "tone-eq"},   {WhiteBalance, "white-balance"},
        {ColorEQ, "color-eq"},          {SplitToning, "split-toning"}, {Softness, "softness"},
        {Denoise, "denoise"},           {SkinTune, "skin-tune"}};
    const double barBottom = editor->bottomBarView()->frame().maxY();
    for (const auto& [mode, name] : panels) {
        enterMode(mode);
        auto panel = editor->currentModeViewController();
        ASSERT_TRUE(panel) << name;
        EXPECT_EQ(panel->modeViewType(), ZOVEditModalViewController::kBottomBar) << name;
        EXPECT_TRUE(panel->view()->isDescendantOf(editor->bottomBarControlContainer().get())) << name;
        EXPECT_DOUBLE_EQ(editor->bottomBarView()->frame().size.height, panel->view()->bounds().size.height) << name;
        EXPECT_DOUBLE_EQ(editor->bottomBarView()->frame().maxY(), barBottom) << name;
        EXPECT_EQ(panel->filterManager(), editor->filterManager()) << name;
        EXPECT_DOUBLE_EQ(panel->view()->convertRectToView(panel->view()->bounds(), editor->bottomBarView().get()).maxY(),
                         editor->bottomBarView()->bounds().maxY()) << name;
        snapshot(name);
    }
    editor->exitTuneModeAndApplySettings(false);
    settle();
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_DOUBLE_EQ(editor->bottomBarView()->frame().size.height, ZOVEditViewController::kBottomBarHeight);
}

TEST_F(ToolPanelHostingTest, QuickPanelChangesKeepTheContainerClippingUntilTheLastExitEnds) {
    using namespace ModePickerModes;
    enterMode(Brilvane);
    editor->selectModeAsIfTapped(ToneEQ);
    clock.advance(0.05);
    base::RunLoop::drain();
    editor->selectModeAsIfTapped(ColorEQ);
    clock.advance(0.1);
    base::RunLoop::drain();
    EXPECT_TRUE(editor->bottomBarControlContainer()->clipsToBounds());
    settle();
    EXPECT_FALSE(editor->bottomBarControlContainer()->clipsToBounds());
    EXPECT_EQ(editor->bottomBarControlContainer()->subviews().back(), editor->currentModeViewController()->view());
}

// After the Color EQ panel, on every road back to an adjustment, the adjustment slider stands in its row of
// the bottom bar (beside Reset) and a drag across it changes the adjustment.
TEST_F(ToolPanelHostingTest, AfterColorEQTheAdjustmentSliderStandsInItsRowAndTakesADrag) {
    using namespace ModePickerModes;
    struct Road {
        const char* name;
        std::function<void()> back;
    };
    const Road roads[] = {
        {"another adjustment", [&] { enterMode(Contrast); }},
        {"straight back", [&] { enterMode(Exposure); }},
        {"tune mode cancelled and opened again",
         [&] {
             editor->tuneModeCancelAction();
             settle(1);
             enterMode(Exposure);
         }},
    };
    auto sliderInWindow = [&] {
        auto slider = editor->slider();
        return slider->convertRectToView(slider->bounds(), nullptr);
    };
    enterMode(Exposure);
    const base::Rect expected = sliderInWindow();
    const base::Rect reset = editor->resetButton()->convertRectToView(editor->resetButton()->bounds(), nullptr);
    ASSERT_NEAR(expected.midY(), reset.midY(), 1) << "the slider and Reset share the bar's row";
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        enterMode(ColorEQ);
        ASSERT_TRUE(editor->currentModeViewController());
        road.back();
        settle(1);
        EXPECT_FALSE(editor->currentModeViewController());
        auto slider = editor->slider();
        ASSERT_FALSE(slider->isHidden());
        const base::Rect shown = sliderInWindow();
        EXPECT_NEAR(shown.minY(), expected.minY(), 0.5);
        EXPECT_NEAR(shown.height(), expected.height(), 0.5);
        EXPECT_EQ(slider->presentationFrame(), slider->frame()) << "drawn where it stands";
        EXPECT_EQ(editor->bottomBarControlContainer()->presentationFrame(), editor->bottomBarControlContainer()->frame());
        const double before = slider->value();
        const base::Point thumb = slider->convertPointToView(slider->thumb()->center(), nullptr);
        window->drag(thumb, {thumb.x + 40, thumb.y}, 8);
        settle(0.5);
        EXPECT_NE(slider->value(), before) << "the drag moved the slider";
    }
}

TEST_F(ToolPanelHostingTest, ADialGestureIsOneUndoStepAndUndoTurnsTheDialBack) {
    enterMode(ModePickerModes::Brilvane);
    auto panel = std::dynamic_pointer_cast<BrilvaneViewController>(editor->currentModeViewController());
    ASSERT_TRUE(panel);
    const FilterSettings before = settings();
    auto dial = panel->dials()[2];
    const base::Rect b = dial->bounds();
    const base::Point start = dial->convertPointToView({b.midX(), b.midY()}, window.get());
    window->drag(start, {start.x + 30, start.y}, 8);
    const double turned = dial->value();
    ASSERT_NE(turned, 0);
    EXPECT_NEAR(editor->config()->parameterConfigurationNamed("Tune.Lighting.Brilvane.Band2")->value().doubleValue(),
                turned, 1e-6);
    editor->tuneModeApplyAction();
    settle();
    ASSERT_TRUE(editor->undoManager().canUndo());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Adjustments");
    editor->undoAction();
    settle();
    EXPECT_EQ(settings(), before);
    EXPECT_FALSE(editor->undoManager().canUndo());
}

TEST_F(ToolPanelHostingTest, TuneCancelAfterPanelChangesRestoresTheDocumentExactly) {
    enterMode(ModePickerModes::ColorEQ);
    const FilterSettings before = editor->filterSettingsBeforeTune();
    editor->config()->parameterConfigurationNamed("Tune.Hue.Orange")->setValue(ParameterValue(base::Value(0.4)));
    enterMode(ModePickerModes::Denoise);
    editor->config()->parameterConfigurationNamed("Detail.Denoise")->setValue(ParameterValue(base::Value(0.7f)));
    editor->tuneModeCancelAction();
    settle();
    EXPECT_EQ(settings(), before);
}

TEST_F(ToolPanelHostingTest, LeavingABottomBarPanelInTuneModeDoesNotLetThePhotoSwipe) {
    enterMode(ModePickerModes::Brilvane);
    enterMode(ModePickerModes::Exposure);
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_FALSE(editor->scrollView()->isScrollEnabled());
    editor->exitTuneModeAndApplySettings(true);
    settle();
    EXPECT_TRUE(editor->scrollView()->isScrollEnabled());
}

// A full-screen tool's panel as its owner would make it.
class TestToolPanel : public ZOVEditModalViewController {
public:
    void loadView() override { setView(std::make_shared<ui::View>(base::Rect{0, 0, 375, 120})); }
};

TEST_F(ToolPanelHostingTest, FocusCancelRestoresTheDocumentExactly) {
    ZOVEditFullScreenTools::setPanelFactory(ZOVFullScreenTool::Focus, [] { return std::make_shared<TestToolPanel>(); });
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(ParameterValue(base::Value(0.25)));
    editor->config()->parameterConfigurationNamed("Focus.Amount")->setValue(ParameterValue(base::Value(0.6f)));
    const FilterSettings before = settings();
    editor->focusAction();
    settle();
    auto panel = editor->currentModeViewController();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->modeViewType(), ZOVEditModalViewController::kFullScreen);
    EXPECT_EQ(editor->navigationBar()->topItem(), panel->customNavigationItem());
    EXPECT_NE(&editor->filterManager()->config(), editor->config().get());  // the temporary document
    EXPECT_EQ(settings(), before);
    snapshot("focus-tool");
    editor->filterManager()->config().parameterConfigurationNamed("Focus.Amount")->setValue(ParameterValue(base::Value(0.1)));
    panel->cancelButtonAction();
    settle();
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_EQ(&editor->filterManager()->config(), editor->config().get());
    EXPECT_EQ(settings(), before);
    EXPECT_NE(editor->navigationBar()->topItem(), panel->customNavigationItem());
}

// Escape closes the innermost thing open in the editor, applying nothing: each tool of the tool table
// (the full-screen tools, Filter Splash, the text tool) and tune mode with a bottom-bar panel open; the
// editor stays. With nothing open and nothing changed, Escape closes the editor.
TEST_F(ToolPanelHostingTest, EscapeCancelsEachToolThenClosesTheEditor) {
    const FilterSettings before = settings();
    auto anyToolOpen = [this] {
        return editor->currentModeViewController() || editor->filterSplashViewController() ||
               editor->textOverlaysViewController() || editor->inTuneMode();
    };
    std::vector<std::pair<std::string, std::function<void()>>> tools;
    for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
        if (row.kind == ZOVEditToolKind::BottomBar || row.mode == ModePickerModes::None) continue;
        tools.emplace_back("mode " + std::to_string(row.mode),
                           [this, mode = row.mode] { editor->selectModeAsIfTapped(mode); });
    }
    tools.emplace_back("tune mode with Tone EQ", [this] { enterMode(ModePickerModes::ToneEQ); });
    for (const auto& [name, open] : tools) {
        SCOPED_TRACE(name);
        open();
        ASSERT_TRUE(waitFor(anyToolOpen));
        settle(1);
        // Open, with the still it opens over (Geometry's) made: no key goes to a screen under its HUD.
        ASSERT_TRUE(waitFor([&] {
            return !editor->glkFilteredImageView()->inputRenderPending() && !ui::ProgressHUD::HUDForView(editor->view());
        }));
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        EXPECT_TRUE(waitFor([&] { return !anyToolOpen(); }));
        settle(1);
        EXPECT_EQ(settings(), before);
        EXPECT_EQ(presenter->exits, 0) << "Escape closed the editor";
    }
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    EXPECT_TRUE(waitFor([&] { return presenter->exits == 1; }));
}

// Escape in a tool's pack page goes one page back, as the page's Back does, and leaves the tool open; at
// the tool's first page it cancels the tool. Each tool whose strip opens pack pages.
TEST_F(ToolPanelHostingTest, EscapeInAPackPageGoesOnePageBackThenCancelsTheTool) {
    settle();
    const FilterSettings before = settings();
    for (ModePickerMode mode :
         {ModePickerModes::Frames, ModePickerModes::Stickers, ModePickerModes::Effects}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        editor->selectModeAsIfTapped(mode);
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() != nullptr; }));
        settle(1);
        auto panel = editor->currentModeViewController();
        auto strips = testsupport::shownViewsOf<ui::CollectionView>(*window);
        auto strip = std::find_if(strips.begin(), strips.end(), [&](const auto& view) {
            for (auto up = view->superview(); up; up = up->superview())
                if (up == panel->view()) return true;
            return false;
        });
        ASSERT_NE(strip, strips.end());
        ASSERT_TRUE(testsupport::tapStripItem(*window, **strip, 1));
        settle(1);
        auto bar = editor->navigationBar();
        ASSERT_NE(bar->topItem(), panel->customNavigationItem()) << "no pack page opened";

        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        settle(1);
        EXPECT_EQ(editor->currentModeViewController(), panel) << "Escape closed the tool";
        EXPECT_EQ(bar->topItem(), panel->customNavigationItem());

        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        EXPECT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        settle(1);
        EXPECT_EQ(settings(), before);
        EXPECT_EQ(presenter->exits, 0);
    }
}

TEST_F(ToolPanelHostingTest, VignetteApplyKeepsTheToolsValuesAsOneUndoStep) {
    ZOVEditFullScreenTools::setPanelFactory(ZOVFullScreenTool::Vignette,
                                            [] { return std::make_shared<TestToolPanel>(); });
    const FilterSettings before = settings();
    editor->vignetteAction();
    settle();
    auto panel = editor->currentModeViewController();
    ASSERT_TRUE(panel);
    const auto keys = editor->keyCommands();
    auto has = [&](const std::string& input, unsigned modifiers) {
        return std::any_of(keys.begin(), keys.end(), [&](const ui::KeyCommand& k) { return k.matches(input, modifiers); });
    };
    EXPECT_TRUE(has("[", ui::KeyModifier::Command));
    EXPECT_TRUE(has("\r", ui::KeyModifier::None));
    editor->filterManager()->config().parameterConfigurationNamed("Vignette.Amount")->setValue(ParameterValue(base::Value(0.5)));
    for (const auto& command : editor->keyCommands())
        if (command.matches("\r", ui::KeyModifier::None)) command.action();
    settle();
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_DOUBLE_EQ(editor->config()->parameterConfigurationNamed("Vignette.Amount")->value().doubleValue(), 0.5);
    ASSERT_TRUE(editor->undoManager().canUndo());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Vignette");
    editor->undoAction();
    settle();
    EXPECT_EQ(settings(), before);
}

TEST_F(ToolPanelHostingTest, FocusApplyAtAmountZeroLeavesTheFilterAtItsDefaults) {
    ZOVEditFullScreenTools::setPanelFactory(ZOVFullScreenTool::Focus, [] { return std::make_shared<TestToolPanel>(); });
    editor->focusAction();
    settle();
    auto panel = editor->currentModeViewController();
    ASSERT_TRUE(panel);
    auto& temporary = editor->filterManager()->config();
    temporary.parameterConfigurationNamed("Focus.Amount")->setValue(ParameterValue(base::Value(0.0)));
    temporary.parameterConfigurationNamed("Focus.Radius")->setValue(ParameterValue(base::Value(0.9)));
    panel->doneButtonAction();
    settle();
    EXPECT_TRUE(editor->config()->filterConfigurationNamed("Focus")->isDefault());
}

TEST_F(ToolPanelHostingTest, ZoomedInToolsWaitForTheZoomToReturn) {
    ZOVEditFullScreenTools::setPanelFactory(ZOVFullScreenTool::Focus, [] { return std::make_shared<TestToolPanel>(); });
    editor->glkFilteredImageView()->setZoomScale(2);
    editor->focusAction();
    clock.advance(0.2);
    base::RunLoop::drain();
    EXPECT_FALSE(editor->currentModeViewController());
    settle(0.5);
    EXPECT_TRUE(editor->currentModeViewController());
}

TEST_F(ToolPanelHostingTest, BottomBarPanelsAreNotDismissedByTheFullScreenDispatch) {
    enterMode(ModePickerModes::Brilvane);
    auto panel = editor->currentModeViewController();
    editor->shouldDismissModeViewController(*panel, true);
    settle();
    EXPECT_EQ(editor->currentModeViewController(), panel);
}

TEST_F(ToolPanelHostingTest, GeometryCancelLeavesEverythingAsItWasAndApplyKeepsTheToolsGeometry) {
    auto& document = *editor->config();
    document.parameterConfigurationNamed("Geometry.Straighten")->setValue(ParameterValue(base::Value(0.05)));
    document.parameterConfigurationNamed("Tune.Exposure")->setValue(ParameterValue(base::Value(0.3)));
    const FilterSettings before = settings();
    for (bool apply : {false, true}) {
        editor->geometryAction();
        settle(1);
        ASSERT_TRUE(waitFor([&] {
        return !editor->glkFilteredImageView()->inputRenderPending() && !ui::ProgressHUD::HUDForView(editor->view());
    })) << "the opening's still";
        auto tool = std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController());
        ASSERT_TRUE(tool);
        EXPECT_DOUBLE_EQ(tool->values().straightenAngle(), 0.05);
        EXPECT_DOUBLE_EQ(editor->currentModeViewImageInset(), GeometryViewController::handleRadius());
        if (apply) snapshot("geometry-tool");
        tool->values().setStraightenAngle(-0.1);
        if (apply)
            tool->doneButtonAction();
        else
            tool->cancelButtonAction();
        settle(2);  // Apply's two animations take 0.6 s; settle(2) steps the clock by 1 s
        EXPECT_FALSE(editor->currentModeViewController());
        if (!apply) {
            EXPECT_EQ(settings(), before);
        }
    }
    EXPECT_DOUBLE_EQ(document.parameterConfigurationNamed("Geometry.Straighten")->value().doubleValue(), -0.1);
    EXPECT_DOUBLE_EQ(document.parameterConfigurationNamed("Tune.Exposure")->value().doubleValue(), 0.3);
    ASSERT_TRUE(editor->undoManager().canUndo());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Geometry");
    editor->undoAction();
    settle();
    EXPECT_EQ(settings(), before);
}

// The full-screen tools take the place of the bottom bar and the tool strip: the progress HUD stands
// from the tap until the tool is up and from Apply until the tool has closed (both render for seconds
// on a large photo), and no control of the tool lies over a strip that still shows.
TEST_F(ToolPanelHostingTest,
       FullScreenToolsShowProgressWhileOpeningAndApplyingAndNoControlLiesOverAShownStrip) {
    const auto strip = editor->modePickerViewController()->view();
    const struct {
        const char* name;
        void (ZOVEditViewController::*open)();
    } tools[] = {{"Geometry", &ZOVEditViewController::geometryAction},
                 {"Focus", &ZOVEditViewController::focusAction},
                 {"Vignette", &ZOVEditViewController::vignetteAction}};
    for (const auto& tool : tools) {
        (editor.get()->*tool.open)();
        // The HUD comes before the tool (geometry's key first picks its mode in the strip).
        waitFor(
            [&] {
                return ui::ProgressHUD::HUDForView(editor->view()) || editor->currentModeViewController();
            },
            2);
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view())) << tool.name;
        // The HUD goes once the tool is up (its picture may come from a worker).
        EXPECT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(editor->view()); })) << tool.name;
        settle(1);
        auto panel = editor->currentModeViewController();
        ASSERT_TRUE(panel) << tool.name;
        if (std::string(tool.name) == "Geometry") uxSnapshot("geometry-tool");
        const base::Rect stripFrame = strip->convertRectToView(strip->bounds(), nullptr);
        int overStrip = 0, controls = 0;
        double rightmost = 0;
        std::function<void(const std::shared_ptr<ui::View>&)> visit =
            [&](const std::shared_ptr<ui::View>& view) {
                if (view->isHidden() || view->alpha() == 0) return;
                if (dynamic_cast<ui::Control*>(view.get())) {
                    ++controls;
                    const base::Rect frame = view->convertRectToView(view->bounds(), nullptr);
                    if (frame.intersects(stripFrame)) ++overStrip;
                    rightmost = std::max(rightmost, frame.maxX());
                    return;
                }
                for (const auto& subview : view->subviews()) visit(subview);
            };
        visit(panel->view());
        EXPECT_GT(controls, 0) << tool.name;
        // The controls spread over the panel's width, not over the width it was made with.
        EXPECT_GT(rightmost, panel->view()->bounds().width() * 0.8) << tool.name;
        if (overStrip > 0) {
            EXPECT_EQ(strip->alpha(), 0) << tool.name << ": " << overStrip << " controls over the strip";
        }
        // Apply shows progress while it renders, until the tool has closed.
        panel->doneButtonAction();
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view())) << tool.name;
        settle(2);
        EXPECT_FALSE(ui::ProgressHUD::HUDForView(editor->view())) << tool.name;
        EXPECT_FALSE(editor->currentModeViewController()) << tool.name;
        EXPECT_EQ(strip->alpha(), 1) << tool.name;
    }
}

// A desktop window resized to the pad's width on a 1024-pixel-high screen: the editor lays out as the
// pad inside the new size, the strip along its bottom edge, the photo between the bars.
TEST_F(ToolPanelHostingTest, AWindowResizedToThePadsWidthLaysTheEditorOutInItsSize) {
    const base::Size pad = ui::fittedScreenSize(ui::Screen::kPadSize, {1280, 1024 - 40});
    ui::resizeFromDesktop(*window, pad);
    settle(1);
    EXPECT_EQ(window->windowTraitCollection().userInterfaceIdiom, ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(editor->view()->convertRectToView(editor->view()->bounds(), nullptr), base::Rect({0, 0}, pad));
    const auto strip = editor->modePickerViewController()->view();
    const base::Rect stripFrame = strip->convertRectToView(strip->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(stripFrame.maxY(), pad.height);
    EXPECT_DOUBLE_EQ(stripFrame.size.width, pad.width);
    const base::Rect photo = editor->imageViewFrameForCurrentState();
    EXPECT_GT(photo.size.height, pad.height / 2);
    EXPECT_LE(photo.maxY(), stripFrame.origin.y);
    uxSnapshot("pad-window");
    // Drawn at the new size: the photo (orange on its left half) fills the middle out to the right edge
    // of the wider window, and the strip's black runs along the bottom.
    const QImage shown = window->render(1).orientedPixels();
    ASSERT_EQ(shown.width(), int(pad.width));
    const QColor left = shown.pixelColor(int(photo.midX() - photo.size.width / 4), int(photo.midY()));
    EXPECT_GT(left.red(), 150);
    EXPECT_LT(left.blue(), 100);
    const QColor right = shown.pixelColor(int(pad.width) - 5, int(photo.midY()));
    EXPECT_GT(right.blue(), 120);
    EXPECT_LT(shown.pixelColor(int(pad.width) - 5, int(pad.height) - 3).lightness(), 30);
}

// Runs on a real X server only (ctest runs it under xvfb-run): the Qt window, resized by the desktop to
// the pad's width on a 1024-pixel-high screen, shows the editor at its new size, then the geometry tool
// with no name of the tool strip left under its controls.
TEST_F(ToolPanelHostingTest, OnAVirtualDisplayTheResizedWindowShowsTheEditorAndTheGeometryTool) {
    if (!std::getenv("PIXQUA_ON_SCREEN"))
        GTEST_SKIP() << "needs a display (run by EditorToolsOnAVirtualDisplay)";
    window->showOnScreen("Pixqua Pro");
    QWidget* widget = window->hostWidget();
    ASSERT_NE(widget, nullptr);
    const base::Size pad = ui::fittedScreenSize(ui::Screen::kPadSize, {1280, 1024 - 40});
    widget->resize(int(pad.width), int(pad.height));
    // What the display shows once a frame that meets `shows` reaches the window (the last grab if none
    // does in time).
    auto shownWhen = [&](const std::function<bool(const QImage&)>& shows) {
        settle(1);
        window->setNeedsRender();
        QImage shown;
        base::RunLoop::runUntil(
            [&] {
                QApplication::processEvents();
                shown = widget->grab().toImage();
                return !shown.isNull() && shows(shown);
            },
            20);
        return shown;
    };
    // The photo's blue right half reaches the right edge of the wider window.
    auto rightEdge = [&](const QImage& shown) {
        const double scale = shown.devicePixelRatio();
        const base::Rect photo = editor->imageViewFrameForCurrentState();
        return shown.pixelColor(int((pad.width - 5) * scale), int(photo.midY() * scale));
    };
    auto blueAtTheRight = [&](const QImage& shown) {
        const QColor right = rightEdge(shown);
        return right.blue() > 120 && right.red() < 100;
    };
    const QImage editorShown = shownWhen(blueAtTheRight);
    EXPECT_EQ(window->bounds().size, pad);
    EXPECT_EQ(window->windowTraitCollection().userInterfaceIdiom, ui::UserInterfaceIdiom::Pad);
    EXPECT_GT(rightEdge(editorShown).blue(), 120);
    EXPECT_LT(rightEdge(editorShown).red(), 100);

    editor->geometryAction();
    // The strip's white names stood along the bottom edge; under the tool's controls none shows.
    auto whiteAlongTheBottom = [](const QImage& shown) {
        const double scale = shown.devicePixelRatio();
        int white = 0;
        for (int y = shown.height() - int(20 * scale); y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (QColor(shown.pixel(x, y)).lightness() > 200) ++white;
        return white;
    };
    const QImage toolShown = shownWhen([&](const QImage& shown) {
        return std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController()) &&
               whiteAlongTheBottom(shown) == 0;
    });
    ASSERT_TRUE(std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController()));
    EXPECT_EQ(whiteAlongTheBottom(toolShown), 0);
    const auto dir = testsupport::snapshotDir();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir / "ux");
        editorShown.save(QString::fromStdString((dir / "ux" / "pad-window-xvfb.png").string()));
        toolShown.save(QString::fromStdString((dir / "ux" / "geometry-tool-xvfb.png").string()));
    }
}

void expectFrameNear(const base::Rect& actual, const base::Rect& expected, double tolerance) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// Between `from` and `to`, strictly, in width and height.
void expectFrameBetween(const base::Rect& actual, const base::Rect& from, const base::Rect& to) {
    EXPECT_GT(std::abs(actual.size.width - from.size.width), 0.5);
    EXPECT_GT(std::abs(actual.size.width - to.size.width), 0.5);
    EXPECT_LT(std::abs(actual.size.width - to.size.width), std::abs(from.size.width - to.size.width));
    EXPECT_LT(std::abs(actual.size.height - to.size.height), std::abs(from.size.height - to.size.height));
}

// Opening: a still of the whole corrected photo stands where the cropped photo stood (its crop exactly
// over it, centred on the tool's image frame), over the hidden filtered view, and opens out into that
// frame in 0.3 s; then the still goes and the filtered view shows. The opening is in the crash log.
TEST_F(ToolPanelHostingTest, GeometryOpensOutFromTheCropIntoTheWholePhoto) {
    editor->config()->parameterConfigurationNamed("Geometry.CropRectangle")->setValue(
        ParameterValue(ParameterVector{{0.5, 0, 0.5, 1}}));
    editor->filterManager()->imageGeometryChanged();
    settle();
    const base::Rect croppedOnScreen = editor->glkFilteredImageView()->imageDisplayRect();
    ASSERT_GT(croppedOnScreen.size.width, 0);
    std::vector<std::string> lines;
    base::setCrashLogSink([&](std::string_view line) { lines.emplace_back(line); });
    editor->geometryAction();
    // Opened once the tool's picture has come from the view's background queue.
    const bool opened = waitFor(
        [&] {
            return editor->currentModeViewController() != nullptr &&
                   !editor->glkFilteredImageView()->inputRenderPending() &&
                   !ui::ProgressWork::holds(*editor->view());
        },
        1);
    base::setCrashLogSink(nullptr);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController()));
    auto still = editor->imageViewForLayoutAnimation();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->superview(), editor->view());
    EXPECT_TRUE(editor->glkFilteredImageView()->isHidden());
    const base::Rect target = editor->imageViewFrameForCurrentState();
    const base::Rect start = still->presentationFrame();
    // The right half of the still is the cropped photo at the size it had on screen.
    EXPECT_NEAR(start.size.width / 2, croppedOnScreen.size.width, 1.0);
    EXPECT_NEAR(start.size.height, croppedOnScreen.size.height, 1.0);
    EXPECT_NEAR(start.origin.x + start.size.width * 0.75, target.midX(), 0.5);
    EXPECT_NEAR(start.midY(), target.midY(), 0.5);

    const auto logged = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Enter Geometry mode imageSize = {");
    });
    ASSERT_NE(logged, lines.end());
    // The logged size is the still's at its start (to the point: the still's frame is laid out in
    // fractions of a point).
    double loggedWidth = 0, loggedHeight = 0;
    const std::size_t scaled = logged->find(" scaled imageSize={");
    ASSERT_NE(scaled, std::string::npos) << *logged;
    ASSERT_EQ(std::sscanf(logged->c_str() + scaled, " scaled imageSize={%lf, %lf}", &loggedWidth, &loggedHeight), 2)
        << *logged;
    EXPECT_NEAR(loggedWidth, start.size.width, 1.0) << *logged;
    EXPECT_NEAR(loggedHeight, start.size.height, 1.0) << *logged;
    EXPECT_NE(logged->find(" currentImageViewScale="), std::string::npos) << *logged;
    EXPECT_NE(logged->find(" filteredImageViewRect={"), std::string::npos) << *logged;

    clock.advance(0.15);
    base::RunLoop::drain();
    expectFrameBetween(still->presentationFrame(), start, target);
    EXPECT_TRUE(editor->glkFilteredImageView()->isHidden());

    clock.advance(0.2);
    base::RunLoop::drain();
    expectFrameNear(still->frame(), target, 1e-6);
    EXPECT_FALSE(still->superview());
    EXPECT_FALSE(editor->imageViewForLayoutAnimation());
    EXPECT_FALSE(editor->glkFilteredImageView()->isHidden());
    EXPECT_FALSE(editor->scrollView()->isHidden());
}

// Apply: a still of the new result starts exactly over the crop as the tool showed it, the photo behind
// fades out, and the still moves to the image's frame without the handle margin; then the panel is gone
// and the document holds the tool's geometry as one undo step.
TEST_F(ToolPanelHostingTest, GeometryApplyMovesTheCroppedResultFromTheCropToTheImageFrame) {
    editor->geometryAction();
    settle(1);
    ASSERT_TRUE(waitFor([&] {
        return !editor->glkFilteredImageView()->inputRenderPending() && !ui::ProgressHUD::HUDForView(editor->view());
    })) << "the opening's still";
    auto tool = std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController());
    ASSERT_TRUE(tool);
    ASSERT_FALSE(editor->imageViewForLayoutAnimation());
    tool->values().setCropRectangle({0.25, 0.5, 0.5, 0.25});
    const base::Rect shown = editor->glkFilteredImageView()->imageDisplayRect();
    const base::Point offset = editor->scrollView()->frame().origin;
    const base::Rect crop{{offset.x + shown.origin.x + shown.size.width * 0.25,
                           offset.y + shown.origin.y + shown.size.height * 0.5},
                          {shown.size.width * 0.5, shown.size.height * 0.25}};
    tool->doneButtonAction();
    base::RunLoop::drain();
    auto still = editor->imageViewForLayoutAnimation();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->superview(), editor->view());
    expectFrameNear(still->presentationFrame(), crop, 1e-6);
    const ParameterValue cropValue = editor->config()->parameterConfigurationNamed("Geometry.CropRectangle")->value();
    ASSERT_TRUE(cropValue.vectorValue());
    EXPECT_EQ(*cropValue.vectorValue(), (ParameterVector{{0.25, 0.5, 0.5, 0.25}}));
    EXPECT_EQ(editor->currentModeViewController(), tool);

    clock.advance(0.15);
    base::RunLoop::drain();
    const double fading = editor->scrollView()->presentationAlpha();
    EXPECT_GT(fading, 0.05);
    EXPECT_LT(fading, 0.95);
    expectFrameNear(still->presentationFrame(), crop, 1e-6);

    clock.advance(0.2);
    base::RunLoop::drain();
    EXPECT_TRUE(editor->scrollView()->isHidden());
    EXPECT_DOUBLE_EQ(editor->scrollView()->alpha(), 1);
    const double margin = GeometryViewController::handleRadius();
    const base::Rect final = editor->imageViewFrameForCurrentState().insetBy(-margin, -margin);
    EXPECT_EQ(editor->currentModeViewController(), tool);

    clock.advance(0.15);
    base::RunLoop::drain();
    ASSERT_TRUE(still->superview());
    expectFrameBetween(still->presentationFrame(), crop, final);

    clock.advance(0.2);
    base::RunLoop::drain();
    EXPECT_FALSE(still->superview());
    EXPECT_FALSE(editor->imageViewForLayoutAnimation());
    expectFrameNear(still->frame(), final, 1e-6);
    EXPECT_FALSE(editor->scrollView()->isHidden());
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Geometry");
}

// Cancel: a still of the screen covers the change back and fades out; the document is as it was.
TEST_F(ToolPanelHostingTest, GeometryCancelFadesAStillOfTheScreenOverTheRestoredPhoto) {
    editor->config()->parameterConfigurationNamed("Geometry.Straighten")->setValue(ParameterValue(base::Value(0.05)));
    const FilterSettings before = settings();
    editor->geometryAction();
    settle(1);
    ASSERT_TRUE(waitFor([&] {
        return !editor->glkFilteredImageView()->inputRenderPending() && !ui::ProgressHUD::HUDForView(editor->view());
    })) << "the opening's still";
    auto tool = std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController());
    ASSERT_TRUE(tool);
    auto parent = editor->scrollView()->superview();
    ASSERT_TRUE(parent);
    const size_t viewsBefore = parent->subviews().size();
    tool->values().setStraightenAngle(-0.1);
    tool->cancelButtonAction();
    base::RunLoop::drain();
    ASSERT_EQ(parent->subviews().size(), viewsBefore + 1);
    auto cover = parent->subviews().back();
    EXPECT_EQ(cover->frame(), parent->bounds());
    EXPECT_EQ(editor->currentModeViewController(), tool);

    clock.advance(0.02);
    base::RunLoop::drain();
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(cover->superview(), parent);

    clock.advance(0.15);
    base::RunLoop::drain();
    EXPECT_GT(cover->presentationAlpha(), 0.05);
    EXPECT_LT(cover->presentationAlpha(), 0.95);

    clock.advance(0.2);
    base::RunLoop::drain();
    EXPECT_FALSE(cover->superview());
    EXPECT_EQ(parent->subviews().size(), viewsBefore);
    EXPECT_EQ(settings(), before);
}

TEST_F(ToolPanelHostingTest, FocusAndVignetteToolsCancelToTheDocumentAsItWas) {
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(ParameterValue(base::Value(0.2)));
    const FilterSettings before = settings();
    const std::pair<void (ZOVEditViewController::*)(), const char*> tools[] = {
        {&ZOVEditViewController::focusAction, "focus"}, {&ZOVEditViewController::vignetteAction, "vignette"}};
    for (const auto& [open, name] : tools) {
        ((*editor).*open)();
        settle(1);
        auto panel = editor->currentModeViewController();
        ASSERT_TRUE(panel) << name;
        snapshot(name);
        panel->cancelButtonAction();
        settle(1);
        EXPECT_FALSE(editor->currentModeViewController()) << name;
        EXPECT_EQ(settings(), before) << name;
        EXPECT_EQ(&editor->filterManager()->config(), editor->config().get()) << name;
    }
}

// Focus and Vignette draw on a display picture of the whole result, rendered on the view's background
// queue. Held there: the panel is up and every control of it answers where drawn, a drag of its slider
// is taken, and the view shows the picture in hand (the photo as it stood, no frame of the tool's chain);
// let go: the view draws the tool's picture with the change made meanwhile. Cancelled while held: the
// late picture never reaches the editor's pipeline.
TEST_F(ToolPanelHostingTest, FocusAndVignetteComeUpWhileTheirPictureRendersInTheBackground) {
    struct Case {
        const char* name;
        void (ZOVEditViewController::*open)();
        std::function<std::shared_ptr<ZOVSlider>(ZOVEditModalViewController&)> slider;
    };
    const Case cases[] = {
        {"focus", &ZOVEditViewController::focusAction,
         [](ZOVEditModalViewController& panel) {
             auto* focus = dynamic_cast<FocusViewController*>(&panel);
             return focus ? focus->featheringSlider() : nullptr;
         }},
        {"vignette", &ZOVEditViewController::vignetteAction,
         [](ZOVEditModalViewController& panel) {
             auto* vignette = dynamic_cast<VignetteViewController*>(&panel);
             return vignette ? vignette->amountSlider() : nullptr;
         }},
    };
    const auto view = editor->glkFilteredImageView();
    const auto manager = editor->filterManager();
    const auto drawFrames = [&](double seconds) {
        for (int i = 0; i < int(seconds / 0.1); ++i) {
            settle(0.1);
            window->render(1);
        }
    };
    // The colour the view shows in the middle of the photo's left and right halves.
    const auto shownHalves = [&] {
        const QImage pixels = view->snapshot().qimage().convertToFormat(QImage::Format_RGBA8888);
        const base::Rect r = view->imageDisplayRect();
        const double scale = view->contentScaleFactor();
        const int y = int(r.midY() * scale);
        return std::pair{pixels.pixelColor(int((r.minX() + r.width() / 4) * scale), y),
                         pixels.pixelColor(int((r.minX() + r.width() * 3 / 4) * scale), y)};
    };
    const FilterSettings before = settings();
    for (const Case& c : cases) {
        for (const bool cancelWhileHeld : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cancelWhileHeld ? ", cancelled while held" : ""));
            drawFrames(1);  // the photo drawn: the picture in hand
            const imaging::Image photo = manager->inputImage();
            std::vector<std::function<void()>> held;
            view->setBackgroundRenderGate(
                [&held](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
            ((*editor).*c.open)();
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() != nullptr; }));
            drawFrames(1);
            auto panel = editor->currentModeViewController();
            EXPECT_NE(&manager->config(), editor->config().get());  // the tool's own document
            EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
            EXPECT_FALSE(view->isHidden());
            EXPECT_FALSE(view->drawnState() == view->currentState()) << "the tool's chain was drawn already";
            const auto [left, right] = shownHalves();
            EXPECT_GT(left.red(), left.blue() + 60) << "the photo's warm half is not shown";
            EXPECT_GT(right.blue(), right.red() + 60) << "the photo's cool half is not shown";

            auto slider = c.slider(*panel);
            ASSERT_TRUE(slider);
            const FilterSettings toolBefore = manager->config().filterSettings();
            testsupport::dragSlider(
                *window, *slider,
                slider->minimumValue() + 0.3 * (slider->maximumValue() - slider->minimumValue()));
            settle(0.2);
            EXPECT_NE(manager->config().filterSettings(), toolBefore) << "the drag was not taken";

            if (cancelWhileHeld) {
                window->layoutIfNeeded();
                ASSERT_TRUE(panel->cancelBarButtonItem());
                ASSERT_TRUE(testsupport::tapWhereDrawn(*window, panel->cancelBarButtonItem()->view()));
                ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
                drawFrames(1);
            }
            view->setBackgroundRenderGate(nullptr);
            for (auto& proceed : held) proceed();
            if (cancelWhileHeld) {
                drawFrames(1);
                EXPECT_EQ(&manager->config(), editor->config().get());
                EXPECT_TRUE(manager->inputImage() == photo) << "the late picture replaced the photo";
                EXPECT_EQ(settings(), before);
                continue;
            }
            // Drawn: the tool's chain on its rendered picture, with the drag.
            const auto drawn = [&] {
                window->render(1);
                return view->drawnState() == view->currentState() && manager->inputImage().textureSource();
            };
            EXPECT_TRUE(waitFor(drawn));
            EXPECT_EQ(view->drawnState().settings, manager->config().filterSettings());
            panel->cancelButtonAction();
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
            drawFrames(1);
            EXPECT_EQ(settings(), before);
        }
    }
}

// Geometry's display picture comes from the view's background queue too. Held there: the panel is up and
// every control of it answers where drawn, and a still of the photo as it stood stands in for the view;
// let go: the opening runs (the still of the whole photo opens out) and the view draws the tool's chain
// on the rendered picture. Cancelled while held: the photo and its document are as they were, no still
// is left over the editor, and the late picture is dropped.
TEST_F(ToolPanelHostingTest, GeometryComesUpWhileItsPictureRendersInTheBackground) {
    const auto view = editor->glkFilteredImageView();
    const auto manager = editor->filterManager();
    const FilterSettings before = settings();
    for (const bool cancelWhileHeld : {false, true}) {
        SCOPED_TRACE(cancelWhileHeld ? "cancelled while held" : "let go");
        settle(1);
        window->render(1);
        const imaging::Image photo = manager->inputImage();
        std::vector<std::function<void()>> held;
        view->setBackgroundRenderGate(
            [&held](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
        std::vector<std::string> lines;
        base::setCrashLogSink([&](std::string_view line) { lines.emplace_back(line); });
        editor->geometryAction();
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() != nullptr; }));
        settle(1);
        window->render(1);
        auto tool = std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController());
        ASSERT_TRUE(tool);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
        auto standIn = editor->imageViewForLayoutAnimation();
        ASSERT_TRUE(standIn) << "nothing stands in for the photo";
        EXPECT_EQ(standIn->superview(), editor->view());
        const auto opening = [&] {
            return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.starts_with("Enter Geometry mode imageSize = {");
            });
        };
        EXPECT_FALSE(opening()) << "the opening ran before its picture came";

        if (cancelWhileHeld) {
            window->layoutIfNeeded();
            ASSERT_TRUE(tool->cancelBarButtonItem());
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, tool->cancelBarButtonItem()->view()));
            ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        }
        view->setBackgroundRenderGate(nullptr);
        for (auto& proceed : held) proceed();
        settle(1);
        window->render(1);
        base::setCrashLogSink(nullptr);
        if (cancelWhileHeld) {
            EXPECT_TRUE(manager->inputImage() == photo) << "the late picture replaced the photo";
            EXPECT_EQ(&manager->config(), editor->config().get());
            EXPECT_EQ(settings(), before);
            EXPECT_FALSE(editor->imageViewForLayoutAnimation());
            EXPECT_FALSE(editor->scrollView()->isHidden());
            continue;
        }
        EXPECT_TRUE(opening());
        EXPECT_FALSE(editor->imageViewForLayoutAnimation());
        EXPECT_FALSE(view->isHidden());
        EXPECT_TRUE(waitFor([&] {
            window->render(1);
            return view->drawnState() == view->currentState() && manager->inputImage().textureSource();
        }));
        tool->cancelButtonAction();
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        settle(1);
        EXPECT_EQ(settings(), before);
    }
}

TEST_F(ToolPanelHostingTest, GradientMaskFromTuneModeReturnsToItsModeOnCancelAndApplyAddsTwoSteps) {
    enterMode(ModePickerModes::Exposure);
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(ParameterValue(base::Value(0.4)));
    editor->enterGradientMode();
    settle(1);
    auto panel = editor->currentModeViewController();
    ASSERT_TRUE(panel);
    snapshot("gradient-mask");
    panel->cancelButtonAction();
    settle(1);
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_TRUE(editor->inTuneMode());
    EXPECT_EQ(editor->modePickerViewController()->currentMode(), ModePickerModes::Exposure);

    editor->enterGradientMode();
    settle(1);
    ASSERT_TRUE(editor->currentModeViewController());
    // A linear mask over the tune change.
    editor->config()->parameterConfigurationNamed("Mask.Gradient.Type")->setValue(ParameterValue(base::Value(1)));
    const std::size_t stepsBefore = editor->imageAdjustments().count();
    editor->currentModeViewController()->doneButtonAction();
    settle(1);
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_FALSE(editor->inTuneMode());
    // The mask and the exposure under it are in the base image now: the document is back at its
    // defaults, so a later exposure change reaches the whole photo, and the step is recorded.
    EXPECT_TRUE(editor->baseImageChanged());
    EXPECT_TRUE(editor->config()->parameterConfigurationNamed("Mask.Gradient.Type")->isDefault());
    EXPECT_TRUE(editor->config()->parameterConfigurationNamed("Tune.Exposure")->isDefault());
    EXPECT_EQ(editor->imageAdjustments().count(), stepsBefore + 1);
    ASSERT_TRUE(editor->undoManager().canUndo());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Gradient Mask");
    editor->undoAction();
    settle();
    ASSERT_TRUE(editor->undoManager().canUndo());
    EXPECT_EQ(editor->undoManager().undoActionName(), "Adjustments");
}

}  // namespace
