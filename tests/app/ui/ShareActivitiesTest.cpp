// The application's share activities and the asset item provider in the share sheet: what is offered
// for a library photo, video and live photo, what "Save to Files…" writes (read back by exiftool), and
// a provider whose write fails.

#include <nlohmann/json.hpp>

#include "AppUiTestSupport.h"
#include "app/core/ImageOutputSettings.h"
#include "app/core/ImageOutputWriter.h"
#include "app/ui/ZOVActivityItemProvider.h"
#include "app/ui/ZOVActivityViewController.h"
#include "app/ui/ZOVShareActivities.h"
#include "library/core/ZOVAsset.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/DesktopActivities.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/ImageView.h"
#include "tests/platform/photos/MovieFixture.h"
#include "support/PrivateDefaults.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using testsupport::runProgram;

// exiftool's reading of a file: group-prefixed tags.
nlohmann::json exiftool(const std::string& path) {
    // Exceptions are off in this parse, so empty or broken output gives a discarded value that is
    // not an array, and the caller gets an empty object. exiftool prints an array with one object
    // per file, hence the first element; -G0 puts the group before the tag name, as in
    // "EXIF:Make".
    auto parsed = nlohmann::json::parse(runProgram({"exiftool", "-json", "-G0", path}), nullptr, false);
    return parsed.is_array() && !parsed.empty() ? parsed[0] : nlohmann::json::object();
}

// An absent tag reads as "<missing>" instead of failing here, so a comparison with the wanted text
// fails and prints what was found. Values that are not strings come back as their JSON text, a
// number 8 as "8".
std::string tag(const nlohmann::json& tags, const char* name) {
    if (!tags.contains(name)) return "<missing>";
    return tags[name].is_string() ? tags[name].get<std::string>() : tags[name].dump();
}

// Stands in for the desktop's file dialog. It calls the completion from inside run() with whatever
// `answer` holds then, so the answer has to be set before an activity that opens a dialog is
// chosen.
class AnsweringDialogs : public ui::FileDialogProvider {
public:
    void run(const ui::FileDialogRequest& request, std::function<void(std::vector<std::string>)> completion) override {
        requests.push_back(request);
        completion(answer);
    }
    std::vector<std::string> answer;
    // Kept across calls, so a test looks at the newest request with back().
    std::vector<ui::FileDialogRequest> requests;
};

// One object serves as delegate of all three activities and notes which method was called and with
// which activity. The pointers are not owned and serve for comparing addresses.
class Editor : public ZOVOpenInAppActivityDelegate, public ZOVSaveActivityDelegate, public ZOVExportActivityDelegate {
public:
    void performSendToAppForActivity(ZOVOpenInAppActivity& activity) override { calls.push_back({"send", &activity}); }
    void performSaveForActivity(ZOVSaveActivity& activity) override { calls.push_back({"save", &activity}); }
    void performExportForActivity(ZOVExportActivity& activity) override { calls.push_back({"export", &activity}); }
    std::vector<std::pair<std::string, ui::Activity*>> calls;
};

// A gradient, so a colour tells where in the picture it was taken: red grows by 4 per column and
// green by 4 per row, with blue fixed. At 48 by 32 the last pixel has red 188 and green 124.
// Beyond 64 columns or rows the byte would wrap round to 0.
imageio::Bitmap drawnBitmap(int width, int height) {
    imageio::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto pixel = bitmap.pixel(x, y);
            pixel[0] = static_cast<std::uint8_t>(x * 4);
            pixel[1] = static_cast<std::uint8_t>(y * 4);
            pixel[2] = 90;
            pixel[3] = 255;
        }
    return bitmap;
}

// The make is the mark the tests look for in a saved file to tell whether the metadata came along.
base::Value cameraMetadata() {
    return base::Value::dictionary(
        {{imageio::keys::TIFFDictionary,
          base::Value::dictionary({{imageio::keys::TIFFMake, "Vund"}, {imageio::keys::TIFFSoftware, "Pixqua Pro"}})}});
}

class ShareActivitiesTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        dialogs = std::make_shared<AnsweringDialogs>();
        ui::DocumentPicker::setProvider(dialogs);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        library = photos::PhotoLibrary::shared();
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so the tests
        // use `library` without checking it.
        ASSERT_TRUE(library);
        fs::create_directories(home.path() / "out");
        fs::create_directories(home.path() / "sources");
    }
    // The dialog provider is set through a static call and would outlast this fixture, so it is
    // taken out before the base class is torn down.
    void TearDown() override {
        ui::DocumentPicker::setProvider(nullptr);
        apptest::AppUiTest::TearDown();
    }
    // Adds one item to the library and returns it as the application's asset. The caller's
    // function fills in the request; the new item is then found by the identifier its placeholder
    // gave.
    std::shared_ptr<ZOVAsset> addItem(const std::function<void(photos::AssetCreationRequest&)>& configure) {
        std::string identifier;
        // The block writes to `identifier` by reference and the fetch below reads it, which relies
        // on this call waiting until the change is over. A failed change is recorded, and the
        // fetch still runs.
        EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            configure(request);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        }).ok());
        return ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    }
    // Writes a 48 by 32 JPEG with its metadata and returns the path the writer chose, or an empty
    // string after a recorded failure. A name serves once per test, since the writer refuses to
    // write over an existing file.
    std::string writePhoto(const std::string& name) {
        auto written = ImageOutputWriter::writeImage(drawnBitmap(48, 32), cameraMetadata(), true,
                                                     ImageOutputSettings::kFormatJPEGStandard,
                                                     (home.path() / "sources").string(), name);
        EXPECT_TRUE(written.ok());
        return written.ok() ? *written : "";
    }
    // Shares the items, chooses "Save to Files…" and waits for the sheet's report.
    std::pair<bool, std::optional<base::Error>> saveToFiles(std::vector<ui::ActivityItem> items,
                                                            const std::string& destination) {
        auto sheet = std::make_shared<ZOVActivityViewController>(std::move(items));
        // Empty until the sheet reports, which keeps "no report yet" apart from a report that says
        // not completed.
        std::optional<std::pair<bool, std::optional<base::Error>>> report;
        sheet->completionWithItemsHandler = [&](const ui::ActivityType&, bool completed,
                                                const std::optional<base::Error>& error) {
            report = std::make_pair(completed, error);
        };
        dialogs->answer = {destination};
        EXPECT_TRUE(sheet->chooseActivity(ui::ActivityTypes::SaveToFiles));
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return report.has_value(); }, 30));
        // A wait that ran out returns the same pair as a failure without an error; the expectation
        // above is what tells the two apart.
        return report.value_or(std::make_pair(false, std::nullopt));
    }
    // Titles in the order the sheet gives them, so comparing the lists checks the order as well as
    // the contents.
    static std::vector<std::string> offered(const ui::ActivityViewController& sheet) {
        std::vector<std::string> titles;
        for (const auto& activity : sheet.availableActivities()) titles.push_back(activity->activityTitle());
        return titles;
    }

    // Declared before the two pointers below, so it is destroyed after this fixture has let go of
    // the library and the dialogs.
    testsupport::ScopedHome home;
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<AnsweringDialogs> dialogs;
};

