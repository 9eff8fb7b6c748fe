/*
 * Turns a hit on the view itself into a miss, keeping subview hits.
 */
#include "app/ui/TouchPassThroughView.h"

std::shared_ptr<ui::View> TouchPassThroughView::hitTest(base::Point point, const ui::Event* event) {
    std::shared_ptr<ui::View> hit = ui::View::hitTest(point, event);
    return hit.get() == this ? nullptr : hit;
}
