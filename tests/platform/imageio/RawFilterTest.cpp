// The RAW filter on DNGs written by this layer: as-shot white balance, options, defaults, reset.
#include "TestImages.h"

#include "platform/base/File.h"
#include "platform/imageio/DngWriter.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/RawFilterImage.h"
#include "platform/imageio/RawSupport.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace imageio {
namespace {

// A DNG of grey and colour patches (left half mid grey, right half a warm colour).
base::Data patchesDNG(int orientation = 1) {
    Bitmap bitmap(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            bool right = x >= 32;
            p[0] = right ? 200 : 128;
            p[1] = right ? 120 : 128;
            p[2] = right ? 60 : 128;
            p[3] = 255;
        }
    auto destination = ImageDestination::createWithData(types::DNG);
    destination->addImage(bitmap, base::Value::dictionary({{keys::Orientation, orientation}}));
    EXPECT_TRUE(destination->finalize());
    return destination->data();
}

double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::shared_ptr<RawFilter> makeFilter(int orientation = 1) {
    auto filter = RawFilter::createWithData(patchesDNG(orientation));
    EXPECT_TRUE(filter) << (filter ? "" : filter.error().localizedDescription);
    return filter ? *filter : nullptr;
}

TEST(RawFilterTest, AsShotWhiteBalanceComesFromTheCameraMultipliers) {
    auto filter = makeFilter();
    ASSERT_TRUE(filter);
    // The DNG's neutral is D65 white: about 6504 K, slightly green of the Planckian locus.
    EXPECT_NEAR(filter->asShotTemperature(), 6504, 60);
    EXPECT_NEAR(filter->asShotTint(), -9.6, 2.5);
    EXPECT_DOUBLE_EQ(filter->value(RawFilter::kInputNeutralTemperatureKey).toDouble(),
                     filter->asShotTemperature());
    EXPECT_DOUBLE_EQ(filter->value(RawFilter::kInputNeutralTintKey).toDouble(), filter->asShotTint());
}

TEST(RawFilterTest, LinearOutputAtTheDefaultsWithoutBoost) {
    auto filter = makeFilter();
    ASSERT_TRUE(filter);
    filter->setValue(RawFilter::kInputBoostKey, 0.0);
    auto pixels = filter->outputPixels();
    ASSERT_TRUE(pixels) << pixels.error().localizedDescription;
    ASSERT_EQ(pixels->width, 64);
    ASSERT_EQ(pixels->height, 32);
    const float* grey = pixels->pixel(8, 16);
    const float* warm = pixels->pixel(48, 16);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[c], srgbToLinear(128 / 255.0), 0.01) << c;
    EXPECT_NEAR(warm[0], srgbToLinear(200 / 255.0), 0.02);
    EXPECT_NEAR(warm[1], srgbToLinear(120 / 255.0), 0.02);
    EXPECT_NEAR(warm[2], srgbToLinear(60 / 255.0), 0.02);
    EXPECT_EQ(grey[3], 1.0f);
}

