/*
 * Loads one picture frame's artwork from a folder and draws it as a band around a photo. Creation
 * reads just a thumbnail; the side and corner images and the plist numbers wait for load(), which
 * the geometry and drawing methods call first. What load() finds selects the drawing path: without
 * corner images one side image is mitred at the corners, otherwise sides are stretched or tiled
 * and corners are laid over their ends. Side artwork is held in its top-edge position and turned
 * for the other three edges.
 */
#include "decorations/core/ZOVFrameTemplate.h"

#include "decorations/core/ContentFolder.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"

#include <cmath>
#include <filesystem>
#include <random>

namespace {

// Numbered image lists beyond this length are not frame content.
constexpr std::int64_t kMostNumberedImages = 64;
constexpr int kLargestThumbnail = 200;

// Rounds tile lengths to whole units, halves away from zero. Counting and drawing share it so that
// both use the same rounding.
double nearestTemplatePixel(double value) {
    return std::round(value);
}

// An image's pixel size with its orientation applied.
base::Size pixelSize(const ui::Image& image) {
    if (image.isNull()) return {};
    double width = image.pixelWidth(), height = image.pixelHeight();
    // An image stored as 30 by 10 with a quarter-turn orientation measures 10 by 30 here.
    if (ui::orientationSwapsAxes(image.imageOrientation())) std::swap(width, height);
    return {width, height};
}

ui::Image turned(const ui::Image& image, ui::ImageOrientation orientation) {
    return image.isNull() ? image : image.withOrientation(orientation);
}

ui::Image quarterTurnCounterClockwise(const ui::Image& image) {
    return turned(image, ui::ImageOrientation::Left);
}
ui::Image quarterTurnClockwise(const ui::Image& image) {
    return turned(image, ui::ImageOrientation::Right);
}
ui::Image halfTurn(const ui::Image& image) {
    return turned(image, ui::ImageOrientation::Down);
}

// An absent key gives 0, the same as a stated 0; load() takes that to mean a single unnumbered
// image.
std::int64_t integerForKey(const base::Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? 0 : found->second.toInt(0);
}

// Tiles along a run: how many are laid and the sum of their scaled widths.
struct TileRun {
    std::size_t count = 0;
    double sum = 0;
};

// Lays tiles in list order, cycling, until their scaled widths reach the run. With scale 0.5,
// widths 100 and 60 and a run of 120, the sum goes 50, 80, 130, giving a count of 3 and a sum of
// 130. The caller divides the run by that sum to get its stretch factor. An empty run or list
// gives a count of 0.
TileRun countTiles(const std::vector<ui::Image>& tiles, double scale, double run) {
    TileRun result;
    if (run <= 0 || tiles.empty()) return result;
    for (std::size_t k = 1;; ++k) {
        double width = pixelSize(tiles[(k - 1) % tiles.size()]).width;
        double scaled = nearestTemplatePixel(scale * width);
        // A tile that adds nothing would never close the run: it ends the count, as a zero width does.
        if (width == 0 || scaled <= 0) return {k, result.sum};
        result.sum += scaled;
        if (result.sum >= run) return {k, result.sum};
    }
}

}  // namespace

