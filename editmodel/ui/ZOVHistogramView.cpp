/*
 * Turns histogram counts into four animated curves and draws them under a strip of clipping
 * percentages. A new histogram, a switched channel or a changed frame leads to configureSublayers,
 * which takes each layer's momentary state as the start and computes its target. The draw method
 * blends the two by elapsed time and asks for another frame until the blend ends. All layers share
 * one vertical scale, so switching one channel can move the others. Heights are local to
 * curvesFrame_ until draw adds its origin.
 */
#include "editmodel/ui/ZOVHistogramView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"

namespace {

// One point for each of the 256 bins plus the two bottom corners.
constexpr std::size_t kPointCount = 258;

struct LayerStyle {
    ui::Color fill, stroke;
};

// The table order must follow the Channel enum, and the index is used unchecked, so callers pass 0
// to 3.
const LayerStyle& styleFor(int channel) {
    static const LayerStyle styles[] = {
        {ui::Color(1, 0, 0, double(0.4f)), ui::Color(1, 0, 0, double(0.8f))},
        {ui::Color(0, 1, 0, double(0.4f)), ui::Color(0, 1, 0, double(0.8f))},
        {ui::Color(0, 0, 1, double(0.4f)), ui::Color(0, 0, 1, double(0.8f))},
        {ui::Color(1, 1, 1, 0.5), ui::Color(1, 1, 1, double(0.6f))},
    };
    return styles[channel];
}

const ZOVImageHistogram::Bins* binsOf(const ZOVImageHistogram* histogram, int channel) {
    if (!histogram) return nullptr;
    switch (channel) {
        case ZOVHistogramView::Red:
            return &histogram->redHistogram();
        case ZOVHistogramView::Green:
            return &histogram->greenHistogram();
        case ZOVHistogramView::Blue:
            return &histogram->blueHistogram();
        default:
            return &histogram->lumaHistogram();
    }
}

}  // namespace

ZOVHistogramView::ZOVHistogramView() {
    sharedInit();
}

ZOVHistogramView::ZOVHistogramView(const base::Rect& frame) : View(frame) {
    sharedInit();
}

void ZOVHistogramView::sharedInit() {
    setContentMode(ui::ContentMode::Redraw);
    setNeedsLayout();
    underExposureIcon_ = ui::Image::named("UnderExposure");
    overExposureIcon_ = ui::Image::named("OverExposure");
}

void ZOVHistogramView::setHistogram(ZOVImageHistogramPtr histogram) {
    // Compares pointers, not counts: a new object with equal counts still starts an animation,
    // while the same object handed in again does nothing.
    if (histogram == histogram_) return;
    histogram_ = std::move(histogram);
    configureSublayers();
}

void ZOVHistogramView::setHistogramFromUIImage(const ui::Image& image) {
    setHistogram(ZOVImageHistogram::imageHistogramFromUIImage(image));
}

void ZOVHistogramView::setHistogramFromCIImage(const imaging::Image& image, const imaging::Context* context) {
    setHistogram(ZOVImageHistogram::imageHistogramFromCIImage(image, context));
}

void ZOVHistogramView::setShowChannel(Channel channel, bool show) {
    if (show_[channel] == show) return;
    show_[channel] = show;
    configureSublayers();
}

void ZOVHistogramView::setShowUnderExposure(bool show) {
    if (show == showUnderExposure_) return;
    showUnderExposure_ = show;
    setNeedsDisplay();
}

void ZOVHistogramView::setShowOverExposure(bool show) {
    if (show == showOverExposure_) return;
    showOverExposure_ = show;
    setNeedsDisplay();
}

// With maxima of 400, 900, 300 and 1200 and luma hidden, the scale is 900. It is 0 without a
// histogram or a shown channel, and curvePointsInRect then draws a flat line instead of dividing.
double ZOVHistogramView::scaleForShownChannels() const {
    if (!histogram_) return 0;
    const std::uint64_t maxima[] = {histogram_->maxRedCount(), histogram_->maxGreenCount(),
                                    histogram_->maxBlueCount(), histogram_->maxLumaCount()};
    std::uint64_t scale = 0;
    for (int channel = 0; channel < ChannelCount; ++channel)
        if (show_[channel]) scale = std::max(scale, maxima[channel]);
    return double(scale);
}

