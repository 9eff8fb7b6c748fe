/*
 * Shows one turning wheel per component and keeps track of the row each has under the band. A pan,
 * a tap or selectRow ends in Wheel::turnTo, which moves the wheel's bounds origin; a turn made by
 * the user is passed on to the delegate through userSettled once it has finished. Wheels store no
 * row data: they ask the picker for counts, titles and fonts, and the picker asks its weakly held
 * data source and delegate. Until the picker is owned by a shared pointer there are no wheels, and
 * choices wait in pendingSelection_ for rebuild to apply them.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/GestureRecognizers.h"

namespace ui {

namespace {

// How far a flick coasts: the velocity (points per second) times this, before snapping to a row.
constexpr double kCoastTime = 0.25;
constexpr double kSettleDuration = 0.3;

}  // namespace

// One component: its bounds' origin is how far the wheel has turned (row r sits under the band when
// the origin's y is r × row height).
class PickerView::Wheel : public View {
public:
    Wheel(PickerView& picker, int component) : picker_(picker), component_(component) {
        setOpaque(false);
        setClipsToBounds(true);
    }
    // Kept out of the constructor because an object cannot hand out shared pointers to itself
    // until it is owned; rebuild calls this after adding the wheel as a subview.
    void attach() {
        pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& recognizer) {
            handlePan(static_cast<PanGestureRecognizer&>(recognizer));
        });
        addGestureRecognizer(pan_);
        addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& tap) {
            if (tap.state() != GestureRecognizerState::Ended) return;
            // Taking off the bounds origin and half the height leaves the distance from the band.
            // A tap 40 points below the middle gives 40 / 32 = 1.25, which rounds to one row
            // further on.
            double y = tap.locationInView(this).y - bounds().origin.y - bounds().height() / 2;
            int row = selectedRow_ + static_cast<int>(std::lround(y / kRowHeight));
            turnTo(row, true, true);
        }));
    }
    int rows() const { return picker_.numberOfRowsInComponent(component_); }
    // The stored row stays 0 in an empty component, so emptiness has to be reported from the row
    // count.
    int selectedRow() const { return rows() > 0 ? selectedRow_ : -1; }
    // Clamps the row and records it at once, so selectedRow already names the destination while
    // the wheel is still turning. With no rows it does nothing.
    void turnTo(int row, bool animated, bool byUser) {
        int count = rows();
        if (count <= 0) return;
        row = std::clamp(row, 0, count - 1);
        const int before = selectedRow_;
        selectedRow_ = row;
        base::Rect b = bounds();
        base::Rect target(b.origin.x, row * kRowHeight, b.width(), b.height());
        // Reports only a finished user turn to a different row that is still the selected one. If
        // a flick from row 2 heads for 5 and selectRow(1) comes in meanwhile, the flick's callback
        // finds 1 selected and stays silent. The values are copied because the callback can run
        // after turnTo has returned.
        auto settled = [this, row, before, byUser](bool finished) {
            if (finished && byUser && row != before && selectedRow_ == row)
                picker_.userSettled(row, component_);
        };
        if (!animated) {
            setBounds(target);
            settled(true);
            return;
        }
        View::animate(
            kSettleDuration, 0, AnimationOptions::withCurve(AnimationCurve::EaseOut),
            [&] { setBounds(target); }, settled);
    }
    // Fits the selection to a changed row count without animation or a delegate call: row 7 of a
    // component cut to 5 rows becomes 4, and an empty one goes back to 0.
    void clampSelection() {
        int count = rows();
        selectedRow_ = count > 0 ? std::clamp(selectedRow_, 0, count - 1) : 0;
        base::Rect b = bounds();
        setBounds(base::Rect(b.origin.x, selectedRow_ * kRowHeight, b.width(), b.height()));
        setNeedsDisplay();
    }
    // Takes rect as the wheel's visible bounds, so rect.minY() is the current turn. At height 216
    // and turn 160 the centre is 268: the loop covers rows 0 to 10, and the distance test leaves
    // rows 2 to 8, with row 5 in the middle.
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        const int count = rows();
        const double centre = rect.minY() + rect.height() / 2;
        const int first =
            std::max(0, static_cast<int>(std::floor((rect.minY() - rect.height() / 2) / kRowHeight)) - 1);
        const int last = std::min(
            count - 1, static_cast<int>(std::ceil((rect.maxY() - rect.height() / 2) / kRowHeight)) + 1);
        TextAttributes attributes;
        attributes.alignment = picker_.alignmentFor(component_);
        attributes.numberOfLines = 1;
        attributes.lineBreakMode = LineBreakMode::TruncateTail;
        for (int row = first; row <= last; ++row) {
            // Row centres in content coordinates: the band's centre plus the row's turn.
            double y = row * kRowHeight + rect.height() / 2;
            double distance = (y - centre) / (rect.height() / 2);
            if (std::fabs(distance) >= 1) continue;
            // On a drum: rows shrink and fade towards the edges.
            double angle = distance * M_PI / 2 * 0.9;
            // The angle runs to 81 degrees either way. At height 216 a neighbouring row has
            // distance 32 / 108 = 0.296 and angle 24 degrees, so it is drawn about 41.7 points
            // from the centre and its squash is 0.91. Rows therefore spread near the middle and
            // crowd together at the edges.
            double squash = std::cos(angle);
            double shownY = centre + std::sin(angle) * rect.height() / 2 * 0.95;
            const std::string title = picker_.titleFor(row, component_);
            attributes.font = Font::systemFont(21 * (0.75 + 0.25 * squash));
            if (auto own = picker_.fontFor(row, component_)) {
                // A row's own font shrinks to the wheel's width, to a quarter of its size at the most.
                const double width = own->sizeOfString(title).width;
                // The 8 points are the two side margins used in drawText. On a wheel 200 wide, a
                // title measuring 400 gets 192 / 400 = 0.48; one that would need less than 0.25
                // stops there and has its tail cut.
                const double fit = width > rect.width() - 8 ? std::max(0.25, (rect.width() - 8) / width) : 1;
                attributes.font = own->withSize(own->pointSize() * fit * (0.75 + 0.25 * squash));
            }
            // At height 216 the 0.15 limit is 16.2 points, about half a row, so on a settled wheel
            // only the row under the band has full strength. Its neighbour gets about 0.83 × 0.6 =
            // 0.5.
            attributes.color = picker_.textColor().withAlpha(std::max(0.0, squash * squash) *
                                                             (std::fabs(distance) < 0.15 ? 1 : 0.6));
            double height = attributes.font.lineHeight();
            context.drawText(title,
                             base::Rect(rect.minX() + 4, shownY - height / 2, rect.width() - 8, height),
                             attributes);
        }
    }

private:
    void handlePan(PanGestureRecognizer& pan) {
        base::Rect b = bounds();
        // The turn that puts the last row under the band; 0 when there are no rows.
        const double maximum = std::max(0, rows() - 1) * kRowHeight;
        switch (pan.state()) {
            case GestureRecognizerState::Began:
                removeAllAnimations();
                // The translation counts from the start of the pan, so each change is worked out
                // from this fixed turn rather than added to the last one.
                panStart_ = b.origin.y;
                [[fallthrough]];
            case GestureRecognizerState::Changed: {
                double y = panStart_ - pan.translationInView(this).y;
                // Past the ends the wheel gives with resistance.
                if (y < 0) y /= 3;
                // With 10 rows the maximum is 288, so a pull to 318 shows as 298.
                if (y > maximum) y = maximum + (y - maximum) / 3;
                setBounds(base::Rect(b.origin.x, y, b.width(), b.height()));
                break;
            }
            case GestureRecognizerState::Ended:
            case GestureRecognizerState::Cancelled: {
                // A finger moving up has negative velocity and carries the wheel to later rows:
                // from turn 160 at -800 points per second, 160 + 200 = 360, or row 11 after
                // rounding. turnTo clamps the result. A cancelled pan takes the same path, so it
                // too settles on a row.
                double coast = b.origin.y - pan.velocityInView(this).y * kCoastTime;
                turnTo(static_cast<int>(std::lround(coast / kRowHeight)), true, true);
                break;
            }
            default:
                break;
        }
    }

    PickerView& picker_;
    int component_;
    int selectedRow_ = 0;
    double panStart_ = 0;
    std::shared_ptr<PanGestureRecognizer> pan_;
};

PickerView::PickerView() : PickerView(base::Rect(0, 0, 320, kDefaultHeight)) {}

PickerView::PickerView(const base::Rect& frame) : View(frame) {
    setOpaque(false);
}

void PickerView::setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource) {
    // Held weakly: the owner must keep the source alive, and once it is gone the picker counts no
    // components.
    dataSource_ = dataSource;
    rebuild();
}

void PickerView::setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate) {
    delegate_ = delegate;
    // Column widths come from the delegate as well as the titles, so a layout is needed besides
    // the repaint.
    setNeedsLayout();
    for (auto& wheel : wheels_) wheel->setNeedsDisplay();
}

void PickerView::setTextColor(const Color& color) {
    textColor_ = color;
    for (auto& wheel : wheels_) wheel->setNeedsDisplay();
}

int PickerView::numberOfComponents() const {
    auto source = dataSource();
    return source ? std::max(0, source->numberOfComponentsInPickerView(const_cast<PickerView&>(*this))) : 0;
}

int PickerView::numberOfRowsInComponent(int component) const {
    auto source = dataSource();
    if (!source || component < 0 || component >= numberOfComponents()) return 0;
    return std::max(0, source->numberOfRowsInComponent(const_cast<PickerView&>(*this), component));
}

// Asks the live wheel first, then the waiting choice, then falls back to row 0 of a component that
// has rows. rebuild relies on this order to carry the selection over in either state.
int PickerView::selectedRowInComponent(int component) const {
    if (component < 0) return -1;
    if (component < static_cast<int>(wheels_.size()))
        return wheels_[static_cast<size_t>(component)]->selectedRow();
    if (component < static_cast<int>(pendingSelection_.size()) && numberOfRowsInComponent(component) > 0)
        return pendingSelection_[static_cast<size_t>(component)];
    return numberOfRowsInComponent(component) > 0 ? 0 : -1;
}

void PickerView::selectRow(int row, int component, bool animated) {
    if (component < 0 || component >= numberOfComponents()) return;
    if (component < static_cast<int>(wheels_.size())) {
        wheels_[static_cast<size_t>(component)]->turnTo(row, animated, false);
        return;
    }
    // Before the wheels exist (the picker is not in a tree yet) the choice waits for them.
    pendingSelection_.resize(static_cast<size_t>(numberOfComponents()), 0);
    // No wheel is there to clamp the row yet: row 9 of 5 is kept as 4, and an empty component
    // keeps 0.
    pendingSelection_[static_cast<size_t>(component)] =
        std::clamp(row, 0, std::max(0, numberOfRowsInComponent(component) - 1));
}

void PickerView::reloadAllComponents() {
    rebuild();
}

void PickerView::reloadComponent(int component) {
    if (component >= 0 && component < static_cast<int>(wheels_.size()))
        wheels_[static_cast<size_t>(component)]->clampSelection();
}

void PickerView::didMoveToSuperview() {
    // Makes the wheels that could not be made before the picker was owned; later moves keep the
    // existing ones and their turn.
    if (wheels_.empty()) rebuild();
}

void PickerView::rebuild() {
    // Read before the wheels are cleared, as they hold the current rows. The -1 of an empty
    // component becomes 0.
    std::vector<int> selection;
    for (int c = 0; c < numberOfComponents(); ++c)
        selection.push_back(std::max(0, selectedRowInComponent(c)));
    for (auto& wheel : wheels_) wheel->removeFromSuperview();
    wheels_.clear();
    // Wheels need this view's back link (and their recognisers theirs): only once it is owned.
    if (weak_from_this().expired()) {
        pendingSelection_ = selection;
        return;
    }
    for (int c = 0; c < numberOfComponents(); ++c) {
        auto wheel = std::make_shared<Wheel>(*this, c);
        addSubview(wheel);
        wheel->attach();
        wheels_.push_back(wheel);
    }
    pendingSelection_.clear();
    // Wheels need their size first, because turnTo keeps the width and height it finds and changes
    // only the turn.
    layoutSubviews();
    for (size_t c = 0; c < wheels_.size(); ++c) wheels_[c]->turnTo(selection[c], false, false);
}

std::string PickerView::titleFor(int row, int component) {
    auto d = delegate();
    return d ? d->titleForRow(*this, row, component) : std::string();
}

std::optional<Font> PickerView::fontFor(int row, int component) {
    auto d = delegate();
    return d ? d->fontForRow(*this, row, component) : std::nullopt;
}

TextAlignment PickerView::alignmentFor(int component) {
    auto d = delegate();
    return d ? d->alignmentForComponent(*this, component) : TextAlignment::Center;
}

void PickerView::userSettled(int row, int component) {
    if (auto d = delegate()) d->didSelectRow(*this, row, component);
}

// The height is fixed whatever is offered; a width of zero or less falls back to 320.
base::Size PickerView::sizeThatFits(base::Size size) const {
    return {size.width > 0 ? size.width : 320, kDefaultHeight};
}

// Fixed widths are taken first and the remainder is split among components with a negative width:
// 320 with widths 100, -1 and -1 gives 100, 110 and 110. If the fixed widths use everything up,
// the others get 0.
void PickerView::layoutSubviews() {
    base::Rect b = bounds();
    auto d = delegate();
    std::vector<double> widths;
    double fixed = 0;
    int flexible = 0;
    for (size_t c = 0; c < wheels_.size(); ++c) {
        double width = d ? d->widthForComponent(*this, static_cast<int>(c)) : -1;
        widths.push_back(width);
        if (width >= 0)
            fixed += width;
        else
            ++flexible;
    }
    double share = flexible > 0 ? std::max(0.0, b.width() - fixed) / flexible : 0;
    double x = 0;
    for (size_t c = 0; c < wheels_.size(); ++c) {
        double width = widths[c] >= 0 ? widths[c] : share;
        base::Rect turned = wheels_[c]->bounds();
        wheels_[c]->setFrame(base::Rect(x, 0, width, b.height()));
        // Puts back the turn read before setFrame, so a layout resizes the wheel without moving
        // its selected row.
        wheels_[c]->setBounds(base::Rect(0, turned.origin.y, width, b.height()));
        x += width;
    }
}

// Painted in the picker's own content, so the wheels, which are non-opaque subviews, show their
// titles over the band.
void PickerView::draw(GraphicsContext& context, const base::Rect& rect) {
    // The selection band across the middle.
    base::Rect band(rect.minX() + 8, rect.midY() - kRowHeight / 2, rect.width() - 16, kRowHeight);
    context.setFillColor(Color::white(1, 0.12));
    context.fillPath(BezierPath::roundedRect(band, 8));
}

}  // namespace ui
