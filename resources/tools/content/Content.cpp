/*
 * Draws, colours and writes the pictures of a content bundle. A picture starts as a filled canvas
 * or a pixel-by-pixel table, may pass through a colour transform, and is encoded to PNG in memory
 * before its bytes go to a path under one process-wide output folder. That folder has to be set
 * before the first write, and a failed write or encode ends the process. Noise and scene depend
 * only on their arguments and seeds, so repeated runs draw the same shapes.
 */
#include "Content.h"

#include "platform/base/File.h"

#include <QBuffer>
#include <QImageWriter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace content {

namespace {
// Until setOutputRoot runs this is empty, and relative paths then resolve against the working
// directory.
std::string& root() {
    static std::string folder;
    return folder;
}
}  // namespace

const std::string& outputRoot() {
    return root();
}

void setOutputRoot(std::string folder) {
    root() = std::move(folder);
}

void saveBytes(std::span<const std::uint8_t> bytes, const std::string& relativePath) {
    std::filesystem::path path = std::filesystem::path(root()) / relativePath;
    // The error_code overload reports failure instead of throwing, so it ends in the same message
    // and exit as a failed write; a folder that already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error || !base::File::writeAtomically(path.string(), bytes)) {
        std::fprintf(stderr, "content: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Encoding finishes in memory first, so an image that cannot be encoded leaves the target file
// untouched.
void save(const QImage& image, const std::string& relativePath) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(0);  // for PNG: the smallest file (zlib level 9)
    if (!writer.write(image)) {
        std::fprintf(stderr, "content: cannot encode %s\n", relativePath.c_str());
        std::exit(1);
    }
    saveBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
              relativePath);
}