TEST_F(ShareActivitiesTest, ApplicationActivitiesNeedADelegateAndAnImageAndCallItOnce) {
    auto editor = std::make_shared<Editor>();
    auto send = std::make_shared<ZOVOpenInAppActivity>();
    auto save = std::make_shared<ZOVSaveActivity>();
    auto exporting = std::make_shared<ZOVExportActivity>();
    std::vector<std::shared_ptr<ui::Activity>> activities{send, save, exporting};
    auto image = ui::ActivityItem::withImage(ui::Image(QImage(4, 4, QImage::Format_RGB32)));

    // No delegate is set yet, so although the item is an image the three application activities
    // stay out and the desktop's own remain.
    EXPECT_EQ(offered(ZOVActivityViewController({image}, activities)),
              (std::vector<std::string>{"Copy", "Save to Files\u2026", "Open With\u2026"}));
    send->delegate = editor;
    save->delegate = editor;
    exporting->delegate = editor;
    // The other half of the condition: the delegates are set now, but the item is a file and not
    // an image, and the list is the same.
    EXPECT_EQ(offered(ZOVActivityViewController({ui::ActivityItem::withFile("/tmp/x.jpg")}, activities)),
              (std::vector<std::string>{"Copy", "Save to Files\u2026", "Open With\u2026"}));
    auto sheet = std::make_shared<ZOVActivityViewController>(std::vector<ui::ActivityItem>{image}, activities);
    // With both a delegate and an image, the application's activities come first, in the order
    // they were passed in, followed by the desktop's.
    EXPECT_EQ(offered(*sheet), (std::vector<std::string>{"Open in App", "Save a Copy", "Export", "Copy",
                                                         "Save to Files\u2026", "Open With\u2026"}));
    EXPECT_EQ(ZOVSaveActivity::activityTypeString(), "com.vund.pixqua.activity.saveToCameraRoll");
    EXPECT_EQ(exporting->activityType(), "com.vund.pixqua.activity.export");

    ASSERT_TRUE(sheet->chooseActivity(ZOVOpenInAppActivity::activityTypeString()));
    // Runs what the choice has queued before counting, so a second call to the delegate would show
    // up too.
    base::RunLoop::drain();
    ASSERT_EQ(editor->calls.size(), 1u);
    EXPECT_EQ(editor->calls[0].first, "send");
    // The delegate gets the very activity that was passed to the sheet, not another of the same
    // type.
    EXPECT_EQ(editor->calls[0].second, send.get());

    // The sheet answers the status-bar question as its controlling screen does.
    class Hidden : public ui::ViewController {
    public:
        bool prefersStatusBarHidden() const override { return true; }
    };
    EXPECT_FALSE(sheet->prefersStatusBarHidden());
    auto controlling = std::make_shared<Hidden>();
    sheet->setViewControllerControllingStatusbar(controlling);
    EXPECT_TRUE(sheet->prefersStatusBarHidden());
}

