/*
 * Keeps one image and the context that renders it, and redraws both on request. setPreview only
 * stores them and marks the view dirty; drawInRect later clears, records what it is about to show
 * and draws.
 */
#include "compose/ui/FusionPreviewView.h"

#include <algorithm>

#include "app/ui/ZOVAppDelegate.h"
#include "engine/core/GLStatus.h"
#include "engine/core/GLTexture.h"
#include "platform/gl/Context.h"
#include "platform/ui/Compositor.h"

void FusionPreviewView::setPreview(const imaging::Image& image, std::shared_ptr<imaging::Context> context) {
    image_ = image;
    context_ = std::move(context);
    setNeedsDisplay();
}

base::Rect FusionPreviewView::fittedRect(base::Size extent, base::Size drawable) {
    // Written as a negation so that a NaN side is refused along with zero and negative ones,
    // before the divisions below.
    if (!(extent.width > 0) || !(extent.height > 0)) return {};
    // The smaller ratio wins so that both sides fit: 4000 x 3000 in 1000 x 1000 gives k = 0.25, a
    // 1000 x 750 picture and an offset of (0, 125).
    const double k = std::min(drawable.width / extent.width, drawable.height / extent.height);
    const double w = extent.width * k, h = extent.height * k;
    return {(drawable.width - w) / 2, (drawable.height - h) / 2, w, h};
}

void FusionPreviewView::drawInRect(const base::Rect&) {
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    checkGLError();
    // Without a context nothing is drawn, so the record becomes null even when an image is set.
    drawnImage_ = context_ ? image_ : imaging::Image();
    if (image_.isNull() || !context_) return;
    const base::Rect extent = image_.extent();
    const base::Rect target = fittedRect(extent.size, {double(drawableWidth()), double(drawableHeight())});
    if (!target.isEmpty()) context_->draw(image_, target, extent);
}

std::shared_ptr<gl::Context> FusionPreviewView::applicationContext() {
    if (auto delegate = ZOVAppDelegate::shared(); delegate && delegate->eaglContext())
        return delegate->eaglContext();
    return gl::Context::create(ui::Compositor::applicationShareGroup());
}

std::shared_ptr<imaging::Context> FusionPreviewView::unmanagedContext(const std::shared_ptr<gl::Context>& glContext) {
    return imaging::Context::create(
        {imaging::PixelFormat::RGBAh, imaging::ColorSpace::None, imaging::ColorSpace::None}, glContext);
}
