// Reading image files: a JPEG or PNG is read as far as its stream goes, whatever follows it in the file.
#include "TestImages.h"

#include "platform/base/File.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/OtherWriters.h"
#include "support/PaddedFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <jpeglib.h>

namespace imageio {
namespace {

namespace fs = std::filesystem;

base::Data encodedAs(const Bitmap& bitmap, const char* type) {
    auto destination = ImageDestination::createWithData(type);
    destination->addImage(bitmap, base::Value());
    EXPECT_TRUE(destination->finalize()) << destination->error().localizedDescription;
    return destination->data();
}

// A progressive JPEG with restart markers: many scans, each with markers inside its entropy-coded data.
base::Data progressiveJPEG(const Bitmap& bitmap) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(bitmap.width);
    info.image_height = JDIMENSION(bitmap.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    info.restart_interval = 2;
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t(bitmap.width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < bitmap.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x) * 3 + std::size_t(c)] = bitmap.pixel(x, int(info.next_scanline))[c];
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    base::Data data(buffer, buffer + size);
    std::free(buffer);
    return data;
}

// A source made from the file at `path` holds at most `held` bytes and reads fewer than `readBound`
// to give its properties, picture and thumbnail, which are those the stream alone gives.
void expectPictureOfStream(const std::string& path, const base::Data& stream, std::size_t held,
                           std::uint64_t readBound) {
    const auto before = testsupport::bytesReadSoFar();
    auto fromFile = ImageSource::createWithURL(path);
    ASSERT_TRUE(fromFile.ok()) << fromFile.error().localizedDescription;
    auto properties = (*fromFile)->propertiesAtIndex(0);
    auto image = (*fromFile)->imageAtIndex(0);
    auto thumbnail =
        (*fromFile)->thumbnailAtIndex(0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 24}}));
    EXPECT_LT(testsupport::bytesReadSoFar() - before, readBound);
    EXPECT_LE((*fromFile)->data().size(), held);
    EXPECT_EQ((*fromFile)->properties()[keys::FileSize].toInt(), std::int64_t(fs::file_size(path)));
    auto fromStream = ImageSource::createWithData(stream);
    ASSERT_TRUE(fromStream.ok());
    EXPECT_EQ((*fromFile)->type(), (*fromStream)->type());
    auto expected = (*fromStream)->imageAtIndex(0);
    auto expectedThumbnail =
        (*fromStream)
            ->thumbnailAtIndex(0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 24}}));
    ASSERT_TRUE(properties.ok() && image.ok() && thumbnail.ok() && expected.ok() && expectedThumbnail.ok());
    EXPECT_EQ((*properties)[keys::PixelWidth].toInt(), (*expected).width);
    EXPECT_EQ(imageio::testing::compare(*image, *expected).maximum, 0);
    EXPECT_EQ(imageio::testing::compare(*thumbnail, *expectedThumbnail).maximum, 0);
}

// The file at `path`, read whole and decoded from memory (no part stepped over), gives the picture the
// stream alone gives: a padded file is itself sound.
void expectPictureWhenReadWhole(const std::string& path, const base::Data& stream) {
    auto whole = base::File::read(path);
    ASSERT_TRUE(whole.ok());
    auto fromWhole = ImageSource::createWithData(*whole);
    auto fromStream = ImageSource::createWithData(stream);
    ASSERT_TRUE(fromWhole.ok() && fromStream.ok());
    auto image = (*fromWhole)->imageAtIndex(0), expected = (*fromStream)->imageAtIndex(0);
    ASSERT_TRUE(image.ok() && expected.ok());
    EXPECT_EQ(imageio::testing::compare(*image, *expected).maximum, 0);
}

// Each file holds an image's stream followed by a long run of other bytes (sparse padding, so the
// test writes next to nothing): the reader takes exactly the stream; a source made from the file
// reads no more than the stream to give the picture the stream alone gives (a JPEG of a file this
// large holds only its headers and its decoder reads the file), and the file's size is still the
// whole file's.
TEST(ImageFileReadTest, AJPEGOrPNGIsReadOnlyAsFarAsItsStreamGoes) {
    const Bitmap picture = imageio::testing::drawnImage(96, 64);
    constexpr std::uintmax_t kFileSize = std::uintmax_t(256) << 20;
    struct Case {
        const char* name;
        base::Data stream;
        base::Data before;  // bytes written just after the stream, before the padding
    };
    const Case cases[] = {
        {"baseline JPEG", encodedAs(picture, types::JPEG), {}},
        {"progressive JPEG with restarts", progressiveJPEG(picture), {}},
        {"JPEG followed by another JPEG", encodedAs(picture, types::JPEG),
         encodedAs(imageio::testing::drawnImage(8, 8), types::JPEG)},
        {"PNG", encodedAs(picture, types::PNG), {}},
    };
    testsupport::TempDir folder;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = (folder.path() / "padded").string();
        base::Data contents = test.stream;
        contents.insert(contents.end(), test.before.begin(), test.before.end());
        ASSERT_TRUE(base::File::writeAtomically(path, contents).ok());
        fs::resize_file(path, kFileSize);

        auto read = readImageFile(path);
        ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
        EXPECT_EQ(read->size(), test.stream.size());

        expectPictureOfStream(path, test.stream, test.stream.size(),
                              2 * test.stream.size() + (std::uint64_t(256) << 10));
    }
}

