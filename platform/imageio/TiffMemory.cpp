/*
 * Runs libtiff on memory or a byte source instead of a file handle. Each Reader or Writer passes
 * itself as the client handle, and the callbacks cast it back and work on its bytes and position,
 * which stand in for the file and its cursor. A Writer's output is complete only once its TIFF is
 * closed, which finish does before giving the bytes away. setResolution needs an open TIFF and
 * fills its resolution fields from a property dictionary.
 */
#include "platform/imageio/TiffMemory.h"

#include "platform/imageio/PropertyKeys.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace imageio::tiffmemory {
namespace {

// The handlers are global to the process, so they are cleared once, and before the first open,
// which can itself report errors.
void silence() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

tmsize_t readerRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* reader = static_cast<Reader*>(handle);
    if (size <= 0) return 0;
    auto count =
        reader->bytes_.read(reader->position_, static_cast<std::uint8_t*>(buffer), std::size_t(size));
    if (!count) return -1;
    reader->position_ += *count;
    return tmsize_t(*count);
}
tmsize_t readerWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t readerSeek(thandle_t handle, toff_t offset, int whence) {
    auto* reader = static_cast<Reader*>(handle);
    // Offsets are unsigned, so a backward seek arrives as a huge number and the sum wraps to the
    // right place: position 100 with an offset of -20 gives 80.
    std::uint64_t base = whence == SEEK_CUR   ? reader->position_
                         : whence == SEEK_END ? reader->bytes_.size()
                                              : 0;
    reader->position_ = base + offset;
    return reader->position_;
}
int closeNothing(thandle_t) {
    return 0;
}
toff_t readerSize(thandle_t handle) {
    return static_cast<Reader*>(handle)->bytes_.size();
}
// Returning 0 tells libtiff there is no mapping, so it fetches data through the read procedure.
int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapNothing(thandle_t, void*, toff_t) {}

tmsize_t writerRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* writer = static_cast<Writer*>(handle);
    if (size <= 0 || writer->position_ >= writer->bytes_.size()) return 0;
    std::uint64_t count =
        std::min<std::uint64_t>(std::uint64_t(size), writer->bytes_.size() - writer->position_);
    std::memcpy(buffer, writer->bytes_.data() + writer->position_, count);
    writer->position_ += count;
    return tmsize_t(count);
}
tmsize_t writerWrite(thandle_t handle, void* buffer, tmsize_t size) {
    auto* writer = static_cast<Writer*>(handle);
    if (size < 0) return -1;
    // Bytes before the end are overwritten in place and the buffer grows only past it: with 8
    // bytes held, 4 written at position 6 replace two and append two.
    std::uint64_t end = writer->position_ + std::uint64_t(size);
    if (end > writer->bytes_.size()) writer->bytes_.resize(end);
    std::memcpy(writer->bytes_.data() + writer->position_, buffer, std::size_t(size));
    writer->position_ = end;
    return size;
}
toff_t writerSeek(thandle_t handle, toff_t offset, int whence) {
    auto* writer = static_cast<Writer*>(handle);
    std::uint64_t base = whence == SEEK_CUR   ? writer->position_
                         : whence == SEEK_END ? writer->bytes_.size()
                                              : 0;
    writer->position_ = base + offset;
    return writer->position_;
}
toff_t writerSize(thandle_t handle) {
    return static_cast<Writer*>(handle)->bytes_.size();
}

}  // namespace

Reader::Reader(const ByteSource& bytes) : bytes_(bytes) {
    silence();
    tiff_ = TIFFClientOpen("image", "rm", this, readerRead, readerWrite, readerSeek, closeNothing, readerSize,
                           mapNothing, unmapNothing);
}

Reader::~Reader() {
    if (tiff_) TIFFClose(tiff_);
}

Writer::Writer() {
    silence();
    tiff_ = TIFFClientOpen("memory", "w", this, writerRead, writerWrite, writerSeek, closeNothing, writerSize,
                           mapNothing, unmapNothing);
}

Writer::~Writer() {
    if (tiff_) TIFFClose(tiff_);
}

// Closing comes first because it still writes into bytes_ through writerWrite; clearing tiff_
// keeps the destructor from closing it again.
base::Data Writer::finish() {
    if (tiff_) {
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }
    return std::move(bytes_);
}

void setResolution(TIFF* tiff, const base::Dictionary& properties) {
    auto found = properties.find(keys::TIFFDictionary);
    if (found == properties.end() || !found->second.isDictionary()) return;
    const base::Value& fields = found->second;
    if (fields[keys::TIFFXResolution].isNumber())
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, fields[keys::TIFFXResolution].toFloat());
    if (fields[keys::TIFFYResolution].isNumber())
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, fields[keys::TIFFYResolution].toFloat());
    std::int64_t unit = fields[keys::TIFFResolutionUnit].toInt(0);
    if (unit >= 1 && unit <= 3) TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(unit));
}

}  // namespace imageio::tiffmemory
