/*
 * Lets the user place focus and exposure points on the preview, either as one unified marker or as
 * two separate ones. Taps choose the mode, and touches then drag markers: touchesBegan() sets drag
 * flags, touchesMoved() follows them, and touchesEnded() clears them and may merge two close
 * markers into one. Screen points are converted to device points before they reach the capture
 * manager, mostly through autoFocusAutoExposureAtPoint(). The host supplies the layout and
 * switches the pinch and pan gestures, which are held off while a marker is dragged.
 */
#include "camera/core/ZOVCapturePOIController.h"

#include "camera/core/AVCamCaptureManager.h"
#include "common/GeometryHelpers.h"

namespace {

// Markers are stored by their centre, so half the size is taken off each way: a 60 by 60 marker
// centred at (100, 200) starts at (70, 170).
base::Rect poiMarkerFrame(base::Point center, base::Size size) {
    return base::Rect(center.x - size.width / 2, center.y - size.height / 2, size.width, size.height);
}

}  // namespace

base::Rect ZOVCapturePOIMarkers::unifiedFrame() const {
    return poiMarkerFrame(unified, unifiedSize);
}
base::Rect ZOVCapturePOIMarkers::unifiedPlusFrame() const {
    return poiMarkerFrame(unifiedPlus, unifiedPlusSize);
}
base::Rect ZOVCapturePOIMarkers::exposureFrame() const {
    return poiMarkerFrame(exposure, exposureSize);
}
base::Rect ZOVCapturePOIMarkers::focusFrame() const {
    return poiMarkerFrame(focus, focusSize);
}

ZOVCapturePOIController::ZOVCapturePOIController(std::shared_ptr<AVCamCaptureManager> manager,
                                                 ZOVCapturePOIHost& host)
    : manager_(std::move(manager)), host_(host) {}

// Built anew on each call, so a change of camera or interface orientation takes effect with the
// next conversion. Without a manager the camera counts as not front-facing.
base::AffineTransform ZOVCapturePOIController::deviceToInterfaceTransform() const {
    const bool front = manager_ && manager_->cameraDevicePosition() == capture::Position::Front;
    return ZOVCaptureCoordinates::deviceToInterfaceTransform(
        ZOVCaptureCoordinates::interfaceOrientation(host_.isPhone(), host_.statusBarOrientation()), front);
}

base::Point ZOVCapturePOIController::pointForCaptureDevicePointOfInterest(base::Point devicePoint) const {
    return ZOVCaptureCoordinates::pointForCaptureDevicePointOfInterest(
        devicePoint, deviceToInterfaceTransform(), host_.videoPreviewRect());
}

// Uses the inverse of the transform that maps device points to the screen. The result can be
// empty, so callers test it before use.
std::optional<base::Point> ZOVCapturePOIController::captureDevicePointOfInterestForPoint(
    base::Point screenPoint) const {
    return ZOVCaptureCoordinates::captureDevicePointOfInterestForPoint(
        screenPoint, deviceToInterfaceTransform().inverted(), host_.videoPreviewRect());
}

// Drag handling works with this clamped point rather than the raw touch, in hit tests as well as
// in placement.
base::Point ZOVCapturePOIController::poiFromTouch(base::Point location) const {
    return ZOVCaptureCoordinates::clampedPOILocation(location, host_.videoPreviewRect(), host_.topPanelMaxY(),
                                                     host_.bottomPanelMinY());
}

bool ZOVCapturePOIController::focusSupported() const {
    return manager_ && manager_->focusSupported();
}

