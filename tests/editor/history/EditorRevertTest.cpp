// Revert to Original on a library item with a committed edit: the library holds the original again, the
// editor reopens it as a fresh load (empty history, default settings) and the settings that were on
// screen are not saved back into the item.
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/ui/ZOVEditRevert.h"
#include "platform/photos/PhotoLibrary.h"
#include "../screen/EditorTestSupport.h"

namespace {

using editortest::EditorTest;

class EditorRevertTest : public EditorTest {};

TEST_F(EditorRevertTest, RevertThenReopenLeavesTheLibraryWithTheUneditedOriginal) {
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    const std::string source = editortest::writeJPEG(file("original.jpg"), 80, 60, QColor(100, 100, 100));
    std::string identifier;
    ASSERT_TRUE(library
                    ->performChangesAndWait([&](photos::Changes& changes) {
                        auto& request = changes.creationRequestForAsset();
                        request.addResourceWithFileURL(photos::ResourceType::Photo, source, {});
                        identifier = request.placeholderForCreatedAsset().localIdentifier;
                    })
                    .ok());
    auto asset = ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    ASSERT_TRUE(asset);

    // The editor's opening holds the item's editing input; an edit is committed through it.
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    int commits = 0;
    asset->setEditedImageWithURL(editortest::writeJPEG(file("edited.jpg"), 80, 60, QColor(200, 200, 200)), {},
                                 [&](auto, auto error) {
                                     EXPECT_FALSE(error);
                                     ++commits;
                                 });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return commits > 0; }, 20));
    ASSERT_TRUE(asset->canRevertToOriginal());
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.7));

    std::optional<bool> reverted;
    ZOVEditRevert::revertCurrentAsset(*editor, [&](bool ok) { reverted = ok; });
    ASSERT_TRUE(waitFor([&] { return reverted.has_value(); }));
    EXPECT_TRUE(*reverted);
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle();

    // What the library holds: the item, unedited.
    auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
    ASSERT_TRUE(item);
    auto reread = ZOVAsset::assetWithPHAsset(item);
    EXPECT_FALSE(reread->canRevertToOriginal());
    // The editor shows the original as a fresh load.
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_FALSE(editor->haveUnsavedChanges());
}

}  // namespace
