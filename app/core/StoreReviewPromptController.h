// StoreReviewPromptController: counts the editor's completed saves and exports and asks for a review
// every `numberOfEventsBetweenPrompts` events. The counts live in the user defaults.
#pragma once

#include <cstdint>
#include <functional>

class StoreReviewPromptController {
public:
    static StoreReviewPromptController& shared();

    std::int64_t numberOfEventsBetweenPrompts() const { return numberOfEventsBetweenPrompts_; }
    void setNumberOfEventsBetweenPrompts(std::int64_t count) { numberOfEventsBetweenPrompts_ = count; }

    void eventOcurred();
    void promptIfEventCountExceeded();

    // The review request (services::StoreReview by default; tests count the calls).
    void setReviewRequester(std::function<void()> requester) { requester_ = std::move(requester); }

    static constexpr const char* kEventCountKey = "Reviewing.currentEventCount";
    static constexpr const char* kLastPromptEventKey = "Reviewing.lastPromptEvent";

private:
    StoreReviewPromptController();
    std::int64_t numberOfEventsBetweenPrompts_ = 10;
    std::function<void()> requester_;
};
