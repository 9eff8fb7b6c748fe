/*
 * Stacks two child view controllers, the operations list above the presets list, inside one scroll
 * view. Both children are made in the constructor, so they can be reached and filled before the
 * view is loaded. Each layout pass asks both lists for their preferred height and derives the
 * frames and the scroll range from the answers, so a list that changes its length needs a new
 * pass.
 */
#include "editor/ui/ZOVEditPanelViewController.h"

#include <algorithm>

#include "platform/ui/Color.h"

ZOVEditPanelViewController::ZOVEditPanelViewController()
    : operationsViewController_(std::make_shared<ZOVEditOperationsViewController>()),
      presetsViewController_(std::make_shared<ZOVEditPresetsViewController>()) {}

void ZOVEditPanelViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{{0, 0}, {250, 600}});
    root->setBackgroundColor(ui::Color::clear());
    scrollView_ = std::make_shared<ui::ScrollView>(root->bounds());
    scrollView_->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    scrollView_->setBackgroundColor(ui::Color::clear());
    root->addSubview(scrollView_);
    containerView_ = std::make_shared<ui::View>(base::Rect{{0, 0}, {root->bounds().size.width, 0}});
    containerView_->setBackgroundColor(ui::Color::clear());
    scrollView_->addSubview(containerView_);
    setView(root);
    // The order matters: the child is added first, then its view, and last the child is told that
    // the move is done.
    for (const std::shared_ptr<ui::ViewController>& list :
         {std::static_pointer_cast<ui::ViewController>(operationsViewController_),
          std::static_pointer_cast<ui::ViewController>(presetsViewController_)}) {
        addChildViewController(list);
        containerView_->addSubview(list->view());
        list->didMoveToParentViewController(this);
    }
}

void ZOVEditPanelViewController::viewWillLayoutSubviews() {
    const base::Size size = view()->bounds().size;
    const float operationsHeight = static_cast<float>(operationsViewController_->preferredContentSize().height);
    const float presetsHeight = static_cast<float>(presetsViewController_->preferredContentSize().height);
    operationsViewVerticalConstraint_ = operationsHeight;
    // The presets list gets its own height or the rest of the panel, whichever is more. With a
    // panel height of 600, operations 132 and presets 144, the rest is 600 - 132 - 10 = 458, so it
    // gets 458; the content is then 132 + 458 + 8 = 598 and fits without scrolling.
    presetsViewVerticalConstraint_ =
        std::max(presetsHeight, static_cast<float>(size.height) - operationsHeight - 10.0f);

    scrollView_->setFrame({{0, 0}, size});
    operationsViewController_->view()->setFrame({{0, 0}, {size.width, operationsViewVerticalConstraint_}});
    presetsViewController_->view()->setFrame(
        {{0, operationsViewVerticalConstraint_}, {size.width, presetsViewVerticalConstraint_}});
    const double contentHeight = operationsViewVerticalConstraint_ + presetsViewVerticalConstraint_ + kBottomSpacing;
    containerView_->setFrame({{0, 0}, {size.width, contentHeight}});
    scrollView_->setContentSize({size.width, contentHeight});
}

void ZOVEditPanelViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The panel opens at the top, wherever it was scrolled to before.
    scrollView_->setContentOffset({0, 0}, false);
}

void ZOVEditPanelViewController::viewDidLayoutSubviews() { scrollView_->flashScrollIndicators(); }
