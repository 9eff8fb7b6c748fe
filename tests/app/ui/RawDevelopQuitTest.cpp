// Quitting while a RAW develop that only a screen would show is under way (the editor's "Loading…" on
// a DNG): the exit stops the develop instead of waiting for it, and the application ends with status
// 0. Each road runs in a child process of its own, as the program's end is made once per process. The
// develop is held at its first step until the quit has been heard; after that a develop not stopped
// would wait at its next step until the application had finished, so an exit that waits for it never
// sees it end and the develop completes afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "app/ui/ZOVActivityItemProvider.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/File.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kRoadVariable = "PIXQUA_TEST_RAW_DEVELOP_QUIT_ROAD";
constexpr double kRawDevelopQuitWait = 60;  // seconds of real time a step may take at most

// The reader a screen gives its develop: it never goes by itself. Its first answer waits until the
// quit has been heard, its later ones until the application has finished.
class ScreenReader {
public:
    enum class Stage { Started, QuitHeard, Finished };

    bool gone() {
        std::unique_lock lock(mutex_);
        const Stage awaited = asked_++ == 0 ? Stage::QuitHeard : Stage::Finished;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(int(kRawDevelopQuitWait)), [&] { return stage_ >= awaited; });
        return false;
    }
    bool waitUntilAsked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(int(kRawDevelopQuitWait)), [&] { return asked_ > 0; });
    }
    void reach(Stage stage) {
        std::lock_guard lock(mutex_);
        stage_ = stage;
        changed_.notify_all();
    }
    void done(int outcome) {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
        changed_.notify_all();
    }
    // The develop's outcome: 0 made, else the error's code (-1: none yet).
    int waitForOutcome() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(int(kRawDevelopQuitWait)), [&] { return outcome_ >= 0; });
        return outcome_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    Stage stage_ = Stage::Started;
    int outcome_ = -1;
};

// `level` makes the RAW's bytes its own: a develop of another RAW kept from before is not this one's.
base::Data smallDNG(std::uint8_t level = 140) {
    imageio::Bitmap bitmap(48, 32);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : level);
    auto destination = imageio::ImageDestination::createWithData(imageio::types::DNG);
    destination->addImage(bitmap, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
    return destination->finalize() ? destination->data() : base::Data();
}

class RawDevelopQuitRoads : public ::testing::TestWithParam<const char*> {};

TEST_P(RawDevelopQuitRoads, TheExitStopsTheDevelopAndEndsWithStatusZero) {
    const char* road = GetParam();
    const int status = testsupport::runTestInChild("RawDevelopQuitChild.Run", [&] { setenv(kRoadVariable, road, 1); });
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 20 ? "the exit waited for the develop, which completed"
                                                                     : "");
}

INSTANTIATE_TEST_SUITE_P(Roads, RawDevelopQuitRoads, ::testing::Values("QuitKey", "QuitSignal"),
                         [](const auto& info) { return std::string(info.param); });

// The child: the application made as the program makes it, a RAW develop under way for a screen, the
// road's quit; exits with the loop's status, or 20 when the develop was made instead of stopped.
TEST(RawDevelopQuitChild, Run) {
    const char* road = std::getenv(kRoadVariable);
    if (!road) GTEST_SKIP() << "run by the table above";
    const std::string name = road;
    int code = -1;
    {
        testsupport::QuittingApplication application;
        const base::Data raw = smallDNG();
        if (raw.empty()) _exit(10);
        auto reader = std::make_shared<ScreenReader>();
        base::Queue::global().async([reader, raw] {
            imageio::RawFilter::Reader scope([reader] { return reader->gone(); });
            auto developed = imageio::RawFilter::defaultRendering(raw.data(), raw.size(), false);
            reader->done(developed ? 0 : int(developed.error().code));
        });
        if (!reader->waitUntilAsked()) _exit(11);
        auto& center = base::NotificationCenter::defaultCenter();
        base::ScopedObserver heard(
            center, center.addObserver(services::kApplicationWillTerminateNotification, nullptr,
                                       [reader](const base::Notification&) {
                                           reader->reach(ScreenReader::Stage::QuitHeard);
                                       }));
        if (name == "QuitKey") {
            auto window = std::make_shared<ui::Window>();
            window->showOnScreen("Pixqua Pro");
            code = application.quitByKey(window->hostWidget());
        } else if (name == "QuitSignal") {
            base::Queue::main().async([] { ::raise(SIGTERM); });
            code = application.runUntilItEnds(kRawDevelopQuitWait, 12);
        } else {
            _exit(13);
        }
        reader->reach(ScreenReader::Stage::Finished);
        const int outcome = reader->waitForOutcome();
        if (code == 0 && outcome != imageio::kErrorCancelled) code = outcome == 0 ? 20 : 21;
    }
    std::fflush(nullptr);
    _exit(code);
}