std::optional<std::vector<base::Point>> ZOVHistogramView::curvePointsInRect(
    const base::Rect& rect, const ZOVImageHistogram::Bins* bins) const {
    if (rect.isInfinite() || rect.isEmpty()) return std::nullopt;
    const base::Rect r = rect.insetBy(4, 2);
    const double f = scaleForShownChannels();
    std::vector<base::Point> points;
    points.reserve(kPointCount);
    points.push_back({r.minX(), r.maxY()});
    for (int i = 0; i < 256; ++i) {
        double y = r.maxY();
        // In a rect 100 high at the origin, the inset leaves 96 with its bottom at 98, so a bin of
        // half the scale gives 98 - 48 = 50.
        if (f > 0 && bins) y = r.maxY() - r.size.height * double((*bins)[std::size_t(i)]) / f;
        // Bin 0 falls on the left edge and bin 255 on the right, hence 255 and not 256. The clamp
        // matters for a channel drawn without counting in the scale, such as luma without a color
        // model: its bins can exceed f.
        points.push_back({r.minX() + r.size.width * i / 255.0, std::clamp(y, r.minY(), r.maxY())});
    }
    points.push_back({r.maxX(), r.maxY()});
    return points;
}

double ZOVHistogramView::animationProgress(const CurveLayer& layer) const {
    // A negative start means no animation was ever set up, which counts as finished. Otherwise
    // 0.15 s into the 0.3 s gives 0.5.
    if (layer.animationStart < 0) return 1;
    const double t = (base::Clock::current().now() - layer.animationStart) / kAnimationDuration;
    return std::clamp(t, 0.0, 1.0);
}

double ZOVHistogramView::channelOpacity(Channel channel) const {
    const CurveLayer& layer = layers_[channel];
    const double t = animationProgress(layer);
    return layer.fromOpacity + (layer.toOpacity - layer.fromOpacity) * t;
}

void ZOVHistogramView::configureSublayers() {
    const base::Rect bounds{{0, 0}, curvesFrame_.size};
    const bool hasColorModel = histogram_ && histogram_->colorSpaceModel() != 0;
    const double now = base::Clock::current().now();
    for (int channel = 0; channel < ChannelCount; ++channel) {
        CurveLayer& layer = layers_[channel];
        // Without a histogram or a color model, luma is shown whatever its switch says and the
        // color channels are hidden.
        const bool visible =
            channel == Luma ? (show_[Luma] || !hasColorModel) : (hasColorModel && show_[channel]);
        std::vector<double> heights;
        if (auto points = curvePointsInRect(bounds, binsOf(histogram_.get(), channel)))
            for (const base::Point& point : *points) heights.push_back(point.y);
        // The animation runs from what is shown now; a layer without a curve starts flat.
        const double t = animationProgress(layer);
        std::vector<double> current = layer.toHeights;
        if (current.size() == kPointCount && layer.fromHeights.size() == kPointCount)
            for (std::size_t i = 0; i < kPointCount; ++i)
                current[i] = layer.fromHeights[i] + (layer.toHeights[i] - layer.fromHeights[i]) * t;
        // Covers the first call, when there are no heights yet, and heights that are infinite or
        // NaN. Both start on the bottom line of the inset rect, or at 0 if that is not finite
        // either.
        if (current.size() != kPointCount ||
            !std::all_of(current.begin(), current.end(), [](double y) { return std::isfinite(y); })) {
            const base::Rect inset = bounds.isEmpty() ? base::Rect() : bounds.insetBy(4, 2);
            current.assign(kPointCount, std::isfinite(inset.maxY()) ? inset.maxY() : 0.0);
        }
        // Has to run before toOpacity is replaced. A fade from 0 to 1 interrupted halfway restarts
        // from 0.5, so the channel does not jump.
        layer.fromOpacity = layer.fromOpacity + (layer.toOpacity - layer.fromOpacity) * t;
        layer.fromHeights = std::move(current);
        // An empty or infinite frame yields no new heights, and the curve then stays where it is.
        // After this line both lists hold kPointCount values, which draw relies on.
        layer.toHeights = heights.size() == kPointCount ? std::move(heights) : layer.fromHeights;
        layer.toOpacity = visible ? 1 : 0;
        layer.visible = visible;
        layer.animationStart = now;
    }
    setNeedsDisplay();
}

base::Rect ZOVHistogramView::statisticsStrip() const {
    base::Rect strip = bounds().insetBy(3, 3);
    strip.size.height = underExposureIcon_.size().height;
    return strip;
}

void ZOVHistogramView::layoutSubviews() {
    View::layoutSubviews();
    updateCurvesFrame();
}

void ZOVHistogramView::updateCurvesFrame() {
    const base::Rect b = bounds();
    const double top = statisticsStrip().maxY() + 2;
    const base::Rect frame{{b.origin.x, b.origin.y + top}, {b.size.width, b.size.height - top}};
    // Also reached from every draw. Without this return, configureSublayers would restart the
    // animation each time and its progress would stay near 0.
    if (frame == curvesFrame_) return;
    curvesFrame_ = frame;
    configureSublayers();
}

