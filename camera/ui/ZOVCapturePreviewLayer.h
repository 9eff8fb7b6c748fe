// The drawn overlays over the camera preview: the base shape overlay (ZOVCapturePreviewLayer, a path
// stroked with an optional soft shadow), the rule-of-thirds grid, the level with its roll and pitch
// marks, and the stabilization indicator whose brackets grow with the device's motion. None of them
// takes touches. The grid and the level are drawn for the frame they were made with; their owner
// makes new ones when the preview changes size.
#pragma once

#include <array>
#include <memory>

#include "camera/core/ZOVCaptureDeviceMotion.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

class ZOVCapturePreviewLayer : public ui::View {
public:
    explicit ZOVCapturePreviewLayer(const base::Rect& frame);

    const ui::BezierPath& path() const { return path_; }
    void setPath(ui::BezierPath path);
    const ui::Color& strokeColor() const { return strokeColor_; }
    void setStrokeColor(const ui::Color& color);
    // A black shadow of this radius and opacity under the stroke (opacity 0: none).
    void setShadow(double radius, double opacity);

    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

private:
    ui::BezierPath path_;
    ui::Color strokeColor_ = ui::Color::white();
    double shadowRadius_ = 0, shadowOpacity_ = 0;
};

// Lines at the thirds of the frame it was made with, white with a black shadow, rasterised once.
class ZOVCaptureGridLayer : public ZOVCapturePreviewLayer {
public:
    explicit ZOVCaptureGridLayer(const base::Rect& frame);
};

// Two reference marks at mid-height, a horizon with a ring that turns with the roll, and a pitch mark on
// the ring that moves and shortens with the tilt. Everything turns green when level.
class ZOVCaptureLevelIndicator : public ZOVCapturePreviewLayer {
public:
    static constexpr double kMarkLength = 50;
    static constexpr double kRingRadius = 20;

    explicit ZOVCaptureLevelIndicator(const base::Rect& frame);

    const std::shared_ptr<ZOVCapturePreviewLayer>& rollLayer() const { return rollLayer_; }
    const std::shared_ptr<ZOVCapturePreviewLayer>& pitchLayer() const { return pitchLayer_; }
    // Builds the paths for a rectangle's width and height.
    void drawWithFrame(const base::Rect& frame);
    // Gravity in g and the capture manager's device orientation.
    void setDeviceGravity(const sensors::Acceleration& gravity, int deviceOrientation);

private:
    std::shared_ptr<ZOVCapturePreviewLayer> rollLayer_, pitchLayer_;
};

// Pairs of arcs left and right of the centre, one pair per motion level (0..4), coloured by level.
class ZOVCaptureStabilizationLayer : public ZOVCapturePreviewLayer {
public:
    explicit ZOVCaptureStabilizationLayer(const base::Rect& frame);

    unsigned motionLevel() const { return motionLevel_; }
    // 0..1 motion; redraws only when the level changes.
    void setDeviceMotionLevel(double amount);
    void draw();
    static ui::Color colorForMotionLevel(unsigned level);

private:
    unsigned motionLevel_ = 0;
};