// Points the requested functions at a screen position. It returns without touching the camera or
// the overlays when there is no device, when none of the requested functions supports a point of
// interest, or when the position has no device point.
void ZOVCapturePOIController::autoFocusAutoExposureAtPoint(bool focus, bool expose, base::Point screenPoint) {
    auto device = manager_ ? manager_->currentDevice() : nullptr;
    if (!device) return;
    if (!((focus && device->isFocusPointOfInterestSupported()) ||
          (expose && device->isExposurePointOfInterestSupported())))
        return;
    const auto point = captureDevicePointOfInterestForPoint(screenPoint);
    // Device points run from 0 to 1 on both axes with the edges included, so (1, 0.5) is accepted
    // and (1.01, 0.5) is dropped.
    if (!point || point->x < 0 || point->x > 1 || point->y < 0 || point->y > 1) return;
    const capture::PointOfInterest devicePoint{point->x, point->y};
    if (expose) manager_->setExposureModeAtPoint(capture::ExposureMode::ContinuousAutoExposure, devicePoint);
    if (focus) manager_->autoFocusAtPoint(devicePoint);
    host_.updateFocusExposurePOIOverlays();
}

// Moves the marker and its plus badge together. The centre has to be stored first because
// unifiedFrame() reads it; a frame with maxX 130 and minY 170 then puts the badge centre at 130 -
// kPlusInset and 170 + kPlusInset.
void ZOVCapturePOIController::placeUnifiedMarker(base::Point p) {
    markers_.unified = p;
    const base::Rect frame = markers_.unifiedFrame();
    markers_.unifiedPlus = {frame.maxX() - kPlusInset, frame.minY() + kPlusInset};
}

void ZOVCapturePOIController::setCenterPOIMode() {
    host_.poiAnalyticsEvent("POI Mode Center");
    poiMode_ = ZOVCapturePOIModeCenter;
    draggingExposure_ = draggingFocus_ = draggingUnified_ = false;
    host_.setPanEnabled(true);
    const base::Rect preview = host_.videoPreviewRect();
    // A function the manager reports as locked is left alone, so returning to the centre does not
    // undo a manual focus or a locked exposure.
    const bool focus = manager_ && manager_->focusMode() != capture::FocusMode::Locked;
    const bool expose = manager_ && manager_->exposureMode() != capture::ExposureMode::Locked;
    autoFocusAutoExposureAtPoint(focus, expose, preview.center());
}

// Leaves both drag flags set, so the touches that opened the mode can go on to move the markers.
// Callers reacting to a finished tap must clear the flags themselves. The points are taken by
// value, so a caller may pass stored marker positions that change during the call.
void ZOVCapturePOIController::enterPOIModeDual(base::Point exposure, base::Point focus) {
    host_.poiAnalyticsEvent("POI Mode Dual");
    poiMode_ = ZOVCapturePOIModeDual;
    if (draggingUnified_) {
        draggingUnified_ = false;
        draggingExposure_ = true;
        markers_.exposure = markers_.unified;
        placeUnifiedMarker(markers_.unified);
        autoFocusAutoExposureAtPoint(false, true, markers_.exposure);
    }
    draggingExposure_ = true;
    markers_.exposure = exposure;
    autoFocusAutoExposureAtPoint(false, true, exposure);
    draggingFocus_ = true;
    markers_.focus = focus;
    autoFocusAutoExposureAtPoint(true, false, focus);
    host_.updateFocusExposurePOIOverlays();
}

void ZOVCapturePOIController::oneFingerTap(base::Point location) {
    if (poiMode_ == ZOVCapturePOIModeDual) return;
    host_.poiAnalyticsEvent("POI Mode Unified");
    // The mode changes before the checks below, so a tap outside the preview still selects unified
    // mode but leaves the marker where it was.
    poiMode_ = ZOVCapturePOIModeUnified;
    const bool focus = !host_.manualFocus();
    const bool expose = !host_.exposureLocked();
    if (!focus && !expose) return;
    if (!host_.videoPreviewRect().contains(location)) return;
    beepWhenFocusComplete_ = focus;
    placeUnifiedMarker(location);
    autoFocusAutoExposureAtPoint(focus, expose, location);
}

void ZOVCapturePOIController::twoFingerTap(base::Point first, base::Point second) {
    if (!focusSupported()) return;
    enterPOIModeDual(first, second);
    // The tap is over. With the flags still set, the next one-finger move would drag both markers
    // at once.
    draggingExposure_ = draggingFocus_ = false;
}

