// ZOVButtonMenu: a square button that shows the chosen item's image and, when tapped, opens a row of
// its visible items over the whole window (ZOVExpandedButtonMenu). Picking an item closes the row and
// sends value changed; a double tap on the button sends a repeated touch down instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "camera/ui/ZOVExpandedButtonMenu.h"

class ZOVButtonMenu : public ui::Control, public ZOVExpandedButtonMenuDelegate {
public:
    static std::shared_ptr<ZOVButtonMenu> create(const base::Rect& frame = {});
    explicit ZOVButtonMenu(const base::Rect& frame);

    const ZOVButtonMenuItems& items() const { return items_; }
    // Keeps the selected index; the button shows the first item's image.
    void setItems(const ZOVButtonMenuItems& items);
    // Index into items(); an index at or beyond the item count is ignored. Sends no event.
    std::size_t selectedItemIndex() const { return selectedItemIndex_; }
    void setSelectedItemIndex(std::size_t index);
    // Selects the first item with the tag; logs a warning when none has it.
    void selectItemWithTag(std::uint64_t tag);
    void setActiveStateForItemAtIndex(bool active, std::size_t index);
    bool haveActiveItem() const;

    ui::Color activeIndicatorColor() const { return activeIndicatorColor_; }
    void setActiveIndicatorColor(const ui::Color& color);
    std::uint64_t orientation() const { return orientation_; }
    void setOrientation(std::uint64_t orientation) { orientation_ = orientation; }
    base::Size buttonSize() const { return buttonSize_; }
    void setButtonSize(base::Size size) { buttonSize_ = size; }

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded, bool animated);
    void setExpanded(bool expanded) { setExpanded(expanded, false); }
    void setSelected(bool selected) override;
    // The control's transform, passed on to the open row's buttons.
    void setTransform(const base::AffineTransform& transform);
    void updateButtonImage();

    base::Size intrinsicContentSize() const override { return buttonSize_; }
    // The open row lies over the window, outside this view: it goes with the menu when the menu
    // leaves the window (its screen closed).
    void didMoveToWindow() override;
    // Moves the open row to the menu's place of now: a layout that moves the menu calls it.
    void layoutExpandedButtonMenu();

    // The collapsed button's actions.
    void touchUpInsideAction();
    void touchDownRepeatAction();

    void expandedButtonMenuDidSelectItemWithIndex(ZOVExpandedButtonMenu& menu, std::size_t index) override;
    void expandedButtonMenuShouldCancel(ZOVExpandedButtonMenu& menu) override;

    const std::shared_ptr<ZOVButtonMenuButton>& button() const { return button_; }
    // The open row (also while it closes).
    const std::shared_ptr<ZOVExpandedButtonMenu>& expandedButtonMenu() const { return expandedButtonMenu_; }

private:
    void commonInit();
    // Row positions are positions among the visible items: these map them to items and back.
    std::optional<std::size_t> rowPositionOfItem(std::size_t itemIndex) const;

    ZOVButtonMenuItems items_;
    std::size_t selectedItemIndex_ = 0;
    ui::Color activeIndicatorColor_ = ui::Color::black();
    std::uint64_t orientation_ = 0;
    bool expanded_ = false;
    base::Size buttonSize_{44, 44};
    std::shared_ptr<ZOVButtonMenuButton> button_;
    std::shared_ptr<ZOVExpandedButtonMenu> expandedButtonMenu_;
    std::vector<std::size_t> rowItemIndices_;  // the item of each position of the open row
    bool ignoreTouchUpInsideAction_ = false;
};
