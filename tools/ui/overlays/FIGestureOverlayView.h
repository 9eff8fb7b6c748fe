// FIGestureOverlayView: the gesture scheme the on-image overlays share: pan (one or two fingers) for the
// position, three-finger pan for the feathering, pinch for the size, rotation for the angle and a tap that
// shows or hides the overlay; the set of active gestures with the provider's modal change around them; the
// alpha levels; and the two-stroke guide drawing. A subclass names its parameters and draws its guide.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/GestureRecognizers.h"
#include "tools/core/overlays/OverlayValueRules.h"
#include "tools/ui/overlays/FIOverlayView.h"

class FIGestureOverlayView : public FIOverlayView, public ui::GestureRecognizerDelegate {
public:
    // What each gesture edits.
    enum class Role { Position, Size, SizeX, SizeY, Feathering, Angle };

    explicit FIGestureOverlayView(const base::Rect& frame);
    ~FIGestureOverlayView() override;

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void gestureAction(ui::GestureRecognizer& recognizer);

    // ui::GestureRecognizerDelegate (the view's own should-begin question has the same answer).
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;

    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

    // The recognisers (none for those the overlay lacks) and the gestures in progress.
    const std::shared_ptr<ui::PanGestureRecognizer>& panRecognizer() const { return pan_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& pan3Recognizer() const { return pan3_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchRecognizer() const { return pinch_; }
    const std::shared_ptr<ui::RotationGestureRecognizer>& rotateRecognizer() const { return rotate_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }
    std::size_t activeGestureCount() const { return active_.size(); }
    // The alpha animations' duration D.
    double animationDuration() const { return animationDuration_; }

protected:
    enum class PinchRule { OneSize, TwoHalfAxes };
    struct Scheme {
        bool pan = true, pan3 = false, pinch = true, rotation = false;
        // Simultaneous recognition with every other recogniser, or with all but the three-finger pan.
        bool simultaneousWithPan3 = true;
        double duration = 0.5;
    };
    void setScheme(const Scheme& scheme) { scheme_ = scheme; }
    const Scheme& scheme() const { return scheme_; }

    void didInitialize() override;
    double shownAlpha() const override { return overlayrules::kRestingAlpha; }

    // Parameters. A subclass names the filter and each role's parameter (none: not edited); read and write
    // go through the provider.
    virtual std::string filterName() const = 0;
    virtual std::optional<std::string> parameterForRole(Role role) const = 0;
    virtual ParameterValue readRole(Role role) const;
    virtual void writeRole(Role role, const ParameterValue& value);
    bool hasRole(Role role) const { return parameterForRole(role).has_value(); }
    float floatForRole(Role role, float fallback) const;
    base::Point pointForRole(Role role, base::Point fallback) const;

    // The pinch: which rule, and whether it applies only while exactly two fingers are down.
    virtual PinchRule pinchRule() const { return PinchRule::OneSize; }
    virtual bool pinchNeedsTwoTouches() const { return false; }
    // The angle a rotation writes (focus areas keep theirs within the document's range).
    virtual double storedAngle(double angle) const { return angle; }

    // The guide around the origin-free overlay coordinates; stroked black 3 pt, then white 2 pt.
    virtual ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const = 0;
    // True while two fingers turn the overlay (the linear overlays mark their centre then).
    bool rotationInProgressWithTwoTouches() const;

private:
    void gestureBegan(ui::GestureRecognizer& recognizer, const base::Rect& displayRect);
    void gestureChanged(ui::GestureRecognizer& recognizer, const base::Rect& displayRect);
    void gestureFinished(ui::GestureRecognizer& recognizer);
    void toggleHidden();
    std::shared_ptr<ui::GestureRecognizerDelegate> selfAsDelegate();

    Scheme scheme_;
    double animationDuration_ = 0.5;
    std::shared_ptr<ui::PanGestureRecognizer> pan_, pan3_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<ui::RotationGestureRecognizer> rotate_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::set<const ui::GestureRecognizer*> active_;
    // Gesture bases, in double precision.
    base::Point locationBase_;
    overlayrules::HalfAxes radiusBase_;
    double sizeBase_ = 0;
    double featheringBase_ = 0;
    double angleBase_ = 0;
};

// Strokes a guide the overlays' way: black 3 points wide, then white 2 points wide.
void strokeOverlayGuide(ui::GraphicsContext& context, ui::BezierPath path);
// The guide's own frame turned by `angle` (clockwise on screen) and moved to `centre`.
base::AffineTransform overlayPlacement(base::Point centre, double angle);
// An ellipse (or circle) of half-axes (rx, ry) around the origin, each with the 0.1-point floor, starting
// from its rightmost point.
ui::BezierPath overlayEllipse(double rx, double ry);
