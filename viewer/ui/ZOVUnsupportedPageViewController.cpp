/*
 * Builds its views in code over a clear root: the dimmed thumbnail first, if there is one, then
 * the message label, so that the text lies on top.
 */
#include "viewer/ui/ZOVUnsupportedPageViewController.h"

#include "platform/base/Localized.h"

ZOVUnsupportedPageViewController::ZOVUnsupportedPageViewController(ui::Image thumbnail)
    : thumbnail_(std::move(thumbnail)) {}

void ZOVUnsupportedPageViewController::loadView() {
    // The size is only a starting one; the autoresizing masks below carry both subviews along when
    // the page is resized.
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ui::Color::clear());
    if (!thumbnail_.isNull()) {
        auto imageView = std::make_shared<ui::ImageView>(thumbnail_);
        imageView->setFrame(root->bounds());
        imageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        imageView->setAlpha(0.4);
        root->addSubview(imageView);
    }
    messageLabel_ = std::make_shared<ui::Label>();
    // On the 667-point starting height the label sits at y 311.5, 335 points wide; the flexible
    // top and bottom margins keep it centred vertically at other heights.
    messageLabel_->setFrame({20, root->bounds().size.height / 2 - 22, root->bounds().size.width - 40, 44});
    messageLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin |
                                       ui::Autoresizing::FlexibleBottomMargin);
    messageLabel_->setText(base::localized(kCannotShowText));
    messageLabel_->setTextColor(ui::Color::white(0.85));
    messageLabel_->setTextAlignment(ui::TextAlignment::Center);
    messageLabel_->setNumberOfLines(2);
    root->addSubview(messageLabel_);
    setView(root);
}
