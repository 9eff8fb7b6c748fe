// Broken and hostile files: a clear error from the layer, no crash and no huge allocation. Each
// read runs in a child process whose address space may grow only by a bound, so a reader that
// allocates what a header claims fails its row even when it ends in an error.
#include "TestImages.h"

#include "platform/base/File.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ADDRESS_SANITIZER 1
#endif
#endif

#include <malloc.h>

#include <atomic>

// An allocation counter for the child processes below: every heap request of the process (the C
// libraries' and operator new's) goes through these, and a request that would take the bytes in use
// past the bound marks the read, whether or not it succeeds. Not under AddressSanitizer, which has its
// own allocator: there only the outcome is checked.
#if !defined(HOSTILE_ADDRESS_SANITIZER) && defined(__GLIBC__)
#define HOSTILE_ALLOCATION_COUNTER 1
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<std::int64_t> bytesInUse{0};
std::atomic<std::int64_t> allocationBound{0};
std::atomic<bool> boundExceeded{false};

void requested(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed) &&
        bytesInUse.load(std::memory_order_relaxed) + std::int64_t(size) > allocationBound.load())
        boundExceeded = true;
}
void* counted(void* pointer) {
    if (pointer && countingAllocations.load(std::memory_order_relaxed))
        bytesInUse += std::int64_t(malloc_usable_size(pointer));
    return pointer;
}
void released(void* pointer) {
    if (pointer && countingAllocations.load(std::memory_order_relaxed))
        bytesInUse -= std::int64_t(malloc_usable_size(pointer));
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    requested(size);
    return counted(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) {
    requested(size && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    return counted(__libc_calloc(count, size));
}
void* realloc(void* pointer, std::size_t size) {
    requested(size);
    released(pointer);
    return counted(__libc_realloc(pointer, size));
}
void free(void* pointer) {
    released(pointer);
    __libc_free(pointer);
}
void* memalign(std::size_t alignment, std::size_t size) {
    requested(size);
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* pointer = memalign(alignment, size);
    if (!pointer && size) return ENOMEM;
    *out = pointer;
    return 0;
}
}
#endif

namespace imageio {
namespace {

void put16(base::Data& data, std::uint16_t value) {
    data.push_back(std::uint8_t(value));
    data.push_back(std::uint8_t(value >> 8));
}
void put32(base::Data& data, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) data.push_back(std::uint8_t(value >> (8 * i)));
}

struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// A little-endian TIFF with one directory of the given entries (values inline).
base::Data tiffWith(std::vector<TiffEntry> entries, bool canonSignature = false) {
    base::Data data = {'I', 'I', 42, 0};
    put32(data, canonSignature ? 16 : 8);
    if (canonSignature) data.insert(data.end(), {'C', 'R', 2, 0, 0, 0, 0, 0});
    put16(data, std::uint16_t(entries.size()));
    for (const auto& entry : entries) {
        put16(data, entry.tag);
        put16(data, entry.type);
        put32(data, entry.count);
        put32(data, entry.value);
    }
    put32(data, 0);
    data.resize(data.size() + 64, 0);
    return data;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

base::Data pngWithSize(std::uint32_t width, std::uint32_t height) {
    base::Data data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    base::Data chunk = {'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) chunk.push_back(std::uint8_t(v >> (8 * i)));
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    std::uint32_t crc = crc32(chunk.data(), chunk.size());
    data.insert(data.end(), chunk.begin(), chunk.end());
    for (int i = 3; i >= 0; --i) data.push_back(std::uint8_t(crc >> (8 * i)));
    return data;
}

base::Data validJPEG(int width = 64, int height = 48) {
    auto destination = ImageDestination::createWithData(types::JPEG);
    destination->addImage(testing::drawnImage(width, height));
    destination->finalize();
    return destination->data();
}

// A JPEG whose Exif block points its directory far outside the block.
base::Data jpegWithBadExifOffsets() {
    base::Data jpeg = validJPEG();
    base::Data exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    put32(exif, 0xFFFFFF00u);
    exif.insert(exif.end(), {1, 0, 0x12, 0x01, 3, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
    base::Data segment = {0xFF, 0xE1, std::uint8_t((exif.size() + 2) >> 8), std::uint8_t(exif.size() + 2)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

void putBig32(base::Data& data, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) data.push_back(std::uint8_t(value >> (8 * i)));
}

// A PNG whose text chunk claims about 2 GB and holds 900 bytes.
base::Data pngWithLongTextChunk() {
    base::Data data = pngWithSize(16, 16);
    putBig32(data, 0x7FFFFFF0u);
    data.insert(data.end(), {'t', 'E', 'X', 't'});
    data.insert(data.end(), 900, 'x');
    return data;
}

// A GIF screen with `frames` frames of one pixel each (the 1 x 1 frame is 12 bytes).
base::Data gifWithScreen(std::uint16_t width, std::uint16_t height, int frames) {
    base::Data data = {'G', 'I', 'F', '8', '9', 'a'};
    put16(data, width);
    put16(data, height);
    data.insert(data.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    for (int i = 0; i < frames; ++i)
        data.insert(data.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0});
    data.push_back(';');
    return data;
}

// ISO boxes for HEIF files.
base::Data box(const char* type, const base::Data& payload) {
    base::Data data;
    putBig32(data, std::uint32_t(payload.size() + 8));
    data.insert(data.end(), type, type + 4);
    data.insert(data.end(), payload.begin(), payload.end());
    return data;
}
base::Data fullBox(const char* type, std::uint8_t version, std::uint32_t flags, base::Data payload) {
    base::Data header;
    putBig32(header, (std::uint32_t(version) << 24) | flags);
    payload.insert(payload.begin(), header.begin(), header.end());
    return box(type, payload);
}
base::Data concat(std::initializer_list<base::Data> parts) {
    base::Data data;
    for (const auto& part : parts) data.insert(data.end(), part.begin(), part.end());
    return data;
}
base::Data big16(std::uint16_t value) {
    return {std::uint8_t(value >> 8), std::uint8_t(value)};
}
base::Data big32(std::uint32_t value) {
    base::Data data;
    putBig32(data, value);
    return data;
}

// An HEVC sequence parameter set (a NAL unit) that declares a `width` x `height` picture.
base::Data sequenceParameters(std::uint32_t width, std::uint32_t height) {
    std::vector<bool> bits;
    auto put = [&](std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
    };
    auto putExpGolomb = [&](std::uint64_t value) {
        int length = 0;
        while ((value + 1) >> (length + 1)) ++length;
        put(0, length);
        put(value + 1, length + 1);
    };
    put(0x4201, 16);  // NAL unit header: sequence parameter set
    put(1, 8);        // parameter set 0, one layer, temporal nesting
    put(0x01, 8);     // Main profile
    put(0x60000000, 32);
    put(0, 48);
    put(186, 8);  // level 6.2
    putExpGolomb(0);
    putExpGolomb(1);  // 4:2:0
    putExpGolomb(width);
    putExpGolomb(height);
    put(1, 1);
    while (bits.size() % 8) bits.push_back(false);
    base::Data nal;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t k = 0; k < 8; ++k) byte = std::uint8_t((byte << 1) | (bits[i + k] ? 1 : 0));
        nal.push_back(byte);
    }
    return nal;
}

// An 'hvcC' box whose sequence parameter set declares a `width` x `height` picture.
base::Data decoderConfiguration(std::uint32_t width, std::uint32_t height) {
    base::Data nal = sequenceParameters(width, height);
    base::Data config(22, 0);
    config[0] = 1;
    config[21] = 3;  // four-byte NAL lengths
    return box("hvcC", concat({config, {1, 0x80 | 33}, big16(1), big16(std::uint16_t(nal.size())), nal}));
}

// One item of a HEIF file: its type, its data (in 'mdat') and the indices of its properties.
struct HeifItem {
    const char* type;
    base::Data data;
    base::Data properties;
};

// A HEIF file whose items are numbered from 1, the first being the primary image.
base::Data heifFile(const std::vector<HeifItem>& items, const base::Data& propertyBoxes,
                    const base::Data& references = {}) {
    auto build = [&](std::uint32_t dataOffset) {
        base::Data locations = concat({{0x44, 0}, big16(std::uint16_t(items.size()))});
        base::Data infos = big16(std::uint16_t(items.size()));
        base::Data associations = big32(std::uint32_t(items.size()));
        std::uint32_t offset = dataOffset;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto id = std::uint16_t(i + 1);
            const HeifItem& item = items[i];
            locations = concat({locations, big16(id), big16(0), big16(1), big32(offset),
                                big32(std::uint32_t(item.data.size()))});
            offset += std::uint32_t(item.data.size());
            base::Data type(item.type, item.type + 4);
            type.push_back(0);
            infos = concat({infos, fullBox("infe", 2, 0, concat({big16(id), big16(0), type}))});
            associations = concat({associations, big16(id), {std::uint8_t(item.properties.size())}});
            for (std::uint8_t index : item.properties) associations.push_back(0x80 | index);
        }
        base::Data handler = concat({big32(0), {'p', 'i', 'c', 't'}, base::Data(13, 0)});
        base::Data meta = concat({fullBox("hdlr", 0, 0, handler), fullBox("pitm", 0, 0, big16(1)),
                                  fullBox("iloc", 0, 0, locations), fullBox("iinf", 0, 0, infos)});
        if (!references.empty()) meta = concat({meta, fullBox("iref", 0, 0, references)});
        meta = concat(
            {meta, box("iprp", concat({box("ipco", propertyBoxes), fullBox("ipma", 0, 0, associations)}))});
        return concat({box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}),
                       fullBox("meta", 0, 0, meta)});
    };
    base::Data head = build(0);
    head = build(std::uint32_t(head.size() + 8));
    base::Data data;
    for (const HeifItem& item : items) data = concat({data, item.data});
    return concat({head, box("mdat", data)});
}

base::Data imageSize(std::uint32_t width, std::uint32_t height) {
    return fullBox("ispe", 0, 0, concat({big32(width), big32(height)}));
}

// A grid of one 64 x 64 tile, 'ispe' 64 x 64, whose grid data asks for `width` x `height`: libheif
// checks that size side by side and allocates it before it decodes the tile.
base::Data heifWithGridOutput(std::uint32_t width, std::uint32_t height) {
    base::Data grid = concat({{0, 1, 0, 0}, big32(width), big32(height)});
    return heifFile({{"grid", grid, {1}}, {"hvc1", base::Data(32, 0), {1, 2}}},
                    concat({imageSize(64, 64), decoderConfiguration(64, 64)}),
                    box("dimg", concat({big16(1), big16(1), big16(2)})));
}

// One image under an 'ispe' of 64 x 64 whose decoder configuration, or else the sequence parameter
// set in its own coded data (which the decoder takes over the configuration's), declares
// `width` x `height`.
base::Data heifWithCodedSize(std::uint32_t width, std::uint32_t height, bool inCodedData = false) {
    base::Data coded(32, 0);
    if (inCodedData) {
        base::Data nal = sequenceParameters(width, height);
        coded = concat({big32(std::uint32_t(nal.size())), nal, coded});
    }
    return heifFile({{"hvc1", coded, {1, 2}}},
                    concat({inCodedData ? decoderConfiguration(64, 64) : decoderConfiguration(width, height),
                            imageSize(64, 64)}));
}

// How a read in a child process ended.
enum class Outcome {
    FailedAtCreation,
    FailedAtProperties,
    FailedAtImage,
    Accepted,
    ForeignError,  // an error without this layer's domain or text
    OverTheBound,  // ran out of the address space it was given
    Crashed,
};

const char* describe(Outcome outcome) {
    switch (outcome) {
        case Outcome::FailedAtCreation:
            return "failed at creation";
        case Outcome::FailedAtProperties:
            return "failed at the properties";
        case Outcome::FailedAtImage:
            return "failed at the image";
        case Outcome::Accepted:
            return "accepted";
        case Outcome::ForeignError:
            return "failed with an error of another domain";
        case Outcome::OverTheBound:
            return "used more memory than its bound";
        case Outcome::Crashed:
            return "crashed or hung";
    }
    return "?";
}

#if !defined(HOSTILE_ADDRESS_SANITIZER)
// The address space the process has mapped now.
std::size_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * std::size_t(sysconf(_SC_PAGESIZE));
}
#endif

// Runs read in a child that may allocate at most boundMegabytes more than it holds at the start
// (counted request by request), under an address-space limit with room for thread stacks and
// arenas, so that a reader that believes a header cannot take the machine's memory either. Under
// AddressSanitizer, which reserves terabytes up front, only the outcome is checked.
Outcome runBounded(const std::function<Outcome()>& read, std::size_t boundMegabytes) {
    const std::size_t bound = boundMegabytes * 1024 * 1024;
    pid_t child = fork();
    if (child < 0) return Outcome::Crashed;
    if (child == 0) {
#if !defined(HOSTILE_ADDRESS_SANITIZER)
        rlim_t limit = rlim_t(mappedBytes() + 2 * bound);
        rlimit addressSpace{limit, limit};
        setrlimit(RLIMIT_AS, &addressSpace);
#endif
#if defined(HOSTILE_ALLOCATION_COUNTER)
        allocationBound = std::int64_t(bound);
        countingAllocations = true;
#endif
        Outcome outcome;
        try {
            outcome = read();
        } catch (const std::bad_alloc&) {
            outcome = Outcome::OverTheBound;
        }
#if defined(HOSTILE_ALLOCATION_COUNTER)
        if (boundExceeded) outcome = Outcome::OverTheBound;
#endif
        _exit(int(outcome));
    }
    (void)bound;
    int status = 0;
    if (!base::RunLoop::runUntil([&] { return waitpid(child, &status, WNOHANG) != 0; }, 120)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return Outcome::Crashed;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > int(Outcome::Crashed)) return Outcome::Crashed;
    return Outcome(WEXITSTATUS(status));
}

Outcome failedWith(const base::Error& error, Outcome step) {
    if (error.domain != kErrorDomain || error.localizedDescription.empty()) return Outcome::ForeignError;
    return step;
}

// What a viewer does: open, read the properties, decode the image and a thumbnail.
Outcome readSourceAsImage(base::Result<std::shared_ptr<ImageSource>> source) {
    if (!source) return failedWith(source.error(), Outcome::FailedAtCreation);
    if (auto properties = (*source)->propertiesAtIndex(0); !properties)
        return failedWith(properties.error(), Outcome::FailedAtProperties);
    if (auto image = (*source)->imageAtIndex(0); !image) {
        // The thumbnail path fails too.
        if ((*source)->thumbnailAtIndex(0,
                                        base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 16}})))
            return Outcome::Accepted;
        return failedWith(image.error(), Outcome::FailedAtImage);
    }
    return Outcome::Accepted;
}

