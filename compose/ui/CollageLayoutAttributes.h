// What the collage layouts add to the attributes of their views: a cell's outline, shadow and
// whether its photo is hidden (under a dragged photo), and the page's colour.
#pragma once

#include <memory>
#include <optional>

#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/Color.h"

struct CollageCollectionViewCellLayoutAttributes : ui::LayoutAttributesExtension {
    std::optional<ui::BezierPath> bezierPath;  // in the cell's own coordinates
    double shadow = 0;
    bool hideImage = false;

    // The collage attributes of `attributes`, or none for other attributes.
    static const CollageCollectionViewCellLayoutAttributes* of(
        const ui::CollectionViewLayoutAttributes& attributes) {
        return dynamic_cast<const CollageCollectionViewCellLayoutAttributes*>(attributes.extension.get());
    }
};

struct CollageBackgroundDecorationViewLayoutAttributes : ui::LayoutAttributesExtension {
    std::optional<ZOVCompositionFill> backgroundColor;

    static const CollageBackgroundDecorationViewLayoutAttributes* of(
        const ui::CollectionViewLayoutAttributes& attributes) {
        return dynamic_cast<const CollageBackgroundDecorationViewLayoutAttributes*>(
            attributes.extension.get());
    }
};
