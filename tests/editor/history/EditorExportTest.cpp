// The editor's output roads, each ending with what they leave behind: an export adds a library item in
// the chosen format and size, with or without the photo's metadata but always with the software tag; a
// failed export says so in the "Save" alert and counts no review event; the share sheet's item is a file
// named after the photo in a share folder of its own, gone when the share ends; a send to another app
// writes its file in a private folder (never the documents folder), keeps no metadata the user switched
// off, and tells when the file cannot be written; the choices of the output settings page are what the
// next export writes.
#include <filesystem>
#include <map>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "../screen/EditorTestSupport.h"
#include "app/core/StoreReviewPromptController.h"
#include "app/ui/ZOVAppDelegate.h"
#include "app/ui/ImageOutputSettingsViewController.h"
#include "app/ui/ZOVActivityViewController.h"
#include "app/ui/ZOVShareActivities.h"
#include "app/ui/ZOVUISkin.h"
#include "common/UIDeviceHardware.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "platform/base/Localized.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/imageio/ImageSource.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/StoreReview.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/SettingsViewController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "support/ShownControls.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"
#include "support/HeldLibraryChanges.h"

namespace {

namespace fs = std::filesystem;
using editortest::EditorTest;
namespace keys = imageio::keys;

constexpr int kWidth = 400, kHeight = 300;

// A file read back: its type, pixel size, properties and byte count.
struct ReadBack {
    std::string type;
    std::int64_t width = 0, height = 0;
    base::Value properties;
    std::uintmax_t bytes = 0;
    double meanLevel = -1;
};

ReadBack readBack(const std::string& path) {
    ReadBack result;
    auto source = imageio::ImageSource::createWithURL(path);
    if (!source.ok()) {
        ADD_FAILURE() << "unreadable: " << path << " (" << (fs::exists(path) ? fs::file_size(path) : 0) << " bytes): "
                      << source.error().localizedDescription;
        return result;
    }
    result.type = (*source)->type();
    auto properties = (*source)->propertiesAtIndex(0);
    if (properties.ok()) result.properties = *properties;
    result.width = result.properties[keys::PixelWidth].toInt();
    result.height = result.properties[keys::PixelHeight].toInt();
    result.bytes = fs::file_size(path);
    auto bitmap = (*source)->imageAtIndex(0);
    if (bitmap.ok()) {
        double sum = 0;
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x)
                for (int c = 0; c < 3; ++c) sum += bitmap->pixel(x, y)[c];
        result.meanLevel = sum / (3.0 * 255.0 * bitmap->width * bitmap->height);
    }
    return result;
}

bool hasGPS(const base::Value& properties) {
    return properties.contains(keys::GPSDictionary) && properties[keys::GPSDictionary].size() > 0;
}

std::string software(const base::Value& properties) {
    return properties[keys::TIFFDictionary][keys::TIFFSoftware].toString();
}

// A file dialog that answers every save with a path of the test's.
class AnsweringDialogs : public ui::FileDialogProvider {
public:
    std::string answer;
    void run(const ui::FileDialogRequest&, std::function<void(std::vector<std::string>)> completion) override {
        completion(answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{answer});
    }
};

class EditorExportTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        StoreReviewPromptController::shared().setReviewRequester([this] { ++reviewRequests; });
        base::setCrashLogSink([this](std::string_view line) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(line);
        });
        ui::DesktopLauncher::shared().setRunner([this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            return true;
        });
        dialogs = std::make_shared<AnsweringDialogs>();
        ui::DocumentPicker::setProvider(dialogs);
    }
    void TearDown() override {
        EditorTest::TearDown();
        ui::DocumentPicker::setProvider(nullptr);
        ui::DesktopLauncher::shared().setRunner(nullptr);
        base::setCrashLogSink(nullptr);
        StoreReviewPromptController::shared().setReviewRequester(nullptr);
        for (const char* key : {ImageOutputSettings::keysForMode(kImageOutputModeSendToApp).metadata,
                                ImageOutputSettings::keysForMode(kImageOutputModeSendToApp).imageSize})
            base::UserDefaults::standard().removeValue(key);
    }

    // A library photo of one grey with GPS and camera data, under an original file name.
    std::shared_ptr<ZOVAsset> libraryPhoto(const std::string& originalName, int width = kWidth,
                                           int height = kHeight) {
        imageio::Bitmap bitmap(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = bitmap.pixel(x, y);
                p[0] = p[1] = p[2] = 100;
                p[3] = 255;
            }
        auto destination = imageio::ImageDestination::createWithData(imageio::types::JPEG);
        destination->addImage(
            bitmap, base::Value::dictionary(
                        {{keys::Orientation, 1},
                         {keys::GPSDictionary, base::Value::dictionary({{keys::GPSLatitude, 48.85},
                                                                        {keys::GPSLatitudeRef, "N"},
                                                                        {keys::GPSLongitude, 2.35},
                                                                        {keys::GPSLongitudeRef, "E"}})},
                         {keys::TIFFDictionary, base::Value::dictionary({{"Make", "TestCam"}})}}));
        EXPECT_TRUE(destination->finalize());
        const std::string source = file("source-" + std::to_string(counter++) + ".jpg").string();
        EXPECT_TRUE(base::File::write(source, destination->data(), {}));
        auto library = photos::PhotoLibrary::shared();
        std::string identifier;
        EXPECT_TRUE(library
                        ->performChangesAndWait([&](photos::Changes& changes) {
                            auto& request = changes.creationRequestForAsset();
                            request.addResourceWithFileURL(photos::ResourceType::Photo, source,
                                                           {originalName, "public.jpeg", false});
                            identifier = request.placeholderForCreatedAsset().localIdentifier;
                        })
                        .ok());
        return ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    }
    std::shared_ptr<ZOVEditViewController> openEdited(const std::string& originalName, int width = kWidth,
                                                      int height = kHeight) {
        auto asset = libraryPhoto(originalName, width, height);
        presenter->assets = {asset};
        auto editor = present(asset);
        EXPECT_TRUE(waitForWorkingImage(editor));
        settle(1);
        // A visible edit, so that output can be told from the original.
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(1.0));
        return editor;
    }
    static std::set<std::string> libraryIdentifiers() {
        std::set<std::string> identifiers;
        auto all = photos::PhotoLibrary::shared()->fetchAssets();
        for (std::size_t i = 0; i < all.count(); ++i) identifiers.insert(all.objectAtIndex(i)->localIdentifier());
        return identifiers;
    }
    // The files of the library items that are not among `before`.
    static std::vector<std::string> newItemFiles(const std::set<std::string>& before) {
        std::vector<std::string> files;
        auto all = photos::PhotoLibrary::shared()->fetchAssets();
        for (std::size_t i = 0; i < all.count(); ++i) {
            auto asset = all.objectAtIndex(i);
            if (before.count(asset->localIdentifier())) continue;
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*asset))
                if (!resource.filePath().empty()) {
                    files.push_back(resource.filePath());
                    break;
                }
        }
        return files;
    }
    // What the editor's container (or the editor) presents.
    std::shared_ptr<ui::ViewController> presented(ZOVEditViewController& editor) {
        if (auto shown = editor.presentedViewController()) return shown;
        return container->presentedViewController();
    }
    std::string hudText(ZOVEditViewController& editor) {
        auto hud = ui::ProgressHUD::HUDForView(editor.view());
        return hud ? hud->label()->text() : std::string();
    }
    int exportAnalytics() {
        std::lock_guard lock(logMutex);
        int count = 0;
        for (const auto& line : logLines)
            if (line.rfind("GAM (event): Export - Editor - ", 0) == 0) ++count;
        return count;
    }
    static std::int64_t reviewEvents() {
        return base::UserDefaults::standard().integerForKey(StoreReviewPromptController::kEventCountKey, 0);
    }
    std::shared_ptr<ImageOutputSettingsViewController> waitForDialog(ZOVEditViewController& editor) {
        std::shared_ptr<ImageOutputSettingsViewController> dialog;
        waitFor([&] {
            dialog = std::dynamic_pointer_cast<ImageOutputSettingsViewController>(presented(editor));
            return dialog && !dialog->isBeingPresented();
        }, 5);
        return dialog;
    }
    // The activity button's tap and the share sheet it brings up.
    std::shared_ptr<ZOVActivityViewController> openShareSheet(ZOVEditViewController& editor) {
        tapCenterOf(*editor.activityButton());
        std::shared_ptr<ZOVActivityViewController> sheet;
        waitFor([&] {
            sheet = std::dynamic_pointer_cast<ZOVActivityViewController>(presented(editor));
            return sheet && !sheet->isBeingPresented();
        }, 5);
        return sheet;
    }
    void longPress(const ui::View& view) {
        const int touch = window->touchDown(view.convertPointToView(view.bounds().center(), nullptr));
        settle(0.8);
        window->touchUp(touch);
        settle(0.5);
    }

    std::shared_ptr<AnsweringDialogs> dialogs;
    std::vector<std::vector<std::string>> launched;
    std::mutex logMutex;
    std::vector<std::string> logLines;
    int reviewRequests = 0;
    int counter = 0;
};

