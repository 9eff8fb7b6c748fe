/*
 * Draws a menu button whose selected look is an image of its own rather than a platform state. The
 * plain image is the source: the selected form is made from it on demand, cached, and thrown away
 * whenever the image or the indicator colour changes. Each such change ends in one method that
 * hands the fitting image to the platform button. The active bar is a separate subview, made on
 * first use and placed at layout.
 */
#include "camera/ui/ZOVButtonMenuButton.h"

#include "app/ui/ImageUtilities.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/ui/ImageRenderer.h"

std::shared_ptr<ZOVButtonMenuItem> ZOVButtonMenuItem::buttonMenuItemWithImage(const ui::Image& image,
                                                                              std::uint64_t tag, bool visible,
                                                                              bool enabled) {
    auto item = std::make_shared<ZOVButtonMenuItem>();
    item->buttonImage = image;
    item->tag = tag;
    item->visible = visible;
    item->enabled = enabled;
    return item;
}

std::shared_ptr<ZOVButtonMenuButton> ZOVButtonMenuButton::buttonWithType(ui::ButtonType type) {
    return std::make_shared<ZOVButtonMenuButton>(type);
}

ZOVButtonMenuButton::ZOVButtonMenuButton(ui::ButtonType type) : ui::Button(type) {
    setTintColor(ZOVUISkin::sharedSkin().tintColor());
}

std::shared_ptr<ui::View> ZOVButtonMenuButton::activeIndicator() {
    if (!activeIndicator_) {
        activeIndicator_ = std::make_shared<ui::View>();
        activeIndicator_->layer().setCornerRadius(1);
        // Touches on the bar must reach the button beneath it.
        activeIndicator_->setUserInteractionEnabled(false);
        activeIndicator_->setBackgroundColor(std::nullopt);
        addSubview(activeIndicator_);
        // The new bar has no frame until a layout pass gives it one.
        setNeedsLayout();
    }
    return activeIndicator_;
}

void ZOVButtonMenuButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    if (!activeIndicator_) return;
    const double w = bounds().width(), h = bounds().height();
    // On a 44 by 44 button the bar starts at about x 7.3 and y 40, is about 29.3 wide and 3 high,
    // and leaves one point free below.
    activeIndicator_->setFrame(base::Rect(w / 6, h - 4, w - 2 * (w / 6), 3));
    bringSubviewToFront(activeIndicator_);
}

void ZOVButtonMenuButton::updateActiveIndicatorColor() {
    // Hiding the bar only clears its colour; the view stays. Fetching it through the accessor
    // creates it even when there is nothing to show yet.
    activeIndicator()->setBackgroundColor(
        showActiveIndicator_ ? std::optional<ui::Color>(activeIndicatorColor_) : std::nullopt);
}

void ZOVButtonMenuButton::setShowActiveIndicator(bool show) {
    if (show == showActiveIndicator_) return;
    showActiveIndicator_ = show;
    updateActiveIndicatorColor();
}

void ZOVButtonMenuButton::setActiveIndicatorColor(const ui::Color& color) {
    if (color == activeIndicatorColor_) return;
    activeIndicatorColor_ = color;
    selectedImage_ = ui::Image();  // drawn in the old colour
    updateActiveIndicatorColor();
    // An unselected button shows the plain image, which does not depend on the colour, so it needs
    // no redraw.
    if (customSelected_) updateButtonImage();
}

void ZOVButtonMenuButton::setSelected(bool selected) {
    if (selected == customSelected_) return;
    customSelected_ = selected;
    updateButtonImage();
}

void ZOVButtonMenuButton::setImage(const ui::Image& image, unsigned state) {
    // Images for other states are dropped, since the selected form is derived here.
    if (state != ui::ControlState::Normal) return;
    unselectedImage_ = image;
    selectedImage_ = ui::Image();
    updateButtonImage();
}

ui::Image ZOVButtonMenuButton::selectedImage() {
    if (selectedImage_.isNull() && !unselectedImage_.isNull()) {
        const base::Size size = unselectedImage_.size();
        const ui::Image tinted = ImageUtil::tintedImageWithColor(unselectedImage_, activeIndicatorColor_);
        // Three points of white surround the image on each side: a 24 by 24 image gives a 30 by 30
        // canvas with the image at 3, 3. Without a plain image nothing is drawn and the result
        // stays null.
        ui::ImageRenderer renderer({size.width + 6, size.height + 6});
        selectedImage_ = renderer
                             .image([&](ui::GraphicsContext& context) {
                                 context.setFillColor(ui::Color::white());
                                 context.fillPath(ui::BezierPath::roundedRect(
                                     base::Rect(0, 0, size.width + 6, size.height + 6), 5));
                                 context.drawImage(tinted, base::Rect(3, 3, size.width, size.height));
                             })
                             .withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal);
    }
    return selectedImage_;
}

void ZOVButtonMenuButton::updateButtonImage() {
    // The base class method is called by name because this class's own setImage would store the
    // selected form as the plain image and call back here without end.
    ui::Button::setImage(customSelected_ ? selectedImage() : unselectedImage_, ui::ControlState::Normal);
}
