// Camera RAW and DNG decoding through LibRaw.
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>

namespace imageio {

namespace rawsupport {

// Whatever LibRaw's reason, callers get kErrorCorrupt; the particular cause survives just in the
// message text.
base::Error rawError(int code) {
    return makeError(kErrorCorrupt, std::string("The RAW data cannot be decoded: ") + libraw_strerror(code));
}

// Turns LibRaw's flip code into an Exif orientation: 3 is a half turn in both, 5 is a quarter turn
// anticlockwise and becomes 8, 6 is clockwise and stays 6. Other codes count as upright.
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

// LibRaw keeps pointing into the buffer and reads the pixels from it at unpack, so data must
// outlive the returned object.
base::Result<std::unique_ptr<LibRaw>> open(const std::uint8_t* data, std::size_t size) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    // LibRaw reads the buffer only; its interface is not const.
    int code = raw->open_buffer(const_cast<std::uint8_t*>(data), size);
    if (code != LIBRAW_SUCCESS) return rawError(code);
    const auto& sizes = raw->imgdata.sizes;
    // The raw size includes the sensor's margins and the other is the visible area. Both are
    // checked before a caller can unpack.
    if (auto check = checkDimensions(sizes.raw_width, sizes.raw_height); !check) return check.error();
    if (auto check = checkDimensions(sizes.width, sizes.height); !check) return check.error();
    return raw;
}

namespace {

// A file as LibRaw reads it: from where it is, through a window of its bytes, so that opening it reads
// its headers alone.
class FileStream final : public LibRaw_abstract_datastream {
public:
    // Keeps a reference, so the ByteSource must outlive the stream.
    explicit FileStream(const ByteSource& file) : file_(file) {}
    int valid() override { return 1; }
    // Returns whole items, as fread does. With 10 bytes left, a request for 3 items of 4 copies
    // all 10 and returns 2, leaving the position at the end.
    int read(void* into, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        auto* out = static_cast<std::uint8_t*>(into);
        std::size_t wanted = size * count, done = 0;
        while (done < wanted) {
            if (!fill()) break;
            // Stops at the window's edge, and the loop then refills. With a window of 0 to 16384
            // and at_ at 16380, a read of 10 bytes takes 4 and then 6.
            const std::size_t take = std::min(wanted - done, std::size_t(windowAt_ + window_.size() - at_));
            std::memcpy(out + done, window_.data() + (at_ - windowAt_), take);
            done += take;
            at_ += take;
        }
        return int(done / size);
    }
    // Clamps the target to between 0 and the file size and reports success even when it had to.
    // The window stays, so short hops back and forth need no new read.
    int seek(INT64 offset, int whence) override {
        INT64 base = whence == SEEK_CUR ? INT64(at_) : whence == SEEK_END ? INT64(file_.size()) : 0;
        INT64 target = base + offset;
        if (target < 0) target = 0;
        at_ = std::min<std::uint64_t>(std::uint64_t(target), file_.size());
        return 0;
    }
    INT64 tell() override { return INT64(at_); }
    INT64 size() override { return INT64(file_.size()); }
    int get_char() override {
        std::uint8_t c = 0;
        return read(&c, 1, 1) == 1 ? int(c) : -1;
    }
    // Works like fgets: the newline is kept, the text ends in a zero, and null means that nothing
    // was read.
    char* gets(char* into, int size) override {
        if (size <= 0) return nullptr;
        int count = 0;
        while (count < size - 1) {
            const int c = get_char();
            if (c < 0) break;
            into[count++] = char(c);
            if (c == '\n') break;
        }
        into[count] = 0;
        return count > 0 ? into : nullptr;
    }
    // Skips white space, then parses one word of at most 31 characters. The character that ends
    // the word is consumed as well.
    int scanf_one(const char* format, void* value) override {
        char text[32] = {};
        int count = 0;
        int c = get_char();
        while (c >= 0 && std::isspace(c)) c = get_char();
        while (c >= 0 && !std::isspace(c) && count < int(sizeof text) - 1) {
            text[count++] = char(c);
            c = get_char();
        }
        return count > 0 ? std::sscanf(text, format, value) : -1;
    }
    int eof() override { return at_ >= file_.size() ? 1 : 0; }
    void* make_jas_stream() override { return nullptr; }

private:
    // Whether the window holds the byte at at_ (read anew around it when not).
    bool fill() {
        if (at_ >= windowAt_ && at_ < windowAt_ + window_.size()) return true;
        if (at_ >= file_.size()) return false;
        window_.resize(kWindow);
        auto count = file_.read(at_, window_.data(), kWindow);
        // A failed read leaves the window empty, so fill returns false and LibRaw sees a short
        // read, just as at the end of the file.
        window_.resize(count ? *count : 0);
        windowAt_ = at_;
        return !window_.empty();
    }
    static constexpr std::size_t kWindow = 16384;
    const ByteSource& file_;
    std::uint64_t at_ = 0, windowAt_ = 0;
    ReadBytes window_;
};

}  // namespace

// The stream is kept beside the LibRaw object because unpack reads through it later; the file must
// outlive both.
base::Result<std::unique_ptr<OpenedFile>> open(const ByteSource& file) {
    auto opened = std::make_unique<OpenedFile>();
    opened->stream = std::make_unique<FileStream>(file);
    opened->raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    int code = opened->raw->open_datastream(opened->stream.get());
    if (code != LIBRAW_SUCCESS) return rawError(code);
    const auto& sizes = opened->raw->imgdata.sizes;
    if (auto check = checkDimensions(sizes.raw_width, sizes.raw_height); !check) return check.error();
    if (auto check = checkDimensions(sizes.width, sizes.height); !check) return check.error();
    return opened;
}

namespace {

// The develops under way, so that a stop reaches them inside LibRaw's loops (guarded by the mutex).
struct UnderWay {
    std::mutex mutex;
    std::map<LibRaw*, const std::function<bool()>*> develops;  // and whether their readers have gone
    // Atomic so that developsStopped can read it without taking the mutex.
    std::atomic<bool> stopped{false};
};

UnderWay& underWay() {
    static auto& state = *new UnderWay;  // develops may run until exit
    return state;
}

// A nonzero result makes LibRaw give up with LIBRAW_CANCELLED_BY_CALLBACK. An empty function means
// the develop is not cancelled from here.
int progress(void* data, LibRaw_progress, int, int) {
    const auto& gone = *static_cast<const std::function<bool()>*>(data);
    return gone && gone() ? 1 : 0;
}

base::Error cancelled() {
    return makeError(kErrorCancelled, "The RAW develop was stopped.");
}

}  // namespace

// Holding the mutex keeps each listed raw and gone alive, since develop must take it to remove its
// entry. The gone functions run under that lock, so they must not call back into this one. Passing
// false clears the stored flag but withdraws no cancellation already sent.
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

// Expects an opened raw and runs unpack, processing and the copy to memory in that order. The map
// stores the address of gone, so it must live until the return, and one LibRaw object must not be
// in two develops at once.
base::Result<ProcessedImage> develop(LibRaw& raw, const std::function<bool()>& gone) {
    auto& state = underWay();
    {
        std::lock_guard lock(state.mutex);
        state.develops.emplace(&raw, &gone);
    }
    struct Leave {
        UnderWay& state;
        LibRaw& raw;
        // Runs on each way out, so neither the handler nor the map is left pointing at the
        // caller's gone.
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
    // LibRaw allocated the image, so its own function has to free it.
    return ProcessedImage(image, LibRaw::dcraw_clear_mem);
}

}  // namespace rawsupport

namespace codec {

namespace {

// Width and height are as stored, before any turn: with orientation 6 or 8 the upright picture has
// them exchanged.
Info infoOf(const LibRaw& raw) {
    const auto& imgdata = raw.imgdata;
    Info info;
    info.width = imgdata.sizes.width;
    info.height = imgdata.sizes.height;
    info.orientation = rawsupport::orientationFromFlip(imgdata.sizes.flip);
    info.depth = 16;
    base::Dictionary rawProperties;
    info.properties[keys::RawDictionary] = std::move(rawProperties);
    return info;
}

}  // namespace

// Opens without unpacking, so no pixels are decoded, and the buffer is needed just for the length
// of the call.
base::Result<Info> rawInfo(const std::uint8_t* data, std::size_t size) {
    auto raw = rawsupport::open(data, size);
    if (!raw) return raw.error();
    return infoOf(**raw);
}

base::Result<Info> rawInfo(const ByteSource& file) {
    auto opened = rawsupport::open(file);
    if (!opened) return opened.error();
    return infoOf(*(*opened)->raw);
}

// An unedited RAW looks the same everywhere: the RAW filter's develop at its defaults.
base::Result<Bitmap> rawDecode(const std::uint8_t* data, std::size_t size, bool halfSize) {
    return RawFilter::defaultRendering(data, size, halfSize);
}

// Serves callers that already hold RawBytes and so skips the pointer and size form.
base::Result<Bitmap> rawDecode(const rawsupport::RawBytes& bytes, bool halfSize) {
    return rawsupport::defaultRendering(bytes, halfSize);
}

}  // namespace codec
}  // namespace imageio
