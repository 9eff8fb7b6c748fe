// ZOVEditViewController: hosting of the tool panels (bottom bar and full screen), the delegate operations
// the panels call, the dispatch of a full-screen tool's Cancel and Apply, and the full-screen tools'
// set-up on a temporary pipeline.
#include "editor/ui/ZOVEditViewController.h"

#include "app/core/GAManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditFullScreenTools.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "platform/base/Localized.h"
#include "tools/ui/BrilvaneViewController.h"
#include "tools/ui/ColorEQViewController.h"
#include "tools/ui/ToneEQViewController.h"
#include "tools/ui/ZOVSliderPairPanelViewController.h"
#include "tools/ui/ZOVSplitToningViewController.h"
#include "tools/ui/ZOVWhiteBalanceViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"

using Tool = ZOVFullScreenTool;

namespace {

constexpr double kZoomResetWait = 0.400000005;
constexpr double kPanelAnimation = 0.3;
constexpr std::int64_t kFullScreenDirection = 1;

// The bottom bar and its control container take `height`, keeping the bar's bottom edge.
void setBottomBarHeight(ZOVEditViewController& editor, double height) {
    const auto& bar = editor.bottomBarView();
    const base::Rect frame = bar->frame();
    bar->setFrame({frame.origin.x, frame.maxY() - height, frame.size.width, height});
    const auto& container = editor.bottomBarControlContainer();
    const base::Rect inner = container->frame();
    container->setFrame({inner.origin.x, inner.origin.y, inner.size.width, height});
}

void track(const std::string& label) {
    if (!label.empty()) GAManager::trackEvent("UI", "Editor", label);
}

}  // namespace

void ZOVEditViewController::effectsAction() { enterEffectsMode(); }
void ZOVEditViewController::focusAction() { enterFocusMode(); }
void ZOVEditViewController::vignetteAction() { enterVignetteMode(); }
void ZOVEditViewController::geometryAction() {
    didPickMode(modePickerViewController()->infoForMode(ModePickerModes::Geometry));
}

// ---- Bottom-bar panels ----

namespace {

void enterBottomBarPanel(ZOVEditViewController& editor, const std::shared_ptr<ZOVEditModalViewController>& panel,
                         std::int64_t direction) {
    panel->setFilteredImageView(editor.glkFilteredImageView());
    panel->setFilterManager(editor.filterManager());
    panel->setDelegate(std::static_pointer_cast<ZOVEditViewController>(editor.shared_from_this()));
    editor.setCurrentModeViewController(panel);
    editor.enterModalStateWithViewController(panel, direction);
}

}  // namespace

void ZOVEditViewController::enterBrilvaneModeWithAnimationDirection(std::int64_t direction) {
    enterBottomBarPanel(*this, std::make_shared<BrilvaneViewController>(), direction);
}
void ZOVEditViewController::enterToneEQModeWithAnimationDirection(std::int64_t direction) {
    enterBottomBarPanel(*this, std::make_shared<ToneEQViewController>(), direction);
}
void ZOVEditViewController::enterWhiteBalanceModeWithAnimationDirection(std::int64_t direction) {
    auto panel = std::make_shared<ZOVWhiteBalanceViewController>();
    panel->setAbsoluteMode(inputRawFilter_ != nullptr);
    enterBottomBarPanel(*this, panel, direction);
}
void ZOVEditViewController::enterColorEQModeWithAnimationDirection(std::int64_t direction) {
    enterBottomBarPanel(*this, std::make_shared<ColorEQViewController>(), direction);
}
void ZOVEditViewController::enterSplitToningModeWithAnimationDirection(std::int64_t direction) {
    enterBottomBarPanel(*this, std::make_shared<ZOVSplitToningViewController>(), direction);
}
void ZOVEditViewController::enterSkinTuneModeWithAnimationDirection(std::int64_t direction) {
    enterBottomBarPanel(*this, std::make_shared<ZOVSkinTuneViewController>(), direction);
}
void ZOVEditViewController::enterPresenceModeWithAnimationDirection(std::int64_t direction) {
    enterBottomBarPanel(*this, std::make_shared<ZOVPresenceViewController>(), direction);
}
void ZOVEditViewController::enterDenoiseModeWithAnimationDirection(std::int64_t direction) {
    enterBottomBarPanel(*this, std::make_shared<ZOVDenoiseViewController>(), direction);
}

