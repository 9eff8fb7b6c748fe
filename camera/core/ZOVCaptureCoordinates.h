// ZOVCaptureCoordinates: the conversions between the camera screen, its preview rectangle and the
// capture device's point-of-interest space ((0, 0) to (1, 1) in sensor terms), which depend on the
// interface orientation, the device orientation and the camera's side (the front camera's picture is
// mirrored), and the clamping of a touch to where a marker may sit.
#pragma once

#include <optional>

#include "platform/base/Geometry.h"

namespace ZOVCaptureCoordinates {

// Edge margin of a marker (points) from the preview rectangle and the screen's bars.
inline constexpr double kPOIEdgeMargin = 34;

// Device orientation (1 portrait, 2 upside down, 3 landscape left, 4 landscape right) to the turn of
// controls held upright; a pad's controls never turn.
base::AffineTransform rotationTransformForOrientation(int deviceOrientation, bool pad);

// The interface orientation the conversions use: always portrait (1) on a phone, else the status bar's.
int interfaceOrientation(bool phone, int statusBarOrientation);

// Device point-of-interest space to interface space around the centre (0.5, 0.5): the point is turned
// by the angle of the interface orientation, then mirrored along x for the front camera.
base::AffineTransform deviceToInterfaceTransform(int interfaceOrientation, bool frontCamera);
base::AffineTransform interfaceToDeviceTransform(int interfaceOrientation, bool frontCamera);
// The turn and mirror of the preview picture (portrait and upside down swap their angles).
base::AffineTransform devicePreviewTransform(int statusBarOrientation, bool frontCamera);

// Device point to the screen point inside `previewRect`.
base::Point pointForCaptureDevicePointOfInterest(base::Point devicePoint,
                                                 const base::AffineTransform& deviceToInterface,
                                                 const base::Rect& previewRect);
// Screen point to device point; none while the preview rectangle has no area.
std::optional<base::Point> captureDevicePointOfInterestForPoint(
    base::Point screenPoint, const base::AffineTransform& interfaceToDevice, const base::Rect& previewRect);

// A touch held 34 points inside the preview rectangle and away from the top and bottom bars; each
// bound overrides the ones before, so the bars win over the rectangle and the bottom bar last.
base::Point clampedPOILocation(base::Point location, const base::Rect& previewRect, double topBarMaxY,
                               double bottomBarMinY);

}  // namespace ZOVCaptureCoordinates