TEST_F(EditorExportTest, EachFormatAndSizeBecomesANewLibraryItem) {
    struct Case {
        const char* name;
        int format;
        bool metadata;     // the dialog's switch
        double sizeValue;  // the size slider: 0 small, 1 the whole image
        const char* type;
        std::int64_t width, height;
        bool carriesMetadata;  // the format stores GPS and the software tag
    };
    const Case cases[] = {
        {"JPEG (Low), metadata, whole", ImageOutputSettings::kFormatJPEGLow, true, 1, imageio::types::JPEG, kWidth,
         kHeight, true},
        {"JPEG (Standard), no metadata, small", ImageOutputSettings::kFormatJPEGStandard, false, 0,
         imageio::types::JPEG, 128, 96, true},
        {"JPEG (Maximum), metadata, whole", ImageOutputSettings::kFormatJPEGMaximum, true, 1, imageio::types::JPEG,
         kWidth, kHeight, true},
        {"PNG, small", ImageOutputSettings::kFormatPNG, false, 0, imageio::types::PNG, 128, 96, false},
        {"TIFF, metadata, whole", ImageOutputSettings::kFormatTIFF, true, 1, imageio::types::TIFF, kWidth, kHeight,
         true},
        {"TIFF, no metadata, small", ImageOutputSettings::kFormatTIFF, false, 0, imageio::types::TIFF, 128, 96,
         true},
        {"HEIF, no metadata, whole", ImageOutputSettings::kFormatHEIF, false, 1, imageio::types::HEIC, kWidth,
         kHeight, true},
    };
    auto editor = openEdited("IMG_0815.JPG");
    ASSERT_TRUE(editor->currentPhotoMetadata());
    ASSERT_TRUE(hasGPS(base::Value(*editor->currentPhotoMetadata())));
    std::map<int, std::uintmax_t> jpegBytes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format == ImageOutputSettings::kFormatHEIF && !UIDeviceHardware::canEncodeHEIF()) continue;
        const auto before = libraryIdentifiers();
        const auto reviewsBefore = reviewEvents();

        // The Save button's long press asks for the export's settings.
        longPress(*editor->saveButton());
        auto dialog = waitForDialog(*editor);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->mode(), kImageOutputModeExport);
        EXPECT_EQ(presenter->exitRequests, 0);  // the press did not save and close
        {
            // The dialog's rows lie on an opaque panel, and the editor around it is dimmed.
            window->layoutIfNeeded();
            const QImage shown = window->render(1).orientedPixels();
            const base::Rect panel = dialog->panel()->convertRectToView(dialog->panel()->bounds(), nullptr);
            EXPECT_GT(panel.minY(), 0);
            const QColor inside = shown.pixelColor(int(panel.midX()), int(panel.minY()) + 2);
            const QColor skin = ZOVUISkin::sharedSkin().backgroundColor().qcolor();
            EXPECT_NEAR(inside.red(), skin.red(), 3);
            EXPECT_NEAR(inside.green(), skin.green(), 3);
            EXPECT_NEAR(inside.blue(), skin.blue(), 3);
            const QColor around = shown.pixelColor(int(panel.midX()), int(panel.minY()) - 20);
            EXPECT_LT(around.lightness(), 80) << "the editor behind the dialog is not dimmed";
        }
        dialog->selectFileFormat(c.format);
        dialog->metadataSwitch()->setOn(c.metadata && c.format != ImageOutputSettings::kFormatPNG);
        dialog->sizeSlider()->setValue(static_cast<float>(c.sizeValue));
        {
            // The export's item waits in the library until the progress has been seen.
            testsupport::HeldLibraryChanges held;
            dialog->saveAction();
            ASSERT_TRUE(waitFor([&] { return held.held() > 0; }, 20));
            EXPECT_EQ(hudText(*editor), "Exporting Photo");
        }
        ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 20));
        EXPECT_EQ(ui::ProgressHUD::HUDForView(editor->view())->detailsLabel()->text(), "Saved to your library");
        settle(ZOVEditViewController::kExportedMessageDuration + 1);
        EXPECT_EQ(hudText(*editor), "");  // the message goes after a moment
        EXPECT_EQ(reviewEvents(), reviewsBefore + 1);
        EXPECT_EQ(presented(*editor), nullptr);  // no alert

        const auto files = newItemFiles(before);
        ASSERT_EQ(files.size(), 1u);
        const ReadBack stored = readBack(files.front());
        EXPECT_EQ(stored.type, c.type);
        EXPECT_EQ(stored.width, c.width);
        EXPECT_EQ(stored.height, c.height);
        EXPECT_GT(stored.meanLevel, 100.0 / 255.0 + 0.1);  // the edit, not the original grey
        if (c.carriesMetadata) {
            EXPECT_EQ(software(stored.properties), "Pixqua Pro");
            EXPECT_EQ(hasGPS(stored.properties), c.metadata);
            EXPECT_EQ(stored.properties[keys::Orientation].toInt(), 1);
        } else {
            EXPECT_FALSE(hasGPS(stored.properties));
        }
        if (std::string(c.type) == imageio::types::JPEG && c.width == kWidth) jpegBytes[c.format] = stored.bytes;
    }
    // The JPEG qualities reach the encoder: Low is smaller than Maximum.
    ASSERT_EQ(jpegBytes.size(), 2u);
    EXPECT_LT(jpegBytes[ImageOutputSettings::kFormatJPEGLow], jpegBytes[ImageOutputSettings::kFormatJPEGMaximum]);
    // Exports that did not pass through the share sheet send no per-tool export analytics.
    EXPECT_EQ(exportAnalytics(), 0);
}

// The dialog rounds each side of the photo on its own (600 x 399 at this slider value: 360 x 239); one
// scale cannot reach both sides, and the file still has the size the dialog showed, whatever the format.
TEST_F(EditorExportTest, TheFileHasTheSizeTheDialogShowed) {
    auto editor = openEdited("IMG_0600.JPG", 600, 399);
    for (int format : {ImageOutputSettings::kFormatPNG, ImageOutputSettings::kFormatJPEGStandard}) {
        SCOPED_TRACE(format);
        const auto before = libraryIdentifiers();
        longPress(*editor->saveButton());
        auto dialog = waitForDialog(*editor);
        ASSERT_TRUE(dialog);
        dialog->selectFileFormat(format);
        dialog->sizeSlider()->setValue(0.4915f);
        dialog->saveAction();
        const base::Size shown = dialog->saveSize();
        ASSERT_EQ(shown, (base::Size{360, 239}));
        const double one = std::min(shown.width / 600, shown.height / 399);
        ASSERT_NE(std::round(600 * one), shown.width) << "the case needs sides that one scale cannot reach";
        ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 20));
        settle(ZOVEditViewController::kExportedMessageDuration + 1);
        const auto files = newItemFiles(before);
        ASSERT_EQ(files.size(), 1u);
        const ReadBack stored = readBack(files.front());
        EXPECT_EQ(stored.width, 360);
        EXPECT_EQ(stored.height, 239);
        EXPECT_GT(stored.meanLevel, 100.0 / 255.0 + 0.1) << "the edit, to the edges";
    }
}

