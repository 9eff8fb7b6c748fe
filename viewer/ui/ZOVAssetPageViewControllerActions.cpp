// The viewer's toolbar, key commands and item actions.
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVDeleteConfirmation.h"
#include "viewer/ui/ZOVPhotoViewController.h"

namespace {

// Works out which item actions the item on screen allows, offers them in the toolbar and as key
// commands, and carries them out. The same can-questions decide the toolbar, the key list and the
// choices of the delete sheet. Work on a Live Photo and the delete or remove of an item each go
// through one shared runner, which puts up a HUD, starts the operation and takes the HUD down on
// the main queue. Callbacks and button handlers hold the viewer weakly, so one that has been
// closed meanwhile is simply skipped.
constexpr double kZoomOutBeforeEditDelay = 0.3;

// The subtypes are a bit set, so the Live Photo bit is masked out; an item with further subtype
// bits still counts.
bool actionsAssetIsLivePhoto(const ZOVAsset& asset) {
    return (asset.mediaSubtypes() & photos::kMediaSubtypePhotoLive) != 0;
}

// Cancellations (3072) and failed exports (-1) are never shown.
bool isSilentError(const base::Error& error) {
    return error.code == 3072 || error.code == -1;
}

}  // namespace

// False for a video and also when there is no current item, so callers need no null check of their
// own.
bool ZOVAssetPageViewController::canEditCurrentAsset() const {
    auto asset = assetForCurrentItem();
    return asset && asset->assetType() == ZOVAsset::kAssetTypeImage;
}

// Asks the page rather than the item: zooming needs a photo page, whatever the item's type says.
bool ZOVAssetPageViewController::canSmartZoomCurrentAsset() const {
    return currentPhotoPage() != nullptr;
}

// Removal is a right of the collection as a whole, so no index is passed; deletion below is asked
// for the current item's own index path.
bool ZOVAssetPageViewController::canRemoveCurrentAsset() const {
    return assetsDataManager_ && assetsDataManager_->canRemoveItems();
}

bool ZOVAssetPageViewController::canDeleteCurrentAsset() const {
    auto path = indexPathForCurrentItem();
    return path && assetsDataManager_ && assetsDataManager_->canDeleteItemsAtIndexPaths({*path});
}

// The early return covers calls made before the button exists. The indicator is used without a
// check of its own, so whoever creates the edit button must create the indicator as well.
void ZOVAssetPageViewController::updateEditButton() {
    if (!editButton_) return;
    editButton_->setEnabled(canEditCurrentAsset());
    auto asset = assetForCurrentItem();
    adjustmentsIndicatorView_->setAlpha(asset && asset->edited() ? 1 : 0);
}

