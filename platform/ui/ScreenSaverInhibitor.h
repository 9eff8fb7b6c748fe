// ui::ScreenSaverInhibitor: holds the desktop's screen saver (and its blanking) off while asked, over
// the session bus: org.freedesktop.ScreenSaver's Inhibit, else the desktop portal's Inhibit. The bus is
// reached on a queue of the inhibitor's own, so the caller (the main thread) never waits on it; the
// latest ask wins, and what is held is let go when asked and when the inhibitor goes. A process that
// ends without letting go loses its inhibition with its bus connection.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Queue.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ui {

// What the inhibitor talks to. Its calls may block; they run on the inhibitor's queue only.
class ScreenSaverBus {
public:
    // One inhibition: the screen saver's cookie, or the portal's request object.
    struct Inhibition {
        std::uint32_t cookie = 0;
        std::string request;  // the portal's request path; empty for a screen saver cookie
        bool operator==(const Inhibition&) const = default;
    };

    virtual ~ScreenSaverBus();
    virtual base::Result<Inhibition> inhibit(const std::string& application, const std::string& reason) = 0;
    virtual void uninhibit(const Inhibition& inhibition) = 0;
};

// The session bus through GIO; `address` names another bus (a test's), empty the session bus.
std::unique_ptr<ScreenSaverBus> makeSessionScreenSaverBus(std::string address = {});

class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor(std::unique_ptr<ScreenSaverBus> bus, std::string application, std::string reason);
    // Lets go what it holds, waiting for the bus.
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // Any thread; returns at once.
    void setInhibited(bool inhibited);
    bool isInhibited() const;  // as last asked
    // The inhibition the bus holds for us, if any.
    std::optional<ScreenSaverBus::Inhibition> held() const;
    // The last refusal of the bus (no screen saver service, no portal), if the last ask failed.
    std::optional<base::Error> lastError() const;

private:
    struct State {
        std::unique_ptr<ScreenSaverBus> bus;  // used on the queue only
        std::string application, reason;
        mutable std::mutex mutex;  // guards the fields below
        bool wanted = false;
        std::optional<ScreenSaverBus::Inhibition> held;
        std::optional<base::Error> error;
    };
    static void reconcile(State& state);

    std::shared_ptr<State> state_;
    base::Queue queue_{"ui.screensaver"};
};

}  // namespace ui