TEST(RawFilterTest, OptionsChangeTheOutputAndDefaultsResetThem) {
    auto filter = makeFilter();
    ASSERT_TRUE(filter);
    filter->setValue(RawFilter::kInputBoostKey, 0.0);
    const float base = (*filter->outputPixels()).pixel(8, 16)[1];

    filter->setValue(RawFilter::kInputEVKey, 1.0);
    EXPECT_NEAR((*filter->outputPixels()).pixel(8, 16)[1], 2 * base, 0.01);
    filter->setValue(RawFilter::kInputEVKey, 0.0);

    // Boost brightens mid-tones: f(x) = 2x / (1 + x).
    filter->setValue(RawFilter::kInputBoostKey, 1.0);
    EXPECT_NEAR((*filter->outputPixels()).pixel(8, 16)[1], 2 * base / (1 + base), 0.005);
    filter->setValue(RawFilter::kInputBoostKey, 0.0);

    // A tungsten white point turns grey blue; a green tint offset turns it magenta.
    filter->setValue(RawFilter::kInputNeutralTemperatureKey, 3000);
    auto tungstenPixels = *filter->outputPixels();
    const float* tungsten = tungstenPixels.pixel(8, 16);
    EXPECT_GT(tungsten[2], tungsten[0] * 1.3f);
    filter->setValue(RawFilter::kInputNeutralTemperatureKey, filter->asShotTemperature());
    filter->setValue(RawFilter::kInputNeutralTintKey, -100);
    auto tinted = *filter->outputPixels();
    EXPECT_GT(tinted.pixel(8, 16)[0], tinted.pixel(8, 16)[1]);

    filter->setValue(RawFilter::kInputScaleFactorKey, 0.5);
    int calls = 0;
    filter->setLinearSpaceFilter([&](FloatBitmap& pixels) {
        ++calls;
        for (std::size_t i = 0; i < pixels.pixels.size(); i += 4) pixels.pixels[i] = 0;  // red off
    });
    auto scaled = filter->outputPixels();
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, 32);
    EXPECT_EQ(scaled->height, 16);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(scaled->pixel(4, 8)[0], 0.0f);

    filter->setDefaults();
    EXPECT_FALSE(filter->hasLinearSpaceFilter());
    EXPECT_EQ(filter->value(RawFilter::kInputBoostKey), base::Value(1.0));
    EXPECT_EQ(filter->value(RawFilter::kInputEVKey), base::Value(0.0));
    EXPECT_EQ(filter->value(RawFilter::kInputScaleFactorKey), base::Value(1.0));
    EXPECT_EQ(filter->value(RawFilter::kInputNeutralTintKey), base::Value(filter->asShotTint()));
    EXPECT_EQ((*filter->outputPixels()).width, 64);
    EXPECT_TRUE(filter->value("inputUnknown").isNull());
}

TEST(RawFilterTest, OutputIsUprightAndBadDataIsRefused) {
    auto filter = makeFilter(6);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->orientation(), 6);
    auto pixels = filter->outputPixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 32);
    EXPECT_EQ(pixels->height, 64);
    // Stored left (grey) is up after turning the picture a quarter clockwise.
    EXPECT_NEAR(pixels->pixel(16, 8)[0], pixels->pixel(16, 8)[2], 0.05);
    EXPECT_GT(pixels->pixel(16, 56)[0], pixels->pixel(16, 56)[2] * 2);

    EXPECT_FALSE(RawFilter::createWithData(base::Data(1000, 0x42)));
    EXPECT_FALSE(RawFilter::createWithURL("/nonexistent/file.dng"));
}

// A RAW shown by several readers at once (a page's pictures, the thumbnails around it, the editor's
// preview and its working image) and shown again later is demosaicked once at each size; the kept
// develops are bounded: past the last few RAWs read, a RAW is developed again. A failure is not kept.
TEST(RawFilterTest, ReadersOfOneRawShareItsDevelopAndOnlyTheLastFewAreKept) {
    // RAWs of their own colours: no other test, nor an earlier run of this one in the process (the kept
    // develops are the process's), reads the same bytes.
    static std::uint8_t run = 0;
    const std::uint8_t blue = std::uint8_t(31 + run++);
    const auto dng = [blue](std::uint8_t red) {
        Bitmap bitmap(48, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                std::uint8_t* p = bitmap.pixel(x, y);
                p[0] = red, p[1] = 77, p[2] = blue, p[3] = 255;
            }
        auto destination = ImageDestination::createWithData(types::DNG);
        destination->addImage(bitmap, base::Value::dictionary({{keys::Orientation, 1}}));
        EXPECT_TRUE(destination->finalize());
        return destination->data();
    };
    const auto develops = [] { return RawFilter::demosaics(); };
    const base::Data shown = dng(201);
    const RawFilter::Develops before = develops();
    std::vector<std::future<base::Result<Bitmap>>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::async(std::launch::async, [&] {
            return RawFilter::defaultRendering(shown.data(), shown.size(), false);
        }));
    std::vector<base::Result<Bitmap>> read;
    for (auto& reader : readers) read.push_back(reader.get());
    read.push_back(RawFilter::defaultRendering(shown.data(), shown.size(), false));
    for (const auto& one : read) {
        ASSERT_TRUE(one);
        EXPECT_EQ(one->width, 48);
        EXPECT_EQ(one->pixels, read.front()->pixels);
    }
    EXPECT_EQ(develops().fullSize, before.fullSize + 1) << "read by five, four of them at once";
    ASSERT_TRUE(RawFilter::defaultRendering(shown.data(), shown.size(), true));
    EXPECT_EQ(develops().halfSize, before.halfSize + 1) << "another size is a develop of its own";
    // The editor's filter of the RAW, its working image developed from a half-size demosaic as its
    // preview is: the preview's.
    auto filter = RawFilter::createWithData(shown);
    ASSERT_TRUE(filter);
    EXPECT_FALSE(rawFilterWorkingImage(**filter).isNull());
    EXPECT_EQ((*filter)->develops().halfSize, 1);
    EXPECT_EQ(develops().halfSize, before.halfSize + 1) << "the filter's demosaic";

    // Three other RAWs read since: the first is developed again.
    for (std::uint8_t red : {202, 203, 204}) {
        const base::Data other = dng(red);
        ASSERT_TRUE(RawFilter::defaultRendering(other.data(), other.size(), false));
    }
    EXPECT_EQ(develops().fullSize, before.fullSize + 4);
    ASSERT_TRUE(RawFilter::defaultRendering(shown.data(), shown.size(), false));
    EXPECT_EQ(develops().fullSize, before.fullSize + 5) << "kept past the bound";

    const base::Data bad(1000, 0x42);
    EXPECT_FALSE(RawFilter::defaultRendering(bad.data(), bad.size(), false));
    EXPECT_FALSE(RawFilter::defaultRendering(bad.data(), bad.size(), false));
}

