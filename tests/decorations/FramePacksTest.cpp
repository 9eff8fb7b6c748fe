// Frame packs and templates: the shipped packs, loading rules and malformed packs.
#include "decorations/ContentTestSupport.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "editmodel/LogCapture.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace fs = std::filesystem;
using contenttest::writeImage;
using contenttest::writePlist;

namespace {

// Checks how packs and frame templates are found on disk, named, given thumbnails and loaded. The
// first test reads the shipped packs; the others write small packs into a folder of their own and
// open it through a manager, a pack or a single template. Files have to be in place before the
// object that reads them is made. Reading images and numbers can come later than finding a
// template, so several checks depend on which getter ran first.
std::vector<std::string> names(const std::vector<ZOVFrameTemplatePtr>& templates) {
    std::vector<std::string> result;
    for (const auto& frame : templates) result.push_back(frame->name());
    return result;
}

}  // namespace

TEST(FramePacks, ShippedPacksWithLocalisedNamesThumbnailsAndMetrics) {
    auto& manager = ZOVFrameTemplatesManager::sharedManager();
    ASSERT_EQ(manager.packs().size(), 2u);
    EXPECT_EQ(manager.packs()[0]->name(), "Classic");
    EXPECT_EQ(manager.packs()[1]->displayName(), "Tiled");
    EXPECT_EQ(names(manager.packs()[0]->templates()),
              (std::vector<std::string>{"Oak", "Gallery", "Gilt", "Silver", "NoFrame"}));
    EXPECT_EQ(names(manager.packs()[1]->templates()),
              (std::vector<std::string>{"Mosaic", "FilmStrip", "Ribbon"}));
    EXPECT_EQ(manager.templateWithName("NoFrame")->displayName(), "Mat Only");
    EXPECT_EQ(manager.templateWithName("FilmStrip")->displayName(), "Film Strip");
    for (const auto& pack : manager.packs()) {
        EXPECT_FALSE(pack->thumbnailImage().isNull()) << pack->name();
        for (const auto& frame : pack->templates()) {
            EXPECT_FALSE(frame->thumbnailImage().isNull()) << frame->name();
            EXPECT_LE(frame->thumbnailImage().pixelWidth(), 200) << frame->name();
            // The way back from a frame to its pack has to give the same pack object the manager
            // lists.
            EXPECT_EQ(manager.packForTemplate(frame), pack);
        }
    }
    // A registry of its own: the shared one's frames may have been drawn, and so loaded, by other tests.
    ZOVFrameTemplatesManager fresh;
    auto gilt = fresh.templateWithName("Gilt");
    // Has to come before any getter that needs the template's contents: asking for the mat
    // thickness on the next line is what loads it.
    EXPECT_FALSE(gilt->isLoaded());
    EXPECT_DOUBLE_EQ(gilt->matThickness(), double(0.8f));
    EXPECT_TRUE(gilt->isLoaded());
    EXPECT_EQ(gilt->cornerImages()->size(), 4u);
    EXPECT_DOUBLE_EQ(gilt->frameThickness(), 48);
    auto mosaic = manager.templateWithName("Mosaic");
    mosaic->load();
    EXPECT_EQ(mosaic->sideTiles()->size(), 3u);
    // A tiled frame keeps its sides in the tile list and leaves the single side image null.
    EXPECT_TRUE(mosaic->sideImage().isNull());
    // Asking for the thickness loads Oak, as it did for Gilt, so the missing corners below are
    // those of a loaded template.
    EXPECT_FALSE(manager.templateWithName("Oak")->matThickness() == 0);
    EXPECT_FALSE(manager.templateWithName("Oak")->cornerImages());  // mitred sides

    // The empty frame's name is also "", yet looking that name up finds nothing: the empty frame
    // is made on request and is in no pack.
    EXPECT_EQ(manager.templateWithName(""), nullptr);
    auto empty = ZOVFrameTemplate::templateForEmptyFrame();
    EXPECT_EQ(manager.packForTemplate(empty), nullptr);
    EXPECT_EQ(empty->name(), "");
    EXPECT_EQ(empty->displayName(), "No Frame");
    EXPECT_TRUE(empty->isLoaded());
    EXPECT_FALSE(empty->thumbnailImage().isNull());
    // Each call makes a new object, so the empty frame can't be recognised by comparing pointers.
    EXPECT_NE(empty, ZOVFrameTemplate::templateForEmptyFrame());
}

class FramePackFolder : public ::testing::Test {
protected:
    fs::path root() const { return folder_.path(); }
    // Writes the least a frame here needs, a side and a thumbnail. Without `frame` no property
    // list is written, and the template has to manage on its images alone.
    void writeTemplate(const fs::path& folder, std::optional<base::Value> frame = std::nullopt) {
        writeImage(folder / "side.png", 32, 8, Qt::darkGray);
        writeImage(folder / "thumbnail.png", 16, 16, Qt::gray);
        if (frame) writePlist(folder / "frame.plist", *frame);
    }
    testsupport::TempDir folder_;
    LogCapture log_;
};

