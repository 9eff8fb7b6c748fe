/*
 * Implements a slider that maps a value range onto the horizontal space left by the thumb and
 * optional end images, with an active track, detent marks and a value popover. The stored value is
 * the source of truth: setters change it and request layout, and layout derives the thumb and
 * track positions from it. Touches go the other way, from x to value, and then send value-changed
 * events, which the setters do not send. The popover lives in the slider's superview, so it is
 * created on a press and moved along when the slider changes parent.
 */
#include "tools/ui/ZOVSlider.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "app/ui/AppearanceRegistry.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kPopoverGap = 5;
// Added to the measured text width as a whole, so about 4 points fall on each side.
constexpr double kPopoverPadding = 8;
constexpr double kLabelMargin = 2;

// A track: the track image drawn stretched between its round caps, whatever the view's length.
class TrackView : public ui::ImageView {
public:
    using ui::ImageView::ImageView;
    void draw(ui::GraphicsContext& context, const base::Rect&) override {
        const ui::Image& picture = image();
        if (picture.isNull()) return;
        const base::Rect box = bounds();
        // A cap is half the image wide, but in a view narrower than the image it shrinks to half
        // the view. The two caps then meet and the middle slice has no width.
        const double cap = std::min(picture.size().width / 2, box.size.width / 2);
        const double scale = picture.scale();
        const QImage& pixels = picture.qimage();
        const double capPixels = cap * scale;
        QPainter& painter = context.painter();
        const double h = box.size.height;
        auto slice = [&](double x, double w, double sourceX, double sourceW) {
            if (w <= 0 || sourceW <= 0) return;
            // The target rectangle is in points and the source in pixels, hence the separate cap
            // widths for the two.
            painter.drawImage(QRectF(x, 0, w, h), pixels, QRectF(sourceX, 0, sourceW, pixels.height()));
        };
        slice(0, cap, 0, capPixels);
        // A round track image has no straight middle, so at least one pixel column is taken and
        // stretched. A 4-point image at scale 2 is 8 pixels wide with 4-pixel caps; the middle
        // then comes from column 4 alone.
        slice(cap, box.size.width - 2 * cap, capPixels, std::max(1.0, pixels.width() - 2 * capPixels));
        slice(box.size.width - cap, cap, pixels.width() - capPixels, capPixels);
    }
};

std::string defaultPopoverText(double value) {
    // The value is shown as a rounded percentage of 1: 0.256 gives 25.6 and so "26".
    return std::to_string(std::lround(value * 100.0));
}

}  // namespace

// The value popover.

ZOVSliderValuePopover::ZOVSliderValuePopover(const base::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    // The popover covers part of the superview and must not take touches meant for what lies
    // beneath it.
    setUserInteractionEnabled(false);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(ui::Font::systemFont(14, ui::FontWeight::Medium));
    label_->setTextColor(ui::Color::black());
    label_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(label_);
}

void ZOVSliderValuePopover::setArrowPosition(double fraction) {
    if (fraction == arrowPosition_) return;
    arrowPosition_ = fraction;
    setNeedsDisplay();
}

void ZOVSliderValuePopover::layoutSubviews() {
    base::Rect box = bounds();
    // The label gets the bubble without the arrow strip below it, so the text is centred in the
    // bubble.
    box.size.height = std::max(0.0, box.size.height - kArrowHeight);
    label_->setFrame(box);
}

void ZOVSliderValuePopover::draw(ui::GraphicsContext& context, const base::Rect&) {
    const base::Rect box = bounds();
    const double bubbleHeight = std::max(0.0, box.size.height - kArrowHeight);
    // The arrow's base is twice its height wide, so its tip is kept one arrow height from either
    // side. The popover must be at least two arrow heights wide for these limits to be in order.
    const double arrowX =
        std::clamp(box.size.width * arrowPosition_, kArrowHeight, box.size.width - kArrowHeight);
    ui::BezierPath bubble = ui::BezierPath::roundedRect({{0, 0}, {box.size.width, bubbleHeight}}, 6);
    ui::BezierPath arrow;
    arrow.moveTo({arrowX - kArrowHeight, bubbleHeight});
    arrow.lineTo({arrowX, box.size.height});
    arrow.lineTo({arrowX + kArrowHeight, bubbleHeight});
    arrow.close();
    context.setFillColor(ui::Color::white(0.95));
    context.fillPath(bubble);
    context.fillPath(arrow);
}

