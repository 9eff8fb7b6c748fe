/*
 * Draws the crop border, composition guides, corner handles and the button that turns the golden
 * figure. Changes of guide type and layout rebuild two untransformed paths, and `draw` applies the
 * orientation transform to copies of them and strokes a dark pass under a white one. The handles
 * and button are subviews, placed at layout and lit according to the active handle. Instances must
 * come from `create()`, since layout uses subviews that the constructor alone does not make.
 */
#include "tools/ui/overlays/FICropGuideView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/ImageUtilities.h"
#include "platform/ui/ImageRenderer.h"
#include "tools/core/overlays/CropGeometry.h"

namespace {

// The dark underlay keeps the white lines visible over bright parts of a photo.
const ui::Color kShadowColor = ui::Color::black().withAlpha(0.5);

// Each segment starts with its own move, so separate lines are not joined to one another.
void appendSegments(ui::BezierPath& path, const std::vector<cropgeometry::Segment>& segments) {
    for (const auto& segment : segments) {
        path.moveTo(segment.from);
        path.lineTo(segment.to);
    }
}

// The golden spiral and sections in a landscape frame L × S at `origin`.
void appendGoldenFigure(ui::BezierPath& main, ui::BezierPath& sections, base::Point origin, double L, double S) {
    // The figure is built with its corner at (0, 0) and shifted to `origin` at the end. Spiral and
    // section lines go into separate paths because `draw` strokes the sections at half the width
    // of the main path.
    ui::BezierPath spiral;
    spiral.moveTo({0, S});
    for (const auto& arc : cropgeometry::goldenSpiralArcs(L, S))
        spiral.addArc(arc.center, arc.radius, arc.startAngle, arc.endAngle, true);
    ui::BezierPath lines;
    appendSegments(lines, cropgeometry::goldenSectionLines(L, S));
    const auto moved = base::AffineTransform::translation(origin.x, origin.y);
    spiral.applyTransform(moved);
    lines.applyTransform(moved);
    main.append(spiral);
    sections.append(lines);
}

ui::Image handleImage(double radius, const ui::Color& fill) {
    const double side = 2 * radius;
    return ui::ImageRenderer({side, side}).image([&](ui::GraphicsContext& context) {
        // The inset of 1 leaves room for the outline, which straddles the oval's edge. With radius
        // 24 the image is 48 wide and the oval 46, so the stroke stays half a unit inside the
        // image.
        ui::BezierPath oval = ui::BezierPath::ovalInRect({1, 1, side - 2, side - 2});
        context.setFillColor(fill);
        context.fillPath(oval);
        oval.lineWidth = 1;
        context.setStrokeColor(ui::Color::black());
        context.strokePath(oval);
    });
}

ui::Image goldenButtonImage(const ui::Color& iconColor) {
    const double side = FICropGuideView::kGoldenButtonSize;
    return ui::ImageRenderer({side, side}).image([&](ui::GraphicsContext& context) {
        ui::BezierPath oval = ui::BezierPath::ovalInRect({1, 1, side - 2, side - 2});
        context.setFillColor(ui::Color::white());
        context.fillPath(oval);
        oval.lineWidth = 1;
        context.setStrokeColor(ui::Color::black());
        context.strokePath(oval);
        // An offset of 4 centres the 24-unit icon in the 32-unit button.
        context.drawImage(goldenRatioIcon({24, 24}, iconColor), {4, 4, 24, 24});
    });
}

}  // namespace

ui::Image goldenRatioIcon(base::Size size, const ui::Color& color) {
    if (ui::Image named = ui::Image::named("GoldenRatioButton"); !named.isNull())
        return ImageUtil::tintedImageWithColor(named, color);
    // Drawn lying in the size turned, then stood up.
    const base::Size lying{size.height, size.width};
    const ui::Image figure = ui::ImageRenderer(lying).image([&](ui::GraphicsContext& context) {
        // One unit is left free at each end of the long side for the 1.5-wide stroke. The short
        // side follows from the golden ratio and is centred in the height: for a 24 × 24 icon L is
        // 22 and S about 13.6.
        const double L = lying.width - 2, S = L / cropgeometry::kGoldenRatio;
        ui::BezierPath main, sections;
        appendGoldenFigure(main, sections, {1, (lying.height - S) / 2}, L, S);
        main.append(ui::BezierPath::rect({1, (lying.height - S) / 2, L, S}));
        main.lineWidth = 1.5;
        context.setStrokeColor(color);
        context.strokePath(main);
    });
    return ImageUtil::imageRotatedByDegrees(figure, -90);
}

std::shared_ptr<FICropGuideView> FICropGuideView::create() {
    auto view = std::make_shared<FICropGuideView>();
    // `setUp` calls `weak_from_this`, which gives a usable pointer only once a shared pointer owns
    // the view, so this cannot happen in the constructor.
    view->setUp();
    return view;
}

