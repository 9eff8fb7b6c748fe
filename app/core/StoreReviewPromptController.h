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

    // Replaces the review request (tests count the calls; nullptr restores the default). The default
    // does nothing unless the deployment set a review page, and then asks the application's own
    // question first (the asker), opening the page only when the user agrees.
    void setReviewRequester(std::function<void()> requester) { requester_ = std::move(requester); }
    // Asks the user whether to write a review and calls `openReviewPage` if they agree. Installed by
    // the application's screens; without one nothing is asked.
    using ReviewAsker = std::function<void(std::function<void()> openReviewPage)>;
    void setReviewAsker(ReviewAsker asker);

    static constexpr const char* kEventCountKey = "Reviewing.currentEventCount";
    static constexpr const char* kLastPromptEventKey = "Reviewing.lastPromptEvent";

private:
    StoreReviewPromptController();
    void requestReview();
    std::int64_t numberOfEventsBetweenPrompts_ = 10;
    std::function<void()> requester_;
    ReviewAsker asker_;  // main thread only, as every call here
};
