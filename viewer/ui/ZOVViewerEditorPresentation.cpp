/*
 * Relays calls both ways between the viewer and the editor inside the master controller. Questions
 * about the picture go to the edit controller, fetched afresh from master_ on each call, while
 * asset lookups, saves and exit go to the viewer through a weak pointer locked per call. Either
 * end may be absent: the getters then answer with null, zero or a scale of 1.0, and a save reports
 * an error.
 */
#include "viewer/ui/ZOVViewerEditorPresentation.h"

std::shared_ptr<ZOVViewerEditor> ZOVViewerEditorPresentation::make(
    const std::shared_ptr<ZOVAssetPageViewController>& viewer, const std::shared_ptr<ZOVAsset>& asset) {
    // The object must already be owned by a shared_ptr here, because it passes itself to the
    // master controller as both delegate and data source.
    auto presentation = std::make_shared<ZOVViewerEditorPresentation>();
    // Set before the master is created, so that a data source call made during its creation
    // already finds the viewer.
    presentation->viewer_ = viewer;
    presentation->master_ = ZOVEditMasterViewController::initWithDelegate(presentation, presentation, asset);
    // Returning null when there is no master is what lets the other methods use master_ without a
    // check.
    return presentation->master_ ? presentation : nullptr;
}

std::shared_ptr<ZOVAsset> ZOVViewerEditorPresentation::currentAsset() {
    auto editor = master_->editViewController();
    return editor ? editor->currentAsset() : nullptr;
}

std::shared_ptr<ui::View> ZOVViewerEditorPresentation::contentView() {
    auto editor = master_->editViewController();
    return editor ? editor->contentView() : nullptr;
}

double ZOVViewerEditorPresentation::zoomScale() {
    auto editor = master_->editViewController();
    return editor ? editor->zoomScale() : 1.0;
}

double ZOVViewerEditorPresentation::filteredPhotoFitToViewScale() {
    auto editor = master_->editViewController();
    return editor ? editor->filteredPhotoFitToViewScale() : 1.0;
}

void ZOVViewerEditorPresentation::setPictureOnScreen(const ui::Image& picture) {
    // The picture is paired with the asset the editor holds at this moment, which need not be the
    // one given to make, and is dropped when there is no edit controller.
    if (auto editor = master_->editViewController())
        editor->setPictureOnScreen(editor->currentAsset(), picture);
}

ui::Image ZOVViewerEditorPresentation::filteredPhotoUIImageAtScale(double scale) {
    auto editor = master_->editViewController();
    return editor ? editor->photoStillUIImageAtScale(scale, imaging::ColorSpace::SRGB) : ui::Image();
}

std::uint64_t ZOVViewerEditorPresentation::imageCount() {
    auto viewer = viewer_.lock();
    return viewer ? std::uint64_t(viewer->imageCount()) : 0;
}

std::shared_ptr<ZOVAsset> ZOVViewerEditorPresentation::assetAtIndex(std::uint64_t index) {
    auto viewer = viewer_.lock();
    return viewer ? viewer->assetAtIndex(std::int64_t(index)) : nullptr;
}

std::shared_ptr<ZOVAsset> ZOVViewerEditorPresentation::assetBeforeAsset(const std::shared_ptr<ZOVAsset>& asset) {
    auto viewer = viewer_.lock();
    return viewer ? viewer->assetBeforeAsset(asset) : nullptr;
}

std::shared_ptr<ZOVAsset> ZOVViewerEditorPresentation::assetAfterAsset(const std::shared_ptr<ZOVAsset>& asset) {
    auto viewer = viewer_.lock();
    return viewer ? viewer->assetAfterAsset(asset) : nullptr;
}

void ZOVViewerEditorPresentation::editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url,
                                                                      const ui::Image& previewImage,
                                                                      const std::shared_ptr<ZOVAsset>& asset,
                                                                      const base::Dictionary& adjustmentData,
                                                                      SaveCompletion completion) {
    auto viewer = viewer_.lock();
    // With the viewer gone nobody else would answer the save, so the completion is called here
    // with no result and the save error. It is tested first because calling an empty std::function
    // throws.
    if (!viewer) {
        if (completion) completion(std::nullopt, ZOVAsset::saveError());
        return;
    }
    // The completion is moved on, so from here answering the save is up to the viewer.
    viewer->editViewControllerSaveModifiedImage(url, previewImage, asset, adjustmentData, std::move(completion));
}

void ZOVViewerEditorPresentation::editViewControllerShouldExit(ZOVEditViewController&) {
    if (auto viewer = viewer_.lock()) viewer->editViewControllerShouldExit();
}

void ZOVViewerEditorPresentation::editViewControllerDidOpenAsset(ZOVEditViewController&,
                                                                 const std::shared_ptr<ZOVAsset>& asset) {
    if (auto viewer = viewer_.lock()) viewer->editViewControllerDidOpenAsset(asset);
}
