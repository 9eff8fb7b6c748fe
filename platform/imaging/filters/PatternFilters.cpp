// Generators (gradients, stripes, star shine, noise, text) and the geometry filters that go with
// them (straighten, perspective tile). Generated images have the infinite extent unless noted.
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/imaging/filters/CatalogueFilters.h"
#include "platform/ui/FontFaces.h"

namespace imaging::filters {

namespace {

using base::AffineTransform;
using base::Rect;
using catalogue::colorImage;

const Color kWhite{1, 1, 1, 1};
const Color kBlack{0, 0, 0, 1};

// ---- Text ---------------------------------------------------------------------------------------

// The text's glyphs in white with coverage in alpha, `size` points at `scale` pixels per point;
// extent (0, 0, text width, line height x lines) in pixels.
Image textImage(const std::string& text, const std::string& fontName, double size, double scale) {
    const QImage canvas = ui::FontFaces::textImage(text, fontName, size, scale);
    if (canvas.isNull()) return Image::emptyImage();
    const int w = canvas.width(), h = canvas.height();
    Bitmap bitmap = Bitmap::allocate(w, h, PixelFormat::RGBA8, ColorSpace::SRGB);
    for (int y = 0; y < h; ++y)
        std::memcpy(bitmap.row(y), canvas.constScanLine(y), static_cast<std::size_t>(w) * 4);
    return Image::fromBitmap(std::move(bitmap));
}

// ---- Perspective --------------------------------------------------------------------------------

// The projective map of the unit square onto the quadrilateral p[0..3] = (0,0), (1,0), (1,1), (0,1),
// as a row-major 3x3 matrix (Heckbert's square-to-quad).
std::array<double, 9> squareToQuad(const base::Point p[4]) {
    const double sx = p[0].x - p[1].x + p[2].x - p[3].x, sy = p[0].y - p[1].y + p[2].y - p[3].y;
    if (std::fabs(sx) < 1e-12 && std::fabs(sy) < 1e-12)
        return {p[1].x - p[0].x, p[3].x - p[0].x, p[0].x, p[1].y - p[0].y, p[3].y - p[0].y, p[0].y, 0, 0, 1};
    const double dx1 = p[1].x - p[2].x, dx2 = p[3].x - p[2].x, dy1 = p[1].y - p[2].y, dy2 = p[3].y - p[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(den) < 1e-12) return {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
    return {p[1].x - p[0].x + g * p[1].x,
            p[3].x - p[0].x + h * p[3].x,
            p[0].x,
            p[1].y - p[0].y + g * p[1].y,
            p[3].y - p[0].y + h * p[3].y,
            p[0].y,
            g,
            h,
            1};
}

// Inverse of a row-major 3x3 matrix, returned column-major for a GLSL mat3; nullopt when singular.
std::optional<Vector> invertedColumnMajor(const std::array<double, 9>& m) {
    const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8],
                 c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (std::fabs(det) < 1e-12) return std::nullopt;
    const double inv[9] = {c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                           c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                           c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
    // inv is row-major; GLSL wants columns.
    return Vector{inv[0], inv[3], inv[6], inv[1], inv[4], inv[7], inv[2], inv[5], inv[8]};
}

}  // namespace

void registerPatternFilters() {
    // Radial gradient: colour 0 inside radius 0, colour 1 beyond radius 1, a linear ramp between
    // (mixed in the working space).
    registerFunctionFilter(
        "CIRadialGradient",
        {vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
         scalarInput("inputRadius0", "Radius 1", 5, 0, 800, std::nullopt, AttributeType::Distance),
         scalarInput("inputRadius1", "Radius 2", 100, 0, 800, std::nullopt, AttributeType::Distance),
         colorInput("inputColor0", "Color 1", kWhite), colorInput("inputColor1", "Color 2", kBlack)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 radialGradient(Sampler color0, Sampler color1, vec2 center, float r0, float r1) {
    float d = distance(destCoord(), center);
    float t = r1 == r0 ? step(r1, d) : clamp((d - r0) / (r1 - r0), 0.0, 1.0);
    return mix(sampleHere(color0), sampleHere(color1), t);
})");
            return kernel->apply(
                Rect::infinite(),
                {colorImage(filter, "inputColor0", kWhite), colorImage(filter, "inputColor1", kBlack),
                 filter.vectorForKey("inputCenter"), filter.doubleForKey("inputRadius0"),
                 filter.doubleForKey("inputRadius1")});
        });