// A reader held at a step of the develop it reads: the develop asks it whether it has gone, and its
// `held`-th answer waits until the test lets it go, then tells whether it has gone.
class HeldReader {
public:
    explicit HeldReader(int held) : held_(held) {}
    bool gone() {
        std::unique_lock lock(mutex_);
        if (++asked_ == held_) {
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
        }
        return gone_;
    }
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return asked_ >= held_; });
    }
    void release(bool gone) {
        std::lock_guard lock(mutex_);
        gone_ = gone;
        released_ = true;
        changed_.notify_all();
    }

private:
    const int held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    bool released_ = false, gone_ = false;
};

// A develop whose only reader has gone stops at its next step (LibRaw's own or before it), fails with
// kErrorCancelled and is not kept as made: the next reader develops the RAW anew. Another reader that
// joined it and stays keeps it going, and both get the picture.
TEST(RawFilterTest, ADevelopStopsOnceEveryReaderHasGoneAndGoesOnForOneLeft) {
    static std::uint8_t run = 0;
    struct Case {
        const char* name;
        int heldStep;  // the answer held: 1 is asked before LibRaw's steps, 2 at LibRaw's first
        bool readerLeft;
    };
    for (const Case& road : {Case{"gone before LibRaw's steps", 1, false}, Case{"gone at LibRaw's step", 2, false},
                             Case{"another reader left", 2, true}}) {
        SCOPED_TRACE(road.name);
        Bitmap bitmap(40, 24);
        for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : 90 + run);
        ++run;
        auto destination = ImageDestination::createWithData(types::DNG);
        destination->addImage(bitmap, base::Value::dictionary({{keys::Orientation, 1}}));
        ASSERT_TRUE(destination->finalize());
        const base::Data raw = destination->data();
        const RawFilter::Develops before = RawFilter::demosaics();

        HeldReader first(road.heldStep);
        auto firstRead = std::async(std::launch::async, [&] {
            RawFilter::Reader reader([&first] { return first.gone(); });
            return RawFilter::defaultRendering(raw.data(), raw.size(), false);
        });
        ASSERT_TRUE(first.waitUntilHeld());
        std::future<base::Result<Bitmap>> secondRead;
        if (road.readerLeft) {
            // It is asked once it has joined the develop under way.
            HeldReader second(1);
            second.release(false);
            secondRead = std::async(std::launch::async, [&] {
                RawFilter::Reader reader([&second] { return second.gone(); });
                return RawFilter::defaultRendering(raw.data(), raw.size(), false);
            });
            ASSERT_TRUE(second.waitUntilHeld());
            first.release(true);
            const auto firstResult = firstRead.get();
            const auto secondResult = secondRead.get();
            ASSERT_TRUE(firstResult) << firstResult.error().localizedDescription;
            ASSERT_TRUE(secondResult) << secondResult.error().localizedDescription;
            EXPECT_EQ(secondResult->pixels, firstResult->pixels);
            EXPECT_EQ(RawFilter::demosaics().fullSize, before.fullSize + 1);
            continue;
        }
        first.release(true);
        const auto stopped = firstRead.get();
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().code, kErrorCancelled);
        EXPECT_EQ(RawFilter::demosaics().fullSize, before.fullSize) << "stopped before its demosaic was made";
        const auto again = RawFilter::defaultRendering(raw.data(), raw.size(), false);
        ASSERT_TRUE(again) << again.error().localizedDescription;
        EXPECT_EQ(RawFilter::demosaics().fullSize, before.fullSize + 1) << "the stopped develop was not kept";
    }
}

