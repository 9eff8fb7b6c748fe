/*
 * Unfolds a single button into a row or column of item buttons and folds it back to one of them.
 * Opening builds the buttons on first use, remembers the folded frame and animates to a larger one
 * that grows towards the roomier side of the window. Taps and touches outside are reported to the
 * delegate; the menu does not close itself, so its owner has to call closeToItemWithIndex. Items
 * and buttons are kept in the same order, and an index means the same entry in both, hidden items
 * included.
 */
#include "camera/ui/ZOVExpandedButtonMenu.h"

#include <algorithm>

#include "platform/base/Queue.h"
#include "platform/ui/Window.h"

std::shared_ptr<ZOVExpandedButtonMenu> ZOVExpandedButtonMenu::create(const base::Rect& frame,
                                                                     ZOVButtonMenuItems items) {
    return std::make_shared<ZOVExpandedButtonMenu>(frame, std::move(items));
}

// The size of the first frame becomes the size of every button and stays so, whatever frame the
// control takes later.
ZOVExpandedButtonMenu::ZOVExpandedButtonMenu(const base::Rect& frame, ZOVButtonMenuItems items)
    : ui::Control(frame), buttonSize_(frame.size), items_(std::move(items)) {}

void ZOVExpandedButtonMenu::applySelectedLook(ui::View& button) {
    button.layer().setCornerRadius(5);
    button.setBackgroundColor(ui::Color::white(0.5));
}

void ZOVExpandedButtonMenu::clearSelectedLook(ui::View& button) {
    button.layer().setCornerRadius(0);
    button.setBackgroundColor(ui::Color::clear());
}

// Needs a shared_ptr to this menu to exist already, which is why the buttons are made on first
// opening and not in the constructor.
void ZOVExpandedButtonMenu::createButtons() {
    std::weak_ptr<ZOVExpandedButtonMenu> weakSelf =
        std::static_pointer_cast<ZOVExpandedButtonMenu>(shared_from_this());
    // Items that are not visible get a button too. Skipping them would shift the indexes of those
    // after them.
    for (const auto& item : items_) {
        auto button = ZOVButtonMenuButton::buttonWithType(ui::ButtonType::System);
        button->setTag(int(item->tag));
        button->setImage(item->buttonImage, ui::ControlState::Normal);
        button->setEnabled(item->enabled);
        button->setHidden(true);
        // The button owns this handler, so a strong reference to the button or the menu inside it
        // would keep them alive in a cycle.
        std::weak_ptr<ZOVButtonMenuButton> weakButton = button;
        button->addTarget(
            [weakSelf, weakButton] {
                auto self = weakSelf.lock();
                auto tapped = weakButton.lock();
                if (self && tapped) self->touchUpInsideAction(*tapped);
            },
            ui::ControlEvent::TouchUpInside);
        // A repeated touch down on a row button does nothing.
        button->setFrame(base::Rect({0, 0}, buttonSize_));
        button->setActiveIndicatorColor(activeIndicatorColor_);
        button->setShowActiveIndicator(item->active);
        button->setTransform(buttonTransform_);
        addSubview(button);
        buttons_.push_back(button);
    }
}

