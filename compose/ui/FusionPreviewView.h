// FusionPreviewView: the GL view of the fusion screens. Clears to opaque black and draws the screen's
// preview image fitted and centred in the drawable (letterboxed in black).
#pragma once

#include <memory>

#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/ui/GLView.h"

class FusionPreviewView : public ui::GLView {
public:
    FusionPreviewView() = default;

    // What is drawn and the render context over the view's own GL context that draws it; a null
    // image leaves the view black.
    void setPreview(const imaging::Image& image, std::shared_ptr<imaging::Context> context);
    const imaging::Image& previewImage() const { return image_; }
    // The image the drawable last showed (null before the first draw of one): those who read the drawn
    // pixels wait for the image they set by it.
    const imaging::Image& drawnImage() const { return drawnImage_; }

    // The rectangle, in drawable pixels, that an image of `extent` fills when fitted and centred in a
    // drawable of `drawable` pixels.
    static base::Rect fittedRect(base::Size extent, base::Size drawable);
    // The application's shared GL context; without a running application, a new context of the
    // application's share group.
    static std::shared_ptr<gl::Context> applicationContext();
    // The render context of the fusion screens' previews and saves: no colour management, so that the
    // shots' values are fused as they are and the preview shows the values the save writes.
    static std::shared_ptr<imaging::Context> unmanagedContext(const std::shared_ptr<gl::Context>& glContext);

protected:
    void drawInRect(const base::Rect& rect) override;

private:
    imaging::Image image_;
    imaging::Image drawnImage_;
    std::shared_ptr<imaging::Context> context_;
};
