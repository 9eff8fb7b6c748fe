/*
 * Checks how base::Paths cleans file names, places the application's folders and guards its
 * private temporary folder. The folder tests each hold a testsupport::ScopedHome and compare
 * results with paths under that home, so it must be constructed before the first call into Paths.
 */
#include "platform/base/Paths.h"

#include "platform/base/File.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace Paths = base::Paths;

TEST(Paths, SafeFileNameKeepsOnlyAPlainLastComponent) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    // A path is cut to the part after its last slash, so "../../etc/passwd" gives "passwd".
    // Nothing is returned when that part is empty, "." or "..", or holds a backslash or a NUL. The
    // NUL case passes its length of 8, since a plain literal would end at "nul".
    const Case cases[] = {
        {"IMG_0001.JPG", "IMG_0001.JPG"},
        {"Vintage Look.cube", "Vintage Look.cube"},
        {".hidden", ".hidden"},
        {"photos/IMG_0002.HEIC", "IMG_0002.HEIC"},
        {"../../etc/passwd", "passwd"},
        {"/absolute/name.png", "name.png"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"folder/", std::nullopt},
        {"folder/..", std::nullopt},
        {"back\\slash.png", std::nullopt},
        {std::string("nul\0.png", 8), std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(Paths::safeFileName(testCase.input), testCase.expected) << testCase.input;
}

TEST(Paths, FoldersFollowTheHome) {
    testsupport::ScopedHome home;
    const std::string root = home.path().string();
    EXPECT_EQ(Paths::dataHome(), root);
    EXPECT_EQ(Paths::libraryFolder(), root + "/Library");
    EXPECT_EQ(Paths::catalogFolder(), root + "/Catalog");
    EXPECT_EQ(Paths::documentsFolder(), root + "/Documents");
    EXPECT_EQ(Paths::configFolder(), root + "/config/Pixqua");

    unsetenv("PIXQUA_HOME");  // ScopedHome restores it
    EXPECT_EQ(Paths::dataHome(), root + "/data/Pixqua");
    EXPECT_EQ(Paths::configFolder(), root + "/config/Pixqua");
}

TEST(Paths, PrivateTemporaryFolderIsOnlyOurs) {
    testsupport::ScopedHome home;
    std::string folder = Paths::privateTemporaryFolder();
    ASSERT_EQ(folder, (home.path() / "tmp").string());
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A folder left open to others is closed again.
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(Paths::privateTemporaryFolder(), folder);
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(Paths, APrivateTemporaryFolderThatCannotBeMadeIsAnError) {
    testsupport::ScopedHome home;
    // A regular file now occupies the folder's path, so no folder can be created there.
    ASSERT_TRUE(base::File::writeAtomically((home.path() / "tmp").string(), base::Data{'x'}));
    auto folder = Paths::makePrivateTemporaryFolder();
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().localizedDescription.find((home.path() / "tmp").string()), std::string::npos)
        << folder.error().localizedDescription;
    // This variant has no error to return, so callers must treat an empty string as failure.
    EXPECT_EQ(Paths::privateTemporaryFolder(), "");
}
