/*
 * Scatters copies of one pre-drawn card over the input photo. outputImage sizes the card from the
 * photo's diagonal, and templateWithScale draws it as two images of equal size, the framed card
 * and a mask of its window. The loop then stacks the copies from the bottom up, each at a seeded
 * random place and angle. Every copy also cuts its window out of the whole stack so far, so the
 * photo shows there once the stack is laid over it.
 */
#include "engine/core/ZOVImageCollageFilter.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/CIImageUtil.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/ImageRenderer.h"

using base::AffineTransform;
using imaging::Image;

namespace {

// Cards larger than this many pixels a side are not drawn: the canvas would not fit in memory.
constexpr double kMaxCardSide = 16384;

}  // namespace

ZOVImageCollageFilter::ZOVImageCollageFilter() : imaging::Filter("ZOVImageCollageFilter") {
    setValue("inputCount", 40);
    setValue("inputSize", 0.5);
    setValue("inputSeedValue", 0);
}

ZOVImageCollageFilter::Template ZOVImageCollageFilter::templateWithScale(float scale,
                                                                         const std::string& label) {
    // With scale 200 the margin and inset are 10 and the frame 200 by 240, on a canvas of 220 by
    // 260. The window is then 180 by 182 at (20, 20), leaving 10 of white at the top and sides and
    // 48 below.
    const float margin = static_cast<float>(0.05 * double(scale));
    const float inset = 0.05f * scale;
    const float photoHeight = 1.2f * scale;
    const double width = std::floor(scale + 2 * margin), height = std::floor(photoHeight + 2 * margin);
    // The negated comparisons also refuse a NaN side, which a plain "width < 1" would let through.
    if (!(width >= 1) || !(height >= 1) || width > kMaxCardSide || height > kMaxCardSide) return {};
    const base::Size size(width, height);
    const base::Rect window =
        base::Rect(inset, inset, width - 2 * inset, height - inset - 0.24 * scale).insetBy(margin, margin);
    const ui::ImageRenderer renderer(size, {.scale = 1});
    Template result;
    result.card = renderer.image([&](ui::GraphicsContext& context) {
        context.saveGState();
        // Under the even-odd rule the window lies inside two rectangles and so counts as outside
        // the clip. Neither the white fill nor its shadow can reach it.
        ui::BezierPath outside = ui::BezierPath::rect(base::Rect(-width, -height, 3 * width, 3 * height));
        outside.append(ui::BezierPath::rect(window));
        outside.usesEvenOddFillRule = true;
        context.clipToPath(outside);
        context.setShadow({0, 0}, margin, ui::Color(0, 0, 0, 1));
        context.setFillColor(ui::Color(1, 1, 1, 1));
        context.fillRect(base::Rect(margin, margin, scale, photoHeight));
        context.restoreGState();
        // The caption is drawn after the state is restored, so it gets no shadow and no clip.
        if (!label.empty()) {
            ui::TextAttributes attributes;
            attributes.font = ui::Font::fontWithName("Noteworthy", std::floor(photoHeight * 0.125 / 3));
            attributes.color = ui::Color(0.5, 0.5, 0.5, 1);
            attributes.alignment = ui::TextAlignment::Center;
            context.drawText(label, base::Rect(0, photoHeight * 0.9, width, photoHeight * 0.125), attributes);
        }
    });
    // Same renderer size as the card, so one transform keeps mask and card aligned.
    result.cutout = renderer.image([&](ui::GraphicsContext& context) {
        context.setFillColor(ui::Color(1, 1, 1, 1));
        context.fillRect(window);
    });
    return result;
}

Image ZOVImageCollageFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    if (!input || input.extent().isInfinite() || input.extent().isEmpty()) return {};
    // Scaling before the cut to an integer keeps fractional seeds apart: 0.25 seeds with 2500000.
    srand48(static_cast<long>(doubleForKey("inputSeedValue") * 10000000.0));
    const double W = std::trunc(input.extent().width()), H = std::trunc(input.extent().height());
    const float diagonal = std::sqrt(static_cast<float>(W * W + H * H));
    // A 1000 by 750 photo has a diagonal of 1250; size 0.5 gives 4 * 0.05 * 1250 = 250.
    const float scale =
        static_cast<float>(static_cast<float>(doubleForKey("inputSize", 0.5) * 6.0 + 1.0) * 0.05 * diagonal);

    Image cards = Image::emptyImage();
    if (doubleForKey("inputCount") >= 1) {
        const imaging::Parameter title = valueForKey("inputTitle");
        const std::string* label = title.value() ? title.value()->string() : nullptr;
        const Template card = templateWithScale(scale, label ? *label : std::string());
        const Image T = imaging::imageFromUIImage(card.card), K = imaging::imageFromUIImage(card.cutout);
        if (!T || !K) return {};
        const double Tw = T.extent().width(), Th = T.extent().height();
        for (int i = 0; i < static_cast<int>(doubleForKey("inputCount")); ++i) {
            // Each card takes three draws in this order. Another draw, or another order, changes
            // the layout of every existing seed.
            const double rotation = drand48(), u = drand48(), v = drand48();
            const double x = u * double(static_cast<long>(W) - static_cast<long>(std::floor(Tw)));
            const double y = v * double(static_cast<long>(H) - static_cast<long>(std::floor(Th)));
            // Turns the card about its own centre; without the two half-size shifts it would swing
            // around its corner.
            const AffineTransform M = AffineTransform::translation(x, y)
                                          .translatedBy(Tw / 2, Th / 2)
                                          .rotatedBy(2 * M_PI * rotation)
                                          .translatedBy(-Tw / 2, -Th / 2);
            // The new card first hides what lies below it; source-out then keeps only what falls
            // outside its window.
            const Image covered = T.transformed(M).compositedOver(cards);
            cards = covered.applyingFilter("CISourceOutCompositing",
                                           {{"inputBackgroundImage", K.transformed(M)}});
        }
    }
    return CIImageUtil::imageTransformedToOrigin(cards.cropped(input.extent())).compositedOver(input);
}
