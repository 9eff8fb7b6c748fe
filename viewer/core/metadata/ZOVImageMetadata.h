// ZOVImageMetadata and its Exif, TIFF and GPS wrappers: named access to a few values of an image's
// property dictionary (the HDR fusion orders its frames by exif()->exposureBiasValue()).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/Value.h"

// The shared part of the three sub-dictionary wrappers: the sub-dictionary and a plain look-up.
class ZOVImageSubMetadata {
public:
    explicit ZOVImageSubMetadata(base::Dictionary dictionary) : metadataDict_(std::move(dictionary)) {}
    const base::Dictionary& metadataDict() const { return metadataDict_; }
    // The sub-dictionary's value for an image-property key; none when absent.
    std::optional<base::Value> valueForKey(std::string_view key) const;

private:
    base::Dictionary metadataDict_;
};

class ZOVImageExifMetadata : public ZOVImageSubMetadata {
public:
    using ZOVImageSubMetadata::ZOVImageSubMetadata;
    static std::shared_ptr<ZOVImageExifMetadata> exifMetadataWithDictionary(const std::optional<base::Dictionary>& dictionary);
    std::optional<base::Value> exposureTime() const;
    // The first of the ISO speed ratings; none for an absent or empty list.
    std::optional<base::Value> iso() const;
    std::optional<base::Value> brightnessValue() const;
    std::optional<base::Value> exposureBiasValue() const;
};

class ZOVImageTIFFMetadata : public ZOVImageSubMetadata {
public:
    using ZOVImageSubMetadata::ZOVImageSubMetadata;
    static std::shared_ptr<ZOVImageTIFFMetadata> tiffMetadataWithDictionary(const std::optional<base::Dictionary>& dictionary);
};

class ZOVImageGPSMetadata : public ZOVImageSubMetadata {
public:
    using ZOVImageSubMetadata::ZOVImageSubMetadata;
    static std::shared_ptr<ZOVImageGPSMetadata> gpsMetadataWithDictionary(const std::optional<base::Dictionary>& dictionary);
};

class ZOVImageMetadata {
public:
    explicit ZOVImageMetadata(base::Dictionary dictionary) : metadataDict_(std::move(dictionary)) {}
    // None for an absent dictionary.
    static std::shared_ptr<ZOVImageMetadata> imageMetadataWithDictionary(const std::optional<base::Dictionary>& dictionary);

    const base::Dictionary& metadataDict() const { return metadataDict_; }
    // New wrappers on every call; none when the sub-dictionary is absent.
    std::shared_ptr<ZOVImageExifMetadata> exif() const;
    std::shared_ptr<ZOVImageTIFFMetadata> tiff() const;
    std::shared_ptr<ZOVImageGPSMetadata> gps() const;

private:
    base::Dictionary metadataDict_;
};
