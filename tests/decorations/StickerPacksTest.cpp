// Sticker packs: the shipped packs, manifest rules, packs without manifests, lazy images.
#include "decorations/ContentTestSupport.h"
#include "decorations/core/ZOVStickerTemplatesManager.h"
#include "editmodel/LogCapture.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace fs = std::filesystem;
using contenttest::contains;
using contenttest::writeImage;
using contenttest::writePlist;

namespace {

// Tests sticker packs loaded from the shipped set and from folders written on the spot. The
// helpers here build manifests and reduce stickers to their names, so that order and content
// compare in one step. A manager reads a top-level list of pack folders, and each pack then reads
// its own manifest or, when opened directly without one, lists its pictures. Paths are settled
// from names at load, while missing image files are reported only when a picture is asked for. The
// captured log is therefore checked at both moments.
std::vector<std::string> names(const std::vector<ZOVStickerTemplatePtr>& stickers) {
    std::vector<std::string> result;
    for (const auto& sticker : stickers) result.push_back(sticker->name());
    return result;
}

// Passing a null version leaves the key out altogether, which is how the NoVersion pack below is
// made; by default the version is 1.
base::Value stickerManifest(const std::string& name, base::Array stickers, base::Value version = 1) {
    base::Dictionary manifest{{"name", base::Value(name)}, {"stickers", base::Value(std::move(stickers))}};
    if (!version.isNull()) manifest["version"] = version;
    return base::Value(manifest);
}

// An entry with a name alone, so both of its file names have to be derived from that name.
base::Value named(const std::string& name) {
    return base::Value::dictionary({{"name", name}});
}

}  // namespace

TEST(StickerPacks, ShippedPacksLoadWithNamesImagesAndThumbnails) {
    auto& manager = ZOVStickerTemplatesManager::sharedManager();
    ASSERT_EQ(manager.packs().size(), 2u);
    std::vector<ui::Image> thumbnails;
    std::size_t total = 0;
    for (const auto& pack : manager.packs()) {
        EXPECT_GE(pack->templates().size(), 12u) << pack->name();
        EXPECT_FALSE(pack->thumbnailImage().isNull()) << pack->name();
        thumbnails.push_back(pack->thumbnailImage());
        for (const auto& sticker : pack->templates()) {
            // The running total crosses pack borders: the flat list must hold the first pack's
            // stickers in order, then the second's. A list that is too short makes at() throw.
            EXPECT_EQ(manager.allTemplates().at(total++), sticker);
            EXPECT_EQ(manager.templateWithName(sticker->name(), pack->name()), sticker);
            ui::Image image = sticker->image(), thumbnail = sticker->thumbnail();
            ASSERT_FALSE(image.isNull()) << sticker->name();
            EXPECT_EQ(image.pixelWidth(), 256) << sticker->name();
            EXPECT_EQ(thumbnail.pixelWidth(), 64) << sticker->name();
            // A transparent top-left pixel shows that the alpha channel survived loading.
            EXPECT_EQ(image.qimage().pixelColor(0, 0).alpha(), 0) << sticker->name();  // cut out
            thumbnails.push_back(thumbnail);
        }
    }
    EXPECT_EQ(manager.packWithName("Party")->displayName(), "Party");
    // The display name is split at the inner capital and capitalised: bowTie becomes "Bow Tie".
    EXPECT_EQ(manager.templateWithName("bowTie", "Party")->displayName(), "Bow Tie");
    // Lookup is confined to the named pack, so a sticker from another pack gives null, as does an
    // unknown pack name.
    EXPECT_EQ(manager.templateWithName("bowTie", "Shapes"), nullptr);
    EXPECT_EQ(manager.templateWithName("heart", "Nope"), nullptr);
    contenttest::writeContactSheet("sticker-thumbnails", thumbnails, 64, 10);
}

// Googletest builds a new fixture object for each test, so each starts with an empty folder and
// its own log capture.
class StickerFolder : public ::testing::Test {
protected:
    fs::path root() const { return folder_.path(); }
    testsupport::TempDir folder_;
    LogCapture log_;
};

TEST_F(StickerFolder, ManifestRulesDropOrKeepPacks) {
    // The order of this list is the order of the loaded packs. Ghost has no folder on disk, and
    // "../A" points out of the root.
    writePlist(root() / "manifest.plist",
               base::Value::array({"A", "B", "C", "NoVersion", "NoName", "Bare", "Ghost", "../A"}));
    writePlist(root() / "A" / "manifest.plist", stickerManifest("A", {named("star"), named("moon")}));
    // Version 2 is refused, and the pack goes together with its sticker x.
    writePlist(root() / "B" / "manifest.plist", stickerManifest("B", {named("x")}, 2));
    writePlist(root() / "C" / "manifest.plist", stickerManifest("C", {named("sun")}));
    writePlist(root() / "NoVersion" / "manifest.plist",
               stickerManifest("NoVersion", {named("y")}, base::Value()));
    writePlist(root() / "NoName" / "manifest.plist", base::Value::dictionary({{"version", 1}}));
    // A manifest without a sticker list is still valid: the pack stays, with no stickers.
    writePlist(root() / "Bare" / "manifest.plist",
               base::Value::dictionary({{"version", 1}, {"name", "Bare"}}));
    ZOVStickerTemplatesManager manager(root().string());
    std::vector<std::string> packs;
    for (const auto& pack : manager.packs()) packs.push_back(pack->name());
    // B, NoVersion and NoName are dropped for a bad version or a missing name, and "../A" adds no
    // second A. Ghost stays under its listed name although it has no manifest.
    EXPECT_EQ(packs, (std::vector<std::string>{"A", "C", "Bare", "Ghost"}));
    EXPECT_EQ(names(manager.allTemplates()), (std::vector<std::string>{"star", "moon", "sun"}));
    auto lines = log_.take();
    EXPECT_TRUE(contains(lines, "Sticker pack B invalid version 2"));
    // An absent version is reported as 0, so it fails the same check as a wrong one.
    EXPECT_TRUE(contains(lines, "Sticker pack NoVersion invalid version 0"));
    EXPECT_TRUE(contains(lines, "Sticker pack NoName missing name"));
    EXPECT_TRUE(contains(lines, "Sticker pack Ghost missing or invalid manifest.plist file"));

    auto star = manager.templateWithName("star", "A");
    // Neither picture was written to disk: the paths come from the sticker's name alone, with "
    // Thumbnail" added for the small one.
    EXPECT_EQ(star->imageFilePath(), (root() / "A" / "star.png").string());
    EXPECT_EQ(star->thumbnailFilePath(), (root() / "A" / "star Thumbnail.png").string());
    // Folder A does hold a manifest.plist, but it is a dictionary describing one pack, not an
    // array of pack names, so no packs come of it.
    EXPECT_EQ(ZOVStickerTemplatesManager(root().string() + "/A").packs().size(),
              0u);  // no top-level manifest
}

