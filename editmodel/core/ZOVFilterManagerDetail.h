// Helpers shared by the filter manager's files: typed reads of document parameters by dotted path,
// the geometry plan (one transform and crop for mirror, rotation, straighten and crop rectangle),
// and parameter images as filter images.
#pragma once

#include <string>
#include <string_view>

#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Image.h"

namespace filtermanager {

ParameterConfigurationPtr parameter(const FilterConfigurationSet& config, std::string_view path);
ParameterValue valueAt(const FilterConfigurationSet& config, std::string_view path);
float floatAt(const FilterConfigurationSet& config, std::string_view path, float fallback = 0);
double doubleAt(const FilterConfigurationSet& config, std::string_view path, double fallback = 0);
bool boolAt(const FilterConfigurationSet& config, std::string_view path, bool fallback = false);
std::string stringAt(const FilterConfigurationSet& config, std::string_view path);
// A vector parameter's components as a point (normalised positions; y from the top).
base::Point pointAt(const FilterConfigurationSet& config, std::string_view path,
                    base::Point fallback = {0.5, 0.5});
bool isDefaultAt(const FilterConfigurationSet& config, std::string_view path);
// Sub-parameter `index` of the group at `path`, as a single-precision number.
float subparameterFloat(const FilterConfigurationSet& config, std::string_view path, int index,
                        float fallback = 0);

// What the geometry stage does to an image of `inputSize` at the origin: `transform` maps input
// pixels to output pixels (the output extent is (0, 0, outputSize)); `isIdentity` when no step applies.
struct GeometryPlan {
    base::AffineTransform transform;
    base::Size outputSize;
    bool isIdentity = true;
};
GeometryPlan geometryPlan(const FilterConfigurationSet& config, base::Size inputSize);

// A parameter's image (painted masks) as a filter image; none for an empty or missing image.
imaging::Image imageFromParameterValue(const ParameterValue& value);

// Rounds half away from zero, as the geometry and scale steps do.
double roundHalfAway(double value);

}  // namespace filtermanager
