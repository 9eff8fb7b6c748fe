/*
 * Offers the manager's templates to the picker, with template names as identifiers. The pages are
 * fixed at construction: templates added to the manager later can be found by name but appear on
 * no page. The manager is held by reference and must outlive this object.
 */
#include "effects/core/ZOVEffectTemplatePickerSource.h"

#include "editmodel/core/ZOVFilterManager.h"

ZOVEffectTemplatePickerSource::ZOVEffectTemplatePickerSource(const ZOVEffectTemplatesManager& manager)
    : manager_(manager), filterManager_(ZOVFilterManager::create()) {
    for (const auto& effect : manager_.allTemplates()) {
        // A page is opened only when a template is waiting for it, so none is empty: 20 templates
        // give pages of 9, 9 and 2.
        if (pages_.empty() || pages_.back().size() == kEffectsPerPage) pages_.emplace_back();
        pages_.back().push_back(effect->name());
    }
}

std::optional<std::string> ZOVEffectTemplatePickerSource::displayNameForEffect(
    const std::string& effectId) const {
    auto effect = manager_.templateWithName(effectId);
    return effect ? std::optional<std::string>(effect->displayName()) : std::nullopt;
}

imaging::Image ZOVEffectTemplatePickerSource::imageWithEffect(const imaging::Image& image,
                                                              const std::string& effectId) {
    auto effect = manager_.templateWithName(effectId);
    if (!effect || !image) return {};
    // Held until the output is made, so another call cannot change the input or settings in
    // between.
    std::lock_guard lock(mutex_);
    filterManager_->setInputImage(image);
    // The document is reused, so without this reset, values the new effect does not set would
    // carry over from the previous one.
    filterManager_->config().resetToDefaults();
    filterManager_->config().applySettings(effect->filterSettings());
    return filterManager_->outputImage();
}

std::vector<std::string> ZOVEffectTemplatePickerSource::allEffectIDs() const {
    std::vector<std::string> ids;
    for (const auto& page : pages_) ids.insert(ids.end(), page.begin(), page.end());
    return ids;
}
