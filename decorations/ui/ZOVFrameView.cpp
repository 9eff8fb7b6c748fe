/*
 * Draws a photo with its mat and frame, and animates between the looks of two configurations.
 * frameViewMetrics lays out the parts, and renderPhoto paints them for the live view, for the
 * still in zoomIntoNewLook and for framedPicture. The configuration is shared and can change in
 * place, so its owner reports a change through observeValueForKeyPath, which picks a plain redraw,
 * a cross-fade or a zoom. The zooms call shared_from_this, so the view must be held by a
 * shared_ptr.
 */
#include "decorations/ui/ZOVFrameView.h"

#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ImageView.h"

namespace {

// Where the preview puts photo, mat and frame: as the edit pipeline draws the configuration, so a
// configuration without a template shows the photo alone, fitted, whatever its mat says.
FrameDrawingMetrics frameViewMetrics(const ZOVFrameConfiguration& configuration, base::Size photo,
                                     base::Size size) {
    FrameDrawingMetrics metrics;
    if (configuration.drawsFrame()) {
        configuration.calculateFrameDrawingMetrics(metrics, photo, size);
    } else {
        // The mat colour is cleared on a copy, since the caller's configuration is const and may
        // be shared.
        ZOVFrameConfiguration plain = configuration;
        plain.setMatColor(std::nullopt);
        plain.calculateFrameDrawingMetrics(metrics, photo, size);
    }
    return metrics;
}

}  // namespace

ZOVFrameView::ZOVFrameView(const base::Rect& frame) : ui::View(frame) {
    setContentMode(ui::ContentMode::Redraw);
}

void ZOVFrameView::setPhoto(const ui::Image& photo) {
    photo_ = photo;
    setNeedsDisplay();
}

void ZOVFrameView::setFrameConfiguration(std::shared_ptr<ZOVFrameConfiguration> configuration) {
    // Pointers are compared, not contents: setting the same object again after changing it causes
    // no redraw, so such changes go through observeValueForKeyPath.
    if (configuration == frameConfiguration_) return;
    frameConfiguration_ = std::move(configuration);
    setNeedsDisplay();
}

void ZOVFrameView::renderPhoto(const ui::Image& photo, base::Size size,
                               const ZOVFrameConfiguration& configuration, ui::GraphicsContext& context) {
    if (photo.isNull()) return;
    const FrameDrawingMetrics metrics = frameViewMetrics(configuration, photo.size(), size);
    context.saveGState();
    // From here on, (0, 0) is the outer corner of the framed picture, which is why the photo's
    // origin below has metrics.origin subtracted.
    context.translate(metrics.origin.x, metrics.origin.y);
    const double W = metrics.size.width, H = metrics.size.height, m = metrics.frameMargin;
    context.setFillColor(ui::Color::black());
    context.fillRect({0, 0, W, H});
    if (configuration.frameMatVisible() && metrics.matWidth > 0) {
        // The mat reaches one point under the frame on each side, so no black line shows between
        // them. With W = 200, H = 100 and m = 10, the area inside the frame is (10, 10, 180, 80)
        // and the mat is (9, 9, 182, 82).
        const base::Rect mat = base::Rect(m, m, W - 2 * m, H - 2 * m).insetBy(-1, -1);
        // Without a mat colour the fill is null too, and the mat is then painted with the black
        // fill colour set above.
        const ZOVCompositionFill* fill =
            configuration.matColor() ? ZOVCompositionBackgrounds::backgrounds()[*configuration.matColor()]
                                     : nullptr;
        if (fill)
            fill->fillRect(context, mat);
        else
            context.fillRect(mat);  // a colour the palette does not hold shows black
    }
    context.drawImage(photo,
                      {{metrics.photoOrigin.x - metrics.origin.x, metrics.photoOrigin.y - metrics.origin.y},
                       metrics.photoSize});
    // The frame is drawn last so that it covers the mat's extra point.
    if (configuration.frameMatVisible() && metrics.frameThickness > 0 && configuration.frameTemplate())
        configuration.frameTemplate()->drawUsingMetrics(metrics, context);
    context.restoreGState();
}

ui::Image ZOVFrameView::framedPicture() const {
    if (photo_.isNull() || !frameConfiguration_) return {};
    // The photo's own size serves as the space to fit into; the resulting framed size then becomes
    // the canvas, and renderPhoto works out its metrics again for that canvas.
    const base::Size size = frameViewMetrics(*frameConfiguration_, photo_.size(), photo_.size()).size;
    // Written as negated comparisons so that a NaN size is refused along with one below a point.
    if (!(size.width >= 1) || !(size.height >= 1)) return {};
    ui::ImageRendererFormat format;
    // Using the photo's scale keeps its pixel density in the result.
    format.scale = photo_.scale();
    format.opaque = true;
    return ui::ImageRenderer(size, format).image([&](ui::GraphicsContext& context) {
        renderPhoto(photo_, size, *frameConfiguration_, context);
    });
}