// The slider.

ZOVSlider::ZOVSlider(const base::Rect& frame) : ui::Control(frame) {
    commonInit();
}

std::shared_ptr<ZOVSlider> ZOVSlider::create(const base::Rect& frame) {
    // The views are attached after make_shared returns, when the slider has the owner they need.
    auto slider = std::make_shared<ZOVSlider>(frame);
    slider->attachTrackViews();
    return slider;
}

// The tracks and the thumb join once the slider is owned: a view links to its superview through the
// superview's owner, which a constructor does not have yet. They stay below anything added later.
void ZOVSlider::attachTrackViews() {
    // Called with no owner yet, this does nothing. Layout calls it again, so a slider made without
    // create() gets its views at its first layout.
    if (weak_from_this().expired()) return;
    std::size_t index = 0;
    for (const auto& view :
         {std::static_pointer_cast<ui::View>(inactiveTrack_),
          std::static_pointer_cast<ui::View>(activeTrack_), std::static_pointer_cast<ui::View>(thumb_)}) {
        // Views already in place are skipped, which lets this run on each layout. The index still
        // advances, giving the order inactive track, active track, thumb from back to front.
        if (view->superview().get() != this) insertSubview(view, index);
        ++index;
    }
}

void ZOVSlider::commonInit() {
    // The value popover follows every value change. Its action is there from the start: one added with the
    // popover, on the first press, would change the slider's actions under that press, and the window
    // would take the second press of a double click for one aimed at another control.
    addTarget([this](ui::Control&, unsigned) { updatePopoverFrame(); }, ui::ControlEvent::ValueChanged);
    // The view's own tint is the fallback, and a theme colour replaces it if one is set. The
    // colours must be settled before the images below are drawn with them.
    activeTrackTintColor_ = tintColor();
    // The theme's defaults for the application's sliders, set at launch.
    const ui::SliderAppearance appearance = AppearanceRegistry::shared().sliderAppearance("ZOVSlider");
    if (appearance.minimumTrackTintColor) activeTrackTintColor_ = *appearance.minimumTrackTintColor;
    if (appearance.maximumTrackTintColor) inactiveTrackTintColor_ = *appearance.maximumTrackTintColor;
    if (appearance.thumbTintColor) thumbTintColor_ = *appearance.thumbTintColor;
    inactiveTrack_ = std::make_shared<TrackView>(base::Rect{});
    inactiveTrack_->setImage(trackImage(trackSize_, inactiveTrackTintColor_));
    activeTrack_ = std::make_shared<TrackView>(base::Rect{});
    activeTrack_->setImage(trackImage(trackSize_, activeTrackTintColor_));
    thumb_ = std::make_shared<ui::ImageView>(thumbImage(thumbSize_, thumbTintColor_));
    // The view has a fixed side and centres its image, so the area that grabs a touch does not
    // depend on the drawn thumb size.
    thumb_->setBounds({{0, 0}, {kThumbViewSide, kThumbViewSide}});
    thumb_->setContentMode(ui::ContentMode::Center);
    thumb_->setCenter({xForValue(0), bounds().size.height / 2});
    // The thumb and tracks refuse touches so that the slider itself receives and tracks them.
    thumb_->setUserInteractionEnabled(false);
    inactiveTrack_->setUserInteractionEnabled(false);
    activeTrack_->setUserInteractionEnabled(false);
    setBackgroundColor(ui::Color::clear());
}

ui::Image ZOVSlider::thumbImage(double thumbSize, const ui::Color& tint) {
    // The margin leaves room for the shadow, which uses it as both offset and blur. A thumb of 20
    // gets a margin of 2 and an image of 24.
    const double margin = 0.1 * thumbSize;
    const double side = thumbSize + 2 * margin;
    ui::ImageRendererFormat format;
    format.scale = ui::Screen::main().scale();
    return ui::ImageRenderer({side, side}, format).image([&](ui::GraphicsContext& context) {
        const base::Rect oval{{margin, margin}, {thumbSize, thumbSize}};
        context.saveGState();
        context.setShadow({0, margin}, margin);
        context.setFillColor(tint);
        context.fillEllipse(oval);
        // The shadow is removed before the outline is stroked, so that only the filled disc casts
        // one.
        context.restoreGState();
        context.clearShadow();
        context.setStrokeColor(ui::Color::gray());
        context.setLineWidth(1);
        context.strokeEllipse(oval);
    });
}

