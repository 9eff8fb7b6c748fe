/*
 * Keeps mask snapshots on two stacks, the nearest step at the back of each, and moves between them
 * as steps are undone and redone. Undo and redo are one exchange with the stacks swapped. Every
 * path that adds a snapshot ends by trimming both stacks against a single shared budget, naming
 * one snapshot that must survive. Null is refused wherever a snapshot is added, which lets the
 * size sum dereference the entries unchecked.
 */
#include "effects/core/MaskUndoManager.h"

MaskUndoManager::MaskUndoManager() {
    undoStack_.reserve(10);
    redoStack_.reserve(10);
}

void MaskUndoManager::pushMaskForUndo(std::shared_ptr<const MaskInfo> maskInfo) {
    if (!maskInfo) return;
    redoStack_.clear();
    undoStack_.push_back(std::move(maskInfo));
    // The new snapshot is exempt, so a mask larger than the whole budget can still be undone.
    trimToBudget(undoStack_.back().get());
}

std::shared_ptr<const MaskInfo> MaskUndoManager::exchange(std::vector<std::shared_ptr<const MaskInfo>>& from,
                                                          std::vector<std::shared_ptr<const MaskInfo>>& to,
                                                          std::shared_ptr<const MaskInfo> currentMask) {
    if (from.empty()) return nullptr;
    // Taken out before the trim, so the snapshot being returned no longer counts against the
    // budget and cannot be dropped.
    auto top = std::move(from.back());
    from.pop_back();
    // With a null current mask the step still happens and nothing is stored for the way back;
    // pushMaskOnto can add that mask afterwards.
    if (currentMask) to.push_back(std::move(currentMask));
    trimToBudget(to.empty() ? nullptr : to.back().get());
    return top;
}

std::shared_ptr<const MaskInfo> MaskUndoManager::undoMaskFromCurrentMask(
    std::shared_ptr<const MaskInfo> currentMask) {
    return exchange(undoStack_, redoStack_, std::move(currentMask));
}

std::shared_ptr<const MaskInfo> MaskUndoManager::redoMaskFromCurrentMask(
    std::shared_ptr<const MaskInfo> currentMask) {
    return exchange(redoStack_, undoStack_, std::move(currentMask));
}

void MaskUndoManager::pushMaskOnto(bool redoStack, std::shared_ptr<const MaskInfo> maskInfo) {
    if (!maskInfo) return;
    auto& stack = redoStack ? redoStack_ : undoStack_;
    stack.push_back(std::move(maskInfo));
    // The budget covers both stacks, so this can drop old steps from the one not pushed to.
    trimToBudget(stack.back().get());
}

void MaskUndoManager::resetUndoStack(bool undoStack, bool redoStack) {
    if (undoStack) undoStack_.clear();
    if (redoStack) redoStack_.clear();
}

std::uint64_t MaskUndoManager::currentMemoryUse() const {
    std::uint64_t total = 0;
    for (const auto& info : undoStack_) total += info->dataSize();
    for (const auto& info : redoStack_) total += info->dataSize();
    return total;
}

void MaskUndoManager::setMaxMemoryUse(std::uint64_t bytes) {
    maxMemoryUse_ = bytes;
    // Only one snapshot is protected, and the undo top goes before the redo top.
    const MaskInfo* newest = !undoStack_.empty()   ? undoStack_.back().get()
                             : !redoStack_.empty() ? redoStack_.back().get()
                                                   : nullptr;
    trimToBudget(newest);
}

// With a budget of 10, undo sizes 4 and 5 from the bottom, and a redo size of 3, the total is 12;
// dropping the 4 leaves 8 and the loop ends.
void MaskUndoManager::trimToBudget(const MaskInfo* keep) {
    std::uint64_t used = currentMemoryUse();
    // The oldest step is the bottom of the undo stack; past it, the bottom of the redo stack is the state
    // farthest from the current one.
    auto dropBottom = [&](std::vector<std::shared_ptr<const MaskInfo>>& stack) {
        // Once the kept snapshot is at the bottom, its stack gives up nothing more and the loop
        // turns to the other stack.
        if (stack.empty() || stack.front().get() == keep) return false;
        used -= stack.front()->dataSize();
        stack.erase(stack.begin());
        return true;
    };
    while (used > maxMemoryUse_) {
        if (dropBottom(undoStack_)) continue;
        if (dropBottom(redoStack_)) continue;
        // Nothing droppable is left, so the total may stay above the budget; without this exit the
        // loop would not end.
        break;
    }
}
