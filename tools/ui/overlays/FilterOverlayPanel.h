// FilterOverlayPanel: what the focus and vignette tools share: a full-screen panel on one filter of the
// document that takes the filtered image view's filter manager, serves its on-image overlay with that
// filter's parameters (switching the view's reduced-resolution rendering around gestures), carries the user's
// hidden state from one overlay to the next, and puts the overlay back after a size change.
#pragma once

#include <memory>
#include <string>

#include "editmodel/core/FilterConfiguration.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/overlays/PanelOverlayHost.h"

class FilterOverlayPanel : public ZOVEditModalViewController, public FIOverlayViewDataProviderProtocol {
public:
    explicit FilterOverlayPanel(std::string filterName);

    // The filtered image view's filter manager, taken on first use and kept.
    std::shared_ptr<ZOVFilterManager> filterManager() override;
    FilterConfigurationPtr filterConfiguration();
    const std::shared_ptr<FIOverlayView>& overlayView() const { return overlayHost_.overlay(); }
    bool userHidOverlay() const { return userHidOverlay_; }

    void deactivateOverlayViewAnimated(bool animated) override;
    void willMoveToParentViewController(ui::ViewController* parent) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize(base::Size size) override;

    // FIOverlayViewDataProviderProtocol: parameters of the panel's filter (the filter argument is not
    // consulted); a stored value re-renders the image.
    base::Rect imageDisplayRectForOverlayView(const FIOverlayView& overlay) override;
    ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) override;
    void setValue(const ParameterValue& value, const std::string& parameter, const std::string& filter) override;
    bool implementsModalParameterChange() const override { return true; }
    void beginModalParameterChange() override;
    void endModalParameterChange() override;

protected:
    // Records the hidden state of the overlay on screen; keeps it when it is already a T; otherwise fades it
    // out and installs a new T (none when `wanted` is false) with the recorded hidden state.
    template <typename T>
    void activateOverlayOfClass(bool wanted, bool animated) {
        if (auto overlay = overlayHost_.overlay()) userHidOverlay_ = overlay->overlayIsHidden();
        if (wanted && overlayHost_.holds<T>()) return;
        overlayHost_.remove(animated ? PanelOverlayHost::kFadeOutDuration : 0);
        if (!wanted) return;
        overlayHost_.install<T>(*this)->setOverlayIsHidden(userHidOverlay_);
    }
    void setParameter(const std::string& parameter, ParameterValue value);
    // Told after the overlay stored a value (the panel's slider follows its parameter).
    virtual void overlayDidSetValue(const std::string& /*parameter*/, const ParameterValue& /*value*/) {}

    PanelOverlayHost overlayHost_;

private:
    std::string filterName_;
    std::shared_ptr<ZOVFilterManager> ownFilterManager_;
    bool userHidOverlay_ = false;
};
