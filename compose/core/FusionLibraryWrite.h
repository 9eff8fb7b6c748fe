// Saving a fused image as a new library item whose catalog record marks it as a fusion result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/ui/Image.h"

namespace FusionLibraryWrite {

// Catalog bracket types of fusion results, and the bracket index they carry.
inline constexpr std::uint64_t kBracketTypeHDR = 1;
inline constexpr std::uint64_t kBracketTypeFlash = 2;
inline constexpr std::uint64_t kResultBracketIndex = 255;

// The source's metadata for an upright rendered image: orientation up, the image's pixel size and,
// when given, the software tag.
base::Value metadataForRenderedImage(const std::optional<base::Dictionary>& source, const ui::Image& image,
                                     const std::optional<std::string>& softwareTag);

// Writes the image as a new library item (JPEG) with the metadata, then gives the new item's catalog
// record (made when missing) the bracket type and the result index and saves the catalog. The
// completion runs once on the main queue: none on success, else the failure of the write or of the
// catalog save.
void saveFusedImage(const ui::Image& image, const base::Value& metadata, std::uint64_t bracketType,
                    std::function<void(std::optional<base::Error>)> completion);

}  // namespace FusionLibraryWrite
