// UndoManager: event and nested grouping, undo/redo round trips, action names, targets, limits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UndoManager.h"

namespace {

using base::RunLoop;
using base::UndoManager;

// A value whose setter registers its own inverse, the usual undo pattern.
struct Field {
    UndoManager& undo;
    int value = 0;

    void set(int newValue) {
        int old = value;
        undo.registerUndo(this, [this, old] { set(old); });
        value = newValue;
    }
};

class UndoManagerTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::drain(); }

    UndoManager undo;
    Field a{undo};
    Field b{undo};
};

TEST_F(UndoManagerTest, RegistrationsInOneTurnFormOneGroup) {
    a.set(1);
    b.set(2);
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_TRUE(undo.canUndo());
    RunLoop::drain();  // the turn ends
    EXPECT_EQ(undo.groupingLevel(), 0);
    a.set(3);
    RunLoop::drain();

    undo.undo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(undo.canUndo());

    undo.redo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
    undo.redo();
    EXPECT_EQ(a.value, 3);
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoManagerTest, UndoClosesTheOpenEventGroupFirst) {
    a.set(5);
    a.set(6);
    undo.undo();  // same turn, no drain
    EXPECT_EQ(a.value, 0);
    EXPECT_TRUE(undo.canRedo());
}

// A turn split by hand into two steps: the second closes when the turn ends, so that the change of a later
// turn is a step of its own.
TEST_F(UndoManagerTest, ATurnSplitByHandClosesItsSecondStepAtTheTurnsEnd) {
    a.set(1);
    undo.setActionName("Adjustments");
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    b.set(1);
    undo.setActionName("Flatten Adjustments");
    RunLoop::drain();
    EXPECT_EQ(undo.groupingLevel(), 0);
    a.set(2);
    undo.setActionName("Geometry");
    RunLoop::drain();

    undo.undo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 1);
    EXPECT_EQ(undo.undoActionName(), "Flatten Adjustments");
    undo.undo();
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(undo.undoActionName(), "Adjustments");
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoManagerTest, ActionsOfAGroupUndoInReverseOrder) {
    std::vector<std::string> log;
    int target = 0;
    undo.beginUndoGrouping();
    undo.registerUndo(&target, [&] { log.push_back("first"); });
    undo.registerUndo(&target, [&] { log.push_back("second"); });
    undo.registerUndoWithTarget(&target, [&](int* t) {
        EXPECT_EQ(t, &target);
        log.push_back("third");
    });
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first"}));
}

TEST_F(UndoManagerTest, NestedGroupsFoldIntoTheOuterGroup) {
    undo.setGroupsByEvent(false);
    undo.beginUndoGrouping();
    a.set(1);
    undo.beginUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 2);
    b.set(2);
    undo.undo();  // a nested group is open: refused
    EXPECT_EQ(b.value, 2);
    undo.endUndoGrouping();
    undo.endUndoGrouping();
    undo.endUndoGrouping();  // unbalanced: logged and ignored
    EXPECT_EQ(undo.groupingLevel(), 0);

    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(undo.canUndo());

    // Without event grouping a registration outside any group is dropped.
    std::vector<std::string> lines;
    base::setLogObserver([&](std::string_view line) { lines.emplace_back(line); });
    a.set(9);
    base::setLogObserver(nullptr);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(UndoManagerTest, ActionNamesFollowTheGroupBetweenStacks) {
    a.set(1);
    undo.setActionName("Crop");
    RunLoop::drain();
    b.set(2);
    RunLoop::drain();
    undo.setActionName("Rotate");  // no group open: names the latest one

    EXPECT_EQ(undo.undoActionName(), "Rotate");
    undo.undo();
    EXPECT_EQ(undo.undoActionName(), "Crop");
    EXPECT_EQ(undo.redoActionName(), "Rotate");
    undo.undo();
    EXPECT_EQ(undo.undoActionName(), "");
    EXPECT_EQ(undo.redoActionName(), "Crop");
    undo.redo();
    EXPECT_EQ(undo.undoActionName(), "Crop");
    EXPECT_EQ(undo.redoActionName(), "Rotate");
}

