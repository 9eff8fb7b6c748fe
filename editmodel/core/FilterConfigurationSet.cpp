/*
 * Builds the catalogue of filters, with the range and default of each parameter, and holds their
 * current values. The constructor fills a map for lookup by name and a name list for lookup by
 * index. Dotted paths such as Tune.WhiteBalance.Tint lead to the live parameter objects, which
 * callers change in place. Values leave the set as settings dictionaries and come back through
 * applySettings, which changes just the parameters it finds named. Sticker positions are fractions
 * of the crop, so they must be recomputed when the geometry changes, while the set still holds the
 * old geometry.
 */
#include "editmodel/core/FilterConfigurationSet.h"

#include "common/GeometryHelpers.h"

#include "platform/base/Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Parameters = std::vector<ParameterConfigurationPtr>;

// The float arguments turn integer literals in the tables below into floats before base::Value
// sees them. Calling base::Value(0) directly would pass an int instead.
ParameterConfigurationPtr single(const char* name, float minimum, float maximum, float defaultValue) {
    return ParameterConfiguration::parameterConfigurationWithName(
        name, base::Value(minimum), base::Value(maximum), base::Value(defaultValue));
}

ParameterConfigurationPtr doubleParameter(const char* name, double minimum, double maximum,
                                          double defaultValue) {
    return ParameterConfiguration::parameterConfigurationWithName(
        name, base::Value(minimum), base::Value(maximum), base::Value(defaultValue));
}

// Bounds in double precision around a single-precision default.
ParameterConfigurationPtr doubleWithSingleDefault(const char* name, double minimum, double maximum,
                                                  float defaultValue) {
    return ParameterConfiguration::parameterConfigurationWithName(
        name, base::Value(minimum), base::Value(maximum), base::Value(defaultValue));
}

ParameterConfigurationPtr integer(const char* name, int minimum, int maximum, int defaultValue) {
    return ParameterConfiguration::parameterConfigurationWithName(
        name, base::Value(minimum), base::Value(maximum), base::Value(defaultValue));
}

ParameterConfigurationPtr boolean(const char* name) {
    return ParameterConfiguration::parameterConfigurationWithName(name, base::Value(false), base::Value(true),
                                                                  base::Value(false));
}

ParameterConfigurationPtr string(const char* name, const char* defaultValue = "") {
    return ParameterConfiguration::parameterConfigurationWithName(name, base::Value(""), base::Value(""),
                                                                  base::Value(defaultValue));
}

ParameterConfigurationPtr vector(const char* name, ParameterVector minimum, ParameterVector maximum,
                                 ParameterVector defaultValue) {
    return ParameterConfiguration::parameterConfigurationWithName(
        name, std::move(minimum), std::move(maximum), std::move(defaultValue));
}

// The default object doubles as minimum and maximum.
ParameterConfigurationPtr constantBounds(const char* name, const ParameterValue& value) {
    return ParameterConfiguration::parameterConfigurationWithName(name, value, value, value);
}

ParameterConfigurationPtr group(const char* name, Parameters subparameters, std::int64_t defaultIndex = 0) {
    return ParameterConfiguration::parameterConfigurationWithName(name, std::move(subparameters),
                                                                  defaultIndex);
}

// Each call creates new parameter objects, one per colour name, all running from -1 to 1 with
// default 0.
Parameters colorRanges() {
    Parameters ranges;
    for (const char* name :
         {"Master", "Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Magenta"})
        ranges.push_back(single(name, -1, 1, 0));
    return ranges;
}

// Cuts at every dot: "Tune.WhiteBalance.Tint" gives three parts, "Tune." gives "Tune" and an empty
// part, and an empty path gives one empty part. The result therefore has at least one element, and
// callers may read parts[0] unchecked. The parts are views into the path and must not outlive its
// characters.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        parts.push_back(
            path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// A string_view need not end in a zero byte, which %s relies on, so the path is copied into a
