/*
 * Runs a button that opens into a row of choices laid over the window and closes back to the
 * chosen one. A touch up opens the row; the row then reports a pick or a cancel through its
 * delegate calls, and both end in the same closing path. The row knows only the visible items, so
 * a table built at each opening translates its positions to item indices and back. Closing may be
 * animated, so the expanded flag turns false at once while the row object stays until its
 * completion handler runs.
 */
#include "camera/ui/ZOVButtonMenu.h"

#include <utility>

#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/ui/Window.h"

std::shared_ptr<ZOVButtonMenu> ZOVButtonMenu::create(const base::Rect& frame) {
    auto menu = std::make_shared<ZOVButtonMenu>(frame);
    // The setup needs shared_from_this, which works only once a shared_ptr owns the menu, so it
    // cannot run in the constructor. A menu made without create has no button, and most methods
    // here use the button unchecked.
    menu->commonInit();
    return menu;
}

ZOVButtonMenu::ZOVButtonMenu(const base::Rect& frame) : ui::Control(frame) {}

void ZOVButtonMenu::commonInit() {
    setBackgroundColor(ui::Color::clear());
    buttonSize_ = {44, 44};
    button_ = ZOVButtonMenuButton::buttonWithType(ui::ButtonType::System);
    button_->setFrame(base::Rect(0, 0, 44, 44));
    addSubview(button_);
    // The menu owns the button and the button keeps these handlers, so a strong capture would be a
    // cycle that keeps both alive.
    std::weak_ptr<ZOVButtonMenu> weakSelf = std::static_pointer_cast<ZOVButtonMenu>(shared_from_this());
    button_->addTarget(
        [weakSelf](ui::Control&, unsigned events) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (events & ui::ControlEvent::TouchDownRepeat) self->touchDownRepeatAction();
        },
        ui::ControlEvent::TouchDownRepeat);
    button_->addTarget(
        [weakSelf] {
            if (auto self = weakSelf.lock()) self->touchUpInsideAction();
        },
        ui::ControlEvent::TouchUpInside);
}

void ZOVButtonMenu::setItems(const ZOVButtonMenuItems& items) {
    // The lists compare by item pointer, not by content: the same item objects with changed images
    // or flags count as equal, and nothing is refreshed.
    if (items == items_) return;
    items_ = items;
    button_->setImage(items_.empty() ? ui::Image() : items_.front()->buttonImage, ui::ControlState::Normal);
    button_->setShowActiveIndicator(haveActiveItem());
}

void ZOVButtonMenu::setSelectedItemIndex(std::size_t index) {
    if (index >= items_.size() || index == selectedItemIndex_) return;
    selectedItemIndex_ = index;
    updateButtonImage();
}

void ZOVButtonMenu::selectItemWithTag(std::uint64_t tag) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->tag == tag) {
            setSelectedItemIndex(i);
            return;
        }
    }
    base::log(
        base::format("Warning: Button menu has no item with tag %lul", static_cast<unsigned long>(tag)));
}

void ZOVButtonMenu::setActiveStateForItemAtIndex(bool active, std::size_t index) {
    if (index >= items_.size()) return;
    items_[index]->active = active;
    // The collapsed button's bar stands for the whole menu: it shows while at least one item is
    // active, selected or not.
    button_->setShowActiveIndicator(haveActiveItem());
}

bool ZOVButtonMenu::haveActiveItem() const {
    for (const auto& item : items_)
        if (item->active) return true;
    return false;
}

void ZOVButtonMenu::setActiveIndicatorColor(const ui::Color& color) {
    if (color == activeIndicatorColor_) return;
    activeIndicatorColor_ = color;
    button_->setActiveIndicatorColor(color);
}

void ZOVButtonMenu::setTransform(const base::AffineTransform& transform) {
    ui::Control::setTransform(transform);
    if (expandedButtonMenu_) expandedButtonMenu_->setButtonTransform(transform);
}

void ZOVButtonMenu::setSelected(bool selected) {
    ui::Control::setSelected(selected);
    button_->setSelected(selected);
    if (!expandedButtonMenu_) return;
    // A selected item that was hidden when the row opened has no position there, so the row is
    // left as it is.
    if (auto position = rowPositionOfItem(selectedItemIndex_))
        expandedButtonMenu_->setSelectedStateForItemAtIndex(selected, *position);
}

void ZOVButtonMenu::updateButtonImage() {
    if (selectedItemIndex_ < items_.size())
        button_->setImage(items_[selectedItemIndex_]->buttonImage, ui::ControlState::Normal);
}

// With four items of which item 1 is hidden, the table holds 0, 2, 3: item 2 gives position 1, and
// item 1 gives none.
std::optional<std::size_t> ZOVButtonMenu::rowPositionOfItem(std::size_t itemIndex) const {
    for (std::size_t position = 0; position < rowItemIndices_.size(); ++position)
        if (rowItemIndices_[position] == itemIndex) return position;
    return std::nullopt;
}

