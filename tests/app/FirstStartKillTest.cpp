// A first start with an import, on an empty home, killed at any of its syncs and renames (SQLite's
// as well as the library's own files'): the next start finds a sound library, not a read-only one, and
// its import brings in every photo once, without a recovery.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core/LibraryImport.h"
#include "platform/base/Paths.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestSupport.h"
#include "tests/platform/photos/LibraryConsistency.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderVariable = "PIXQUA_TEST_FIRST_START_FOLDER";
constexpr const char* kKillAtVariable = "PIXQUA_TEST_FIRST_START_KILL_AT";
constexpr int kPhotos = 3;
constexpr int kMostSteps = 250;  // an exit status: the child's step count when not killed

// In the child only: the steps taken so far, and the one it is killed at (0: none).
std::atomic<bool> counting{false};
std::atomic<int> steps{0};
int killAt = 0;

void step() {
    if (counting.load(std::memory_order_relaxed) && ++steps == killAt) ::raise(SIGKILL);
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Every sync and rename of the process, the library's and SQLite's, is a step of the child.
extern "C" int fsync(int descriptor) {
    static const auto call = real<int (*)(int)>("fsync");
    step();
    return call(descriptor);
}
extern "C" int fdatasync(int descriptor) {
    static const auto call = real<int (*)(int)>("fdatasync");
    step();
    return call(descriptor);
}
extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto call = real<int (*)(const char*, const char*)>("rename");
    step();
    return call(from, to);
}

namespace {

// The child: the first start's library and its import of the folder, killed at step `killAt`; when
// not killed, it ends with the number of steps it took.
TEST(FirstStartKill, Child) {
    const char* folder = std::getenv(kFolderVariable);
    if (!folder) GTEST_SKIP() << "run by the test below";
    killAt = std::atoi(std::getenv(kKillAtVariable));
    counting = true;
    auto opened = photos::PhotoLibrary::open(base::Paths::libraryFolder());
    if (!opened || (*opened)->isReadOnly()) _exit(kMostSteps + 1);
    auto imported = LibraryImport::importFolder(**opened, folder);
    if (!imported || imported->imported != std::size_t(kPhotos)) _exit(kMostSteps + 2);
    opened->reset();
    counting = false;
    _exit(std::min(steps.load(), kMostSteps));
}

int runChild(const fs::path& folder, int killAtStep) {
    return testsupport::runTestInChild("FirstStartKill.Child", [&] {
        setenv(kFolderVariable, folder.c_str(), 1);
        setenv(kKillAtVariable, std::to_string(killAtStep).c_str(), 1);
    });
}

TEST(FirstStartKill, TheNextStartImportsIntoASoundLibraryWithoutARecovery) {
    if (std::getenv(kFolderVariable)) GTEST_SKIP() << "the child's own run";
    testsupport::TempDir card;
    for (int index = 0; index < kPhotos; ++index) {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(QColor(40 * index, 200, 90));
        ASSERT_TRUE(image.save(QString::fromStdString((card.path() / ("IMG_" + std::to_string(index) + ".PNG")).string()),
                               "PNG"));
    }
    int total = 0;
    {
        testsupport::ScopedHome home;
        const int status = runChild(card.path(), 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        total = WEXITSTATUS(status);
        ASSERT_GT(total, 0);
        ASSERT_LT(total, kMostSteps) << "the first start failed, or took more steps than counted";
    }
    for (int killAtStep = 1; killAtStep <= total; ++killAtStep) {
        SCOPED_TRACE("killed at step " + std::to_string(killAtStep) + " of " + std::to_string(total));
        testsupport::ScopedHome home;
        const int status = runChild(card.path(), killAtStep);
        // The library's background work (names files, capture facts) may sync more or less often from
        // one run to the next: a run that took fewer steps ended whole before this one.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const bool endedSooner = WIFEXITED(status) && WEXITSTATUS(status) < killAtStep;
        ASSERT_TRUE(killed || endedSooner) << "wait status " << status;
        const std::string folder = base::Paths::libraryFolder();
        photostest::expectConsistent(folder, 0, killAtStep);
        auto opened = photos::PhotoLibrary::open(folder);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        ASSERT_FALSE((*opened)->isReadOnly()) << (*opened)->readOnlyReason()->localizedDescription;
        auto imported = LibraryImport::importFolder(**opened, card.path().string());
        ASSERT_TRUE(imported) << imported.error().localizedDescription;
        EXPECT_EQ(imported->failed, 0u);
        EXPECT_EQ((*opened)->fetchAssets().count(), std::size_t(kPhotos));
    }
}

}  // namespace