// ---- Modal state ----

void ZOVEditViewController::enterModalStateWithViewController(
    const std::shared_ptr<ZOVEditModalViewController>& controller, std::int64_t direction) {
    if (!controller) return;
    const bool fullScreen = controller->modeViewType() == ZOVEditModalViewController::kFullScreen;
    auto root = view();
    if (fullScreen) {
        if (tapGR_) tapGR_->setEnabled(false);
        if (longPressGR_) longPressGR_->setEnabled(false);
        glkFilteredImageView_->setEnablePanAndZoom(false);
        scrollView_->setScrollEnabled(false);
    }
    controller->setNavigationBar(navigationBar_);
    currentModeViewController_ = controller;
    addChildViewController(controller);
    auto panelView = controller->view();
    const double height = panelView->bounds().size.height;
    if (fullScreen) {
        // The frame tool opened on a photo that already has a frame shows its item at once.
        bool animatedPush = true;
        if (ZOVEditFullScreenTools::toolOfPanel(*controller) == Tool::Frames) {
            const base::Value* frame = savedFilterSettings_.dictionary().count("Frame")
                                           ? &savedFilterSettings_.dictionary().at("Frame")
                                           : nullptr;
            const base::Dictionary* frameDictionary = frame ? frame->dictionaryValue() : nullptr;
            auto definition = frameDictionary && frameDictionary->count("FrameDefinition")
                                  ? frameDictionary->at("FrameDefinition").dictionaryValue()
                                  : nullptr;
            if (definition && definition->count("FrameTemplateName") &&
                !definition->at("FrameTemplateName").toString().empty())
                animatedPush = false;
        }
        auto items = navigationBar_->items();
        items.push_back(controller->customNavigationItem());
        navigationBar_->setItems(std::move(items), animatedPush);
        navigationBar_->layoutIfNeeded();
        const base::Rect bounds = root->bounds();
        panelView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
        panelView->setFrame({0, bounds.size.height, bounds.size.width, height});
        controller->beginAppearanceTransition(true, true);
        root->addSubview(panelView);
        panelView->layoutIfNeeded();
        controller->didMoveToParentViewController(this);
        ui::View::animate(
            kPanelAnimation,
            [this, panelView, height, root] {
                panelView->setFrame(panelView->frame().offsetBy(0, -height));
                bottomBarView_->setAlpha(0);
                root->layoutIfNeeded();
            },
            [controller](bool) { controller->endAppearanceTransition(); });
        // The editor gives up the keys: the panel's Cancel and Apply commands take over.
        controller->becomeFirstResponder();
        return;
    }
    // Bottom bar: the panel fills the control container, which grows with the bar to the panel's height.
    const base::Rect container = bottomBarControlContainer_->bounds();
    panelView->setBackgroundColor(ui::Color::clear());
    panelView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    // Pinned to the container's bottom edge, so it stands in place as the container grows to its height.
    panelView->setFrame({0, container.size.height - height, container.size.width, height});
    controller->beginAppearanceTransition(true, true);
    bottomBarControlContainer_->addSubview(panelView);
    panelView->layoutIfNeeded();
    controller->didMoveToParentViewController(this);
    panelView->setTransform(base::AffineTransform::translation(0, height * double(-direction)));
    ui::View::animate(
        kPanelAnimation,
        [this, panelView, height, root] {
            panelView->setTransform(base::AffineTransform::identity());
            setBottomBarHeight(*this, height);
            root->layoutIfNeeded();
        },
        [controller](bool) { controller->endAppearanceTransition(); });
}

