// The image manager: sizes by content mode, degraded-then-final delivery, cancellation, data,
// caching, and the same requests on a video item.
#include <QImage>

#include <atomic>
#include <filesystem>

#include "MovieFixture.h"
#include "PhotosTestSupport.h"
#include "platform/base/File.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/ImageManager.h"
#include "support/QueueControl.h"

namespace fs = std::filesystem;
using namespace photos;
using photostest::LibraryTest;

namespace {

// The size rule is checked on its own, without a library. Fit scales by the smaller of the two
// side ratios and fill by the larger, and neither goes above 1. For 400x200 into 100x100 the
// ratios are 0.25 and 0.5, so fit gives 100x50 and fill gives 200x100.
TEST(ImageManagerSizeTest, DeliveredSizesFollowTheContentModeAndNeverEnlarge) {
    struct Case {
        double width, height;
        base::Size target;
        ImageContentMode mode;
        base::Size expected;
    };
    // The last three rows are the edges. A 1000x1000 target would need a scale of 2.5, so the
    // picture stays 400x200. The maximum size asks for the picture's own size. A source of 0x0
    // gives 0x0 instead of dividing by zero.
    const Case cases[] = {
        {400, 200, {100, 100}, ImageContentMode::AspectFit, {100, 50}},
        {400, 200, {100, 100}, ImageContentMode::AspectFill, {200, 100}},
        {400, 200, {1000, 1000}, ImageContentMode::AspectFit, {400, 200}},
        {400, 200, kImageManagerMaximumSize, ImageContentMode::AspectFit, {400, 200}},
        {0, 0, {10, 10}, ImageContentMode::AspectFit, {0, 0}},
    };
    for (auto& test : cases)
        EXPECT_EQ(ImageManager::deliveredSize(test.width, test.height, test.target, test.mode), test.expected)
            << test.width << "x" << test.height;
}

class ImageManagerTest : public LibraryTest {};

// Default options ask for the two-step delivery: a smaller degraded picture first, then the final
// one at the requested size.
TEST_F(ImageManagerTest, OpportunisticRequestsDeliverDegradedThenFinal) {
    auto item = asset(addPhoto(800, 600));
    // The handler may run on another thread, so the list is touched only under this lock, by the
    // test too once its wait has ended.
    std::mutex mutex;
    std::vector<std::pair<int, bool>> deliveries;  // width, degraded
    std::promise<void> finished;
    auto future = finished.get_future();
    ImageRequestOptions options;
    ImageManager::defaultManager().requestImageForAsset(
        *item, {400, 400}, ImageContentMode::AspectFit, options,
        [&](const ui::Image& image, const base::Dictionary& info) {
            std::lock_guard lock(mutex);
            bool degraded = base::Value(info)[kResultIsDegradedKey].toBool();
            deliveries.emplace_back(image.pixelWidth(), degraded);
            // A promise can be set only once, so it is tied to the final picture. The wait below
            // then ends after both deliveries, not after the first.
            if (!degraded) finished.set_value();
        });
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard lock(mutex);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_TRUE(deliveries[0].second);
    // Only an upper bound is set for the degraded width, while the final one is exact: 800x600
    // fitted into 400x400 scales by 0.5 and is 400 wide.
    EXPECT_LT(deliveries[0].first, 400);
    EXPECT_EQ(deliveries[1], std::make_pair(400, false));

    // High quality and synchronous requests deliver once, final, before returning.
    int calls = 0;
    // The handler has run by the time a synchronous call returns, so a plain int is enough to
    // count. 800x600 filling 100x100 takes the larger ratio, 100/600, which makes the height
    // exactly 100.
    options.synchronous = true;
    ImageManager::defaultManager().requestImageForAsset(
        *item, {100, 100}, ImageContentMode::AspectFill, options,
        [&](const ui::Image& image, const base::Dictionary& info) {
            ++calls;
            EXPECT_EQ(image.pixelHeight(), 100);
            EXPECT_FALSE(base::Value(info)[kResultIsDegradedKey].toBool());
        });
    EXPECT_EQ(calls, 1);
}

// The degraded picture and the final one of a request come from one read of the file.
TEST_F(ImageManagerTest, AnOpportunisticRequestReadsTheFileOnce) {
    // Noise compresses badly, which keeps the file large for its dimensions, so its bytes stand
    // out in the read count.
    const auto source = photostest::writeNoisyJPEG(home.path() / "noisy.jpg", 1200, 900);
    std::string identifier;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        identifier = changes.creationRequestForAssetFromImageAtFileURL(source)
                         .placeholderForCreatedAsset()
                         .localIdentifier;
    }));
    auto item = asset(identifier);
    ASSERT_TRUE(item);
    const auto fileSize = fs::file_size(source);
    std::atomic<int> degraded{0};
    std::promise<void> finished;
    // The counter is read after the import and the fetch, so that their reads are not charged to
    // the request.
    const auto before = testsupport::bytesReadSoFar();
    ImageManager::defaultManager().requestImageForAsset(
        *item, {400, 400}, ImageContentMode::AspectFit, {},
        [&](const ui::Image& image, const base::Dictionary& info) {
            if (base::Value(info)[kResultIsDegradedKey].toBool())
                ++degraded;
            else
                finished.set_value();
            EXPECT_GT(image.pixelWidth(), 0);
        });
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto read = testsupport::bytesReadSoFar() - before;
    EXPECT_EQ(degraded.load(), 1);
    // One whole read fits under one and a half times the file size, with room for small extra
    // reads. Two whole reads would come to twice the size and fail.
    EXPECT_LT(read, fileSize + fileSize / 2)
        << "the file of " << fileSize << " bytes was read more than once";
}

