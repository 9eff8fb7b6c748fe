// Colour effects: colour cubes, tones and maps, polynomial and vibrance, masks, highlights and
// shadows, the vignette and the photo effects. Per-pixel kernels on unpremultiplied colour in the
// working space; colour inputs are read as constant images so that they are matched to that space.
#include <cmath>
#include <cstring>
#include <string>

#include "platform/base/Log.h"
#include "platform/imaging/detail/Node.h"
#include "platform/imaging/filters/CatalogueFilters.h"

namespace imaging::filters {

namespace {

using base::Rect;
using catalogue::colorImage;

// ---- Colour cubes -------------------------------------------------------------------------------

// The cube is uploaded as a 2-D image of its blue slices laid out in a grid, `perRow` slices per row:
// cell (r, g, b) is the pixel (slice column * dim + r, slice row * dim + g), y counted upwards.
// The GLSL of one lookup of a premultiplied colour, its functions named with `prefix` (each kernel
// has its own, as kernels may share a shader).
std::string colorCubeLookupSource(const std::string& prefix) {
    return "vec2 " + prefix + R"(_slice(float b, float dim, float perRow) {
    return vec2(mod(b, perRow), floor(b / perRow)) * dim;
}
vec4 )" + prefix +
           R"(_lookup(Sampler cube, vec4 premultiplied, float dim, float perRow) {
    vec4 c = unpremultiply(premultiplied);
    vec3 x = clamp(c.rgb, 0.0, 1.0) * (dim - 1.0);
    float b0 = floor(x.b);
    float b1 = min(b0 + 1.0, dim - 1.0);
    vec2 rg = x.rg + 0.5;
    vec4 low = sampleAt(cube, )" +
           prefix + R"(_slice(b0, dim, perRow) + rg);
    vec4 high = sampleAt(cube, )" +
           prefix + R"(_slice(b1, dim, perRow) + rg);
    return mix(low, high, x.b - b0) * c.a;
}
)";
}

const Kernel& colorCubeKernel() {
    static const std::string source = colorCubeLookupSource("cc") + R"(
kernel vec4 colorCube(Sampler image, Sampler cube, float dim, float perRow) {
    return cc_lookup(cube, sampleHere(image), dim, perRow);
})";
    static const auto kernel = catalogue::kernelFromSource(source.c_str());
    return *kernel;
}

// Two cubes looked up one after the other in one pass: the second cube reads what the first gives,
// as colorCube over colorCube would, without the intermediate image.
const Kernel& colorCubePairKernel() {
    static const std::string source = colorCubeLookupSource("ccp") + R"(
kernel vec4 colorCubePair(Sampler image, Sampler cube, float dim, float perRow, Sampler secondCube,
                          float secondDim, float secondPerRow) {
    vec4 first = ccp_lookup(cube, sampleHere(image), dim, perRow);
    return ccp_lookup(secondCube, first, secondDim, secondPerRow);
})";
    static const auto kernel = catalogue::kernelFromSource(source.c_str());
    return *kernel;
}

// The cube lookup of `source` over `extent`: when `source` is itself a cube lookup, both run as one
// lookup of its input (the first lookup's own node then stays for whoever else reads it).
Image colorCubeLookup(const Image& source, const Rect& extent, const Image& cubeImage, int dim, int perRow) {
    const Rect cubeExtent = cubeImage.extent();
    const auto* below = source.node() && source.node()->kind == detail::Node::Kind::Kernel
                            ? static_cast<const detail::KernelNode*>(source.node().get())
                            : nullptr;
    if (below && below->kernel.get() == &colorCubeKernel() && below->arguments.size() == 4 &&
        below->arguments[0].image() && below->arguments[1].image()) {
        const Image& input = *below->arguments[0].image();
        const Image& firstCube = *below->arguments[1].image();
        const Rect firstExtent = firstCube.extent();
        return colorCubePairKernel().apply(extent,
                                           [firstExtent, cubeExtent](int index, const Rect& d) {
                                               return index == 0 ? d : index == 1 ? firstExtent : cubeExtent;
                                           },
                                           {input, firstCube, below->arguments[2], below->arguments[3],
                                            cubeImage, double(dim), double(perRow)});
    }
    return colorCubeKernel().apply(
        extent, [cubeExtent](int index, const Rect& d) { return index == 0 ? d : cubeExtent; },
        {source, cubeImage, double(dim), double(perRow)});
}