// std::string first.
void logPath(const char* pattern, std::string_view path) {
    base::logf(pattern, std::string(path).c_str());
}

// --- Geometry of the sticker transform ---

struct PointF {
    double x = 0, y = 0;
};

// Rotates about the origin by an angle in radians: (1, 0) turned by pi/2 becomes (0, 1). Callers
// shift their coordinates so that the image centre is the origin.
PointF rotate(PointF point, double angle) {
    return {point.x * std::cos(angle) - point.y * std::sin(angle),
            point.x * std::sin(angle) + point.y * std::cos(angle)};
}

// One geometry worked out in pixels for a given image size. The sticker transform builds two of
// these, for the old and the new geometry, and maps each sticker from one to the other.
struct GeometryFrame {
    float turn = 0;  // straighten + rotate
    bool mirror = false;
    double u = 0, v = 0;                    // working size
    double ox = 0, oy = 0, ow = 0, oh = 0;  // crop in pixels
    float cropDiagonal = 0;

    // The mapping divides by ow, oh and cropDiagonal, so these must be above zero; a NaN fails the
    // comparisons as well. The offsets ox and oy are not tested here: if one is not finite, the
    // computed position is not finite either, and the check on each sticker catches it.
    bool isUsable() const {
        return std::isfinite(ow) && std::isfinite(oh) && ow > 0 && oh > 0 && std::isfinite(u) &&
               std::isfinite(v) && cropDiagonal > 0 && std::isfinite(turn);
    }
};

GeometryFrame geometryFrame(const FilterConfiguration* geometry, double width, double height) {
    // A missing geometry or a missing parameter reads as an empty ParameterValue, so the code
    // below needs no null checks of its own.
    auto read = [&](const char* name) -> ParameterValue {
        if (!geometry) return {};
        auto parameter = geometry->parameterConfigurationNamed(name);
        return parameter ? parameter->value() : ParameterValue();
    };
    float straighten = read("Straighten").floatValue();
    float rotation = read("Rotate").floatValue();
    ParameterValue cropValue = read("CropRectangle");
    // Without a crop vector the whole area counts as the crop. The four numbers are left, top,
    // width and height as fractions of the working size.
    ParameterVector crop = cropValue.isVector() ? *cropValue.vectorValue() : ParameterVector{{0, 0, 1, 1}};

    GeometryFrame frame;
    frame.mirror = read("Mirror").boolValue();
    bool quarterTurn = std::fmod(rotation, std::numbers::pi_v<float>) > 0.1f;
    frame.u = quarterTurn ? height : width;
    frame.v = quarterTurn ? width : height;
    // This has to come before the crop is scaled, because the crop fractions refer to the working
    // size that remains after straightening.
    if (straighten != 0) {
        base::Size inner = largestRectInRotatedRect(frame.u, frame.v, straighten).size;
        frame.u = inner.width;
        frame.v = inner.height;
    }
    // For an unturned 4000 x 3000 image, a crop of {0.25, 0, 0.5, 1} gives ox = 1000, oy = 0, ow =
    // 2000, oh = 3000 and a diagonal of about 3606.
    frame.ox = crop.at(0) * frame.u;
    frame.oy = crop.at(1) * frame.v;
    frame.ow = crop.at(2) * frame.u;
    frame.oh = crop.at(3) * frame.v;
    frame.cropDiagonal = std::sqrt(float(frame.ow * frame.ow + frame.oh * frame.oh));
    // Both rotations share one centre, so their angles simply add up.
    frame.turn = straighten + rotation;
    return frame;
}

}  // namespace

base::Dictionary FilterConfigurationSet::defaultFrameDefinition() {
    // Widening the float gives about 0.00999999978, which is not equal to the double 0.01. Writing
    // 0.01 here would change the default.
    const double shadow = double(0.01f);
    return base::Dictionary{{"FrameTemplateName", base::Value("")},
                            {"FrameShadowOffsetX", base::Value(shadow)},
                            {"FrameShadowOffsetY", base::Value(shadow)},
                            {"FrameShadowBlur", base::Value(shadow)},
                            {"MatColor", base::Value("White")},
                            {"MatThickness", base::Value(0.5)},
                            {"InsetPhoto", base::Value(true)}};
}

