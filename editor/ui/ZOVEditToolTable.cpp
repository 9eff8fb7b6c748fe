/*
 * Ties each mode and full-screen tool to a panel factory and plain function pointers, so that a
 * caller looks a row up and then runs the steps it holds. The table is built once, on the first
 * call of rows(), and does not change afterwards, so the row pointers given out by the lookups
 * stay valid and may be kept. Both lookups walk it from the top and give the first match, or null
 * when there is none. Of the two, only the lookup by tool finds the gradient mask.
 */
#include "editor/ui/ZOVEditToolTable.h"

#include <algorithm>

#include "editor/ui/ZOVEditToolSteps.h"
#include "effects/ui/ZOVEffectsViewController.h"
#include "tools/ui/BrilvaneViewController.h"
#include "tools/ui/ColorEQViewController.h"
#include "tools/ui/ToneEQViewController.h"
#include "tools/ui/ZOVSliderPairPanelViewController.h"
#include "tools/ui/ZOVSplitToningViewController.h"
#include "tools/ui/ZOVWhiteBalanceViewController.h"
#include "tools/ui/decorations/StickersViewController.h"
#include "tools/ui/decorations/ZOVFrameViewController.h"
#include "tools/ui/overlays/FocusViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"
#include "tools/ui/overlays/VignetteViewController.h"
#include "tools/ui/overlays/ZOVGradientViewController.h"

namespace ZOVEditToolTable {

namespace {

// Gives a factory and not a panel: nothing is constructed while the table is filled, and each call
// of the factory makes a fresh Panel. The lambda captures nothing, so it depends on no editor.
template <class Panel>
ZOVEditFullScreenTools::PanelFactory make() {
    return [] { return std::make_shared<Panel>(); };
}

using Steps = ZOVEditToolSteps;
using Kind = ZOVEditToolKind;
using Tool = ZOVFullScreenTool;

}  // namespace

const std::vector<ZOVEditToolRow>& rows() {
    using namespace ModePickerModes;
    // Entries are matched to the fields of ZOVEditToolRow by position, so a new field there means
    // a look at each row here. The undo name and the key are neighbours of the same type, and
    // swapping them would still compile: in the Effects row "Effect" is the undo name and "e" the
    // key. As a function-local static the table is made on first use, whatever the start-up order
    // of other sources.
    static const std::vector<ZOVEditToolRow> table = {
        // mode, tool, kind, analytics, panel, open, close, undo name, key, key picks the mode
        {Effects, Tool::Effects, Kind::FullScreen, "Effects", make<ZOVEffectsViewController>(), Steps::openEffects,
         Steps::closeEffects, "Effect", "e", false},
        {Focus, Tool::Focus, Kind::FullScreen, "Focus", make<FocusViewController>(),
         Steps::openOnTemporaryPipeline, Steps::closeOnTemporaryPipeline, "Focus", "f", false},
        {Vignette, Tool::Vignette, Kind::FullScreen, "Vignette", make<VignetteViewController>(),
         Steps::openOnTemporaryPipeline, Steps::closeOnTemporaryPipeline, "Vignette", "v", false},
        {Geometry, Tool::Geometry, Kind::FullScreen, "Geometry", make<GeometryViewController>(),
         Steps::openGeometry, Steps::closeGeometry, "Geometry", "g", true},
        {Frames, Tool::Frames, Kind::FullScreen, "Frames", make<ZOVFrameViewController>(),
         Steps::openFramesOrStickers, Steps::closeFrames, "Frame", nullptr, false},
        {Stickers, Tool::Stickers, Kind::FullScreen, "Stickers", make<StickersViewController>(),
         Steps::openFramesOrStickers, Steps::closeStickers, "Stickers", nullptr, false},
        {FilterSplash, std::nullopt, Kind::FullScreen, nullptr, nullptr, Steps::openFilterSplash, nullptr,
         nullptr, nullptr, false},
        {Text, std::nullopt, Kind::Presented, nullptr, nullptr, Steps::openText, nullptr, "Text", nullptr,
         false},
        {None, Tool::Gradient, Kind::FullScreen, nullptr, make<ZOVGradientViewController>(),
         Steps::openGradientMask, Steps::closeGradientMask, "Gradient Mask", nullptr, false},
        {Brilvane, std::nullopt, Kind::BottomBar, nullptr, make<BrilvaneViewController>(),
         Steps::openBottomBarPanel, nullptr, nullptr, nullptr, false},
        {ToneEQ, std::nullopt, Kind::BottomBar, nullptr, make<ToneEQViewController>(),
         Steps::openBottomBarPanel, nullptr, nullptr, nullptr, false},
        {WhiteBalance, std::nullopt, Kind::BottomBar, nullptr, make<ZOVWhiteBalanceViewController>(),
         Steps::openWhiteBalancePanel, nullptr, nullptr, nullptr, false},
        {ColorEQ, std::nullopt, Kind::BottomBar, nullptr, make<ColorEQViewController>(),
         Steps::openBottomBarPanel, nullptr, nullptr, nullptr, false},
        {SplitToning, std::nullopt, Kind::BottomBar, nullptr, make<ZOVSplitToningViewController>(),
         Steps::openBottomBarPanel, nullptr, nullptr, nullptr, false},
        {Softness, std::nullopt, Kind::BottomBar, nullptr, make<ZOVPresenceViewController>(),
         Steps::openBottomBarPanel, nullptr, nullptr, nullptr, false},
        {Denoise, std::nullopt, Kind::BottomBar, nullptr, make<ZOVDenoiseViewController>(),
         Steps::openBottomBarPanel, nullptr, nullptr, nullptr, false},
        {SkinTune, std::nullopt, Kind::BottomBar, nullptr, make<ZOVSkinTuneViewController>(),
         Steps::openBottomBarPanel, nullptr, nullptr, nullptr, false},
    };
    return table;
}

const ZOVEditToolRow* rowForMode(ModePickerMode mode) {
    // The gradient row has the mode None as well, so without this test a search for None would
    // return it.
    if (mode == ModePickerModes::None) return nullptr;  // the gradient mask opens by its own road
    const auto& table = rows();
    auto found = std::find_if(table.begin(), table.end(),
                              [mode](const ZOVEditToolRow& row) { return row.mode == mode; });
    return found == table.end() ? nullptr : &*found;
}

// An empty row.tool equals no tool, so the rows with std::nullopt (filter splash, text and the
// bottom-bar panels) are passed over here and are found by mode only.
const ZOVEditToolRow* rowForTool(ZOVFullScreenTool tool) {
    const auto& table = rows();
    auto found = std::find_if(table.begin(), table.end(),
                              [tool](const ZOVEditToolRow& row) { return row.tool == tool; });
    // Points into the static table, so the caller must not free it.
    return found == table.end() ? nullptr : &*found;
}

}  // namespace ZOVEditToolTable
