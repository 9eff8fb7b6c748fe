/*
 * Turns pan, pinch, rotation and tap gestures on the overlay into changes of filter parameters and
 * draws the guide for them. Each gesture stores the parameter's value when it begins, and each
 * change computes a new value from that base and writes it to the data provider. A set of active
 * recognizers decides when the provider's modal change ends and the overlay fades back.
 * `didInitialize` must run once the view is owned by a shared pointer and its scheme is set, as it
 * creates only the recognizers the scheme asks for.
 */
#include "tools/ui/overlays/FIGestureOverlayView.h"

#include <algorithm>

using overlayrules::kActiveAlpha;
using overlayrules::kHiddenAlpha;
using overlayrules::kRestingAlpha;

FIGestureOverlayView::FIGestureOverlayView(const base::Rect& frame) : FIOverlayView(frame) {
    setMultipleTouchEnabled(true);
}

FIGestureOverlayView::~FIGestureOverlayView() = default;

std::shared_ptr<ui::GestureRecognizerDelegate> FIGestureOverlayView::selfAsDelegate() {
    // The aliasing constructor shares ownership with the view while pointing at its delegate base.
    // It needs an existing shared owner, so it cannot be called from the constructor.
    return std::shared_ptr<ui::GestureRecognizerDelegate>(shared_from_this(), this);
}

void FIGestureOverlayView::didInitialize() {
    animationDuration_ = scheme_.duration;
    std::weak_ptr<ui::View> weak = weak_from_this();
    // The weak pointer lets the delayed call do nothing if the overlay is destroyed before the
    // delay is over.
    base::Queue::main().after(kAutoHideDelay, [weak] {
        if (auto self = std::static_pointer_cast<FIOverlayView>(weak.lock())) self->setAutoHideTimer();
    });

    auto action = [weak](ui::GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<FIGestureOverlayView>(weak.lock())) self->gestureAction(recognizer);
    };
    auto delegate = selfAsDelegate();
    if (scheme_.pan) {
        // One or two fingers move the position, while exactly three are left to the feathering pan
        // below, so the two pans do not compete for the same touch count.
        pan_ = std::make_shared<ui::PanGestureRecognizer>(action);
        pan_->setMinimumNumberOfTouches(1);
        pan_->setMaximumNumberOfTouches(2);
        pan_->setDelegate(delegate);
        addGestureRecognizer(pan_);
    }
    if (scheme_.pan3) {
        pan3_ = std::make_shared<ui::PanGestureRecognizer>(action);
        pan3_->setMinimumNumberOfTouches(3);
        pan3_->setMaximumNumberOfTouches(3);
        pan3_->setDelegate(delegate);
        addGestureRecognizer(pan3_);
    }
    if (scheme_.pinch) {
        pinch_ = std::make_shared<ui::PinchGestureRecognizer>(action);
        pinch_->setDelegate(delegate);
        addGestureRecognizer(pinch_);
    }
    if (scheme_.rotation) {
        rotate_ = std::make_shared<ui::RotationGestureRecognizer>(action);
        rotate_->setDelegate(delegate);
        addGestureRecognizer(rotate_);
    }
    tap_ = std::make_shared<ui::TapGestureRecognizer>(action);
    // A drag must not also count as a tap and hide the overlay, so the tap waits until the pan has
    // failed.
    if (pan_) tap_->requireGestureRecognizerToFail(pan_);
    addGestureRecognizer(tap_);

    setAlpha(kRestingAlpha);
    setOverlayIsHiddenDirectly(false);
}

void FIGestureOverlayView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    // A hidden overlay stays hidden when touched; only a tap brings it back.
    if (!overlayIsHidden()) animateAlpha(kActiveAlpha, animationDuration_);
    ui::View::touchesBegan(touches, event);
}

bool FIGestureOverlayView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // Only the pinch is restricted: it starts with exactly two touches. The null check covers
    // schemes without a pinch.
    if (pinch_ && &recognizer == pinch_.get()) return recognizer.numberOfTouches() == 2;
    return true;
}

bool FIGestureOverlayView::shouldRecognizeSimultaneously(ui::GestureRecognizer& /*recognizer*/,
                                                         ui::GestureRecognizer& other) {
    // The scheme can allow every combination. Otherwise the answer is no only when `other` is the
    // three-finger pan, so pinch, rotation and the ordinary pan can run together.
    if (scheme_.simultaneousWithPan3) return true;
    return !(pan3_ && &other == pan3_.get());
}

