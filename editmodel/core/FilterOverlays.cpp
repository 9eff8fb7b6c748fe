/*
 * Draws the stickers and frame of an edit document into one overlay image and lays it, and
 * separately the captions, over a rendered photo. drawOverlayImage makes the overlay at a limited
 * size and keeps the latest one in a slot shared by the whole process, guarded by a mutex.
 * imageWithStickersAndFrameApplied then scales that overlay to the output, cuts out the render
 * region, fits the photo inside the frame and applies the mask. textFilteredImage needs no
 * overlay: it generates each caption at its final size. Both stages compute places for the whole
 * output first and subtract the region's origin afterwards, so tiles line up.
 */
#include "editmodel/core/FilterOverlays.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/GeometryHelpers.h"
#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "decorations/core/ZOVStickerTemplatesManager.h"
#include "decorations/core/ZOVTextOverlayDefinition.h"
#include "editmodel/core/ParameterImage.h"
#include "engine/core/CIImageUtil.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Parameter.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/ImageRenderer.h"

namespace FilterOverlays {

namespace {

// The result is borrowed, not owned: use it before the document changes. It is null when the path
// finds no parameter.
const base::Value* parameterPlainValue(const FilterConfigurationSet& config, std::string_view path) {
    const ParameterConfigurationPtr parameter = config.parameterConfigurationNamed(path);
    return parameter ? parameter->value().plain() : nullptr;
}

// A missing parameter and a value that is not an array both give null, so callers need a single
// check.
const base::Array* definitions(const FilterConfigurationSet& config, std::string_view path) {
    const base::Value* value = parameterPlainValue(config, path);
    return value ? value->arrayValue() : nullptr;
}

// A filter the document lacks counts as unchanged.
bool filterIsChanged(const FilterConfigurationSet& config, std::string_view name) {
    const FilterConfigurationPtr filter = config.filterConfigurationNamed(name);
    return filter && !filter->isDefault();
}

// A missing key gives the fallback. A value that is found is read as a float, so it has single
// precision although the result is a double.
double number(const base::Dictionary& entry, const char* key, double fallback = 0) {
    const auto found = entry.find(key);
    return found == entry.end() ? fallback : found->second.toFloat(static_cast<float>(fallback));
}

// A missing key and a value that is not a string both give an empty string.
std::string text(const base::Dictionary& entry, const char* key) {
    const auto found = entry.find(key);
    return found == entry.end() || !found->second.isString() ? std::string() : *found->second.string();
}

// PositionX and PositionY are fractions of the photo's sides and place the sticker's centre. Scale
// is the sticker's diagonal as a fraction of the photo's: on an 800 by 600 photo (diagonal 1000),
// a 300 by 400 image (diagonal 500) with Scale 0.2 gets the factor 0.4 and is drawn 120 by 160,
// diagonal 200.
void drawSticker(ui::GraphicsContext& context, const base::Dictionary& definition,
                 const base::Rect& photoRect, float photoDiagonal) {
    const ZOVStickerTemplatePtr sticker = ZOVStickerTemplatesManager::sharedManager().templateWithName(
        text(definition, "Name"), text(definition, "Pack"));
    // A sticker whose template or image can't be had is left out, and the others are still drawn.
    if (!sticker) return;
    const ui::Image image = sticker->image();
    if (image.isNull()) return;
    const base::Point center{photoRect.origin.x + photoRect.size.width * number(definition, "PositionX"),
                             photoRect.origin.y + photoRect.size.height * number(definition, "PositionY")};
    const base::Size imageSize = image.size();
    const float imageDiagonal = std::sqrt(
        static_cast<float>(imageSize.width * imageSize.width + imageSize.height * imageSize.height));
    // The diagonal is the divisor below; the negated test also stops a NaN.
    if (!(imageDiagonal > 0)) return;
    const double factor = photoDiagonal * number(definition, "Scale") / imageDiagonal;
    const base::Size drawn = scaleSize(imageSize, factor);
    // The saved state keeps this sticker's turn and mirroring from reaching the next one.
    context.saveGState();
    // Moving the origin to the centre and back makes the sticker turn about its own middle. The
    // last transform set acts first on the drawing, so the image is mirrored before it is rotated;
    // swapping the two would make a mirrored sticker lean the other way.
    context.translate(center.x, center.y);
    context.rotate(number(definition, "Angle"));
    if (number(definition, "Mirror") != 0) context.scaleBy(-1, 1);
    context.translate(-center.x, -center.y);
    context.drawImage(image, base::Rect{{center.x - drawn.width / 2, center.y - drawn.height / 2}, drawn});
    context.restoreGState();
}

// The mat goes first and the frame template over it. Either may be absent, and a mat colour
// without a registered fill draws no mat.
void drawFrame(ui::GraphicsContext& context, const ZOVFrameConfiguration& frame,
               const FrameDrawingMetrics& metrics, base::Size canvas) {
    if (metrics.matWidth > 0 && frame.matColor()) {
        if (const ZOVCompositionFill* fill = ZOVCompositionBackgrounds::backgrounds()[*frame.matColor()]) {
            const base::Rect outer{{0, 0}, canvas};
            // With the even-odd rule the area inside both rectangles counts twice and stays empty,
            // so only the border is filled and the photo shows through. For a 100 by 100 canvas
            // and a border width of 10, the hole is the 80 by 80 square starting at (10, 10).
            ui::BezierPath ring = ui::BezierPath::rect(outer);
            ring.append(ui::BezierPath::rect(outer.insetBy(metrics.borderWidth, metrics.borderWidth)));
            ring.usesEvenOddFillRule = true;
            fill->fillPath(context, ring);
        }
    }
    if (metrics.frameThickness > 0 && frame.frameTemplate())
        frame.frameTemplate()->drawUsingMetrics(metrics, context);
}

// The crop keeps the image's coordinates, so the shift is needed to bring the rectangle's corner
// to (0, 0), where a tile starts.
imaging::Image movedToOrigin(const imaging::Image& image, const base::Rect& rect) {
    return image.cropped(rect).transformed(
        base::AffineTransform::translation(-rect.origin.x, -rect.origin.y));
}

}  // namespace

// There are three ways to get none: no definition, a definition that is not a dictionary, and one
// that draws no frame.
std::optional<ZOVFrameConfiguration> frameConfiguration(const FilterConfigurationSet& config) {
    const base::Value* definition = parameterPlainValue(config, "Frame.FrameDefinition");
    if (!definition || !definition->isDictionary()) return std::nullopt;
    ZOVFrameConfiguration configuration = ZOVFrameConfiguration::configurationWithPropertyList(*definition);
    if (!configuration.drawsFrame()) return std::nullopt;
    return configuration;
}

// This tests for a change, not for something to draw, so it can be true while frameConfiguration
// gives none. Callers handle the two answers separately.
bool frameIsSet(const FilterConfigurationSet& config) {
    return filterIsChanged(config, "Frame");
}

bool hasStickersOrFrame(const FilterConfigurationSet& config) {
    return filterIsChanged(config, "Stickers") || filterIsChanged(config, "Frame");
}

// It is called with the reduced photo size for drawing the overlay and with the render-scale size
// for compositing it, so one calculation decides the frame's layout in both.
FrameDrawingMetrics frameMetrics(const ZOVFrameConfiguration& frame, base::Size size) {
    FrameDrawingMetrics metrics;
    frame.calculateFrameDrawingMetrics(metrics, size, size);
    return metrics;
}

namespace {

// The stickers and the frame drawn for a photo of `photo` pixels (the drawing's own size).
imaging::Image drawOverlayImageUncached(const FilterConfigurationSet& config, base::Size photo,
                                        const std::optional<ZOVFrameConfiguration>& frame) {
    FrameDrawingMetrics metrics;
    base::Size canvas = photo;
    base::Rect photoRect{{0, 0}, photo};
    // With a frame the canvas grows or shrinks to the framed picture, and stickers are placed
    // against the photo's rectangle inside it; without one the photo fills the canvas.
    if (frame) {
        metrics = frameMetrics(*frame, photo);
        canvas = metrics.size;
        photoRect = base::Rect{metrics.photoOrigin, metrics.photoSize};
    }
    // A canvas under one pixel on either side, or one of NaN, gives a null image.
    if (!(canvas.width >= 1) || !(canvas.height >= 1)) return {};
    const float diagonal = std::sqrt(static_cast<float>(photoRect.size.width * photoRect.size.width +
                                                        photoRect.size.height * photoRect.size.height));

    // Scale 1 makes one drawing unit one pixel, so the image has exactly the canvas's size.
    ui::ImageRendererFormat format;
    format.scale = 1;
    const ui::Image drawn = ui::ImageRenderer(canvas, format).image([&](ui::GraphicsContext& context) {
        // The canvas is the framed picture, not the whole destination.
        context.saveGState();
        // photoRect is measured in the metrics' coordinates, while the canvas starts at the framed
        // picture's corner. The shift is undone before drawFrame, whose mat starts at (0, 0).
        if (frame) context.translate(-metrics.origin.x, -metrics.origin.y);
        if (const base::Array* stickers = definitions(config, "Stickers.StickerDefinitions"))
            for (const base::Value& entry : *stickers)
                if (const base::Dictionary* definition = entry.dictionaryValue())
                    drawSticker(context, *definition, photoRect, diagonal);
        context.restoreGState();
        // Drawn after the stickers, the frame covers those parts of them that reach over its
        // border.
        if (frame) drawFrame(context, *frame, metrics, canvas);
    });
    return imaging::imageFromUIImage(drawn);
}

// What an overlay drawing depends on: the definitions, the size, and the images drawn (the stickers'
// by their pixels' identity, as a sticker's image may be replaced; a frame template's never change).
struct OverlayDrawingKey {
    // These are copies, so the key stays valid after the document they came from changes or goes
    // away.
    base::Value stickers, frame;
    bool frameSet = false;
    base::Size unframedSize;
    // There is one entry for each sticker definition that is a dictionary, in drawing order.
    std::vector<std::int64_t> stickerImages;
    ZOVFrameTemplatePtr frameTemplate;  // kept, so that its address names no other template later

