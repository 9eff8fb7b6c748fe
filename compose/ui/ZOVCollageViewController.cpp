/*
 * Feeds library photos to the collage base class and handles what the user does with the result.
 * The asset lists are the shared state: setAssets replaces them under assetsMutex_, the data
 * source methods read them by index, and the picker's answer replaces them and reloads the
 * collage. Saving starts in the share sheet, renders and writes on a worker and reports on the
 * main queue. ZOVCollageActivity wraps the screen for a share sheet: prepareWithActivityItems
 * builds it, performActivity presents it, and the screen's close callback finishes the activity.
 */
#include "compose/ui/ZOVCollageViewController.h"

#include <algorithm>

#include "app/ui/ZOVUISkin.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// Photos are decoded at the size the collage draws them (its full images are at most 2048 points).
constexpr double kDecodeSide = 2048;

}  // namespace

std::shared_ptr<ZOVCollageViewController> ZOVCollageViewController::make() {
    auto screen = std::make_shared<ZOVCollageViewController>();
    // The stand-ins are decoded on the loading queue: their size is read from the screen here.
    const base::Rect bounds = ui::Screen::main().bounds();
    // The longer side in pixels, divided by four: 844 points at scale 3 give 844 * 3 / 4 = 633.
    screen->thumbnailSide_ =
        std::max(bounds.size.width, bounds.size.height) * ui::Screen::main().nativeScale() / 4;
    // Done here and not in a constructor, because the screen can only be passed as a shared_ptr
    // once one owns it.
    screen->setDataSource(screen);
    screen->setDelegate(screen);
    return screen;
}

void ZOVCollageViewController::setAssets(const AssetList& assets, const CollectionList& collections) {
    // One lock covers both lists, so no reader sees one of them half replaced.
    std::lock_guard lock(assetsMutex_);
    assets_ = assets;
    assetsCollections_ = collections;
}

ZOVCollageViewController::AssetList ZOVCollageViewController::assets() const {
    // Returns a copy, which the caller can walk without the lock while the picker replaces the
    // list.
    std::lock_guard lock(assetsMutex_);
    return assets_;
}

ZOVCollageViewController::CollectionList ZOVCollageViewController::assetsCollections() const {
    std::lock_guard lock(assetsMutex_);
    return assetsCollections_;
}

std::uint64_t ZOVCollageViewController::numberOfImages() {
    std::lock_guard lock(assetsMutex_);
    return assets_.size();
}

std::shared_ptr<ZOVAsset> ZOVCollageViewController::assetAtIndex(std::uint64_t index) const {
    std::lock_guard lock(assetsMutex_);
    // The list may have shrunk since the caller counted it, so an index past the end gives null
    // and the callers answer with an empty image or size.
    return index < assets_.size() ? assets_[index] : nullptr;
}

ui::Image ZOVCollageViewController::aspectRatioThumbnailAtIndex(std::uint64_t index) {
    auto asset = assetAtIndex(index);
    if (!asset) return {};
    return asset->thumbnailAtSize({thumbnailSide_, thumbnailSide_}, false);
}

void ZOVCollageViewController::getImageAtIndex(std::uint64_t index,
                                               std::function<void(const ui::Image&)> completion) {
    // The asset is looked up before the jump to the worker, so a later change of the list cannot
    // swap the photo under this request. The completion runs on the worker, with a null image when
    // there is no asset.
    std::shared_ptr<ZOVAsset> asset = assetAtIndex(index);
    base::Queue::global().async([asset, completion = std::move(completion)] {
        completion(asset ? asset->thumbnailAtSize({kDecodeSide, kDecodeSide}, false) : ui::Image());
    });
}

base::Size ZOVCollageViewController::imageSizeAtIndex(std::uint64_t index) {
    auto asset = assetAtIndex(index);
    return asset ? asset->dimensions() : base::Size{};
}

