// The metadata wrappers.
#include "viewer/core/metadata/ZOVImageMetadata.h"

#include "platform/imageio/PropertyKeys.h"

namespace keys = imageio::keys;

namespace {
// Returns a copy, or nothing when the key is absent or holds another type. The type test comes
// before dictionaryValue() is dereferenced.
std::optional<base::Dictionary> subDictionary(const base::Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.isDictionary()) return std::nullopt;
    return *found->second.dictionaryValue();
}
}  // namespace

// Returns a copy of the entry without checking its type; no value means that the key is absent.
std::optional<base::Value> ZOVImageSubMetadata::valueForKey(std::string_view key) const {
    auto found = metadataDict_.find(key);
    if (found == metadataDict_.end()) return std::nullopt;
    return found->second;
}

// No dictionary gives a null pointer, while an empty dictionary still gives an object whose
// lookups find nothing. Callers must test the pointer before using it; the other factories below
// follow the same rule.
std::shared_ptr<ZOVImageExifMetadata> ZOVImageExifMetadata::exifMetadataWithDictionary(
    const std::optional<base::Dictionary>& dictionary) {
    return dictionary ? std::make_shared<ZOVImageExifMetadata>(*dictionary) : nullptr;
}

std::optional<base::Value> ZOVImageExifMetadata::exposureTime() const { return valueForKey(keys::ExifExposureTime); }

// Reads only the ratings array and returns its first entry; a plain number or an empty array
// counts as no ISO. ViewerMetadataText::mainInfoLine tries another key first, so the two can
// differ for the same photo.
std::optional<base::Value> ZOVImageExifMetadata::iso() const {
    auto ratings = valueForKey(keys::ExifISOSpeedRatings);
    if (!ratings || !ratings->isArray() || ratings->size() == 0) return std::nullopt;
    return ratings->at(0);
}

std::optional<base::Value> ZOVImageExifMetadata::brightnessValue() const {
    return valueForKey(keys::ExifBrightnessValue);
}

// Handed over as stored, so the caller has to check that it is a number.
std::optional<base::Value> ZOVImageExifMetadata::exposureBiasValue() const {
    return valueForKey(keys::ExifExposureBiasValue);
}

std::shared_ptr<ZOVImageTIFFMetadata> ZOVImageTIFFMetadata::tiffMetadataWithDictionary(
    const std::optional<base::Dictionary>& dictionary) {
    return dictionary ? std::make_shared<ZOVImageTIFFMetadata>(*dictionary) : nullptr;
}

std::shared_ptr<ZOVImageGPSMetadata> ZOVImageGPSMetadata::gpsMetadataWithDictionary(
    const std::optional<base::Dictionary>& dictionary) {
    return dictionary ? std::make_shared<ZOVImageGPSMetadata>(*dictionary) : nullptr;
}

std::shared_ptr<ZOVImageMetadata> ZOVImageMetadata::imageMetadataWithDictionary(
    const std::optional<base::Dictionary>& dictionary) {
    return dictionary ? std::make_shared<ZOVImageMetadata>(*dictionary) : nullptr;
}

// Builds a new wrapper around a copied sub-dictionary on each call, so keep the result when
// reading several values. It is null when the section is missing or is not a dictionary.
std::shared_ptr<ZOVImageExifMetadata> ZOVImageMetadata::exif() const {
    return ZOVImageExifMetadata::exifMetadataWithDictionary(subDictionary(metadataDict_, keys::ExifDictionary));
}

std::shared_ptr<ZOVImageTIFFMetadata> ZOVImageMetadata::tiff() const {
    return ZOVImageTIFFMetadata::tiffMetadataWithDictionary(subDictionary(metadataDict_, keys::TIFFDictionary));
}

// A null result means there is no GPS section; an existing one may still lack any given key.
std::shared_ptr<ZOVImageGPSMetadata> ZOVImageMetadata::gps() const {
    return ZOVImageGPSMetadata::gpsMetadataWithDictionary(subDictionary(metadataDict_, keys::GPSDictionary));
}