void ZOVEditViewController::exitModalStateFromViewController(
    const std::shared_ptr<ZOVEditModalViewController>& panel, bool animated, std::int64_t direction) {
    // A copy: the caller may pass the current-panel field, which is emptied below.
    const std::shared_ptr<ZOVEditModalViewController> controller = panel;
    if (!controller) return;
    const bool fullScreen = controller->modeViewType() == ZOVEditModalViewController::kFullScreen;
    if (fullScreen) {
        if (tapGR_) tapGR_->setEnabled(true);
        if (longPressGR_) longPressGR_->setEnabled(true);
        glkFilteredImageView_->setEnablePanAndZoom(true);
    }
    // Tune mode keeps the image from scrolling (and so from swiping to another photo) until it ends.
    if (!inTuneMode_) scrollView_->setScrollEnabled(true);
    if (currentModeViewController_ == controller) currentModeViewController_.reset();
    controller->resignFirstResponder();
    controller->willMoveToParentViewController(nullptr);
    auto panelView = controller->view();
    const double height = panelView->bounds().size.height;
    auto weak = weakSelf();
    if (fullScreen) {
        const bool frameDiffered = scrollView_->frame() != scrollViewFrameForCurrentState();
        if (frameDiffered) {
            if (animated) showImageViewForLayoutAnimation();
            scrollView_->setFrame(scrollViewFrameForCurrentState());
        }
        if (navigationBar_->topItem() == controller->customNavigationItem()) {
            auto items = navigationBar_->items();
            items.pop_back();
            navigationBar_->setItems(std::move(items), true);
        }
        controller->beginAppearanceTransition(false, true);
        ui::View::animate(
            kPanelAnimation,
            [this, panelView, height] {
                panelView->setFrame(panelView->frame().offsetBy(0, height));
                if (imageViewForLayoutAnimation_) imageViewForLayoutAnimation_->setFrame(imageViewFrameForCurrentState());
                bottomBarView_->setAlpha(1);
            },
            [weak, controller, panelView, frameDiffered](bool) {
                controller->endAppearanceTransition();
                controller->removeFromParentViewController();
                panelView->removeFromSuperview();
                ZOVEditFullScreenTools::forget(*controller);
                auto self = weak.lock();
                if (!self) return;
                if (!self->inTuneMode_) {
                    const ModePickerMode old = self->currentPickerMode_;
                    self->currentPickerMode_ = ModePickerModes::None;
                    self->modePickerViewController()->setCurrentMode(ModePickerModes::None, false);
                    self->currentModeDidChangeFromMode(old, ModePickerModes::None);
                }
                if (frameDiffered) self->hideImageViewForLayoutAnimation();
                self->modePickerViewController()->updateActiveStates();
                self->updateActivityButtonState();
                self->updateButtonStates();
            });
        return;
    }
    bottomBarControlContainer_->setClipsToBounds(true);
    beginSliderAnimation();
    controller->beginAppearanceTransition(false, true);
    ui::AnimationOptions options;
    options.beginFromCurrentState = true;
    ui::View::animate(
        kPanelAnimation, 0, options,
        [this, panelView, height, direction] {
            panelView->setTransform(base::AffineTransform::translation(0, height * double(direction)));
            setBottomBarHeight(*this, kBottomBarHeight);
            view()->layoutIfNeeded();
        },
        [weak, controller, panelView](bool) {
            controller->endAppearanceTransition();
            controller->removeFromParentViewController();
            panelView->removeFromSuperview();
            auto self = weak.lock();
            if (self && self->endSliderAnimation()) self->bottomBarControlContainer_->setClipsToBounds(false);
        });
}

// ---- Delegate operations ----

