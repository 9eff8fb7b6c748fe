/*
 * Pages sideways through the items of one collection, building a photo, video or placeholder page
 * for each index asked for. A page is given its index, and its requests for thumbnails, pictures,
 * player items and labels come back here, where the index is turned into an item through the data
 * manager. viewDidLoad must create the image manager, the background views and the data manager
 * before the first page is built. Turns arrive by swipe, by offset or by direct navigation, and
 * each keeps the title, the info bar and the picture behind the pages in step with the page shown.
 */
#include "viewer/ui/ZOVAssetPageViewController.h"

#include <algorithm>
#include <cmath>

#include "app/core/GAManager.h"
#include "app/ui/ZOVActivityItemProvider.h"
#include "app/ui/ZOVActivityViewController.h"
#include "app/ui/ZOVUISkin.h"
#include "library/core/AssetHelpers.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/RawFilter.h"
#include "platform/photos/ImageManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "viewer/core/ViewerMetadataText.h"
#include "viewer/ui/ViewerGlyphs.h"
#include "viewer/ui/ZOVMetadataBarViewController.h"
#include "viewer/ui/ZOVMetadataNavigationBarViewController.h"
#include "viewer/ui/ZOVPhotoViewController.h"
#include "viewer/ui/ZOVUnsupportedPageViewController.h"
#include "viewer/ui/ZOVVideoViewController.h"
#include "viewer/ui/ZOVViewerBackground.h"
#include "viewer/ui/ZOVViewerEditorPresentation.h"

namespace {

constexpr double kAnimationDuration = 0.3;
// One tick about every 33 ms while a swipe runs. Each tick reads the pages' positions afresh, so a
// late one makes the cross-fade coarser but cannot make it drift.
constexpr double kSwipeTimerInterval = 1.0 / 30;
constexpr double kInterPageSpacing = 20;

// Gives null both for a null controller and for one that is not an asset page. The pointer is
// borrowed, so it is good only while something else keeps the controller alive.
ZOVAssetViewerProtocol* asPage(const std::shared_ptr<ui::ViewController>& controller) {
    return dynamic_cast<ZOVAssetViewerProtocol*>(controller.get());
}

// Subtypes are bit flags, so the bit is masked out; comparing for equality would miss an item that
// carries further subtypes.
bool isLivePhoto(const ZOVAsset& asset) { return (asset.mediaSubtypes() & photos::kMediaSubtypePhotoLive) != 0; }

// An item's background by its identifier and the version it shows (an edit makes another); empty for an
// item without identifier.
std::string backgroundKey(const ZOVAsset& asset) {
    auto identifier = asset.persistentIdentifier();
    if (!identifier) return {};
    auto modified = asset.modificationDate();
    // An item "A" changed 12.5 s after the reference date gives "A|12.500". Without a modification
    // date the second part is 0.000, so the item keeps one key.
    return base::format("%s|%.3f", identifier->c_str(), modified ? modified->secondsSinceReferenceDate : 0.0);
}

}  // namespace

ZOVAssetPageViewController::ZOVAssetPageViewController()
    : ui::PageViewController(ui::PageViewControllerTransitionStyle::Scroll,
                             ui::PageViewControllerNavigationOrientation::Horizontal, kInterPageSpacing) {}

ZOVAssetPageViewController::~ZOVAssetPageViewController() {
    // The viewer can go while a swipe is still under way, and didFinishAnimating, which normally
    // stops the timer, would then not do it.
    if (transitionMonitorTimer_) transitionMonitorTimer_->invalidate();
    // Background renders are not waited for: the pending ones drop out once the viewer has gone, and
    // the one under way finishes on its own (the application waits for it before it exits).
}

namespace {

// The screens of the other parts of the viewer and of the editor, unless the application or a test
// registers others.
std::shared_ptr<ui::ViewController> defaultVideoPage(std::weak_ptr<ZOVVideoViewDataSource> source) {
    // The page gets its data source as a weak pointer, so that a page does not keep alive the
    // viewer that holds it.
    auto page = std::make_shared<ZOVVideoViewController>();
    page->setDataSource(std::move(source));
    return page;
}

ZOVViewerMetadataScreen defaultMetadataScreen(const std::shared_ptr<ZOVAssetPageViewController>& viewer,
                                              const std::shared_ptr<ZOVAsset>& asset) {
    auto screen = std::make_shared<ZOVMetadataViewController>();
    screen->setDelegate(std::static_pointer_cast<ZOVMetadataViewControllerDelegate>(viewer));
    screen->setAsset(asset);
    // The update function holds the screen weakly, beside the strong pointer returned with it. A
    // call that comes after the screen has gone does nothing.
    std::weak_ptr<ZOVMetadataViewController> weak = screen;
    return ZOVViewerMetadataScreen{screen, [weak](const std::shared_ptr<ZOVAsset>& item) {
                                       if (auto strong = weak.lock()) strong->setAsset(item);
                                   }};
}

// The share sheet of one item: its file through the library item provider.
std::shared_ptr<ui::ViewController> defaultShareSheet(const std::shared_ptr<ZOVAsset>& asset,
                                                      const std::shared_ptr<ZOVAssetCollection>&) {
    auto provider = ZOVActivityItemProvider::activityItemProviderForAsset(asset);
    // Without a provider there is nothing to share, so the sheet can be null.
    if (!provider) return nullptr;
    return std::make_shared<ZOVActivityViewController>(
        std::vector<ui::ActivityItem>{ui::ActivityItem::withProvider(provider)});
}

}  // namespace

// The factory lives in a function-local static, made on first use and shared by all viewers. It is
// returned by reference so that the setter can replace it in place; pages already built are not
// affected. The editor, metadata and share sheet factories work the same way.
ZOVAssetPageViewController::VideoPageFactory& ZOVAssetPageViewController::videoPageFactoryRef() {
    static VideoPageFactory factory = &defaultVideoPage;
    return factory;
}
ZOVAssetPageViewController::EditorFactory& ZOVAssetPageViewController::editorFactoryRef() {
    static EditorFactory factory = &ZOVViewerEditorPresentation::make;
    return factory;
}
ZOVAssetPageViewController::MetadataScreenFactory& ZOVAssetPageViewController::metadataScreenFactoryRef() {
    static MetadataScreenFactory factory = &defaultMetadataScreen;
    return factory;
}
ZOVAssetPageViewController::ShareSheetFactory& ZOVAssetPageViewController::shareSheetFactoryRef() {
    static ShareSheetFactory factory = &defaultShareSheet;
    return factory;
}
// An empty function restores the default, so a caller can undo its own registration and the setter
// never leaves the slot empty. The three setters below follow the same rule.
void ZOVAssetPageViewController::setVideoPageFactory(VideoPageFactory factory) {
    videoPageFactoryRef() = factory ? std::move(factory) : VideoPageFactory(&defaultVideoPage);
}
void ZOVAssetPageViewController::setEditorFactory(EditorFactory factory) {
    editorFactoryRef() = factory ? std::move(factory) : EditorFactory(&ZOVViewerEditorPresentation::make);
}
void ZOVAssetPageViewController::setMetadataScreenFactory(MetadataScreenFactory factory) {
    metadataScreenFactoryRef() = factory ? std::move(factory) : MetadataScreenFactory(&defaultMetadataScreen);
}
void ZOVAssetPageViewController::setShareSheetFactory(ShareSheetFactory factory) {
    shareSheetFactoryRef() = factory ? std::move(factory) : ShareSheetFactory(&defaultShareSheet);
}

