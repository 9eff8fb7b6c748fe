/*
 * Draws the camera overlays by stroking one stored bezier path per view. Subclasses build a path
 * for their size and hand it, with a colour and shadow, to the base setters, which request a
 * redraw; the base draw then strokes it. The level nests its pitch view inside its roll view and
 * afterwards moves both by transforms, without rebuilding paths. The stabilization overlay
 * rebuilds its path whenever its motion level changes.
 */
#include "camera/ui/ZOVCapturePreviewLayer.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

ZOVCapturePreviewLayer::ZOVCapturePreviewLayer(const base::Rect& frame) : ui::View(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
}

void ZOVCapturePreviewLayer::setPath(ui::BezierPath path) {
    path_ = std::move(path);
    setNeedsDisplay();
}

void ZOVCapturePreviewLayer::setStrokeColor(const ui::Color& color) {
    // The level sets its colours on each gravity reading, so an unchanged colour must not cost a
    // redraw.
    if (color == strokeColor_) return;
    strokeColor_ = color;
    setNeedsDisplay();
}

void ZOVCapturePreviewLayer::setShadow(double radius, double opacity) {
    shadowRadius_ = radius;
    shadowOpacity_ = opacity;
    setNeedsDisplay();
}

void ZOVCapturePreviewLayer::draw(ui::GraphicsContext& context, const base::Rect&) {
    if (path_.isEmpty()) return;
    // The saved state keeps the shadow and stroke colour from leaking into later drawing in the
    // same context.
    context.saveGState();
    if (shadowOpacity_ > 0)
        context.setShadow({0, 0}, shadowRadius_, ui::Color::black().withAlpha(shadowOpacity_));
    context.setStrokeColor(strokeColor_);
    context.strokePath(path_);
    context.restoreGState();
}

ZOVCaptureGridLayer::ZOVCaptureGridLayer(const base::Rect& frame) : ZOVCapturePreviewLayer(frame) {
    const double w = frame.width(), h = frame.height();
    ui::BezierPath path;
    path.lineWidth = 1;
    // Coordinates are the view's own, so only the frame's size counts: 300 x 600 gives horizontals
    // at y 200 and 400 and verticals at x 100 and 200.
    for (double third : {1.0 / 3, 2.0 / 3}) {
        path.moveTo({0, h * third});
        path.lineTo({w, h * third});
        path.moveTo({w * third, 0});
        path.lineTo({w * third, h});
    }
    setStrokeColor(ui::Color::white());
    setShadow(1, 1.0);
    setPath(std::move(path));
    layer().setShouldRasterize(true);
    // Without the screen's scale the cached bitmap would be made at one pixel per point and look
    // blurred on dense screens.
    layer().setRasterizationScale(ui::Screen::main().nativeScale());
}

ZOVCaptureLevelIndicator::ZOVCaptureLevelIndicator(const base::Rect& frame) : ZOVCapturePreviewLayer(frame) {
    rollLayer_ = std::make_shared<ZOVCapturePreviewLayer>(base::Rect());
    pitchLayer_ = std::make_shared<ZOVCapturePreviewLayer>(base::Rect());
    addSubview(rollLayer_);
    // As a child of the roll view, the pitch mark turns with the horizon and needs only its own
    // shift and scale.
    rollLayer_->addSubview(pitchLayer_);
    drawWithFrame(frame);
}

void ZOVCaptureLevelIndicator::drawWithFrame(const base::Rect& frame) {
    const double w = frame.width(), h = frame.height();
    const double e = ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Pad ? 90 : 0;
    ui::BezierPath marks;
    marks.lineWidth = 1;
    marks.moveTo({e, h / 2});
    marks.lineTo({e + kMarkLength, h / 2});
    marks.moveTo({w - kMarkLength - e, h / 2});
    marks.lineTo({w - e, h / 2});
    setStrokeColor(ui::Color::white());
    setShadow(1, 0.5);
    setPath(std::move(marks));

    // The horizon's square fills the gap between the two marks. With e = 0, a width of 375 gives
    // 375 - 100 = 275, so the horizon runs from x 50 to 325 and meets both marks when level.
    // Frames too narrow for the marks give 0, not a negative size.
    const double s = std::max(w - 2 * kMarkLength - 2 * e, 0.0);
    // An earlier gravity reading may have left a rotation here; it is cleared first so that the
    // new frame is set on an unturned view.
    rollLayer_->setTransform(base::AffineTransform::identity());
    rollLayer_->setFrame(base::Rect(e + kMarkLength, (h - s) / 2, s, s));
    ui::BezierPath horizon;
    horizon.lineWidth = 3;
    horizon.lineCap = ui::LineCap::Round;
    horizon.moveTo({0, s / 2});
    horizon.lineTo({s / 2 - kRingRadius, s / 2});
    horizon.append(ui::BezierPath::ovalInRect(
        base::Rect(s / 2 - kRingRadius, s / 2 - kRingRadius, 2 * kRingRadius, 2 * kRingRadius)));
    horizon.moveTo({s / 2 + kRingRadius, s / 2});
    horizon.lineTo({s, s / 2});
    rollLayer_->setStrokeColor(ui::Color::white());
    rollLayer_->setPath(std::move(horizon));

    pitchLayer_->setTransform(base::AffineTransform::identity());
    pitchLayer_->setFrame(rollLayer_->bounds());
    ui::BezierPath pitch;
    pitch.lineWidth = 2;
    pitch.lineCap = ui::LineCap::Round;
    pitch.moveTo({s / 2 - kRingRadius, s / 2});
    pitch.lineTo({s / 2 + kRingRadius, s / 2});
    pitchLayer_->setStrokeColor(ui::Color::white());
    pitchLayer_->setPath(std::move(pitch));
}

