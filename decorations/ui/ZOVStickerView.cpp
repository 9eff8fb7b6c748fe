/*
 * Shows one sticker that can be moved, resized, turned, mirrored and closed by handles and
 * gestures. initWithStickerTemplate sizes the view around the picture and then calls build, which
 * needs the view to be owned by a shared_ptr already. The gesture handlers record the transform,
 * bounds, centre or angle at the start and compute each later state from that record, not from the
 * previous step. The pan handler serves both plain dragging and the resize handle, told apart by
 * isDraggingResizeButton_. The delegate can refuse touches and closing, and can limit where the
 * centre may go.
 */
#include "decorations/ui/ZOVStickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/RoundButtonImage.h"

namespace {

constexpr double kCloseDuration = 0.25;
constexpr double kMirrorDuration = 0.3;
const ui::Color kHandleBlue(0, 0.478, 1, 1);

ui::Image handleImage(const char* icon, const ui::Color& fill) {
    const double side = ZOVStickerView::kHandleImageSide;
    return ui::roundButtonImageWithSize(ui::Image::named(icon), {side, side}, ui::Color::white(),
                                        ui::Color::white(), fill);
}

float length(base::Point d) {
    return std::sqrt(static_cast<float>(d.x * d.x + d.y * d.y));
}

}  // namespace

const ui::Image& ZOVStickerView::closeHandleImage() {
    // The image is made on first use and then shared by the stickers.
    static const ui::Image image = handleImage("Close-12", ui::Color(1, 0, 0, 1));
    return image;
}

const ui::Image& ZOVStickerView::mirrorHandleImage() {
    static const ui::Image image = handleImage("Mirror-12", kHandleBlue);
    return image;
}

const ui::Image& ZOVStickerView::resizeHandleImage() {
    static const ui::Image image = handleImage("Resize-12", kHandleBlue);
    return image;
}

ZOVStickerView::ZOVStickerView(const base::Rect& frame) : ui::View(frame) {}

// The size is the length of the picture's diagonal, and the position is the view's centre. A
// missing template or image leaves the scaled size at zero, so the view falls back to its smallest
// size.
std::shared_ptr<ZOVStickerView> ZOVStickerView::initWithStickerTemplate(ZOVStickerTemplatePtr stickerTemplate,
                                                                        std::string packName,
                                                                        base::Point position, double size) {
    const ui::Image image = stickerTemplate ? stickerTemplate->image() : ui::Image();
    base::Size scaled;
    if (!image.isNull()) {
        const base::Size imageSize = image.size();
        const float diagonal = std::sqrt(
            static_cast<float>(imageSize.width * imageSize.width + imageSize.height * imageSize.height));
        // An image of 300 by 400 has a diagonal of 500, so a size of 100 scales it to 60 by 80.
        if (diagonal > 0) scaled = {imageSize.width * size / diagonal, imageSize.height * size / diagonal};
    }
    // One handle side is added because contentRect takes half of it off at each edge; the content
    // area is then exactly the scaled picture unless the minimum applies.
    const double width = std::max(kMinimumSide, scaled.width + kHandleImageSide);
    const double height = std::max(kMinimumSide, scaled.height + kHandleImageSide);
    auto view = std::make_shared<ZOVStickerView>(
        base::Rect(position.x - width / 2, position.y - height / 2, width, height));
    view->stickerTemplate_ = std::move(stickerTemplate);
    view->stickerPackName_ = std::move(packName);
    // This can't move into the constructor: shared_from_this works only once make_shared has
    // finished. The image view used below exists only after this call.
    view->build();
    view->imageView_->setImage(image);
    // A view raised to the minimum size would show a small picture larger than asked for, and the
    // sticker would grow each time its size is read back and shown again: the picture keeps its size,
    // centred, and scales with the view from there.
    const base::Rect content = view->contentRect();
    // Both sides must be smaller. If only one side was raised to the minimum, the aspect fit is
    // still held by the other and the picture keeps its size. The half point absorbs rounding.
    if (scaled.width > 0 && scaled.height > 0 &&
        (scaled.width < content.size.width - 0.5 && scaled.height < content.size.height - 0.5)) {
        view->imageView_->setFrame({content.midX() - scaled.width / 2, content.midY() - scaled.height / 2,
                                    scaled.width, scaled.height});
        view->imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize |
                                              ui::Autoresizing::FlexibleMargins);
    }
    return view;
}

