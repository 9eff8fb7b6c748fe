#include "engine/core/RLECompression.h"

namespace RLECompression {

namespace {

constexpr std::size_t kGrowth = 102400;
constexpr std::uint8_t kEscape = 0xFF;
constexpr std::size_t kLongestRun = 254;

// One growing output buffer: starts at 102400 bytes and grows by the same step whenever the room
// left is less than the next item.
class Output {
public:
    Output() { bytes_.resize(kGrowth); }
    void reserveFor(std::size_t itemLength) {
        while (bytes_.size() - used_ < itemLength) bytes_.resize(bytes_.size() + kGrowth);
    }
    void put(std::uint8_t byte) { bytes_[used_++] = byte; }
    void putRun(std::uint8_t byte, std::size_t count) {
        reserveFor(count);
        std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(used_), count, byte);
        used_ += count;
    }
    Bytes finish() {
        bytes_.resize(used_);
        bytes_.shrink_to_fit();
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
    std::size_t used_ = 0;
};

}  // namespace

std::optional<Bytes> rleCompressedData(const std::uint8_t* data, std::size_t length) {
    if (!data || length == 0) return std::nullopt;
    Output output;
    std::size_t position = 0;
    while (position < length) {
        output.reserveFor(3);
        const std::uint8_t byte = data[position];
        if (position + 2 < length && data[position + 1] == byte && data[position + 2] == byte) {
            std::size_t count = 3;
            while (position + count < length && count < kLongestRun && data[position + count] == byte)
                ++count;
            output.put(kEscape);
            output.put(static_cast<std::uint8_t>(count));
            output.put(byte);
            position += count;
            continue;
        }
        output.put(byte);
        if (byte == kEscape) output.put(kEscape);
        ++position;
    }
    return output.finish();
}

std::optional<Bytes> rleCompressedData(const Bytes& data) {
    return rleCompressedData(data.data(), data.size());
}

std::optional<Bytes> rleDecompressedData(const std::uint8_t* data, std::size_t length, base::Error* error) {
    if (!data || length == 0) return std::nullopt;
    Output output;
    std::size_t position = 0;
    while (position < length) {
        const std::uint8_t byte = data[position];
        if (byte != kEscape) {
            output.reserveFor(1);
            output.put(byte);
            ++position;
            continue;
        }
        // An escape needs its count (or second FF) and, for a run, the repeated byte: a stream that
        // stops inside an item is broken, and nothing past its end is read.
        if (position + 1 >= length || (data[position + 1] != kEscape && position + 2 >= length)) {
            if (error)
                *error =
                    base::Error{"RLECompression", 1, "The run-length stream ends inside an escape item."};
            return std::nullopt;
        }
        if (data[position + 1] == kEscape) {
            output.reserveFor(1);
            output.put(kEscape);
            position += 2;
            continue;
        }
        output.putRun(data[position + 2], data[position + 1]);
        position += 3;
    }
    return output.finish();
}

std::optional<Bytes> rleDecompressedData(const Bytes& data, base::Error* error) {
    return rleDecompressedData(data.data(), data.size(), error);
}

}  // namespace RLECompression
