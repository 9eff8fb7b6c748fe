// UndoManager: grouped undo/redo stacks, event grouping through the run loop's end of turn.
#include "platform/base/UndoManager.h"

#include <algorithm>
#include <ranges>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace base {

UndoManager::UndoManager() {
    turnObserver_ = RunLoop::addEndOfTurnObserver([this] { endEventGroupIfNeeded(); });
}

UndoManager::~UndoManager() {
    RunLoop::removeEndOfTurnObserver(turnObserver_);
}

void UndoManager::registerUndo(Target target, Action action) {
    if (!action || disabledCount_ > 0) return;
    if (openDepth_ == 0) {
        if (!groupsByEvent_) {
            log("UndoManager: registerUndo with no group open and grouping by event off; ignored");
            return;
        }
        beginUndoGrouping();
        eventGroupOpen_ = true;
    }
    if (state_ == State::Idle) redoStack_.clear();
    open_->entries.push_back({target, std::move(action)});
    post(Event::Checkpoint);
}

// Ending this turn's event group by hand and beginning another splits the turn's changes into two steps;
// the second group is this turn's event group from then on, closed when the turn ends like the first.
void UndoManager::beginUndoGrouping() {
    const bool takesOverEventGroup = openDepth_ == 0 && eventGroupEndedByHand_;
    openGroup();
    if (takesOverEventGroup) {
        eventGroupOpen_ = true;
        eventGroupEndedByHand_ = false;
    }
}

void UndoManager::endUndoGrouping() {
    if (openDepth_ == 0) {
        log("UndoManager: endUndoGrouping without a matching beginUndoGrouping; ignored");
        return;
    }
    if (openDepth_ == 1 && eventGroupOpen_) eventGroupEndedByHand_ = true;
    closeGroup();
}

void UndoManager::endEventGroupIfNeeded() {
    eventGroupEndedByHand_ = false;
    if (eventGroupOpen_ && openDepth_ == 1) closeGroup();
}

void UndoManager::openGroup() {
    if (openDepth_++ == 0) {
        open_.emplace();
        post(Event::DidOpenGroup);
    }
    post(Event::Checkpoint);
}

void UndoManager::closeGroup() {
    post(Event::Checkpoint);
    if (openDepth_ > 1) {
        --openDepth_;  // a nested group folds into the outer one
        return;
    }
    post(Event::WillCloseGroup);
    openDepth_ = 0;
    eventGroupOpen_ = false;
    UndoGroup group = std::move(*open_);
    open_.reset();
    if (state_ != State::Idle) group.actionName = performing_;
    if (!group.entries.empty()) {
        recordingStack().push_back(std::move(group));
        trimToLevels();
    }
    post(Event::DidCloseGroup);
}

void UndoManager::trimToLevels() {
    if (levelsOfUndo_ == 0) return;
    while (undoStack_.size() > levelsOfUndo_) undoStack_.pop_front();
    while (redoStack_.size() > levelsOfUndo_) redoStack_.pop_front();
}

void UndoManager::setActionName(std::string name) {
    if (state_ != State::Idle) return;  // the step being undone or redone keeps its own name
    if (open_) {
        open_->actionName = std::move(name);
    } else if (!recordingStack().empty()) {
        recordingStack().back().actionName = std::move(name);
    }
}

std::string UndoManager::undoActionName() const {
    if (state_ == State::Undoing) return performing_;
    if (state_ == State::Idle && open_ && !open_->entries.empty()) return open_->actionName;
    return undoStack_.empty() ? std::string() : undoStack_.back().actionName;
}

std::string UndoManager::redoActionName() const {
    if (state_ == State::Redoing) return performing_;
    return redoStack_.empty() ? std::string() : redoStack_.back().actionName;
}

bool UndoManager::canUndo() const {
    if (state_ != State::Idle) return false;
    return !undoStack_.empty() || (open_ && !open_->entries.empty());
}

bool UndoManager::canRedo() const {
    return state_ == State::Idle && !redoStack_.empty();
}

void UndoManager::undo() {
    if (state_ != State::Idle) {
        log("UndoManager: undo() during an undo or redo; ignored");
        return;
    }
    if (openDepth_ > 1) {
        log("UndoManager: undo() with a nested undo group open; ignored");
        return;
    }
    if (openDepth_ == 1) closeGroup();
    if (!undoStack_.empty()) perform(true);
}

void UndoManager::redo() {
    if (state_ != State::Idle) {
        log("UndoManager: redo() during an undo or redo; ignored");
        return;
    }
    if (openDepth_ > 1) {
        log("UndoManager: redo() with a nested undo group open; ignored");
        return;
    }
    if (openDepth_ == 1) closeGroup();
    if (!redoStack_.empty()) perform(false);
}

// Runs the latest group of one stack; what its actions register forms the group on the other stack,
// under the same action name, whatever names the actions set (the step below, read from the stack the
// step has left, would otherwise take its place), and however many groups the actions make.
void UndoManager::perform(bool undoing) {
    post(undoing ? Event::WillUndo : Event::WillRedo);
    auto& source = undoing ? undoStack_ : redoStack_;
    UndoGroup group = std::move(source.back());
    source.pop_back();

    state_ = undoing ? State::Undoing : State::Redoing;
    performing_ = std::move(group.actionName);
    openGroup();
    for (auto& entry : std::views::reverse(group.entries)) entry.action();
    while (openDepth_ > 0) closeGroup();  // also closes groups an action left open
    performing_.clear();
    state_ = State::Idle;
    post(undoing ? Event::DidUndo : Event::DidRedo);
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    open_.reset();
    openDepth_ = 0;
    eventGroupOpen_ = false;
    eventGroupEndedByHand_ = false;
    disabledCount_ = 0;
}

void UndoManager::removeAllActions(Target target) {
    auto strip = [target](UndoGroup& group) {
        std::erase_if(group.entries, [target](const Entry& entry) { return entry.target == target; });
    };
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& group : *stack) strip(group);
        std::erase_if(*stack, [](const UndoGroup& group) { return group.entries.empty(); });
    }
    if (open_) strip(*open_);
}

void UndoManager::setLevelsOfUndo(std::size_t levels) {
    levelsOfUndo_ = levels;
    trimToLevels();
}

void UndoManager::disableUndoRegistration() {
    ++disabledCount_;
}

void UndoManager::enableUndoRegistration() {
    if (disabledCount_ == 0) {
        log("UndoManager: enableUndoRegistration without a matching disableUndoRegistration; ignored");
        return;
    }
    --disabledCount_;
}

int UndoManager::addObserver(Observer observer) {
    int token = nextObserverToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void UndoManager::removeObserver(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void UndoManager::post(Event event) {
    auto observers = observers_;  // an observer may remove itself
    for (auto& [token, observer] : observers) observer(*this, event);
}

}  // namespace base