// Prepares the names and a thumbnail, leaving isLoaded_ false so that the frame artwork is read on
// first use. The thumbnail falls back from "thumbnail" to "corner" to a piece of "side"; if none
// exists it stays null, and the template is still returned.
ZOVFrameTemplatePtr ZOVFrameTemplate::templateWithURL(const std::string& folder) {
    if (!ContentFolder::isFolder(folder)) return nullptr;
    ZOVFrameTemplatePtr frame(new ZOVFrameTemplate());
    frame->url_ = folder;
    // The last extension is cut off, so a folder "Oak.frame" gives the name "Oak", which is also
    // the localization key.
    frame->name_ = std::filesystem::path(ContentFolder::lastComponent(folder)).replace_extension().string();
    frame->displayName_ = base::localizedStringFromTable(frame->name_, "Frames");
    frame->matThickness_ = 0;

    frame->thumbnailImage_ = frame->imageWithName("thumbnail");
    if (frame->thumbnailImage_.isNull()) {
        base::logf("Warning: missing thumbnail resource for frame template \"%s\"", frame->name_.c_str());
        frame->thumbnailImage_ = frame->imageWithName("corner");
    }
    if (frame->thumbnailImage_.isNull()) {
        ui::Image side = frame->imageWithName("side");
        if (!side.isNull()) {
            // Takes a square from the left end of the side strip, as large as its shorter edge: a
            // 200 by 40 strip gives a 40 by 40 thumbnail.
            int edge = std::min(side.pixelHeight(), side.pixelWidth());
            frame->thumbnailImage_ = ui::Image(side.qimage().copy(0, 0, edge, edge), side.scale());
        }
    }
    // This is a warning only; the large image is still used.
    if (frame->thumbnailImage_.pixelWidth() > kLargestThumbnail ||
        frame->thumbnailImage_.pixelHeight() > kLargestThumbnail)
        base::logf("Warning: excessively large thumbnail resource for frame template \"%s\"",
                   frame->name_.c_str());
    return frame;
}

ZOVFrameTemplatePtr ZOVFrameTemplate::templateForEmptyFrame() {
    ZOVFrameTemplatePtr frame(new ZOVFrameTemplate());
    frame->displayName_ = base::localized("No Frame");
    frame->thumbnailImage_ = ui::Image::named("NoFrameItem");
    // With no folder to read, the frame is marked loaded so that load() returns at once. Its empty
    // name makes the thickness and margin methods return 0.
    frame->isLoaded_ = true;
    return frame;
}

ui::Image ZOVFrameTemplate::imageWithName(const std::string& baseName) const {
    // An empty url_ belongs to the empty frame, which has no folder to search.
    if (url_.empty() || !ContentFolder::isPlainName(baseName)) return ui::Image();
    if (base::Bundle::main().containsPath(url_)) {
        // In the bundle: the named image "<Frames>/<pack>/<template>/<name>".
        std::filesystem::path folder(url_);
        // Without this, a trailing slash would make the last component empty and shift the
        // resource name by one level.
        if (!folder.has_filename()) folder = folder.parent_path();
        std::string resource = folder.parent_path().parent_path().filename().string() + "/" +
                               folder.parent_path().filename().string() + "/" + folder.filename().string() +
                               "/" + baseName;
        ui::Image image = ui::Image::namedAtPath(resource);
        if (!image.isNull()) return image;
    }
    // PNG is tried before JPEG, and a PNG that cannot be read still leaves the JPEG its chance.
    // Bundle folders also reach this loop when the named lookup finds nothing.
    for (const char* extension : {".png", ".jpg"}) {
        std::string path = ContentFolder::join(url_, baseName + extension);
        if (!ContentFolder::isFile(path)) continue;
        ui::Image image = ui::Image::fromFile(path);
        if (!image.isNull()) return image;
    }
    return ui::Image();
}

