/*
 * Converts catalog values to bytes and back, dictionaries as binary property lists and images as
 * JPEG. Each direction reports failure as an empty optional and does not throw on its own account.
 */
#include "library/core/ValueTransformers.h"

#include "platform/base/PropertyList.h"

#include <QBuffer>
#include <QByteArray>

// The static local is built on the first call, safely even when threads race for it, and every
// caller then shares it.
std::shared_ptr<const NSDictionaryToDataTransformer> NSDictionaryToDataTransformer::shared() {
    static const auto transformer = std::make_shared<const NSDictionaryToDataTransformer>();
    return transformer;
}

std::optional<base::Data> NSDictionaryToDataTransformer::transformedValue(const base::Value& value) const {
    if (!value.isDictionary()) return std::nullopt;
    auto data = base::PropertyList::write(value, base::PropertyList::Format::Binary);
    if (!data) return std::nullopt;
    return *data;
}

std::optional<base::Value> NSDictionaryToDataTransformer::reverseTransformedValue(
    const base::Data& data) const {
    // The root is not checked for being a dictionary, so a list holding an array comes back as
    // that array.
    auto value = base::PropertyList::read(data);
    if (!value) return std::nullopt;
    return *value;
}

std::optional<base::Data> UIImageToDataTransformer::transformedValue(const QImage& image) const {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Even at quality 100 JPEG is lossy and drops transparency.
    if (!image.save(&buffer, "JPEG", 100)) return std::nullopt;
    return base::Data(bytes.begin(), bytes.end());
}

std::optional<QImage> UIImageToDataTransformer::reverseTransformedValue(const base::Data& data) const {
    QImage pixels;
    if (data.empty() || !pixels.loadFromData(data.data(), int(data.size()))) return std::nullopt;
    return pixels;
}
