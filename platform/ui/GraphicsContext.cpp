/*
 * Draws 2D shapes, images, text and gradients through a QPainter. Colours, line style and shadow
 * live in state_, while transform, clip, opacity and blend mode live in the painter, so saveGState
 * and restoreGState move both together. Where a shape, path stroke or image casts a shadow, it is
 * painted first so that it lies beneath. Filled shapes take their shadow from the ShadowMask
 * helpers; strokes and images are rendered into a mask here, tinted and blurred. Live contexts
 * form a chain per thread through previous_, so they must be destroyed in the reverse order of
 * their creation.
 */
#include "platform/ui/GraphicsContext.h"

#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ShadowMask.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace ui {

// Copy maps to Source, which replaces the destination, alpha included, where Normal blends over
// it. The return after the switch covers a value that matches no enumerator.
QPainter::CompositionMode compositionMode(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal:
            return QPainter::CompositionMode_SourceOver;
        case BlendMode::Multiply:
            return QPainter::CompositionMode_Multiply;
        case BlendMode::Screen:
            return QPainter::CompositionMode_Screen;
        case BlendMode::Overlay:
            return QPainter::CompositionMode_Overlay;
        case BlendMode::Darken:
            return QPainter::CompositionMode_Darken;
        case BlendMode::Lighten:
            return QPainter::CompositionMode_Lighten;
        case BlendMode::ColorDodge:
            return QPainter::CompositionMode_ColorDodge;
        case BlendMode::ColorBurn:
            return QPainter::CompositionMode_ColorBurn;
        case BlendMode::SoftLight:
            return QPainter::CompositionMode_SoftLight;
        case BlendMode::HardLight:
            return QPainter::CompositionMode_HardLight;
        case BlendMode::Difference:
            return QPainter::CompositionMode_Difference;
        case BlendMode::Exclusion:
            return QPainter::CompositionMode_Exclusion;
        case BlendMode::Clear:
            return QPainter::CompositionMode_Clear;
        case BlendMode::Copy:
            return QPainter::CompositionMode_Source;
        case BlendMode::SourceIn:
            return QPainter::CompositionMode_SourceIn;
        case BlendMode::SourceOut:
            return QPainter::CompositionMode_SourceOut;
        case BlendMode::SourceAtop:
            return QPainter::CompositionMode_SourceAtop;
        case BlendMode::DestinationOver:
            return QPainter::CompositionMode_DestinationOver;
        case BlendMode::DestinationIn:
            return QPainter::CompositionMode_DestinationIn;
        case BlendMode::DestinationOut:
            return QPainter::CompositionMode_DestinationOut;
        case BlendMode::DestinationAtop:
            return QPainter::CompositionMode_DestinationAtop;
        case BlendMode::XOR:
            return QPainter::CompositionMode_Xor;
        case BlendMode::PlusLighter:
            return QPainter::CompositionMode_Plus;
    }
    return QPainter::CompositionMode_SourceOver;
}

