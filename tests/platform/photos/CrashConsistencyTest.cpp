// A process killed at any step of creating, editing, reverting or deleting items leaves a library
// whose index and files agree, with every original intact.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "PhotosTestSupport.h"
#include "platform/photos/detail/ImageFiles.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

// The work of the child: items created from a file, edited, re-edited, reverted and deleted.
void work(const std::string& source) {
    auto library = PhotoLibrary::shared();
    if (!library) _exit(3);
    for (int round = 0; round < 3; ++round) {
        std::string identifier;
        auto created = library->performChangesAndWait([&](Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(ResourceType::Photo, source);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        if (!created) _exit(4);
        auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
        for (int edit = 0; edit < 2; ++edit) {
            auto output = std::make_shared<ContentEditingOutput>(identifier);
            output->setAdjustmentData({"com.vund.pixqua", "1.0.0", {std::uint8_t(edit)}});
            photostest::writeJPEG(output->renderedContentURL(), 24, 24, QColor(0, 0, 200));
            if (!library->performChangesAndWait(
                    [&](Changes& c) { c.changeRequestForAsset(*item).setContentEditingOutput(output); }))
                _exit(5);
        }
        if (round % 2 == 0 && !library->performChangesAndWait([&](Changes& c) {
                c.changeRequestForAsset(*item).revertAssetContentToOriginal();
            }))
            _exit(6);
        if (round == 2 && !library->performChangesAndWait([&](Changes& c) { c.deleteAssets({item}); }))
            _exit(7);
    }
}

// The child is this test binary run again (fork, then exec: a fresh process without the parent's
// threads), which does the work before main() and kills itself at step PIXQUA_CRASH_AT.
constexpr const char* kChildVariable = "PIXQUA_PHOTOS_CRASH_CHILD";
constexpr const char* kKillAtVariable = "PIXQUA_CRASH_AT";

struct ChildEntry {
    ChildEntry() {
        const char* source = std::getenv(kChildVariable);
        if (!source) return;
        static int steps = 0;
        static int target = std::atoi(std::getenv(kKillAtVariable) ? std::getenv(kKillAtVariable) : "0");
        PhotoLibrary::setFaultHook([](const char*) {
            ++steps;
            if (steps == target) raise(SIGKILL);
        });
        work(source);
        // The number of steps, for the parent to choose kill points from.
        _exit(steps < 250 ? steps : 250);
    }
} childEntry;

// Runs the work in a child that kills itself at step `killAt` (0: never); returns the step count.
int runChild(const std::string& source, int killAt) {
    pid_t child = fork();
    if (child == 0) {
        setenv(kChildVariable, source.c_str(), 1);
        setenv(kKillAtVariable, std::to_string(killAt).c_str(), 1);
        execl("/proc/self/exe", "test_photos", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (killAt == 0) {
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "step " << killAt << " status " << status;
    return -1;
}

void expectConsistent(const std::string& folder, std::uintmax_t sourceSize, int killAt) {
    auto opened = PhotoLibrary::open(folder);
    ASSERT_TRUE(opened) << killAt;
    auto library = *opened;
    std::set<std::string> named;
    FetchOptions all;
    all.includeHiddenAssets = true;
    all.includeAllBurstAssets = true;
    auto items = library->fetchAssets(all);
    for (auto& item : items.objects()) {
        bool hasRender = false, hasAdjustment = false;
        for (auto& resource : AssetResource::assetResourcesForAsset(*item)) {
            if (resource.type() == ResourceType::AdjustmentData) hasAdjustment = true;
            if (resource.filePath().empty()) continue;
            named.insert(fs::path(resource.filePath()).lexically_relative(folder).string());
            ASSERT_TRUE(fs::exists(resource.filePath())) << killAt;
            ASSERT_TRUE(photos::detail::imageFileInfo(resource.filePath()))
                << killAt << " " << resource.filePath();
            if (resource.type() == ResourceType::Photo) {
                EXPECT_EQ(fs::file_size(resource.filePath()), sourceSize) << killAt;
            }
            if (resource.type() == ResourceType::FullSizePhoto) hasRender = true;
        }
        EXPECT_EQ(hasRender, item->hasAdjustments()) << killAt;
        EXPECT_EQ(hasRender, hasAdjustment) << killAt;
    }
    std::set<std::string> present;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        auto relative = entry.path().lexically_relative(folder).string();
        if (relative.starts_with("Originals/") || relative.starts_with("Renders/")) present.insert(relative);
    }
    EXPECT_EQ(present, named) << "kill at step " << killAt;
}

TEST(CrashConsistencyTest, AKillAtAnyStepLeavesIndexAndFilesInAgreement) {
    testsupport::ScopedHome home;
    auto source = photostest::writeJPEG(home.path() / "source.jpg", 40, 30);
    auto sourceSize = fs::file_size(source);
    std::string folder = base::Paths::libraryFolder();

    int total = runChild(source, 0);
    ASSERT_GT(total, 20);
    expectConsistent(folder, sourceSize, 0);

    // Every step once, in a random order, each on the library the previous kill left behind.
    std::vector<int> steps;
    for (int step = 1; step <= total; ++step) steps.push_back(step);
    std::shuffle(steps.begin(), steps.end(), std::mt19937(std::random_device{}()));
    for (int step : steps) {
        runChild(source, step);
        expectConsistent(folder, sourceSize, step);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(fs::file_size(source), sourceSize);
}

}  // namespace