void ZOVEditViewController::shouldDismissModeViewController(ZOVEditModalViewController& controller, bool applyChanges) {
    const auto tool = ZOVEditFullScreenTools::toolOfPanel(controller);
    if (!tool || !currentModeViewController_) return;
    ZOVEditModalViewController& current = *currentModeViewController_;
    switch (*tool) {
        case Tool::Geometry: geometryViewControllerShouldClose(current, applyChanges); break;
        case Tool::Focus: focusViewControllerShouldClose(current, applyChanges); break;
        case Tool::Vignette: vignetteViewControllerShouldClose(current, applyChanges); break;
        case Tool::Frames: frameViewControllerShouldClose(current, applyChanges); break;
        case Tool::Stickers: stickersViewControllerShouldClose(current, applyChanges); break;
        case Tool::Gradient: gradientViewControllerShouldClose(current, applyChanges); break;
        case Tool::Effects: effectsViewControllerShouldClose(current, applyChanges); break;
    }
}

void ZOVEditViewController::modeViewControllerInsertFilteredImageOverlayView(ZOVEditModalViewController&,
                                                                             const std::shared_ptr<ui::View>& overlay) {
    if (overlay && scrollView_) view()->insertSubviewAbove(overlay, scrollView_);
}

void ZOVEditViewController::modeViewControllerDidChangeFilterParameter(ZOVEditModalViewController&,
                                                                       const ParameterConfigurationPtr&) {
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
    updateActivityButtonState();
    updateHistogramIfVisible();
}

void ZOVEditViewController::modeViewControllerDidSelectBrushMode(ZOVEditModalViewController&) {
    enterFilterSplashModeWithCurrentAdjustments();
}

void ZOVEditViewController::modeViewControllerShowHUDMessage(ZOVEditModalViewController&,
                                                             const std::string& message) {
    showHUDMessage(message);
}

std::uint64_t ZOVEditViewController::currentModeViewType() const {
    return currentModeViewController_ ? currentModeViewController_->modeViewType() : 0;
}

std::shared_ptr<ui::View> ZOVEditViewController::currentModeViewControllerView() const {
    return currentModeViewController_ && currentModeViewController_->isViewLoaded() ? currentModeViewController_->view()
                                                                                     : nullptr;
}

double ZOVEditViewController::currentModeViewImageInset() const {
    return dynamic_cast<const GeometryViewController*>(currentModeViewController_.get())
               ? GeometryViewController::handleRadius()
               : 0;
}

void ZOVEditViewController::notifyCurrentModeViewControllerOfConfigurationChange() {
    if (currentModeViewController_) currentModeViewController_->filterConfigurationDidChange();
}

std::vector<ui::KeyCommand> ZOVEditViewController::currentModeViewControllerKeyCommands() const {
    if (!currentModeViewController_ || !currentModeViewController_->isFirstResponder()) return {};
    return currentModeViewController_->keyCommands();
}

// ---- Full-screen tools: set-up ----

namespace {

// Runs `setup` once the image is back at zoom 1: at once when it is, else after the zoom animation.
void afterZoomReset(ZOVEditViewController& editor, std::function<void(ZOVEditViewController&)> setup) {
    std::weak_ptr<ZOVEditViewController> weak =
        std::static_pointer_cast<ZOVEditViewController>(editor.shared_from_this());
    auto run = [weak, setup] {
        if (auto self = weak.lock()) setup(*self);
    };
    const auto& view = editor.glkFilteredImageView();
    if (view && view->zoomScale() != 1) {
        view->animateToZoomScale(1, {0, 0});
        base::Queue::main().after(kZoomResetWait, run);
    } else {
        base::Queue::main().async(run);
    }
}

}  // namespace

