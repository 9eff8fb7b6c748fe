// Saving captured stills from the synthetic camera into a real library: what each kind of capture
// leaves in the library and the catalog, the output types and qualities, bracket labels, the live
// settings as an edit document, the place only when allowed, a failed write and a kill mid-save.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <tuple>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCaptureStillWriter.h"
#include "camera/core/ZOVGeoClueLocationSource.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/CatalogModel.h"
#include "platform/base/File.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/PersistentContainer.h"
#include "tests/platform/photos/LibraryConsistency.h"
#include "tests/support/SilentBus.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr double kStillWriterTestWait = 60;  // seconds of real time a test waits at most

// Collects the photos of a capture and the writer's reports.
class StillWriterRecorder : public AVCamCaptureManagerDelegate, public ZOVCaptureStillWriterDelegate {
public:
    // The error argument is ignored and a null photo is not stored, so a frame that failed shows
    // only as a shorter list. The table test compares that length with the number of shots.
    void captureManagerDidFinishProcessingPhoto(AVCamCaptureManager&,
                                                const std::shared_ptr<capture::CapturePhoto>& photo,
                                                const std::optional<base::Error>&) override {
        std::lock_guard lock(mutex_);
        // RAW and processed photos go to separate lists because the writer takes them as two
        // arguments in writeCaptureOutputSet().
        if (photo) (photo->isRawPhoto() ? raw_ : processed_).push_back(photo);
    }
    // Counts finished captures. StillWriterWorld::capture() polls this number, so it must rise
    // once the photos of the capture have been delivered.
    void captureManagerDidFinishCapture(AVCamCaptureManager&) override {
        std::lock_guard lock(mutex_);
        ++finished_;
    }
    // A failed save counts in saves too, so write(1) also ends on a failure. lastAsset is replaced
    // at each report and is null when the report brings no asset.
    void captureStillWriterDidSaveAsset(const photos::AssetPtr& asset,
                                        const std::optional<base::Error>& error) override {
        ++saves;
        if (error) errors.push_back(*error);
        lastAsset = asset;
    }
    // The end of a whole output set is counted apart from the saves, because a capture that stores
    // nothing still needs something to wait for.
    void captureStillWriterDidWriteOutputSet() override { ++outputSets; }

    // Returns a copy made under the lock, so the caller can walk the list while the capture thread
    // may still be adding to the original.
    std::vector<std::shared_ptr<capture::CapturePhoto>> processed() {
        std::lock_guard lock(mutex_);
        return processed_;
    }
    std::vector<std::shared_ptr<capture::CapturePhoto>> raw() {
        std::lock_guard lock(mutex_);
        return raw_;
    }
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    // Resets the capture side only. saves, outputSets, errors and lastAsset run on for the life of
    // the world, so the counts that write() waits for are totals, not per capture.
    void clear() {
        std::lock_guard lock(mutex_);
        processed_.clear();
        raw_.clear();
        finished_ = 0;
    }

    // Main queue only.
    int saves = 0, outputSets = 0;
    // Holds one entry per report that carried an error, in the order of the reports.
    std::vector<base::Error> errors;
    photos::AssetPtr lastAsset;

private:
    std::mutex mutex_;  // guards the photos, filled on the capture layer's thread
    std::vector<std::shared_ptr<capture::CapturePhoto>> processed_, raw_;
    int finished_ = 0;
};

// Describes the one camera of a test world. Its position and device type must match those the
// world's constructor asks the manager for.
capture::SyntheticCameraOptions stillWriterCamera() {
    capture::SyntheticCameraOptions options;
    options.position = capture::Position::Back;
    options.deviceType = capture::kDeviceTypeBuiltInWideAngleCamera;
    options.uniqueID = "synthetic-still-writer";
    options.frameRate = 0;
    options.adjustmentFrames = 0;
    options.videoDimensions = {320, 240};
    // The file size test depends on this size: 320 x 240 samples of two bytes are 153,600 bytes,
    // above its limit of 102,400.
    options.stillDimensions = {320, 240};
    // The longest bracket in the table has five shots, so a smaller number here would not cover
    // it.
    options.maxBracketedCapturePhotoCount = 5;
    return options;
}

std::shared_ptr<store::PersistentContainer> stillWriterCatalog(const fs::path& folder) {
    auto container =
        std::make_shared<store::PersistentContainer>(kCatalogContainerName, catalogManagedObjectModel());
    // The path has to be set before the stores are loaded, so that the catalog file is made in the
    // given folder.
    container->setStorePath((folder / "Catalog.sqlite").string());
    container->loadPersistentStores([](const std::string&, const std::optional<base::Error>&) {});
    return container;
}

