// ZOVEditViewController: hosting of the tool panels (bottom bar and full screen), their Cancel and Apply,
// and the full-screen tools' set-up. The panels themselves arrive with the tool panel base; until then
// the entries open nothing and the editor stays in its mode.
#include "editor/ui/ZOVEditViewController.h"

#include "editmodel/ui/ZOVGLKFilteredImageView.h"

void ZOVEditViewController::effectsAction() {
    enterEffectsMode();
}
void ZOVEditViewController::focusAction() {
    enterFocusMode();
}
void ZOVEditViewController::vignetteAction() {
    enterVignetteMode();
}
void ZOVEditViewController::geometryAction() {
    didPickMode(modePickerViewController()->infoForMode(ModePickerModes::Geometry));
}

void ZOVEditViewController::enterBrilvaneModeWithAnimationDirection(std::int64_t) {}
void ZOVEditViewController::enterToneEQModeWithAnimationDirection(std::int64_t) {}
void ZOVEditViewController::enterWhiteBalanceModeWithAnimationDirection(std::int64_t) {}
void ZOVEditViewController::enterColorEQModeWithAnimationDirection(std::int64_t) {}
void ZOVEditViewController::enterSplitToningModeWithAnimationDirection(std::int64_t) {}
void ZOVEditViewController::enterSkinTuneModeWithAnimationDirection(std::int64_t) {}
void ZOVEditViewController::enterPresenceModeWithAnimationDirection(std::int64_t) {}
void ZOVEditViewController::enterDenoiseModeWithAnimationDirection(std::int64_t) {}

void ZOVEditViewController::enterFocusMode() {}
void ZOVEditViewController::enterVignetteMode() {}
void ZOVEditViewController::enterGeometryMode() {}
void ZOVEditViewController::enterEffectsMode() {}
void ZOVEditViewController::enterFrameMode() {}
void ZOVEditViewController::enterStickersMode() {}
void ZOVEditViewController::enterTextMode() {}
void ZOVEditViewController::enterGradientMode() {}

void ZOVEditViewController::enterModalStateWithViewController(
    const std::shared_ptr<ZOVEditModalViewController>&, std::int64_t) {}
void ZOVEditViewController::exitModalStateFromViewController(
    const std::shared_ptr<ZOVEditModalViewController>&, bool, std::int64_t) {}

void ZOVEditViewController::geometryViewControllerShouldClose(ZOVEditModalViewController&, bool) {}
void ZOVEditViewController::focusViewControllerShouldClose(ZOVEditModalViewController&, bool) {}
void ZOVEditViewController::vignetteViewControllerShouldClose(ZOVEditModalViewController&, bool) {}
void ZOVEditViewController::frameViewControllerShouldClose(ZOVEditModalViewController&, bool) {}
void ZOVEditViewController::stickersViewControllerShouldClose(ZOVEditModalViewController&, bool) {}
void ZOVEditViewController::gradientViewControllerShouldClose(ZOVEditModalViewController&, bool) {}
void ZOVEditViewController::effectsViewControllerShouldClose(ZOVEditModalViewController&, bool) {}

void ZOVEditViewController::modeViewControllerInsertFilteredImageOverlayView(
    ZOVEditModalViewController&, const std::shared_ptr<ui::View>& overlay) {
    if (overlay && scrollView_) view()->insertSubviewAbove(overlay, scrollView_);
}

void ZOVEditViewController::shouldDismissModeViewController(ZOVEditModalViewController&, bool) {}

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
    return currentModeViewController_ ? 1 : 0;
}

std::shared_ptr<ui::View> ZOVEditViewController::currentModeViewControllerView() const {
    return nullptr;
}

double ZOVEditViewController::currentModeViewImageInset() const {
    return 0;
}

void ZOVEditViewController::notifyCurrentModeViewControllerOfConfigurationChange() {}

std::vector<ui::KeyCommand> ZOVEditViewController::currentModeViewControllerKeyCommands() const {
    return {};
}
