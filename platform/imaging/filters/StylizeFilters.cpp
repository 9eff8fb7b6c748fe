// Sharpening, blurs through masks, convolution and stylising: crystals, line drawings, pixels, glow,
// halftone screens. Neighbourhood filters read beyond the destination by their reach (the region of
// interest); the blurring ones grow the extent by it.
#include <cmath>

#include "platform/imaging/filters/CatalogueFilters.h"

namespace imaging::filters {

namespace {

using base::Rect;
using catalogue::outset;

// The reach of a Gaussian blur of standard deviation sigma (as "CIGaussianBlur" grows its extent).
double blurReach(double sigma) {
    return sigma > 0 ? std::ceil(3 * sigma) : 0;
}

struct Screen {
    const char* name;
    const char* pattern;  // GLSL: the threshold p (0...1) at rotated offset q from the centre, width w
    bool hasAngle;
};

// Halftone screens: white where the (sRGB-encoded) luma exceeds the screen's threshold pattern,
// with edges softened as the sharpness falls (white stays white, black stays black).
const Screen kScreens[] = {
    {"CIDotScreen", "0.5 + 0.25 * (cos(6.2831853 * q.x / w) + cos(6.2831853 * q.y / w))", true},
    {"CILineScreen", "0.5 + 0.5 * cos(6.2831853 * q.y / w)", true},
    {"CIHatchedScreen",
     "0.5 * (0.5 + 0.5 * cos(6.2831853 * q.y / w) + max(0.5 + 0.5 * cos(6.2831853 * q.y / w),"
     " 0.5 + 0.5 * cos(6.2831853 * q.x / w)))",
     true},
    {"CICircularScreen", "0.5 + 0.5 * cos(6.2831853 * length(q) / w)", false},
};

}  // namespace

void registerStylizeFilters() {
    const std::string helpers = catalogue::kColorHelpers;

    // Unsharp mask: the image plus intensity x (image - its blur); edges are blurred from the
    // clamped image so that the border does not darken.
    registerFunctionFilter(
        "CIUnsharpMask",
        {imageInput(),
         scalarInput("inputRadius", "Radius", 2.5, 0, 100, std::nullopt, AttributeType::Distance),
         scalarInput("inputIntensity", "Intensity", 0.5, 0, 1, 0)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 unsharpMask(Sampler image, Sampler blurred, float intensity) {
    vec4 s = sampleHere(image);
    return s + intensity * (s - sampleHere(blurred));
})");
            const Image image = filter.imageForKey("inputImage");
            const double radius = filter.doubleForKey("inputRadius", 2.5);
            const double intensity = filter.doubleForKey("inputIntensity", 0.5);
            if (!image || radius <= 0 || intensity == 0) return image;
            const Image source = image.extent().isInfinite() ? image : image.clampedToExtent();
            const Image blurred = catalogue::gaussianBlur(source, radius);
            return kernel->apply(image.extent(), {image, blurred, intensity});
        });

    // Masked variable blur: the blur radius at each pixel is the radius times the mask's luma; blended
    // between blurs of 0, 1/3, 2/3 and the whole radius.
    registerFunctionFilter("CIMaskedVariableBlur",
                           {imageInput(), imageInput("inputMask", "Mask"),
                            scalarInput("inputRadius", "Radius", 5, 0, 100, 0, AttributeType::Distance)},
                           [helpers](const Filter& filter) {
                               static const auto kernel = catalogue::kernelFromSource((helpers + R"(
kernel vec4 maskedVariableBlur(Sampler image, Sampler blur1, Sampler blur2, Sampler blur3, Sampler mask) {
    float m = clamp(cat_luma(sampleHere(mask).rgb), 0.0, 1.0) * 3.0;
    vec4 s = sampleHere(image), b1 = sampleHere(blur1), b2 = sampleHere(blur2), b3 = sampleHere(blur3);
    return m < 1.0 ? mix(s, b1, m) : (m < 2.0 ? mix(b1, b2, m - 1.0) : mix(b2, b3, m - 2.0));
})")
                                                                                          .c_str());
                               const Image image = filter.imageForKey("inputImage");
                               const Image mask = filter.imageForKey("inputMask");
                               const double radius = filter.doubleForKey("inputRadius", 5);
                               if (!image || !mask || radius <= 0) return image;
                               return kernel->apply(outset(image.extent(), blurReach(radius)),
                                                    {image, catalogue::gaussianBlur(image, radius / 3),
                                                     catalogue::gaussianBlur(image, 2 * radius / 3),
                                                     catalogue::gaussianBlur(image, radius), mask});
                           });