// One stored item as the test reads it back.
struct StoredItem {
    std::string photoType;  // the type of the item's photo resource ("" without one)
    bool hasDNG = false;    // a DNG resource (the photo or an alternate) that opens as a RAW file
    bool adjusted = false;  // an adjusted rendition with adjustment data
    // These stay empty when the catalog has no record for the item or the record has no value.
    // Items outside a bracket are expected to have them empty.
    std::optional<std::uint64_t> bracketType, bracketIndex;
    std::optional<std::string> bracketLabel;
    // How far the shown pixels are from grey on average (0...255), as shown and before adjustments.
    double colour = -1, unadjustedColour = -1;
};

// The mean spread of a file's channels (0 for a grey picture); -1 when it cannot be read.
double stillWriterColourfulness(const std::optional<std::string>& file) {
    if (!file) return -1;
    auto source = imageio::ImageSource::createWithURL(*file);
    // A file that cannot be opened is turned into the same kind of failure as a picture that
    // cannot be decoded, so the check below covers both.
    auto bitmap = source ? (*source)->imageAtIndex(0) : base::Error{};
    if (!bitmap || bitmap->width == 0) return -1;
    double sum = 0;
    // Every fourth pixel in both directions is enough for an average and keeps the polling in the
    // table test cheap.
    for (int y = 0; y < bitmap->height; y += 4)
        for (int x = 0; x < bitmap->width; x += 4) {
            const std::uint8_t* p = bitmap->pixel(x, y);
            // The spread is the largest of the first three channels less the smallest: 200, 120,
            // 90 gives 110, and 90, 90, 90 gives 0.
            sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        }
    // Rounding up gives the number of samples the loops really took. A height of 240 gives 60
    // rows, and a height of 5 gives 2, the rows 0 and 4.
    return sum / (((bitmap->height + 3) / 4) * ((bitmap->width + 3) / 4));
}

// Builds an expected row for an item outside a bracket. The colours keep their -1, since they are
// judged separately and not compared with the expected row.
StoredItem storedItem(std::string photoType, bool hasDNG = false, bool adjusted = false) {
    return StoredItem{std::move(photoType), hasDNG, adjusted, std::nullopt, std::nullopt, std::nullopt};
}
// A JPEG shot of an exposure bracket.
StoredItem bracketShot(std::uint64_t index, std::string label) {
    // The type is 1 for the three-shot and the five-shot bracket alike; the index counts from 1 in
    // the order of the biases.
    return StoredItem{imageio::types::JPEG, false, false, 1, index, std::move(label)};
}

