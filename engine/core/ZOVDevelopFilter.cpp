/*
 * Runs an image through one colour cube that stands for the tone and colour inputs together. Two
 * static tables, one of single numbers and one of eight-band families, drive the constructor, the
 * key list, the published attributes, the identity test and the copy into DevelopSettings, so
 * these agree on keys and order. outputImage hands back the input while isActive is false.
 * Otherwise updateColorCubeData compares the inputs with the values recorded for the last cube,
 * makes a new cube if one differs, and loads it into the colour-cube filter that then draws the
 * image.
 */
#include "engine/core/ZOVDevelopFilter.h"

#include <array>

namespace {

using imaging::Parameter;

// The position is the band number that ends the input key, so reordering the names would put
// titles on the wrong bands.
const char* const kBandNames[8] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Magent"};

// One row per number input. A row without a title is left out of the published attributes, so its
// 0 to 0 range is not read, yet its value still reaches the cube.
struct ScalarInput {
    std::string key;
    Parameter creation;
    const char* title;  // published title, or null
    double minimum, maximum;
    float identity;  // the value at which the input is inactive
    // False for values that do nothing alone: a monochrome hue of 200 with a monochrome amount of
    // 0 leaves the filter inactive. A change to such a value still renews the cube once the filter
    // is active.
    bool tested;     // whether the identity test looks at it
    float DevelopSettings::*field;
};

// The number inputs in the order the identity test reads them.
const std::vector<ScalarInput>& scalarInputs() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<ScalarInput> inputs = [] {
        using S = DevelopSettings;
        std::vector<ScalarInput> list = {
            {"inputExposure", 0.0f, "Exposure", -4, 4, 0, true, &S::exposure},
            {"inputHighlightEnhancement", 0.0f, "Highlight Enhancement", 0, 1, 0, true, &S::highlightEnhancement},
            {"inputContrast", 0.0f, "Contrast", -1, 1, 0, true, &S::contrast},
            {"inputBlacks", 0.0f, nullptr, 0, 0, 0, true, &S::blacks},
            {"inputDarks", 0.0f, nullptr, 0, 0, 0, true, &S::darks},
            {"inputLights", 0.0f, nullptr, 0, 0, 0, true, &S::lights},
            {"inputWhites", 0.0f, nullptr, 0, 0, 0, true, &S::whites},
            {"inputCrossProcess", 0.0f, nullptr, 0, 0, 0, true, &S::crossProcess},
            {"inputFillLight", 0.0f, "Fill Light", 0, 1, 0, true, &S::fillLight},
            {"inputBlackPoint", 0.0f, "Black Point", 0, 1, 0, true, &S::blackPoint},
            {"inputWhitePoint", 1.0f, "White Point", 0, 1, 1, true, &S::whitePoint},
            {"inputGamma", 1.0f, "Gamma", 0.2, 3, 1, true, &S::gamma},
            {"inputWBTemperature", 0.0f, "WB Temperature", -1, 1, 0, true, &S::wbTemperature},
            {"inputWBTint", 0.0f, "WB Tint", -1, 1, 0, true, &S::wbTint},
            {"inputSaturation", 0.0f, "Saturation", -1, 1, 0, true, &S::saturation},
            {"inputHue", 0.0f, "Hue", -1, 1, 0, true, &S::hue},
            {"inputBrightness", 0.0f, "Brightness", -1, 1, 0, true, &S::brightness},
            {"inputVibrance", 0.0f, "Vibrance", -1, 1, 0, true, &S::vibrance},
            {"inputMonochromeAmount", 0.0, "Monochrome Amount", 0, 1, 0, true, &S::monochromeAmount},
            {"inputMonochromeHue", 0.0f, "Monochrome Hue", 0, 360, 0, false, &S::monochromeHue},
            {"inputMonochromeSaturation", 0.0f, "Monochrome Saturation", 0, 1, 0, false, &S::monochromeSaturation},
            {"inputSplitToningShadowsHue", 0.0f, "Split Toning Shadows Hue", 0, 1, 0, false, &S::splitToningShadowsHue},
            {"inputSplitToningShadowsSaturation", 0.0f, "Split Toning Shadows Saturation", 0, 1, 0, true,
             &S::splitToningShadowsSaturation},
            {"inputSplitToningHilitesHue", 0.0f, "Split Toning Highlights Hue", 0, 1, 0, false, &S::splitToningHilitesHue},
            {"inputSplitToningHilitesSaturation", 0.0f, "Split Toning Highlights Saturation", 0, 1, 0, true,
             &S::splitToningHilitesSaturation},
            {"inputSplitToningBalance", 0.5f, "Split Toning Balance", 0, 1, 0.5f, false, &S::splitToningBalance},
        };
        return list;
    }();
    return inputs;
}