void ZOVFrameTemplate::load() {
    if (isLoaded_) return;
    base::Dictionary properties =
        ContentFolder::readDictionary(ContentFolder::join(url_, "frame.plist")).value_or(base::Dictionary());

    // Reads images numbered from 1: "side%d" with a count of 3 tries side1, side2 and side3.
    // Missing ones are skipped and later ones move up, so the result can be shorter than the
    // count, and a position need not match its number. A negative count yields an empty list.
    auto numberedImages = [&](const char* pattern, std::int64_t count) {
        std::vector<ui::Image> images;
        if (count > kMostNumberedImages) {
            base::logf("ZOVFrameTemplate: %s lists %lld images, reading the first %lld", name_.c_str(),
                       static_cast<long long>(count), static_cast<long long>(kMostNumberedImages));
            count = kMostNumberedImages;
        }
        for (std::int64_t index = 1; index <= count; ++index) {
            ui::Image image = imageWithName(base::format(pattern, static_cast<int>(index)));
            if (!image.isNull()) images.push_back(std::move(image));
        }
        return images;
    };

    // A nonzero count selects tiles and leaves sideImage_ null. If no tile can be read, sideTiles_
    // stays unset too, and the stretched path then draws nothing for the sides.
    std::int64_t tileCount = integerForKey(properties, "sideTiles");
    if (tileCount != 0) {
        std::vector<ui::Image> tiles = numberedImages("side%d", tileCount);
        if (tiles.empty())
            base::logf("ZOVFrameTemplate: %s has no side tile images; its sides are not drawn",
                       name_.c_str());
        else
            sideTiles_ = std::move(tiles);
    } else {
        sideImage_ = imageWithName("side");
        // By default the whole height of the side image counts as frame. In tile mode the
        // thickness stays 0 unless the plist gives one.
        frameThickness_ = sideImage_.pixelHeight();
    }

    std::int64_t cornerCount = integerForKey(properties, "cornerImages");
    if (cornerCount != 0) {
        // The optional is set even when no image was read. That empty list differs from no list:
        // it keeps drawUsingMetrics() on the path with square corner areas instead of the mitred
        // one.
        cornerImages_ = numberedImages("corner%d", cornerCount);
        if (cornerImages_->empty())
            base::logf("ZOVFrameTemplate: %s has no corner images; its corners are not drawn", name_.c_str());
    } else if (ui::Image corner = imageWithName("corner"); !corner.isNull()) {
        cornerImages_ = std::vector<ui::Image>{corner};
    }

    // These overrides must follow the image reading, which would otherwise overwrite
    // frameThickness_ with the image height.
    if (auto found = properties.find("frameThickness"); found != properties.end())
        frameThickness_ = found->second.toFloat(0);
    if (auto found = properties.find("matThickness"); found != properties.end())
        matThickness_ = found->second.toFloat(0);
    isLoaded_ = true;
}

double ZOVFrameTemplate::matThickness() {
    load();
    return matThickness_;
}

double ZOVFrameTemplate::frameThicknessForPhotoSize(base::Size photoSize) {
    load();
    if (drawsNoFrame()) return 0;
    // A fifth of the mean of the two sides: a 400 by 600 photo has a mean of 500 and gets a band
    // of 100.
    return (photoSize.width + photoSize.height) * 0.5 / 5;
}

// Scales the band by the share of the side artwork that frameThickness_ covers. With a band of
// 100, artwork 50 pixels high and a frameThickness_ of 40, the margin is 100 * 40 / 50 = 80. In
// tile mode the first tile stands for the rest.
double ZOVFrameTemplate::frameMarginForPhotoSize(base::Size photoSize) {
    load();
    if (drawsNoFrame()) return 0;
    double sideHeight = 0;
    if (!sideImage_.isNull())
        sideHeight = pixelSize(sideImage_).height;
    else if (sideTiles_ && !sideTiles_->empty())
        sideHeight = pixelSize(sideTiles_->front()).height;
    if (sideHeight <= 0) return 0;  // no side to measure: the band lies over the photo
    return frameThicknessForPhotoSize(photoSize) * (frameThickness_ / sideHeight);
}

// Chooses the drawing path from what load() found. The band thickness comes from the metrics, not
// from frameThickness_, and nothing is drawn when it is zero or negative.
void ZOVFrameTemplate::drawUsingMetrics(const FrameDrawingMetrics& metrics, ui::GraphicsContext& context) {
    load();
    const double t = metrics.frameThickness, W = metrics.size.width, H = metrics.size.height;
    if (t <= 0) return;
    // This tests whether a list exists, not whether it has images; an empty list goes on to the
    // side drawing below.
    if (!cornerImages_) {
        drawMitredSides(metrics, context);
        return;
    }
    ui::Image topLeft = cornerImages_->empty() ? ui::Image() : cornerImages_->front();
    if (sideTiles_)
        drawTiledSides(t, W, H, topLeft, context);
    else
        drawStretchedSides(t, W, H, context);
    // Corners come last because they must cover the ends of stretched sides, which reach one unit
    // beneath them.
    drawCorners(t, W, H, context);
}