// The world of one scenario: a home, a library, a catalog, a synthetic camera and a writer.
class StillWriterWorld {
public:
    // Builds the world from the bottom up: the catalog and library first, then the camera, the
    // manager that drives it, and last the writer. The manager and the writer report to the same
    // recorder.
    StillWriterWorld() {
        // The lambda holds its own copy of the folder path, so it does not refer back to this
        // world when it is called later.
        AssetMap::setContainerProvider([folder = home.path()] { return stillWriterCatalog(folder); });
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        library = photos::PhotoLibrary::shared();
        provider =
            std::make_shared<capture::SyntheticDeviceProvider>(std::vector<std::shared_ptr<capture::Driver>>{
                std::make_shared<capture::SyntheticCameraDriver>(stillWriterCamera())});
        // This replaces the device manager of the whole process, and it comes before the capture
        // manager is made so that the synthetic camera is the one found.
        capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
            std::vector<std::shared_ptr<capture::DeviceProvider>>{provider}));
        manager = AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>());
        manager->setDelegate(recorder);
        // The session is set up after the delegate is in place and before it is started.
        manager->setupSessionWithInitialCameraPosition(capture::Position::Back,
                                                       capture::kDeviceTypeBuiltInWideAngleCamera);
        manager->startRunning();
        // The chain can come back null, so the table test asserts it before using a world.
        chain = ZOVCaptureFilterChain::create(nullptr);
        writer = ZOVCaptureStillWriter::create(chain);
        writer->setDelegate(recorder);
    }
    ~StillWriterWorld() {
        // The session is stopped while its camera is still registered. The manager goes next, and
        // only then is the shared device manager withdrawn.
        manager->stopRunning();
        manager.reset();
        // The device manager belongs to the process, not to this object; without this the next
        // test would still find this world's camera.
        capture::DeviceManager::setShared(nullptr);
    }

    // Takes one capture (a bracket when biases are given) and waits for its photos.
    bool capture(AVCamStillImageOutputType type, bool raw, const std::vector<float>& biases = {}) {
        // Without this the count of an earlier capture would satisfy the wait at the end at once,
        // and its photos would be mixed with the new ones.
        recorder->clear();
        manager->setStillImageOutputType(type);
        manager->setEnableRawCapture(raw);
        // An empty list means an ordinary single capture, so the bracket preparation is skipped
        // entirely.
        if (!biases.empty()) {
            std::vector<capture::BracketedStillImageSettings> brackets;
            for (float bias : biases)
                brackets.push_back(capture::BracketedStillImageSettings::autoExposure(bias));
            std::atomic<bool> prepared = false;
            // Only the completion is awaited; the success flag and the error are not looked at.
            // The capture must not be started before this callback has come.
            manager->setBracketSettings(brackets, [&](bool, std::optional<base::Error>) { prepared = true; });
            if (!base::RunLoop::runUntil([&] { return prepared.load(); }, kStillWriterTestWait)) return false;
        }
        manager->captureStillImage();
        // Returns false on a timeout, which the callers turn into a failed assertion.
        return base::RunLoop::runUntil([&] { return recorder->finished() > 0; }, kStillWriterTestWait);
    }
    // Writes the capture and waits for `reports` saves.
    bool write(int reports) {
        writer->writeCaptureOutputSet(recorder->processed(), recorder->raw());
        // Both conditions are needed: the saves show that the items were reported, the output set
        // that the writer is done. With 0 reports the output set alone ends the wait. A failed
        // save satisfies it as well.
        return base::RunLoop::runUntil([&] { return recorder->saves >= reports && recorder->outputSets > 0; },
                                       kStillWriterTestWait);
    }

    // Reads the items back from the library and the catalog instead of relying on the writer's
    // reports. Nothing is cached, so it can be called repeatedly while records are still being
    // written.
    std::vector<StoredItem> items() {
        std::vector<StoredItem> result;
        for (const auto& item : library->fetchAssets().objects()) {
            StoredItem stored;
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item)) {
                // A DNG is kept out of photoType even when it is the main photo. A RAW-only item
                // therefore reads as an empty type with hasDNG set, as storedItem("", true)
                // expects.
                const bool dng = resource.uniformTypeIdentifier() == imageio::types::DNG;
                if (resource.type() == photos::ResourceType::Photo && !dng)
                    stored.photoType = resource.uniformTypeIdentifier();
                if (dng) {
                    // The resource's declared type is not enough: the file has to open, be
                    // recognised as camera RAW and give a picture.
                    auto source = imageio::ImageSource::createWithURL(resource.filePath());
                    stored.hasDNG = source && (*source)->type() == imageio::types::CameraRaw &&
                                    (*source)->imageAtIndex(0);
                }
            }
            // The flag on the item and the stored edit data must agree; an item marked as adjusted
            // without its data does not count.
            stored.adjusted = item->hasAdjustments() && library->adjustmentDataForAsset(*item).has_value();
            // The current version includes the adjustments and the unadjusted one does not, so
            // comparing the two shows whether an effect was baked into the original.
            stored.colour = stillWriterColourfulness(
                library->fileForVersion(*item, photos::ImageRequestVersion::Current));
            stored.unadjustedColour = stillWriterColourfulness(
                library->fileForVersion(*item, photos::ImageRequestVersion::Unadjusted));
            // An item can be in the library before its catalog record is there. The bracket fields
            // are then empty, and the table test polls until they match.
            if (auto record = AssetMap::shared().assetMOForAsset(*item)) {
                stored.bracketType = record->bracketType();
                stored.bracketIndex = record->bracketIndex();
                stored.bracketLabel = record->bracketLabel();
            }
            result.push_back(stored);
        }
        // Items of one capture may share their date: they are compared in a fixed order.
        std::sort(result.begin(), result.end(), [](const StoredItem& a, const StoredItem& b) {
            // Items outside a bracket sort as index 0. In the RAW beside JPEG case the empty type
            // sorts before the JPEG one, so the RAW item comes first, and the expected rows must
            // be listed in this same order.
            return std::tuple(a.bracketIndex.value_or(0), a.photoType, a.hasDNG, a.adjusted) <
                   std::tuple(b.bracketIndex.value_or(0), b.photoType, b.hasDNG, b.adjusted);
        });
        return result;
    }

    // Declared first, so it is set up before the other members and destroyed after them; the
    // library and the catalog keep files inside it.
    testsupport::ScopedHome home;
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<capture::SyntheticDeviceProvider> provider;
    std::shared_ptr<AVCamCaptureManager> manager;
    // Made by its initializer, so it already exists when the constructor body hands it to the
    // manager and the writer.
    std::shared_ptr<StillWriterRecorder> recorder = std::make_shared<StillWriterRecorder>();
    std::shared_ptr<ZOVCaptureFilterChain> chain;
    std::shared_ptr<ZOVCaptureStillWriter> writer;
};