// Edits a copy of the toolbar's items and hands it back only when a button really has to come or
// go, so repeated calls for similar items do not set or animate the toolbar again. The trash
// button is settled first because the place of the tools button depends on it.
void ZOVAssetPageViewController::updateToolbarAnimated(bool animated) {
    if (!trashButton_) return;
    auto items = toolbarItems();
    auto contains = [&](const std::shared_ptr<ui::BarButtonItem>& item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    // Either right is enough for the button; trashAction sorts out later which of the two it
    // offers.
    if (canDeleteCurrentAsset() || canRemoveCurrentAsset()) {
        if (!contains(trashButton_)) {
            items.push_back(trashButton_);
            setToolbarItems(items, animated);
        }
    } else if (contains(trashButton_)) {
        items.erase(std::find(items.begin(), items.end(), trashButton_));
        setToolbarItems(items, animated);
    }
    auto asset = assetForCurrentItem();
    // The same two conditions under which toolsAction has something to offer besides Cancel: a
    // revert for an edited item, the exports for a Live Photo. Change them together, or the button
    // opens an empty sheet.
    bool wantsTools = asset && (asset->edited() || actionsAssetIsLivePhoto(*asset));
    if (wantsTools && !contains(toolsBarButtonItem_)) {
        // Tools goes just before trash: A, B, trash becomes A, B, tools, trash. Without a trash
        // button the search gives the end, and the insert appends: A, B becomes A, B, tools. A
        // trash button added later is pushed to the end, so the order holds in that case too.
        auto trash = std::find(items.begin(), items.end(), trashButton_);
        items.insert(trash, toolsBarButtonItem_);
        setToolbarItems(items, animated);
    } else if (!wantsTools && contains(toolsBarButtonItem_)) {
        items.erase(std::find(items.begin(), items.end(), toolsBarButtonItem_));
        setToolbarItems(items, animated);
    }
}

// Builds the list afresh from the current item on each call, so a command that does not apply is
// absent rather than disabled. The cast drops const because the actions change the viewer;
// shared_from_this needs the viewer to be owned by a shared_ptr.
std::vector<ui::KeyCommand> ZOVAssetPageViewController::keyCommands() const {
    auto self = std::const_pointer_cast<ZOVAssetPageViewController>(
        std::static_pointer_cast<const ZOVAssetPageViewController>(shared_from_this()));
    std::weak_ptr<ZOVAssetPageViewController> weak = self;
    // Turns a member function without arguments into a handler that does nothing once the viewer
    // is gone.
    auto run = [weak](void (ZOVAssetPageViewController::*method)()) {
        return [weak, method] {
            if (auto strong = weak.lock()) (strong.get()->*method)();
        };
    };
    std::vector<ui::KeyCommand> commands;
    commands.push_back({"[", ui::KeyModifier::Command, base::localized("Back"),
                        run(&ZOVAssetPageViewController::backAction)});
    commands.push_back({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Back"),
                        run(&ZOVAssetPageViewController::backAction)});
    auto path = indexPathForCurrentItem();
    std::int64_t index = path ? path->item : -1;
    // The ends of the collection offer one arrow only: with 5 items, index 0 has just Next Item,
    // and index 4 just Previous Item because 4 < 4 fails.
    if (path && index > 0)
        commands.push_back({ui::KeyInput::LeftArrow, ui::KeyModifier::None, base::localized("Previous Item"),
                            run(&ZOVAssetPageViewController::previousItemAction)});
    if (path && index < itemCount() - 1)
        commands.push_back({ui::KeyInput::RightArrow, ui::KeyModifier::None, base::localized("Next Item"),
                            run(&ZOVAssetPageViewController::nextItemAction)});
    // Written out instead of using run, because this action takes a recogniser; null tells it that
    // the zoom came from a key.
    if (canSmartZoomCurrentAsset())
        commands.push_back({ui::KeyInput::Return, ui::KeyModifier::None, base::localized("Zoom"), [weak] {
                                if (auto strong = weak.lock()) strong->smartZoomCurrentAssetAction(nullptr);
                            }});
    commands.push_back({"i", ui::KeyModifier::Command, base::localized("Details"),
                        run(&ZOVAssetPageViewController::metadataButtonAction)});
    // No second delete while one is pending.
    if ((canDeleteCurrentAsset() || canRemoveCurrentAsset()) && !deletePending_)
        commands.push_back({ui::KeyInput::Delete, ui::KeyModifier::None, base::localized("Delete"),
                            run(&ZOVAssetPageViewController::trashAction)});
    if (canEditCurrentAsset())
        commands.push_back({"e", ui::KeyModifier::Command, base::localized("Edit"),
                            run(&ZOVAssetPageViewController::editButtonAction)});
    commands.push_back({"p", ui::KeyModifier::Command, base::localized("Camera"),
                        run(&ZOVAssetPageViewController::cameraAction)});
    return commands;
}

// The pop removes whatever screen is on top, so without the check a Back key could close a screen
// pushed over the viewer instead of the viewer.
void ZOVAssetPageViewController::backAction() {
    if (!isTopViewController()) return;
    if (auto* navigation = navigationController()) navigation->popViewController(true);
}

// A page set in code is not a swipe: the title, the bars and the key commands follow it here.
void ZOVAssetPageViewController::nextItemAction() {
    auto weak = weakSelf();
    // The result is ignored: at the last item there is no page to show, and the key does nothing.
    showPageAtOffset(1, ui::PageViewControllerNavigationDirection::Forward, true, [weak] {
        if (auto strong = weak.lock()) strong->updateUIAnimated(true);
    });
}

void ZOVAssetPageViewController::previousItemAction() {
    auto weak = weakSelf();
    showPageAtOffset(-1, ui::PageViewControllerNavigationDirection::Reverse, true, [weak] {
        if (auto strong = weak.lock()) strong->updateUIAnimated(true);
    });
}

// The item actions act on the item the user asked for: a page change of the arrow keys still scrolling in
// is put in place first (finishPageChange), so an action pressed at once takes the item arriving, as the
// bars then show it.
void ZOVAssetPageViewController::metadataButtonAction() {
    finishPageChange();
    auto* navigation = navigationController();
    // Once the metadata screen is on top, a second press ends here instead of stacking another
    // one.
    if (!navigation || navigation->topViewController().get() != this) return;
    auto& factory = metadataScreenFactoryRef();
    if (!factory) return;
    setFullScreenMode(false);
    ZOVViewerMetadataScreen screen = factory(strongSelf(), assetForCurrentItem());
    if (!screen.viewController) return;
    // The screen itself is held weakly, as the navigation stack owns it. The setter is kept so
    // that the Previous and Next moves can hand the screen another item.
    metadataScreen_ = screen.viewController;
    metadataScreenSetAsset_ = screen.setAsset;
    navigation->pushViewController(screen.viewController, true);
}

// Index 0 has no previous item; without a current item the answer is no.
bool ZOVAssetPageViewController::metadataViewControllerCanNavigateToPreviousAsset() const {
    auto path = indexPathForCurrentItem();
    return path && path->item > 0;
}

bool ZOVAssetPageViewController::metadataViewControllerCanNavigateToNextAsset() const {
    auto path = indexPathForCurrentItem();
    return path && path->item < itemCount() - 1;
}

// Turns the viewer's page underneath the metadata screen, then gives that screen the new item. The
// hand-over waits for the completion because assetForCurrentItem must by then name the item paged
// to. The turn is not animated, so its direction is not seen.
void ZOVAssetPageViewController::metadataViewControllerNavigateToPreviousAsset() {
    auto weak = weakSelf();
    showPageAtOffset(-1, ui::PageViewControllerNavigationDirection::Forward, false, [weak] {
        auto strong = weak.lock();
        if (strong && strong->metadataScreenSetAsset_)
            strong->metadataScreenSetAsset_(strong->assetForCurrentItem());
    });
}

void ZOVAssetPageViewController::metadataViewControllerNavigateToNextAsset() {
    auto weak = weakSelf();
    showPageAtOffset(1, ui::PageViewControllerNavigationDirection::Forward, false, [weak] {
        auto strong = weak.lock();
        if (strong && strong->metadataScreenSetAsset_)
            strong->metadataScreenSetAsset_(strong->assetForCurrentItem());
    });
}

// A zoomed-in photo is first zoomed out and the editor follows after a short delay; a photo at its
// normal zoom goes to the editor at once.
void ZOVAssetPageViewController::editButtonAction() {
    finishPageChange();
    auto photo = currentPhotoPage();
    if (photo && photo->zoomedIn()) {
        photo->performSmartZoomAtPoint({0, 0});
        auto weak = weakSelf();
        // During the 0.3 second wait the user may go back or open another screen, so the editor
        // opens only if the viewer still exists and is on top.
        base::Queue::main().after(kZoomOutBeforeEditDelay, [weak] {
            if (auto strong = weak.lock(); strong && strong->isTopViewController()) strong->enterEditMode();
        });
        return;
    }
    enterEditMode();
}

// Two roads lead to the camera: a storyboard segue wins when one is set, otherwise the registered
// factory makes a screen to push. With neither, or when the factory gives null, nothing happens.
void ZOVAssetPageViewController::cameraAction() {
    if (!isTopViewController()) return;
    if (performSegue) {
        performSegue("segueToCamera");
        return;
    }
    auto* navigation = navigationController();
    if (!cameraFactoryRef() || !navigation) return;
    if (auto camera = cameraFactoryRef()()) navigation->pushViewController(camera, true);
}

// The registered factory makes the sheet from the item and the collection it is viewed in; without
// an item, a factory or a sheet, nothing is presented.
void ZOVAssetPageViewController::activityAction() {
    auto asset = assetForCurrentItem();
    auto& factory = shareSheetFactoryRef();
    if (!asset || !factory) return;
    auto sheet = factory(asset, assetCollection_);
    if (!sheet) return;
    // A popover beside the share button where there is room; on a phone the sheet keeps its own
    // style and lies over the viewer, which stays in view behind it (a full-screen one would not).
    if (traitCollection().horizontalSizeClass != ui::UserInterfaceSizeClass::Compact) {
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
        sheet->popoverPresentationController().setBarButtonItem(shareButton_);
    }
    presentViewController(sheet, true);
}

// Builds the sheet from the item's present state. An edited, editable Live Photo gets Revert,
// Remove Video, both exports and Cancel; an edited plain photo gets only Revert and Cancel. The
// handlers keep no item: each method looks up the current one when its button is pressed.
void ZOVAssetPageViewController::toolsAction() {
    finishPageChange();
    auto asset = assetForCurrentItem();
    if (!asset) return;
    auto weak = weakSelf();
    auto run = [weak](void (ZOVAssetPageViewController::*method)()) {
        return [weak, method](ui::AlertAction&) {
            if (auto strong = weak.lock()) (strong.get()->*method)();
        };
    };
    auto sheet = ui::AlertController::create("", "", ui::AlertControllerStyle::ActionSheet);
    if (asset->edited())
        sheet->addAction(ui::AlertAction::create(base::localized("Revert to Original"),
                                                 ui::AlertActionStyle::Destructive,
                                                 run(&ZOVAssetPageViewController::revertToOriginal)));
    if (actionsAssetIsLivePhoto(*asset)) {
        // Removing the video changes the item itself, so it needs an editable one; the exports are
        // offered without that condition.
        if (asset->isEditable())
            sheet->addAction(ui::AlertAction::create(
                base::localized("Remove Video from Live Photo"), ui::AlertActionStyle::Destructive,
                run(&ZOVAssetPageViewController::removeVideoFromLivePhoto)));
        sheet->addAction(ui::AlertAction::create(base::localized("Export Video from Live Photo"),
                                                 ui::AlertActionStyle::Default,
                                                 run(&ZOVAssetPageViewController::exportVideoFromLivePhoto)));
        sheet->addAction(ui::AlertAction::create(base::localized("Export Still Image from Live Photo"),
                                                 ui::AlertActionStyle::Default,
                                                 run(&ZOVAssetPageViewController::exportImageFromLivePhoto)));
    }
    sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    sheet->popoverPresentationController().setBarButtonItem(toolsBarButtonItem_);
    presentViewController(sheet, true);
}

void ZOVAssetPageViewController::revertToOriginal() {
    auto path = indexPathForCurrentItem();
    if (!path) return;
    // Recorded before the change is requested, so that it is already in place when the library
    // reports the change and the viewer looks for the item to page back to.
    assetToShowAfterUpdate_ = assetForCurrentItem();
    assetsDataManager_->removeAllAdjustmentsForItemAtIndexPath(*path);
}

// The HUD of a change under way covers the viewer's containment, whose toolbar holds its buttons, and
// holds the keys: nothing acts on the item it is changing.
void ZOVAssetPageViewController::showProgressHUD(const std::string& label, bool animated) {
    auto* navigation = navigationController();
    // Without a navigation view the HUD falls back to the viewer's own view. The field is replaced
    // on each call, so callers copy the pointer into a local for their callbacks to hide the right
    // HUD.
    progressHUD_ = ui::ProgressHUD::showHUDAddedTo(navigation && navigation->view() ? navigation->view() : view(),
                                                   animated);
    ui::ProgressWork::holdKeysUnder(progressHUD_);
    if (!label.empty()) progressHUD_->setLabelText(label);
}

// Shared frame of the three Live Photo actions: it fixes the current item, shows the HUD, runs
// `start` on that item, and reports a failure unless it is a silent one. `start` must pass on the
// completion it is given, since nothing else takes the HUD down.
void ZOVAssetPageViewController::runLivePhotoOperation(
    const std::string& hudLabel,
    std::function<void(ZOVAsset&, ZOVAsset::ResultCompletion, std::function<void(double)>)> start) {
    auto asset = assetForCurrentItem();
    if (!asset) return;
    showProgressHUD(hudLabel, false);
    auto hud = progressHUD_;
    auto weak = weakSelf();
    // Started in a later turn of the main queue, so this call returns with the HUD already up
    // before the work begins. The item is captured strongly and stays the same one even if the
    // current page changes.
    base::Queue::main().async([asset, hud, weak, start] {
        start(
            *asset,
            [hud, weak](bool, std::optional<base::Error> error) {
                // The callbacks may come on another thread, so everything that touches the HUD or
                // the viewer is sent to the main queue.
                base::Queue::main().async([hud, weak, error] {
                    // Hidden before the viewer is looked up: the HUD may sit on the navigation
                    // view, which can outlive the viewer, and it has to be gone before an alert
                    // appears.
                    hud->hide(true);
                    auto strong = weak.lock();
                    if (strong && error && !isSilentError(*error)) strong->showErrorAlert(*error);
                });
            },
            [hud](double fraction) {
                base::Queue::main().async([hud, fraction] {
                    // The HUD becomes a progress bar only with the first report; an operation that
                    // never reports progress keeps the mode it started with.
                    hud->setMode(ui::ProgressHUDMode::Determinate);
                    hud->setProgress(fraction);
                });
            });
    });
}

void ZOVAssetPageViewController::removeVideoFromLivePhoto() {
    runLivePhotoOperation(
        "", [](ZOVAsset& asset, ZOVAsset::ResultCompletion done, std::function<void(double)> progress) {
            // This handler also receives a bool by reference; the wrapper leaves it untouched and
            // passes on only the fraction.
            asset.removeVideoFromLivePhotoWithCompletionHandler(
                std::move(done), [progress](double fraction, bool&) { progress(fraction); });
        });
}

void ZOVAssetPageViewController::exportVideoFromLivePhoto() {
    runLivePhotoOperation(
        base::localized("Exporting Video"),
        [](ZOVAsset& asset, ZOVAsset::ResultCompletion done, std::function<void(double)> progress) {
            asset.exportVideoFromLivePhotoWithCompletionHandler(std::move(done), progress);
        });
}

void ZOVAssetPageViewController::exportImageFromLivePhoto() {
    runLivePhotoOperation(
        base::localized("Exporting Image"),
        [](ZOVAsset& asset, ZOVAsset::ResultCompletion done, std::function<void(double)> progress) {
            asset.exportImageFromLivePhotoWithCompletionHandler(
                std::move(done), [progress](double fraction, bool&) { progress(fraction); });
        });
}

void ZOVAssetPageViewController::showErrorAlert(const base::Error& error) {
    auto alert = ui::AlertController::create(base::localized("Error"), error.localizedDescription,
                                             ui::AlertControllerStyle::Alert);
    // The only button, and without a handler: it just closes the alert.
    alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    alert->popoverPresentationController().setBarButtonItem(toolsBarButtonItem_);
    presentViewController(alert, true);
}

// Three outcomes follow from the two rights: delete only asks for a confirmation, both rights
// offer a choice of delete or remove, and remove only offers the removal. With neither right
// nothing is shown.
void ZOVAssetPageViewController::trashAction() {
    finishPageChange();
    if (deletePending_) return;
    // Read after the page change is finished, so the rights are those of the item that has
    // arrived, not of the one leaving.
    bool canDelete = canDeleteCurrentAsset(), canRemove = canRemoveCurrentAsset();
    if (!canDelete && !canRemove) return;
    auto weak = weakSelf();
    if (canDelete && !canRemove) {
        // Nothing is deleted from the library without a question.
        presentDeleteConfirmation(*this, 1, trashButton_, [weak] {
            if (auto strong = weak.lock()) strong->deleteCurrentAsset();
        });
        return;
    }
    auto run = [weak](void (ZOVAssetPageViewController::*method)()) {
        return [weak, method](ui::AlertAction&) {
            if (auto strong = weak.lock()) (strong.get()->*method)();
        };
    };
    std::shared_ptr<ui::AlertController> sheet;
    if (canDelete) {
        sheet = ui::AlertController::create(
            "",
            base::localized(
                "This item can be deleted from your Photo Library or it can be removed from this album only"),
            ui::AlertControllerStyle::ActionSheet);
        sheet->addAction(ui::AlertAction::create(base::localized("Delete"), ui::AlertActionStyle::Destructive,
                                                 run(&ZOVAssetPageViewController::deleteCurrentAsset)));
        sheet->addAction(ui::AlertAction::create(base::localized("Remove from Album"),
                                                 ui::AlertActionStyle::Default,
                                                 run(&ZOVAssetPageViewController::removeCurrentAsset)));
        // Given the default style, so the sheet is told separately below that this is the action
        // that cancels.
        auto cancel = ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Default);
        sheet->addAction(cancel);
        sheet->setCancellingAction(cancel);  // Escape
    } else {
        // Here only removal is possible, as the case of neither right returned above.
        sheet = ui::AlertController::create(
            "",
            base::localized(
                "This item will be removed from this album, but will remain in your Photo Library"),
            ui::AlertControllerStyle::ActionSheet);
        sheet->addAction(ui::AlertAction::create(base::localized("Remove from Album"),
                                                 ui::AlertActionStyle::Default,
                                                 run(&ZOVAssetPageViewController::removeCurrentAsset)));
        // A way out that does not remove the item.
        sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    }
    sheet->popoverPresentationController().setBarButtonItem(trashButton_);
    presentViewController(sheet, true);
}

