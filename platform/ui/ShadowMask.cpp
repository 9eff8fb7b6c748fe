#include "platform/ui/ShadowMask.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"

namespace ui {

namespace {

// Kept tiles up to this many bytes (the least recently used go first); a tile larger than a quarter
// of it is not kept.
constexpr std::size_t kShadowTileBudget = 8u << 20;
// A straight middle shorter than this is not worth cutting out.
constexpr int kShadowMinimumCut = 16;

// Where a mask is cut along one axis: pixels [cut, cut + removed) of the whole mask all equal the
// tile's pixel `cut`, and the whole mask's pixel p >= cut + removed is the tile's p - removed.
struct ShadowAxisCut {
    int cut = 0;
    int removed = 0;
};

struct ShadowPoint {
    double along = 0, across = 0;
};

// The cut along the x (or y) axis of a path in mask pixels: found where no point of the path lies in
// a band across the axis and every edge that crosses the band runs parallel to the axis, so that
// the mask's lines across the band are all the same; `reach` is how far the blur carries a pixel.
ShadowAxisCut shadowAxisCut(const QPainterPath& path, bool alongX, int extent, int reach) {
    const int count = path.elementCount();
    if (count < 2) return {};
    auto point = [&](int index) {
        const QPainterPath::Element e = path.elementAt(index);
        return alongX ? ShadowPoint{e.x, e.y} : ShadowPoint{e.y, e.x};
    };
    std::vector<double> positions;
    positions.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) positions.push_back(point(i).along);
    std::sort(positions.begin(), positions.end());
    double low = 0, high = 0;
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (positions[i] - positions[i - 1] > high - low) low = positions[i - 1], high = positions[i];
    if (!(high - low > 2 * reach + kShadowMinimumCut)) return {};

    // Every segment (and curve, with its control points) that has points on both sides of the band
    // must keep one position across the axis.
    auto crossesUneven = [&](const std::vector<ShadowPoint>& points) {
        bool left = false, right = false;
        for (const ShadowPoint& p : points) (p.along <= low ? left : right) = true;
        if (!(left && right)) return false;
        for (const ShadowPoint& p : points)
            if (p.across != points.front().across) return true;
        return false;
    };
    ShadowPoint start{}, previous{};
    bool open = false;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (open && crossesUneven({previous, start})) return {};
            start = previous = point(i);
            open = true;
        } else if (e.isLineTo()) {
            if (crossesUneven({previous, point(i)})) return {};
            previous = point(i);
        } else if (e.isCurveTo() && i + 2 < count) {
            if (crossesUneven({previous, point(i), point(i + 1), point(i + 2)})) return {};
            previous = point(i + 2);
            i += 2;
        } else {
            return {};
        }
    }
    if (open && crossesUneven({previous, start})) return {};

    // The pixels wholly inside the band (one more kept clear of each edge for its antialiasing).
    const int first = std::max(0, static_cast<int>(std::floor(low)) + 1);
    const int last = std::min(extent - 1, static_cast<int>(std::ceil(high)) - 2);
    ShadowAxisCut cut{first + reach, 0};
    cut.removed = last - reach - cut.cut;
    if (cut.removed < kShadowMinimumCut) return {};
    return cut;
}

void shadowPaint(QPainter& painter, const ShadowShape& shape) {
    if (shape.isRect)
        painter.fillRect(shape.path.boundingRect(), shape.paint);
    else
        painter.fillPath(shape.path, shape.paint);
}

// The unblurred mask of `shape` at `size`, with the whole mask's bands [cut, cut + removed) left out
// along each axis: each part is drawn where it lands, moved by whole pixels, so it is rasterised
// exactly as in the whole mask.
QImage shadowUnblurredMask(const ShadowShape& shape, const QTransform& toMask, QSize size,
                           const QColor& color, ShadowAxisCut x, ShadowAxisCut y) {
    QImage mask = clearedPixels(size, QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return mask;
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int column = 0; column < (x.removed ? 2 : 1); ++column) {
        for (int row = 0; row < (y.removed ? 2 : 1); ++row) {
            const int left = x.removed && column ? x.cut : 0;
            const int right = x.removed && !column ? x.cut : size.width();
            const int top = y.removed && row ? y.cut : 0;
            const int bottom = y.removed && !row ? y.cut : size.height();
            painter.save();
            if (x.removed || y.removed) painter.setClipRect(QRect(left, top, right - left, bottom - top));
            painter.setTransform(toMask *
                                 QTransform::fromTranslate(column ? -x.removed : 0, row ? -y.removed : 0));
            shadowPaint(painter, shape);
            painter.restore();
        }
    }
    painter.setTransform(QTransform());
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(mask.rect(), color);
    return mask;
}

