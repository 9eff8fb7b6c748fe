// Reverting the open photo to its original from the side panel: the library change runs off the main
// thread while the editor shows progress; afterwards the photo is reopened as a fresh load, so the
// settings that were on screen are never saved back over the reverted item.
#pragma once

#include <functional>

class ZOVEditViewController;

namespace ZOVEditRevert {

// Starts the revert of the editor's current asset. `done` (optional) runs on the main queue with whether
// the library took the change, after the reopening has started (or the failure was shown).
void revertCurrentAsset(ZOVEditViewController& editor, std::function<void(bool reverted)> done = nullptr);

}  // namespace ZOVEditRevert