// Unlike the other factories this one has no default. It stays empty until setCameraFactory is
// called, and an empty argument empties it again, so it has to be tested before it is called.
ZOVAssetPageViewController::CameraFactory& ZOVAssetPageViewController::cameraFactoryRef() {
    static CameraFactory factory;
    return factory;
}
void ZOVAssetPageViewController::setCameraFactory(CameraFactory factory) {
    cameraFactoryRef() = std::move(factory);
}

// Needs an object already owned by a shared_ptr, so it cannot be used in the constructor or the
// destructor. The wiring that depends on it is done in viewDidLoad.
std::shared_ptr<ZOVAssetPageViewController> ZOVAssetPageViewController::strongSelf() {
    return std::static_pointer_cast<ZOVAssetPageViewController>(shared_from_this());
}

// Closures kept by things the viewer itself owns, such as its buttons, recognizers and timer,
// capture this form. A strong capture there would form a cycle, and the destructor would never
// run.
std::weak_ptr<ZOVAssetPageViewController> ZOVAssetPageViewController::weakSelf() { return strongSelf(); }

// ---- Derived state ----

std::shared_ptr<ui::ViewController> ZOVAssetPageViewController::currentPage() const {
    // There is no page before viewDidLoad sets the first one, and none after it when the
    // collection is empty. The current-item helpers below pass that on as null or nullopt.
    auto pages = viewControllers();
    return pages.empty() ? nullptr : pages.front();
}

ZOVAssetViewerProtocol* ZOVAssetPageViewController::currentAssetPageView() const { return asPage(currentPage()); }

std::shared_ptr<ZOVPhotoViewController> ZOVAssetPageViewController::currentPhotoPage() const {
    return std::dynamic_pointer_cast<ZOVPhotoViewController>(currentPage());
}

std::optional<ui::IndexPath> ZOVAssetPageViewController::indexPathForCurrentItem() const {
    auto* page = currentAssetPageView();
    if (!page) return std::nullopt;
    return ui::IndexPath::forItem(int(page->pageIndex()), 0);
}

std::shared_ptr<ZOVAsset> ZOVAssetPageViewController::assetForCurrentItem() const {
    auto path = indexPathForCurrentItem();
    return path && assetsDataManager_ ? assetsDataManager_->assetAtIndexPath(*path) : nullptr;
}

std::shared_ptr<ZOVAsset> ZOVAssetPageViewController::assetAtIndex(std::int64_t index) const {
    // The check is made on the 64-bit index before it is narrowed to int. Both -1 and itemCount()
    // give null, so callers may step past either end without testing first.
    if (!assetsDataManager_ || index < 0 || index >= itemCount()) return nullptr;
    return assetsDataManager_->assetAtIndexPath(ui::IndexPath::forItem(int(index), 0));
}

std::int64_t ZOVAssetPageViewController::itemCount() const {
    // Counts as an empty collection before the data manager exists, so the range checks built on
    // it fail early instead of reaching a null manager.
    return assetsDataManager_ ? assetsDataManager_->numberOfAssetsInSection(0) : 0;
}

std::shared_ptr<ZOVAsset> ZOVAssetPageViewController::assetForPage(const ZOVAssetViewerProtocol& page) const {
    // The item is looked up by the page's index on every call rather than remembered here. The
    // item a page was built for is recorded separately, in pageItems_.
    return assetAtIndex(page.pageIndex());
}

std::shared_ptr<ui::ViewController> ZOVAssetPageViewController::presentedOverViewer() const {
    // A presented screen is looked for on the outermost parent, not on the viewer: inside a
    // navigation controller the loop climbs at least to that controller. The cast only removes the
    // const that shared_from_this has in a const method; nothing is changed through it.
    auto top = std::const_pointer_cast<ui::ViewController>(shared_from_this());
    while (top->parentViewController()) top = top->parentViewController();
    return top->presentedViewController();
}

bool ZOVAssetPageViewController::isPresentingEditor() const {
    // Holding an editor is not enough, since its screen may not be on display; it counts only
    // while that screen has a presenting controller. While this is true, pages are told not to
    // load and no new backgrounds are started by page building.
    auto screen = editor_ ? editor_->viewController() : nullptr;
    return screen && screen->presentingViewController();
}

bool ZOVAssetPageViewController::isTopViewController() const {
    auto* navigation = navigationController();
    // Inside a navigation controller, its visible controller decides. Without one, the viewer must
    // be visible itself and have nothing presented over it.
    if (navigation) return navigation->visibleViewController().get() == this;
    return !presentedOverViewer() && isVisible();
}

// ---- Set-up ----

void ZOVAssetPageViewController::viewDidLoad() {
    auto self = strongSelf();
    setDataSource(self);
    setDelegate(self);
    view()->setBackgroundColor(ui::Color::black());

    imageManager_ = std::make_unique<ZOVCachingImageManager>();
    imageManager_->setAllowsCachingHighQualityImages(true);
    // The same size and content mode are passed when thumbnails are prepared, released and looked
    // up, so keep those calls in step. It must be set before the first page is built and the first
    // updateImageCache call below.
    cachedImageSize_ = {320, 320};
    // Starting from an empty range makes the first updateImageCache prepare its whole window and
    // release nothing.
    previousCachedRange_ = {};

    backgroundImageViewContainer_ = std::make_shared<ui::View>(view()->bounds());
    backgroundImageViewContainer_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    backgroundImageViewContainer_->setBackgroundColor(ui::Color::black());
    // Index 0 puts the container beneath the pager's own views, so the pages slide over it.
    view()->insertSubview(backgroundImageViewContainer_, 0);
    auto makeBackgroundView = [&] {
        auto imageView = std::make_shared<ui::ImageView>(backgroundImageViewContainer_->bounds());
        imageView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        imageView->setContentMode(ui::ContentMode::ScaleToFill);
        imageView->setOpaque(true);
        imageView->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
        backgroundImageViewContainer_->addSubview(imageView);
        return imageView;
    };
    backgroundImageView1_ = makeBackgroundView();
    backgroundImageView2_ = makeBackgroundView();
    // The second view lies over the first because it was added later. It stays transparent except
    // during a swipe, when its alpha is the progress of the turn: the first view then shows the
    // page being left and the second the page coming in.
    backgroundImageView2_->setAlpha(0);

    assetsDataManager_ = ZOVAssetsDataManager::create();
    // The fetch needs the collection, and the index lookup and page building below need the
    // fetched items, so these steps must keep their order.
    assetsDataManager_->setAssetCollection(assetCollection_);
    assetsDataManager_->setDelegate(std::static_pointer_cast<ZOVAssetsDataSourceDelegate>(self));
    assetsDataManager_->performFetchWithError(nullptr);

    // Without a starting item, or with one that is not in the collection, the viewer opens on item
    // 0. In an empty collection that index gives no page either, and the viewer opens with none.
    std::optional<ui::IndexPath> first =
        startingAsset_ ? assetsDataManager_->indexPathForAsset(*startingAsset_) : std::nullopt;
    if (!first) first = ui::IndexPath::forItem(0, 0);
    if (auto page = viewControllerForAssetAtIndexPath(*first)) {
        setOnlyPage(page, ui::PageViewControllerNavigationDirection::Forward, false);
        updateImageCache();
    }

    // Creates the camera button and the adjustments indicator, which the code below and the swipe
    // monitor use without a null check, so it has to run before them.
    prepareToolbar();
    // Touches reach the page's content at once instead of being held back while the scroll view
    // decides whether a drag has begun.
    scrollView()->setDelaysContentTouches(false);

    metadataNavigationBarViewController_ = std::make_shared<ZOVMetadataNavigationBarViewController>();
    auto titleView = metadataNavigationBarViewController_->view();
    titleView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    titleView->setBackgroundColor(ui::Color::clear());
    // Flexible side margins keep the wrapper's width fixed and let it stay centred in the bar,
    // while the title view inside it fills the wrapper.
    titleWrapperView_ = std::make_shared<ui::View>(titleView->frame());
    titleWrapperView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                           ui::Autoresizing::FlexibleRightMargin |
                                           ui::Autoresizing::FlexibleHeight);
    titleWrapperView_->addSubview(titleView);
    navigationItem()->setTitleView(titleWrapperView_);
    navigationItem()->setLeftItemsSupplementBackButton(true);
    auto weak = weakSelf();
    // The info bar gets the same handler in viewWillAppear, so a drag on either of the two opens
    // or closes it.
    titleView->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& pan) {
        if (auto strong = weak.lock()) strong->metadataBarPanGesture(pan);
    }));
    cameraButton_->setEnabled(true);
    metadataNavigationBarViewController_->showDragBar(true, false);
}

