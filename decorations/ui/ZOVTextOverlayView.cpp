/*
 * Shows one caption over the photo and turns touches into changes of its place, size and angle.
 * Text, font, colour and scale go through updateContent, which renders the glyphs into the image
 * view and sizes the bounds. The stored position and its two anchors go through
 * updateFrameFromPosition, which sets the centre, and updatePositioningProperties does the reverse
 * once a move ends. Gestures work from values saved by recordTouchDown, so a step is computed from
 * the start of the gesture and not from the step before. The view must be owned by a shared_ptr
 * before build runs, and build must run before the view is selected.
 */
#include "decorations/ui/ZOVTextOverlayView.h"

#include <algorithm>
#include <cmath>

#include "common/GeometryHelpers.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Font.h"
#include "platform/ui/FontFaces.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/RoundButtonImage.h"
#include "platform/ui/Screen.h"

namespace {

using State = ui::GestureRecognizerState;

const ui::Color kTextHandleBlue{0, 0.478, 1, 1};

ui::Image textHandleImage(const char* icon, const ui::Color& fill) {
    return ui::roundButtonImageWithSize(
        ui::Image::named(icon), {ZOVTextOverlayView::kHandleImageSide, ZOVTextOverlayView::kHandleImageSide},
        ui::Color::white(), ui::Color::white(), fill);
}

// The glyphs' coverage filled with a colour (premultiplied).
QImage tinted(const QImage& coverage, const ui::Color& color) {
    // The source must have four bytes per pixel with alpha last, because byte 3 of a pixel is the
    // one read; its own colour is ignored.
    QImage result(coverage.size(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* in = coverage.constScanLine(y);
        uchar* out = result.scanLine(y);
        for (int x = 0; x < coverage.width(); ++x) {
            // Colour channels are multiplied by the final alpha, as the premultiplied format
            // demands. Coverage 128 with opaque red gives 128, 0, 0, 128; with red at alpha 0.5 it
            // gives 64, 0, 0, 64.
            const double a = in[x * 4 + 3] / 255.0 * color.a;
            out[x * 4 + 0] = static_cast<uchar>(std::lround(color.r * a * 255));
            out[x * 4 + 1] = static_cast<uchar>(std::lround(color.g * a * 255));
            out[x * 4 + 2] = static_cast<uchar>(std::lround(color.b * a * 255));
            out[x * 4 + 3] = static_cast<uchar>(std::lround(a * 255));
        }
    }
    return result;
}

}  // namespace

// The 200 by 100 frame is the size build computes the handle origins for, so the two have to
// change together.
ZOVTextOverlayView::ZOVTextOverlayView() : ui::View(base::Rect{0, 0, 200, 100}) {}

std::shared_ptr<ZOVTextOverlayView> ZOVTextOverlayView::initWithDataSource(
    const std::shared_ptr<ZOVTextOverlayViewDataSource>& dataSource,
    const std::shared_ptr<ZOVTextOverlayViewDelegate>& delegate, const std::string& text,
    const std::optional<std::string>& fontName, double fontScale, const std::optional<ui::Color>& textColor,
    base::Point position, std::int64_t horizontalPositioning, std::int64_t verticalPositioning,
    double rotationAngle) {
    // The order matters. build calls shared_from_this, so the shared_ptr has to exist first; the
    // data source has to be set before updateContent, which sizes the font from the image; and
    // setPosition comes last because an edge anchor needs the rendered text's width and height.
    // Writing the fields directly instead of through the setters means the text is rendered once.
    auto view = std::make_shared<ZOVTextOverlayView>();
    view->dataSource_ = dataSource;
    view->delegate_ = delegate;
    view->text_ = text;
    view->fontName_ = fontName ? *fontName : ui::FontFaces::fontName(ui::Font::systemFamily(), "Regular");
    view->fontScale_ = fontScale;
    view->textColor_ = textColor.value_or(ui::Color::white());
    view->position_ = position;
    view->horizontalPositioning_ = horizontalPositioning;
    view->verticalPositioning_ = verticalPositioning;
    view->build();
    view->setRotationAngle(rotationAngle);
    view->updateContent();
    view->setPosition(position);
    return view;
}

void ZOVTextOverlayView::build() {
    setBackgroundColor(ui::Color::clear());
    setClipsToBounds(true);
    setContentMode(ui::ContentMode::Redraw);
    // A handle's flexible margins are the two facing away from its corner, so it stays at that
    // corner when updateContent changes the bounds.
    const unsigned left = ui::Autoresizing::FlexibleLeftMargin, right = ui::Autoresizing::FlexibleRightMargin;
    const unsigned top = ui::Autoresizing::FlexibleTopMargin, bottom = ui::Autoresizing::FlexibleBottomMargin;
    // Works out to 162, so the right-hand buttons span 162 to 206 and their pictures, inset by 6,
    // span 168 to 200. The picture's centre is then 184, which is the right edge of contentRect.
    const double far = 200 - kHandleImageSide - kHandleImageInset;
    closeHandleButton_ =
        makeHandle(closeHandleImage(), {-kHandleImageInset, -kHandleImageInset}, right | bottom);
    rotateHandleButton_ = makeHandle(rotateHandleImage(), {far, -kHandleImageInset}, left | bottom);
    resizeHandleButton_ =
        makeHandle(resizeHandleImage(), {far, 100 - kHandleImageSide - kHandleImageInset}, left | top);
    // The view owns the buttons and recognisers that hold these closures; a strong pointer in them
    // would form a cycle and the view would never be freed.
    std::weak_ptr<ZOVTextOverlayView> weak = std::static_pointer_cast<ZOVTextOverlayView>(shared_from_this());
    closeHandleButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->closeAction();
        },
        ui::ControlEvent::TouchUpInside);
    // Touch-down merely marks which handle is held. The turning itself is done by the pan
    // recogniser, which reads that flag.
    rotateHandleButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->rotateTouchDownAction();
        },
        ui::ControlEvent::TouchDown);
    resizeHandleButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->resizeTouchDownAction();
        },
        ui::ControlEvent::TouchDown);
    // A handle touched and let go without a drag ends its drag: the next move stays a move.
    for (const auto& handle : {rotateHandleButton_, resizeHandleButton_})
        handle->addTarget(
            [weak] {
                if (auto self = weak.lock()) self->handleTouchEnded();
            },
            ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                ui::ControlEvent::TouchCancel);

    auto self = std::static_pointer_cast<ZOVTextOverlayView>(shared_from_this());
    pan_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->panGesture();
    });
    // Two fingers are allowed so that the caption can still be moved while it is pinched or
    // turned.
    pan_->setMaximumNumberOfTouches(2);
    pinch_ = std::make_shared<ui::PinchGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->pinchGesture();
    });
    rotation_ = std::make_shared<ui::RotationGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->rotationGesture();
    });
    for (const std::shared_ptr<ui::GestureRecognizer>& recognizer :
         {std::static_pointer_cast<ui::GestureRecognizer>(pan_),
          std::static_pointer_cast<ui::GestureRecognizer>(pinch_),
          std::static_pointer_cast<ui::GestureRecognizer>(rotation_)}) {
        recognizer->setDelegate(self);
        // Starts disabled, as the handles start hidden, to match selected_ being false;
        // setSelected switches them together.
        recognizer->setEnabled(false);
        addGestureRecognizer(recognizer);
    }
}

