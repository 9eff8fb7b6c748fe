// ZOVTextOverlayDefinition: one caption as the edit document stores it (a dictionary of "Text",
// "TextColor", "Scale", "FontName", "Angle", "Position" and the two positionings), read with its
// fallbacks and written back with the same keys. The text tool and the renderer both read it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/base/Value.h"
#include "platform/ui/Color.h"

struct ZOVTextOverlayDefinition {
    static constexpr double kDefaultScale = 0.05;

    std::string text;
    ui::Color textColor = ui::Color::white();
    double scale = kDefaultScale;
    std::optional<std::string> fontName;
    double angle = 0;  // radians, clockwise on screen
    base::Point position;
    std::int64_t horizontalPositioning = 0;  // -1 left, 0 centre, +1 right
    std::int64_t verticalPositioning = 0;    // -1 top, 0 centre, +1 bottom

    // None without a "Text"; a colour or position that is not a vector of the right length gives white
    // or (0, 0); a zero or missing scale gives 0.05; positionings are truncated towards zero.
    static std::optional<ZOVTextOverlayDefinition> fromDictionary(const base::Dictionary& dictionary);
    // Every definition of an array that has a "Text", in order.
    static std::vector<ZOVTextOverlayDefinition> fromArray(const base::Array& array);
    // The eight keys.
    base::Dictionary toDictionary() const;
};
