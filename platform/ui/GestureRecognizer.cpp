/*
 * Arbitrates between gestures that compete for the same touches, and cancels or ends those touches
 * in the views accordingly. A recogniser's setState is only a request: requestState ignores it,
 * fails the recogniser, holds the request in pendingState_ or hands it to commit, which changes
 * the state and runs the actions. A failure lets resolvePending retry held requests. The
 * environment's participants_ keeps the competing recognisers alive until cleanUp resets and drops
 * them. Touch delivery belongs between beginDispatch and endDispatch, so that this cleanup waits
 * until dispatchDepth_ is back at zero.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace ui {

namespace {

bool isTerminal(GestureRecognizerState state) {
    return state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled ||
           state == GestureRecognizerState::Failed;
}

bool isInProgress(GestureRecognizerState state) {
    return state == GestureRecognizerState::Began || state == GestureRecognizerState::Changed;
}

// Whether touches can reach `view` now: in a window, shown, with every view up to the window taking them.
bool takesTouchesNow(const View* view) {
    if (!view || !view->window()) return false;
    for (auto current = view->shared_from_this(); current; current = current->superview())
        if (current->isHidden() || !current->isUserInteractionEnabled()) return false;
    return true;
}

}  // namespace

// ---- Touch / Event helpers ----

base::Point Touch::locationInView(const View* view) const {
    if (!view) return location_;
    return view->convertPointFromView(location_, nullptr);
}

base::Point Touch::previousLocationInView(const View* view) const {
    if (!view) return previousLocation_;
    return view->convertPointFromView(previousLocation_, nullptr);
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet result;
    for (const auto& touch : touches_)
        if (touch->view().get() == view) result.push_back(touch);
    return result;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
    TouchSet result;
    for (const auto& touch : touches_)
        for (const auto& weak : touch->gestureRecognizers())
            if (weak.lock().get() == recognizer) result.push_back(touch);
    return result;
}

// ---- GestureRecognizer ----

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) addTarget(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

int GestureRecognizer::addTarget(Action action) {
    int token = nextToken_++;
    actions_.emplace_back(token, std::move(action));
    return token;
}

void GestureRecognizer::removeTarget(int token) {
    actions_.erase(
        std::remove_if(actions_.begin(), actions_.end(), [&](auto& entry) { return entry.first == token; }),
        actions_.end());
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) {
        // A possible recogniser is failed only as a participant: cleanUp resets nobody outside
        // participants_, so an inactive one would stay Failed, a state requestState refuses to
        // leave.
        if (isInProgress(state_))
            setState(State::Cancelled);
        else if (state_ == State::Possible && GestureEnvironment::shared().isActive(*this))
            setState(State::Failed);
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

base::Point GestureRecognizer::locationInView(const View* view) const {
    if (touches_.empty()) {
        // resetInternal saves lastLocation_ in the coordinates of the recogniser's own view, so it
        // is converted out of that view first and then into `view`.
        auto own = view_.lock();
        if (!view || !own) return lastLocation_;
        return view->convertPointFromView(own->convertPointToView(lastLocation_, nullptr), nullptr);
    }
    double x = 0, y = 0;
    for (const auto& touch : touches_) {
        base::Point p = touch->locationInView(view);
        x += p.x;
        y += p.y;
    }
    return {x / touches_.size(), y / touches_.size()};
}

int GestureRecognizer::numberOfTouches() const {
    return static_cast<int>(touches_.size());
}

base::Point GestureRecognizer::locationOfTouch(int index, const View* view) const {
    if (index < 0 || index >= numberOfTouches()) return {};
    return touches_[index]->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    // A gesture that has begun is cancelled, which runs its actions; one still possible fails,
    // which runs none.
    if (isInProgress(state_))
        setState(State::Cancelled);
    else if (state_ == State::Possible)
        setState(State::Failed);
}

void GestureRecognizer::setState(State state) {
    // The state may be unchanged on return, since the request can be held or refused. Outside a
    // dispatch a recognised gesture may even be back at Possible, as commit ends with cleanUp.
    GestureEnvironment::shared().requestState(*this, state);
}

void GestureRecognizer::ignoreTouch(const TouchPtr& touch) {
    // The link has to go from both sides: touches_ feeds the location and the counts, while the
    // touch's own list decides whether its delayed end still waits for this recogniser.
    touches_.erase(std::remove(touches_.begin(), touches_.end(), touch), touches_.end());
    auto& list = touch->recognizers_;
    list.erase(
        std::remove_if(list.begin(), list.end(), [this](auto& weak) { return weak.lock().get() == this; }),
        list.end());
}

void GestureRecognizer::sendActions() {
    // An action may release the recogniser or add and remove targets. The extra reference and the
    // copied list keep the loop valid; an action removed during the round still runs in it.
    auto keep = shared_from_this();
    auto actions = actions_;
    for (auto& [token, action] : actions)
        if (action) action(*this);
}

void GestureRecognizer::resetInternal() {
    if (!touches_.empty()) {
        auto own = view_.lock();
        lastLocation_ = locationInView(own.get());
    }
    for (auto& touch : touches_) {
        auto& list = touch->recognizers_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](auto& weak) { return weak.lock().get() == this; }),
                   list.end());
    }
    touches_.clear();
    // Written directly, because requestState would refuse to leave a terminal state. The subclass
    // hook comes last and finds no touches and no pending request.
    state_ = State::Possible;
    pendingState_.reset();
    reset();
}

// ---- GestureEnvironment ----

GestureEnvironment& GestureEnvironment::shared() {
    static GestureEnvironment environment;
    return environment;
}

bool GestureEnvironment::isActive(const GestureRecognizer& recognizer) const {
    for (auto& participant : participants_)
        if (participant.get() == &recognizer) return true;
    return false;
}

void GestureEnvironment::addParticipant(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!isActive(*recognizer)) participants_.push_back(recognizer);
}

void GestureEnvironment::clear() {
    // Both lists are emptied before the resets. No actions run, and held-back touch ends are
    // discarded without reaching their views.
    auto participants = participants_;
    participants_.clear();
    delayedEnds_.clear();
    for (auto& recognizer : participants) recognizer->resetInternal();
}

// True when `recognizer` has to wait for `other`. One of three sources is enough: the recogniser's
// own list, its delegate, or the delegate of `other`, which is asked with the arguments swapped.
bool GestureEnvironment::requiresFailure(GestureRecognizer& recognizer, GestureRecognizer& other) const {
    if (&recognizer == &other) return false;
    for (auto& weak : recognizer.requiredToFail_)
        if (weak.lock().get() == &other) return true;
    if (auto delegate = recognizer.delegate();
        delegate && delegate->shouldRequireFailureOf(recognizer, other))
        return true;
    if (auto delegate = other.delegate(); delegate && delegate->shouldBeRequiredToFailBy(other, recognizer))
        return true;
    return false;
}

bool GestureEnvironment::canSimultaneously(GestureRecognizer& a, GestureRecognizer& b) const {
    // One consenting delegate is enough; without any consent the two gestures exclude each other.
    if (auto delegate = a.delegate(); delegate && delegate->shouldRecognizeSimultaneously(a, b)) return true;
    if (auto delegate = b.delegate(); delegate && delegate->shouldRecognizeSimultaneously(b, a)) return true;
    return false;
}

bool GestureEnvironment::shouldBegin(GestureRecognizer& recognizer) const {
    if (auto delegate = recognizer.delegate();
        delegate && !delegate->gestureRecognizerShouldBegin(recognizer))
        return false;
    auto own = recognizer.view();
    if (own && !own->gestureRecognizerShouldBegin(recognizer)) return false;
    // The views the touches began in have a say too (a button keeps its taps to itself).
    for (auto& touch : recognizer.touches_) {
        auto hit = touch->view();
        if (hit && hit != own && !hit->gestureRecognizerShouldBegin(recognizer)) return false;
    }
    return true;
}

void GestureEnvironment::requestState(GestureRecognizer& recognizer, GestureRecognizerState state) {
    // What follows can reach cleanUp, which drops the environment's reference, and actions that
    // drop others. This reference keeps the recogniser alive to the end, and requires it to be
    // owned by a shared_ptr.
    auto keep = recognizer.shared_from_this();
    using State = GestureRecognizerState;
    const State current = recognizer.state_;
    if (isTerminal(current)) return;  // over until reset

    if (current == State::Possible) {
        if (state == State::Failed || state == State::Cancelled) {
            fail(recognizer);
            return;
        }
        if (state == State::Possible) return;
        if (state == State::Changed) state = State::Began;
        // Waiting for required failures.
        bool waiting = false;
        // Only participants count: a required recogniser with no part in the current touches holds
        // nothing up. One still Possible makes this one wait; one that has begun, ended or been
        // cancelled makes it fail at once.
        for (auto& other : participants_) {
            if (other.get() == &recognizer || !requiresFailure(recognizer, *other)) continue;
            if (other->state_ == State::Possible)
                waiting = true;
            else if (other->state_ != State::Failed) {
                fail(recognizer);  // the other one won
                return;
            }
        }
        // A repeated Began must not overwrite what is held: Began followed by Ended is kept as
        // Ended, and a further Began leaves it so. resolvePending submits the kept state again
        // after the wait, and the checks below run then.
        if (waiting) {
            // A continuous gesture that already ended while waiting is recognised as a whole.
            recognizer.pendingState_ =
                (recognizer.pendingState_ && state == State::Began) ? recognizer.pendingState_ : state;
            if (recognizer.pendingState_ == State::Began && state == State::Ended)
                recognizer.pendingState_ = State::Ended;
            return;
        }
        // A gesture in progress elsewhere keeps this one from starting unless both may run.
        for (auto& other : participants_) {
            // Competitors that are still Possible do not block. The first to get through wins, and
            // commit fails those that cannot run beside it.
            if (other.get() == &recognizer) continue;
            if (isInProgress(other->state_) && !canSimultaneously(recognizer, *other)) {
                fail(recognizer);
                return;
            }
        }
        if (!shouldBegin(recognizer)) {
            fail(recognizer);
            return;
        }
        commit(recognizer, state);
        return;
    }

    // Began or changed: changes, ends and cancels go through at once.
    if (state == State::Began) state = State::Changed;
    // A gesture that has begun can no longer fail; the request becomes Cancelled, so its actions
    // hear that it is over.
    if (state == State::Failed) state = State::Cancelled;
    if (state == State::Possible) return;
    commit(recognizer, state);
}

void GestureEnvironment::commit(GestureRecognizer& recognizer, GestureRecognizerState state) {
    using State = GestureRecognizerState;
    const bool starting = recognizer.state_ == State::Possible;
    // Set before the others are failed: fail can wake held requests through resolvePending, and
    // those must already find this gesture started.
    recognizer.state_ = state;
    recognizer.pendingState_.reset();
    if (starting) {
        // Recognisers that cannot run alongside this one, or that waited for it to fail, fail now.
        auto participants = participants_;
        // The loop runs over a copy because fail can reach cleanUp, which erases from
        // participants_. Each state is read afresh, as an earlier failure may have changed it.
        for (auto& other : participants) {
            if (other.get() == &recognizer || other->state_ != State::Possible) continue;
            if (requiresFailure(*other, recognizer) || !canSimultaneously(recognizer, *other)) fail(*other);
        }
        if (recognizer.cancelsTouchesInView_) cancelTouchesInViews(recognizer);
    }
    recognizer.sendActions();
    // Outside a dispatch, for instance when a timer fires, no endDispatch follows to do this.
    if (dispatchDepth_ == 0) cleanUp();
}

void GestureEnvironment::fail(GestureRecognizer& recognizer) {
    if (recognizer.state_ != GestureRecognizerState::Possible) return;
    recognizer.state_ = GestureRecognizerState::Failed;
    recognizer.pendingState_.reset();
    resolvePending();
    if (dispatchDepth_ == 0) cleanUp();
}

void GestureEnvironment::resolvePending() {
    if (resolving_) return;
    resolving_ = true;
    bool changed = true;
    // Example: a single tap that requires a double tap to fail has Ended held. When the double tap
    // fails, fail calls this, the single tap no longer waits, and requestState can commit its
    // Ended.
    while (changed) {
        changed = false;
        auto participants = participants_;
        for (auto& recognizer : participants) {
            if (!recognizer->pendingState_ || recognizer->state_ != GestureRecognizerState::Possible)
                continue;
            bool stillWaiting = false;
            for (auto& other : participants_)
                if (other != recognizer && requiresFailure(*recognizer, *other) &&
                    other->state_ == GestureRecognizerState::Possible)
                    stillWaiting = true;
            if (stillWaiting) continue;
            GestureRecognizerState wanted = *recognizer->pendingState_;
            recognizer->pendingState_.reset();
            // Lifted during the request, so that failures it causes can release further requests
            // in a nested pass. The scan then starts over, since states and participants_ may have
            // changed.
            resolving_ = false;
            // What it waited for failed only now (a tap waiting out a double tap): when its view no longer
            // takes touches (its screen popped, covered or on its way out meanwhile), the gesture is
            // dropped instead of acting on a screen the user left.
            if (auto view = recognizer->view(); view && !takesTouchesNow(view.get())) wanted = GestureRecognizerState::Failed;
            requestState(*recognizer, wanted);
            resolving_ = true;
            changed = true;
            break;
        }
    }
    resolving_ = false;
}

void GestureEnvironment::cancelTouchesInViews(GestureRecognizer& recognizer) {
    // A lifted finger may have left touches_ while its end is still held back, so the delayed
    // entries are searched for this recogniser too.
    TouchSet touches = recognizer.touches_;
    for (auto& delayed : delayedEnds_)
        for (auto& weak : delayed.touch->recognizers_)
            if (weak.lock().get() == &recognizer &&
                std::find(touches.begin(), touches.end(), delayed.touch) == touches.end())
                touches.push_back(delayed.touch);
    for (auto& touch : touches) {
        if (!touch->deliveredToView_) continue;
        // Cleared before the view is told, so that the touch is not cancelled twice and
        // flushDelayedTouchEnds sends no end after the cancel.
        touch->deliveredToView_ = false;
        auto view = touch->view();
        // A touch whose end was held back is cancelled instead.
        auto it =
            std::find_if(delayedEnds_.begin(), delayedEnds_.end(), [&](auto& d) { return d.touch == touch; });
        Event event;
        if (it != delayedEnds_.end()) {
            event = it->event;
            delayedEnds_.erase(it);
        }
        if (view) view->touchesCancelled({touch}, event);
    }
}

void GestureEnvironment::delayTouchEnd(const TouchPtr& touch, const Event& event) {
    delayedEnds_.push_back({touch, event});
}

void GestureEnvironment::flushDelayedTouchEnds() {
    for (size_t i = 0; i < delayedEnds_.size();) {
        auto& delayed = delayedEnds_[i];
        bool waiting = false;
        for (auto& weak : delayed.touch->recognizers_) {
            auto recognizer = weak.lock();
            if (recognizer && recognizer->state_ == GestureRecognizerState::Possible &&
                recognizer->delaysTouchesEnded_)
                waiting = true;
        }
        if (waiting) {
            ++i;
            continue;
        }
        // Copied and erased before the view is called, since the callback may change delayedEnds_.
        // The next entry moves into slot i, so the index stays.
        DelayedEnd entry = delayed;
        delayedEnds_.erase(delayedEnds_.begin() + static_cast<std::ptrdiff_t>(i));
        if (entry.touch->deliveredToView_) {
            entry.touch->deliveredToView_ = false;
            if (auto view = entry.touch->view()) view->touchesEnded({entry.touch}, entry.event);
        }
    }
}

void GestureEnvironment::endDispatch() {
    if (--dispatchDepth_ == 0) cleanUp();
}

void GestureEnvironment::cleanUp() {
    // Touches that are all up: recognisers still possible that wait for nothing fail.
    bool anyTouchDown = false;
    for (auto& recognizer : participants_)
        if (!recognizer->touches_.empty()) anyTouchDown = true;
    // Recognisers with a held request, or waiting for another tap, are spared. Failing the rest
    // can release requests that waited for them.
    if (!anyTouchDown) {
        auto participants = participants_;
        for (auto& recognizer : participants)
            if (recognizer->state_ == GestureRecognizerState::Possible && !recognizer->pendingState_ &&
                !recognizer->isWaitingForMoreTouches())
                fail(*recognizer);
    }
    resolvePending();
    // Has to precede the resets: a recogniser put back to Possible counts as undecided again and
    // would keep holding the end of a touch that still lists it.
    flushDelayedTouchEnds();
    // Finished recognisers go back to possible and leave the arbitration.
    auto participants = participants_;
    for (auto& recognizer : participants) {
        bool finished = isTerminal(recognizer->state_);
        // Such a recogniser can remain when the step above was skipped because another one still
        // has a finger down.
        bool idle = recognizer->state_ == GestureRecognizerState::Possible && !recognizer->pendingState_ &&
                    recognizer->touches_.empty() && !recognizer->isWaitingForMoreTouches();
        if (!finished && !idle) continue;
        participants_.erase(std::remove(participants_.begin(), participants_.end(), recognizer),
                            participants_.end());
        recognizer->resetInternal();
    }
    flushDelayedTouchEnds();
}

}  // namespace ui
