// ui::FrostedSideMenuController: a container whose menu slides in over its content from one edge on
// a live blur of the content behind it; a tap beside the menu or a pan that pushes it back out
// hides it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"

namespace ui {

class GestureRecognizerDelegate;
class PanGestureRecognizer;

enum class SideMenuDirection { Left, Right, Top, Bottom };

class FrostedSideMenuController : public ViewController {
public:
    FrostedSideMenuController(std::shared_ptr<ViewController> content, std::shared_ptr<ViewController> menu);
    ~FrostedSideMenuController() override;

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    const std::shared_ptr<ViewController>& menuViewController() const { return menu_; }

    SideMenuDirection direction() const { return direction_; }
    void setDirection(SideMenuDirection direction) { direction_ = direction; }
    // The menu's size; with limitMenuViewSize off the menu spans the whole side.
    base::Size menuViewSize() const { return menuSize_; }
    void setMenuViewSize(base::Size size) { menuSize_ = size; }
    bool limitMenuViewSize() const { return limitSize_; }
    void setLimitMenuViewSize(bool limit) { limitSize_ = limit; }
    double animationDuration() const { return duration_; }
    void setAnimationDuration(double seconds) { duration_ = std::max(0.0, seconds); }
    BlurEffectStyle liveBlurBackgroundStyle() const { return blurStyle_; }
    void setLiveBlurBackgroundStyle(BlurEffectStyle style);
    std::optional<Color> blurTintColor() const { return blurTint_; }
    void setBlurTintColor(std::optional<Color> color);
    // Whether a pan from the menu's edge of the screen opens the menu.
    bool panGestureEnabled() const { return panToOpen_; }
    void setPanGestureEnabled(bool enabled) { panToOpen_ = enabled; }
    // The pan that drags the menu (open and shut); disabling it leaves only the calls and the tap.
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer();

    bool isMenuVisible() const { return visible_; }
    void presentMenuViewController();
    void hideMenuViewController(std::function<void()> completion = nullptr);

    std::function<void(FrostedSideMenuController&)> willShowMenu, didShowMenu, willHideMenu, didHideMenu;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const override;

    // Where the menu stands when shown and when hidden (view coordinates).
    base::Rect menuFrame(bool shown) const;

private:
    void handlePan(PanGestureRecognizer& pan);
    void show(bool animated);
    void hide(bool animated, std::function<void()> completion);
    // How far the menu is in: 0 hidden, 1 shown.
    double shownFraction() const;
    void placeMenu(double fraction);

    std::shared_ptr<ViewController> content_, menu_;
    std::shared_ptr<View> tapCatcher_;
    std::shared_ptr<VisualEffectView> menuContainer_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<GestureRecognizerDelegate> panDelegate_;
    SideMenuDirection direction_ = SideMenuDirection::Left;
    base::Size menuSize_{270, 0};
    bool limitSize_ = true;
    double duration_ = 0.35;
    BlurEffectStyle blurStyle_ = BlurEffectStyle::Light;
    std::optional<Color> blurTint_;
    bool panToOpen_ = true;
    bool visible_ = false;
    double panStartFraction_ = 0;
    int generation_ = 0;
};

}  // namespace ui