TEST(ZOVCaptureStillWriterTest, EachKindOfCaptureLeavesItsItemsAndBracketRecords) {
    // One scenario. The rows below fill it by position, so a field inserted in the middle shifts
    // the values of each row.
    struct Case {
        const char* name;
        AVCamStillImageOutputType output;
        // Goes to imageOutputFormat: 0 is JPEG, 1 HEIC, 2 PNG. The row with 2 shows that the
        // choice does not force a conversion when no effect is rendered.
        std::uint64_t format = 0;
        bool raw = false;
        // With raw on, 1 keeps the RAW alone, 2 puts RAW and JPEG in one item and 3 makes two
        // items.
        std::uint64_t rawMode = 0;
        bool liveEffect = false;
        // Matters to the rows with a live effect: 1 gives one item with an adjusted rendition, 2
        // gives two plain items.
        std::uint64_t writeMode = 1;
        // The length is also the number of shots; an empty list means one shot.
        std::vector<float> biases;
        // The rows use 2 for three shots, 3 for five shots and 5 for HDR. In the HDR row the
        // single shots are not kept, so three photos are taken and no item is expected.
        std::uint64_t bracketingMode = 0;
        std::vector<StoredItem> expected;
    };
    const std::string jpeg = imageio::types::JPEG, heic = imageio::types::HEIC;
    const Case cases[] = {
        {"single JPEG, stored as the camera encoded it",
         AVCamStillImageOutputTypeJPEG,
         0,
         false,
         0,
         false,
         1,
         {},
         0,
         {storedItem(jpeg)}},
        {"HEIF", AVCamStillImageOutputTypeHEVC, 1, false, 0, false, 1, {}, 0, {storedItem(heic)}},
        {"pixels of another format with PNG chosen: kept as the camera's JPEG",
         AVCamStillImageOutputType420f,
         2,
         false,
         0,
         false,
         1,
         {},
         0,
         {storedItem(jpeg)}},
        {"RAW plus JPEG in one item",
         AVCamStillImageOutputTypeBGRA,
         0,
         true,
         2,
         false,
         1,
         {},
         0,
         {storedItem(jpeg, true)}},
        {"RAW only", AVCamStillImageOutputTypeBGRA, 0, true, 1, false, 1, {}, 0, {storedItem("", true)}},
        {"RAW beside a processed item",
         AVCamStillImageOutputTypeBGRA,
         0,
         true,
         3,
         false,
         1,
         {},
         0,
         {storedItem("", true), storedItem(jpeg)}},
        {"live effect rendered non-destructively",
         AVCamStillImageOutputTypeBGRA,
         0,
         false,
         0,
         true,
         1,
         {},
         0,
         {storedItem(jpeg, false, true)}},
        {"live effect as two items",
         AVCamStillImageOutputTypeBGRA,
         0,
         false,
         0,
         true,
         2,
         {},
         0,
         {storedItem(jpeg), storedItem(jpeg)}},
        {"3-shot bracket",
         AVCamStillImageOutputTypeJPEG,
         0,
         false,
         0,
         false,
         1,
         {-1, 0, 1},
         2,
         {bracketShot(1, "-1 eV"), bracketShot(2, "0 eV"), bracketShot(3, "+1 eV")}},
        {"5-shot bracket",
         AVCamStillImageOutputTypeJPEG,
         0,
         false,
         0,
         false,
         1,
         {-2, -0.5, 0, 0.5, 2},
         3,
         {bracketShot(1, "-2 eV"), bracketShot(2, "-0.5 eV"), bracketShot(3, "0 eV"),
          bracketShot(4, "+0.5 eV"), bracketShot(5, "+2 eV")}},
        {"HDR shots without keeping them",
         AVCamStillImageOutputTypeBGRA,
         0,
         false,
         0,
         false,
         1,
         {-2, 0, 2},
         5,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per row gives an empty library and counts that start at zero, so the item
        // numbers and the single output set can be checked exactly.
        StillWriterWorld world;
        ASSERT_TRUE(world.chain);
        ZOVCaptureStillWriterState state;
        state.preferences.imageOutputFormat = c.format;
        state.preferences.rawMode = c.rawMode;
        state.preferences.adjustedPhotoWriteMode = c.writeMode;
        state.exposureBracketingMode = c.bracketingMode;
        state.filteringActive = c.liveEffect;
        if (c.liveEffect) state.filterSettings.effectFilterId = "Mono";
        // The state is handed over whole, so it has to be complete before the capture is written.
        world.writer->setState(state);
        ASSERT_TRUE(world.capture(c.output, c.raw, c.biases));
        // No biases still means one photo, so the minimum is 1; five biases give 5.
        std::size_t shots = std::max<std::size_t>(1, c.biases.size());
        ASSERT_EQ(world.recorder->processed().size(), shots);
        // One report per shot is awaited, even in the rows where a single shot leaves two items.
        // The HDR row asks for 0 reports and waits for the output set alone.
        ASSERT_TRUE(world.write(int(c.expected.empty() ? 0 : shots)));
        // The bracket records are written on the main queue after each item's own report.
        std::vector<StoredItem> items;
        // The result of the wait is not used: after a timeout the assertions below run on the last
        // items read and say what differs.
        base::RunLoop::runUntil(
            [&] {
                items = world.items();
                // The sizes must match before the loop below may index the expected rows.
                if (items.size() != c.expected.size()) return false;
                for (std::size_t i = 0; i < items.size(); ++i)
                    if (items[i].bracketType != c.expected[i].bracketType) return false;
                return true;
            },
            kStillWriterTestWait);
        // This has to stop the test rather than just report, because the loop indexes both lists
        // together.
        ASSERT_EQ(items.size(), c.expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].photoType, c.expected[i].photoType);
            EXPECT_EQ(items[i].hasDNG, c.expected[i].hasDNG);
            EXPECT_EQ(items[i].adjusted, c.expected[i].adjusted);
            EXPECT_EQ(items[i].bracketType, c.expected[i].bracketType);
            EXPECT_EQ(items[i].bracketIndex, c.expected[i].bracketIndex);
            EXPECT_EQ(items[i].bracketLabel, c.expected[i].bracketLabel);
        }
        // The live effect (a monochrome one) shows in what was rendered through the chain: the adjusted
        // rendition over the camera's own picture, or the second of two items.
        if (c.liveEffect) {
            // The items are counted rather than looked up by position: the two plain JPEG items
            // have equal sort keys, so either may come first. A file that could not be read has -1
            // and is not taken for grey.
            int grey = 0, coloured = 0;
            for (const auto& item : items) {
                (item.colour >= 0 && item.colour < 1 ? grey : coloured) += 1;
                if (item.adjusted) {
                    // The camera's own picture must still be in colour under the monochrome
                    // rendition, which proves that the edit left the original alone.
                    EXPECT_GT(item.unadjustedColour, 5);
                }
            }
            EXPECT_EQ(grey, 1);
            // One adjusted item leaves no coloured one; two separate items leave exactly one.
            EXPECT_EQ(coloured, int(items.size()) - 1);
        }
        EXPECT_TRUE(world.recorder->errors.empty());
        // The HDR row stores nothing, so no last asset can be asked of it.
        if (!c.expected.empty()) {
            EXPECT_TRUE(world.writer->lastCapturedAsset());
        }
        // The writer reports one output set per write, whether it held one shot or five.
        EXPECT_EQ(world.recorder->outputSets, 1);
    }
}

