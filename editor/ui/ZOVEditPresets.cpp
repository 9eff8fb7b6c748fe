/*
 * Connects the presets list to the editor through free functions that keep no state of their own.
 * Applying checks the loading state, then the settings, and only then touches the editor, so a
 * refused preset leaves neither an undo step nor a changed photo.
 */
#include "editor/ui/ZOVEditPresets.h"

#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"

namespace ZOVEditPresets {

bool canCreatePreset(ZOVEditViewController& editor) {
    return editor.imageAdjustments().count() > 0 || !editor.config()->allPararametersAreDefaults();
}

ZOVImageAdjustments currentImageAdjustments(ZOVEditViewController& editor) {
    // Default settings are not worth a step, so the recorded list goes back as it is.
    if (editor.config()->allPararametersAreDefaults()) return editor.imageAdjustments();
    return editor.imageAdjustments().adjustmentsAfterApplyingFilterSettings(
        editor.config()->activeFilterSettings());
}

bool applyPreset(ZOVEditViewController& editor, const std::string& title, const ZOVImageAdjustments& adjustments) {
    // Rendering into the base image needs the working image, not the preview.
    if (editor.loadingState() != ZOVEditViewController::kWorkingImageLoaded) return false;
    if (auto problem = EditSettingsCheck::problemWithAdjustments(adjustments)) {
        base::logf("ZOVEditPresets: the preset is not applied (%s)", problem->c_str());
        return false;
    }
    const std::string name = base::localizedFormat("Apply preset \"%@\"", "%@", title);
    // Must come before the adjustments are applied: it takes the filter settings as they are now,
    // for the undo step to keep.
    ZOVEditUndoHistory::forEditor(editor).addUndoStep(
        name, editor.config()->filterSettings(),
        ZOVEditViewController::applyingImageAdjustmentsWillChangeBaseImage(adjustments));
    editor.applyImageAdjustments(adjustments, false);
    editor.hideEditPanel();
    return true;
}

}  // namespace ZOVEditPresets