void ZOVCaptureLevelIndicator::setDeviceGravity(const sensors::Acceleration& gravity, int deviceOrientation) {
    const bool phone = ui::Screen::main().idiom() != ui::UserInterfaceIdiom::Pad;
    const ZOVCaptureLevelPose pose =
        ZOVCaptureDeviceMotion::levelPoseForGravity(gravity, deviceOrientation, phone);
    if (phone) setTransform(base::AffineTransform::rotation(pose.indicatorTurn));
    const ui::Color rollColor = pose.rollLevel ? ui::Color::green() : ui::Color::white();
    rollLayer_->setTransform(pose.rollLevel ? base::AffineTransform::identity()
                                            : base::AffineTransform::rotation(-double(pose.roll)));
    if (pose.pitchLevel) {
        pitchLayer_->setStrokeColor(ui::Color::green());
        pitchLayer_->setTransform(base::AffineTransform::identity());
    } else {
        pitchLayer_->setStrokeColor(ui::Color::white());
        // Scales x and shifts y only: with a scale of 0.5 and an offset of 12, the 40-point mark
        // becomes 20 wide and sits 12 lower in the roll view's turned coordinates.
        pitchLayer_->setTransform(base::AffineTransform{pose.pitchScale, 0, 0, 1, 0, pose.pitchOffset});
    }
    // The reference marks share the horizon's colour, while the pitch mark turns green on its own
    // test.
    rollLayer_->setStrokeColor(rollColor);
    setStrokeColor(rollColor);
}

ZOVCaptureStabilizationLayer::ZOVCaptureStabilizationLayer(const base::Rect& frame)
    : ZOVCapturePreviewLayer(frame) {
    setShadow(1, 0.5);
    draw();
}

ui::Color ZOVCaptureStabilizationLayer::colorForMotionLevel(unsigned level) {
    static const std::array<ui::Color, 5> colors = {ui::Color::clear(), ui::Color::lightGray(),
                                                    ui::Color::yellow(), ui::Color::orange(),
                                                    ui::Color::red()};
    // Levels above 4 are clamped to the last entry, red, so the index stays inside the table.
    return colors[std::min<unsigned>(level, 4)];
}

void ZOVCaptureStabilizationLayer::setDeviceMotionLevel(double amount) {
    const unsigned level = ZOVCaptureDeviceMotion::motionLevelForAmount(amount);
    if (level == motionLevel_) return;
    motionLevel_ = level;
    draw();
}

// Builds the path only; the stroking is still done by the base class's draw with a context. Level
// 0 leaves the path empty, so nothing is stroked.
void ZOVCaptureStabilizationLayer::draw() {
    const base::Point c = bounds().center();
    ui::BezierPath path;
    path.lineWidth = 3;
    path.lineCap = ui::LineCap::Round;
    for (unsigned i = 0; i < motionLevel_; ++i) {
        // Radii grow outwards by 20: level 3 draws pairs at 50, 70 and 90.
        const double r = 50 + 20 * double(i);
        // Moving to the arc's first point starts a new subpath, so no line joins it to the
        // previous arc.
        path.moveTo({c.x + r * std::cos(M_PI / 8), c.y - r * std::sin(M_PI / 8)});
        path.addArc(c, r, -M_PI / 8, M_PI / 8, true);
        path.moveTo({c.x - r * std::cos(M_PI / 8), c.y + r * std::sin(M_PI / 8)});
        path.addArc(c, r, 7 * M_PI / 8, 9 * M_PI / 8, true);
    }
    setStrokeColor(colorForMotionLevel(motionLevel_));
    setPath(std::move(path));
}