// The filter and parameter names below are the keys of the settings dictionaries and the parts of
// the paths. After a renaming, applySettings would log settings stored under the old name as
// unknown and skip them. The order of the push_back calls becomes the order of the filter indexes.
FilterConfigurationSet::FilterConfigurationSet() {
    const ParameterVector center{{0.5, 0.5}}, origin{{0, 0}}, unit{{1, 1}}, unitRectangle{{0, 0, 1, 1}};
    const ParameterValue emptyImage(ParameterImage::emptyImage());
    const ParameterValue emptyArray{base::Value(base::Array{})};
    const ParameterValue frameDefinition{base::Value(defaultFrameDefinition())};
    const double pi = std::numbers::pi;

    Parameters monochrome{single("Amount", 0, 1, 0), single("Hue", 0, 1, 0),
                          single("Saturation", 0, 1, 0.5f)};
    Parameters splitToning{single("ShadowHue", 0, 1, 0.5f), single("ShadowSat", 0, 1, 0),
                           single("HiliteHue", 0, 1, 0.5f), single("HiliteSat", 0, 1, 0),
                           single("Balance", 0, 1, 0.5f)};
    // This list serves as a pattern for Saturation, Hue and Brightness, and each of them takes a
    // deep copy. Copying the vector alone would copy shared pointers, and the three groups would
    // then refer to the same parameter objects.
    Parameters ranges = colorRanges();

    std::vector<FilterConfigurationPtr> filters;
    // Defaults are not zero throughout: Highlights and HighlightEnhancement start at their maximum
    // of 1, and AbsoluteTemperature starts at 4990. To find out whether something was changed, ask
    // isDefault rather than compare with zero.
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Tune", {group("Lighting", {single("Shadows", 0, 1, 0), single("Highlights", 0, 1, 1),
                                    group("Brilvane",
                                          {single("Band0", -1, 1, 0), single("Band1", -1, 1, 0),
                                           single("Band2", -1, 1, 0), single("Band3", -1, 1, 0),
                                           single("Band4", -1, 1, 0)},
                                          2),
                                    single("Dehaze", 0, 1, 0)}),
                 single("Exposure", -2, 2, 0),
                 group("Balance",
                       {single("Blacks", -1, 1, 0), single("Darks", -1, 1, 0), single("Contrast", -1, 1, 0),
                        single("Lights", -1, 1, 0), single("Whites", -1, 1, 0)},
                       2),
                 single("FillLight", 0, 1, 0), single("HighlightEnhancement", 0, 1, 1),
                 group("WhiteBalance", {single("Temperature", -1, 1, 0), single("Tint", -1, 1, 0),
                                        single("AbsoluteTemperature", 2000, 20000, 4990),
                                        single("AbsoluteTint", -150, 150, 0)}),
                 single("Vibrance", 0, 1, 0), group("Saturation", copyDeep(ranges)),
                 group("Hue", copyDeep(ranges)), group("Brightness", copyDeep(ranges)),
                 group("Monochrome", copyDeep(monochrome)), single("SepiaTone", 0, 1, 0),
                 single("CrossProcess", 0, 1, 0), group("SplitToning", copyDeep(splitToning))}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Detail", {single("Sharpness", 0, 1, 0), single("Denoise", 0, 1, 0), single("DenoiseColor", 0, 1, 0),
                   single("Blur", 0, 1, 0),
                   group("Skin", {single("Smoothing", 0, 1, 0), single("Brightening", 0, 1, 0)}),
                   group("Presence", {single("Orton", 0, 1, 0), single("SoftLight", 0, 1, 0),
                                      single("Clarity", -1, 1, 0), single("TonalWidth", 0, 1, 0.25f)})}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Vignette", {single("Amount", -1, 1, 0), single("Radius", 0, 1, 0.5f),
                     vector("Position", origin, unit, center)}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Focus",
        {integer("Mode", 0, 4, 0), single("Amount", 0, 1, 1), vector("Position", origin, unit, center),
         single("Radius", 0, 1, 0.5f), single("RadiusX", 0, 1, 0.3f), single("RadiusY", 0, 1, 0.5f),
         single("Feathering", 0, 1, 0.5f), single("Angle", -0.9f, 0.9f, 0),
         constantBounds("MaskImage", emptyImage)}));
    // Straighten and Rotate are in radians, so 0.15 is about 8.6 degrees. The function
    // geometryFrame reads Straighten, Rotate, CropRectangle and Mirror by these names, and a
    // parameter it can't find silently reads as empty.
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Geometry",
        {doubleWithSingleDefault("Straighten", -0.15, 0.15, 0), doubleWithSingleDefault("Rotate", -pi, pi, 0),
         vector("CropRectangle", unitRectangle, unitRectangle, unitRectangle), boolean("Mirror"),
         vector("ConstrainedCropRatio", origin, origin, origin)}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "ColorCube", {string("LUTImage"), single("Amount", 0, 1, 1), string("BlendMode"),
                      boolean("BlendReverse"), single("SoftFocusAmount", 0, 1, 0), string("LUTImage2")}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Texturize",
        {string("Texture"), single("Amount", 0, 1, 1), single("Scale", 0.01f, 1, 1),
         string("WrapMode", "ZOVBlendFilterWrapModeTile"),
         string("ResizeMode", "ZOVBlendFilterResizeModeScaleAspectFit"),
         string("BlendMode", "CISourceOverCompositing"), vector("Offset", origin, unit, center),
         doubleWithSingleDefault("Angle", -pi, pi, 0), boolean("FlipHorz"), boolean("FlipVert"),
         boolean("CreateAlpha"), boolean("ColorInvert"), boolean("Colorize"), single("HueShift", 0, 1, 0)}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Effect", {string("Name"), doubleParameter("Amount", 0, 1, 1), doubleParameter("Amount2", 0, 1, 0.5),
                   vector("Location", origin, unit, center), doubleParameter("Scale", 0, 1, 0.5),
                   doubleParameter("ScaleX", 0, 1, 0.5), doubleParameter("ScaleY", 0, 1, 0.5),
                   doubleParameter("Angle", -pi, pi, 0), doubleParameter("Seed", 0, 1, 0)}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "FilterSplashEffect", {string("EffectId"), doubleParameter("Amount", 0, 1, 1)}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Mask", {constantBounds("Image", emptyImage),
                 group("Gradient",
                       {integer("Type", 0, 4, 0), single("Amount", 0, 1, 1),
                        ParameterConfiguration::parameterConfigurationWithName(
                            "Invert", base::Value(0), base::Value(1), base::Value(false)),
                        vector("Position", origin, unit, center), single("Radius", 0, 1, 0.5f),
                        single("RadiusX", 0, 1, 0.5f), single("RadiusY", 0, 1, 0.5f),
                        single("Feathering", 0, 1, 0.5f), doubleWithSingleDefault("Angle", -pi, pi, 0)})}));
    // The sticker transform looks this parameter up by its path and expects an array of
    // dictionaries in it.
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Stickers", {constantBounds("StickerDefinitions", emptyArray)}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Frame",
        {constantBounds("FrameDefinition", frameDefinition), constantBounds("MaskImage", emptyImage)}));
    filters.push_back(FilterConfiguration::filterConfigurationWithName(
        "Text", {constantBounds("TextDefinitions", emptyArray)}));

    // The map sorts by name, so the creation order survives only in filterNames_. Both must hold
    // the same names for the index lookups to work.
    for (auto& filter : filters) {
        filterNames_.push_back(filter->name());
        filterConfigurations_[filter->name()] = filter;
    }
}