ui::Image ZOVSlider::trackImage(double trackSize, const ui::Color& color) {
    ui::ImageRendererFormat format;
    format.scale = ui::Screen::main().scale();
    return ui::ImageRenderer({trackSize, trackSize}, format).image([&](ui::GraphicsContext& context) {
        context.setFillColor(color);
        // A plain disc is enough: the track view cuts it into two round caps and stretches its
        // centre to any length.
        context.fillEllipse({{0, 0}, {trackSize, trackSize}});
    });
}

double ZOVSlider::insetLeft() const {
    // Half a thumb keeps the thumb inside the control at the end of its travel, and a shown image
    // adds its side plus an 8-point gap. With a thumb of 20 and an image of 16 this is 10 + 24 =
    // 34.
    return thumbSize_ / 2 +
           (minimumImageView_ && !minimumImageView_->image().isNull() ? minMaxImageSize_ + 8 : 0);
}

double ZOVSlider::insetRight() const {
    return thumbSize_ / 2 +
           (maximumImageView_ && !maximumImageView_->image().isNull() ? minMaxImageSize_ + 8 : 0);
}

// A range without width has one value: its thumb stands at the track's start and every x gives it.
double ZOVSlider::xForValue(double value) const {
    // With a width of 320, insets of 10 and a range of 0 to 1, the usable length is 300 and the
    // value 0.25 lies at 10 + 75 = 85. Values outside the range are not clamped and land beyond
    // the ends.
    const double left = insetLeft();
    const double usable = bounds().size.width - (left + insetRight());
    const double range = static_cast<double>(maximumValue_) - minimumValue_;
    if (!(range > 0)) return left;
    return left + usable * (value - minimumValue_) / range;
}

// The inverse of xForValue: in the same setup x = 85 gives 75 / 300 = 0.25. The result is not
// clamped; dragging limits x first and setValue limits the value. A slider too narrow for its
// insets gives the minimum.
double ZOVSlider::valueForX(double x) const {
    const double left = insetLeft();
    const double usable = bounds().size.width - (left + insetRight());
    const double range = static_cast<double>(maximumValue_) - minimumValue_;
    if (!(range > 0) || !(usable > 0)) return minimumValue_;
    return (x - left) / usable * range + minimumValue_;
}

// Used by dragging: clamps, snaps to a near detent, stores the value and leaves the layout for
// later. It sends no event.
void ZOVSlider::setValue(float value) {
    float clamped = std::max(minimumValue_, std::min(maximumValue_, value));
    if (clamped == value_) return;
    const double range = static_cast<double>(maximumValue_) - minimumValue_;
    if (detents_ && range > 0) {
        // The search starts at the full range, so a detent that far away or farther is ignored.
        // With equal distances the one listed first wins.
        double best = range;
        std::optional<double> nearest;
        for (double detent : *detents_) {
            const double distance = std::fabs(detent - clamped);
            if (distance < best) {
                best = distance;
                nearest = detent;
            }
        }
        // The distance is turned into points across the full control width. With range 0 to 1,
        // width 300 and a detent at 0.5, a value of 0.51 is 3 points away and snaps if the snap
        // distance is at least 3.
        if (nearest && best / range * bounds().size.width <= snapDistance_)
            clamped = static_cast<float>(*nearest);
    }
    value_ = clamped;
    // The popover is placed from the stored value, so this comes after the assignment and need not
    // wait for layout.
    updatePopoverFrame();
    setNeedsLayout();
}

void ZOVSlider::setValue(float value, bool animated) {
    // Unlike the overload without a flag, this path does not snap to detents, so the exact clamped
    // value is kept.
    setValueAnimationDuration(value, animated ? kDefaultAnimationDuration : 0);
}

void ZOVSlider::setValueAnimationDuration(float value, double duration) {
    const float clamped = std::max(minimumValue_, std::min(maximumValue_, value));
    if (clamped == value_) return;
    // The value changes at once and only the picture is animated; a reader during the animation
    // already gets the final value.
    value_ = clamped;
    setNeedsLayout();
    if (duration > 0) {
        // Layout is forced inside the animation block so that the frame changes happen there and
        // are animated with it.
        ui::View::animate(duration, [this] { layoutIfNeeded(); });
    } else {
        layoutIfNeeded();
    }
}

