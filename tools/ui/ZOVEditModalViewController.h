// ZOVEditModalViewController: the base of every tool panel the editor hosts (bottom-bar adjustment panels
// and full-screen tools), with its Cancel/Apply navigation item, key commands and overlay hooks; it
// reports to the editor through ZOVEditModalViewControllerDelegate.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editmodel/core/ParameterConfiguration.h"
#include "tools/ui/ZOVEditModalViewControllerDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/ViewController.h"

class ZOVFilterManager;
class ZOVFilteredImageViewProtocol;
namespace ui {
class BarButtonItem;
class Button;
class NavigationBar;
class NavigationItem;
class View;
}  // namespace ui

class ZOVEditModalViewController : public ui::ViewController {
public:
    // Presentation kinds of `modeViewType`.
    static constexpr unsigned kFullScreen = 1;
    static constexpr unsigned kBottomBar = 2;

    // Builds Cancel, the Apply button and item, and the navigation item (title "", Cancel left, Apply right).
    ZOVEditModalViewController();
    ~ZOVEditModalViewController() override;

    // The filter manager that draws the image the panel edits (set by the editor; the focus and vignette
    // tools take the filtered image view's own the first time they ask).
    virtual std::shared_ptr<ZOVFilterManager> filterManager();
    void setFilterManager(std::shared_ptr<ZOVFilterManager> filterManager) { filterManager_ = std::move(filterManager); }
    const std::shared_ptr<ZOVFilteredImageViewProtocol>& filteredImageView() const { return filteredImageView_; }
    void setFilteredImageView(std::shared_ptr<ZOVFilteredImageViewProtocol> view) {
        filteredImageView_ = std::move(view);
    }
    const std::shared_ptr<ui::NavigationItem>& customNavigationItem() const { return customNavigationItem_; }
    void setCustomNavigationItem(std::shared_ptr<ui::NavigationItem> item) { customNavigationItem_ = std::move(item); }
    // The editor's navigation bar while the panel is shown.
    const std::shared_ptr<ui::NavigationBar>& navigationBar() const { return navigationBar_; }
    void setNavigationBar(std::shared_ptr<ui::NavigationBar> bar) { navigationBar_ = std::move(bar); }
    const std::shared_ptr<ui::BarButtonItem>& cancelBarButtonItem() const { return cancelBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& applyBarButtonItem() const { return applyBarButtonItem_; }
    const std::shared_ptr<ui::Button>& applyButton() const { return applyButton_; }
    const std::shared_ptr<ui::BarButtonItem>& secondaryBarButtonItem() const { return secondaryBarButtonItem_; }
    void setSecondaryBarButtonItem(std::shared_ptr<ui::BarButtonItem> item) {
        secondaryBarButtonItem_ = std::move(item);
    }
    const std::shared_ptr<ui::Button>& secondaryButton() const { return secondaryButton_; }
    void setSecondaryButton(std::shared_ptr<ui::Button> button) { secondaryButton_ = std::move(button); }
    std::shared_ptr<ZOVEditModalViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVEditModalViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // 1 full screen (the base), 2 bottom bar (the adjustment panels).
    virtual unsigned modeViewType() const { return kFullScreen; }

    // The secondary button (system type, `image`, `action` on touch-up-inside) joins the right items of
    // `navigationItem` after those already there, so it stands immediately left of Apply.
    void addSecondaryBarButtonItemWithImage(const ui::Image& image, std::function<void()> action,
                                            const std::shared_ptr<ui::NavigationItem>& navigationItem);
    // Cancel (false) and Apply (true) ask the delegate to dismiss the panel.
    virtual void cancelButtonAction();
    virtual void doneButtonAction();

    // Hooks, empty here: show and remove the panel's on-image overlay; re-read the document's values.
    virtual void activateOverlayViewAnimated(bool animated);
    virtual void deactivateOverlayViewAnimated(bool animated);
    virtual void filterConfigurationDidChange();

    // Passes `message` to the delegate's HUD; nothing without a delegate.
    void showHUDMessage(const std::string& message);

    // Full-screen panels: Command-"[" Cancel and Return Apply, each while its item is enabled.
    std::vector<ui::KeyCommand> keyCommands() const override;

    // The panel holds the first responder from its appearance until the editor takes it back; its key
    // commands are the ones in effect meanwhile.
    void viewDidAppear(bool animated) override;
    bool canBecomeFirstResponder() const { return true; }
    bool becomeFirstResponder();
    void resignFirstResponder() { firstResponder_ = false; }
    bool isFirstResponder() const { return firstResponder_; }

protected:
    std::shared_ptr<ZOVFilterManager> filterManager_;

private:
    std::shared_ptr<ZOVFilteredImageViewProtocol> filteredImageView_;
    std::shared_ptr<ui::NavigationItem> customNavigationItem_;
    std::shared_ptr<ui::NavigationBar> navigationBar_;
    std::shared_ptr<ui::BarButtonItem> cancelBarButtonItem_;
    std::shared_ptr<ui::BarButtonItem> applyBarButtonItem_;
    std::shared_ptr<ui::Button> applyButton_;
    std::shared_ptr<ui::BarButtonItem> secondaryBarButtonItem_;
    std::weak_ptr<ZOVEditModalViewControllerDelegate> delegate_;
    std::shared_ptr<ui::Button> secondaryButton_;
    bool firstResponder_ = false;
    std::shared_ptr<int> lifetime_;  // watched by the actions of buttons and key commands
};