TEST_F(StickerFolder, PackNameComesFromTheManifestDisplayNameFromTheFolder) {
    writePlist(root() / "manifest.plist", base::Value::array({"Fun"}));
    // The manifest's name differs from the folder's to tell the two apart, and cat is listed twice
    // to see which entry a lookup returns.
    writePlist(root() / "Fun" / "manifest.plist", stickerManifest("FunPack", {named("cat"), named("cat")}));
    ZOVStickerTemplatesManager manager(root().string());
    EXPECT_EQ(manager.packs().at(0)->name(), "FunPack");
    EXPECT_EQ(manager.packs().at(0)->displayName(), "Fun");
    // Lookup goes by the manifest's name, so the folder name Fun finds nothing even though it is
    // the one displayed.
    EXPECT_EQ(manager.templateWithName("cat", "Fun"), nullptr);
    // Of two stickers with the same name, the first listed is returned.
    EXPECT_EQ(manager.templateWithName("cat", "FunPack"), manager.packs()[0]->templates()[0]);
}

TEST_F(StickerFolder, AFolderWithoutManifestListsItsPictures) {
    fs::path pack = root() / "Loose";
    // The pack's own thumbnail and the dot file must not turn up as stickers; only cat and dog
    // may.
    writeImage(pack / "@thumb.png", 8, 8, Qt::gray);
    writeImage(pack / ".hidden.png", 8, 8, Qt::gray);
    writeImage(pack / "cat.png", 8, 8, Qt::red);
    writeImage(pack / "dog.jpg", 8, 8, Qt::blue);
    auto loose = ZOVStickerPack::packWithURL(pack.string());
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->name(), "Loose");
    auto stickers = names(loose->templates());
    // Sorted because the order of a directory listing is not something to rely on.
    std::sort(stickers.begin(), stickers.end());
    EXPECT_EQ(stickers, (std::vector<std::string>{"cat", "dog"}));
    EXPECT_EQ(loose->stickerWithName("dog")->imageFilePath(), (pack / "dog.jpg").string());
    EXPECT_EQ(loose->stickerWithName("dog")->thumbnailFilePath(), (pack / "dog@thumb.png").string());
    EXPECT_EQ(loose->thumbnailImageFilename(), (pack / "@thumb.png").string());
    EXPECT_FALSE(loose->thumbnailImage().isNull());
}

TEST_F(StickerFolder, MissingImagesLogAndHostileNamesLoadNothing) {
    writeImage(root() / "P" / "star.png", 8, 8, Qt::yellow);
    // This file really exists beside the pack, so a null image for escape below means the path was
    // refused, not that the file was absent.
    writeImage(root() / "secret.png", 8, 8, Qt::black);
    writePlist(root() / "P" / "manifest.plist",
               stickerManifest("P", {named("star"), named("ghost"),
                                     base::Value::dictionary({{"name", "escape"},
                                                              {"imageFilename", "../secret.png"},
                                                              {"thumbnailFilename", "/etc/passwd"}})}));
    auto pack = ZOVStickerPack::packWithURL((root() / "P").string());
    // The warning is already there after loading the pack, before any picture is requested.
    EXPECT_TRUE(
        contains(log_.take(), "Warning: sticker escape names a file outside its pack: ../secret.png"));
    auto star = pack->stickerWithName("star");
    // No thumbnail was written for star, so the 8-pixel width is that of star.png.
    EXPECT_EQ(star->thumbnail().pixelWidth(), 8);  // the image stands in, and is kept
    EXPECT_EQ(star->thumbnail().pixelWidth(), 8);
    auto lines = log_.take();
    // Two thumbnail requests leave a single log line, because the second is answered from the kept
    // image.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("missing thumbnail file") != std::string::npos;
                            }),
              1);

    auto ghost = pack->stickerWithName("ghost");
    EXPECT_TRUE(ghost->image().isNull());
    EXPECT_TRUE(ghost->image().isNull());
    lines = log_.take();
    // A failed image load is not remembered: both calls try again and each logs its own line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Warning: sticker ghost missing image file") !=
                                       std::string::npos;
                            }),
              2);

    auto escape = pack->stickerWithName("escape");
    EXPECT_TRUE(escape->image().isNull());
    // The absolute thumbnail path is not loaded either, and with no image to stand in for it the
    // thumbnail stays null.
    EXPECT_TRUE(escape->thumbnail().isNull());
    EXPECT_TRUE(escape->imageFilePath().empty());
}
