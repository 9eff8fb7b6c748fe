// ZOVEditViewController: hosting of the tool panels (bottom bar and full screen) through the rows of
// ZOVEditToolTable, the modal state, the delegate operations the panels call, and the pipeline helpers
// the tools' steps share.
#include "editor/ui/ZOVEditViewController.h"

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditFullScreenTools.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "platform/ui/ProgressWork.h"
#include "platform/base/Localized.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"

using Tool = ZOVFullScreenTool;

namespace {

constexpr double kPanelAnimation = 0.3;
constexpr std::int64_t kFullScreenDirection = 1;

}  // namespace

// ---- The bottom bar ----

base::Rect ZOVEditViewController::bottomBarControlContainerFrame(double panelHeight) const {
    const double width = bottomBarView_->bounds().size.width;
    const double x = 3 * kBarButtonWidth + 4;
    const double between = std::max(0.0, width - x - kBarButtonWidth - 4);
    if (panelHeight > 0 && between < kMinimumBarPanelWidth) return {0, kBottomBarHeight, width, panelHeight};
    return {x, 0, between, panelHeight > 0 ? panelHeight : kBottomBarHeight};
}

double ZOVEditViewController::openBottomBarPanelHeight() const {
    auto panelView = currentModeViewControllerView();
    return panelView && currentModeViewType() == ZOVEditModalViewController::kBottomBar
               ? panelView->bounds().size.height
               : 0;
}

void ZOVEditViewController::layoutBottomBar(double panelHeight) {
    base::Rect container = bottomBarControlContainerFrame(panelHeight);
    const double height = container.maxY();
    const base::Rect frame = bottomBarView_->frame();
    bottomBarView_->setFrame({frame.origin.x, frame.maxY() - height, frame.size.width, height});
    originalImageLabel_->setFrame(container);
    // Show Original holds the controls out of the bar, below their place.
    if (showOriginalActive_) container = container.offsetBy(0, container.size.height);
    bottomBarControlContainer_->setFrame(container);
}

// ---- Opening the tools ----

void ZOVEditViewController::effectsAction() {
    openToolFromKey(ModePickerModes::Effects);
}
void ZOVEditViewController::focusAction() {
    openToolFromKey(ModePickerModes::Focus);
}
void ZOVEditViewController::vignetteAction() {
    openToolFromKey(ModePickerModes::Vignette);
}
void ZOVEditViewController::geometryAction() {
    openToolFromKey(ModePickerModes::Geometry);
}

// A tool's key opens it directly, or goes the road of picking its mode in the tool strip.
void ZOVEditViewController::openToolFromKey(ModePickerMode mode) {
    const ZOVEditToolRow* row = ZOVEditToolTable::rowForMode(mode);
    if (!row || toolOpeningUnderWay()) return;
    if (row->keyPicksMode) {
        didPickMode(modePickerViewController()->infoForMode(mode));
        return;
    }
    openTool(*row, kFullScreenDirection);
}

std::shared_ptr<void> ZOVEditViewController::toolOpeningToken() {
    if (auto opening = toolOpening_.lock()) return opening;
    auto opening = std::make_shared<int>(0);
    toolOpening_ = opening;
    return opening;
}

bool ZOVEditViewController::toolOpeningUnderWay() {
    if (!toolOpening_.expired()) return true;
    return isViewLoaded() && ui::ProgressWork::holds(*view());
}

void ZOVEditViewController::openTool(const ZOVEditToolRow& row, std::int64_t direction) {
    if (!row.open) return;
    notePictureBeforeTool();
    row.open(*this, row, direction);
}

// The tune mode's selective-application chooser opens the gradient mask.
void ZOVEditViewController::enterGradientMode() {
    if (const ZOVEditToolRow* row = ZOVEditToolTable::rowForTool(Tool::Gradient))
        openTool(*row, kFullScreenDirection);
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
    closingModeViewController_.reset();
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
                // The tool strip stands below the bottom bar here: it goes with it, so that the panel
                // takes the place of both.
                if (modePickerViewController_) modePickerViewController_->view()->setAlpha(0);
                root->layoutIfNeeded();
            },
            [controller](bool) { controller->endAppearanceTransition(); });
        // The editor gives up the keys: the panel's Cancel and Apply commands take over.
        controller->becomeFirstResponder();
        return;
    }
    // Bottom bar: the panel fills the control container, which grows with the bar to the panel's height.
    // It takes the width it has there at once: the panel is laid out for it.
    const base::Rect place = bottomBarControlContainerFrame(height),
                     now = bottomBarControlContainer_->frame();
    bottomBarControlContainer_->setFrame({place.origin.x, now.origin.y, place.size.width, now.size.height});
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
            layoutBottomBar(height);
            // The photo fits above the panel's taller bar, as after a resize while it is open.
            if (!fullScreenViewModeActive_) scrollView_->setFrame(scrollViewFrameForCurrentState());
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
        // The strip shows as the panel goes: a tool picked on it from then on opens, the one closing too.
        const bool pickerReset = !inTuneMode_;
        const ModePickerMode closing = currentPickerMode_;
        if (pickerReset) {
            currentPickerMode_ = ModePickerModes::None;
            modePickerViewController()->setCurrentMode(ModePickerModes::None, false);
        }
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
                if (modePickerViewController_) modePickerViewController_->view()->setAlpha(1);
            },
            [weak, controller, panelView, frameDiffered, pickerReset, closing](bool) {
                controller->endAppearanceTransition();
                controller->removeFromParentViewController();
                panelView->removeFromSuperview();
                ZOVEditFullScreenTools::forget(*controller);
                auto self = weak.lock();
                if (!self) return;
                // Unless a tool was picked meanwhile.
                if (pickerReset && self->currentPickerMode_ == ModePickerModes::None && !self->toolOpeningUnderWay() &&
                    !self->currentModeViewController_)
                    self->currentModeDidChangeFromMode(closing, ModePickerModes::None);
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
            layoutBottomBar(0);
            // A resize while the panel was open fitted the photo above the panel's taller bar: it takes
            // the room the bar gives back.
            if (!fullScreenViewModeActive_) scrollView_->setFrame(scrollViewFrameForCurrentState());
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
    // One Apply or Cancel closes a panel: a second (a double click on an Apply that stays until the tool
    // has applied, Return pressed twice, the top-mode return asking again) finds it on its way out.
    if (closingModeViewController_.lock() == currentModeViewController_) return;
    closingModeViewController_ = currentModeViewController_;
    const ZOVEditToolRow* row = ZOVEditToolTable::rowForTool(*tool);
    if (row && row->close) row->close(*this, *row, *currentModeViewController_, applyChanges);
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

// ---- What the tools' steps share ----

// The current result at the tool's display scale, as a graph; none when the view has no size.
imaging::Image ZOVEditViewController::toolDisplayGraph(base::Size imageSize) {
    const base::Rect bounds = glkFilteredImageView_->bounds();
    const double scale = ZOVEditFullScreenTools::displayScale(bounds.size, glkFilteredImageView_->contentScaleFactor(),
                                                              imageSize);
    return scale > 0 ? outputImageAtScale(scale) : imaging::Image();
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

void ZOVEditViewController::recordToolUndoStep(ZOVFullScreenTool tool, const FilterSettings& settings) {
    registerSettingsUndo(settings, ZOVEditFullScreenTools::undoActionName(tool));
}
