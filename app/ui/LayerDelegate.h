// LayerDelegate: draws a named layer of a view through the view's drawing for that name, else
// through the view's own drawing.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

// Implemented by views that draw some of their layers by name ("Grid" for a layer named "Grid").
class NamedLayerDrawing {
public:
    virtual ~NamedLayerDrawing() = default;
    // Draws the layer named `layerName`; false when the view has no drawing for that name.
    virtual bool drawNamedLayer(const std::string& layerName, ui::Layer& layer,
                                ui::GraphicsContext& context) = 0;
};

class LayerDelegate {
public:
    explicit LayerDelegate(const std::shared_ptr<ui::View>& view) : view_(view) {}
    std::shared_ptr<ui::View> view() const { return view_.lock(); }
    // Nothing happens once the view is gone.
    void drawLayer(ui::Layer& layer, ui::GraphicsContext& context);

private:
    std::weak_ptr<ui::View> view_;
};
