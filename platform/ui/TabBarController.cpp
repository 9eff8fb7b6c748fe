/*
 * Shows one of several child controllers at a time and lets a tab bar choose which. Taps arrive
 * through the two closures set in loadView(), while code uses setSelectedIndex() or
 * setSelectedViewController(); both ways end in show(), which swaps the child views. Before the
 * view is loaded only the index is recorded, and loadView() then applies it. The bar's items must
 * be synced before show() runs, because the bar ignores the selection of an item it does not hold.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace ui {

TabBarController::TabBarController() = default;

std::shared_ptr<TabBar> TabBarController::tabBar() {
    // Forces the view to load, since loadView() is what creates the bar.
    view();
    return tabBar_;
}

void TabBarController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(Color::black());
    container_ = std::make_shared<View>(root->bounds());
    root->addSubview(container_);
    tabBar_ = std::make_shared<TabBar>();
    root->addSubview(tabBar_);
    // The controller owns the bar and the bar owns these closures, so they hold the controller
    // weakly to avoid a cycle.
    std::weak_ptr<ViewController> weak = weak_from_this();
    tabBar_->shouldSelectItem = [weak](TabBar&, const std::shared_ptr<TabBarItem>& item) {
        auto self = std::static_pointer_cast<TabBarController>(weak.lock());
        if (!self) return false;
        for (auto& controller : self->controllers_)
            if (controller->tabBarItem() == item)
                return !self->shouldSelectViewController ||
                       self->shouldSelectViewController(*self, controller);
        // An item that matches no controller cannot be selected.
        return false;
    };
    tabBar_->didSelectItem = [weak](TabBar&, const std::shared_ptr<TabBarItem>& item) {
        auto self = std::static_pointer_cast<TabBarController>(weak.lock());
        if (!self) return;
        for (size_t i = 0; i < self->controllers_.size(); ++i)
            if (self->controllers_[i]->tabBarItem() == item) {
                // The new child is in place before didSelectViewController is called.
                self->show(static_cast<int>(i));
                if (self->didSelectViewController)
                    self->didSelectViewController(*self, self->controllers_[i]);
                return;
            }
    };
    // Must come before show(), which asks for view() again.
    setView(root);
    syncBar();
    show(selectedIndex_);
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    // Taken before the list changes, because the index means nothing in the new one.
    auto previous = selectedViewController();
    const bool shown = appearanceState() == AppearanceState::Appeared;
    for (auto& old : controllers_) {
        // Controllers that are also in the new list keep their parent and are not sent through
        // removal.
        if (std::find(controllers.begin(), controllers.end(), old) != controllers.end()) continue;
        old->willMoveToParentViewController(nullptr);
        if (old->isViewLoaded() && old->view()->superview()) {
            if (shown) old->beginAppearanceTransition(false, false);
            old->view()->removeFromSuperview();
            if (shown) old->endAppearanceTransition();
        }
        old->removeFromParentViewController();
    }
    controllers_ = std::move(controllers);
    for (auto& controller : controllers_) {
        // Already a child from the previous list, so it is not added or notified a second time.
        if (controller->parentViewController().get() == this) continue;
        addChildViewController(controller);
        controller->didMoveToParentViewController(this);
    }
    // The selected controller stays selected when it is still there; else the first.
    auto kept = std::find(controllers_.begin(), controllers_.end(), previous);
    int index = kept != controllers_.end() ? static_cast<int>(kept - controllers_.begin())
                                           : (controllers_.empty() ? -1 : 0);
    // Cleared so that show() does not look up the old index in the new list. Going from A, B with
    // B selected to B, C, the old index 1 would make C the outgoing controller.
    selectedIndex_ = -1;
    if (isViewLoaded()) {
        syncBar();
        show(index);
    } else {
        selectedIndex_ = index;
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int>(controllers_.size())) return nullptr;
    return controllers_[static_cast<size_t>(selectedIndex_)];
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    auto it = std::find(controllers_.begin(), controllers_.end(), controller);
    if (it != controllers_.end()) setSelectedIndex(static_cast<int>(it - controllers_.begin()));
}

void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(controllers_.size())) return;
    // show() needs the bar and the container, which do not exist yet.
    if (!isViewLoaded()) {
        selectedIndex_ = index;
        return;
    }
    show(index);
}

// Makes the controller at this index the visible child; an index out of range just clears the
// selection, as happens with an empty list.
void TabBarController::show(int index) {
    if (index < 0 || index >= static_cast<int>(controllers_.size())) {
        selectedIndex_ = -1;
        return;
    }
    auto incoming = controllers_[static_cast<size_t>(index)];
    // Read before selectedIndex_ is overwritten below, as it is looked up through that index.
    auto outgoing = selectedViewController();
    const bool attached = incoming->isViewLoaded() && incoming->view()->superview() == container_;
    selectedIndex_ = index;
    tabBar_->setSelectedItem(incoming->tabBarItem());
    // Being selected is not enough to stop here: on first load the recorded index makes both the
    // same controller although its view is not in the container yet.
    if (outgoing == incoming && attached) return;
    const bool shown = appearanceState() == AppearanceState::Appeared;
    // The old view leaves before the new one enters. Appearance calls are made only while this
    // controller has itself appeared, and they bracket the actual view change.
    if (outgoing && outgoing != incoming && outgoing->isViewLoaded() && outgoing->view()->superview()) {
        if (shown) outgoing->beginAppearanceTransition(false, false);
        outgoing->view()->removeFromSuperview();
        if (shown) outgoing->endAppearanceTransition();
    }
    if (shown) incoming->beginAppearanceTransition(true, false);
    incoming->view()->setFrame(container_->bounds());
    incoming->view()->setAutoresizingMask(Autoresizing::FlexibleSize);
    container_->addSubview(incoming->view());
    view()->setNeedsLayout();
    if (shown) incoming->endAppearanceTransition();
}

void TabBarController::syncBar() {
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& controller : controllers_) items.push_back(controller->tabBarItem());
    tabBar_->setItems(items);
}

void TabBarController::viewDidLayoutSubviews() {
    base::Rect b = view()->bounds();
    // The bar grows by the bottom safe area: with an inset of 34 it is 83 high, so in a view 844
    // high it starts at 761. An opaque bar also ends the container there.
    double height = TabBar::kHeight + view()->safeAreaInsets().bottom;
    tabBar_->setFrame(base::Rect(0, b.height() - height, b.width(), height));
    // Content runs under a translucent bar.
    double bottom = tabBar_->isTranslucent() ? b.height() : b.height() - height;
    container_->setFrame(base::Rect(0, 0, b.width(), bottom));
}

std::vector<std::shared_ptr<ViewController>> TabBarController::visibleChildViewControllers() const {
    // Only the selected child counts as visible, and with no selection the list is empty.
    if (auto selected = selectedViewController()) return {selected};
    return {};
}

}  // namespace ui
