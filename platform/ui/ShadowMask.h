// ui::shadowMask: the blurred mask of a filled shape's shadow. Shapes whose edges run straight
// across a band (rectangles, rounded rectangles, a window's outline) are blurred once at a small size
// and kept; a shadow of another size with the same corners, radius and colour is cut from the kept
// tile (its corners copied, its straight middle repeated), pixel for pixel what blurring it whole
// gives. Other shapes are blurred whole.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cstddef>

namespace ui {

// What casts the shadow: a path filled with a colour (its alpha is what counts), or a rectangle filled
// as QPainter fills rectangles (the path is then that rectangle).
struct ShadowShape {
    QPainterPath path;
    QColor paint = Qt::black;
    bool isRect = false;
};

// The shadow mask of `shape` drawn under `toMask` (shape coordinates to the mask's pixels) into a
// transparent `size` image, coloured with the opaque `color` (alpha kept from the shape) and blurred
// by `blurImage(mask, blurRadius)`. `useCache` false always blurs the whole mask (the reference that
// the kept tiles match).
QImage shadowMask(const ShadowShape& shape, const QTransform& toMask, QSize size, double blurRadius,
                  const QColor& color, bool useCache = true);

// Paints what `shadowMask` makes (same arguments) through `painter` with its top-left at `origin`
// (device pixels; the painter's transform is not applied), without making the whole mask: a mask cut
// from a kept tile is drawn as the tile's parts, its repeated middle stretched from one line.
void paintShadowMask(QPainter& painter, QPoint origin, const ShadowShape& shape, const QTransform& toMask,
                     QSize size, double blurRadius, const QColor& color);

// The kept tiles (for tests and measurements): how many, their bytes, and how many masks were cut
// from a kept tile (hits) or blurred to make one (misses) since the last reset.
struct ShadowMaskCacheStatistics {
    std::size_t tiles = 0;
    std::size_t bytes = 0;
    std::size_t hits = 0;
    std::size_t misses = 0;
};
ShadowMaskCacheStatistics shadowMaskCacheStatistics();
void resetShadowMaskCache();

}  // namespace ui
