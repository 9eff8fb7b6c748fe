/*
 * Turns changes of window state into lifecycle events, choosing them by the state left as well as
 * the one entered. Each event goes first to the delegate, if it still exists, and then to the
 * notification centre, which is told either way. Terminated is final: later changes and quits do
 * nothing.
 */
#include "platform/services/ApplicationLifecycle.h"

#include "platform/base/NotificationCenter.h"

namespace services {

ApplicationLifecycle::ApplicationLifecycle(std::weak_ptr<ApplicationLifecycleDelegate> delegate)
    : delegate_(std::move(delegate)) {}

void ApplicationLifecycle::willResignActive() {
    if (auto delegate = delegate_.lock()) delegate->applicationWillResignActive();
    base::NotificationCenter::defaultCenter().post(kApplicationWillResignActiveNotification);
}

void ApplicationLifecycle::didEnterBackground() {
    if (auto delegate = delegate_.lock()) delegate->applicationDidEnterBackground();
    base::NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification);
}

void ApplicationLifecycle::willEnterForeground() {
    if (auto delegate = delegate_.lock()) delegate->applicationWillEnterForeground();
    base::NotificationCenter::defaultCenter().post(kApplicationWillEnterForegroundNotification);
}

void ApplicationLifecycle::didBecomeActive() {
    if (auto delegate = delegate_.lock()) delegate->applicationDidBecomeActive();
    base::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification);
}

void ApplicationLifecycle::windowStateChanged(DesktopState state) {
    if (state == state_ || state_ == DesktopState::Terminated) return;
    if (state == DesktopState::Terminated) {
        // The state must still be the old one here, because quit() returns at once when it is
        // already Terminated.
        quit();
        return;
    }
    DesktopState previous = state_;
    // Stored before the events go out, so a delegate asking for the state gets the new one.
    state_ = state;
    switch (state) {
        case DesktopState::Active:
            // Minimised to Active gives enter foreground, then become active; Launching to Active
            // gives only the latter.
            if (previous == DesktopState::Minimised) willEnterForeground();
            didBecomeActive();
            break;
        case DesktopState::Inactive:
            if (previous == DesktopState::Active) willResignActive();
            if (previous == DesktopState::Minimised) willEnterForeground();
            break;
        case DesktopState::Minimised:
            // From Inactive the resign event has already been sent, so only enter background
            // follows.
            if (previous == DesktopState::Active) willResignActive();
            didEnterBackground();
            break;
        default:
            break;
    }
}

void ApplicationLifecycle::quit() {
    if (state_ == DesktopState::Terminated) return;
    if (state_ == DesktopState::Active) willResignActive();
    // Set before the delegate is told, so a quit() called from applicationWillTerminate returns
    // without a second round.
    state_ = DesktopState::Terminated;
    if (auto delegate = delegate_.lock()) delegate->applicationWillTerminate();
    base::NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification);
}

}  // namespace services
