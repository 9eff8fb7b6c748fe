// ui::GestureRecognizer: the state machine shared by all gesture recognisers (possible, began,
// changed, ended/recognised, cancelled, failed), target-actions, the delegate and the failure
// requirements; GestureEnvironment arbitrates between the recognisers of the current touches.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Touch.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
constexpr GestureRecognizerState kGestureRecognized = GestureRecognizerState::Ended;

// Every operation is optional; the defaults are the behaviour without a delegate.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& /*other*/) {
        return false;
    }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    // True when `recognizer` must wait for `other` to fail.
    virtual bool shouldRequireFailureOf(GestureRecognizer& /*recognizer*/, GestureRecognizer& /*other*/) {
        return false;
    }
    // True when `other` must wait for `recognizer` to fail.
    virtual bool shouldBeRequiredToFailBy(GestureRecognizer& /*recognizer*/, GestureRecognizer& /*other*/) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    using State = GestureRecognizerState;

    explicit GestureRecognizer(Action action = nullptr);
    virtual ~GestureRecognizer();

    // Actions run on every change to began, changed, ended (recognised) and cancelled.
    int addTarget(Action action);
    void removeTarget(int token);

    State state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    // Disabling a recogniser that is in progress cancels it.
    void setEnabled(bool enabled);
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }

    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
    void setDelaysTouchesBegan(bool delays) { delaysTouchesBegan_ = delays; }
    bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool delays) { delaysTouchesEnded_ = delays; }

    // This recogniser only begins once `other` has failed (and fails when `other` recognises).
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centroid of the tracked touches.
    base::Point locationInView(const View* view) const;
    int numberOfTouches() const;
    base::Point locationOfTouch(int index, const View* view) const;

    // Subclass hooks: touches arrive here before the views get them.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to the possible state once a gesture is over.
    virtual void reset() {}
    // True while the recogniser waits for more input after its touches ended (a multi-tap).
    virtual bool isWaitingForMoreTouches() const { return false; }
    // Discrete recognisers go straight from possible to recognised.
    virtual bool isContinuous() const { return false; }

    // Used by the view when it adds or removes the recogniser.
    void attachToView(std::weak_ptr<View> view) { view_ = std::move(view); }

protected:
    // Requests a state change; the environment decides whether it happens now, later (after
    // required failures) or not at all.
    void setState(State state);
    // The touches this recogniser tracks (active ones; ended touches are dropped).
    const TouchSet& trackedTouches() const { return touches_; }
    void ignoreTouch(const TouchPtr& touch);

private:
    friend class GestureEnvironment;
    friend class Window;
    void sendActions();
    void resetInternal();

    State state_ = State::Possible;
    std::optional<State> pendingState_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesBegan_ = false;
    bool delaysTouchesEnded_ = true;
    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::pair<int, Action>> actions_;
    int nextToken_ = 1;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    TouchSet touches_;
    base::Point lastLocation_;
};

// Arbitration between the recognisers that take part in the current touches (main thread).
class GestureEnvironment {
public:
    static GestureEnvironment& shared();

    // Called by the window.
    void addParticipant(const std::shared_ptr<GestureRecognizer>& recognizer);
    void beginDispatch() { ++dispatchDepth_; }
    void endDispatch();
    // Registers a touch whose touchesEnded waits for recognisers; delivered or cancelled later.
    void delayTouchEnd(const TouchPtr& touch, const Event& event);
    // Cancels the view side of the touches of `recognizer`.
    void cancelTouchesInViews(GestureRecognizer& recognizer);
    bool hasParticipants() const { return !participants_.empty(); }
    // Drops every participant (window teardown, tests).
    void clear();

private:
    friend class GestureRecognizer;
    void requestState(GestureRecognizer& recognizer, GestureRecognizerState state);
    bool requiresFailure(GestureRecognizer& recognizer, GestureRecognizer& other) const;
    bool canSimultaneously(GestureRecognizer& a, GestureRecognizer& b) const;
    bool shouldBegin(GestureRecognizer& recognizer) const;
    void commit(GestureRecognizer& recognizer, GestureRecognizerState state);
    void fail(GestureRecognizer& recognizer);
    void resolvePending();
    void cleanUp();
    void flushDelayedTouchEnds();
    bool isActive(const GestureRecognizer& recognizer) const;

    std::vector<std::shared_ptr<GestureRecognizer>> participants_;
    struct DelayedEnd {
        TouchPtr touch;
        Event event;
    };
    std::vector<DelayedEnd> delayedEnds_;
    int dispatchDepth_ = 0;
    bool resolving_ = false;
};

}  // namespace ui
