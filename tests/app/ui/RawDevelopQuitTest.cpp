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

#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/TestSupport.h"

namespace {

constexpr const char* kRoadVariable = "PIXQUA_TEST_RAW_DEVELOP_QUIT_ROAD";
constexpr double kQuitTestWait = 60;  // seconds of real time a step may take at most

// The reader a screen gives its develop: it never goes by itself. Its first answer waits until the
// quit has been heard, its later ones until the application has finished.
class ScreenReader {
public:
    enum class Stage { Started, QuitHeard, Finished };

    bool gone() {
        std::unique_lock lock(mutex_);
        const Stage awaited = asked_++ == 0 ? Stage::QuitHeard : Stage::Finished;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(int(kQuitTestWait)), [&] { return stage_ >= awaited; });
        return false;
    }
    bool waitUntilAsked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(int(kQuitTestWait)), [&] { return asked_ > 0; });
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
        changed_.wait_for(lock, std::chrono::seconds(int(kQuitTestWait)), [&] { return outcome_ >= 0; });
        return outcome_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    Stage stage_ = Stage::Started;
    int outcome_ = -1;
};

base::Data smallDNG() {
    imageio::Bitmap bitmap(48, 32);
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : 140);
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
            code = application.runUntilItEnds(kQuitTestWait, 12);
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

}  // namespace
