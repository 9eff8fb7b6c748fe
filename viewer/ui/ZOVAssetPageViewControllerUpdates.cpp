// The viewer's editing hand-off and save-back, and how it follows changes of the photo library.
#include <algorithm>

#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Screen.h"
#include "viewer/core/ViewerGeometry.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVLivePhotoSavePrompt.h"
#include "viewer/ui/ZOVPhotoViewController.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

namespace {

constexpr double kEditorTransitionDuration = 0.3;
// Counts from the end of a save, not its start: setSavingImageForAWhile runs once the library has
// answered. Until it elapses, library changes do not fade in a reload of the current page.
constexpr double kSavingImageDuration = 2.0;
// Puts the reaction to a removed or changed current item into a later main-queue task, so the page
// is not swapped from inside the data source callback.
constexpr double kChangeDelay = 0.01;
constexpr double kUpdatesAnimationDuration = 0.3;

// The subtypes are a bit set, so the live flag is masked out rather than compared; an asset
// carrying further subtypes still counts as live.
bool updatesAssetIsLivePhoto(const ZOVAsset& asset) {
    return (asset.mediaSubtypes() & photos::kMediaSubtypePhotoLive) != 0;
}

// Two null assets do not count as the same item. Callers rely on this: with no current item, a
// requested asset is still navigated to.
bool sameItem(const std::shared_ptr<ZOVAsset>& a, const std::shared_ptr<ZOVAsset>& b) {
    return a && b && a->isEqual(*b);
}

// A null list is treated as empty. Only section 0 can match, the same section this code uses when
// it builds index paths itself.
bool containsItem(const ZOVIndexPathList& list, std::int64_t item) {
    return list && std::any_of(list->begin(), list->end(), [item](const ui::IndexPath& path) {
               return path.item == item && path.section == 0;
           });
}

}  // namespace

// ---- Editing hand-off ----