// The current result at the tool's display scale, flattened into one image.
imaging::Image ZOVEditViewController::renderToolDisplayImage(base::Size imageSize) {
    auto manager = filterManager();
    const base::Rect bounds = glkFilteredImageView_->bounds();
    const double scale = ZOVEditFullScreenTools::displayScale(bounds.size, glkFilteredImageView_->contentScaleFactor(),
                                                              imageSize);
    if (scale <= 0) return {};
    return manager->intermediateTextureBackedImageFromImage(outputImageAtScale(scale));
}

// The filter manager draws `display` through `document` (a tool's temporary pipeline).
void ZOVEditViewController::useToolPipeline(const imaging::Image& display,
                                            const std::shared_ptr<FilterConfigurationSet>& document) {
    auto manager = filterManager();
    manager->setInputImage(display);
    manager->setInputRawFilter(nullptr);
    manager->setConfig(document);
    glkFilteredImageView_->inputImageDidChange();
}

// The filter manager draws the editor's own photo and document again.
void ZOVEditViewController::restoreEditorPipeline(bool clearCaches) {
    auto manager = filterManager();
    manager->setInputImage(currentPhoto_, clearCaches);
    manager->setInputRawFilter(inputRawFilter_);
    manager->setConfig(config());
}

void ZOVEditViewController::showFullScreenPanel(const std::shared_ptr<ZOVEditModalViewController>& panel,
                                                ZOVFullScreenTool tool) {
    ZOVEditFullScreenTools::noteOpened(*panel, tool);
    currentModeViewController_ = panel;
    enterModalStateWithViewController(panel, kFullScreenDirection);
}

void ZOVEditViewController::enterFocusOrVignette(ZOVFullScreenTool tool) {
    afterZoomReset(*this, [tool](ZOVEditViewController& self) {
        auto panel = ZOVEditFullScreenTools::makePanel(tool);
        if (!panel || self.currentModeViewController_) return;
        const std::string filter = ZOVEditFullScreenTools::toolFilterName(tool);
        auto& document = *self.config();
        self.savedFilterSettings_ = document.filterSettings();
        self.showImageViewForLayoutAnimation();
        self.glkFilteredImageView_->setHidden(true);
        auto temporary = std::make_shared<FilterConfigurationSet>();
        for (const std::string& name : {filter, std::string("Stickers"), std::string("Frame"), std::string("Text")})
            temporary->copyFilterParameterValuesForFilterNamed(name, document);
        // The display image carries no effect of the tool itself: its amount is 0 while it renders.
        auto amount = document.parameterConfigurationNamed(filter + ".Amount");
        const ParameterValue setAside = amount ? amount->value() : ParameterValue();
        if (amount) amount->setValue(ParameterValue(base::Value(0.0f)));
        auto manager = self.filterManager();
        manager->setOverlaysDisabled(true);
        const imaging::Image display = self.renderToolDisplayImage(manager->outputImageSize());
        manager->setOverlaysDisabled(false);
        self.useToolPipeline(display, temporary);
        if (amount) amount->setValue(setAside);
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, tool);
        auto weak = self.weakSelf();
        ui::View::animate(
            kPanelAnimation,
            [weak] {
                auto editor = weak.lock();
                if (!editor) return;
                if (editor->imageViewForLayoutAnimation_)
                    editor->imageViewForLayoutAnimation_->setFrame(editor->imageViewFrameForCurrentState());
                editor->scrollView_->setFrame(editor->scrollViewFrameForCurrentState());
            },
            [weak](bool) {
                auto editor = weak.lock();
                if (!editor) return;
                editor->glkFilteredImageView_->setNeedsDisplay();
                editor->glkFilteredImageView_->setHidden(false);
                editor->hideImageViewForLayoutAnimation();
            });
    });
}

void ZOVEditViewController::enterFocusMode() { enterFocusOrVignette(Tool::Focus); }
void ZOVEditViewController::enterVignetteMode() { enterFocusOrVignette(Tool::Vignette); }