    // Anything new that the drawing comes to depend on must join this comparison, or a stale
    // overlay would be given out.
    bool operator==(const OverlayDrawingKey& other) const {
        return stickers == other.stickers && frame == other.frame && frameSet == other.frameSet &&
               unframedSize == other.unframedSize && stickerImages == other.stickerImages &&
               frameTemplate == other.frameTemplate;
    }
};

// It looks up the same templates as drawSticker, by name and pack, so that the key describes the
// images that would be drawn.
OverlayDrawingKey overlayDrawingKey(const FilterConfigurationSet& config, base::Size unframedSize,
                                    const std::optional<ZOVFrameConfiguration>& frame) {
    OverlayDrawingKey key;
    if (const base::Value* stickers = parameterPlainValue(config, "Stickers.StickerDefinitions"))
        key.stickers = *stickers;
    if (const base::Value* definition = parameterPlainValue(config, "Frame.FrameDefinition"))
        key.frame = *definition;
    key.frameSet = frame.has_value();
    key.unframedSize = unframedSize;
    if (const base::Array* stickers = key.stickers.arrayValue())
        for (const base::Value& entry : *stickers)
            if (const base::Dictionary* definition = entry.dictionaryValue()) {
                const ZOVStickerTemplatePtr sticker =
                    ZOVStickerTemplatesManager::sharedManager().templateWithName(text(*definition, "Name"),
                                                                                 text(*definition, "Pack"));
                // QImage's cache key changes with the pixels. A sticker without a template gets 0,
                // so when a template with an image turns up later the overlay is drawn anew.
                key.stickerImages.push_back(sticker ? sticker->image().qimage().cacheKey() : 0);
            }
    if (frame) key.frameTemplate = frame->frameTemplate();
    return key;
}

// The last drawing, for every filter manager: a document saved again, or opened by another manager,
// draws the same overlay.
struct LastOverlayDrawing {
    // Guards both the key and the image, which must be read and replaced together.
    std::mutex mutex;
    // Empty until the first drawing is stored.
    std::optional<OverlayDrawingKey> key;
    imaging::Image image;
};

// The object is never deleted, so it stays usable while other statics are destroyed at exit. The
// language makes its first creation safe between threads.
LastOverlayDrawing& lastOverlayDrawing() {
    static auto* last = new LastOverlayDrawing();
    return *last;
}

}  // namespace

imaging::Image drawOverlayImage(const FilterConfigurationSet& config, base::Size unframedSize) {
    if (!hasStickersOrFrame(config)) return {};
    const double longer = std::max(unframedSize.width, unframedSize.height);
    // Without a positive longer side the division below has no meaning.
    if (!(longer > 0)) return {};
    // The factor only ever shrinks: a photo 6000 pixels wide and 4000 high gets 2048 / 6000, about
    // 0.341, while one of 1000 by 800 keeps 1.
    const base::Size photo = scaleSize(unframedSize, std::min(kMaximumOverlayPhotoSide / longer, 1.0));

    std::optional<ZOVFrameConfiguration> frame =
        frameIsSet(config) ? frameConfiguration(config) : std::nullopt;
    // The key holds the uncapped size; the reduced photo size follows from it and needs no field.
    OverlayDrawingKey key = overlayDrawingKey(config, unframedSize, frame);
    LastOverlayDrawing& last = lastOverlayDrawing();
    {
        // The lock covers just the comparison and is released before drawing, so a slow drawing
        // holds up no other caller. Two threads that miss together both draw, and the later one to
        // finish fills the slot.
        std::lock_guard lock(last.mutex);
        if (last.key && *last.key == key) return last.image;
    }
    imaging::Image drawing = drawOverlayImageUncached(config, photo, frame);
    std::lock_guard lock(last.mutex);
    last.key = std::move(key);
    last.image = drawing;
    return drawing;
}
// The order matters: the target size is settled first, then the overlay is scaled and cropped, the
// photo is placed under it, and the mask is applied before the two are combined. A null overlay
// gives the photo back as it came, without a frame placement.
imaging::Image imageWithStickersAndFrameApplied(const imaging::Image& image,
                                                const FilterConfigurationSet& config,
                                                const imaging::Image& overlay,
                                                const RenderGeometry& geometry) {
    if (image.isNull() || overlay.isNull()) return image;
    // This starts as the unframed photo at render scale; a frame that draws replaces it with the
    // framed picture's size.
    base::Size target = scaleSize(geometry.unframedOutputImageSize, geometry.renderScale);
    const bool frameSet = frameIsSet(config);
    FrameDrawingMetrics metrics;  // all zeros without a definition
    if (frameSet)
        if (const auto frame = frameConfiguration(config)) {
            metrics = frameMetrics(*frame, target);
            target = metrics.size;
        }

    // The overlay and the mask cover the whole output at render scale; a region takes its part of both.
    const auto toTarget = [&](const imaging::Image& layer) {
        // The overlay was drawn at a capped size, so a large output stretches it: from 2048 to
        // 6000 pixels is a factor of about 2.93. Width and height have their own factors so that
        // the layer fills the target on both sides.
        const base::Size size = layer.extent().size;
        if (size == target || !(size.width > 0) || !(size.height > 0)) return layer;
        return layer.transformed(
            base::AffineTransform::scale(target.width / size.width, target.height / size.height));
    };
    // The region arrives in full-resolution pixels: one at (1000, 500) sized 800 by 600 becomes
    // (500, 250) sized 400 by 300 at render scale 0.5.
    const base::Rect region = scaleRect(geometry.renderROI, geometry.renderScale);
    const bool hasRegion = !geometry.renderROI.isEmpty();
    const auto toRegion = [&](const imaging::Image& layer) {
        return hasRegion ? movedToOrigin(layer, region) : layer;
    };

    // Scaling comes before cropping because the region is measured in target pixels.
    const imaging::Image overlayLayer = toRegion(toTarget(overlay));
    const base::Rect canvas = overlayLayer.extent();
    imaging::Image photo = image;
    if (frameSet) {
        // The photo goes inside the frame, stretched by one pixel so that no seam shows at the frame's inner
        // edge. The stretch is that of the whole photo and a tile keeps its place in it, so a tile of a
        // render shows the photo where the whole render does.
        const base::Size wholePhoto = metrics.photoSize.width > 0 && metrics.photoSize.height > 0
                                          ? metrics.photoSize
                                          : scaleSize(geometry.unframedOutputImageSize, geometry.renderScale);
        // The distance from the framed picture's corner to the photo's. It is zero when the
        // metrics are all zeros.
        const base::Point border{metrics.photoOrigin.x - metrics.origin.x,
                                 metrics.photoOrigin.y - metrics.origin.y};
        const base::Point shift = hasRegion ? region.origin : base::Point{0, 0};
        // This is where the tile starts within the photo. With a border of 100, a region from x
        // 500 starts 400 pixels into the photo, while one from x 40 starts in the border and gets
        // 0.
        const base::Point tileOffset{std::max(shift.x - border.x, 0.0), std::max(shift.y - border.y, 0.0)};
        // Only a photo inside a border has an inner edge to hide.
        const bool stretch = border.x > 0 || border.y > 0;
        // A photo 1000 pixels wide gets 1001 / 1000. The width test avoids dividing by zero.
        const double fx = stretch && wholePhoto.width > 0 ? (wholePhoto.width + 1) / wholePhoto.width : 1;
        const double fy = stretch && wholePhoto.height > 0 ? (wholePhoto.height + 1) / wholePhoto.height : 1;
        // The tile is moved to its place in the photo before the stretch, so it is stretched from
        // the photo's corner and not its own. With a border of 100, a width of 1000 and a region
        // from x 500, its first column goes to 400, then 400.4, then 0.4; the whole render has
        // that column at 500.4, which is the same spot.
        const base::AffineTransform placement =
            base::AffineTransform::translation(tileOffset.x, tileOffset.y)
                .concatenating(base::AffineTransform::scale(fx, fy))
                .concatenating(base::AffineTransform::translation(border.x - shift.x, border.y - shift.y));
        // Clamping makes the image endless, so this rectangle has to bound it: the stretched photo
        // in region coordinates, cut to the canvas.
        const base::Rect photoArea = base::Rect{
            {border.x - shift.x, border.y - shift.y},
            {wholePhoto.width * fx,
             wholePhoto.height * fy}}.intersection(canvas);
        // A tile's edge pixels stand in for the fraction of a pixel the stretch moves in from outside it.
        // Transparent around it: the overlays' canvas gives the output its extent.
        photo = image.clampedToExtent().transformed(placement).cropped(photoArea);
    }
    imaging::Image overlays = overlayLayer;
    const ParameterConfigurationPtr maskParameter = config.parameterConfigurationNamed("Frame.MaskImage");
    const imaging::Image mask =
        maskParameter ? imageFromParameterValue(maskParameter->value()) : imaging::Image();
    // A missing or empty mask leaves the overlays whole.
    if (!mask.isNull() && !mask.extent().isEmpty()) {
        // Where the mask is white the overlays show, elsewhere only the photo: the overlays weighted by the
        // mask over the photo, which is the photo blended with the overlaid photo through the mask.
        const imaging::Image alphaMask = toRegion(toTarget(mask)).applyingFilter("CIMaskToAlpha");
        overlays = overlays.applyingFilter("CISourceInCompositing", {{"inputBackgroundImage", alphaMask}});
    }
    imaging::Image result = overlays.compositedOver(photo);
    return result;
}

// Font sizes and edge margins are fractions of the photo's diagonal, so a caption keeps its
// proportions at each render scale.
imaging::Image textFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                 const base::Rect& photoRect, const RenderGeometry& geometry) {
    if (image.isNull()) return image;
    const base::Array* texts = definitions(config, "Text.TextDefinitions");
    if (!texts || texts->empty()) return image;
    const double diagonal = std::hypot(photoRect.size.width, photoRect.size.height);
    const base::Rect region = scaleRect(geometry.renderROI, geometry.renderScale);
    const base::Point shift = geometry.renderROI.isEmpty() ? base::Point{0, 0} : region.origin;
    // The extent is taken before any caption is added, and each result is cropped to it, so text
    // running over the edge can't enlarge the image.
    const base::Rect extent = image.extent();
    imaging::Image result = image;
    for (const ZOVTextOverlayDefinition& definition : ZOVTextOverlayDefinition::fromArray(*texts)) {
        const double px = definition.position.x, py = definition.position.y;
        const ui::Color& c = definition.textColor;
        const imaging::Color color{c.r, c.g, c.b, c.a};
        auto generator = imaging::Filter::create("CITextImageGenerator");
        // The generator would be missing for the other captions too, so the loop ends with what it
        // has.
        if (!generator) break;
        generator->setValue("inputText", imaging::Parameter(definition.text));
        // On an 800 by 600 photo a scale of 0.05 gives a font size of 50.
        generator->setValue("inputFontSize", imaging::Parameter(diagonal * definition.scale));
        if (definition.fontName && !definition.fontName->empty())
            generator->setValue("inputFontName", imaging::Parameter(*definition.fontName));
        // This stage runs in the working space: the caption's colour (sRGB numbers) is matched into it
        // as a colour, else its numbers would be taken as linear and encoded a second time on output.
        imaging::Image glyphs = imaging::Image::constantColor(color).applyingFilter(
            "CISourceInCompositing", {{"inputBackgroundImage", generator->outputImage()}});
        const base::Rect glyphExtent = glyphs.extent();
        // An empty caption is skipped on its own; later ones are still drawn.
        if (glyphs.isNull() || glyphExtent.isEmpty() || glyphExtent.isInfinite()) continue;
        const double tw = glyphExtent.size.width, th = glyphExtent.size.height;

        // By default px is an offset from the centre in photo widths: on a photo 800 wide at x 0,
        // text 200 wide with px 0.1 starts at 400 - 100 + 80 = 380.
        double x = photoRect.midX() - tw / 2 + photoRect.size.width * px;
        // 1 holds the caption to the right edge and -1 to the left, with px as a margin in
        // diagonals. In the same example, with a diagonal of 1000, x becomes 500 or 100.
        switch (definition.horizontalPositioning) {
            case 1:
                x = photoRect.maxX() - tw - diagonal * px;
                break;
            case -1:
                x = photoRect.minX() + diagonal * px;
                break;
            default:
                break;
        }
        // y points up here, so a positive py lowers the caption: with height 600, text 50 high and
        // py 0.1, y is 300 - 25 - 60 = 215.
        double y = photoRect.midY() - th / 2 - photoRect.size.height * py;
        // 1 is the bottom edge and -1 the top, giving 100 or 450 in that example. Margins use the
        // diagonal on both axes, so equal fractions give equal distances.
        switch (definition.verticalPositioning) {
            case 1:
                y = photoRect.minY() + diagonal * py;
                break;
            case -1:
                y = photoRect.maxY() - th - diagonal * py;
                break;
            default:
                break;
        }
        // The glyphs' extent need not start at zero, so its origin is subtracted to put the lower
        // left corner exactly at x, y.
        glyphs = glyphs.transformed(base::AffineTransform::translation(x - shift.x - glyphExtent.origin.x,
                                                                       y - shift.y - glyphExtent.origin.y));
        const double angle = definition.angle;
        if (angle != 0) {
            const base::Rect placed = glyphs.extent();
            const double cx = placed.midX(), cy = placed.midY();
            // The turn is about the caption's centre after placement, so positioning uses the
            // unrotated box. The sign makes a positive angle turn clockwise where y points up.
            glyphs = glyphs.transformed(base::AffineTransform::translation(-cx, -cy)
                                            .concatenating(base::AffineTransform::rotation(-angle))
                                            .concatenating(base::AffineTransform::translation(cx, cy)));
        }
        // Later definitions lie over earlier ones.
        result = glyphs.compositedOver(result).cropped(extent);
    }
    return result;
}

