// A library its owner made read-only (every entry without its write permission: the whole library, its
// Names/ folder alone, or its index alone; or the whole data folder) is read as it stands by a start of
// the application with an import: the user is told it is read-only, the import is refused with the
// reason, and no name, mode, size or byte of the library changes, nor the crash log's folder. The start
// runs in a child process: as the library's owner (under root, as an unprivileged owner too, for whom
// the system itself refuses the writes the owner's modes refuse), or as root opening another user's
// library, whose taken permissions hold for root as well.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "app/core/LibraryImport.h"
#include "app/ui/DesktopApplication.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Timer.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kImportVariable = "PIXQUA_TEST_READ_ONLY_IMPORT";
constexpr uid_t kUnprivileged = 65534;  // "nobody"

void writePhotos(const fs::path& folder, int count, int shade) {
    fs::create_directories(folder);
    for (int index = 0; index < count; ++index) {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(QColor(shade, 40 * index, 90));
        ASSERT_TRUE(image.save(QString::fromStdString((folder / ("IMG_" + std::to_string(index) + ".PNG")).string()),
                               "PNG"));
    }
}

// What the owner made read-only (every write permission taken from each entry, as `chmod -R a-w` does).
enum class Taken { Library, Names, Index, DataFolder };

struct Row {
    const char* name;
    bool ownedByOther;  // the library is an unprivileged user's (under root); else this user's
    bool runByOwner;    // the start runs as the library's owner (under root, dropping to that user)
    Taken taken;
};

class ReadOnlyLibrary : public ::testing::TestWithParam<Row> {};

TEST_P(ReadOnlyLibrary, AStartWithAnImportChangesNothingAndSaysItIsReadOnly) {
    if (std::getenv(kImportVariable)) GTEST_SKIP() << "the child's own run";
    const Row row = GetParam();
    const bool root = ::geteuid() == 0;
    if (!root && (row.ownedByOther || !row.runByOwner)) GTEST_SKIP() << "needs root: another user's library";
    if (!root && !row.ownedByOther && row.taken == Taken::Library)
        GTEST_SKIP() << "the owner here is unprivileged: the other row";
    const bool dropping = row.ownedByOther && row.runByOwner;

    testsupport::ScopedHome home;
    testsupport::TempDir outside;
    const fs::path library = base::Paths::libraryFolder();
    {
        auto opened = photos::PhotoLibrary::open(library.string());
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        writePhotos(home.path() / "first", 2, 10);
        auto imported = LibraryImport::importFolder(**opened, (home.path() / "first").string());
        ASSERT_TRUE(imported && imported->imported == 2);
    }
    ASSERT_TRUE(fs::is_directory(library / "Names"));
    writePhotos(home.path() / "card", 3, 200);
    // As an earlier start left it.
    ASSERT_TRUE(base::Paths::createFolder((home.path() / "CrashReports").string()));
    const fs::path runtime = outside.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path output = outside.path() / "start.txt";
    if (row.ownedByOther) {
        // The other user owns the home (and can reach it) as the user who made it does.
        for (const fs::path& folder : {home.path(), outside.path()})
            testsupport::forEachEntry(folder, [](const fs::path& path) {
                ASSERT_EQ(::lchown(path.c_str(), kUnprivileged, kUnprivileged), 0);
            });
        ::chmod(home.path().c_str(), 0755);
        ::chmod(outside.path().c_str(), 0755);
    }
    // The owner's own choice: nothing in what the row names may be written.
    const fs::path taken = row.taken == Taken::Library      ? library
                           : row.taken == Taken::Names      ? library / "Names"
                           : row.taken == Taken::Index      ? library / "Index.sqlite"
                                                            : home.path();
    auto takeWrites = [](const fs::path& path) {
        ::chmod(path.c_str(), testsupport::permissionsOf(path) & ~mode_t(0222));
    };
    if (fs::is_directory(taken))
        testsupport::forEachEntry(taken, takeWrites);
    else
        takeWrites(taken);
    // The library, and with the data folder the crash log's folder (left as it is, nothing logged there).
    const fs::path reports = home.path() / "CrashReports";
    auto state = [&] {
        auto tree = testsupport::folderState(library);
        if (row.taken != Taken::DataFolder) return tree;
        tree["CrashReports mode"] = std::to_string(testsupport::permissionsOf(reports));
        for (auto& [name, entry] : testsupport::folderState(reports)) tree["CrashReports/" + name] = entry;
        return tree;
    };
    const auto before = state();
    ASSERT_EQ(testsupport::permissionsOf(taken) & 0222, 0u);

    const int status = testsupport::runTestInChild("ReadOnlyLibrary.Child", [&] {
        setenv(kImportVariable, (home.path() / "card").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
        const int descriptor = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor >= 0) ::dup2(descriptor, STDERR_FILENO);
        if (dropping && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0))
            _exit(126);
    });
    std::ifstream file(output);
    const std::string said(std::istreambuf_iterator<char>(file), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << said;
    EXPECT_NE(said.find("alert: The photo library is read-only |"), std::string::npos) << said;
    EXPECT_NE(said.find("alert: Import | The photo library is read-only"), std::string::npos) << said;
    EXPECT_NE(said.find("Nothing was imported."), std::string::npos) << said;
    EXPECT_EQ(state(), before);

    // Taken back by the owner, it is a library again, with its items and none of the refused import.
    testsupport::forEachEntry(home.path(), [](const fs::path& path) {
        ::chmod(path.c_str(), testsupport::permissionsOf(path) | 0200);
    });
    if (row.ownedByOther)
        testsupport::forEachEntry(home.path(),
                                  [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0); });
    auto reopened = photos::PhotoLibrary::open(library.string());
    ASSERT_TRUE(reopened) << reopened.error().localizedDescription;
    EXPECT_FALSE((*reopened)->isReadOnly());
    EXPECT_EQ((*reopened)->fetchAssets().count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ReadOnlyLibrary,
    ::testing::Values(Row{"UnprivilegedOwner", true, true, Taken::Library},
                      Row{"RootOwner", false, true, Taken::Library},
                      Row{"AnotherOwnerOpenedByRoot", true, false, Taken::Library},
                      Row{"NamesAloneOpenedByRoot", true, false, Taken::Names},
                      Row{"IndexAloneOpenedByRoot", true, false, Taken::Index},
                      Row{"NamesAloneOpenedByItsOwner", true, true, Taken::Names},
                      Row{"DataFolderOpenedByItsOwner", false, true, Taken::DataFolder}),
    [](const auto& info) { return std::string(info.param.name); });

