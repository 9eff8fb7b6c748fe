/*
 * Stands between an overlay and the parameters of one filter. The overlay reads values and the
 * image's rectangle through the panel; a value it sets goes into the filter's configuration, then
 * to the image view, then to overlayDidSetValue. The overlay is taken down when the panel leaves
 * its parent, disappears or changes size.
 */
#include "tools/ui/overlays/FilterOverlayPanel.h"

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"

FilterOverlayPanel::FilterOverlayPanel(std::string filterName) : filterName_(std::move(filterName)) {}

// The manager is looked up on first need and then kept. While there is no image view nothing is
// stored, so a later call tries again.
std::shared_ptr<ZOVFilterManager> FilterOverlayPanel::filterManager() {
    if (!ownFilterManager_)
        if (auto imageView = filteredImageView()) ownFilterManager_ = imageView->filterManager();
    return ownFilterManager_;
}

FilterConfigurationPtr FilterOverlayPanel::filterConfiguration() {
    auto manager = filterManager();
    return manager ? manager->config().filterConfigurationNamed(filterName_) : nullptr;
}

// Does nothing if the filter or the parameter is missing, and does not tell the image view;
// setValue adds that step.
void FilterOverlayPanel::setParameter(const std::string& parameter, ParameterValue value) {
    if (auto filter = filterConfiguration())
        if (auto found = filter->parameterConfigurationNamed(parameter)) found->setValue(std::move(value));
}

void FilterOverlayPanel::deactivateOverlayViewAnimated(bool animated) {
    overlayHost_.remove(animated ? PanelOverlayHost::kFadeOutDuration : 0);
}

void FilterOverlayPanel::willMoveToParentViewController(ui::ViewController* parent) {
    // A null parent means the panel is being removed, so the overlay goes at once, without a fade.
    if (!parent) deactivateOverlayViewAnimated(false);
    ZOVEditModalViewController::willMoveToParentViewController(parent);
}

void FilterOverlayPanel::viewDidDisappear(bool animated) {
    overlayHost_.remove(0);
    ZOVEditModalViewController::viewDidDisappear(animated);
}

void FilterOverlayPanel::viewWillTransitionToSize(base::Size size) {
    ZOVEditModalViewController::viewWillTransitionToSize(size);
    deactivateOverlayViewAnimated(false);
    // The overlay comes back shortly after the size change has been passed on. The weak pointer
    // keeps the delayed call from prolonging the panel's life or touching a released one.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    base::Queue::main().after(0.01, [weak] {
        if (auto panel = std::static_pointer_cast<FilterOverlayPanel>(weak.lock()))
            panel->activateOverlayViewAnimated(true);
    });
}

base::Rect FilterOverlayPanel::imageDisplayRectForOverlayView(const FIOverlayView&) {
    auto imageView = filteredImageView();
    return imageView ? imageView->imageDisplayRect() : base::Rect{};
}

ParameterValue FilterOverlayPanel::valueOfParameter(const std::string& parameter, const std::string&) {
    auto filter = filterConfiguration();
    auto found = filter ? filter->parameterConfigurationNamed(parameter) : nullptr;
    return found ? found->value() : ParameterValue();
}

void FilterOverlayPanel::setValue(const ParameterValue& value, const std::string& parameter, const std::string&) {
    setParameter(parameter, value);
    // The configuration is written first, so the image view finds the new value when it is
    // notified.
    if (auto imageView = filteredImageView()) imageView->filterParametersDidChange();
    overlayDidSetValue(parameter, value);
}

// Must be paired with endModalParameterChange, or the image view stays in its modal state.
void FilterOverlayPanel::beginModalParameterChange() {
    if (auto imageView = filteredImageView()) imageView->setInModalParameterChange(true);
}

void FilterOverlayPanel::endModalParameterChange() {
    if (auto imageView = filteredImageView()) imageView->setInModalParameterChange(false);
}