void ZOVAssetPageViewController::prepareToolbar() {
    auto weak = weakSelf();
    // Turns a member function into a button handler that holds the viewer weakly, so a press that
    // arrives after the viewer has gone does nothing.
    auto action = [weak](void (ZOVAssetPageViewController::*method)()) {
        return [weak, method](ui::BarButtonItem&) {
            if (auto strong = weak.lock()) (strong.get()->*method)();
        };
    };
    editButton_ = ui::Button::create(ui::ButtonType::System);
    editButton_->setTitle(base::localized("Edit"));
    // The button must have its final size here, because the indicator below is placed from its
    // bounds.
    editButton_->sizeToFit();
    editButton_->addTarget(
        [weak] {
            if (auto strong = weak.lock()) strong->editButtonAction();
        },
        ui::ControlEvent::TouchUpInside);
    base::Rect bounds = editButton_->bounds();
    // Placed from the bottom edge: for a button 34 points high it starts at 28, is 4 high and
    // leaves 2 points free beneath it. The flexible top and left margins keep it at the bottom
    // right if the button grows.
    adjustmentsIndicatorView_ = std::make_shared<ui::View>(base::Rect{0, bounds.size.height - 6, bounds.size.width, 4});
    adjustmentsIndicatorView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                                   ui::Autoresizing::FlexibleTopMargin);
    adjustmentsIndicatorView_->setBackgroundColor(ZOVUISkin::sharedSkin().selectionColor());
    adjustmentsIndicatorView_->layer().setCornerRadius(1.5);
    adjustmentsIndicatorView_->layer().setBorderColor(ui::Color::black());
    adjustmentsIndicatorView_->layer().setBorderWidth(0.5);
    // Starts hidden. During a swipe transitionMonitorTick blends this alpha between the edited
    // states of the two pages.
    adjustmentsIndicatorView_->setAlpha(0);
    editButton_->addSubview(adjustmentsIndicatorView_);
    editBarButtonItem_ = ui::BarButtonItem::withCustomView(editButton_);

    toolsBarButtonItem_ = ui::BarButtonItem::withImage(ViewerGlyphs::named("AdjustmentsButton"),
                                                       ui::BarButtonItemStyle::Plain,
                                                       action(&ZOVAssetPageViewController::toolsAction));
    trashButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Trash,
                                                     action(&ZOVAssetPageViewController::trashAction));
    cameraButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Camera,
                                                      action(&ZOVAssetPageViewController::cameraAction));
    shareButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Action,
                                                     action(&ZOVAssetPageViewController::activityAction));
    infoButton_ = ui::BarButtonItem::withImage(ui::Button::infoImage(), ui::BarButtonItemStyle::Plain,
                                               action(&ZOVAssetPageViewController::metadataButtonAction));
    setToolbarItems({shareButton_, ui::BarButtonItem::flexibleSpace(), editBarButtonItem_,
                     ui::BarButtonItem::flexibleSpace(), cameraButton_, ui::BarButtonItem::flexibleSpace(),
                     infoButton_, ui::BarButtonItem::flexibleSpace(), trashButton_},
                    false);
}

// ---- Pages ----

std::shared_ptr<ui::ViewController> ZOVAssetPageViewController::viewControllerForAssetAtIndexPath(
    ui::IndexPath indexPath) {
    std::int64_t index = indexPath.item;
    if (index < 0 || index >= itemCount()) return nullptr;
    auto asset = assetAtIndex(index);
    if (!asset) return nullptr;
    auto self = strongSelf();
    std::shared_ptr<ui::ViewController> controller;
    // A looping video goes to the video page whatever its asset type is, so this test has to come
    // before the one for images.
    if (asset->assetType() == ZOVAsset::kAssetTypeVideo || asset->isVideoLooping()) {
        if (auto& factory = videoPageFactoryRef())
            controller = factory(std::static_pointer_cast<ZOVVideoViewDataSource>(self));
        // A factory may return null or a controller that is not an asset page. Both end up as null
        // here and so get the placeholder page below.
        if (!asPage(controller)) controller.reset();
    } else if (asset->assetType() == ZOVAsset::kAssetTypeImage) {
        auto photo = std::make_shared<ZOVPhotoViewController>();
        photo->setDataSource(std::static_pointer_cast<ZOVPhotoViewDataSource>(self));
        controller = photo;
    }
    // An item the viewer cannot show still gets a page, so that paging goes on past it.
    if (!controller)
        controller = std::make_shared<ZOVUnsupportedPageViewController>(
            imageManager_->imageForAsset(*asset, cachedImageSize_, photos::ImageContentMode::AspectFit));
    // Pages are held weakly in this list, so the entries of released ones are swept out whenever a
    // page is made. Without this the list would grow with every turn.
    pageItems_.erase(std::remove_if(pageItems_.begin(), pageItems_.end(),
                                    [](const PageItem& item) { return item.page.expired(); }),
                     pageItems_.end());
    pageItems_.push_back({controller, asset});
    // Not tested for null: each branch above has to leave a controller that implements the page
    // protocol. The video branch checks this because its factory can be replaced.
    auto* page = asPage(controller);
    page->setDelegate(std::static_pointer_cast<ZOVAssetViewerDelegate>(self));
    page->setPageIndex(index);
    // A neighbour prepared while the bars are hidden must come in with the same mode as the page
    // it follows.
    page->setFullScreenMode(fullScreenMode_);

    auto contentView = page->contentView();
    auto weak = weakSelf();
    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto strong = weak.lock()) strong->doubletapGesture(recognizer);
    });
    doubleTap->setNumberOfTapsRequired(2);
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto strong = weak.lock()) strong->tapGesture(recognizer);
    });
    // The single tap waits until a double tap is ruled out. Otherwise the first tap of a double
    // tap would switch the bars before the zoom starts.
    tap->requireGestureRecognizerToFail(doubleTap);
    contentView->addGestureRecognizer(doubleTap);
    contentView->addGestureRecognizer(tap);

    // The page may only be a neighbour the pager prepares, so it must not replace the picture
    // behind the page on screen. With the editor open the render is left out, and
    // didFinishAnimating asks for it once the page is turned to.
    if (!isPresentingEditor()) setBackgroundForAsset(asset, controller, false, false);
    return controller;
}

void ZOVAssetPageViewController::setOnlyPage(const std::shared_ptr<ui::ViewController>& page,
                                             ui::PageViewControllerNavigationDirection direction, bool animated,
                                             std::function<void(bool)> completion) {
    setViewControllers({page}, direction, animated, std::move(completion));
}

