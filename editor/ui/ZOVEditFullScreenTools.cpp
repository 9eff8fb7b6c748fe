#include "editor/ui/ZOVEditFullScreenTools.h"

#include <algorithm>
#include <map>

#include "platform/base/Localized.h"
#include "tools/ui/overlays/FocusViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"
#include "tools/ui/overlays/VignetteViewController.h"
#include "tools/ui/overlays/ZOVGradientViewController.h"

namespace ZOVEditFullScreenTools {

namespace {

// Main thread only, like every screen.
std::map<ZOVFullScreenTool, PanelFactory>& factories() {
    static std::map<ZOVFullScreenTool, PanelFactory> table;
    return table;
}

std::map<const ZOVEditModalViewController*, ZOVFullScreenTool>& openPanels() {
    static std::map<const ZOVEditModalViewController*, ZOVFullScreenTool> table;
    return table;
}

const char* toolName(ZOVFullScreenTool tool) {
    switch (tool) {
        case ZOVFullScreenTool::Focus: return "Focus";
        case ZOVFullScreenTool::Vignette: return "Vignette";
        case ZOVFullScreenTool::Geometry: return "Geometry";
        case ZOVFullScreenTool::Effects: return "Effects";
        case ZOVFullScreenTool::Frames: return "Frames";
        case ZOVFullScreenTool::Stickers: return "Stickers";
        case ZOVFullScreenTool::Gradient: return "Gradient Mask";
    }
    return "";
}

}  // namespace

void setPanelFactory(ZOVFullScreenTool tool, PanelFactory factory) {
    if (factory)
        factories()[tool] = std::move(factory);
    else
        factories().erase(tool);
}

std::shared_ptr<ZOVEditModalViewController> makePanel(ZOVFullScreenTool tool) {
    if (auto found = factories().find(tool); found != factories().end()) return found->second();
    switch (tool) {
        case ZOVFullScreenTool::Focus: return std::make_shared<FocusViewController>();
        case ZOVFullScreenTool::Vignette: return std::make_shared<VignetteViewController>();
        case ZOVFullScreenTool::Geometry: return std::make_shared<GeometryViewController>();
        case ZOVFullScreenTool::Gradient: return std::make_shared<ZOVGradientViewController>();
        default: return nullptr;  // the effects, frame and sticker tools have no panel here yet
    }
}

void noteOpened(const ZOVEditModalViewController& panel, ZOVFullScreenTool tool) { openPanels()[&panel] = tool; }

std::optional<ZOVFullScreenTool> toolOfPanel(const ZOVEditModalViewController& panel) {
    auto found = openPanels().find(&panel);
    if (found == openPanels().end()) return std::nullopt;
    return found->second;
}

void forget(const ZOVEditModalViewController& panel) { openPanels().erase(&panel); }

const char* toolFilterName(ZOVFullScreenTool tool) {
    return tool == ZOVFullScreenTool::Vignette ? "Vignette" : "Focus";
}

std::string analyticsLabel(ZOVFullScreenTool tool, bool apply) {
    if (tool == ZOVFullScreenTool::Gradient) return {};
    return std::string(toolName(tool)) + (apply ? " Apply" : " Cancel");
}

std::string undoActionName(ZOVFullScreenTool tool) {
    switch (tool) {
        case ZOVFullScreenTool::Frames: return base::localized("Frame");
        case ZOVFullScreenTool::Effects: return base::localized("Effect");
        default: return base::localized(toolName(tool));
    }
}

double displayScale(base::Size viewPoints, double contentScale, base::Size imageSize) {
    if (imageSize.width <= 0 || imageSize.height <= 0) return 0;
    const float horizontal = static_cast<float>(viewPoints.width * contentScale / imageSize.width);
    const float vertical = static_cast<float>(viewPoints.height * contentScale / imageSize.height);
    return std::min({horizontal, vertical, 1.0f});
}

}  // namespace ZOVEditFullScreenTools
