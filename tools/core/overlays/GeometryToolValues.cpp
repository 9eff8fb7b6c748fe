/*
 * Reads the geometry parameters from a document by path, holds them as plain fields and writes
 * them back the same way. Turning and flipping change several fields in one step, because the crop
 * rectangle is relative to the picture as currently oriented and would otherwise frame a different
 * region. The rotation fields can be written alone, leaving the document's crop and ratio
 * untouched.
 */
#include "tools/core/overlays/GeometryToolValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const base::Rect GeometryToolValues::kWholeImage{0, 0, 1, 1};

namespace {

// A path the configuration does not have is skipped silently.
void setParameter(FilterConfigurationSet& config, const char* path, ParameterValue value) {
    if (auto parameter = config.parameterConfigurationNamed(path)) parameter->setValue(std::move(value));
}

ParameterValue valueAt(const FilterConfigurationSet& config, const char* path) {
    auto parameter = config.parameterConfigurationNamed(path);
    return parameter ? parameter->value() : ParameterValue();
}

}  // namespace

GeometryToolValues GeometryToolValues::fromDocument(const FilterConfigurationSet& config) {
    GeometryToolValues values;
    // Going through the setters applies the straighten limit and rounds the stored rotation to
    // whole quarter turns.
    values.setStraightenAngle(valueAt(config, "Geometry.Straighten").doubleValue());
    values.setRotationAngle90(valueAt(config, "Geometry.Rotate").doubleValue());
    values.mirror_ = valueAt(config, "Geometry.Mirror").boolValue();
    const ParameterValue crop = valueAt(config, "Geometry.CropRectangle");
    // A missing or too short vector leaves the default in place: the whole image here, a free
    // ratio below.
    if (const ParameterVector* v = crop.vectorValue(); v && v->components.size() >= 4)
        values.cropRectangle_ = {v->at(0), v->at(1), v->at(2), v->at(3)};
    const ParameterValue ratio = valueAt(config, "Geometry.ConstrainedCropRatio");
    if (const ParameterVector* v = ratio.vectorValue(); v && v->components.size() >= 2)
        values.constrainedCropRatio_ = {v->at(0), v->at(1)};
    return values;
}

void GeometryToolValues::setStraightenAngle(double radians) {
    // Non-finite input is caught first because clamp would hand NaN back unchanged. Infinity
    // therefore becomes 0, not the limit.
    straightenAngle_ = std::isfinite(radians) ? std::clamp(radians, -kStraightenLimit, kStraightenLimit) : 0;
}

float GeometryToolValues::totalAngle() const {
    return float(straightenAngle_ + double(rotationAngle90()));
}

void GeometryToolValues::rotateClockwise() {
    quarterTurns_ = quarterTurns_.turnedClockwise();
    cropRectangle_ = cropgeometry::cropRectAfterQuarterTurn(cropRectangle_);
    // Swapping the ratio keeps it in step with the turned crop: 16:9 becomes 9:16.
    constrainedCropRatio_ = {constrainedCropRatio_.height, constrainedCropRatio_.width};
}

// A flip reverses the sense of rotation, hence the negated straighten and the swap of one and
// three turns. The ratio stays because the sides do not swap. Calling it twice restores the turns,
// mirror and straighten.
void GeometryToolValues::toggleMirror() {
    mirror_ = !mirror_;
    quarterTurns_ = quarterTurns_.mirrored();
    straightenAngle_ = -straightenAngle_;
    cropRectangle_ = cropgeometry::mirroredCropRect(cropRectangle_);
}

void GeometryToolValues::reset() {
    *this = GeometryToolValues();
}

bool GeometryToolValues::resetEnabled() const {
    // Comparisons are exact; a straighten of -0.0 left by a flip still equals 0.
    return !(quarterTurns_.count() == 0 && straightenAngle_ == 0 && !mirror_ && cropRectangle_ == kWholeImage &&
             constrainedCropRatio_.width == 0 && constrainedCropRatio_.height == 0);
}

std::string GeometryToolValues::cropRatioTitle() const {
    // Fractions are dropped, so a side below 1 counts as 0 and gives an empty title.
    // cropRatioLocked truncates the same way, which keeps the two in agreement.
    const int w = int(constrainedCropRatio_.width), h = int(constrainedCropRatio_.height);
    if ((w == 16 && h == 10) || (w == 10 && h == 16)) return "1.618";
    if (w != 0 && h != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%d:%d", w, h);
        return text;
    }
    return "";
}

bool GeometryToolValues::cropRatioLocked() const {
    return int(constrainedCropRatio_.width) != 0 && int(constrainedCropRatio_.height) != 0;
}

void GeometryToolValues::writeRotationToDocument(FilterConfigurationSet& config) const {
    setParameter(config, "Geometry.Straighten", ParameterValue(base::Value(straightenAngle_)));
    setParameter(config, "Geometry.Rotate", ParameterValue(base::Value(rotationAngle90())));
    setParameter(config, "Geometry.Mirror", ParameterValue(base::Value(mirror_)));
}

void GeometryToolValues::writeToDocument(FilterConfigurationSet& config) const {
    writeRotationToDocument(config);
    const base::Rect& c = cropRectangle_;
    setParameter(config, "Geometry.CropRectangle",
                 ParameterValue::vector({c.origin.x, c.origin.y, c.size.width, c.size.height}));
    setParameter(config, "Geometry.ConstrainedCropRatio",
                 ParameterValue::vector({constrainedCropRatio_.width, constrainedCropRatio_.height}));
}