// A photo edited from a smaller working image exports from the whole photo, with the edit replayed on it.
TEST_F(EditorExportTest, ADownsampledPhotoExportsAtTheWholePhotosSize) {
    auto editor = openEdited("IMG_WIDE.JPG", 6000, 100);
    ASSERT_TRUE(editor->loadedImageWasDownsampled());
    const auto before = libraryIdentifiers();
    longPress(*editor->saveButton());
    auto dialog = waitForDialog(*editor);
    ASSERT_TRUE(dialog);
    dialog->selectFileFormat(ImageOutputSettings::kFormatJPEGStandard);
    EXPECT_EQ(dialog->maxImageSize().width, 6000);
    dialog->sizeSlider()->setValue(static_cast<float>(dialog->sizeSlider()->maximumValue()));  // "Largest"
    dialog->saveAction();
    ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 30));
    const auto files = newItemFiles(before);
    ASSERT_EQ(files.size(), 1u);
    const ReadBack stored = readBack(files.front());
    EXPECT_EQ(stored.width, 6000);
    EXPECT_EQ(stored.height, 100);
    EXPECT_GT(stored.meanLevel, 100.0 / 255.0 + 0.1);  // the edit, replayed on the whole photo
}

TEST_F(EditorExportTest, RawPhotosKeepTheirDepthInTheFormatsThatHoldIt) {
    struct Case {
        const char* name;
        bool raw;
        int format;
        std::int64_t depth;  // bits per channel of the stored file
    };
    const Case cases[] = {
        {"RAW as TIFF", true, ImageOutputSettings::kFormatTIFF, 16},
        {"RAW as PNG", true, ImageOutputSettings::kFormatPNG, 16},
        {"RAW as JPEG", true, ImageOutputSettings::kFormatJPEGStandard, 8},
        {"JPEG photo as TIFF", false, ImageOutputSettings::kFormatTIFF, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = c.raw ? fileAsset(editortest::writeDNG(file("raw-" + std::to_string(counter++) + ".dng")))
                           : libraryPhoto("IMG_3.JPG");
        presenter->assets = {asset};
        auto editor = present(asset);
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(1);
        ASSERT_EQ(editor->currentPhotoIsRaw(), c.raw);
        const auto before = libraryIdentifiers();
        editor->presentImageOutputSettingsViewControllerForMode(kImageOutputModeExport);
        auto dialog = waitForDialog(*editor);
        ASSERT_TRUE(dialog);
        dialog->selectFileFormat(c.format);
        dialog->saveAction();
        ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 20));
        const auto files = newItemFiles(before);
        ASSERT_EQ(files.size(), 1u);
        const ReadBack stored = readBack(files.front());
        EXPECT_EQ(stored.properties["Depth"].toInt(), c.depth);
        dialog.reset();
        editor.reset();
        EditorTest::TearDown();  // this editor goes before the next one opens
    }
}

TEST_F(EditorExportTest, AFailedExportSaysSoInTheSaveAlertAndCountsNoReviewEvent) {
    auto editor = openEdited("IMG_0001.JPG");
    const auto before = libraryIdentifiers();
    const auto reviewsBefore = reviewEvents();
    // The library cannot take files: its originals folder is no folder any more.
    const fs::path originals = fs::path(base::Paths::libraryFolder()) / "Originals";
    fs::rename(originals, originals.string() + ".away");
    base::File::write(originals.string(), base::Data{'x'}, {});

    editor->presentImageOutputSettingsViewControllerForMode(kImageOutputModeExport);
    auto dialog = waitForDialog(*editor);
    ASSERT_TRUE(dialog);
    dialog->saveAction();
    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] {
        alert = std::dynamic_pointer_cast<ui::AlertController>(presented(*editor));
        return alert != nullptr;
    }, 20));
    EXPECT_EQ(alert->title(), "Save");
    EXPECT_NE(alert->message().find("library"), std::string::npos) << alert->message();  // the library's reason
    settle(1);
    EXPECT_NE(hudText(*editor), "Exporting Photo");  // the HUD went
    EXPECT_NE(hudText(*editor), "Image Exported");
    EXPECT_EQ(reviewEvents(), reviewsBefore);
    EXPECT_EQ(reviewRequests, 0);
    fs::remove(originals);
    fs::rename(originals.string() + ".away", originals);
    EXPECT_TRUE(newItemFiles(before).empty());
}

// ---- The dialog's metadata switch, its keys and its place in the window ----

// Each format picked in the dialog's sheet and the dialog cancelled: reopened, it shows the format last
// confirmed, and its metadata switch is as that format says (on and live for a JPEG, off and dead for
// PNG), whatever format the cancelled pick was. Everything pressed where it is drawn.
TEST_F(EditorExportTest, EveryFormatPickedThenCancelledReopensWithTheSwitchTheShownFormatSays) {
    auto editor = openEdited("IMG_0420.JPG");
    const auto& titles = ImageOutputSettings::formats();
    auto open = [&] {
        longPress(*editor->saveButton());
        return waitForDialog(*editor);
    };
    auto pick = [&](const std::shared_ptr<ImageOutputSettingsViewController>& dialog, int format) {
        tapCenterOf(*dialog->fileFormatButton());
        std::shared_ptr<ui::AlertController> sheet;
        ASSERT_TRUE(waitFor([&] {
            sheet = std::dynamic_pointer_cast<ui::AlertController>(dialog->presentedViewController());
            return sheet && !sheet->isBeingPresented();
        }, 5));
        std::shared_ptr<ui::Button> button;
        for (const auto& action : sheet->actions())
            if (action->title().rfind(titles[std::size_t(format)].title, 0) == 0) button = sheet->buttonForAction(action);
        ASSERT_TRUE(button);
        window->layoutIfNeeded();
        tapCenterOf(*button);
        ASSERT_TRUE(waitFor([&] { return dialog->presentedViewController() == nullptr; }, 5));
        settle(0.3);
    };
    // The switch as the user finds it: shown on or off, and whether a press turns it.
    auto expectSwitch = [&](const std::shared_ptr<ImageOutputSettingsViewController>& dialog, bool png,
                            bool lastUsed) {
        auto toggle = dialog->metadataSwitch();
        EXPECT_FALSE(dialog->metadataGroup()->isHidden());
        EXPECT_EQ(toggle->isEnabled(), !png);
        EXPECT_EQ(toggle->isOn(), !png && lastUsed);  // another format: the value last confirmed
        window->layoutIfNeeded();
        const bool wasOn = toggle->isOn();
        tapCenterOf(*toggle);
        settle(0.5);
        EXPECT_EQ(toggle->isOn(), png ? wasOn : !wasOn) << "pressed";
        if (!png && toggle->isOn() != wasOn) {
            tapCenterOf(*toggle);
            settle(0.5);
        }
    };
    auto close = [&](const std::shared_ptr<ImageOutputSettingsViewController>& dialog, bool confirm) {
        window->layoutIfNeeded();
        tapCenterOf(confirm ? *dialog->saveButton() : *dialog->cancelButton());
        ASSERT_TRUE(waitFor([&] { return presented(*editor) == nullptr; }, 5));
        if (confirm) {
            ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 20));
        }
        settle(ZOVEditViewController::kExportedMessageDuration + 1);
    };
    for (int confirmed : {int(ImageOutputSettings::kFormatJPEGStandard), int(ImageOutputSettings::kFormatPNG)}) {
        SCOPED_TRACE(std::string("last confirmed ") + titles[std::size_t(confirmed)].title);
        // The format to start from is confirmed by an export.
        auto dialog = open();
        ASSERT_TRUE(dialog);
        pick(dialog, confirmed);
        close(dialog, true);
        // What the export kept: off for PNG (its switch is off), on for a JPEG.
        const bool lastUsed = confirmed != ImageOutputSettings::kFormatPNG;
        for (int format = 0; format < int(titles.size()); ++format) {
            if (format == ImageOutputSettings::kFormatHEIF && !UIDeviceHardware::canEncodeHEIF()) continue;
            SCOPED_TRACE(std::string("picked ") + titles[std::size_t(format)].title);
            dialog = open();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->fileFormatButton()->currentTitle(), base::localized(titles[std::size_t(confirmed)].title));
            expectSwitch(dialog, confirmed == ImageOutputSettings::kFormatPNG, lastUsed);
            pick(dialog, format);
            EXPECT_EQ(dialog->fileFormatButton()->currentTitle(), base::localized(titles[std::size_t(format)].title));
            expectSwitch(dialog, format == ImageOutputSettings::kFormatPNG, lastUsed);
            close(dialog, false);
        }
        dialog = open();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->fileFormatButton()->currentTitle(), base::localized(titles[std::size_t(confirmed)].title));
        expectSwitch(dialog, confirmed == ImageOutputSettings::kFormatPNG, lastUsed);
        close(dialog, false);
    }
}