// Splits the unified marker in two. Dual mode starts at the marker and its badge, then both points
// go to opposite sides of the preview centre: for a centre of (200, 300), exposure lands at (200 +
// kSplitOffset, 300 - kSplitOffset) and focus at (200 - kSplitOffset, 300 + kSplitOffset).
void ZOVCapturePOIController::unifiedPOIPlusTap() {
    if (!focusSupported()) return;
    enterPOIModeDual(markers_.unified, markers_.unifiedPlus);
    draggingExposure_ = draggingFocus_ = false;
    const base::Point middle = host_.videoPreviewRect().center();
    const base::Point exposure{middle.x + kSplitOffset, middle.y - kSplitOffset};
    const base::Point focus{middle.x - kSplitOffset, middle.y + kSplitOffset};
    markers_.exposure = exposure;
    markers_.focus = focus;
    host_.animatePOISplit(exposure, focus);
    // The manager is called directly, without the overlay refresh of
    // autoFocusAutoExposureAtPoint(), as the host has just been told to animate the markers.
    // focusSupported() has already established that manager_ is set.
    if (auto point = captureDevicePointOfInterestForPoint(exposure))
        manager_->setExposureModeAtPoint(capture::ExposureMode::ContinuousAutoExposure, {point->x, point->y});
    if (auto point = captureDevicePointOfInterestForPoint(focus))
        manager_->autoFocusAtPoint({point->x, point->y});
}

void ZOVCapturePOIController::touchesBegan(const std::vector<base::Point>& began,
                                           std::size_t touchesInEvent) {
    if (host_.exposureWarningGestureEnabled()) {
        // Exactly three touches raise the warning, and any other count clears it. touchesEnded()
        // checks it first.
        host_.setPreExposureWarning(touchesInEvent == 3);
        if (touchesInEvent == 3) host_.cancelPinchAndOneFingerTap();
    }
    if (poiMode_ == ZOVCapturePOIModeDual) {
        for (base::Point location : began) {
            const base::Point p = poiFromTouch(location);
            // The two hit tests are independent, so a touch where the markers overlap picks up
            // both.
            if (markers_.exposureFrame().contains(p)) {
                draggingExposure_ = true;
                markers_.exposure = p;
                autoFocusAutoExposureAtPoint(false, true, p);
                host_.setPinchEnabled(false);
                host_.setPanEnabled(false);
            }
            // Tested against the frames as they now are.
            if (markers_.focusFrame().contains(p)) {
                draggingFocus_ = true;
                markers_.focus = p;
                autoFocusAutoExposureAtPoint(true, false, p);
                host_.setPinchEnabled(false);
                host_.setPanEnabled(false);
            }
        }
        return;
    }
    if (poiMode_ == ZOVCapturePOIModeUnified && touchesInEvent == 1) {
        if (began.empty()) return;
        const base::Point p = poiFromTouch(began.front());
        if (!markers_.unifiedFrame().contains(p)) return;
        // The badge's own tap handles a touch on it.
        if (markers_.unifiedPlusAlpha > 0 && markers_.unifiedPlusFrame().contains(p)) return;
        draggingUnified_ = true;
        placeUnifiedMarker(p);
        // Refreshes the overlays even if autoFocusAutoExposureAtPoint() returns early and never
        // reaches its own refresh.
        host_.updateFocusExposurePOIOverlays();
        autoFocusAutoExposureAtPoint(true, true, p);
        host_.setPanEnabled(false);
        return;
    }
    // Opens dual mode only while the host's pinch gesture is off, and only if both touches begin
    // in the same call. The first sets exposure, the second focus.
    if (!host_.pinchEnabled() && focusSupported() && touchesInEvent == 2 && began.size() >= 2) {
        enterPOIModeDual(began[0], began[1]);
        host_.setPanEnabled(false);
    }
}