TEST_F(FramePackFolder, ListingsStandInForMissingManifestsAndFrameLists) {
    // Wood has no pack list, so its frames come from the folder's contents: the stray text file is
    // passed over and the pack takes the folder's name.
    writeTemplate(root() / "Wood" / "Pine");
    writeTemplate(root() / "Wood" / "Birch.frame");
    contenttest::writeText(root() / "Wood" / "readme.txt", "not a frame");
    // Metal names its frames, "Gone" among them, which has no folder and has to drop out without
    // spoiling the rest.
    writePlist(root() / "Metal" / "pack.plist",
               base::Value::dictionary(
                   {{"name", "Metals"}, {"frames", base::Value::array({"Steel", "Gone", "Brass"})}}));
    writeTemplate(root() / "Metal" / "Steel");
    writeTemplate(root() / "Metal" / "Brass");
    fs::create_directories(root() / "Empty");
    contenttest::writeText(root() / "plain.txt", "not a pack");

    ZOVFrameTemplatesManager manager(root().string());
    std::vector<std::string> packs;
    for (const auto& pack : manager.packs()) packs.push_back(pack->name());
    // Sorted because there is no manifest yet and a directory listing comes in no fixed order.
    std::sort(packs.begin(), packs.end());
    EXPECT_EQ(packs, (std::vector<std::string>{"Metals", "Wood"}));  // "Empty" lists no frames

    auto wood = manager.templateWithName("Pine");
    auto woodPack = manager.packForTemplate(wood);
    auto woodNames = names(woodPack->templates());
    std::sort(woodNames.begin(), woodNames.end());
    EXPECT_EQ(woodNames, (std::vector<std::string>{"Birch", "Pine"}));  // named without the extension
    auto metal = manager.packForTemplate(manager.templateWithName("Steel"));
    // Compared unsorted: a written list keeps its own order, Steel before Brass, where an
    // alphabetical one would turn them round.
    EXPECT_EQ(names(metal->templates()), (std::vector<std::string>{"Steel", "Brass"}));
    EXPECT_EQ(metal->displayName(), "Metal");  // keyed by the folder, not by "name"
    EXPECT_FALSE(woodPack->thumbnailImage().isNull());  // a collage of its frames' thumbnails

    // Once a manifest exists it decides which folders count, so Wood is left out although it is
    // still there. A new manager is made to read it.
    writePlist(root() / "manifest.plist", base::Value::array({"Metal"}));
    EXPECT_EQ(ZOVFrameTemplatesManager(root().string()).packs().size(), 1u);
}

TEST_F(FramePackFolder, VersionAndEntryRules) {
    // The flag says whether the pack should load. A null version stands for leaving the key out,
    // which is accepted, as is the number written as a string; 2 is refused.
    const std::pair<base::Value, bool> versions[] = {
        {base::Value(1), true}, {base::Value(), true}, {base::Value(2), false}, {base::Value("1"), true}};
    int index = 0;
    for (const auto& [version, loads] : versions) {
        fs::path folder = root() / ("P" + std::to_string(index++));
        // Only the plain name "T" may come through; the entries with a path in them and the number
        // are dropped, and the pack still loads.
        base::Dictionary properties{{"frames", base::Value::array({"T", "../T", "/T", 3})}};
        if (!version.isNull()) properties["version"] = version;
        writePlist(folder / "pack.plist", base::Value(properties));
        writeTemplate(folder / "T");
        auto pack = ZOVFramePack::packWithURL(folder.string());
        EXPECT_EQ(bool(pack), loads) << version.description();
        if (pack) {
            EXPECT_EQ(names(pack->templates()), std::vector<std::string>{"T"});
        }
    }
    // A path to a file instead of a folder gives no template.
    EXPECT_EQ(ZOVFrameTemplate::templateWithURL((root() / "P0" / "pack.plist").string()), nullptr);
}

