// MaskUndoManager: the brush mask's history, two stacks of MaskInfo snapshots held to a memory budget.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/core/MaskInfo.h"

class MaskUndoManager {
public:
    static constexpr std::uint64_t kDefaultMaxMemoryUse = 10485760;  // 10 MiB of coded snapshots

    MaskUndoManager();

    // Empties the redo stack and appends the snapshot to the undo stack (null is ignored).
    void pushMaskForUndo(std::shared_ptr<const MaskInfo> maskInfo);
    // The undo stack's top (removed), with `currentMask` moved onto the redo stack; null, with nothing
    // changed, when there is nothing to undo.
    std::shared_ptr<const MaskInfo> undoMaskFromCurrentMask(std::shared_ptr<const MaskInfo> currentMask);
    // The mirror image of undo.
    std::shared_ptr<const MaskInfo> redoMaskFromCurrentMask(std::shared_ptr<const MaskInfo> currentMask);
    // Appends the snapshot to one stack, the other untouched: the mask an undo (onto redo) or a redo
    // (onto undo) replaced, read back after the step was taken (null is ignored).
    void pushMaskOnto(bool redoStack, std::shared_ptr<const MaskInfo> maskInfo);
    void resetUndoStack(bool undoStack, bool redoStack);

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // The coded size of every snapshot in both stacks.
    std::uint64_t currentMemoryUse() const;
    // The budget: whenever the stacks hold more, the oldest steps are dropped (the bottom of the undo
    // stack first, then the far end of the redo stack) until they fit, keeping the latest snapshot.
    std::uint64_t maxMemoryUse() const { return maxMemoryUse_; }
    void setMaxMemoryUse(std::uint64_t bytes);

    const std::vector<std::shared_ptr<const MaskInfo>>& undoStack() const { return undoStack_; }
    const std::vector<std::shared_ptr<const MaskInfo>>& redoStack() const { return redoStack_; }

private:
    // The top of `from` out, the current mask onto `to`.
    std::shared_ptr<const MaskInfo> exchange(std::vector<std::shared_ptr<const MaskInfo>>& from,
                                             std::vector<std::shared_ptr<const MaskInfo>>& to,
                                             std::shared_ptr<const MaskInfo> currentMask);
    // Drops the oldest steps until the stacks fit the budget; `keep` is never dropped.
    void trimToBudget(const MaskInfo* keep);

    std::vector<std::shared_ptr<const MaskInfo>> undoStack_;
    std::vector<std::shared_ptr<const MaskInfo>> redoStack_;
    std::uint64_t maxMemoryUse_ = kDefaultMaxMemoryUse;
};