// A BMP as most writers lay it out: 24-bit rows, bottom row first, padded to four bytes.
base::Data bmpOf(const Bitmap& bitmap) {
    const std::uint32_t stride = (std::uint32_t(bitmap.width) * 3 + 3) & ~3u;
    const std::uint32_t pixels = stride * std::uint32_t(bitmap.height);
    base::Data bytes(54 + pixels, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, std::uint32_t(bytes.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, std::uint32_t(bitmap.width), 4);
    put(22, std::uint32_t(bitmap.height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixels, 4);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            for (int c = 0; c < 3; ++c)
                bytes[54 + std::size_t(bitmap.height - 1 - y) * stride + std::size_t(x) * 3 +
                      std::size_t(c)] = bitmap.pixel(x, y)[2 - c];
    return bytes;
}

// Every other format the library reads, followed by a long run of other bytes: a source made from the
// file reads and holds the picture's bytes, not the file's (libtiff reads a TIFF's directories and
// strips where they are in the file; a DNG is read as far as its tags point, a HEIF to its last box,
// a GIF to its trailer, a BMP to its last row), and gives the picture the bytes alone give.
TEST(ImageFileReadTest, EveryFormatFromALargeFileReadsOnlyItsPicture) {
    const Bitmap picture = imageio::testing::drawnImage(96, 64);
    constexpr std::uintmax_t kFileSize = std::uintmax_t(256) << 20;
    struct Case {
        const char* name;
        base::Data stream;
    };
    std::vector<Case> cases = {
        {"TIFF", encodedAs(picture, types::TIFF)},
        {"DNG", encodedAs(picture, types::DNG)},
        {"GIF", testsupport::writers::gifWithLargeExtension(96, 64, 4000)},
        {"BMP", bmpOf(picture)},
    };
    if (codec::heifHasEncoder()) cases.push_back({"HEIF", encodedAs(picture, types::HEIC)});
    testsupport::TempDir folder;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = (folder.path() / "padded").string();
        ASSERT_TRUE(base::File::writeAtomically(path, test.stream).ok());
        fs::resize_file(path, kFileSize);

        // The bytes a reader holds (libtiff holds none: it reads a TIFF where it seeks; of the GIF, its
        // extension that no reader uses is stepped over).
        if (std::string(test.name) != "TIFF") {
            auto read = readImageFile(path);
            ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
            if (std::string(test.name) == "GIF")
                EXPECT_LT(read->size(), test.stream.size());
            else
                EXPECT_EQ(read->size(), test.stream.size());
        }

        expectPictureOfStream(path, test.stream, test.stream.size(),
                              4 * test.stream.size() + (std::uint64_t(256) << 10));
    }
}

// Each format with padding inside the file, in a part that no reader uses: a PNG's private chunk, a
// HEIF's top-level "free" box, a JPEG's run of APP15 segments (in a file held whole and in one whose
// pixels are read from the file), a private tag of a TIFF's and of a DNG's first directory whose value
// is larger than any structure a reader reads, a GIF's comment extension. A source made from the file
// steps over the padding: it holds the picture's bytes, not the padding's, reads none of the padding
// (of the GIF's extension it reads the sub-blocks' length bytes, a window at a time: the padding once),
// and gives the picture the stream alone gives.
TEST(ImageFileReadTest, EveryFormatStepsOverPaddingThatNoReaderUses) {
    namespace padded = testsupport::padded;
    const Bitmap picture = imageio::testing::drawnImage(96, 64);
    constexpr std::uint64_t kLarge = std::uint64_t(160) << 20, kHeld = std::uint64_t(16) << 20;
    struct Case {
        const char* name;
        base::Data stream;
        bool (*pad)(const std::string&, const padded::Bytes&, std::uint64_t);
        std::uint64_t size;
    };
    std::vector<Case> cases = {
        {"PNG private chunk", encodedAs(picture, types::PNG), padded::pngWithPrivateChunk, kLarge},
        {"JPEG APP segments", encodedAs(picture, types::JPEG), padded::jpegWithAppSegments, kLarge},
        {"JPEG APP segments, held whole", encodedAs(picture, types::JPEG), padded::jpegWithAppSegments,
         kHeld},
        {"TIFF private tag", encodedAs(picture, types::TIFF), padded::tiffWithPrivateTag, kLarge},
        {"DNG private tag", encodedAs(picture, types::DNG), padded::tiffWithPrivateTag, kLarge},
        {"GIF comment extension", testsupport::writers::gifWithLargeExtension(96, 64, 1000),
         padded::gifWithCommentExtension, kHeld},
    };
    if (codec::heifHasEncoder()) {
        cases.push_back({"HEIF free box", encodedAs(picture, types::HEIC), padded::heifWithFreeBox, kLarge});
        cases.push_back({"HEIF free box before its media data", encodedAs(picture, types::HEIC),
                         padded::heifWithFreeBoxBeforeMedia, kLarge});
    }
    testsupport::TempDir folder;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = (folder.path() / "padded").string();
        ASSERT_TRUE(test.pad(path, test.stream, test.size));
        ASSERT_GE(fs::file_size(path), test.size - (std::uint64_t(1) << 16));

        // What a reader holds: the picture's bytes, and of a TIFF-structured file the directory written
        // again after them.
        const std::size_t held = test.stream.size() + 1024;
        if (!std::string(test.name).starts_with("TIFF")) {
            auto read = readImageFile(path);
            ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
            EXPECT_LE(read->size(), held);
        }
        // The picture read a few times, and a part's header at each step (the padding is 160 MB).
        const bool walked = std::string(test.name).starts_with("GIF");
        expectPictureOfStream(path, test.stream, held,
                              6 * held + (std::uint64_t(1) << 20) + (walked ? test.size : 0));
    }
    // The HEIF with its box before the media data is itself sound: read whole, its items are where
    // their moved offsets say.
    if (codec::heifHasEncoder()) {
        const auto stream = encodedAs(picture, types::HEIC);
        const auto path = (folder.path() / "moved.heic").string();
        ASSERT_TRUE(
            padded::heifWithFreeBoxBeforeMedia(path, stream, stream.size() + (std::uint64_t(1) << 20)));
        expectPictureWhenReadWhole(path, stream);
    }
}