// The child: the application started with an import, as the owner starts it. Each alert it shows is
// written out ("alert: <title> | <message>"); the run ends once both the library's and the import's
// alerts were shown, or once an import was begun (and has ended: its summary is logged), failing.
TEST(ReadOnlyLibrary, Child) {
    const char* folder = std::getenv(kImportVariable);
    if (!folder) GTEST_SKIP() << "run by the test above";
    std::set<const ui::AlertController*> shown;
    bool library = false, import = false;
    static std::atomic<bool> imported{false};
    // The watch may first run while the start still drains the main queue, before the event loop runs:
    // the application keeps an end asked then.
    auto end = [](int status) { ui::Application::shared()->exit(status); };
    base::setLogObserver([](std::string_view line) {
        if (!line.starts_with("Import: ")) return;
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
        imported = true;
    });
    auto watch = base::Timer::scheduled(0.02, true, [&](base::Timer& timer) {
        if (imported) {
            timer.invalidate();
            end(1);
            return;
        }
        auto* window = ui::Window::keyWindow();
        auto controller = window ? window->rootViewController() : nullptr;
        for (; controller; controller = controller->presentedViewController()) {
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(controller);
            if (!alert || !shown.insert(alert.get()).second) continue;
            std::fprintf(stderr, "alert: %s | %s\n", alert->title().c_str(), alert->message().c_str());
            library |= alert->title() == "The photo library is read-only";
            import |= alert->title() == "Import";
        }
        if (!library || !import) return;
        timer.invalidate();
        end(0);
    });
    std::string program = "pixqua", option = "--import", path = folder;
    char* arguments[] = {program.data(), option.data(), path.data(), nullptr};
    const int code = DesktopApplication::run(3, arguments);
    std::fflush(nullptr);
    _exit(code == 0 && library && import ? 0 : 1);
}

}  // namespace
