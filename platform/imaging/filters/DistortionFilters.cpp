// Distortions (each pixel reads the input at a displaced position) and the flash transition.
// Radial distortions change nothing beyond their radius unless noted; their region of interest is
// the destination together with the disc they read from.
#include <cmath>

#include "platform/imaging/filters/CatalogueFilters.h"

namespace imaging::filters {

namespace {

using base::Rect;
using catalogue::outset;

// The destination together with the square around the centre of the given reach.
Rect destinationAndDisc(const Rect& destination, base::Point center, double radius) {
    const double r = std::fabs(radius) + 2;
    return destination.unionWith(Rect(center.x - r, center.y - r, 2 * r, 2 * r));
}

struct Radial {
    const char* name;
    double defaultRadius;
    const char* amountKey;  // the input that switches the distortion off at 0 (none: always on)
    double defaultAmount;
    double amountMinimum, amountMaximum;
    // GLSL returning the source position for destination p; d = p - center, r = |d|, R the radius,
    // a the amount.
    const char* body;
};

const Radial kRadials[] = {
    // Circle splash: inside the circle unchanged; beyond it, the colours of the circle's edge are
    // drawn outward along each ray.
    {"CICircleSplashDistortion", 150, nullptr, 0, 0, 0,
     "if (r <= R) return p; return center + d / r * (R - 0.5);"},
    // Pinch: inside the circle, a destination at distance r reads distance R (r / R)^(1 / (1 + a)),
    // pulling the picture toward the centre for a positive scale (and swelling it for a negative one).
    {"CIPinchDistortion", 300, "inputScale", 0.5, 0, 2,
     "if (r >= R || r <= 0.0) return p; float s = max(a, -0.9);"
     " return center + d / r * R * pow(r / R, 1.0 / (1.0 + s));"},
    // Twirl: inside the circle, a rotation by the angle at the centre easing to none at the edge,
    // angle x (1 - r / R)^2.
    {"CITwirlDistortion", 300, "inputAngle", M_PI, -4 * M_PI, 4 * M_PI,
     "if (r >= R) return p; float t = 1.0 - r / R; float w = a * t * t;"
     " return center + vec2(cos(w) * d.x - sin(w) * d.y, sin(w) * d.x + cos(w) * d.y);"},
    // Vortex: a twirl whose angle (in degrees) winds six times as fast toward the centre: an
    // approximation of the published look.
    {"CIVortexDistortion", 300, "inputAngle", 56.55, -94.25, 94.25,
     "if (r >= R) return p; float t = 1.0 - r / R; float w = radians(a) * 6.0 * t * t;"
     " return center + vec2(cos(w) * d.x - sin(w) * d.y, sin(w) * d.x + cos(w) * d.y);"},
    // Light tunnel: inside the circle unchanged; beyond it, the colours of the circle's edge drawn
    // outward as streaks that wind by the rotation x ln(r / R): the walls of a turning tunnel around
    // the disc. An approximation of the published look.
    {"CILightTunnel", 100, nullptr, 0, 0, 0,
     "if (r <= R) return p; float w = a * log(r / R);"
     " vec2 q = d / r * (R - 0.5);"
     " return center + vec2(cos(w) * q.x - sin(w) * q.y, sin(w) * q.x + cos(w) * q.y);"},
};

}  // namespace

void registerDistortionFilters() {
    for (const Radial& radial : kRadials) {
        const std::string name = radial.name;
        const bool tunnel = name == "CILightTunnel", splash = name == "CICircleSplashDistortion";
        std::vector<InputAttributes> inputs = {
            imageInput(), vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
            scalarInput("inputRadius", "Radius", radial.defaultRadius, 0, 1000, std::nullopt,
                        AttributeType::Distance)};
        if (radial.amountKey)
            inputs.push_back(scalarInput(radial.amountKey, std::string(radial.amountKey).substr(5),
                                         radial.defaultAmount, radial.amountMinimum, radial.amountMaximum, 0,
                                         std::string(radial.amountKey) == "inputAngle"
                                             ? AttributeType::Angle
                                             : AttributeType::Scalar));
        if (tunnel)
            inputs.push_back(scalarInput("inputRotation", "Rotation", 0, -2 * M_PI, 2 * M_PI, std::nullopt,
                                         AttributeType::Angle));
        const std::string source = std::string(
                                       "vec2 rd_source(vec2 p, vec2 center, float R, float a) {"
                                       " vec2 d = p - center; float r = length(d); ") +
                                   radial.body + R"( }
kernel vec4 radialDistortion(Sampler image, vec2 center, float radius, float amount) {
    return sampleAt(image, rd_source(destCoord(), center, max(radius, 1e-3), amount));
})";
        const auto kernel = catalogue::kernelFromSource(source.c_str());
        const std::string amountKey = radial.amountKey ? radial.amountKey : (tunnel ? "inputRotation" : "");
        const bool infinite = tunnel || splash;
        registerFunctionFilter(name, inputs, [kernel, amountKey, infinite](const Filter& filter) {
            const Image image = filter.imageForKey("inputImage");
            if (!image) return image;
            const double amount = amountKey.empty() ? 0.0 : filter.doubleForKey(amountKey);
            if (!infinite && amount == 0) return image;
            const base::Point center = catalogue::pointForKey(filter, "inputCenter");
            const double radius = filter.doubleForKey("inputRadius");
            // Circle splash and light tunnel fill the plane from the disc.
            const Rect extent = infinite ? Rect::infinite() : image.extent();
            return kernel->apply(
                extent,
                [center, radius](int, const Rect& d) { return destinationAndDisc(d, center, radius); },
                {image, filter.vectorForKey("inputCenter"), radius, amount});
        });
    }