// The usual restore registers its opposite and names it from the manager: the name it reads, and any name
// it sets, leave the step under way with its own name on whichever stack it goes to.
TEST_F(UndoManagerTest, AStepKeepsItsOwnNameWhateverItsRestoreNames) {
    struct Restore {
        const char* how;
        std::function<void(UndoManager&)> name;
    };
    const Restore restores[] = {
        {"names nothing", [](UndoManager&) {}},
        {"names it what the manager calls the step under way",
         [](UndoManager& u) { u.setActionName(u.isUndoing() ? u.undoActionName() : u.redoActionName()); }},
        {"names it otherwise", [](UndoManager& u) { u.setActionName("Other"); }},
    };
    for (const auto& restore : restores) {
        SCOPED_TRACE(restore.how);
        UndoManager manager;
        std::vector<std::string> seen;  // what the manager calls the step while it runs
        std::function<void(int)> set = [&](int value) {
            manager.registerUndo(&manager, [&, value] {
                seen.push_back(manager.isUndoing() ? manager.undoActionName() : manager.redoActionName());
                set(value);
                restore.name(manager);
            });
        };
        for (const char* name : {"Vignette", "Geometry"}) {
            set(0);
            manager.setActionName(name);
            RunLoop::drain();
        }
        // Undo, Redo, Undo: the step on top is "Geometry" each time, and "Vignette" stays below it.
        manager.undo();
        EXPECT_EQ(manager.redoActionName(), "Geometry");
        EXPECT_EQ(manager.undoActionName(), "Vignette");
        manager.redo();
        EXPECT_EQ(manager.undoActionName(), "Geometry");
        EXPECT_FALSE(manager.canRedo());
        manager.undo();
        EXPECT_EQ(manager.redoActionName(), "Geometry");
        manager.undo();
        EXPECT_EQ(manager.redoActionName(), "Vignette");
        EXPECT_FALSE(manager.canUndo());
        manager.redo();
        EXPECT_EQ(manager.undoActionName(), "Vignette");
        EXPECT_EQ(manager.redoActionName(), "Geometry");
        EXPECT_EQ(seen, (std::vector<std::string>{"Geometry", "Geometry", "Geometry", "Vignette", "Vignette"}));
    }
}

TEST_F(UndoManagerTest, NewRegistrationClearsRedoButRegistrationDuringUndoAndRedoDoesNot) {
    a.set(1);
    RunLoop::drain();
    a.set(2);
    RunLoop::drain();
    undo.undo();
    undo.undo();
    undo.redo();  // registers on the undo stack while redoing: redo keeps its other group
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(a.value, 1);

    b.set(7);
    EXPECT_FALSE(undo.canRedo());
    RunLoop::drain();
    undo.undo();
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
}

TEST_F(UndoManagerTest, RemoveAllActionsForOneTargetKeepsTheOthers) {
    a.set(1);
    b.set(1);
    RunLoop::drain();
    a.set(2);  // a group of a only: disappears entirely
    RunLoop::drain();
    b.set(2);
    RunLoop::drain();

    undo.removeAllActions(&a);
    undo.undo();
    EXPECT_EQ(b.value, 1);
    undo.undo();
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(a.value, 2);
    EXPECT_FALSE(undo.canUndo());

    undo.removeAllActions();
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoManagerTest, LevelsDisablingAndEmptyGroups) {
    undo.setLevelsOfUndo(2);
    for (int i = 1; i <= 4; ++i) {
        a.set(i);
        RunLoop::drain();
    }
    undo.undo();
    undo.undo();
    EXPECT_EQ(a.value, 2);
    EXPECT_FALSE(undo.canUndo());

    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    a.set(10);
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    a.set(11);
    undo.enableUndoRegistration();
    RunLoop::drain();
    EXPECT_TRUE(undo.canRedo());  // nothing was registered, so redo survives

    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());  // an empty group is discarded
}

TEST_F(UndoManagerTest, ObserversHearUndoAndStateFlags) {
    std::vector<UndoManager::Event> events;
    bool undoingSeen = false;
    undo.addObserver([&](UndoManager& manager, UndoManager::Event event) {
        if (event != UndoManager::Event::Checkpoint) events.push_back(event);
        if (manager.isUndoing()) undoingSeen = true;
    });
    a.set(1);
    RunLoop::drain();
    events.clear();
    undo.undo();
    EXPECT_TRUE(undoingSeen);
    EXPECT_FALSE(undo.isUndoing());
    using E = UndoManager::Event;
    EXPECT_EQ(events, (std::vector<E>{E::WillUndo, E::DidOpenGroup, E::WillCloseGroup, E::DidCloseGroup,
                                      E::DidUndo}));
}

}  // namespace
