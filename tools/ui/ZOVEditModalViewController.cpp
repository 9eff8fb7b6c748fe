/*
 * Gives tool panels their Cancel and Apply controls and routes both bar taps and key presses to
 * the same two virtual actions, which ask the delegate to dismiss the panel. The constructor
 * builds the items, and the key command list is worked out from the current bar state whenever it
 * is requested. Callbacks hold a raw panel pointer paired with a weak reference to a token the
 * panel owns, so they do nothing once the panel is gone. The delegate is held weakly, and requests
 * without one are dropped.
 */
#include "tools/ui/ZOVEditModalViewController.h"

#include <algorithm>

#include "app/ui/ControllerUtilities.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Localized.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"

namespace {

// Runs `call` on the panel while it lives: bar items and buttons may outlast the panel on the editor's bar.
template <typename Call>
std::function<void()> whileAlive(ZOVEditModalViewController* panel, const std::shared_ptr<int>& lifetime,
                                 Call call) {
    // The weak pointer watches the token and does not keep the panel alive, so a button held by
    // the panel can store this callback without an ownership cycle. The check and the call are
    // meant for one thread, since locking the token does not hold the panel itself.
    return [panel, alive = std::weak_ptr<int>(lifetime), call]() {
        if (alive.lock()) call(*panel);
    };
}

}  // namespace

// The token must exist before any callback is made: a weak pointer taken from an empty one counts
// as expired, and the buttons would do nothing.
ZOVEditModalViewController::ZOVEditModalViewController() : lifetime_(std::make_shared<int>(0)) {
    auto cancel = whileAlive(this, lifetime_, [](ZOVEditModalViewController& panel) { panel.cancelButtonAction(); });
    cancelBarButtonItem_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [cancel](ui::BarButtonItem&) { cancel(); });

    applyButton_ = ui::Button::create(ui::ButtonType::System);
    applyButton_->setTitle(base::localized("Apply"), ui::ControlState::Normal);
    ButtonUtil::adjustContentInsetForBarButtonItem(*applyButton_);
    // The button is sized after its title and insets are set, since both affect the size that the
    // bar item's custom view takes.
    applyButton_->sizeToFit();
    applyButton_->addTarget(
        whileAlive(this, lifetime_, [](ZOVEditModalViewController& panel) { panel.doneButtonAction(); }),
        ui::ControlEvent::TouchUpInside);
    applyBarButtonItem_ = ui::BarButtonItem::withCustomView(applyButton_);

    customNavigationItem_ = std::make_shared<ui::NavigationItem>("");
    customNavigationItem_->setLeftBarButtonItem(cancelBarButtonItem_);
    customNavigationItem_->setRightBarButtonItem(applyBarButtonItem_);
}

ZOVEditModalViewController::~ZOVEditModalViewController() = default;

std::shared_ptr<ZOVFilterManager> ZOVEditModalViewController::filterManager() { return filterManager_; }

void ZOVEditModalViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    becomeFirstResponder();
}

bool ZOVEditModalViewController::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    firstResponder_ = true;
    return true;
}

void ZOVEditModalViewController::addSecondaryBarButtonItemWithImage(
    const ui::Image& image, std::function<void()> action, const std::shared_ptr<ui::NavigationItem>& navigationItem) {
    secondaryButton_ = ui::Button::create(ui::ButtonType::System);
    secondaryButton_->setImage(image, ui::ControlState::Normal);
    ButtonUtil::adjustContentInsetForBarButtonItem(*secondaryButton_);
    secondaryButton_->sizeToFit();
    // Without an action the button gets no target, because calling an empty std::function would
    // throw.
    if (action)
        secondaryButton_->addTarget(
            whileAlive(this, lifetime_, [action](ZOVEditModalViewController&) { action(); }),
            ui::ControlEvent::TouchUpInside);
    secondaryBarButtonItem_ = ui::BarButtonItem::withCustomView(secondaryButton_);
    // The button and item are stored even without a navigation item, so the caller can place them
    // itself.
    if (!navigationItem) return;
    // The list is copied, extended and set again as a whole, which keeps the items already there
    // in their order.
    auto items = navigationItem->rightBarButtonItems();
    items.push_back(secondaryBarButtonItem_);
    navigationItem->setRightBarButtonItems(std::move(items));
}

void ZOVEditModalViewController::cancelButtonAction() {
    if (auto delegate = this->delegate()) delegate->shouldDismissModeViewController(*this, false);
}

void ZOVEditModalViewController::doneButtonAction() {
    if (auto delegate = this->delegate()) delegate->shouldDismissModeViewController(*this, true);
}

void ZOVEditModalViewController::activateOverlayViewAnimated(bool) {}
void ZOVEditModalViewController::deactivateOverlayViewAnimated(bool) {}
void ZOVEditModalViewController::filterConfigurationDidChange() {}

void ZOVEditModalViewController::showHUDMessage(const std::string& message) {
    if (auto delegate = this->delegate()) delegate->modeViewControllerShowHUDMessage(*this, message);
}

std::vector<ui::KeyCommand> ZOVEditModalViewController::keyCommands() const {
    std::vector<ui::KeyCommand> commands;
    // A bottom-bar panel offers no key commands.
    if (modeViewType() != kFullScreen) return commands;
    // The method is const, but the callbacks later call non-const actions on the panel.
    auto* self = const_cast<ZOVEditModalViewController*>(this);
    // A page the tool pushed over its own item (a pack's items): Escape goes one page back, as the page's
    // Back does; at the tool's own page Command-[ (Cancel) is what Escape finds.
    if (navigationBar_ && customNavigationItem_ && navigationBar_->topItem() != customNavigationItem_) {
        const auto& items = navigationBar_->items();
        auto back = navigationBar_->topItem() ? navigationBar_->topItem()->leftBarButtonItem() : nullptr;
        // Escape is offered when the panel's own item is still in the bar's stack beneath the top
        // one and the page has an enabled left item. The callback captures that item by shared
        // pointer, so it stays valid even if the page is popped before the key is pressed.
        if (std::find(items.begin(), items.end(), customNavigationItem_) != items.end() && back &&
            back->isEnabled())
            commands.push_back(
                {ui::KeyInput::Escape, ui::KeyModifier::None, back->title(),
                 whileAlive(self, lifetime_, [back](ZOVEditModalViewController&) { back->trigger(); })});
    }
    // The enabled state is read while the list is built, not when the key is pressed, so a later
    // change shows up the next time the list is requested.
    if (cancelBarButtonItem_->isEnabled())
        commands.push_back({"[", ui::KeyModifier::Command, base::localized("Cancel"),
                            whileAlive(self, lifetime_, [](ZOVEditModalViewController& panel) {
                                panel.cancelButtonAction();
                            })});
    if (applyBarButtonItem_->isEnabled())
        commands.push_back({ui::KeyInput::Return, ui::KeyModifier::None, base::localized("Apply"),
                            whileAlive(self, lifetime_, [](ZOVEditModalViewController& panel) {
                                panel.doneButtonAction();
                            })});
    return commands;
}