void ZOVStickerView::build() {
    setBackgroundColor(ui::Color(0, 0, 0, 0));
    setClipsToBounds(true);
    setContentMode(ui::ContentMode::Redraw);

    imageView_ = std::make_shared<ui::ImageView>(contentRect());
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    addSubview(imageView_);

    const double W = bounds().size.width, H = bounds().size.height;
    // The button is larger than its icon, to give a bigger touch target. Shifting the button
    // outwards by the inset and insetting the image by the same amount puts the icon right in the
    // view's corner, centred on the corner of contentRect.
    const double inset = (kHandleButtonSide - kHandleImageSide) / 2;
    auto makeHandle = [&](const ui::Image& image, base::Point origin, unsigned mask) {
        auto button = std::make_shared<ui::Button>(
            ui::ButtonType::Custom, base::Rect(origin.x, origin.y, kHandleButtonSide, kHandleButtonSide));
        button->setImage(image);
        button->setImageEdgeInsets({inset, inset, inset, inset});
        // The mask frees the margins away from the handle's own corner, so the handle stays in
        // that corner as the bounds change.
        button->setAutoresizingMask(mask);
        addSubview(button);
        return button;
    };
    using namespace ui::Autoresizing;
    closeHandleButton_ =
        makeHandle(closeHandleImage(), {-inset, -inset}, FlexibleRightMargin | FlexibleBottomMargin);
    mirrorHandleButton_ = makeHandle(mirrorHandleImage(), {W - kHandleImageSide - inset, -inset},
                                     FlexibleLeftMargin | FlexibleBottomMargin);
    resizeHandleButton_ =
        makeHandle(resizeHandleImage(), {W - kHandleImageSide - inset, H - kHandleImageSide - inset},
                   FlexibleLeftMargin | FlexibleTopMargin);

    // The view owns the buttons and recognizers, which own these closures; a strong pointer here
    // would form a cycle and the view would never be freed.
    std::weak_ptr<ZOVStickerView> weak = std::static_pointer_cast<ZOVStickerView>(shared_from_this());
    closeHandleButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->closeAction();
        },
        ui::ControlEvent::TouchUpInside);
    mirrorHandleButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->mirrorAction();
        },
        ui::ControlEvent::TouchUpInside);
    // This one acts on touch down, which comes before the pan is recognised, so it runs ahead of
    // the Began case in panGesture that reads the resize mode.
    resizeHandleButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->resizeTouchDownAction();
        },
        ui::ControlEvent::TouchDown);

    pan_ = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->panGesture(static_cast<ui::PanGestureRecognizer&>(recognizer));
    });
    // Two touches are allowed so that a two-finger pinch or rotation can also move the sticker.
    pan_->setMaximumNumberOfTouches(2);
    pinch_ = std::make_shared<ui::PinchGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->pinchGesture(static_cast<ui::PinchGestureRecognizer&>(recognizer));
    });
    rotation_ = std::make_shared<ui::RotationGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock())
            self->rotationGesture(static_cast<ui::RotationGestureRecognizer&>(recognizer));
    });
    auto self = std::static_pointer_cast<ZOVStickerView>(shared_from_this());
    for (const std::shared_ptr<ui::GestureRecognizer>& recognizer :
         std::initializer_list<std::shared_ptr<ui::GestureRecognizer>>{pan_, pinch_, rotation_}) {
        // The delegate is what lets the three recognizers work together, through
        // shouldRecognizeSimultaneously.
        recognizer->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(self));
        addGestureRecognizer(recognizer);
    }
}

// Half a handle image is left free on each side. It is measured in the view's own bounds, so
// rotation doesn't affect it.
base::Rect ZOVStickerView::contentRect() const {
    const base::Rect b = bounds();
    const double half = kHandleImageSide / 2;
    return {b.origin.x + half, b.origin.y + half, b.size.width - 2 * half, b.size.height - 2 * half};
}

// Gives the size of the picture as drawn, not of the view. The image view's bounds are used since
// they ignore the mirror and the rotation.
base::Size ZOVStickerView::stickerSize() const {
    const ui::Image& image = imageView_->image();
    if (image.isNull()) return {};
    const base::Size imageSize = image.size();
    const base::Size shown = imageView_->bounds().size;
    if (!(imageSize.width > 0 && imageSize.height > 0)) return {};
    // The smaller ratio is the one an aspect fit uses: a 300 by 400 image in a 60 by 100 area
    // gives min(0.2, 0.25) = 0.2, so 60 by 80.
    const float ratio = std::min(static_cast<float>(shown.width / imageSize.width),
                                 static_cast<float>(shown.height / imageSize.height));
    return {imageSize.width * ratio, imageSize.height * ratio};
}

void ZOVStickerView::setRotationAngle(double angle) {
    if (angle == rotationAngle_) return;
    rotationAngle_ = angle;
    // This replaces the whole transform with a pure rotation. The gesture handlers therefore set
    // their own transform after calling it.
    setTransform(base::AffineTransform::rotation(angle));
}