QImage canvas(int width, int height, QColor fill) {
    // A new QImage holds uninitialised pixels, so the fill is needed even for a transparent
    // canvas.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

void prepare(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// A zero state would yield zeros forever; the constructor replaces a zero seed, and these steps
// never turn a non-zero state into zero.
std::uint32_t Noise::next() {
    // xorshift32
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

namespace {
double lattice(int x, int y, std::uint32_t seed) {
    // Unsigned arithmetic lets the products wrap without undefined behaviour.
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}
}  // namespace

// Blends the four lattice values around the point, wrapping their indices so opposite edges match.
// With cells = 4, x = 3.5 blends columns 3 and 0, and x = -0.5 does the same, because the second
// modulo lifts -1 to 3. `cells` must be positive.
double tileableNoise(double x, double y, int cells, std::uint32_t seed) {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    auto wrap = [cells](int v) { return ((v % cells) + cells) % cells; };
    // The eased weights have zero slope at both ends, which avoids creases along the lattice
    // lines.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = lattice(wrap(x0), wrap(y0), seed), b = lattice(wrap(x0 + 1), wrap(y0), seed);
    double c = lattice(wrap(x0), wrap(y0 + 1), seed), d = lattice(wrap(x0 + 1), wrap(y0 + 1), seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

double clamp01(double value) {
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

// The weights add up to 1, so a grey keeps its value.
double luminance(RGB color) {
    return 0.2126 * color.r + 0.7152 * color.g + 0.0722 * color.b;
}

// The edges must differ, as their distance is the divisor. Reversed edges give a falling curve:
// edges 1 and 0 with x = 0.25 give t = 0.75 and a result of about 0.84.
double smoothstep(double edge0, double edge1, double x) {
    double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// `t` is not clamped, so values outside 0 to 1 extrapolate.
RGB mix(RGB a, RGB b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Painted back to front in fractions of the size, so later shapes cover earlier ones and the
// layout holds at any resolution.
QImage sampleScene(int width, int height) {
    QImage image = canvas(width, height, Qt::white);
    QPainter painter(&image);
    prepare(painter);
    const double w = width, h = height;
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, QColor(58, 112, 196));
    sky.setColorAt(0.7, QColor(160, 198, 232));
    sky.setColorAt(1, QColor(246, 214, 170));
    painter.fillRect(QRectF(0, 0, w, h * 0.6), sky);
    QRadialGradient glow(w * 0.7, h * 0.42, w * 0.28);
    glow.setColorAt(0, QColor(255, 236, 170, 230));
    glow.setColorAt(1, QColor(255, 236, 170, 0));
    painter.fillRect(QRectF(0, 0, w, h * 0.6), glow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 244, 210));
    painter.drawEllipse(QPointF(w * 0.7, h * 0.42), w * 0.07, w * 0.07);
    QPainterPath far;
    far.moveTo(0, h * 0.55);
    far.cubicTo(w * 0.25, h * 0.38, w * 0.45, h * 0.5, w * 0.62, h * 0.46);
    far.cubicTo(w * 0.8, h * 0.42, w * 0.9, h * 0.52, w, h * 0.5);
    // The hills reach down to 0.7 of the height, below the water's top at 0.62, so no gap shows
    // between them.
    far.lineTo(w, h * 0.7);
    far.lineTo(0, h * 0.7);
    painter.setBrush(QColor(86, 120, 110));
    painter.drawPath(far);
    QLinearGradient water(0, h * 0.62, 0, h);
    water.setColorAt(0, QColor(80, 130, 170));
    water.setColorAt(1, QColor(24, 54, 86));
    painter.fillRect(QRectF(0, h * 0.62, w, h * 0.38), water);
    QPainterPath near;
    near.moveTo(0, h * 0.72);
    near.cubicTo(w * 0.2, h * 0.64, w * 0.38, h * 0.7, w * 0.5, h * 0.8);
    near.lineTo(w * 0.5, h);
    near.lineTo(0, h);
    painter.setBrush(QColor(62, 118, 52));
    painter.drawPath(near);
    painter.setBrush(QColor(214, 40, 48));
    for (int petal = 0; petal < 5; ++petal) {
        double angle = petal * 2 * M_PI / 5;
        // Both offsets scale with the width, which keeps the flower round when the picture is not
        // square.
        painter.drawEllipse(
            QPointF(w * 0.2 + std::cos(angle) * w * 0.035, h * 0.8 + std::sin(angle) * w * 0.035), w * 0.03,
            w * 0.03);
    }
    painter.setBrush(QColor(250, 210, 60));
    painter.drawEllipse(QPointF(w * 0.2, h * 0.8), w * 0.022, w * 0.022);
    painter.setBrush(QColor(240, 236, 228));
    painter.drawRect(QRectF(w * 0.72, h * 0.66, w * 0.12, h * 0.05));
    return image;
}

QImage transformed(const QImage& source, const ColorTransform& transform) {
    // Unpremultiplied pixels give the transform the real colour of translucent areas; alpha is
    // carried over unchanged.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            RGB in{qRed(row[x]) / 255.0, qGreen(row[x]) / 255.0, qBlue(row[x]) / 255.0};
            RGB out = transform(in);
            row[x] = qRgba(int(std::lround(clamp01(out.r) * 255)), int(std::lround(clamp01(out.g) * 255)),
                           int(std::lround(clamp01(out.b) * 255)), qAlpha(row[x]));
        }
    }
    return image;
}

// With c = 5 there are 25 levels per channel and a 125 x 125 image; blue level 7 fills the tile at
// x = 50, y = 25. The tiles cover every pixel, so no fill is needed. `c` must be at least 2, or
// levels - 1 becomes a zero divisor.
QImage lookupImage(const ColorTransform& transform, int c) {
    const int levels = c * c, side = c * c * c;
    QImage image(side, side, QImage::Format_ARGB32);
    for (int blue = 0; blue < levels; ++blue) {
        const int tileX = (blue % c) * levels, tileY = (blue / c) * levels;
        for (int green = 0; green < levels; ++green) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(tileY + green));
            for (int red = 0; red < levels; ++red) {
                RGB out = transform(
                    {red / double(levels - 1), green / double(levels - 1), blue / double(levels - 1)});
                row[tileX + red] =
                    qRgb(int(std::lround(clamp01(out.r) * 255)), int(std::lround(clamp01(out.g) * 255)),
                         int(std::lround(clamp01(out.b) * 255)));
            }
        }
    }
    return image;
}

}  // namespace content