FilterConfigurationPtr FilterConfigurationSet::filterConfigurationNamed(std::string_view name) const {
    // An empty name gives null without a log entry, while an unknown name is logged.
    if (name.empty()) return nullptr;
    auto found = filterConfigurations_.find(name);
    if (found == filterConfigurations_.end()) {
        logPath("Unknown filter path %s", name);
        return nullptr;
    }
    return found->second;
}

// Accepts one to three parts: "Tune" gives the filter, "Tune.Exposure" a parameter and
// "Tune.WhiteBalance.Tint" a subparameter. A deeper path such as "Tune.Lighting.Brilvane.Band2" is
// refused here; parameterConfigurationNamed follows it.
std::shared_ptr<ConfigurationProtocol> FilterConfigurationSet::configurationNamed(
    std::string_view path) const {
    std::vector<std::string_view> parts = splitPath(path);
    if (parts.size() > 3) {
        logPath("Invalid configuration path %s", path);
        return nullptr;
    }
    FilterConfigurationPtr filter = filterConfigurationNamed(parts[0]);
    if (parts.size() == 1) return filter;
    ParameterConfigurationPtr parameter = filter ? filter->parameterConfigurationNamed(parts[1]) : nullptr;
    if (parameter && parts.size() == 3) parameter = parameter->subparameterWithName(parts[2]);
    // For an unknown filter this is the second entry in the log, since filterConfigurationNamed
    // has already reported the filter's own name.
    if (!parameter) logPath("Unknown parameter path %s", path);
    return parameter;
}

