/*
 * Draws a layer through its view, which the locked pointer keeps alive until the drawing has
 * ended.
 */
#include "app/ui/LayerDelegate.h"

void LayerDelegate::drawLayer(ui::Layer& layer, ui::GraphicsContext& context) {
    std::shared_ptr<ui::View> view = view_.lock();
    if (!view) return;
    if (auto* named = dynamic_cast<NamedLayerDrawing*>(view.get());
        named && named->drawNamedLayer(layer.name(), layer, context))
        return;
    view->draw(context, view->bounds());
}