namespace {

// Blurs along one axis in place using running sums: sums[(i + 1) * 4 + c] holds the total of
// channel c over pixels 0 to i, so each window costs one subtraction whatever the radius. All sums
// for a line are ready before its first pixel is overwritten. The casts to QRgb need an image with
// 32 bits per pixel.
void boxBlurPass(QImage& image, int radius, bool horizontal) {
    if (radius <= 0) return;
    const int width = image.width(), height = image.height();
    const int outer = horizontal ? height : width, inner = horizontal ? width : height;
    std::vector<int> sums(static_cast<size_t>(inner + 1) * 4);
    std::vector<QRgb> line(static_cast<size_t>(inner));
    for (int o = 0; o < outer; ++o) {
        for (int i = 0; i < inner; ++i)
            line[i] = horizontal ? reinterpret_cast<const QRgb*>(image.constScanLine(o))[i]
                                 : reinterpret_cast<const QRgb*>(image.constScanLine(i))[o];
        for (int c = 0; c < 4; ++c) sums[c] = 0;
        for (int i = 0; i < inner; ++i) {
            QRgb p = line[i];
            int values[4] = {qAlpha(p), qRed(p), qGreen(p), qBlue(p)};
            for (int c = 0; c < 4; ++c) sums[(i + 1) * 4 + c] = sums[i * 4 + c] + values[c];
        }
        const int window = 2 * radius + 1;
        for (int i = 0; i < inner; ++i) {
            int lo = std::max(0, i - radius), hi = std::min(inner, i + radius + 1);
            int v[4];
            // The divisor stays the full window even where lo and hi are clamped, so pixels beyond
            // the edge count as transparent. With radius 2 and a line of 255s, pixel 0 sums three
            // values, 765 / 5 = 153, and the edge fades out.
            for (int c = 0; c < 4; ++c) v[c] = (sums[hi * 4 + c] - sums[lo * 4 + c]) / window;
            QRgb out = qRgba(v[1], v[2], v[3], v[0]);
            if (horizontal)
                reinterpret_cast<QRgb*>(image.scanLine(o))[i] = out;
            else
                reinterpret_cast<QRgb*>(image.scanLine(i))[o] = out;
        }
    }
}

}  // namespace

// Turns a blur radius into the reach of one box pass: 10 gives 5.88, rounded to 6. The minimum of
// 1 means that a tiny positive radius still blurs.
int blurBoxRadius(double radius) {
    return std::max(1, static_cast<int>(std::lround(radius / 1.7)));
}

// Three box passes in each direction come close to a Gaussian blur. The image keeps its size, so
// the caller must leave a transparent border of three box radii: radius 10 gives box 6 and spreads
// colour up to 18 pixels.
void blurImage(QImage& image, double radius) {
    if (radius <= 0 || image.isNull()) return;
    // Averaging needs premultiplied colour; otherwise the colour stored in transparent pixels
    // would bleed into the edges.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int box = blurBoxRadius(radius);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, box, true);
        boxBlurPass(image, box, false);
    }
}

namespace {
// Innermost live context of this thread, null when there is none.
thread_local GraphicsContext* currentContext = nullptr;
}

GraphicsContext* GraphicsContext::current() {
    return currentContext;
}

// Hands the thread back to the enclosing context. Destroying contexts out of order would leave
// currentContext pointing at one that is gone.
GraphicsContext::~GraphicsContext() {
    currentContext = previous_;
}

// previous_ takes the old currentContext in the initialiser list, before the body replaces it. The
// painter is the caller's and must stay alive while the context draws; the render hints set here
// stay on it.
GraphicsContext::GraphicsContext(QPainter& painter, double scale)
    : painter_(painter), scale_(scale), previous_(currentContext) {
    currentContext = this;
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

void GraphicsContext::saveGState() {
    painter_.save();
    stack_.push_back(state_);
}

void GraphicsContext::restoreGState() {
    // An unmatched restore is ignored, so it cannot pop a save that the painter's owner made
    // before this context existed.
    if (stack_.empty()) return;
    painter_.restore();
    state_ = stack_.back();
    stack_.pop_back();
}

void GraphicsContext::translate(double tx, double ty) {
    painter_.translate(tx, ty);
}
void GraphicsContext::scaleBy(double sx, double sy) {
    painter_.scale(sx, sy);
}
void GraphicsContext::rotate(double angle) {
    // QPainter takes degrees, the angle here is in radians: pi / 2 becomes 90.
    painter_.rotate(angle * 180 / M_PI);
}
void GraphicsContext::concat(const base::AffineTransform& transform) {
    // The true argument combines the transform with the current one instead of replacing it.
    painter_.setTransform(toQTransform(transform), true);
}
base::AffineTransform GraphicsContext::currentTransform() const {
    return fromQTransform(painter_.transform());
}

void GraphicsContext::setFillColor(const Color& color) {
    state_.fill = color;
}
void GraphicsContext::setStrokeColor(const Color& color) {
    state_.stroke = color;
}
void GraphicsContext::setLineWidth(double width) {
    state_.lineWidth = width;
}
void GraphicsContext::setLineCap(LineCap cap) {
    state_.cap = cap;
}
void GraphicsContext::setLineJoin(LineJoin join) {
    state_.join = join;
}
// Lengths and phase are kept in the units of the line width; currentPen converts them.
void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    state_.dashPhase = phase;
    state_.dashes = lengths;
}
void GraphicsContext::setAlpha(double alpha) {
    painter_.setOpacity(std::clamp(alpha, 0.0, 1.0));
}
double GraphicsContext::alpha() const {
    return painter_.opacity();
}
void GraphicsContext::setBlendMode(BlendMode mode) {
    painter_.setCompositionMode(compositionMode(mode));
}