ParameterConfigurationPtr FilterConfigurationSet::parameterConfigurationNamed(std::string_view path) const {
    std::vector<std::string_view> parts = splitPath(path);
    // A single part can only name a filter, which is no parameter, so at least two are required.
    if (parts.size() < 2) {
        logPath("Invalid parameter path %s", path);
        return nullptr;
    }
    FilterConfigurationPtr filter = filterConfigurationNamed(parts[0]);
    ParameterConfigurationPtr parameter = filter ? filter->parameterConfigurationNamed(parts[1]) : nullptr;
    // Goes down one group level per further part, to any depth, and stops at the first name that
    // isn't found.
    for (std::size_t index = 2; parameter && index < parts.size(); ++index)
        parameter = parameter->subparameterWithName(parts[index]);
    if (!parameter) logPath("Unknown parameter path %s", path);
    return parameter;
}

FilterConfigurationPtr FilterConfigurationSet::filterConfigurationAtIndex(std::uint64_t index) const {
    if (index >= filterNames_.size()) return nullptr;
    // Going through the name means that a filter replaced by setFilterConfiguration is found at
    // its old index.
    return filterConfigurationNamed(filterNames_[std::size_t(index)]);
}

std::int64_t FilterConfigurationSet::indexOfFilterNamed(std::string_view name) const {
    auto found = std::find(filterNames_.begin(), filterNames_.end(), name);
    return found == filterNames_.end() ? kNotFound : std::int64_t(found - filterNames_.begin());
}

// With filtered set, default filters and default parameters are left out, so a set in which just
// Tune.Exposure was changed yields one Tune entry with one Exposure entry. Otherwise each filter
// gets an entry, even if its dictionary stays empty. The flag is also passed on to the parameters.
FilterSettings FilterConfigurationSet::filterSettingsFilteredNonDefaults(bool filtered) const {
    FilterSettings settings;
    for (const auto& [filterName, filter] : filterConfigurations_) {
        if (filtered && filter->isDefault()) continue;
        base::Dictionary parameters;
        for (const auto& [name, parameter] : filter->parameterConfigurations()) {
            if (filtered && parameter->isDefault()) continue;
            base::Value setting = parameter->parameterSettingFilteredNonDefaults(filtered);
            if (!setting.isNull()) parameters.insert_or_assign(name, std::move(setting));
        }
        settings.dictionary()[filterName] = base::Value(std::move(parameters));
    }
    return settings;
}