bool ZOVAssetPageViewController::navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) {
    if (!asset || !assetsDataManager_) return false;
    // An item that is not in this collection leaves the viewer on its present page and returns
    // false, as does a call made before viewDidLoad.
    auto path = assetsDataManager_->indexPathForAsset(*asset);
    if (!path) return false;
    auto page = viewControllerForAssetAtIndexPath(*path);
    if (!page) return false;
    // Building the page has already asked for its background without the right to replace the
    // present one. This second call claims the background for the page, so it must come after the
    // page exists.
    setBackgroundForAsset(asset, page, true, animated);
    auto weak = weakSelf();
    setOnlyPage(page, ui::PageViewControllerNavigationDirection::Forward, animated, [weak, animated](bool) {
        if (auto strong = weak.lock()) strong->updateUIAnimated(animated);
    });
    return true;
}

// Replaces the page with a newly built one at the same index, which gets its delegate, gestures
// and picture anew. It does nothing when no page is set.
void ZOVAssetPageViewController::reloadCurrentPage() {
    auto path = indexPathForCurrentItem();
    if (!path) return;
    if (auto page = viewControllerForAssetAtIndexPath(*path))
        setOnlyPage(page, ui::PageViewControllerNavigationDirection::Forward, false);
}

bool ZOVAssetPageViewController::showPageAtOffset(int offset, ui::PageViewControllerNavigationDirection direction,
                                                  bool animated, std::function<void()> completion) {
    auto path = indexPathForCurrentItem();
    if (!path) return false;
    std::int64_t index = path->item + offset;
    // Turning back from item 0 gives index -1 and turning on from the last item gives itemCount().
    // In both cases nothing moves, the result is false and the completion is not called.
    if (index < 0 || index >= itemCount()) return false;
    // The neighbour the pager holds ready for a drag, with its picture, is the page a key turns to.
    std::shared_ptr<ui::ViewController> page;
    // Only the direct neighbours can have been prepared; a larger step always builds its page.
    if (offset == 1 || offset == -1) {
        auto beside = pageBeside(offset > 0 ? ui::PageViewControllerNavigationDirection::Forward
                                            : ui::PageViewControllerNavigationDirection::Reverse);
        auto* prepared = asPage(beside);
        auto asset = assetAtIndex(index);
        // A prepared page is taken only if it carries the wanted index and that index has an item;
        // otherwise a new page is built below.
        if (prepared && prepared->pageIndex() == index && asset && assetForPage(*prepared) &&
            assetForPage(*prepared)->isEqual(*asset)) {
            page = beside;
            // Prepared before a picture of its item was at hand: it shows the best there is now.
            if (auto photo = std::dynamic_pointer_cast<ZOVPhotoViewController>(page)) {
                photo->showPictureInHand();
                photo->restartLoading();
            }
        }
    }
    if (!page) page = viewControllerForAssetAtIndexPath(ui::IndexPath::forItem(int(index), 0));
    if (!page) return false;
    // The prepared thumbnails follow the turn, as they follow a drag's.
    updateImageCache(index);
    // No swipe runs here to cross-fade the picture behind the pages: it is renewed for the new page.
    if (!isPresentingEditor()) setBackgroundForAsset(assetAtIndex(index), page, true, animated);
    // The title and the info bar name the new page as the turn begins, not once it has scrolled in.
    nameItem(assetAtIndex(index));
    // The completion runs whatever finished flag the pager passes, so it must not assume that the
    // turn ran to its end.
    setOnlyPage(page, direction, animated, [completion](bool) {
        if (completion) completion();
    });
    return true;
}

// ---- Page requests ----

bool ZOVAssetPageViewController::assetViewerShouldLoadAsset(ZOVAssetViewerProtocol&) {
    // Pages hold off their loads while the editor covers them. viewWillAppear starts the current
    // photo page again when the editor is being dismissed.
    return !isPresentingEditor();
}

void ZOVAssetPageViewController::setPictureOnScreen(const std::shared_ptr<ZOVAsset>& asset,
                                                    const ui::Image& picture) {
    // The old picture is dropped first, so that a picture rejected below leaves none, rather than
    // one belonging to an earlier item.
    pictureOnScreenAsset_.reset();
    pictureOnScreen_ = {};
    if (!asset || picture.isNull()) return;
    const base::Size item = asset->dimensions();
    const QImage& pixels = picture.qimage();
    if (item.width <= 0 || item.height <= 0 || pixels.width() <= 0 || pixels.height() <= 0) return;
    // Its shape is the item's (either way round: stored or as shown), within a pixel of the picture's.
    const double width = pixels.width(), height = pixels.height();
    // Scales the item's height to the picture's width. For a 4000x3000 item a 1000x750 picture
    // gives 1000 * 3000 / 4000 = 750 and fits, and a 750x1000 one fits with the sides swapped. A
    // 1000x1000 crop gives 750 or about 1333 and is refused, since it would change shape when the
    // real picture replaces it.
    const auto fits = [&](double w, double h) { return std::abs(width * h / w - height) <= 1.0; };
    if (!fits(item.width, item.height) && !fits(item.height, item.width)) return;
    pictureOnScreenAsset_ = asset;
    pictureOnScreen_ = picture;
}

ui::Image ZOVAssetPageViewController::aspectRatioThumbnailForPhotoViewController(ZOVPhotoViewController& page) {
    auto asset = assetForPage(page);
    if (!asset) return {};
    // Three sources are tried in order: the thumbnail prepared for this size, the picture handed
    // over by setPictureOnScreen if it belongs to the same item, and last whatever the image
    // manager has in hand. None of them starts a new request here; that is left to the request
    // method below.
    ui::Image prepared =
        imageManager_->imageForAsset(*asset, cachedImageSize_, photos::ImageContentMode::AspectFit);
    if (!prepared.isNull()) return prepared;
    if (pictureOnScreenAsset_ && asset->isEqual(*pictureOnScreenAsset_)) return pictureOnScreen_;
    return ZOVCachingImageManager::pictureInHandForAsset(*asset);
}

std::int32_t ZOVAssetPageViewController::requestAspectRatioThumbnailForPhotoViewController(
    ZOVPhotoViewController& page, std::function<void(const ui::Image&)> completion) {
    auto asset = assetForPage(page);
    // The thumbnail the prepared ones are made at (a small decode: a JPEG's at its DCT scale, a RAW's a
    // develop at half size), as stored (upright, its edits applied), stands in while the screen-size
    // picture is read: a photo just taken or opened before its neighbours were prepared shows at once,
    // not only its backdrop. Items without a library item (files) make their own.
    if (!asset) return 0;
    return asset->requestThumbnailAtSize(cachedImageSize_, false, std::move(completion));
}

void ZOVAssetPageViewController::cancelAspectRatioThumbnailForPhotoViewController(
    ZOVPhotoViewController& page, std::int32_t requestID) {
    // The request method returns 0 when the page has no item, so 0 means there is nothing to
    // cancel.
    if (requestID == 0) return;
    if (auto asset = assetForPage(page)) asset->cancelGetUIImageRequest(requestID);
}

std::optional<base::Date> ZOVAssetPageViewController::modifiedDateForPhotoViewController(ZOVPhotoViewController& page) {
    auto asset = assetForPage(page);
    return asset ? asset->modificationDate() : std::nullopt;
}

bool ZOVAssetPageViewController::isLivePhotoForPhotoViewController(ZOVPhotoViewController& page) {
    auto asset = assetForPage(page);
    return asset && isLivePhoto(*asset);
}

std::string ZOVAssetPageViewController::bracketingInfoLabelTextForPhotoViewController(ZOVPhotoViewController& page) {
    auto asset = assetForPage(page);
    return asset ? asset->bracketingInfoLabelText().value_or("") : std::string();
}

