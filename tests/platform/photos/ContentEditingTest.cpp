// Content editing: inputs, committed outputs with adjustment data, revert; originals stay intact.
#include <atomic>
#include <filesystem>
#include <fstream>

#include "PhotosTestSupport.h"
#include "platform/photos/ImageManager.h"
#include "platform/base/File.h"
#include "support/OtherWriters.h"
#include "support/QueueControl.h"

namespace fs = std::filesystem;
using namespace photos;
using photostest::LibraryTest;

namespace {

// Follows an edit from opening an item, through committing a rendered file with its adjustment
// data, to reverting it, and checks that the original stays as it was. The fixture turns the
// library's callbacks into plain calls: input() opens an item, commit() makes an output from that
// input and attaches it in a change, and centre() samples the picture served, so that tests tell
// original from render by colour. Tests fetch an item again by identifier after changing it, to
// see its new state. This constant is the data that commits store and later reads are compared
// with.
const AdjustmentData kAdjustment{"com.vund.pixqua", "1.0.0", {1, 2, 3, 4}};

class ContentEditingTest : public LibraryTest {
protected:
    // Opens the item and blocks until the input is delivered. canHandle is the answer given when
    // the library asks whether the editor understands the stored adjustment data; on an edited
    // item it decides between the original with its data and the render alone.
    ContentEditingInputPtr input(const Asset& item, bool canHandle) {
        ContentEditingInputRequestOptions options;
        options.canHandleAdjustmentData = [canHandle](const AdjustmentData&) { return canHandle; };
        std::promise<ContentEditingInputPtr> delivered;
        auto future = delivered.get_future();
        // The callback captures the local promise by reference, which holds because the function
        // waits for delivery before it returns.
        library->requestContentEditingInput(
            item, options,
            [&](ContentEditingInputPtr in, const base::Dictionary&) { delivered.set_value(in); });
        return photostest::waitFor(future);
    }

    // Commits a one-colour render as the item's edit. The file has to be at the output's own URL
    // before the change runs, since the change takes it from there. A failed ASSERT here leaves
    // this helper, not the calling test.
    void commit(const Asset& item, const ContentEditingInput& in, QColor colour, int width = 32, int height = 24) {
        auto output = std::make_shared<ContentEditingOutput>(in);
        output->setAdjustmentData(kAdjustment);
        photostest::writeJPEG(output->renderedContentURL(), width, height, colour);
        ASSERT_TRUE(library->performChangesAndWait(
            [&](Changes& c) { c.changeRequestForAsset(item).setContentEditingOutput(output); }));
        EXPECT_FALSE(fs::exists(output->renderedContentURL()));  // moved into the library
    }