// A develop at a scale factor is the full-size develop reduced, upright in every orientation, and made
// from a half-size demosaic: a develop for the screen never demosaics a large file at full size.
TEST(RawFilterTest, AReducedDevelopIsTheFullDevelopReducedInEveryOrientation) {
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        auto reducedFilter = makeFilter(orientation);
        auto fullFilter = makeFilter(orientation);
        ASSERT_TRUE(reducedFilter && fullFilter);
        reducedFilter->setValue(RawFilter::kInputScaleFactorKey, 0.25);
        auto reduced = reducedFilter->outputPixels();
        auto full = fullFilter->outputPixels();
        ASSERT_TRUE(reduced && full);
        EXPECT_EQ(reducedFilter->develops().halfSize, 1);
        EXPECT_EQ(reducedFilter->develops().fullSize, 0);
        ASSERT_EQ(reduced->width, full->width / 4);
        ASSERT_EQ(reduced->height, full->height / 4);
        for (int y = 0; y < reduced->height; ++y)
            for (int x = 0; x < reduced->width; ++x)
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) sum += full->pixel(x * 4 + sx, y * 4 + sy)[c];
                    ASSERT_NEAR(reduced->pixel(x, y)[c], sum / 16, 0.02) << x << "," << y << " channel " << c;
                }
    }
}

// What the file reader gives of a RAW, full size or as a thumbnail, is the develop at its defaults (the
// editor's picture of an unedited RAW), encoded as sRGB; a camera's DNG with a preview of its own shows the
// develop too, never the preview.
TEST(RawFilterTest, EveryDecodeOfARawIsTheDevelopAtItsDefaults) {
    const auto encoded = [](float linear) {
        const double v = std::clamp(double(linear), 0.0, 1.0);
        return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
    };
    // A mosaic of grey 128 and red (200, 50, 40) halves as a camera gives them, with a preview that says
    // the scene's own colours.
    const int width = 128, height = 64;
    std::vector<std::uint16_t> samples(std::size_t(width) * height);
    Bitmap preview(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool red = x >= width / 2;
            const int rgb[3] = {red ? 200 : 128, red ? 50 : 128, red ? 40 : 128};
            const int colour = (y % 2) * 2 + (x % 2);  // RGGB
            const int channel = colour == 0 ? 0 : colour == 3 ? 2 : 1;
            samples[std::size_t(y) * width + x] =
                std::uint16_t(std::lround(srgbToLinear(rgb[channel] / 255.0) * 65535));
            std::uint8_t* p = preview.pixel(x, y);
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(rgb[c]);
            p[3] = 255;
        }
    BayerMosaic mosaic;
    mosaic.width = width;
    mosaic.height = height;
    mosaic.samples = samples.data();
    const struct {
        const char* name;
        base::Data data;
    } files[] = {{"linear DNG", patchesDNG()},
                 {"camera DNG with a preview", *dngEncodeMosaic(mosaic, {}, &preview)}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        auto filter = RawFilter::createWithData(file.data);
        ASSERT_TRUE(filter);
        auto developed = (*filter)->outputPixels();
        ASSERT_TRUE(developed);
        auto source = ImageSource::createWithData(file.data);
        ASSERT_TRUE(source);
        auto whole = (*source)->imageAtIndex(0);
        auto thumbnail = (*source)->thumbnailAtIndex(
            0, base::Value::dictionary({{keys::SourceThumbnailMaxPixelSize, developed->width / 2}}));
        ASSERT_TRUE(whole && thumbnail);
        for (const Bitmap* decoded : {&*whole, &*thumbnail}) {
            SCOPED_TRACE(decoded == &*whole ? "whole" : "thumbnail");
            ASSERT_EQ(decoded->width * developed->height, decoded->height * developed->width);
            const int scale = developed->width / decoded->width;
            // The middle of each half, away from the edge where halves meet.
            for (const double fx : {0.25, 0.75}) {
                const float* d = developed->pixel(int(developed->width * fx), developed->height / 2);
                const std::uint8_t* p = decoded->pixel(int(decoded->width * fx), decoded->height / 2);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], encoded(d[c]), 1.5) << fx << " " << c << " " << scale;
            }
        }
        // The default develop is brighter than the scene: the boost curve at 1, as the editor opens it.
        const std::uint8_t* grey = whole->pixel(whole->width / 4, whole->height / 2);
        EXPECT_NEAR(grey[1], 161, 2);
    }
}

