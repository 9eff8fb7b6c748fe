// services::ApplicationLifecycle: the desktop window's states told as the application's lifecycle.
// Shown and activated = did become active; deactivated = will resign active; minimised = did enter
// background; restored = will enter foreground; quit = will terminate. Each change also posts the
// notification of the same name on the default notification centre.
#pragma once

#include <memory>

namespace services {

class ApplicationLifecycleDelegate {
public:
    virtual ~ApplicationLifecycleDelegate() = default;
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillTerminate() {}
};

inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

class ApplicationLifecycle {
public:
    enum class DesktopState { Launching, Active, Inactive, Minimised, Terminated };

    explicit ApplicationLifecycle(std::weak_ptr<ApplicationLifecycleDelegate> delegate);
    void setDelegate(std::weak_ptr<ApplicationLifecycleDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // The window's state changed.
    void windowStateChanged(DesktopState state);
    // The application quits.
    void quit();
    DesktopState state() const { return state_; }

private:
    void willResignActive();
    void didEnterBackground();
    void willEnterForeground();
    void didBecomeActive();
    std::weak_ptr<ApplicationLifecycleDelegate> delegate_;
    DesktopState state_ = DesktopState::Launching;
};

}  // namespace services