struct BandInput {
    std::string key;
    std::string title;
    std::array<float, 8> DevelopSettings::*bands;
    int index;
};

// Three families of eight bands give 24 rows, saturation first, then hue, then brightness. Key and
// title come from the same index: band 3 of the hue family is "inputHueBand3" with the title "Hue
// Green".
const std::vector<BandInput>& bandInputs() {
    static const std::vector<BandInput> inputs = [] {
        std::vector<BandInput> list;
        const struct {
            const char* key;
            const char* title;
            std::array<float, 8> DevelopSettings::*bands;
        } families[] = {{"inputSaturationBand", "Saturation ", &DevelopSettings::saturationBands},
                        {"inputHueBand", "Hue ", &DevelopSettings::hueBands},
                        {"inputBrightnessBand", "Brightness ", &DevelopSettings::brightnessBands}};
        for (const auto& family : families)
            for (int band = 0; band < 8; ++band) {
                std::string name = kBandNames[band];
                if (family.bands == &DevelopSettings::brightnessBands && band == 7) name = "Magenta";
                list.push_back({family.key + std::to_string(band), family.title + name, family.bands, band});
            }
        return list;
    }();
    return inputs;
}

const char* const kWarningKeys[2] = {"inputPreExposureWarning", "inputPostExposureWarning"};

// An absent value or one that is not a number reads as 0. For white point and gamma, whose
// identity is 1, that counts as a change and makes the filter active.
float floatOf(const Parameter& value) {
    return value.isNumber() ? float(value.toDouble()) : 0.0f;
}

// False unless both sides are numbers, so an absent input never counts as unchanged.
bool sameNumber(const Parameter& a, const Parameter& b) {
    return a.isNumber() && b.isNumber() && a.toDouble() == b.toDouble();
}

}  // namespace

// Every input starts at its identity, so a new filter passes its image through until something is
// set.
ZOVDevelopFilter::ZOVDevelopFilter() : imaging::Filter("ZOVDevelopFilter") {
    for (const char* key : kWarningKeys) setValue(key, false);
    for (const ScalarInput& input : scalarInputs()) setValue(input.key, input.creation);
    for (const BandInput& input : bandInputs()) setValue(input.key, 0.0f);
}

void ZOVDevelopFilter::registerFilter() {
    imaging::Filter::registerFilter("ZOVDevelopFilter", [] { return std::make_shared<ZOVDevelopFilter>(); });
}

// Two warnings, 26 numbers and 24 bands make 52 keys. The image is not among them, so a new photo
// with the same settings reuses the cube.
const std::vector<std::string>& ZOVDevelopFilter::developInputKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> list(std::begin(kWarningKeys), std::end(kWarningKeys));
        for (const ScalarInput& input : scalarInputs()) list.push_back(input.key);
        for (const BandInput& input : bandInputs()) list.push_back(input.key);
        return list;
    }();
    return keys;
}

