// The steps of the editor's tools: the bottom-bar panels take the editor's filter manager and slide
// in; the focus and vignette tools work on a temporary pipeline (a display-size picture of the result
// and a small document), geometry on the whole photo without geometry, frame and text; effects, frames
// and stickers on the editor's own pipeline; the gradient mask inside the tune mode.
#include "editor/ui/ZOVEditToolSteps.h"

#include "app/core/GAManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Localized.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "platform/base/Queue.h"
#include "platform/ui/ProgressHUD.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/ZOVWhiteBalanceViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"

using Tool = ZOVFullScreenTool;

namespace {

constexpr double kZoomResetWait = 0.400000005;
constexpr double kPanelAnimation = 0.3;
constexpr double kDeferredTurn = 0.01;
constexpr std::int64_t kFullScreenDirection = 1;

void track(const std::string& label) {
    if (!label.empty()) GAManager::trackEvent("UI", "Editor", label);
}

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

std::shared_ptr<ZOVEditModalViewController> panelOf(ZOVEditModalViewController& controller) {
    return std::static_pointer_cast<ZOVEditModalViewController>(controller.shared_from_this());
}

}  // namespace

std::shared_ptr<ZOVEditModalViewController> ZOVEditToolSteps::makePanel(const ZOVEditToolRow& row) {
    if (row.tool) return ZOVEditFullScreenTools::makePanel(*row.tool);
    return row.factory ? row.factory() : nullptr;
}

// ---- Bottom-bar panels ----

void ZOVEditToolSteps::openBottomBarPanel(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                          std::int64_t direction) {
    if (auto panel = makePanel(row)) showBottomBarPanel(editor, panel, direction);
}

// The white-balance panel edits absolute temperatures exactly when the photo is RAW.
void ZOVEditToolSteps::openWhiteBalancePanel(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                             std::int64_t direction) {
    auto panel = makePanel(row);
    if (!panel) return;
    if (auto* whiteBalance = dynamic_cast<ZOVWhiteBalanceViewController*>(panel.get()))
        whiteBalance->setAbsoluteMode(editor.inputRawFilter_ != nullptr);
    showBottomBarPanel(editor, panel, direction);
}

void ZOVEditToolSteps::showBottomBarPanel(ZOVEditViewController& editor,
                                          const std::shared_ptr<ZOVEditModalViewController>& panel,
                                          std::int64_t direction) {
    panel->setFilteredImageView(editor.glkFilteredImageView());
    panel->setFilterManager(editor.filterManager());
    panel->setDelegate(editor.selfPtr());
    editor.setCurrentModeViewController(panel);
    editor.enterModalStateWithViewController(panel, direction);
}

// ---- Full-screen tools: opening ----