void ZOVCollageViewController::collageViewShouldShowImagePicker(CollageViewController& controller) {
    // Remembered weakly for the picker's callbacks, which receive the picker but not the collage
    // they must reload and dismiss it from.
    collageVC_ = std::static_pointer_cast<CollageViewController>(controller.shared_from_this());
    // The picker is made on first use and kept for the next time, until a memory warning drops it.
    if (!imagePickerVC_) {
        imagePickerVC_ = std::make_shared<ZOVMultiImagePickerViewController>();
        imagePickerVC_->delegate = std::static_pointer_cast<ZOVCollageViewController>(shared_from_this());
        imagePickerVC_->setMaximumImageCount(kMaximumImageCount);
    }
    // Set on each showing, so a reused picker starts from the current photos and not from a
    // selection cancelled earlier.
    imagePickerVC_->setPickedAssets(assets(), assetsCollections());
    controller.presentViewController(imagePickerVC_, true);
}

void ZOVCollageViewController::collageViewShouldClose(CollageViewController&) {
    std::weak_ptr<ZOVCollageViewController> weak =
        std::static_pointer_cast<ZOVCollageViewController>(shared_from_this());
    // The close delegate is told only after the dismissal has ended, and not at all if the screen
    // has gone by then.
    dismissViewController(true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto close = self->closeDelegate_.lock()) close->collageViewShouldClose(*self);
    });
}

void ZOVCollageViewController::multiImagePickerDidFinishPickingAssets(
    ZOVMultiImagePickerViewController& picker, const std::vector<std::shared_ptr<ZOVAsset>>&) {
    // The new lists must be in place before reloadData, which would otherwise lay out the old
    // photos. They are kept even when the collage has gone.
    setAssets(picker.pickedAssets(), picker.pickedAssetsCollections());
    auto collage = collageVC_.lock();
    if (!collage) return;
    collage->reloadData();
    collage->dismissViewController(true);
}

void ZOVCollageViewController::multiImagePickerDidCancel(ZOVMultiImagePickerViewController&) {
    // A cancel leaves the lists untouched, so the collage needs no reload.
    if (auto collage = collageVC_.lock()) collage->dismissViewController(true);
}

void ZOVCollageViewController::viewDidLoad() {
    CollageViewController::viewDidLoad();
    view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
}

void ZOVCollageViewController::didReceiveMemoryWarning() {
    CollageViewController::didReceiveMemoryWarning();
    // Only a picker that is not on screen is dropped; the next request makes a new one and fills
    // it from the asset lists.
    if (imagePickerVC_ && !imagePickerVC_->presentingViewController()) imagePickerVC_.reset();
}

std::vector<std::shared_ptr<ui::Activity>> ZOVCollageViewController::shareActivities() {
    // A fresh activity for each sheet, also held by this member because the save itself keeps only
    // a weak pointer to it.
    saveActivity_ = std::make_shared<ZOVSaveActivity>();
    saveActivity_->delegate = std::static_pointer_cast<ZOVCollageViewController>(shared_from_this());
    return {saveActivity_};
}

std::string ZOVCollageViewController::shareCompletionText(const ui::ActivityType& type) const {
    // Other activity types get an empty text.
    return type == ZOVSaveActivity::activityTypeString() ? base::localized("Saved to your library") : std::string();
}