// The dialog open when the window turns short and wide (844 x 390): its panel, Cancel and Export stay
// inside the window, and each way out works there: Cancel pressed where drawn and Escape export nothing,
// Return exports.
TEST_F(EditorExportTest, TheDialogKeepsInsideAShortWindowAndAnswersCancelEscapeAndReturn) {
    auto editor = openEdited("IMG_0390.JPG");
    enum class Way { Cancel, Escape, Return };
    for (Way way : {Way::Cancel, Way::Escape, Way::Return}) {
        SCOPED_TRACE(way == Way::Cancel ? "Cancel" : way == Way::Escape ? "Escape" : "Return");
        window->transitionToSize({390, 844});
        settle(0.5);
        const auto before = libraryIdentifiers();
        longPress(*editor->saveButton());
        auto dialog = waitForDialog(*editor);
        ASSERT_TRUE(dialog);
        window->transitionToSize({844, 390});
        settle(0.5);
        window->layoutIfNeeded();
        const base::Rect inside = window->bounds();
        for (const auto& view : {dialog->panel(), std::static_pointer_cast<ui::View>(dialog->cancelButton()),
                                 std::static_pointer_cast<ui::View>(dialog->saveButton())}) {
            const base::Rect shown = view->convertRectToView(view->bounds(), nullptr);
            EXPECT_TRUE(inside.contains(shown)) << shown.minX() << "," << shown.minY() << " " << shown.width() << "x"
                                                << shown.height();
        }
        switch (way) {
            case Way::Cancel: tapCenterOf(*dialog->cancelButton()); break;
            case Way::Escape: EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0)); break;
            case Way::Return: EXPECT_TRUE(window->handleKey(ui::KeyInput::Return, 0)); break;
        }
        ASSERT_TRUE(waitFor([&] { return presented(*editor) == nullptr; }, 5));
        if (way == Way::Return) {
            ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 20));
            EXPECT_EQ(newItemFiles(before).size(), 1u);
        }
        settle(ZOVEditViewController::kExportedMessageDuration + 1);
        if (way != Way::Return) {
            EXPECT_TRUE(newItemFiles(before).empty());
        }
    }
}

// The export dialog open while the window is resized from the desktop through every size and back, and
// opened in a narrow window: the editor and the dialog fill the window, every shown control lies inside it,
// the dialog's own inside its panel, which lies inside the window and holds its rows at its width (it does
// not scroll sideways), and each of the dialog's answers where it is drawn (the editor's beneath it are the
// dialog's to hold off); its Cancel, pressed where drawn, then exports nothing.
TEST_F(EditorExportTest, TheDialogFollowsAWindowResizedFromTheDesktop) {
    struct Road {
        const char* name;
        base::Size openedAt;
        std::vector<base::Size> sizes;
    };
    auto editor = openEdited("IMG_0844.JPG");
    const auto before = libraryIdentifiers();
    for (const Road& road :
         {Road{"opened, then resized", testsupport::kPortraitWindow, testsupport::resizeTour()},
          Road{"opened in a narrow window", testsupport::kNarrowWindow, {testsupport::kNarrowWindow}}}) {
        SCOPED_TRACE(road.name);
        ui::resizeFromDesktop(*window, road.openedAt);
        settle(0.6);
        longPress(*editor->saveButton());
        auto dialog = waitForDialog(*editor);
        ASSERT_TRUE(dialog);
        for (base::Size size : road.sizes) {
            SCOPED_TRACE(testsupport::sizeName(size));
            ui::resizeFromDesktop(*window, size);
            settle(0.6);
            window->layoutIfNeeded();
            EXPECT_EQ(window->bounds().size, size);
            EXPECT_TRUE(testsupport::screensFillTheWindow(*window));
            EXPECT_TRUE(testsupport::controlsInsideTheWindow(*window));
            EXPECT_TRUE(testsupport::controlsReachableByTheWheel(*window));
            auto panel = std::dynamic_pointer_cast<ui::ScrollView>(dialog->panel());
            ASSERT_TRUE(panel);
            const base::Rect panelRect = panel->convertRectToView(panel->bounds(), nullptr);
            EXPECT_TRUE(window->bounds().insetBy(-0.5, -0.5).contains(panelRect))
                << "the panel at " << panelRect.minX() << ".." << panelRect.maxX();
            EXPECT_LE(panel->contentSize().width, panel->bounds().width() + 0.5);
            int own = 0;
            for (const auto& shown : testsupport::shownControls(*window)) {
                if (!shown.control->isDescendantOf(dialog->view().get())) continue;
                ++own;
                EXPECT_TRUE(testsupport::tapReaches(*window, shown.control, shown.shownRect.center()))
                    << testsupport::describeControl(*shown.control);
                const base::Rect rect = shown.control->convertRectToView(shown.control->bounds(), nullptr);
                EXPECT_TRUE(rect.minX() >= panelRect.minX() - 0.5 && rect.maxX() <= panelRect.maxX() + 0.5)
                    << testsupport::describeControl(*shown.control) << " at " << rect.minX() << ".."
                    << rect.maxX() << " of a panel at " << panelRect.minX() << ".." << panelRect.maxX();
            }
            EXPECT_GE(own, 4);  // the format, the switches, Cancel and Export at the least
        }
        window->layoutIfNeeded();
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, dialog->cancelButton()));
        ASSERT_TRUE(waitFor([&] { return presented(*editor) == nullptr; }, 5));
        settle(1);
        EXPECT_TRUE(newItemFiles(before).empty());
    }
}

// ---- The review question after a save and after an export ----

// A presenter that commits the save to the library and takes the editor away as the viewer does
// (dismissing the editor's screen from the screen beneath).
class DismissingPresenter : public editortest::FakePresenter {
public:
    std::weak_ptr<ui::ViewController> screen;
    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override {
        asset->setEditedImageWithURL(url, adjustmentData, std::move(completion));
    }
    void editViewControllerShouldExit(ZOVEditViewController&) override {
        ++exitRequests;
        if (auto shown = screen.lock()) shown->dismissViewController(true);
    }
};

