// libFuzzer entry points of the image readers: one binary per entry, chosen by a FUZZ_* definition.
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/PropertyKeys.h"

#include <cstddef>
#include <cstdint>

#if defined(FUZZ_IMAGE_SOURCE)
namespace {

void fuzzImageSource(const std::uint8_t* data, std::size_t size) {
    auto source = imageio::ImageSource::createWithData(base::Data(data, data + size));
    if (!source) return;
    (*source)->properties();
    std::size_t count = std::min<std::size_t>((*source)->count(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        (*source)->propertiesAtIndex(i);
        (*source)->thumbnailAtIndex(
            i, base::Value::dictionary({{imageio::keys::SourceThumbnailMaxPixelSize, 64},
                                        {imageio::keys::SourceCreateThumbnailWithTransform, true}}));
    }
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imageio;
#if defined(FUZZ_METADATA)
    metadata::readFromFile(data, size);
    metadata::readFromExifBlock(data, size);
    metadata::readFromXMPPacket(data, size);
#elif defined(FUZZ_JPEG)
    if (codec::jpegInfo(data, size)) {
        codec::jpegDecode(data, size, 0);
        codec::jpegDecode(data, size, 64);
    }
#elif defined(FUZZ_PNG)
    if (codec::pngInfo(data, size)) codec::pngDecode(data, size);
#elif defined(FUZZ_TIFF)
    if (auto pages = codec::tiffPageCount(MemoryBytes(data, size)); pages) {
        codec::tiffIsRaw(MemoryBytes(data, size));
        if (codec::tiffInfo(MemoryBytes(data, size), 0)) codec::tiffDecode(MemoryBytes(data, size), 0);
    }
#elif defined(FUZZ_HEIF)
    if (codec::heifInfo(data, size, 0)) codec::heifDecode(data, size, 0, 64);
#elif defined(FUZZ_GIF)
    // A few bytes may name a screen of tens of millions of pixels per frame, which is within the
    // readers' limit but takes longer than a fuzzing run's per-input time to fill under the
    // sanitizers: such animations are read for their structure only.
    if (auto animation = codec::gifDecode(data, size, false);
        animation && std::uint64_t(animation->width) * std::uint64_t(animation->height) *
                             animation->frames.size() <= 4096ull * 4096ull)
        codec::gifDecode(data, size, true);
#elif defined(FUZZ_RAW)
    if (codec::rawInfo(data, size)) {
        codec::rawDecode(data, size, true);
    }
#elif defined(FUZZ_IMAGE_SOURCE)
    fuzzImageSource(data, size);
#else
#error "define one FUZZ_* entry"
#endif
    return 0;
}
