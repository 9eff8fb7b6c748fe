// ui::GraphicsContext: 2-D drawing in points on a QPainter (paths, fills, strokes, images, text,
// clips, transforms, shadows, gradients, blend modes), with a saved-state stack.
#pragma once

#include <QPainter>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

namespace ui {

struct ShadowShape;

enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    XOR,
    PlusLighter
};

struct TextAttributes {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    int numberOfLines = 0;  // 0: as many as fit
};

class GraphicsContext {
public:
    // Draws on `painter`, whose current transform maps points to device pixels; `scale` is the
    // number of device pixels per point (for shadows and hairlines).
    GraphicsContext(QPainter& painter, double scale);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The innermost context being drawn into on this thread (inside View::draw or an
    // ImageRenderer), or null: for drawing helpers that draw into "the current context".
    static GraphicsContext* current();

    QPainter& painter() {
        drawn_ = true;
        return painter_;
    }
    // Whether anything may have been drawn through this context (a drawing call or the painter
    // handed out).
    bool hasDrawn() const { return drawn_; }
    void clearDrawn() { drawn_ = false; }
    double scale() const { return scale_; }

    void saveGState();
    void restoreGState();

    void translate(double tx, double ty);
    void scaleBy(double sx, double sy);
    void rotate(double angle);  // radians, clockwise on screen
    void concat(const base::AffineTransform& transform);
    base::AffineTransform currentTransform() const;  // points to device pixels

    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setAlpha(double alpha);
    double alpha() const;
    void setBlendMode(BlendMode mode);
    // A shadow under everything drawn afterwards; blur 0 gives a hard shadow; a clear colour or
    // clearShadow() turns it off.
    void setShadow(base::Size offset, double blur, const Color& color = Color::black().withAlpha(1.0 / 3));
    void clearShadow();

    void fillRect(const base::Rect& rect);
    void strokeRect(const base::Rect& rect);
    void clearRect(const base::Rect& rect);
    void fillEllipse(const base::Rect& rect);
    void strokeEllipse(const base::Rect& rect);
    void fillPath(const BezierPath& path);
    void strokePath(const BezierPath& path);  // the path's own line width, cap and join
    void strokeLine(base::Point from, base::Point to);
    // Only the current shadow of the filled path (the layer shadow of a shadow path).
    void drawShadowOnly(const BezierPath& path);

    void clipToRect(const base::Rect& rect);
    void clipToPath(const BezierPath& path);
    base::Rect clipBoundingBox() const;

    // The upright image scaled into `rect`.
    void drawImage(const Image& image, const base::Rect& rect);
    void drawImage(const Image& image, const base::Rect& rect, BlendMode mode, double alpha);
    // The image's alpha used as a mask filled with the fill colour.
    void drawImageAsMask(const Image& image, const base::Rect& rect);

    // Text wrapped and aligned in `rect` (top aligned); returns the height used.
    double drawText(const std::string& text, const base::Rect& rect, const TextAttributes& attributes);
    // One line of text with its top-left at `point`.
    void drawText(const std::string& text, base::Point point, const Font& font, const Color& color);

    struct GradientStop {
        double location;
        Color color;
    };
    void drawLinearGradient(const std::vector<GradientStop>& stops, base::Point start, base::Point end);
    void drawRadialGradient(const std::vector<GradientStop>& stops, base::Point center, double radius);

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double lineWidth = 1;
        LineCap cap = LineCap::Butt;
        LineJoin join = LineJoin::Miter;
        std::vector<double> dashes;
        double dashPhase = 0;
        std::optional<base::Size> shadowOffset;
        double shadowBlur = 0;
        Color shadowColor;
    };
    QPen currentPen() const;
    bool hasShadow() const;
    // Where the current shadow of something within `pointBounds` is drawn, in device pixels (none
    // when there is no shadow or it is too large).
    std::optional<QRect> shadowPixelBounds(const QRectF& pointBounds) const;
    // Draws a shadow's blurred mask made over `pixelBounds`, offset and faded by the shadow.
    void drawShadowMask(const QRect& pixelBounds, const QImage& mask);
    // Runs `paint(at)` with the painter in device pixels at the shadow's opacity; `at` is where the
    // shadow of `pixelBounds` lands, moved by the shadow's offset.
    template <typename Paint>
    void paintInShadowSpace(const QRect& pixelBounds, Paint paint);
    // Draws the shadow of whatever `paint` draws (in the current coordinates).
    template <typename Paint>
    void drawShadowFor(const QRectF& pointBounds, Paint paint);
    // Draws the shadow of a filled shape, from the kept tiles where its shape allows.
    void drawShadowOf(const ShadowShape& shape);

    QPainter& painter_;
    double scale_;
    State state_;
    std::vector<State> stack_;
    GraphicsContext* previous_;
    bool drawn_ = false;
};

QPainter::CompositionMode compositionMode(BlendMode mode);
// Blurs a premultiplied ARGB32 image in place (three box passes, roughly Gaussian with `radius`
// pixels of spread).
void blurImage(QImage& image, double radius);
// The half width of each of blurImage's box passes for `radius` (a pixel reaches three times as far).
int blurBoxRadius(double radius);

}  // namespace ui
