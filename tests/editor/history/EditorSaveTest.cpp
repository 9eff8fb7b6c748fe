// Saving an edit of a library photo, each road ending with what the library holds: an in-place save
// closes the editor (also when the presenter hands back no identifier); a save to a new item keeps the
// editor open with nothing left to save, so going to the next photo saves no duplicate; a failed save
// keeps the edit open and says why; swipes and Save while a save runs write nothing more.
#include <filesystem>
#include <sstream>

#include "editmodel/core/ParameterConfiguration.h"
#include "app/core/StoreReviewPromptController.h"
#include "editor/ui/ZOVEditUndoHistory.h"
#include "platform/base/File.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/imageio/ImageSource.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/ui/Compositor.h"
#include "support/QueueControl.h"
#include "support/WindowGestures.h"
#include "../screen/EditorTestSupport.h"

namespace {

using editortest::EditorTest;

enum class Answer { Commit, CommitWithoutIdentifier, SaveAsNew, DiskFull };

// A presenter that commits to the library as the viewer does, or answers as told.
class CommittingPresenter : public editortest::FakePresenter {
public:
    Answer answer = Answer::Commit;
    int saves = 0;
    bool fileWasThere = false;
    std::string lastFile;
    double lastWidth = 0;  // pixel width of the file handed over
    int lastOrientation = 0;
    bool lastLeftIsRed = false;  // as the file shows: its left half is the photo's red left half
    std::vector<int> lastPixels;  // left then right, red, green, blue
    ui::Image lastPreview;        // the still handed over with the file

    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url,
                                             const ui::Image& preview, const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override {
        ++saves;
        lastPreview = preview;
        lastFile = url;
        fileWasThere = std::filesystem::exists(url);
        if (auto source = imageio::ImageSource::createWithURL(url)) {
            if (auto properties = (*source)->propertiesAtIndex(0))
                lastOrientation = static_cast<int>((*properties)[imageio::keys::Orientation].toInt());
            if (auto image = (*source)->imageAtIndex(0)) {
                lastWidth = image->width;
                const imageio::Bitmap shown = imageio::applyOrientation(*image, lastOrientation ? lastOrientation : 1);
                const std::uint8_t* left = shown.pixel(shown.width / 8, shown.height / 2);
                const std::uint8_t* right = shown.pixel(shown.width * 7 / 8, shown.height / 2);
                lastLeftIsRed = left[0] > left[2] + 40 && right[2] > right[0] + 40;
                lastPixels = {left[0], left[1], left[2], right[0], right[1], right[2]};
            }
        }
        switch (answer) {
        case Answer::Commit:
            asset->setEditedImageWithURL(url, adjustmentData, std::move(completion));
            break;
        case Answer::CommitWithoutIdentifier:
            asset->setEditedImageWithURL(url, adjustmentData,
                                         [completion](std::optional<std::string>, std::optional<base::Error> error) {
                                             completion(std::nullopt, error);
                                         });
            break;
        case Answer::SaveAsNew:
            ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(url, std::move(completion));
            break;
        case Answer::DiskFull:
            completion(std::nullopt, base::Error{"Photos", 28, "There is not enough space to save the photo."});
            break;
        }
    }
};

class EditorSaveTest : public EditorTest {
protected:
    std::shared_ptr<ZOVAsset> libraryItem(const std::string& name, int width = 96, int height = 64) {
        return editortest::addToLibrary(
            editortest::writeJPEG(file(name), width, height, QColor(200, 40, 40), QColor(40, 40, 200)));
    }
    // A value stored with the item in the library; none when it holds no adjustments.
    static std::optional<double> storedValue(const std::shared_ptr<ZOVAsset>& asset, const char* name) {
        auto fresh = ZOVAsset::assetWithPHAsset(
            photos::PhotoLibrary::shared()->fetchAssetsWithLocalIdentifiers({*asset->persistentIdentifier()}).firstObject());
        auto data = fresh->adjustmentData();
        if (!data) return std::nullopt;
        FilterConfigurationSet saved;
        saved.applySettings(FilterSettings(*data));
        return saved.parameterConfigurationNamed(name)->value().doubleValue();
    }
    // A library photo open in the editor (working image loaded) under a presenter that commits as told.
    struct Opened {
        std::shared_ptr<CommittingPresenter> committing;
        std::shared_ptr<ZOVAsset> asset;
        std::shared_ptr<ZOVEditViewController> editor;
    };
    Opened openCommitting(const std::string& name, int width = 96, int height = 64) {
        Opened opened;
        opened.committing = std::make_shared<CommittingPresenter>();
        presenter = opened.committing;
        opened.asset = libraryItem(name, width, height);
        presenter->assets = {opened.asset};
        auto editor = present(opened.asset);
        if (!waitForWorkingImage(editor)) return opened;
        settle(1);
        opened.editor = editor;
        return opened;
    }
    static std::size_t itemsInLibrary() { return photos::PhotoLibrary::shared()->fetchAssets().count(); }
    // The exposure stored with the item in the library; none when it holds no adjustments.
    static std::optional<double> storedExposure(const std::shared_ptr<ZOVAsset>& asset) {
        auto fresh = ZOVAsset::assetWithPHAsset(
            photos::PhotoLibrary::shared()->fetchAssetsWithLocalIdentifiers({*asset->persistentIdentifier()}).firstObject());
        auto data = fresh->adjustmentData();
        if (!data) return std::nullopt;
        FilterConfigurationSet saved;
        saved.applySettings(FilterSettings(*data));
        return saved.parameterConfigurationNamed("Tune.Exposure")->value().doubleValue();
    }
    static std::int64_t reviewEvents() {
        return base::UserDefaults::standard().value(StoreReviewPromptController::kEventCountKey).toInt();
    }
    std::shared_ptr<ui::AlertController> shownAlert(ZOVEditViewController& editor) {
        auto presented = editor.presentedViewController();
        if (!presented && container) presented = container->presentedViewController();
        return std::dynamic_pointer_cast<ui::AlertController>(presented);
    }
    static std::shared_ptr<ui::AlertAction> action(ui::AlertController& alert, const std::string& prefix) {
        for (const auto& a : alert.actions())
            if (a->title().rfind(prefix, 0) == 0) return a;
        return nullptr;
    }
    std::string hudText(ZOVEditViewController& editor) {
        auto hud = ui::ProgressHUD::HUDForView(editor.view());
        return hud ? hud->label()->text() : std::string();
    }
};

TEST_F(EditorSaveTest, EachSaveRoadEndsWithTheLibraryHoldingTheEditOnce) {
    struct Case {
        const char* name;
        Answer answer;
        bool closes;
        std::size_t itemsAdded;       // new library items
        bool editStored;              // the photo being edited holds the exposure
        bool unsavedAfter;
    };
    const Case cases[] = {
        {"in place", Answer::Commit, true, 0, true, false},
        {"in place, no identifier", Answer::CommitWithoutIdentifier, true, 0, true, false},
        {"as a new item", Answer::SaveAsNew, false, 1, false, false},
        {"disk full", Answer::DiskFull, false, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto committing = std::make_shared<CommittingPresenter>();
        committing->answer = c.answer;
        presenter = committing;
        auto asset = libraryItem(std::string(c.name) + ".jpg");
        auto next = libraryItem(std::string(c.name) + "-next.jpg");
        presenter->assets = {asset, next};
        auto editor = present(asset);
        ASSERT_TRUE(waitForWorkingImage(editor));
        settle(1);
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
        ASSERT_TRUE(editor->haveUnsavedChanges());
        const std::size_t itemsBefore = itemsInLibrary();

        editor->saveAction();
        waitFor([&] { return committing->saves > 0 && !editor->saveInProgress(); }, 10);
        settle(1);

        EXPECT_EQ(committing->saves, 1);
        EXPECT_TRUE(committing->fileWasThere);
        EXPECT_EQ(committing->lastOrientation, 1);
        EXPECT_TRUE(committing->lastLeftIsRed)  // the saved photo shows the right way up
            << testing::PrintToString(committing->lastPixels);
        EXPECT_FALSE(std::filesystem::exists(committing->lastFile));  // the written file is not left behind
        EXPECT_EQ(presenter->exitRequests, c.closes ? 1 : 0);
        EXPECT_EQ(editor->haveUnsavedChanges(), c.unsavedAfter);
        if (c.answer == Answer::DiskFull) {
            EXPECT_EQ(hudText(*editor), "There is not enough space to save the photo.");
        }
        EXPECT_EQ(itemsInLibrary(), itemsBefore + c.itemsAdded);
        const auto stored = storedExposure(asset);
        if (c.editStored) {
            EXPECT_NEAR(stored.value_or(0), 0.8, 1e-6);
        } else {
            EXPECT_FALSE(stored && std::abs(*stored - 0.8) < 1e-6);
        }

        if (!c.closes) {
            // Going to the next photo saves only what is still unsaved.
            editor->openAsset(next, nullptr, nullptr);
            waitFor([&] { return committing->saves > 1 || editor->currentAsset() == next; }, 10);
            settle(1);
            EXPECT_EQ(committing->saves, c.unsavedAfter ? 2 : 1);
            EXPECT_EQ(itemsInLibrary(), itemsBefore + c.itemsAdded);
            // A save that fails again keeps the photo and its edit open.
            if (c.unsavedAfter) {
                EXPECT_EQ(editor->currentAsset(), asset);
            }
        }
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

TEST_F(EditorSaveTest, ASecondSwipeWhileTheSaveRunsSavesNothingMore) {
    auto committing = std::make_shared<CommittingPresenter>();
    presenter = committing;
    auto asset = libraryItem("first.jpg");
    auto next = libraryItem("second.jpg");
    presenter->assets = {asset, next};
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
    const std::size_t itemsBefore = itemsInLibrary();

    // The library answers on the main queue, so both openings come while the first save is running.
    editor->openAsset(next, nullptr, nullptr);
    editor->openAsset(next, nullptr, nullptr);
    editor->saveAction();
    waitFor([&] { return editor->currentAsset() == next && editor->loadingState() != 0; }, 10);
    settle(1);

    EXPECT_EQ(committing->saves, 1);
    EXPECT_EQ(editor->currentAsset(), next);
    EXPECT_EQ(itemsInLibrary(), itemsBefore);
    EXPECT_NEAR(storedExposure(asset).value_or(0), 0.8, 1e-6);
    EXPECT_FALSE(storedExposure(next).has_value());
    EXPECT_EQ(presenter->exitRequests, 0);
}

// A working image smaller than the photo: Save asks for the resolution; Reduced writes the working size,
// Full replays the edit on the whole photo, Cancel writes nothing and says nothing. Only a save without the
// question counts towards the store review.
TEST_F(EditorSaveTest, ADownsampledPhotoAsksForTheResolution) {
    struct Case {
        const char* choice;
        int saves;
        double width;
        bool closes;
    };
    const Case cases[] = {
        {"Reduced", 1, 4096, true},
        {"Full", 1, 6000, true},
        {"Cancel", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        auto [committing, asset, editor] = openCommitting(std::string("wide-") + c.choice + ".jpg", 6000, 100);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->loadedImageWasDownsampled());
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
        const std::int64_t eventsBefore = reviewEvents();

        editor->saveAction();
        settle(0.1);
        auto alert = shownAlert(*editor);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(),
                  "Saving this image at full resolution will require extra processing time.  Would you like to save "
                  "it at reduced resolution instead?");
        ASSERT_EQ(alert->actions().size(), 3u);
        EXPECT_EQ(alert->actions()[0]->title(), "Reduced (0.3 megapixels)");
        EXPECT_EQ(alert->actions()[1]->title(), "Full (0.6 megapixels)");
        EXPECT_EQ(alert->actions()[2]->title(), "Cancel");
        alert->performAction(action(*alert, c.choice));
        waitFor([&] { return !editor->saveInProgress(); }, 30);
        settle(1);

        EXPECT_EQ(committing->saves, c.saves);
        EXPECT_EQ(committing->lastWidth, c.width);
        EXPECT_EQ(presenter->exitRequests, c.closes ? 1 : 0);
        EXPECT_EQ(reviewEvents(), eventsBefore);
        EXPECT_EQ(hudText(*editor), "");
        const auto stored = storedExposure(asset);
        if (c.saves) {
            EXPECT_NEAR(stored.value_or(0), 0.8, 1e-6);
        } else {
            EXPECT_FALSE(stored.has_value());
            EXPECT_TRUE(editor->haveUnsavedChanges());
        }
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

// Save pressed where it is drawn, at the working resolution and at full resolution: the file and the still
// handed over with it are rendered on the editor's loading queue in the save's own context. With that queue
// held, the main queue runs on under the HUD and nothing is handed over; let go, the edit is handed over
// once, with a still of the edited photo, and no GL context was made on the main thread.
TEST_F(EditorSaveTest, ASaveRendersItsFileAndItsStillOnTheLoadingQueue) {
    struct Case {
        const char* name;
        int width;
        const char* choice;  // the answer to the resolution question; none when it is not asked
    };
    const Case cases[] = {{"working resolution", 96, nullptr}, {"full resolution", 6000, "Full"}};
    ASSERT_TRUE(ui::Compositor::main());  // made on a worker at the application's launch
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [committing, asset, editor] = openCommitting(std::string("still-") + c.name + ".jpg", c.width, 100);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->imageLoadingDispatchQueue());
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.3));
        editor->glkFilteredImageView()->filterParametersDidChange();
        settle(1);
        base::mainthread::WaitRecorder waits;

        auto held = std::make_unique<testsupport::HeldQueue>(*editor->imageLoadingDispatchQueue());
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, editor->saveButton()));
        settle(0.1);
        if (c.choice) {
            auto alert = shownAlert(*editor);
            ASSERT_TRUE(alert);
            alert->performAction(action(*alert, c.choice));
        }
        settle(1);
        bool turned = false;
        base::Queue::main().async([&turned] { turned = true; });
        EXPECT_TRUE(waitFor([&] { return turned; })) << "the main queue is held";
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view()));
        EXPECT_EQ(committing->saves, 0) << "handed over before the file was written";

        held.reset();
        ASSERT_TRUE(waitFor([&] { return !editor->saveInProgress(); }, 30));
        settle(1);
        EXPECT_EQ(committing->saves, 1);
        EXPECT_TRUE(committing->lastLeftIsRed);
        const QImage& still = committing->lastPreview.qimage();
        ASSERT_FALSE(still.isNull()) << "no still handed over";
        const QColor left = still.pixelColor(still.width() / 8, still.height() / 2);
        const QColor right = still.pixelColor(still.width() * 7 / 8, still.height() / 2);
        EXPECT_GT(left.red(), left.blue() + 40) << "the still is not the photo";
        EXPECT_GT(right.blue(), right.red() + 40) << "the still is not the photo";
        for (const auto& wait : waits.waits())
            EXPECT_NE(wait.kind, "a GL context's making") << "made on the main thread in " << wait.task;
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