std::string ZOVAssetPageViewController::fileFormatLabelForPhotoViewController(ZOVPhotoViewController& page) {
    auto asset = assetForPage(page);
    // Items without a library object have no resources to list, so they get no badge text.
    if (!asset || !asset->phAsset()) return {};
    std::vector<std::string> names;
    // Only main photo and video resources count towards the badge. Others, such as the paired
    // video of a Live Photo, are passed over, so a Live Photo is not labelled by its movie file.
    for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*asset->phAsset()))
        if (resource.type() == photos::ResourceType::Photo || resource.type() == photos::ResourceType::Video)
            names.push_back(PHAssetResourcePixquaPro::filenameOfStoredKind(resource));
    return ViewerMetadataText::fileFormatBadge(names);
}

std::shared_ptr<ZOVAnimatedImage> ZOVAssetPageViewController::animatedImageForPhotoViewController(
    ZOVPhotoViewController& page) {
    auto asset = assetForPage(page);
    return asset ? asset->animatedImage() : nullptr;
}

std::int32_t ZOVAssetPageViewController::requestLivePhotoForPhotoViewController(
    ZOVPhotoViewController& page, std::function<void(std::shared_ptr<ZOVLivePhoto>)> resultHandler) {
    auto asset = assetForPage(page);
    // Returns 0 without calling the handler when the page has no item, the item has no library
    // object or it is not a Live Photo.
    if (!asset || !asset->phAsset() || !isLivePhoto(*asset)) return 0;
    std::string identifier = asset->phAsset()->localIdentifier();
    std::string pairedVideo;
    // The last matching resource wins when both kinds of paired video are listed. With none the
    // path stays empty, and the still is delivered all the same.
    for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*asset->phAsset()))
        if (resource.type() == photos::ResourceType::PairedVideo ||
            resource.type() == photos::ResourceType::FullSizePairedVideo)
            pairedVideo = resource.filePath();
    // The handler is moved into shared storage so that the picture callback and the block it posts
    // use one function object instead of copying it and its captures.
    auto deliver = std::make_shared<std::function<void(std::shared_ptr<ZOVLivePhoto>)>>(std::move(resultHandler));
    return asset->getUIImageWithOptions(ZOVAsset::kDisplaySize, [deliver, identifier, pairedVideo](const ui::Image& still) {
        std::shared_ptr<ZOVLivePhoto> livePhoto;
        if (!still.isNull()) {
            livePhoto = std::make_shared<ZOVLivePhoto>();
            livePhoto->stillImage = still;
            livePhoto->size = still.size();
            livePhoto->assetLocalIdentifier = identifier;
            livePhoto->pairedVideoPath = pairedVideo;
        }
        // The result is handed over on the main queue whichever thread the still arrives on. A
        // still that could not be read gives a null Live Photo, so the handler must expect one.
        base::Queue::main().async([deliver, livePhoto] { (*deliver)(livePhoto); });
    });
}

void ZOVAssetPageViewController::cancelRequestLivePhotoForPhotoViewController(ZOVPhotoViewController& page,
                                                                              std::int32_t requestID) {
    if (auto asset = assetForPage(page)) asset->cancelGetUIImageRequest(requestID);
}

std::int32_t ZOVAssetPageViewController::getImageForPhotoViewController(
    ZOVPhotoViewController& page, std::uint64_t options, std::function<void(const ui::Image&)> completion) {
    // Runs on the photo pages' queue: the data source is read there too (it is only read).
    auto asset = assetForPage(page);
    if (!asset) return 0;
    // Only the display-size bit of the page's options is passed on; other bits are masked off
    // here.
    return asset->getUIImageWithOptions(options & ZOVAsset::kDisplaySize, std::move(completion));
}

void ZOVAssetPageViewController::cancelGetImageForPhotoViewController(ZOVPhotoViewController& page,
                                                                      std::int32_t requestID) {
    if (auto asset = assetForPage(page)) asset->cancelGetUIImageRequest(requestID);
}

std::int32_t ZOVAssetPageViewController::requestAspectRatioThumbnailForVideoViewController(
    ZOVAssetViewerProtocol& page, std::function<void(const ui::Image&)> completion) {
    auto asset = assetForPage(page);
    if (!asset) return 0;
    const auto& screen = ui::Screen::main();
    base::Size size = screen.bounds().size;
    // The size is asked for in pixels, not points: a 1440x900 screen at scale 2 asks for
    // 2880x1800.
    return asset->requestThumbnailAtSize({size.width * screen.scale(), size.height * screen.scale()}, false,
                                         std::move(completion));
}

void ZOVAssetPageViewController::cancelAspectRatioThumbnailForVideoViewController(
    ZOVAssetViewerProtocol& page, std::int32_t requestID) {
    if (requestID == 0) return;
    if (auto asset = assetForPage(page)) asset->cancelGetUIImageRequest(requestID);
}

std::int32_t ZOVAssetPageViewController::requestPlayerItemForVideoViewController(ZOVAssetViewerProtocol& page,
                                                                                 PlayerItemHandler resultHandler,
                                                                                 ProgressHandler progressHandler) {
    auto asset = assetForPage(page);
    if (!asset) return 0;
    // Read once when the request is made and captured by value, so the result handler needs
    // neither the page nor the item when the player item arrives.
    bool looping = asset->isVideoLooping();
    return asset->requestPlayerItemWithResultHandler(
        [resultHandler, looping](std::shared_ptr<media::PlayerItem> item) {
            if (resultHandler) resultHandler(std::move(item), looping);
        },
        [progressHandler](double progress, const std::optional<base::Error>& error, bool&) {
            if (progressHandler) progressHandler(progress, error);
        });
}

void ZOVAssetPageViewController::videoViewControllerCancelRequest(ZOVAssetViewerProtocol& page,
                                                                  std::int32_t requestID) {
    if (requestID == 0) return;
    if (auto asset = assetForPage(page)) asset->cancelRequestPlayerItem(requestID);
}

// ---- Paging ----

std::shared_ptr<ui::ViewController> ZOVAssetPageViewController::viewControllerBeforeViewController(
    ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) {
    auto* page = asPage(viewController);
    // Null tells the pager that there is no page on this side, so it cannot scroll before the
    // first item.
    if (!page || page->pageIndex() <= 0) return nullptr;
    return viewControllerForAssetAtIndexPath(ui::IndexPath::forItem(int(page->pageIndex() - 1), 0));
}

std::shared_ptr<ui::ViewController> ZOVAssetPageViewController::viewControllerAfterViewController(
    ui::PageViewController&, const std::shared_ptr<ui::ViewController>& viewController) {
    auto* page = asPage(viewController);
    // With 10 items, index 9 is the last: 9 >= 10 - 1 gives null. The count is read on every call,
    // so the end moves with the collection.
    if (!page || page->pageIndex() >= itemCount() - 1) return nullptr;
    return viewControllerForAssetAtIndexPath(ui::IndexPath::forItem(int(page->pageIndex() + 1), 0));
}

