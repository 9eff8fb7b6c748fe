// The question both presenters of the editor ask before saving over a Live Photo: replace it with the
// still, save the still as a new photo, or cancel. The sheet is shown over the top-most presented
// screen of `from`'s outermost container.
#pragma once

#include <functional>
#include <memory>

#include "library/core/ZOVAsset.h"
#include "platform/ui/ViewController.h"

using ZOVSaveRoad = std::function<void(ZOVAsset::CommitCompletion)>;

// `replace` and `saveAsNew` receive the completion; Cancel gives it the user-cancelled error. The
// completion runs exactly once whichever action is taken.
void presentLivePhotoSavePrompt(const std::shared_ptr<ui::ViewController>& from, ZOVSaveRoad replace,
                                ZOVSaveRoad saveAsNew, ZOVAsset::CommitCompletion completion);

// Presents `controller` over the top-most presented screen of `from`'s outermost container, anchored
// for a popover to that screen's centre.
void presentOverTopmost(const std::shared_ptr<ui::ViewController>& from,
                        const std::shared_ptr<ui::ViewController>& controller);
