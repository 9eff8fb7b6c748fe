/*
 * Reads property lists from memory or a file into a Value tree and writes a tree back, in a binary
 * or an XML form. Reading looks at the first bytes to pick BinaryReader or XmlReader; writing
 * picks BinaryWriter or XmlWriter from the requested format. Each of the four walks the tree
 * recursively under one depth limit, returns false at the first problem and keeps that first error
 * for its entry point to return. The UTF-8, base64 and date helpers turn scalars into bytes or
 * text and back. File access wraps the in-memory functions and turns error codes into messages.
 */
#include "platform/base/PropertyList.h"

#include "platform/base/File.h"
#include "platform/base/Format.h"


#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace base::PropertyList {
namespace {

constexpr const char* kDomain = "PropertyList";
// Containers nest at most this deep, in both forms, when reading and when writing.
constexpr unsigned kMaxDepth = 512;

Error makeError(ErrorCode code, std::string message) {
    return Error{kDomain, code, std::move(message)};
}

// ---------------------------------------------------------------------------------------------
// Text helpers shared by both forms

void appendUtf8(std::string& out, char32_t code) {
    // The first byte carries the length in its high bits and each later byte carries six bits, so
    // U+20AC becomes E2 82 AC. Neither surrogates nor values above 0x10FFFF are checked here;
    // callers must replace or refuse them first.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// UTF-8 to code points; invalid sequences become U+FFFD so the output is always well formed.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    // One code point takes at least one byte, so the byte count is enough room for the result.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = std::uint8_t(text[i]);
        // The count of leading one bits gives the sequence length. A stray continuation byte such
        // as 0x82, or a byte from 0xF8 up, matches no pattern and gets 0.
        unsigned length = byte < 0x80           ? 1
                          : (byte >> 5) == 0x6  ? 2
                          : (byte >> 4) == 0xE  ? 3
                          : (byte >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) {
            out += U'\uFFFD';
            // Step over one byte, not the supposed length, so a good character right after a bad
            // lead byte is still found. A text that ends in E2 82 yields two replacement
            // characters, one for each byte.
            ++i;
            continue;
        }
        // Keep just the payload bits of the lead byte; the loop below shifts in six more from each
        // continuation byte.
        char32_t code = length == 1   ? byte
                        : length == 2 ? (byte & 0x1F)
                        : length == 3 ? (byte & 0x0F)
                                      : (byte & 0x07);
        bool valid = true;
        for (unsigned k = 1; k < length; ++k) {
            auto next = std::uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. It refuses overlong
        // forms: C0 80 decodes to 0, which is below 0x80, so it does not pass as a second spelling
        // of U+0000.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += code;
        i += length;
    }
    return out;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (std::uint8_t(c) >= 0x80) return false;
    return true;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Data& bytes) {
    std::string out;
    // Every started group of three bytes gives four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t triple = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(triple >> shift) & 0x3F];
    }
    if (i < bytes.size()) {
        // One or two bytes remain. They fill the top of the triple, and '=' stands for each
        // missing byte: the single byte 0x4D gives indices 19 and 16, hence "TQ==".
        std::uint32_t triple = bytes[i] << 16;
        if (i + 1 < bytes.size()) triple |= bytes[i + 1] << 8;
        out += kBase64Alphabet[(triple >> 18) & 0x3F];
        out += kBase64Alphabet[(triple >> 12) & 0x3F];
        out += i + 1 < bytes.size() ? kBase64Alphabet[(triple >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::optional<Data> base64Decode(std::string_view text) {
    // Collects six bits a character and emits a byte whenever eight are ready. Whitespace may
    // stand anywhere, since XML files often wrap and indent data. Padding may be left out: "TWE"
    // and "TWE=" both give the bytes 4D 61, and the two bits left over are dropped.
    Data out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        // strchr also matches the terminating zero of the alphabet, so a NUL character would be
        // found at index 64 without this test.
        const char* found = c ? std::strchr(kBase64Alphabet, c) : nullptr;
        // Once '=' has been seen, just more '=' or whitespace may follow.
        if (!found || padding) return std::nullopt;
        accumulator = (accumulator << 6) | std::uint32_t(found - kBase64Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already emitted stay in the accumulator above the wanted ones; the cast to one
            // byte cuts them off, and shifting them out at the top does no harm.
            out.push_back(std::uint8_t(accumulator >> bits));
        }
    }
    return out;
}

// ISO-8601 in UTC ("2001-01-01T00:00:00Z"); fractions of a second are kept when present.
std::string formatDate(Date date) {
    using namespace std::chrono;
    double unix = date.unixTime();
    // NaN and the infinities have no calendar date; they are written as 1970-01-01T00:00:00Z.
    if (!std::isfinite(unix)) unix = 0;
    // Rounding down, not toward zero, keeps the fraction at zero or above for times before 1970:
    // -0.5 becomes second -1 plus 0.5.
    double whole = std::floor(unix);
    double fraction = unix - whole;
    auto seconds = static_cast<std::int64_t>(whole);
    // Integer division rounds toward zero, so negative seconds need their own rounding down. For
    // -1 this gives day -(86400 / 86400) = -1 and time of day 86399, that is 1969-12-31T23:59:59Z.
    auto days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    auto timeOfDay = seconds - days * 86400;
    year_month_day civil{sys_days{std::chrono::days{days}}};
    std::string text =
        format("%04d-%02u-%02uT%02d:%02d:%02d", int(civil.year()), unsigned(civil.month()),
               unsigned(civil.day()), int(timeOfDay / 3600), int(timeOfDay / 60 % 60), int(timeOfDay % 60));
    if (fraction > 0) {
        std::string digits = format("%.6f", fraction);  // "0.xxxxxx"
        while (digits.size() > 2 && digits.back() == '0') digits.pop_back();
        // Append from the point onward, so 0.25 adds ".25". Nothing is added when the digits
        // shrank to "0.", nor when a fraction such as 0.9999999 was rounded up to "1.000000", as
        // its leading digit belongs to the whole seconds.
        if (digits.size() > 2 && digits[0] == '0') text += digits.substr(1);
    }
    return text + "Z";
}

std::optional<Date> parseDate(std::string_view text) {
    using namespace std::chrono;
    // Reads a fixed count of decimal digits at a fixed place. It checks the bounds itself, so it
    // can be called before the length of the text is known; signs and spaces are refused.
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        if (at + digits > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // The length test comes before the separator tests, so the indexing there stays inside the
    // text. Twenty characters is the shortest form, "2001-01-01T00:00:00Z".
    if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 || text[4] != '-' ||
        text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    double fraction = 0;
    std::size_t at = 19;
    if (text[at] == '.') {
        double scale = 0.1;
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
    }
    // The Z must be the very last character; offsets such as +01:00 are refused. Comparing the
    // length first makes sure that text[at] exists.
    if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
    year_month_day civil{std::chrono::year{*year}, std::chrono::month(unsigned(*month)),
                         std::chrono::day(unsigned(*day))};
    // civil.ok() refuses days the month lacks, such as February 30. Second 60 is let through for
    // leap seconds, and the sum below carries it into the next minute.
    if (!civil.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    double days = sys_days{civil}.time_since_epoch().count();
    double unix = days * 86400 + *hour * 3600 + *minute * 60 + *second + fraction;
    return Date::fromUnixTime(unix);
}

// ---------------------------------------------------------------------------------------------
// Binary form

std::uint64_t readBigEndian(const std::uint8_t* bytes, unsigned count) {
    // The caller must have checked that count bytes are readable. With a count above 8 the first
    // bytes would be shifted out and lost.
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

void appendBigEndian(Data& out, std::uint64_t value, unsigned count) {
    // Emits the low count bytes, highest first; higher bytes are dropped silently, so the caller
    // picks a width that holds the value. For 300 in two bytes that is 01 2C.
    for (unsigned i = count; i-- > 0;) out.push_back(std::uint8_t(value >> (8 * i)));
}

unsigned bytesNeeded(std::uint64_t value) {
    // Zero still takes one byte, 255 takes one and 256 takes two. The count stops at 8 because
    // shifting a 64-bit value by 64 is undefined.
    unsigned count = 1;
    while (count < 8 && (value >> (8 * count)) != 0) ++count;
    return count;
}

// Decodes the binary form from a buffer it does not own, which must stay alive during read(). The
// trailer at the end gives the table of object offsets and the index of the top object; parsing
// then follows references from there. Offsets, counts and references are checked against the
// table's position before the bytes they lead to are read.
class BinaryReader {
public:
    BinaryReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    Result<Value> read() {
        if (!readTrailer()) return *error_;
        // Sized after readTrailer() has shown that the object count fits the file, so a false
        // count cannot ask for a huge allocation.
        inProgress_.assign(objectCount_, false);
        // Every value of the tree takes at least one byte of the file unless a container is shared, and
        // shared containers could expand a small file into an enormous tree: bound the work by the size.
        nodeBudget_ = (1u << 20) + size_;
        // The node budget alone would not bound memory, as one long string can be referenced many
        // times. Text and data therefore draw on a second allowance: 64 MiB plus 64 times the file
        // size.
        byteBudget_ = (64u << 20) + std::uint64_t(size_) * 64;
        Value top;
        if (!parseObject(topObject_, 0, top)) return *error_;
        return top;
    }

private:
    static constexpr std::size_t kHeaderSize = 8;
    static constexpr std::size_t kTrailerSize = 32;

    bool fail(std::string message) {
        // The first error wins, since it is closest to the cause. Returning false lets callers
        // write "return fail(...)" and lets outer levels unwind without hiding the message.
        if (!error_) error_ = makeError(kErrorCorrupt, "Malformed binary property list: " + message);
        return false;
    }

    bool readTrailer() {
        // The smallest acceptable file has the header, one object byte, one offset byte and the
        // trailer: 8 + 1 + 1 + 32 = 42 bytes. This also keeps the subtraction on the next line
        // from wrapping.
        if (size_ < kHeaderSize + 1 + 1 + kTrailerSize) return fail("too short");
        const std::uint8_t* trailer = bytes_ + size_ - kTrailerSize;
        // Trailer layout: six bytes that are not looked at, the two sizes, then three 8-byte
        // big-endian numbers, which makes 32 bytes.
        offsetSize_ = trailer[6];
        referenceSize_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        topObject_ = readBigEndian(trailer + 16, 8);
        tableOffset_ = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
            return fail("bad offset or reference size");
        std::uint64_t tableEnd = size_ - kTrailerSize;
        if (tableOffset_ < kHeaderSize + 1 || tableOffset_ >= tableEnd)
            return fail("offset table out of range");
        // Dividing the room instead of multiplying the count avoids overflow with a huge count.
        // Passing this test is what makes each lookup in objectOffset() stay inside the table.
        if (objectCount_ == 0 || objectCount_ > (tableEnd - tableOffset_) / offsetSize_)
            return fail("object count does not fit the offset table");
        if (topObject_ >= objectCount_) return fail("top object out of range");
        return true;
    }

    bool objectOffset(std::uint64_t reference, std::uint64_t& offset) {
        // The reference must already be below objectCount_, as readTrailer() and readReference()
        // ensure. Objects lie between the header and the table, so an offset outside that span is
        // refused.
        offset = readBigEndian(bytes_ + tableOffset_ + reference * offsetSize_, offsetSize_);
        if (offset < kHeaderSize || offset >= tableOffset_) return fail("object offset out of range");
        return true;
    }

    // The bytes from `position` to the offset table hold at least count * unit bytes.
    bool fits(std::uint64_t position, std::uint64_t count, std::uint64_t unit) {
        // The division avoids the overflow that count * unit could have. The position is compared
        // first so that the subtraction cannot wrap; unit must not be zero.
        if (position > tableOffset_ || count > (tableOffset_ - position) / unit)
            return fail("count exceeds the data");
        return true;
    }

    // A length in the marker's low nibble, or (nibble 0xF) in the integer object that follows.
    bool readLength(std::uint64_t& position, std::uint8_t info, std::uint64_t& count) {
        // On success position points at the first byte after the length. For the bytes 5F 10 14
        // the nibble is 0xF, the next marker announces a one-byte integer, count becomes 20 and
        // position moves on by 2.
        if (info != 0xF) {
            count = info;
            return true;
        }
        if (!fits(position, 1, 1)) return false;
        std::uint8_t marker = bytes_[position];
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return fail("bad length marker");
        unsigned width = 1u << (marker & 0xF);
        if (!fits(position + 1, width, 1)) return false;
        count = readBigEndian(bytes_ + position + 1, width);
        position += 1 + width;
        return true;
    }

    bool readReference(std::uint64_t position, std::uint64_t& reference) {
        // Does not check that the bytes are there: the callers have covered their whole reference
        // list with one fits() call.
        reference = readBigEndian(bytes_ + position, referenceSize_);
        if (reference >= objectCount_) return fail("object reference out of range");
        return true;
    }

    bool spendBytes(std::uint64_t count) {
        // Compare before subtracting, or the unsigned budget would wrap around to a huge
        // allowance.
        if (count > byteBudget_) return fail("expands beyond a sane size");
        byteBudget_ -= count;
        return true;
    }

    // Decodes one object, calling itself through parseArray() and parseDictionary() for
    // containers. An object referenced from several places is decoded again each time, which is
    // why each visit costs a node from the budget.
    bool parseObject(std::uint64_t reference, unsigned depth, Value& out) {
        // Bounds the recursion, and with it the stack that a deeply nested file can use.
        if (depth > kMaxDepth) return fail("nested too deeply");
        // The flag is set just while a container's children are being read, so it catches cycles
        // and still lets two siblings share one object.
        if (inProgress_[reference]) return fail("an object contains itself");
        if (nodeBudget_ == 0) return fail("expands beyond a sane size");
        --nodeBudget_;
        std::uint64_t offset = 0;
        if (!objectOffset(reference, offset)) return false;
        // The high nibble of the marker is the type; the low nibble is a size, a short length or,
        // for type 0, the value itself.
        std::uint8_t marker = bytes_[offset];
        std::uint8_t info = marker & 0xF;
        std::uint64_t position = offset + 1;
        switch (marker >> 4) {
            case 0x0:
                if (info == 0x8 || info == 0x9) {
                    out = Value(info == 0x9);
                    return true;
                }
                return fail("unsupported simple object");
            case 0x1:
                return parseInteger(position, info, out);
            case 0x2: {
                if (info != 2 && info != 3) return fail("bad real size");
                // The nibble is a power of two: 2 means a 4-byte float, 3 an 8-byte double.
                unsigned width = 1u << info;
                if (!fits(position, width, 1)) return false;
                std::uint64_t bits = readBigEndian(bytes_ + position, width);
                if (width == 4) {
                    auto narrow = std::uint32_t(bits);
                    float value;
                    // The bits are copied because the file holds the IEEE pattern; a numeric cast
                    // would convert the value of the integer instead.
                    std::memcpy(&value, &narrow, 4);
                    out = Value(value);
                } else {
                    double value;
                    std::memcpy(&value, &bits, 8);
                    out = Value(value);
                }
                return true;
            }
            case 0x3: {
                // When the bytes are missing, fits() has already recorded its own error and that
                // message stands; "bad date" is reported for a wrong size nibble.
                if (info != 3 || !fits(position, 8, 1)) return fail("bad date");
                std::uint64_t bits = readBigEndian(bytes_ + position, 8);
                double seconds;
                std::memcpy(&seconds, &bits, 8);
                out = Value(Date{seconds});
                return true;
            }
            case 0x4: {
                std::uint64_t count = 0;
                // The order matters: the count must be shown to fit the file before it is charged
                // and used to copy or reserve.
                if (!readLength(position, info, count) || !fits(position, count, 1) || !spendBytes(count))
                    return false;
                out = Value(Data(bytes_ + position, bytes_ + position + count));
                return true;
            }
            case 0x5: {
                std::uint64_t count = 0;
                if (!readLength(position, info, count) || !fits(position, count, 1) || !spendBytes(count))
                    return false;
                std::string text;
                text.reserve(count);
                // Each byte is taken as a code point, so one from 0x80 up becomes two bytes of
                // UTF-8 and the result stays well formed.
                for (std::uint64_t i = 0; i < count; ++i) appendUtf8(text, bytes_[position + i]);
                out = Value(std::move(text));
                return true;
            }
            case 0x6:
                return parseUtf16(position, info, out);
            case 0x8: {
                // Here the nibble is the width minus one, not a power of two: marker 0x80 has one
                // byte and 0x83 has four. The number is returned inside a one-entry dictionary.
                unsigned width = info + 1u;
                if (width > 8 || !fits(position, width, 1)) return fail("bad identifier");
                out = Value::dictionary({{"CF$UID", Value(readBigEndian(bytes_ + position, width))}});
                return true;
            }
            case 0xA:
            // Sets share the layout of arrays and come back as arrays, in file order.
            case 0xC:
                return parseArray(reference, position, info, depth, out);
            case 0xD:
                return parseDictionary(reference, position, info, depth, out);
            default:
                return fail(format("unknown object marker 0x%02X", marker));
        }
    }

    bool parseInteger(std::uint64_t position, std::uint8_t info, Value& out) {
        if (info > 4) return fail("bad integer size");
        unsigned width = 1u << info;
        if (!fits(position, width, 1)) return false;
        if (width <= 4) {
            // Widths of 1, 2 and 4 bytes are unsigned: 10 C8 is 200, not -56. Negative numbers
            // need the 8-byte form, which is how BinaryWriter writes them.
            out = Value(std::int64_t(readBigEndian(bytes_ + position, width)));
        } else if (width == 8) {
            out = Value(std::int64_t(readBigEndian(bytes_ + position, 8)));
        } else {
            // 128-bit integers are kept when they fit 64 bits signed.
            std::uint64_t high = readBigEndian(bytes_ + position, 8);
            std::uint64_t low = readBigEndian(bytes_ + position + 8, 8);
            bool negative = std::int64_t(low) < 0;
            // The high half must be a pure sign extension of the low half: all ones when the low
            // half is negative, all zeros otherwise.
            if (high != (negative ? ~std::uint64_t(0) : 0)) return fail("integer does not fit 64 bits");
            out = Value(std::int64_t(low));
        }
        return true;
    }

    bool parseUtf16(std::uint64_t position, std::uint8_t info, Value& out) {
        std::uint64_t count = 0;
        // The count is in 16-bit units, hence the unit of 2. Since fits() runs first, count * 2
        // cannot overflow.
        if (!readLength(position, info, count) || !fits(position, count, 2) || !spendBytes(count * 2))
            return false;
        std::string text;
        text.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            char32_t unit = char32_t(readBigEndian(bytes_ + position + 2 * i, 2));
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
                char32_t next = char32_t(readBigEndian(bytes_ + position + 2 * (i + 1), 2));
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    // Each half of a surrogate pair gives ten bits: D83D DE00 becomes 0x10000 +
                    // (0x3D << 10) + 0x200 = 0x1F600.
                    appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // A surrogate without its partner has no valid UTF-8 form, so it becomes U+FFFD. The
            // unit after it is not consumed and is judged by itself.
            appendUtf8(text, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
        }
        out = Value(std::move(text));
        return true;
    }

    bool parseArray(std::uint64_t reference, std::uint64_t position, std::uint8_t info, unsigned depth,
                    Value& out) {
        std::uint64_t count = 0;
        if (!readLength(position, info, count) || !fits(position, count, referenceSize_)) return false;
        // Set before the first child is read and cleared after the last. The error paths leave it
        // set, which does not matter because a failure ends the whole read.
        inProgress_[reference] = true;
        Array items;
        items.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t child = 0;
            Value item;
            if (!readReference(position + i * referenceSize_, child) || !parseObject(child, depth + 1, item))
                return false;
            items.push_back(std::move(item));
        }
        inProgress_[reference] = false;
        out = Value(std::move(items));
        return true;
    }

    bool parseDictionary(std::uint64_t reference, std::uint64_t position, std::uint8_t info, unsigned depth,
                         Value& out) {
        std::uint64_t count = 0;
        if (!readLength(position, info, count) || !fits(position, count, 2 * std::uint64_t(referenceSize_)))
            return false;
        inProgress_[reference] = true;
        Dictionary entries;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t keyReference = 0, valueReference = 0;
            Value key, item;
            // The references to the keys come first, then those to the values. With two entries
            // and one-byte references the keys are at position + 0 and + 1, their values at + 2
            // and + 3.
            if (!readReference(position + i * referenceSize_, keyReference) ||
                !readReference(position + (count + i) * referenceSize_, valueReference) ||
                !parseObject(keyReference, depth + 1, key) || !parseObject(valueReference, depth + 1, item))
                return false;
            if (!key.isString()) return fail("dictionary key is not a string");
            // When a key appears twice, the later entry replaces the earlier one, as in the XML
            // reader.
            entries.insert_or_assign(*key.string(), std::move(item));
        }
        inProgress_[reference] = false;
        out = Value(std::move(entries));
        return true;
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    unsigned offsetSize_ = 0, referenceSize_ = 0;
    std::uint64_t objectCount_ = 0, topObject_ = 0, tableOffset_ = 0;
    // One flag per object, indexed by reference: true while that container is on the current path.
    std::vector<bool> inProgress_;
    std::uint64_t nodeBudget_ = 0, byteBudget_ = 0;
    std::optional<Error> error_;
};

// Flattens the tree into a numbered list of objects, then lays them out. The two passes are needed
// because the width of a reference depends on the total number of objects. The list and the error
// build up in the instance, so each instance serves one write().
class BinaryWriter {
public:
    Result<Data> write(const Value& value) {
        std::uint64_t top = 0;
        if (!flatten(value, 0, top)) return *error_;
        // The highest index decides the width: 256 objects still fit one byte, as the last index
        // is 255, while 257 need two.
        referenceSize_ = bytesNeeded(objects_.size() - 1);
        Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const auto& object : objects_) {
            offsets.push_back(out.size());
            if (object.containerMarker) {
                std::uint64_t count =
                    object.containerMarker == 0xD ? object.references.size() / 2 : object.references.size();
                appendMarker(out, object.containerMarker, count);
                for (auto reference : object.references) appendBigEndian(out, reference, referenceSize_);
            } else {
                out.insert(out.end(), object.bytes.begin(), object.bytes.end());
            }
        }
        std::uint64_t tableOffset = out.size();
        // Offsets grow in the order of writing, so the last one is the largest and fixes the
        // width. The list is not empty, because a successful flatten() adds at least one object.
        unsigned offsetSize = bytesNeeded(offsets.back());
        for (auto offset : offsets) appendBigEndian(out, offset, offsetSize);
        // The trailer must match readTrailer() byte for byte: six zeros, two sizes, then the
        // count, the top index and the table offset.
        out.insert(out.end(), 6, 0);
        out.push_back(std::uint8_t(offsetSize));
        out.push_back(std::uint8_t(referenceSize_));
        appendBigEndian(out, objects_.size(), 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    struct Object {
        Data bytes;                             // a scalar's complete encoding
        std::uint8_t containerMarker = 0;       // 0xA array, 0xD dictionary
        std::vector<std::uint64_t> references;  // array items, or dictionary keys then values
    };

    static void appendMarker(Data& out, std::uint8_t type, std::uint64_t count) {
        // Nibble 0xF is reserved to say that an integer object follows, so 14 is the largest
        // inline count. A string of 15 ASCII characters starts with 5F 10 0F.
        if (count < 15) {
            out.push_back(std::uint8_t(type << 4 | count));
            return;
        }
        out.push_back(std::uint8_t(type << 4 | 0xF));
        appendInteger(out, count);
    }

    static void appendInteger(Data& out, std::int64_t value) {
        // Shorter forms are read as unsigned, so a negative number takes all eight bytes.
        if (value < 0) {
            out.push_back(0x13);
            appendBigEndian(out, std::uint64_t(value), 8);
            return;
        }
        unsigned width = bytesNeeded(std::uint64_t(value));
        // The format has widths of 1, 2, 4 and 8 bytes, so others round up: 70000 needs three
        // bytes and is written in four, with marker 0x12.
        unsigned power = width == 1 ? 0 : width == 2 ? 1 : width <= 4 ? 2 : 3;
        out.push_back(std::uint8_t(0x10 | power));
        appendBigEndian(out, std::uint64_t(value), 1u << power);
    }

    static Data encodeString(const std::string& text) {
        Data out;
        // ASCII text takes one byte a character; anything else becomes UTF-16, where the count is
        // in 16-bit units and not in characters.
        if (isAscii(text)) {
            appendMarker(out, 0x5, text.size());
            out.insert(out.end(), text.begin(), text.end());
            return out;
        }
        std::vector<std::uint16_t> units;
        for (char32_t code : decodeUtf8(text)) {
            if (code >= 0x10000) {
                // Above U+FFFF the offset from 0x10000 is split into two halves of ten bits:
                // U+1F600 gives 0xF600, hence D83D and DE00.
                units.push_back(std::uint16_t(0xD800 + ((code - 0x10000) >> 10)));
                units.push_back(std::uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
            } else {
                units.push_back(std::uint16_t(code));
            }
        }
        appendMarker(out, 0x6, units.size());
        for (auto unit : units) appendBigEndian(out, unit, 2);
        return out;
    }

    bool fail(ErrorCode code, std::string message) {
        if (!error_) error_ = makeError(code, std::move(message));
        return false;
    }

    // Scalars with identical encodings share one object.
    std::uint64_t addScalar(Data bytes) {
        // The encoding includes the type marker, so true (09) and the integer 1 (10 01) stay
        // apart, while a dictionary key and an equal string value share one object.
        std::string key(bytes.begin(), bytes.end());
        auto found = scalars_.find(key);
        if (found != scalars_.end()) return found->second;
        objects_.push_back(Object{std::move(bytes), 0, {}});
        scalars_.emplace(std::move(key), objects_.size() - 1);
        return objects_.size() - 1;
    }

    // Numbers a value and everything below it, and returns its index through the last parameter.
    // Containers take their index before their children, so the top value gets index 0. Scalars
    // leave the switch with their encoding and go to addScalar() at the end.
    bool flatten(const Value& value, unsigned depth, std::uint64_t& index) {
        if (depth > kMaxDepth) return fail(kErrorUnsupported, "Property list nested too deeply");
        Data bytes;
        switch (value.type()) {
            case Value::Type::Null:
                // Neither form can express null, so one null anywhere makes the whole write fail
                // instead of being dropped silently.
                return fail(kErrorUnsupported, "A property list cannot hold a null value");
            case Value::Type::Bool:
                bytes.push_back(value.toBool() ? 0x09 : 0x08);
                break;
            case Value::Type::Integer:
                appendInteger(bytes, value.toInt());
                break;
            case Value::Type::Float: {
                float real = value.toFloat();
                std::uint32_t bits;
                std::memcpy(&bits, &real, 4);
                bytes.push_back(0x22);
                appendBigEndian(bytes, bits, 4);
                break;
            }
            case Value::Type::Double:
            case Value::Type::Date: {
                double real = value.isDate() ? value.date()->secondsSinceReferenceDate : value.toDouble();
                std::uint64_t bits;
                std::memcpy(&bits, &real, 8);
                bytes.push_back(value.isDate() ? 0x33 : 0x23);
                appendBigEndian(bytes, bits, 8);
                break;
            }
            case Value::Type::String:
                bytes = encodeString(*value.string());
                break;
            case Value::Type::Data:
                appendMarker(bytes, 0x4, value.data()->size());
                bytes.insert(bytes.end(), value.data()->begin(), value.data()->end());
                break;
            case Value::Type::Array: {
                index = objects_.size();
                objects_.push_back(Object{{}, 0xA, {}});
                std::vector<std::uint64_t> references;
                references.reserve(value.size());
                for (const auto& item : *value.arrayValue()) {
                    std::uint64_t child = 0;
                    if (!flatten(item, depth + 1, child)) return false;
                    references.push_back(child);
                }
                // The references are gathered in a local vector and stored by index at the end.
                // The recursion may grow objects_ and move its elements, so a reference to this
                // object held across the loop would dangle.
                objects_[index].references = std::move(references);
                return true;
            }
            case Value::Type::Dictionary: {
                index = objects_.size();
                objects_.push_back(Object{{}, 0xD, {}});
                std::vector<std::uint64_t> keys, values;
                for (const auto& [key, item] : *value.dictionaryValue()) {
                    keys.push_back(addScalar(encodeString(key)));
                    std::uint64_t child = 0;
                    if (!flatten(item, depth + 1, child)) return false;
                    values.push_back(child);
                }
                // Puts the references in the order the reader expects, keys first and then values,
                // with matching positions.
                keys.insert(keys.end(), values.begin(), values.end());
                objects_[index].references = std::move(keys);
                return true;
            }
        }
        index = addScalar(std::move(bytes));
        return true;
    }

    std::vector<Object> objects_;
    // Maps a scalar's complete encoding to its index in objects_.
    std::map<std::string, std::uint64_t> scalars_;
    unsigned referenceSize_ = 1;
    std::optional<Error> error_;
};

// ---------------------------------------------------------------------------------------------
// XML form

// The characters XML 1.0 allows in a document.
bool xmlAllows(char32_t code) {
    // The ranges leave out the surrogates, U+FFFE, U+FFFF and the control characters other than
    // tab, line feed and carriage return. U+FFFD is inside, so replaced text passes.
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

void appendEscaped(std::string& out, std::string_view text) {
    if (!textHolds(text)) {
        // Bytes that are not UTF-8 and characters XML forbids become U+FFFD: the document stays one
        // that every reader reads.
        std::string held;
        for (char32_t code : decodeUtf8(text)) appendUtf8(held, xmlAllows(code) ? code : U'\uFFFD');
        // The repaired text passes textHolds(), so this goes one level deep and then takes the
        // loop below.
        appendEscaped(out, held);
        return;
    }
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                // XML readers turn a bare carriage return into a line feed, so it is kept as a
                // character reference.
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
}

std::string formatReal(double value, bool single) {
    // These spellings are the ones XmlReader recognizes before it tries a numeric conversion.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
    // Nine significant digits bring a float back exactly, and seventeen do so for a double.
    return format(single ? "%.9g" : "%.17g", value);
}

class XmlWriter {
public:
    Result<Data> write(const Value& value) {
        // The output is built in memory and returned after the whole tree has succeeded, so a
        // failure hands no partial document to the caller.
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
        if (!writeValue(value, 0)) return *error_;
        out_ += "</plist>\n";
        return Data(out_.begin(), out_.end());
    }

private:
    bool fail(ErrorCode code, std::string message) {
        if (!error_) error_ = makeError(code, std::move(message));
        return false;
    }

    // The text stands directly between the tags with no line break or indentation, as whitespace
    // inside a string or key would become part of it. The text is escaped here; the name is not,
    // and callers pass fixed element names.
    void element(std::string_view name, std::string_view text, unsigned depth) {
        out_.append(depth, '\t');
        out_ += '<';
        out_ += name;
        out_ += '>';
        appendEscaped(out_, text);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

    bool writeValue(const Value& value, unsigned depth) {
        // The same limit as in the readers, so nesting depth does not make a written document
        // unreadable here.
        if (depth > kMaxDepth) return fail(kErrorUnsupported, "Property list nested too deeply");
        switch (value.type()) {
            case Value::Type::Null:
                return fail(kErrorUnsupported, "A property list cannot hold a null value");
            case Value::Type::Bool:
                out_.append(depth, '\t');
                out_ += value.toBool() ? "<true/>\n" : "<false/>\n";
                return true;
            case Value::Type::Integer:
                element("integer", std::to_string(value.toInt()), depth);
                return true;
            case Value::Type::Float:
                element("real", formatReal(value.toFloat(), true), depth);
                return true;
            case Value::Type::Double:
                element("real", formatReal(value.toDouble(), false), depth);
                return true;
            case Value::Type::String:
                element("string", *value.string(), depth);
                return true;
            case Value::Type::Data:
                element("data", base64Encode(*value.data()), depth);
                return true;
            case Value::Type::Date:
                element("date", formatDate(*value.date()), depth);
                return true;
            case Value::Type::Array:
                out_.append(depth, '\t');
                if (value.size() == 0) {
                    out_ += "<array/>\n";
                    return true;
                }
                out_ += "<array>\n";
                for (const auto& item : *value.arrayValue())
                    if (!writeValue(item, depth + 1)) return false;
                out_.append(depth, '\t');
                out_ += "</array>\n";
                return true;
            case Value::Type::Dictionary:
                out_.append(depth, '\t');
                if (value.size() == 0) {
                    out_ += "<dict/>\n";
                    return true;
                }
                out_ += "<dict>\n";
                for (const auto& [key, item] : *value.dictionaryValue()) {
                    // A key and its value are written as neighbours; the reader pairs them by that
                    // order alone.
                    element("key", key, depth + 1);
                    if (!writeValue(item, depth + 1)) return false;
                }
                out_.append(depth, '\t');
                out_ += "</dict>\n";
                return true;
        }
        return false;
    }

    std::string out_;
    std::optional<Error> error_;
};

// A small parser for the elements that property lists use, not for XML at large. It moves one
// position through text it does not own: skipMisc() passes over markup between elements, readTag()
// consumes a tag, and parseValue() gets the tag already read and consumes the rest up to the
// closing tag.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : text_(text) {}

    Result<Value> read() {
        // A UTF-8 byte order mark is skipped, as it would otherwise stand where the first '<' is
        // expected.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
        if (!skipMisc(true)) return *error_;
        Tag tag;
        // A failed readTag() has already stored its error; a closing tag in this place is a valid
        // tag and needs one made here.
        if (!readTag(tag) || tag.closing) return error_ ? *error_ : corrupt("expected an element");
        Value value;
        // The plist wrapper is optional: a document whose top element is itself a value, such as a
        // bare dict, is read too. Inside the wrapper exactly one value is accepted.
        if (tag.name == "plist") {
            if (tag.empty) return corrupt("empty plist element");
            if (!skipMisc(false)) return *error_;
            Tag inner;
            if (!readTag(inner)) return *error_;
            if (inner.closing) return corrupt("empty plist element");
            if (!parseValue(inner, 0, value)) return *error_;
            if (!expectClosing("plist")) return *error_;
        } else if (!parseValue(tag, 0, value)) {
            return *error_;
        }
        if (!skipMisc(false)) return *error_;
        // Trailing whitespace, comments and processing instructions have been skipped, so anything
        // left is a second element or stray text.
        if (position_ != text_.size()) return corrupt("content after the top element");
        return value;
    }

private:
    struct Tag {
        std::string name;
        bool closing = false;
        bool empty = false;  // <name/>
    };

    Error corrupt(std::string message) {
        // The byte position belongs to the first failure; later calls return the stored error
        // unchanged.
        if (!error_)
            error_ = makeError(kErrorCorrupt, format("Malformed XML property list at byte %zu: %s", position_,
                                                     message.c_str()));
        return *error_;
    }
    bool fail(std::string message) {
        corrupt(std::move(message));
        return false;
    }

    bool startsWith(std::string_view prefix) const {
        // substr() throws when the start is beyond the end, so position_ may reach text_.size()
        // but must not pass it. At the end it yields an empty view and the comparison fails.
        return text_.substr(position_, prefix.size()) == prefix;
    }

    void skipSpace() {
        while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                            text_[position_] == '\n' || text_[position_] == '\r'))
            ++position_;
    }

    bool skipPast(std::string_view terminator) {
        auto found = text_.find(terminator, position_);
        if (found == std::string_view::npos) return fail("unterminated markup");
        position_ = found + terminator.size();
        return true;
    }

    // Whitespace, comments and processing instructions; a document type declaration in the prolog.
    // No entity declared there is ever expanded.
    bool skipMisc(bool prolog) {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!skipPast("-->")) return false;
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) return false;
            } else if (prolog && startsWith("<!DOCTYPE")) {
                // The declaration may hold an internal subset in square brackets, whose own
                // declarations end in '>'. Just a '>' outside the brackets ends the whole.
                int brackets = 0;
                for (;; ++position_) {
                    if (position_ >= text_.size()) return fail("unterminated document type");
                    char c = text_[position_];
                    if (c == '[') ++brackets;
                    if (c == ']') --brackets;
                    if (c == '>' && brackets <= 0) break;
                }
                ++position_;
            } else {
                return true;
            }
        }
    }

    bool readTag(Tag& tag) {
        if (!startsWith("<")) return fail("expected an element");
        ++position_;
        tag = Tag{};
        if (startsWith("/")) {
            tag.closing = true;
            ++position_;
        }
        std::size_t start = position_;
        while (position_ < text_.size() &&
               (std::isalnum(std::uint8_t(text_[position_])) || text_[position_] == '_' ||
                text_[position_] == '-' || text_[position_] == ':'))
            ++position_;
        tag.name = std::string(text_.substr(start, position_ - start));
        // This also turns away markup that skipMisc() left in place, such as a document type after
        // the prolog, because '!' is not a name character.
        if (tag.name.empty()) return fail("expected an element name");
        // Attributes (plist version="1.0") are skipped; quotes may hold '>'.
        char quote = 0;
        for (;; ++position_) {
            if (position_ >= text_.size()) return fail("unterminated tag");
            char c = text_[position_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // The slash before '>' marks an empty element. In <true/> the name stops at the
                // slash, and this loop passes over it like an attribute.
                tag.empty = position_ > start && text_[position_ - 1] == '/';
                ++position_;
                break;
            }
        }
        if (tag.closing && tag.empty) return fail("malformed closing tag");
        return true;
    }

    bool expectClosing(std::string_view name) {
        if (!skipMisc(false)) return false;
        Tag tag;
        if (!readTag(tag)) return false;
        if (!tag.closing || tag.name != name) return fail("expected </" + std::string(name) + ">");
        return true;
    }

    bool appendEntity(std::string& out) {
        auto end = text_.find(';', position_);
        // Called with position_ on the '&'. The limit stops a lone ampersand from pairing with a
        // semicolon far away; the longest useful reference, "&#x10FFFF;", has its semicolon nine
        // characters on.
        if (end == std::string_view::npos || end - position_ > 12) return fail("bad entity");
        std::string_view entity = text_.substr(position_ + 1, end - position_ - 1);
        position_ = end + 1;
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            // "&#65;" and "&#x41;" both give 'A'. The digits are checked beforehand because
            // strtoul would accept signs, spaces and a prefix of its own.
            bool hex = entity[1] == 'x' || entity[1] == 'X';
            std::string digits(entity.substr(hex ? 2 : 1));
            if (digits.empty() ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                return fail("bad character reference");
            unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            // Zero, surrogates and values beyond Unicode are refused. Digits too large for
            // unsigned long come back as its maximum, which fails the same test.
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return fail("bad character reference");
            appendUtf8(out, char32_t(code));
        } else {
            return fail("unknown entity");
        }
        return true;
    }

    // Character data up to the closing tag of `name`, with entities, CDATA and comments.
    bool readText(const Tag& tag, std::string& out) {
        out.clear();
        if (tag.empty) return true;
        while (position_ < text_.size()) {
            char c = text_[position_];
            if (c == '&') {
                if (!appendEntity(out)) return false;
            } else if (startsWith("<![CDATA[")) {
                auto end = text_.find("]]>", position_);
                if (end == std::string_view::npos) return fail("unterminated CDATA");
                // The nine skipped characters are the opening mark itself. The content is copied
                // as it stands, so "&amp;" inside CDATA stays five characters.
                out += text_.substr(position_ + 9, end - position_ - 9);
                position_ = end + 3;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) return false;
            } else if (c == '<') {
                Tag closing;
                if (!readTag(closing)) return false;
                if (!closing.closing || closing.name != tag.name)
                    return fail("unexpected element in <" + tag.name + ">");
                return true;
            } else {
                out += c;
                ++position_;
            }
        }
        return fail("unterminated <" + tag.name + ">");
    }

    static std::string_view trim(std::string_view text) {
        auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) return {};
        auto last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    }