    // Hole: a transparent disc that pushes the picture outward: a destination at distance r beyond
    // the radius reads distance r - R^2 / r. The picture moves out by at most R, so the extent grows by R.
    registerFunctionFilter(
        "CIHoleDistortion",
        {imageInput(), vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
         scalarInput("inputRadius", "Radius", 150, 0.01, 1000, std::nullopt, AttributeType::Distance)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 holeDistortion(Sampler image, vec2 center, float radius) {
    vec2 d = destCoord() - center;
    float r = length(d);
    if (r <= radius) return vec4(0.0);
    return sampleAt(image, center + d * (1.0 - radius * radius / (r * r)));
})");
            const Image image = filter.imageForKey("inputImage");
            const double radius = filter.doubleForKey("inputRadius", 150);
            if (!image || radius <= 0) return image;
            return kernel->apply(outset(image.extent(), radius),
                                 [radius](int, const Rect& d) { return outset(d, radius + 2); },
                                 {image, filter.vectorForKey("inputCenter"), radius});
        });

    // Triangle kaleidoscope: the equilateral triangle with a corner at the point, sides of the size,
    // turned by the rotation, mirrored across its edges over the whole plane; each mirroring fades
    // the colour by e^(-decay / 10).
    registerFunctionFilter(
        "CITriangleKaleidoscope",
        {imageInput(), vectorInput("inputPoint", "Point", {150, 150}, AttributeType::Position),
         scalarInput("inputSize", "Size", 700, 0, 1000, std::nullopt, AttributeType::Distance),
         scalarInput("inputRotation", "Rotation", 5.924285296593801, -2 * M_PI, 2 * M_PI, std::nullopt,
                     AttributeType::Angle),
         scalarInput("inputDecay", "Decay", 0.85, 0, 1)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
vec2 tk_reflect(vec2 q, vec2 origin, vec2 normal) { return q - 2.0 * dot(q - origin, normal) * normal; }
kernel vec4 triangleKaleidoscope(Sampler image, vec2 point, float size, float rotation, float decay) {
    vec2 d = destCoord() - point;
    float cs = cos(rotation), sn = sin(rotation);
    vec2 q = vec2(cs * d.x + sn * d.y, -sn * d.x + cs * d.y) / size;
    const vec2 nAB = vec2(0.0, 1.0);
    const vec2 nAC = vec2(0.8660254, -0.5);
    const vec2 nBC = vec2(-0.8660254, -0.5);
    const vec2 B = vec2(1.0, 0.0);
    float count = 0.0;
    for (int i = 0; i < 256; ++i) {
        if (dot(q, nAB) < 0.0) { q = tk_reflect(q, vec2(0.0), nAB); count += 1.0; }
        else if (dot(q, nAC) < 0.0) { q = tk_reflect(q, vec2(0.0), nAC); count += 1.0; }
        else if (dot(q - B, nBC) < 0.0) { q = tk_reflect(q, B, nBC); count += 1.0; }
        else break;
    }
    q *= size;
    vec2 source = point + vec2(cs * q.x - sn * q.y, sn * q.x + cs * q.y);
    return sampleAt(image, source) * exp(-decay * 0.1 * count);
})");
            const Image image = filter.imageForKey("inputImage");
            const double size = filter.doubleForKey("inputSize", 700);
            if (!image || size <= 0) return image;
            const base::Point point = catalogue::pointForKey(filter, "inputPoint");
            return kernel->apply(
                Rect::infinite(),
                [point, size](int, const Rect&) { return destinationAndDisc(Rect::null(), point, size); },
                {image, filter.vectorForKey("inputPoint"), size, filter.doubleForKey("inputRotation"),
                 filter.doubleForKey("inputDecay")});
        });

    // Flash transition: a flash of the colour grows from the centre (to the striation radius x half
    // the extent's diagonal at time 1), with rays (striations) of the given strength and contrast,
    // and fades out after the fade threshold while the target image replaces the input. An
    // approximation of the published transition.
    registerFunctionFilter(
        "CIFlashTransition",
        {imageInput(), imageInput("inputTargetImage", "Target Image"),
         vectorInput("inputCenter", "Center", {150, 150}, AttributeType::Position),
         vectorInput("inputExtent", "Extent", {0, 0, 300, 300}, AttributeType::Rectangle),
         colorInput("inputColor", "Color", Color{1, 0.8, 0.6, 1}),
         scalarInput("inputTime", "Time", 0, 0, 1, 0, AttributeType::Time),
         scalarInput("inputMaxStriationRadius", "Maximum Striation Radius", 2.58, 0, 10),
         scalarInput("inputStriationStrength", "Striation Strength", 0.5, 0, 3),
         scalarInput("inputStriationContrast", "Striation Contrast", 1.375, 0, 5),
         scalarInput("inputFadeThreshold", "Fade Threshold", 0.85, 0, 1)},
        [](const Filter& filter) {
            static const auto kernel = catalogue::kernelFromSource(R"(
kernel vec4 flashTransition(Sampler image, Sampler target, Sampler color, vec2 center, vec4 area, float time,
                            float maxRadius, float strength, float contrast, float fadeThreshold) {
    vec2 p = destCoord();
    vec2 d = p - center;
    float scale = max(0.5 * length(area.zw), 1.0);
    float r = length(d) / scale;
    float t = clamp(time, 0.0, 1.0);
    float reach = max(t * maxRadius, 1e-4);
    float core = clamp(1.0 - r / reach, 0.0, 1.0);
    float angle = atan(d.y, d.x);
    float rays = pow(0.5 + 0.5 * cos(angle * 24.0 + 2.0 * sin(angle * 7.0)), max(contrast, 1e-3));
    float fade = smoothstep(fadeThreshold, 1.0, t);
    bool inside = p.x >= area.x && p.y >= area.y && p.x < area.x + area.z && p.y < area.y + area.w;
    float flash = inside ? clamp(core * core * (1.0 + strength * rays) + strength * rays * core, 0.0, 1.0) * (1.0 - fade) : 0.0;
    vec4 base = mix(sampleHere(image), sampleHere(target), fade);
    vec4 light = sampleHere(color) * flash;
    return light + base * (1.0 - light.a);
})");
            const Image image = filter.imageForKey("inputImage");
            const Image target = filter.imageForKey("inputTargetImage");
            const double time = filter.doubleForKey("inputTime");
            if (!image || !target) return Image();
            if (time <= 0) return image;
            const Rect area = filter.vectorForKey("inputExtent").rect().standardized();
            const Rect extent = image.extent().unionWith(target.extent()).unionWith(area);
            return kernel->apply(
                extent,
                {image, target, catalogue::colorImage(filter, "inputColor", Color{1, 0.8, 0.6, 1}),
                 filter.vectorForKey("inputCenter"), Vector::fromRect(area), time,
                 filter.doubleForKey("inputMaxStriationRadius"),
                 filter.doubleForKey("inputStriationStrength"), filter.doubleForKey("inputStriationContrast"),
                 filter.doubleForKey("inputFadeThreshold")});
        });
}

}  // namespace imaging::filters