// Routes every recognizer by state. A tap matters only when it ends, while the others must pass
// through Began to be tracked in `active_`. Parameters are read and written only while the display
// rectangle is usable, but tracking goes on regardless, so the modal change still ends.
void FIGestureOverlayView::gestureAction(ui::GestureRecognizer& recognizer) {
    using State = ui::GestureRecognizerState;
    const bool isTap = tap_ && &recognizer == tap_.get();
    const base::Rect display = displayRect();
    const bool usable = overlayrules::isUsableDisplayRect(display);
    switch (recognizer.state()) {
        case State::Began: {
            if (isTap) break;
            active_.insert(&recognizer);
            if (auto provider = dataProvider(); provider && provider->implementsModalParameterChange())
                provider->beginModalParameterChange();
            if (usable) gestureBegan(recognizer, display);
            break;
        }
        case State::Changed:
            // A change from a recognizer that is not in the active set is ignored.
            if (isTap || !active_.count(&recognizer)) break;
            if (usable) gestureChanged(recognizer, display);
            setNeedsDisplay();
            break;
        case State::Ended:
            if (isTap)
                toggleHidden();
            else
                gestureFinished(recognizer);
            break;
        case State::Cancelled:
        case State::Failed:
            // A gesture that began and then was cancelled ends like one that ended, so the provider
            // never stays in its modal change.
            if (!isTap) gestureFinished(recognizer);
            break;
        case State::Possible: break;
    }
}

void FIGestureOverlayView::gestureFinished(ui::GestureRecognizer& recognizer) {
    // A recognizer that fails without ever beginning is not in the set, so it ends nothing.
    if (!active_.erase(&recognizer)) return;
    // When pinch and rotation overlap, the first to finish only leaves the set; the last one ends
    // the modal change and starts the fade.
    if (!active_.empty()) return;
    if (auto provider = dataProvider(); provider && provider->implementsModalParameterChange())
        provider->endModalParameterChange();
    if (!overlayIsHidden()) animateAlpha(kRestingAlpha, animationDuration_);
}

void FIGestureOverlayView::toggleHidden() {
    if (overlayIsHidden()) {
        animateAlpha(kRestingAlpha, animationDuration_);
        setOverlayIsHiddenDirectly(false);
    } else {
        // A touch may have raised the alpha to its active level, so it is put back to resting
        // first and the fade starts from there.
        setAlpha(kRestingAlpha);
        animateAlpha(kHiddenAlpha, animationDuration_);
        setOverlayIsHiddenDirectly(true);
    }
}

ParameterValue FIGestureOverlayView::readRole(Role role) const {
    auto provider = dataProvider();
    auto parameter = parameterForRole(role);
    // Without a provider, or with no parameter for the role, the result is an empty value;
    // `writeRole` drops the write in the same cases.
    if (!provider || !parameter) return {};
    return provider->valueOfParameter(*parameter, filterName());
}

void FIGestureOverlayView::writeRole(Role role, const ParameterValue& value) {
    auto provider = dataProvider();
    auto parameter = parameterForRole(role);
    if (!provider || !parameter) return;
    provider->setValue(value, *parameter, filterName());
}

float FIGestureOverlayView::floatForRole(Role role, float fallback) const {
    return readRole(role).floatValue(fallback);
}

base::Point FIGestureOverlayView::pointForRole(Role role, base::Point fallback) const {
    const ParameterValue value = readRole(role);
    const ParameterVector* vector = value.vectorValue();
    // A value that is not a vector, or has fewer than two components, gives the fallback point.
    if (!vector || vector->components.size() < 2) return fallback;
    return {double(float(vector->at(0))), double(float(vector->at(1)))};
}

// Records the starting value for the gesture, so that later changes are computed from it and
// rounding does not build up. Recognizers the scheme left out are null and cannot match the
// address of a real one.
void FIGestureOverlayView::gestureBegan(ui::GestureRecognizer& recognizer, const base::Rect& display) {
    if (&recognizer == pan_.get()) {
        const base::Point position = pointForRole(Role::Position, {0.5, 0.5});
        // The stored position is a fraction of the display, and the base is in view units: 0.5 on
        // a 400-wide display becomes 200.
        locationBase_ = {display.size.width * position.x, display.size.height * position.y};
    } else if (&recognizer == pinch_.get()) {
        // `gestureChanged` picks its base by the same rule, so `pinchRule` must not change during
        // a pinch.
        if (pinchRule() == PinchRule::OneSize) {
            sizeBase_ = floatForRole(Role::Size, 0.5f);
        } else {
            radiusBase_ = {floatForRole(Role::SizeX, 0.5f), floatForRole(Role::SizeY, 0.5f)};
        }
    } else if (&recognizer == pan3_.get()) {
        featheringBase_ = floatForRole(Role::Feathering, 0.5f);
    } else if (&recognizer == rotate_.get()) {
        angleBase_ = floatForRole(Role::Angle, 0);
    }
}

