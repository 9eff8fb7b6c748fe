// ZOVCapturePOIViews: the point-of-interest markers over the camera preview (centre, unified with its
// plus badge, focus and exposure with their captions), made hidden (alpha 0) and without touches. The
// screen shows them and places them where ZOVCapturePOIController's marker geometry says.
#pragma once

#include <memory>

#include "camera/core/ZOVCapturePOIController.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class ZOVCapturePOIViews {
public:
    // Adds the five markers to `videoPreviewView`.
    explicit ZOVCapturePOIViews(const std::shared_ptr<ui::View>& videoPreviewView);

    const std::shared_ptr<ui::ImageView>& poiCenterView() const { return center_; }
    const std::shared_ptr<ui::ImageView>& poiUnifiedView() const { return unified_; }
    const std::shared_ptr<ui::ImageView>& poiUnifiedPlusView() const { return unifiedPlus_; }
    const std::shared_ptr<ui::ImageView>& poiFocusView() const { return focus_; }
    const std::shared_ptr<ui::ImageView>& poiExposureView() const { return exposure_; }
    const std::shared_ptr<ui::Label>& focusCaption() const { return focusCaption_; }
    const std::shared_ptr<ui::Label>& exposureCaption() const { return exposureCaption_; }

    // The markers' sizes into the controller's geometry, and the geometry's centres onto the markers.
    void applyMarkerSizes(ZOVCapturePOIMarkers& markers) const;
    void placeMarkers(const ZOVCapturePOIMarkers& markers);
    // The cyan glow of the centre, unified, plus and focus markers, on while the camera focuses. It
    // fades to the new strength over kGlowDuration from the strength it shows.
    static constexpr double kGlowDuration = 0.3;
    void setFocusingGlow(bool on);
    // The glow the markers show or fade to.
    bool focusingGlowOn() const { return glowTo_ > 0; }

private:
    std::shared_ptr<ui::Label> addCaption(const std::shared_ptr<ui::ImageView>& marker,
                                          const std::string& text);

    void showGlow(double opacity);

    std::shared_ptr<ui::ImageView> center_, unified_, unifiedPlus_, focus_, exposure_;
    double glowFrom_ = 0, glowTo_ = 0, glowStart_ = 0;
    std::unique_ptr<ui::DisplayLink> glowLink_;
    std::shared_ptr<ui::Label> focusCaption_, exposureCaption_;
};
