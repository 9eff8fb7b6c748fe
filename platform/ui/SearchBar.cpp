/*
 * Builds a search bar from a rounded text field with a drawn magnifier and an optional cancel
 * button, and passes their events on to callbacks set on the bar. Subviews and handlers are not
 * added in the constructor but in attach(), which both the superview change and layout call. The
 * handlers hold the bar weakly, so its own children don't keep it alive. Layout gives the field
 * the width the cancel button leaves.
 */
#include "platform/ui/SearchBar.h"

#include "platform/base/Localized.h"
#include "platform/ui/Button.h"

namespace ui {

namespace {

constexpr double kMargin = 8;
constexpr double kMagnifierWidth = 28;

// The search field: rounded, with a magnifier before the text.
class SearchField : public TextField {
public:
    using TextField::TextField;
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        TextField::draw(context, rect);
        Color glyph = Color::secondaryLabel();
        context.setStrokeColor(glyph);
        BezierPath lens = BezierPath::ovalInRect(base::Rect(10, rect.midY() - 7, 11, 11));
        lens.lineWidth = 1.8;
        context.strokePath(lens);
        // The lens is centred at (15.5, midY - 1.5) with radius 5.5, so the handle starts on its
        // lower right rim.
        BezierPath handle;
        handle.moveTo({19.5, rect.midY() + 2.5});
        handle.lineTo({23.5, rect.midY() + 6.5});
        handle.lineWidth = 1.8;
        handle.lineCap = LineCap::Round;
        context.strokePath(handle);
    }

protected:
    base::Rect textContainerRect() const override {
        base::Rect b = bounds();
        // The floor of 1 keeps the width positive in a field of 35 points or less; a 300-point
        // field leaves 265 for text.
        return base::Rect(kMagnifierWidth, 0, std::max(1.0, b.width() - kMagnifierWidth - 7), b.height());
    }
};

}  // namespace

SearchBar::SearchBar() : SearchBar(base::Rect(0, 0, 390, kHeight)) {}

SearchBar::SearchBar(const base::Rect& frame)
    : View(frame),
      field_(std::make_shared<SearchField>(base::Rect(kMargin, 10, frame.width() - 2 * kMargin, 36))) {
    setOpaque(false);
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setPlaceholder(base::localized("Search"));
}

void SearchBar::didMoveToSuperview() {
    attach();
}

void SearchBar::attach() {
    // Subviews and their actions go in once this view is owned (they need the back link).
    if (attached_ || weak_from_this().expired()) return;
    // Set before the subviews go in, so a nested call returns at the guard above.
    attached_ = true;
    addSubview(field_);
    cancel_ = Button::create(ButtonType::System);
    cancel_->setTitle(base::localized("Cancel"));
    cancel_->setHidden(!showsCancel_);
    addSubview(cancel_);
    std::weak_ptr<View> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<SearchBar>(weak.lock()); };
    field_->addTarget(
        [self] {
            if (auto bar = self(); bar && bar->textDidChange) bar->textDidChange(*bar, bar->text());
        },
        ControlEvent::EditingChanged);
    field_->addTarget(
        [self] {
            if (auto bar = self(); bar && bar->textDidBeginEditing) bar->textDidBeginEditing(*bar);
        },
        ControlEvent::EditingDidBegin);
    field_->addTarget(
        [self] {
            if (auto bar = self(); bar && bar->textDidEndEditing) bar->textDidEndEditing(*bar);
        },
        ControlEvent::EditingDidEnd);
    field_->shouldReturn = [self](TextField&) {
        if (auto bar = self(); bar && bar->searchButtonClicked) bar->searchButtonClicked(*bar);
        return true;
    };
    cancel_->addTarget(
        [self] {
            if (auto bar = self(); bar && bar->cancelButtonClicked) bar->cancelButtonClicked(*bar);
        },
        ControlEvent::TouchUpInside);
    setNeedsLayout();
}

void SearchBar::setText(const std::string& text) {
    field_->setText(text);
    // Setting the text from code notifies too, so a textDidChange handler that calls setText must
    // end the recursion itself.
    if (textDidChange) textDidChange(*this, text);
}

void SearchBar::setShowsCancelButton(bool shows, bool animated) {
    showsCancel_ = shows;
    // Before attach() there is no button; the stored flag is applied when it is created.
    if (!cancel_) return;
    cancel_->setHidden(!shows);
    if (animated)
        View::animate(0.25, [&] { layoutSubviews(); });
    else
        setNeedsLayout();
}

base::Size SearchBar::sizeThatFits(base::Size size) const {
    return {size.width > 0 ? size.width : bounds().width(), kHeight};
}

void SearchBar::layoutSubviews() {
    attach();
    base::Rect b = bounds();
    double cancelWidth = 0;
    if (showsCancel_ && cancel_) {
        // Includes the gap to the field. In a 390-point bar, a 50-point button gives 58: the
        // button spans 332 to 382 and the field 8 to 324.
        cancelWidth = cancel_->sizeThatFits({0, 0}).width + kMargin;
        cancel_->setFrame(
            base::Rect(b.width() - kMargin - cancelWidth + kMargin, 10, cancelWidth - kMargin, 36));
    }
    field_->setFrame(base::Rect(kMargin, (b.height() - 36) / 2, b.width() - 2 * kMargin - cancelWidth, 36));
}

}  // namespace ui
