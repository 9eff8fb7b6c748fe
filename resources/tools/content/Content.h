// Shared pieces of the content generator: output, a seeded noise source, colour helpers and the sample scene.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace content {

// The bundle folder being written.
const std::string& outputRoot();
void setOutputRoot(std::string root);

// Writes the bytes at <bundle>/<relativePath>, creating folders; exits the program on failure.
void saveBytes(std::span<const std::uint8_t> bytes, const std::string& relativePath);
// Writes the image as PNG at <bundle>/<relativePath>, creating folders; exits the program on failure.
void save(const QImage& image, const std::string& relativePath);

// A new transparent (or opaque white) ARGB image with a painter that antialiases.
QImage canvas(int width, int height, QColor fill = Qt::transparent);
void prepare(QPainter& painter);

// A small deterministic generator (the same content on every build and machine).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t next();
    double unit() { return next() / 4294967296.0; }  // [0, 1)
    double range(double low, double high) { return low + (high - low) * unit(); }

private:
    std::uint32_t state_;
};

// Tileable value noise in [0, 1] on a period of `cells` cells.
double tileableNoise(double x, double y, int cells, std::uint32_t seed);

struct RGB {
    double r, g, b;
};
using ColorTransform = std::function<RGB(RGB)>;

double clamp01(double value);
double luminance(RGB color);
double smoothstep(double edge0, double edge1, double x);
RGB mix(RGB a, RGB b, double t);

// The picture the thumbnails are made from: sky, sun, hills, water and a red flower (width x height).
QImage sampleScene(int width, int height);
// Every pixel through the transform.
QImage transformed(const QImage& image, const ColorTransform& transform);

// Colour look-up image of a cube of dimension c*c as c x c tiles (blue level per tile, red across, green
// down), the layout the colour-cube filter reads.
QImage lookupImage(const ColorTransform& transform, int c = 5);

// Content families.
void generateEffects();
void generateFilterSplash();
void generateFrames();
void generateStickers();
void generatePatterns();
// The named images, rendered from the SVG sources listed in <artworkFolder>/Manifest.txt, and the
// application icon for the desktop.
void generateArtwork(const std::string& artworkFolder);
void generateApplicationIcon(const std::string& svgPath);
// The named sounds of the manifest, synthesised.
void generateSounds(const std::string& artworkFolder);

}  // namespace content