TEST_F(ShareActivitiesTest, PhotoVideoAndLivePhotoAreSharedAsTheirOwnFiles) {
    // Asking for the version is the check that the program can be run: no output means there is
    // nothing to read the saved files with.
    if (runProgram({"exiftool", "-ver"}).empty()) GTEST_SKIP() << "exiftool is not installed";
    auto photoPath = writePhoto("Harbour");
    auto photo = addItem([&](photos::AssetCreationRequest& request) {
        photos::ResourceCreationOptions named;
        // Differs on purpose from the source file's name, Harbour, so the name suggested later can
        // be seen to come from the library's resource and not from the path.
        named.originalFilename = "IMG_0100.JPG";
        request.addResourceWithFileURL(photos::ResourceType::Photo, photoPath, named);
    });
    auto videoPath = (home.path() / "sources" / "clip.mov").string();
    ASSERT_TRUE(photostest::writeMovie(videoPath, 32, 16, 4));
    auto video = addItem([&](photos::AssetCreationRequest& request) {
        photos::ResourceCreationOptions named;
        named.originalFilename = "IMG_0101.MOV";
        request.addResourceWithFileURL(photos::ResourceType::Video, videoPath, named);
    });
    auto stillPath = writePhoto("Live");
    auto pairedPath = (home.path() / "sources" / "live.mov").string();
    ASSERT_TRUE(photostest::writeMovie(pairedPath, 32, 16, 4));
    // A live photo is one item with two resources, a still and its paired movie, plus the subtype
    // that marks it. The case below expects the still to be what is saved.
    auto live = addItem([&](photos::AssetCreationRequest& request) {
        photos::ResourceCreationOptions still, paired;
        still.originalFilename = "IMG_0102.JPG";
        paired.originalFilename = "IMG_0102.MOV";
        request.addResourceWithFileURL(photos::ResourceType::Photo, stillPath, still);
        request.addResourceWithFileURL(photos::ResourceType::PairedVideo, pairedPath, paired);
        request.setMediaSubtypes(photos::kMediaSubtypePhotoLive);
    });

    struct Case {
        const char* kind;
        std::shared_ptr<ZOVAsset> asset;
        std::string savedName, mimeTypeStart;
        bool hasMake;
    };
    for (const auto& test : {Case{"photo", photo, "IMG_0100.JPG", "image/jpeg", true},
                             Case{"video", video, "IMG_0101.MOV", "video/", false},
                             Case{"live photo", live, "IMG_0102.JPG", "image/jpeg", true}}) {
        auto provider = ZOVActivityItemProvider::activityItemProviderForAsset(test.asset);
        ZOVActivityViewController sheet({ui::ActivityItem::withProvider(provider)});
        // A provider stands as an image: the desktop's activities are all offered.
        EXPECT_EQ(offered(sheet), (std::vector<std::string>{"Copy", "Save to Files\u2026", "Open With\u2026"}))
            << test.kind;
        // The destination has no extension, as in "saved-photo", so the type exiftool reports
        // comes from the bytes written and not from the name.
        auto destination = (home.path() / "out" / (std::string("saved-") + test.kind)).string();
        auto [completed, error] = saveToFiles({ui::ActivityItem::withProvider(provider)}, destination);
        EXPECT_TRUE(completed) << test.kind << (error ? error->localizedDescription : "");
        ASSERT_EQ(dialogs->requests.back().suggestedName, test.savedName) << test.kind;
        auto tags = exiftool(destination);
        // rfind with position 0 matches at the start or not at all, so this asks for a prefix:
        // "video/quicktime" passes for "video/", while "image/jpeg" gives npos.
        EXPECT_EQ(tag(tags, "File:MIMEType").rfind(test.mimeTypeStart, 0), 0u) << test.kind;
        // Checked both ways: the photo and the still must carry the make, and the movie must not,
        // where an absent tag reads "<missing>" and compares as false.
        EXPECT_EQ(tag(tags, "EXIF:Make") == "Vund", test.hasMake) << test.kind;
    }
}

// The sheet's preview square shows the shared item's picture, made off the main thread, on screen.
TEST_F(ShareActivitiesTest, TheSheetsPreviewSquareShowsTheSharedItem) {
    auto photo = addItem([&](photos::AssetCreationRequest& request) {
        request.addResourceWithFileURL(photos::ResourceType::Photo, writePhoto("Preview"));
    });
    ASSERT_TRUE(photo);
    const QImage wanted = photo->thumbnailAtSize({156, 156}, true).orientedPixels();
    ASSERT_FALSE(wanted.isNull());
    // The colour to look for on screen. The middle of the drawn picture, column 24 and row 16, was
    // given red 96, green 64 and blue 90; taking the colour from the thumbnail allows for JPEG and
    // scaling.
    const QColor centre = wanted.pixelColor(wanted.width() / 2, wanted.height() / 2);
    auto sheet = std::make_shared<ZOVActivityViewController>(
        std::vector<ui::ActivityItem>{ui::ActivityItem::withProvider(ZOVActivityItemProvider::activityItemProviderForAsset(photo))});
    root->presentViewController(sheet, false);
    window->layoutIfNeeded();
    // The picture arrives from another thread, so the run loop has to turn until the sheet has it;
    // rendering earlier would show an empty square.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !sheet->previewImage().isNull(); }, testsupport::kWaitSeconds))
        << "the preview square stays blank";
    std::shared_ptr<ui::View> square;
    // A std::function, so that the lambda can call itself for the subviews. It walks the whole
    // tree and keeps the last image view tagged 1, the tag that tells the preview from other image
    // views.
    std::function<void(const std::shared_ptr<ui::View>&)> find = [&](const std::shared_ptr<ui::View>& view) {
        if (std::dynamic_pointer_cast<ui::ImageView>(view) && view->tag() == 1) square = view;
        for (const auto& child : view->subviews()) find(child);
    };
    find(sheet->view());
    ASSERT_TRUE(square);
    // Laid out again now that the picture is in, so the square's bounds and the rendering agree.
    window->layoutIfNeeded();
    const ui::Image shown = window->render(2);
    apptest::writeSnapshot(shown, "share-sheet-preview");
    const base::Point middle = square->convertPointToView(square->bounds().center(), nullptr);
    // The window was rendered at scale 2, so a point is doubled to find its pixel: the point (100,
    // 60) is read at pixel (200, 120).
    const QColor seen = shown.orientedPixels().pixelColor(int(middle.x * 2), int(middle.y * 2));
    // A tolerance of 12 is three columns or rows of the source gradient, enough for JPEG and
    // scaling but not for a picture shown well off its middle.
    EXPECT_NEAR(seen.red(), centre.red(), 12) << "the square shows the item's middle";
    EXPECT_NEAR(seen.green(), centre.green(), 12);
    EXPECT_NEAR(seen.blue(), centre.blue(), 12);
    sheet->cancel();
    base::RunLoop::drain();
}

