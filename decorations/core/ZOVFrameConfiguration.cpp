/*
 * Holds one edit's frame settings, converts them to and from a property list, and works out where
 * the parts of a framed picture go. setPropertyList looks the template up by name in a registry
 * and replaces the other stored settings with it. calculateFrameDrawingMetrics reads the settings
 * without changing them, asks the template for its margin and thickness at the photo's size, and
 * fills in the caller's metrics. Changing the template resets the mat thickness, so a chosen
 * thickness must be set after the template.
 */
#include "decorations/core/ZOVFrameConfiguration.h"

#include "decorations/core/ZOVFrameTemplatesManager.h"

#include <algorithm>
#include <cmath>

namespace {

// The single-precision 0.01 the shadow values have always been stored as.
const double kShadowDefault = double(0.01f);

double nearest(double value) {
    return std::round(value);
}

// A missing key reads as 0, and stored numbers pass through single precision.
float floatForKey(const base::Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? 0.0f : found->second.toFloat(0);
}

}  // namespace

ZOVFrameConfiguration::ZOVFrameConfiguration()
    : frameShadowOffset_{kShadowDefault, kShadowDefault}, frameShadowBlur_(kShadowDefault) {}

ZOVFrameConfiguration ZOVFrameConfiguration::defaultConfigurationWithFrameTemplate(
    ZOVFrameTemplatePtr frameTemplate) {
    ZOVFrameConfiguration configuration;
    configuration.setFrameTemplate(std::move(frameTemplate));
    return configuration;
}

ZOVFrameConfiguration ZOVFrameConfiguration::defaultConfiguration() {
    return defaultConfigurationWithFrameTemplate(ZOVFrameTemplate::templateForEmptyFrame());
}

ZOVFrameConfiguration ZOVFrameConfiguration::configurationWithPropertyList(
    const base::Value& propertyList, const ZOVFrameTemplatesManager* registry) {
    ZOVFrameConfiguration configuration;
    configuration.setPropertyList(propertyList, registry);
    return configuration;
}

void ZOVFrameConfiguration::setFrameTemplate(ZOVFrameTemplatePtr frameTemplate) {
    // Setting the same object again keeps a mat thickness adjusted since; the test is on the
    // pointer, so another object of the same name resets it.
    if (frameTemplate == frameTemplate_) return;
    frameTemplate_ = std::move(frameTemplate);
    matThickness_ = frameTemplate_ ? frameTemplate_->matThickness() : 0;
}

base::Dictionary ZOVFrameConfiguration::propertyList() const {
    return base::Dictionary{
        {"FrameTemplateName", base::Value(frameTemplate_ ? frameTemplate_->name() : std::string())},
        {"FrameShadowOffsetX", base::Value(frameShadowOffset_.width)},
        {"FrameShadowOffsetY", base::Value(frameShadowOffset_.height)},
        {"FrameShadowBlur", base::Value(frameShadowBlur_)},
        {"MatColor", base::Value(matColor_.value_or(std::string()))},
        {"MatThickness", base::Value(matThickness_)},
        {"InsetPhoto", base::Value(insetPhoto_)}};
}

void ZOVFrameConfiguration::setPropertyList(const base::Value& propertyList,
                                            const ZOVFrameTemplatesManager* registry) {
    static const base::Dictionary kEmpty;
    // Anything but a dictionary is read as an empty one: no template, no mat colour, no inset and
    // 0 for the numbers, not the constructor's defaults.
    const base::Dictionary& entries =
        propertyList.dictionaryValue() ? *propertyList.dictionaryValue() : kEmpty;
    if (!registry) registry = &ZOVFrameTemplatesManager::sharedManager();

    auto name = entries.find("FrameTemplateName");
    const std::string* templateName = name == entries.end() ? nullptr : name->second.string();
    setFrameTemplate(templateName ? registry->templateWithName(*templateName) : nullptr);
    frameShadowOffset_ = {floatForKey(entries, "FrameShadowOffsetX"),
                          floatForKey(entries, "FrameShadowOffsetY")};
    frameShadowBlur_ = floatForKey(entries, "FrameShadowBlur");
    auto color = entries.find("MatColor");
    matColor_ = color != entries.end() && color->second.isString() ? std::optional(*color->second.string())
                                                                   : std::nullopt;
    // This has to follow setFrameTemplate, which may have just put the template's own thickness
    // here; the stored value wins, or 0 when the key is missing.
    matThickness_ = floatForKey(entries, "MatThickness");
    auto inset = entries.find("InsetPhoto");
    insetPhoto_ = inset != entries.end() && inset->second.toBool(false);
}

void ZOVFrameConfiguration::calculateFrameDrawingMetrics(FrameDrawingMetrics& metrics, base::Size photoSize,
                                                         base::Size destinationSize) const {
    const double w = photoSize.width, h = photoSize.height;
    const double d = double(std::sqrt(float(w * w + h * h)));
    double margin = 0, thickness = 0;
    if (frameTemplate_) {
        margin = frameTemplate_->frameMarginForPhotoSize(photoSize);
        thickness = frameTemplate_->frameThicknessForPhotoSize(photoSize);
    }
    double frameMargin = 0, matCandidate = 0;
    // A template with an empty name gets neither margin nor mat; "NoFrame" loses only the margin
    // and can still have a mat.
    if (!frameTemplate_ || !frameTemplate_->name().empty()) {
        matCandidate = matThickness_ * d * 0.05;
        frameMargin = frameTemplate_ && frameTemplate_->name() == "NoFrame" ? 0 : margin;
    }
    const double mat = matColor_ && !matColor_->empty() ? matCandidate : 0;
    const double border = frameMargin + mat;
    // Without inset the border adds no room: the outer size comes from the photo alone, and the
    // photo starts at the outer origin.
    const double framedWidth = insetPhoto_ ? w + 2 * border : w;
    const double framedHeight = insetPhoto_ ? h + 2 * border : h;
    // An empty photo has nothing to fit: every measure is 0.
    const float scale = framedWidth > 0 && framedHeight > 0
                            ? std::min(float(destinationSize.width / framedWidth),
                                       float(destinationSize.height / framedHeight))
                            : 0.0f;
    const double s = double(scale);

    metrics.scale = s;
    metrics.diagonal = nearest(d * s);
    metrics.photoSize = {std::ceil(w * s), std::ceil(h * s)};
    metrics.frameMargin = nearest(frameMargin * s);
    metrics.frameThickness = nearest(thickness * s);
    metrics.matWidth = nearest(mat * s);
    // Rounded from the unrounded sum, so it can differ from the two rounded parts: 2.4 + 2.4 gives
    // 5, while each part alone gives 2.
    metrics.borderWidth = nearest(border * s);
    metrics.size = {nearest(framedWidth * s), nearest(framedHeight * s)};
    metrics.origin = {(destinationSize.width - metrics.size.width) * 0.5,
                      (destinationSize.height - metrics.size.height) * 0.5};
    metrics.photoOrigin = insetPhoto_ ? base::Point{metrics.origin.x + metrics.borderWidth,
                                                    metrics.origin.y + metrics.borderWidth}
                                      : metrics.origin;
}