imaging::Image imageFromParameterValue(const ParameterValue& value) {
    const ParameterImagePtr parameterImage = value.image();
    if (!parameterImage || parameterImage->isEmpty()) return {};
    // Only a bitmap image has pixels to read here; another kind gives a null image.
    const auto* bitmapImage = dynamic_cast<const BitmapParameterImage*>(parameterImage.get());
    if (!bitmapImage) return {};
    const int width = bitmapImage->width(), height = bitmapImage->height();
    const auto& straight = bitmapImage->pixels();
    // This guards the row reads below against a short buffer. The sides are widened before
    // multiplying so that a large image can't overflow an int.
    if (straight.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return {};
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in =
            straight.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        // Input rows are packed without gaps, while the bitmap is asked for each row's address and
        // may space them as it likes.
        std::uint8_t* out = bitmap.row(y);
        for (int x = 0; x < width * 4; x += 4) {
            const unsigned alpha = in[x + 3];
            // Colours are multiplied by alpha, and adding 127 rounds to nearest: 200 at alpha 128
            // gives (25600 + 127) / 255 = 100. Alpha 255 leaves a colour unchanged and alpha 0
            // makes it 0.
            for (int c = 0; c < 3; ++c)
                out[x + c] = static_cast<std::uint8_t>((in[x + c] * alpha + 127) / 255);
            out[x + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

}  // namespace FilterOverlays
