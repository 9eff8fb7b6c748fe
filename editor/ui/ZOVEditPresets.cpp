#include "editor/ui/ZOVEditPresets.h"

#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/ui/FrostedSideMenuController.h"

namespace ZOVEditPresets {

bool canCreatePreset(ZOVEditViewController& editor) {
    return editor.imageAdjustments().count() > 0 || !editor.config()->allPararametersAreDefaults();
}

ZOVImageAdjustments currentImageAdjustments(ZOVEditViewController& editor) {
    if (editor.config()->allPararametersAreDefaults()) return editor.imageAdjustments();
    return editor.imageAdjustments().adjustmentsAfterApplyingFilterSettings(
        editor.config()->activeFilterSettings());
}

bool applyPreset(ZOVEditViewController& editor, const std::string& title, const ZOVImageAdjustments& adjustments) {
    if (auto problem = EditSettingsCheck::problemWithAdjustments(adjustments)) {
        base::logf("ZOVEditPresets: the preset is not applied (%s)", problem->c_str());
        return false;
    }
    std::string name = base::localized("Apply preset \"%@\"");
    if (const auto at = name.find("%@"); at != std::string::npos) name.replace(at, 2, title);
    ZOVEditUndoHistory::forEditor(editor).addUndoStep(name, editor.config()->filterSettings(), false);
    auto change = [weak = editor.weak_from_this(), steps = adjustments.adjustmentsArray()] {
        auto owner = weak.lock();
        if (!owner) return;
        auto& self = static_cast<ZOVEditViewController&>(*owner);
        for (const auto& step : steps) self.config()->applySettings(step);
        if (auto view = self.glkFilteredImageView()) view->filterParametersDidChange();
    };
    if (auto view = editor.glkFilteredImageView()) {
        view->performFadeAnimationWithDuration(ZOVEditViewController::kAnimationDuration, change, nullptr);
    } else {
        change();
    }
    editor.modePickerViewController()->updateActiveStates();
    editor.updateActivityButtonState();
    editor.updateButtonStates();
    editor.updateControlsFromCurrentSettingsAnimated(true);
    for (auto parent = editor.parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto* menu = dynamic_cast<ui::FrostedSideMenuController*>(parent.get())) {
            menu->hideMenuViewController();
            break;
        }
    }
    return true;
}

}  // namespace ZOVEditPresets
