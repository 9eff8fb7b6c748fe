#include "platform/ui/Application.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ScreenSaverInhibitor.h"
#include "platform/ui/WindowSystem.h"

#include <mutex>

namespace ui {

namespace {
Application* sharedApplication = nullptr;
std::atomic<bool> drainScheduled{false};

// The idle timer's state, kept for the process (and never destroyed with its statics).
struct IdleTimer {
    std::mutex mutex;
    bool disabled = false;
    bool replaced = false;  // an inhibitor was given (or taken away): none is made by default
    std::shared_ptr<ScreenSaverInhibitor> inhibitor;
};
IdleTimer& idleTimer() {
    static auto* timer = new IdleTimer;
    return *timer;
}
}  // namespace

Application::Application(int& argc, char** argv) {
    application_ = std::make_unique<QApplication>(argc, argv);
    // Before any GL context: on Wayland, EGL draws the windows through the toolkit's own connection.
    windowsystem::shareDisplayWithGL();
    sharedApplication = this;
    base::Queue::setMainThread();
    QApplication* app = application_.get();
    // Work posted to the main queue (from any thread) wakes the event loop, which drains it.
    base::Queue::setMainQueueWakeUp([app] {
        if (drainScheduled.exchange(true)) return;
        QMetaObject::invokeMethod(
            app,
            [] {
                drainScheduled = false;
                base::RunLoop::drain();
            },
            Qt::QueuedConnection);
    });
    base::RunLoop::drain();
}

Application::~Application() {
    {
        // Let go of the screen saver with the application, whatever the last recording left.
        std::shared_ptr<ScreenSaverInhibitor> inhibitor;
        std::lock_guard lock(idleTimer().mutex);
        inhibitor = std::move(idleTimer().inhibitor);
    }
    base::Queue::setMainQueueWakeUp(nullptr);
    if (sharedApplication == this) sharedApplication = nullptr;
}

Application* Application::shared() {
    return sharedApplication;
}

int Application::run() {
    base::RunLoop::drain();
    if (endAskedBeforeRun_) {
        loop_ = Loop::Ended;
        return *endAskedBeforeRun_;
    }
    loop_ = Loop::Running;
    const int status = application_->exec();
    loop_ = Loop::Ended;
    return status;
}

void Application::quit() {
    if (loop_ == Loop::NotYetRun && !endAskedBeforeRun_) endAskedBeforeRun_ = 0;
    application_->quit();
}

bool Application::runUntilEmpty(base::Group& group, double timeoutSeconds) {
    QEventLoop loop;
    QPointer<QEventLoop> running(&loop);
    auto emptied = std::make_shared<std::atomic<bool>>(false);
    // Told on the main queue, which this loop drains; a loop already gone is told nothing.
    group.notify(base::Queue::main(), [running, emptied] {
        emptied->store(true);
        if (running) running->quit();
    });
    if (emptied->load()) return true;
    QTimer::singleShot(static_cast<int>(timeoutSeconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return emptied->load();
}

void Application::exit(int status) {
    if (loop_ == Loop::NotYetRun && !endAskedBeforeRun_) endAskedBeforeRun_ = status;
    application_->exit(status);
}

void Application::setIdleTimerDisabled(bool disabled) {
    IdleTimer& timer = idleTimer();
    std::lock_guard lock(timer.mutex);
    if (timer.disabled == disabled) return;
    timer.disabled = disabled;
    if (disabled && !timer.inhibitor && !timer.replaced) {
        QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
        timer.inhibitor = std::make_shared<ScreenSaverInhibitor>(
            makeSessionScreenSaverBus(), name.isEmpty() ? "Pixqua Pro" : name.toStdString(), "Recording video");
    }
    if (timer.inhibitor) timer.inhibitor->setInhibited(disabled);
}

bool Application::isIdleTimerDisabled() {
    std::lock_guard lock(idleTimer().mutex);
    return idleTimer().disabled;
}

void Application::setScreenSaverInhibitor(std::shared_ptr<ScreenSaverInhibitor> inhibitor) {
    std::shared_ptr<ScreenSaverInhibitor> previous;
    IdleTimer& timer = idleTimer();
    std::lock_guard lock(timer.mutex);
    previous = std::move(timer.inhibitor);
    timer.inhibitor = std::move(inhibitor);
    timer.replaced = true;
    if (timer.inhibitor) timer.inhibitor->setInhibited(timer.disabled);
}

}  // namespace ui