// The save questions answered with keys, as a desktop user does: on the resolution question Return picks
// nothing (two sizes to choose from) and Escape cancels, writing nothing; on the unsaved-changes question
// Escape stays in the editor and Return saves (its default), never discarding the edit.
TEST_F(EditorSaveTest, ReturnAndEscapeOnTheSaveQuestionsNeverLoseTheEdit) {
    auto [committing, asset, editor] = openCommitting("keys-wide.jpg", 6000, 100);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->loadedImageWasDownsampled());
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
    settle(0.2);
    auto key = [&](const char* input, unsigned modifiers = 0) {
        EXPECT_TRUE(window->handleKey(input, modifiers)) << input;
        settle(0.6);
    };
    auto shownTitle = [&] {
        auto alert = shownAlert(*editor);
        return alert ? alert->title() + "|" + alert->actions().front()->title() : std::string();
    };
    // Save: the resolution question. Return leaves it up; Escape cancels it.
    key("s", ui::KeyModifier::Command);
    ASSERT_EQ(shownTitle(), "|Reduced (0.3 megapixels)");
    key(ui::KeyInput::Return);
    EXPECT_EQ(shownTitle(), "|Reduced (0.3 megapixels)");
    key(ui::KeyInput::Escape);
    EXPECT_EQ(shownAlert(*editor), nullptr);
    EXPECT_FALSE(editor->saveInProgress());
    // Cancel: the unsaved-changes question. Escape keeps the editor as it was.
    key("[", ui::KeyModifier::Command);
    ASSERT_EQ(shownTitle(), "Unsaved changes|Yes");
    key(ui::KeyInput::Escape);
    EXPECT_EQ(shownAlert(*editor), nullptr);
    EXPECT_EQ(presenter->exitRequests, 0);
    // Return answers Yes: the save asks for the resolution again, and Escape cancels that too.
    key("[", ui::KeyModifier::Command);
    ASSERT_EQ(shownTitle(), "Unsaved changes|Yes");
    key(ui::KeyInput::Return);
    ASSERT_EQ(shownTitle(), "|Reduced (0.3 megapixels)");
    key(ui::KeyInput::Escape);
    waitFor([&] { return !editor->saveInProgress(); }, 10);
    EXPECT_EQ(shownAlert(*editor), nullptr);
    EXPECT_EQ(committing->saves, 0);
    EXPECT_EQ(presenter->exitRequests, 0);
    EXPECT_FALSE(storedExposure(asset).has_value());
    EXPECT_TRUE(editor->haveUnsavedChanges());
}