// Setting a fully transparent colour is the same as clearing the shadow, and a negative blur
// counts as 0.
void GraphicsContext::setShadow(base::Size offset, double blur, const Color& color) {
    if (color.isClear()) {
        clearShadow();
        return;
    }
    state_.shadowOffset = offset;
    state_.shadowBlur = std::max(0.0, blur);
    state_.shadowColor = color;
}

void GraphicsContext::clearShadow() {
    // The offset doubles as the flag for a shadow being set, so blur and colour can keep their old
    // values.
    state_.shadowOffset.reset();
}

bool GraphicsContext::hasShadow() const {
    return state_.shadowOffset.has_value() && !state_.shadowColor.isClear();
}

QPen GraphicsContext::currentPen() const {
    QPen pen(state_.stroke.qcolor());
    pen.setWidthF(state_.lineWidth);
    pen.setCapStyle(state_.cap == LineCap::Round    ? Qt::RoundCap
                    : state_.cap == LineCap::Square ? Qt::SquareCap
                                                    : Qt::FlatCap);
    pen.setJoinStyle(state_.join == LineJoin::Round   ? Qt::RoundJoin
                     : state_.join == LineJoin::Bevel ? Qt::BevelJoin
                                                      : Qt::MiterJoin);
    // Qt measures dashes in multiples of the pen width, so lengths 6 and 3 with width 2 become 3
    // and 1.5. A zero width would divide by zero, so such a line stays solid.
    if (!state_.dashes.empty() && state_.lineWidth > 0) {
        QList<qreal> pattern;
        for (double length : state_.dashes) pattern.append(length / state_.lineWidth);
        pen.setDashPattern(pattern);
        pen.setDashOffset(state_.dashPhase / state_.lineWidth);
    }
    return pen;
}

// Gives the device pixel box that a shadow mask must cover, before the shadow's offset is added.
// Empty when there is no shadow, or when the box is empty or over 16384 pixels on a side; callers
// then draw the shape without one.
std::optional<QRect> GraphicsContext::shadowPixelBounds(const QRectF& pointBounds) const {
    if (!hasShadow()) return std::nullopt;
    // The shadow is drawn in device space: offset and blur are not affected by the current
    // transform, as shadows behave on screen.
    const double blurPixels = state_.shadowBlur * scale_;
    // Leaves room for the blur to spread. A blur of 10 at scale 2 is 20 pixels, giving a margin of
    // 32, while blurImage gets half of that, 10, and reaches 18.
    const double margin = std::ceil(blurPixels * 1.5) + 2;
    QRectF deviceBounds =
        painter_.transform().mapRect(pointBounds).adjusted(-margin, -margin, margin, margin);
    QRect pixelBounds = deviceBounds.toAlignedRect();
    if (pixelBounds.isEmpty() || pixelBounds.width() > 16384 || pixelBounds.height() > 16384)
        return std::nullopt;
    return pixelBounds;
}