void ZOVButtonMenu::setExpanded(bool expanded, bool animated) {
    if (expanded == expanded_) return;
    if (expanded) {
        ui::Window* host = window();
        auto parent = superview();
        if (!host || !parent) return;  // a menu off screen has nowhere to open
        // Set only after the window and superview checks, so a refused opening leaves the menu
        // collapsed and a later call can try again.
        expanded_ = true;
        ZOVButtonMenuItems visibleItems;
        // The table is filled in step with the visible list and must match it entry for entry. It
        // is not touched on closing, because the closing row still looks up its target position in
        // it.
        rowItemIndices_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!items_[i]->visible) continue;
            visibleItems.push_back(items_[i]);
            rowItemIndices_.push_back(i);
        }
        // The row becomes a child of the window, so the frame must leave the superview's
        // coordinates.
        const base::Rect frameInWindow = parent->convertRectToView(frame(), nullptr);
        // A row may still be closing when the menu opens again; it is taken away here so that two
        // rows never lie over each other.
        if (expandedButtonMenu_) expandedButtonMenu_->removeFromSuperview();
        expandedButtonMenu_ = ZOVExpandedButtonMenu::create(frameInWindow, visibleItems);
        expandedButtonMenu_->setDelegate(std::static_pointer_cast<ZOVButtonMenu>(shared_from_this()));
        expandedButtonMenu_->setActiveIndicatorColor(activeIndicatorColor_);
        expandedButtonMenu_->setButtonTransform(transform());
        expandedButtonMenu_->setOrientation(orientation_);
        host->addSubview(expandedButtonMenu_);
        // The row opens at the selected item's own button, wherever hidden items leave it.
        expandedButtonMenu_->openFromItemWithIndex(rowPositionOfItem(selectedItemIndex_).value_or(0),
                                                   animated, nullptr);
    } else {
        expanded_ = false;
        if (!expandedButtonMenu_) return;
        // The collapsed button stays out of sight while the row closes onto its place, and the
        // completion handler shows it again.
        button_->setHidden(true);
        std::weak_ptr<ZOVButtonMenu> weakSelf = std::static_pointer_cast<ZOVButtonMenu>(shared_from_this());
        // The handler holds the row itself, so it can remove it even if the menu has gone or has
        // opened another row by then.
        auto row = expandedButtonMenu_;
        row->closeToItemWithIndex(rowPositionOfItem(selectedItemIndex_).value_or(0), animated,
                                  [weakSelf, row](bool) {
                                      row->removeFromSuperview();
                                      auto self = weakSelf.lock();
                                      if (!self) return;
                                      self->button_->setHidden(false);
                                      // Only the row that has just closed is dropped; a newer one
                                      // from a reopening in the meantime is kept.
                                      if (self->expandedButtonMenu_ == row) self->expandedButtonMenu_.reset();
                                  });
    }
}

void ZOVButtonMenu::didMoveToWindow() {
    ui::Control::didMoveToWindow();
    if (window() || !expandedButtonMenu_) return;
    expanded_ = false;
    // The member is emptied before the row is removed, so code run by the removal already finds
    // the menu without a row. The button is shown again because the menu may have left in the
    // middle of a closing.
    std::exchange(expandedButtonMenu_, nullptr)->removeFromSuperview();
    button_->setHidden(false);
}

void ZOVButtonMenu::layoutExpandedButtonMenu() {
    auto parent = superview();
    if (!expandedButtonMenu_ || !parent || !window()) return;
    expandedButtonMenu_->moveUnexpandedFrame(parent->convertRectToView(frame(), nullptr));
}

void ZOVButtonMenu::touchUpInsideAction() {
    // Set for a short time after a double tap, whose last touch up would otherwise open the row
    // again.
    if (ignoreTouchUpInsideAction_) return;
    if (!expanded_) setExpanded(true, true);
}

void ZOVButtonMenu::touchDownRepeatAction() {
    // The first tap of a double tap has already opened the row, so a repeated touch counts only
    // while it is open.
    if (!expanded_) return;
    std::weak_ptr<ZOVButtonMenu> weakSelf = std::static_pointer_cast<ZOVButtonMenu>(shared_from_this());
    // Counted from the repeated touch, the row closes after 0.01 s and touch ups are ignored until
    // about 0.31 s. A touch up that comes before the closing finds the menu still expanded and
    // does nothing either.
    base::Queue::main().after(0.01, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->setExpanded(false, false);
        self->ignoreTouchUpInsideAction_ = true;
        self->sendActionsForControlEvents(ui::ControlEvent::TouchDownRepeat);
        base::Queue::main().after(0.3, [weakSelf] {
            if (auto self = weakSelf.lock()) self->ignoreTouchUpInsideAction_ = false;
        });
    });
}

void ZOVButtonMenu::expandedButtonMenuDidSelectItemWithIndex(ZOVExpandedButtonMenu&, std::size_t index) {
    // The row reports a position among the visible items; the menu's index is an item's.
    if (index >= rowItemIndices_.size()) return;
    // The index changes before the closing, so the row closes towards the picked item, and the
    // event goes out last, so listeners read the new index. Picking the item already selected
    // sends the event too.
    setSelectedItemIndex(rowItemIndices_[index]);
    setExpanded(false, true);
    sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void ZOVButtonMenu::expandedButtonMenuShouldCancel(ZOVExpandedButtonMenu&) {
    setExpanded(false, true);
}