    QColor centre(const Asset& item, ImageRequestVersion version, base::Size size = kImageManagerMaximumSize) {
        ImageRequestOptions options;
        // Makes the callback run before the request returns, so `image` is filled when it is read
        // below.
        options.synchronous = true;
        options.version = version;
        ui::Image image;
        ImageManager::defaultManager().requestImageForAsset(
            item, size, ImageContentMode::AspectFit, options,
            [&](const ui::Image& delivered, const base::Dictionary&) { image = delivered; });
        // Without a picture the result is an invalid QColor.
        if (image.isNull()) return {};
        return image.qimage().pixelColor(image.pixelWidth() / 2, image.pixelHeight() / 2);
    }
};

// A JPEG of inks (CMYK, inverted CMYK under an Adobe marker, YCCK; with a CMYK profile in which cyan ink
// looks yellow, red and blue of the plain conversion changing places, or without one) and a grey JPEG
// become items, shown whole and as a thumbnail and opened for editing in the colours the file gives:
// its profile's where it has one, else the plain conversion's; never refused.
TEST_F(ContentEditingTest, InkAndGreyJpegsAreAddedShownAndOpenedForEditingInTheirOwnColours) {
    using testsupport::writers::JpegInks;
    const int width = 32, height = 24;
    // Four bytes a pixel, one for each ink: 32 x 24 x 4 = 3072. The loop sets the first of each
    // four to 255, giving full cyan and no other ink.
    testsupport::writers::Bytes cyan(std::size_t(width) * height * 4, 0);
    for (std::size_t i = 0; i < cyan.size(); i += 4) cyan[i] = 255;
    const auto profile = testsupport::writers::cmykProfile();
    // The profile turns cyan ink yellow, so a decoder that ignored it would give (0, 255, 255) for
    // (255, 255, 0), far beyond the tolerance of 20 in red and blue.
    const QColor yellow(255, 255, 0), plainCyan(0, 255, 255), grey(128, 128, 128);
    struct Case {
        const char* name;
        testsupport::writers::Bytes bytes;
        QColor expected;
    } cases[] = {
        {"inverted CMYK with its profile", testsupport::writers::inkJpeg(width, height, cyan, JpegInks::InvertedCMYK, profile),
         yellow},
        {"CMYK without a profile", testsupport::writers::inkJpeg(width, height, cyan, JpegInks::CMYK), plainCyan},
        {"YCCK with its profile", testsupport::writers::inkJpeg(width, height, cyan, JpegInks::YCCK, profile), yellow},
        {"YCCK without a profile", testsupport::writers::inkJpeg(width, height, cyan, JpegInks::YCCK), plainCyan},
        {"grey", testsupport::writers::greyJpeg(width, height, testsupport::writers::Bytes(std::size_t(width) * height, 128)),
         grey},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = (home.path() / "scan.jpg").string();
        ASSERT_TRUE(base::File::write(path, test.bytes, {}));
        std::string identifier;
        // The identifier is taken inside the block from the placeholder, and the item is fetched
        // by it once the change is done.
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            identifier =
                changes.creationRequestForAssetFromImageAtFileURL(path).placeholderForCreatedAsset().localIdentifier;
        }));
        auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
        ASSERT_TRUE(item);
        // The tolerance leaves room for JPEG loss and for rounding in the colour conversion.
        auto expectColour = [&](QColor colour) {
            EXPECT_NEAR(colour.red(), test.expected.red(), 20);
            EXPECT_NEAR(colour.green(), test.expected.green(), 20);
            EXPECT_NEAR(colour.blue(), test.expected.blue(), 20);
        };
        // 8 x 6 has the 4:3 shape of the 32 x 24 picture, so the aspect fit can fill it.
        for (const base::Size size : {kImageManagerMaximumSize, base::Size{8, 6}}) {
            SCOPED_TRACE(size == kImageManagerMaximumSize ? "shown whole" : "shown as a thumbnail");
            expectColour(centre(*item, ImageRequestVersion::Current, size));
        }
        auto in = input(*item, false);
        ASSERT_TRUE(in);
        // Fatal, because the pixel read below needs a picture.
        ASSERT_FALSE(in->displaySizeImage.isNull());
        SCOPED_TRACE("opened for editing");
        // Samples pixel (16, 12), the middle of the display image at the file's own size.
        expectColour(in->displaySizeImage.qimage().pixelColor(width / 2, height / 2));
    }
}

