// ui::TabBar and ui::TabBarItem: the bar of tabs at the bottom of a tab bar controller (title and
// image per item, a badge, the selected item in the tint), over a blur when translucent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

class VisualEffectView;

class TabBarItem {
public:
    TabBarItem() = default;
    TabBarItem(std::string title, Image image, int tag = 0)
        : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const Image& image() const { return image_; }
    void setImage(const Image& image);
    // Shown while selected; the image when null.
    const Image& selectedImage() const { return selectedImage_.isNull() ? image_ : selectedImage_; }
    void setSelectedImage(const Image& image);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // A badge over the image; none hides it.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> badge);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The bar showing the item redraws on a change.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void notify() {
        if (changed_) changed_();
    }
    std::string title_;
    Image image_, selectedImage_;
    int tag_ = 0;
    std::optional<std::string> badge_;
    bool enabled_ = true;
    std::function<void()> changed_;
};

class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    TabBar();
    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
    std::shared_ptr<TabBarItem> selectedItem() const { return selected_.lock(); }
    void setSelectedItem(const std::shared_ptr<TabBarItem>& item);
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color);
    std::optional<Color> unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(std::optional<Color> color);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    // A tap on an enabled item (after it became the selected one).
    std::function<void(TabBar&, const std::shared_ptr<TabBarItem>&)> didSelectItem;
    // Asked before a tapped item is selected; false keeps the selection.
    std::function<bool(TabBar&, const std::shared_ptr<TabBarItem>&)> shouldSelectItem;

    // The item's frame in the bar (for popovers anchored on a tab).
    base::Rect frameForItem(const std::shared_ptr<TabBarItem>& item) const;

    base::Size sizeThatFits(base::Size size) const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    class ItemButton;
    void rebuild();
    void tapped(const std::shared_ptr<TabBarItem>& item);

    std::vector<std::shared_ptr<TabBarItem>> items_;
    std::vector<std::shared_ptr<ItemButton>> buttons_;
    std::weak_ptr<TabBarItem> selected_;
    std::optional<Color> barTintColor_;
    std::optional<Color> unselectedTint_;
    bool translucent_ = true;
    std::shared_ptr<VisualEffectView> background_;
    std::shared_ptr<View> hairline_;
};

}  // namespace ui