// With a review page set and nine saves and exports counted, the tenth (a save, then an export) asks
// "Enjoying Pixqua Pro?": after a save, once the editor has closed, on the screen beneath; after an export,
// over the editor, which stays. The question's buttons act where drawn, and Save, Cancel and Escape work
// on the next edit.
TEST_F(EditorExportTest, TheReviewQuestionComesAfterTheEditorClosesAndLeavesTheNextEditWorking) {
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(services::StoreReview::kProjectPageKey, "https://reviews.example.org/pixqua");
    auto& review = StoreReviewPromptController::shared();
    review.setReviewRequester(nullptr);
    auto beneath = std::make_shared<ui::ViewController>();
    window = std::make_shared<ui::Window>();
    window->setRootViewController(beneath);
    window->makeKeyAndVisible();
    std::weak_ptr<ui::Window> weakWindow = window;
    review.setReviewAsker([weakWindow](std::function<void()> open) {
        if (auto shown = weakWindow.lock()) ZOVAppDelegate::askForReview(*shown, std::move(open));
    });
    auto dismissing = std::make_shared<DismissingPresenter>();
    presenter = dismissing;
    auto asset = libraryPhoto("IMG_0010.JPG");
    presenter->assets = {asset};
    auto edit = [&]() -> std::shared_ptr<ZOVEditViewController> {
        // The item as the library holds it now, as a presenter hands it to each editor it opens.
        asset = ZOVAsset::assetWithPersistentIdentifier(*asset->persistentIdentifier());
        presenter->assets = {asset};
        container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, asset);
        dismissing->screen = container;
        beneath->presentViewController(container, false);
        window->layoutIfNeeded();
        auto editor = container->editViewController();
        EXPECT_TRUE(waitForWorkingImage(editor));
        settle(1);
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(
            base::Value(0.3 + 0.1 * counter++));
        settle(0.2);
        return editor;
    };
    auto question = [&]() -> std::shared_ptr<ui::AlertController> {
        auto top = window->rootViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(top);
        return alert && alert->title() == "Enjoying Pixqua Pro?" && !alert->isBeingPresented() ? alert : nullptr;
    };
    auto press = [&](ui::AlertController& alert, const std::string& title) {
        for (const auto& action : alert.actions())
            if (action->title() == title) {
                window->layoutIfNeeded();
                tapCenterOf(*alert.buttonForAction(action));
                return;
            }
        ADD_FAILURE() << "no " << title;
    };
    auto tenth = [&] {
        defaults.setValue(StoreReviewPromptController::kEventCountKey, 9);
        defaults.removeValue(StoreReviewPromptController::kLastPromptEventKey);
    };
    auto editorGone = [&] { return !container->presentingViewController() && beneath->presentedViewController() != container; };

    // A save: the editor closes, and the question is asked on the screen beneath.
    tenth();
    auto editor = edit();
    tapCenterOf(*editor->saveButton());
    std::shared_ptr<ui::AlertController> alert;
    ASSERT_TRUE(waitFor([&] { return (alert = question()) != nullptr; }, 20));
    EXPECT_EQ(dismissing->exitRequests, 1);
    EXPECT_TRUE(editorGone());
    EXPECT_EQ(alert->presentingViewController(), beneath);
    EXPECT_TRUE(ZOVAsset::assetWithPersistentIdentifier(*asset->persistentIdentifier())->edited());
    press(*alert, "Write a Review");
    ASSERT_TRUE(waitFor([&] { return beneath->presentedViewController() == nullptr; }, 5));
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", "https://reviews.example.org/pixqua"}}));

    // The next edit: Cancel asks about the changes, Escape keeps the editor, Save closes it (no question:
    // the next is due at the twentieth).
    editor = edit();
    ASSERT_TRUE(window->handleKey("[", ui::KeyModifier::Command));
    settle(0.5);
    auto unsaved = std::dynamic_pointer_cast<ui::AlertController>(container->presentedViewController());
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->title(), "Unsaved changes");
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    ASSERT_TRUE(waitFor([&] { return container->presentedViewController() == nullptr; }, 5));
    EXPECT_EQ(beneath->presentedViewController(), container);
    settle(0.5);
    tapCenterOf(*editor->saveButton());
    ASSERT_TRUE(waitFor(editorGone, 20));
    settle(1);
    EXPECT_EQ(beneath->presentedViewController(), nullptr);
    EXPECT_EQ(dismissing->exitRequests, 2);

    // An export: the question comes over the editor, which stays; Escape answers "Not Now".
    tenth();
    editor = edit();
    longPress(*editor->saveButton());
    auto dialog = waitForDialog(*editor);
    ASSERT_TRUE(dialog);
    window->layoutIfNeeded();
    tapCenterOf(*dialog->saveButton());
    ASSERT_TRUE(waitFor([&] { return (alert = question()) != nullptr; }, 20));
    EXPECT_EQ(alert->presentingViewController(), container);
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    ASSERT_TRUE(waitFor([&] { return container->presentedViewController() == nullptr; }, 5));
    EXPECT_EQ(launched.size(), 1u);  // Not Now opens nothing
    // Save and Cancel work on the editor the question was shown over (its export message gone).
    settle(ZOVEditViewController::kExportedMessageDuration + 1);
    tapCenterOf(*editor->saveButton());
    ASSERT_TRUE(waitFor(editorGone, 20));
    EXPECT_EQ(dismissing->exitRequests, 3);
    editor = edit();
    window->layoutIfNeeded();
    auto cancel = editor->cancelBarButtonItem()->view();
    ASSERT_TRUE(cancel && cancel->window());
    tapCenterOf(*cancel);
    settle(0.5);
    unsaved = std::dynamic_pointer_cast<ui::AlertController>(container->presentedViewController());
    ASSERT_TRUE(unsaved);
    press(*unsaved, "No");
    ASSERT_TRUE(waitFor(editorGone, 20));
    EXPECT_EQ(dismissing->exitRequests, 4);

    review.setReviewAsker(nullptr);
    defaults.removeValue(services::StoreReview::kProjectPageKey);
    defaults.removeValue(StoreReviewPromptController::kEventCountKey);
    defaults.removeValue(StoreReviewPromptController::kLastPromptEventKey);
}

TEST_F(EditorExportTest, TheShareSheetShowsProgressFromTheTapUntilItIsUp) {
    auto editor = openEdited("../holiday/IMG_2024.HEIC");
    editor->activityAction();
    EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view()));
    std::shared_ptr<ZOVActivityViewController> sheet;
    ASSERT_TRUE(waitFor(
        [&] {
            sheet = std::dynamic_pointer_cast<ZOVActivityViewController>(presented(*editor));
            return sheet && !sheet->isBeingPresented();
        },
        5));
    settle(1);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(editor->view()));
    sheet->dismissViewController(false);
}

