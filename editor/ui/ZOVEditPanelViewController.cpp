#include "editor/ui/ZOVEditPanelViewController.h"

#include "platform/ui/Color.h"

void ZOVEditPanelViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{{0, 0}, {250, 600}});
    root->setBackgroundColor(ui::Color::clear());
    setView(root);
}