void ZOVSlider::setMinimumValue(float minimum) {
    if (minimum == minimumValue_) return;
    minimumValue_ = minimum;
    // The value is limited to the new range at once. Moving 0 to 1 up to 2 to 3 by separate calls
    // therefore turns 0.5 into 2; the overload that takes the whole range avoids such steps.
    value_ = std::max(minimumValue_, std::min(maximumValue_, value_));
    setNeedsLayout();
}

void ZOVSlider::setMaximumValue(float maximum) {
    if (maximum == maximumValue_) return;
    maximumValue_ = maximum;
    value_ = std::max(minimumValue_, std::min(maximumValue_, value_));
    setNeedsLayout();
}

void ZOVSlider::setDefaultValue(float defaultValue) {
    // The default is limited by the range in force now, so the range should be set before it.
    const float clamped = std::max(minimumValue_, std::min(maximumValue_, defaultValue));
    if (clamped == defaultValue_) return;
    defaultValue_ = clamped;
    setNeedsLayout();
}

void ZOVSlider::setValue(float value, float minimum, float maximum, float defaultValue, bool animated) {
    // Both values are limited by the new range, not the stored one, so going from 0 to 1 to 10 to
    // 20 with a value of 15 keeps 15.
    const float clampedValue = std::max(minimum, std::min(maximum, value));
    const float clampedDefault = std::max(minimum, std::min(maximum, defaultValue));
    if (clampedValue == value_ && minimum == minimumValue_ && maximum == maximumValue_ &&
        clampedDefault == defaultValue_)
        return;
    // All four fields are assigned before layout runs, so no frame is computed from a mix of old
    // and new range.
    value_ = clampedValue;
    minimumValue_ = minimum;
    maximumValue_ = maximum;
    defaultValue_ = clampedDefault;
    setNeedsLayout();
    if (animated) {
        ui::View::animate(kRangeAnimationDuration, [this] { layoutIfNeeded(); });
    } else {
        layoutIfNeeded();
    }
}

void ZOVSlider::resetToDefaultValueAnimated(bool animated) {
    setValue(defaultValue_, animated);
    hidePopoverAnimated(false);
    // The null event marks a cancel made by the slider itself, so a touch-cancel event is sent
    // even if no drag was under way. It also clears the tracking flag, and further moves of a held
    // finger leave the default in place.
    cancelTrackingWithEvent(nullptr);
}

// Appearance.

void ZOVSlider::setInactiveTrackTintColor(const ui::Color& color) {
    if (color == inactiveTrackTintColor_) return;
    inactiveTrackTintColor_ = color;
    // The colour is part of the image, so a new one means a new drawing. The size stays the same
    // and no layout is needed.
    inactiveTrack_->setImage(trackImage(trackSize_, color));
}

void ZOVSlider::setActiveTrackTintColor(const ui::Color& color) {
    if (color == activeTrackTintColor_) return;
    activeTrackTintColor_ = color;
    activeTrack_->setImage(trackImage(trackSize_, color));
}

void ZOVSlider::setThumbTintColor(const ui::Color& color) {
    if (color == thumbTintColor_) return;
    thumbTintColor_ = color;
    thumb_->setImage(thumbImage(thumbSize_, color));
}

void ZOVSlider::setThumbSize(double size) {
    if (size == thumbSize_) return;
    thumbSize_ = size;
    thumb_->setImage(thumbImage(size, thumbTintColor_));
    // The thumb size is part of both insets, so the positions of all values move with it.
    setNeedsLayout();
}

void ZOVSlider::setTrackSize(double size) {
    if (size == trackSize_) return;
    trackSize_ = size;
    inactiveTrack_->setImage(trackImage(size, inactiveTrackTintColor_));
    activeTrack_->setImage(trackImage(size, activeTrackTintColor_));
    setNeedsLayout();
}

ui::Image ZOVSlider::minimumValueImage() const {
    return minimumImageView_ ? minimumImageView_->image() : ui::Image();
}

ui::Image ZOVSlider::maximumValueImage() const {
    return maximumImageView_ ? maximumImageView_->image() : ui::Image();
}

