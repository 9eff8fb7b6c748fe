// libtiff through its client procedures: a reader on a ByteSource (memory or the file, read where
// libtiff seeks) and a writer into a growing buffer.
#pragma once

#include "platform/base/Value.h"
#include "platform/imageio/ByteSource.h"
#include "platform/imageio/TiffLayout.h"

#include <tiffio.h>
#include <cstddef>
#include <cstdint>

namespace imageio::tiffmemory {

// Reads the bytes as SteppedTiffBytes shows them: a value no reader uses is never read.
class Reader {
public:
    explicit Reader(const ByteSource& bytes);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    TIFF* tiff() const { return tiff_; }

    const SteppedTiffBytes bytes_;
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