std::shared_ptr<ui::Button> ZOVTextOverlayView::makeHandle(const ui::Image& image, base::Point origin,
                                                           unsigned autoresizing) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame({origin, {kHandleButtonSide, kHandleButtonSide}});
    button->setImage(image);
    // The inset leaves a 32 point picture in a 44 point button (44 - 2 * 6), so the touch area
    // reaches 6 points beyond the picture.
    button->setImageEdgeInsets({kHandleImageInset, kHandleImageInset, kHandleImageInset, kHandleImageInset});
    button->setAdjustsImageWhenHighlighted(false);
    button->setAutoresizingMask(autoresizing);
    button->setHidden(true);
    addSubview(button);
    return button;
}

// ---- Handle images and geometry ----

ui::Image ZOVTextOverlayView::closeHandleImage() {
    return textHandleImage("Close-12", ui::Color::red());
}
ui::Image ZOVTextOverlayView::rotateHandleImage() {
    return textHandleImage("Rotate-12", kTextHandleBlue);
}
ui::Image ZOVTextOverlayView::resizeHandleImage() {
    return textHandleImage("Resize-12", kTextHandleBlue);
}

// For 100 by 100 bounds this is 16, 16, 68, 68: its corners are the centres of the handle
// pictures.
base::Rect ZOVTextOverlayView::contentRect() const {
    const double half = kHandleImageSide / 2;
    const base::Rect b = bounds();
    return {b.origin.x + half, b.origin.y + half, b.size.width - 2 * half, b.size.height - 2 * half};
}

