/*
 * Keeps an ordered list of filter settings, converts it to and from a property list, and replays
 * it on an image. Adding a step builds a new list, while parsing accepts a list whole or not at
 * all. The applicator feeds each step's output into the next as input, so the order of steps
 * affects the result.
 */
#include "editmodel/core/ZOVImageAdjustments.h"

#include "editmodel/core/ZOVFilterManager.h"
#include "platform/base/Log.h"

ZOVImageAdjustments ZOVImageAdjustments::adjustmentsAfterApplyingFilterSettings(
    const FilterSettings& settings) const {
    ZOVImageAdjustments next;
    next.adjustmentsArray_ = adjustmentsArray_;
    next.adjustmentsArray_.push_back(settings);
    return next;
}

base::Value ZOVImageAdjustments::propertyList() const {
    base::Array steps;
    steps.reserve(adjustmentsArray_.size());
    for (const FilterSettings& step : adjustmentsArray_) steps.push_back(step.propertyList());
    return base::Value(std::move(steps));
}

std::optional<ZOVImageAdjustments> ZOVImageAdjustments::imageAdjustmentsFromPropertyList(
    const base::Value& propertyList) {
    const base::Array* steps = propertyList.arrayValue();
    if (!steps) {
        base::log("imageAdjustmentsFromPropertyList: Property list must be array type.");
        return std::nullopt;
    }
    ZOVImageAdjustments adjustments;
    for (std::size_t index = 0; index < steps->size(); ++index) {
        const base::Value& step = (*steps)[index];
        const base::Dictionary* filters = step.dictionaryValue();
        bool valid = filters != nullptr;
        // Once one setting fails, valid stays false for the rest of the loop. An empty dictionary
        // passes, giving a step with no filters.
        if (valid)
            for (const auto& [name, setting] : *filters) valid = valid && setting.isDictionary();
        if (!valid) {
            base::logf("imageAdjustmentsFromPropertyList: step %zu is not a dictionary of filter settings",
                       index);
            // Steps already parsed are dropped with the local list, so a caller never gets a
            // shortened edit history.
            return std::nullopt;
        }
        adjustments.adjustmentsArray_.push_back(FilterSettings(*filters));
    }
    return adjustments;
}

std::string ZOVImageAdjustments::debugDescription() const {
    return propertyList().description();
}

imaging::Image ZOVImageAdjustmentsApplicator::applyWithImageAdjustments(
    const ZOVImageAdjustments& adjustments, const imaging::Image& image) const {
    const std::size_t count = adjustments.count();
    imaging::Image working = image;
    for (std::size_t index = 0; index < count; ++index) {
        const FilterSettings& settings = adjustments.filterSettingsAtIndex(index);
        auto manager =
            glContext_ ? ZOVFilterManager::createWithEaglContext(glContext_) : ZOVFilterManager::create();
        if (!manager) continue;
        manager->setInputImage(working);
        // The settings must be in place before the Lighting check below, which reads the parameter
        // from this manager's configuration. The input image must be set too, since preprocessing
        // takes it back from the manager.
        manager->config().applySettings(settings);
        if (!manager->config()
                 .tuneFilterConfiguration()
                 ->parameterConfigurationNamed("Lighting")
                 ->isDefault()) {
            // The lighting stage renders with whatever tone maps exist: make them first, and wait.
            manager->startLightingPreprocessingUsingSourceImage(manager->inputImage(), nullptr);
            manager->waitForLightingPreprocessingCompletion();
        }
        imaging::Image output = manager->outputImage();
        // A null output leaves working as it was: if step 1 of 3 renders nothing, step 2 starts
        // from the original image.
        if (output) working = output;
    }
    return working;
}
