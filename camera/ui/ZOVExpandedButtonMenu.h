// ZOVExpandedButtonMenu: the open row of a button menu, laid over the whole window. It grows from the
// button it opens from towards the farther edge of the window and, once fully open, catches every
// touch in the window: a pick or a touch outside the row goes to its delegate.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "camera/ui/ZOVButtonMenuButton.h"
#include "platform/ui/Control.h"

class ZOVExpandedButtonMenu;

class ZOVExpandedButtonMenuDelegate {
public:
    virtual ~ZOVExpandedButtonMenuDelegate() = default;
    // `index` is the picked button's position in the row.
    virtual void expandedButtonMenuDidSelectItemWithIndex(ZOVExpandedButtonMenu& menu, std::size_t index) = 0;
    virtual void expandedButtonMenuShouldCancel(ZOVExpandedButtonMenu& menu) = 0;
};

class ZOVExpandedButtonMenu : public ui::Control {
public:
    using Completion = std::function<void(bool finished)>;
    static constexpr double kAnimationDuration = 0.3;

    // One button of `frame`'s size for each item.
    static std::shared_ptr<ZOVExpandedButtonMenu> create(const base::Rect& frame, ZOVButtonMenuItems items);
    ZOVExpandedButtonMenu(const base::Rect& frame, ZOVButtonMenuItems items);

    void openFromItemWithIndex(std::size_t index, bool animated, Completion completion);
    void closeToItemWithIndex(std::size_t index, bool animated, Completion completion);
    // The button the row opened from has moved to `frame` (in the row's superview): an open row grows
    // from there with its own size, and a closing one closes to there.
    void moveUnexpandedFrame(const base::Rect& frame);
    void setActiveStateForItemAtIndex(bool active, std::size_t index);
    void setSelectedStateForItemAtIndex(bool selected, std::size_t index);

    ui::Color activeIndicatorColor() const { return activeIndicatorColor_; }
    void setActiveIndicatorColor(const ui::Color& color);
    base::AffineTransform buttonTransform() const { return buttonTransform_; }
    void setButtonTransform(const base::AffineTransform& transform);
    // 0 lays the row out horizontally, any other value vertically.
    std::uint64_t orientation() const { return orientation_; }
    void setOrientation(std::uint64_t orientation) { orientation_ = orientation; }
    std::shared_ptr<ZOVExpandedButtonMenuDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVExpandedButtonMenuDelegate>& delegate) { delegate_ = delegate; }

    bool isFullyExpanded() const { return isFullyExpanded_; }
    const std::vector<std::shared_ptr<ZOVButtonMenuButton>>& buttons() const { return buttons_; }

    base::Size intrinsicContentSize() const override;
    std::shared_ptr<ui::View> hitTest(base::Point point, const ui::Event* event) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet&, const ui::Event&) override {}
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override {}
    void touchesCancelled(const ui::TouchSet&, const ui::Event&) override {}

    // A row button's touch up inside.
    void touchUpInsideAction(const ZOVButtonMenuButton& button);

private:
    void createButtons();
    static void applySelectedLook(ui::View& button);
    static void clearSelectedLook(ui::View& button);
    // The open row's frame grown from `start` away from the window's nearer edge.
    base::Rect expandedFrameFrom(const base::Rect& start) const;

    std::weak_ptr<ZOVExpandedButtonMenuDelegate> delegate_;
    ui::Color activeIndicatorColor_{0, 0.4, 0.8, 1};
    base::AffineTransform buttonTransform_;
    std::uint64_t orientation_ = 0;
    base::Size buttonSize_;
    ZOVButtonMenuItems items_;
    std::vector<std::shared_ptr<ZOVButtonMenuButton>> buttons_;
    base::Rect unexpandedFrame_;
    bool isFullyExpanded_ = false;
    bool isOpen_ = false;  // opened and not yet closing
};