void ZOVFrameView::draw(ui::GraphicsContext& context, const base::Rect&) {
    if (frameConfiguration_) renderPhoto(photo_, bounds().size, *frameConfiguration_, context);
}

void ZOVFrameView::observeValueForKeyPath(const std::string& keyPath,
                                          const ZOVFrameTemplatePtr& oldTemplate) {
    // These two keys change the look of the mat without a zoom, so a fade is enough.
    if (keyPath == "matColor" || keyPath == "frameMatVisible") {
        crossFadeAndRedraw();
        return;
    }
    if (keyPath != "frameTemplate" || !frameConfiguration_ || photo_.isNull()) {
        setNeedsDisplay();
        return;
    }
    // While an animation runs, the view may carry a temporary transform; a second zoom would set
    // its own transform over it, so the new look is just redrawn.
    if (hasAnimations()) {
        setNeedsDisplay();
        return;
    }
    if (!frameConfiguration_->frameTemplate()) {
        crossFadeAndRedraw();
        return;
    }
    // The old look: the same configuration with the old template (which brings its own mat thickness).
    ZOVFrameConfiguration old = *frameConfiguration_;
    // The old template goes into a copy, so that both layouts can be measured for the same bounds.
    old.setFrameTemplate(oldTemplate);
    const FrameDrawingMetrics before = frameViewMetrics(old, photo_.size(), bounds().size);
    const FrameDrawingMetrics after = frameViewMetrics(*frameConfiguration_, photo_.size(), bounds().size);
    // The ratio compares the photo's drawn widths: from 300 to 240 gives 0.8 and zooms in, from
    // 240 to 300 gives 1.25 and zooms out. An old width of zero counts as no change and leads to a
    // cross-fade.
    const double ratio = before.photoSize.width > 0 ? after.photoSize.width / before.photoSize.width : 1;
    if (ratio == 1)
        crossFadeAndRedraw();
    else if (ratio < 1)
        zoomIntoNewLook(ratio);
    else
        zoomOutOfOldLook(ratio);
}

void ZOVFrameView::crossFadeAndRedraw() {
    layer().addFadeTransition(kCrossFadeDuration);
    setNeedsDisplay();
}

// The photo shrinks: the new look, shown enlarged by 1/A over the view, fades in while the view zooms
// down by A.
void ZOVFrameView::zoomIntoNewLook(double ratio) {
    const base::Size size = bounds().size;
    const ui::Image newLook = ui::ImageRenderer(size).image(
        [&](ui::GraphicsContext& context) { renderPhoto(photo_, size, *frameConfiguration_, context); });
    auto cover = std::make_shared<ui::ImageView>(newLook);
    cover->setFrame(bounds());
    // With a ratio of 0.8 the cover is scaled by 1.25 inside a view that ends at 0.8, so it
    // finishes at its true size. Removing it and resetting the view's transform then causes no
    // visible jump.
    cover->setTransform(base::AffineTransform::scale(1 / ratio, 1 / ratio));
    cover->setAlpha(0);
    addSubview(cover);
    // The blocks hold the view strongly, so it lives until the completion has restored its
    // transform.
    auto self = shared_from_this();
    ui::View::animate(
        kFrameChangeDuration,
        [self, cover, ratio] {
            cover->setAlpha(1);
            self->setTransform(base::AffineTransform::scale(ratio, ratio));
        },
        [self, cover](bool) {
            cover->removeFromSuperview();
            self->setTransform(base::AffineTransform::identity());
            self->setNeedsDisplay();
        });
}

// The photo grows: a still of the old look, enlarged by A inside the view shrunk by 1/A, looks unchanged;
// the view returns to full size while the still fades out.
void ZOVFrameView::zoomOutOfOldLook(double ratio) {
    // The still is taken before the redraw is requested, so it holds the old look.
    auto still = snapshotView();
    still->setTransform(base::AffineTransform::identity());
    // The frame is set under the identity transform and the scale applied afterwards, so the still
    // first matches the bounds exactly.
    still->setFrame(bounds());
    still->setTransform(base::AffineTransform::scale(ratio, ratio));
    still->setUserInteractionEnabled(false);
    addSubview(still);
    setNeedsDisplay();
    setTransform(base::AffineTransform::scale(1 / ratio, 1 / ratio));
    auto self = shared_from_this();
    ui::View::animate(
        kFrameChangeDuration,
        [self, still] {
            self->setTransform(base::AffineTransform::identity());
            still->setAlpha(0);
        },
        [self, still](bool) {
            still->removeFromSuperview();
            self->setTransform(base::AffineTransform::identity());
        });
}