void ZOVAssetPageViewController::willTransitionToViewControllers(
    ui::PageViewController&, const std::vector<std::shared_ptr<ui::ViewController>>& pending) {
    auto outgoing = currentPage();
    auto incoming = pending.empty() ? nullptr : pending.back();
    // The page being left stops loading while the swipe runs. If the swipe settles back on it,
    // didFinishAnimating starts the load again.
    if (auto photo = std::dynamic_pointer_cast<ZOVPhotoViewController>(outgoing)) photo->abortLoading();
    if (auto photo = std::dynamic_pointer_cast<ZOVPhotoViewController>(incoming)) {
        // Prepared beside the page before a picture of its item was at hand: it shows the best there is
        // now, as a page made for a key's turn does.
        photo->showPictureInHand();
        photo->restartLoading();
    }
    // Kept as weak references, so the monitor does not prolong the life of a page the pager has
    // dropped. A tick that finds either one gone does nothing.
    outgoingPage_ = outgoing;
    incomingPage_ = incoming;
    auto outgoingAsset = asPage(outgoing) ? assetForPage(*asPage(outgoing)) : nullptr;
    auto incomingAsset = asPage(incoming) ? assetForPage(*asPage(incoming)) : nullptr;
    // Read once as the swipe begins, so the ticks need not ask the library for the edited state
    // about 30 times a second.
    outgoingAssetHasAdjustments_ = outgoingAsset && outgoingAsset->edited();
    incomingAssetHasAdjustments_ = incomingAsset && incomingAsset->edited();
    // A new swipe can begin before the last one has reported its end. Without this the earlier
    // timer would go on ticking beside the new one with nothing left to stop it.
    if (transitionMonitorTimer_) transitionMonitorTimer_->invalidate();
    auto weak = weakSelf();
    transitionMonitorTimer_ = base::Timer::scheduled(kSwipeTimerInterval, true, [weak] {
        if (auto strong = weak.lock()) strong->transitionMonitorTick();
    });
    updateImageCache();
}

void ZOVAssetPageViewController::transitionMonitorTick() {
    auto outgoing = outgoingPage_.lock();
    auto incoming = incomingPage_.lock();
    if (!outgoing || !incoming) return;
    // Set on every tick because a page's background may be rendered while the swipe is already
    // running.
    backgroundImageView2_->setImage(asPage(incoming)->backgroundImage());
    backgroundImageView1_->setImage(asPage(outgoing)->backgroundImage());
    // Both page origins are taken in the viewer's coordinates, so the fraction follows the finger
    // in either direction. At 0 only the outgoing picture shows, at 1 the incoming one covers it.
    double xo = outgoing->view()->convertPointToView(base::Point{}, view().get()).x;
    double xi = incoming->view()->convertPointToView(base::Point{}, view().get()).x;
    double t = ViewerGeometry::pageTransitionFraction(xo, xi);
    backgroundImageView2_->setAlpha(t);
    double i = incomingAssetHasAdjustments_ ? 1 : 0, o = outgoingAssetHasAdjustments_ ? 1 : 0;
    // A linear blend of the two edited states. Going from an edited to an unedited item, a quarter
    // of the way in gives 0.25 * 0 + 0.75 * 1 = 0.75; between two edited items it stays at 1.
    adjustmentsIndicatorView_->setAlpha(t * i + (1 - t) * o);
}

// The title and the info bar name the page a drag or the wheel turns to as the turn is decided, as a
// key's turn does, not once it has scrolled in.
void ZOVAssetPageViewController::willSettleOnViewController(ui::PageViewController&,
                                                            const std::shared_ptr<ui::ViewController>& page) {
    if (auto* turned = asPage(page)) nameItem(assetForPage(*turned));
}

// Settles everything the swipe changed. The flags are not used: the current page is read instead,
// which holds both for a turn that completed and for one that fell back.
void ZOVAssetPageViewController::didFinishAnimating(ui::PageViewController&, bool,
                                                    const std::vector<std::shared_ptr<ui::ViewController>>&, bool) {
    // A swipe that settles back on the page it left lets that page load again: the swipe aborted its load
    // as it began, and would leave it without its picture (or its "Loading..." with no load).
    if (auto photo = std::dynamic_pointer_cast<ZOVPhotoViewController>(currentPage());
        photo && photo->abortFullImage())
        photo->restartLoading();
    updateUIAnimated(true);
    // The prepared thumbnails centre on the page the drag or the wheel turned to, as a key's turn's do (at
    // the swipe's start they were still centred on the page it left).
    updateImageCache();
    // The timer stops before the background views are reset below; a later tick would fill the
    // second view again.
    if (transitionMonitorTimer_) transitionMonitorTimer_->invalidate();
    transitionMonitorTimer_.reset();
    // The second view is only borrowed for the swipe. It is emptied and hidden, and the first view
    // takes over the picture of the page now current.
    backgroundImageView2_->setImage(ui::Image());
    backgroundImageView2_->setAlpha(0);
    // Marks the page the background belongs to, so that a render finishing late for the page just
    // left cannot replace it in showBackground.
    backgroundPage_ = currentPage();
    if (auto* page = currentAssetPageView()) {
        // Set even when the page has no background yet. The emptied view is what lets
        // showBackground fill it when the picture arrives.
        backgroundImageView1_->setImage(page->backgroundImage());
        // A page made while the editor was open has none yet: it fills the empty view when it comes.
        if (page->backgroundImage().isNull() && !isPresentingEditor())
            setBackgroundForAsset(assetForPage(*page), currentPage(), false, false);
    }
}

void ZOVAssetPageViewController::updateImageCache() {
    if (auto path = indexPathForCurrentItem()) updateImageCache(path->item);
}

// Prepares the thumbnails around an index and releases those that fell out of reach, working only
// on the difference between the old and new windows. If the window moves from items 3 to 7 to
// items 4 to 8, item 8 is started, item 3 is stopped and 4 to 7 are left alone.
void ZOVAssetPageViewController::updateImageCache(std::int64_t centre) {
    ViewerIndexRange window = ViewerGeometry::cacheWindow(centre, itemCount());
    ZOVCachingImageManager::AssetList start, stop;
    for (std::int64_t i = window.location; i < window.location + window.length; ++i)
        if (!previousCachedRange_.contains(i))
            if (auto asset = assetAtIndex(i)) start.push_back(asset);
    // The old range may reach past the end of a collection that has since shrunk. assetAtIndex
    // gives null there, and such indices are skipped.
    for (std::int64_t i = previousCachedRange_.location; i < previousCachedRange_.location + previousCachedRange_.length;
         ++i)
        if (!window.contains(i))
            if (auto asset = assetAtIndex(i)) stop.push_back(asset);
    if (!start.empty())
        imageManager_->startCachingImagesForAssets(start, cachedImageSize_, photos::ImageContentMode::AspectFit);
    if (!stop.empty())
        imageManager_->stopCachingImagesForAssets(stop, cachedImageSize_, photos::ImageContentMode::AspectFit);
    // Stored last, because both loops above compare against the old range.
    previousCachedRange_ = window;
}

// ---- Background ----

