// The crop editor's arithmetic: crop rectangles through quarter turns and mirroring, the ratio constraint
// that keeps a rectangle at a width:height ratio and a target area, corner and move drags in the overlay,
// handle hit tests, and the lines of the crop guides (thirds, grid, golden sections and spiral).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/base/Geometry.h"

namespace cropgeometry {

inline constexpr double kGoldenRatio = 1.618033989;
inline constexpr double kInverseGoldenRatio = 0.6180339886543632;
// Hit radius of a handle and the smallest rectangle a drag leaves, in points; the smallest side the
// ratio constraint leaves, in image pixels.
inline constexpr double kHandleHitRadius = 32;
inline constexpr double kMinimumDragSide = 40;
inline constexpr double kMinimumCropPixels = 32;

// Handles: 0..3 the corners (top left, top right, bottom right, bottom left), 4 the golden-figure
// button, 5 the whole rectangle, -1 none.
inline constexpr std::int64_t kNoHandle = -1;
inline constexpr std::int64_t kGoldenButtonHandle = 4;
inline constexpr std::int64_t kMoveHandle = 5;
// The corner that stays fixed while `handle` is dragged with a ratio set.
std::int64_t anchorForHandle(std::int64_t handle);

// (16, 10) and (10, 16) stand for the golden ratio.
bool isGoldenLandscape(base::Size ratio);
bool isGoldenPortrait(base::Size ratio);
bool isFreeRatio(base::Size ratio);

// The same region after a clockwise quarter turn of the picture: (x, y, w, h) → (1 − (y + h), x, h, w).
base::Rect cropRectAfterQuarterTurn(const base::Rect& rect);
// The same region in the horizontally flipped picture: (x, y, w, h) → (1 − (x + w), y, w, h).
base::Rect mirroredCropRect(const base::Rect& rect);

// The picture's quarter turns as a whole count 0..3, so that four turns come back exactly to the start;
// the document holds the turn as an angle (0, π/2, π or 3π/2 in single precision).
class QuarterTurns {
public:
    QuarterTurns() = default;
    explicit QuarterTurns(int count);
    // The nearest whole number of quarter turns to an angle in radians (negative angles count back).
    static QuarterTurns fromAngle(double radians);
    int count() const { return count_; }
    // The angle as the document stores it.
    float angle() const;
    QuarterTurns turnedClockwise() const { return QuarterTurns(count_ + 1); }
    // A horizontal flip turns a quarter turn into three and back; half and no turns stay.
    QuarterTurns mirrored() const { return QuarterTurns(4 - count_); }
    bool operator==(const QuarterTurns&) const = default;

private:
    int count_ = 0;
};

// What the ratio constraint keeps between calls: the area (image pixels squared, 0 until set) and the
// centre (image pixels; a component <= 0 until set).
struct CropTarget {
    double area = 0;
    base::Point center{0, 0};
};
// The target of a rectangle normalised to an image of `imageSize` pixels.
CropTarget cropTargetForRect(const base::Rect& rect, base::Size imageSize);

// Fits `rect` (normalised) to `ratio` (free when both are 0) and the target area, placed by `anchor`
// (a corner that stays fixed, 5 centred on the target centre, anything else top left fixed), at least
// 32 pixels on a side and inside the image. An image without pixels leaves the rectangle as it is.
base::Rect constrainCropRect(const base::Rect& rect, base::Size ratio, std::int64_t anchor, base::Size imageSize,
                             CropTarget& target);

// The crop rectangle in the overlay: (Dx + Dw·x, Dy + Dh·y, Dw·w, Dh·h).
base::Rect cropRectInView(const base::Rect& cropRect, const base::Rect& displayRect);
// A rectangle of the overlay normalised to the display rectangle.
base::Rect normalizedCropRect(const base::Rect& viewRect, const base::Rect& displayRect);

// The rectangle in the overlay after dragging `handle` by the total movement `delta` since touch down:
// `reference` is the rectangle at touch down, `current` the rectangle now, `displayRect` the image.
base::Rect draggedCropRectInView(std::int64_t handle, base::Point delta, const base::Rect& reference,
                                 const base::Rect& current, const base::Rect& displayRect);

// The five hit points: the corners in handle order and the golden-figure button at (maxX, midY) when a
// golden ratio is in force, else a point that is never hit.
std::array<base::Point, 5> cropHandlePoints(const base::Rect& viewRect, bool goldenRatio);
// The first point within 32 points of the touch, else 5 inside the rectangle, else -1.
std::int64_t cropHandleHitTest(const std::array<base::Point, 5>& points, const base::Rect& viewRect,
                               base::Point touch);

// Guide drawing.
struct Segment {
    base::Point from, to;
    bool operator==(const Segment&) const = default;
};
struct Arc {
    base::Point center;
    double radius = 0, startAngle = 0, endAngle = 0;  // clockwise on screen
};
// Thirds of the rectangle and a 20-point centre cross.
std::vector<Segment> thirdsLines(const base::Rect& bounds);
// The square grid: cells min(w, h)/6 clamped to 5..30 points; no lines unless three cells fit each way.
std::vector<Segment> gridLines(const base::Rect& bounds);
// The golden figure in a landscape frame of long side L and short side S at the origin: the spiral as
// ten quarter arcs starting at (0, S), and the nine golden-section lines.
std::vector<Arc> goldenSpiralArcs(double longSide, double shortSide);
std::vector<Segment> goldenSectionLines(double longSide, double shortSide);

}  // namespace cropgeometry