TEST_F(ImageManagerTest, CancelledRequestsDeliverNothing) {
    auto item = asset(addPhoto(600, 400));
    std::atomic<int> delivered{0}, reachedGate{0};
    // The progress handler runs on the worker before delivery: it holds every request there until all
    // of them have been cancelled.
    std::promise<void> gate;
    // Several workers may wait on the same gate, which a plain future does not allow. The handler
    // keeps its own copy of the shared one.
    std::shared_future<void> opened = gate.get_future().share();
    ImageRequestOptions options;
    // This mode has no degraded delivery, so any count in `delivered` would be a final picture
    // that got past its cancellation.
    options.deliveryMode = ImageRequestDeliveryMode::HighQualityFormat;
    options.progressHandler = [&, opened](double, const std::optional<base::Error>&, bool&,
                                          const base::Dictionary&) {
        ++reachedGate;
        opened.wait();
    };
    std::vector<ImageRequestID> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(ImageManager::defaultManager().requestImageForAsset(
            *item, {300, 300}, ImageContentMode::AspectFit, options,
            [&](const ui::Image&, const base::Dictionary&) { ++delivered; }));
    // All cancellations come before the gate opens. In the other order a worker could deliver
    // before its request was cancelled, and the zero expected below would no longer hold.
    for (auto id : ids) ImageManager::defaultManager().cancelImageRequest(id);
    gate.set_value();
    // Requests cancelled before they started never reach the gate; those held there give up after it.
    std::promise<void> later;
    auto laterDone = later.get_future();
    // The later request must not pass through the gate handler, or it would add to `reachedGate`
    // and could break the limit of three.
    options.progressHandler = nullptr;
    ImageManager::defaultManager().requestImageForAsset(
        *item, {10, 10}, ImageContentMode::AspectFit, options,
        [&](const ui::Image&, const base::Dictionary&) { later.set_value(); });
    ASSERT_EQ(laterDone.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Other workers may still be finishing the held requests when the later one completes.
    // Yielding many times gives a stray delivery the chance to show up before the count is read.
    for (int spin = 0; spin < 100000; ++spin) std::this_thread::yield();
    EXPECT_LE(reachedGate.load(), 3);
    EXPECT_EQ(delivered.load(), 0);
    // A set drops duplicates, so equal sizes mean that each request got an identifier of its own.
    EXPECT_EQ(std::set<ImageRequestID>(ids.begin(), ids.end()).size(), ids.size());
}

// The result of the cancel call is a promise to the caller: true means the handler never runs,
// false means it runs exactly once. Each round checks its own delivery count against that answer.
TEST_F(ImageManagerTest, ACancelRacingTheCompletionEitherWinsOrComesTooLate) {
    auto item = asset(addPhoto(16, 16));
    constexpr int kRounds = 240;
    // One counter per round, sized up front because atomics cannot be moved. The handler takes the
    // round number by value, since it may run after the loop has gone on.
    std::vector<std::atomic<int>> deliveries(kRounds);
    std::vector<char> cancelled(kRounds);
    ImageManager manager;
    for (int round = 0; round < kRounds; ++round) {
        auto id = manager.requestImageDataForAsset(
            *item, {},
            [&deliveries, round](const base::Data&, const std::string&, ui::ImageOrientation,
                                 const base::Dictionary&) { ++deliveries[round]; });
        // Cancel at once, after a varying pause that lands around the completion, or once delivered.
        if (round % 40 == 39) {
            // Every fortieth round waits for its delivery before cancelling, so some cancels come
            // too late even on a slow machine. The deadline keeps a lost delivery from hanging the
            // test.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (deliveries[round] == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        } else {
            // The pause runs from 0 to 380 microseconds in steps of 10. It is a busy wait because
            // a sleep can overshoot by more than a step and miss the moment of completion.
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((round % 40) * 10);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        cancelled[round] = manager.cancelImageRequest(id);
    }
    // The counts are judged only after the queues are empty, so that a delivery arriving after a
    // successful cancel is still seen.
    testsupport::drainGlobalQueues();
    int won = 0, tooLate = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (cancelled[round]) {
            ++won;
            EXPECT_EQ(deliveries[round], 0) << "round " << round << ": cancelled, yet delivered";
        } else {
            ++tooLate;
            EXPECT_EQ(deliveries[round], 1) << "round " << round << ": completed, delivered that many times";
        }
    }
    // Both outcomes must have occurred, or one half of the rule above would have passed without
    // being tried.
    EXPECT_GT(won, 0);
    EXPECT_GT(tooLate, 0);
}

// The cancel is made from inside the request's own handler, so it must neither block on that
// request nor report that it came too late.
TEST_F(ImageManagerTest, CancellingFromTheDegradedHandlerEndsTheRequest) {
    auto item = asset(addPhoto(800, 600));
    ImageManager manager;
    std::atomic<int> degraded{0}, final{0};
    manager.requestImageForAsset(*item, {400, 400}, ImageContentMode::AspectFit, {},
                                 [&](const ui::Image&, const base::Dictionary& info) {
                                     if (!base::Value(info)[kResultIsDegradedKey].toBool()) {
                                         ++final;
                                         return;
                                     }
                                     ++degraded;
                                     // The identifier is taken from the info dictionary because
                                     // the handler may run before the request call has returned it
                                     // to the caller.
                                     auto id = ImageRequestID(base::Value(info)[kResultRequestIDKey].toInt());
                                     EXPECT_TRUE(manager.cancelImageRequest(id));
                                 });
    // No final delivery is expected, so there is nothing to wait on. Emptying the queues shows
    // that none is still to come.
    testsupport::drainGlobalQueues();
    EXPECT_EQ(degraded.load(), 1);
    EXPECT_EQ(final.load(), 0);
}

TEST_F(ImageManagerTest, ManagersDestroyedWithWorkQueuedLeaveItHarmless) {
    std::vector<AssetPtr> items = {asset(addPhoto(300, 200)), asset(addPhoto(200, 300))};
    std::atomic<int> delivered{0};
    {
        // The preparations and the request are queued behind held workers, and run once the manager
        // is gone.
        testsupport::HeldWorkers held;
        // The manager is held by pointer so that it can be destroyed at a chosen moment, while the
        // workers are still held.
        auto manager = std::make_unique<CachingImageManager>();
        manager->startCachingImagesForAssets(items, {64, 64}, ImageContentMode::AspectFill, {});
        manager->requestImageForAsset(*items[0], {64, 64}, ImageContentMode::AspectFill, {},
                                      [&](const ui::Image&, const base::Dictionary&) { ++delivered; });
        manager.reset();
    }
    // The queued handler refers to `delivered`, so the queues are emptied while that counter still
    // exists.
    testsupport::drainGlobalQueues();
    EXPECT_EQ(delivered.load(), 0) << "a request of a manager that is gone never delivers";
}

TEST_F(ImageManagerTest, ResourceWritesCreateTheirFileAndNeverReplaceOne) {
    auto item = asset(addPhoto(16, 16));
    auto resource = AssetResource::assetResourcesForAsset(*item).front();
    // Turns the callback into a blocking call. An empty result means the write succeeded,
    // otherwise it holds the error.
    auto write = [&](const fs::path& target) {
        std::promise<std::optional<base::Error>> done;
        auto future = done.get_future();
        ResourceManager::defaultManager().writeDataForAssetResource(
            resource, target.string(), {}, [&](std::optional<base::Error> error) { done.set_value(error); });
        return photostest::waitFor(future);
    };
    auto fresh = home.path() / "fresh.jpg";
    EXPECT_FALSE(write(fresh));
    // The two fallbacks differ, no bytes against one byte, so two failed reads cannot compare as
    // equal.
    EXPECT_EQ(base::File::read(fresh.string()).valueOr(base::Data{}),
              base::File::read(resource.filePath()).valueOr(base::Data{1}));

    auto taken = home.path() / "taken.jpg";
    const base::Data kept{'k', 'e', 'e', 'p'};
    ASSERT_TRUE(base::File::writeAtomically(taken.string(), kept));
    // The target already exists, so the write must fail with a file error and leave the four bytes
    // as they were.
    auto error = write(taken);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kErrorDomain);
    EXPECT_EQ(error->code, kErrorFile);
    EXPECT_EQ(base::File::read(taken.string()).valueOr(base::Data{}), kept);
    // Neither the successful write nor the refused one may leave a temporary file behind in the
    // folder.
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_FALSE(base::File::isTemporaryName(entry.path().filename().string())) << entry.path();
}