void ZOVAssetPageViewController::setBackgroundForAsset(const std::shared_ptr<ZOVAsset>& asset,
                                                       const std::shared_ptr<ui::ViewController>& page,
                                                       bool replaceExisting, bool animated) {
    // Finds or renders the picture behind a page. With replaceExisting the page becomes the owner
    // of the background; without it the picture is stored on the page and shown only if the
    // background is still empty.
    if (!asset || !asPage(page)) return;
    // Set before any render starts, because showBackground compares against it when the result
    // arrives. That is how the result for a page turned away from in the meantime stays off the
    // screen.
    if (replaceExisting) backgroundPage_ = page;
    const std::string key = backgroundKey(*asset);
    // A known background is shown at once, within this call, so turning back to an item already
    // seen needs no render.
    if (auto known = backgrounds_->find(key)) {
        showBackground(page, *known, replaceExisting, animated);
        return;
    }
    // Until its own comes, the page turned to shows what it has of its own (nothing for a new page),
    // not the background of the page it replaces.
    if (replaceExisting) showBackground(page, asPage(page)->backgroundImage(), true, animated);
    // The queued render must not keep the page or the viewer alive, since it can wait behind
    // others for some time.
    std::weak_ptr<ui::ViewController> weakPage = page;
    auto weak = weakSelf();
    // One render at a time, on one thread with its render context: renders of the same share group
    // running side by side on several threads are not safe.
    static base::Queue renderQueue("com.pixqua.ZOVAssetPageViewController.background");
    gl::renderWork().async(
        renderQueue, [asset, key, cache = backgrounds_, weakPage, weak, replaceExisting, animated] {
            // The viewer or the page has gone: nothing to render for.
            if (weak.expired() || weakPage.expired()) return;
            // Made meanwhile for another page of the item, or made here once.
            std::optional<ui::Image> background = cache->find(key);
            if (!background) {
                // A picture for the screen: a RAW's develop for it stops once the page or the viewer has
                // gone, or at the exit, which would otherwise wait for it (seconds for a large RAW).
                const auto gone = [weak, weakPage] { return weak.expired() || weakPage.expired(); };
                imageio::RawFilter::Reader reader(gone);
                const ui::Image thumbnail = asset->thumbnailAtSize(
                    {ZOVViewerBackground::kThumbnailSide, ZOVViewerBackground::kThumbnailSide}, false);
                // Stopped: nothing is kept, and the next page of the item makes it.
                if (thumbnail.isNull() && (gone() || imageio::RawFilter::developsStopped())) return;
                // A null thumbnail reaches this point only when the read was not stopped, as with
                // an item that cannot be decoded. Its result is stored too, so the failed read is
                // not repeated for the next page of that item.
                background = ZOVViewerBackground::render(thumbnail);
                cache->store(key, *background);
            }
            // Views may only be touched on the main queue. Both weak pointers are locked again
            // there, because the page or the viewer may have gone since the render began.
            base::Queue::main().async([background = *background, weakPage, weak, replaceExisting, animated] {
                auto strong = weak.lock();
                auto page = weakPage.lock();
                if (strong && page) strong->showBackground(page, background, replaceExisting, animated);
            });
        });
}

void ZOVAssetPageViewController::showBackground(const std::shared_ptr<ui::ViewController>& page,
                                                const ui::Image& background, bool replaceExisting,
                                                bool animated) {
    // The page keeps its background even when it is not shown now; the swipe monitor reads it from
    // there when the page is dragged in. The page is not checked here, so callers must pass an
    // asset page.
    asPage(page)->setBackgroundImage(background);
    // Only the first view is written here. The second belongs to the swipe, so a render arriving
    // during one does not disturb its alpha.
    auto imageView = backgroundImageView1_;
    auto renewedFor = backgroundPage_.lock();
    if (replaceExisting) {
        // The view has since been renewed for another page: this one keeps its background for its turn.
        if (renewedFor != page) return;
    } else if (!imageView->image().isNull() || currentPage() != page || (renewedFor && renewedFor != page)) {
        // A page made on the side (a neighbour the pager prepares) only fills an empty background for
        // the page on screen: behind a page without a picture of its own (an item that cannot be
        // decoded) no neighbour's picture shows.
        return;
    }
    if (!animated) {
        imageView->setImage(background);
        return;
    }
    // The new picture dissolves in over 0.3 s. The block holds the image view itself, so it does
    // not depend on the viewer.
    ui::View::transitionWithView(imageView, kAnimationDuration,
                                 ui::AnimationOptions::withTransition(ui::AnimationTransition::CrossDissolve),
                                 [imageView, background] { imageView->setImage(background); });
}

// ---- Full-screen mode, zoom, bars ----

void ZOVAssetPageViewController::setFullScreenMode(bool fullScreenMode) {
    // A request for the present mode does nothing. As the field changes before the bars and the
    // page are told, a call for the same mode made from within the steps below also returns here.
    if (fullScreenMode == fullScreenMode_) return;
    fullScreenMode_ = fullScreenMode;
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(fullScreenMode, true);
        navigation->setToolbarHidden(fullScreenMode, true);
        // The info bar hangs on the navigation bar, so it has to be taken off and attached again
        // along with it. This does not change whether the bar counts as open.
        if (metadataBarViewController_) {
            if (fullScreenMode)
                metadataBarViewController_->view()->removeFromSuperview();
            else
                metadataBarViewController_->attachToNavigationBar(navigation->navigationBar());
        }
    }
    auto container = backgroundImageViewContainer_;
    auto bar = metadataBarViewController_ ? metadataBarViewController_->view() : nullptr;
    double alpha = fullScreenMode ? 0 : 1;
    // Fading the container out leaves the view's own black behind the page. This part also runs
    // without a navigation controller.
    ui::View::animate(kAnimationDuration, [container, bar, alpha] {
        container->setAlpha(alpha);
        if (bar) bar->setAlpha(alpha);
    });
    // The page is told last, once the bars and the background are on their way.
    if (auto* page = currentAssetPageView()) page->setFullScreenMode(fullScreenMode, true);
}

void ZOVAssetPageViewController::toggleFullScreenMode() { setFullScreenMode(!fullScreenMode_); }

void ZOVAssetPageViewController::tapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::GestureRecognizerState::Ended) toggleFullScreenMode();
}

void ZOVAssetPageViewController::doubletapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() == ui::GestureRecognizerState::Ended) smartZoomCurrentAssetAction(&recognizer);
}

// With a recognizer the zoom is centred on the tapped point, given in the photo view's
// coordinates. Without one it is centred on the middle of the view. Pages other than photo pages
// are left as they are, bars included.
void ZOVAssetPageViewController::smartZoomCurrentAssetAction(ui::GestureRecognizer* recognizer) {
    auto photo = currentPhotoPage();
    if (!photo) return;
    if (recognizer) {
        photo->performSmartZoomAtPoint(recognizer->locationInView(photo->view().get()));
    } else {
        photo->performSmartZoomAtPoint(photo->view()->bounds().center());
        auto weak = weakSelf();
        std::weak_ptr<ZOVPhotoViewController> weakPhoto = photo;
        // The zoom state is read only after the animation's 0.3 s. A page that ended zoomed out
        // gets its bars back, and one that ended zoomed in keeps them hidden.
        base::Queue::main().after(kAnimationDuration, [weak, weakPhoto] {
            auto strong = weak.lock();
            auto page = weakPhoto.lock();
            // Dropped once the viewer is no longer on top (popped or covered meanwhile): the bars it
            // would hide are the next screen's.
            if (strong && page && strong->isTopViewController()) strong->setFullScreenMode(page->zoomedIn());
        });
    }
    // The bars go at once on both paths. Only the path without a recognizer looks at the result
    // later and may bring them back.
    setFullScreenMode(true);
}

bool ZOVAssetPageViewController::isMetadataBarVisible() const {
    // This is the open state, not whether the bar's view is attached: full-screen mode detaches
    // the view without closing the bar.
    return metadataBarViewController_ && metadataBarViewController_->barOpen();
}

void ZOVAssetPageViewController::showMetadataBar(bool show, bool animated) {
    // There is no bar before the first appearance, and a call for the state it already has is
    // dropped. This matters because the drag handler calls here on every movement.
    if (!metadataBarViewController_ || show == isMetadataBarVisible()) return;
    // nameItem passes over a closed bar, so it may still hold an earlier item. It gets the current
    // one before it opens.
    if (show) metadataBarViewController_->setAsset(assetForCurrentItem());
    metadataBarViewController_->setBarOpen(show, animated);
    // The drag handle in the title shows exactly when the info bar is closed.
    metadataNavigationBarViewController_->showDragBar(!show, animated);
}