TEST_F(ContentEditingTest, CommitKeepsTheOriginalAndRevertRestoresIt) {
    auto identifier = addPhoto(32, 24);
    auto item = asset(identifier);
    auto original = AssetResource::assetResourcesForAsset(*item)[0].filePath();
    // Size and modification time are noted before the first edit and compared after two commits
    // and a revert, so a rewrite of the original at any of these steps would show.
    auto originalBytes = fs::file_size(original);
    auto originalTime = fs::last_write_time(original);

    auto first = input(*item, true);
    ASSERT_TRUE(first);
    // An item not yet edited has no data to hand over, even to an editor that says it can handle
    // it.
    EXPECT_FALSE(first->adjustmentData);
    EXPECT_EQ(first->fullSizeImageURL, original);
    EXPECT_EQ(first->displaySizeImage.pixelWidth(), 32);
    commit(*item, *first, QColor(0, 0, 255), 24, 24);  // a square crop

    auto edited = asset(identifier);
    EXPECT_TRUE(edited->hasAdjustments());
    // The item is listed at the size its edit shows.
    EXPECT_EQ(edited->pixelWidth(), 24);
    EXPECT_EQ(edited->pixelHeight(), 24);
    auto resources = AssetResource::assetResourcesForAsset(*edited);
    // The original stays first, followed by the render and the adjustment data; the checks below
    // use these positions.
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[1].type(), ResourceType::FullSizePhoto);
    EXPECT_EQ(resources[2].type(), ResourceType::AdjustmentData);
    EXPECT_EQ(library->adjustmentDataForAsset(*edited), kAdjustment);
    // The render is pure blue and the original has little blue, so the two versions fall on either
    // side of wide thresholds that JPEG loss does not cross.
    EXPECT_GT(centre(*edited, ImageRequestVersion::Current).blue(), 200);
    EXPECT_LT(centre(*edited, ImageRequestVersion::Unadjusted).blue(), 100);

    // An editor that understands the data gets the original and the data; one that does not gets
    // the rendered image alone.
    auto understood = input(*edited, true);
    EXPECT_EQ(understood->fullSizeImageURL, original);
    EXPECT_EQ(understood->adjustmentData, kAdjustment);
    auto foreign = input(*edited, false);
    // This editor starts from the render, and without the data it cannot know that an edit lies
    // beneath.
    EXPECT_EQ(foreign->fullSizeImageURL, resources[1].filePath());
    EXPECT_FALSE(foreign->adjustmentData);

    // A second edit replaces the first render; the old render file goes.
    commit(*edited, *understood, QColor(0, 255, 0));
    // `resources` was read before the second commit, so its path still names the first render.
    EXPECT_FALSE(fs::exists(resources[1].filePath()));

    ASSERT_TRUE(library->performChangesAndWait(
        [&](Changes& c) { c.changeRequestForAsset(*edited).revertAssetContentToOriginal(); }));
    auto reverted = asset(identifier);
    EXPECT_FALSE(reverted->hasAdjustments());
    // The size listed goes back from the render's to the original's 32 x 24.
    EXPECT_EQ(reverted->pixelWidth(), 32);
    EXPECT_EQ(reverted->pixelHeight(), 24);
    EXPECT_FALSE(library->adjustmentDataForAsset(*reverted));
    EXPECT_EQ(AssetResource::assetResourcesForAsset(*reverted).size(), 1u);
    EXPECT_TRUE(fs::is_empty(fs::path(library->folder()) / "Renders") ||
                !fs::exists(fs::path(library->folder()) / "Renders"));
    EXPECT_EQ(fs::file_size(original), originalBytes);
    EXPECT_EQ(fs::last_write_time(original), originalTime);
    EXPECT_LT(centre(*reverted, ImageRequestVersion::Current).blue(), 100);
}