std::pair<double, double> ZOVHistogramView::exposurePercentages() const {
    if (!histogram_) return {0, 0};
    double first = 0, last = 0;
    int shown = 0;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (!show_[channel]) continue;
        const auto& bins = *binsOf(histogram_.get(), channel);
        first += double(bins[0]);
        last += double(bins[255]);
        ++shown;
    }
    // The shares are averaged over the shown channels: 1000 pixels with 10, 20 and 30 counts in
    // bin 0 of three channels give 100 * 60 / 3000 = 2 percent.
    const double denominator = double(histogram_->pixelCount()) * shown;
    // With no channel shown both sums are 0, so this returns 0 and not the NaN of 0 / 0.
    if (denominator == 0) return {100 * first, 100 * last};
    return {100 * first / denominator, 100 * last / denominator};
}

std::string ZOVHistogramView::percentageText(double percent) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%%", percent);
    return text;
}

void ZOVHistogramView::drawStatisticsInRect(ui::GraphicsContext& context, const base::Rect& strip) {
    if (backgroundColor()) {
        context.setFillColor(*backgroundColor());
        context.fillRect(strip);
    }
    const auto [under, over] = exposurePercentages();
    const ui::Font font = ui::Font::systemFont(10);
    const base::Size underSize = underExposureIcon_.size(), overSize = overExposureIcon_.size();
    if (under >= 0.01) {
        context.drawImage(underExposureIcon_, {strip.origin, underSize});
        ui::TextAttributes attributes{font, ui::Color(1, 1, 1), ui::TextAlignment::Left};
        const double x = strip.minX() + underSize.width + 2;
        context.drawText(percentageText(under),
                         {{x, strip.minY()}, {strip.size.width / 2, strip.size.height}}, attributes);
    }
    if (over >= 0.01) {
        context.drawImage(overExposureIcon_, {{strip.maxX() - overSize.width, strip.minY()}, overSize});
        ui::TextAttributes attributes{font, ui::Color(1, 1, 1), ui::TextAlignment::Right};
        const double right = strip.maxX() - overSize.width - 2;
        context.drawText(
            percentageText(over),
            {{right - strip.size.width / 2, strip.minY()}, {strip.size.width / 2, strip.size.height}},
            attributes);
    }
}

void ZOVHistogramView::draw(ui::GraphicsContext& context, const base::Rect& rect) {
    View::draw(context, rect);
    updateCurvesFrame();  // a size change not laid out yet
    bool animating = false;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        const CurveLayer& layer = layers_[channel];
        if (layer.toHeights.size() != kPointCount) continue;
        const double t = animationProgress(layer);
        // Noted before the opacity test: a channel fading in can have opacity 0 in its first frame
        // and be skipped, yet it still needs the next one.
        animating = animating || t < 1;
        const double opacity = layer.fromOpacity + (layer.toOpacity - layer.fromOpacity) * t;
        if (opacity <= 0) continue;
        const base::Rect r = base::Rect{{0, 0}, curvesFrame_.size}.insetBy(4, 2);
        ui::BezierPath path;
        for (std::size_t i = 0; i < kPointCount; ++i) {
            // Only heights are stored, so x is rebuilt here and must match curvePointsInRect.
            // Points 0 and 1 share the left edge, and 256 and 257 the right.
            const double x = i == 0                 ? r.minX()
                             : i == kPointCount - 1 ? r.maxX()
                                                    : r.minX() + r.size.width * double(i - 1) / 255.0;
            const double y = t >= 1 ? layer.toHeights[i]
                                    : layer.fromHeights[i] + (layer.toHeights[i] - layer.fromHeights[i]) * t;
            const base::Point point{curvesFrame_.origin.x + x, curvesFrame_.origin.y + y};
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.lineWidth = 1;
        path.lineCap = ui::LineCap::Round;
        path.lineJoin = ui::LineJoin::Round;
        const LayerStyle& style = styleFor(channel);
        context.saveGState();
        context.setAlpha(opacity);
        context.setFillColor(style.fill);
        context.fillPath(path);
        context.setStrokeColor(style.stroke);
        context.strokePath(path);
        context.restoreGState();
    }
    if (histogram_) drawStatisticsInRect(context, statisticsStrip());
    if (animating) {
        // The delayed task holds the view weakly, so a pending frame does not keep it alive. Each
        // draw requests at most one more, and the chain ends once every layer's progress is 1.
        std::weak_ptr<View> weakSelf = weak_from_this();
        base::Queue::main().after(1.0 / 60, [weakSelf] {
            if (auto self = weakSelf.lock()) self->setNeedsDisplay();
        });
    }
}