Outcome readAsImage(const base::Data& data) {
    return readSourceAsImage(ImageSource::createWithData(data));
}

// The same from a file, which each reader reads as far as its format's structure goes (libtiff where it
// seeks in the file).
Outcome readFileAsImage(const base::Data& data) {
    testsupport::TempDir folder;
    const auto path = (folder.path() / "hostile").string();
    if (!base::File::writeAtomically(path, data)) return Outcome::ForeignError;
    return readSourceAsImage(ImageSource::createWithURL(path));
}

// What a player does: open, then decode every frame of the animation at once.
Outcome readAsAnimation(const base::Data& data) {
    auto source = ImageSource::createWithData(data);
    if (!source) return failedWith(source.error(), Outcome::FailedAtCreation);
    if (auto properties = (*source)->propertiesAtIndex(0); !properties)
        return failedWith(properties.error(), Outcome::FailedAtProperties);
    auto animation = codec::gifDecode(data.data(), data.size(), true);
    if (!animation) return failedWith(animation.error(), Outcome::FailedAtImage);
    return Outcome::Accepted;
}

struct HostileCase {
    const char* name;
    base::Data data;
    Outcome expected;
    Outcome (*read)(const base::Data&) = readAsImage;
};

// Far below what any of these files claims, far above what a refusal needs.
constexpr std::size_t kBoundMegabytes = 512;

