/*
 * Converts crop rectangles between fractions of the image (0..1), image pixels and overlay points,
 * and builds the guide lines drawn over them. A drag starts with the hit test, whose index selects
 * the edges to move; the dragged rectangle is then normalised and can be fitted to a ratio in
 * pixels. The functions keep no state of their own: the ratio fit fills in and reads a target
 * owned by the caller, so the same target has to be passed from call to call. y grows downwards
 * throughout.
 */
#include "tools/core/overlays/CropGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/GeometryHelpers.h"

namespace cropgeometry {

// Gives the diagonally opposite corner. Other handles pass through unchanged, so 5 reaches
// constrainCropRect as "centred", while 4 and -1 fall to its top-left default.
std::int64_t anchorForHandle(std::int64_t handle) {
    switch (handle) {
        case 0: return 2;
        case 1: return 3;
        case 2: return 0;
        case 3: return 1;
        default: return handle;
    }
}

// The match is exact: 16:10 is read as 1.618, but 8:5 is an ordinary ratio of 1.6.
bool isGoldenLandscape(base::Size ratio) {
    return ratio.width == 16 && ratio.height == 10;
}

bool isGoldenPortrait(base::Size ratio) {
    return ratio.width == 10 && ratio.height == 16;
}

bool isFreeRatio(base::Size ratio) {
    return ratio.width <= 0 && ratio.height <= 0;
}

// The old bottom edge becomes the new left edge. Width and height swap without scaling because the
// image's own sides swap too: (0.1, 0.2, 0.5, 0.3) becomes (0.5, 0.1, 0.3, 0.5).
base::Rect cropRectAfterQuarterTurn(const base::Rect& rect) {
    return {1 - (rect.origin.y + rect.size.height), rect.origin.x, rect.size.height, rect.size.width};
}

base::Rect mirroredCropRect(const base::Rect& rect) {
    return {1 - (rect.origin.x + rect.size.width), rect.origin.y, rect.size.width, rect.size.height};
}

// C++ % keeps the sign of the dividend, so 4 is added before the second %: -1 becomes 3, and 4
// becomes 0.
QuarterTurns::QuarterTurns(int count) : count_(((count % 4) + 4) % 4) {}

QuarterTurns QuarterTurns::fromAngle(double radians) {
    if (!std::isfinite(radians)) return QuarterTurns();
    // Rounding to the nearest turn absorbs the single-precision error of a stored angle. Reducing
    // by 4 before the cast keeps the value within int.
    return QuarterTurns(int(std::lround(radians / (std::numbers::pi / 2)) % 4));
}

float QuarterTurns::angle() const {
    return float(count_ * (std::numbers::pi / 2));
}

CropTarget cropTargetForRect(const base::Rect& rect, base::Size imageSize) {
    const double W = imageSize.width, H = imageSize.height;
    const base::Rect pixels(W * rect.origin.x, H * rect.origin.y, W * rect.size.width, H * rect.size.height);
    return {pixels.size.width * pixels.size.height, {pixels.midX(), pixels.midY()}};
}

base::Rect constrainCropRect(const base::Rect& rect, base::Size ratio, std::int64_t anchor, base::Size imageSize,
                             CropTarget& target) {
    const double W = imageSize.width, H = imageSize.height;
    // Written as negated comparisons so that a NaN side also returns early, before the divisions
    // by W and H.
    if (!(W > 0) || !(H > 0)) return rect;
    // Unset parts of the target are filled in for the caller too: the whole image's area, and the
    // image centre if either component is unset.
    if (target.area == 0) target.area = W * H;
    if (target.center.x <= 0 || target.center.y <= 0) target.center = {W / 2, H / 2};
    const double area = target.area;

    const base::Rect current(W * rect.origin.x, H * rect.origin.y, W * rect.size.width, H * rect.size.height);
    const double cw = current.size.width, ch = current.size.height;
    double width, height;
    if (isFreeRatio(ratio)) {
        width = area / H;
        height = area / W;
    } else {
        const double k = isGoldenLandscape(ratio)  ? kGoldenRatio
                         : isGoldenPortrait(ratio) ? kInverseGoldenRatio
                                                   : ratio.width / ratio.height;
        // A rectangle already at exactly this ratio keeps its size, and the target area is not
        // applied to it.
        if (ch > 0 && cw / ch == k) {
            width = cw;
            height = ch;
        } else {
            // From width / height = k and width * height = area follows width = sqrt(k * area).
            // For 16:9 and 12,000,000 pixels in a 4000 x 3000 image, s is about 4619, wider than
            // the image, so the result becomes 4000 x 2250.
            const double s = std::sqrt(float(k * area));
            if (W >= s) {
                width = s;
                height = area / s;
            } else {
                width = W;
                height = (area / s) * (W / s);
            }
            // Both sides shrink by the same factor to keep the ratio: 1:1 with the same image and
            // area gives 3464 x 3464, cut here to 3000 x 3000.
            if (height > H) {
                width *= H / height;
                height = H;
            }
        }
    }

    double x, y;
    // Each corner case keeps the two current edges that meet at the anchor and lets the new size
    // grow away from them.
    switch (anchor) {
        case 1:
            x = current.maxX() - width;
            y = current.minY();
            break;
        case 2:
            x = current.maxX() - width;
            y = current.maxY() - height;
            break;
        case 3:
            x = current.origin.x;
            y = current.maxY() - height;
            break;
        case 5:
            x = target.center.x - width / 2;
            y = target.center.y - height / 2;
            break;
        default:
            x = current.origin.x;
            y = current.origin.y;
            break;
    }
    // The size is limited before the position, because the shifts below need the final width and
    // height. The 32-pixel minimum takes precedence over the ratio.
    width = std::max(std::min(width, W), kMinimumCropPixels);
    height = std::max(std::min(height, H), kMinimumCropPixels);
    x = std::max(x, 0.0);
    if (x + width > W) x = W - width;
    y = std::max(y, 0.0);
    if (y + height > H) y = H - height;
    return {x / W, y / H, width / W, height / H};
}

base::Rect cropRectInView(const base::Rect& cropRect, const base::Rect& displayRect) {
    return {displayRect.origin.x + displayRect.size.width * cropRect.origin.x,
            displayRect.origin.y + displayRect.size.height * cropRect.origin.y,
            displayRect.size.width * cropRect.size.width, displayRect.size.height * cropRect.size.height};
}

// Inverse of cropRectInView. The display rectangle must have non-zero sides, since both are
// divisors.
base::Rect normalizedCropRect(const base::Rect& viewRect, const base::Rect& displayRect) {
    const double w = displayRect.size.width, h = displayRect.size.height;
    return {(viewRect.minX() - displayRect.minX()) / w, (viewRect.minY() - displayRect.minY()) / h,
            viewRect.width() / w, viewRect.height() / h};
}

base::Rect draggedCropRectInView(std::int64_t handle, base::Point delta, const base::Rect& reference,
                                 const base::Rect& current, const base::Rect& displayRect) {
    const base::Rect& R = reference;
    const base::Rect& C = current;
    const base::Rect& D = displayRect;
    if (handle == kMoveHandle) {
        double dx = delta.x, dy = delta.y;
        // The movement is shortened rather than the rectangle cut, so its size survives. With the
        // display at 0..300 and the reference at 50..150, a dx of 200 becomes 150 and the result
        // is 200..300.
        if (R.minX() + dx < D.minX()) dx = D.minX() - R.minX();
        if (R.maxX() + dx > D.maxX()) dx = D.maxX() - R.maxX();
        if (R.minY() + dy < D.minY()) dy = D.minY() - R.minY();
        if (R.maxY() + dy > D.maxY()) dy = D.maxY() - R.maxY();
        return R.offsetBy(dx, dy);
    }
    // Starts from the touch-down rectangle because delta is the total movement; adding it to the
    // current one would count earlier movement twice. The 40-point limit is measured from the
    // current opposite edge, so it relies on both rectangles sharing that edge.
    double minX = R.minX(), minY = R.minY(), maxX = R.maxX(), maxY = R.maxY();
    // Any handle other than 0, 1, 3 and 5 sets neither flag and moves the bottom right corner.
    const bool left = handle == 0 || handle == 3;
    const bool top = handle == 0 || handle == 1;
    if (left)
        minX = clampValue(R.minX() + delta.x, D.minX(), C.maxX() - kMinimumDragSide);
    else
        maxX = clampValue(R.maxX() + delta.x, C.minX() + kMinimumDragSide, D.maxX());
    if (top)
        minY = clampValue(R.minY() + delta.y, D.minY(), C.maxY() - kMinimumDragSide);
    else
        maxY = clampValue(R.maxY() + delta.y, C.minY() + kMinimumDragSide, D.maxY());
    return {minX, minY, maxX - minX, maxY - minY};
}

std::array<base::Point, 5> cropHandlePoints(const base::Rect& viewRect, bool goldenRatio) {
    const double never = std::numeric_limits<double>::infinity();
    // Array positions are the handle numbers that the hit test returns, so the unused button keeps
    // its slot, at infinity, instead of being left out.
    return {base::Point{viewRect.minX(), viewRect.minY()}, base::Point{viewRect.maxX(), viewRect.minY()},
            base::Point{viewRect.maxX(), viewRect.maxY()}, base::Point{viewRect.minX(), viewRect.maxY()},
            goldenRatio ? base::Point{viewRect.maxX(), viewRect.midY()} : base::Point{never, never}};
}

std::int64_t cropHandleHitTest(const std::array<base::Point, 5>& points, const base::Rect& viewRect,
                               base::Point touch) {
    // Corners come before the inside test, so a touch just outside the rectangle can still grab
    // one. Where hit circles overlap on a small rectangle, the lowest index wins.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (distanceBetweenPoints(points[i], touch) <= kHandleHitRadius) return std::int64_t(i);
    return viewRect.contains(touch) ? kMoveHandle : kNoHandle;
}

std::vector<Segment> thirdsLines(const base::Rect& b) {
    const double x = b.minX(), y = b.minY(), w = b.width(), h = b.height();
    return {{{x, y + h / 3}, {x + w, y + h / 3}},
            {{x, y + h - h / 3}, {x + w, y + h - h / 3}},
            {{x + w / 3, y}, {x + w / 3, y + h}},
            {{x + w - w / 3, y}, {x + w - w / 3, y + h}},
            {{b.midX() - 10, b.midY()}, {b.midX() + 10, b.midY()}},
            {{b.midX(), b.midY() - 10}, {b.midX(), b.midY() + 10}}};
}

// Cell counts are rounded and the lines then spread evenly over the bounds, so the real spacing
// can differ from cell. At 300 x 200, cell is 30, nx is 10 and ny is 7, giving 11 vertical and 8
// horizontal lines. A side under 12.5 points gives none.
std::vector<Segment> gridLines(const base::Rect& b) {
    const double x = b.minX(), y = b.minY(), w = b.width(), h = b.height();
    const float cell = std::max(std::min(float(std::min(w, h)) / 6.0f, 30.0f), 5.0f);
    const int nx = int(w / cell + 0.5), ny = int(h / cell + 0.5);
    std::vector<Segment> lines;
    if (nx < 3 || ny < 3) return lines;
    for (int i = 0; i <= nx; ++i) {
        const double lineX = std::trunc(x + w * i / nx);
        lines.push_back({{lineX, y}, {lineX, y + h}});
    }
    for (int j = 0; j <= ny; ++j) {
        const double lineY = std::trunc(y + h * j / ny);
        lines.push_back({{x, lineY}, {x + w, lineY}});
    }
    return lines;
}

namespace {

constexpr double p = 0.618033989;
// Fractions of both L and S that close in on the spiral's inner end: a1 is p + p⁴, then p⁶ is
// subtracted, p⁸ added and p¹⁰ subtracted.
constexpr double a1 = 0.7639320230, a2 = 0.7082039329, a3 = 0.7294901693, a4 = 0.7213595505;

}  // namespace

// Each arc starts where the last one ended, with its radius reduced by the factor p. The joins
// hold only when S = p * L: with L = 1000 and S = 618, the first arc runs from (0, 618) to (618,
// 0), where the second begins. Angles grow clockwise, so arcs ending at the right add 2π to keep
// the end above the start.
std::vector<Arc> goldenSpiralArcs(double L, double S) {
    const double pi = std::numbers::pi;
    const double up = 3 * pi / 2, right = 0, down = pi / 2, left = pi;
    const double p2 = p * p, p3 = p2 * p, p4 = p3 * p, p5 = p4 * p, p6 = p5 * p, p7 = p6 * p, p8 = p7 * p,
                 p9 = p8 * p;
    return {{{p * L, S}, S, left, up},             {{p * L, p * S}, p * S, up, right + 2 * pi},
            {{a1 * L, p * S}, p2 * S, right, down}, {{a1 * L, a1 * S}, p3 * S, down, left},
            {{a2 * L, a1 * S}, p4 * S, left, up},   {{a2 * L, a2 * S}, p5 * S, up, right + 2 * pi},
            {{a3 * L, a2 * S}, p6 * S, right, down}, {{a3 * L, a3 * S}, p7 * S, down, left},
            {{a4 * L, a3 * S}, p8 * S, left, up},   {{a4 * L, a4 * S}, p9 * S, up, right + 2 * pi}};
}

// Each line cuts a square off the rectangle left by the previous one, again assuming S = p * L. At
// 1000 x 618 the first line leaves a 618-point square on its left and 382 x 618 on its right.
std::vector<Segment> goldenSectionLines(double L, double S) {
    return {{{p * L, S}, {p * L, 0}},           {{p * L, p * S}, {L, p * S}},
            {{a1 * L, p * S}, {a1 * L, S}},     {{p * L, a1 * S}, {a1 * L, a1 * S}},
            {{a2 * L, p * S}, {a2 * L, a1 * S}}, {{a2 * L, a2 * S}, {a1 * L, a2 * S}},
            {{a3 * L, a2 * S}, {a3 * L, a1 * S}}, {{a2 * L, a3 * S}, {a3 * L, a3 * S}},
            {{a4 * L, a2 * S}, {a4 * L, a3 * S}}};
}

}  // namespace cropgeometry
