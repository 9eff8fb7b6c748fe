// imageio::ByteSource: an image's bytes where a reader asks for them, held in memory or read from its
// file at the offsets asked, so that a reader that seeks (libtiff) never holds the file whole.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/File.h"
#include "platform/imaging/PixelStorage.h"

#include <cstddef>
#include <cstdint>

namespace imageio {

// The bytes of a file as its readers hold them: a buffer grown to be read into is never zero-filled
// first (the read writes every byte kept), and a large one is mapped from the kernel.
using ReadBytes = imaging::PixelBytes;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Up to `count` bytes from `offset` (fewer only past the end); an error when they cannot be read.
    virtual base::Result<std::size_t> read(std::uint64_t offset, std::uint8_t* into,
                                           std::size_t count) const = 0;
};

class MemoryBytes final : public ByteSource {
public:
    MemoryBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    base::Result<std::size_t> read(std::uint64_t offset, std::uint8_t* into,
                                   std::size_t count) const override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A file as it was when opened (its size then); reads from several threads at once are safe.
class FileBytes final : public ByteSource {
public:
    explicit FileBytes(base::File::Reader file) : file_(std::move(file)) {}
    std::uint64_t size() const override { return file_.size(); }
    const base::File::Identity& identity() const { return file_.identity(); }
    base::Result<std::size_t> read(std::uint64_t offset, std::uint8_t* into,
                                   std::size_t count) const override;

private:
    base::File::Reader file_;
};

}  // namespace imageio
