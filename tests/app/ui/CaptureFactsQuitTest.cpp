// Quitting the application while the library's one-time capture-facts fill reads an older library's
// originals, as the user does (Ctrl+Q on the window), in a child process of its own that ends the way
// the program does. The fill is held at its second item until the quit has been heard: the exit
// stops it after that item, and the next opening reads only the items after it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/Database.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/CameraPhotoFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaptureFactsChildVariable = "PIXQUA_TEST_CAPTURE_FACTS_QUIT";
constexpr double kCaptureFactsQuitWait = 30;  // seconds of real time a step may take at most
constexpr int kCaptureFactsItems = 4;

// The child: the shared library opened as the application opens it, its fill held at the second item
// until the quit is heard, then Ctrl+Q. Answers the loop's exit code once the application has finished.
int quitDuringTheFill() {
    testsupport::QuittingApplication application;
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->showOnScreen("Pixqua Pro");
    window->layoutIfNeeded();

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> read{0};
    std::atomic<bool> holding{false};
    photos::PhotoLibrary::setCaptureFactsItemHook([&] {
        if (++read != 2) return;
        holding = true;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
    });
    auto library = photos::PhotoLibrary::openShared();
    if (!library) return 10;
    if (!base::RunLoop::runUntil([&] { return holding.load(); }, kCaptureFactsQuitWait)) return 11;
    const int code = application.quitByKey(window->hostWidget(), [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    });
    photos::PhotoLibrary::setCaptureFactsItemHook(nullptr);
    return read.load() == 2 ? code : 12;  // no item was read after the exit
}

TEST(CaptureFactsQuitTest, QuittingDuringTheFillStopsItBetweenItemsAndTheNextStartGoesOn) {
    if (std::getenv(kCaptureFactsChildVariable)) std::exit(quitDuringTheFill());

    testsupport::ScopedHome home;
    const std::string folder = base::Paths::libraryFolder();
    const std::string photo = (home.path() / "IMG_0002.JPG").string();
    ASSERT_TRUE(testsupport::writeCameraJPEG(photo));
    const auto waitForFill = [](photos::PhotoLibrary& library) {
        std::promise<void> filled;
        library.notifyWhenCaptureFactsFilled([&] { filled.set_value(); });
        return filled.get_future().wait_for(std::chrono::seconds(int(kCaptureFactsQuitWait))) == std::future_status::ready;
    };
    std::string indexPath;
    {
        auto opened = photos::PhotoLibrary::open(folder);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        indexPath = (*opened)->indexPath();
        for (int i = 0; i < kCaptureFactsItems; ++i)
            ASSERT_TRUE((*opened)->performChangesAndWait(
                [&](photos::Changes& changes) { changes.creationRequestForAssetFromImageAtFileURL(photo); }));
        ASSERT_TRUE(waitForFill(**opened));
    }
    {
        // As an older version left it: nothing filled yet.
        auto index = store::Database::open(indexPath);
        ASSERT_TRUE(index) << index.error().localizedDescription;
        ASSERT_TRUE((*index)->execute("UPDATE assets SET creation_date = added_date, latitude = NULL, "
                                      "longitude = NULL, altitude = NULL; DELETE FROM fills;"));
    }

    const int status = testsupport::runTestInChild(
        "CaptureFactsQuitTest.QuittingDuringTheFillStopsItBetweenItemsAndTheNextStartGoesOn",
        [] { setenv(kCaptureFactsChildVariable, "1", 1); });
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
    ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "wait status " << status;

    // The next start reads the items after the one under way at the quit, and finishes the fill.
    std::atomic<int> read{0};
    photos::PhotoLibrary::setCaptureFactsItemHook([&] { ++read; });
    {
        auto opened = photos::PhotoLibrary::open(folder);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        EXPECT_TRUE(waitForFill(**opened));
    }
    photos::PhotoLibrary::setCaptureFactsItemHook(nullptr);
    EXPECT_EQ(read.load(), kCaptureFactsItems - 2);
}

}  // namespace
