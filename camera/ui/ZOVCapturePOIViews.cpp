/*
 * Builds the marker images with their captions as subviews of the preview, then serves as the link
 * between those views and a marker geometry worked out elsewhere. Sizes are read out of the views
 * into that geometry, and its centres are written back onto them. The glow runs on its own path: a
 * change of target starts a display link whose ticks blend the shadow opacity until the target is
 * reached.
 */
#include "camera/ui/ZOVCapturePOIViews.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Localized.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kPOICaptionFontSize = 13;

std::shared_ptr<ui::ImageView> makePOIMarkerView(const std::shared_ptr<ui::View>& parent,
                                                 const char* imageName, bool glow) {
    auto view = std::make_shared<ui::ImageView>(ui::Image::named(imageName));
    view->setUserInteractionEnabled(false);
    view->setAlpha(0);
    // The shadow is set up once at opacity 0, so that a fade later has only the opacity to change.
    if (glow) {
        view->layer().setShadowColor(ui::Color::cyan());
        view->layer().setShadowRadius(4);
        view->layer().setShadowOffset({0, 0});
        view->layer().setShadowOpacity(0);
        view->layer().setShouldRasterize(true);
        view->layer().setRasterizationScale(ui::Screen::main().nativeScale());
    }
    parent->addSubview(view);
    return view;
}

}  // namespace

ZOVCapturePOIViews::ZOVCapturePOIViews(const std::shared_ptr<ui::View>& videoPreviewView) {
    center_ = makePOIMarkerView(videoPreviewView, "CenterPOIOverlay", true);
    unified_ = makePOIMarkerView(videoPreviewView, "UnifiedPOIOverlay", true);
    unifiedPlus_ = makePOIMarkerView(videoPreviewView, "UnifiedPOIPlusOverlay", true);
    focus_ = makePOIMarkerView(videoPreviewView, "FocusPOIOverlay", true);
    exposure_ = makePOIMarkerView(videoPreviewView, "ExposurePOIOverlay", false);
    // The captions lie outside their markers' bounds, so clipping would hide them.
    focus_->setClipsToBounds(false);
    exposure_->setClipsToBounds(false);
    // Captions come after all markers, since addCaption reads the width of exposure_ whichever
    // marker it is given.
    exposureCaption_ = addCaption(exposure_, "Exposure");
    focusCaption_ = addCaption(focus_, "Focus");
}

std::shared_ptr<ui::Label> ZOVCapturePOIViews::addCaption(const std::shared_ptr<ui::ImageView>& marker,
                                                          const std::string& text) {
    const double height = kPOICaptionFontSize + 2;
    auto label = std::make_shared<ui::Label>();
    // With a 13 point font the height is 15, so the label spans y from -15 to 0, resting on the
    // marker's top edge.
    label->setFrame(base::Rect(0, -height, exposure_->bounds().width(), height));
    label->setText(base::localized(text));
    label->setFont(ui::Font::systemFont(kPOICaptionFontSize));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::white());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setShadowColor(ui::Color::gray());
    label->setShadowOffset({1, 1});
    marker->addSubview(label);
    return label;
}

void ZOVCapturePOIViews::applyMarkerSizes(ZOVCapturePOIMarkers& markers) const {
    markers.unifiedSize = unified_->bounds().size;
    markers.unifiedPlusSize = unifiedPlus_->bounds().size;
    markers.exposureSize = exposure_->bounds().size;
    markers.focusSize = focus_->bounds().size;
    // Besides the sizes, the geometry gets the plus badge's current alpha.
    markers.unifiedPlusAlpha = unifiedPlus_->alpha();
}

// center_ is not moved here.
void ZOVCapturePOIViews::placeMarkers(const ZOVCapturePOIMarkers& markers) {
    unified_->setCenter(markers.unified);
    unifiedPlus_->setCenter(markers.unifiedPlus);
    exposure_->setCenter(markers.exposure);
    focus_->setCenter(markers.focus);
}

void ZOVCapturePOIViews::setFocusingGlow(bool on) {
    const double target = on ? 1 : 0;
    // Asking again for the same target leaves a running fade undisturbed.
    if (target == glowTo_) return;
    // showGlow gives all glowing markers one opacity, so center_ speaks for them all. Turned off
    // halfway up, the fade starts at 0.5, without a jump, and still takes the full kGlowDuration.
    glowFrom_ = center_->layer().shadowOpacity();
    glowTo_ = target;
    glowStart_ = base::Clock::current().now();
    if (!glowLink_)
        glowLink_ = std::make_unique<ui::DisplayLink>([this](double) {
            // The clamp makes a late tick land exactly on the target, after which the link pauses
            // until the next change.
            const double t = std::clamp((base::Clock::current().now() - glowStart_) / kGlowDuration, 0.0, 1.0);
            showGlow(glowFrom_ + (glowTo_ - glowFrom_) * t);
            if (t >= 1) glowLink_->setPaused(true);
        });
    glowLink_->setPaused(false);
}

void ZOVCapturePOIViews::showGlow(double opacity) {
    // exposure_ is left out, as it was made without a glow.
    for (const auto& view : {center_, unified_, unifiedPlus_, focus_}) view->layer().setShadowOpacity(opacity);
}
