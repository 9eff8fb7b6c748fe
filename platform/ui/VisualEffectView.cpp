/*
 * Turns a blur style into concrete look values and paints them. A view with a blur effect works in
 * draw: it copies the already painted pixels out of the target image, blurs and saturates the
 * copy, puts it back and fills the tint on top. A view with a vibrancy effect draws nothing there
 * and instead takes over renderSubviews, rendering its subviews into a separate image that is
 * blended onto the canvas. Both depend on paint order, since whatever lies beneath must already be
 * in the target. Without an effect the view is a plain container.
 */
#include "platform/ui/VisualEffectView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/ui/ImageRenderer.h"

namespace ui {

namespace {

struct StyleLook {
    double radius;
    Color tint;
    double saturation;
};

StyleLook lookFor(BlurEffectStyle style) {
    switch (style) {
        case BlurEffectStyle::ExtraLight:
            return {20, Color::white(0.97, 0.82), 1.8};
        case BlurEffectStyle::Light:
            return {20, Color::white(0.97, 0.6), 1.8};
        case BlurEffectStyle::Prominent:
            return {20, Color::white(0.2, 0.8), 1.8};
        case BlurEffectStyle::SystemUltraThinMaterialDark:
            return {15, Color::white(0.16, 0.45), 1.8};
        case BlurEffectStyle::SystemThinMaterialDark:
            return {18, Color::white(0.15, 0.6), 1.8};
        case BlurEffectStyle::SystemThickMaterialDark:
            return {25, Color::white(0.1, 0.85), 1.8};
        case BlurEffectStyle::SystemChromeMaterialDark:
            return {25, Color::white(0.12, 0.82), 1.8};
        case BlurEffectStyle::SystemMaterialDark:
        case BlurEffectStyle::Regular:
            return {20, Color::white(0.12, 0.72), 1.8};
        case BlurEffectStyle::Dark:
            break;
    }
    // Dark breaks out of the switch to here, as does a value outside the enumerators, so the
    // function returns a look on every path.
    return {20, Color::white(0.11, 0.73), 1.8};
}

}  // namespace

double VisualEffect::blurRadius() const {
    return lookFor(style).radius;
}
Color VisualEffect::tintColor() const {
    return lookFor(style).tint;
}
double VisualEffect::saturation() const {
    return lookFor(style).saturation;
}
// Regular and Prominent count as dark too; renderSubviews picks its blend mode by this.
bool VisualEffect::isDark() const {
    return style != BlurEffectStyle::ExtraLight && style != BlurEffectStyle::Light;
}

void saturateImage(QImage& image, double factor) {
    if (factor == 1 || image.isNull()) return;
    // The loop reads scan lines as 32-bit QRgb, so other formats are converted first and the
    // caller's image changes format.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb pixel = line[x];
            int alpha = qAlpha(pixel);
            double r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
            double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            auto adjust = [&](double channel) {
                // The upper bound is alpha, not 255: a premultiplied channel may not exceed its
                // alpha.
                return static_cast<int>(
                    std::clamp(luminance + (channel - luminance) * factor, 0.0, static_cast<double>(alpha)));
            };
            line[x] = qRgba(adjust(r), adjust(g), adjust(b), alpha);
        }
    }
}

VisualEffectView::VisualEffectView(std::optional<VisualEffect> effect)
    : VisualEffectView(effect, base::Rect(0, 0, 100, 100)) {}

VisualEffectView::VisualEffectView(std::optional<VisualEffect> effect, const base::Rect& frame)
    : View(frame),
      effect_(effect),
      contentView_(std::make_shared<View>(base::Rect(0, 0, frame.width(), frame.height()))) {
    setOpaque(false);
    contentView_->setAutoresizingMask(Autoresizing::FlexibleSize);
}

const std::shared_ptr<View>& VisualEffectView::contentView() {
    // Added once this view is owned (a constructor cannot hand out the back link).
    if (!contentView_->superview() && !weak_from_this().expired()) insertSubview(contentView_, 0);
    return contentView_;
}

// A tint override outlives a change of effect; with nullopt, draw paints nothing and subviews
// render normally.
void VisualEffectView::setEffect(std::optional<VisualEffect> effect) {
    effect_ = effect;
    setNeedsDisplay();
}

void VisualEffectView::setTintColorOverride(std::optional<Color> color) {
    tintOverride_ = color;
    setNeedsDisplay();
}

void VisualEffectView::layoutSubviews() {
    base::Rect b = bounds();
    // Goes through contentView() rather than the field, so that layout also inserts the content
    // view if it has no superview yet.
    contentView()->setFrame(base::Rect(0, 0, b.width(), b.height()));
}

void VisualEffectView::draw(GraphicsContext& context, const base::Rect& rect) {
    if (!effect_ || effect_->kind != VisualEffect::Kind::Blur) return;
    QPainter& painter = context.painter();
    QPaintDevice* device = painter.device();
    // On other paint devices there are no pixels to read back, so the tint alone is drawn.
    if (device && device->devType() == QInternal::Image) {
        // What lies behind is what has been drawn so far into the target image.
        auto* target = static_cast<QImage*>(device);
        QRectF area =
            painter.deviceTransform().mapRect(QRectF(rect.minX(), rect.minY(), rect.width(), rect.height()));
        const double radius = effect_->blurRadius() * context.scale();
        // The copy reaches beyond the view so that the blur at its edges mixes in neighbouring
        // pixels: radius 20 at scale 2 gives 40 pixels and a margin of 80.
        const int margin = static_cast<int>(std::ceil(radius * 2));
        QRect grab =
            area.toAlignedRect().adjusted(-margin, -margin, margin, margin).intersected(target->rect());
        if (!grab.isEmpty()) {
            QImage behind = target->copy(grab).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            blurImage(behind, radius);
            saturateImage(behind, effect_->saturation());
            painter.save();
            // Both area and grab are in device pixels, so the transform is reset before the clip
            // is set; the clip then cuts off the margin, and intersecting keeps any clip already
            // in force.
            painter.setTransform(QTransform());
            painter.setClipRect(area, Qt::IntersectClip);
            painter.drawImage(grab.topLeft(), behind);
            painter.restore();
        }
    }
    context.setFillColor(tintOverride_.value_or(effect_->tintColor()));
    context.fillRect(rect);
}

// Must agree with the test in renderSubviews: false exactly when the subviews are blended in
// there.
bool VisualEffectView::paintsSubviewsOver() const {
    return !effect_ || effect_->kind != VisualEffect::Kind::Vibrancy;
}

void VisualEffectView::renderSubviews(GraphicsContext& context) {
    if (!effect_ || effect_->kind != VisualEffect::Kind::Vibrancy) {
        View::renderSubviews(context);
        return;
    }
    // The content is drawn apart and blended in, so that it takes on the blur under it.
    base::Rect b = presentationBounds();
    // The square root of the determinant gives the scale even under rotation: a plain doubling has
    // determinant 4 and gives 2. The floor keeps a collapsed transform from asking for a zero
    // scale.
    double scale =
        std::max(1e-3, std::sqrt(std::fabs(context.currentTransform().a * context.currentTransform().d -
                                           context.currentTransform().b * context.currentTransform().c)));
    Image content = ImageRenderer(b.size, {scale, false, false}).image([&](GraphicsContext& inner) {
        // Brings the bounds' origin to the image's corner, so shifted bounds still land inside it.
        inner.translate(-b.origin.x, -b.origin.y);
        View::renderSubviews(inner);
    });
    context.drawImage(content, b, effect_->isDark() ? BlendMode::PlusLighter : BlendMode::ColorBurn, 1);
}

}  // namespace ui