// Calls paint with the identity transform and the mask's top left corner in pixels, offset
// included: a height of 3 at scale 2 moves it down 6. Masks are tinted opaque, so the shadow
// colour's alpha enters here through the opacity: 0.5 with alpha 0.4 gives 0.2. The offset must be
// set, which a result from shadowPixelBounds guarantees.
template <typename Paint>
void GraphicsContext::paintInShadowSpace(const QRect& pixelBounds, Paint paint) {
    painter_.save();
    painter_.setTransform(QTransform());
    painter_.setOpacity(painter_.opacity() * state_.shadowColor.a);
    paint(QPointF(pixelBounds.x() + state_.shadowOffset->width * scale_,
                  pixelBounds.y() + state_.shadowOffset->height * scale_));
    painter_.restore();
}

void GraphicsContext::drawShadowMask(const QRect& pixelBounds, const QImage& mask) {
    paintInShadowSpace(pixelBounds, [&](QPointF at) { painter_.drawImage(at, mask); });
}

// Shadow for whatever paint draws: paint runs here on a mask painter, and the caller then draws
// the same content itself. pointBounds must enclose all that paint draws, or the shadow is cut
// off.
template <typename Paint>
void GraphicsContext::drawShadowFor(const QRectF& pointBounds, Paint paint) {
    const std::optional<QRect> pixelBounds = shadowPixelBounds(pointBounds);
    if (!pixelBounds) return;
    const QTransform transform = painter_.transform();
    QImage mask = clearedPixels(pixelBounds->size(), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return;
    {
        // The inner scope ends this painter before blurImage changes the pixels or replaces the
        // image.
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing, true);
        maskPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Qt applies the left factor first: points go to device pixels, then shift to the mask's
        // origin. Device x 100 with bounds starting at 68 lands on mask x 32.
        maskPainter.setTransform(transform * QTransform::fromTranslate(-pixelBounds->x(), -pixelBounds->y()));
        paint(maskPainter);
        maskPainter.setTransform(QTransform());
        // SourceIn keeps the coverage just drawn and replaces its colour. The transform is reset
        // first so that the rectangle means mask pixels.
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(mask.rect(), state_.shadowColor.withAlpha(1).qcolor());
    }
    blurImage(mask, state_.shadowBlur * scale_ / 2);
    drawShadowMask(*pixelBounds, mask);
}

// Shadow for a filled path, which the ShadowMask helpers can work out from the shape itself. The
// blur is halved just as in drawShadowFor.
void GraphicsContext::drawShadowOf(const ShadowShape& shape) {
    const std::optional<QRect> pixelBounds = shadowPixelBounds(shape.path.boundingRect());
    if (!pixelBounds) return;
    const QTransform toMask =
        painter_.transform() * QTransform::fromTranslate(-pixelBounds->x(), -pixelBounds->y());
    const double blur = state_.shadowBlur * scale_ / 2;
    const QColor color = state_.shadowColor.withAlpha(1).qcolor();
    paintInShadowSpace(*pixelBounds, [&](QPointF at) {
        // An offset of 1.5 gives whole pixels at scale 2 but not at scale 1, where the complete
        // mask is drawn at the fractional position.
        if (at == QPointF(at.toPoint())) {
            // On whole pixels: drawn from the kept tile's parts, never made whole.
            paintShadowMask(painter_, at.toPoint(), shape, toMask, pixelBounds->size(), blur, color);
        } else {
            painter_.drawImage(at, shadowMask(shape, toMask, pixelBounds->size(), blur, color));
        }
    });
}

void GraphicsContext::fillRect(const base::Rect& rect) {
    drawn_ = true;
    QRectF r = toQRect(rect);
    QColor color = state_.fill.qcolor();
    if (hasShadow()) {
        QPainterPath outline;
        outline.addRect(r);
        drawShadowOf({outline, color, true});
    }
    painter_.fillRect(r, color);
}

void GraphicsContext::strokeRect(const base::Rect& rect) {
    drawn_ = true;
    BezierPath path = BezierPath::rect(rect);
    QPen pen = currentPen();
    // Half the line width lies outside the rectangle, and a mitred corner reaches about 0.71 of it
    // along the diagonal, so widening by the full width encloses the stroke.
    drawShadowFor(
        toQRect(rect).adjusted(-state_.lineWidth, -state_.lineWidth, state_.lineWidth, state_.lineWidth),
        [&](QPainter& p) { p.strokePath(path.qpath(), pen); });
    painter_.strokePath(path.qpath(), pen);
}