void ZOVCapturePOIController::touchesMoved(const std::vector<base::Point>& moved,
                                           std::size_t touchesInEvent) {
    if (poiMode_ == ZOVCapturePOIModeDual) {
        if (touchesInEvent == 1) {
            if (moved.empty()) return;
            const base::Point p = poiFromTouch(moved.front());
            // A single finger moves every marker whose flag is set, so overlapping markers picked
            // up together travel together.
            if (draggingExposure_) {
                markers_.exposure = p;
                autoFocusAutoExposureAtPoint(false, true, p);
            }
            if (draggingFocus_) {
                markers_.focus = p;
                autoFocusAutoExposureAtPoint(true, false, p);
            }
            return;
        }
        for (base::Point location : moved) {
            const base::Point p = poiFromTouch(location);
            const double toExposure = distanceBetweenPoints(p, markers_.exposure);
            const double toFocus = distanceBetweenPoints(p, markers_.focus);
            // With several fingers, each touch moves the nearer marker if that one is being
            // dragged. With exposure at (100, 100) and focus at (300, 100), a touch at (150, 100)
            // is 50 and 150 away and moves exposure. Equal distances move nothing.
            if (toExposure < toFocus && draggingExposure_) {
                markers_.exposure = p;
                autoFocusAutoExposureAtPoint(false, true, p);
            } else if (toFocus < toExposure && draggingFocus_) {
                markers_.focus = p;
                autoFocusAutoExposureAtPoint(true, false, p);
            }
        }
        return;
    }
    if (poiMode_ == ZOVCapturePOIModeUnified && draggingUnified_ && !moved.empty()) {
        const base::Point p = poiFromTouch(moved.front());
        placeUnifiedMarker(p);
        autoFocusAutoExposureAtPoint(true, true, p);
    }
}

void ZOVCapturePOIController::touchesEnded(const std::vector<base::Point>& ended) {
    // An end that finds the warning raised only clears it; drag flags and gesture switches stay as
    // they are.
    if (host_.preExposureWarning()) {
        host_.setPreExposureWarning(false);
        return;
    }
    if (poiMode_ == ZOVCapturePOIModeDual) {
        for (base::Point location : ended) {
            const base::Point p = poiFromTouch(location);
            // The lifted finger is matched to a marker by position, and a drag ends only if the
            // finger lifts inside that marker's frame.
            if (markers_.exposureFrame().contains(p)) draggingExposure_ = false;
            if (markers_.focusFrame().contains(p)) {
                draggingFocus_ = false;
                beepWhenFocusComplete_ = true;
            }
        }
        if (!draggingExposure_ && !draggingFocus_) {
            // Merging waits until neither marker is held. The unified marker goes to the midpoint:
            // (100, 100) and (120, 140) give (110, 120), provided their distance of about 44.7 is
            // below kMergeDistance.
            if (distanceBetweenPoints(markers_.exposure, markers_.focus) < kMergeDistance) {
                host_.poiAnalyticsEvent("POI Mode Unified");
                poiMode_ = ZOVCapturePOIModeUnified;
                draggingExposure_ = draggingFocus_ = false;
                placeUnifiedMarker({(markers_.exposure.x + markers_.focus.x) / 2,
                                    (markers_.exposure.y + markers_.focus.y) / 2});
                host_.updateFocusExposurePOIOverlays();
                autoFocusAutoExposureAtPoint(true, true, markers_.unified);
            }
            host_.setPanEnabled(true);
        }
        // Pinch comes back with each handled touch end in dual mode, whereas pan waits until both
        // drags are over.
        host_.setPinchEnabled(true);
        return;
    }
    if (poiMode_ == ZOVCapturePOIModeUnified) {
        draggingUnified_ = false;
        beepWhenFocusComplete_ = true;
        host_.setPanEnabled(true);
    }
}

// Drops the drags without the merge test of touchesEnded(); the mode and the marker positions
// stay.
void ZOVCapturePOIController::touchesCancelled() {
    draggingUnified_ = draggingExposure_ = draggingFocus_ = false;
}
