// ZOVTextOverlayView: one caption over the photo in the text tool: its text drawn in a font, size and
// colour, moved with one finger, turned and resized with two or with its corner handles, closed with
// its close handle. Its place is kept anchored and independent of resolution (position with the two
// positionings, size as a share of the image's diagonal, turn in radians) relative to the rectangle
// the image occupies, so the same numbers place it on the full photo when the document renders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

class ZOVTextOverlayView;

class ZOVTextOverlayViewDataSource {
public:
    virtual ~ZOVTextOverlayViewDataSource() = default;
    // The rectangle the image occupies, in the coordinates of the view's superview.
    virtual base::Rect imageRectForOverlayView(ZOVTextOverlayView& view) = 0;
};

class ZOVTextOverlayViewDelegate {
public:
    virtual ~ZOVTextOverlayViewDelegate() = default;
    // After each step of a move, a handle turn or a handle resize.
    virtual void textOverlayViewDidUpdateLayout(ZOVTextOverlayView& view) = 0;
    // The close handle was tapped; the closing animation follows.
    virtual void willCloseTextOverlayView(ZOVTextOverlayView& view) = 0;
    // The view has left its superview.
    virtual void didCloseTextOverlayView(ZOVTextOverlayView& view) = 0;
};

class ZOVTextOverlayView : public ui::View, public ui::GestureRecognizerDelegate {
public:
    static constexpr double kHandleImageSide = 32;
    static constexpr double kHandleButtonSide = 44;
    static constexpr double kHandleImageInset = 6;
    static constexpr double kTextMargin = 22;
    static constexpr double kMinimumSide = 100;
    static constexpr double kMaximumFontScale = 0.25;
    static constexpr double kCloseAnimationDuration = 0.25;
    static constexpr double kSnapThreshold = 0.03490658503988659;  // 2 degrees

    // No font name: the body text's font; no colour: white. The view is placed from `position`.
    static std::shared_ptr<ZOVTextOverlayView> initWithDataSource(
        const std::shared_ptr<ZOVTextOverlayViewDataSource>& dataSource,
        const std::shared_ptr<ZOVTextOverlayViewDelegate>& delegate, const std::string& text,
        const std::optional<std::string>& fontName, double fontScale,
        const std::optional<ui::Color>& textColor, base::Point position, std::int64_t horizontalPositioning,
        std::int64_t verticalPositioning, double rotationAngle);

    std::shared_ptr<ZOVTextOverlayViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<ZOVTextOverlayViewDataSource>& source) { dataSource_ = source; }
    std::shared_ptr<ZOVTextOverlayViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVTextOverlayViewDelegate>& delegate) { delegate_ = delegate; }

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const std::string& fontName() const { return fontName_; }
    void setFontName(const std::string& fontName);
    double fontScale() const { return fontScale_; }
    void setFontScale(double scale) { fontScale_ = scale; }
    // Makes the font smaller until the text is no wider than the photo; false when it already fits.
    bool shrinkToFitImage();
    const ui::Color& textColor() const { return textColor_; }
    void setTextColor(const ui::Color& color);
    base::Point position() const { return position_; }
    void setPosition(base::Point position);
    std::int64_t horizontalPositioning() const { return horizontalPositioning_; }
    void setHorizontalPositioning(std::int64_t positioning) { horizontalPositioning_ = positioning; }
    std::int64_t verticalPositioning() const { return verticalPositioning_; }
    void setVerticalPositioning(std::int64_t positioning) { verticalPositioning_ = positioning; }
    double rotationAngle() const { return rotationAngle_; }
    void setRotationAngle(double angle);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void setSelected(bool selected, bool /*animated*/) { setSelected(selected); }

    // Re-renders at the image's new size and re-places the view from `position`.
    void imageRectDidChange();
    // Chooses the anchors nearest to where the view stands and the position that keeps it there.
    void updatePositioningProperties();
    static double snappedAngle(double angle);

    // The handle images: the bundle's icons in round buttons.
    static ui::Image closeHandleImage();
    static ui::Image rotateHandleImage();
    static ui::Image resizeHandleImage();
    // The bounds less half a handle image on every side: the handles sit on its corners.
    base::Rect contentRect() const;

    // Parts, for the owner's and the tests' eyes.
    const std::shared_ptr<ui::Button>& closeHandleButton() const { return closeHandleButton_; }
    const std::shared_ptr<ui::Button>& rotateHandleButton() const { return rotateHandleButton_; }
    const std::shared_ptr<ui::Button>& resizeHandleButton() const { return resizeHandleButton_; }
    const std::shared_ptr<ui::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }
    const std::shared_ptr<ui::RotationGestureRecognizer>& rotationGestureRecognizer() const {
        return rotation_;
    }
    std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
    bool isDraggingRotateButton() const { return isDraggingRotateButton_; }
    bool isDraggingResizeButton() const { return isDraggingResizeButton_; }

    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;
    bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                       ui::GestureRecognizer& other) override;

    // Actions of the handles and recognisers.
    void closeAction();
    void rotateTouchDownAction() { isDraggingRotateButton_ = true; }
    void resizeTouchDownAction() { isDraggingResizeButton_ = true; }

    ZOVTextOverlayView();

private:
    void build();
    void updateContent();
    void updateFrameFromPosition();
    base::Rect imageRect() const;
    double imageDiagonal() const;
    base::Size shownTextSize() const;
    void applyRotationTransforms();
    void panGesture();
    void pinchGesture();
    void rotationGesture();
    void updatePositionForPanGesture();
    void updateScaleAndRotationForPanGestureLocation(base::Point location);
    void handleTouchEnded();
    void endHandleDrag();
    void recordTouchDown(std::optional<base::Point> location);
    void notifyLayout();
    std::shared_ptr<ui::Button> makeHandle(const ui::Image& image, base::Point origin, unsigned autoresizing);

    std::weak_ptr<ZOVTextOverlayViewDataSource> dataSource_;
    std::weak_ptr<ZOVTextOverlayViewDelegate> delegate_;
    std::string text_;
    std::string fontName_;
    double fontScale_ = 0.05;
    ui::Color textColor_ = ui::Color::white();
    base::Point position_;
    std::int64_t horizontalPositioning_ = 0;
    std::int64_t verticalPositioning_ = 0;
    double rotationAngle_ = 0;
    bool selected_ = false;

    std::shared_ptr<ui::ImageView> imageView_;
    base::Size textImageSize_;  // points; 0 x 0 for an empty text
    std::shared_ptr<ui::Button> closeHandleButton_, rotateHandleButton_, resizeHandleButton_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<ui::RotationGestureRecognizer> rotation_;
    bool isDraggingRotateButton_ = false;
    bool isDraggingResizeButton_ = false;
    double touchDownRotation_ = 0, touchDownAngle_ = 0, touchDownDistance_ = 0, touchDownFontScale_ = 0;
    base::Point touchDownCenter_;
    base::AffineTransform resizeTouchDownTransform_;
};