// Forms mitred joints from a single side image. Left and right are drawn at full height first; top
// and bottom then cover their ends, each clipped to a trapezoid whose slanted edges make the 45
// degree seams. Changing the order would let the upright sides hide those seams.
void ZOVFrameTemplate::drawMitredSides(const FrameDrawingMetrics& metrics,
                                       ui::GraphicsContext& context) const {
    const double t = metrics.frameThickness, W = metrics.size.width, H = metrics.size.height;
    if (sideImage_.isNull()) {
        base::logf("ZOVFrameTemplate: %s has neither side image nor corners; nothing to draw", name_.c_str());
        return;
    }
    context.saveGState();
    context.clipToRect({0, 0, W + 1, H + 1});
    context.drawImage(quarterTurnCounterClockwise(sideImage_), {0, 0, t, H});
    context.drawImage(quarterTurnClockwise(sideImage_), {W - t, 0, t, H});
    context.restoreGState();

    // For W = 300 and t = 20 the outer edge runs from 0 to 300 and the inner edge from 20 to 280.
    ui::BezierPath top;
    top.moveTo({0, 0});
    top.lineTo({W, 0});
    top.lineTo({W - t, t});
    top.lineTo({t, t});
    top.close();
    context.saveGState();
    context.clipToPath(top);
    context.drawImage(sideImage_, {0, 0, W, t});
    // Restoring the state lifts the top clip; otherwise the bottom trapezoid would be intersected
    // with it and vanish.
    context.restoreGState();

    ui::BezierPath bottom;
    bottom.moveTo({0, H});
    bottom.lineTo({t, H - t});
    bottom.lineTo({W - t, H - t});
    bottom.lineTo({W, H});
    bottom.close();
    context.saveGState();
    context.clipToPath(bottom);
    context.drawImage(halfTurn(sideImage_), {0, H - t, W, t});
    context.restoreGState();
}

void ZOVFrameTemplate::drawStretchedSides(double t, double W, double H, ui::GraphicsContext& context) const {
    if (sideImage_.isNull()) return;
    // Each side starts one unit inside the corner squares so that no gap shows at the joint. With
    // t = 20 and H = 200 the left side runs from 19 to 181, while the corners cover 0 to 20 and
    // 180 to 200.
    const double s = t - 1;
    context.drawImage(quarterTurnCounterClockwise(sideImage_), {0, s, t, H - 2 * s});
    context.drawImage(quarterTurnClockwise(sideImage_), {W - t, s, t, H - 2 * s});
    context.drawImage(sideImage_, {s, 0, W - 2 * s, t});
    context.drawImage(halfTurn(sideImage_), {s, H - t, W - 2 * s, t});
}