TEST(ZOVCaptureStillWriterTest, AFailedWriteLeavesNothingAndSaysWhy) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "RAW plus JPEG" : "JPEG");
        StillWriterWorld world;
        ZOVCaptureStillWriterState state;
        state.preferences.rawMode = raw ? 2 : 0;
        world.writer->setState(state);
        // The capture is taken before the folder is blocked, so what fails is the saving and not
        // the capture.
        ASSERT_TRUE(world.capture(raw ? AVCamStillImageOutputTypeBGRA : AVCamStillImageOutputTypeJPEG, raw));
        // The folder new items are staged in cannot be made: a file stands where it goes.
        auto temporary = base::Paths::makePrivateTemporaryFolder();
        ASSERT_TRUE(temporary);
        // The call above is used to learn the path. The folder is then removed so that a plain
        // file can take its name, and no folder can be made there while it stands.
        fs::remove_all(*temporary);
        ASSERT_TRUE(base::File::write(*temporary, base::Data{'x'}, {}));
        // The wait succeeds although the save fails, because the recorder counts a report with an
        // error as a save.
        ASSERT_TRUE(world.write(1));
        fs::remove(*temporary);

        EXPECT_TRUE(world.items().empty());
        // One error is expected for the whole item, also when it would have held both a RAW and a
        // JPEG.
        ASSERT_EQ(world.recorder->errors.size(), 1u);
        EXPECT_FALSE(world.recorder->errors[0].localizedDescription.empty());
        // The failed item must not show up as the last captured asset in the writer, nor as an
        // asset in the report.
        EXPECT_FALSE(world.writer->lastCapturedAsset());
        EXPECT_FALSE(world.recorder->lastAsset);
    }
}

// RAW plus JPEG in one item, and the disk refuses a file as large as the DNG: no JPEG-only item is made
// in its place, nothing is left in the staging folder and the screen hears why.
TEST(ZOVCaptureStillWriterTest, ADNGThatCannotBeWrittenLeavesNoHalfItem) {
    StillWriterWorld world;
    ZOVCaptureStillWriterState state;
    state.preferences.rawMode = 2;
    world.writer->setState(state);
    ASSERT_TRUE(world.capture(AVCamStillImageOutputTypeBGRA, true));
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    ASSERT_TRUE(temporary);
    {
        // The 320 x 240 JPEG fits; the DNG of its 16-bit mosaic (150 KB and more) does not.
        testsupport::ScopedFileSizeLimit limit(100 << 10);
        // The write has to finish inside this block, since the limit ends with it. The limit is
        // 100 x 1024 = 102,400 bytes, and the mosaic alone needs 320 x 240 x 2 = 153,600.
        ASSERT_TRUE(world.write(1));
    }
    EXPECT_TRUE(world.items().empty());
    ASSERT_EQ(world.recorder->errors.size(), 1u);
    // The message must name the DNG, which shows that this file stopped the save and not the JPEG
    // beside it.
    EXPECT_NE(world.recorder->errors[0].localizedDescription.find("DNG"), std::string::npos)
        << world.recorder->errors[0].localizedDescription;
    EXPECT_FALSE(world.writer->lastCapturedAsset());
    // The JPEG that did fit must have been removed from the staging folder as well.
    EXPECT_TRUE(fs::is_empty(*temporary));
}