// Save tapped while only the preview (smaller than the photo) is shown: progress shows at once, nothing is
// written from the preview, and once the working image is there the resolution question is asked; a photo
// that cannot be opened ends the save with an error and writes nothing.
TEST_F(EditorSaveTest, SaveFromThePreviewWaitsForThePhotoAndAsksForTheResolution) {
    struct Case {
        const char* name;
        bool fileGone;
        int saves;
        double width;
    };
    const Case cases[] = {{"loads", false, 1, 6000}, {"cannot be opened", true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto committing = std::make_shared<CommittingPresenter>();
        presenter = committing;
        auto asset = libraryItem(std::string("early-") + (c.fileGone ? "gone" : "kept") + ".jpg", 6000, 100);
        presenter->assets = {asset};
        auto editor = present(asset);
        ASSERT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
        ASSERT_LT(editor->currentPhoto().extent().size.width, 6000);
        if (c.fileGone) {
            auto photos = photos::PhotoLibrary::shared();
            auto item =
                photos->fetchAssetsWithLocalIdentifiers({*asset->persistentIdentifier()}).firstObject();
            for (auto version : {photos::ImageRequestVersion::Current, photos::ImageRequestVersion::Original})
                if (auto path = photos->fileForVersion(*item, version)) std::filesystem::remove(*path);
        }
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
        ASSERT_TRUE(editor->haveUnsavedChanges());

        std::optional<base::Error> result;
        int completions = 0;
        editor->saveCurrentImageWithCompletionBlock(
            [&](std::optional<std::string>, std::optional<base::Error> error, bool) {
                ++completions;
                result = error;
            });
        base::RunLoop::drain();
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(editor->view())) << "progress from the tap";
        EXPECT_EQ(committing->saves, 0);

        if (!c.fileGone) {
            ASSERT_TRUE(waitFor([&] { return shownAlert(*editor) != nullptr; }));
            EXPECT_TRUE(editor->loadedImageWasDownsampled());
            auto alert = shownAlert(*editor);
            EXPECT_EQ(alert->actions().size(), 3u);
            EXPECT_FALSE(ui::ProgressHUD::HUDForView(editor->view())) << "no spinner over the question";
            alert->performAction(action(*alert, "Full"));
        }
        waitFor([&] { return completions > 0 && !editor->saveInProgress(); }, 30);
        settle(1);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(result.has_value(), c.fileGone);
        EXPECT_EQ(committing->saves, c.saves);
        EXPECT_EQ(committing->lastWidth, c.width);
        if (c.saves) {
            EXPECT_NEAR(storedExposure(asset).value_or(0), 0.8, 1e-6);
        }
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

// Cancel with unsaved changes asks first: Yes saves as Save does, No closes without saving (the edit is
// still kept as the last used adjustments), Cancel keeps the editor open with its changes.
TEST_F(EditorSaveTest, CancelAsksAboutUnsavedChanges) {
    struct Case {
        const char* answer;
        bool closes;
        bool stored;
    };
    const Case cases[] = {{"Yes", true, true}, {"No", true, false}, {"Cancel", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        base::UserDefaults::standard().removeValue("LastImageAdjustments");
        auto [committing, asset, editor] = openCommitting(std::string("ask-") + c.answer + ".jpg");
        ASSERT_TRUE(editor);
        const std::int64_t eventsBefore = reviewEvents();
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));

        editor->cancelWithPromptAction();
        settle(0.1);
        auto alert = shownAlert(*editor);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Unsaved changes");
        EXPECT_EQ(alert->message(), "Do you want to save changes to the current photo?");
        alert->performAction(action(*alert, c.answer));
        settle(0.5);
        waitFor([&] { return !editor->saveInProgress(); }, 10);
        settle(1);

        EXPECT_EQ(presenter->exitRequests, c.closes ? 1 : 0);
        EXPECT_EQ(committing->saves, c.stored ? 1 : 0);
        EXPECT_EQ(reviewEvents(), eventsBefore + (c.stored ? 1 : 0));
        const auto stored = storedExposure(asset);
        EXPECT_EQ(stored.has_value() && std::abs(*stored - 0.8) < 1e-6, c.stored);
        EXPECT_EQ(editor->haveUnsavedChanges(), !c.stored);
        // Closing keeps the edit as the last used adjustments, saved or not.
        EXPECT_EQ(!base::UserDefaults::standard().value("LastImageAdjustments").isNull(), c.closes);
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

// Nothing to save: Save and Cancel close at once without asking or writing; zoomed in, the photo first
// zooms out and the presenter is told after the zoom.
TEST_F(EditorSaveTest, AnUnchangedPhotoClosesWithoutWritingAfterZoomingOut) {
    auto [committing, asset, editor] = openCommitting("unchanged.jpg");
    ASSERT_TRUE(editor);
    editor->glkFilteredImageView()->setZoomScale(2);
    editor->saveAction();
    EXPECT_EQ(presenter->exitRequests, 0);
    settle(0.4);
    EXPECT_EQ(presenter->exitRequests, 1);
    EXPECT_EQ(editor->zoomScale(), 1);
    // Cancel on the editor that is closing (still on screen while it goes) asks nothing and closes it no
    // second time.
    editor->cancelWithPromptAction();
    EXPECT_FALSE(shownAlert(*editor));
    EXPECT_EQ(presenter->exitRequests, 1);
    EXPECT_EQ(committing->saves, 0);
    EXPECT_FALSE(storedExposure(asset).has_value());
}

// The library cannot store the render (its render folder is not a folder; the tests run as a user that
// permissions do not stop): the edit stays open and unsaved, the message says why, and the library still
// holds the photo as it was.
TEST_F(EditorSaveTest, ALibraryThatCannotWriteKeepsTheEditOpenAndSaysSo) {
    auto [committing, asset, editor] = openCommitting("refused.jpg");
    ASSERT_TRUE(editor);
    const std::filesystem::path renders = std::filesystem::path(base::Paths::libraryFolder()) / "Renders";
    std::filesystem::remove_all(renders);
    ASSERT_TRUE(base::File::write(renders.string(), base::Data{'x'}, {}));
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
    const std::size_t itemsBefore = itemsInLibrary();

    editor->saveAction();
    waitFor([&] { return committing->saves > 0 && !editor->saveInProgress(); }, 10);

    EXPECT_EQ(committing->saves, 1);
    EXPECT_EQ(presenter->exitRequests, 0);
    EXPECT_TRUE(editor->haveUnsavedChanges());
    EXPECT_NE(hudText(*editor), "");
    EXPECT_EQ(itemsInLibrary(), itemsBefore);
    EXPECT_FALSE(storedExposure(asset).has_value());
    EXPECT_FALSE(std::filesystem::exists(committing->lastFile));
    std::filesystem::remove(renders);
}

// A photo that cannot be changed in place (a loose file) is saved as a new library item: the progress
// goes first, and the message saying where the photo went then stays on screen for its second.
TEST_F(EditorSaveTest, SavingALooseFileShowsWhereItWentForItsSecond) {
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    auto asset = fileAsset(editortest::writeJPEG(file("loose.jpg"), 96, 64, QColor(200, 40, 40), QColor(40, 40, 200)));
    ASSERT_FALSE(asset->isEditable());
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
    const std::size_t itemsBefore = itemsInLibrary();
    const std::string message = "The image was saved to the Photo Library.";
    auto messageShown = [&] {
        auto hud = ui::ProgressHUD::HUDForView(editor->view());
        return hud && hud->alpha() == 1.0 && hud->label()->text() == message;
    };

    editor->saveAction();
    ASSERT_TRUE(waitFor([&] { return itemsInLibrary() > itemsBefore && !editor->saveInProgress(); }, 10));
    ASSERT_TRUE(waitFor(messageShown, 0.1));
    settle(0.6);
    EXPECT_TRUE(messageShown()) << "the message stays for its second";
    EXPECT_EQ(ui::ProgressHUD::HUDForView(editor->view())->mode(), ui::ProgressHUDMode::Text);
    settle(1.5);
    EXPECT_FALSE(ui::ProgressHUD::HUDForView(editor->view())) << "and then goes";
    EXPECT_EQ(itemsInLibrary(), itemsBefore + 1);
    EXPECT_EQ(presenter->exitRequests, 0);
}

// With no photo library (its folder is taken by a file), saving a loose file ends in a message giving
// the library's reason: on a phone-sized window that message shows whole, every line of it inside the
// window and its label.
TEST_F(EditorSaveTest, WithNoLibraryTheSaveMessageShowsWholeInsideTheWindow) {
    ASSERT_TRUE(base::File::write(base::Paths::libraryFolder(), base::Data{'x'}, {}));
    auto asset = fileAsset(editortest::writeJPEG(file("loose.jpg"), 96, 64, QColor(200, 40, 40), QColor(40, 40, 200)));
    auto editor = present(asset);
    ASSERT_DOUBLE_EQ(window->bounds().width(), 390);
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1);
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
    auto message = [&]() -> std::shared_ptr<ui::ProgressHUD> {
        auto hud = ui::ProgressHUD::HUDForView(editor->view());
        const bool shown = hud && hud->alpha() == 1.0 && hud->mode() == ui::ProgressHUDMode::Text &&
                           hud->label()->text().find("cannot be opened") != std::string::npos;
        return shown ? hud : nullptr;
    };

    tapCenterOf(*editor->saveButton());
    ASSERT_TRUE(waitFor([&] { return message() && !editor->saveInProgress(); }, 10)) << hudText(*editor);
    auto hud = message();
    window->layoutIfNeeded();
    auto label = hud->label();
    const base::Rect frame = label->convertRectToView(label->bounds(), nullptr);
    SCOPED_TRACE(label->text());
    EXPECT_TRUE(window->bounds().contains(frame))
        << frame.minX() << "," << frame.minY() << " " << frame.width() << " x " << frame.height();
    EXPECT_LE(label->font().sizeOfString(label->text(), frame.width()).height, frame.height() + 0.5);
    std::istringstream words(label->text());
    for (std::string word; words >> word;) EXPECT_LE(label->font().sizeOfString(word).width, frame.width() + 0.5) << word;
    EXPECT_TRUE(window->bounds().contains(hud->convertRectToView(hud->bezelRect(), nullptr)));
    EXPECT_TRUE(editor->haveUnsavedChanges());
}

// Two changes, each its own undo step, walked back and forth before Save: the library ends holding what
// the history stands on, and nothing at all when everything was taken back.
TEST_F(EditorSaveTest, WhatUndoAndRedoLeaveIsWhatIsSaved) {
    struct Case {
        const char* walk;  // u: undo, r: redo
        double exposure, vibrance;
        bool written;
    };
    const Case cases[] = {
        {"", 0.8, 0.5, true},
        {"u", 0.8, 0.0, true},
        {"uur", 0.8, 0.0, true},
        {"uurr", 0.8, 0.5, true},
        {"uu", 0.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("walk \"") + c.walk + "\"");
        auto [committing, asset, editor] = openCommitting(std::string("walk-") + c.walk + ".jpg");
        ASSERT_TRUE(editor);
        auto& history = ZOVEditUndoHistory::forEditor(*editor);
        history.addUndoStep("Exposure", editor->config()->filterSettings(), false);
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.8));
        settle(0.1);
        history.addUndoStep("Vibrance", editor->config()->filterSettings(), false);
        editor->config()->parameterConfigurationNamed("Tune.Vibrance")->setValue(base::Value(0.5));
        settle(0.1);
        for (const char* step = c.walk; *step; ++step) {
            if (*step == 'u') editor->undoAction();
            else editor->redoAction();
            settle(0.5);
            ASSERT_TRUE(waitFor([&] { return !ZOVEditUndoHistory::forEditor(*editor).restoring(); }));
        }

        editor->saveAction();
        waitFor([&] { return presenter->exitRequests > 0 && !editor->saveInProgress(); }, 10);
        EXPECT_EQ(presenter->exitRequests, 1);
        EXPECT_EQ(committing->saves, c.written ? 1 : 0);
        if (c.written) {
            EXPECT_NEAR(storedValue(asset, "Tune.Exposure").value_or(-1), c.exposure, 1e-6);
            EXPECT_NEAR(storedValue(asset, "Tune.Vibrance").value_or(-1), c.vibrance, 1e-6);
        } else {
            EXPECT_FALSE(storedValue(asset, "Tune.Exposure").has_value());
        }
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

}  // namespace
