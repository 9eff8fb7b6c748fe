/*
 * Turns a stored caption dictionary into a definition and back. The reading helpers treat a
 * missing key and a value of the wrong type alike, so a bad field falls back by itself and only an
 * unusable "Text" drops the caption. Colour and position travel as strings, written by
 * vectorString and parsed by vectorFromString.
 */
#include "decorations/core/ZOVTextOverlayDefinition.h"

#include "common/VectorString.h"

#include <algorithm>
#include <cmath>

namespace {

// The pointer leads into the dictionary itself, so it holds only while that entry exists.
const base::Value* valueFor(const base::Dictionary& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

std::optional<std::vector<double>> vectorFor(const base::Dictionary& dictionary, const char* key,
                                             std::size_t count) {
    const base::Value* value = valueFor(dictionary, key);
    if (!value || !value->isString()) return std::nullopt;
    auto vector = vectorFromString(*value->string());
    // The length must match exactly, since callers index the result unchecked: a "TextColor" of
    // three numbers gives none, and the colour stays white.
    if (!vector || vector->size() != count) return std::nullopt;
    return vector;
}

double numberFor(const base::Dictionary& dictionary, const char* key) {
    const base::Value* value = valueFor(dictionary, key);
    return value && value->isNumber() ? value->toDouble() : 0;
}

}  // namespace

std::optional<ZOVTextOverlayDefinition> ZOVTextOverlayDefinition::fromDictionary(
    const base::Dictionary& dictionary) {
    const base::Value* text = valueFor(dictionary, "Text");
    if (!text || !text->isString()) return std::nullopt;
    ZOVTextOverlayDefinition definition;
    definition.text = *text->string();
    if (auto color = vectorFor(dictionary, "TextColor", 4))
        definition.textColor = {(*color)[0], (*color)[1], (*color)[2], (*color)[3]};
    const double scale = numberFor(dictionary, "Scale");
    // numberFor gives 0 for a missing or non-numeric scale, so those cases and a stored 0 all end
    // as 0.05; a negative scale is kept.
    definition.scale = scale == 0 ? kDefaultScale : scale;
    if (const base::Value* font = valueFor(dictionary, "FontName"); font && font->isString())
        definition.fontName = *font->string();
    definition.angle = numberFor(dictionary, "Angle");
    if (auto position = vectorFor(dictionary, "Position", 2))
        definition.position = {(*position)[0], (*position)[1]};
    auto truncated = [](double value) {
        // Clamping comes before the cast because converting a double beyond the integer's range is
        // undefined; NaN and infinities become 0. So 1.7 gives 1, -0.4 gives 0 and 7 gives 2.
        return std::isfinite(value) ? static_cast<std::int64_t>(std::trunc(std::clamp(value, -2.0, 2.0))) : 0;
    };
    definition.horizontalPositioning = truncated(numberFor(dictionary, "HorizontalPositioning"));
    definition.verticalPositioning = truncated(numberFor(dictionary, "VerticalPositioning"));
    return definition;
}

std::vector<ZOVTextOverlayDefinition> ZOVTextOverlayDefinition::fromArray(const base::Array& array) {
    std::vector<ZOVTextOverlayDefinition> definitions;
    // Skipped entries leave no gap: of three entries with no "Text" in the second, the third lands
    // at index 1.
    for (const base::Value& entry : array)
        if (const base::Dictionary* dictionary = entry.dictionaryValue())
            if (auto definition = fromDictionary(*dictionary)) definitions.push_back(std::move(*definition));
    return definitions;
}

base::Dictionary ZOVTextOverlayDefinition::toDictionary() const {
    base::Dictionary dictionary;
    dictionary.emplace("Text", base::Value(text));
    dictionary.emplace(
        "TextColor",
        base::Value(vectorString(std::vector<double>{textColor.r, textColor.g, textColor.b, textColor.a})));
    dictionary.emplace("Scale", base::Value(scale));
    dictionary.emplace("FontName", base::Value(fontName.value_or(std::string())));
    dictionary.emplace("Angle", base::Value(angle));
    dictionary.emplace("Position", base::Value(vectorString(std::vector<double>{position.x, position.y})));
    dictionary.emplace("HorizontalPositioning", base::Value(horizontalPositioning));
    dictionary.emplace("VerticalPositioning", base::Value(verticalPositioning));
    return dictionary;
}