TEST_F(ImageManagerTest, DataRequestsGiveTheFileBytesAndType) {
    auto item = asset(addPhoto(32, 16));
    ImageRequestOptions options;
    // The handler fills plain locals, which can be read straight after the call because a
    // synchronous request has delivered by then.
    options.synchronous = true;
    base::Data bytes;
    std::string type;
    ImageManager::defaultManager().requestImageDataForAsset(
        *item, options,
        [&](const base::Data& data, const std::string& uti, ui::ImageOrientation orientation,
            const base::Dictionary&) {
            bytes = data;
            type = uti;
            EXPECT_EQ(orientation, ui::ImageOrientation::Up);
        });
    EXPECT_EQ(type, "public.jpeg");
    ASSERT_GT(bytes.size(), 2u);
    // A JPEG stream starts with the bytes FF D8. The size is asserted first so that indexing stays
    // within the data.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
}

TEST_F(ImageManagerTest, CachingManagerServesPreparedImages) {
    std::vector<AssetPtr> items = {asset(addPhoto(300, 200)), asset(addPhoto(200, 300))};
    CachingImageManager manager;
    ImageRequestOptions options;
    manager.startCachingImagesForAssets(items, {64, 64}, ImageContentMode::AspectFill, options);
    // Preparation runs in the background, so the count is polled until both pictures are there. If
    // time runs out, the expectation after the loop reports it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (manager.cachedImageCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(manager.cachedImageCount(), 2u);
    options.synchronous = true;
    ui::Image served;
    manager.requestImageForAsset(*items[1], {64, 64}, ImageContentMode::AspectFill, options,
                                 [&](const ui::Image& image, const base::Dictionary&) { served = image; });
    // 200x300 filling 64x64 has the ratios 0.32 and about 0.21. The larger one wins and gives
    // 64x96, so the height goes past the target.
    EXPECT_EQ(served.pixelWidth(), 64);
    EXPECT_EQ(served.pixelHeight(), 96);
    manager.stopCachingImagesForAllAssets();
    EXPECT_EQ(manager.cachedImageCount(), 0u);
}

