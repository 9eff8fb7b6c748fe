// The catalog's value transformers: dictionaries and images to stored bytes and back.
#pragma once

#include "platform/store/Model.h"

#include <QImage>

#include <optional>

// Dictionary <-> binary property list.
class NSDictionaryToDataTransformer : public store::ValueTransformer {
public:
    static std::shared_ptr<const NSDictionaryToDataTransformer> shared();

    // None when the value is not a dictionary or holds what a property list cannot.
    std::optional<base::Data> transformedValue(const base::Value& value) const override;
    // Any property-list format; none when the bytes are no property list.
    std::optional<base::Value> reverseTransformedValue(const base::Data& data) const override;
};

// Image <-> JPEG data at full quality. Works on the pixels (QImage) that ui::Image wraps, so the catalog
// does not depend on the view layer.
class UIImageToDataTransformer {
public:
    // None for a null image or when the encoder fails.
    std::optional<base::Data> transformedValue(const QImage& image) const;
    // None when the bytes are not a decodable image.
    std::optional<QImage> reverseTransformedValue(const base::Data& data) const;
};