TEST_F(ContentEditingTest, AnOutputWithoutItsRenderedFileFailsAndChangesNothing) {
    auto item = asset(addPhoto());
    // No file is written at the output's URL in this test; the adjustment data is set, so the
    // render is the one part lacking.
    auto in = input(*item, false);
    auto output = std::make_shared<ContentEditingOutput>(*in);
    output->setAdjustmentData(kAdjustment);
    auto result = library->performChangesAndWait(
        [&](Changes& c) { c.changeRequestForAsset(*item).setContentEditingOutput(output); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, kErrorInvalidRequest);
    // The item is fetched again, so this reads what the library stored and not the older object.
    EXPECT_FALSE(asset(item->localIdentifier())->hasAdjustments());
}

TEST_F(ContentEditingTest, NewItemsMayCarryARenditionAndTheAdjustmentResourceReadsAsAPropertyList) {
    auto source = photostest::writeJPEG(home.path() / "base.jpg", 16, 16);
    std::string identifier;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& c) {
        auto& request = c.creationRequestForAsset();
        request.addResourceWithFileURL(ResourceType::Photo, source);
        // There is no item to open for an input yet, so the output is made from the placeholder's
        // identifier, which the finished item keeps.
        auto output =
            std::make_shared<ContentEditingOutput>(request.placeholderForCreatedAsset().localIdentifier);
        output->setAdjustmentData(kAdjustment);
        // The render is written within the block, before the output is attached and the change is
        // carried out.
        photostest::writeJPEG(output->renderedContentURL(), 12, 8, Qt::green);
        request.setContentEditingOutput(output);
        identifier = request.placeholderForCreatedAsset().localIdentifier;
    }));
    auto item = asset(identifier);
    ASSERT_TRUE(item && item->hasAdjustments());
    EXPECT_EQ(item->pixelWidth(), 12);  // the rendition's size, not the 16 x 16 original's
    EXPECT_EQ(item->pixelHeight(), 8);
    auto resources = AssetResource::assetResourcesForAsset(*item);
    // The adjustment data is the last resource, so back() is what gets written out below.
    ASSERT_EQ(resources.back().type(), ResourceType::AdjustmentData);
    auto target = home.path() / "adjustment.plist";
    std::promise<std::optional<base::Error>> written;
    auto future = written.get_future();
    ResourceManager::defaultManager().writeDataForAssetResource(
        resources.back(), target.string(), {},
        [&](std::optional<base::Error> error) { written.set_value(error); });
    // The callback hands over an optional error, and an empty one means the write succeeded.
    EXPECT_FALSE(photostest::waitFor(future));
    std::ifstream file(target);
    std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(text.find("<string>com.vund.pixqua</string>"), std::string::npos);
    // The data bytes in base64: 1, 2, 3 become AQID, and the remaining 4 becomes BA with two signs
    // of padding.
    EXPECT_NE(text.find("<data>AQIDBA==</data>"), std::string::npos);

    // Writing over an existing file is an error.
    std::promise<std::optional<base::Error>> again;
    // A promise can be fulfilled once, so the second write needs its own.
    auto againFuture = again.get_future();
    ResourceManager::defaultManager().writeDataForAssetResource(
        resources.back(), target.string(), {},
        [&](std::optional<base::Error> error) { again.set_value(error); });
    EXPECT_TRUE(photostest::waitFor(againFuture));
}

}  // namespace

namespace {

TEST_F(ContentEditingTest, ACancelledInputRequestNeverDeliversAndOthersDeliverOnce) {
    auto item = asset(addPhoto());
    // Atomic, as the callbacks may count on a worker thread while the test runs on.
    std::atomic<int> cancelledCalls{0}, keptCalls{0};
    ImageRequestID cancelled = 0, kept = 0;
    {
        // The braces set the order: both requests and the cancel are made while the workers are
        // held, and the end of the scope lets them go. Otherwise the first request could deliver
        // before it was cancelled.
        testsupport::HeldWorkers held;  // the requests wait until the cancel has been made
        cancelled = library->requestContentEditingInput(
            *item, {}, [&](ContentEditingInputPtr, const base::Dictionary&) { ++cancelledCalls; });
        kept = library->requestContentEditingInput(
            *item, {}, [&](ContentEditingInputPtr input, const base::Dictionary&) {
                EXPECT_TRUE(input);
                ++keptCalls;
            });
        library->cancelContentEditingInputRequest(cancelled);
    }
    EXPECT_NE(cancelled, kept);
    // Waits for the queued work to finish. Without it a count of 0 for the cancelled request could
    // just mean that its turn had not come.
    testsupport::drainGlobalQueues();
    EXPECT_EQ(keptCalls.load(), 1);
    EXPECT_EQ(cancelledCalls.load(), 0);
    library->cancelContentEditingInputRequest(kept);  // after delivery: nothing happens
    EXPECT_EQ(keptCalls.load(), 1);
}

}  // namespace