TEST(ZOVCaptureStillWriterTest, OutputTypesAndQualitiesRiseWithTheSetting) {
    using W = ZOVCaptureStillWriter;
    // An empty quality means that the writer passes none on; an empty type means that the format
    // number is not known, as with 7.
    struct Case {
        std::uint64_t format;
        double setting;
        std::optional<std::string> type;
        std::optional<double> quality;
    };
    // The JPEG qualities here lie on two lines that meet at 0.75: 1.5 x 0.25 = 0.375 below the
    // middle and 0.5 + 0.51 / 2 = 0.755 above it. PNG and TIFF get no quality whatever the
    // setting.
    const Case cases[] = {
        {0, 0.0, imageio::types::JPEG, 0.0},
        {0, 0.25, imageio::types::JPEG, 0.375},
        {0, 0.5, imageio::types::JPEG, {}},
        {0, 0.51, imageio::types::JPEG, 0.755},
        {0, 1.0, imageio::types::JPEG, 1.0},
        {1, 0.5, imageio::types::HEIC, 0.7},
        {1, 0.25, imageio::types::HEIC, 0.5714285714285714},
        {1, 0.0, imageio::types::HEIC, 0.5},
        {1, 1.0, imageio::types::HEIC, 1.0},
        {2, 0.3, imageio::types::PNG, {}},
        {3, 0.3, imageio::types::TIFF, {}},
        {7, 0.3, {}, {}},
    };
    for (const Case& c : cases) {
        auto type = W::outputTypeForFormat(c.format, c.setting);
        EXPECT_EQ(type.typeIdentifier, c.type) << c.format << " " << c.setting;
        // Presence is compared first and stops the test on a difference, so the value below is
        // read only when there is one.
        ASSERT_EQ(type.compressionQuality.has_value(), c.quality.has_value()) << c.format << " " << c.setting;
        if (c.quality) {
            EXPECT_NEAR(*type.compressionQuality, *c.quality, 1e-12) << c.format << " " << c.setting;
        }
    }
    // A higher setting never gives a lower quality (0.5 stands for the writer's 0.75).
    for (std::uint64_t format : {0, 1}) {
        // Starts below the smallest quality, so that 0.0 at the first step passes.
        double previous = -1;
        for (int step = 0; step <= 100; ++step) {
            auto quality = W::outputTypeForFormat(format, step / 100.0).compressionQuality;
            double value = quality.value_or(0.75);
            EXPECT_GE(value, previous) << format << " at " << step;
            previous = value;
        }
    }
}

TEST(ZOVCaptureStillWriterTest, BracketLabelsAndCropRectangles) {
    // A plus sign is written only for values above zero, zero has no sign, and whole numbers have
    // no decimals.
    const std::pair<double, const char*> labels[] = {{-1, "-1 eV"},     {0, "0 eV"},      {1, "+1 eV"},
                                                     {-0.5, "-0.5 eV"}, {0.3, "+0.3 eV"}, {2, "+2 eV"},
                                                     {-3, "-3 eV"}};
    for (auto [bias, label] : labels) EXPECT_EQ(ZOVCaptureStillWriter::bracketLabelForBias(bias), label);

    struct Crop {
        std::uint64_t mode;
        int orientation;
        // The left edge, top edge, width and height, as fractions of the picture in the given
        // orientation.
        std::vector<double> rect;
    };
    // On 4000 x 3000, 16:9 is 2250 high: 2250 / 3000 = 0.75, with 0.125 cut above and below. Held
    // upright the picture is 3000 x 4000, and 2250 is then the width kept. A square keeps 3000 of
    // 4000, again 0.75.
    const Crop crops[] = {
        {3, 3, {0, 0.125, 1, 0.75}},  // 16:9 on a 4:3 sensor, landscape
        {0, 3, {0.125, 0, 0.75, 1}},  // square, landscape
        {3, 1, {0.125, 0, 0.75, 1}},  // 16:9 held upright: the sides go
        {1, 3, {0, 0, 1, 1}},         // the sensor's own shape
    };
    for (const Crop& c : crops) {
        auto rect = ZOVCaptureStillWriter::cropRectangle(c.mode, c.orientation, 4000, 3000);
        ASSERT_EQ(rect.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], c.rect[i], 1e-12) << c.mode << " " << c.orientation;
    }
}

