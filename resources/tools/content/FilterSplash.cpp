// Thumbnails of the filter-splash effects: the sample scene through a plain CPU rendering of each effect.
#include "Content.h"

#include <cmath>
#include <vector>

namespace content {

namespace {

// Side of the sample scene and of the thumbnails. stainedGlass, radialWaves, collage and
// colorSplash work from this constant instead of the image size, so they need a scene of exactly
// this size.
constexpr int kSide = 96;

// Coordinates outside the image take the nearest edge pixel, so boxBlur, pixellated and
// radialWaves can reach past the border without checks of their own.
QRgb pixelAt(const QImage& image, int x, int y) {
    x = std::clamp(x, 0, image.width() - 1);
    y = std::clamp(y, 0, image.height() - 1);
    return image.pixel(x, y);
}

// Averages a square of (2 * radius + 1) pixels a side, so radius 3 reads 49 samples per pixel and
// the cost grows with the square of the radius. Results go to a separate image; writing in place
// would feed blurred pixels into later sums.
QImage boxBlur(const QImage& source, int radius) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QImage out = image;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    QRgb p = pixelAt(image, x + dx, y + dy);
                    r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
                }
            out.setPixel(x, y, qRgb(r / n, g / n, b / n));
        }
    return out;
}

// Unsharp masking: the difference between a pixel and its 3 by 3 average is doubled and added
// back, so flat areas stay as they are and edges gain contrast.
QImage sharpened(const QImage& source) {
    QImage blurred = boxBlur(source, 1), image = source.convertToFormat(QImage::Format_ARGB32), out = image;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y), q = blurred.pixel(x, y);
            // With a pixel of 120 and an average of 100 the result is 160; 200 against 150 would
            // give 300, hence the clamp before the value goes into qRgb.
            auto channel = [](int a, int b) { return std::clamp(a + 2 * (a - b), 0, 255); };
            out.setPixel(
                x, y,
                qRgb(channel(qRed(p), qRed(q)), channel(qGreen(p), qGreen(q)), channel(qBlue(p), qBlue(q))));
        }
    return out;
}

// A screen pattern: the luminance decides how much of each cell is dark.
QImage screened(const QImage& source, const std::function<double(double, double)>& pattern) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y);
            double l = luminance({qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0});
            // The pattern is a threshold per position: a pixel turns white where the luminance
            // exceeds it. The comparison is strict, so with patterns that start at 0 pure black
            // stays black throughout. Each pixel depends on itself alone, so working in place is
            // fine.
            int level = pattern(x, y) < l ? 255 : 0;
            image.setPixel(x, y, qRgb(level, level, level));
        }
    return image;
}

QImage pixellated(const QImage& source, int block) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32), out = image;
    for (int by = 0; by < image.height(); by += block)
        for (int bx = 0; bx < image.width(); bx += block) {
            // A block takes the colour of its middle pixel, not an average. For a block cut off by
            // the border that middle may lie outside, and pixelAt then moves it back to the edge.
            QRgb p = pixelAt(image, bx + block / 2, by + block / 2);
            for (int y = by; y < std::min(by + block, image.height()); ++y)
                for (int x = bx; x < std::min(bx + block, image.width()); ++x) out.setPixel(x, y, p);
        }
    return out;
}

