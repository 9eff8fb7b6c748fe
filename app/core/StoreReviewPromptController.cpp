/*
 * Keeps two numbers in the user defaults, the events so far and the count at the last prompt, and
 * requests a review once they are far enough apart. Recording an event does not prompt by itself;
 * the caller runs the threshold check as a separate step. A replacement requester takes precedence
 * over the availability test and the asker.
 */
#include "app/core/StoreReviewPromptController.h"

#include <limits>

#include "platform/base/UserDefaults.h"
#include "platform/services/StoreReview.h"

StoreReviewPromptController::StoreReviewPromptController() = default;

void StoreReviewPromptController::requestReview() {
    if (requester_) {
        requester_();
        return;
    }
    if (!services::StoreReview::isAvailable() || !asker_) return;
    asker_([] { services::StoreReview::requestReview(); });
}

void StoreReviewPromptController::setReviewAsker(ReviewAsker asker) {
    asker_ = std::move(asker);
}

StoreReviewPromptController& StoreReviewPromptController::shared() {
    static StoreReviewPromptController* controller = new StoreReviewPromptController();
    return *controller;
}

void StoreReviewPromptController::eventOcurred() {
    auto& defaults = base::UserDefaults::standard();
    std::int64_t count = defaults.integerForKey(kEventCountKey, 0);
    // Stops at the largest 64-bit value, since one more increment would overflow a signed integer.
    if (count < std::numeric_limits<std::int64_t>::max()) ++count;
    defaults.setValue(kEventCountKey, count);
    defaults.synchronize();
}

// With the interval at 10 and the last prompt at 10, a count of 19 does nothing; at 20 the mark
// becomes 20 and the request goes out.
void StoreReviewPromptController::promptIfEventCountExceeded() {
    auto& defaults = base::UserDefaults::standard();
    std::int64_t count = defaults.integerForKey(kEventCountKey, 0);
    std::int64_t last = defaults.integerForKey(kLastPromptEventKey, 0);
    // Compared as a difference so that counts near the integer limit cannot overflow.
    if (count >= last && count - last >= numberOfEventsBetweenPrompts_) {
        // The mark moves before the request, so a full interval must pass again even when nothing
        // was asked or the user declined.
        defaults.setValue(kLastPromptEventKey, count);
        requestReview();
    }
}