TEST(ZOVCaptureStillWriterTest, LiveSettingsBecomeTheEditDocumentOnlyWhenFiltering) {
    // Turning settings into a document needs no filter chain, so none is given.
    auto writer = ZOVCaptureStillWriter::create(nullptr);
    ZOVCaptureStillWriterState state;
    state.filterSettings.developInputs["inputExposure"] = 0.4;
    state.filterSettings.vignetteIntensity = 0.3;
    state.filterSettings.currentCropMode = 3;
    state.highResolutionStillWidth = 4000;
    state.highResolutionStillHeight = 3000;
    writer->setState(state);
    // The settings are there but filtering is not active, so there is no document.
    EXPECT_FALSE(writer->currentAdjustmentData());

    // Only this flag changes between the two checks, so the document that now appears is due to it
    // alone.
    state.filteringActive = true;
    writer->setState(state);
    auto settings = writer->currentAdjustmentData();
    ASSERT_TRUE(settings);
    base::Value value(*settings);
    EXPECT_DOUBLE_EQ(value["Tune"]["Exposure"].toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(value["Vignette"]["Amount"].toDouble(), 0.3);
    // Only the presence of the rectangle is checked here; its numbers are covered by the crop
    // table above.
    EXPECT_TRUE(value["Geometry"].dictionaryValue() &&
                value["Geometry"].dictionaryValue()->count("CropRectangle"));
    EXPECT_FALSE(value["Detail"].dictionaryValue());  // nothing set there
}

// A place known to the camera.
class FixedLocationSource : public ZOVCaptureLocationSource {
public:
    // Hands out the place whenever it is asked and knows nothing of the user's setting, so leaving
    // the place out has to be the writer's doing.
    std::optional<ImageMetadata::LocationInfo> currentLocationInfo() override {
        ImageMetadata::Location location;
        location.latitude = 48.85;
        location.longitude = 2.35;
        location.horizontalAccuracy = 10;
        location.timestamp = base::Date::now();
        return ImageMetadata::LocationInfo{location, std::nullopt};
    }
};

TEST(ZOVCaptureStillWriterTest, ThePlaceIsRecordedOnlyWhenTheUserAllowedIt) {
    testsupport::ScopedHome home;
    auto writer = ZOVCaptureStillWriter::create(nullptr);
    writer->setLocationSource(std::make_shared<FixedLocationSource>());
    auto& defaults = base::UserDefaults::standard();
    // With the key absent, not merely false, the place must be left out: the setting is off until
    // the user turns it on.
    defaults.removeValue(ZOVCaptureStillWriter::kSaveLocationKey);
    auto metadata = writer->metadataWithSupplementaryInformation(std::nullopt);
    EXPECT_FALSE(metadata.count(imageio::keys::GPSDictionary));
    // The software tag is written even without a place and without any metadata to start from.
    EXPECT_EQ(base::Value(metadata)[imageio::keys::TIFFDictionary][imageio::keys::TIFFSoftware].toString(),
              "Pixqua Pro");

    defaults.setValue(ZOVCaptureStillWriter::kSaveLocationKey, true);
    // The same writer now adds the place, so the setting is read at each call and not kept from
    // its creation.
    metadata = writer->metadataWithSupplementaryInformation(std::nullopt);
    EXPECT_TRUE(metadata.count(imageio::keys::GPSDictionary));
    // Removed again so that the key does not stay set for whatever uses these defaults next.
    defaults.removeValue(ZOVCaptureStillWriter::kSaveLocationKey);
}

// The first contact with the system bus is made once per process (the connection is kept), so this case
// runs in a fresh process of its own, with a system bus that takes the source's call and never answers.
TEST(ZOVCaptureStillWriterTest, TheDesktopsLocationServiceAnswersAtOnceAndOnlyWhenAllowed) {
    // The body runs only where this is true; elsewhere the test ends here.
    if (!testsupport::inFreshProcess()) return;
    testsupport::ScopedHome home;
    testsupport::SilentBus bus;
    // The address has to be in the environment before the source is created, or its first call
    // would go to the machine's real bus.
    testsupport::ScopedEnvironment systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str());
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(ZOVCaptureStillWriter::kSaveLocationKey, true);
    auto source = ZOVGeoClueLocationSource::create();
    // Allowed: the newest fix, if the service gave one; the caller never waits for the service, which
    // has been asked and is still silent when the answer comes.
    ASSERT_TRUE(bus.waitForConnection()) << "the service was never asked";
    // The bus has the call and has not answered, so there is no fix yet and the result is empty
    // instead of a wait.
    EXPECT_FALSE(source->currentLocationInfo());
    EXPECT_FALSE(bus.gaveUp()) << "the caller waited for the service";
    defaults.removeValue(ZOVCaptureStillWriter::kSaveLocationKey);
    EXPECT_FALSE(source->currentLocationInfo());
    // The source is destroyed while the bus is still silent, and the bus is released only
    // afterwards, so its end cannot depend on an answer.
    source.reset();  // goes without waiting for its next reading
    bus.release();
}

