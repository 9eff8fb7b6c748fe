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
    // `bound`: the most the output can hold (a short input never needs the whole first step).
    explicit Output(std::size_t bound = kGrowth) { bytes_.resize(std::min(kGrowth, bound)); }
    void reserveFor(std::size_t itemLength) {
        while (bytes_.size() - used_ < itemLength) bytes_.resize(bytes_.size() + kGrowth);
    }
    std::size_t size() const { return used_; }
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

std::optional<Bytes> rleDecompressedData(const std::uint8_t* data, std::size_t length, base::Error* error,
                                         std::size_t maximumLength) {
    if (!data || length == 0) return std::nullopt;
    // Three coded bytes give at most 255 decoded ones.
    const std::size_t bound = std::min(maximumLength, length / 3 * 255 + length % 3);
    Output output(bound);
    std::size_t position = 0;
    while (position < length) {
        if (output.size() > maximumLength) break;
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
    if (output.size() > maximumLength) {
        if (error) *error = base::Error{"RLECompression", 2, "The run-length stream decodes to too many bytes."};
        return std::nullopt;
    }
    return output.finish();
}

std::optional<Bytes> rleDecompressedData(const Bytes& data, base::Error* error, std::size_t maximumLength) {
    return rleDecompressedData(data.data(), data.size(), error, maximumLength);
}

}  // namespace RLECompression