FilterSettings FilterConfigurationSet::filterSettingsForFilters(const std::vector<std::string>& names) const {
    FilterSettings settings;
    // Walking the map rather than the names makes the order of the names and any repeats
    // irrelevant, and names without a filter are ignored without a log entry. The settings include
    // default values.
    for (const auto& [filterName, filter] : filterConfigurations_)
        if (std::find(names.begin(), names.end(), filterName) != names.end())
            settings.dictionary()[filterName] = base::Value(filter->settings());
    return settings;
}

// Applies settings on top of the current values: whatever the dictionary doesn't name stays as it
// is. Unknown names and entries of the wrong type are logged and skipped, and the remaining
// entries still take effect, so a call can succeed in part.
void FilterConfigurationSet::applySettings(const FilterSettings& settings) {
    for (const auto& [filterName, filterSetting] : settings.dictionary()) {
        FilterConfigurationPtr filter = filterConfigurationNamed(filterName);
        // This message also covers an empty filter name, which filterConfigurationNamed passes
        // over without logging.
        if (!filter) {
            base::logf("Unknown filter '%s'", filterName.c_str());
            continue;
        }
        const base::Dictionary* parameters = filterSetting.dictionaryValue();
        if (!parameters) {
            base::logf("Invalid property type: %s", filterSetting.description().c_str());
            continue;
        }
        for (const auto& [name, setting] : *parameters) {
            if (auto parameter = filter->parameterConfigurationNamed(name))
                parameter->applySetting(setting);
            else
                base::logf("Unknown parameter '%s'", name.c_str());
        }
    }
}

void FilterConfigurationSet::applySettings(const base::Value& settings) {
    // Anything but a dictionary, null included, is logged and leaves the set unchanged.
    if (!settings.isDictionary()) {
        base::logf("Invalid property type: %s", settings.description().c_str());
        return;
    }
    applySettings(FilterSettings::initWithDictionary(settings));
}

void FilterConfigurationSet::setFilterSettings(const FilterSettings& settings) {
    // The reset must come first. Filtered settings omit default values, so without it a parameter
    // changed earlier and absent from the new settings would keep its old value.
    resetToDefaults();
    applySettings(settings);
}

// Copies the values of one whole filter from another set. Parameters are matched by name; those
// that the target lacks are skipped, and those that only the target has keep their values. If
// either set lacks the filter, nothing changes.
void FilterConfigurationSet::copyFilterParameterValuesForFilterNamed(std::string_view name,
                                                                     const FilterConfigurationSet& source) {
    FilterConfigurationPtr target = filterConfigurationNamed(name);
    FilterConfigurationPtr from = source.filterConfigurationNamed(name);
    if (!target || !from) return;
    for (const auto& [parameterName, parameter] : from->parameterConfigurations()) {
        ParameterConfigurationPtr destination = target->parameterConfigurationNamed(parameterName);
        if (!destination) continue;
        // A group hands its content over through copyValueFrom, and a plain parameter hands over
        // its single value.
        if (parameter->isGroup())
            destination->copyValueFrom(*parameter);
        else
            destination->setValue(parameter->value());
    }
}

// Copies only the listed parameters of the filter. A name missing in either set is skipped without
// a log entry, and an empty list copies nothing.
void FilterConfigurationSet::copyFilterParameterValuesForFilterNamed(
    std::string_view name, const std::vector<std::string>& parameters, const FilterConfigurationSet& source) {
    FilterConfigurationPtr target = filterConfigurationNamed(name);
    FilterConfigurationPtr from = source.filterConfigurationNamed(name);
    if (!target || !from) return;
    for (const auto& parameterName : parameters) {
        ParameterConfigurationPtr parameter = from->parameterConfigurationNamed(parameterName);
        ParameterConfigurationPtr destination = target->parameterConfigurationNamed(parameterName);
        if (!parameter || !destination) continue;
        if (!parameter->isGroup()) {
            destination->setValue(parameter->value());
            continue;
        }
        // Subparameters are matched by name and not by position, so the two groups may differ in
        // order or content.
        for (const auto& subparameter : parameter->subparameters())
            if (auto targetSubparameter = destination->subparameterWithName(subparameter->name()))
                targetSubparameter->setValue(subparameter->value());
    }
}