    bool parseValue(const Tag& tag, unsigned depth, Value& out) {
        // Arrays and dictionaries come back here with depth + 1 for each child, so this one test
        // bounds the recursion.
        if (depth > kMaxDepth) return fail("nested too deeply");
        if (tag.closing) return fail("unexpected </" + tag.name + ">");
        const std::string& name = tag.name;
        if (name == "true" || name == "false") {
            // Both <true/> and <true></true> are accepted; text between the tags is an error.
            if (!tag.empty && !expectClosing(name)) return false;
            out = Value(name == "true");
            return true;
        }
        if (name == "array") return parseArray(tag, depth, out);
        if (name == "dict") return parseDictionary(tag, depth, out);
        std::string text;
        if (name != "string" && name != "integer" && name != "real" && name != "data" && name != "date")
            return fail("unknown element <" + name + ">");
        if (!readText(tag, text)) return false;
        if (name == "string") {
            out = Value(std::move(text));
        } else if (name == "integer") {
            std::string number(trim(text));
            // strtoll reports overflow through errno and leaves it alone on success, so an old
            // value must be cleared first.
            errno = 0;
            char* end = nullptr;
            long long value = std::strtoll(number.c_str(), &end, 10);
            if (number.empty() || *end != 0 || errno == ERANGE) {
                // Values above the signed range are written by some tools for unsigned numbers.
                errno = 0;
                unsigned long long unsignedValue = std::strtoull(number.c_str(), &end, 10);
                if (number.empty() || number[0] == '-' || *end != 0 || errno == ERANGE ||
                    unsignedValue > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                    return fail("bad integer");
                value = static_cast<long long>(unsignedValue);
            }
            out = Value(std::int64_t(value));
        } else if (name == "real") {
            std::string number(trim(text));
            if (number == "nan")
                out = Value(std::nan(""));
            else if (number == "+infinity" || number == "inf" || number == "+inf")
                out = Value(INFINITY);
            else if (number == "-infinity" || number == "-inf")
                out = Value(-double(INFINITY));
            else {
                char* end = nullptr;
                double value = std::strtod(number.c_str(), &end);
                // strtod stops at the first character it cannot use, so "1.5x" leaves end on the
                // 'x'. Empty text leaves end on the terminator and would pass as 0, hence its own
                // test.
                if (number.empty() || *end != 0) return fail("bad real");
                out = Value(value);
            }
        } else if (name == "data") {
            auto bytes = base64Decode(text);
            if (!bytes) return fail("bad base64 data");
            out = Value(std::move(*bytes));
        } else {
            auto date = parseDate(trim(text));
            if (!date) return fail("bad date");
            out = Value(*date);
        }
        return true;
    }

    bool parseArray(const Tag& tag, unsigned depth, Value& out) {
        Array items;
        if (!tag.empty) {
            for (;;) {
                if (!skipMisc(false)) return false;
                Tag child;
                // Text between the items is not skipped, so anything but whitespace, comments or
                // processing instructions fails here.
                if (!readTag(child)) return false;
                if (child.closing) {
                    if (child.name != "array") return fail("expected </array>");
                    break;
                }
                Value item;
                if (!parseValue(child, depth + 1, item)) return false;
                items.push_back(std::move(item));
            }
        }
        out = Value(std::move(items));
        return true;
    }

    bool parseDictionary(const Tag& tag, unsigned depth, Value& out) {
        Dictionary entries;
        if (!tag.empty) {
            for (;;) {
                if (!skipMisc(false)) return false;
                Tag keyTag;
                if (!readTag(keyTag)) return false;
                if (keyTag.closing) {
                    if (keyTag.name != "dict") return fail("expected </dict>");
                    break;
                }
                if (keyTag.name != "key") return fail("expected <key>");
                std::string key;
                if (!readText(keyTag, key) || !skipMisc(false)) return false;
                Tag valueTag;
                if (!readTag(valueTag)) return false;
                Value item;
                // A key with no value is caught here: the closing tag of the dictionary is read as
                // the value's tag, and parseValue() refuses it.
                if (!parseValue(valueTag, depth + 1, item)) return false;
                // A repeated key keeps its last value.
                entries.insert_or_assign(std::move(key), std::move(item));
            }
        }
        out = Value(std::move(entries));
        return true;
    }

    std::string_view text_;
    // Offset of the next unread byte, also used in error messages. It does not move past
    // text_.size().
    std::size_t position_ = 0;
    std::optional<Error> error_;
};

Result<Value> readBytes(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kMagic[] = "bplist00";
    // The size is tested first so that a short or empty buffer is not read beyond its end. The
    // binary test needs all eight bytes to match.
    if (size >= 8 && std::memcmp(bytes, kMagic, 8) == 0) return BinaryReader(bytes, size).read();
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    auto first = text.find_first_not_of(" \t\r\n");
    // XML is recognized by a byte order mark, or by '<' as the first character after whitespace.
    // Empty or blank input has no such character and is reported as not a property list.
    if (text.substr(0, 3) == "\xEF\xBB\xBF" || (first != std::string_view::npos && text[first] == '<'))
        return XmlReader(text).read();
    return makeError(kErrorCorrupt, "Not a property list");
}

Error fileError(const std::string& action, const std::string& path, int code) {
    return makeError(kErrorFile,
                     format("Could not %s %s: %s", action.c_str(), path.c_str(), std::strerror(code)));
}

}  // namespace