// An end image goes into its view, made on first use on top of the others.
void ZOVSlider::setEndImage(std::shared_ptr<ui::ImageView>& imageView, const ui::Image& image) {
    // The view is passed by reference to its owning pointer, so that one routine can create either
    // end's view. Clearing an image that was never set creates nothing.
    if (!imageView) {
        if (image.isNull()) return;
        imageView = std::make_shared<ui::ImageView>(base::Rect{});
        imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        // The stored transform covers views made after it was set; those that already exist get it
        // from the setter.
        imageView->setTransform(minMaxValueImageTransform_);
        addSubview(imageView);
    }
    imageView->setImage(image);
    // Setting or clearing an image changes the insets and the track's ends. A cleared view stays,
    // and a null image counts as no image in the geometry.
    setNeedsLayout();
}

void ZOVSlider::setMinimumValueImage(const ui::Image& image) {
    setEndImage(minimumImageView_, image);
}

void ZOVSlider::setMaximumValueImage(const ui::Image& image) {
    setEndImage(maximumImageView_, image);
}

void ZOVSlider::setMinMaxValueImageTransform(const base::AffineTransform& transform) {
    minMaxValueImageTransform_ = transform;
    if (minimumImageView_) minimumImageView_->setTransform(transform);
    if (maximumImageView_) maximumImageView_->setTransform(transform);
}

void ZOVSlider::setDetents(std::optional<std::vector<double>> detents) {
    if (detents == detents_) return;
    detents_ = std::move(detents);
    // The drawn marks are reused while the size stays the same, so the image is emptied here to
    // make the next layout draw the new detents.
    if (detentsImageView_) detentsImageView_->setImage(ui::Image());
}

void ZOVSlider::setSelectedRange(float from, float to, bool animated) {
    selectedRangeMin_ = std::max(minimumValue_, from);
    selectedRangeMax_ = std::min(maximumValue_, to);
    setNeedsLayout();
    if (animated) ui::View::animate(kDefaultAnimationDuration, [this] { layoutIfNeeded(); });
}

void ZOVSlider::clearSelectedRange() {
    // Two zeros stand for no selection; layout then fills the track between the default value and
    // the thumb. A selection from 0 to 0 is therefore the same as none.
    selectedRangeMin_ = 0;
    selectedRangeMax_ = 0;
    setNeedsLayout();
}

void ZOVSlider::setPopoverEnabled(bool enabled) {
    popoverEnabled_ = enabled;
    // Turning the popover off drops it at once. Turning it on creates nothing until the next
    // press.
    if (!enabled && popover_) {
        popover_->removeFromSuperview();
        popover_.reset();
    }
}

void ZOVSlider::showPopoverAnimated(bool animated) {
    if (!popover_) return;
    // The block holds its own reference, so the view lives through the fade even if the slider
    // drops its popover meanwhile.
    auto popover = popover_;
    ui::View::animate(animated ? kPopoverFadeDuration : 0, [popover] { popover->setAlpha(1); });
}

void ZOVSlider::hidePopoverAnimated(bool animated) {
    if (!popover_) return;
    auto popover = popover_;
    // Hiding changes just the alpha; the view stays in the superview and is used again at the next
    // press.
    ui::View::animate(animated ? kPopoverFadeDuration : 0, [popover] { popover->setAlpha(0); });
}

void ZOVSlider::setValueLabel(std::optional<std::string> label) {
    valueLabel_ = std::move(label);
    if (valueLabel_ && !valueLabel_->empty()) {
        ui::Label probe;
        // The measurement uses the popover's font, or before it exists the same font its
        // constructor sets, so the width fits in both cases.
        probe.setFont(popover_ ? popover_->label()->font()
                               : ui::Font::systemFont(14, ui::FontWeight::Medium));
        probe.setText(*valueLabel_ + " = ");
        // The 40 points are room for the value after the prefix. A prefix measuring 50 gives a
        // preferred size of 90 x 32, which keeps the width steady while short values change.
        preferredPopoverSize_ = {probe.sizeThatFits({0, 0}).width + 40, 32};
    } else {
        preferredPopoverSize_ = {40, 32};
    }
}

