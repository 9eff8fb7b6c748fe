// ui::AccessibilityBusGuard: the toolkit's accessibility bridge connects to the session bus (and to the
// accessibility bus that bus names) on the main thread, while the first window is shown, and waits
// there as long as a bus takes to answer: a bus whose daemon hangs held the start for half a minute.
// The guard asks both buses first, on a thread of its own and within a deadline, and meanwhile points
// the toolkit's bridge at no bus. Where they answer, the environment is put back before the first show
// and the toolkit goes on as it would (a screen reader finds the application); where they do not answer
// in time, the bridge is made at the first show with no bus, so the window shows at once and this run
// goes without accessibility (said in the log). The environment is put back once the first show has
// made the bridge, so programs started later see the session as it is. The toolkit's input method and
// desktop theme call the session bus itself as the toolkit starts: where it does not answer in time, the
// toolkit is made with no session bus (and keeps none for the run), our own calls to it are skipped
// (`sessionBusSilent`), and the environment is put back once the toolkit is made, so that programs the
// application starts later see the user's bus. The variables are set at the guard's making, before
// other threads run; later changes replace or remove them in place.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ui {

// The session bus's address as the desktop's bus libraries find it: $DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus where it exists; empty when the session has none.
std::string sessionBusAddress();

// Whether this run found the session bus taking connections and not answering (at start): our own
// calls to it fail at once instead of waiting on it.
bool sessionBusSilent();

class AccessibilityBusGuard {
public:
    enum class Verdict {
        Pending,   // not heard yet
        Answered,  // the buses the bridge would use answered (or refused at once)
        NoBus,     // the session has no bus: the toolkit finds none either
        Silent,    // a bus took the connection and did not answer in time
    };

    // Main thread, before other threads read the environment: points the toolkit's bridge at no bus
    // and starts asking at once. `sessionAddress`: the session bus (empty: sessionBusAddress()).
    // `accessibilityAddress`: the accessibility bus the toolkit is told of ($AT_SPI_BUS_ADDRESS; then the
    // session bus is not asked), none to ask the session bus for it.
    explicit AccessibilityBusGuard(std::string sessionAddress = sessionBusAddress(),
                                   std::optional<std::string> accessibilityAddress = toolkitAccessibilityAddress());
    // Stops asking (a bus that hangs does not hold it) and puts the environment back (the session bus's
    // variable too).
    ~AccessibilityBusGuard();
    AccessibilityBusGuard(const AccessibilityBusGuard&) = delete;
    AccessibilityBusGuard& operator=(const AccessibilityBusGuard&) = delete;

    // Main thread, before the first window is shown: waits at most `seconds` for the verdict; where the
    // buses answered (or there are none) the environment is put back, else the bridge stays pointed at
    // no bus and the asking stops. Answers the verdict as it stood.
    Verdict guardToolkit(double seconds);
    // Main thread, before the toolkit's application is made (its input method and desktop theme call the
    // session bus as it is made, and wait there as long as the bus takes): waits at most `seconds` for the
    // session bus's answer; where it did not answer, the toolkit is pointed at no session bus until
    // toolkitMade() and sessionBusSilent() holds for the run. Answers the session bus's verdict as it stood.
    Verdict guardSessionBus(double seconds);
    // Main thread, once the toolkit's application is made: where the session bus did not answer, the
    // toolkit's own session connection is made now, to no bus, and kept so for the run; then the session
    // bus's variable is put back as the user had it (for the programs the application starts).
    void toolkitMade();
    // Main thread, once the first window is shown (the bridge is made): the environment as it was.
    void restoreEnvironment();

    Verdict verdict() const;
    // Whether the bridge is pointed away from the buses (from the making until guardToolkit() or
    // restoreEnvironment()).
    bool turnedAway() const { return previousAddress_.has_value(); }

    // $AT_SPI_BUS_ADDRESS, when set and not empty.
    static std::optional<std::string> toolkitAccessibilityAddress();
    // A bus address no bus library can connect to (an unknown transport): it fails at once.
    static constexpr const char* kNoBusAddress = "pixqua-none:";

private:
    struct Probe;
    std::unique_ptr<Probe> probe_;
    // The variable's value before the guard set it (nullopt inside: it was not set); none once put back.
    std::optional<std::optional<std::string>> previousAddress_;
    // The session bus's variable before the guard set it, put back when the guard goes.
    std::optional<std::optional<std::string>> previousSession_;
};

}  // namespace ui