base::Rect ZOVTextOverlayView::imageRect() const {
    auto source = dataSource_.lock();
    // Without a data source the rectangle is empty, so code that divides by its size or diagonal
    // has to check for zero. The cast is needed because the data source takes a non-const view.
    return source ? source->imageRectForOverlayView(const_cast<ZOVTextOverlayView&>(*this)) : base::Rect{};
}

// The font size is fontScale_ times this length: on a 300 by 400 image the diagonal is 500, so a
// scale of 0.05 gives a font size of 25.
double ZOVTextOverlayView::imageDiagonal() const {
    const base::Rect r = imageRect();
    return std::sqrt(r.size.width * r.size.width + r.size.height * r.size.height);
}

base::Size ZOVTextOverlayView::shownTextSize() const {
    // For an empty text textImageSize_ holds the size of the letter X that updateContent measured,
    // so zero is returned here to keep that width out of the placing.
    return text_.empty() ? base::Size{0, 0} : textImageSize_;
}

// ---- Properties ----

void ZOVTextOverlayView::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    updateContent();
    // With an edge anchor the centre depends on the text's size, so placing has to follow
    // rendering; the anchored edge then stays put while the text grows or shrinks.
    updateFrameFromPosition();
}

bool ZOVTextOverlayView::shrinkToFitImage() {
    const double available = imageRect().size.width;
    bool shrunk = false;
    // The text's width follows the font size closely but not exactly (hinting, side bearings).
    for (int attempt = 0; attempt < 4 && !text_.empty() && available > 0 && textImageSize_.width > available;
         ++attempt) {
        // Aims 2 percent below the available width to absorb that inexactness. With 300 available
        // and a text 400 wide the factor is 0.735, giving about 294. The loop measures again after
        // each render and stops after four rounds at most.
        fontScale_ *= 0.98 * available / textImageSize_.width;
        updateContent();
        shrunk = true;
    }
    if (shrunk) updateFrameFromPosition();
    return shrunk;
}

void ZOVTextOverlayView::setFontName(const std::string& fontName) {
    if (fontName == fontName_) return;
    fontName_ = fontName;
    updateContent();
    updateFrameFromPosition();
}

void ZOVTextOverlayView::setTextColor(const ui::Color& color) {
    if (color == textColor_) return;
    textColor_ = color;
    // A colour does not change the text's size, so the view need not be placed again.
    updateContent();
}

void ZOVTextOverlayView::setPosition(base::Point position) {
    position_ = position;
    updateFrameFromPosition();
}

void ZOVTextOverlayView::setRotationAngle(double angle) {
    if (angle == rotationAngle_) return;
    rotationAngle_ = angle;
    applyRotationTransforms();
}

void ZOVTextOverlayView::applyRotationTransforms() {
    // The transform is built afresh from the angle, not added to the current one, so repeated
    // calls do not accumulate.
    setTransform(base::AffineTransform::rotation(rotationAngle_));
    // The close icon stays upright while the others turn with the text.
    if (closeHandleButton_)
        if (auto icon = closeHandleButton_->imageView())
            icon->setTransform(base::AffineTransform::rotation(-rotationAngle_));
}

void ZOVTextOverlayView::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    for (const auto& handle : {closeHandleButton_, rotateHandleButton_, resizeHandleButton_})
        handle->setHidden(!selected);
    pan_->setEnabled(selected);
    pinch_->setEnabled(selected);
    rotation_->setEnabled(selected);
    setNeedsDisplay();
}

void ZOVTextOverlayView::imageRectDidChange() {
    // Font scale and position are shares of the image, so they keep their values; the pixels and
    // the centre are what has to be recomputed, in that order.
    updateContent();
    updateFrameFromPosition();
}

// ---- Rendering and placing ----

