// Files and folders the application makes under its data, cache, configuration and temporary folders
// are the user's alone whatever the umask, and an install whose files are open to others is closed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/maps/ScriptedHttp.h"
#include "platform/maps/TileCache.h"
#include "platform/services/CrashReporter.h"
#include "platform/store/Database.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The umask of the test; the one before comes back at the end.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Entries below `root` (and root itself when asked) that the group or others may read, write or enter.
std::vector<std::string> openToOthers(const fs::path& root, bool withRoot = true) {
    std::vector<std::string> found;
    auto check = [&](const fs::path& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode) && (status.st_mode & 077) != 0)
            found.push_back(path.string() + " " + std::to_string(status.st_mode & 0777));
    };
    if (withRoot) check(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) check(entry.path());
    return found;
}

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(PrivateFiles, EverythingTheApplicationWritesIsTheUsersAlone) {
    testsupport::ScopedHome home;
    ScopedUmask everyoneAllowed(0);  // the worst umask: only our own modes protect the files
    base::ScopedFakeClock clock;
    const std::string data = base::Paths::dataHome();
    ASSERT_TRUE(base::Paths::createFolder(data + "/Documents/Albums/2024"));

    // The device log, the user defaults and plain files of ours.
    base::setLogFile(data + "/Pixqua.log");
    base::log("a line for the log");
    base::UserDefaults defaults(base::Paths::configFolder() + "/defaults.plist");
    defaults.setValue("Recent", base::Value(std::string("IMG_0001.JPG")));
    ASSERT_TRUE(defaults.synchronize());
    ASSERT_TRUE(base::File::writeAtomically(data + "/Documents/Albums/2024/notes.txt", bytes("a note")));
    ASSERT_TRUE(base::File::copy(data + "/Documents/Albums/2024/notes.txt", data + "/Documents/copy.txt"));

    // The catalog with its write-ahead log.
    ASSERT_TRUE(base::Paths::createFolder(base::Paths::catalogFolder()));
    auto catalog = store::Database::open(base::Paths::catalogFolder() + "/Catalog.sqlite");
    ASSERT_TRUE(catalog) << catalog.error().localizedDescription;
    ASSERT_TRUE((*catalog)->run("CREATE TABLE Asset (originalFilename TEXT)", {}));
    ASSERT_TRUE((*catalog)->run("INSERT INTO Asset VALUES (?)", {base::Value(std::string("Beach.HEIC"))}));
    ASSERT_TRUE(fs::exists(base::Paths::catalogFolder() + "/Catalog.sqlite-wal"));

    // The tile cache (which places were looked at).
    testsupport::ScriptedHttpService server([](const testsupport::LocalRequest&) {
        return testsupport::LocalReply{200, {}, "tile"};
    });
    auto tiles = std::make_shared<maps::TileCache>(base::Paths::cachesFolder() + "/Tiles",
                                                   server.baseURL() + "/{z}/{x}/{y}.png", server.fetcher());
    bool fetched = false;
    tiles->tileData({5, 17, 11}, [&](std::optional<base::Data> data) { fetched = data.has_value(); });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return fetched; }, 20));

    // The crash reporter's folder and log, and the private temporary folder.
    ASSERT_TRUE(services::CrashReporter::shared().start());
    base::crashLog("a crash log line");
    services::CrashReporter::shared().stop();
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    ASSERT_TRUE(temporary) << temporary.error().localizedDescription;
    ASSERT_TRUE(base::File::writeExclusively(*temporary + "/render.JPG", bytes("jpeg")));

    // (The home itself belongs to the test.)
    EXPECT_EQ(openToOthers(home.path(), false), std::vector<std::string>{});
    (*catalog).reset();
    base::setLogFile({});
}

TEST(PrivateFiles, AnOpenInstallIsClosedAtStartWithoutFollowingLinks) {
    testsupport::ScopedHome home;
    testsupport::TempDir elsewhere;
    const fs::path data = base::Paths::dataHome();
    for (const char* folder : {"Library/originals/A", "Caches/Tiles/3/4", "Catalog"}) {
        fs::create_directories(data / folder);
        ::chmod((data / folder).c_str(), 0755);
    }
    ::chmod(data.c_str(), 0755);
    std::vector<std::pair<fs::path, mode_t>> files = {{data / "Pixqua.log", 0644},
                                                      {data / "Catalog/Catalog.sqlite", 0664},
                                                      {data / "Catalog/Catalog.sqlite-wal", 0644},
                                                      {data / "Caches/Tiles/3/4/2.tile", 0666},
                                                      {data / "Library/originals/A/IMG_0001.JPG", 0744}};
    for (const auto& [path, mode] : files) {
        ASSERT_TRUE(base::File::writeAtomically(path.string(), bytes("x"), mode));
    }
    // A link to a file of someone else's choosing is left as it is, and so is its target.
    const fs::path outside = elsewhere.path() / "shared.txt";
    ASSERT_TRUE(base::File::writeAtomically(outside.string(), bytes("shared"), 0644));
    fs::create_symlink(outside, data / "Library/link.txt");

    EXPECT_TRUE(base::Paths::restrictToUser(data.string()));
    EXPECT_EQ(openToOthers(data), std::vector<std::string>{});
    struct stat status {};
    ASSERT_EQ(::stat((data / "Library/originals/A/IMG_0001.JPG").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "the user's own permissions are kept";
    ASSERT_EQ(::stat(outside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace
