// ui::Application: owns the Qt application object, runs the event loop and pumps base's main
// queue from it; its idle timer holds the desktop's screen saver off while disabled.
#pragma once

#include <memory>
#include <optional>

class QApplication;

namespace base {
class Group;
}

namespace ui {

class ScreenSaverInhibitor;

class Application {
public:
    // Creates the QApplication (at most one per process) and marks this thread as the main thread.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* shared();
    // Runs the event loop until quit(); returns its exit code. A quit() or exit() asked before the loop
    // runs (while the start drains the main queue, say) is kept: run() then answers at once.
    int run();
    void quit();
    // Once run() has returned: runs the event loop on until `group` is empty, for work the ending
    // application lets finish that needs the main queue (base::exitWork()). False when
    // `timeoutSeconds` (real time) passed first or a quit() ended it sooner.
    bool runUntilEmpty(base::Group& group, double timeoutSeconds);
    // Ends the event loop as quit() does, run() answering `status` (a start that could not go on).
    void exit(int status);

    // The idle timer: while it is disabled (a recording running, say) the desktop's screen saver is held
    // off, through the session bus off the caller's thread. Any thread; needs no Application. Ending
    // the Application lets go.
    static void setIdleTimerDisabled(bool disabled);
    static bool isIdleTimerDisabled();
    // What holds the screen saver off: by default one on the session bus, made at the first disabling;
    // tests give one on a scripted bus. The one replaced lets go of what it held.
    static void setScreenSaverInhibitor(std::shared_ptr<ScreenSaverInhibitor> inhibitor);

private:
    std::unique_ptr<QApplication> application_;
    // The toolkit ignores an end asked before its event loop runs; it is kept here for run().
    enum class Loop { NotYetRun, Running, Ended } loop_ = Loop::NotYetRun;
    std::optional<int> endAskedBeforeRun_;
};

}  // namespace ui