// Padding a reader would hold or read unless it steps over it: a private tag whose value lies before a
// DNG's strips (left out of the bytes held, every offset moved), a private tag of a few MB of a TIFF and
// of a DNG (within what a directory's values may hold together, yet known to no reader), a HEIF whose
// last box claims a byte more than the file holds (the file is clipped before it). A source made from
// the file holds the picture's bytes, reads next to none of the padding, and gives the picture the
// stream alone gives.
TEST(ImageFileReadTest, PaddingBeforeThePictureOrPastTheFilesEndIsSteppedOver) {
    namespace padded = testsupport::padded;
    const Bitmap picture = imageio::testing::drawnImage(96, 64);
    constexpr std::uint64_t kLarge = std::uint64_t(160) << 20, kFewMB = std::uint64_t(6) << 20;
    struct Case {
        const char* name;
        base::Data stream;
        bool (*pad)(const std::string&, const padded::Bytes&, std::uint64_t);
        std::uint64_t padding;
        std::size_t held;  // beyond the stream's size: a directory written again, strips copied
    };
    const base::Data dng = encodedAs(picture, types::DNG);
    std::vector<Case> cases = {
        {"DNG private tag before its strips", dng, padded::tiffWithPrivateTagBeforeData, kLarge,
         dng.size() + 1024},
        {"TIFF private tag of a few MB", encodedAs(picture, types::TIFF), padded::tiffWithPrivateTag, kFewMB,
         1024},
        {"DNG private tag of a few MB", dng, padded::tiffWithPrivateTag, kFewMB, 1024},
    };
    if (codec::heifHasEncoder())
        cases.push_back({"HEIF box past the file's end", encodedAs(picture, types::HEIC),
                         padded::heifWithBoxPastTheEnd, kLarge, 0});
    testsupport::TempDir folder;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = (folder.path() / "padded").string();
        ASSERT_TRUE(test.pad(path, test.stream, test.stream.size() + test.padding));
        const std::size_t held = test.stream.size() + test.held;
        if (!std::string(test.name).starts_with("TIFF")) {
            auto read = readImageFile(path);
            ASSERT_TRUE(read.ok()) << read.error().localizedDescription;
            EXPECT_LE(read->size(), held);
        }
        expectPictureOfStream(path, test.stream, held, 6 * held + (std::uint64_t(1) << 20));
    }
    // The DNG with its tag before the strips is itself sound: read whole from memory, its strips are
    // where their changed offsets say.
    const auto path = (folder.path() / "moved.dng").string();
    ASSERT_TRUE(padded::tiffWithPrivateTagBeforeData(path, dng, dng.size() + (std::uint64_t(1) << 20)));
    expectPictureWhenReadWhole(path, dng);
}

