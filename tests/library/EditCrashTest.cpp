// A process killed at any step of committing an edit through ZOVAsset and of reverting it leaves the
// item as it was or as committed: the original intact, and the settings a fresh item answers agreeing
// with what the library shows (never the settings of an edit the library no longer holds).
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "library/core/AdjustmentDataCodec.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/CatalogModel.h"
#include "library/core/ZOVAsset.h"
#include "platform/imageio/ImageSource.h"
#include "platform/store/PersistentContainer.h"
#include "tests/library/LibraryFixture.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

constexpr const char* kChildVariable = "PIXQUA_EDIT_CRASH_CHILD";
constexpr const char* kKillAtVariable = "PIXQUA_EDIT_CRASH_AT";
const QColor kOriginal(220, 30, 30), kEdit(30, 40, 220);

base::Dictionary oldSettings() {
    return {{"Old", base::Dictionary{{"value", 1}}}};
}
base::Dictionary newSettings() {
    return {{"Exposure", base::Dictionary{{"inputEV", 0.5}}}};
}

std::shared_ptr<store::PersistentContainer> crashOpenCatalog(const fs::path& home) {
    auto container =
        std::make_shared<store::PersistentContainer>(kCatalogContainerName, catalogManagedObjectModel());
    container->setStorePath((home / "Catalog.sqlite").string());
    container->loadPersistentStores([](const std::string&, const std::optional<base::Error>&) {});
    return container;
}

// The child's work: an item with a catalog copy, opened, committed and reverted through ZOVAsset. Only
// the library's steps after the set-up count towards the kill point.
void work(const fs::path& home) {
    static bool counting = false;
    static int steps = 0;
    static int target = std::atoi(std::getenv(kKillAtVariable) ? std::getenv(kKillAtVariable) : "0");
    PhotoLibrary::setFaultHook([](const char*) {
        if (counting && ++steps == target) raise(SIGKILL);
    });
    AssetMap::setContainerProvider([home] { return crashOpenCatalog(home); });
    auto library = PhotoLibrary::shared();
    if (!library) _exit(3);
    auto source = librarytest::writeJPEG(home / "original.jpg", 24, 16, kOriginal);
    std::string identifier;
    if (!library->performChangesAndWait([&](Changes& changes) {
            identifier = changes.creationRequestForAssetFromImageAtFileURL(source)
                             .placeholderForCreatedAsset()
                             .localIdentifier;
        }))
        _exit(4);
    auto item =
        ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    item->setAdjustmentData(oldSettings());
    AssetMap::shared().persistentContainer()->viewContext()->performBlockAndWait(
        [&] { (void)AssetMap::shared().persistentContainer()->viewContext()->save(); });
    bool opened = false;
    item->requestContentEditingInputWithCompletionHandler(
        [&](const ui::Image&, auto, auto, bool, auto) { opened = true; }, nullptr);
    if (!base::RunLoop::runUntil([&] { return opened; }, 30)) _exit(5);

    counting = true;
    auto render = librarytest::writeJPEG(home / "render.jpg", 24, 16, kEdit);
    bool committed = false;
    item->setEditedImageWithURL(render, newSettings(), [&](auto id, auto) { committed = id.has_value(); });
    if (!base::RunLoop::runUntil([&] { return committed; }, 30)) _exit(6);
    if (!ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject())
             ->revertToOriginal())
        _exit(7);
    _exit(steps < 200 ? 10 + steps : 210);
}

struct ChildEntry {
    ChildEntry() {
        if (const char* home = std::getenv(kChildVariable)) work(home);
    }
} childEntry;

// Runs the work in a fresh home; returns the child's wait status.
int runChild(const fs::path& home, int killAt) {
    pid_t child = fork();
    if (child == 0) {
        setenv("PIXQUA_HOME", home.c_str(), 1);
        setenv(kChildVariable, home.c_str(), 1);
        setenv(kKillAtVariable, std::to_string(killAt).c_str(), 1);
        execl("/proc/self/exe", "test_library", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

QColor shownPixel(const std::string& file) {
    auto source = imageio::ImageSource::createWithURL(file);
    if (!source) return {};
    auto bitmap = (*source)->imageAtIndex(0);
    if (!bitmap) return {};
    auto pixel = bitmap->pixel(bitmap->width / 2, bitmap->height / 2);
    return QColor(pixel[0], pixel[1], pixel[2]);
}

bool crashNear(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// The item as the killed child left it: original intact; an edited item holds the committed edit and
// its settings; an unedited one shows the original and no catalog copy of the committed settings.
void expectAsWasOrAsCommitted(const fs::path& home, int killAt) {
    SCOPED_TRACE("killed at step " + std::to_string(killAt));
    auto opened = PhotoLibrary::open((home / "Library").string());
    ASSERT_TRUE(opened);
    auto library = *opened;
    auto items = library->fetchAssets();
    ASSERT_EQ(items.count(), 1u);
    auto item = items.firstObject();
    auto original = library->fileForVersion(*item, ImageRequestVersion::Original);
    ASSERT_TRUE(original);
    EXPECT_TRUE(crashNear(shownPixel(*original), kOriginal));
    auto current = library->fileForVersion(*item, ImageRequestVersion::Current);
    ASSERT_TRUE(current);

    AssetMap catalog(crashOpenCatalog(home));
    auto record = catalog.assetMOForIdentifier(item->localIdentifier());
    ASSERT_TRUE(record);
    std::optional<base::Dictionary> copy;
    record->managedObjectContext()->performBlockAndWait([&] { copy = record->adjustmentData(); });

    if (item->hasAdjustments()) {
        auto stored = library->adjustmentDataForAsset(*item);
        ASSERT_TRUE(stored);
        EXPECT_EQ(PixquaAdjustments::pixquaAdjustmentsDictionary(
                      {stored->formatIdentifier, stored->formatVersion, stored->data}),
                  newSettings());
        EXPECT_TRUE(crashNear(shownPixel(*current), kEdit));
    } else {
        EXPECT_TRUE(crashNear(shownPixel(*current), kOriginal));
        EXPECT_NE(copy, newSettings()) << "an unedited item would answer the settings of an edit it lost";
    }
}

TEST(EditCrashTest, AKillAtAnyStepOfCommitOrRevertLeavesTheItemAsItWasOrAsCommitted) {
    testsupport::TempDir root;
    int status = runChild(root.path() / "whole", 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    int steps = WEXITSTATUS(status) - 10;
    ASSERT_GT(steps, 2) << "exit " << WEXITSTATUS(status);
    for (int killAt = 1; killAt <= steps; ++killAt) {
        auto home = root.path() / ("kill-" + std::to_string(killAt));
        status = runChild(home, killAt);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "step " << killAt << " status " << status;
        expectAsWasOrAsCommitted(home, killAt);
    }
}

}  // namespace
