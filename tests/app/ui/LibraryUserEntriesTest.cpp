// What the user keeps in the library's folders (empty folders, folders with files, links to folders)
// in Originals, in an item's folder, in Renders and in Names is the user's: a start, a start that adds a
// photo, a recovery and `pixqua --recover-library` (on a sound library and on a damaged one) leave each
// entry with its kind, mode, bytes and link target; a recovery names those under Originals among the
// files that are not the library's own (in its report, and in what `--recover-library` prints). A file
// under the library's staging name in an item's folder is the library's to remove, and is named where it
// goes: in the log on every road, and in a recovery's report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "AppUiTestSupport.h"
#include "app/ui/DesktopApplication.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Each entry below `root` (never through a link): its kind, mode and bytes or link target.
std::map<std::string, std::string> entriesOf(const fs::path& root, const std::set<std::string>& only) {
    std::map<std::string, std::string> entries;
    for (const auto& name : only) {
        const fs::path path = root / name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) continue;
        std::string what = std::to_string(status.st_mode) + " ";
        if (S_ISLNK(status.st_mode)) what += "-> " + fs::read_symlink(path).string();
        if (S_ISREG(status.st_mode)) {
            std::ifstream file(path, std::ios::binary);
            what += std::string(std::istreambuf_iterator<char>(file), {});
        }
        entries[name] = what;
    }
    return entries;
}