    // 3 x 3 convolution: weights row by row from the top row, on premultiplied colour; the bias is
    // added to all four channels.
    registerFunctionFilter(
        "CIConvolution3X3",
        {imageInput(),
         vectorInput("inputWeights", "Weights", {0, 0, 0, 0, 1, 0, 0, 0, 0}, AttributeType::Vector, true),
         scalarInput("inputBias", "Bias", 0, std::nullopt, std::nullopt, 0)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 convolution3x3(Sampler image, mat3 weights, float bias) {
    vec2 p = destCoord();
    vec4 sum = vec4(0.0);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            sum += weights[row][column] * sampleAt(image, p + vec2(float(column - 1), float(1 - row)));
    return sum + bias;
})");
            const Image image = filter.imageForKey("inputImage");
            Vector weights = filter.vectorForKey("inputWeights");
            const double bias = filter.doubleForKey("inputBias");
            if (!image) return image;
            if (weights == Vector{0, 0, 0, 0, 1, 0, 0, 0, 0} && bias == 0) return image;
            weights.values.resize(9, 0.0);
            return kernel->apply(outset(image.extent(), 1), [](int, const Rect& d) { return outset(d, 1); },
                                 {image, weights, bias});
        });

    // Crystallize: Voronoi cells around one jittered point per grid square of the radius (squares
    // aligned on the centre); each cell takes the colour under its point.
    registerFunctionFilter(
        "CICrystallize",
        {imageInput(),
         scalarInput("inputRadius", "Radius", 20, 1, 100, std::nullopt, AttributeType::Distance),
         vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
uint cr_hash(uint x) {
    x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
    return x;
}
vec2 cr_point(vec2 cell) {
    ivec2 c = ivec2(cell);
    uint h = cr_hash(uint(c.x) * 73856093u ^ uint(c.y) * 19349663u);
    return cell + vec2(float(h & 0xffffu), float(h >> 16)) / 65535.0;
}
kernel vec4 crystallize(Sampler image, float radius, vec2 center) {
    vec2 g = (destCoord() - center) / radius;
    vec2 base = floor(g);
    vec2 best = vec2(0.0);
    float bestDistance = 1e9;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            vec2 point = cr_point(base + vec2(float(i), float(j)));
            float d = dot(point - g, point - g);
            if (d < bestDistance) {
                bestDistance = d;
                best = point;
            }
        }
    return sampleAt(image, center + best * radius);
})");
            const Image image = filter.imageForKey("inputImage");
            const double radius = std::max(1.0, filter.doubleForKey("inputRadius", 20));
            if (!image) return image;
            return kernel->apply(outset(image.extent(), radius),
                                 [radius](int, const Rect& d) { return outset(d, 2 * radius); },
                                 {image, radius, filter.vectorForKey("inputCenter")});
        });

    // Line overlay: black lines with alpha where the Sobel edge strength of the (sRGB-encoded) luma,
    // scaled by the edge intensity, less the noise level, passes the threshold, steepened by the
    // contrast; transparent elsewhere. An approximation: noise reduction is the subtraction of the
    // noise level (the sharpness of that reduction is accepted and unused).
    registerFunctionFilter(
        "CILineOverlay",
        {imageInput(), scalarInput("inputNRNoiseLevel", "NR Noise Level", 0.07, 0, 0.1),
         scalarInput("inputNRSharpness", "NR Sharpness", 0.71, 0, 2),
         scalarInput("inputEdgeIntensity", "Edge Intensity", 1, 0, 200),
         scalarInput("inputThreshold", "Threshold", 0.1, 0, 1),
         scalarInput("inputContrast", "Contrast", 50, 0.25, 200)},
        [helpers](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource((helpers + R"(
float lo_luma(Sampler image, vec2 p) { return cat_luma(cat_toSrgb(unpremultiply(sampleAt(image, p)).rgb)); }
kernel vec4 lineOverlay(Sampler image, float noise, float edgeIntensity, float threshold, float contrast) {
    vec2 p = destCoord();
    float tl = lo_luma(image, p + vec2(-1.0, 1.0)), t = lo_luma(image, p + vec2(0.0, 1.0));
    float tr = lo_luma(image, p + vec2(1.0, 1.0)), l = lo_luma(image, p + vec2(-1.0, 0.0));
    float r = lo_luma(image, p + vec2(1.0, 0.0)), bl = lo_luma(image, p + vec2(-1.0, -1.0));
    float b = lo_luma(image, p + vec2(0.0, -1.0)), br = lo_luma(image, p + vec2(1.0, -1.0));
    float gx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    float gy = (tl + 2.0 * t + tr) - (bl + 2.0 * b + br);
    float edge = max(length(vec2(gx, gy)) * edgeIntensity - noise, 0.0);
    float a = clamp((edge - threshold) * contrast, 0.0, 1.0) * sampleHere(image).a;
    return vec4(0.0, 0.0, 0.0, a);
})")
                                                                       .c_str());
            const Image image = filter.imageForKey("inputImage");
            if (!image) return image;
            return kernel->apply(
                image.extent(), [](int, const Rect& d) { return outset(d, 1); },
                {image, filter.doubleForKey("inputNRNoiseLevel"), filter.doubleForKey("inputEdgeIntensity"),
                 filter.doubleForKey("inputThreshold"), filter.doubleForKey("inputContrast")});
        });

    // Pixellate: squares of the scale, aligned on the centre, each the colour at its middle.
    registerFunctionFilter(
        "CIPixellate",
        {imageInput(), vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
         scalarInput("inputScale", "Scale", 8, 1, 100, std::nullopt, AttributeType::Distance)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 pixellate(Sampler image, vec2 center, float scale) {
    vec2 cell = floor((destCoord() - center) / scale);
    return sampleAt(image, center + (cell + 0.5) * scale);
})");
            const Image image = filter.imageForKey("inputImage");
            const double scale = std::max(1e-3, filter.doubleForKey("inputScale", 8));
            if (!image) return image;
            return kernel->apply(image.extent(), [scale](int, const Rect& d) { return outset(d, scale); },
                                 {image, filter.vectorForKey("inputCenter"), scale});
        });

    // Bloom: the image screened with its blur (a glow that lightens), mixed in by the intensity; the
    // extent grows by the blur. Gloom: the image multiplied by its blur (dulled highlights), within
    // the image's extent. Both are approximations of the published looks.
    for (const bool bloom : {true, false}) {
        registerFunctionFilter(
            bloom ? "CIBloom" : "CIGloom",
            {imageInput(),
             scalarInput("inputRadius", "Radius", 10, 0, 100, std::nullopt, AttributeType::Distance),
             scalarInput("inputIntensity", "Intensity", 0.5, 0, 1, 0)},
            [bloom](const Filter& filter) {
                static const auto bloomKernel = catalogue::kernelFromSource(R"(
kernel vec4 bloom(Sampler image, Sampler blurred, float intensity) {
    vec4 s = sampleHere(image), b = sampleHere(blurred);
    return mix(s, s + b - s * b, intensity);
})");
                static const auto gloomKernel = catalogue::kernelFromSource(R"(
kernel vec4 gloom(Sampler image, Sampler blurred, float intensity) {
    vec4 s = unpremultiply(sampleHere(image)), b = unpremultiply(sampleHere(blurred));
    return premultiply(vec4(mix(s.rgb, s.rgb * b.rgb, intensity), s.a));
})");
                const Image image = filter.imageForKey("inputImage");
                const double radius = filter.doubleForKey("inputRadius", 10);
                const double intensity = filter.doubleForKey("inputIntensity", 0.5);
                if (!image || intensity == 0) return image;
                const Image blurred = catalogue::gaussianBlur(image, radius);
                if (bloom) return bloomKernel->apply(blurred.extent(), {image, blurred, intensity});
                return gloomKernel->apply(image.extent(), {image, blurred, intensity});
            });
    }

    for (const Screen& screen : kScreens) {
        std::vector<InputAttributes> inputs = {
            imageInput(), vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position)};
        if (screen.hasAngle)
            inputs.push_back(
                scalarInput("inputAngle", "Angle", 0, -M_PI, M_PI, std::nullopt, AttributeType::Angle));
        inputs.push_back(scalarInput("inputWidth", "Width", 6, 1, 50, std::nullopt, AttributeType::Distance));
        inputs.push_back(scalarInput("inputSharpness", "Sharpness", 0.7, 0, 1));
        const std::string source = helpers + R"(