// The share sheet of a RAW comes up with no develop made on the main thread for its stand-in picture
// (a develop at a scale the view has not drawn takes seconds for a large RAW).
TEST_F(EditorExportTest, TheShareSheetOfARawDevelopsNothingOnTheMainThread) {
    auto editor = present(fileAsset(editortest::writeDNG(file("share.dng"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_TRUE(editor->isRawMode());
    auto manager = editor->filterManager();
    auto view = editor->glkFilteredImageView();
    ASSERT_TRUE(waitFor([&] {
        return !view->backgroundFilterRunning() && manager->hasRawDevelop(manager->rawDevelopForChain()) &&
               !view->lastRenderedImage().isNull();
    }));
    const auto main = std::this_thread::get_id();
    const std::size_t onMain = manager->rawDevelopsOn(main);
    auto sheet = openShareSheet(*editor);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(manager->rawDevelopsOn(main), onMain);
    sheet->dismissViewController(false);
    settle(0.5);
}

// The export's render holds the main thread: its HUD is there whole (no fade still to run) from the moment
// the dialog's choice starts the export. The export's item is held in the library while the HUD is looked
// at, so that the export is known to be under way then.
TEST_F(EditorExportTest, TheExportHUDIsWhollyShownWhenTheExportStarts) {
    auto editor = openEdited("IMG_0815.JPG");
    const auto before = libraryIdentifiers();
    longPress(*editor->saveButton());
    auto dialog = waitForDialog(*editor);
    ASSERT_TRUE(dialog);
    testsupport::HeldLibraryChanges held;
    dialog->saveAction();
    ASSERT_TRUE(waitFor([&] { return held.held() > 0; }, 20));
    auto hud = ui::ProgressHUD::HUDForView(editor->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->label()->text(), "Exporting Photo");
    EXPECT_DOUBLE_EQ(hud->presentationAlpha(), 1.0);
    EXPECT_TRUE(newItemFiles(before).empty());  // still under way

    held.release();
    ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 20));
    EXPECT_EQ(newItemFiles(before).size(), 1u);
    settle(ZOVEditViewController::kExportedMessageDuration + 1);
    EXPECT_EQ(hudText(*editor), "");
}

// Holds a serial queue from when its first block starts until let go (also when the test ends early).
class HeldQueue {
public:
    explicit HeldQueue(base::Queue& queue) {
        queue.async([state = state_] {
            std::unique_lock lock(state->mutex);
            state->started = true;
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldQueue() { letGo(); }
    bool holding() const {
        std::lock_guard lock(state_->mutex);
        return state_->started && !state_->released;
    }
    void letGo() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false, released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The export renders, encodes and writes its photo on the editor's loading queue, never on the main thread:
// with that queue held, the main queue runs on, nothing is written, and the HUD takes every press and key
// the user makes under it (Escape, Return, Ctrl+Z, the Undo button, Cancel, a tool of the strip); let go,
// the photo is exported once and the editor is as it was, open, with its edit.
TEST_F(EditorExportTest, TheExportRendersOffTheMainThreadWhilePressesUnderItsHUDDoNothing) {
    auto editor = openEdited("IMG_0815.JPG");
    // An undoable step, so that Ctrl+Z and the Undo button would have something to take.
    auto exposure = editor->config()->parameterConfigurationNamed("Tune.Exposure");
    int undone = 0;
    editor->undoManager().beginUndoGrouping();
    editor->undoManager().registerUndo(editor.get(), [&undone] { ++undone; });
    editor->undoManager().endUndoGrouping();
    ASSERT_TRUE(editor->undoManager().canUndo());
    window->layoutIfNeeded();
    const auto centre = [](const std::shared_ptr<ui::View>& view) {
        return view->convertPointToView(view->bounds().center(), nullptr);
    };
    auto effects = editor->modePickerViewController()->cellForMode(ModePickerModes::Effects);
    ASSERT_TRUE(effects && editor->cancelBarButtonItem()->view());
    const base::Point undoAt = centre(editor->undoButton()), cancelAt = centre(editor->cancelBarButtonItem()->view()),
                      effectsAt = centre(effects);
    const auto before = libraryIdentifiers();
    longPress(*editor->saveButton());
    auto dialog = waitForDialog(*editor);
    ASSERT_TRUE(dialog);

    HeldQueue held(*editor->imageLoadingDispatchQueue());
    ASSERT_TRUE(waitFor([&] { return held.holding(); }));
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, dialog->saveButton()));
    ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Exporting Photo" && !dialog->presentingViewController(); }));
    bool turned = false;
    base::Queue::main().async([&turned] { turned = true; });
    ASSERT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
    settle(0.5);
    // A change of the test's own, after whatever the main thread gave the library: once it is done, so is that.
    std::atomic<bool> libraryTurned{false};
    photos::PhotoLibrary::shared()->performChanges(
        [](photos::Changes&) {}, [&libraryTurned](bool, std::optional<base::Error>) { libraryTurned = true; });
    ASSERT_TRUE(waitFor([&] { return libraryTurned.load(); }));
    EXPECT_TRUE(newItemFiles(before).empty()) << "the export was rendered and written on the main thread";

    window->handleKey(ui::KeyInput::Escape, 0);
    window->handleKey(ui::KeyInput::Return, 0);
    window->handleKey("z", ui::KeyModifier::Command);
    window->tap(undoAt);
    window->tap(cancelAt);
    window->tap(effectsAt);
    settle(0.5);
    EXPECT_EQ(hudText(*editor), "Exporting Photo");
    EXPECT_TRUE(newItemFiles(before).empty());

    held.letGo();
    ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 30));
    settle(ZOVEditViewController::kExportedMessageDuration + 1);
    EXPECT_EQ(newItemFiles(before).size(), 1u);
    EXPECT_EQ(presenter->exitRequests, 0) << "Cancel closed the editor under the HUD";
    EXPECT_EQ(presented(*editor), nullptr);
    EXPECT_FALSE(editor->currentModeViewController()) << "a tool opened under the HUD";
    EXPECT_EQ(undone, 0) << "a step was undone under the HUD";
    EXPECT_NEAR(exposure->value().doubleValue(), 1.0, 1e-6);
}

// The shown row of the share sheet whose title is `title`.
std::shared_ptr<ui::View> shownSheetRow(ui::Window& window, const std::string& title) {
    for (const auto& shown : testsupport::shownControls(window))
        for (const auto& child : shown.control->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(child); label && label->text() == title)
                return shown.control;
    return nullptr;
}

// Send to App and the share sheet's item, asked through the window, render as an export does: on the editor's
// loading queue, held here. Meanwhile the main queue answers, the main thread renders nothing, makes no GL
// context and waits for nothing, the progress HUD takes the keys, and nothing is written or handed on; let go,
// each request delivers once. A share whose editor left the window meanwhile delivers nothing and ends once.
TEST_F(EditorExportTest, SendToAppAndTheSharedItemRenderOnTheExportQueueWhileTheMainThreadAnswers) {
    enum class Road { LongPress, OpenInAppRow, SaveToFilesRow, SaveToFilesRowThenEditorLeaves };
    struct Case {
        const char* name;
        Road road;
    };
    const Case cases[] = {
        {"Send to App: a long press on the activity button", Road::LongPress},
        {"Send to App: the sheet's Open in App row", Road::OpenInAppRow},
        {"the sheet's Save to Files row", Road::SaveToFilesRow},
        {"the sheet's Save to Files row, then the editor leaves the window", Road::SaveToFilesRowThenEditorLeaves},
    };
    base::UserDefaults::standard().setValue(ImageOutputSettings::keysForMode(kImageOutputModeSendToApp).metadata,
                                            std::int64_t(0));
    auto editor = openEdited("IMG_3141.JPG");
    const std::string sendPath = editor->sendToAppFileURL();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launched.clear();
        fs::remove(sendPath);
        const bool sends = c.road == Road::LongPress || c.road == Road::OpenInAppRow;
        dialogs->answer = file(std::string("shared-") + std::to_string(int(c.road)) + ".jpg").string();
        fs::remove(dialogs->answer);
        std::shared_ptr<ZOVActivityViewController> sheet;
        auto completions = std::make_shared<std::vector<bool>>();
        if (!sends || c.road == Road::OpenInAppRow) {
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, editor->activityButton()));
            ASSERT_TRUE(waitFor([&] {
                sheet = std::dynamic_pointer_cast<ZOVActivityViewController>(presented(*editor));
                return sheet && !sheet->isBeingPresented() && !ui::ProgressHUD::HUDForView(editor->view());
            }, 10));
            auto handler = sheet->completionWithItemsHandler;
            sheet->completionWithItemsHandler = [handler, completions](const ui::ActivityType& type, bool completed,
                                                                       const std::optional<base::Error>& error) {
                completions->push_back(completed);
                handler(type, completed, error);
            };
        }
        const auto drawnOnMain = editor->ciContext()->statistics();
        HeldQueue held(*editor->imageLoadingDispatchQueue());
        ASSERT_TRUE(waitFor([&] { return held.holding(); }));
        base::mainthread::WaitRecorder waits;
        if (c.road == Road::LongPress) {
            longPress(*editor->activityButton());
        } else {
            const std::string title = c.road == Road::OpenInAppRow ? base::localized("Open in App")
                                                                   : base::localized("Save to Files\u2026");
            auto row = shownSheetRow(*window, title);
            ASSERT_TRUE(row) << title;
            ASSERT_TRUE(testsupport::tapWhereDrawn(*window, row));
        }
        ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Preparing image" && !presented(*editor); }, 10));
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        ASSERT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        settle(0.5);
        window->handleKey(ui::KeyInput::Escape, 0);
        window->handleKey("z", ui::KeyModifier::Command);
        settle(0.2);
        EXPECT_EQ(hudText(*editor), "Preparing image");
        EXPECT_FALSE(fs::exists(sendPath)) << "the send was rendered on the main thread";
        EXPECT_FALSE(fs::exists(dialogs->answer)) << "the shared item was rendered on the main thread";
        if (!sends) {
            EXPECT_TRUE(completions->empty()) << "the share ended before its item was made";
        }
        EXPECT_EQ(editor->ciContext()->statistics().pixels, drawnOnMain.pixels) << "the main thread rendered";
        EXPECT_TRUE(waits.waits().empty()) << waits.summary();
        EXPECT_EQ(presenter->exitRequests, 0);

        if (c.road == Road::SaveToFilesRowThenEditorLeaves) {
            auto away = std::make_shared<ui::ViewController>();
            window->setRootViewController(away);
            settle(0.2);
            held.letGo();
            ASSERT_TRUE(waitFor([&] { return !completions->empty(); }, 20));
            settle(0.5);
            EXPECT_EQ(*completions, std::vector<bool>{false}) << "the share did not end once, undone";
            EXPECT_FALSE(fs::exists(dialogs->answer)) << "a share whose editor left delivered";
            window->setRootViewController(container);
            settle(0.5);
            continue;
        }
        held.letGo();
        if (sends) {
            ASSERT_TRUE(waitFor([&] {
                auto controller = editor->documentInteractionController();
                return controller && controller->openInMenu() && presented(*editor) == controller->openInMenu();
            }, 20));
            EXPECT_TRUE(fs::exists(sendPath));
            EXPECT_GT(readBack(sendPath).meanLevel, 100.0 / 255.0 + 0.1);
            editor->documentInteractionController()->dismissMenuAnimated(false);
        } else {
            ASSERT_TRUE(waitFor([&] { return !completions->empty(); }, 20));
            settle(0.5);
            EXPECT_EQ(*completions, std::vector<bool>{true});
            const ReadBack saved = readBack(dialogs->answer);
            EXPECT_EQ(saved.width, kWidth);
            EXPECT_GT(saved.meanLevel, 100.0 / 255.0 + 0.1);
            EXPECT_TRUE(hasGPS(saved.properties));
        }
        ASSERT_TRUE(waitFor([&] { return presented(*editor) == nullptr && hudText(*editor).empty(); }, 10));
    }
}