base::Data identityCube(int dim) {
    std::vector<float> cells;
    for (int b = 0; b < dim; ++b)
        for (int g = 0; g < dim; ++g)
            for (int r = 0; r < dim; ++r)
                for (float v :
                     {float(r) / float(dim - 1), float(g) / float(dim - 1), float(b) / float(dim - 1), 1.f})
                    cells.push_back(v);
    base::Data data(cells.size() * sizeof(float));
    std::memcpy(data.data(), cells.data(), data.size());
    return data;
}

// A colour space input: a space's name ("sRGB", "Display P3", "Linear sRGB", "Generic Gray Gamma
// 2.2") or its number in imaging::ColorSpace; None when unset or unknown.
ColorSpace colorSpaceFrom(const Parameter& parameter) {
    const base::Value* value = parameter.value();
    if (!value) return ColorSpace::None;
    if (auto name = value->string()) {
        for (ColorSpace space :
             {ColorSpace::SRGB, ColorSpace::DisplayP3, ColorSpace::LinearSRGB, ColorSpace::GrayGamma22})
            if (colorSpaceName(space) == *name) return space;
        return ColorSpace::None;
    }
    if (value->isNumber()) {
        const auto code = value->toInt(0);
        if (code >= 0 && code <= static_cast<int>(ColorSpace::GrayGamma22))
            return static_cast<ColorSpace>(code);
    }
    return ColorSpace::None;
}

Image applyColorCube(const Filter& filter, bool withColorSpace) {
    const Image image = filter.imageForKey("inputImage");
    if (!image) return {};
    const double dimension = filter.doubleForKey("inputCubeDimension", 2);
    const Parameter dataInput = filter.valueForKey("inputCubeData");
    const base::Value* value = dataInput.value();
    const base::Data* data = value ? value->data() : nullptr;
    const int dim = static_cast<int>(dimension);
    if (dim != dimension || dim < 2 || dim > 128 || !data ||
        data->size() != static_cast<std::size_t>(dim) * dim * dim * 4 * sizeof(float)) {
        base::logf("%s: cube data of %zu bytes does not match dimension %g", filter.name().c_str(),
                   data ? data->size() : std::size_t(0), dimension);
        return {};
    }
    const int perRow = static_cast<int>(std::ceil(std::sqrt(double(dim))));
    const int rows = (dim + perRow - 1) / perRow;
    Bitmap cube = Bitmap::allocate(perRow * dim, rows * dim, PixelFormat::RGBAf, ColorSpace::None);
    const auto* cells = reinterpret_cast<const unsigned char*>(data->data());
    for (int b = 0; b < dim; ++b)
        for (int g = 0; g < dim; ++g)
            for (int r = 0; r < dim; ++r) {
                std::array<float, 4> cell;
                std::memcpy(cell.data(), cells + sizeof(float) * 4 * (r + dim * (g + dim * b)), sizeof cell);
                const int x = (b % perRow) * dim + r, y = (b / perRow) * dim + g;
                cube.setPixel(x, cube.height - 1 - y, cell);
            }
    const Image cubeImage = Image::fromBitmap(std::move(cube));
    const ColorSpace space =
        withColorSpace ? colorSpaceFrom(filter.valueForKey("inputColorSpace")) : ColorSpace::None;
    const Image source = image.colorMatchedFromWorkingSpace(space);
    return colorCubeLookup(source, image.extent(), cubeImage, dim, perRow).colorMatchedToWorkingSpace(space);
}

