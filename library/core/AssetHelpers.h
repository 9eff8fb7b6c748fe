// Small helpers on library items, collections and stored resources: synchronous thumbnails, adding an
// item to an album by name, RAW and HEIF tests and a one-line description of a resource.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"
#include "platform/photos/Asset.h"
#include "platform/photos/Collection.h"
#include "platform/ui/Image.h"

namespace PHAssetExtensions {

// The item's image at `size` points (times the main screen's scale in pixels), aspect fit or fill;
// a null image when none can be made. Blocks the calling thread.
ui::Image thumbnailImageAtSize(const photos::Asset& asset, base::Size size, bool aspectFit);
// Adds the item to the last regular album titled `name`, creating the album when there is none that
// accepts items. The completion runs on the photo library's queue.
void addToAlbumWithName(const photos::Asset& asset, const std::string& name,
                        std::function<void(bool success, std::optional<base::Error> error)> completion);
ui::Image debugQuickLookObject(const photos::Asset& asset);

}  // namespace PHAssetExtensions

namespace PHAssetCollectionExtensions {

// The first key item's thumbnail, else the newest item's; null for an empty collection.
ui::Image thumbnailImageAtSize(const photos::AssetCollection& collection, base::Size size, bool aspectFit);
ui::Image debugQuickLookObject(const photos::AssetCollection& collection);

}  // namespace PHAssetCollectionExtensions

namespace PHAssetResourcePixquaPro {

// The 40 RAW file extensions, upper case, in their fixed order.
const std::vector<std::string>& rawFileExtensions();
bool isRawExtension(const std::string& extension);
// A photo or alternate-photo resource whose original file name has a RAW extension.
bool isRawImage(const photos::AssetResource& resource);
// Any resource whose original file name ends in HEIC (any letter case).
bool isHEICImage(const photos::AssetResource& resource);
// The resource's original file name as the kind it is stored as: a name whose extension says another
// kind than the stored one ("Kelp.jpg" stored as AVIF) takes the extension of the stored kind, lower
// case ("Kelp.avif"); any other name as it came. What every label of an item's kind and every name
// it leaves under are made from.
std::string filenameOfStoredKind(const photos::AssetResource& resource);
// "<PHAssetResource>: type = photo public.jpeg IMG_0001.JPG"
std::string verboseDescription(const photos::AssetResource& resource);

}  // namespace PHAssetResourcePixquaPro