void ZOVTextOverlayView::updateContent() {
    const double scale = ui::Screen::main().scale();
    // An empty text is measured as one letter, so the box is sized for a line of text although
    // nothing is drawn in it.
    const std::string measured = text_.empty() ? std::string("X") : text_;
    const QImage coverage =
        ui::FontFaces::textImage(measured, fontName_, fontScale_ * imageDiagonal(), scale);
    const base::Size extent = coverage.isNull()
                                  ? base::Size{0, 0}
                                  : base::Size{double(coverage.width()), double(coverage.height())};
    // Created on the first render and inserted at index 0, below the handles. Touches pass through
    // it, and the centre mode shows the text unscaled.
    if (!imageView_) {
        imageView_ = std::make_shared<ui::ImageView>(contentRect());
        imageView_->setUserInteractionEnabled(false);
        imageView_->setContentMode(ui::ContentMode::Center);
        imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        insertSubview(imageView_, 0);
    }
    // Pixels to points: an image 240 pixels wide on a screen of scale 2 is 120 points wide.
    textImageSize_ = {extent.width / scale, extent.height / scale};
    if (text_.empty() || coverage.isNull())
        imageView_->setImage(ui::Image());
    else
        imageView_->setImage(ui::Image(tinted(coverage, textColor_), scale));
    // A text of 120 by 30 gives 164 by 100: 120 + 44, and 30 + 44 = 74 raised to the minimum. The
    // margin of 22 less the outline's inset of 16 leaves at least 6 points between text and
    // outline.
    const base::Size size{std::max(textImageSize_.width + 2 * kTextMargin, kMinimumSide),
                          std::max(textImageSize_.height + 2 * kTextMargin, kMinimumSide)};
    setBounds({{0, 0}, size});
}

void ZOVTextOverlayView::updateFrameFromPosition() {
    const base::Rect r = imageRect();
    const double d = std::sqrt(r.size.width * r.size.width + r.size.height * r.size.height);
    const base::Size w = shownTextSize();
    // Middle anchors measure the centre's offset as a share of the image's width or height; edge
    // anchors measure the gap from image edge to text edge as a share of the diagonal. On a 300 by
    // 400 image at the origin, with a text 120 wide and position 0.1, x is 150 + 30 = 180 for the
    // middle, 50 + 60 = 110 for -1 and 300 - 50 - 60 = 190 for 1.
    double x = r.midX() + r.size.width * position_.x;
    if (horizontalPositioning_ == -1) x = r.minX() + d * position_.x + w.width / 2;
    if (horizontalPositioning_ == 1) x = r.maxX() - d * position_.x - w.width / 2;
    double y = r.midY() + r.size.height * position_.y;
    if (verticalPositioning_ == -1) y = r.minY() + d * position_.y + w.height / 2;
    if (verticalPositioning_ == 1) y = r.maxY() - d * position_.y - w.height / 2;
    setCenter({x, y});
}

void ZOVTextOverlayView::updatePositioningProperties() {
    // With no image to measure against, the last known position and anchors are kept.
    if (!dataSource_.lock()) return;
    const base::Rect r = imageRect();
    const double d = std::sqrt(r.size.width * r.size.width + r.size.height * r.size.height);
    const base::Rect content = contentRect();
    // The box is centred on the origin so that it turns about its own middle, and is then moved to
    // the view's centre.
    const base::Rect centred{-content.size.width / 2, -content.size.height / 2, content.size.width,
                             content.size.height};
    const base::Rect turned = base::AffineTransform::rotation(rotationAngle_).apply(centred);
    const base::Point c = center();
    const base::Rect box = turned.offsetBy(c.x, c.y);
    auto anchor = [](double toMin, double toMax, double toMiddle) -> std::int64_t {
        // The middle wins only when strictly nearer than both edges; equal edge distances choose
        // 1. On an image 300 wide, a box from 24 to 156 is 24 from the left, 144 from the right
        // and 60 from the middle, so the result is -1.
        if (toMiddle < toMin && toMiddle < toMax) return 0;
        return toMin < toMax ? -1 : 1;
    };
    horizontalPositioning_ = anchor(std::fabs(r.minX() - box.minX()), std::fabs(r.maxX() - box.maxX()),
                                    std::fabs(r.midX() - box.midX()));
    verticalPositioning_ = anchor(std::fabs(r.minY() - box.minY()), std::fabs(r.maxY() - box.maxY()),
                                  std::fabs(r.midY() - box.midY()));
    // The turned box only chooses the anchors. The offsets use the unturned text size, exactly as
    // updateFrameFromPosition does, so placing from the result gives the same centre. With a
    // centre at 90, a text 120 wide and a diagonal of 500, the left offset is 30 / 500 = 0.06, and
    // back again 30 + 60 = 90.
    const base::Size w = shownTextSize();
    base::Point p;
    if (horizontalPositioning_ == -1)
        p.x = d > 0 ? (c.x - w.width / 2 - r.minX()) / d : 0;
    else if (horizontalPositioning_ == 1)
        p.x = d > 0 ? (r.maxX() - c.x - w.width / 2) / d : 0;
    else
        p.x = r.size.width > 0 ? (c.x - r.midX()) / r.size.width : 0;
    if (verticalPositioning_ == -1)
        p.y = d > 0 ? (c.y - w.height / 2 - r.minY()) / d : 0;
    else if (verticalPositioning_ == 1)
        p.y = d > 0 ? (r.maxY() - c.y - w.height / 2) / d : 0;
    else
        p.y = r.size.height > 0 ? (c.y - r.midY()) / r.size.height : 0;
    position_ = p;
}