void ZOVStickerView::setMirror(bool mirror) {
    if (mirror == mirror_) return;
    mirror_ = mirror;
    // Only the image view is flipped, so the handles stay in their corners. Its transform is
    // separate from the view's, so turning the sticker leaves the mirror intact.
    imageView_->setTransform(mirror ? base::AffineTransform::scale(-1, 1)
                                    : base::AffineTransform::identity());
}

void ZOVStickerView::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    for (const auto& handle : {closeHandleButton_, mirrorHandleButton_, resizeHandleButton_})
        handle->setHidden(!selected);
    // The outline is painted by draw, which depends on the selection, so hiding the handles alone
    // would leave it out of date.
    setNeedsDisplay();
}

void ZOVStickerView::draw(ui::GraphicsContext& context, const base::Rect&) {
    if (!selected_) return;
    context.saveGState();
    // The shadow lies between the saved and restored state, so it affects nothing drawn later.
    context.setShadow({0, 0}, 2);
    context.setStrokeColor(ui::Color::white());
    ui::BezierPath outline = ui::BezierPath::roundedRect(contentRect(), 5);
    outline.lineWidth = 1;
    context.strokePath(outline);
    context.restoreGState();
}

std::shared_ptr<ui::View> ZOVStickerView::hitTest(base::Point point, const ui::Event* event) {
    if (pointInside(point, event))
        if (auto owner = delegate())
            if (auto answer = owner->stickerViewShouldReceiveTouchAtPoint(*this, point); answer && !*answer)
                return nullptr;
    return ui::View::hitTest(point, event);
}

// ---- Handles ----

void ZOVStickerView::closeAction() {
    auto owner = delegate();
    // As in hitTest, only an explicit false stops the action.
    if (owner)
        if (auto answer = owner->shouldCloseStickerView(*this); answer && !*answer) return;
    // The strong pointer keeps the view alive after removeFromSuperview, so that it can still be
    // passed to the delegate.
    auto self = std::static_pointer_cast<ZOVStickerView>(shared_from_this());
    const base::AffineTransform closed = transform().scaledBy(0, 0);
    ui::View::animate(
        kCloseDuration, [self, closed] { self->setTransform(closed); },
        [self](bool) {
            self->removeFromSuperview();
            // The delegate is told after the sticker has shrunk away and left its superview, and
            // is looked up again because it may have gone during the animation.
            if (auto owner = self->delegate()) owner->didCloseStickerView(*self);
        });
}

void ZOVStickerView::mirrorAction() {
    auto self = std::static_pointer_cast<ZOVStickerView>(shared_from_this());
    ui::View::animate(kMirrorDuration, [self] { self->setMirror(!self->mirror()); });
}

// ---- Gestures ----

bool ZOVStickerView::isOwnRecognizer(const ui::GestureRecognizer& recognizer) const {
    // Recognizers are compared by identity, so one of the same kind on another view doesn't count.
    return &recognizer == pan_.get() || &recognizer == pinch_.get() || &recognizer == rotation_.get();
}

bool ZOVStickerView::shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer,
                                                   ui::GestureRecognizer&) {
    // The other recognizer isn't looked at: the sticker's own ones may run alongside any.
    return isOwnRecognizer(recognizer);
}

void ZOVStickerView::recordTouchDown() {
    resizeTouchDownTransform_ = transform();
    resizeTouchDownCenter_ = center();
    resizeTouchDownBounds_ = bounds();
}

void ZOVStickerView::panGesture(ui::PanGestureRecognizer& recognizer) {
    auto parent = superview();
    // Locations are taken in the superview, because the sticker's own coordinates move and turn
    // with it during the gesture.
    const ui::View* space = parent.get();
    using State = ui::GestureRecognizerState;
    switch (recognizer.state()) {
        case State::Began:
            recordTouchDown();
            if (isDraggingResizeButton_) {
                const base::Point location = recognizer.locationInView(space);
                // The line from the centre to the finger is the reference for resizing: its length
                // gives the scale and its angle the rotation.
                const base::Point d{location.x - center().x, location.y - center().y};
                resizeTouchDownDistance_ = length(d);
                resizeTouchDownAngle_ = std::atan2(static_cast<float>(d.y), static_cast<float>(d.x));
                resizeTouchDownRotation_ = rotationAngle_;
            }
            break;
        case State::Changed:
        case State::Ended:
            if (isDraggingResizeButton_) {
                // The mode ends here, but the final location is still applied, so the sticker
                // finishes under the finger's last position.
                if (recognizer.state() == State::Ended) isDraggingResizeButton_ = false;
                updateScaleAndRotationForPanGestureLocation(recognizer.locationInView(space));
            } else {
                const base::Point translation = recognizer.translationInView(space);
                // The translation counts from the start of the pan, so it is added to the recorded
                // centre; adding it to the current one would count earlier movement twice.
                base::Point moved{resizeTouchDownCenter_.x + translation.x,
                                  resizeTouchDownCenter_.y + translation.y};
                // A sticker stays on the photo: dragged past its edge (out of the window even), the
                // centre stops at the edge, where the sticker can be picked up again.
                if (auto owner = delegate())
                    if (auto area = owner->stickerViewCentreArea(*this); area && !area->isEmpty()) {
                        // If the area spans 0 to 300, a centre dragged to 340 is held at 300. An
                        // absent or empty area sets no limit, which also keeps std::clamp from
                        // getting reversed bounds.
                        moved.x = std::clamp(moved.x, area->minX(), area->maxX());
                        moved.y = std::clamp(moved.y, area->minY(), area->maxY());
                    }
                setCenter(moved);
            }
            break;
        case State::Cancelled:
        case State::Failed:
            // A drag that does not end normally still ends the resize mode.
            isDraggingResizeButton_ = false;
            break;
        case State::Possible:
            break;
    }
}

