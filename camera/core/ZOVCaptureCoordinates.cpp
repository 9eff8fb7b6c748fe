/*
 * Maps points between the capture device's unit square and the preview rectangle on screen, and
 * limits where a marker may sit. A caller first builds a transform from the orientation and camera
 * side, then hands it to one of the two point conversions. Both work around the centre, so the
 * transforms need only a turn and a mirror and no shift. Nothing is stored between calls.
 */
#include "camera/core/ZOVCaptureCoordinates.h"

#include <algorithm>
#include <cmath>

namespace ZOVCaptureCoordinates {

base::AffineTransform rotationTransformForOrientation(int deviceOrientation, bool pad) {
    if (pad) return base::AffineTransform::identity();
    switch (deviceOrientation) {
        case 2:
            return base::AffineTransform::rotation(M_PI);
        case 3:
            return base::AffineTransform::rotation(M_PI / 2);
        case 4:
            return base::AffineTransform::rotation(-M_PI / 2);
        // Portrait and unknown orientation numbers both leave the controls unturned.
        default:
            return base::AffineTransform::identity();
    }
}

int interfaceOrientation(bool phone, int statusBarOrientation) {
    return phone ? 1 : statusBarOrientation;
}

namespace {

// The turn of device points for an interface orientation; `portraitAngle` is the angle of orientation 1
// (orientation 2 takes its opposite).
double captureCoordinatesAngle(int orientation, bool frontCamera, double portraitAngle) {
    switch (orientation) {
        case 1:
            return portraitAngle;
        case 2:
            return -portraitAngle;
        case 3:
            // The front camera's landscape angles are the back camera's swapped. In orientation 3
            // its half turn followed by the mirror takes (x, y) to (x, -y), a vertical flip.
            return frontCamera ? M_PI : 0;
        case 4:
            return frontCamera ? 0 : M_PI;
        default:
            return 0;
    }
}

// A quarter turn and a mirror do not commute: with the order swapped, front camera points in
// portrait would land half a turn away.
base::AffineTransform captureCoordinatesTransform(int orientation, bool frontCamera, double portraitAngle) {
    const base::AffineTransform mirror =
        frontCamera ? base::AffineTransform::scale(-1, 1) : base::AffineTransform::identity();
    // Turned first, mirrored after.
    return mirror.rotatedBy(captureCoordinatesAngle(orientation, frontCamera, portraitAngle));
}

}  // namespace

base::AffineTransform deviceToInterfaceTransform(int interfaceOrientation, bool frontCamera) {
    return captureCoordinatesTransform(interfaceOrientation, frontCamera, M_PI / 2);
}

base::AffineTransform interfaceToDeviceTransform(int interfaceOrientation, bool frontCamera) {
    // A turn with or without a mirror can always be inverted, and deriving it here keeps the two
    // directions exact opposites.
    return deviceToInterfaceTransform(interfaceOrientation, frontCamera).inverted();
}

base::AffineTransform devicePreviewTransform(int statusBarOrientation, bool frontCamera) {
    // The opposite sign matters only for orientations 1 and 2; landscape gives the same transform
    // as deviceToInterfaceTransform.
    return captureCoordinatesTransform(statusBarOrientation, frontCamera, -M_PI / 2);
}

base::Point pointForCaptureDevicePointOfInterest(base::Point devicePoint,
                                                 const base::AffineTransform& deviceToInterface,
                                                 const base::Rect& previewRect) {
    // The centre (0.5, 0.5) becomes (0, 0), which the turn leaves alone, so it lands in the middle
    // of the preview.
    const base::Point q = deviceToInterface.apply(base::Point{devicePoint.x - 0.5, devicePoint.y - 0.5});
    return {previewRect.minX() + (q.x + 0.5) * previewRect.width(),
            previewRect.minY() + (q.y + 0.5) * previewRect.height()};
}

std::optional<base::Point> captureDevicePointOfInterestForPoint(
    base::Point screenPoint, const base::AffineTransform& interfaceToDevice, const base::Rect& previewRect) {
    // A preview without area (not laid out yet) has no device point: dividing by it would give NaN.
    if (!(previewRect.width() > 0) || !(previewRect.height() > 0)) return std::nullopt;
    // Undoes pointForCaptureDevicePointOfInterest step by step, given the inverse transform.
    // Nothing is clamped: a touch outside the preview gives coordinates outside 0 to 1.
    const base::Point n{(screenPoint.x - previewRect.minX()) / previewRect.width() - 0.5,
                        (screenPoint.y - previewRect.minY()) / previewRect.height() - 0.5};
    const base::Point p = interfaceToDevice.apply(n);
    return base::Point{p.x + 0.5, p.y + 0.5};
}

base::Point clampedPOILocation(base::Point location, const base::Rect& previewRect, double topBarMaxY,
                               double bottomBarMinY) {
    base::Point p = location;
    // With a preview from 0 to 700 and a bottom bar at 600, a touch at y 690 goes to 666 and then
    // to 566. In a preview narrower than 68 points the right bound wins: for width 50 starting at
    // 0, x ends at 16 or less.
    p.x = std::max(p.x, previewRect.minX() + kPOIEdgeMargin);
    p.x = std::min(p.x, previewRect.maxX() - kPOIEdgeMargin);
    p.y = std::max(p.y, previewRect.minY() + kPOIEdgeMargin);
    p.y = std::min(p.y, previewRect.maxY() - kPOIEdgeMargin);
    p.y = std::max(p.y, topBarMaxY + kPOIEdgeMargin);
    p.y = std::min(p.y, bottomBarMinY - kPOIEdgeMargin);
    return p;
}

}  // namespace ZOVCaptureCoordinates