void ZOVExpandedButtonMenu::openFromItemWithIndex(std::size_t index, bool animated, Completion completion) {
    // The current frame is taken as the folded one to return to, so the menu has to be folded when
    // this is called.
    unexpandedFrame_ = frame();
    isFullyExpanded_ = false;
    isOpen_ = true;
    if (buttons_.empty()) createButtons();
    for (std::size_t k = 0; k < buttons_.size(); ++k) {
        // At the start just the button at index can be seen, so the row seems to come out of it.
        buttons_[k]->setAlpha(k == index ? 1 : 0);
        buttons_[k]->setHidden(false);
        buttons_[k]->setSelected(false);
    }
    const bool horizontal = orientation_ == 0;
    const auto buttons = buttons_;
    const auto items = items_;
    const base::Size size = buttonSize_;
    const base::Rect expanded = expandedFrameFrom(unexpandedFrame_);
    std::weak_ptr<ZOVExpandedButtonMenu> weakSelf =
        std::static_pointer_cast<ZOVExpandedButtonMenu>(shared_from_this());
    ui::View::animate(
        animated ? kAnimationDuration : 0, 0, {},
        [this, buttons, items, size, expanded, horizontal, index] {
            setBackgroundColor(ui::Color::white(0.15));
            layer().setBorderColor(ui::Color::white(0.5));
            layer().setBorderWidth(1);
            layer().setCornerRadius(5);
            // Places are counted over visible items, so a hidden one leaves no gap. With three
            // buttons 44 wide and the second item hidden, the first goes to 0 and the third to 44.
            std::size_t laidOut = 0;
            for (std::size_t k = 0; k < buttons.size(); ++k) {
                if (!items[k]->visible) continue;
                buttons[k]->setAlpha(1);
                const base::Point origin = horizontal ? base::Point{double(laidOut) * size.width, 0}
                                                      : base::Point{0, double(laidOut) * size.height};
                buttons[k]->setFrame(base::Rect(origin, size));
                ++laidOut;
            }
            if (index < buttons.size()) applySelectedLook(*buttons[index]);
            setFrame(expanded);
        },
        [weakSelf, completion](bool finished) {
            // The completion runs before the menu starts to take touches. An animation that was
            // cut off leaves isFullyExpanded_ false.
            if (completion) completion(finished);
            if (auto self = weakSelf.lock(); self && finished) self->isFullyExpanded_ = true;
        });
}

base::Rect ZOVExpandedButtonMenu::expandedFrameFrom(const base::Rect& start) const {
    // Grow away from the window's nearer edge.
    bool toLeft = false, upward = false;
    // Without a superview there is nothing to compare with, and the menu grows right or down.
    if (auto parent = superview()) {
        const base::Point centre = parent->convertPointToView(start.center(), nullptr);
        const ui::Window* host = window();
        const base::Rect windowBounds = host ? host->bounds() : parent->bounds();
        toLeft = centre.x > windowBounds.midX();
        upward = centre.y > windowBounds.midY();
    }
    const base::Size size = buttonSize_;
    const double laidOut =
        double(std::count_if(items_.begin(), items_.end(), [](const auto& item) { return item->visible; }));
    if (orientation_ == 0) {
        const double length = laidOut * size.width;
        // Growing left keeps the right edge of the folded button. Three visible items 40 wide from
        // x 300 give 300 - 120 + 40 = 220, and the row ends at 340 as the button did. Growing
        // upward keeps the bottom edge in the same way.
        const double x = toLeft ? start.origin.x - length + size.width : start.origin.x;
        return base::Rect(x, start.origin.y, length, size.height);
    }
    const double length = laidOut * size.height;
    const double y = upward ? start.origin.y - length + size.height : start.origin.y;
    return base::Rect(start.origin.x, y, size.width, length);
}

void ZOVExpandedButtonMenu::moveUnexpandedFrame(const base::Rect& frame) {
    // The row keeps the size of the button it opened from.
    const base::Rect start(frame.center().x - buttonSize_.width / 2,
                           frame.center().y - buttonSize_.height / 2, buttonSize_.width, buttonSize_.height);
    // An unchanged place returns early, so repeated layout passes do not set the frame again.
    if (start == unexpandedFrame_) return;
    unexpandedFrame_ = start;
    // An open menu is laid out anew from the moved button, which may also change the side it grows
    // towards.
    setFrame(isOpen_ ? expandedFrameFrom(start) : start);
}

void ZOVExpandedButtonMenu::closeToItemWithIndex(std::size_t index, bool animated, Completion completion) {
    // Cleared before the animation starts, so hitTest lets touches through from this moment and no
    // second item can be tapped while the row folds.
    isFullyExpanded_ = false;
    isOpen_ = false;
    const auto buttons = buttons_;
    const base::Size size = buttonSize_;
    const base::Rect start = unexpandedFrame_;
    ui::View::animate(
        animated ? kAnimationDuration : 0, 0, {},
        [this, buttons, size, start, index] {
            for (std::size_t k = 0; k < buttons.size(); ++k) {
                buttons[k]->setAlpha(k == index ? 1 : 0);
                // The buttons are stacked at the origin again, with the chosen one left visible.
                buttons[k]->setFrame(base::Rect({0, 0}, size));
                buttons[k]->layer().setBorderWidth(0);
                clearSelectedLook(*buttons[k]);
            }
            setBackgroundColor(ui::Color::clear());
            setFrame(start);
        },
        [completion](bool finished) {
            if (completion) completion(finished);
        });
    layer().setBorderWidth(0);
}