// Fills the space between the corner squares with pseudo-randomly picked tiles. Top and left run
// forward from the top-left corner; bottom and right run back from the far end, starting at the x
// or y where the previous loop stopped.
void ZOVFrameTemplate::drawTiledSides(double t, double W, double H, const ui::Image& topLeftCorner,
                                      ui::GraphicsContext& context) const {
    const std::vector<ui::Image>& tiles = *sideTiles_;
    const double cornerHeight = pixelSize(topLeftCorner).height;
    if (cornerHeight <= 0) {
        base::logf("ZOVFrameTemplate: %s has side tiles but no corner to scale them by; sides not drawn",
                   name_.c_str());
        return;
    }
    // Tiles share the corner's scale, so their relative sizes hold: a corner 100 pixels high drawn
    // at t = 20 gives 0.2, and a tile 30 pixels high becomes 6 units. g and f are the lengths
    // between corners; if either is not positive, that pair of edges is skipped without a log
    // line.
    const double e = t / cornerHeight, g = W - 2 * t, f = H - 2 * t;
    const TileRun horizontal = countTiles(tiles, e, g), vertical = countTiles(tiles, e, f);
    // One generator per drawing, seeded alike, so the same frame always gets the same tiles, and no other
    // user of pseudo-random numbers in the process is disturbed.
    std::mt19937 generator(0);
    // mt19937 has a fixed output sequence for a given seed, so an added, removed or reordered pick
    // changes the tiles that follow it.
    auto pick = [&]() -> const ui::Image& { return tiles[generator() % tiles.size()]; };

    // The generator is consumed in this order: top, bottom, left, right.
    if (horizontal.count > 0 && horizontal.sum > 0) {
        // Fits the counted tiles to the gap: a run of 120 and a counted sum of 130 shrink each
        // width by 120/130. The count used list order while drawing picks at random, so the fit is
        // approximate.
        const double stretch = g / horizontal.sum;
        double x = t;
        for (std::size_t index = 0; index < horizontal.count; ++index) {
            const ui::Image& tile = pick();
            const base::Size size = pixelSize(tile);
            const bool last = index + 1 == horizontal.count;
            // The last tile takes what remains up to the corner, absorbing rounding and the
            // difference between counted and picked widths. It also brings x to W - t, where the
            // bottom row begins.
            const double width = last ? W - t - x : nearestTemplatePixel(e * (stretch * size.width));
            context.drawImage(tile, {x, 0, width, e * size.height});
            x += width;
        }
        for (std::size_t index = 0; index < horizontal.count; ++index) {
            const ui::Image tile = halfTurn(pick());
            const base::Size size = pixelSize(tile);
            const double width = nearestTemplatePixel(e * (stretch * size.width));
            if (index + 1 == horizontal.count) {
                // The last bottom tile fills from the left corner to the previous tile, just as
                // the last top tile closes its row.
                context.drawImage(tile, {t, H - t, x - t, e * size.height});
            } else {
                context.drawImage(tile, {x - width, H - t, width, e * size.height});
                x -= width;
            }
        }
    } else if (g > 0) {
        base::logf("ZOVFrameTemplate: %s has no side tile of any width; top and bottom not drawn",
                   name_.c_str());
    }

    if (vertical.count > 0 && vertical.sum > 0) {
        const double stretch = f / vertical.sum;
        double y = t;
        for (std::size_t index = 0; index < vertical.count; ++index) {
            const ui::Image tile = quarterTurnCounterClockwise(pick());
            const base::Size size = pixelSize(tile);
            const bool last = index + 1 == vertical.count;
            // After the quarter turn the tile's former width is its height, so size.height is the
            // length along the edge, matching the widths summed by countTiles().
            const double length = last ? H - t - y : nearestTemplatePixel(e * (stretch * size.height));
            context.drawImage(tile, {0, y, e * size.width, length});
            y += length;
        }
        for (std::size_t index = 0; index < vertical.count; ++index) {
            const ui::Image tile = quarterTurnClockwise(pick());
            const base::Size size = pixelSize(tile);
            const double length = nearestTemplatePixel(e * (stretch * size.height));
            if (index + 1 == vertical.count) {
                context.drawImage(tile, {W - t, t, e * size.width, y - t});
            } else {
                context.drawImage(tile, {W - t, y - length, e * size.width, length});
                y -= length;
            }
        }
    } else if (f > 0) {
        base::logf("ZOVFrameTemplate: %s has no side tile of any width; left and right not drawn",
                   name_.c_str());
    }
}

// Fills four t by t squares from the images available. Four images are taken as top left, top
// right, bottom left, bottom right. Two supply the top corners, and each is half-turned for the
// corner diagonally opposite. With any other number, the first image is turned for the other three
// corners and the rest go unused.
void ZOVFrameTemplate::drawCorners(double t, double W, double H, ui::GraphicsContext& context) const {
    const std::vector<ui::Image>& corners = *cornerImages_;
    if (corners.empty()) return;
    ui::Image topLeft = corners[0], topRight, bottomLeft, bottomRight;
    if (corners.size() == 4) {
        topRight = corners[1];
        bottomLeft = corners[2];
        bottomRight = corners[3];
    } else if (corners.size() == 2) {
        topRight = corners[1];
        bottomLeft = halfTurn(corners[1]);
        bottomRight = halfTurn(corners[0]);
    } else {
        topRight = quarterTurnClockwise(corners[0]);
        bottomLeft = quarterTurnCounterClockwise(corners[0]);
        bottomRight = halfTurn(corners[0]);
    }
    context.drawImage(topLeft, {0, 0, t, t});
    context.drawImage(topRight, {W - t, 0, t, t});
    context.drawImage(bottomLeft, {0, H - t, t, t});
    context.drawImage(bottomRight, {W - t, H - t, t, t});
}