std::vector<imaging::InputAttributes> ZOVDevelopFilter::inputAttributes() const {
    std::vector<imaging::InputAttributes> attributes;
    auto add = [&](const std::string& key, const std::string& title, double minimum, double maximum,
                   Parameter identity) {
        imaging::InputAttributes entry;
        entry.name = key;
        entry.displayName = title;
        // The slider covers the whole permitted range, and below the default is also the identity
        // value.
        entry.minimum = entry.sliderMinimum = minimum;
        entry.maximum = entry.sliderMaximum = maximum;
        entry.defaultValue = entry.identity = std::move(identity);
        attributes.push_back(std::move(entry));
    };
    for (const ScalarInput& input : scalarInputs())
        if (input.title)
            add(input.key, input.title, input.minimum, input.maximum,
                input.key == "inputExposure" ? Parameter(0) : Parameter(double(input.identity)));
    for (const BandInput& input : bandInputs()) add(input.key, input.title, -1, 1, 0.0);
    add("inputAdvancedColorMode", "Advanced Color Mode", 0, 2, Parameter(0));
    // Relies on the entry just added being the last one; the others keep the type they were
    // created with.
    attributes.back().type = imaging::AttributeType::Integer;
    return attributes;
}

bool ZOVDevelopFilter::isActive() const {
    if (floatOf(valueForKey("inputExposure")) != 0) return true;
    for (const char* key : kWarningKeys)
        if (floatOf(valueForKey(key)) != 0) return true;
    // The comparison is made in float, the precision the generator receives, so a double too small
    // for float counts as 0.
    for (const ScalarInput& input : scalarInputs())
        if (input.tested && floatOf(valueForKey(input.key)) != input.identity) return true;
    for (const BandInput& input : bandInputs())
        if (floatOf(valueForKey(input.key)) != 0) return true;
    return false;
}

// Copies every row, also those the identity test skips, through the member pointers of the tables.
// A new input therefore needs a settings field and a table row, with no change here.
DevelopSettings ZOVDevelopFilter::settingsFromInputs() const {
    DevelopSettings settings;
    settings.preExposureWarning = floatOf(valueForKey(kWarningKeys[0])) != 0;
    settings.postExposureWarning = floatOf(valueForKey(kWarningKeys[1])) != 0;
    for (const ScalarInput& input : scalarInputs()) settings.*input.field = floatOf(valueForKey(input.key));
    for (const BandInput& input : bandInputs())
        (settings.*input.bands)[std::size_t(input.index)] = floatOf(valueForKey(input.key));
    return settings;
}

void ZOVDevelopFilter::updateColorCubeData() const {
    // The loop does not stop at the first difference. If two inputs changed and only one were
    // recorded, the next call would find the other and throw away a cube that is already right.
    for (const std::string& key : developInputKeys()) {
        const Parameter current = valueForKey(key);
        auto stored = colorCubeInputValues_.find(key);
        if (stored != colorCubeInputValues_.end() && sameNumber(current, stored->second)) continue;
        colorCubeData_.reset();
        colorCubeDimension_.reset();
        if (current.isNull())
            colorCubeInputValues_.erase(key);
        else
            colorCubeInputValues_[key] = current;
    }
    // The cube is still here only if no key differed in the loop above.
    if (colorCubeData_) return;
    if (!lutGenerator_) lutGenerator_ = std::make_unique<ZOVAdvancedColorLUTGenerator>();
    lutGenerator_->setSettings(settingsFromInputs());
    colorCubeData_ = lutGenerator_->colorCubeData();
    colorCubeDimension_ = lutGenerator_->colorCubeDimension();
    ++generations_;
    if (!colorCubeFilter_) colorCubeFilter_ = imaging::Filter::create("CIColorCubeWithColorSpace");
    colorCubeFilter_->setValue("inputCubeDimension", *colorCubeDimension_);
    colorCubeFilter_->setValue("inputCubeData", base::Value(*colorCubeData_));
    // The cube is made for sRGB-encoded values: the lattice meets the pixels in that encoding.
    colorCubeFilter_->setValue("inputColorSpace", "sRGB");
}

imaging::Image ZOVDevelopFilter::outputImage() const {
    const imaging::Image image = imageForKey("inputImage");
    // Tested before the cube is touched, so identity costs no generation. The last cube also
    // survives: exposure going from 1 to 0 and back to 1 uses it again.
    if (!isActive()) return image;
    updateColorCubeData();
    // The colour-cube filter is made inside updateColorCubeData, so that call has to come first.
    // The image is set on each call because the cube filter otherwise keeps the previous one.
    colorCubeFilter_->setValue("inputImage", image);
    return colorCubeFilter_->outputImage();
}