std::vector<HostileCase> hostileCases() {
    base::Data jpeg = validJPEG(512, 512);
    base::Data truncated(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2));
    base::Data garbageJPEG = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF,
                              0xFF, 0xFF, 0xFF, 0x03, 1,    2,    3};
    // 100000 x 100000 RGB: 30 GB of pixels if believed.
    base::Data hugeTIFF = tiffWith({{256, 4, 1, 100000},
                                    {257, 4, 1, 100000},
                                    {258, 3, 1, 8},
                                    {259, 3, 1, 1},
                                    {262, 3, 1, 2},
                                    {273, 4, 1, 8},
                                    {277, 3, 1, 3},
                                    {278, 4, 1, 100000},
                                    {279, 4, 1, 16}});
    // A camera RAW in name only (the CR2 signature): LibRaw rejects it.
    base::Data fakeRAW = tiffWith({{256, 4, 1, 16}, {257, 4, 1, 16}, {262, 3, 1, 32803}}, true);
    base::Data hugeGIF = {'G', 'I', 'F', '8', '9', 'a', 0x60, 0xEA, 0x60, 0xEA, 0, 0, 0, ';'};
    base::Data heifJunk = {0,   0,   0,   24,  'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0,   0,   0,   0,
                           'm', 'i', 'f', '1', 'h', 'e', 'i', 'c', 0,   0,   0,   8,   'm', 'e', 't', 'a'};
    using O = Outcome;
    return {
        {"empty", {}, O::FailedAtCreation},
        {"not an image",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!'},
         O::FailedAtCreation},
        {"truncated JPEG", truncated, O::FailedAtImage},
        {"JPEG with a broken frame header", garbageJPEG, O::FailedAtProperties},
        {"TIFF with huge dimensions", hugeTIFF, O::FailedAtProperties},
        {"PNG with huge dimensions", pngWithSize(100000, 100000), O::FailedAtProperties},
        {"PNG whose text chunk claims 2 GB", pngWithLongTextChunk(), O::FailedAtProperties},
        {"RAW that LibRaw rejects", fakeRAW, O::FailedAtProperties},
        {"GIF with a huge screen", hugeGIF, O::FailedAtCreation},
        {"GIF animation of two 16384 x 16384 screens", gifWithScreen(16384, 16384, 2), O::FailedAtImage,
         readAsAnimation},
        {"GIF animation of 64 frames at 4096 x 4096", gifWithScreen(4096, 4096, 64), O::FailedAtImage,
         readAsAnimation},
        {"HEIF without boxes", heifJunk, O::FailedAtCreation},
        {"HEIF grid whose output is 30000 x 30000", heifWithGridOutput(30000, 30000), O::FailedAtCreation},
        {"HEIF grid whose output is 65000 x 20000", heifWithGridOutput(65000, 20000), O::FailedAtCreation},
        {"HEIF whose coded picture is 60000 x 60000", heifWithCodedSize(60000, 60000), O::FailedAtCreation},
        {"HEIF whose coded data declares 60000 x 60000", heifWithCodedSize(60000, 60000, true),
         O::FailedAtCreation},
    };
}