void ZOVAssetPageViewController::metadataBarPanGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Changed) return;
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    if (!pan) return;
    auto* navigation = navigationController();
    base::Point translation = pan->translationInView(navigation ? navigation->navigationBar().get() : view().get());
    // Only a mainly vertical drag counts, and a tie is ignored. A translation of (10, 12) opens
    // the bar, (5, -8) closes it and (12, 10) does nothing.
    if (std::abs(translation.y) <= std::abs(translation.x)) return;
    bool open = translation.y > 0;
    showMetadataBar(open, true);
    // The choice is saved so that the next appearance opens or closes the bar the same way;
    // viewWillAppear reads it.
    base::UserDefaults::standard().setValue(kShowMetadataBarKey, open);
}

double ZOVAssetPageViewController::metadataBarHeightForTraitCollection(const ui::TraitCollection& traits) {
    // Both directions must be of the regular class to get the taller bar. One compact direction is
    // enough for 20.
    bool regular = traits.horizontalSizeClass == ui::UserInterfaceSizeClass::Regular &&
                   traits.verticalSizeClass == ui::UserInterfaceSizeClass::Regular;
    return regular ? 24 : 20;
}

void ZOVAssetPageViewController::traitCollectionDidChange(const ui::TraitCollection&) {
    // Traits can change before the first appearance has made the bar; viewWillAppear sets the
    // height itself then.
    if (metadataBarViewController_)
        metadataBarViewController_->setBarHeight(metadataBarHeightForTraitCollection(traitCollection()));
}

void ZOVAssetPageViewController::updateUIAnimated(bool animated) {
    updateEditButton();
    updateToolbarAnimated(animated);
    nameItem(assetForCurrentItem());
}

void ZOVAssetPageViewController::nameItem(const std::shared_ptr<ZOVAsset>& asset) {
    // The very library object already named (not one read again after a change) is left as it is: the
    // bar would read its file's headers again, blank meanwhile.
    const auto named = [&](const std::shared_ptr<ZOVAsset>& shown) {
        // Two null items also count as the same, so an empty title is not set again. Otherwise two
        // wrappers match when they share one library object, and wrappers without a library object
        // match only if they are the same wrapper.
        return shown == asset || (shown && asset && shown->phAsset() && shown->phAsset() == asset->phAsset());
    };
    if (metadataNavigationBarViewController_ && !named(metadataNavigationBarViewController_->asset()))
        metadataNavigationBarViewController_->setAsset(asset);
    // A closed info bar is not renewed, which spares it reading a file nobody sees.
    // showMetadataBar gives it the current item when it opens.
    if (isMetadataBarVisible() && !named(metadataBarViewController_->asset()))
        metadataBarViewController_->setAsset(asset);
}

// ---- Appearance ----

void ZOVAssetPageViewController::viewWillAppear(bool) {
    auto* navigation = navigationController();
    if (navigation) {
        // The pages run under the bars, so that hiding them does not resize (and re-zoom) the page.
        barsWereTranslucent_ = {navigation->navigationBar()->isTranslucent(), navigation->toolbar()->isTranslucent()};
        // The earlier values are saved just before they are overwritten, and viewWillDisappear
        // puts them back. The two methods have to stay paired, or the viewer's own settings would
        // be saved as the earlier ones.
        navigation->navigationBar()->setTranslucent(true);
        navigation->toolbar()->setTranslucent(true);
        barStylesBefore_ = {navigation->navigationBar()->barStyle(), navigation->toolbar()->barStyle()};
        navigation->navigationBar()->setBarStyle(ui::BarStyle::Black);
        navigation->toolbar()->setBarStyle(ui::BarStyle::Black);
        navigation->setNavigationBarHidden(false, false);
        navigation->setToolbarHidden(false, false);
    }
    // The bars come back with every appearance (the editor closing over a full-screen page): the
    // background and the page leave full-screen mode with them.
    setFullScreenMode(false);
    updateUIAnimated(false);
    // This title appears on the back button of a screen pushed over the viewer, not on the
    // viewer's own.
    navigationItem()->setBackBarButtonItem(
        ui::BarButtonItem::withTitle(base::localized("Back"), ui::BarButtonItemStyle::Plain, nullptr));
    // The bar is made once and kept across appearances, so its recognizer is added only once.
    if (!metadataBarViewController_) {
        metadataBarViewController_ = std::make_shared<ZOVMetadataBarViewController>();
        auto weak = weakSelf();
        metadataBarViewController_->view()->addGestureRecognizer(
            std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& pan) {
                if (auto strong = weak.lock()) strong->metadataBarPanGesture(pan);
            }));
    }
    auto barView = metadataBarViewController_->view();
    // Attached only when it hangs nowhere yet: viewWillDisappear takes it off, while
    // setFullScreenMode above may already have put it back.
    if (!barView->superview() && navigation) {
        metadataBarViewController_->attachToNavigationBar(navigation->navigationBar());
        barView->setAlpha(0);
        ui::View::animate(kAnimationDuration, [barView] { barView->setAlpha(1); });
    }
    metadataBarViewController_->setBarHeight(metadataBarHeightForTraitCollection(traitCollection()));
    // The bar is open until the user has closed it once, since a missing setting counts as true.
    bool open = base::UserDefaults::standard().boolForKey(kShowMetadataBarKey, true);
    // The state is set directly and without animation, because the screen is only just appearing.
    // As in showMetadataBar, the item goes in before the bar opens.
    if (open != isMetadataBarVisible()) {
        if (open) metadataBarViewController_->setAsset(assetForCurrentItem());
        metadataBarViewController_->setBarOpen(open, false);
    }
    metadataNavigationBarViewController_->showDragBar(!open, false);
    // While the editor was open the photo page was refused its load. It starts here as the editor
    // closes, unless its screen-size picture is already there.
    if (editor_ && editor_->viewController()->isBeingDismissed()) {
        auto photo = currentPhotoPage();
        if (photo && !photo->loadedScreenResolutionImage()) photo->startLoading();
    }
}

void ZOVAssetPageViewController::viewDidAppear(bool) {
    GAManager::trackScreen(GAManagerText::kScreenViewer);
    didAppearOnce_ = true;
}

void ZOVAssetPageViewController::viewWillDisappear(bool) {
    // The bars full-screen mode hid (a click, a zoom, a video playing) are the navigation
    // controller's: the screen the viewer leaves for, beneath it or pushed over it, has them back.
    // Coming back, the viewer shows its bars again anyway.
    if (auto* navigation = navigationController(); navigation && fullScreenMode_) {
        navigation->setNavigationBarHidden(false, false);
        navigation->setToolbarHidden(false, false);
    }
    // The saved pair also serves as the mark that there is something to restore, for the bar
    // styles as well. It is cleared so that a second disappearance does not overwrite what the
    // next screen has set.
    if (auto* navigation = navigationController(); navigation && barsWereTranslucent_) {
        navigation->navigationBar()->setTranslucent(barsWereTranslucent_->first);
        navigation->toolbar()->setTranslucent(barsWereTranslucent_->second);
        barsWereTranslucent_.reset();
        navigation->navigationBar()->setBarStyle(barStylesBefore_.first);
        navigation->toolbar()->setBarStyle(barStylesBefore_.second);
    }
    if (!metadataBarViewController_) return;
    auto barView = metadataBarViewController_->view();
    // The bar hangs on the navigation bar, which outlasts this screen, so it has to be removed and
    // not only hidden. The blocks hold its view rather than the viewer, so the removal still takes
    // place if the viewer goes during the fade.
    ui::View::animate(
        kAnimationDuration, [barView] { barView->setAlpha(0); },
        [barView](bool) { barView->removeFromSuperview(); });
}
