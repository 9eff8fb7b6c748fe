// base::UndoManager: grouped undo and redo stacks of actions registered against targets, with
// grouping by run-loop turn, nested groups, action names and a level limit. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base {

class UndoManager {
public:
    // Identifies whose action it is (usually the object the action changes), for removeAllActions.
    using Target = const void*;
    using Action = std::function<void()>;

    // What observers hear about (the undo manager's notifications).
    enum class Event {
        Checkpoint,  // a registration or a grouping change
        WillUndo,
        DidUndo,
        WillRedo,
        DidRedo,
        DidOpenGroup,    // a top-level group was opened
        WillCloseGroup,  // a top-level group is about to be closed
        DidCloseGroup,   // a top-level group was closed (kept or, when empty, discarded)
    };
    using Observer = std::function<void(UndoManager&, Event)>;

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Records `action` to run on undo. Outside an undo or redo it clears the redo stack; while undoing
    // it goes to the redo stack. With no group open, groupsByEvent opens one that closes at the end
    // of the run-loop turn; without it the registration is logged and dropped.
    void registerUndo(Target target, Action action);
    // registerUndo with a handler that receives the target: handler(target).
    template <typename T, typename Handler>
    void registerUndoWithTarget(T* target, Handler handler) {
        registerUndo(static_cast<Target>(target),
                     [target, handler = std::move(handler)]() mutable { handler(target); });
    }

    // Explicit groups. A group opened inside another folds into it. Ending the turn's event group and
    // beginning a new one in the same turn makes two steps, the second closing at the turn's end.
    void beginUndoGrouping();
    void endUndoGrouping();  // unbalanced calls are logged and ignored
    int groupingLevel() const { return static_cast<int>(openDepth_); }
    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool groupsByEvent) { groupsByEvent_ = groupsByEvent; }
    // Closes the group opened automatically for this turn, if it is still open.
    void endEventGroupIfNeeded();

    // Names the group being recorded (or, with none open, the latest one on the stack being
    // recorded to) for the Undo/Redo titles. Ignored while undoing or redoing: what an undo records
    // takes the undone step's name, what a redo records the redone step's.
    void setActionName(std::string name);
    // The name of the step Undo (Redo) would take; while undoing (redoing), of the step under way.
    std::string undoActionName() const;
    std::string redoActionName() const;

    bool canUndo() const;
    bool canRedo() const;
    // Undoes the latest group: closes this turn's open event group first, runs the group's actions in
    // reverse order of registration. Logged and ignored with an explicit group open or during an
    // undo or redo.
    void undo();
    void redo();
    bool isUndoing() const { return state_ == State::Undoing; }
    bool isRedoing() const { return state_ == State::Redoing; }

    // Clears both stacks and any open group, and re-enables registration.
    void removeAllActions();
    // Removes only `target`'s actions; groups left empty go away.
    void removeAllActions(Target target);

    // Maximum number of groups kept on the undo stack; 0 means no limit.
    std::size_t levelsOfUndo() const { return levelsOfUndo_; }
    void setLevelsOfUndo(std::size_t levels);

    // Registrations are ignored while disabled; calls nest.
    void disableUndoRegistration();
    void enableUndoRegistration();  // an unbalanced call is logged and ignored
    bool isUndoRegistrationEnabled() const { return disabledCount_ == 0; }

    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    enum class State { Idle, Undoing, Redoing };
    struct Entry {
        Target target;
        Action action;
    };
    struct UndoGroup {
        std::vector<Entry> entries;
        std::string actionName;
    };

    void openGroup();
    void closeGroup();
    void trimToLevels();
    void perform(bool undoing);
    void post(Event event);
    std::deque<UndoGroup>& recordingStack() { return state_ == State::Undoing ? redoStack_ : undoStack_; }

    std::deque<UndoGroup> undoStack_;  // back() is the latest
    std::deque<UndoGroup> redoStack_;
    std::optional<UndoGroup> open_;  // the top-level group being recorded
    std::size_t openDepth_ = 0;
    bool eventGroupOpen_ = false;  // open_ was opened automatically for this turn
    bool eventGroupEndedByHand_ = false;  // this turn's event group was closed by endUndoGrouping
    bool groupsByEvent_ = true;
    std::size_t levelsOfUndo_ = 0;
    int disabledCount_ = 0;
    State state_ = State::Idle;
    std::string performing_;  // the name of the step being undone or redone
    int turnObserver_ = 0;
    int nextObserverToken_ = 1;
    std::vector<std::pair<int, Observer>> observers_;
};

}  // namespace base
