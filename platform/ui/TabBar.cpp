/*
 * Shows a row of items as buttons and keeps track of which one is selected. setItems() stores the
 * items and rebuild() makes one button per item, wiring taps back to the bar and item changes back
 * to the button. A tap goes through tapped(), which asks shouldSelectItem, selects, then calls
 * didSelectItem; selecting from code skips both callbacks. Buttons exist only once a shared_ptr
 * owns the bar, so items set earlier get theirs when it joins a superview.
 */
#include "platform/ui/TabBar.h"

#include <algorithm>

#include "platform/ui/BadgeView.h"
#include "platform/ui/VisualEffectView.h"

namespace ui {

void TabBarItem::setTitle(const std::string& title) {
    title_ = title;
    notify();
}
void TabBarItem::setImage(const Image& image) {
    image_ = image;
    notify();
}
void TabBarItem::setSelectedImage(const Image& image) {
    selectedImage_ = image;
    notify();
}
// No value hides the badge, while an empty string counts as a value and leaves the badge view
// unhidden.
void TabBarItem::setBadgeValue(std::optional<std::string> badge) {
    badge_ = std::move(badge);
    notify();
}
void TabBarItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    notify();
}

// One tab: the image above the title, tinted when selected, a badge at the image's corner.
class TabBar::ItemButton : public Control {
public:
    ItemButton(TabBar& bar, std::shared_ptr<TabBarItem> item) : bar_(bar), item_(std::move(item)) {
        setOpaque(false);
    }
    const std::shared_ptr<TabBarItem>& item() const { return item_; }
    // Kept out of the constructor because weak_from_this() is not yet usable there and a subview
    // needs a link back to its parent. rebuild() calls this once the button is owned.
    void attachBadge() {
        if (badge_) return;
        badge_ = std::make_shared<BadgeView>();
        addSubview(badge_);
        update();
    }
    // Copies the item's state into the button; it runs when the badge is attached and again from
    // the item's change handler. Layout is requested too, since new badge text can change the
    // badge's size.
    void update() {
        setEnabled(item_->isEnabled());
        if (badge_) {
            badge_->setText(item_->badgeValue().value_or(""));
            badge_->setHidden(!item_->badgeValue().has_value());
            badge_->sizeToFit();
        }
        setNeedsLayout();
        setNeedsDisplay();
    }
    void layoutSubviews() override {
        if (!badge_) return;
        base::Rect b = bounds();
        base::Size size = badge_->frame().size;
        // Never narrower than it is high, so a badge measured at 12 by 18 becomes 18 by 18.
        badge_->setFrame(base::Rect(b.midX() + 6, 2, std::max(size.width, size.height), size.height));
    }
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        const bool selected = bar_.selectedItem() == item_;
        Color color = selected ? tintColor() : bar_.unselectedItemTintColor().value_or(Color::systemGray());
        if (!isEnabled()) color = color.withAlpha(0.4);
        const Image& image = selected ? item_->selectedImage() : item_->image();
        if (!image.isNull()) {
            base::Size size = image.size();
            // Shrinks the image to fit a box of 30 by 30, keeping its proportions, and never
            // enlarges it. A 60 by 40 image gets min(0.5, 0.75) = 0.5 and is drawn 30 by 20. The
            // inner max keeps a zero size from being a divisor.
            double scale =
                std::min(1.0, std::min(30 / std::max(1.0, size.width), 30 / std::max(1.0, size.height)));
            base::Rect place(rect.midX() - size.width * scale / 2, 5 + (30 - size.height * scale) / 2,
                             size.width * scale, size.height * scale);
            // An original image keeps its own colours, so the selected and disabled colours show
            // only in the title; other images serve as a mask for the colour.
            if (image.renderingMode() == ImageRenderingMode::AlwaysOriginal) {
                context.drawImage(image, place);
            } else {
                context.setFillColor(color);
                context.drawImageAsMask(image, place);
            }
        }
        TextAttributes attributes;
        attributes.font = Font::systemFont(10, FontWeight::Medium);
        attributes.color = color;
        attributes.alignment = TextAlignment::Center;
        attributes.numberOfLines = 1;
        attributes.lineBreakMode = LineBreakMode::TruncateTail;
        context.drawText(item_->title(), base::Rect(rect.minX() + 2, 36, rect.width() - 4, 12), attributes);
    }

private:
    TabBar& bar_;
    std::shared_ptr<TabBarItem> item_;
    std::shared_ptr<BadgeView> badge_;
};

TabBar::TabBar() : View(base::Rect(0, 0, 390, kHeight)) {
    setOpaque(false);
}

