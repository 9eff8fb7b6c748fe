// CollagePageTemplate: a collage page, either a partition of a page of fixed proportions into shaped
// cells (one per photo) or a strip whose photos keep their own proportions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/CollageElement.h"
#include "platform/base/Geometry.h"
#include "platform/base/Value.h"

class CollagePageTemplate {
public:
    enum Type : std::int32_t { kPartition = 0, kStrip = 1 };
    enum Orientation : std::int32_t { kHorizontal = 0, kVertical = 1 };

    // The template of a page dictionary, or none when it is rejected (the reason is logged).
    static std::shared_ptr<CollagePageTemplate> collagePageTemplateFromDictionary(
        const base::Value& dictionary);

    std::int32_t type() const { return type_; }
    std::int32_t orientation() const { return orientation_; }
    std::int64_t minElements() const { return minElements_; }
    std::int64_t maxElements() const { return maxElements_; }
    // Template units; zero for a strip.
    base::Size pageDimensions() const { return pageDimensions_; }
    const std::vector<base::Point>& vertices() const { return vertices_; }
    const std::vector<std::shared_ptr<CollageElement>>& elements() const { return elements_; }
    bool isStrip() const { return type_ == kStrip; }
    std::string description() const;

private:
    CollagePageTemplate() = default;
    bool loadStrip(const base::Value& dictionary);
    bool loadPartition(const base::Value& dictionary);

    std::int32_t type_ = kPartition;
    std::int32_t orientation_ = kHorizontal;
    std::int64_t minElements_ = 0, maxElements_ = 0;
    base::Size pageDimensions_;
    std::vector<base::Point> vertices_;
    std::vector<std::shared_ptr<CollageElement>> elements_;
};
