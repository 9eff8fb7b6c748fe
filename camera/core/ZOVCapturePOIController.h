// ZOVCapturePOIController: where the camera meters and focuses. It keeps the point-of-interest mode
// (centre, one unified point, or separate exposure and focus points), the marker positions and the
// drags in progress, turns taps and touches on the preview into marker moves, and sends the points to
// the capture back end as device points of interest (ZOVCaptureCoordinates). The camera screen owns
// one, forwards its gestures and touches, and places its marker views where `markers()` says.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/core/ZOVCaptureCoordinates.h"
#include "platform/base/Geometry.h"

class AVCamCaptureManager;

enum ZOVCapturePOIMode : std::uint64_t {
    ZOVCapturePOIModeCenter = 0,
    ZOVCapturePOIModeUnified = 1,
    ZOVCapturePOIModeDual = 2,
};

// What the controller reads of the screen and asks of it.
class ZOVCapturePOIHost {
public:
    virtual ~ZOVCapturePOIHost() = default;
    // Screen geometry: the preview rectangle and the bars' inner edges.
    virtual base::Rect videoPreviewRect() const = 0;
    virtual double topPanelMaxY() const { return -1e9; }
    virtual double bottomPanelMinY() const { return 1e9; }
    // Interface: phone (conversions always portrait) and the status bar's orientation elsewhere.
    virtual bool isPhone() const { return true; }
    virtual int statusBarOrientation() const { return 1; }
    // The screen's focus mode (1 manual) and exposure lock.
    virtual bool manualFocus() const { return false; }
    virtual bool exposureLocked() const { return false; }
    // Gesture recognisers a drag switches off.
    virtual bool pinchEnabled() const { return true; }
    virtual void setPinchEnabled(bool) {}
    virtual void setPanEnabled(bool) {}
    // The three-finger pre-exposure warning of the live develop filter.
    virtual bool exposureWarningGestureEnabled() const { return false; }
    virtual bool preExposureWarning() const { return false; }
    virtual void setPreExposureWarning(bool) {}
    // Three fingers down: the pinch and the one-finger tap in progress are cancelled.
    virtual void cancelPinchAndOneFingerTap() {}
    // Display and analytics hooks.
    virtual void updateFocusExposurePOIOverlays() {}
    virtual void poiAnalyticsEvent(const std::string& /*label*/) {}
    // The split moves the two markers to their places over 0.5 s.
    virtual void animatePOISplit(base::Point /*exposure*/, base::Point /*focus*/) {}
};

// The marker geometry the screen draws: centres in screen points and the sizes of the marker images.
struct ZOVCapturePOIMarkers {
    base::Point unified, unifiedPlus, exposure, focus;
    base::Size unifiedSize{80, 80}, unifiedPlusSize{24, 24}, exposureSize{70, 70}, focusSize{70, 70};
    double unifiedPlusAlpha = 1;

    base::Rect unifiedFrame() const;
    base::Rect unifiedPlusFrame() const;
    base::Rect exposureFrame() const;
    base::Rect focusFrame() const;
};

class ZOVCapturePOIController {
public:
    static constexpr double kMergeDistance = 44;
    static constexpr double kSplitOffset = 50;
    static constexpr double kPlusInset = 7;

    // Neither is owned; both outlive the controller (the screen owns all three).
    ZOVCapturePOIController(std::shared_ptr<AVCamCaptureManager> manager, ZOVCapturePOIHost& host);

    std::uint64_t poiMode() const { return poiMode_; }
    void setPoiMode(std::uint64_t mode) { poiMode_ = mode; }
    bool draggingUnifiedPOI() const { return draggingUnified_; }
    bool draggingExposurePOI() const { return draggingExposure_; }
    bool draggingFocusPOI() const { return draggingFocus_; }
    bool beepWhenFocusComplete() const { return beepWhenFocusComplete_; }
    void setBeepWhenFocusComplete(bool beep) { beepWhenFocusComplete_ = beep; }
    ZOVCapturePOIMarkers& markers() { return markers_; }
    const ZOVCapturePOIMarkers& markers() const { return markers_; }

    // Conversions with the screen's current orientation and camera.
    base::AffineTransform deviceToInterfaceTransform() const;
    base::Point pointForCaptureDevicePointOfInterest(base::Point devicePoint) const;
    std::optional<base::Point> captureDevicePointOfInterestForPoint(base::Point screenPoint) const;
    base::Point poiFromTouch(base::Point location) const;

    // Focus and/or meter at a screen point: nothing when the device supports neither point asked for
    // or the point falls outside the device's space.
    void autoFocusAutoExposureAtPoint(bool focus, bool expose, base::Point screenPoint);
    void setCenterPOIMode();
    void enterPOIModeDual(base::Point exposure, base::Point focus);

    // Gestures (their ended state) and touches, all in screen points.
    void oneFingerTap(base::Point location);
    void twoFingerTap(base::Point first, base::Point second);
    void doubleTap() { setCenterPOIMode(); }
    void unifiedPOIPlusTap();
    // `began`/`moved`/`ended` are the touches of that phase; `touchesInEvent` all touches of the event.
    void touchesBegan(const std::vector<base::Point>& began, std::size_t touchesInEvent);
    void touchesMoved(const std::vector<base::Point>& moved, std::size_t touchesInEvent);
    void touchesEnded(const std::vector<base::Point>& ended);
    void touchesCancelled();

private:
    void placeUnifiedMarker(base::Point p);
    bool focusSupported() const;

    std::shared_ptr<AVCamCaptureManager> manager_;
    ZOVCapturePOIHost& host_;
    ZOVCapturePOIMarkers markers_;
    std::uint64_t poiMode_ = ZOVCapturePOIModeCenter;
    bool draggingUnified_ = false, draggingExposure_ = false, draggingFocus_ = false;
    bool beepWhenFocusComplete_ = false;
};