// Tools whose panels work on the editor's own pipeline: the settings are kept for Cancel and the panel
// is shown.
void ZOVEditViewController::enterToolOnEditorPipeline(ZOVFullScreenTool tool) {
    afterZoomReset(*this, [tool](ZOVEditViewController& self) {
        auto panel = ZOVEditFullScreenTools::makePanel(tool);
        if (!panel || self.currentModeViewController_) return;
        if (tool == Tool::Geometry && self.filterManager()->inputImage().extent().isEmpty()) return;
        self.savedFilterSettings_ = self.config()->filterSettings();
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setFilterManager(self.filterManager());
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, tool);
    });
}

// Geometry: the tool shows the whole photo without geometry, frame and text on a temporary document that
// holds only "Geometry"; the panel gets the document's geometry values.
void ZOVEditViewController::enterGeometryMode() {
    afterZoomReset(*this, [](ZOVEditViewController& self) {
        auto manager = self.filterManager();
        const base::Rect extent = manager->inputImage().extent();
        if (extent.isEmpty() || self.currentModeViewController_) return;
        auto panel = ZOVEditFullScreenTools::makePanel(Tool::Geometry);
        if (!panel) return;
        auto& document = *self.config();
        self.savedFilterSettings_ = document.filterSettings();
        auto temporary = std::make_shared<FilterConfigurationSet>();
        temporary->copyFilterParameterValuesForFilterNamed("Geometry", document);
        const base::Size baseSize = self.currentPhoto_.extent().isEmpty() ? extent.size : self.currentPhoto_.extent().size;
        if (auto geometry = document.filterConfigurationNamed("Geometry"); geometry && !geometry->isDefault()) {
            document.transformStickerDefinitionsWithGeometry(nullptr, extent.size.width, extent.size.height);
            geometry->resetToDefaults();
            manager->imageGeometryChanged();
        }
        for (const char* name : {"Frame", "Text"})
            if (auto filter = document.filterConfigurationNamed(name)) filter->resetToDefaults();
        manager->updateOverlayImage();
        const imaging::Image display = self.renderToolDisplayImage(baseSize);
        self.useToolPipeline(display, temporary);
        if (auto* tool = dynamic_cast<GeometryViewController*>(panel.get())) {
            tool->setOriginalImageSize(baseSize);
            auto value = [&](const char* name) { return temporary->parameterConfigurationNamed(std::string("Geometry.") + name); };
            GeometryToolValues& values = tool->values();
            if (auto p = value("Straighten")) values.setStraightenAngle(p->value().doubleValue());
            if (auto p = value("Rotate")) values.setRotationAngle90(p->value().doubleValue());
            if (auto p = value("Mirror")) values.setMirror(p->value().boolValue());
            if (auto p = value("CropRectangle"); p && p->value().vectorValue()) {
                const ParameterVector& v = *p->value().vectorValue();
                values.setCropRectangle({v.at(0), v.at(1), v.at(2), v.at(3)});
            }
            if (auto p = value("ConstrainedCropRatio"); p && p->value().vectorValue()) {
                const ParameterVector& v = *p->value().vectorValue();
                values.setConstrainedCropRatio({v.at(0), v.at(1)});
            }
        }
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setFilterManager(manager);
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, Tool::Geometry);
        self.scrollView_->setFrame(self.scrollViewFrameForCurrentState());
    });
}
void ZOVEditViewController::enterEffectsMode() { enterToolOnEditorPipeline(Tool::Effects); }
void ZOVEditViewController::enterFrameMode() { enterToolOnEditorPipeline(Tool::Frames); }
void ZOVEditViewController::enterStickersMode() { enterToolOnEditorPipeline(Tool::Stickers); }
void ZOVEditViewController::enterTextMode() {}

