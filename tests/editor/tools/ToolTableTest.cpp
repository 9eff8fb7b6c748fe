// The editor's tool table: every mode and every full-screen tool has at most one row, every full-screen
// tool has a row whose Apply and Cancel close it, and the root mode's keys are distinct.
#include <gtest/gtest.h>

#include <set>

#include "editor/ui/ZOVEditToolTable.h"

namespace {

// A single walk over the rows fills three sets, and an insert that reports false marks a
// duplicate. The set of tools is read again after the loop, to see that each tool listed there
// turned up in some row.
TEST(ToolTableTest, EachModeAndToolHasOneRowAndEveryFullScreenToolCloses) {
    std::set<ModePickerMode> modes;
    std::set<ZOVFullScreenTool> tools;
    std::set<std::string> keys;
    for (const ZOVEditToolRow& row : ZOVEditToolTable::rows()) {
        if (row.mode != ModePickerModes::None) {
            EXPECT_TRUE(modes.insert(row.mode).second) << "two rows for mode " << row.mode;
            // Addresses are compared, not contents, so the lookup has to hand back the very row
            // that rows() iterates over and not a copy of it.
            EXPECT_EQ(ZOVEditToolTable::rowForMode(row.mode), &row);
        }
        if (row.tool) {
            EXPECT_TRUE(tools.insert(*row.tool).second) << "two rows for one tool";
            EXPECT_EQ(ZOVEditToolTable::rowForTool(*row.tool), &row);
            EXPECT_EQ(row.kind, ZOVEditToolKind::FullScreen);
            EXPECT_TRUE(row.open && row.close) << "a full-screen tool that cannot open or close";
            EXPECT_TRUE(row.undoName) << "a full-screen tool's Apply without an undo name";
        }
        if (row.kind == ZOVEditToolKind::BottomBar) {
            EXPECT_TRUE(row.factory && row.open) << "mode " << row.mode;
            EXPECT_FALSE(row.close) << "the tune mode closes the bottom-bar panels, not the panel";
        }
        // A row without a key is skipped. The set holds strings, so keys clash by their text.
        if (row.key) {
            EXPECT_TRUE(keys.insert(row.key).second) << "two tools on key " << row.key;
        }
    }
    // This list is written by hand: a new full-screen tool has to be added here before the test
    // demands a row for it.
    for (ZOVFullScreenTool tool :
         {ZOVFullScreenTool::Focus, ZOVFullScreenTool::Vignette, ZOVFullScreenTool::Geometry,
          ZOVFullScreenTool::Effects, ZOVFullScreenTool::Frames, ZOVFullScreenTool::Stickers,
          ZOVFullScreenTool::Gradient})
        EXPECT_TRUE(tools.contains(tool));
    EXPECT_EQ(ZOVEditToolTable::rowForMode(ModePickerModes::None), nullptr);
    EXPECT_EQ(ZOVEditToolTable::rowForMode(ModePickerModes::Exposure), nullptr) << "a single-slider mode";
}

}  // namespace