void FIGestureOverlayView::gestureChanged(ui::GestureRecognizer& recognizer, const base::Rect& display) {
    if (&recognizer == pan_.get()) {
        const base::Point t = pan_->translationInView(this);
        const base::Point position = overlayrules::positionRule(t, locationBase_, display);
        writeRole(Role::Position, ParameterValue::vector({position.x, position.y}));
    } else if (&recognizer == pan3_.get()) {
        const base::Point t = pan3_->translationInView(this);
        writeRole(Role::Feathering, ParameterValue(base::Value(
                                        overlayrules::featheringRule(featheringBase_, t.y, display.size.height))));
    } else if (&recognizer == pinch_.get()) {
        const bool twoTouches = pinch_->numberOfTouches() == 2;
        if (pinchRule() == PinchRule::OneSize) {
            // When one finger lifts, the size keeps its last value if the overlay insists on two
            // touches.
            if (pinchNeedsTwoTouches() && !twoTouches) return;
            writeRole(Role::Size, ParameterValue(base::Value(overlayrules::oneSizeRule(sizeBase_, pinch_->scale()))));
        } else {
            // Both touch locations are read below, so a second touch has to exist.
            if (!twoTouches) return;
            // The angle is read afresh on each change, since a rotation running alongside the
            // pinch may have just written a new one.
            const double angle = floatForRole(Role::Angle, 0);
            const auto axes = overlayrules::twoHalfAxesRule(pinch_->locationOfTouch(0, this),
                                                            pinch_->locationOfTouch(1, this), angle,
                                                            pinch_->scale(), radiusBase_);
            writeRole(Role::SizeX, ParameterValue(base::Value(axes.x)));
            writeRole(Role::SizeY, ParameterValue(base::Value(axes.y)));
        }
    } else if (&recognizer == rotate_.get()) {
        // The rotation is added through the rule to the angle from the start, and `storedAngle`
        // then converts the result to the form that is written.
        const double angle = storedAngle(overlayrules::angleRule(angleBase_, rotate_->rotation()));
        writeRole(Role::Angle, ParameterValue(base::Value(angle)));
    }
}

// True only between the rotation's beginning and its end, and only while both fingers are still
// down.
bool FIGestureOverlayView::rotationInProgressWithTwoTouches() const {
    return rotate_ && active_.count(rotate_.get()) && rotate_->numberOfTouches() == 2;
}

void FIGestureOverlayView::draw(ui::GraphicsContext& context, const base::Rect& /*rect*/) {
    const base::Rect display = displayRect();
    if (!overlayrules::isUsableDisplayRect(display)) return;
    strokeOverlayGuide(context, guidePath(display, overlayrules::guideUnit(display)));
}

// The 3-wide black stroke under the 2-wide white one leaves half a unit of dark edge on each side.
// The path is taken by value, so the caller's line width is untouched.
void strokeOverlayGuide(ui::GraphicsContext& context, ui::BezierPath path) {
    path.lineWidth = 3;
    context.setStrokeColor(ui::Color::black());
    context.strokePath(path);
    path.lineWidth = 2;
    context.setStrokeColor(ui::Color::white());
    context.strokePath(path);
}

ui::BezierPath overlayEllipse(double rx, double ry) {
    // The radii are raised to the drawing minimum so that a tiny or zero size still leaves a
    // visible ellipse. This affects the drawing only, not the parameter.
    rx = std::max(rx, overlayrules::kMinimumDrawnRadius);
    ry = std::max(ry, overlayrules::kMinimumDrawnRadius);
    return ui::BezierPath::ovalInRect({-rx, -ry, 2 * rx, 2 * ry});
}

base::AffineTransform overlayPlacement(base::Point centre, double angle) {
    // Rotation comes first, about the origin where `overlayEllipse` is centred; translating first
    // would swing the shape around the view's corner. With centre (100, 50) and a quarter turn,
    // the point (10, 0) goes to (0, 10) and then to (100, 60).
    return base::AffineTransform::rotation(angle).concatenating(base::AffineTransform::translation(centre.x, centre.y));
}