// Every road that develops a RAW for a screen (the grid's thumbnail, the viewer's picture, the
// editor's editing input, a file handed to the application, the share sheet's picture) is stopped by
// the exit: with the exit's stop on, each ends without its picture, and none says the picture cannot
// be read. A save's read (a thread without a screen's reader) goes on.
struct ExitRoad {
    const char* name;
    std::uint8_t level;  // each road its own RAW
    bool stopped;        // the exit stops it (else it delivers its picture)
};

class RawDevelopExitRoads : public ::testing::TestWithParam<ExitRoad> {
protected:
    void SetUp() override {
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        file_ = (home_.path() / (std::string(GetParam().name) + ".dng")).string();
        ASSERT_TRUE(base::File::write(file_, smallDNG(GetParam().level), {}));
    }
    std::shared_ptr<ZOVAsset> libraryItem() {
        auto library = photos::PhotoLibrary::shared();
        if (!library) return nullptr;
        std::string identifier;
        auto created = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(photos::ResourceType::Photo, file_, {});
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        if (!created.ok()) return nullptr;
        // The library proved the item's pixels with a develop, which is kept: other RAWs' develops
        // take its place, so that the road makes one of its own.
        for (std::uint8_t other = 200; other < 204; ++other) {
            const base::Data raw = smallDNG(other);
            for (bool halfSize : {true, false}) (void)imageio::RawFilter::defaultRendering(raw.data(), raw.size(), halfSize);
        }
        auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
        return item ? ZOVAsset::assetWithPHAsset(item) : nullptr;
    }

    testsupport::ScopedHome home_;
    std::string file_;
};

// What a road delivered, from whichever thread it delivers on.
struct Delivery {
    std::mutex mutex;
    bool done = false;
    bool picture = false;
    bool cancelled = false;
    bool error = false;
    void take(bool hasPicture, bool wasCancelled = false, bool wasError = false) {
        std::lock_guard lock(mutex);
        done = true;
        picture = hasPicture;
        cancelled = wasCancelled;
        error = wasError;
    }
    bool isDone() {
        std::lock_guard lock(mutex);
        return done;
    }
};

TEST_P(RawDevelopExitRoads, TheExitStopsEveryScreensDevelopAndNoneEndsAsAFailure) {
    const ExitRoad& road = GetParam();
    const std::string name = road.name;
    // The library item is made (and its pixels proven) before the exit's stop.
    auto item = name.starts_with("Library") || name == "EditingInput" || name == "SharePlaceholder" || name == "Save"
                    ? libraryItem()
                    : ZOVAsset::assetWithURL(file_);
    ASSERT_TRUE(item);
    auto delivery = std::make_shared<Delivery>();
    struct ExitStop {
        ExitStop() { imageio::RawFilter::stopDevelops(true); }
        ~ExitStop() { imageio::RawFilter::stopDevelops(false); }
    } stop;
    auto taken = [delivery](const ui::Image& image) { delivery->take(!image.isNull()); };
    if (name == "LibraryThumbnail" || name == "FileThumbnail") {
        ASSERT_NE(item->requestThumbnailAtSize({64, 64}, true, taken), 0);
    } else if (name == "LibraryPicture" || name == "FilePicture") {
        ASSERT_NE(item->getUIImageWithOptions(ZOVAsset::kDisplaySize, taken), 0);
    } else if (name == "EditingInput") {
        item->requestContentEditingInputWithCompletionHandler(
            [delivery](const ui::Image& displayImage, std::optional<base::Dictionary>, ZOVAsset::FullResolutionLoader,
                       bool cancelled, std::optional<base::Error> error) {
                delivery->take(!displayImage.isNull(), cancelled, error.has_value());
            },
            nullptr);
    } else if (name == "SharePlaceholder") {
        // The share sheet asks for it on a worker.
        base::Queue::global().async([item, delivery] {
            delivery->take(!ZOVActivityItemProvider::activityItemProviderForAsset(item)->previewImage().isNull());
        });
    } else if (name == "Save") {
        // A thread without a screen's reader, as an export's: its read goes on.
        base::Queue::global().async([item, delivery] { delivery->take(!item->thumbnailAtSize({64, 64}, true).isNull()); });
    } else {
        FAIL() << "no road " << name;
    }
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return delivery->isDone(); }, kRawDevelopQuitWait)) << "nothing delivered";
    EXPECT_EQ(delivery->picture, !road.stopped) << (road.stopped ? "the develop went on past the exit's stop" : "");
    EXPECT_FALSE(delivery->error) << "a stopped develop was reported as a failure";
    if (name == "EditingInput") {
        EXPECT_TRUE(delivery->cancelled);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, RawDevelopExitRoads,
                         ::testing::Values(ExitRoad{"LibraryThumbnail", 101, true}, ExitRoad{"LibraryPicture", 102, true},
                                           ExitRoad{"EditingInput", 103, true}, ExitRoad{"FileThumbnail", 104, true},
                                           ExitRoad{"FilePicture", 105, true}, ExitRoad{"SharePlaceholder", 106, true},
                                           ExitRoad{"Save", 107, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
