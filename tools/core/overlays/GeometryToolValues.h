// The geometry tool's own values while it is open: straighten, quarter turns, mirror, crop rectangle and
// crop ratio, with the quarter turn, mirror and reset steps, and their road into and out of the document.
#pragma once

#include <string>

#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Geometry.h"
#include "tools/core/overlays/CropGeometry.h"

class GeometryToolValues {
public:
    // The straighten range of the tool's slider, ±15 degrees, in radians. (The document declares
    // ±0.15 rad but keeps what it is given; a stored value is held to the slider's range.)
    static constexpr double kStraightenLimit = 15 * 3.14159265358979323846 / 180;
    static const base::Rect kWholeImage;

    // The values of a document's "Geometry" filter (a stored straighten beyond its range is clamped).
    static GeometryToolValues fromDocument(const FilterConfigurationSet& config);

    double straightenAngle() const { return straightenAngle_; }
    // Kept within ±15 degrees.
    void setStraightenAngle(double radians);
    cropgeometry::QuarterTurns quarterTurns() const { return quarterTurns_; }
    float rotationAngle90() const { return quarterTurns_.angle(); }
    void setRotationAngle90(double radians) { quarterTurns_ = cropgeometry::QuarterTurns::fromAngle(radians); }
    bool mirror() const { return mirror_; }
    void setMirror(bool mirror) { mirror_ = mirror; }
    const base::Rect& cropRectangle() const { return cropRectangle_; }
    void setCropRectangle(const base::Rect& rect) { cropRectangle_ = rect; }
    base::Size constrainedCropRatio() const { return constrainedCropRatio_; }
    void setConstrainedCropRatio(base::Size ratio) { constrainedCropRatio_ = ratio; }

    // Straighten plus the quarter turns, in single precision.
    float totalAngle() const;

    // A clockwise quarter turn: the crop follows the picture and the ratio turns with it.
    void rotateClockwise();
    // A horizontal flip: quarter turns 1 and 3 swap, straighten changes sign, the crop follows.
    void toggleMirror();
    // Back to the untouched picture.
    void reset();
    // False only while nothing differs from the untouched picture.
    bool resetEnabled() const;

    // The ratio button: "1.618" for the golden ratios, "w:h" for others, empty when free.
    std::string cropRatioTitle() const;
    bool cropRatioLocked() const;

    // Straighten, rotation and mirror into a document's "Geometry" filter (what the picture shows while
    // the tool is open) ...
    void writeRotationToDocument(FilterConfigurationSet& config) const;
    // ... and everything, crop and ratio included (what Apply keeps).
    void writeToDocument(FilterConfigurationSet& config) const;

private:
    double straightenAngle_ = 0;
    cropgeometry::QuarterTurns quarterTurns_;
    bool mirror_ = false;
    base::Rect cropRectangle_{0, 0, 1, 1};
    base::Size constrainedCropRatio_{0, 0};
};
