// Queries on library items: look-up by local identifier, the original file name, RAW, RAW+JPEG and
// HEIF tests, the stored adjustment data, and a verbose description for the device log.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/photos/Asset.h"

namespace PHAssetPixquaPro {

// The first item of the shared library with that local identifier, or null.
photos::AssetPtr assetForLocalIdentifier(const std::string& localIdentifier);
// The RAW file's name for a RAW+JPEG pair, else the photo's (images) or the video's; else the first
// resource's; nullopt without resources.
std::optional<std::string> originalFilename(const photos::Asset& asset);
bool isRawPhoto(const photos::Asset& asset);
bool isRawPlusJPEGPhoto(const photos::Asset& asset);
bool isHEICPhoto(const photos::Asset& asset);
// The item's adjustment data, read back through a property-list file in the private temporary folder;
// nullopt at once (on the calling thread) when the item has none.
void requestAdjustmentDataWithCompletion(
    const photos::Asset& asset, std::function<void(std::optional<photos::AdjustmentData>)> completion);
// The lines logVerboseDescription writes, one per entry.
std::vector<std::string> verboseDescriptionLines(const photos::Asset& asset);
void logVerboseDescription(const photos::Asset& asset);

}  // namespace PHAssetPixquaPro
