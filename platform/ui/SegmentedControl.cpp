/*
 * Keeps a row of segments in one vector and works out their geometry from it on demand, so that
 * layout, hit testing and drawing agree. rectForSegment shares the bounds out among the segments,
 * and segmentAtPoint, titleRectForSegment and draw build on its answer. A touch records the
 * segment under it in pressed_; lifting on that same segment selects it and sends ValueChanged.
 * selected_ is an index into the vector, with kNoSegment for none, so code that inserts or removes
 * segments has to move it along.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageView.h"

namespace ui {

SegmentedControl::SegmentedControl() : Control(base::Rect(0, 0, 200, 32)) {
    // The rounded background leaves the corners unpainted, so what lies behind has to show
    // through.
    setOpaque(false);
}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : SegmentedControl() {
    for (const auto& title : titles) segments_.push_back({title, Image(), true, 0});
    // sizeThatFits ignores its argument, so an empty size will do. It is virtual, but inside a
    // constructor this class's own version runs.
    setFrame(base::Rect(0, 0, sizeThatFits({0, 0}).width, 32));
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, int index, bool) {
    // The upper bound is the count itself, not the last index, so that an index past the end
    // appends: 9 in a row of 3 becomes 3.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {title, Image(), true, 0});
    // Keeps the same segment selected: with 2 selected, an insert at 1 makes it 3. kNoSegment is
    // -1, below any clamped index, so it stays as it is.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithImage(const Image& image, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {"", image, true, 0});
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegment(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment leaves none selected rather than its neighbour. Removing an
    // earlier one shifts the index: 2 becomes 1 when segment 0 goes.
    if (selected_ == index)
        selected_ = kNoSegment;
    else if (selected_ > index)
        --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitle(const std::string& title, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    segments_[segment].title = title;
    // A segment shows a title or an image, and draw prefers the image, so an image left here would
    // hide the new title.
    segments_[segment].image = Image();
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int segment) const {
    return segment >= 0 && segment < numberOfSegments() ? segments_[segment].title : "";
}

void SegmentedControl::setImage(const Image& image, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    segments_[segment].image = image;
    segments_[segment].title.clear();
    setNeedsDisplay();
}

Image SegmentedControl::imageForSegment(int segment) const {
    return segment >= 0 && segment < numberOfSegments() ? segments_[segment].image : Image();
}

void SegmentedControl::setEnabledForSegment(bool enabled, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    segments_[segment].enabled = enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegment(int segment) const {
    return segment >= 0 && segment < numberOfSegments() && segments_[segment].enabled;
}

void SegmentedControl::setWidth(double width, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    // Zero marks a segment that shares the leftover width, so a negative width also makes it
    // flexible.
    segments_[segment].width = std::max(0.0, width);
    setNeedsDisplay();
}

// An index out of range clears the selection. No ValueChanged is sent from here; that comes only
// from a touch.
void SegmentedControl::setSelectedSegmentIndex(int index) {
    if (index < kNoSegment || index >= numberOfSegments()) index = kNoSegment;
    selected_ = index;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentTintColor(std::optional<Color> color) {
    selectedTint_ = color;
    setNeedsDisplay();
}

// The first pass adds up the fixed widths and counts the flexible segments, the second walks to
// the wanted one. In bounds 300 wide with widths 100, 0 and 0, each flexible segment gets 100 and
// segment 2 starts at 200. When the fixed widths use up the bounds, flexible segments get 0. An
// index that is not in the row gives the null rectangle.
base::Rect SegmentedControl::rectForSegment(int segment) const {
    base::Rect b = bounds();
    double fixed = 0;
    int flexible = 0;
    for (auto& s : segments_) {
        if (s.width > 0)
            fixed += s.width;
        else
            ++flexible;
    }
    double flexWidth = flexible > 0 ? std::max(0.0, b.width() - fixed) / flexible : 0;
    double x = b.minX();
    for (int i = 0; i < numberOfSegments(); ++i) {
        double w = segments_[i].width > 0 ? segments_[i].width : flexWidth;
        if (i == segment) return {x, b.minY(), w, b.height()};
        x += w;
    }
    return base::Rect::null();
}

int SegmentedControl::segmentAtPoint(base::Point point) const {
    for (int i = 0; i < numberOfSegments(); ++i)
        if (rectForSegment(i).contains(point)) return i;
    return kNoSegment;
}

void SegmentedControl::touchesBegan(const TouchSet& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    pressed_ = segmentAtPoint(touches.front()->locationInView(this));
    setNeedsDisplay();
}

void SegmentedControl::touchesEnded(const TouchSet& touches, const Event& event) {
    int segment = segmentAtPoint(touches.front()->locationInView(this));
    // Worked out before pressed_ is cleared below, since it compares with it. Sliding to another
    // segment before lifting therefore does nothing.
    bool act = isEnabled() && segment != kNoSegment && segment == pressed_ && isEnabledForSegment(segment);
    pressed_ = kNoSegment;
    Control::touchesEnded(touches, event);
    if (!act) {
        setNeedsDisplay();
        return;
    }
    // Tapping the segment already selected sends nothing, unless the control is momentary.
    if (momentary_ || segment != selected_) {
        selected_ = momentary_ ? kNoSegment : segment;
        setNeedsDisplay();
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
}

base::Rect SegmentedControl::titleRectForSegment(int segment) const {
    const base::Rect r = rectForSegment(segment);
    // Leaves 6 points either side, so a segment 40 wide gives 28; one narrower than 12 gives 0,
    // not a negative width.
    return {r.minX() + 6, r.minY(), std::max(r.width() - 12, 0.0), r.height()};
}

namespace {
Font selectedTitleFont() {
    return Font::systemFont(13, FontWeight::Semibold);
}
}  // namespace

// Flexible segments share their room equally, so the neediest one sets the width of them all. With
// one fixed at 50 and two flexible whose widest title needs 61.2, that is 62 + 12 = 74 each, 198
// in all. Fixed segments count at their given width and their titles are not measured.
double SegmentedControl::widthForTitlesAtPointSize(double pointSize) const {
    double fixed = 0, widest = 0;
    int flexible = 0;
    for (const Segment& s : segments_) {
        if (s.width > 0) {
            fixed += s.width;
            continue;
        }
        ++flexible;
        if (!s.image.isNull()) {
            widest = std::max(widest, s.image.size().width);
            continue;
        }
        // The title's room is the segment less 6 points either side (titleRectForSegment), and
        // shrinking starts from the title's natural width scaled (Font::shrunkToFit).
        for (const Font& font : {font_, selectedTitleFont()}) {
            // Titles are only ever shrunk, so a size above the font's own is cut to it.
            const double size = std::min(pointSize, font.pointSize());
            const double needed = std::max(font.withSize(size).sizeOfString(s.title).width,
                                           font.sizeOfString(s.title).width * size / font.pointSize());
            widest = std::max(widest, std::ceil(needed) + 12);
        }
    }
    return fixed + widest * flexible;
}

Font SegmentedControl::titleFontForSegment(int segment) const {
    const Font font = segment == selected_ ? selectedTitleFont() : font_;
    if (segment < 0 || segment >= numberOfSegments()) return font;
    // The floor for a 13 point title is 7.8 points; draw truncates what is still too wide.
    return font.shrunkToFit(segments_[static_cast<std::size_t>(segment)].title, titleRectForSegment(segment).width(),
                            font.pointSize() * kMinimumTitleScale);
}

base::Size SegmentedControl::sizeThatFits(base::Size) const {
    double width = 0;
    for (auto& s : segments_) {
        double natural =
            s.image.isNull() ? font_.sizeOfString(s.title).width + 24 : s.image.size().width + 24;
        // A flexible segment is at least 44 wide: a title of 15 gives 39 with its padding and is
        // raised to 44.
        width += s.width > 0 ? s.width : std::max(natural, 44.0);
    }
    return {width, 32};
}

void SegmentedControl::draw(GraphicsContext& context, const base::Rect& rect) {
    context.saveGState();
    // Multiplied into the present alpha, so that a dimmed context stays dimmed.
    if (!isEnabled()) context.setAlpha(context.alpha() * 0.45);
    context.setFillColor(Color(0.46, 0.46, 0.5, 0.24));
    context.fillPath(BezierPath::roundedRect(rect, 8.5));
    for (int i = 0; i < numberOfSegments(); ++i) {
        base::Rect r = rectForSegment(i);
        bool selected = i == selected_;
        if (selected) {
            context.saveGState();
            context.setShadow({0, 3}, 8, Color::black().withAlpha(0.12));
            context.setFillColor(selectedTint_.value_or(Color(0.39, 0.39, 0.4)));
            context.fillPath(BezierPath::roundedRect(r.insetBy(2, 2), 7));
            // Drops the shadow before the title is drawn.
            context.restoreGState();
        } else if (i > 0 && i - 1 != selected_) {
            // A divider stands at a segment's left edge, but not beside the selected one. With
            // segment 1 of four selected, only segment 3 gets one.
            context.setFillColor(Color::white(1, 0.18));
            context.fillRect(base::Rect(r.minX(), r.minY() + 8, 1, r.height() - 16));
        }
        Color color = segments_[i].enabled ? Color::white() : Color::white(1, 0.35);
        if (i == pressed_ && !selected) color = color.withAlpha(0.5);
        if (!segments_[i].image.isNull()) {
            ImageView::drawImage(context,
                                 segments_[i].image.withRenderingMode(ImageRenderingMode::AlwaysTemplate),
                                 ContentMode::Center, r, color);
        } else {
            TextAttributes attributes;
            attributes.font = titleFontForSegment(i);
            attributes.color = color;
            attributes.alignment = TextAlignment::Center;
            attributes.numberOfLines = 1;
            attributes.lineBreakMode = LineBreakMode::TruncateTail;
            const base::Rect room = titleRectForSegment(i);
            const double h = attributes.font.lineHeight();
            // Centred by the line height of the font actually used, so a shrunk title stays in the
            // middle.
            context.drawText(segments_[i].title, base::Rect(room.minX(), r.midY() - h / 2, room.width(), h),
                             attributes);
        }
    }
    context.restoreGState();
}

}  // namespace ui