// Deletes the item from the library, while removeCurrentAsset takes it out of the album only; both
// leave the guarding, the HUD and the clean-up to runTrashOperation.
void ZOVAssetPageViewController::deleteCurrentAsset() {
    runTrashOperation(
        [](ZOVAssetsDataManager& data, ui::IndexPath path, ZOVAssetsDataSourceProtocol::Completion done) {
            data.deleteItemsAtIndexPaths({path}, std::move(done));
        });
}

void ZOVAssetPageViewController::removeCurrentAsset() {
    runTrashOperation(
        [](ZOVAssetsDataManager& data, ui::IndexPath path, ZOVAssetsDataSourceProtocol::Completion done) {
            data.removeItemAtIndexPath(path, std::move(done));
        });
}

// Runs a delete or a removal on the item that is current when the user confirms. The operation
// must call its completion on failure as well: until then the HUD stays up, the trash button is
// disabled and further deletes are refused.
void ZOVAssetPageViewController::runTrashOperation(
    const std::function<void(ZOVAssetsDataManager&, ui::IndexPath, ZOVAssetsDataSourceProtocol::Completion)>&
        operation) {
    auto path = indexPathForCurrentItem();
    // One at a time: the trash button and the Delete key wait for the running one.
    if (!path || deletePending_) return;
    deletePending_ = true;
    // Disabling the button does not stop the Delete key; deletePending_ does that, in keyCommands
    // and in trashAction.
    trashButton_->setEnabled(false);
    showProgressHUD("", true);
    auto hud = progressHUD_;
    auto weak = weakSelf();
    // The outcome is not reported: the library's change report moves the viewer on.
    operation(*assetsDataManager_, *path, [hud, weak](bool, std::optional<base::Error>) {
        base::Queue::main().async([hud, weak] {
            hud->hide(false);
            if (auto strong = weak.lock()) {
                // Reset after a failure too, so the user can try again.
                strong->deletePending_ = false;
                strong->trashButton_->setEnabled(true);
            }
        });
    });
}