// Divides the picture into the cells nearest to scattered seed points. The first pass assigns each
// pixel to a seed and sums the colours; the second paints the averages and dark borders. They
// can't be merged, since an average is complete only once the whole picture has been visited.
QImage stainedGlass(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32), out = image;
    Noise noise(31);
    struct Seed {
        double x, y;
        long r = 0, g = 0, b = 0, n = 0;
    };
    std::vector<Seed> seeds;
    const int cell = 12;
    for (int y = 0; y < kSide; y += cell)
        for (int x = 0; x < kSide; x += cell)
            seeds.push_back({x + noise.range(1, cell - 1), y + noise.range(1, cell - 1)});
    std::vector<int> owner(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            int best = 0;
            double bestDistance = 1e9;
            for (std::size_t i = 0; i < seeds.size(); ++i) {
                double d = std::hypot(seeds[i].x - x, seeds[i].y - y);
                // The strict comparison lets the earlier seed win a tie, so ownership is
                // unambiguous.
                if (d < bestDistance) bestDistance = d, best = int(i);
            }
            owner[y * kSide + x] = best;
            QRgb p = image.pixel(x, y);
            seeds[best].r += qRed(p), seeds[best].g += qGreen(p), seeds[best].b += qBlue(p), ++seeds[best].n;
        }
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            int o = owner[y * kSide + x];
            // Only the right and lower neighbours are compared. Checking all four would mark both
            // sides of a boundary and double the line's width.
            bool border = (x + 1 < kSide && owner[y * kSide + x + 1] != o) ||
                          (y + 1 < kSide && owner[(y + 1) * kSide + x] != o);
            // The count can't be zero here: the seed owns at least the current pixel, so the
            // divisions below are sound.
            const Seed& s = seeds[o];
            out.setPixel(x, y,
                         border ? qRgb(32, 32, 32) : qRgb(int(s.r / s.n), int(s.g / s.n), int(s.b / s.n)));
        }
    return out;
}

// For each output pixel this looks up a source pixel moved along the line from the centre, so the
// result has no holes. The offset swings between -3 and 3 pixels and repeats about every 19 pixels
// of distance.
QImage radialWaves(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32), out = image;
    const double cx = kSide / 2.0, cy = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
            double shift = 3 * std::sin(d / 3.0);
            // Turns the shift into a factor for both components: at a distance of 4.7 the shift is
            // about 3, so the sample comes from 7.7. The centre itself has no direction and would
            // divide by zero, so it keeps a factor of 1.
            double scale = d > 0 ? (d + shift) / d : 1;
            out.setPixel(x, y, pixelAt(image, int(cx + dx * scale), int(cy + dy * scale)));
        }
    return out;
}

// Drops six small prints at random places and angles, later ones covering earlier ones. Saving and
// restoring the painter for each print stops the moves and turns from adding up.
QImage collage(const QImage& scene) {
    QImage image = canvas(kSide, kSide, QColor(250, 250, 250));
    QPainter painter(&image);
    prepare(painter);
    Noise noise(5);
    for (int i = 0; i < 6; ++i) {
        painter.save();
        painter.translate(noise.range(20, kSide - 20), noise.range(20, kSide - 20));
        painter.rotate(noise.range(-25, 25));
        QRectF print(-22, -18, 44, 36);
        painter.fillRect(print.adjusted(-2, -2, 2, 2), Qt::white);
        // The crop is 52 by 42 pixels with offsets up to 40 and 50, so it ends at 92 at the latest
        // and stays within the 96-pixel scene.
        painter.drawImage(print, scene, QRectF(noise.range(0, 40), noise.range(0, 50), 52, 42));
        painter.restore();
    }
    return image;
}

// Makes a grey copy of the scene, then draws the coloured scene over it through a circular clip,
// so colour survives only inside the spot near the lower left.
QImage colorSplash(const QImage& scene) {
    QImage grey = transformed(scene, [](RGB c) {
        double l = luminance(c);
        return RGB{l, l, l};
    });
    QPainter painter(&grey);
    prepare(painter);
    QPainterPath spot;
    spot.addEllipse(QPointF(kSide * 0.2, kSide * 0.8), kSide * 0.1, kSide * 0.1);
    painter.setClipPath(spot);
    painter.drawImage(0, 0, scene);
    return grey;
}

}  // namespace

