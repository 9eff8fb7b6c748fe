// ZOVEditToolTable: the tools the editor hosts, one row per tool: the mode that opens it, the kind of
// panel, the maker of its panel, the editor's set-up before the panel shows, its Apply and Cancel, the
// name of its undo step and the root-mode key that opens it. The editor opens, closes and lists its
// tools through these rows only, so a new tool is a new row (with its steps in ZOVEditToolSteps).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/core/ModePickerMode.h"
#include "editor/ui/ZOVEditFullScreenTools.h"

class ZOVEditModalViewController;
class ZOVEditViewController;

enum class ZOVEditToolKind {
    BottomBar,   // an adjustment panel of the tune mode, in the bottom bar
    FullScreen,  // a panel below the image with its own Cancel and Apply
    Presented,   // a screen of its own (the text tool)
};

struct ZOVEditToolRow {
    // Prepares the editor and shows the tool (bottom-bar panels slide in from `direction`).
    using Open = void (*)(ZOVEditViewController& editor, const ZOVEditToolRow& row, std::int64_t direction);
    // Apply (true) or Cancel (false) of the open panel, which it takes down.
    using Close = void (*)(ZOVEditViewController& editor, const ZOVEditToolRow& row,
                           ZOVEditModalViewController& panel, bool applyChanges);

    ModePickerMode mode;                    // the mode that opens it; None for the gradient mask
    std::optional<ZOVFullScreenTool> tool;  // full-screen tools: the identity of their open panels
    ZOVEditToolKind kind;
    const char* analyticsName;                     // "Focus" gives "Focus Apply"; null: not tracked
    ZOVEditFullScreenTools::PanelFactory factory;  // the tool's own panel; empty while it has none here
    Open open;                                     // null: the tool is not on this platform yet
    Close close;                                   // null: the mode change and the tune mode close the panel
    const char* undoName;                          // the undo step of Apply (a localisation key); null: none
    const char* key;                               // the root-mode key that opens the tool; null: none
    bool keyPicksMode;                             // the key goes the road of picking the mode in the strip
};

namespace ZOVEditToolTable {

// Every row, in the order of the root mode's key commands.
const std::vector<ZOVEditToolRow>& rows();
const ZOVEditToolRow* rowForMode(ModePickerMode mode);
const ZOVEditToolRow* rowForTool(ZOVFullScreenTool tool);

}  // namespace ZOVEditToolTable
