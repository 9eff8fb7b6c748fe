// Animation options and the animator that runs view property animations and transitions on
// base::Clock: model values change at once, presentation values are interpolated while drawing,
// and each animation block's completion runs exactly once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace ui {

class View;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
enum class AnimationTransition {
    None,
    FlipFromLeft,
    FlipFromRight,
    CurlUp,
    CurlDown,
    CrossDissolve,
    FlipFromTop,
    FlipFromBottom
};

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool allowUserInteraction = false;
    bool beginFromCurrentState = false;
    bool repeat = false;
    bool autoreverse = false;
    bool allowAnimatedContent = false;
    bool showHideTransitionViews = false;
    AnimationTransition transition = AnimationTransition::None;

    static AnimationOptions withCurve(AnimationCurve curve) {
        AnimationOptions options;
        options.curve = curve;
        return options;
    }
    static AnimationOptions withTransition(AnimationTransition transition) {
        AnimationOptions options;
        options.transition = transition;
        return options;
    }
};

enum class AnimatableProperty { Center, Bounds, Transform, Alpha, BackgroundColor };

using AnimatableValue = std::variant<double, base::Point, base::Rect, base::AffineTransform, Color>;

// Timing of one animation: a curve or a damped spring.
struct AnimationTiming {
    double begin = 0;     // Clock time the interpolation starts (after the delay)
    double duration = 0;  // one pass
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool spring = false;
    double dampingRatio = 1;
    double initialVelocity = 0;
    bool repeat = false;
    bool autoreverse = false;

    // Progress 0...1 (springs may overshoot) at `time`; 1 once finished.
    double progress(double time) const;
    // Clock time at which it ends; infinity when repeating.
    double end() const;
};

// Evaluates a cubic timing curve (0,0) (x1,y1) (x2,y2) (1,1) at x.
double cubicBezierTiming(double x1, double y1, double x2, double y2, double x);
double curveValue(AnimationCurve curve, double t);
double springValue(double dampingRatio, double initialVelocity, double t);

AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double t);

// Shared by the animations of one animation block.
struct AnimationGroup {
    std::function<void(bool)> completion;
    int pending = 0;
    bool finished = true;
    bool completed = false;
    void animationEnded(bool finished);  // runs the completion when the last one ends
};

struct PropertyAnimation {
    AnimatableProperty property;
    AnimatableValue from, to;
    AnimationTiming timing;
    std::shared_ptr<AnimationGroup> group;
};

struct TransitionAnimation {
    AnimationTransition kind = AnimationTransition::CrossDissolve;
    Image before;  // how the view looked when the transition began
    AnimationTiming timing;
    std::shared_ptr<AnimationGroup> group;
};

// Runs the animations of all views (main thread). Views register while they animate.
class Animator {
public:
    static Animator& shared();

    // Parameters of the animation block being run (property changes are captured while one is
    // open); none outside animation blocks or inside performWithoutAnimation.
    struct BlockParameters {
        AnimationTiming timing;
        std::shared_ptr<AnimationGroup> group;
        bool beginFromCurrentState = false;
        bool disabled = false;
        std::vector<std::pair<std::weak_ptr<View>, AnimatableProperty>> captured;
        std::vector<AnimatableValue> capturedFrom;
    };
    BlockParameters* currentBlock();
    void pushBlock(BlockParameters parameters);
    BlockParameters popBlock();

    void registerView(const std::shared_ptr<View>& view);
    // Ends what is due (runs completions) and schedules the next check. Returns true while
    // animations remain.
    bool tick();
    bool hasRunningAnimations() const;
    // Called when animations change, so the window can redraw (set by the window).
    void scheduleTickAt(double clockTime);

    // The instant presentation values (animated frames, alphas, transitions, image sequences) are
    // taken at: the clock's now, except while a frame is drawn, when every view is taken at the one
    // instant the frame began (`FrameInstant`). A frame drawn in part keeps the rest of the last one
    // by where each view was drawn: where it records them must be where it drew them, however long
    // the drawing takes on a busy machine.
    double presentationTime() const;
    class FrameInstant {
    public:
        FrameInstant();
        ~FrameInstant();
        FrameInstant(const FrameInstant&) = delete;
        FrameInstant& operator=(const FrameInstant&) = delete;

    private:
        bool outermost_;
    };

private:
    std::vector<BlockParameters> blocks_;
    std::vector<std::weak_ptr<View>> views_;
    std::optional<double> frameInstant_;
};

}  // namespace ui
