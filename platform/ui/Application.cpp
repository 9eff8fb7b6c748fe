#include "platform/ui/Application.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/WindowSystem.h"

namespace ui {

namespace {
Application* sharedApplication = nullptr;
std::atomic<bool> drainScheduled{false};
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
    base::Queue::setMainQueueWakeUp(nullptr);
    if (sharedApplication == this) sharedApplication = nullptr;
}

Application* Application::shared() {
    return sharedApplication;
}

int Application::run() {
    base::RunLoop::drain();
    return application_->exec();
}

void Application::quit() {
    application_->quit();
}

}  // namespace ui