void ZOVAssetPageViewController::enterEditMode() {
    // Editing starts only from a photo page; on other pages the call does nothing.
    auto photo = currentPhotoPage();
    if (!photo) return;
    auto& factory = editorFactoryRef();
    if (!factory) {
        base::log("ZOVAssetPageViewController: no editor to open");
        return;
    }
    auto editor = factory(strongSelf(), assetAtIndex(photo->pageIndex()));
    auto screen = editor ? editor->viewController() : nullptr;
    // The factory may give no editor, or one without a screen. Returning before editor_ is
    // assigned leaves the earlier state untouched.
    if (!screen) return;
    // Must be set before the screen is presented, because animationControllerForPresented compares
    // the presented controller with this editor's and returns null when they differ.
    editor_ = editor;
    // The editor comes up with the photo the page shows, not an empty screen while it reads its own.
    editor->setPictureOnScreen(photo->image());
    screen->setTransitioningDelegate(
        std::static_pointer_cast<ui::ViewControllerTransitioningDelegate>(strongSelf()));
    presentViewController(screen, true);
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
ZOVAssetPageViewController::animationControllerForPresented(
    const std::shared_ptr<ui::ViewController>& presented, const std::shared_ptr<ui::ViewController>&,
    const std::shared_ptr<ui::ViewController>&) {
    // This controller animates only its own editor's screen. For anything else it returns null and
    // supplies no animator.
    if (!editor_ || presented != editor_->viewController()) return nullptr;
    auto animator = std::make_shared<ZOVPhotoViewTransitionAnimator>();
    animator->setDuration(kEditorTransitionDuration);
    // The animator keeps these blocks, so they hold the viewer and the editor weakly and look up
    // the views only when called. If either object is gone by then, its block yields no view.
    auto weak = weakSelf();
    std::weak_ptr<ZOVViewerEditor> weakEditor = editor_;
    animator->setGetFromViewBlock([weak](base::Rect*) -> std::shared_ptr<ui::View> {
        auto strong = weak.lock();
        auto* page = strong ? strong->currentAssetPageView() : nullptr;
        return page ? page->contentView() : nullptr;
    });
    animator->setGetToViewBlock([weakEditor](base::Rect*) -> std::shared_ptr<ui::View> {
        auto editor = weakEditor.lock();
        return editor ? editor->contentView() : nullptr;
    });
    animator->setFromViewIsCropped(false);
    animator->setToViewIsCropped(false);
    if (auto photo = currentPhotoPage()) animator->setPhoto(photo->image());
    return animator;
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
ZOVAssetPageViewController::animationControllerForDismissed(
    const std::shared_ptr<ui::ViewController>& dismissed) {
    // The animated way back needs the editor at a zoom of exactly 1.0; at any other zoom no
    // animator is supplied. It also needs editor_ still set, which is why
    // editViewControllerShouldExit clears it only after the dismissal.
    if (!editor_ || dismissed != editor_->viewController() || editor_->zoomScale() != 1.0) return nullptr;
    auto animator = std::make_shared<ZOVPhotoViewTransitionAnimator>();
    animator->setDuration(kEditorTransitionDuration);
    auto weak = weakSelf();
    std::weak_ptr<ZOVViewerEditor> weakEditor = editor_;
    animator->setGetFromViewBlock([weakEditor](base::Rect*) -> std::shared_ptr<ui::View> {
        auto editor = weakEditor.lock();
        return editor ? editor->contentView() : nullptr;
    });
    // The target is whichever page is current when the block runs, so the viewer has to be on the
    // edited item before the dismissal starts.
    animator->setGetToViewBlock([weak](base::Rect*) -> std::shared_ptr<ui::View> {
        auto strong = weak.lock();
        auto* page = strong ? strong->currentAssetPageView() : nullptr;
        return page ? page->contentView() : nullptr;
    });
    animator->setFromViewIsCropped(false);
    animator->setToViewIsCropped(false);
    // The moving picture comes from the editor with its filters applied, not from the page, which
    // may still hold the unedited photo.
    if (currentPhotoPage())
        animator->setPhoto(editor_->filteredPhotoUIImageAtScale(editor_->filteredPhotoFitToViewScale()));
    return animator;
}

std::shared_ptr<ZOVAsset> ZOVAssetPageViewController::assetBeforeAsset(
    const std::shared_ptr<ZOVAsset>& asset) const {
    auto path = asset && assetsDataManager_ ? assetsDataManager_->indexPathForAsset(*asset) : std::nullopt;
    if (!path) return nullptr;
    // Steps back until an image turns up, skipping other asset types. The index drops before each
    // read, so the asset itself is not a candidate: from item 3 with a video at 2, it reads 2,
    // then 1, and returns 1 if that is an image. From item 0 the loop does not run and the result
    // is null.
    for (std::int64_t index = path->item; index > 0;) {
        auto candidate = assetAtIndex(--index);
        if (candidate && candidate->assetType() == ZOVAsset::kAssetTypeImage) return candidate;
    }
    return nullptr;
}

std::shared_ptr<ZOVAsset> ZOVAssetPageViewController::assetAfterAsset(
    const std::shared_ptr<ZOVAsset>& asset) const {
    auto path = asset && assetsDataManager_ ? assetsDataManager_->indexPathForAsset(*asset) : std::nullopt;
    if (!path) return nullptr;
    // Mirror of assetBeforeAsset. The bound is one below the count because the index rises before
    // the read: with 5 items, starting at 3 reads item 4 and stops, and starting at 4 reads
    // nothing.
    for (std::int64_t index = path->item; index < itemCount() - 1;) {
        auto candidate = assetAtIndex(++index);
        if (candidate && candidate->assetType() == ZOVAsset::kAssetTypeImage) return candidate;
    }
    return nullptr;
}

// Keeps the viewer behind the editor in step with it. An asset already on the current page is
// ignored, so that page is not rebuilt.
void ZOVAssetPageViewController::editViewControllerDidOpenAsset(const std::shared_ptr<ZOVAsset>& asset) {
    if (!asset || sameItem(asset, assetForCurrentItem())) return;
    navigateToAsset(asset, false);
}

// Brings the viewer to the asset the editor last showed, then dismisses the editor. The page swap
// comes first and is not animated, since the closing transition takes its target view from the
// current page.
void ZOVAssetPageViewController::editViewControllerShouldExit() {
    auto page = currentPage();
    auto editor = editor_;
    if (auto* viewerPage = currentAssetPageView(); viewerPage && editor) {
        auto shown = assetAtIndex(viewerPage->pageIndex());
        auto edited = editor->currentAsset();
        if (sameItem(shown, edited)) {
            setBackgroundForAsset(shown, page, true, false);
        } else if (auto path = edited ? assetsDataManager_->indexPathForAsset(*edited) : std::nullopt) {
            if (auto newPage = viewControllerForAssetAtIndexPath(*path)) {
                setOnlyPage(newPage, ui::PageViewControllerNavigationDirection::Forward, false);
                updateUIAnimated(false);
                setBackgroundForAsset(edited, newPage, true, false);
            }
        }
    }
    auto weak = weakSelf();
    auto screen = editor ? editor->viewController() : nullptr;
    if (!screen) return;
    // The completion holds the editor strongly, keeping it alive through the transition, whose
    // animator has only weak references to it.
    screen->dismissViewController(true, [weak, editor] {
        auto strong = weak.lock();
        // The comparison protects a different editor opened in the meantime: its pointer is kept
        // when the old screen finishes closing.
        if (strong && strong->editor_ == editor) strong->editor_.reset();
    });
}

// ---- Save-back ----

void ZOVAssetPageViewController::editViewControllerSaveModifiedImage(const std::string& url,
                                                                     const ui::Image& previewImage,
                                                                     const std::shared_ptr<ZOVAsset>& asset,
                                                                     const base::Dictionary& adjustmentData,
                                                                     CommitCompletion completion) {
    // A null asset takes the replace path as well, where it is answered with a save error.
    if (asset && updatesAssetIsLivePhoto(*asset))
        promptToReplaceLivePhotoAsset(asset, url, previewImage, adjustmentData, std::move(completion));
    else
        replacePhotoAsset(asset, url, previewImage, adjustmentData, std::move(completion));
}

void ZOVAssetPageViewController::presentTopmost(const std::shared_ptr<ui::ViewController>& controller) {
    presentOverTopmost(strongSelf(), controller);
}

void ZOVAssetPageViewController::promptToReplaceLivePhotoAsset(const std::shared_ptr<ZOVAsset>& asset,
                                                               const std::string& url,
                                                               const ui::Image& previewImage,
                                                               const base::Dictionary& adjustmentData,
                                                               CommitCompletion completion) {
    auto weak = weakSelf();
    // The first action overwrites the live photo, the second makes a new asset from the same file.
    // Each receives its own completion from the prompt. If the viewer is gone when the user
    // chooses, the action reports a save error, so whoever waits for the result still gets one.
    presentLivePhotoSavePrompt(
        strongSelf(),
        [weak, asset, url, previewImage, adjustmentData](CommitCompletion completion) {
            if (auto strong = weak.lock())
                strong->replacePhotoAsset(asset, url, previewImage, adjustmentData, completion);
            else if (completion)
                completion(std::nullopt, ZOVAsset::saveError());
        },
        [weak, url, previewImage](CommitCompletion completion) {
            if (auto strong = weak.lock())
                strong->createNewAssetWithImageAtURL(url, previewImage, completion);
            else if (completion)
                completion(std::nullopt, ZOVAsset::saveError());
        },
        std::move(completion));
}

void ZOVAssetPageViewController::replacePhotoAsset(const std::shared_ptr<ZOVAsset>& asset,
                                                   const std::string& url, const ui::Image& previewImage,
                                                   const base::Dictionary& adjustmentData,
                                                   CommitCompletion completion) {
    if (!asset) {
        if (completion) completion(std::nullopt, ZOVAsset::saveError());
        return;
    }
    auto weak = weakSelf();
    asset->setEditedImageWithURL(url, adjustmentData,
                                 [weak, previewImage, completion](std::optional<std::string> identifier,
                                                                  std::optional<base::Error> error) {
                                     // A returned identifier is the sign of success. The page is
                                     // refreshed before the completion runs, and the completion
                                     // runs even if the viewer no longer exists.
                                     if (auto strong = weak.lock(); strong && identifier)
                                         strong->handleSavedAssetWithPersistentIdentifier(*identifier,
                                                                                          previewImage);
                                     if (completion) completion(identifier, error);
                                 });
}

// Each call takes a new generation number, and a timer clears the flag only if its number is still
// the latest. With calls at times 0 and 1, the timer due at 2 finds a newer generation and does
// nothing, and the one due at 3 clears the flag.
void ZOVAssetPageViewController::setSavingImageForAWhile() {
    savingImage_ = true;
    std::uint64_t generation = ++savingGeneration_;
    auto weak = weakSelf();
    base::Queue::main().after(kSavingImageDuration, [weak, generation] {
        auto strong = weak.lock();
        if (strong && strong->savingGeneration_ == generation) strong->savingImage_ = false;
    });
}

ui::Image ZOVAssetPageViewController::fittedPreviewImage(const ui::Image& preview) {
    if (preview.isNull()) return preview;
    const auto& screen = ui::Screen::main();
    // The longer screen side in pixels, so the result suits either orientation: a 400 by 800
    // screen at scale 2 gives 1600.
    double side = screen.scale() * std::max(screen.bounds().size.width, screen.bounds().size.height);
    base::Size pixels{double(preview.pixelWidth()), double(preview.pixelHeight())};
    base::Size fitted = ViewerGeometry::fittedPreviewSize(pixels, side);
    // A preview whose size needs no change is returned as it is, which spares a resampling.
    if (fitted.width == pixels.width && fitted.height == pixels.height) return preview;
    QImage scaled = preview.qimage().scaled(int(fitted.width), int(fitted.height), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation);
    // Scaling works on the bare pixels, so the image's scale and orientation are carried over by
    // hand; without them the preview could appear turned or at another size.
    return ui::Image(scaled, preview.scale(), preview.imageOrientation());
}

void ZOVAssetPageViewController::createNewAssetWithImageAtURL(const std::string& url,
                                                              const ui::Image& previewImage,
                                                              CommitCompletion completion) {
    // The flag goes up before the library is asked, as the change notice can arrive before the
    // answer. Raising the generation disarms a timer left from an earlier save, which could
    // otherwise clear the flag while this one is still running.
    savingImage_ = true;
    ++savingGeneration_;
    auto weak = weakSelf();
    ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(url, [weak, previewImage, completion](
                                                                std::optional<std::string> identifier,
                                                                std::optional<base::Error> error) {
        // Pages and saving state are touched on the main queue, whichever thread the library calls
        // back on.
        base::Queue::main().async([weak, previewImage, completion, identifier, error] {
            if (auto strong = weak.lock()) {
                // Runs after a failed save too; otherwise the flag raised above would stay set.
                strong->setSavingImageForAWhile();
                if (identifier) {
                    // The new item may not be in the data source yet, so it is remembered here and
                    // shown by whichever comes first, this task or a later library change.
                    strong->assetToShowAfterUpdate_ = ZOVAsset::assetWithPersistentIdentifier(*identifier);
                    // Until the new item can be shown, the current page carries the saved picture.
                    // The flags mark it as good enough for the screen but not as the high
                    // resolution image.
                    if (auto photo = strong->currentPhotoPage()) {
                        photo->unload();
                        photo->setImage(fittedPreviewImage(previewImage));
                        photo->setLoadedScreenResolutionImage(true);
                        photo->setLoadedHighResolutionImage(false);
                    }
                    // The library may have reported the new item already.
                    strong->showAssetToShowAfterUpdate(false);
                }
            }
            if (completion) completion(identifier, error);
        });
    });
}

void ZOVAssetPageViewController::handleSavedAssetWithPersistentIdentifier(
    const std::string& persistentIdentifier, const ui::Image& previewImage) {
    // Comes before the early returns, so the change notice for this save is held back even when
    // the user has moved to another page.
    setSavingImageForAWhile();
    auto photo = currentPhotoPage();
    if (!photo) return;
    auto shown = assetAtIndex(photo->pageIndex());
    // The save may finish after a swipe. Unless the page still shows the saved asset, there is
    // nothing on screen to refresh.
    if (!shown || shown->persistentIdentifier() != persistentIdentifier) return;
    auto page = viewControllerForAssetAtIndexPath(ui::IndexPath::forItem(int(photo->pageIndex()), 0));
    auto saved = std::dynamic_pointer_cast<ZOVPhotoViewController>(page);
    if (!saved) return;
    saved->setPageIndex(photo->pageIndex());
    // The replacement page gets its picture before it goes on screen, so the edit appears at once
    // instead of after a load.
    saved->setImage(fittedPreviewImage(previewImage));
    saved->setLoadedScreenResolutionImage(true);
    saved->setLoadedHighResolutionImage(false);
    saved->setAssetModifiedDate(shown->modificationDate());
    setOnlyPage(saved, ui::PageViewControllerNavigationDirection::Forward, false);
    setBackgroundForAsset(shown, saved, true, true);
}

// ---- Library changes ----

std::shared_ptr<ZOVAsset> ZOVAssetPageViewController::itemOfPage(
    const std::shared_ptr<ui::ViewController>& page) {
    // Looks a page up by identity. This record of the asset behind a page stays valid when library
    // changes shift the indexes, which the page's own index does not.
    for (const auto& item : pageItems_)
        if (item.page.lock() == page) return item.asset;
    return nullptr;
}

// Corrects the page's index from its asset. If the page is at 4 and one item is inserted before
// it, the asset is found at 5 and the index becomes 5. When the asset is unknown or has left the
// library, the old index is kept and returned; the result is empty only if the current page is not
// an asset page.
std::optional<std::int64_t> ZOVAssetPageViewController::followCurrentItem() {
    auto page = currentPage();
    auto* viewerPage = currentAssetPageView();
    if (!viewerPage) return std::nullopt;
    auto item = itemOfPage(page);
    auto path = item ? assetsDataManager_->indexPathForAsset(*item) : std::nullopt;
    if (path && path->item != viewerPage->pageIndex()) viewerPage->setPageIndex(path->item);
    return viewerPage->pageIndex();
}

// Hides the reload behind a picture of the old page: the snapshot is laid on top, the page is
// reloaded beneath it, and the snapshot fades out.
void ZOVAssetPageViewController::snapshotReload() {
    auto page = currentPage();
    if (!page) return;
    auto pageView = page->view();
    auto snapshot = pageView->snapshotView();
    // The snapshot is added to the controller's view, not the page's, so its frame has to be
    // converted to that view's coordinates.
    snapshot->setFrame(pageView->convertRectToView(pageView->bounds(), view().get()));
    view()->addSubview(snapshot);
    reloadCurrentPage();
    setBackgroundForAsset(assetForCurrentItem(), currentPage(), true, true);
    auto weak = weakSelf();
    ui::View::animate(
        kUpdatesAnimationDuration, [snapshot] { snapshot->setAlpha(0); },
        [snapshot, weak](bool) {
            // The snapshot is removed even if the viewer is gone; only the interface update needs
            // the viewer.
            snapshot->removeFromSuperview();
            if (auto strong = weak.lock()) strong->updateUIAnimated(true);
        });
}

// Moves to the item remembered by a save. The flag says what absence means: right after saving,
// the library may just not have reported the item yet, so it is kept; after a library change, an
// item still missing is dropped.
void ZOVAssetPageViewController::showAssetToShowAfterUpdate(bool forgetWhenAbsent) {
    auto target = assetToShowAfterUpdate_;
    if (!target) return;
    auto path = assetsDataManager_->indexPathForAsset(*target);
    if (!path) {
        if (forgetWhenAbsent) assetToShowAfterUpdate_.reset();
        return;
    }
    // Cleared before navigating, so a later library change does not pull the user back to this
    // item.
    assetToShowAfterUpdate_.reset();
    if (sameItem(target, assetForCurrentItem())) return;
    if (auto page = viewControllerForAssetAtIndexPath(*path)) {
        setOnlyPage(page, ui::PageViewControllerNavigationDirection::Forward, false);
        updateUIAnimated(false);
    }
}

void ZOVAssetPageViewController::dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) {
    auto pages = viewControllers();
    if (!pages.empty()) setViewControllers(pages, ui::PageViewControllerNavigationDirection::Forward, false);
    // Indexes may all have shifted in a reload, so the page's index is corrected before the steps
    // below use the current item.
    followCurrentItem();
    // During a save and shortly after, the page already shows the saved preview, so the fade to a
    // reloaded page is skipped.
    if (!savingImage_) {
        updateUIAnimated(true);
        snapshotReload();
    }
    if (auto photo = currentPhotoPage()) photo->updateBadges();
    showAssetToShowAfterUpdate(true);
}

void ZOVAssetPageViewController::removeCurrentPageAfterRemoval(std::int64_t removedItem) {
    auto page = currentPage();
    if (!page) return;
    auto pageView = page->view();
    auto weak = weakSelf();
    ui::View::animate(
        kUpdatesAnimationDuration,
        [pageView] {
            pageView->setTransform(base::AffineTransform::scale(0.01, 0.01));
            pageView->setAlpha(0);
        },
        [weak, removedItem](bool) {
            auto strong = weak.lock();
            if (!strong) return;
            // Read after the shrink animation, so it reflects the library at that moment. With
            // nothing left there is no page to bring in.
            std::int64_t count = strong->itemCount();
            if (count == 0) return;
            // The next item has moved into the removed slot, so the same index is used unless it
            // was the last. Removing item 1 of 5 leaves 4, giving k = 1 and a forward move;
            // removing item 4 gives k = 3 and a reverse move.
            std::int64_t k = std::min(removedItem, count - 1);
            auto newPage = strong->viewControllerForAssetAtIndexPath(ui::IndexPath::forItem(int(k), 0));
            if (!newPage) return;
            // The background of the item that comes in (after the last item, the one before it).
            strong->setBackgroundForAsset(strong->assetAtIndex(k), newPage, true, true);
            auto direction = k < removedItem ? ui::PageViewControllerNavigationDirection::Reverse
                                             : ui::PageViewControllerNavigationDirection::Forward;
            std::weak_ptr<ZOVAssetPageViewController> weakViewer = strong;
            strong->setOnlyPage(newPage, direction, true, [weakViewer](bool) {
                if (auto viewer = weakViewer.lock()) viewer->updateUIAnimated(false);
            });
        });
}

void ZOVAssetPageViewController::dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&,
                                                        const ZOVIndexPathList& removed,
                                                        const ZOVIndexPathList&,
                                                        const ZOVIndexPathList& changed,
                                                        const ZOVIndexPathList&, const ZOVIndexPathList&) {
    auto pages = viewControllers();
    if (pages.empty()) return;
    setViewControllers(pages, ui::PageViewControllerNavigationDirection::Forward, false);
    auto* viewerPage = currentAssetPageView();
    if (!viewerPage) return;
    // Saved before followCurrentItem can change it. The removed list is checked against this old
    // index, the changed list further down against the new one.
    std::int64_t before = viewerPage->pageIndex();
    auto weak = weakSelf();
    if (containsItem(removed, before)) {
        auto atP = assetAtIndex(before);
        // If a saved item is waiting and is not the one now in the removed slot, no removal
        // animation is started; showAssetToShowAfterUpdate at the end moves to it instead.
        if (!assetToShowAfterUpdate_ || sameItem(assetToShowAfterUpdate_, atP)) {
            base::Queue::main().after(kChangeDelay, [weak, before] {
                if (auto strong = weak.lock()) strong->removeCurrentPageAfterRemoval(before);
            });
        }
    } else {
        // The item is still there: the page follows it to its new index (items inserted or removed before
        // it).
        followCurrentItem();
    }
    // With the page at 4 and item 1 removed, this is 3, and 3 is looked up in the changed list. If
    // the page's own item was removed, the index is still the old one.
    std::int64_t now = viewerPage->pageIndex();
    if (containsItem(changed, now)) {
        base::Queue::main().after(kChangeDelay, [weak] {
            auto strong = weak.lock();
            if (!strong) return;
            strong->updateUIAnimated(true);
            // The flag is read when the task runs, not when it was queued, so a save begun in
            // between also holds back the reload.
            if (!strong->savingImage_) strong->snapshotReload();
        });
        if (auto photo = currentPhotoPage()) photo->updateBadges();
    } else if (now != before) {
        updateUIAnimated(false);
    }
    showAssetToShowAfterUpdate(true);
}