void FilterConfigurationSet::resetToDefaults() {
    for (const auto& [name, filter] : filterConfigurations_) filter->resetToDefaults();
}

bool FilterConfigurationSet::allPararametersAreDefaults() const {
    return std::all_of(filterConfigurations_.begin(), filterConfigurations_.end(),
                       [](const auto& entry) { return entry.second->isDefault(); });
}

// Makes the white balance recorded with the photo both the default and the current value,
// replacing the absolute temperature and tint set before. Changing just the value would leave the
// catalogue defaults of 4990 and 0 as the ones to reset to.
void FilterConfigurationSet::setAsShotWhiteBalanceTemperature(double temperature, double tint) {
    for (auto [path, value] : {std::pair{"Tune.WhiteBalance.AbsoluteTemperature", temperature},
                               std::pair{"Tune.WhiteBalance.AbsoluteTint", tint}}) {
        if (auto parameter = parameterConfigurationNamed(path)) {
            parameter->setDefaultValue(base::Value(value));
            parameter->setValue(base::Value(value));
        }
    }
}

void FilterConfigurationSet::setFilterConfiguration(const FilterConfigurationPtr& filter) {
    if (!filter) return;
    // The map must be searched before it is written. After the assignment below the name would
    // always be found, and a new filter would never reach filterNames_. A filter with a known name
    // takes over the position of the one it replaces.
    if (filterConfigurations_.find(filter->name()) == filterConfigurations_.end())
        filterNames_.push_back(filter->name());
    filterConfigurations_[filter->name()] = filter;
}