// Tells whether the text can be stored in XML and come back byte for byte. It decodes and encodes
// again, and a difference reveals invalid UTF-8: C0 80 comes back as two U+FFFD. A U+FFFD that was
// really in the text encodes to the same bytes and passes.
bool textHolds(std::string_view text) {
    std::string again;
    again.reserve(text.size());
    for (char32_t code : decodeUtf8(text)) {
        if (!xmlAllows(code)) return false;
        appendUtf8(again, code);
    }
    return again == text;  // an invalid sequence came back as U+FFFD
}

Result<Value> read(const Data& bytes) {
    return readBytes(bytes.data(), bytes.size());
}

Result<Value> read(const std::string& bytes) {
    return readBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

Result<Data> write(const Value& value, Format format) {
    // A fresh writer for each call, because both keep their error, and the binary one its objects,
    // from one write to the next.
    if (format == Format::XML) return XmlWriter().write(value);
    return BinaryWriter().write(value);
}

Result<Value> readFile(const std::string& path) {
    // Settings, manifests and templates are small; a file beyond this is not one of ours.
    constexpr std::size_t kMaximumSize = std::size_t(256) << 20;
    auto bytes = File::read(path, kMaximumSize);
    if (!bytes) {
        // File errors carry errno values. EFBIG gets a message of its own, which names the size as
        // the cause; other codes are described by strerror.
        if (bytes.error().code == EFBIG) return makeError(kErrorFile, "Property list too large: " + path);
        return fileError("read", path, int(bytes.error().code));
    }
    return read(*bytes);
}

Result<void> writeFile(const std::string& path, const Value& value, Format format) {
    // The value is encoded completely before the file is touched, so a tree that cannot be
    // written, for example one with a null in it, leaves the file as it was.
    auto bytes = write(value, format);
    if (!bytes) return bytes.error();
    // Mode 0600 lets just the owner read and write the file.
    auto written = File::writeAtomically(path, *bytes, 0600);
    if (!written) return fileError("write", path, int(written.error().code));
    return {};
}

}  // namespace base::PropertyList