TEST_F(FramePackFolder, LoadingReadsNumbersAndSkipsMissingImages) {
    fs::path tiles = root() / "Tiles";
    writeImage(tiles / "side1.png", 20, 10, Qt::red);
    // The second tile is left out on purpose. `writeImage` encodes PNG whatever the file is
    // called, so this one holds PNG data under a .jpg name.
    writeImage(tiles / "side3.jpg", 30, 10, Qt::blue);
    writeImage(tiles / "corner.png", 10, 10, Qt::green);
    writePlist(tiles / "frame.plist",
               base::Value::dictionary({{"sideTiles", 3}, {"frameThickness", 6.5}, {"matThickness", 0.25}}));
    auto frame = ZOVFrameTemplate::templateWithURL(tiles.string());
    // The message is there before `load` is called, so the thumbnail is already looked for when
    // the template is made.
    EXPECT_TRUE(
        contenttest::contains(log_.take(), "missing thumbnail resource for frame template \"Tiles\""));
    EXPECT_EQ(frame->thumbnailImage().pixelWidth(), 10);  // the corner stands in
    frame->load();
    ASSERT_TRUE(frame->sideTiles());
    // Three tiles are announced and two exist. The gap closes up, so the third file, 30 pixels
    // wide, sits at index 1.
    EXPECT_EQ(frame->sideTiles()->size(), 2u);
    EXPECT_EQ(frame->sideTiles()->at(1).pixelWidth(), 30);
    EXPECT_EQ(frame->cornerImages()->size(), 1u);
    EXPECT_DOUBLE_EQ(frame->frameThickness(), 6.5);
    EXPECT_DOUBLE_EQ(frame->matThickness(), 0.25);
    // Margin: thickness x frameThickness / first tile height.
    EXPECT_DOUBLE_EQ(frame->frameMarginForPhotoSize({300, 200}), 50 * 6.5 / 10);

    fs::path bare = root() / "Bare";
    writeImage(bare / "side.png", 64, 12, Qt::red);
    auto mitred = ZOVFrameTemplate::templateWithURL(bare.string());
    // With neither thumbnail nor corner the side is used, and its height of 12 sets the square.
    EXPECT_EQ(mitred->thumbnailImage().pixelWidth(), 12);  // the side cropped to a square
    mitred->load();
    EXPECT_FALSE(mitred->cornerImages());
    // No thickness is given, so the side's height of 12 takes its place. Margin and thickness for
    // a photo then agree: 500 × 12 / 12 = 500.
    EXPECT_DOUBLE_EQ(mitred->frameThickness(), 12);
    EXPECT_DOUBLE_EQ(mitred->frameThicknessForPhotoSize({3000, 2000}), 500);
    EXPECT_DOUBLE_EQ(mitred->frameMarginForPhotoSize({3000, 2000}), 500);

    // The thumbnail is 240 pixels wide; the template is made only for the message this causes.
    writeImage(root() / "Big" / "thumbnail.png", 240, 20, Qt::red);
    ZOVFrameTemplate::templateWithURL((root() / "Big").string());
    EXPECT_TRUE(contenttest::contains(log_.take(), "excessively large thumbnail"));
}

// A pack without a thumbnail of its own shows a collage of its first three frames' thumbnails.
TEST_F(FramePackFolder, APackWithoutAThumbnailShowsItsFirstThreeFrames) {
    // Sizes that leave part of each print visible under the ones above it (the first lies on top).
    const std::tuple<const char*, QColor, int> frames[] = {{"Bare", QColor(), 0},
                                                           {"Red", Qt::red, 12},
                                                           {"Green", Qt::green, 48},
                                                           {"Blue", Qt::blue, 48},
                                                           {"Yellow", Qt::yellow, 48}};
    base::Array names;
    for (const auto& [name, colour, side] : frames) {
        names.push_back(base::Value(name));
        // The invalid colour marks the frame that gets an empty folder.
        if (colour.isValid())
            writeImage(root() / "Colours" / name / "thumbnail.png", side, side, colour);
        else
            fs::create_directories(root() / "Colours" / name);  // no thumbnail, corner or side: skipped
    }
    // The written list fixes the order, without which "the first three" would depend on the
    // directory listing.
    writePlist(root() / "Colours" / "pack.plist", base::Value::dictionary({{"frames", base::Value(names)}}));
    ZOVFrameTemplatesManager manager(root().string());
    ASSERT_EQ(manager.packs().size(), 1u);
    const ui::Image& collage = manager.packs().front()->thumbnailImage();
    ASSERT_FALSE(collage.isNull());
    EXPECT_EQ(collage.size(), base::Size(80, 80));
    // An unpremultiplied format, so that a partly transparent pixel still shows its own colour
    // when compared.
    const QImage pixels = collage.orientedPixels().convertToFormat(QImage::Format_RGBA8888);
    auto count = [&](QColor wanted) {
        int found = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const QColor c = pixels.pixelColor(x, y);
                // Scaling and overlapping edges blend colours, so a pixel counts if it is nearly
                // opaque and within 40 of the wanted value in each channel. Pure red thus needs
                // red above 215 and the others below 40.
                if (c.alpha() > 200 && std::abs(c.red() - wanted.red()) < 40 &&
                    std::abs(c.green() - wanted.green()) < 40 && std::abs(c.blue() - wanted.blue()) < 40)
                    ++found;
            }
        return found;
    };
    EXPECT_GT(count(Qt::red), 20);  // the first three frames, less the one without a thumbnail
    EXPECT_GT(count(Qt::green), 20);
    // Bare uses up one of the three places although it shows nothing, so Blue, the fourth, does
    // not move up.
    EXPECT_EQ(count(Qt::blue), 0);
    EXPECT_EQ(count(Qt::yellow), 0);
    contenttest::writeContactSheet("frame-pack-collage", {collage});
}