void ZOVSlider::setLabelText(std::optional<std::string> text) {
    labelText_ = text;
    if (!text) {
        // The label is hidden and kept, so a later text shows it again without creating a new one.
        if (label_) label_->setHidden(true);
        return;
    }
    if (!label_) {
        label_ = std::make_shared<ui::Label>();
        label_->setTextColor(ui::Color::white().withAlpha(0.6));
        label_->setFont(ui::Font::systemFont(10));
        label_->setTextAlignment(ui::TextAlignment::Center);
        label_->setUserInteractionEnabled(false);
        addSubview(label_);
    }
    label_->setText(*text);
    label_->setHidden(false);
    setNeedsLayout();
}

// Layout.

double ZOVSlider::anchorX(double value) const {
    // At an exact end of the range the fill runs to the edge instead of the thumb's centre. With a
    // width of 320, a thumb of 20 and no images, the minimum gives 0 where xForValue gives 10.
    // With an end image it stands one control height in from that side.
    const double width = bounds().size.width, height = bounds().size.height;
    if (value == minimumValue_) return minimumImageView_ && !minimumImageView_->image().isNull() ? height : 0;
    if (value == maximumValue_)
        return maximumImageView_ && !maximumImageView_->image().isNull() ? width - height : width;
    return xForValue(value);
}

void ZOVSlider::layoutSubviews() {
    // Attaching comes first because the detent marks are later inserted below the inactive track,
    // which must then be a subview.
    attachTrackViews();
    ++layoutPassCount_;
    const double width = bounds().size.width, height = bounds().size.height, middle = height / 2;
    double left = 0, right = width;
    const double side = minMaxImageSize_;
    if (minimumImageView_ && !minimumImageView_->image().isNull()) {
        minimumImageView_->setFrame({{0, (height - side) / 2}, {side, side}});
        left = side + 8;
    }
    if (maximumImageView_ && !maximumImageView_->image().isNull()) {
        maximumImageView_->setFrame({{width - side, (height - side) / 2}, {side, side}});
        right = width - (side + 8);
    }
    const double thumbX = xForValue(value_);
    thumb_->setBounds({{0, 0}, {kThumbViewSide, kThumbViewSide}});
    thumb_->setCenter({thumbX, middle});
    inactiveTrack_->setFrame({{left, middle - trackSize_ / 2}, {std::max(0.0, right - left), trackSize_}});
    double start, end;
    // A selected range takes precedence over the span from default to thumb, so the fill then does
    // not follow the thumb.
    if (selectedRangeMin_ != 0 || selectedRangeMax_ != 0) {
        start = anchorX(selectedRangeMin_);
        end = anchorX(selectedRangeMax_);
    } else {
        const double anchor = anchorX(defaultValue_);
        // The thumb may be on either side of the default, so the two are sorted. With range 0 to
        // 1, width 320, insets 10, default 0.5 and value 0.25, the fill runs from 85 to 160.
        start = std::min(thumbX, anchor);
        end = std::max(thumbX, anchor);
    }
    activeTrack_->setFrame({{start, middle - trackSize_ / 2}, {std::max(0.0, end - start), trackSize_}});
    if (label_ && !label_->isHidden()) {
        const double labelHeight = label_->sizeThatFits({width, 0}).height;
        label_->setFrame({{0, height - kLabelMargin - labelHeight}, {width, labelHeight}});
    }
    updateDetentsImage(left, right);
}

void ZOVSlider::updateDetentsImage(double left, double right) {
    if (!detents_ || detents_->empty()) {
        if (detentsImageView_) detentsImageView_->setHidden(true);
        return;
    }
    if (!detentsImageView_) {
        detentsImageView_ = std::make_shared<ui::ImageView>(bounds());
        detentsImageView_->setContentMode(ui::ContentMode::ScaleToFill);
        detentsImageView_->setUserInteractionEnabled(false);
        // The marks lie behind the tracks, so the parts above and below the track's thickness are
        // what shows.
        insertSubviewBelow(detentsImageView_, inactiveTrack_);
    }
    const double height = bounds().size.height;
    detentsImageView_->setHidden(false);
    detentsImageView_->setFrame({{left, 0}, {std::max(0.0, right - left), height}});
    const base::Size size = detentsImageView_->bounds().size;
    // The marks are drawn again when the size differs or the image was emptied, not on each layout
    // pass of a drag.
    if (!detentsImageView_->image().isNull() && detentsImageView_->image().size() == size) return;
    if (size.width <= 0 || size.height <= 0) return;
    ui::ImageRendererFormat format;
    format.scale = ui::Screen::main().scale();
    std::vector<double> positions;
    // Positions are shifted by the track's left edge because the image begins there, not at the
    // slider's edge.
    for (double detent : *detents_) positions.push_back(xForValue(detent) - left);
    const ui::Color color = inactiveTrackTintColor_;
    detentsImageView_->setImage(ui::ImageRenderer(size, format).image([&](ui::GraphicsContext& context) {
        context.setStrokeColor(color);
        context.setLineWidth(1);
        // Marks cover the middle fifth of the height: in a slider 40 high they run from 16 to 24.
        for (double x : positions) context.strokeLine({x, 0.4 * size.height}, {x, 0.6 * size.height});
    }));
}

