// Compositing operators and blend modes.
//
// Blend modes follow the W3C Compositing and Blending Level 1 definitions: with premultiplied source
// s ("inputImage") and backdrop b ("inputBackgroundImage") and their unpremultiplied colours Cs, Cb,
//   result.rgb = s.rgb (1 - b.a) + b.rgb (1 - s.a) + s.a b.a B(Cb, Cs),   result.a = s.a + b.a (1 - s.a).
// The arithmetic modes the W3C list lacks (subtract, divide, linear burn, linear dodge, pin light)
// use their common definitions in the same formula. Compositing operators are Porter-Duff (source in)
// or component-wise arithmetic on premultiplied colour (addition, multiply, minimum, maximum).
#include "platform/imaging/filters/CatalogueFilters.h"

namespace imaging::filters {

namespace {

const char* const kBlendHelpers = R"(
float bl_lum(vec3 c) { return dot(c, vec3(0.3, 0.59, 0.11)); }
vec3 bl_clipColor(vec3 c) {
    float l = bl_lum(c);
    float n = min(c.r, min(c.g, c.b));
    float x = max(c.r, max(c.g, c.b));
    if (n < 0.0) c = l + (c - l) * l / (l - n);
    if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
    return c;
}
vec3 bl_setLum(vec3 c, float l) { return bl_clipColor(c + (l - bl_lum(c))); }
float bl_sat(vec3 c) { return max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b)); }
vec3 bl_setSat(vec3 c, float s) {
    float mx = max(c.r, max(c.g, c.b));
    float mn = min(c.r, min(c.g, c.b));
    return mx > mn ? (c - mn) * s / (mx - mn) : vec3(0.0);
}
vec3 bl_screen(vec3 b, vec3 s) { return b + s - b * s; }
vec3 bl_hardLight(vec3 b, vec3 s) {
    return mix(bl_screen(b, 2.0 * s - 1.0), b * 2.0 * s, vec3(lessThanEqual(s, vec3(0.5))));
}
float bl_dodge(float b, float s) { return b <= 0.0 ? 0.0 : (s >= 1.0 ? 1.0 : min(1.0, b / (1.0 - s))); }
float bl_burn(float b, float s) { return b >= 1.0 ? 1.0 : (s <= 0.0 ? 0.0 : 1.0 - min(1.0, (1.0 - b) / s)); }
float bl_softLight(float b, float s) {
    if (s <= 0.5) return b - (1.0 - 2.0 * s) * b * (1.0 - b);
    float d = b <= 0.25 ? ((16.0 * b - 12.0) * b + 4.0) * b : sqrt(b);
    return b + (2.0 * s - 1.0) * (d - b);
}
float bl_divide(float b, float s) { return s <= 0.0 ? (b > 0.0 ? 1.0 : 0.0) : b / s; }
float bl_pinLight(float b, float s) { return s < 0.5 ? min(b, 2.0 * s) : max(b, 2.0 * s - 1.0); }
)";

struct BlendMode {
    const char* name;
    const char* formula;  // B(Cb, Cs) as a GLSL expression of vec3 b (backdrop) and vec3 s (source)
};

const BlendMode kBlendModes[] = {
    {"CIMultiplyBlendMode", "b * s"},
    {"CIScreenBlendMode", "bl_screen(b, s)"},
    {"CIOverlayBlendMode", "bl_hardLight(s, b)"},
    {"CIDarkenBlendMode", "min(b, s)"},
    {"CILightenBlendMode", "max(b, s)"},
    {"CIColorDodgeBlendMode", "vec3(bl_dodge(b.r, s.r), bl_dodge(b.g, s.g), bl_dodge(b.b, s.b))"},
    {"CIColorBurnBlendMode", "vec3(bl_burn(b.r, s.r), bl_burn(b.g, s.g), bl_burn(b.b, s.b))"},
    {"CISoftLightBlendMode", "vec3(bl_softLight(b.r, s.r), bl_softLight(b.g, s.g), bl_softLight(b.b, s.b))"},
    {"CIHardLightBlendMode", "bl_hardLight(b, s)"},
    {"CIDifferenceBlendMode", "abs(b - s)"},
    {"CIExclusionBlendMode", "b + s - 2.0 * b * s"},
    {"CIHueBlendMode", "bl_setLum(bl_setSat(s, bl_sat(b)), bl_lum(b))"},
    {"CISaturationBlendMode", "bl_setLum(bl_setSat(b, bl_sat(s)), bl_lum(b))"},
    {"CIColorBlendMode", "bl_setLum(s, bl_lum(b))"},
    {"CILuminosityBlendMode", "bl_setLum(b, bl_lum(s))"},
    {"CISubtractBlendMode", "max(b - s, vec3(0.0))"},
    {"CIDivideBlendMode", "vec3(bl_divide(b.r, s.r), bl_divide(b.g, s.g), bl_divide(b.b, s.b))"},
    {"CILinearBurnBlendMode", "max(b + s - 1.0, vec3(0.0))"},
    {"CILinearDodgeBlendMode", "b + s"},
    {"CIPinLightBlendMode", "vec3(bl_pinLight(b.r, s.r), bl_pinLight(b.g, s.g), bl_pinLight(b.b, s.b))"},
};

