// ZOVViewerEditorPresentation: the editor as the viewer presents it: the editor's container on the
// current photo, with the viewer answering as the editor's data source and delegate.
#pragma once

#include <memory>

#include "editor/ui/ZOVEditMasterViewController.h"
#include "viewer/ui/ZOVAssetPageViewController.h"

// Joins three roles in one object: the viewer holds it as its editor, and the editor calls it as
// data source and delegate. Create it through make, which needs shared ownership to pass the
// object on and returns null when the master controller cannot be made. An instance built directly
// has no master, and its picture methods would dereference null.
class ZOVViewerEditorPresentation : public ZOVViewerEditor,
                                    public ZOVEditViewDataSource,
                                    public ZOVEditViewDelegate,
                                    public std::enable_shared_from_this<ZOVViewerEditorPresentation> {
public:
    static std::shared_ptr<ZOVViewerEditor> make(const std::shared_ptr<ZOVAssetPageViewController>& viewer,
                                                 const std::shared_ptr<ZOVAsset>& asset);

    // ZOVViewerEditor.
    std::shared_ptr<ui::ViewController> viewController() override { return master_; }
    std::shared_ptr<ZOVAsset> currentAsset() override;
    std::shared_ptr<ui::View> contentView() override;
    double zoomScale() override;
    double filteredPhotoFitToViewScale() override;
    ui::Image filteredPhotoUIImageAtScale(double scale) override;
    void setPictureOnScreen(const ui::Image& picture) override;

    // ZOVEditViewDataSource.
    std::uint64_t imageCount() override;
    std::shared_ptr<ZOVAsset> assetAtIndex(std::uint64_t index) override;
    std::shared_ptr<ZOVAsset> assetBeforeAsset(const std::shared_ptr<ZOVAsset>& asset) override;
    std::shared_ptr<ZOVAsset> assetAfterAsset(const std::shared_ptr<ZOVAsset>& asset) override;

    // ZOVEditViewDelegate.
    void editViewControllerSaveModifiedImage(ZOVEditViewController& editor, const std::string& url,
                                             const ui::Image& previewImage, const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override;
    void editViewControllerShouldExit(ZOVEditViewController& editor) override;
    // Goes with the override below, which forwards the opened asset to the viewer; the two should
    // change together.
    bool implementsEditViewControllerDidOpenAsset() const override { return true; }
    void editViewControllerDidOpenAsset(ZOVEditViewController& editor, const std::shared_ptr<ZOVAsset>& asset) override;

private:
    // Weak, so an open editor does not keep the viewer alive; every use locks it and must handle
    // null.
    std::weak_ptr<ZOVAssetPageViewController> viewer_;
    // Owned here and handed out by viewController(). It is set once, in make, and stays set for
    // the life of an instance that make returned.
    std::shared_ptr<ZOVEditMasterViewController> master_;
};