kernel vec4 halftoneScreen(Sampler image, vec2 center, float angle, float width, float sharpness) {
    vec4 c = unpremultiply(sampleHere(image));
    vec2 d = destCoord() - center;
    float cs = cos(angle), sn = sin(angle);
    vec2 q = vec2(cs * d.x + sn * d.y, -sn * d.x + cs * d.y);
    float w = max(width, 1e-3);
    float p = )" + std::string(screen.pattern) +
                                   R"(;
    float soft = (1.0 - clamp(sharpness, 0.0, 1.0)) * 0.5 + 0.02;
    p = soft + (1.0 - 2.0 * soft) * clamp(p, 0.0, 1.0);
    float l = clamp(cat_luma(cat_toSrgb(c.rgb)), 0.0, 1.0);
    float v = smoothstep(p - soft, p + soft, l);
    return premultiply(vec4(vec3(v), c.a));
})";
        const bool hasAngle = screen.hasAngle;
        const auto kernel = catalogue::kernelFromSource(source.c_str());
        registerFunctionFilter(screen.name, inputs, [kernel, hasAngle](const Filter& filter) {
            const Image image = filter.imageForKey("inputImage");
            if (!image) return image;
            return kernel->apply(image.extent(), {image, filter.vectorForKey("inputCenter"),
                                                  hasAngle ? filter.doubleForKey("inputAngle") : 0.0,
                                                  filter.doubleForKey("inputWidth", 6),
                                                  filter.doubleForKey("inputSharpness", 0.7)});
        });
    }
}

}  // namespace imaging::filters
