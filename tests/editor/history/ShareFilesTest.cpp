// Files handed to other applications: named from the photo's original name through the outside-name
// rule, kept inside the private temporary folder, and gone when the share ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/core/ZOVShareFiles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(ShareFiles, NamesComeFromTheOriginalNameAndStayInTheShareFolder) {
    testsupport::TempDir tmp;
    ZOVShareFiles share(tmp.path().string());
    // A path-like name keeps only its last component; nothing usable gives "Image".
    const std::pair<std::string, const char*> cases[] = {
        {"IMG_0042.HEIC", "IMG_0042.JPG"},
        {"holiday.photo.jpeg", "holiday.photo.JPG"},
        {"../../.ssh/authorized_keys", "authorized_keys.JPG"},
        {"a/b.png", "b.JPG"},
        {"..", "Image.JPG"},
        {"", "Image.JPG"},
        {std::string("evil\0name.jpg", 13), "Image.JPG"},
    };
    for (const auto& [original, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(original));
        const fs::path path = share.pathForOriginalFileName(original);
        EXPECT_EQ(path.filename().string(), expected);
        EXPECT_EQ(path.parent_path().string(), share.folder());
        EXPECT_EQ(path.parent_path().parent_path(), tmp.path());
    }
}

TEST(ShareFiles, EndingTheShareRemovesItsFiles) {
    testsupport::TempDir tmp;
    std::string folder;
    {
        ZOVShareFiles share(tmp.path().string());
        const std::string path = share.pathForOriginalFileName("IMG_1.JPG");
        std::ofstream(path) << "jpeg";
        folder = share.folder();
        ASSERT_TRUE(fs::exists(path));
        share.finish();
        EXPECT_FALSE(fs::exists(folder));
        // A new share after the end gets a fresh folder, removed when the object goes.
        folder = fs::path(share.pathForOriginalFileName("IMG_2.JPG")).parent_path().string();
        EXPECT_TRUE(fs::exists(folder));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