std::vector<InputAttributes> cubeInputs(bool withColorSpace) {
    std::vector<InputAttributes> inputs = {
        imageInput(),
        scalarInput("inputCubeDimension", "Cube Dimension", 2, 2, 128, std::nullopt, AttributeType::Count),
    };
    InputAttributes data;
    data.name = "inputCubeData";
    data.type = AttributeType::String;
    data.displayName = "Cube Data";
    data.defaultValue = base::Value(identityCube(2));
    inputs.push_back(data);
    if (withColorSpace) {
        InputAttributes space;
        space.name = "inputColorSpace";
        space.type = AttributeType::String;
        space.displayName = "Color Space";
        inputs.push_back(space);
    }
    return inputs;
}

// ---- Photo effects ------------------------------------------------------------------------------

struct PhotoEffect {
    const char* name;
    // GLSL statements turning `e` (sRGB-encoded colour, 0...1) into the effect's colour; `y` is its luma.
    const char* body;
};

// The photo effects are fixed looks without a published definition; each is approximated by a
// tone curve and colour balance on sRGB-encoded values, as a comment beside it says.
const PhotoEffect kPhotoEffects[] = {
    // Mono: black and white from luma, with a slight contrast boost.
    {"CIPhotoEffectMono", "e = vec3(clamp((y - 0.5) * 1.1 + 0.5, 0.0, 1.0));"},
    // Tonal: black and white with compressed tones (lifted blacks, softened whites).
    {"CIPhotoEffectTonal", "e = vec3(0.06 + 0.88 * y);"},
    // Noir: black and white with a strong S curve (deep blacks, bright highlights).
    {"CIPhotoEffectNoir", "float t = smoothstep(0.08, 0.92, y); e = vec3(t * t * (3.0 - 2.0 * t));"},
    // Fade: 40 % less saturation, lifted blacks and lowered whites, a faint warm cast.
    {"CIPhotoEffectFade", "e = mix(vec3(y), e, 0.6); e = 0.12 + 0.8 * e + vec3(0.02, 0.0, -0.01);"},
    // Chrome: 30 % more saturation and 15 % more contrast.
    {"CIPhotoEffectChrome", "e = mix(vec3(y), e, 1.3); e = (e - 0.5) * 1.15 + 0.5;"},
    // Process: cross processing: S-curved red, lifted green, compressed blue with blue-green shadows.
    {"CIPhotoEffectProcess",
     "e = vec3(smoothstep(0.0, 1.0, e.r) * 1.05, 0.04 + 0.96 * mix(e.g, smoothstep(0.0, 1.0, e.g), 0.5),"
     " 0.16 + 0.7 * e.b); e = mix(vec3(y), e, 0.9);"},
    // Transfer: warm vintage print: reds and greens raised, blues lowered, a little more saturation.
    {"CIPhotoEffectTransfer",
     "e = mix(vec3(y), e, 1.1); e = e * vec3(1.04, 1.0, 0.85) + vec3(0.03, 0.02, 0.05);"
     " e = (e - 0.5) * 1.05 + 0.5;"},
    // Instant: instant-film print: lifted blacks, a yellow-green cast, 15 % less saturation.
    {"CIPhotoEffectInstant",
     "e = mix(vec3(y), e, 0.85); e = 0.08 + e * vec3(0.9, 0.88, 0.78) + vec3(0.02, 0.03, 0.0);"},
};

}  // namespace

