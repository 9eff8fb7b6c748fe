// ZOVStickerView: one sticker on screen while the stickers tool is open: its picture inside three round
// handles (close, mirror, resize-and-turn) and a white outline while selected, moved with one or two
// fingers, resized by a pinch, turned by a two-finger rotation, and resized and turned about its centre
// by a drag on the resize handle.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "decorations/core/ZOVStickerTemplate.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class ZOVStickerView;

// What a sticker view asks of its owner; every operation is optional (the defaults say "not implemented").
class ZOVStickerViewDelegate {
public:
    virtual ~ZOVStickerViewDelegate() = default;
    // Whether the view takes a touch inside its bounds (a point in the view's coordinates).
    virtual std::optional<bool> stickerViewShouldReceiveTouchAtPoint(ZOVStickerView&, base::Point) {
        return std::nullopt;
    }
    // Whether a tap on the close handle may remove the sticker.
    virtual std::optional<bool> shouldCloseStickerView(ZOVStickerView&) { return std::nullopt; }
    // The sticker has left the screen.
    virtual void didCloseStickerView(ZOVStickerView&) {}
    // Where a drag may take the sticker's centre (superview points): the photo it is placed on.
    virtual std::optional<base::Rect> stickerViewCentreArea(ZOVStickerView&) { return std::nullopt; }
};

class ZOVStickerView : public ui::View, public ui::GestureRecognizerDelegate {
public:
    static constexpr double kHandleImageSide = 32;
    static constexpr double kHandleButtonSide = 44;
    static constexpr double kMinimumSide = 100;

    // A sticker centred on `position` (superview points) whose picture has the diagonal `size`.
    static std::shared_ptr<ZOVStickerView> initWithStickerTemplate(ZOVStickerTemplatePtr stickerTemplate,
                                                                   std::string packName, base::Point position,
                                                                   double size);

    const ZOVStickerTemplatePtr& stickerTemplate() const { return stickerTemplate_; }
    const std::string& stickerPackName() const { return stickerPackName_; }
    double rotationAngle() const { return rotationAngle_; }
    void setRotationAngle(double angle);
    bool mirror() const { return mirror_; }
    void setMirror(bool mirror);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    void setSelected(bool selected, bool /*animated*/) { setSelected(selected); }
    std::shared_ptr<ZOVStickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVStickerViewDelegate>& delegate) { delegate_ = delegate; }

    // The bounds less half a handle picture on every side: the picture lives in it, the outline runs on it.
    base::Rect contentRect() const;
    // The size the picture is shown at, aspect-fitted into the image view.
    base::Size stickerSize() const;

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Button>& closeHandleButton() const { return closeHandleButton_; }
    const std::shared_ptr<ui::Button>& mirrorHandleButton() const { return mirrorHandleButton_; }
    const std::shared_ptr<ui::Button>& resizeHandleButton() const { return resizeHandleButton_; }
    static const ui::Image& closeHandleImage();
    static const ui::Image& mirrorHandleImage();
    static const ui::Image& resizeHandleImage();
    const std::shared_ptr<ui::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }
    const std::shared_ptr<ui::RotationGestureRecognizer>& rotationGestureRecognizer() const {
        return rotation_;
    }
    bool isDraggingResizeButton() const { return isDraggingResizeButton_; }

    // Handle actions.
    void closeAction();
    void mirrorAction();
    void resizeTouchDownAction() { isDraggingResizeButton_ = true; }
    // Gesture actions.
    void panGesture(ui::PanGestureRecognizer& recognizer);
    void pinchGesture(ui::PinchGestureRecognizer& recognizer);
    void rotationGesture(ui::RotationGestureRecognizer& recognizer);
    // Resizes and turns about the centre for a finger at `location` (superview points) on the resize handle.
    void updateScaleAndRotationForPanGestureLocation(base::Point location);

    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;
    std::shared_ptr<ui::View> hitTest(base::Point point, const ui::Event* event) override;
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                       ui::GestureRecognizer& other) override;

    explicit ZOVStickerView(const base::Rect& frame);

private:
    void build();
    bool isOwnRecognizer(const ui::GestureRecognizer& recognizer) const;
    void recordTouchDown();
    void recordTwoFingerStart(const ui::GestureRecognizer& other);
    void keepMinimumSize();

    ZOVStickerTemplatePtr stickerTemplate_;
    std::string stickerPackName_;
    double rotationAngle_ = 0;
    bool mirror_ = false;
    bool selected_ = true;
    std::weak_ptr<ZOVStickerViewDelegate> delegate_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Button> closeHandleButton_, mirrorHandleButton_, resizeHandleButton_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<ui::RotationGestureRecognizer> rotation_;
    bool isDraggingResizeButton_ = false;
    base::Point resizeTouchDownCenter_;
    base::Rect resizeTouchDownBounds_;
    base::AffineTransform resizeTouchDownTransform_;
    double resizeTouchDownRotation_ = 0;
    double resizeTouchDownAngle_ = 0;
    double resizeTouchDownDistance_ = 0;
};