TEST_F(EditorExportTest, TheSharedItemIsNamedAfterThePhotoAndGoesWhenTheShareEnds) {
    struct Case {
        const char* name;
        std::int64_t metadataChoice;  // the setting for files handed to other apps: 0 keep, 1 drop
        bool gps;
    };
    const Case cases[] = {{"metadata kept", 0, true}, {"metadata off", 1, false}};
    auto editor = openEdited("../holiday/IMG_2024.HEIC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::UserDefaults::standard().setValue(ImageOutputSettings::keysForMode(kImageOutputModeSendToApp).metadata,
                                                c.metadataChoice);
        const int analyticsBefore = exportAnalytics();
        auto sheet = openShareSheet(*editor);
        ASSERT_TRUE(sheet);
        const auto offered = sheet->availableActivities();
        ASSERT_GE(offered.size(), 2u);
        EXPECT_EQ(offered[0]->activityType(), ZOVOpenInAppActivity::activityTypeString());
        EXPECT_EQ(offered[1]->activityType(), ZOVExportActivity::activityTypeString());

        // "Save to Files…" copies the item where the dialog says.
        dialogs->answer = file(std::string("saved-") + std::to_string(c.metadataChoice) + ".jpg").string();
        std::string sharedFile;
        auto finished = std::make_shared<bool>(false);
        auto handler = sheet->completionWithItemsHandler;
        sheet->completionWithItemsHandler = [&, handler, finished](const ui::ActivityType& type, bool completed,
                                                                   const std::optional<base::Error>& error) {
            // The item's file, as the activity was given it, before the share ends.
            for (auto& entry : fs::recursive_directory_iterator(base::Paths::privateTemporaryFolder()))
                if (entry.path().extension() == ".JPG") sharedFile = entry.path().string();
            handler(type, completed, error);
            *finished = true;
        };
        ASSERT_TRUE(sheet->chooseActivity(ui::ActivityTypes::SaveToFiles));
        ASSERT_TRUE(waitFor([&] { return *finished; }, 20));
        settle(0.5);

        ASSERT_FALSE(sharedFile.empty());
        EXPECT_EQ(fs::path(sharedFile).filename(), "IMG_2024.JPG");
        const fs::path shareFolder = fs::path(sharedFile).parent_path();
        EXPECT_EQ(shareFolder.parent_path(), fs::path(base::Paths::privateTemporaryFolder()));
        EXPECT_FALSE(fs::exists(shareFolder));  // gone with the share
        EXPECT_FALSE(fs::exists(fs::path(base::Paths::documentsFolder()) / "Image.jpg"));

        const ReadBack saved = readBack(dialogs->answer);
        EXPECT_EQ(saved.type, imageio::types::JPEG);
        EXPECT_EQ(saved.width, kWidth);
        EXPECT_EQ(saved.height, kHeight);
        EXPECT_GT(saved.meanLevel, 100.0 / 255.0 + 0.1);
        EXPECT_EQ(hasGPS(saved.properties), c.gps);
        EXPECT_EQ(software(saved.properties), "Pixqua Pro");
        // A completed activity sends the per-tool export analytics (the exposure was changed).
        EXPECT_GT(exportAnalytics(), analyticsBefore);
    }
}

TEST_F(EditorExportTest, OpenWithKeepsTheSharedFileWhileTheEditorLives) {
    auto editor = openEdited("IMG_7.JPG");
    auto sheet = openShareSheet(*editor);
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->chooseActivity(ui::ActivityTypes::OpenWith));
    ASSERT_TRUE(waitFor([&] { return !launched.empty(); }, 20));
    settle(0.5);
    ASSERT_EQ(launched.front().size(), 2u);
    const std::string opened = launched.front()[1];
    EXPECT_NE(opened.find("IMG_7.JPG"), std::string::npos);
    // The desktop's handler reads the file later: it stays.
    const std::string path = base::Paths::privateTemporaryFolder();
    bool present = false;
    for (auto& entry : fs::recursive_directory_iterator(path))
        if (entry.path().filename() == "IMG_7.JPG") present = true;
    EXPECT_TRUE(present);
}

TEST_F(EditorExportTest, SendToAnotherAppWritesAPrivateFileAndOffersTheOpenInMenu) {
    struct Case {
        const char* name;
        std::int64_t metadataChoice;  // 0 keep, 1 drop
        base::Size requested;         // none: the dialog's own size
        bool gps, softwareTag;
        bool ask = false;  // the size is asked for in the dialog
    };
    const Case cases[] = {
        {"metadata kept", 0, {}, true, true},
        {"metadata off", 1, {}, false, false},
        {"larger than the working image", 1, {4 * kWidth, 4 * kHeight}, false, false},
        {"asked in the dialog", 0, {}, true, true, true},
    };
    auto editor = openEdited("IMG_0042.JPG");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launched.clear();
        base::UserDefaults::standard().setValue(ImageOutputSettings::keysForMode(kImageOutputModeSendToApp).metadata,
                                                c.metadataChoice);
        const std::string path = editor->sendToAppFileURL();
        fs::remove(path);
        const auto& keys = ImageOutputSettings::keysForMode(kImageOutputModeSendToApp);
        if (c.ask)
            base::UserDefaults::standard().setValue(keys.imageSize, ImageOutputSettings::kSizeChoiceAsk);
        else
            base::UserDefaults::standard().removeValue(keys.imageSize);
        if (c.requested.width > 0)
            editor->showSendToAppListForOutputImageSize(c.requested, c.metadataChoice == 0);
        else
            longPress(*editor->activityButton());
        if (c.ask) {
            auto dialog = waitForDialog(*editor);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->mode(), kImageOutputModeSendToApp);
            EXPECT_FALSE(fs::exists(path));  // nothing is written before the answer
            dialog->sizeSlider()->setValue(dialog->sizeSlider()->maximumValue());
            dialog->saveAction();
        }
        ASSERT_TRUE(waitFor([&] {
            auto controller = editor->documentInteractionController();
            return controller && controller->openInMenu() && fs::exists(path);
        }, 10));
        settle(0.5);
        EXPECT_NE(hudText(*editor), "Preparing image");
        EXPECT_EQ(fs::path(path).filename(), "Image.jpg");
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(base::Paths::privateTemporaryFolder()));
        EXPECT_FALSE(fs::exists(fs::path(base::Paths::documentsFolder()) / "Image.jpg"));
        const ReadBack sent = readBack(path);
        EXPECT_EQ(sent.type, imageio::types::JPEG);
        EXPECT_EQ(sent.width, kWidth);  // never beyond the working image
        EXPECT_EQ(sent.height, kHeight);
        EXPECT_GT(sent.meanLevel, 100.0 / 255.0 + 0.1);
        EXPECT_EQ(hasGPS(sent.properties), c.gps);
        EXPECT_EQ(software(sent.properties) == "Pixqua Pro", c.softwareTag);

        // The menu hands the file to the desktop's default application.
        auto menu = editor->documentInteractionController()->openInMenu();
        ASSERT_EQ(menu->actions().size(), 2u);
        menu->performAction(menu->actions().front());
        settle(0.5);
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched.front().back(), "file://" + path);
        EXPECT_EQ(presented(*editor), nullptr);
    }
}

