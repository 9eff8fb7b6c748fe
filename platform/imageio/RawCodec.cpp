// Camera RAW and DNG decoding through LibRaw.
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawSupport.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <map>

namespace imageio {

namespace rawsupport {

base::Error rawError(int code) {
    return makeError(kErrorCorrupt, std::string("The RAW data cannot be decoded: ") + libraw_strerror(code));
}

int orientationFromFlip(int flip) {
    switch (flip) {
        case 3:
            return 3;
        case 5:
            return 8;
        case 6:
            return 6;
        default:
            return 1;
    }
}

base::Result<std::unique_ptr<LibRaw>> open(const std::uint8_t* data, std::size_t size) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    // LibRaw reads the buffer only; its interface is not const.
    int code = raw->open_buffer(const_cast<std::uint8_t*>(data), size);
    if (code != LIBRAW_SUCCESS) return rawError(code);
    const auto& sizes = raw->imgdata.sizes;
    if (auto check = checkDimensions(sizes.raw_width, sizes.raw_height); !check) return check.error();
    if (auto check = checkDimensions(sizes.width, sizes.height); !check) return check.error();
    return raw;
}

namespace {

// The develops under way, so that a stop reaches them inside LibRaw's loops (guarded by the mutex).
struct UnderWay {
    std::mutex mutex;
    std::map<LibRaw*, const std::function<bool()>*> develops;  // and whether their readers have gone
    std::atomic<bool> stopped{false};
};

UnderWay& underWay() {
    static auto& state = *new UnderWay;  // develops may run until exit
    return state;
}

int progress(void* data, LibRaw_progress, int, int) {
    const auto& gone = *static_cast<const std::function<bool()>*>(data);
    return gone && gone() ? 1 : 0;
}

base::Error cancelled() {
    return makeError(kErrorCancelled, "The RAW develop was stopped.");
}

}  // namespace

void setDevelopsStopped(bool stopped) {
    auto& state = underWay();
    std::lock_guard lock(state.mutex);
    state.stopped = stopped;
    // Those whose readers have all gone now stop inside LibRaw's loops too, not at their next step.
    if (stopped)
        for (auto [raw, gone] : state.develops)
            if (*gone && (*gone)()) raw->setCancelFlag();
}

bool developsStopped() {
    return underWay().stopped.load();
}

base::Result<ProcessedImage> develop(LibRaw& raw, const std::function<bool()>& gone) {
    auto& state = underWay();
    {
        std::lock_guard lock(state.mutex);
        state.develops.emplace(&raw, &gone);
    }
    struct Leave {
        UnderWay& state;
        LibRaw& raw;
        ~Leave() {
            raw.set_progress_handler(nullptr, nullptr);
            std::lock_guard lock(state.mutex);
            state.develops.erase(&raw);
        }
    } leave{state, raw};
    if (gone && gone()) return cancelled();
    raw.set_progress_handler(progress, const_cast<std::function<bool()>*>(&gone));
    int code = raw.unpack();
    if (code == LIBRAW_CANCELLED_BY_CALLBACK) return cancelled();
    if (code != LIBRAW_SUCCESS) return rawError(code);
    code = raw.dcraw_process();
    if (code == LIBRAW_CANCELLED_BY_CALLBACK) return cancelled();
    if (code != LIBRAW_SUCCESS) return rawError(code);
    int error = 0;
    libraw_processed_image_t* image = raw.dcraw_make_mem_image(&error);
    if (!image) return rawError(error);
    return ProcessedImage(image, LibRaw::dcraw_clear_mem);
}

}  // namespace rawsupport

namespace codec {

base::Result<Info> rawInfo(const std::uint8_t* data, std::size_t size) {
    auto raw = rawsupport::open(data, size);
    if (!raw) return raw.error();
    const auto& imgdata = (*raw)->imgdata;
    Info info;
    info.width = imgdata.sizes.width;
    info.height = imgdata.sizes.height;
    info.orientation = rawsupport::orientationFromFlip(imgdata.sizes.flip);
    info.depth = 16;
    base::Dictionary rawProperties;
    info.properties[keys::RawDictionary] = std::move(rawProperties);
    return info;
}

// An unedited RAW looks the same everywhere: the RAW filter's develop at its defaults.
base::Result<Bitmap> rawDecode(const std::uint8_t* data, std::size_t size, bool halfSize) {
    return RawFilter::defaultRendering(data, size, halfSize);
}

}  // namespace codec
}  // namespace imageio