// A DNG file of one grey level, `width` x `height`.
std::string writeGreyDNG(const std::filesystem::path& path, std::uint8_t level, int width = 48, int height = 32) {
    Bitmap bitmap(width, height);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = i % 4 == 3 ? 255 : level;
    auto destination = ImageDestination::createWithData(types::DNG);
    destination->addImage(bitmap, base::Value::dictionary({{keys::Orientation, 1}}));
    EXPECT_TRUE(destination->finalize());
    EXPECT_TRUE(base::File::write(path.string(), destination->data(), {}));
    return path.string();
}

void setModified(const std::string& path, std::chrono::seconds ago) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - ago);
}

// The middle pixel's green of the file's picture as a screen decodes it and of its RAW filter's develop.
std::pair<int, int> developedGreen(const std::string& path) {
    auto source = ImageSource::createWithURL(path);
    EXPECT_TRUE(source);
    if (!source) return {-1, -1};
    auto picture = (*source)->imageAtIndex(0);
    auto filter = RawFilter::createWithURL(path);
    EXPECT_TRUE(picture && filter);
    if (!picture || !filter) return {-1, -1};
    auto developed = (*filter)->outputPixels();
    EXPECT_TRUE(developed);
    if (!developed) return {-1, -1};
    const float linear = developed->pixel(developed->width / 2, developed->height / 2)[1];
    return {picture->pixel(picture->width / 2, picture->height / 2)[1], int(std::lround(linear * 1000))};
}

// The reads and develops of a RAW file are kept by what the file is: one changed since (replaced, or
// written over in place, long before it is read again or within the same tick of the file system's clock,
// which leaves its identity as it was) is read and developed anew.
TEST(RawFilterTest, AChangedRawFileNeverGetsTheDevelopOfWhatItWas) {
    const auto folder = std::filesystem::temp_directory_path() / ("raw-changes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    enum class Times { OldThenNow, OldThenOld, SameRecentTick };
    struct Change {
        const char* name;
        bool inPlace;
        Times times;
    };
    const Change changes[] = {{"replaced", false, Times::OldThenOld},
                              {"written over in place", true, Times::OldThenNow},
                              {"written over in place, long ago", true, Times::OldThenOld},
                              {"written over in place in the same tick", true, Times::SameRecentTick}};
    int run = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::string path = (folder / ("photo-" + std::to_string(run) + ".dng")).string();
        const auto level = std::uint8_t(60 + 40 * run++);
        writeGreyDNG(path, level);
        const auto recent = std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(300);
        if (change.times == Times::SameRecentTick)
            std::filesystem::last_write_time(path, recent);
        else
            setModified(path, std::chrono::hours(2));
        const auto before = developedGreen(path);
        const auto other = (folder / "other.dng").string();
        writeGreyDNG(other, std::uint8_t(level + 20));
        if (change.inPlace) {
            auto bytes = base::File::read(other);
            ASSERT_TRUE(bytes);
            FILE* file = std::fopen(path.c_str(), "r+b");
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(std::fwrite(bytes->data(), 1, bytes->size(), file), bytes->size());
            std::fclose(file);
        } else {
            std::filesystem::rename(other, path);
        }
        if (change.times == Times::OldThenOld) setModified(path, std::chrono::hours(1));
        if (change.times == Times::SameRecentTick) std::filesystem::last_write_time(path, recent);
        const auto after = developedGreen(path);
        EXPECT_GT(after.first, before.first) << "the picture of what the file was";
        EXPECT_GT(after.second, before.second) << "the develop of what the file was";
    }
    std::filesystem::remove_all(folder);
}