void GraphicsContext::clearRect(const base::Rect& rect) {
    drawn_ = true;
    // Save and restore keep the Clear mode from leaking into later drawing.
    painter_.save();
    painter_.setCompositionMode(QPainter::CompositionMode_Clear);
    painter_.fillRect(toQRect(rect), Qt::transparent);
    painter_.restore();
}

void GraphicsContext::fillEllipse(const base::Rect& rect) {
    drawn_ = true;
    fillPath(BezierPath::ovalInRect(rect));
}
void GraphicsContext::strokeEllipse(const base::Rect& rect) {
    drawn_ = true;
    BezierPath path = BezierPath::ovalInRect(rect);
    // strokePath takes width, cap and join from the path, not from state_, so they are copied
    // over.
    path.lineWidth = state_.lineWidth;
    path.lineCap = state_.cap;
    path.lineJoin = state_.join;
    strokePath(path);
}

void GraphicsContext::fillPath(const BezierPath& path) {
    drawn_ = true;
    QPainterPath filled = path.filledPath();
    QColor color = state_.fill.qcolor();
    if (hasShadow()) drawShadowOf({filled, color, false});
    painter_.fillPath(filled, color);
}

void GraphicsContext::strokePath(const BezierPath& path) {
    drawn_ = true;
    // currentPen reads state_, so the path's width, cap and join are swapped in just while the pen
    // is built. Colour and dashes still come from the context.
    State saved = state_;
    state_.lineWidth = path.lineWidth;
    state_.cap = path.lineCap;
    state_.join = path.lineJoin;
    QPen pen = currentPen();
    state_ = saved;
    double w = path.lineWidth;
    drawShadowFor(path.qpath().boundingRect().adjusted(-w, -w, w, w),
                  [&](QPainter& p) { p.strokePath(path.qpath(), pen); });
    painter_.strokePath(path.qpath(), pen);
}

void GraphicsContext::drawShadowOnly(const BezierPath& path) {
    drawn_ = true;
    // The shadow takes its colour from state_; black here only describes an opaque shape.
    if (hasShadow()) drawShadowOf({path.filledPath(), Qt::black, false});
}

void GraphicsContext::strokeLine(base::Point from, base::Point to) {
    drawn_ = true;
    BezierPath path;
    path.moveTo(from);
    path.lineTo(to);
    path.lineWidth = state_.lineWidth;
    path.lineCap = state_.cap;
    path.lineJoin = state_.join;
    QPen pen = currentPen();
    painter_.strokePath(path.qpath(), pen);
}

void GraphicsContext::clipToRect(const base::Rect& rect) {
    // Intersecting means that a clip can only shrink; the way back to a larger one is
    // restoreGState.
    painter_.setClipRect(toQRect(rect), Qt::IntersectClip);
}

void GraphicsContext::clipToPath(const BezierPath& path) {
    painter_.setClipPath(path.filledPath(), Qt::IntersectClip);
}

// The result is in current coordinates. Without a clip it is the whole device mapped back through
// the inverse transform, which under rotation is the box enclosing it.
base::Rect GraphicsContext::clipBoundingBox() const {
    if (!painter_.hasClipping()) {
        QRectF device(0, 0, painter_.device()->width(), painter_.device()->height());
        QRectF r = painter_.transform().inverted().mapRect(device);
        return {r.x(), r.y(), r.width(), r.height()};
    }
    QRectF r = painter_.clipBoundingRect();
    return {r.x(), r.y(), r.width(), r.height()};
}

void GraphicsContext::drawImage(const Image& image, const base::Rect& rect) {
    drawn_ = true;
    // Normal replaces the context's blend mode for the image itself.
    drawImage(image, rect, BlendMode::Normal, 1);
}