TEST_F(ShareActivitiesTest, SaveToFilesWritesTheChosenFormatWithItsMetadata) {
    if (runProgram({"exiftool", "-ver"}).empty()) GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        int format;
        bool keepMetadata;
        const char* fileType;
        const char* extension;
        bool makeRead;
    };
    std::vector<Case> cases = {{ImageOutputSettings::kFormatJPEGLow, true, "JPEG", ".jpg", true},
                               {ImageOutputSettings::kFormatJPEGMaximum, false, "JPEG", ".jpg", false},
                               {ImageOutputSettings::kFormatTIFF, true, "TIFF", ".tif", true},
                               {ImageOutputSettings::kFormatPNG, false, "PNG", ".png", false}};
    // HEIC is tried just where this platform's image writer lists it, so the test also runs where
    // no such encoder exists.
    auto writable = imageio::ImageDestination::typeIdentifiers();
    if (std::find(writable.begin(), writable.end(), "public.heic") != writable.end())
        cases.push_back({ImageOutputSettings::kFormatHEIF, true, "HEIC", ".heic", true});
    int counter = 0;
    for (const auto& test : cases) {
        // A folder for each case: the two JPEG cases would otherwise collide on one name, and the
        // count of files below would be wrong. The counter moves on here, so export-0 goes with
        // chosen-1.
        auto folder = home.path() / ("export-" + std::to_string(counter++));
        fs::create_directories(folder);
        // A typed name with a path in it stays a plain name in the folder.
        auto written = ImageOutputWriter::writeImage(drawnBitmap(40, 30), cameraMetadata(), test.keepMetadata,
                                                     test.format, folder.string(), "../../Harbour.final.png");
        ASSERT_TRUE(written.ok()) << written.error().localizedDescription;
        EXPECT_EQ(fs::path(*written).parent_path(), folder);
        // The leading path is dropped and the last extension gives way to the format's own:
        // "../../Harbour.final.png" becomes "Harbour.final.tif" for TIFF. The earlier dot stays
        // part of the name.
        EXPECT_EQ(fs::path(*written).filename().string(), std::string("Harbour.final") + test.extension);

        auto destination = (home.path() / "out" / ("chosen-" + std::to_string(counter) + test.extension)).string();
        auto [completed, error] = saveToFiles({ui::ActivityItem::withFile(*written)}, destination);
        ASSERT_TRUE(completed) << test.fileType;
        auto tags = exiftool(destination);
        EXPECT_EQ(tag(tags, "File:FileType"), test.fileType);
        EXPECT_EQ(tag(tags, "Composite:ImageSize"), "40x30") << test.fileType;
        // The make is accepted under either group name; with neither present it counts as not
        // written.
        bool makeFound = tag(tags, "EXIF:Make") == "Vund" || tag(tags, "IFD0:Make") == "Vund";
        EXPECT_EQ(makeFound, test.makeRead) << test.fileType;
        // Written under a temporary name and renamed: nothing else is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << test.fileType;
    }
    // The name is never written over.
    auto again = ImageOutputWriter::writeImage(drawnBitmap(8, 8), {}, false, ImageOutputSettings::kFormatJPEGLow,
                                               (home.path() / "export-0").string(), "Harbour.final.png");
    ASSERT_FALSE(again.ok());
    // The first case left "Harbour.final.jpg" in export-0. This call asks for the same format, so
    // its typed .png turns into that same name and the write is refused.
    EXPECT_EQ(again.error().code, EEXIST);
    // A bitmap without pixels comes back as an error as well.
    EXPECT_FALSE(ImageOutputWriter::writeImage(imageio::Bitmap(), {}, false, 1, home.path().string(), "x").ok());
}

