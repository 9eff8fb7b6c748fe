// A second start's `--import`: paths are made absolute before they are handed over; the running
// instance answers the second start, refuses a folder it cannot import with the reason, and copies on
// a worker with its progress and summary in a HUD over the window.
#include <QImage>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "AppUiTestSupport.h"
#include "app/ui/ImportHandover.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"

namespace fs = std::filesystem;

namespace {

TEST(ImportHandover, PathsAreMadeAbsoluteBeforeTheyAreHandedOver) {
    struct Case {
        std::vector<std::string> given, handed;
    };
    const Case cases[] = {
        {{"--import", "Pictures/2024"}, {"--import", "/home/ada/Pictures/2024"}},
        {{"--import=../shared/scans"}, {"--import=/home/shared/scans"}},
        {{"--import", "/media/card/DCIM"}, {"--import", "/media/card/DCIM"}},
        {{"IMG_0001.JPG", "./raw/IMG_0002.DNG"}, {"/home/ada/IMG_0001.JPG", "/home/ada/raw/IMG_0002.DNG"}},
        {{"https://example.com/a.jpg", "--version"}, {"https://example.com/a.jpg", "--version"}},
        // Every form the running instance takes for a URL stays one, with or without "//".
        {{"pixquaproeditasset:?assetId=ID", "pixquapro:open?assetId=ID"},
         {"pixquaproeditasset:?assetId=ID", "pixquapro:open?assetId=ID"}},
        {{"--action", "CapturePhoto", "--action=CaptureVideo"}, {"--action", "CapturePhoto", "--action=CaptureVideo"}},
        {{"--import"}, {"--import"}},  // malformed: left for the running instance to refuse
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(ImportHandover::absoluteArguments(testCase.given, "/home/ada"), testCase.handed)
            << testCase.given.front();
}

class ImportHandoverTest : public apptest::AppUiTest {
protected:
    // Hands `folders` to the importer and waits for its answer.
    services::SingleInstance::Answer handOver(const std::vector<std::string>& folders) {
        auto answer = std::make_shared<std::optional<services::SingleInstance::Answer>>();
        auto lock = std::make_shared<std::mutex>();
        importer->importFolders(folders, [answer, lock](services::SingleInstance::Answer given) {
            std::lock_guard guard(*lock);
            *answer = given;
        });
        EXPECT_TRUE(base::RunLoop::runUntil(
            [&] {
                std::lock_guard guard(*lock);
                return answer->has_value();
            },
            20));
        std::lock_guard guard(*lock);
        return answer->value_or(services::SingleInstance::Answer{false, "<no answer>"});
    }
    std::shared_ptr<ui::ProgressHUD> hud() { return ui::ProgressHUD::HUDForView(root->view()); }

    testsupport::ScopedHome home;
    std::atomic<int> openedOnMain{0}, openedElsewhere{0};
    std::shared_ptr<ImportHandover::Importer> importer = std::make_shared<ImportHandover::Importer>(
        [this] {
            ++(base::Queue::isMain() ? openedOnMain : openedElsewhere);
            return photos::PhotoLibrary::openShared();
        },
        [this] { return root->view(); });
};

TEST_F(ImportHandoverTest, AFolderIsCopiedOffTheMainThreadWithItsSummaryShown) {
    const fs::path folder = home.path() / "card" / "photos";
    fs::create_directories(folder);
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string()), "JPEG"));
    }
    std::ofstream(folder / "notes.txt") << "not a photo";

    auto answer = handOver({folder.string()});
    EXPECT_TRUE(answer.accepted) << answer.message;
    EXPECT_EQ(answer.message, "Importing " + folder.string() + " in the running Pixqua Pro.");

    // The summary names each file that was not imported, with its reason.
    const std::string summary = "Imported 2 files from " + folder.string() + " (1 skipped, 0 failed)\n" +
                                (folder / "notes.txt").string() + ": skipped, ";
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return hud() && hud()->detailsLabel()->text().starts_with(summary); }, 20))
        << (hud() ? hud()->detailsLabel()->text() : "no HUD");
    EXPECT_EQ(hud()->mode(), ui::ProgressHUDMode::Text);
    EXPECT_EQ(photos::PhotoLibrary::shared()->fetchAssets().count(), 2u);
    EXPECT_EQ(openedOnMain, 0);
    EXPECT_EQ(openedElsewhere, 1);

    // The summary stays a moment, then the HUD goes.
    advance(ImportHandover::Importer::kSummarySeconds + 1);
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return !hud(); }, 5));
}

// A folder that changes while it is walked and whose links lead over the whole disk (/proc/self,
// handed to the running instance): the instance ends the walk, imports nothing and shows its summary.
TEST_F(ImportHandoverTest, AFolderThatChangesUnderTheWalkIsImportedWithoutHarm) {
    auto answer = handOver({"/proc/self"});
    EXPECT_TRUE(answer.accepted) << answer.message;
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return hud() && hud()->detailsLabel()->text().starts_with("Imported 0 files from /proc/self ("); }, 60))
        << (hud() ? hud()->detailsLabel()->text() : "no HUD");
    EXPECT_EQ(photos::PhotoLibrary::shared()->fetchAssets().count(), 0u);
}

TEST_F(ImportHandoverTest, AFolderThatCannotBeImportedIsRefusedWithTheReason) {
    const fs::path file = home.path() / "IMG_0001.JPG";
    std::ofstream(file) << "a file, not a folder";
    struct Case {
        std::vector<std::string> folders;
        std::string message;
    };
    const Case cases[] = {
        {{(home.path() / "missing").string()}, "Not a folder: " + (home.path() / "missing").string()},
        {{home.path().string(), file.string()}, "Not a folder: " + file.string()},
    };
    for (const auto& testCase : cases) {
        auto answer = handOver(testCase.folders);
        EXPECT_FALSE(answer.accepted);
        EXPECT_EQ(answer.message, testCase.message);
    }
    base::RunLoop::drain();
    EXPECT_FALSE(hud());
    EXPECT_EQ(openedOnMain + openedElsewhere, 0);
}

// Another instance (in another session, where the hand-over cannot reach it) holds the library: the
// second start is told so, not only that the library cannot be opened.
TEST_F(ImportHandoverTest, ALibraryInUseIsRefusedWithTheReason) {
    auto held = photos::PhotoLibrary::open(base::Paths::libraryFolder());
    ASSERT_TRUE(held);
    auto answer = handOver({home.path().string()});
    EXPECT_FALSE(answer.accepted);
    EXPECT_NE(answer.message.find("in use by another instance"), std::string::npos) << answer.message;
    EXPECT_NE(answer.message.find("Quit the other Pixqua Pro"), std::string::npos) << answer.message;
}

}  // namespace
