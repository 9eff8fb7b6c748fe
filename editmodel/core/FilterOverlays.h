// The last layers of an edited photo: stickers and frame drawn into one overlay image, and texts,
// composited over a render of the chain at its render scale and region. The filter manager calls these
// with its own state (its overlay image, sizes, scale and region).
#pragma once

#include <optional>

#include "decorations/core/FrameDrawingMetrics.h"
#include "decorations/core/ZOVFrameConfiguration.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Image.h"

namespace FilterOverlays {

// The longest photo side the overlay image is drawn at.
inline constexpr double kMaximumOverlayPhotoSide = 2048;

// The frame configuration of the document's "Frame" filter; none when it holds no definition.
std::optional<ZOVFrameConfiguration> frameConfiguration(const FilterConfigurationSet& config);
// Whether the "Frame" filter is changed from its defaults.
bool frameIsSet(const FilterConfigurationSet& config);
// Whether the stickers-and-frame stage has anything to draw (either filter changed from its defaults).
bool hasStickersOrFrame(const FilterConfigurationSet& config);
// Metrics of a framed picture fitted into its own size.
FrameDrawingMetrics frameMetrics(const ZOVFrameConfiguration& frame, base::Size size);

// Draws stickers and frame for an unframed output of `unframedSize` (at most 2048 pixels on the photo's
// longer side). Null without stickers or frame to draw. The last drawing is given again to a call with
// the same definitions, size and sticker images (another manager saving the same document).
imaging::Image drawOverlayImage(const FilterConfigurationSet& config, base::Size unframedSize);

struct RenderGeometry {
    base::Size unframedOutputImageSize;  // the photo with geometry applied, at full resolution
    double renderScale = 1;
    base::Rect renderROI;  // of the full-resolution framed output; empty for the whole image
};

// The stickers-and-frame stage: `overlay` scaled to the framed output at render scale, cropped to the
// render region, over the photo (placed inside the frame); the frame's mask image limits the overlays.
// The mask covers the whole output like the overlays do, so a tile of a render shows it where the whole
// render does.
imaging::Image imageWithStickersAndFrameApplied(const imaging::Image& image,
                                                const FilterConfigurationSet& config,
                                                const imaging::Image& overlay,
                                                const RenderGeometry& geometry);

// The text stage: every text definition generated, placed against `photoRect` (the photo inside the
// frame at render scale, output coordinates with y up) and composited over the image.
imaging::Image textFilteredImage(const imaging::Image& image, const FilterConfigurationSet& config,
                                 const base::Rect& photoRect, const RenderGeometry& geometry);

// An image of a parameter image value (straight 8-bit RGBA); null for an empty or unknown image.
imaging::Image imageFromParameterValue(const ParameterValue& value);

}  // namespace FilterOverlays