TEST_F(ShareActivitiesTest, ProviderHandsFusionActivitiesAnImageAndAFailedWriteNothing) {
    auto photo = addItem([&](photos::AssetCreationRequest& request) {
        request.addResourceWithFileURL(photos::ResourceType::Photo, writePhoto("Fused"));
    });
    auto provider = ZOVActivityItemProvider::activityItemProviderForAsset(photo);
    // The HDR-fusion activity works on the library item: an empty image, no file.
    class Fusion : public ui::Activity {
    public:
        // This type is how the activity makes itself known as the fusion one; the item it is
        // handed depends on it.
        ui::ActivityType activityType() const override { return ZOVActivityItemProvider::kHDRFusionActivityType; }
        std::string activityTitle() const override { return "HDR Fusion"; }
        bool canPerformWithActivityItems(const std::vector<ui::ActivityItem>&) const override { return true; }
        // Keeps a copy of the items, to be looked at once the sheet has reported.
        void prepareWithActivityItems(const std::vector<ui::ActivityItem>& items) override { received = items; }
        // Finishes at once, which lets the sheet go on to its completion handler.
        void performActivity() override { activityDidFinish(true); }
        std::vector<ui::ActivityItem> received;
    };
    auto fusion = std::make_shared<Fusion>();
    auto sheet = std::make_shared<ZOVActivityViewController>(
        std::vector<ui::ActivityItem>{ui::ActivityItem::withProvider(provider)},
        std::vector<std::shared_ptr<ui::Activity>>{fusion});
    bool done = false;
    sheet->completionWithItemsHandler = [&](const ui::ActivityType&, bool, const std::optional<base::Error>&) {
        done = true;
    };
    ASSERT_TRUE(sheet->chooseActivity(ZOVActivityItemProvider::kHDRFusionActivityType));
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return done; }, 30));
    ASSERT_EQ(fusion->received.size(), 1u);
    // The kind is checked apart from the content: the provider still stands as an image, but one
    // with no pixels, so no file was written for this activity.
    EXPECT_EQ(fusion->received[0].kind, ui::ActivityItem::Kind::Image);
    EXPECT_TRUE(fusion->received[0].image.isNull());

    // A file item whose file is gone: the write fails, the provider stops waiting and hands over nothing.
    auto gonePath = writePhoto("Gone");
    auto gone = ZOVAsset::assetWithURL(gonePath);
    // Removed after the asset is made and before the provider is asked for it, so the failure
    // falls in the write and not in making the asset.
    fs::remove(gonePath);
    auto failing = ZOVActivityItemProvider::activityItemProviderForAsset(gone);
    auto destination = (home.path() / "out" / "never.jpg").string();
    auto [completed, error] = saveToFiles({ui::ActivityItem::withProvider(failing)}, destination);
    EXPECT_FALSE(completed);
    // The sheet's report says that saving did not complete; the provider keeps the reason, and the
    // last check makes sure no partial file was left at the destination.
    EXPECT_TRUE(failing->lastError());
    EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