// The whole mask from a tile: rows and columns before a cut copied, the cut's pixel repeated across
// the band, the rest copied moved.
QImage shadowExpandedMask(const QImage& tile, QSize size, ShadowAxisCut x, ShadowAxisCut y) {
    if (!x.removed && !y.removed) return tile;
    QImage mask = clearedPixels(size, QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull() || tile.isNull()) return {};
    const int width = tile.width();
    const int cutX = x.removed ? x.cut : 0;
    for (int row = 0; row < size.height(); ++row) {
        int from = row;
        if (y.removed && row >= y.cut) from = row < y.cut + y.removed ? y.cut : row - y.removed;
        const auto* source = reinterpret_cast<const QRgb*>(tile.constScanLine(from));
        auto* target = reinterpret_cast<QRgb*>(mask.scanLine(row));
        std::memcpy(target, source, static_cast<std::size_t>(cutX) * sizeof(QRgb));
        std::fill(target + cutX, target + cutX + x.removed, source[cutX]);
        std::memcpy(target + cutX + x.removed, source + cutX,
                    static_cast<std::size_t>(width - cutX) * sizeof(QRgb));
    }
    return mask;
}

// What the tile's pixels depend on: its size, the cut shape as it lies in the tile, the blur and
// the colours.
std::string shadowTileKey(const ShadowShape& shape, const QTransform& toMask, QSize tileSize,
                          double blurRadius, const QColor& color, ShadowAxisCut x, ShadowAxisCut y) {
    const QPainterPath mapped = toMask.map(shape.path);
    std::string key;
    auto append = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    append(tileSize.width());
    append(tileSize.height());
    append(blurRadius);
    append(color.rgba());
    append(shape.paint.alpha());
    append(shape.isRect);
    append(static_cast<int>(shape.path.fillRule()));
    // A rectangle filled as a rectangle is rasterised from its mapped corners, a path from its points.
    for (int i = 0; i < mapped.elementCount(); ++i) {
        const QPainterPath::Element e = mapped.elementAt(i);
        double px = e.x, py = e.y;
        if (x.removed && px > x.cut) px -= x.removed;
        if (y.removed && py > y.cut) py -= y.removed;
        append(static_cast<int>(e.type));
        append(px);
        append(py);
    }
    return key;
}

struct ShadowTileCache {
    std::mutex mutex;                                 // guards everything below
    std::list<std::pair<std::string, QImage>> tiles;  // most recently used first
    std::unordered_map<std::string, std::list<std::pair<std::string, QImage>>::iterator> index;
    std::size_t bytes = 0;
    ShadowMaskCacheStatistics statistics;

    static ShadowTileCache& shared() {
        static auto* cache = new ShadowTileCache();
        return *cache;
    }
    std::optional<QImage> find(const std::string& key) {
        std::lock_guard lock(mutex);
        auto found = index.find(key);
        if (found == index.end()) {
            ++statistics.misses;
            return std::nullopt;
        }
        ++statistics.hits;
        tiles.splice(tiles.begin(), tiles, found->second);
        return found->second->second;
    }
    void insert(const std::string& key, const QImage& tile) {
        const auto size = static_cast<std::size_t>(tile.sizeInBytes());
        if (size > kShadowTileBudget / 4) return;
        std::lock_guard lock(mutex);
        if (index.count(key)) return;
        tiles.emplace_front(key, tile);
        index[key] = tiles.begin();
        bytes += size;
        while (bytes > kShadowTileBudget && !tiles.empty()) {
            bytes -= static_cast<std::size_t>(tiles.back().second.sizeInBytes());
            index.erase(tiles.back().first);
            tiles.pop_back();
        }
    }
};

