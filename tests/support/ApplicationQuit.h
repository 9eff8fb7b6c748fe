// A child process's application made as the program makes it, and quit as the user quits it: Ctrl+Q
// on the window or whatever else ends its event loop (a test's close button, a quit signal), then
// the application's finishing (DesktopApplication). For tests that quit with work under way and check
// the exit status and what the library holds.
// Header only: a binary using it links the application's UI library.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/ui/DesktopApplication.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace testsupport {

class QuittingApplication {
public:
    QuittingApplication() : application_(argc_, argv_) {
        DesktopApplication::installQuitCommand(application_);
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }

    // Ctrl+Q delivered to `window` once the event loop runs; `atQuit` (optional) runs on the main
    // queue once every listener has heard the quit (a test lets its held work go on there). Answers
    // the loop's exit code once the application has finished as the program's does.
    int quitByKey(QWidget* window, std::function<void()> atQuit = {}) {
        auto& center = base::NotificationCenter::defaultCenter();
        base::ScopedObserver heard;
        if (atQuit)
            heard = base::ScopedObserver(
                center, center.addObserver(services::kApplicationWillTerminateNotification, nullptr,
                                           [atQuit](const base::Notification&) { base::Queue::main().async(atQuit); }));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q"));
        const int code = application_.run();
        DesktopApplication::finishBeforeExit(application_, lifecycle_);
        return code;
    }

    // The window's states told to the application's lifecycle as the program tells them (a window
    // closed is hidden first).
    void followWindow(QWidget* window) { bridge_ = DesktopApplication::followWindowStates(lifecycle_, window); }

    // The event loop run until something ends it (what the test did before), or until `seconds` of
    // real time have passed (the loop then answers `timeoutStatus`); then the application finishes as
    // the program's does. Answers the loop's exit code.
    int runUntilItEnds(double seconds, int timeoutStatus) {
        auto bound = base::Queue::main().after(seconds, [this, timeoutStatus] { application_.exit(timeoutStatus); });
        const int code = application_.run();
        bound.cancel();
        DesktopApplication::finishBeforeExit(application_, lifecycle_);
        return code;
    }

private:
    static inline int argc_ = 1;
    static inline char name_[] = "pixqua";
    static inline char* argv_[] = {name_, nullptr};
    ui::Application application_;
    services::ApplicationLifecycle lifecycle_{{}};
    std::unique_ptr<QObject> bridge_;
    // A display lost (the server ends the client) ends the application as the program's ends.
    std::unique_ptr<ui::windowsystem::DisplayLossWatch> displayLoss_ =
        DesktopApplication::finishWhenDisplayIsLost(lifecycle_);
};

}  // namespace testsupport
