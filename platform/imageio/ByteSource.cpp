#include "platform/imageio/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace imageio {

base::Result<std::size_t> MemoryBytes::read(std::uint64_t offset, std::uint8_t* into,
                                            std::size_t count) const {
    if (offset >= size_) return std::size_t(0);
    const std::size_t length = std::size_t(std::min<std::uint64_t>(count, size_ - offset));
    std::memcpy(into, data_ + offset, length);
    return length;
}

base::Result<std::size_t> FileBytes::read(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    if (offset >= file_.size()) return std::size_t(0);
    // Never past the size the file had when it was opened: a file that grows meanwhile reads the same.
    return file_.readAt(offset, into, std::size_t(std::min<std::uint64_t>(count, file_.size() - offset)));
}

}  // namespace imageio