// A RAW read just after it was written (its develops kept by its bytes) and read again once its file
// has settled (kept by the file's identity): the develop made first answers, at each size.
TEST(RawFilterTest, ARawDevelopedAsItsFileWasWrittenIsNotDevelopedAgainOnceTheFileHasSettled) {
    const auto folder = std::filesystem::temp_directory_path() / ("raw-settled-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    static std::uint8_t run = 0;
    for (const bool halfSize : {false, true}) {
        SCOPED_TRACE(halfSize ? "half size" : "full size");
        // Of its own grey: no develop kept of another test's RAW answers for it.
        const std::string path = writeGreyDNG(folder / ("new-" + std::to_string(run) + ".dng"), std::uint8_t(23 + run));
        ++run;
        const auto develops = [halfSize] {
            const RawFilter::Develops made = RawFilter::demosaics();
            return halfSize ? made.halfSize : made.fullSize;
        };
        const int before = develops();
        const auto developed = [&] {
            auto bytes = rawsupport::rawFileBytes(path);
            EXPECT_TRUE(bytes);
            if (!bytes) return Bitmap();
            auto picture = rawsupport::defaultRendering(*bytes, halfSize);
            EXPECT_TRUE(picture);
            return picture ? *picture : Bitmap();
        };
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());
        const Bitmap first = developed();
        setModified(path, std::chrono::hours(1));
        const Bitmap settled = developed();
        EXPECT_EQ(develops(), before + 1);
        EXPECT_EQ(settled.pixels, first.pixels);
        EXPECT_GT(settled.width, 0);
    }
    std::filesystem::remove_all(folder);
}

// A RAW's properties are read from its file's headers alone: the same as those of its bytes, with the
// file's pixels never read (a camera's mosaic and a linear DNG alike).
TEST(RawFilterTest, ARawsPropertiesAreReadFromItsHeadersAlone) {
    const int width = 1200, height = 800;
    std::vector<std::uint16_t> samples(std::size_t(width) * height, 20000);
    BayerMosaic mosaic;
    mosaic.width = width;
    mosaic.height = height;
    mosaic.samples = samples.data();
    Bitmap linear(width, height);
    std::fill(linear.pixels.begin(), linear.pixels.end(), std::uint8_t(120));
    auto destination = ImageDestination::createWithData(types::DNG);
    destination->addImage(linear, base::Value::dictionary({{keys::Orientation, 6}}));
    ASSERT_TRUE(destination->finalize());
    const struct {
        const char* name;
        base::Data data;
    } files[] = {{"camera mosaic", *dngEncodeMosaic(mosaic, {}, nullptr)}, {"linear DNG", destination->data()}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const auto path = (std::filesystem::temp_directory_path() /
                           ("raw-headers-" + std::to_string(::getpid()) + ".dng")).string();
        ASSERT_TRUE(base::File::write(path, file.data, {}));
        base::File::ReadTally tally(path);
        auto fromFile = ImageSource::createWithURL(path);
        ASSERT_TRUE(fromFile);
        auto properties = (*fromFile)->propertiesAtIndex(0);
        ASSERT_TRUE(properties);
        EXPECT_EQ((*fromFile)->type(), types::CameraRaw);
        EXPECT_EQ((*fromFile)->displayPictureSide(0), std::max(width, height) / 2);
        EXPECT_LT(tally.bytes(), tally.fileSize() / 10) << "the pixels were read for the headers";
        auto fromBytes = ImageSource::createWithData(file.data);
        ASSERT_TRUE(fromBytes);
        auto expected = (*fromBytes)->propertiesAtIndex(0);
        ASSERT_TRUE(expected);
        for (const char* key : {keys::PixelWidth, keys::PixelHeight, keys::Orientation, keys::Depth, keys::ColorModel})
            EXPECT_EQ((*properties)[key], (*expected)[key]) << key;
        EXPECT_EQ((*properties)[keys::TIFFDictionary], (*expected)[keys::TIFFDictionary]);
        EXPECT_EQ((*properties)[keys::ExifDictionary], (*expected)[keys::ExifDictionary]);
        std::filesystem::remove(path);
    }
}

