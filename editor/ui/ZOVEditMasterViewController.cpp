/*
 * Builds the editor and its side panel, connects them and wraps both in the side-menu container.
 * Afterwards the container offers the key commands of whichever of the two is in front, and keeps
 * the menu at a fixed width and full height through layouts and size changes. The wiring is done
 * in initWithDelegate alone; the constructor just passes both controllers to the base class.
 */
#include "editor/ui/ZOVEditMasterViewController.h"

#include "platform/base/Localized.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

std::shared_ptr<ZOVEditMasterViewController> ZOVEditMasterViewController::initWithDelegate(
    const std::shared_ptr<ZOVEditViewDelegate>& delegate,
    const std::shared_ptr<ZOVEditViewDataSource>& dataSource,
    const std::shared_ptr<ZOVAsset>& startingAsset) {
    auto editor = ZOVEditViewController::create();
    editor->setDelegate(delegate);
    editor->setDataSource(dataSource);
    editor->setCurrentAsset(startingAsset);
    // The picture is decoded while the editor's views are built.
    editor->prefetchPreviewForAsset(startingAsset);
    auto panel = ZOVEditPanelViewController::create();
    editor->setEditPanelViewController(panel);
    // The presets list reports to the editor directly, without going through the container.
    panel->presetsViewController()->setDelegate(editor);
    auto container = std::make_shared<ZOVEditMasterViewController>(editor, panel);
    container->setLiveBlurBackgroundStyle(ui::BlurEffectStyle::Dark);
    container->setBlurTintColor(ui::Color::white(0.15).withAlpha(0.75));
    container->setDirection(ui::SideMenuDirection::Right);
    container->setLimitMenuViewSize(true);
    container->setAnimationDuration(kAnimationDuration);
    container->setPanGestureEnabled(false);
    container->panGestureRecognizer()->setEnabled(false);
    return container;
}

ZOVEditMasterViewController::ZOVEditMasterViewController(std::shared_ptr<ZOVEditViewController> editor,
                                                         std::shared_ptr<ZOVEditPanelViewController> panel)
    : ui::FrostedSideMenuController(std::move(editor), std::move(panel)) {}

// The cast is unchecked: it holds as long as the content is the editor given to the constructor,
// so no other kind of controller may be set as content.
std::shared_ptr<ZOVEditViewController> ZOVEditMasterViewController::editViewController() const {
    return std::static_pointer_cast<ZOVEditViewController>(contentViewController());
}

std::vector<ui::KeyCommand> ZOVEditMasterViewController::keyCommands() const {
    if (isMenuVisible()) {
        // The side panel is in front: Escape closes it.
        auto commands = ui::FrostedSideMenuController::keyCommands();
        // Held weakly so that a stored command does not keep the container alive. This method is
        // const, hence the const cast before the menu can be hidden.
        std::weak_ptr<const ui::ViewController> weak = weak_from_this();
        commands.push_back({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Close"), [weak] {
                                auto self = std::const_pointer_cast<ZOVEditMasterViewController>(
                                    std::static_pointer_cast<const ZOVEditMasterViewController>(weak.lock()));
                                if (self) self->hideMenuViewController();
                            }});
        return commands;
    }
    // With the menu hidden, the editor's commands replace the base container's instead of adding
    // to them.
    auto editor = editViewController();
    return editor ? editor->keyCommands() : ui::FrostedSideMenuController::keyCommands();
}

void ZOVEditMasterViewController::viewWillLayoutSubviews() {
    ui::FrostedSideMenuController::viewWillLayoutSubviews();
    setMenuViewSize({kMenuWidth, view()->bounds().size.height});
}

// The window's height is preferred, and the size passed in counts only while the view is in no
// window. The menu's frame is set at once, for example 250 x 768 in a window 768 high; the layout
// requested last then sets the menu size again from the view's own bounds.
void ZOVEditMasterViewController::viewWillTransitionToSize(base::Size size) {
    ui::FrostedSideMenuController::viewWillTransitionToSize(size);
    auto* window = view()->window();
    const double height = window ? window->bounds().size.height : size.height;
    setMenuViewSize({kMenuWidth, height});
    if (auto menu = menuViewController()) menu->view()->setFrame({{0, 0}, menuViewSize()});
    view()->setNeedsLayout();
}
