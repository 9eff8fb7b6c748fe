// ui::DrawerController: a container with a centre controller and a left drawer under it. The centre
// slides right to show the drawer, by open and close calls (animated at a set velocity) and by the
// gestures the masks allow: pans that follow the finger and settle by their speed and position, and
// taps on the centre that close it.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {

class GestureRecognizer;
class PanGestureRecognizer;
class TapGestureRecognizer;
class Touch;

enum class DrawerSide { None, Left };

namespace OpenDrawerGesture {
enum : unsigned {
    None = 0,
    PanningNavigationBar = 1 << 1,
    PanningCenterView = 1 << 2,
    BezelPanningCenterView = 1 << 3,
    Custom = 1 << 4,
    All = PanningNavigationBar | PanningCenterView | BezelPanningCenterView | Custom
};
}

namespace CloseDrawerGesture {
enum : unsigned {
    None = 0,
    PanningNavigationBar = 1 << 1,
    PanningCenterView = 1 << 2,
    BezelPanningCenterView = 1 << 3,
    TapNavigationBar = 1 << 4,
    TapCenterView = 1 << 5,
    PanningDrawerView = 1 << 6,
    Custom = 1 << 7,
    All = PanningNavigationBar | PanningCenterView | BezelPanningCenterView | TapNavigationBar |
          TapCenterView | PanningDrawerView | Custom
};
}

class DrawerController : public ViewController {
public:
    using Completion = std::function<void(bool finished)>;

    DrawerController(std::shared_ptr<ViewController> center, std::shared_ptr<ViewController> leftDrawer);
    ~DrawerController() override;

    const std::shared_ptr<ViewController>& centerViewController() const { return center_; }
    void setCenterViewController(std::shared_ptr<ViewController> center);
    const std::shared_ptr<ViewController>& leftDrawerViewController() const { return drawer_; }

    // The side that is open: Left once an opening has finished, None once a closing has.
    DrawerSide openSide() const { return openSide_; }
    // The drawer is on its way: a pan moves it, or an opening or a closing animates it.
    bool isMoving() const { return moving_; }
    void openDrawerSide(DrawerSide side, bool animated, Completion completion = nullptr);
    void closeDrawer(bool animated, Completion completion = nullptr);
    void toggleDrawerSide(DrawerSide side, bool animated, Completion completion = nullptr);
    // Escape closes the drawer while it is open.
    std::vector<KeyCommand> keyCommands() const override;

    double maximumLeftDrawerWidth() const { return maximumWidth_; }
    void setMaximumLeftDrawerWidth(double width);
    // How far the centre stands to the right now.
    double visibleLeftDrawerWidth() const;

    unsigned openDrawerGestureModeMask() const { return openMask_; }
    void setOpenDrawerGestureModeMask(unsigned mask) { openMask_ = mask; }
    unsigned closeDrawerGestureModeMask() const { return closeMask_; }
    void setCloseDrawerGestureModeMask(unsigned mask) { closeMask_ = mask; }
    // Asked for touches of the Custom gesture mode: true lets the pan or tap use the touch.
    std::function<bool(DrawerController&, GestureRecognizer&, const Touch&)> gestureShouldRecognizeTouch;
    // Whether a pan may drag the drawer beyond its width (with resistance).
    bool shouldStretchDrawer() const { return stretch_; }
    void setShouldStretchDrawer(bool stretch) { stretch_ = stretch; }
    // Points per second of opening and closing; a pan that ends faster than this settles in its own
    // direction whatever its position.
    double animationVelocity() const { return velocity_; }
    void setAnimationVelocity(double velocity);
    // How near the centre's left edge a bezel pan must start.
    static constexpr double kBezelRange = 20;
    // The opacity of the shadow the centre casts on the drawer while the drawer shows.
    static constexpr double kCenterShadowOpacity = 0.5;

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const override;

private:
    class GestureDelegate;
    bool shouldReceive(GestureRecognizer& recognizer, const Touch& touch);
    void handlePan(PanGestureRecognizer& pan);
    void handleTap(GestureRecognizer& tap);
    void moveCenterTo(double x);
    void settle(bool open, double speed, bool animated, Completion completion);
    void showDrawerContainer();
    void beginDrawerAppearance(bool appearing, bool animated);
    base::Rect navigationBarFrame() const;

    std::shared_ptr<ViewController> center_, drawer_;
    std::shared_ptr<View> centerContainer_, drawerContainer_;
    bool drawerViewInstalled_ = false;  // the drawer's view is in its container (made when first shown)
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<TapGestureRecognizer> tap_;
    std::shared_ptr<GestureDelegate> gestureDelegate_;
    DrawerSide openSide_ = DrawerSide::None;
    double maximumWidth_ = 280;
    unsigned openMask_ = OpenDrawerGesture::None;
    unsigned closeMask_ = CloseDrawerGesture::None;
    bool stretch_ = true;
    double velocity_ = 840;
    double panStartX_ = 0;
    int settleGeneration_ = 0;
    bool moving_ = false;
};

}  // namespace ui