// Renders one sample scene through each effect, collects the results with their identifiers and
// saves them in a final loop. The identifier becomes the file name, so renaming one here changes
// the path written.
void generateFilterSplash() {
    const QImage scene = sampleScene(kSide, kSide).convertToFormat(QImage::Format_ARGB32);
    auto tone = [&](const ColorTransform& transform) { return transformed(scene, transform); };
    auto monochrome = [](double r, double g, double b) {
        // The inner function copies the three channels, because it is called after the outer one
        // has returned.
        return [=](RGB c) {
            double l = luminance(c);
            // Black runs to the full ink colour at luminance 0.5, then on to white. At 0.25 the
            // ink is at half strength, at 0.75 it is halfway to white, and both branches meet at
            // the ink colour itself.
            return l < 0.5 ? RGB{r * 2 * l, g * 2 * l, b * 2 * l} : mix({r, g, b}, {1, 1, 1}, (l - 0.5) * 2);
        };
    };
    const std::vector<std::pair<const char*, QImage>> thumbnails = {
        {"ColorSplash", colorSplash(scene)},
        {"Noir", tone([](RGB c) {
             // Luminance under 0.1 goes to full black and over 0.9 to full white, which gives the
             // hard look.
             double l = smoothstep(0.1, 0.9, luminance(c));
             return RGB{l, l, l};
         })},
        {"Fade", tone([](RGB c) {
             RGB m = mix({luminance(c), luminance(c), luminance(c)}, c, 0.6);
             // Compresses the range at both ends: black becomes (0.12, 0.12, 0.14) and white
             // (0.92, 0.92, 0.90).
             return RGB{0.12 + 0.8 * m.r, 0.12 + 0.8 * m.g, 0.14 + 0.76 * m.b};
         })},
        {"Sepia", tone([](RGB c) {
             double l = luminance(c);
             return RGB{l * 1.07 + 0.05, l * 0.95 + 0.02, l * 0.72};
         })},
        {"Cyanotype", tone(monochrome(0.031, 0.153, 0.671))},
        {"Duotone", tone([](RGB c) {
             return mix({0.331, 0, 0}, {1, 1, 0.6}, luminance(c));
         })},
        {"DotScreen", screened(scene,
                               [](double x, double y) {
                                   // Distance from the middle of a 4 by 4 cell, scaled by roughly
                                   // 2 * sqrt(2) so that the farthest pixel comes just under 1.
                                   // White therefore opens as a dot in the middle and fills the
                                   // cell at full luminance.
                                   double u = std::fmod(x, 4.0) - 2, v = std::fmod(y, 4.0) - 2;
                                   return std::hypot(u, v) / 2.83;
                               })},
        {"HatchedScreen", screened(scene,
                                   [](double x, double y) {
                                       // Takes the smaller of two opposite diagonal ramps, so
                                       // white lines appear in both directions. Adding 96 keeps x
                                       // - y from going negative, where fmod would return negative
                                       // values; as a multiple of 4 it leaves the pattern in
                                       // place.
                                       return std::min(std::fmod(x + y, 4.0), std::fmod(x - y + 96, 4.0)) /
                                              2.0;
                                   })},
        {"LineScreen", screened(scene, [](double x, double y) { return std::fmod(x + y, 4.0) / 4.0; })},
        {"Blur", boxBlur(scene, 3)},
        {"Smooth", boxBlur(scene, 1)},
        {"Sharpen", sharpened(scene)},
        {"Brighten", tone([](RGB c) {
             return RGB{c.r * 2.2, c.g * 2.2, c.b * 2.2};
         })},
        {"Darken", tone([](RGB c) {
             return RGB{c.r * 0.35, c.g * 0.35, c.b * 0.35};
         })},
        {"Collage", collage(scene)},
        {"StainedGlass", stainedGlass(scene)},
        {"RadialWaves", radialWaves(scene)},
        {"Pixellate", pixellated(scene, 8)},
    };
    for (const auto& [identifier, image] : thumbnails)
        save(image, std::string("FilterSplash/") + identifier + ".png");
}

}  // namespace content