void ZOVEditViewController::enterGradientMode() {
    track("Adjustments SA Gradient");
    auto picker = modePickerViewController();
    previousPickerMode_ = picker->currentMode();
    picker->setCurrentMode(ModePickerModes::None);
    currentModeDidChangeFromMode(previousPickerMode_, ModePickerModes::None);
    savedFilterSettings_ = config()->filterSettings();
    afterZoomReset(*this, [](ZOVEditViewController& self) {
        auto panel = ZOVEditFullScreenTools::makePanel(Tool::Gradient);
        if (!panel || self.currentModeViewController_) return;
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setFilterManager(self.filterManager());
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, Tool::Gradient);
    });
}

// ---- Full-screen tools: closing ----

void ZOVEditViewController::recordToolUndoStep(ZOVFullScreenTool tool, const FilterSettings& settings) {
    registerSettingsUndo(settings, ZOVEditFullScreenTools::undoActionName(tool));
}

void ZOVEditViewController::closeFocusOrVignette(ZOVFullScreenTool tool, ZOVEditModalViewController& controller,
                                                 bool applyChanges) {
    auto panel = std::static_pointer_cast<ZOVEditModalViewController>(controller.shared_from_this());
    exitModalStateFromViewController(panel, true, kFullScreenDirection);
    auto manager = filterManager();
    if (tool == Tool::Focus) manager->setFocusCachingEnabled(false);
    track(ZOVEditFullScreenTools::analyticsLabel(tool, applyChanges));
    const std::string filter = ZOVEditFullScreenTools::toolFilterName(tool);
    if (applyChanges) {
        recordToolUndoStep(tool, savedFilterSettings_);
        const FilterConfigurationSet& temporary = manager->config();
        config()->copyFilterParameterValuesForFilterNamed(filter, temporary);
        restoreEditorPipeline(true);
        glkFilteredImageView_->inputImageDidChange();
        auto amount = config()->parameterConfigurationNamed(filter + ".Amount");
        if (amount && amount->value().doubleValue(-1) == 0)
            if (auto whole = config()->filterConfigurationNamed(filter)) whole->resetToDefaults();
        glkFilteredImageView_->filterParametersDidChange();
        modePickerViewController()->updateActiveStates();
        updateButtonStates();
        return;
    }
    auto weak = weakSelf();
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kPanelAnimation,
        [weak, tool] {
            auto self = weak.lock();
            if (!self) return;
            self->restoreEditorPipeline(false);
            if (tool == Tool::Focus) {
                self->filterManager()->clearFocusCache();
                self->filterManager()->clearGeometryCache();
            }
            self->glkFilteredImageView_->inputImageDidChange();
        },
        nullptr);
}

void ZOVEditViewController::focusViewControllerShouldClose(ZOVEditModalViewController& controller, bool applyChanges) {
    closeFocusOrVignette(Tool::Focus, controller, applyChanges);
}

void ZOVEditViewController::vignetteViewControllerShouldClose(ZOVEditModalViewController& controller,
                                                              bool applyChanges) {
    closeFocusOrVignette(Tool::Vignette, controller, applyChanges);
}

// Apply records the tool's undo step; Cancel puts back exactly the settings kept when the tool opened.
void ZOVEditViewController::closeToolOnEditorPipeline(ZOVFullScreenTool tool, ZOVEditModalViewController& controller,
                                                      bool applyChanges) {
    auto panel = std::static_pointer_cast<ZOVEditModalViewController>(controller.shared_from_this());
    track(ZOVEditFullScreenTools::analyticsLabel(tool, applyChanges));
    restoreEditorPipeline(false);
    if (applyChanges) {
        recordToolUndoStep(tool, savedFilterSettings_);
    } else {
        config()->setFilterSettings(savedFilterSettings_);
        filterManager()->updateOverlayImage();
    }
    glkFilteredImageView_->inputImageDidChange();
    glkFilteredImageView_->filterParametersDidChange();
    exitModalStateFromViewController(panel, !applyChanges || tool != Tool::Geometry, kFullScreenDirection);
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
}