// The popover.

void ZOVSlider::didMoveToSuperview() {
    // The popover is a sibling of the slider, so it does not move with it automatically. When the
    // slider leaves its superview, the popover is removed and waits for the next one.
    if (popover_ && popover_->superview() != superview()) {
        popover_->removeFromSuperview();
        if (auto parent = superview()) parent->addSubview(popover_);
    }
}

void ZOVSlider::ensurePopover() {
    if (popover_ || !popoverEnabled_) return;
    auto parent = superview();
    // Without a superview there is nowhere to put the popover, so none is made and the next press
    // tries again.
    if (!parent) return;
    const base::Rect slider = frame();
    popover_ = std::make_shared<ZOVSliderValuePopover>(
        base::Rect{{slider.origin.x, slider.origin.y - 32}, preferredPopoverSize_});
    // The first placement must not slide in from the starting frame, and alpha 0 lets the
    // following show fade it in.
    ui::View::performWithoutAnimation([this] {
        updatePopoverFrame();
        popover_->setAlpha(0);
    });
    parent->addSubview(popover_);
}

std::string ZOVSlider::popoverText() const {
    const std::string text = valueLabelFormatter_ ? valueLabelFormatter_(value_) : defaultPopoverText(value_);
    if (valueLabel_ && !valueLabel_->empty()) return *valueLabel_ + " = " + text;
    return text;
}

void ZOVSlider::updatePopoverText() {
    if (!popover_) return;
    // The text is set before the frame because the popover's width is measured from it.
    popover_->label()->setText(popoverText());
    updatePopoverFrame();
}

base::Size ZOVSlider::popoverSize() const {
    // A separate label measures the text, leaving the visible one untouched. The popover must
    // exist here; the caller checks that.
    ui::Label probe;
    probe.setFont(popover_->label()->font());
    probe.setText(popover_->label()->text());
    const base::Size text = probe.sizeThatFits({0, 0});
    return {std::max(text.width + kPopoverPadding, preferredPopoverSize_.width),
            std::max(text.height, preferredPopoverSize_.height)};
}

void ZOVSlider::updatePopoverFrame() {
    if (!popover_) return;
    const base::Size size = popoverSize();
    double left = xForValue(value_) - size.width / 2;
    double windowWidth = 0;
    if (auto* host = window()) {
        windowWidth = host->bounds().size.width;
    } else if (auto parent = superview()) {
        windowWidth = parent->bounds().size.width;
    }
    double arrow = 0.5;
    if (left < 0) {
        // The popover is pushed back to the slider's left edge and the arrow shifts by the same
        // amount, so it still points at the thumb. With a width of 40 and the thumb at 10, left is
        // -10, the arrow is 0.5 - 0.25 = 0.25, and 0.25 * 40 = 10.
        arrow = 0.5 + left / size.width;
        left = 0;
    } else if (windowWidth > 0 && left + size.width > windowWidth) {
        // The same correction on the right: with a limit of 320 and the thumb at 310, left goes
        // from 290 to 280 and the arrow to 0.5 + 10 / 40 = 0.75, which is 280 + 30 = 310.
        arrow = 0.5 + (left - (windowWidth - size.width)) / size.width;
        left = windowWidth - size.width;
    }
    popover_->setArrowPosition(arrow);
    const base::Rect slider = frame();
    // The computed x is relative to the slider, so the slider's origin is added to reach the
    // superview's coordinates. The bottom edge ends 5 points above the slider.
    popover_->setFrame({{slider.origin.x + left, slider.origin.y - size.height - kPopoverGap}, size});
}

