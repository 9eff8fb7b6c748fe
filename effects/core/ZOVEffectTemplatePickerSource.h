// ZOVEffectTemplatePickerSource: the shipped effect templates as an effect-picker source: every template
// of every pack, nine to a page in pack order, each drawn through a filter manager of its own.
#pragma once

#include <memory>
#include <mutex>

#include "effects/core/ZOVEffectPickerSourceProtocol.h"
#include "effects/core/ZOVEffectTemplatesManager.h"

class ZOVFilterManager;

class ZOVEffectTemplatePickerSource : public ZOVEffectPickerSourceProtocol {
public:
    static constexpr std::size_t kEffectsPerPage = 9;

    explicit ZOVEffectTemplatePickerSource(
        const ZOVEffectTemplatesManager& manager = ZOVEffectTemplatesManager::sharedManager());

    std::optional<std::string> displayNameForEffect(const std::string& effectId) const override;
    imaging::Image imageWithEffect(const imaging::Image& image, const std::string& effectId) override;
    std::vector<std::string> allEffectIDs() const override;
    const std::vector<std::vector<std::string>>& effectPageFilterIDs() const override { return pages_; }

private:
    const ZOVEffectTemplatesManager& manager_;
    std::vector<std::vector<std::string>> pages_;
    std::mutex mutex_;  // the filter manager is one document for every call
    std::shared_ptr<ZOVFilterManager> filterManager_;
};