TEST(LibraryUserEntries, StartsAndRecoveriesLeaveTheUsersFoldersAndLinksAsTheyAre) {
    struct Road {
        const char* name;
        bool damaged;  // the index emptied first: the library needs recovery
        bool printed;  // the command line prints what the recovery did
        std::function<std::optional<photos::PhotoLibrary::RecoveryReport>(const fs::path& folder,
                                                                          const fs::path& home)>
            run;
    } roads[] = {
        {"a start", false, false,
         [](const fs::path& folder, const fs::path&) {
             auto opened = photos::PhotoLibrary::open(folder.string());
             EXPECT_TRUE(opened && !(*opened)->isReadOnly());
             return std::nullopt;
         }},
        {"a start that adds a photo", false, false,
         [](const fs::path& folder, const fs::path& home) {
             auto opened = photos::PhotoLibrary::open(folder.string());
             EXPECT_TRUE(opened);
             if (!opened) return std::nullopt;
             EXPECT_TRUE((*opened)->performChangesAndWait([&](photos::Changes& changes) {
                 changes.creationRequestForAssetFromImageAtFileURL((home / "photo.jpg").string());
             }));
             return std::nullopt;
         }},
        {"a recovery", true, false,
         [](const fs::path& folder, const fs::path&) -> std::optional<photos::PhotoLibrary::RecoveryReport> {
             auto opened = photos::PhotoLibrary::open(folder.string());
             EXPECT_TRUE(opened && (*opened)->needsRecovery());
             if (!opened) return std::nullopt;
             auto report = (*opened)->recoverIndex();
             EXPECT_TRUE(report) << report.error().localizedDescription;
             if (!report) return std::nullopt;
             return *report;
         }},
        {"--recover-library on a sound library", false, false,
         [](const fs::path&, const fs::path&) {
             char program[] = "pixqua", option[] = "--recover-library";
             char* arguments[] = {program, option, nullptr};
             EXPECT_EQ(DesktopApplication::run(2, arguments), 0);
             return std::nullopt;
         }},
        {"--recover-library on a damaged library", true, true,
         [](const fs::path&, const fs::path&) {
             char program[] = "pixqua", option[] = "--recover-library";
             char* arguments[] = {program, option, nullptr};
             EXPECT_EQ(DesktopApplication::run(2, arguments), 0);
             return std::nullopt;
         }},
    };
    for (auto& road : roads) {
        SCOPED_TRACE(road.name);
        testsupport::ScopedHome home;
        const fs::path folder = base::Paths::libraryFolder();
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        ASSERT_TRUE(image.save(QString::fromStdString((home.path() / "photo.jpg").string()), "JPEG"));
        std::string uuid;
        {
            auto opened = photos::PhotoLibrary::open(folder.string());
            ASSERT_TRUE(opened);
            ASSERT_TRUE((*opened)->performChangesAndWait([&](photos::Changes& changes) {
                auto& request = changes.creationRequestForAssetFromImageAtFileURL((home.path() / "photo.jpg").string());
                const std::string identifier = request.placeholderForCreatedAsset().localIdentifier;
                uuid = identifier.substr(0, identifier.find('/'));
            }));
        }
        const fs::path outside = home.path() / "elsewhere";
        fs::create_directories(outside / "empty");
        std::ofstream(outside / "kept.txt") << "outside the library\n";
        const std::string item = "Originals/" + uuid;
        // The user's: each entry, and whether a recovery names it (with a folder's "/").
        std::map<std::string, std::string> reported;
        auto folderAt = [&](const std::string& name, mode_t mode) {
            fs::create_directories(folder / name);
            ::chmod((folder / name).c_str(), mode);
        };
        auto fileAt = [&](const std::string& name, const std::string& text) {
            fs::create_directories((folder / name).parent_path());
            std::ofstream(folder / name) << text;
        };
        folderAt("Originals/Holiday", 0755);
        folderAt("Originals/Trip", 0700);
        fileAt("Originals/Trip/notes.txt", "the route\n");
        fs::create_directory_symlink(outside / "empty", folder / "Originals/Elsewhere");
        folderAt(item + "/my-edits", 0750);
        folderAt(item + "/prints", 0700);
        fileAt(item + "/prints/order.txt", "two copies\n");
        fs::create_directory_symlink(outside / "empty", folder / (item + "/linked"));
        folderAt("Renders/keep", 0700);
        folderAt("Renders/Edits", 0700);
        fileAt("Renders/Edits/a.txt", "an edit of mine\n");
        fs::create_directory_symlink(outside / "empty", folder / "Renders/linked");
        folderAt("Names/old", 0700);
        fileAt("Names/old/names.txt", "old names\n");
        folderAt("Names/empty", 0500);
        fs::create_directory_symlink(outside, folder / "Names/linked");
        const std::set<std::string> users = {"Originals/Holiday", "Originals/Trip", "Originals/Trip/notes.txt",
                                             "Originals/Elsewhere", item + "/my-edits", item + "/prints",
                                             item + "/prints/order.txt", item + "/linked", "Renders/keep",
                                             "Renders/Edits", "Renders/Edits/a.txt", "Renders/linked",
                                             "Names/old", "Names/old/names.txt", "Names/empty", "Names/linked"};
        const std::set<std::string> strays = {"Originals/Holiday/", "Originals/Trip/", "Originals/Elsewhere",
                                              item + "/my-edits/", item + "/prints/", item + "/linked"};
        // A file under the library's staging name in the item's folder, which no change will finish.
        const std::string staged =
            fs::path(base::File::temporaryPathFor((folder / item / "7.JPG").string())).lexically_relative(folder);
        fileAt(staged, "half written");
        const auto before = entriesOf(folder, users);
        ASSERT_EQ(before.size(), users.size());
        if (road.damaged) fs::resize_file(folder / "Index.sqlite", 0);

        std::mutex loggedMutex;
        std::string logged;
        base::setLogObserver([&](std::string_view line) {
            std::lock_guard lock(loggedMutex);
            logged.append(line).push_back('\n');
        });
        if (road.printed) testing::internal::CaptureStderr();
        auto report = road.run(folder, home.path());
        const std::string printed = road.printed ? testing::internal::GetCapturedStderr() : std::string();
        base::setLogObserver(nullptr);

        EXPECT_NE(logged.find("removing " + staged + ", left under the library's staging name"), std::string::npos)
            << logged;
        if (road.printed) {
            for (const auto& name : strays) EXPECT_NE(printed.find(name), std::string::npos) << name << "\n" << printed;
            EXPECT_NE(printed.find(staged), std::string::npos) << printed;
        }
        EXPECT_EQ(entriesOf(folder, users), before);
        EXPECT_EQ(entriesOf(outside, {"empty", "kept.txt"}).size(), 2u);
        EXPECT_FALSE(fs::exists(folder / staged));
        if (report) {
            EXPECT_EQ(std::set<std::string>(report->strayFiles.begin(), report->strayFiles.end()), strays);
            EXPECT_EQ(report->removedStagedFiles, std::vector<std::string>{staged});
        }
        // The library is whole: its item and its file are there.
        auto opened = photos::PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened);
        EXPECT_FALSE((*opened)->isReadOnly());
        EXPECT_TRUE(fs::is_regular_file(folder / item / "0.JPG"));
        EXPECT_EQ(entriesOf(folder, users), before);
    }
}

}  // namespace
