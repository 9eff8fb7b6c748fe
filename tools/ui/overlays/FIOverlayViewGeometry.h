// FIOverlayViewGeometry: the crop editor over the image: it darkens everything outside the crop rectangle,
// shows the crop guides over it, and lets one finger drag a corner or the whole rectangle, keeping a chosen
// width:height ratio at the area the user last gave it. Every change made by a touch goes to the provider
// as "CropRectangle" of "Geometry".
#pragma once

#include <array>
#include <memory>

#include "tools/core/overlays/CropGeometry.h"
#include "tools/ui/overlays/FICropGuideView.h"
#include "tools/ui/overlays/FIOverlayView.h"

class FIOverlayViewGeometry : public FIOverlayView {
public:
    static constexpr double kTapTolerance = 5;
    static constexpr double kPreviewDuration = 0.3;

    explicit FIOverlayViewGeometry(const base::Rect& frame);

    // Normalised to the displayed image, origin top left. Setting it does not report to the provider.
    const base::Rect& cropRect() const { return cropRect_; }
    void setCropRect(const base::Rect& rect);
    // (0, 0) free; (16, 10) and (10, 16) the golden ratio. A new ratio re-fits the rectangle about the
    // target centre and reports it.
    base::Size cropRatio() const { return cropRatio_; }
    void setCropRatio(base::Size ratio);
    bool usingGoldenCropRatioLandscape() const { return cropgeometry::isGoldenLandscape(cropRatio_); }
    bool usingGoldenCropRatioPortrait() const { return cropgeometry::isGoldenPortrait(cropRatio_); }

    std::int32_t guideType() const { return guideType_; }
    void setGuideType(std::int32_t type);
    double handleRadius() const { return handleRadius_; }
    void setHandleRadius(double radius);
    bool cropPreview() const { return cropPreview_; }
    void setCropPreview(bool preview) { setCropPreview(preview, false); }
    void setCropPreview(bool preview, bool animated);
    std::int64_t activeHandle() const { return cropGuideView_->activeHandle(); }
    void setActiveHandle(std::int64_t handle) { cropGuideView_->setActiveHandle(handle); }
    void rotateGuideOrientationAnimated(bool animated) { cropGuideView_->rotateGuideOrientationAnimated(animated); }
    // 0 and 3 swap, 1 and 2 swap.
    void mirrorGuideOrientation();

    base::Rect cropRectInView() const;
    bool adjustingCropRect() const;
    const cropgeometry::CropTarget& target() const { return target_; }
    std::array<base::Point, 5> getCropHandlePoints() const;
    std::int64_t cropHandleHitTestPoint(base::Point point) const;
    const std::shared_ptr<FICropGuideView>& cropGuideView() const { return cropGuideView_; }
    // The dimmed area: the display rectangle grown by 1 point with the crop rectangle as a hole.
    ui::BezierPath darkenPath() const;
    double darkenAlpha() const;

    void imageBoundsDidChange() override { updateCropLayers(); }
    void didChangeFilter(const std::string& filter, const std::string& parameter,
                         const ParameterValue& value) override;
    void didSelectFilter(const std::string& filter, const std::string& parameter) override;

    void layoutSubviews() override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

protected:
    void didInitialize() override;

private:
    class DarkenView;
    void checkActivatedOrChangedFilter(const std::string& filter, const std::string& parameter);
    void updateCropLayers();
    void reportCropRect();
    base::Size originalImageSize() const;

    base::Rect cropRect_{0, 0, 1, 1};
    base::Size cropRatio_{0, 0};
    std::int32_t guideType_ = 1;
    double handleRadius_ = 24;
    bool cropPreview_ = false;
    cropgeometry::CropTarget target_;
    base::Size targetImageSize_;  // the picture's size when the target was last set from a rectangle
    base::Point touchDownLocation_;
    base::Rect referenceCropRectInView_;
    bool touchesMoved_ = false;
    std::shared_ptr<FICropGuideView> cropGuideView_;
    std::shared_ptr<DarkenView> darkenView_;
};
