/*
 * Reads typed values out of an edit document by path, works out the geometry of a picture as one
 * affine transform plus an output size, and turns a bitmap parameter into a premultiplied image.
 * The readers all go through one lookup, so an absent parameter ends in an empty value or the
 * caller's fallback. The geometry plan uses these readers and touches no pixels: mirror, rotation,
 * straightening and crop are folded together in that fixed order, each working on the extent the
 * steps before it left.
 */
#include "editmodel/core/ZOVFilterManagerDetail.h"

#include <algorithm>
#include <cmath>

#include "editmodel/core/ParameterImage.h"
#include "platform/imaging/Bitmap.h"

namespace filtermanager {

namespace {

// Snaps values within rounding noise of a whole number (quarter turns give cos = 6e-17).
double snapped(double value) {
    const double nearest = std::round(value);
    return std::fabs(value - nearest) < 1e-9 ? nearest : value;
}

// Quarter turns read in single precision leave cos(angle) near 4e-8: such coefficients are exact.
double snappedCoefficient(double value) {
    const double nearest = std::round(value);
    return std::fabs(value - nearest) < 1e-6 ? nearest : value;
}

// Offsets are in pixels and keep the tighter tolerance; only the four coefficients get the wider
// one.
base::AffineTransform snapped(const base::AffineTransform& t) {
    return {snappedCoefficient(t.a), snappedCoefficient(t.b), snappedCoefficient(t.c),
            snappedCoefficient(t.d), snapped(t.tx),           snapped(t.ty)};
}

}  // namespace

ParameterConfigurationPtr parameter(const FilterConfigurationSet& config, std::string_view path) {
    return config.parameterConfigurationNamed(path);
}

// An absent path gives an empty value rather than a null pointer, so the typed readers below need
// no check of their own.
ParameterValue valueAt(const FilterConfigurationSet& config, std::string_view path) {
    auto found = parameter(config, path);
    return found ? found->value() : ParameterValue();
}

float floatAt(const FilterConfigurationSet& config, std::string_view path, float fallback) {
    return valueAt(config, path).floatValue(fallback);
}

double doubleAt(const FilterConfigurationSet& config, std::string_view path, double fallback) {
    return valueAt(config, path).doubleValue(fallback);
}

bool boolAt(const FilterConfigurationSet& config, std::string_view path, bool fallback) {
    return valueAt(config, path).boolValue(fallback);
}

// A value of another type is not converted: a number at this path reads as the empty string.
std::string stringAt(const FilterConfigurationSet& config, std::string_view path) {
    const ParameterValue value = valueAt(config, path);
    return value.plain() && value.plain()->isString() ? value.plain()->toString() : std::string();
}

base::Point pointAt(const FilterConfigurationSet& config, std::string_view path, base::Point fallback) {
    const ParameterValue value = valueAt(config, path);
    const ParameterVector* vector = value.vectorValue();
    if (!vector || vector->components.size() < 2) return fallback;
    return {vector->at(0), vector->at(1)};
}

// An absent parameter counts as default, so a document without it asks for no change.
bool isDefaultAt(const FilterConfigurationSet& config, std::string_view path) {
    auto found = parameter(config, path);
    return !found || found->isDefault();
}

float subparameterFloat(const FilterConfigurationSet& config, std::string_view path, int index,
                        float fallback) {
    auto group = parameter(config, path);
    auto sub = group ? group->subparameterAtIndex(index) : nullptr;
    return sub ? sub->value().floatValue(fallback) : fallback;
}

double roundHalfAway(double value) {
    return std::round(value);  // std::round rounds halves away from zero
}

GeometryPlan geometryPlan(const FilterConfigurationSet& config, base::Size inputSize) {
    GeometryPlan plan;
    base::AffineTransform t = base::AffineTransform::identity();
    base::Rect extent(0, 0, inputSize.width, inputSize.height);
    // Shifts the turned picture so that its lower-left corner is back at (0, 0), then measures the
    // extent anew from the input size. A mirrored 400-wide picture spans -400 to 0 and is moved by
    // 400. The steps after it rely on an extent that starts at the origin.
    auto moveToOrigin = [&] {
        const base::Rect moved = t.apply(base::Rect(0, 0, inputSize.width, inputSize.height));
        t = snapped(t.concatenating(base::AffineTransform::translation(-moved.minX(), -moved.minY())));
        extent = t.apply(base::Rect(0, 0, inputSize.width, inputSize.height));
        extent = {snapped(extent.minX()), snapped(extent.minY()), snapped(extent.width()),
                  snapped(extent.height())};
    };

    if (boolAt(config, "Geometry.Mirror")) {
        t = t.concatenating(base::AffineTransform::scale(-1, 1));
        moveToOrigin();
        plan.isIdentity = false;
    }
    const double rotate = floatAt(config, "Geometry.Rotate");
    if (rotate != 0) {
        // Snapped before the move as well: a leftover of 4e-8 across 4000 pixels shifts the bounds
        // by 0.00016, too much for the offset tolerance, and the extent would stay fractional.
        t = snapped(t.concatenating(base::AffineTransform::rotation(-rotate)));
        moveToOrigin();
        plan.isIdentity = false;
    }
    const double straighten = -double(floatAt(config, "Geometry.Straighten"));
    // An empty extent is left out because the scale below divides by its width and height.
    if (straighten != 0 && !extent.isEmpty()) {
        // As the straighten filter does: about the centre, scaled up to cover the whole extent.
        const double c = std::fabs(std::cos(straighten)), s = std::fabs(std::sin(straighten));
        const double w = extent.width(), h = extent.height();
        // The larger ratio wins so that no corner is left uncovered. For 400 x 300 and 0.1 radians
        // the ratios are about 1.070 and 1.128, so the scale is 1.128. The extent itself stays as
        // it was.
        const double scale = std::max((w * c + h * s) / w, (w * s + h * c) / h);
        t = t.concatenating(base::AffineTransform::translation(-extent.midX(), -extent.midY()))
                .concatenating(base::AffineTransform::rotation(straighten))
                .concatenating(base::AffineTransform::scale(scale, scale))
                .concatenating(base::AffineTransform::translation(extent.midX(), extent.midY()));
        plan.isIdentity = false;
    }
    base::Rect crop = extent;
    const ParameterValue cropValue = valueAt(config, "Geometry.CropRectangle");
    if (const ParameterVector* v = cropValue.vectorValue(); v && v->components.size() >= 4) {
        const double x = v->at(0), y = v->at(1), width = v->at(2), height = v->at(3);
        const bool whole = x == 0 && y == 0 && width == 1 && height == 1;
        // A crop without positive width and height is ignored and the full extent is kept.
        if (!whole && width > 0 && height > 0) {
            const double w = extent.width(), h = extent.height();
            auto rounded = [](double product) { return roundHalfAway(float(product)); };
            // The crop is in fractions with y counted from the top, while the extent counts from
            // the bottom: with h = 300, y = 0.1 and height = 0.5 the lower edge is (1 - 0.6) * 300
            // = 120. Narrowing to float first drops double noise, so 2.4999999999 becomes 2.5 and
            // rounds to 3.
            crop = {rounded(x * w), rounded((1 - (y + height)) * h), rounded(width * w), rounded(height * h)};
            crop = base::Rect(crop.origin.x + extent.minX(), crop.origin.y + extent.minY(), crop.width(),
                              crop.height());
            plan.isIdentity = false;
        }
    }
    // Brings the crop's corner to the origin. The transform cuts nothing away; the crop's extent
    // is carried by outputSize alone.
    t = snapped(t.concatenating(base::AffineTransform::translation(-crop.minX(), -crop.minY())));
    plan.transform = t;
    plan.outputSize = crop.size;
    return plan;
}

imaging::Image imageFromParameterValue(const ParameterValue& value) {
    const ParameterImagePtr image = value.image();
    auto bitmapImage = std::dynamic_pointer_cast<const BitmapParameterImage>(image);
    if (!bitmapImage || bitmapImage->isEmpty()) return {};
    const int width = bitmapImage->width(), height = bitmapImage->height();
    const auto& pixels = bitmapImage->pixels();
    // Too short a buffer gives an empty image, since the loop reads width * height * 4 bytes
    // without further checks.
    if (pixels.size() < std::size_t(width) * std::size_t(height) * 4) return {};
    imaging::Bitmap bitmap = imaging::Bitmap::allocate(width, height, imaging::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels.data() + std::size_t(y) * std::size_t(width) * 4;
        std::uint8_t* out = bitmap.row(y);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const unsigned alpha = in[3];
            // Premultiplies, with 127 added to round to the nearest: 201 at alpha 128 gives 25855
            // / 255 = 101, where plain division would give 100. The largest result is 255, so the
            // byte cannot overflow.
            for (int c = 0; c < 3; ++c) out[c] = std::uint8_t((in[c] * alpha + 127) / 255);
            out[3] = std::uint8_t(alpha);
        }
    }
    return imaging::Image::fromBitmap(std::move(bitmap));
}

}  // namespace filtermanager
