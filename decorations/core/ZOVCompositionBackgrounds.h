// ZOVCompositionBackgrounds: the one ordered table of named fills (108 named colours, then the bundle's
// tiled pattern images), shared by frame mats, collage backgrounds and the text colour picker.
#pragma once

#include "platform/base/OrderedDictionary.h"
#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <string>

// A solid colour or a pattern that tiles an image.
struct ZOVCompositionFill {
    ui::Color color;
    ui::Image pattern;  // null for a solid colour

    bool isPattern() const { return !pattern.isNull(); }
    // Fills the path in the context's current coordinates (patterns tile from the context's origin).
    void fillPath(ui::GraphicsContext& context, const ui::BezierPath& path) const;
    void fillRect(ui::GraphicsContext& context, const base::Rect& rect) const;
};

class ZOVCompositionBackgrounds : public base::OrderedDictionary<ZOVCompositionFill> {
public:
    static constexpr std::size_t kNamedColorCount = 108;

    // The shared palette, built once on first use (safe against concurrent first calls).
    static const ZOVCompositionBackgrounds& backgrounds();

    // The named colours, then the patterns listed in `folder`/manifest.plist (the bundle's "Backgrounds"
    // when `folder` is empty).
    explicit ZOVCompositionBackgrounds(const std::string& folder = {});

    // The fill of the key at that position; null past the end.
    const ZOVCompositionFill* backgroundAtIndex(std::size_t index) const;
    // The fill of a key (case-sensitive); null for a key not in the table.
    const ZOVCompositionFill* operator[](std::string_view key) const { return objectForKey(key); }
};