TEST_F(EditorExportTest, TheSheetsOwnActivitiesGoOnOnceTheSheetHasGone) {
    auto editor = openEdited("IMG_5.JPG");
    for (const auto& type : {ZOVOpenInAppActivity::activityTypeString(), ZOVExportActivity::activityTypeString()}) {
        SCOPED_TRACE(type);
        const int analyticsBefore = exportAnalytics();
        auto sheet = openShareSheet(*editor);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->chooseActivity(type));
        std::shared_ptr<ui::ViewController> next;
        ASSERT_TRUE(waitFor([&] {
            next = presented(*editor);
            return next && next != sheet && !next->isBeingPresented();
        }, 10));
        EXPECT_TRUE(sheet->isFinished());
        // Both report completion as soon as they are chosen.
        EXPECT_GT(exportAnalytics(), analyticsBefore);
        if (type == ZOVOpenInAppActivity::activityTypeString()) {
            ASSERT_TRUE(editor->documentInteractionController());
            EXPECT_EQ(next, editor->documentInteractionController()->openInMenu());
            editor->documentInteractionController()->dismissMenuAnimated(false);
        } else {
            auto dialog = std::dynamic_pointer_cast<ImageOutputSettingsViewController>(next);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->mode(), kImageOutputModeExport);
            dialog->cancelAction();
        }
        ASSERT_TRUE(waitFor([&] { return presented(*editor) == nullptr; }, 5));
    }
}

TEST_F(EditorExportTest, AFailedSendToAppFileWriteHidesTheHUDAndSaysWhy) {
    auto editor = openEdited("IMG_9.JPG");
    // The send folder is no folder: nothing can be written in it.
    const fs::path folder = fs::path(editor->sendToAppFileURL()).parent_path();
    fs::remove_all(folder);
    base::File::write(folder.string(), base::Data{'x'}, {});

    editor->showSendToAppListForOutputImageSize({kWidth, kHeight}, false);
    ASSERT_TRUE(waitFor([&] { return hudText(*editor).rfind("The image could not be prepared.", 0) == 0; }, 10));
    settle(2);
    EXPECT_NE(hudText(*editor), "Preparing image");
    EXPECT_EQ(editor->documentInteractionController(), nullptr);
    EXPECT_EQ(presented(*editor), nullptr);
    fs::remove(folder);
}

TEST_F(EditorExportTest, TheActivityButtonDoesNothingBeforeTheWorkingImage) {
    auto asset = libraryPhoto("IMG_1.JPG");
    presenter->assets = {asset};
    auto editor = present(asset);
    ASSERT_NE(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
    editor->activityAction();
    settle(0.5);
    EXPECT_EQ(std::dynamic_pointer_cast<ZOVActivityViewController>(presented(*editor)), nullptr);
    std::lock_guard lock(logMutex);
    EXPECT_NE(std::find(logLines.begin(), logLines.end(), "GAM (event): UI - Editor - Activity"), logLines.end());
}

// The output settings page (a page of the shipped settings) decides the size, the metadata and the album
// of the next export without asking for them.
TEST_F(EditorExportTest, TheOutputSettingsPageDecidesTheNextExportsSizeMetadataAndAlbum) {
    auto page = ui::SettingsViewController::named("ImageOutputSettings", base::UserDefaults::standard());
    ASSERT_TRUE(page);
    auto settingsWindow = std::make_shared<ui::Window>();
    auto settingsNavigation = ui::NavigationController::withRoot(page);
    settingsWindow->setRootViewController(settingsNavigation);
    settingsWindow->layoutIfNeeded();
    // Picks a choice on the value list of a row, as the user does, and comes back.
    auto choose = [&](const std::string& key, const std::string& title) {
        SCOPED_TRACE(key);
        auto path = page->indexPathForKey(key);
        ASSERT_TRUE(path);
        page->didSelectRowAtIndexPath(*page->tableView(), *path);
        settle(0.6);
        auto list = std::dynamic_pointer_cast<ui::SettingsValueListViewController>(
            settingsNavigation->topViewController());
        ASSERT_TRUE(list);
        const auto choices = list->item().choices();
        bool picked = false;
        for (std::size_t row = 0; row < choices.size(); ++row)
            if (choices[row].first == title) {
                list->didSelectRowAtIndexPath(*list->tableView(),
                                              ui::IndexPath::forRow(static_cast<int>(row), 0));
                picked = true;
            }
        EXPECT_TRUE(picked) << title;
        settingsNavigation->popViewController(false);
        settle(0.1);
    };
    auto typeAlbumName = [&](const std::string& name) {
        auto path = page->indexPathForKey("export_album_name");
        ASSERT_TRUE(path);
        auto cell = page->cellForRowAtIndexPath(*page->tableView(), *path);
        auto field = std::dynamic_pointer_cast<ui::TextField>(cell->accessoryView());
        ASSERT_TRUE(field);
        field->setText(name);
        field->sendActionsForControlEvents(ui::ControlEvent::EditingDidEnd);
    };
    auto albumsHolding = [](const std::string& identifier) {
        std::vector<std::string> titles;
        auto library = photos::PhotoLibrary::shared();
        auto asset = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
        if (!asset) return titles;
        auto albums =
            library->fetchAssetCollectionsContainingAsset(*asset, photos::AssetCollectionType::Album);
        for (std::size_t i = 0; i < albums.count(); ++i)
            titles.push_back(albums.objectAtIndex(i)->localizedTitle());
        return titles;
    };

    struct Case {
        const char* size;
        const char* metadata;
        const char* album;
        const char* albumName;
        std::int64_t width, height;
        bool keepsGPS;
        std::vector<std::string> albums;
    };
    const Case cases[] = {
        {"Small", "Remove", "Yes", "Trips", 1024, 683, false, {"Trips"}},
        {"Optimized", "Keep", "No", "Unused", 3000, 2000, true, {}},
    };
    auto editor = openEdited("IMG_4000.JPG", 3000, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        choose("export_image_size", c.size);
        choose("export_metadata", c.metadata);
        choose("export_album", c.album);
        typeAlbumName(c.albumName);

        const auto before = libraryIdentifiers();
        longPress(*editor->saveButton());
        auto dialog = waitForDialog(*editor);
        ASSERT_TRUE(dialog);
        // Nothing of it is asked: the choices are set.
        EXPECT_TRUE(dialog->sizeGroup()->isHidden());
        EXPECT_TRUE(dialog->metadataGroup()->isHidden());
        EXPECT_TRUE(dialog->albumGroup()->isHidden());
        dialog->selectFileFormat(ImageOutputSettings::kFormatJPEGStandard);
        dialog->saveAction();
        ASSERT_TRUE(waitFor([&] { return hudText(*editor) == "Image Exported"; }, 30));
        settle(ZOVEditViewController::kExportedMessageDuration + 1);

        std::vector<std::string> added;
        for (const auto& identifier : libraryIdentifiers())
            if (!before.count(identifier)) added.push_back(identifier);
        ASSERT_EQ(added.size(), 1u);
        const auto files = newItemFiles(before);
        ASSERT_EQ(files.size(), 1u);
        const ReadBack stored = readBack(files.front());
        EXPECT_EQ(stored.width, c.width);
        EXPECT_EQ(stored.height, c.height);
        EXPECT_EQ(hasGPS(stored.properties), c.keepsGPS);
        EXPECT_EQ(albumsHolding(added.front()), c.albums);
    }
}

}  // namespace
