// Saving an edit of a library photo, each road ending with what the library holds: an in-place save
// closes the editor (also when the presenter hands back no identifier); a save to a new item keeps the
// editor open with nothing left to save, so going to the next photo saves no duplicate; a failed save
// keeps the edit open and says why; swipes and Save while a save runs write nothing more.
#include <filesystem>

#include "editmodel/core/ParameterConfiguration.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ProgressHUD.h"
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

    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override {
        ++saves;
        lastFile = url;
        fileWasThere = std::filesystem::exists(url);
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
    std::shared_ptr<ZOVAsset> libraryItem(const std::string& name) {
        auto library = photos::PhotoLibrary::shared();
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        const std::string source = editortest::writeJPEG(file(name), 96, 64);
        std::string identifier;
        auto created = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(photos::ResourceType::Photo, source, {});
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        EXPECT_TRUE(created.ok());
        return ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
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

}  // namespace