void TabBar::didMoveToSuperview() {
    // The blur goes in once the bar is owned (subviews need their back link).
    if (background_) return;
    background_ = std::make_shared<VisualEffectView>(
        VisualEffect::blur(BlurEffectStyle::SystemChromeMaterialDark), bounds());
    background_->setAutoresizingMask(Autoresizing::FlexibleSize);
    background_->setHidden(!translucent_);
    background_->setUserInteractionEnabled(false);
    insertSubview(background_, 0);
    hairline_ = std::make_shared<View>(base::Rect(0, 0, bounds().width(), 0.5));
    hairline_->setBackgroundColor(Color::separator());
    hairline_->setUserInteractionEnabled(false);
    addSubview(hairline_);
    // Makes the buttons for items set before the bar was owned, when rebuild() had returned early.
    rebuild();
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool) {
    // Items dropped from the bar may live on elsewhere, so their handlers are cleared first;
    // rebuild() gives the new items fresh ones.
    for (auto& item : items_) item->setChangeHandler(nullptr);
    items_ = std::move(items);
    // The selection is held weakly: a dropped item that nobody else owns is already gone here, and
    // one still alive is reset explicitly. No other item is selected in its place.
    if (auto selected = selectedItem();
        selected && std::find(items_.begin(), items_.end(), selected) == items_.end())
        selected_.reset();
    rebuild();
}

void TabBar::rebuild() {
    for (auto& button : buttons_) button->removeFromSuperview();
    buttons_.clear();
    // Without an owning shared_ptr there is no weak pointer to hand to the buttons, so the bar
    // stays without them for now.
    if (weak_from_this().expired()) return;
    std::weak_ptr<View> weakBar = weak_from_this();
    for (auto& item : items_) {
        auto button = std::make_shared<ItemButton>(*this, item);
        addSubview(button);
        button->attachBadge();
        std::weak_ptr<TabBarItem> weakItem = item;
        // The button belongs to the bar, so a strong pointer to the bar in this handler would keep
        // both alive for good.
        button->addTarget(
            [weakBar, weakItem] {
                auto bar = std::static_pointer_cast<TabBar>(weakBar.lock());
                if (auto item = weakItem.lock(); bar && item) bar->tapped(item);
            },
            ControlEvent::TouchUpInside);
        // Weak because the button owns the item and the item owns this handler; a strong pointer
        // would close a cycle.
        std::weak_ptr<ItemButton> weakButton = button;
        item->setChangeHandler([weakButton] {
            if (auto button = weakButton.lock()) button->update();
        });
        buttons_.push_back(button);
    }
    setNeedsLayout();
}

void TabBar::setSelectedItem(const std::shared_ptr<TabBarItem>& item) {
    // An item that is not in the bar is ignored, whereas null clears the selection.
    if (item && std::find(items_.begin(), items_.end(), item) == items_.end()) return;
    selected_ = item;
    for (auto& button : buttons_) button->setNeedsDisplay();
}

// Tapping the tab that is already selected goes the same way, so didSelectItem is called for it
// again.
void TabBar::tapped(const std::shared_ptr<TabBarItem>& item) {
    if (!item->isEnabled()) return;
    if (shouldSelectItem && !shouldSelectItem(*this, item)) return;
    setSelectedItem(item);
    if (didSelectItem) didSelectItem(*this, item);
}

void TabBar::setBarTintColor(std::optional<Color> color) {
    barTintColor_ = color;
    setNeedsDisplay();
}
void TabBar::setUnselectedItemTintColor(std::optional<Color> color) {
    unselectedTint_ = color;
    for (auto& button : buttons_) button->setNeedsDisplay();
}
void TabBar::setTranslucent(bool translucent) {
    translucent_ = translucent;
    if (background_) background_->setHidden(!translucent);
    setNeedsDisplay();
}

base::Rect TabBar::frameForItem(const std::shared_ptr<TabBarItem>& item) const {
    for (auto& button : buttons_)
        if (button->item() == item) return button->frame();
    // Also the answer for an item in the bar whose button has not been made yet.
    return base::Rect::null();
}

base::Size TabBar::sizeThatFits(base::Size size) const {
    return {size.width > 0 ? size.width : bounds().width(), kHeight + safeAreaInsets().bottom};
}

void TabBar::layoutSubviews() {
    base::Rect b = bounds();
    if (background_) background_->setFrame(b);
    if (hairline_) {
        hairline_->setFrame(base::Rect(0, 0, b.width(), 0.5));
        // rebuild() adds its buttons after the hairline, so it has to be raised above them again.
        bringSubviewToFront(hairline_);
    }
    if (buttons_.empty()) return;
    // Tabs share the width; on a wide bar they keep to the middle at most 110 points each.
    double width = std::min(b.width() / buttons_.size(), b.width() > 600 ? 110.0 : b.width());
    // Centres the row. Three tabs on a width of 390 get 130 each and start at 0; four on 800 get
    // 110 each and start at 400 - 220 = 180.
    double x = b.midX() - width * buttons_.size() / 2;
    for (auto& button : buttons_) {
        // The buttons keep the plain bar height at the top, leaving any safe area below them free.
        button->setFrame(base::Rect(x, 0, width, kHeight));
        x += width;
    }
}

void TabBar::draw(GraphicsContext& context, const base::Rect& rect) {
    // A translucent bar without a tint paints nothing itself and leaves its look to the blur view.
    if (!translucent_ || barTintColor_) {
        context.setFillColor(barTintColor_.value_or(Color(0.07, 0.07, 0.07)));
        context.fillRect(rect);
    }
}

}  // namespace ui