TEST(HostileFileTest, EachGivesAClearErrorAtTheRightStepWithinTheMemoryBound) {
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = runBounded([&] { return c.read(c.data); }, kBoundMegabytes);
        EXPECT_STREQ(describe(outcome), describe(c.expected));
    }
}

TEST(HostileFileTest, EachFromAFileGivesTheSameErrorAtTheSameStepWithinTheMemoryBound) {
    for (const HostileCase& c : hostileCases()) {
        if (c.read != readAsImage || c.data.empty()) continue;  // an empty file is refused before its type
        SCOPED_TRACE(c.name);
        const Outcome outcome = runBounded([&] { return readFileAsImage(c.data); }, kBoundMegabytes);
        EXPECT_STREQ(describe(outcome), describe(c.expected));
    }
}

// Each frame of a long animation on a large screen costs one screen, not the whole animation.
TEST(HostileFileTest, GIFFramesReadOneByOneStayWithinTheMemoryBound) {
    const base::Data gif = gifWithScreen(2048, 2048, 64);
    const Outcome outcome = runBounded(
        [&] {
            auto source = ImageSource::createWithData(gif);
            if (!source || (*source)->count() != 64) return Outcome::FailedAtCreation;
            for (std::size_t i = 0; i < 64; ++i) {
                auto frame = (*source)->imageAtIndex(i);
                if (!frame) return failedWith(frame.error(), Outcome::FailedAtImage);
                if (frame->width != 2048 || frame->pixel(0, 0)[3] != 255) return Outcome::ForeignError;
            }
            return Outcome::Accepted;
        },
        kBoundMegabytes);
    EXPECT_STREQ(describe(outcome), describe(Outcome::Accepted));
}

TEST(HostileFileTest, ExifWithBadOffsetsLeavesTheImageReadable) {
    base::Data jpeg = jpegWithBadExifOffsets();
    auto metadata = metadata::readFromFile(jpeg.data(), jpeg.size());
    if (metadata) {
        EXPECT_FALSE(metadata->count("{TIFF}"));  // nothing believed from the broken block
    } else {
        EXPECT_EQ(metadata.error().domain, kErrorDomain);
    }
    auto source = ImageSource::createWithData(jpeg);
    ASSERT_TRUE(source);
    auto properties = (*source)->propertiesAtIndex(0);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)["PixelWidth"], base::Value(64));
    EXPECT_TRUE((*source)->imageAtIndex(0));
}

TEST(HostileFileTest, ABareExifBlockOfJunkIsAnError) {
    const std::uint8_t junk[] = {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0};
    auto block = metadata::readFromExifBlock(junk, sizeof junk);
    ASSERT_FALSE(block) << "read as " << block->size() << " entries";
    EXPECT_EQ(block.error().domain, kErrorDomain);
    EXPECT_FALSE(block.error().localizedDescription.empty());
}

}  // namespace
}  // namespace imageio