// Recomputes the stickers so that they stay on the same spot of the photo when the crop, rotation
// or mirroring changes. The old geometry is read from this set, so call this before the new
// geometry is stored here. Only the sticker definitions are changed; storing the geometry is left
// to the caller.
void FilterConfigurationSet::transformStickerDefinitionsWithGeometry(const FilterConfigurationPtr& geometry,
                                                                     double imageWidth, double imageHeight) {
    ParameterConfigurationPtr definitions = parameterConfigurationNamed("Stickers.StickerDefinitions");
    const base::Value* stickers = definitions ? definitions->value().plain() : nullptr;
    if (!stickers || !stickers->arrayValue() || stickers->arrayValue()->empty()) return;

    const double W = imageWidth, H = imageHeight;
    const float D = std::sqrt(float(W * W + H * H));
    // No geometry given: the geometry of a new document.
    FilterConfigurationPtr newGeometry =
        geometry ? geometry : FilterConfigurationSet().geometryFilterConfiguration();
    // If no geometry was passed in, the shared pointer above keeps the default one alive after its
    // temporary set is gone.
    FilterConfigurationPtr currentGeometry = geometryFilterConfiguration();
    GeometryFrame old = geometryFrame(currentGeometry.get(), W, H);
    GeometryFrame next = geometryFrame(newGeometry.get(), W, H);
    // A crop without area (or an image without size) has no positions to map into: the stickers stay as
    // they are rather than taking non-finite values.
    if (!(W > 0 && H > 0 && std::isfinite(D)) || !old.isUsable() || !next.isUsable()) {
        base::log("FilterConfigurationSet: stickers not moved, the crop rectangle or image has no area");
        return;
    }
    // Mirroring reverses the sense of rotation, so the product of the signs is -1 when exactly one
    // of the two geometries is mirrored.
    const float sign0 = old.mirror ? -1.f : 1.f, sign1 = next.mirror ? -1.f : 1.f;

    base::Array moved;
    for (const base::Value& sticker : *stickers->arrayValue()) {
        // Entries that aren't dictionaries pass through unchanged, so the number and order of the
        // entries stay the same.
        if (!sticker.isDictionary()) {
            moved.push_back(sticker);
            continue;
        }
        float p = sticker["PositionX"].toFloat(), q = sticker["PositionY"].toFloat();
        float k = sticker["Scale"].toFloat(), a = sticker["Angle"].toFloat();
        bool mirrored = sticker["Mirror"].toBool();

        // Turns the crop fraction into pixels measured from the centre of the working area. With
        // an uncropped, unturned 4000 x 3000 image, position (0.75, 0.5) becomes (1000, 0).
        PointF point{old.ox + old.ow * p - old.u / 2, old.oy + old.oh * q - old.v / 2};
        PointF unrotated = rotate(point, -old.turn);
        // With the old turn undone, X and Y are fractions of the full image, independent of either
        // geometry. The example gives X = (2000 + 1000) / 4000 = 0.75.
        double X = (W / 2 + unrotated.x) / W, Y = (H / 2 + unrotated.y) / H;
        // The first flip removes the old mirroring and the second applies the new one, so two
        // mirrored geometries cancel out. With only one of them mirrored, 0.75 becomes 0.25.
        if (old.mirror) X = 1 - X;
        if (next.mirror) X = 1 - X;
        // The flag flips once for each mirrored geometry and so ends unchanged if both are
        // mirrored.
        mirrored = (mirrored != old.mirror) != next.mirror;
        // The difference a - old.turn is the sticker's angle relative to the unturned photo. For a
        // = 0.3, an old turn of 0.1, a new turn of 0 and mirroring only in the new geometry, the
        // result is -0.2.
        double angle = next.turn + sign0 * sign1 * (a - old.turn);
        // Scale is relative to the crop diagonal. If the diagonal shrinks from 5000 to 2500
        // pixels, a scale of 0.2 becomes 0.4 and the sticker keeps its size on the photo. D
        // cancels out apart from rounding.
        double scale = (D / next.cropDiagonal) * ((old.cropDiagonal / D) * k);
        // Runs the first steps in reverse with the new geometry: turn about the centre, move to
        // the corner of the new crop and divide by its size. If the new crop is the right half of
        // the example image, x = (2000 + 1000 - 2000) / 2000 = 0.5. Nothing is clamped, so a
        // sticker outside the new crop gets a position below 0 or above 1.
        PointF placed = rotate({W * X - W / 2, H * Y - H / 2}, next.turn);
        double x = (next.u / 2 + placed.x - next.ox) / next.ow;
        double y = (next.v / 2 + placed.y - next.oy) / next.oh;
        // A sticker whose result isn't finite keeps its old entry instead of storing NaN or
        // infinity.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale) || !std::isfinite(angle)) {
            moved.push_back(sticker);
            continue;
        }

        // The entry is built anew, so a moved sticker carries just the keys written here. A
        // further sticker key has to be copied here too, or it is lost with the next geometry
        // change.
        base::Dictionary result;
        if (sticker.contains("Name")) result["Name"] = sticker["Name"];
        if (sticker.contains("Pack")) result["Pack"] = sticker["Pack"];
        result["PositionX"] = base::Value(x);
        result["PositionY"] = base::Value(y);
        result["Scale"] = base::Value(scale);
        result["Angle"] = base::Value(angle);
        result["Mirror"] = base::Value(mirrored);
        moved.push_back(base::Value(std::move(result)));
    }
    // The array is replaced in one step after the loop, because the loop still reads the old one
    // through stickers.
    definitions->setValue(base::Value(std::move(moved)));
}

// The new set creates its own filters and parameters and then takes over the values as settings.
// Copying the map instead would share the parameter objects, and a change in one set would show in
// the other.
std::unique_ptr<FilterConfigurationSet> FilterConfigurationSet::copy() const {
    auto copy = std::make_unique<FilterConfigurationSet>();
    copy->applySettings(filterSettings());
    return copy;
}