FICropGuideView::FICropGuideView() {
    setOpaque(false);
    // Handles are centred on the corners, so three quarters of each lies outside the bounds and
    // would be cut off by clipping.
    setClipsToBounds(false);
    setUserInteractionEnabled(false);
}

void FICropGuideView::setUp() {
    // The images must exist before the loop, which creates each handle view with the inactive one.
    updateHandleImages();
    for (auto& handle : handleViews_) {
        handle = std::make_shared<ui::ImageView>(handleImageInactive_);
        addSubview(handle);
    }
    rotateButton_ = ui::Button::create(ui::ButtonType::Custom);
    rotateButton_->setFrame({0, 0, kGoldenButtonSize, kGoldenButtonSize});
    rotateButton_->setImage(goldenButtonImage(ui::Color::black()), ui::ControlState::Normal);
    rotateButton_->setImage(goldenButtonImage(ui::Color::systemGray()), ui::ControlState::Highlighted);
    std::weak_ptr<ui::View> weak = weak_from_this();
    rotateButton_->addTarget(
        [weak] {
            if (auto self = std::static_pointer_cast<FICropGuideView>(weak.lock()))
                self->rotateGuideOrientationAnimated(true);
        },
        ui::ControlEvent::TouchUpInside);
    rotateButton_->setHidden(true);
    addSubview(rotateButton_);
}

void FICropGuideView::setGuideType(std::int32_t type) {
    if (type == guideType_) return;
    guideType_ = type;
    updateGridLayer();
}

void FICropGuideView::setHandleRadius(double radius) {
    if (radius == handleRadius_) return;
    handleRadius_ = radius;
    // The new images have to be rendered before they are handed to the views, and layout must
    // follow because the handle bounds are twice the radius.
    updateHandleImages();
    applyHandleImages();
    setNeedsLayout();
}

void FICropGuideView::setActiveHandle(std::int64_t handle) {
    if (handle == activeHandle_) return;
    activeHandle_ = handle;
    applyHandleImages();
}

bool FICropGuideView::handleIsLit(int index) const {
    // While the whole rectangle is being moved, all four corners light up together; otherwise at
    // most one does.
    return activeHandle_ == index || activeHandle_ == cropgeometry::kMoveHandle;
}

void FICropGuideView::updateHandleImages() {
    handleImageInactive_ = handleImage(handleRadius_, ui::Color::white());
    handleImageActive_ = handleImage(handleRadius_, ui::Color::fromHSB(0.57, 0.9, 0.75, 1));
}

void FICropGuideView::applyHandleImages() {
    for (int i = 0; i < 4; ++i)
        if (handleViews_[i]) handleViews_[i]->setImage(handleIsLit(i) ? handleImageActive_ : handleImageInactive_);
    if (rotateButton_) rotateButton_->setHighlighted(activeHandle_ == cropgeometry::kGoldenButtonHandle);
}

void FICropGuideView::setGoldenRatioOrientation(std::int64_t orientation) {
    if (orientation == goldenRatioOrientation_) return;
    goldenRatioOrientation_ = orientation;
    // Stays the identity when the golden figure is off, so thirds and grid lines are never
    // mirrored. Otherwise 1 flips top to bottom, 2 is a half turn and 3 flips left to right.
    base::AffineTransform transform;
    if (usingGoldenRatio_) {
        switch (orientation) {
            case 1: transform = base::AffineTransform::scale(1, -1); break;
            case 2: transform = base::AffineTransform::rotation(std::numbers::pi); break;
            case 3: transform = base::AffineTransform::scale(-1, 1); break;
            default: break;
        }
    }
    if (!(transform == layerTransform_)) {
        layerTransform_ = transform;
        setNeedsDisplay();
    }
    ui::View::animate(0.3, [this] { updateRotateGoldenGridButtonOrientation(); });
}

void FICropGuideView::rotateGuideOrientationAnimated(bool animated) {
    // Adding 3 steps back without a negative remainder: 0 goes to 3, whereas (0 - 1) % 4 would be
    // -1 in C++.
    const std::int64_t next = (goldenRatioOrientation_ + 3) % 4;
    if (animated)
        setGoldenRatioOrientation(next);
    else
        ui::View::performWithoutAnimation([&] { setGoldenRatioOrientation(next); });
}