void registerColorEffectFilters() {
    const std::string helpers = catalogue::kColorHelpers;

    registerFunctionFilter("CIColorCube", cubeInputs(false),
                           [](const Filter& f) { return applyColorCube(f, false); });
    registerFunctionFilter("CIColorCubeWithColorSpace", cubeInputs(true),
                           [](const Filter& f) { return applyColorCube(f, true); });

    // Monochrome: the luma grey overlaid by the colour (black stays black, white stays white, mid grey
    // takes the colour), mixed with the original by the intensity.
    registerFunctionFilter(
        "CIColorMonochrome",
        {imageInput(), colorInput("inputColor", "Color", Color{0.6, 0.45, 0.3, 1}),
         scalarInput("inputIntensity", "Intensity", 1, 0, 1, 0)},
        [helpers](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource((helpers + R"(
kernel vec4 colorMonochrome(Sampler image, Sampler tone, float intensity) {
    vec4 c = unpremultiply(sampleHere(image));
    vec3 t = unpremultiply(sampleHere(tone)).rgb;
    float l = cat_luma(c.rgb);
    vec3 m = l < 0.5 ? 2.0 * l * t : 1.0 - 2.0 * (1.0 - l) * (1.0 - t);
    return premultiply(vec4(mix(c.rgb, m, intensity), c.a));
})")
                                                                       .c_str());
            const Image image = filter.imageForKey("inputImage");
            const double intensity = filter.doubleForKey("inputIntensity", 1);
            if (!image || intensity == 0) return image;
            return kernel->apply(
                image.extent(),
                {image, colorImage(filter, "inputColor", Color{0.6, 0.45, 0.3, 1}), intensity});
        });

    // Sepia: the classic sepia matrix, mixed with the original by the intensity.
    registerKernelFilter({
        .name = "CISepiaTone",
        .inputs = {imageInput(), scalarInput("inputIntensity", "Intensity", 1, 0, 1, 0)},
        .kernel = R"(
kernel vec4 sepiaTone(Sampler inputImage, float inputIntensity) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    vec3 s = vec3(dot(c.rgb, vec3(0.393, 0.769, 0.189)), dot(c.rgb, vec3(0.349, 0.686, 0.168)),
                  dot(c.rgb, vec3(0.272, 0.534, 0.131)));
    return premultiply(vec4(mix(c.rgb, s, inputIntensity), c.a));
})",
    });

    // Hue: a rotation of the chroma plane (I, Q) of YIQ, keeping luma.
    registerKernelFilter({
        .name = "CIHueAdjust",
        .inputs = {imageInput(), scalarInput("inputAngle", "Angle", 0, -M_PI, M_PI, 0, AttributeType::Angle)},
        .kernel = R"(
kernel vec4 hueAdjust(Sampler inputImage, float inputAngle) {
    const mat3 toYIQ = mat3(0.299, 0.596, 0.211, 0.587, -0.274, -0.523, 0.114, -0.322, 0.312);
    const mat3 toRGB = mat3(1.0, 1.0, 1.0, 0.956, -0.272, -1.106, 0.621, -0.647, 1.703);
    vec4 c = unpremultiply(sampleHere(inputImage));
    vec3 yiq = toYIQ * c.rgb;
    float cs = cos(inputAngle), sn = sin(inputAngle);
    yiq.yz = vec2(yiq.y * cs - yiq.z * sn, yiq.y * sn + yiq.z * cs);
    return premultiply(vec4(toRGB * yiq, c.a));
})",
    });

    // Colour map: luma (0...1) picks a colour along the middle row of the gradient image.
    registerFunctionFilter("CIColorMap", {imageInput(), imageInput("inputGradientImage", "Gradient Image")},
                           [helpers](const Filter& filter) {
                               static const auto kernel = catalogue::kernelFromSource((helpers + R"(
kernel vec4 colorMap(Sampler image, Sampler gradient, vec4 area) {
    vec4 c = unpremultiply(sampleHere(image));
    float l = clamp(cat_luma(c.rgb), 0.0, 1.0);
    vec2 p = vec2(area.x + 0.5 + l * (area.z - 1.0), area.y + floor(area.w / 2.0) + 0.5);
    return sampleAt(gradient, p) * c.a;
})")
                                                                                          .c_str());
                               const Image image = filter.imageForKey("inputImage");
                               const Image gradient = filter.imageForKey("inputGradientImage");
                               const Rect area = gradient.extent().integral();
                               if (!image || !gradient || area.isInfinite() || area.isEmpty()) return image;
                               return kernel->apply(
                                   image.extent(),
                                   [area](int index, const Rect& d) { return index == 0 ? d : area; },
                                   {image, gradient, Vector::fromRect(area)});
                           });

    // False colour: luma mixes the two colours.
    registerFunctionFilter("CIFalseColor",
                           {imageInput(), colorInput("inputColor0", "Color 1", Color{0.3, 0, 0, 1}),
                            colorInput("inputColor1", "Color 2", Color{1, 0.9, 0.8, 1})},
                           [helpers](const Filter& filter) {
                               static const auto kernel = catalogue::kernelFromSource((helpers + R"(
kernel vec4 falseColor(Sampler image, Sampler color0, Sampler color1) {
    vec4 c = unpremultiply(sampleHere(image));
    float l = clamp(cat_luma(c.rgb), 0.0, 1.0);
    return mix(sampleHere(color0), sampleHere(color1), l) * c.a;
})")
                                                                                          .c_str());
                               const Image image = filter.imageForKey("inputImage");
                               if (!image) return image;
                               return kernel->apply(
                                   image.extent(),
                                   {image, colorImage(filter, "inputColor0", Color{0.3, 0, 0, 1}),
                                    colorImage(filter, "inputColor1", Color{1, 0.9, 0.8, 1})});
                           });

    // Polynomial: each channel v becomes c0 + c1 v + c2 v^2 + c3 v^3 (unpremultiplied).
    registerKernelFilter({
        .name = "CIColorPolynomial",
        .inputs =
            {
                imageInput(),
                vectorInput("inputRedCoefficients", "Red Coefficients", {0, 1, 0, 0}, AttributeType::Vector,
                            true),
                vectorInput("inputGreenCoefficients", "Green Coefficients", {0, 1, 0, 0},
                            AttributeType::Vector, true),
                vectorInput("inputBlueCoefficients", "Blue Coefficients", {0, 1, 0, 0}, AttributeType::Vector,
                            true),
                vectorInput("inputAlphaCoefficients", "Alpha Coefficients", {0, 1, 0, 0},
                            AttributeType::Vector, true),
            },
        .kernel = R"(
float cp_poly(vec4 k, float v) { return k.x + v * (k.y + v * (k.z + v * k.w)); }
kernel vec4 colorPolynomial(Sampler inputImage, vec4 inputRedCoefficients, vec4 inputGreenCoefficients,
                            vec4 inputBlueCoefficients, vec4 inputAlphaCoefficients) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    vec4 r = vec4(cp_poly(inputRedCoefficients, c.r), cp_poly(inputGreenCoefficients, c.g),
                  cp_poly(inputBlueCoefficients, c.b), clamp(cp_poly(inputAlphaCoefficients, c.a), 0.0, 1.0));
    return premultiply(r);
})",
    });

    // Vibrance: less saturated colours gain (or lose) more saturation than saturated ones: the colour
    // moves from its largest component by (max - mean) * -3 * amount.
    registerKernelFilter({
        .name = "CIVibrance",
        .inputs = {imageInput(), scalarInput("inputAmount", "Amount", 0, -1, 1, 0)},
        .kernel = R"(
kernel vec4 vibrance(Sampler inputImage, float inputAmount) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    float mean = (c.r + c.g + c.b) / 3.0;
    float mx = max(c.r, max(c.g, c.b));
    float amount = (mx - mean) * (-inputAmount * 3.0);
    return premultiply(vec4(mix(c.rgb, vec3(mx), amount), c.a));
})",
    });

    registerKernelFilter({
        .name = "CIMaximumComponent",
        .inputs = {imageInput()},
        .kernel = R"(
kernel vec4 maximumComponent(Sampler inputImage) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    return premultiply(vec4(vec3(max(c.r, max(c.g, c.b))), c.a));
})",
        .identityReturnsInput = false,
    });

    // Mask to alpha: white where the grey mask is white, transparent where it is black.
    registerKernelFilter({
        .name = "CIMaskToAlpha",
        .inputs = {imageInput()},
        .kernel = helpers + R"(
kernel vec4 maskToAlpha(Sampler inputImage) {
    return vec4(clamp(cat_luma(sampleHere(inputImage).rgb), 0.0, 1.0));
})",
        .identityReturnsInput = false,
    });

    // Highlights and shadows: a tone curve on the sRGB-encoded luma (of the image blurred by the
    // radius when it is positive, for local adjustment): shadows lift dark tones, a highlight amount
    // below 1 pulls down bright tones; the colour is scaled by the ratio of new to old luma.
    registerFunctionFilter(
        "CIHighlightShadowAdjust",
        {imageInput(), scalarInput("inputRadius", "Radius", 0, 0, 10, std::nullopt, AttributeType::Distance),
         scalarInput("inputShadowAmount", "Shadow Amount", 0, -1, 1, 0),
         scalarInput("inputHighlightAmount", "Highlight Amount", 1, 0, 1, 1)},
        [helpers](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource((helpers + R"(
kernel vec4 highlightShadow(Sampler image, Sampler local, float shadows, float highlights) {
    vec4 c = unpremultiply(sampleHere(image));
    vec3 e = cat_toSrgb(c.rgb);
    float l = clamp(cat_luma(cat_toSrgb(unpremultiply(sampleHere(local)).rgb)), 0.0, 1.0);
    float s = clamp(shadows, -0.9, 1.0);
    float h = clamp(highlights, 0.0, 1.0);
    float shadow = pow(l, 1.0 / (s + 1.0)) - 0.76 * pow(l, 2.0 / (s + 1.0)) - l;
    shadow = s >= 0.0 ? clamp(shadow, 0.0, 1.0) : clamp(shadow, -1.0, 0.0);
    float highlight = 1.0 - (pow(1.0 - l, 1.0 / (2.0 - h)) - 0.8 * pow(1.0 - l, 2.0 / (2.0 - h))) - l;
    highlight = clamp(highlight, -1.0, 0.0);
    float ratio = l > 1e-4 ? (l + shadow + highlight) / l : 1.0 + shadow * 1e4;
    return premultiply(vec4(cat_fromSrgb(e * ratio), c.a));
})")
                                                                       .c_str());
            const Image image = filter.imageForKey("inputImage");
            const double shadows = filter.doubleForKey("inputShadowAmount", 0);
            const double highlights = filter.doubleForKey("inputHighlightAmount", 1);
            if (!image || (shadows == 0 && highlights == 1)) return image;
            const double radius = filter.doubleForKey("inputRadius", 0);
            const Image local = radius > 0 ? catalogue::gaussianBlur(image.clampedToExtent(), radius) : image;
            return kernel->apply(image.extent(), {image, local, shadows, highlights});
        });

    // Vignette: darkens (positive intensity) or lightens (negative) beyond the radius, ramping over
    // radius x (1 -/+ falloff).
    registerKernelFilter({
        .name = "CIVignetteEffect",
        .inputs =
            {
                imageInput(),
                vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
                scalarInput("inputRadius", "Radius", 150, 0, 2000, std::nullopt, AttributeType::Distance),
                scalarInput("inputIntensity", "Intensity", 1, -1, 1, 0),
                scalarInput("inputFalloff", "Falloff", 0.5, 0, 1),
            },
        .kernel = R"(
kernel vec4 vignetteEffect(Sampler inputImage, vec2 inputCenter, float inputRadius, float inputIntensity,
                           float inputFalloff) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    float d = distance(destCoord(), inputCenter);
    float f = clamp(inputFalloff, 0.0, 1.0);
    float t = smoothstep(inputRadius * (1.0 - f), inputRadius * (1.0 + f) + 1e-3, d);
    vec3 rgb = inputIntensity >= 0.0 ? c.rgb * max(1.0 - inputIntensity * t, 0.0)
                                     : mix(c.rgb, vec3(1.0), min(-inputIntensity * t, 1.0));
    return premultiply(vec4(rgb, c.a));
})",
    });

    for (const PhotoEffect& effect : kPhotoEffects) {
        registerKernelFilter({
            .name = effect.name,
            .inputs = {imageInput()},
            .kernel = helpers + R"(
kernel vec4 photoEffect(Sampler inputImage) {
    vec4 c = unpremultiply(sampleHere(inputImage));
    vec3 e = clamp(cat_toSrgb(c.rgb), 0.0, 1.0);
    float y = cat_luma(e);
    )" + effect.body + R"(
    return premultiply(vec4(cat_fromSrgb(clamp(e, 0.0, 1.0)), c.a));
})",
            .identityReturnsInput = false,
        });
    }
}

}  // namespace imaging::filters
