// Quitting the application while an import copies, as the user does (Ctrl+Q on the window), in a
// child process of its own that ends the way the program does. The import's first batch is held in
// the library half-way (its files staged, nothing committed) until the quit has been heard. The
// process ends with status 0 once the import has stopped: the batch under way is in the library
// whole, nothing of the rest is, every item has its file and no file is without its item; importing
// the folder again adds the rest, none twice.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/core/LibraryImport.h"
#include "app/ui/ImportHandover.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/Asset.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/HeldLibraryChanges.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderVariable = "PIXQUA_TEST_IMPORT_QUIT_FOLDER";
constexpr double kQuitTestWait = 30;  // seconds of real time a step may take at most
constexpr std::size_t kPhotos = 100;  // more than one batch of the import
constexpr std::size_t kBatch = 64;    // the import's batch: one change of the library

// The child: an import of `folder` handed to the application's importer, its first batch held in
// the library until the quit is heard, then Ctrl+Q delivered to the window once the event loop runs.
// Answers the loop's exit code once the application has finished as the program's does.
int quitDuringAnImport(const std::string& folder) {
    testsupport::QuittingApplication application;
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->showOnScreen("Pixqua Pro");
    window->layoutIfNeeded();

    testsupport::HeldLibraryChanges held;
    auto importer = std::make_shared<ImportHandover::Importer>([] { return photos::PhotoLibrary::openShared(); },
                                                               [root] { return root->view(); });
    importer->importFolders({folder}, [](services::SingleInstance::Answer) {});
    if (!base::RunLoop::runUntil([&] { return held.held() >= 1; }, kQuitTestWait)) return 10;
    // The held batch goes on once every listener has heard the quit, as a copy under way does.
    const int code = application.quitByKey(window->hostWidget(), [&held] { held.release(); });
    return held.held() == 1 ? code : 11;  // the import stopped after the batch under way
}

TEST(ImportQuitTest, QuittingDuringAnImportEndsWithStatusZeroAndKeepsWhatWasCopied) {
    if (const char* folder = std::getenv(kFolderVariable))
        // Through the statics' ends, as the program's end is.
        std::exit(quitDuringAnImport(folder));

    testsupport::ScopedHome home;
    const fs::path folder = home.path() / "card";
    fs::create_directories(folder);
    for (std::size_t index = 0; index < kPhotos; ++index) {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(QColor(int(index), 255 - int(index), int(index * 7 % 256)));  // each its own content
        ASSERT_TRUE(image.save(QString::fromStdString((folder / ("IMG_" + std::to_string(1000 + index) + ".PNG")).string()),
                               "PNG"));
    }
    const int status = testsupport::runTestInChild(
        "ImportQuitTest.QuittingDuringAnImportEndsWithStatusZeroAndKeepsWhatWasCopied",
        [&] { setenv(kFolderVariable, folder.c_str(), 1); });
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
    ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "wait status " << status;

    const fs::path libraryFolder = base::Paths::libraryFolder();
    auto opened = photos::PhotoLibrary::open(libraryFolder.string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto library = *opened;
    // The items and the files below the library's originals are the same, one for one.
    auto itemFiles = [&] {
        std::set<std::string> files;
        for (const auto& item : library->fetchAssets().objects())
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*item))
                if (resource.type() == photos::ResourceType::Photo) files.insert(resource.filePath());
        return files;
    };
    auto filesBelowOriginals = [&] {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(libraryFolder / "Originals"))
            if (entry.is_regular_file()) files.insert(entry.path().string());
        return files;
    };
    EXPECT_EQ(library->fetchAssets().count(), kBatch);
    EXPECT_EQ(itemFiles().size(), kBatch);
    EXPECT_EQ(filesBelowOriginals(), itemFiles());

    // The same folder again: the rest is added, nothing twice.
    auto again = LibraryImport::importFolder(*library, folder.string());
    ASSERT_TRUE(again) << again.error().localizedDescription;
    EXPECT_EQ(again->imported, kPhotos - kBatch);
    EXPECT_EQ(again->skipped, kBatch);
    EXPECT_EQ(again->notReached, 0u);
    EXPECT_EQ(library->fetchAssets().count(), kPhotos);
    EXPECT_EQ(filesBelowOriginals(), itemFiles());
}

}  // namespace