void ZOVExpandedButtonMenu::touchUpInsideAction(const ZOVButtonMenuButton& tapped) {
    std::optional<std::size_t> position;
    for (std::size_t k = 0; k < buttons_.size(); ++k) {
        if (buttons_[k].get() == &tapped) {
            applySelectedLook(*buttons_[k]);
            position = k;
        } else {
            clearSelectedLook(*buttons_[k]);
        }
    }
    // A button that is not in the row selects nothing, and the delegate is not told.
    if (!position) return;
    std::weak_ptr<ZOVExpandedButtonMenu> weakSelf =
        std::static_pointer_cast<ZOVExpandedButtonMenu>(shared_from_this());
    const std::size_t index = *position;
    // The delegate is told after this tap handler has returned, so it may close or change the menu
    // without doing so in the middle of the button's own event.
    base::Queue::main().after(0.01, [weakSelf, index] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto delegate = self->delegate())
            delegate->expandedButtonMenuDidSelectItemWithIndex(*self, index);
    });
}

void ZOVExpandedButtonMenu::setActiveStateForItemAtIndex(bool active, std::size_t index) {
    // The state goes into the item as well as the button: before the first opening there are no
    // buttons, and createButtons takes it from the item. This is also why the two bounds are
    // checked separately.
    if (index < items_.size()) items_[index]->active = active;
    if (index < buttons_.size()) buttons_[index]->setShowActiveIndicator(active);
}

void ZOVExpandedButtonMenu::setSelectedStateForItemAtIndex(bool selected, std::size_t index) {
    // Selection is kept on the button alone, so it has no effect before the buttons exist, and the
    // next opening clears it.
    if (index < buttons_.size()) buttons_[index]->setSelected(selected);
}

void ZOVExpandedButtonMenu::setActiveIndicatorColor(const ui::Color& color) {
    if (color == activeIndicatorColor_) return;
    // Kept for buttons made later; createButtons applies it, as it does the transform set below.
    activeIndicatorColor_ = color;
    for (const auto& button : buttons_) button->setActiveIndicatorColor(color);
}

void ZOVExpandedButtonMenu::setButtonTransform(const base::AffineTransform& transform) {
    if (transform == buttonTransform_) return;
    buttonTransform_ = transform;
    for (const auto& button : buttons_) button->setTransform(transform);
}

// Gives the size of the unfolded row, counting visible items, whether or not the menu is open.
base::Size ZOVExpandedButtonMenu::intrinsicContentSize() const {
    const double n =
        double(std::count_if(items_.begin(), items_.end(), [](const auto& item) { return item->visible; }));
    if (orientation_ == 0) return {buttonSize_.width * n, buttonSize_.height};
    return {buttonSize_.width, buttonSize_.height * n};
}

std::shared_ptr<ui::View> ZOVExpandedButtonMenu::hitTest(base::Point point, const ui::Event* event) {
    // Touches pass through while the row opens; once open it takes every touch in the window.
    if (!isFullyExpanded_) return nullptr;
    if (auto hit = ui::Control::hitTest(point, event)) return hit;
    // Answering for points outside its bounds is what brings those touches to touchesBegan, where
    // they cancel the menu.
    return shared_from_this();
}

void ZOVExpandedButtonMenu::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
    for (const auto& touch : touches) {
        const base::Point location = touch->locationInView(this);
        // A touch inside the row but not on a button is ignored. Each touch outside asks the
        // delegate to cancel, so two fingers down together ask twice.
        if (bounds().contains(location)) continue;
        if (auto delegate = this->delegate()) delegate->expandedButtonMenuShouldCancel(*this);
    }
}
