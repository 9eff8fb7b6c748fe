// ZOVFrameView: the frame tool's live preview: the photo with its mat and frame drawn from a frame
// configuration, cross-fading or zooming from the old look when the configuration changes.
#pragma once

#include <memory>
#include <string>

#include "decorations/core/ZOVFrameConfiguration.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class ZOVFrameView : public ui::View {
public:
    static constexpr double kFrameChangeDuration = 0.5;
    static constexpr double kCrossFadeDuration = 0.25;

    explicit ZOVFrameView(const base::Rect& frame);

    const ui::Image& photo() const { return photo_; }
    void setPhoto(const ui::Image& photo);
    const std::shared_ptr<ZOVFrameConfiguration>& frameConfiguration() const { return frameConfiguration_; }
    void setFrameConfiguration(std::shared_ptr<ZOVFrameConfiguration> configuration);

    // The configuration's value at `keyPath` ("frameTemplate", "matThickness", "frameShadowOffset",
    // "frameShadowBlur", "frameMatVisible", "matColor") changed; a template change names the old one.
    void observeValueForKeyPath(const std::string& keyPath, const ZOVFrameTemplatePtr& oldTemplate = nullptr);

    // The framed picture as the view draws it, at the framed size for the photo's own size (what the edit
    // pipeline renders for the configuration), without the view's margins; null without a photo.
    ui::Image framedPicture() const;

    // Draws the photo framed by `configuration` into a context of `size` points.
    static void renderPhoto(const ui::Image& photo, base::Size size,
                            const ZOVFrameConfiguration& configuration, ui::GraphicsContext& context);
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

private:
    void crossFadeAndRedraw();
    void zoomIntoNewLook(double ratio);
    void zoomOutOfOldLook(double ratio);

    ui::Image photo_;
    std::shared_ptr<ZOVFrameConfiguration> frameConfiguration_;
};