// Tracking.

bool ZOVSlider::beginTrackingWithTouch(const ui::Touch& touch, const ui::Event&) {
    const base::Point point = touch.locationInView(this);
    const double width = bounds().size.width, height = bounds().size.height;
    // The thumb is grabbed wherever it stands: at an end of a slider taller than its end images it
    // reaches into their squares, and a touch there would otherwise jump to the end again and never
    // drag the thumb back.
    const bool onThumb = thumb_->frame().contains(point);
    if (!onThumb && minimumImageView_ && !minimumImageView_->image().isNull() &&
        base::Rect{{0, 0}, {height, height}}.contains(point)) {
        // A touch on an end image is a complete action: the thumb glides to that end, one event is
        // sent, and false ends the tracking before a popover appears.
        setValue(minimumValue_, true);
        sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        return false;
    }
    if (!onThumb && maximumImageView_ && !maximumImageView_->image().isNull() &&
        base::Rect{{width - height, 0}, {height, height}}.contains(point)) {
        setValue(maximumValue_, true);
        sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        return false;
    }
    // The popover has to be created before the next two calls, which do nothing without one.
    ensurePopover();
    updatePopoverText();
    showPopoverAnimated(true);
    if (onThumb) {
        thumbIsTracking_ = true;
        // The distance from the thumb's centre is kept so that the thumb does not jump under the
        // finger. Grabbed at 92 with the centre at 85, the offset is 7, and a move to 112 puts the
        // centre at 105.
        touchDownDistanceFromCenter_ = point.x - thumb_->center().x;
    }
    // A touch beside the thumb is tracked as well: it shows the popover, but its moves leave the
    // value unchanged.
    return true;
}

bool ZOVSlider::continueTrackingWithTouch(const ui::Touch& touch, const ui::Event&) {
    if (!thumbIsTracking_) return true;
    // On a slider narrower than its insets the maximum lies left of the minimum. The bounds are
    // sorted because std::clamp needs the lower one first.
    const double low = xForValue(minimumValue_), high = xForValue(maximumValue_);
    const double x = std::clamp(touch.locationInView(this).x - touchDownDistanceFromCenter_,
                                std::min(low, high), std::max(low, high));
    thumb_->setCenter({x, thumb_->center().y});
    setValue(static_cast<float>(valueForX(x)));
    // setValue returns early when the value is unchanged, though the thumb was just moved by hand.
    // This request makes layout put it back where the value belongs.
    setNeedsLayout();
    sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    // The text is read after the event handlers have run, so it includes any change they made to
    // the value.
    updatePopoverText();
    return true;
}

// The platform control sends the touch-up events (inside or outside) after this.
void ZOVSlider::endTrackingWithTouch(const ui::Touch*, const ui::Event*) {
    updatePopoverText();
    hidePopoverAnimated(true);
    thumbIsTracking_ = false;
}

// The platform control sends the cancel event when it cancels a touch; a cancel of our own (no event)
// sends it here.
void ZOVSlider::cancelTrackingWithEvent(const ui::Event* event) {
    updatePopoverText();
    hidePopoverAnimated(false);
    if (!event) sendActionsForControlEvents(ui::ControlEvent::TouchCancel);
    thumbIsTracking_ = false;
}

namespace SliderCustomThumb {

void setCustomThumbWithSize(ui::Slider& slider, double size, const ui::Color& backgroundColor,
                            const ui::Color& borderColor) {
    ui::ImageRendererFormat format;
    format.scale = ui::Screen::main().scale();
    ui::Image thumb = ui::ImageRenderer({size, size}, format).image([&](ui::GraphicsContext& context) {
        // The radius is 1 less than half the size, so the outline, half of which falls outside the
        // circle, stays within the image. A size of 20 gives a radius of 9 and an outer edge at
        // 9.5.
        const double radius = size / 2 - 1;
        const base::Rect circle{{size / 2 - radius, size / 2 - radius}, {2 * radius, 2 * radius}};
        context.setFillColor(backgroundColor);
        context.fillEllipse(circle);
        context.setStrokeColor(borderColor);
        context.setLineWidth(1);
        context.strokeEllipse(circle);
    });
    slider.setThumbImage(thumb, ui::ControlState::Normal);
}

}  // namespace SliderCustomThumb