void ZOVCollageViewController::performSaveForActivity(ZOVSaveActivity& activity) {
    // The picture the sheet offers is the one saved: the page is not rendered a second time. Without
    // one, the page as it is now is rendered on the worker that saves it.
    const ui::Image offered = sharedImage();
    std::function<ui::Image()> render;
    // The render function is obtained here, on the calling thread, and run later on the worker. It
    // stays empty when a picture was offered, and the worker then never calls it.
    if (offered.isNull()) render = collageRenderingAtSize({kShareSide, kShareSide});
    std::weak_ptr<ui::Activity> weak = activity.shared_from_this();
    std::weak_ptr<ZOVCollageViewController> screen =
        std::static_pointer_cast<ZOVCollageViewController>(shared_from_this());
    // A save that fails is said on the screen with its reason, not only in the log.
    auto failed = [screen](const std::string& reason) {
        auto self = screen.lock();
        // The screen may have closed during the save; the failure then shows only in the log.
        if (!self || !self->isViewLoaded()) return;
        auto hud = ui::ProgressHUD::showHUDAddedTo(self->view(), true);
        hud->setMode(ui::ProgressHUDMode::Text);
        hud->setLabelText(base::localized("The collage could not be saved."));
        hud->setDetailsLabelText(reason);
        // A message with a reason stays for four seconds, one without for two.
        hud->hide(true, reason.empty() ? 2.0 : 4.0);
    };
    // Finished on the main queue, once.
    auto finish = [weak, failed](const std::optional<base::Error>& error) {
        base::Queue::main().async(
            [weak, error, failed] {
                if (error) {
                    base::logf("ZOVCollageViewController: saving the collage failed: %s",
                               error->localizedDescription.c_str());
                    failed(error->localizedDescription);
                }
                // Reported after the failure message is up, and skipped if the activity has gone;
                // the saved photo stays in the library either way.
                if (auto activity = weak.lock()) activity->activityDidFinish(!error);
            },
            "collage: saved");
    };
    // Rendered, encoded and written on a worker.
    base::Queue::global().async(
        [offered, render, finish] {
            const ui::Image image = offered.isNull() ? render() : offered;
            // A page that cannot be drawn still goes through finish, so the activity is not left
            // waiting for its end.
            if (image.isNull()) {
                finish(base::Error{"ZOVCollageViewController", 1, base::localized("The collage could not be drawn.")});
                return;
            }
            // The library's answer goes through finish too, which hops to the main queue whatever
            // thread it arrives on; the new asset itself is not used.
            PHPhotoLibraryExtensions::createNewAssetWithImage(
                image, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                [finish](std::optional<base::Error> error, photos::AssetPtr) { finish(error); });
        },
        "collage: save a copy");
}

// ---- Activity ----

std::string ZOVCollageActivity::activityTitle() const {
    return base::localized("Collage");
}

ui::Image ZOVCollageActivity::activityImage() const {
    return ui::Image::named("CollageActivityImage");
}

bool ZOVCollageActivity::canPerformWithActivityItems(const std::vector<ui::ActivityItem>& items) const {
    // A provider is counted by its placeholder, so a photo that is delivered later counts like one
    // given directly.
    const auto images = std::count_if(items.begin(), items.end(), [](const ui::ActivityItem& item) {
        return item.kind == ui::ActivityItem::Kind::Image ||
               (item.kind == ui::ActivityItem::Kind::Provider &&
                item.placeholder().kind == ui::ActivityItem::Kind::Image);
    });
    // Three photos and a text count as three and pass; no image at all, or ten, hides the collage
    // from the sheet.
    return images >= 1 && images <= ZOVCollageViewController::kMaximumImageCount;
}

void ZOVCollageActivity::setAssets(const ZOVCollageViewController::AssetList& assets,
                                   const ZOVCollageViewController::CollectionList& collections) {
    assets_ = assets;
    assetsCollections_ = collections;
}

void ZOVCollageActivity::prepareWithActivityItems(const std::vector<ui::ActivityItem>&) {
    // Each preparation builds a new screen from the lists given to setAssets, so those must be set
    // first; the items passed in are not read.
    collage_ = ZOVCollageViewController::make();
    // The activity owns the screen while the screen holds its close delegate weakly, so the two do
    // not keep each other alive.
    collage_->setCloseDelegate(std::static_pointer_cast<ZOVCollageActivity>(shared_from_this()));
    collage_->setAssets(assets_, assetsCollections_);
}

void ZOVCollageActivity::performActivity() {
    auto* window = ui::Window::keyWindow();
    auto presenter = window ? window->visibleViewController() : nullptr;
    // Without a prepared screen or anything to present it over, the activity ends at once as not
    // done; otherwise the sheet would wait for a close that never comes.
    if (!collage_ || !presenter) {
        activityDidFinish(false);
        return;
    }
    presenter->presentViewController(collage_, true);
}

void ZOVCollageActivity::collageViewShouldClose(CollageViewController&) {
    // Closing counts as done whether or not a collage was saved.
    activityDidFinish(true);
}
