// What the editor does once a save of the open photo has completed, and the guard that lets one swipe
// save at most once. A save either closes the editor (the result is in the photo being edited), keeps it
// open with the edit counted as saved (the result went to a new library item, so the next swipe or close
// must not save it again), or keeps it open with the edit unsaved and says why.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace ZOVEditSaveOutcome {

enum class Action {
    Close,           // the photo being edited now holds the result
    StayOpenSaved,   // the result is a new library item; the open edit counts as saved
    StayOpenUnsaved, // nothing was saved: the edit stays open and unsaved (message says why, when any)
};

struct Decision {
    Action action = Action::StayOpenUnsaved;
    std::string message;  // shown over the editor; empty when nothing is to be said
};

// The user's cancel ("Pixqua" 3072) and a save with no rendered image ("Get Saved Image" -1).
bool isSilentError(const base::Error& error);

// savedInPlace: the result was handed to the presenter for the photo being edited (not a new item).
// A completion without error and without identifier is a failure, not a success.
Decision decide(const std::optional<std::string>& identifier, const std::optional<base::Error>& error,
                const std::string& currentAssetIdentifier, bool savedInPlace);

}  // namespace ZOVEditSaveOutcome

// One save per swipe: the first page change of a drag starts the save; further page changes of the same
// drag (the scroll keeps reporting past the threshold) find it busy until the save has finished.
class ZOVSwipeSaveGuard {
public:
    // True when this call may start a save; false while one is running.
    bool begin() {
        if (busy_) return false;
        busy_ = true;
        return true;
    }
    void end() { busy_ = false; }
    bool busy() const { return busy_; }

private:
    bool busy_ = false;
};