// Geometry: Cancel puts back exactly the settings kept at the opening; Apply puts them back and then
// writes the tool's geometry, moving the stickers with it, as one undo step.
void ZOVEditViewController::geometryViewControllerShouldClose(ZOVEditModalViewController& controller,
                                                              bool applyChanges) {
    auto panel = std::static_pointer_cast<ZOVEditModalViewController>(controller.shared_from_this());
    track(ZOVEditFullScreenTools::analyticsLabel(Tool::Geometry, applyChanges));
    panel->deactivateOverlayViewAnimated(applyChanges);
    restoreEditorPipeline(false);
    config()->setFilterSettings(savedFilterSettings_);
    if (applyChanges) {
        recordToolUndoStep(Tool::Geometry, savedFilterSettings_);
        if (auto* tool = dynamic_cast<GeometryViewController*>(panel.get())) {
            FilterConfigurationSet next;
            tool->values().writeToDocument(next);
            const base::Size baseSize = currentPhoto_.extent().size;
            config()->transformStickerDefinitionsWithGeometry(next.filterConfigurationNamed("Geometry"), baseSize.width,
                                                              baseSize.height);
            config()->setFilterConfiguration(next.filterConfigurationNamed("Geometry"));
        }
    }
    modePickerViewController()->setFilterConfiguration(nullptr);
    modePickerViewController()->setFilterConfiguration(config());
    if (auto geometry = config()->filterConfigurationNamed("Geometry"); geometry && !geometry->isDefault())
        filterManager()->imageGeometryChanged();
    filterManager()->updateOverlayImage();
    glkFilteredImageView_->inputImageDidChange();
    exitModalStateFromViewController(panel, false, kFullScreenDirection);
    glkFilteredImageView_->setNeedsDisplay();
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
}

void ZOVEditViewController::frameViewControllerShouldClose(ZOVEditModalViewController& controller, bool applyChanges) {
    closeToolOnEditorPipeline(Tool::Frames, controller, applyChanges);
}

void ZOVEditViewController::stickersViewControllerShouldClose(ZOVEditModalViewController& controller,
                                                              bool applyChanges) {
    closeToolOnEditorPipeline(Tool::Stickers, controller, applyChanges);
}

void ZOVEditViewController::effectsViewControllerShouldClose(ZOVEditModalViewController& controller,
                                                             bool applyChanges) {
    closeToolOnEditorPipeline(Tool::Effects, controller, applyChanges);
}

void ZOVEditViewController::gradientViewControllerShouldClose(ZOVEditModalViewController& controller,
                                                              bool applyChanges) {
    auto panel = std::static_pointer_cast<ZOVEditModalViewController>(controller.shared_from_this());
    if (applyChanges) {
        // The tune changes before the mask and the mask itself are two undo steps.
        registerSettingsUndo(filterSettingsBeforeTune_, base::localized("Adjustments"));
        undoManager_.endUndoGrouping();
        undoManager_.beginUndoGrouping();
        registerSettingsUndo(savedFilterSettings_, base::localized("Gradient Mask"));
        filterManager()->setMaskingCachingEnabled(false);
        if (inTuneMode_) {
            filterSettingsBeforeTune_ = config()->filterSettings();
            exitTuneModeAndApplySettings(false);
        }
        filterManager()->updateOverlayImage();
        glkFilteredImageView_->setNeedsDisplay();
        exitModalStateFromViewController(panel, true, kFullScreenDirection);
        return;
    }
    exitModalStateFromViewController(panel, true, kFullScreenDirection);
    auto weak = weakSelf();
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kPanelAnimation,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->filterManager()->setInputImage(self->currentPhoto_);
            self->glkFilteredImageView_->inputImageDidChange();
            self->filterManager()->setMaskingCachingEnabled(false);
            self->filterManager()->updateOverlayImage();
        },
        nullptr);
    auto picker = modePickerViewController();
    picker->setCurrentMode(previousPickerMode_);
    currentModeDidChangeFromMode(ModePickerModes::None, previousPickerMode_);
}