    // Linear gradient: colour 0 at and before point 0, colour 1 at and beyond point 1.
    registerFunctionFilter(
        "CILinearGradient",
        {vectorInput("inputPoint0", "Point 1", {0, 0}, AttributeType::Position),
         vectorInput("inputPoint1", "Point 2", {200, 200}, AttributeType::Position),
         colorInput("inputColor0", "Color 1", kWhite), colorInput("inputColor1", "Color 2", kBlack)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 linearGradient(Sampler color0, Sampler color1, vec2 p0, vec2 p1) {
    vec2 v = p1 - p0;
    float len2 = dot(v, v);
    float t = len2 > 0.0 ? clamp(dot(destCoord() - p0, v) / len2, 0.0, 1.0) : 0.0;
    return mix(sampleHere(color0), sampleHere(color1), t);
})");
            return kernel->apply(
                Rect::infinite(),
                {colorImage(filter, "inputColor0", kWhite), colorImage(filter, "inputColor1", kBlack),
                 filter.vectorForKey("inputPoint0"), filter.vectorForKey("inputPoint1")});
        });

    // Stripes: vertical stripes `width` wide alternating colour 0 (the stripe centred on the centre)
    // and colour 1; sharpness 1 gives hard edges, 0 a cosine ramp.
    registerFunctionFilter(
        "CIStripesGenerator",
        {vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
         colorInput("inputColor0", "Color 1", kWhite), colorInput("inputColor1", "Color 2", kBlack),
         scalarInput("inputWidth", "Width", 80, 0, 800, std::nullopt, AttributeType::Distance),
         scalarInput("inputSharpness", "Sharpness", 1, 0, 1)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 stripes(Sampler color0, Sampler color1, vec2 center, float width, float sharpness) {
    float v = cos(3.14159265 * (destCoord().x - center.x) / max(width, 1e-3));
    float soft = max(1.0 - clamp(sharpness, 0.0, 1.0), 1e-4);
    float t = smoothstep(-soft, soft, -v);
    return mix(sampleHere(color0), sampleHere(color1), t);
})");
            return kernel->apply(
                Rect::infinite(),
                {colorImage(filter, "inputColor0", kWhite), colorImage(filter, "inputColor1", kBlack),
                 filter.vectorForKey("inputCenter"), filter.doubleForKey("inputWidth"),
                 filter.doubleForKey("inputSharpness")});
        });

    // Star shine: an approximation: a bright core of the radius with a soft halo, and a cross of two
    // rays at the cross angle, crossScale radii long and crossWidth pixels thick, their strength
    // e^crossOpacity. (The epsilon input, a fine-tuning of the ray falloff, is accepted and unused.)
    registerFunctionFilter(
        "CIStarShineGenerator",
        {vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
         colorInput("inputColor", "Color", Color{1, 0.8, 0.6, 1}),
         scalarInput("inputRadius", "Radius", 50, 0, 300, std::nullopt, AttributeType::Distance),
         scalarInput("inputCrossScale", "Cross Scale", 15, 0, 100),
         scalarInput("inputCrossAngle", "Cross Angle", 0.6, -M_PI, M_PI, std::nullopt, AttributeType::Angle),
         scalarInput("inputCrossOpacity", "Cross Opacity", -2, -8, 0),
         scalarInput("inputCrossWidth", "Cross Width", 2.5, 0, 300, std::nullopt, AttributeType::Distance),
         scalarInput("inputEpsilon", "Epsilon", -2, -8, 0)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 starShine(Sampler color, vec2 center, float radius, float crossScale, float crossAngle,
                      float crossOpacity, float crossWidth) {
    vec2 d = destCoord() - center;
    float r = length(d);
    float rad = max(radius, 1e-3);
    float core = 1.0 - smoothstep(0.0, rad, r);
    float halo = 0.5 * exp(-2.0 * r / rad);
    float cs = cos(crossAngle), sn = sin(crossAngle);
    vec2 q = vec2(cs * d.x + sn * d.y, -sn * d.x + cs * d.y);
    float len = max(rad * crossScale, 1e-3);
    float w = max(crossWidth, 1e-3);
    float rays = exp(-abs(q.y) / w) * exp(-3.0 * abs(q.x) / len) + exp(-abs(q.x) / w) * exp(-3.0 * abs(q.y) / len);
    float light = clamp(core + halo + rays * exp(crossOpacity + 2.0), 0.0, 1.0);
    return sampleHere(color) * light;
})");
            return kernel->apply(
                Rect::infinite(),
                {colorImage(filter, "inputColor", Color{1, 0.8, 0.6, 1}), filter.vectorForKey("inputCenter"),
                 filter.doubleForKey("inputRadius"), filter.doubleForKey("inputCrossScale"),
                 filter.doubleForKey("inputCrossAngle"), filter.doubleForKey("inputCrossOpacity"),
                 filter.doubleForKey("inputCrossWidth")});
        });

    // Random: uniform noise in each channel and alpha (premultiplied), a 512 x 512 tile repeated
    // over the plane; the same pixel always has the same value.
    registerFunctionFilter("CIRandomGenerator", {}, [](const Filter&) {
        static const auto kernel = catalogue::kernelFromSource(R"(
uint rg_hash(uint x) {
    x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
    return x;
}
kernel vec4 randomNoise() {
    vec2 cell = mod(floor(destCoord()), 512.0);
    uint seed = rg_hash(uint(cell.x) + 512u * uint(cell.y) + 0x9e3779b9u);
    vec4 v = vec4(float(rg_hash(seed) >> 8), float(rg_hash(seed + 1u) >> 8), float(rg_hash(seed + 2u) >> 8),
                  float(rg_hash(seed + 3u) >> 8)) / 16777215.0;
    return vec4(v.rgb * v.a, v.a);
})");
        return kernel->apply(Rect::infinite(), {});
    });

    // Text: the glyphs' coverage in alpha (white), the extent the text's size in pixels.
    InputAttributes text;
    text.name = "inputText";
    text.type = AttributeType::String;
    text.displayName = "Text";
    InputAttributes font;
    font.name = "inputFontName";
    font.type = AttributeType::String;
    font.displayName = "Font Name";
    font.defaultValue = "HelveticaNeue";
    registerFunctionFilter("CITextImageGenerator",
                           {text, font, scalarInput("inputFontSize", "Font Size", 12, 9, 128),
                            scalarInput("inputScaleFactor", "Scale Factor", 1, 0, 10)},
                           [](const Filter& filter) {
                               const Parameter textInput = filter.valueForKey("inputText");
                               const Parameter fontInput = filter.valueForKey("inputFontName");
                               const base::Value* value = textInput.value();
                               const base::Value* name = fontInput.value();
                               return textImage(value ? value->toString() : std::string(),
                                                name ? name->toString() : std::string("HelveticaNeue"),
                                                filter.doubleForKey("inputFontSize", 12),
                                                filter.doubleForKey("inputScaleFactor", 1));
                           });

    // Straighten: rotates about the centre and scales up just enough that the rotated picture covers
    // the whole original extent, which stays the extent.
    registerFunctionFilter(
        "CIStraightenFilter",
        {imageInput(), scalarInput("inputAngle", "Angle", 0, -M_PI, M_PI, 0, AttributeType::Angle)},
        [](const Filter& filter) {
            const Image image = filter.imageForKey("inputImage");
            const double angle = filter.doubleForKey("inputAngle");
            const Rect e = image.extent();
            if (!image || angle == 0 || e.isInfinite() || e.isEmpty()) return image;
            const double c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
            const double w = e.width(), h = e.height();
            const double scale = std::max((w * c + h * s) / w, (w * s + h * c) / h);
            const AffineTransform t = AffineTransform::translation(-e.midX(), -e.midY())
                                          .concatenating(AffineTransform::rotation(angle))
                                          .concatenating(AffineTransform::scale(scale, scale))
                                          .concatenating(AffineTransform::translation(e.midX(), e.midY()));
            return image.transformed(t).cropped(e);
        });

    // Perspective tile: the image's extent mapped projectively onto the four corners, and that
    // mapping repeated over the plane.
    registerFunctionFilter(
        "CIPerspectiveTile",
        {imageInput(), vectorInput("inputTopLeft", "Top Left", {118, 484}, AttributeType::Position),
         vectorInput("inputTopRight", "Top Right", {646, 507}, AttributeType::Position),
         vectorInput("inputBottomRight", "Bottom Right", {548, 140}, AttributeType::Position),
         vectorInput("inputBottomLeft", "Bottom Left", {155, 153}, AttributeType::Position)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 perspectiveTile(Sampler image, mat3 inverse, vec4 area) {
    vec3 q = inverse * vec3(destCoord(), 1.0);
    if (q.z <= 0.0) return vec4(0.0);
    vec2 uv = fract(q.xy / q.z);
    vec2 p = area.xy + clamp(uv * area.zw, vec2(0.5), area.zw - 0.5);
    return sampleAt(image, p);
})");
            const Image image = filter.imageForKey("inputImage");
            const Rect e = image.extent();
            if (!image || e.isInfinite() || e.isEmpty()) return image;
            const base::Point corners[4] = {catalogue::pointForKey(filter, "inputBottomLeft"),
                                            catalogue::pointForKey(filter, "inputBottomRight"),
                                            catalogue::pointForKey(filter, "inputTopRight"),
                                            catalogue::pointForKey(filter, "inputTopLeft")};
            const auto inverse = invertedColumnMajor(squareToQuad(corners));
            if (!inverse) return Image::emptyImage();
            return kernel->apply(Rect::infinite(), [e](int, const Rect&) { return e; },
                                 {image, *inverse, Vector::fromRect(e)});
        });
}

}  // namespace imaging::filters
