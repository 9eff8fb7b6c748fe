/*
 * Puts a progress HUD over a view and shows it, while both touch queries answer with a miss, so
 * the views under the HUD stay usable.
 */
#include "app/ui/PassThroughProgressHUD.h"

std::shared_ptr<PassThroughProgressHUD> PassThroughProgressHUD::showHUDAddedTo(
    const std::shared_ptr<ui::View>& view, bool animated) {
    if (!view) return nullptr;
    auto hud = std::make_shared<PassThroughProgressHUD>(view->bounds());
    hud->setRemoveFromSuperViewOnHide(true);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::shared_ptr<ui::View> PassThroughProgressHUD::hitTest(base::Point, const ui::Event*) {
    return nullptr;
}

bool PassThroughProgressHUD::pointInside(base::Point, const ui::Event*) const {
    return false;
}
