/*
 * Checks that base::PropertyList writes and reads values in its binary and XML forms, and turns
 * bad input into errors instead of crashing. One sample value goes through both writers and back,
 * and is compared with a stricter equality than Value's own. Input the writer would not produce is
 * built by hand: raw objects laid out by a fixture for the binary form, literal text for XML. The
 * last test covers files on disk.
 */
#include "platform/base/PropertyList.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

using base::Data;
using base::Value;
namespace PropertyList = base::PropertyList;

namespace {

// Value's equality treats true and 1 alike; property lists must also keep each value's type.
bool sameValue(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    if (a.isArray()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a.at(i), b.at(i))) return false;
        return true;
    }
    if (a.isDictionary()) {
        // With equal sizes, finding each key of a in b proves that the key sets match, so b needs
        // no loop of its own.
        if (a.size() != b.size()) return false;
        for (const auto& [key, item] : *a.dictionaryValue())
            if (!b.contains(key) || !sameValue(item, b[key])) return false;
        return true;
    }
    // NaN differs from itself under ==, so two NaNs are matched here before the general comparison
    // would reject them.
    if (a.isReal() && std::isnan(a.toDouble())) return std::isnan(b.toDouble());
    return a == b;
}

bool contains(const Data& haystack, const Data& needle) {
    // An empty needle would be found in any non-empty haystack, so callers must pass real bytes.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Shared by the round-trip, damage and file tests. A key added here whose value holds a float32
// also needs its double counterpart in the XML test's expected value.
Value sampleOfEveryType() {
    // A binary marker has room for counts up to 14. The 300 bytes here and the 20 items below
    // therefore force the separate count integer, and 300 needs two bytes for it.
    Data bytes(300);
    // The cast wraps modulo 256: index 37 gives 259, stored as 3. As 7 is odd, the first 256
    // entries take every byte value once.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
    base::Array many;
    for (int i = 0; i < 20; ++i) many.push_back(Value(i * 1000));
    // The integers sit on both sides of the one, two and four byte limits (255 and 256, 65535 and
    // 65536, 4294967295 and 4294967296) and at both ends of the signed 64-bit range.
    return Value::dictionary({
        {"true", true},
        {"false", false},
        {"integers", Value::array({0, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
                                   std::numeric_limits<std::int64_t>::max(), -1,
                                   std::numeric_limits<std::int64_t>::min()})},
        {"float", 0.3f},
        {"double", 0.3},
        {"reals", Value::array({-0.0, 1e300, 1.5f, -2.25f})},
        {"ascii", "Tune.Lighting.Shadows"},
        {"empty string", ""},
        {"unicode",
         "Fotografía \xE2\x80\x94 \xF0\x9F\x93\xB7"},  // an em dash and a camera (a surrogate pair)
        {"markup", "<b>&amp;</b> \"quoted\" 'single'"},
        {"data", Value(bytes)},
        {"empty data", Value(Data{})},
        {"date", base::Date{599529600.0}},
        {"negative date", base::Date{-86400.0 * 365}},
        {"many", Value(many)},
        {"empty array", Value::array()},
        {"empty dictionary", Value::dictionary()},
        {"nested", Value::dictionary(
                       {{"Geometry", Value::dictionary({{"CropRectangle", Value::array({0.25, 0.5f})}})}})},
    });
}

// A binary property list assembled by hand: objects as raw bytes, then the offset table and trailer.
struct BinaryFixture {
    // An object's index here is the number that references to it use. Container objects must
    // already hold their references as bytes of referenceSize, because build() copies objects
    // unchanged.
    std::vector<Data> objects;
    unsigned offsetSize = 1;
    // Goes only into the trailer; it does not alter the objects. That is why a test can claim a
    // size of 9 without changing the layout.
    unsigned referenceSize = 1;
    std::uint64_t topObject = 0;
    std::optional<std::uint64_t> objectCount;     // overrides objects.size()
    std::optional<std::uint64_t> offsetOverride;  // replaces the first object's offset

    // The result is an 8-byte header, the objects, the offset table and a 32-byte trailer: six
    // zero bytes, the two sizes, then three 8-byte numbers. One 2-byte object with default sizes
    // gives 8 + 2 + 1 + 32 = 43 bytes.
    Data build() const {
        Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        for (const auto& object : objects) {
            // Taken before the object is appended, so it points at the object's marker; the first
            // one is always 8.
            offsets.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        // Replaced after the layout is done, so just the table entry lies and the other offsets
        // stay true. It needs at least one object.
        if (offsetOverride) offsets[0] = *offsetOverride;
        // Must be taken before the entries are appended, as the trailer records where the table
        // starts.
        std::uint64_t tableOffset = out.size();
        auto bigEndian = [&](std::uint64_t value, unsigned count) {
            // Writes the highest byte first: 0x0102 with a count of 2 gives 0x01, 0x02. A count of
            // 0 writes nothing, which leaves the table empty in the offset size 0 case.
            for (unsigned i = count; i-- > 0;) out.push_back(std::uint8_t(value >> (8 * i)));
        };
        for (auto offset : offsets) bigEndian(offset, offsetSize);
        out.insert(out.end(), 6, 0);
        out.push_back(std::uint8_t(offsetSize));
        out.push_back(std::uint8_t(referenceSize));
        // An overridden count changes the trailer alone; the table keeps one entry for each real
        // object.
        bigEndian(objectCount.value_or(objects.size()), 8);
        bigEndian(topObject, 8);
        bigEndian(tableOffset, 8);
        return out;
    }
};

}  // namespace

TEST(PropertyListBinary, RealsKeepTheirWidth) {
    Value original = Value::dictionary({{"float", 0.3f}, {"double", 0.3}});
    auto bytes = PropertyList::write(original);
    ASSERT_TRUE(bytes.ok());

    float single = 0.3f;
    std::uint32_t singleBits;
    std::memcpy(&singleBits, &single, 4);
    // The low half of the marker is the power of two of the byte count: 0x22 means 4 bytes and
    // 0x23 below means 8. For 0.3f the whole encoding is 22 3E 99 99 9A.
    Data singleEncoding = {0x22, std::uint8_t(singleBits >> 24), std::uint8_t(singleBits >> 16),
                           std::uint8_t(singleBits >> 8), std::uint8_t(singleBits)};
    double wide = 0.3;
    std::uint64_t wideBits;
    std::memcpy(&wideBits, &wide, 8);
    Data wideEncoding = {0x23};
    for (int shift = 56; shift >= 0; shift -= 8) wideEncoding.push_back(std::uint8_t(wideBits >> shift));
    EXPECT_TRUE(contains(*bytes, singleEncoding));
    EXPECT_TRUE(contains(*bytes, wideEncoding));

    auto read = PropertyList::read(*bytes);
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
    EXPECT_TRUE((*read)["float"].isFloat());
    EXPECT_TRUE((*read)["double"].isDouble());
    EXPECT_EQ((*read)["float"], Value(0.3f));
    // 0.3f is about 0.300000012 when widened, so it must not compare equal to the double 0.3.
    EXPECT_NE((*read)["float"], Value(0.3));
    EXPECT_EQ((*read)["double"], Value(0.3));
}

TEST(PropertyListBinary, EveryTypeRoundTrips) {
    Value original = sampleOfEveryType();
    auto bytes = PropertyList::write(original, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
    auto read = PropertyList::read(*bytes);
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
    EXPECT_TRUE(sameValue(original, *read)) << read->description();
}

TEST(PropertyListBinary, ManyReferencesToOneSharedValueRoundTrip) {
    // The writer shares equal scalars: 1.2 million zeros are two objects and a million references.
    Value many(base::Array(1200000, Value(0)));
    auto bytes = PropertyList::write(many);
    ASSERT_TRUE(bytes.ok());
    auto read = PropertyList::read(*bytes);
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
    // The reader's defence against references that multiply, tested further down, must still let
    // this many items through.
    EXPECT_EQ(read->size(), 1200000u);
}

TEST(PropertyListBinary, ReadsEveryIntegerWidthOffsetAndReferenceSize) {
    struct Case {
        Data object;
        std::int64_t expected;
    };
    // One, two and four byte integers are unsigned, so 0xFF is 255 and not -1. The 8 and 16 byte
    // forms are signed, and a 16-byte value is accepted when it fits in 64 bits, as 256 and -3 do.
    const Case cases[] = {
        {{0x10, 0xFF}, 255},
        {{0x11, 0xFF, 0xFE}, 65534},
        {{0x12, 0xFF, 0xFF, 0xFF, 0xFF}, 4294967295LL},
        {{0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},
        {{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}, 256},
        {{0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFD},
         -3},
    };
    for (const auto& testCase : cases) {
        for (unsigned size : {1u, 2u, 4u, 8u}) {
            BinaryFixture fixture;
            fixture.offsetSize = size;
            fixture.referenceSize = size;
            // An array holding the integer, so references of this size are read too.
            Data array = {0xA1};
            // Pads the reference with size - 1 zero bytes before its last byte. For size 4 the
            // array becomes A1 00 00 00 01, a reference to object 1.
            for (unsigned i = size; i-- > 1;) array.push_back(0);
            array.push_back(1);
            fixture.objects = {array, testCase.object};
            auto read = PropertyList::read(fixture.build());
            ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
            ASSERT_TRUE(read->at(0).isInteger());
            EXPECT_EQ(read->at(0).toInt(), testCase.expected) << "size " << size;
        }
    }
}

TEST(PropertyListBinary, MalformedOrHostileInputIsAnError) {
    const Data self = {0xA1, 0x00};                                  // an array holding itself
    const Data hugeCount = {0xAF, 0x13, 0x10, 0, 0, 0, 0, 0, 0, 0};  // an array of 2^60 items
    const Data shortString = {0x5F, 0x10, 0x40, 'a', 'b'};           // 64 characters promised, 2 given
    // Key and value both refer to object 1, which is the integer in the case that uses this.
    const Data integerKey = {0xD1, 0x01, 0x01};                      // a dictionary keyed by an integer
    const Data integer = {0x10, 0x07};
    const Data wideInteger = {0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};  // 2^64
    // Builds a fixture from the objects, then lets the optional change spoil one trailer or table
    // field, so that each such case has a single defect.
    auto with = [](std::vector<Data> objects, std::function<void(BinaryFixture&)> change = {}) {
        BinaryFixture fixture;
        fixture.objects = std::move(objects);
        if (change) change(fixture);
        return fixture;
    };
    struct Case {
        const char* name;
        BinaryFixture fixture;
    };
    // The fixtures are tiny, so small numbers are already out of range: offset 0xF0 is 240 in a
    // file of 43 bytes, and offset 2 falls inside the 8-byte header. The count of 2^60 must be
    // rejected against the size of the table before anything is allocated or read for it.
    std::vector<Case> cases = {
        {"array holds itself", with({self})},
        {"dictionary holds itself", with({{0xD1, 0x01, 0x00}, {0x51, 'k'}})},
        {"indirect cycle", with({{0xA1, 0x01}, {0xA1, 0x00}})},
        {"count of 2^60", with({hugeCount})},
        {"string longer than the file", with({shortString})},
        {"reference out of range", with({{0xA1, 0x09}})},
        {"offset out of range", with({integer}, [](auto& f) { f.offsetOverride = 0xF0; })},
        {"offset into the header", with({integer}, [](auto& f) { f.offsetOverride = 2; })},
        {"object count beyond the table", with({integer}, [](auto& f) { f.objectCount = 1ull << 60; })},
        {"top object out of range", with({integer}, [](auto& f) { f.topObject = 5; })},
        {"offset size 0", with({integer}, [](auto& f) { f.offsetSize = 0; })},
        {"reference size 9", with({integer}, [](auto& f) { f.referenceSize = 9; })},
        {"non-string key", with({integerKey, integer})},
        {"integer beyond 64 bits", with({wideInteger})},
        {"unknown marker", with({{0x70}})},
        {"null", with({{0x00}})},
    };
    for (const auto& testCase : cases) {
        auto read = PropertyList::read(testCase.fixture.build());
        // The message is evaluated only when the assertion fails, that is when read holds a value,
        // so description() is not called on an error.
        ASSERT_FALSE(read.ok()) << testCase.name << ": " << read->description();
        EXPECT_EQ(read.error().domain, "PropertyList") << testCase.name;
        EXPECT_EQ(read.error().code, PropertyList::kErrorCorrupt) << testCase.name;
    }
}

TEST(PropertyListBinary, DeepNestingAndSharedReferenceBlowUpAreRefused) {
    // 2000 arrays, each holding the next.
    BinaryFixture deep;
    // 2001 objects are too many for one-byte references, and their offsets pass 255 as well. Array
    // 299 refers to object 300, written as 0x01, 0x2C.
    deep.offsetSize = 2;
    deep.referenceSize = 2;
    for (int i = 0; i < 2000; ++i)
        deep.objects.push_back({0xA1, std::uint8_t((i + 1) >> 8), std::uint8_t(i + 1)});
    deep.objects.push_back({0x10, 0x01});
    EXPECT_FALSE(PropertyList::read(deep.build()).ok());

    // 64 arrays, each holding the next twice: 2^64 leaves from a few hundred bytes.
    BinaryFixture doubling;
    // The references only point forward, so there is no cycle to detect; the reader has to limit
    // the expansion itself. The whole file is 299 bytes.
    for (int i = 0; i < 64; ++i) doubling.objects.push_back({0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
    doubling.objects.push_back({0x10, 0x01});
    auto read = PropertyList::read(doubling.build());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().domain, "PropertyList");
}

TEST(PropertyListBinary, EveryTruncationAndByteFlipIsHandled) {
    auto valid = PropertyList::write(sampleOfEveryType());
    ASSERT_TRUE(valid.ok());
    // The trailer is found from the end of the data, so a cut of even one byte shifts every field
    // in it. Length 0 covers empty input.
    for (std::size_t length = 0; length < valid->size(); ++length) {
        Data cut(valid->begin(), valid->begin() + std::ptrdiff_t(length));
        EXPECT_FALSE(PropertyList::read(cut).ok()) << "cut at " << length;
    }
    // Damaged bytes may still parse as something; they must never crash or read out of bounds.
    for (std::size_t at = 0; at < valid->size(); ++at) {
        // A fresh copy for each position keeps the damage to one byte at a time.
        Data damaged = *valid;
        damaged[at] ^= 0xFF;
        auto read = PropertyList::read(damaged);
        if (!read.ok()) {
            EXPECT_EQ(read.error().domain, "PropertyList");
        }
    }
}

TEST(PropertyListWrite, NullCannotBeWritten) {
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::XML}) {
        // Null is refused as the top value and also inside an array or a dictionary, so the writer
        // has to check nested values too.
        for (const Value& value :
             {Value(), Value::array({1, Value()}), Value::dictionary({{"key", Value()}})}) {
            auto written = PropertyList::write(value, format);
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().code, PropertyList::kErrorUnsupported);
        }
    }
}

TEST(PropertyListXML, EveryTypeRoundTrips) {
    Value original = sampleOfEveryType();
    auto bytes = PropertyList::write(original, PropertyList::Format::XML);
    ASSERT_TRUE(bytes.ok());
    std::string text(bytes->begin(), bytes->end());
    // The sample already contains "&amp;", whose ampersand must be escaped again to "&amp;amp;",
    // or reading would return a bare "&". The line break and tab are part of the expected layout.
    EXPECT_NE(text.find("<key>markup</key>\n\t<string>&lt;b&gt;&amp;amp;&lt;/b&gt;"), std::string::npos)
        << text;
    // Dates count seconds from the start of 2001: 599529600 is 6939 days of 86400 seconds, the 19
    // years up to 2020.
    EXPECT_NE(text.find("<date>2020-01-01T00:00:00Z</date>"), std::string::npos) << text;
    auto read = PropertyList::read(text);
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
    // XML has one kind of real: float32 values come back as doubles, written with the digits that
    // give back the same float32.
    EXPECT_EQ((*read)["float"].toFloat(), 0.3f);
    Value expected = original;
    // Nine significant digits are enough to identify a float32. The other floats in the sample,
    // 1.5, -2.25 and 0.5, are exact in binary, so for them just the type changes.
    expected["float"] = Value(0.300000012);
    expected["reals"] = Value::array({-0.0, 1e300, 1.5, -2.25});
    expected["nested"]["Geometry"]["CropRectangle"] = Value::array({0.25, 0.5});
    EXPECT_TRUE(sameValue(expected, *read)) << read->description();
}

// A string that is no text XML holds (bytes that are not UTF-8, characters XML forbids) is written as
// U+FFFD, so that the document stays one any reader reads; text is written as it is.
TEST(PropertyListXML, StringsAreWrittenAsTextEveryReaderReads) {
    // The literals are split after "\x9C" because a hex escape would otherwise take in the
    // following "be" as more digits.
    struct Case {
        std::string given, read;
        bool holds;
    } cases[] = {
        {"plain.jpg", "plain.jpg", true},
        {"\xC3\x9C" "ber \xF0\x9F\x8C\x8A.jpg", "\xC3\x9C" "ber \xF0\x9F\x8C\x8A.jpg", true},
        {"tab\tand line\n", "tab\tand line\n", true},
        {"bad\xFF\xFEname.jpg", "bad\xEF\xBF\xBD\xEF\xBF\xBDname.jpg", false},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD", false},
        {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx", false},
        {"bell\x07.jpg", "bell\xEF\xBF\xBD.jpg", false},
        {"not a character \xEF\xBF\xBE", "not a character \xEF\xBF\xBD", false},
    };
    // Each undecodable byte becomes its own U+FFFD, so the two bytes of the cut sequence give two.
    // U+FFFE is well-formed UTF-8 for a character XML forbids, so its three bytes give one.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.read);
        EXPECT_EQ(PropertyList::textHolds(test.given), test.holds);
        auto bytes = PropertyList::write(Value::dictionary({{"name", test.given}}), PropertyList::Format::XML);
        ASSERT_TRUE(bytes.ok());
        const std::string text(bytes->begin(), bytes->end());
        // The finished document has to pass the same check as a single string, even when the given
        // name did not.
        EXPECT_TRUE(PropertyList::textHolds(text)) << text;
        auto read = PropertyList::read(text);
        ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
        EXPECT_EQ((*read)["name"], Value(test.read));
    }
}

TEST(PropertyListXML, ReadsWhatOtherWritersProduce) {
    // Covers forms a reader must accept from elsewhere: a byte order mark, a DOCTYPE, a comment,
    // an empty element tag, spaces around a number and base64 split over lines.
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" \"plist.dtd\">\n"
        "<!-- a comment -->\n"
        "<plist version=\"1.0\"><dict>\n"
        "  <key>a &amp; b</key><string>&#x41;&#66;&lt;<![CDATA[<raw>]]></string>\n"
        "  <key>empty</key><string/>\n"
        "  <key>n</key><integer> -42 </integer>\n"
        "  <key>r</key><real>2.5e-3</real>\n"
        "  <key>d</key><data>\n  AAEC\n  Aw==\n  </data>\n"
        "  <key>t</key><date>2001-01-01T00:00:01.5Z</date>\n"
        "  <key>yes</key><true/>\n"
        "</dict></plist>\n";
    auto read = PropertyList::read(text);
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
    // Four pieces join into one string: &#x41; is A, &#66; is B, &lt; is <, and the CDATA section
    // adds <raw> without parsing it as a tag.
    EXPECT_EQ((*read)["a & b"], Value("AB<<raw>"));
    EXPECT_EQ((*read)["empty"], Value(""));
    EXPECT_EQ((*read)["n"], Value(-42));
    EXPECT_EQ((*read)["r"], Value(0.0025));
    EXPECT_EQ((*read)["d"], Value(Data{0, 1, 2, 3}));
    // The fraction of a second is kept, and 2001-01-01 is second 0, which leaves 1.5.
    EXPECT_EQ((*read)["t"], Value(base::Date{1.5}));
    EXPECT_TRUE((*read)["yes"].isBool());
}

TEST(PropertyListXML, MalformedOrHostileInputIsAnError) {
    std::string deep = "<plist>";
    // The arrays are never closed, so the text is malformed at any depth limit. A parser that
    // recursed for each level without a limit could run out of stack before finding that out.
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    // The cases include an integer above 64 bits, month 13, a reference to character 0, two top
    // values and an entity declared by the document itself. A DOCTYPE alone is accepted, as the
    // test above shows, but its entities must not be expanded.
    const std::string cases[] = {
        "",
        "garbage",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><array><string>a</array></plist>",
        "<plist><string>unterminated",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>abc</real></plist>",
        "<plist><data>!!!!</data></plist>",
        "<plist><date>2020-13-01T00:00:00Z</date></plist>",
        "<plist><string>&unknown;</string></plist>",
        "<plist><string>&#0;</string></plist>",
        "<plist><unknown/></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<!DOCTYPE lolz [<!ENTITY lol \"lol\">]><plist><string>&lol;</string></plist>",
        deep,
    };
    for (const auto& text : cases) {
        auto read = PropertyList::read(text);
        // The nested case is about 700,000 characters long, so the message shows just the start of
        // the text.
        ASSERT_FALSE(read.ok()) << text.substr(0, 80) << " -> " << read->description();
        EXPECT_EQ(read.error().domain, "PropertyList");
    }
}

TEST(PropertyListFile, WritesAtomicallyAndLeavesTheOldFileOnFailure) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "settings.plist").string();
    Value first = Value::dictionary({{"Editor.Text.FontName", "Noto Sans"}});
    ASSERT_TRUE(PropertyList::writeFile(path, first).ok());
    // Overwrites the binary file with XML at the same path. readFile is not told the format and
    // has to recognise it from the contents.
    ASSERT_TRUE(PropertyList::writeFile(path, sampleOfEveryType(), PropertyList::Format::XML).ok());
    auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read.ok());
    // This key exists in the second value but not in the first, so finding it proves that the file
    // was replaced.
    EXPECT_EQ((*read)["ascii"], Value("Tune.Lighting.Shadows"));

    // A value that cannot be written changes nothing on disk and leaves no temporary file.
    ASSERT_FALSE(PropertyList::writeFile(path, Value::array({Value()})).ok());
    EXPECT_TRUE(PropertyList::readFile(path).ok());
    // Counts the folder's entries: one means settings.plist alone, so a leftover temporary file
    // would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // The parent folder does not exist, and writeFile reports that instead of creating it.
    auto missingFolder = PropertyList::writeFile((dir.path() / "absent" / "x.plist").string(), first);
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_EQ(missingFolder.error().code, PropertyList::kErrorFile);
    auto missingFile = PropertyList::readFile((dir.path() / "absent.plist").string());
    ASSERT_FALSE(missingFile.ok());
    EXPECT_EQ(missingFile.error().domain, "PropertyList");
}