void GraphicsContext::drawImage(const Image& image, const base::Rect& rect, BlendMode mode, double alpha) {
    drawn_ = true;
    if (image.isNull()) return;
    QImage pixels = image.orientedPixels();
    QRectF target = toQRect(rect);
    // Drawn before mode and alpha are applied, so the shadow follows the context's own blend mode
    // and opacity.
    drawShadowFor(target, [&](QPainter& p) { p.drawImage(target, pixels); });
    painter_.save();
    painter_.setCompositionMode(compositionMode(mode));
    // alpha multiplies the context's opacity: 0.5 on top of 0.5 paints at 0.25.
    painter_.setOpacity(painter_.opacity() * std::clamp(alpha, 0.0, 1.0));
    painter_.drawImage(target, pixels);
    painter_.restore();
}

// Uses the image's alpha as a stencil for the fill colour; the image's own colours are dropped.
// SourceIn multiplies the two alphas, so a half transparent fill stays half transparent.
void GraphicsContext::drawImageAsMask(const Image& image, const base::Rect& rect) {
    drawn_ = true;
    if (image.isNull()) return;
    QImage mask = image.orientedPixels().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&mask);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), state_.fill.qcolor());
    }
    painter_.drawImage(toQRect(rect), mask);
}

// Wraps to the width of rect and returns the height of the layout. The height of rect is not
// consulted, so long text can run below it.
double GraphicsContext::drawText(const std::string& text, const base::Rect& rect,
                                 const TextAttributes& attributes) {
    drawn_ = true;
    TextLayoutResult layout =
        layoutText(text, attributes.font, rect.width(), attributes.numberOfLines, attributes.lineBreakMode);
    painter_.save();
    painter_.setFont(attributes.font.qfont());
    painter_.setPen(attributes.color.qcolor());
    for (const TextLine& line : layout.lines) {
        double x = rect.minX();
        // Space left on the line: a line of 80 in a width of 200 leaves 120, so centred text moves
        // by 60 and right aligned text by 120. Other alignments start at the left edge.
        double free = rect.width() - line.rect.size.width;
        if (attributes.alignment == TextAlignment::Center)
            x += free / 2;
        else if (attributes.alignment == TextAlignment::Right)
            x += free;
        double y = rect.minY() + line.baseline;
        painter_.drawText(QPointF(x, y), line.text);
    }
    painter_.restore();
    return layout.size.height;
}

void GraphicsContext::drawText(const std::string& text, base::Point point, const Font& font,
                               const Color& color) {
    drawn_ = true;
    painter_.save();
    painter_.setFont(font.qfont());
    painter_.setPen(color.qcolor());
    // point is the top of the text, while QPainter expects the baseline, hence the added ascender.
    painter_.drawText(QPointF(point.x, point.y + font.ascender()), QString::fromStdString(text));
    painter_.restore();
}

// Fills the whole clip area, so clip to the wanted shape first. Past start and end the outermost
// colours continue.
void GraphicsContext::drawLinearGradient(const std::vector<GradientStop>& stops, base::Point start,
                                         base::Point end) {
    drawn_ = true;
    QLinearGradient gradient(start.x, start.y, end.x, end.y);
    for (const auto& stop : stops)
        gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0), stop.color.qcolor());
    gradient.setSpread(QGradient::PadSpread);
    base::Rect area = clipBoundingBox();
    painter_.fillRect(toQRect(area), gradient);
}

// Also fills the whole clip area: QGradient pads by default, so the last colour continues beyond
// radius.
void GraphicsContext::drawRadialGradient(const std::vector<GradientStop>& stops, base::Point center,
                                         double radius) {
    drawn_ = true;
    QRadialGradient gradient(center.x, center.y, radius);
    for (const auto& stop : stops)
        gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0), stop.color.qcolor());
    base::Rect area = clipBoundingBox();
    painter_.fillRect(toQRect(area), gradient);
}

}  // namespace ui
