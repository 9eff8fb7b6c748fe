// ZOVEffectPickerSourceProtocol: what the effect picker asks of the table of effects it shows (the
// camera's live effects, the filter-splash effects, the effect packs): pages of identifiers, display
// names and the input image with an effect applied.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"

class ZOVEffectPickerSourceProtocol {
public:
    virtual ~ZOVEffectPickerSourceProtocol() = default;
    // The text shown on an effect's preview (none shows no text).
    virtual std::optional<std::string> displayNameForEffect(const std::string& effectId) const = 0;
    // The input with the effect applied; the null image when it cannot be drawn. Called on the picker's
    // workers while the main thread may change the source's settings: safe on any thread.
    virtual imaging::Image imageWithEffect(const imaging::Image& image, const std::string& effectId) = 0;
    // Every identifier (the picker does not use it).
    virtual std::vector<std::string> allEffectIDs() const = 0;
    // The pages, in order: the picker shows at most the first nine identifiers of each.
    virtual const std::vector<std::vector<std::string>>& effectPageFilterIDs() const = 0;
};