// Focus and vignette: the display image carries everything but the tool's own effect; the temporary
// document holds the tool's filter and the overlays.
void ZOVEditToolSteps::openOnTemporaryPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                               std::int64_t) {
    const Tool tool = *row.tool;
    afterZoomReset(editor, [tool](ZOVEditViewController& self) {
        const ZOVEditToolRow& row = *ZOVEditToolTable::rowForTool(tool);
        auto panel = makePanel(row);
        if (!panel || self.currentModeViewController_) return;
        const std::string filter = ZOVEditFullScreenTools::toolFilterName(tool);
        auto& document = *self.config();
        self.savedFilterSettings_ = document.filterSettings();
        self.showImageViewForLayoutAnimation();
        self.glkFilteredImageView_->setHidden(true);
        auto temporary = std::make_shared<FilterConfigurationSet>();
        for (const std::string& name :
             {filter, std::string("Stickers"), std::string("Frame"), std::string("Text")})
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

// Tools whose panels work on the editor's own pipeline: the settings are kept for Cancel and the panel
// is shown.
void ZOVEditToolSteps::openOnEditorPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                            std::int64_t) {
    const Tool tool = *row.tool;
    afterZoomReset(editor, [tool](ZOVEditViewController& self) {
        auto panel = makePanel(*ZOVEditToolTable::rowForTool(tool));
        if (!panel || self.currentModeViewController_) return;
        self.savedFilterSettings_ = self.config()->filterSettings();
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setFilterManager(self.filterManager());
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, tool);
    });
}

// Geometry: the tool shows the whole photo without geometry, frame and text on a temporary document that
// holds only "Geometry"; the panel gets the document's geometry values.
void ZOVEditToolSteps::openGeometry(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    afterZoomReset(editor, [](ZOVEditViewController& self) {
        auto manager = self.filterManager();
        const base::Rect extent = manager->inputImage().extent();
        if (extent.isEmpty() || self.currentModeViewController_) return;
        auto panel = makePanel(*ZOVEditToolTable::rowForTool(Tool::Geometry));
        if (!panel) return;
        auto& document = *self.config();
        self.savedFilterSettings_ = document.filterSettings();
        auto temporary = std::make_shared<FilterConfigurationSet>();
        temporary->copyFilterParameterValuesForFilterNamed("Geometry", document);
        const base::Size baseSize =
            self.currentPhoto_.extent().isEmpty() ? extent.size : self.currentPhoto_.extent().size;
        if (auto geometry = document.filterConfigurationNamed("Geometry");
            geometry && !geometry->isDefault()) {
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
            auto value = [&](const char* name) {
                return temporary->parameterConfigurationNamed(std::string("Geometry.") + name);
            };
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

void ZOVEditToolSteps::openGradientMask(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    track("Adjustments SA Gradient");
    auto picker = editor.modePickerViewController();
    editor.previousPickerMode_ = picker->currentMode();
    picker->setCurrentMode(ModePickerModes::None);
    editor.currentModeDidChangeFromMode(editor.previousPickerMode_, ModePickerModes::None);
    editor.savedFilterSettings_ = editor.config()->filterSettings();
    afterZoomReset(editor, [](ZOVEditViewController& self) {
        auto panel = makePanel(*ZOVEditToolTable::rowForTool(Tool::Gradient));
        if (!panel || self.currentModeViewController_) return;
        panel->setFilteredImageView(self.glkFilteredImageView_);
        panel->setFilterManager(self.filterManager());
        panel->setDelegate(self.selfPtr());
        self.showFullScreenPanel(panel, Tool::Gradient);
    });
}

void ZOVEditToolSteps::openFilterSplash(ZOVEditViewController& editor, const ZOVEditToolRow&, std::int64_t) {
    editor.enterFilterSplashMode();
}

// ---- Full-screen tools: Apply and Cancel ----

void ZOVEditToolSteps::closeOnTemporaryPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                                ZOVEditModalViewController& controller, bool applyChanges) {
    const Tool tool = *row.tool;
    editor.exitModalStateFromViewController(panelOf(controller), true, kFullScreenDirection);
    auto manager = editor.filterManager();
    if (tool == Tool::Focus) manager->setFocusCachingEnabled(false);
    track(ZOVEditFullScreenTools::analyticsLabel(tool, applyChanges));
    const std::string filter = ZOVEditFullScreenTools::toolFilterName(tool);
    if (applyChanges) {
        editor.recordToolUndoStep(tool, editor.savedFilterSettings_);
        const FilterConfigurationSet& temporary = manager->config();
        editor.config()->copyFilterParameterValuesForFilterNamed(filter, temporary);
        editor.restoreEditorPipeline(true);
        editor.glkFilteredImageView_->inputImageDidChange();
        auto amount = editor.config()->parameterConfigurationNamed(filter + ".Amount");
        if (amount && amount->value().doubleValue(-1) == 0)
            if (auto whole = editor.config()->filterConfigurationNamed(filter)) whole->resetToDefaults();
        editor.glkFilteredImageView_->filterParametersDidChange();
        editor.modePickerViewController()->updateActiveStates();
        editor.updateButtonStates();
        return;
    }
    auto weak = editor.weakSelf();
    editor.glkFilteredImageView_->performFadeAnimationWithDuration(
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

// Apply records the tool's undo step; Cancel puts back exactly the settings kept when the tool opened.
void ZOVEditToolSteps::closeOnEditorPipeline(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                             ZOVEditModalViewController& controller, bool applyChanges) {
    const Tool tool = *row.tool;
    auto panel = panelOf(controller);
    track(ZOVEditFullScreenTools::analyticsLabel(tool, applyChanges));
    editor.restoreEditorPipeline(false);
    if (applyChanges) {
        editor.recordToolUndoStep(tool, editor.savedFilterSettings_);
    } else {
        editor.config()->setFilterSettings(editor.savedFilterSettings_);
        editor.filterManager()->updateOverlayImage();
    }
    editor.glkFilteredImageView_->inputImageDidChange();
    editor.glkFilteredImageView_->filterParametersDidChange();
    editor.exitModalStateFromViewController(panel, !applyChanges || tool != Tool::Geometry,
                                            kFullScreenDirection);
    editor.modePickerViewController()->updateActiveStates();
    editor.updateButtonStates();
}

// Geometry: Cancel puts back exactly the settings kept at the opening; Apply puts them back and then
// writes the tool's geometry, moving the stickers with it, as one undo step.
void ZOVEditToolSteps::closeGeometry(ZOVEditViewController& editor, const ZOVEditToolRow&,
                                     ZOVEditModalViewController& controller, bool applyChanges) {
    auto panel = panelOf(controller);
    track(ZOVEditFullScreenTools::analyticsLabel(Tool::Geometry, applyChanges));
    panel->deactivateOverlayViewAnimated(applyChanges);
    editor.restoreEditorPipeline(false);
    auto& config = editor.config();
    config->setFilterSettings(editor.savedFilterSettings_);
    if (applyChanges) {
        editor.recordToolUndoStep(Tool::Geometry, editor.savedFilterSettings_);
        if (auto* tool = dynamic_cast<GeometryViewController*>(panel.get())) {
            FilterConfigurationSet next;
            tool->values().writeToDocument(next);
            const base::Size baseSize = editor.currentPhoto_.extent().size;
            config->transformStickerDefinitionsWithGeometry(next.filterConfigurationNamed("Geometry"),
                                                            baseSize.width, baseSize.height);
            config->setFilterConfiguration(next.filterConfigurationNamed("Geometry"));
        }
    }
    editor.modePickerViewController()->setFilterConfiguration(nullptr);
    editor.modePickerViewController()->setFilterConfiguration(config);
    if (auto geometry = config->filterConfigurationNamed("Geometry"); geometry && !geometry->isDefault())
        editor.filterManager()->imageGeometryChanged();
    editor.filterManager()->updateOverlayImage();
    editor.glkFilteredImageView_->inputImageDidChange();
    editor.exitModalStateFromViewController(panel, false, kFullScreenDirection);
    editor.glkFilteredImageView_->setNeedsDisplay();
    editor.modePickerViewController()->updateActiveStates();
    editor.updateButtonStates();
}

void ZOVEditToolSteps::applyGradientMask(ZOVEditViewController& editor, const std::string& undoName,
                                         const std::shared_ptr<ZOVEditModalViewController>& panel) {
    auto manager = editor.filterManager();
    manager->setInputImage(editor.currentPhoto_);
    editor.glkFilteredImageView_->inputImageDidChange();
    manager->setMaskingCachingEnabled(false);
    // The tune changes before the mask and the mask itself are two undo steps; the mask's step holds
    // the base image from before it.
    editor.registerSettingsUndo(editor.filterSettingsBeforeTune_, base::localized("Adjustments"));
    editor.undoManager_.endUndoGrouping();
    editor.undoManager_.beginUndoGrouping();
    ZOVEditUndoHistory::forEditor(editor).addUndoStep(base::localized(undoName), editor.savedFilterSettings_, true);

    auto config = editor.config();
    FilterConfigurationSet setAside;
    for (const char* kept : {"Stickers", "Frame"}) {
        setAside.copyFilterParameterValuesForFilterNamed(kept, *config);
        if (auto filter = config->filterConfigurationNamed(kept)) filter->resetToDefaults();
    }
    const FilterSettings rendered = config->filterSettings();
    if (editor.replaceBaseImageWithImage(editor.outputImageAtScale(1))) {
        editor.imageAdjustments_ = editor.imageAdjustments_.adjustmentsAfterApplyingFilterSettings(rendered);
        config->resetToDefaults();
        manager->imageGeometryChanged();
    } else {
        // Nothing was replaced: the mask stays a live parameter, and the user is told.
        editor.showHUDMessage(base::localized("The adjustments could not be applied."));
    }
    for (const char* kept : {"Stickers", "Frame"}) config->copyFilterParameterValuesForFilterNamed(kept, setAside);
    if (editor.inTuneMode_) {
        editor.filterSettingsBeforeTune_ = config->filterSettings();
        editor.exitTuneModeAndApplySettings(false);
    }
    editor.modePickerViewController()->updateActiveStates();
    editor.updateControlsFromCurrentSettingsAnimated(true);
    manager->updateOverlayImage();
    editor.glkFilteredImageView_->setNeedsDisplay();
    editor.exitModalStateFromViewController(panel, true, kFullScreenDirection);
}

void ZOVEditToolSteps::closeGradientMask(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                                         ZOVEditModalViewController& controller, bool applyChanges) {
    auto panel = panelOf(controller);
    if (applyChanges) {
        // The mask and the adjustments under it are rendered into the base image, 10 ms after the HUD
        // shows; stickers and frame stay parameters.
        std::shared_ptr<ui::ProgressHUD> hud;
        if (auto root = editor.view()) hud = ui::ProgressHUD::showHUDAddedTo(root, true);
        base::Queue::main().after(kDeferredTurn, [weak = editor.weakSelf(), undoName = std::string(row.undoName ? row.undoName : ""), panel, hud] {
            auto self = weak.lock();
            if (self) applyGradientMask(*self, undoName, panel);
            if (hud) hud->hide(true);
        });
        return;
    }
    editor.exitModalStateFromViewController(panel, true, kFullScreenDirection);
    auto weak = editor.weakSelf();
    editor.glkFilteredImageView_->performFadeAnimationWithDuration(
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
    auto picker = editor.modePickerViewController();
    picker->setCurrentMode(editor.previousPickerMode_);
    editor.currentModeDidChangeFromMode(ModePickerModes::None, editor.previousPickerMode_);
}