// Turns the button so that its icon matches the figure on the guide. The icon stands upright, a
// quarter turn back from the landscape figure, so each case undoes that turn for a wide frame or
// leads to the diagonal mirror used for a tall one, then adds the orientation's flip. In a tall
// frame, orientation 1 needs no transform because those steps cancel out.
void FICropGuideView::updateRotateGoldenGridButtonOrientation() {
    if (!rotateButton_) return;
    const bool wide = bounds().width() > bounds().height();
    const double half = std::numbers::pi / 2;
    using T = base::AffineTransform;
    T transform;
    switch (goldenRatioOrientation_) {
        case 0: transform = wide ? T::rotation(half) : T::scale(1, -1); break;
        case 1: transform = wide ? T::scale(-1, 1).concatenating(T::rotation(half)) : T(); break;
        case 2: transform = wide ? T::rotation(-half) : T::scale(-1, 1); break;
        case 3: transform = wide ? T::scale(1, -1).concatenating(T::rotation(half)) : T::rotation(std::numbers::pi); break;
        default: break;
    }
    rotateButton_->setTransform(transform);
}

void FICropGuideView::layoutSubviews() {
    const base::Rect b = bounds();
    const double r = handleRadius_;
    // Clockwise from the corner with the smallest x and y. This order fixes which corner each
    // handle index 0 to 3 means in `activeHandle_`.
    const std::array<base::Point, 4> corners{base::Point{b.minX(), b.minY()}, base::Point{b.maxX(), b.minY()},
                                              base::Point{b.maxX(), b.maxY()}, base::Point{b.minX(), b.maxY()}};
    for (int i = 0; i < 4; ++i) {
        handleViews_[i]->setBounds({0, 0, 2 * r, 2 * r});
        handleViews_[i]->setCenter(corners[i]);
    }
    // The button is 32 wide, so centring it 12 inside the edge lets it stick out by 4.
    rotateButton_->setCenter({b.maxX() - 12, b.midY()});
    updateGridLayer();
}

// Rebuilds both paths from the current bounds, guide type and golden setting, then asks for a
// redraw. The golden path stays empty except for the golden figure, and the border is added
// whatever the type.
void FICropGuideView::updateGridLayer() {
    if (rotateButton_) rotateButton_->setHidden(!usingGoldenRatio_);
    updateRotateGoldenGridButtonOrientation();
    const base::Rect b = bounds();
    ui::BezierPath main, golden;
    if (guideType_ == 1 && !usingGoldenRatio_) {
        appendSegments(main, cropgeometry::thirdsLines(b));
    } else if (guideType_ == 1) {
        // The figure is always built lying down, with the longer side as L. A 100 × 200 frame
        // gives a 200 × 100 figure, which the mirror below stands up.
        const double L = std::max(b.width(), b.height()), S = std::min(b.width(), b.height());
        appendGoldenFigure(main, golden, b.origin, L, S);
        if (b.width() < b.height()) {
            // Mirrored across the diagonal into the portrait frame: (x, y) → (y, x).
            const auto flip = base::AffineTransform::rotation(std::numbers::pi / 2)
                                  .concatenating(base::AffineTransform::scale(-1, 1));
            main.applyTransform(flip);
            golden.applyTransform(flip);
        }
    } else if (guideType_ == 2) {
        appendSegments(main, cropgeometry::gridLines(b));
    }
    main.append(ui::BezierPath::rect(b));
    mainPath_ = std::move(main);
    goldenPath_ = std::move(golden);
    setNeedsDisplay();
}

void FICropGuideView::draw(ui::GraphicsContext& context, const base::Rect& /*rect*/) {
    const base::Rect b = bounds();
    // The layers turn about their centres.
    const base::AffineTransform about = base::AffineTransform::translation(-b.midX(), -b.midY())
                                            .concatenating(layerTransform_)
                                            .concatenating(base::AffineTransform::translation(b.midX(), b.midY()));
    // Works on copies, so the stored paths stay untransformed and repeated draws do not add one
    // turn to another.
    ui::BezierPath main = mainPath_, golden = goldenPath_;
    main.applyTransform(about);
    golden.applyTransform(about);
    struct Stroke {
        const ui::BezierPath* path;
        ui::Color color;
        double width, opacity;
    };
    // Both shadows come before both white passes, so no shadow covers a white line. The main
    // path's 2-wide shadow shows half a unit on each side of its 1-wide white line.
    const Stroke strokes[] = {{&golden, kShadowColor, 1.0, 1.0},
                              {&main, kShadowColor, 2.0, 0.5},
                              {&golden, ui::Color::white(), 0.5, 1.0},
                              {&main, ui::Color::white(), 1.0, 0.5}};
    for (const Stroke& stroke : strokes) {
        if (stroke.path->isEmpty()) continue;
        ui::BezierPath path = *stroke.path;
        path.lineWidth = stroke.width;
        context.saveGState();
        // Opacity multiplies the alpha already in the context. Without the save and restore around
        // it, one stroke's 0.5 would carry over into the next.
        context.setAlpha(context.alpha() * stroke.opacity);
        context.setStrokeColor(stroke.color);
        context.strokePath(path);
        context.restoreGState();
    }
}