// The kept (or newly blurred) tile of a mask and where it is cut.
struct ShadowTile {
    QImage tile;
    ShadowAxisCut x, y;
};

ShadowTile shadowTile(const ShadowShape& shape, const QTransform& toMask, QSize size, double blurRadius,
                      const QColor& color) {
    const int reach = blurRadius > 0 ? 3 * blurBoxRadius(blurRadius) : 0;
    const QPainterPath mapped = toMask.map(shape.path);
    ShadowTile cut;
    cut.x = shadowAxisCut(mapped, true, size.width(), reach);
    cut.y = shadowAxisCut(mapped, false, size.height(), reach);
    const QSize tileSize(size.width() - cut.x.removed, size.height() - cut.y.removed);
    const std::string key = shadowTileKey(shape, toMask, tileSize, blurRadius, color, cut.x, cut.y);
    auto& cache = ShadowTileCache::shared();
    if (std::optional<QImage> kept = cache.find(key)) {
        cut.tile = std::move(*kept);
        return cut;
    }
    cut.tile = shadowUnblurredMask(shape, toMask, tileSize, color, cut.x, cut.y);
    blurImage(cut.tile, blurRadius);
    if (!cut.tile.isNull()) cache.insert(key, cut.tile);
    return cut;
}

// One axis of a mask drawn from its tile: up to three spans, each a part of the mask and the part of
// the tile it comes from (the middle span repeats the tile's line at the cut).
struct ShadowSpan {
    int at = 0, length = 0, from = 0, fromLength = 0;
};

std::vector<ShadowSpan> shadowSpans(int extent, int tileExtent, ShadowAxisCut cut) {
    if (!cut.removed) return {{0, extent, 0, tileExtent}};
    return {{0, cut.cut, 0, cut.cut},
            {cut.cut, cut.removed, cut.cut, 1},
            {cut.cut + cut.removed, extent - cut.cut - cut.removed, cut.cut, tileExtent - cut.cut}};
}

}  // namespace

QImage shadowMask(const ShadowShape& shape, const QTransform& toMask, QSize size, double blurRadius,
                  const QColor& color, bool useCache) {
    if (size.isEmpty()) return {};
    if (!useCache) {
        QImage mask = shadowUnblurredMask(shape, toMask, size, color, {}, {});
        blurImage(mask, blurRadius);
        return mask;
    }
    const ShadowTile cut = shadowTile(shape, toMask, size, blurRadius, color);
    return shadowExpandedMask(cut.tile, size, cut.x, cut.y);
}

void paintShadowMask(QPainter& painter, QPoint origin, const ShadowShape& shape, const QTransform& toMask,
                     QSize size, double blurRadius, const QColor& color) {
    if (size.isEmpty()) return;
    const ShadowTile cut = shadowTile(shape, toMask, size, blurRadius, color);
    if (cut.tile.isNull()) return;
    painter.save();
    // A one-pixel line stretched by nearest sampling is that line repeated, as in the whole mask.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const ShadowSpan& row : shadowSpans(size.height(), cut.tile.height(), cut.y))
        for (const ShadowSpan& column : shadowSpans(size.width(), cut.tile.width(), cut.x)) {
            if (row.length <= 0 || column.length <= 0) continue;
            painter.drawImage(QRect(origin.x() + column.at, origin.y() + row.at, column.length, row.length),
                              cut.tile, QRect(column.from, row.from, column.fromLength, row.fromLength));
        }
    painter.restore();
}

ShadowMaskCacheStatistics shadowMaskCacheStatistics() {
    auto& cache = ShadowTileCache::shared();
    std::lock_guard lock(cache.mutex);
    ShadowMaskCacheStatistics statistics = cache.statistics;
    statistics.tiles = cache.tiles.size();
    statistics.bytes = cache.bytes;
    return statistics;
}

void resetShadowMaskCache() {
    auto& cache = ShadowTileCache::shared();
    std::lock_guard lock(cache.mutex);
    cache.tiles.clear();
    cache.index.clear();
    cache.bytes = 0;
    cache.statistics = {};
}

}  // namespace ui