void ZOVStickerView::updateScaleAndRotationForPanGestureLocation(base::Point location) {
    const base::Point d{location.x - center().x, location.y - center().y};
    const double angle = std::atan2(static_cast<float>(d.y), static_cast<float>(d.x));
    // If the finger started 100 points from the centre at angle 0 and is now 150 away at a quarter
    // turn, the turn is π/2 and the factor below is 1.5, so bounds of 100 by 80 become 150 by 120.
    const double turn = angle - resizeTouchDownAngle_;
    setRotationAngle(resizeTouchDownRotation_ + turn);
    // The order matters: setRotationAngle stores the angle but also overwrites the transform,
    // which is then rebuilt here from the one at touch down.
    setTransform(resizeTouchDownTransform_.rotatedBy(turn));
    // A touch exactly on the centre has no length to compare with; the size is then left alone,
    // avoiding a division by zero.
    if (resizeTouchDownDistance_ > 0) {
        const double factor = length(d) / resizeTouchDownDistance_;
        const base::Rect& r = resizeTouchDownBounds_;
        setBounds({r.origin.x * factor, r.origin.y * factor, r.size.width * factor, r.size.height * factor});
    }
    // Resizing happens about the centre held at touch down, so the sticker doesn't drift.
    setCenter(resizeTouchDownCenter_);
    keepMinimumSize();
}

// Each side is raised on its own, so a long, thin sticker may change its proportions here. The
// second check reads the bounds again and so keeps a width just corrected.
void ZOVStickerView::keepMinimumSize() {
    if (bounds().size.width < kMinimumSide) setBounds({0, 0, kMinimumSide, bounds().size.height});
    if (bounds().size.height < kMinimumSide) setBounds({0, 0, bounds().size.width, kMinimumSide});
}

// The first of a pinch and a rotation to begin records where both start from: transform, bounds and
// angle (the angle also for a pinch, since a rotation beginning with it records nothing).
void ZOVStickerView::recordTwoFingerStart(const ui::GestureRecognizer& other) {
    using State = ui::GestureRecognizerState;
    // If the other gesture is already under way, it has made the record; writing it again would
    // take its partial change as the starting point and apply that change twice.
    if (other.state() == State::Began || other.state() == State::Changed) return;
    resizeTouchDownTransform_ = transform();
    resizeTouchDownBounds_ = bounds();
    resizeTouchDownRotation_ = rotationAngle_;
}

void ZOVStickerView::pinchGesture(ui::PinchGestureRecognizer& recognizer) {
    using State = ui::GestureRecognizerState;
    if (recognizer.state() == State::Began) {
        recordTwoFingerStart(*rotation_);
    } else if (recognizer.state() == State::Changed) {
        // The centre is read now and not taken from the start, because a pan may be moving the
        // sticker at the same time.
        const base::Point kept = center();
        const double scale = recognizer.scale();
        // The scale is relative to the start of the pinch, hence the recorded bounds: 100 by 80 at
        // a scale of 1.5 gives 150 by 120. Each side is held at the minimum separately.
        setBounds({0, 0, std::max(kMinimumSide, resizeTouchDownBounds_.size.width * scale),
                   std::max(kMinimumSide, resizeTouchDownBounds_.size.height * scale)});
        setCenter(kept);
    }
}

void ZOVStickerView::rotationGesture(ui::RotationGestureRecognizer& recognizer) {
    using State = ui::GestureRecognizerState;
    if (recognizer.state() == State::Began) {
        recordTwoFingerStart(*pinch_);
    } else if (recognizer.state() == State::Changed) {
        setRotationAngle(resizeTouchDownRotation_ + recognizer.rotation());
        // The rotation also counts from the gesture's start. As in the resize drag, the transform
        // must be set after the angle, and the pinch changes only bounds, so the two don't
        // overwrite each other.
        setTransform(resizeTouchDownTransform_.rotatedBy(recognizer.rotation()));
    }
}