double ZOVTextOverlayView::snappedAngle(double angle) {
    // Angles within 2 degrees of zero or of a quarter turn either way become exact: 0.02 becomes 0
    // and 1.55 becomes pi / 2, while 0.04 is left alone.
    if (std::fabs(angle) < kSnapThreshold) return 0;
    if (std::fabs(angle - M_PI_2) < kSnapThreshold) return M_PI_2;
    if (std::fabs(angle + M_PI_2) < kSnapThreshold) return -M_PI_2;
    return angle;
}

// ---- Gestures ----

bool ZOVTextOverlayView::shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                       ui::GestureRecognizer&) {
    return &recognizer == pan_.get() || &recognizer == pinch_.get() || &recognizer == rotation_.get();
}

void ZOVTextOverlayView::recordTouchDown(std::optional<base::Point> location) {
    resizeTouchDownTransform_ = transform();
    touchDownFontScale_ = fontScale_;
    touchDownRotation_ = rotationAngle_;
    // Pinch and rotation pass no location. They need just the scale and angle above, and the
    // centre and finger vector below belong to a pan that may be running at the same time, so they
    // must not be overwritten.
    if (!location) return;
    touchDownCenter_ = center();
    const base::Point v = subtractPoints(*location, touchDownCenter_);
    const float vx = static_cast<float>(v.x), vy = static_cast<float>(v.y);
    touchDownDistance_ = std::sqrt(vx * vx + vy * vy);
    touchDownAngle_ = std::atan2(vy, vx);
}

void ZOVTextOverlayView::panGesture() {
    auto parent = superview();
    // Measured in the superview, because the view's own coordinates turn with it during a drag.
    const base::Point location = pan_->locationInView(parent.get());
    switch (pan_->state()) {
        case State::Began:
            recordTouchDown(location);
            break;
        case State::Changed:
            if (isDraggingResizeButton_ || isDraggingRotateButton_)
                updateScaleAndRotationForPanGestureLocation(location);
            else
                updatePositionForPanGesture();
            break;
        case State::Ended:
            if (isDraggingResizeButton_ || isDraggingRotateButton_) {
                endHandleDrag();
            } else {
                // The last translation is applied before the anchors are chosen, so that they
                // describe the final place.
                updatePositionForPanGesture();
                updatePositioningProperties();
            }
            break;
        case State::Cancelled:
            // A cancelled drag ends like a finished one: no handle stays grabbed for the next pan.
            if (isDraggingResizeButton_ || isDraggingRotateButton_)
                endHandleDrag();
            else
                updatePositioningProperties();
            break;
        default:
            break;
    }
}

void ZOVTextOverlayView::endHandleDrag() {
    // The flags are cleared before the delegate is told, so it already sees the drag as over.
    isDraggingResizeButton_ = false;
    isDraggingRotateButton_ = false;
    notifyLayout();
}

void ZOVTextOverlayView::handleTouchEnded() {
    // Clearing the flags while the pan is running would make its next step move the caption
    // instead of turning or resizing it.
    const State state = pan_->state();
    if (state == State::Began || state == State::Changed) return;  // the pan ends the drag itself
    isDraggingResizeButton_ = false;
    isDraggingRotateButton_ = false;
}

void ZOVTextOverlayView::updatePositionForPanGesture() {
    auto parent = superview();
    const base::Point t = pan_->translationInView(parent.get());
    const base::Rect r = imageRect();
    // The centre stays on the image, though the caption may hang over its edge: from a centre at
    // 90, a drag of -120 stops at the image's left edge if that is 0. The inner max keeps the
    // upper limit from falling below the lower one, which std::clamp requires.
    setCenter({std::clamp(touchDownCenter_.x + t.x, r.minX(), std::max(r.minX(), r.maxX())),
               std::clamp(touchDownCenter_.y + t.y, r.minY(), std::max(r.minY(), r.maxY()))});
    notifyLayout();
}

