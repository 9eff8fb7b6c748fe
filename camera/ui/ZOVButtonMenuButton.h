// ZOVButtonMenuItem and ZOVButtonMenuButton: one choice of a button menu, and the square button that
// shows it, drawing its own selected form (the image in the indicator colour on a white rounded
// square) and an optional bar that marks the item as active.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Button.h"

class ZOVButtonMenuItem {
public:
    ZOVButtonMenuItem() = default;
    static std::shared_ptr<ZOVButtonMenuItem> buttonMenuItemWithImage(const ui::Image& image,
                                                                      std::uint64_t tag, bool visible,
                                                                      bool enabled);

    ui::Image buttonImage;
    std::uint64_t tag = 0;
    bool visible = true;  // hidden items are left out of the open row
    bool enabled = true;
    bool active = false;  // shows the active bar on the item's button
};

using ZOVButtonMenuItems = std::vector<std::shared_ptr<ZOVButtonMenuItem>>;

class ZOVButtonMenuButton : public ui::Button {
public:
    // The platform's button of the type, with a black indicator colour and the theme's tint.
    static std::shared_ptr<ZOVButtonMenuButton> buttonWithType(ui::ButtonType type);
    explicit ZOVButtonMenuButton(ui::ButtonType type);

    bool showActiveIndicator() const { return showActiveIndicator_; }
    void setShowActiveIndicator(bool show);
    ui::Color activeIndicatorColor() const { return activeIndicatorColor_; }
    void setActiveIndicatorColor(const ui::Color& color);
    // The bar, made on first use.
    std::shared_ptr<ui::View> activeIndicator();

    // The button's own selected state (the platform's selected state stays off).
    void setSelected(bool selected) override;
    bool customSelected() const { return customSelected_; }
    // Only the normal state is taken: it becomes the unselected image.
    void setImage(const ui::Image& image, unsigned state = ui::ControlState::Normal);
    void updateButtonImage();
    // The selected form of the current image (made when missing).
    ui::Image selectedImage();

    void layoutSubviews() override;

private:
    void updateActiveIndicatorColor();

    bool showActiveIndicator_ = false;
    ui::Color activeIndicatorColor_ = ui::Color::black();
    std::shared_ptr<ui::View> activeIndicator_;
    bool customSelected_ = false;
    ui::Image unselectedImage_;
    ui::Image selectedImage_;
};
