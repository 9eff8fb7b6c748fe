/*
 * Takes the current photo back to its original and has the editor open it afresh. The revert
 * itself runs on the global queue; whatever touches the editor or the HUD afterwards runs on the
 * main queue.
 */
#include "editor/ui/ZOVEditRevert.h"

#include "editor/ui/ZOVEditUndoHistory.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"

namespace ZOVEditRevert {

// done gets false at once if there is no asset or it cannot be reverted, otherwise the result
// later. It is not called if by then the editor is gone or has another asset.
void revertCurrentAsset(ZOVEditViewController& editor, std::function<void(bool)> done) {
    auto asset = editor.currentAsset();
    if (!asset || !asset->canRevertToOriginal()) {
        if (done) done(false);
        return;
    }
    std::shared_ptr<ui::ProgressHUD> hud;
    if (auto view = editor.view()) hud = ui::ProgressHUD::showHUDAddedTo(view, true);
    ui::ProgressWork::holdKeysUnder(hud);
    // Weak, so that a running revert does not keep a closed editor alive.
    std::weak_ptr<ui::ViewController> weak = editor.weak_from_this();
    base::Queue::global().async([weak, asset, hud, done = std::move(done)] {
        const bool reverted = asset->revertToOriginal();
        base::Queue::main().async([weak, asset, hud, done, reverted] {
            // Done before the checks below, so that the HUD goes even if the editor has moved on.
            if (hud) hud->hide(true);
            auto owner = weak.lock();
            if (!owner) return;
            auto& self = static_cast<ZOVEditViewController&>(*owner);
            if (self.currentAsset() != asset) return;  // the editor moved on meanwhile
            if (!reverted) {
                self.showHUDMessage(base::localized("The photo could not be reverted to its original."));
            } else {
                // What is on screen belongs to the version that is gone: nothing of it may be saved.
                self.setLoadingState(ZOVEditViewController::kNothingLoaded);
                ZOVEditUndoHistory::forEditor(self).clean();
                self.setCurrentPhoto(imaging::Image());
                self.openAsset(asset, nullptr, nullptr);
            }
            if (done) done(reverted);
        });
    });
}

}  // namespace ZOVEditRevert