// Only a RAW has a picture kept across starts: a still of any other kind is decoded without its file or
// the kept pictures' folder being looked at for one; a RAW's is looked for (and made) on its requests.
TEST_F(ImageManagerTest, OnlyARawsRequestsLookForAKeptPicture) {
    const auto writeDNG = [&](const fs::path& path) {
        imageio::Bitmap bitmap(96, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                std::uint8_t* p = bitmap.pixel(x, y);
                p[0] = 150, p[1] = 130, p[2] = 110, p[3] = 255;
            }
        auto destination = imageio::ImageDestination::createWithData(imageio::types::DNG);
        destination->addImage(bitmap, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
        EXPECT_TRUE(destination->finalize());
        EXPECT_TRUE(base::File::write(path.string(), destination->data(), {}));
        return path.string();
    };
    struct Case {
        const char* name;
        std::string file;
        bool raw;
    };
    const Case cases[] = {
        {"JPEG", photostest::writeJPEG(home.path() / "still.jpg", 96, 64), false},
        {"PNG",
         [&] {
             QImage picture(96, 64, QImage::Format_RGB32);
             picture.fill(QColor(90, 120, 150));
             const auto path = (home.path() / "still.png").string();
             EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
             return path;
         }(),
         false},
        {"DNG", writeDNG(home.path() / "still.dng"), true},
    };
    std::atomic<int> lookedFor{0}, decoded{0};
    // The hook is used only to count the steps the library names as it works. Names are compared
    // as strings because comparing the pointers would not compare the text.
    PhotoLibrary::setFaultHook([&](const char* step) {
        if (std::string(step) == "kept-picture") ++lookedFor;
        if (std::string(step) == "decoding") ++decoded;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string identifier;
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            identifier = changes.creationRequestForAssetFromImageAtFileURL(c.file).placeholderForCreatedAsset().localIdentifier;
        }).ok());
        auto item = asset(identifier);
        ASSERT_TRUE(item);
        // The import may pass through the same steps, so both counters start again here and cover
        // only the requests below.
        lookedFor = 0;
        decoded = 0;
        ImageRequestOptions options;
        // With synchronous requests the steps of both sizes have been counted by the time the loop
        // ends.
        options.synchronous = true;
        options.deliveryMode = ImageRequestDeliveryMode::HighQualityFormat;
        for (base::Size target : {base::Size{40, 40}, base::Size{80, 80}}) {
            ui::Image delivered;
            ImageManager::defaultManager().requestImageForAsset(
                *item, target, ImageContentMode::AspectFit, options,
                [&](const ui::Image& image, const base::Dictionary&) { delivered = image; });
            EXPECT_FALSE(delivered.isNull());
        }
        // Without a decode, a lookup count of zero would prove nothing, so this shows that the
        // requests did real work and that the hook was called.
        EXPECT_GT(decoded.load(), 0);
        if (c.raw)
            EXPECT_GT(lookedFor.load(), 0) << "a RAW's request never looked for its kept picture";
        else
            EXPECT_EQ(lookedFor.load(), 0) << "a still that is no RAW was looked at for a kept picture";
    }
    // The hook is static and refers to this test's locals, so it must be removed before they go
    // out of scope.
    PhotoLibrary::setFaultHook(nullptr);
}