// A read of a RAW for a screen stops between its pieces once the process is ending: the file is not
// read to its end, and the read fails as stopped, not as a file that cannot be read.
TEST(RawFilterTest, TheExitStopsAReadForAScreenMidFile) {
    const auto path = (std::filesystem::temp_directory_path() / ("raw-exit-" + std::to_string(::getpid()) + ".dng")).string();
    writeGreyDNG(path, 90, 2000, 1500);
    for (bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "an old file" : "a file written just now");
        if (settled) setModified(path, std::chrono::hours(1));
        else std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());
        base::File::ReadTally tally(path);
        ASSERT_GT(tally.fileSize(), std::uint64_t(12) << 20);
        auto read = std::async(std::launch::async, [&] {
            // The exit comes once a first piece of the pixels has been read.
            RawFilter::Reader reader([&] {
                if (tally.bytes() > (std::uint64_t(1) << 20)) RawFilter::stopDevelops(true);
                return false;
            });
            auto source = ImageSource::createWithURL(path);
            if (!source) return base::Result<Bitmap>(source.error());
            return (*source)->imageAtIndex(0);
        });
        const auto result = read.get();
        RawFilter::stopDevelops(false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, kErrorCancelled) << result.error().localizedDescription;
        EXPECT_LT(tally.bytes(), tally.fileSize() / 2) << "read on after the exit";
        // Once the stop is lifted, the next reader reads it whole.
        EXPECT_TRUE(RawFilter::createWithURL(path));
    }
    std::filesystem::remove(path);
}

// The exit coming once the demosaic is made: the passes over its pixels that follow (the filter's own
// floats, the default rendering's encoding) stop too, and nothing of the stopped develop is kept.
TEST(RawFilterTest, TheExitStopsADevelopForAScreenAfterItsDemosaic) {
    struct Road {
        const char* name;
        std::uint8_t level;
        // Develops the file at half size; `kept` answers how many develops the road keeps of it.
        std::function<base::Result<int>(const std::string& path, std::function<int()>& kept)> develop;
    };
    std::shared_ptr<RawFilter> filter;
    const Road roads[] = {
        {"the RAW filter's develop", 70,
         [&](const std::string& path, std::function<int()>& kept) -> base::Result<int> {
             if (!filter) {
                 auto created = RawFilter::createWithURL(path);
                 if (!created) return created.error();
                 filter = *created;
                 filter->setValue(RawFilter::kInputScaleFactorKey, 0.5);
             }
             kept = [&] { return filter->develops().halfSize; };
             auto pixels = filter->outputPixels();
             if (!pixels) return pixels.error();
             return pixels->width;
         }},
        {"the default rendering", 110,
         [](const std::string& path, std::function<int()>& kept) -> base::Result<int> {
             auto bytes = base::File::read(path);
             if (!bytes) return bytes.error();
             kept = [] { return 0; };
             auto rendering = RawFilter::defaultRendering(bytes->data(), bytes->size(), true);
             if (!rendering) return rendering.error();
             return rendering->width;
         }},
    };
    // Develops are kept by their bytes: each run develops a file of its own.
    static int run = 0;
    ++run;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::uint8_t level = std::uint8_t(road.level + run % 30);
        const auto path = (std::filesystem::temp_directory_path() /
                           ("raw-exit-after-demosaic-" + std::to_string(::getpid()) + "-" +
                            std::to_string(level) + ".dng"))
                              .string();
        writeGreyDNG(path, level, 1200, 900);
        setModified(path, std::chrono::hours(1));
        const RawFilter::Develops before = RawFilter::demosaics();
        std::function<int()> kept;
        auto stopped = std::async(std::launch::async, [&] {
            RawFilter::Reader reader([&] {
                if (RawFilter::demosaics().halfSize > before.halfSize) RawFilter::stopDevelops(true);
                return false;
            });
            return road.develop(path, kept);
        }).get();
        const bool stoppedAfterDemosaic = RawFilter::demosaics().halfSize == before.halfSize + 1;
        RawFilter::stopDevelops(false);
        EXPECT_TRUE(stoppedAfterDemosaic) << "the exit came before the demosaic was made";
        EXPECT_FALSE(stopped) << "developed on after the exit";
        if (!stopped) {
            EXPECT_EQ(stopped.error().code, kErrorCancelled) << stopped.error().localizedDescription;
        }
        EXPECT_EQ(kept(), 0) << "the stopped develop was kept";
        // Once the stop is lifted, the next reader develops it whole, from the demosaic kept.
        auto again = road.develop(path, kept);
        ASSERT_TRUE(again) << again.error().localizedDescription;
        EXPECT_GT(*again, 0);
        EXPECT_EQ(RawFilter::demosaics().halfSize, before.halfSize + 1);
        std::filesystem::remove(path);
    }
}