// A GIF whose comment runs on to the file's end is refused as soon as its sub-blocks' lengths have been
// walked once: none of it held, the file not read again.
TEST(ImageFileReadTest, AGIFCommentThatNeverEndsIsRefusedAfterOneWalk) {
    const auto gif = testsupport::writers::gifWithLargeExtension(96, 64, 1000);
    constexpr std::uint64_t kSize = std::uint64_t(64) << 20;
    testsupport::TempDir folder;
    const auto path = (folder.path() / "endless.gif").string();
    ASSERT_TRUE(testsupport::padded::gifWithEndlessComment(path, gif, kSize));
    const auto before = testsupport::bytesReadSoFar();
    auto source = ImageSource::createWithURL(path);
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(source.error().code, kErrorCorrupt);
    EXPECT_NE(source.error().localizedDescription.find("ends before its trailer"), std::string::npos)
        << source.error().localizedDescription;
    EXPECT_LT(testsupport::bytesReadSoFar() - before, kSize + (std::uint64_t(1) << 20));
    auto read = readImageFile(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, kErrorCorrupt);
}

// A GIF whose comment is followed by 200 MB of zeros (a hole) where its next block or trailer should
// be: refused at the first byte that begins no block, saying where, with none of the zeros after it
// read or held; the decoder refuses the same bytes read whole.
TEST(ImageFileReadTest, AGIFWhoseBlocksEndInZerosIsRefusedWhereTheyEnd) {
    const auto gif = testsupport::writers::gifWithLargeExtension(64, 48, 100);
    constexpr std::uint64_t kSize = std::uint64_t(200) << 20;
    testsupport::TempDir folder;
    const auto path = (folder.path() / "comment-then-zeros.gif").string();
    ASSERT_TRUE(testsupport::padded::gifWithCommentThenZeros(path, gif, kSize));
    const std::string where = "at byte " + std::to_string(gif.size() + 10) + " ";
    const auto before = testsupport::bytesReadSoFar();
    auto source = ImageSource::createWithURL(path);
    auto read = readImageFile(path);
    EXPECT_LT(testsupport::bytesReadSoFar() - before, std::uint64_t(1) << 20);
    for (const base::Error& error : {source.ok() ? base::Error{} : source.error(),
                                     read.ok() ? base::Error{} : read.error()}) {
        EXPECT_EQ(error.code, kErrorCorrupt);
        EXPECT_NE(error.localizedDescription.find(where), std::string::npos) << error.localizedDescription;
    }
    const base::Data stream(gif.begin(), gif.end() - 1);
    base::Data cut = stream;
    for (std::uint8_t byte : std::initializer_list<std::uint8_t>{0x21, 0xFE, 7, 'c', 'o', 'm', 'm', 'e', 'n', 't', 0, 0, 0, 0})
        cut.push_back(byte);
    EXPECT_FALSE(ImageSource::createWithData(cut).ok());
}

// A PNG whose last image data chunk is followed by 200 MB of zeros (a hole) in place of its IEND chunk:
// held only as far as its chunks go, none of the zeros read, and its picture is the stream's.
TEST(ImageFileReadTest, APNGWhoseChunksEndInZerosIsHeldAsFarAsTheyGo) {
    const base::Data png = encodedAs(imageio::testing::drawnImage(48, 32), types::PNG);
    const base::Data stream(png.begin(), png.end() - 12);  // without IEND
    testsupport::TempDir folder;
    const auto path = (folder.path() / "chunks-then-zeros.png").string();
    ASSERT_TRUE(testsupport::padded::writePieces(path, {{0, stream}}, std::uint64_t(200) << 20));
    expectPictureOfStream(path, png, stream.size(), std::uint64_t(1) << 20);
}

