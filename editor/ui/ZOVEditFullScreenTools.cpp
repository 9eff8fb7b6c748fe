/*
 * Keeps two process-wide tables, one of installed panel makers and one of open panels, and takes
 * the labels, undo names and default makers from the tool's row in ZOVEditToolTable. Making a
 * panel does not record it: toolOfPanel knows it only after noteOpened and until forget.
 */
#include "editor/ui/ZOVEditFullScreenTools.h"

#include <algorithm>
#include <map>

#include "editor/ui/ZOVEditToolTable.h"
#include "platform/base/Localized.h"

namespace ZOVEditFullScreenTools {

namespace {

// Main thread only, like every screen.
std::map<ZOVFullScreenTool, PanelFactory>& factories() {
    static std::map<ZOVFullScreenTool, PanelFactory> table;
    return table;
}

// Keyed by address and owning nothing: an entry does not keep its panel alive, so forget has to
// run before the address can be reused by another panel.
std::map<const ZOVEditModalViewController*, ZOVFullScreenTool>& openPanels() {
    static std::map<const ZOVEditModalViewController*, ZOVFullScreenTool> table;
    return table;
}

}  // namespace

void setPanelFactory(ZOVFullScreenTool tool, PanelFactory factory) {
    if (factory)
        factories()[tool] = std::move(factory);
    else
        factories().erase(tool);
}

std::shared_ptr<ZOVEditModalViewController> makePanel(ZOVFullScreenTool tool) {
    // An installed maker decides alone: when it returns null, the row's factory is not tried.
    if (auto found = factories().find(tool); found != factories().end()) return found->second();
    const ZOVEditToolRow* row = ZOVEditToolTable::rowForTool(tool);
    return row && row->factory ? row->factory() : nullptr;  // effects, frames and stickers have none here yet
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
    const ZOVEditToolRow* row = ZOVEditToolTable::rowForTool(tool);
    if (!row || !row->analyticsName) return {};
    return std::string(row->analyticsName) + (apply ? " Apply" : " Cancel");
}

std::string undoActionName(ZOVFullScreenTool tool) {
    const ZOVEditToolRow* row = ZOVEditToolTable::rowForTool(tool);
    return row && row->undoName ? base::localized(row->undoName) : std::string();
}

// The tighter side wins and the image is never enlarged. A view of 1000 x 800 points at content
// scale 2 gives 0.5 for 4000 x 2000 pixels (0.5 across, 0.8 down), and 1 for 1000 x 500.
double displayScale(base::Size viewPoints, double contentScale, base::Size imageSize) {
    if (imageSize.width <= 0 || imageSize.height <= 0) return 0;
    const float horizontal = static_cast<float>(viewPoints.width * contentScale / imageSize.width);
    const float vertical = static_cast<float>(viewPoints.height * contentScale / imageSize.height);
    return std::min({horizontal, vertical, 1.0f});
}

}  // namespace ZOVEditFullScreenTools
