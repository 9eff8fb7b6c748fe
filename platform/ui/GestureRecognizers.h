// The concrete gesture recognisers: tap, long press, pan, pinch and rotation.
#pragma once

#include <limits>
#include <map>

#include "platform/base/Queue.h"
#include "platform/ui/GestureRecognizer.h"

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = std::max(1, taps); }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = std::max(1, touches); }
    // Longest pause between taps of a multi-tap, and how far a finger may move, in seconds and points.
    static constexpr double kMaximumTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;
    bool isWaitingForMoreTouches() const override { return tapsSoFar_ > 0; }

private:
    // The pause after a tap ran out (`due` on the clock): the gesture fails, unless the main thread was
    // held past it (`mayWait`), when input the user made meanwhile is handled first.
    void pauseRanOut(double due, bool mayWait);
    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int tapsSoFar_ = 0;
    int touchesThisTap_ = 0;
    int touchesDown_ = 0;
    double lastTapEnded_ = 0;  // when the user ended the last tap (the touches' times)
    std::map<int, base::Point> starts_;
    base::AfterHandle timeout_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = std::max(0.0, seconds); }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = std::max(1, touches); }
    bool isContinuous() const override { return true; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    int touchesRequired_ = 1;
    std::map<int, base::Point> starts_;
    base::AfterHandle timer_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(int touches) { minimumTouches_ = std::max(1, touches); }
    int maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(int touches) { maximumTouches_ = std::max(1, touches); }
    // Movement in points before a pan begins.
    static constexpr double kHysteresis = 10;

    // Translation of the touches' centroid since the pan began, in the coordinates of `view`
    // (the recogniser's view for nullptr).
    base::Point translationInView(const View* view) const;
    void setTranslation(base::Point translation, const View* view);
    // Points per second in the coordinates of `view`.
    base::Point velocityInView(const View* view) const;
    bool isContinuous() const override { return true; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    void rebase();
    base::Point centroid() const;  // window coordinates
    int minimumTouches_ = 1;
    int maximumTouches_ = std::numeric_limits<int>::max();
    base::Point start_;   // window coordinates of the centroid at the start
    base::Point offset_;  // accumulated translation from before a rebase or setTranslation
    base::Point lastCentroid_;
    double lastTime_ = 0;
    base::Point velocity_;  // window points per second
    bool started_ = false;
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale() const { return scale_; }
    void setScale(double scale);
    double velocity() const { return velocity_; }  // scale per second
    bool isContinuous() const override { return true; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double distance() const;
    double initialDistance_ = 0;
    double baseScale_ = 1;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

class RotationGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double rotation() const { return rotation_; }  // radians, clockwise on screen
    void setRotation(double rotation);
    double velocity() const { return velocity_; }  // radians per second
    bool isContinuous() const override { return true; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double angle() const;
    double initialAngle_ = 0;
    double baseRotation_ = 0;
    double rotation_ = 0;
    double velocity_ = 0;
    double lastTime_ = 0;
};

}  // namespace ui
