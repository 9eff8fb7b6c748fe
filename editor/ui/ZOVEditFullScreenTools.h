// ZOVEditFullScreenTools: what the editor needs to open and close its full-screen tools besides their
// rows in ZOVEditToolTable: the panel a test or the tool's owner installs in place of the row's, which
// tool an open panel was opened as, the labels and undo names the rows give, and the display scale of
// their temporary pipeline.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"

class ZOVEditModalViewController;

enum class ZOVFullScreenTool { Focus, Vignette, Geometry, Effects, Frames, Stickers, Gradient };

namespace ZOVEditFullScreenTools {

using PanelFactory = std::function<std::shared_ptr<ZOVEditModalViewController>()>;
// Installs the maker of a tool's panel in place of the tool's own (none goes back to it); a tool without
// a panel does not open.
void setPanelFactory(ZOVFullScreenTool tool, PanelFactory factory);
std::shared_ptr<ZOVEditModalViewController> makePanel(ZOVFullScreenTool tool);

// The tool a panel was opened as, from its opening until it is forgotten at its close.
void noteOpened(const ZOVEditModalViewController& panel, ZOVFullScreenTool tool);
std::optional<ZOVFullScreenTool> toolOfPanel(const ZOVEditModalViewController& panel);
void forget(const ZOVEditModalViewController& panel);

// The document filter a tool edits on its temporary pipeline ("Focus", "Vignette").
const char* toolFilterName(ZOVFullScreenTool tool);
// "Focus Apply", "Vignette Cancel" and so on (none for the gradient mask).
std::string analyticsLabel(ZOVFullScreenTool tool, bool apply);
// The undo action name of a tool's Apply ("Focus", "Vignette", "Geometry", "Frame", "Stickers").
std::string undoActionName(ZOVFullScreenTool tool);

// The scale at which a tool's display image is rendered: min(W c / w, H c / h, 1) at single precision,
// for a view of W x H points at content scale c and an image of w x h pixels; 0 for an empty image.
double displayScale(base::Size viewPoints, double contentScale, base::Size imageSize);

}  // namespace ZOVEditFullScreenTools