TEST_F(ImageManagerTest, VideoItemsGiveDurationFramesAndPlayerItems) {
    auto movie = home.path() / "clip.mp4";
    ASSERT_TRUE(photostest::writeMovie(movie.string(), 64, 48, 10));
    std::string identifier;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& c) {
        identifier = c.creationRequestForAssetFromVideoAtFileURL(movie.string())
                         .placeholderForCreatedAsset()
                         .localIdentifier;
    }));
    auto item = asset(identifier);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->mediaType(), MediaType::Video);
    EXPECT_EQ(item->pixelWidth(), 64);
    // The length stored for the item may differ a little from one second, so anything from 0.85 to
    // 1.15 passes.
    EXPECT_NEAR(item->duration(), 1.0, 0.15);
    auto videos = library->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                         AssetCollectionSubtype::SmartAlbumVideos);
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*videos.firstObject()).count(), 1u);

    ImageRequestOptions options;
    options.synchronous = true;
    ui::Image frame;
    ImageManager::defaultManager().requestImageForAsset(
        *item, {32, 32}, ImageContentMode::AspectFit, options,
        [&](const ui::Image& image, const base::Dictionary&) { frame = image; });
    // A video frame follows the same size rule as a still: 64x48 fitted into 32x32 scales by 0.5
    // and is 32 wide.
    EXPECT_EQ(frame.pixelWidth(), 32);

    // The player item comes through a callback, so a promise carries it back to the test, which
    // checks it for null before asking its duration.
    std::promise<std::shared_ptr<media::PlayerItem>> player;
    auto future = player.get_future();
    ImageManager::defaultManager().requestPlayerItemForVideo(
        *item, {},
        [&](std::shared_ptr<media::PlayerItem> made, const base::Dictionary&) { player.set_value(made); });
    auto made = photostest::waitFor(future);
    ASSERT_TRUE(made);
    EXPECT_NEAR(made->duration(), 1.0, 0.15);
}

}  // namespace
