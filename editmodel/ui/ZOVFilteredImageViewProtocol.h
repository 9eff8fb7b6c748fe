// ZOVFilteredImageViewProtocol: the on-screen view of a filter manager's output as the editor and its tools
// see it: parameter changes, cross-fades, zoom and pan, and the mapping of view points onto the image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/Geometry.h"

class ZOVFilterManager;
namespace ui {
class GestureRecognizer;
}

class ZOVFilteredImageViewProtocol {
public:
    virtual ~ZOVFilteredImageViewProtocol() = default;

    // ZOVGLKFilteredImageView stores the target zoom and pan as soon as the animation starts, so
    // the getters don't report intermediate values.
    virtual void animateToZoomScale(double zoomScale, base::Point panOffset) = 0;
    // The change block runs before this returns, after the old picture is snapshotted; with no
    // window there is no fade and completion follows immediately.
    virtual void performFadeAnimationWithDuration(double duration, const std::function<void()>& changeBlock,
                                                  std::function<void()> completionBlock) = 0;
    virtual void stopFadeAnimation() = 0;
    // Calls made during a background render coalesce into one later refilter.
    virtual void filterParametersDidChange() = 0;
    virtual void inputImageDidChange() = 0;
    // Y is flipped and nothing is clamped: with a 100-pixel-high image, the displayed top edge
    // gives 99.
    virtual base::Point convertPointFromViewToFilteredImage(base::Point point) const = 0;
    virtual const std::shared_ptr<ZOVFilterManager>& filterManager() const = 0;
    virtual void setFilterManager(std::shared_ptr<ZOVFilterManager> filterManager) = 0;
    virtual double zoomScale() const = 0;
    virtual void setZoomScale(double zoomScale) = 0;
    // Drawable pixels per image pixel, or 1 without an image: 4000x3000 in 1000x1000 gives 0.25.
    virtual double fitToViewScale() const = 0;
    virtual bool inModalParameterChange() const = 0;
    virtual void setInModalParameterChange(bool inChange) = 0;
    virtual bool enableSubsampling() const = 0;
    virtual void setEnableSubsampling(bool enable) = 0;
    virtual bool enableAsynchronousRendering() const = 0;
    virtual void setEnableAsynchronousRendering(bool enable) = 0;
    virtual bool enablePanAndZoom() const = 0;
    virtual void setEnablePanAndZoom(bool enable) = 0;
    virtual bool zoomPanInProgress() const = 0;
    // In view points from the centred position.
    virtual base::Point panOffset() const = 0;
    virtual void setPanOffset(base::Point panOffset) = 0;
    virtual base::Rect imageDisplayRect() const = 0;
    virtual std::int64_t drawableWidth() const = 0;
    virtual std::int64_t drawableHeight() const = 0;
    virtual std::shared_ptr<ui::GestureRecognizer> doubletapRecognizer() const = 0;
};