std::string blendKernel(const BlendMode& mode) {
    return std::string(kBlendHelpers) + R"(
vec3 bl_blend(vec3 b, vec3 s) { return )" +
           mode.formula +
           R"(; }
kernel vec4 blendMode(Sampler inputImage, Sampler inputBackgroundImage) {
    vec4 src = sampleHere(inputImage);
    vec4 dst = sampleHere(inputBackgroundImage);
    vec3 cs = src.a > 0.0 ? src.rgb / src.a : vec3(0.0);
    vec3 cb = dst.a > 0.0 ? dst.rgb / dst.a : vec3(0.0);
    vec3 mixed = src.a * dst.a > 0.0 ? bl_blend(cb, cs) : vec3(0.0);
    vec3 rgb = src.rgb * (1.0 - dst.a) + dst.rgb * (1.0 - src.a) + src.a * dst.a * mixed;
    return vec4(rgb, src.a + dst.a * (1.0 - src.a));
})";
}

// Extent where the output is not transparent: both images (intersection) or either (union).
std::function<base::Rect(const Filter&)> intersectionOf(std::string a, std::string b) {
    return [a, b](const Filter& filter) {
        return filter.imageForKey(a).extent().intersection(filter.imageForKey(b).extent());
    };
}

}  // namespace

void registerBlendModeFilters() {
    const auto background = imageInput("inputBackgroundImage", "Background Image");
    const auto both = extents::unionOf({"inputImage", "inputBackgroundImage"});

    for (const BlendMode& mode : kBlendModes) {
        registerKernelFilter({
            .name = mode.name,
            .inputs = {imageInput(), background},
            .kernel = blendKernel(mode),
            .extent = both,
            .identityReturnsInput = false,
        });
    }

    // Porter-Duff source in: the source where the backdrop has coverage.
    registerKernelFilter({
        .name = "CISourceInCompositing",
        .inputs = {imageInput(), background},
        .kernel = R"(
kernel vec4 sourceIn(Sampler inputImage, Sampler inputBackgroundImage) {
    return sampleHere(inputImage) * sampleHere(inputBackgroundImage).a;
})",
        .extent = intersectionOf("inputImage", "inputBackgroundImage"),
        .identityReturnsInput = false,
    });

    struct Arithmetic {
        const char* name;
        const char* expression;  // of premultiplied vec4 s and d
        bool unionExtent;
    };
    const Arithmetic arithmetic[] = {
        {"CIAdditionCompositing", "vec4(s.rgb + d.rgb, min(s.a + d.a, 1.0))", true},
        {"CIMultiplyCompositing", "s * d", false},
        {"CIMinimumCompositing", "min(s, d)", false},
        {"CIMaximumCompositing", "max(s, d)", true},
    };
    for (const Arithmetic& op : arithmetic) {
        registerKernelFilter({
            .name = op.name,
            .inputs = {imageInput(), background},
            .kernel = std::string(R"(
kernel vec4 arithmeticCompositing(Sampler inputImage, Sampler inputBackgroundImage) {
    vec4 s = sampleHere(inputImage);
    vec4 d = sampleHere(inputBackgroundImage);
    return )") + op.expression +
                      "; }",
            .extent = op.unionExtent ? both : intersectionOf("inputImage", "inputBackgroundImage"),
            .identityReturnsInput = false,
        });
    }
}

}  // namespace imaging::filters
