// libtiff over memory: a reader on a byte range and a writer into a growing buffer.
#pragma once

#include "platform/base/Value.h"

#include <tiffio.h>
#include <cstddef>
#include <cstdint>

namespace imageio::tiffmemory {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    TIFF* tiff() const { return tiff_; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t position_ = 0;

private:
    TIFF* tiff_ = nullptr;
};

class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    TIFF* tiff() const { return tiff_; }
    // Closes the file (writing its last directory) and hands over the bytes.
    base::Data finish();

    base::Data bytes_;
    std::uint64_t position_ = 0;

private:
    TIFF* tiff_ = nullptr;
};

// Sets the resolution fields from the dictionary's "{TIFF}" entries, when it has them.
void setResolution(TIFF* tiff, const base::Dictionary& properties);

}  // namespace imageio::tiffmemory