// A kill while a RAW plus JPEG capture is saved. The child is this test binary run again; it captures,
// saves and kills itself at the library's step PIXQUA_STILL_KILL_AT.
constexpr const char* kStillKillChild = "PIXQUA_STILL_WRITER_CHILD";
// Holds the number of the library step to die at, counted from 1; 0 or no value lets the child run
// to its end.
constexpr const char* kStillKillAt = "PIXQUA_STILL_KILL_AT";

// A static object whose constructor runs before main(). In a child process it plays the whole
// scenario and leaves with _exit(), so no test is run there.
struct StillWriterChildEntry {
    StillWriterChildEntry() {
        // In an ordinary run of the tests the variable is not set and the constructor does
        // nothing.
        if (!std::getenv(kStillKillChild)) return;
        // Both numbers are static because the hook is a lambda without captures and can reach them
        // only that way.
        static int steps = 0;
        static const int target = std::atoi(std::getenv(kStillKillAt) ? std::getenv(kStillKillAt) : "0");
        photos::PhotoLibrary::setFaultHook([](const char*) {
            // SIGKILL cannot be caught, so no destructor or cleanup gets to tidy the library at
            // this step. With a target of 0 this is not reached, since the first count is already
            // 1.
            if (++steps == target) raise(SIGKILL);
        });
        {
            StillWriterWorld world;
            ZOVCaptureStillWriterState state;
            state.preferences.rawMode = 2;
            world.writer->setState(state);
            // 100 means that the scenario itself failed. It lies above the largest step count
            // reported below, so the parent can tell them apart.
            if (!world.capture(AVCamStillImageOutputTypeBGRA, true) || !world.write(1)) _exit(100);
        }
        // The world has been torn down by now, so its steps are counted too. The count travels as
        // the exit status and is capped at 99; the parent refuses 99, since it may hide a larger
        // number.
        _exit(steps < 100 ? steps : 99);
    }
} stillWriterChildEntry;

// Runs this binary again as the child and returns the raw wait status, which the caller takes
// apart with the WIF macros.
int runStillWriterChild(const fs::path& home, int killAt) {
    pid_t child = fork();
    if (child == 0) {
        setenv("PIXQUA_HOME", home.c_str(), 1);
        setenv(kStillKillChild, "1", 1);
        setenv(kStillKillAt, std::to_string(killAt).c_str(), 1);
        execl("/proc/self/exe", "test_camera", static_cast<char*>(nullptr));
        // Reached only when the exec fails. The parent then sees an exit with 127, which fails
        // both the step count check and the check for a kill.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(ZOVCaptureStillWriterTest, AKillWhileSavingLeavesTheLibraryWhole) {
    testsupport::TempDir root;
    // The first run is not killed; it only tells how many steps one save takes.
    int status = runStillWriterChild(root.path() / "whole", 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int steps = WEXITSTATUS(status);
    ASSERT_GT(steps, 0);
    ASSERT_LT(steps, 99);
    // One child is run for each step, starting at 1 as the hook's counter does.
    for (int step = 1; step <= steps; ++step) {
        // Each child gets a folder of its own, so what one kill leaves behind cannot affect the
        // next.
        const fs::path home = root.path() / ("kill-" + std::to_string(step));
        status = runStillWriterChild(home, step);
        // The child must really have died by the signal; an ordinary exit would mean that the step
        // was not reached.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << " " << status;
        testsupport::ScopedHome reopened;  // keeps this process's own home apart
        const std::string folder = (home / "Library").string();
        photostest::expectConsistent(folder, 0, step);
        // Whatever survived is a whole item: the photo with its DNG beside it, or nothing.
        auto library = photos::PhotoLibrary::open(folder);
        ASSERT_TRUE(library) << step;
        auto items = (*library)->fetchAssets().objects();
        // One capture was saved, so there can be one item or none; with none the loop below has
        // nothing to check.
        ASSERT_LE(items.size(), 1u) << step;
        for (const auto& item : items) {
            bool photo = false, dng = false;
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item)) {
                if (resource.uniformTypeIdentifier() == imageio::types::DNG)
                    dng = true;
                else if (resource.type() == photos::ResourceType::Photo)
                    photo = true;
            }
            // Either file alone would be half an item, so both are required.
            EXPECT_TRUE(photo && dng) << step;
        }
    }
}

}  // namespace
