// ZOVImageAdjustments: the recorded list of settings steps rendered into the editor's base image, and
// ZOVImageAdjustmentsApplicator, which replays such a list on a full-resolution image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editmodel/core/FilterSettings.h"
#include "platform/base/Value.h"
#include "platform/imaging/Image.h"

namespace gl {
class Context;
}

class ZOVImageAdjustments {
public:
    ZOVImageAdjustments() = default;

    std::size_t count() const { return adjustmentsArray_.size(); }
    // Requires index < count().
    const FilterSettings& filterSettingsAtIndex(std::size_t index) const {
        return adjustmentsArray_.at(index);
    }
    // A new list: these steps, then `settings`. This list is unchanged.
    ZOVImageAdjustments adjustmentsAfterApplyingFilterSettings(const FilterSettings& settings) const;

    // The property-list form: the array of settings dictionaries.
    base::Value propertyList() const;
    // An array of settings dictionaries; anything else gives none (logged). Every element must be a
    // dictionary of filter names to dictionaries: a list with any other element is refused whole.
    static std::optional<ZOVImageAdjustments> imageAdjustmentsFromPropertyList(
        const base::Value& propertyList);

    const std::vector<FilterSettings>& adjustmentsArray() const { return adjustmentsArray_; }
    void setAdjustmentsArray(std::vector<FilterSettings> steps) { adjustmentsArray_ = std::move(steps); }
    std::string debugDescription() const;

private:
    std::vector<FilterSettings> adjustmentsArray_;
};

class ZOVImageAdjustmentsApplicator {
public:
    ZOVImageAdjustmentsApplicator() = default;
    explicit ZOVImageAdjustmentsApplicator(std::shared_ptr<gl::Context> context)
        : glContext_(std::move(context)) {}

    const std::shared_ptr<gl::Context>& glContext() const { return glContext_; }
    void setGlContext(std::shared_ptr<gl::Context> context) { glContext_ = std::move(context); }
    bool colorManagementEnabled() const { return colorManagementEnabled_; }
    void setColorManagementEnabled(bool enabled) { colorManagementEnabled_ = enabled; }

    // The image with every step applied in order, each by a fresh filter manager on a default document.
    // A step with lighting adjustments waits for its tone maps before it renders, so the replay at full
    // resolution gets the same local tone mapping as the preview. An empty list gives the image itself.
    imaging::Image applyWithImageAdjustments(const ZOVImageAdjustments& adjustments,
                                             const imaging::Image& image) const;

private:
    std::shared_ptr<gl::Context> glContext_;
    bool colorManagementEnabled_ = true;
};