void ZOVTextOverlayView::updateScaleAndRotationForPanGestureLocation(base::Point location) {
    const base::Point v = subtractPoints(location, center());
    const float vx = static_cast<float>(v.x), vy = static_cast<float>(v.y);
    if (isDraggingRotateButton_) {
        // Adds the angle the finger has swept about the centre since the start: a turn of 0.5 with
        // the finger going from 0.2 to 0.6 gives 0.9.
        setRotationAngle(snappedAngle(touchDownRotation_ + std::atan2(vy, vx) - touchDownAngle_));
        applyRotationTransforms();
    } else if (isDraggingResizeButton_ && touchDownDistance_ > 0) {
        // The scale follows the finger's distance from the centre: from 100 to 150 points, 0.05
        // becomes 0.075, capped at kMaximumFontScale. A start exactly on the centre is skipped
        // above, as it would divide by zero.
        const double length = std::sqrt(vx * vx + vy * vy);
        fontScale_ = std::min(length / touchDownDistance_ * touchDownFontScale_, kMaximumFontScale);
        // The centre is put back after rendering, so the caption grows about its middle.
        const base::Point keep = center();
        updateContent();
        setCenter(keep);
    }
    notifyLayout();
}

void ZOVTextOverlayView::pinchGesture() {
    const State state = pinch_->state();
    if (state == State::Began) {
        // If a rotation is already running, its starting values must stand. Its rotation() still
        // counts from its own start, so saving the current angle after a turn of 0.3 would add
        // that 0.3 a second time.
        const State other = rotation_->state();
        if (other != State::Began && other != State::Changed) recordTouchDown(std::nullopt);
    } else if (state == State::Changed) {
        fontScale_ = std::min(touchDownFontScale_ * pinch_->scale(), kMaximumFontScale);
        const base::Point keep = center();
        updateContent();
        setCenter(keep);
    }
}

void ZOVTextOverlayView::rotationGesture() {
    const State state = rotation_->state();
    if (state == State::Began) {
        // The same rule for a running pinch: having gone from 0.05 to 0.075 at a factor of 1.5, a
        // newly saved 0.075 would be multiplied by 1.5 again.
        const State other = pinch_->state();
        if (other != State::Began && other != State::Changed) recordTouchDown(std::nullopt);
    } else if (state == State::Changed) {
        // Snapping applies to the result and is not fed back into the saved angle, so the fingers
        // can turn on out of a snapped position.
        setRotationAngle(snappedAngle(touchDownRotation_ + rotation_->rotation()));
        applyRotationTransforms();
    }
}

void ZOVTextOverlayView::notifyLayout() {
    if (auto delegate = delegate_.lock()) delegate->textOverlayViewDidUpdateLayout(*this);
}

// ---- Closing and drawing ----

void ZOVTextOverlayView::closeAction() {
    if (auto delegate = delegate_.lock()) delegate->willCloseTextOverlayView(*this);
    // The closures hold a strong pointer, so the view outlives its removal from the superview
    // until the delegate has been told.
    auto self = std::static_pointer_cast<ZOVTextOverlayView>(shared_from_this());
    // Scales the current transform, so the caption shrinks without losing its turn.
    const base::AffineTransform shrunk = transform().scaledBy(0.01, 0.01);
    ui::View::animate(
        kCloseAnimationDuration, [self, shrunk] { self->setTransform(shrunk); },
        [self](bool) {
            // The view leaves its superview before didCloseTextOverlayView is called. The delegate
            // is locked anew because it may have gone during the animation.
            self->removeFromSuperview();
            if (auto delegate = self->delegate_.lock()) delegate->didCloseTextOverlayView(*self);
        });
}

void ZOVTextOverlayView::draw(ui::GraphicsContext& context, const base::Rect&) {
    if (!selected_) return;
    // Draws just the outline; the text is the image view's. Saving and restoring the state keeps
    // the shadow and stroke colour from affecting later drawing in this context.
    context.saveGState();
    context.setShadow({0, 0}, 2);
    context.setStrokeColor(ui::Color::white());
    auto path = ui::BezierPath::roundedRect(contentRect(), 5);
    path.lineWidth = 1;
    context.strokePath(path);
    context.restoreGState();
}
