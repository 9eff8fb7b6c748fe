/*
 * Turns touches into a number within a range and paints that number as a thumb on a track. Drawing
 * and touch handling share the same geometry methods, so the thumb is hit where it is painted. A
 * press starts in beginTrackingWithTouch(), which sets the grab offset and clears the drag flags
 * that later moves, the end or a cancel depend on. Setting the value from code asks for a redraw
 * but sends no event; ValueChanged comes from touches.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kTrackHeight = 4;
constexpr double kThumbDiameter = 28;

// Looks for the exact state first, then for Highlighted if that bit is set, then for Normal, and
// gives a null image if none is stored. A null image stored for a state still counts as found, so
// it hides the Normal image and brings back the built-in look for that state.
Image imageFor(const std::map<unsigned, Image>& images, unsigned state) {
    if (auto it = images.find(state); it != images.end()) return it->second;
    if (state & ControlState::Highlighted)
        if (auto it = images.find(ControlState::Highlighted); it != images.end()) return it->second;
    if (auto it = images.find(ControlState::Normal); it != images.end()) return it->second;
    return Image();
}
}  // namespace

SliderAppearance& Slider::appearance() {
    static SliderAppearance defaults;
    return defaults;
}

Slider::Slider() : Slider(base::Rect(0, 0, 118, 31)) {}

Slider::Slider(const base::Rect& frame) : Control(frame) {
    setOpaque(false);
    // The defaults are copied here, so changing appearance() later leaves this slider as it is. A
    // tint left empty is resolved in draw(), which lets the minimum track follow the current
    // tintColor().
    minimumTrackTint_ = appearance().minimumTrackTintColor;
    maximumTrackTint_ = appearance().maximumTrackTintColor;
    thumbTint_ = appearance().thumbTintColor;
}

void Slider::setValue(double value, bool animated) {
    value = std::clamp(value, minimum_, maximum_);
    // A NaN passes through std::clamp because its comparisons are false, so it is caught here and
    // becomes the minimum.
    if (std::isnan(value)) value = minimum_;
    if (value == value_) return;
    (void)animated;
    value_ = value;
    setNeedsDisplay();
}

void Slider::setMinimumValue(double minimum) {
    minimum_ = minimum;
    // The other end moves along before the value is clamped, since std::clamp needs its lower
    // bound not to exceed its upper one. With a range of 0 to 1 and a value of 0.5, a new minimum
    // of 3 gives a range of 3 to 3 and a value of 3.
    if (maximum_ < minimum_) maximum_ = minimum_;
    value_ = std::clamp(value_, minimum_, maximum_);
    setNeedsDisplay();
}

void Slider::setMaximumValue(double maximum) {
    maximum_ = maximum;
    // Mirror of setMinimumValue(): the end set last wins and drags the other one with it if they
    // would cross.
    if (minimum_ > maximum_) minimum_ = maximum_;
    value_ = std::clamp(value_, minimum_, maximum_);
    setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(std::optional<Color> color) {
    minimumTrackTint_ = color;
    setNeedsDisplay();
}
void Slider::setMaximumTrackTintColor(std::optional<Color> color) {
    maximumTrackTint_ = color;
    setNeedsDisplay();
}
void Slider::setThumbTintColor(std::optional<Color> color) {
    thumbTint_ = color;
    setNeedsDisplay();
}
void Slider::setThumbImage(const Image& image, unsigned state) {
    thumbImages_[state] = image;
    setNeedsDisplay();
}
Image Slider::thumbImageForState(unsigned state) const {
    return imageFor(thumbImages_, state);
}
void Slider::setMinimumTrackImage(const Image& image, unsigned state) {
    minimumTrackImages_[state] = image;
    setNeedsDisplay();
}
void Slider::setMaximumTrackImage(const Image& image, unsigned state) {
    maximumTrackImages_[state] = image;
    setNeedsDisplay();
}
void Slider::setMinimumValueImage(const Image& image) {
    minimumValueImage_ = image;
    setNeedsDisplay();
}
void Slider::setMaximumValueImage(const Image& image) {
    maximumValueImage_ = image;
    setNeedsDisplay();
}

// The image depends on the current control state, so images of different sizes per state also
// change the thumb's travel and its touch area.
base::Size Slider::thumbSize() const {
    Image thumb = thumbImageForState(state());
    return thumb.isNull() ? base::Size{kThumbDiameter, kThumbDiameter} : thumb.size();
}

base::Rect Slider::trackRectForBounds(const base::Rect& bounds) const {
    double left = bounds.minX(), right = bounds.maxX();
    // A value image takes its own width plus a gap of 8 from its end of the track. With bounds 118
    // wide and a minimum image 20 wide, the track starts at 28 and is 90 wide.
    if (!minimumValueImage_.isNull()) left += minimumValueImage_.size().width + 8;
    if (!maximumValueImage_.isNull()) right -= maximumValueImage_.size().width + 8;
    return {left, bounds.midY() - kTrackHeight / 2, std::max(0.0, right - left), kTrackHeight};
}

base::Rect Slider::thumbRectForBounds(const base::Rect& bounds, const base::Rect& track, double value) const {
    (void)bounds;
    base::Size size = thumbSize();
    // An empty range puts the thumb at the left end instead of dividing by zero.
    double fraction = maximum_ > minimum_ ? (value - minimum_) / (maximum_ - minimum_) : 0;
    // The thumb stays wholly within the track, so it travels the track's width less its own. On a
    // track of 118 with a thumb of 28 the travel is 90, and a fraction of 0.5 puts the left edge
    // at 45 and the centre at 59.
    double travel = std::max(0.0, track.width() - size.width);
    double x = track.minX() + travel * fraction;
    return {x, track.midY() - size.height / 2, size.width, size.height};
}

// Inverse of thumbRectForBounds(): takes the wanted thumb centre back to a value. With a track of
// 118 from 0, a thumb of 28 and no grab offset, a touch at 59 gives (59 - 14) / 90 = 0.5.
void Slider::trackTo(base::Point location) {
    base::Rect track = trackRectForBounds(bounds());
    base::Size size = thumbSize();
    // At least 1 here, as this travel is a divisor.
    double travel = std::max(1.0, track.width() - size.width);
    double fraction =
        std::clamp((location.x - grabOffset_ - track.minX() - size.width / 2) / travel, 0.0, 1.0);
    double newValue = minimum_ + fraction * (maximum_ - minimum_);
    if (newValue == value_) return;
    value_ = newValue;
    setNeedsDisplay();
    // A continuous slider reports each change at once; otherwise the change is only noted, for
    // endTrackingWithTouch() to report once.
    if (continuous_)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    else
        changedWhileTracking_ = true;
}

bool Slider::beginTrackingWithTouch(const Touch& touch, const Event&) {
    base::Point location = touch.locationInView(this);
    base::Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
    // Reset before trackTo() below, which may already set the changed flag for this press.
    changedWhileTracking_ = false;
    trackingCancelled_ = false;
    // Grabbing the thumb keeps it under the finger; a touch on the track jumps there.
    if (thumb.insetBy(-10, -10).contains(location)) {
        // Distance from the thumb's centre to the finger, which trackTo() subtracts again. The hit
        // area reaches 10 beyond the thumb on each side, so this can exceed half the thumb's
        // width.
        grabOffset_ = location.x - thumb.midX();
        return true;
    }
    grabOffset_ = 0;
    trackTo(location);
    return true;
}

bool Slider::continueTrackingWithTouch(const Touch& touch, const Event&) {
    if (trackingCancelled_) return false;
    trackTo(touch.locationInView(this));
    return true;
}

void Slider::endTrackingWithTouch(const Touch*, const Event*) {
    if (!continuous_ && changedWhileTracking_ && !trackingCancelled_)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    changedWhileTracking_ = false;
}

void Slider::cancelTrackingWithEvent(const Event*) {
    // Later moves are refused and the end sends nothing, but the value reached so far is kept.
    trackingCancelled_ = true;
    changedWhileTracking_ = false;
}

void Slider::draw(GraphicsContext& context, const base::Rect& rect) {
    base::Rect track = trackRectForBounds(rect);
    base::Rect thumb = thumbRectForBounds(rect, track, value_);
    if (!minimumValueImage_.isNull()) {
        base::Size s = minimumValueImage_.size();
        context.drawImage(minimumValueImage_,
                          base::Rect(rect.minX(), rect.midY() - s.height / 2, s.width, s.height));
    }
    if (!maximumValueImage_.isNull()) {
        base::Size s = maximumValueImage_.size();
        context.drawImage(maximumValueImage_,
                          base::Rect(rect.maxX() - s.width, rect.midY() - s.height / 2, s.width, s.height));
    }
    // The two track parts meet under the thumb's centre, where the thumb covers the seam.
    double split = thumb.midX();
    Image minimumImage = imageFor(minimumTrackImages_, state());
    Image maximumImage = imageFor(maximumTrackImages_, state());
    base::Rect minimumPart(track.minX(), track.minY(), std::max(0.0, split - track.minX()), track.height());
    base::Rect maximumPart(split, track.minY(), std::max(0.0, track.maxX() - split), track.height());
    double alpha = isEnabled() ? 1 : 0.45;
    context.saveGState();
    // Multiplied into the alpha already in force, so a faded parent stays faded. The value images
    // above are drawn before this and are not dimmed.
    context.setAlpha(context.alpha() * alpha);
    if (!maximumImage.isNull()) {
        context.drawImage(maximumImage,
                          base::Rect(maximumPart.minX(), rect.midY() - maximumImage.size().height / 2,
                                     maximumPart.width(), maximumImage.size().height));
    } else {
        context.setFillColor(maximumTrackTint_.value_or(Color(0.47, 0.47, 0.5, 0.32)));
        // The whole track is filled, not just the right part; the minimum part is then painted
        // over it, so no rounded end shows at the split.
        context.fillPath(BezierPath::roundedRect(track, kTrackHeight / 2));
    }
    if (!minimumImage.isNull()) {
        context.drawImage(minimumImage,
                          base::Rect(minimumPart.minX(), rect.midY() - minimumImage.size().height / 2,
                                     minimumPart.width(), minimumImage.size().height));
    } else if (minimumPart.width() > 0) {
        context.setFillColor(minimumTrackTint_.value_or(tintColor()));
        // The union keeps the filled part at least as wide as the track is high, so its rounded
        // ends have room even when a narrow thumb image leaves a tiny part.
        context.fillPath(BezierPath::roundedRect(
            minimumPart.unionWith(base::Rect(minimumPart.minX(), track.minY(), kTrackHeight, kTrackHeight)),
            kTrackHeight / 2));
    }
    Image thumbImage = thumbImageForState(state());
    if (!thumbImage.isNull()) {
        context.drawImage(thumbImage, thumb);
    } else {
        // The inner save and restore confines the shadow to the fill, so the outline below casts
        // none.
        context.saveGState();
        context.setShadow({0, 3}, 8, Color::black().withAlpha(0.25));
        context.setFillColor(thumbTint_.value_or(Color::white()));
        context.fillEllipse(thumb.insetBy(0.5, 0.5));
        context.restoreGState();
        context.setStrokeColor(Color::black().withAlpha(0.06));
        context.setLineWidth(0.5);
        context.strokeEllipse(thumb.insetBy(0.5, 0.5));
    }
    context.restoreGState();
}

}  // namespace ui