// Each format's file cut at every point and with bytes changed anywhere, read from the file: each
// gives a picture or a clear error (never a crash, never an error from outside our domain).
TEST(ImageFileReadTest, EveryFormatCutOrChangedAnywhereGivesAPictureOrAClearError) {
    const Bitmap picture = imageio::testing::drawnImage(24, 16);
    std::vector<std::pair<const char*, base::Data>> streams = {
        {"TIFF", encodedAs(picture, types::TIFF)},
        {"DNG", encodedAs(picture, types::DNG)},
        {"GIF", testsupport::writers::gifWithLargeExtension(24, 16, 600)},
        {"BMP", bmpOf(picture)},
        {"PNG", encodedAs(picture, types::PNG)},
    };
    if (codec::heifHasEncoder()) streams.push_back({"HEIF", encodedAs(picture, types::HEIC)});
    testsupport::TempDir folder;
    const auto path = (folder.path() / "changed").string();
    auto readFile = [&](const base::Data& bytes) {
        ASSERT_TRUE(base::File::writeAtomically(path, bytes).ok());
        auto source = ImageSource::createWithURL(path);
        if (!source) {
            EXPECT_EQ(source.error().domain, kErrorDomain);
            return;
        }
        auto properties = (*source)->propertiesAtIndex(0);
        if (!properties) {
            EXPECT_EQ(properties.error().domain, kErrorDomain);
            return;
        }
        auto image = (*source)->imageAtIndex(0);
        if (!image) {
            EXPECT_EQ(image.error().domain, kErrorDomain);
        }
        (*source)->thumbnailAtIndex(0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, 8}}));
    };
    for (const auto& [name, stream] : streams) {
        SCOPED_TRACE(name);
        const std::size_t step = std::max<std::size_t>(1, stream.size() / 60);
        for (std::size_t length = 1; length < stream.size(); length += step) {
            SCOPED_TRACE("cut at " + std::to_string(length));
            readFile(base::Data(stream.begin(), stream.begin() + std::ptrdiff_t(length)));
        }
        for (std::size_t at = 0; at < stream.size(); at += step) {
            SCOPED_TRACE("changed at " + std::to_string(at));
            base::Data changed = stream;
            changed[at] ^= 0xA5;
            readFile(changed);
        }
    }
}

// A JPEG cut short in a large file is the same error, at the same step, as the cut stream in memory.
TEST(ImageFileReadTest, ACutJPEGInALargeFileFailsAtItsImage) {
    const base::Data jpeg = encodedAs(imageio::testing::drawnImage(480, 320), types::JPEG);
    // Past the headers, inside the scan.
    const base::Data cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 3 / 4));
    testsupport::TempDir folder;
    const auto path = (folder.path() / "cut.jpg").string();
    ASSERT_TRUE(base::File::writeAtomically(path, cut).ok());
    fs::resize_file(path, std::uintmax_t(64) << 20);
    auto source = ImageSource::createWithURL(path);
    ASSERT_TRUE(source.ok());
    EXPECT_TRUE((*source)->propertiesAtIndex(0).ok());
    auto image = (*source)->imageAtIndex(0);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, kErrorCorrupt);
    auto inMemory = ImageSource::createWithData(cut);
    ASSERT_TRUE(inMemory.ok());
    EXPECT_FALSE((*inMemory)->imageAtIndex(0).ok());
}

// A stream that does not end where its markers say (cut short, with bytes a decoder would not expect
// between segments, or a chunk longer than the file) is read whole and judged by the decoder as before.
TEST(ImageFileReadTest, AStreamWithoutAnEndIsReadWhole) {
    const base::Data jpeg = encodedAs(imageio::testing::drawnImage(48, 32), types::JPEG);
    const base::Data png = encodedAs(imageio::testing::drawnImage(48, 32), types::PNG);
    base::Data cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() - 40));
    base::Data junkBetweenSegments(jpeg.begin(), jpeg.begin() + 2);
    junkBetweenSegments.push_back(0x00);
    junkBetweenSegments.insert(junkBetweenSegments.end(), jpeg.begin() + 2, jpeg.end());
    // The header chunk's length says 2 GB.
    base::Data longChunk = png;
    longChunk[8] = 0x7F;
    testsupport::TempDir folder;
    for (const auto& contents : {cut, junkBetweenSegments, longChunk}) {
        const auto path = (folder.path() / "odd").string();
        ASSERT_TRUE(base::File::writeAtomically(path, contents).ok());
        auto read = readImageFile(path);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(*read, contents);
    }
}

}  // namespace
}  // namespace imageio