TEST(RawFilterTest, TemperatureAndTintRoundTripThroughChromaticity) {
    const double table[][2] = {{2000, 0}, {3000, 0}, {5000, 20}, {6500, -30}, {10000, 50}, {20000, -150}};
    for (const auto& row : table) {
        double x, y, temperature, tint;
        RawFilter::chromaticityForTemperature(row[0], row[1], x, y);
        RawFilter::temperatureForChromaticity(x, y, temperature, tint);
        EXPECT_NEAR(temperature, row[0], row[0] * 0.002) << row[0] << " " << row[1];
        EXPECT_NEAR(tint, row[1], 0.5) << row[0] << " " << row[1];
    }
    // Standard illuminant A (2856 K) lies on the locus.
    double temperature, tint;
    RawFilter::temperatureForChromaticity(0.44757, 0.40745, temperature, tint);
    EXPECT_NEAR(temperature, 2856, 15);
    EXPECT_NEAR(tint, 0, 2);
}

}  // namespace
}  // namespace imageio

namespace imageio {

TEST(RawFilterTest, HighlightShadowAsTheLinearSpaceFilterPullsHighlightsDownAndKeepsTheirHue) {
    auto context = imaging::Context::create();
    ASSERT_TRUE(context) << "no OpenGL ES 3 context (surfaceless EGL)";
    auto hue = [](const float* rgb) {
        const double r = rgb[0], g = rgb[1], b = rgb[2];
        return std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI;
    };
    // Saturated bright patches in linear light, beside a dark grey that the highlights leave alone.
    const float patches[][3] = {
        {1.0f, 0.5f, 0.2f}, {0.2f, 0.9f, 0.5f}, {0.9f, 0.95f, 0.3f}, {0.05f, 0.05f, 0.05f}};
    FloatBitmap pixels(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::copy_n(patches[x], 3, pixels.pixel(x, y));
            pixels.pixel(x, y)[3] = 1;
        }
    const FloatBitmap before = pixels;
    // Highlights at 0: the amount 0.2.
    auto filter = linearSpaceFilterFromImagingFilter("CIHighlightShadowAdjust",
                                                     {{"inputHighlightAmount", 0.2}}, context);
    filter(pixels);
    auto luma = [](const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; };
    for (int x = 0; x < 3; ++x) {
        SCOPED_TRACE(x);
        EXPECT_LT(luma(pixels.pixel(x, 1)), luma(before.pixel(x, 1)) * 0.9);
        EXPECT_NEAR(hue(pixels.pixel(x, 1)), hue(before.pixel(x, 1)), 2.0);
    }
    EXPECT_NEAR(pixels.pixel(3, 1)[1], 0.05f, 2e-3f);
}

}  // namespace imageio
