/*
 * Runs a sheet whose table offers a new-album row in section 0 and the existing albums in section
 * 1, and adds the waiting assets to the tapped one. Each appearance builds a fresh data source,
 * reloads the table and restarts the collage requests. A tap goes through the add, then a shared
 * finish step that either shows an error and accepts taps again, or animates and dismisses. The
 * asset list has to be set before the sheet appears, because the label and collage are built from
 * it at that moment. Work that ends later holds the sheet weakly and changes its views on the main
 * queue.
 */
#include "browser/ui/ZOVAddToAlbumViewController.h"

#include <cmath>

#include "app/ui/ViewUtilities.h"
#include "app/ui/ZOVUISkin.h"
#include "browser/core/CountText.h"
#include "browser/ui/ZOVAlbumNameAlert.h"
#include "engine/core/UIImageCollageFilter.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/AlertController.h"

namespace {
constexpr double kHeaderHeight = 150;
constexpr double kTopBarHeight = 44;
constexpr double kTabBarHeight = 49;
constexpr double kTabFadeDuration = 0.3;
}  // namespace

ZOVAddToAlbumViewController::ZOVAddToAlbumViewController() : newAlbumItemImage_(ui::Image::named("NewGroupItem")) {}

// Thumbnail requests still running are cancelled, and the table, which others may still hold, is
// left without pointers to this sheet. The table is null when the view was never loaded.
ZOVAddToAlbumViewController::~ZOVAddToAlbumViewController() {
    cancelCollageRequests();
    if (albumsTableView_) {
        albumsTableView_->setDataSource(nullptr);
        albumsTableView_->setDelegate(nullptr);
    }
}

// Needs a shared_ptr that already owns the sheet, so it cannot be used in the constructor or
// destructor. The static cast holds because the object is known to be of this class.
std::shared_ptr<ZOVAddToAlbumViewController> ZOVAddToAlbumViewController::selfPointer() {
    return std::static_pointer_cast<ZOVAddToAlbumViewController>(shared_from_this());
}

// The root's frame is only a starting size; viewDidLayoutSubviews places the subviews from the
// real bounds. Collage and label share one container inside the header so that the add animation
// can take a snapshot of both together.
void ZOVAddToAlbumViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    cancelButton_ = ui::Button::create(ui::ButtonType::System);
    cancelButton_->setTitle(base::localized("Cancel"));
    headerView_ = std::make_shared<ui::View>();
    auto collageContainer = std::make_shared<ui::View>();
    itemsToAddImageView_ = std::make_shared<ui::ImageView>();
    itemsToAddImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    collageContainer->addSubview(itemsToAddImageView_);
    headerView_->addSubview(collageContainer);
    itemsToAddLabel_ = std::make_shared<ui::Label>();
    // This is the raw template, placeholder included. It must stay in the label until the first
    // viewWillAppear copies it as the format; a finished text put here would take the template's
    // place.
    itemsToAddLabel_->setText(base::localized("%d Items"));
    itemsToAddLabel_->setTextColor(ui::Color::white());
    itemsToAddLabel_->setTextAlignment(ui::TextAlignment::Center);
    collageContainer->addSubview(itemsToAddLabel_);
    albumsTableView_ = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    tabBar_ = std::make_shared<ui::TabBar>();
    tabBar_->setItems({std::make_shared<ui::TabBarItem>(base::localized("Albums"), ui::Image::named("AlbumsTab"), 0)});
    tabBar_->setSelectedItem(tabBar_->items().front());
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{cancelButton_, headerView_,
                                                                              albumsTableView_, tabBar_})
        root->addSubview(view);
    setView(root);
}

// Stacks top bar, header, table and tab bar from top to bottom. With bounds of 375 by 667 the
// header starts at 44, the table at 194 with a height of 667 - 194 - 49 = 424, and the tab bar at
// 618. In a very low view the table's height stops at 0 instead of going negative.
void ZOVAddToAlbumViewController::viewDidLayoutSubviews() {
    base::Rect bounds = view()->bounds();
    double w = bounds.size.width, h = bounds.size.height;
    cancelButton_->setFrame({8, 0, 80, kTopBarHeight});
    headerView_->setFrame({0, kTopBarHeight, w, kHeaderHeight});
    auto container = itemsToAddImageView_->superview();
    container->setFrame(headerView_->bounds());
    // The image ends at 4 + 116 = 120 and the label starts at 122, so the two do not overlap
    // within the 150 of the header.
    itemsToAddImageView_->setFrame({(w - 120) / 2, 4, 120, kHeaderHeight - 34});
    itemsToAddLabel_->setFrame({0, kHeaderHeight - 28, w, 24});
    double tableTop = kTopBarHeight + kHeaderHeight;
    albumsTableView_->setFrame({0, tableTop, w, std::max(h - tableTop - kTabBarHeight, 0.0)});
    tabBar_->setFrame({0, h - kTabBarHeight, w, kTabBarHeight});
}

void ZOVAddToAlbumViewController::viewDidLoad() {
    auto self = selfPointer();
    std::weak_ptr<ZOVAddToAlbumViewController> weak = self;
    const auto& skin = ZOVUISkin::sharedSkin();
    view()->setTintColor(skin.tintColor());
    view()->setBackgroundColor(skin.backgroundColor());
    headerView_->setBackgroundColor(skin.backgroundColor());
    albumsTableView_->setBackgroundColor(skin.backgroundColor());
    albumsTableView_->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    albumsTableView_->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
    albumsTableView_->registerCell(kCellIdentifier, [](const std::string& identifier) {
        return std::make_shared<ZOVAlbumTableViewCell>(identifier, kThumbnailSide);
    });
    albumsTableView_->setDataSource(self);
    albumsTableView_->setDelegate(self);
    // The button, the key command and the tab bar keep their closures for as long as they live,
    // and the sheet keeps them. A strong capture would form a cycle and the sheet would never be
    // freed.
    cancelButton_->addTarget(
        [weak] {
            if (auto strong = weak.lock()) strong->cancelAction();
        },
        ui::ControlEvent::TouchUpInside);
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"), [weak] {
                       if (auto strong = weak.lock()) strong->cancelAction();
                   }});
    // Selecting a tab replaces the data source before the reload, in the same order as
    // viewWillAppear, so that the table does not count rows from the old one.
    tabBar_->didSelectItem = [weak](ui::TabBar&, const std::shared_ptr<ui::TabBarItem>&) {
        auto strong = weak.lock();
        if (!strong) return;
        strong->setupUIForCurrentTab();
        strong->albumsTableView_->reloadData();
        ViewUtil::fadeAnimationWithDuration(*strong->view(), kTabFadeDuration);
    };
}

void ZOVAddToAlbumViewController::viewWillAppear(bool) {
    setupUIForCurrentTab();
    albumsTableView_->reloadData();
    // The label's text is a template with one integer placeholder; it is filled, never used as a
    // printf format. It is read at the first appearance (later ones reuse it).
    if (!itemsToAddLabelFormat_) itemsToAddLabelFormat_ = itemsToAddLabel_->text();
    // The count picks its plural form ("1 Item", "2 Items") from the localisation tables.
    itemsToAddLabel_->setText(base::localizedPlural(*itemsToAddLabelFormat_, std::int64_t(assetsToAdd_.size())));
    // showCollage draws at the image view's current size and skips an empty one, so the layout has
    // to be done before the first call below.
    view()->layoutIfNeeded();
    // The items' thumbnails are read on workers (a RAW's takes seconds): the collage grows as they come.
    cancelCollageRequests();
    // Cancelling does not take back a block already queued on the main queue. Such a block carries
    // the older number, say 1 while the sheet is at 2, and is dropped; otherwise it would write
    // into slots that now belong to another run.
    const std::uint64_t generation = ++collageGeneration_;
    collageThumbnails_.clear();
    std::weak_ptr<ZOVAddToAlbumViewController> weak = selfPointer();
    for (const auto& asset : assetsToAdd_) {
        // Slots are counted, not assets, so a null asset uses up none of the five places: for the
        // list A, null, B, asset A gets slot 0 and B gets slot 1.
        if (collageThumbnails_.size() >= kMaximumCollageImages) break;
        if (!asset) continue;
        const std::size_t slot = collageThumbnails_.size();
        // The slot exists before the request starts, so the index captured by the callback is
        // valid whenever the picture arrives, and pictures keep the order of the assets even if
        // they finish out of order.
        collageThumbnails_.emplace_back();
        const std::int32_t id =
            asset->requestThumbnailAtSize({kCollageThumbnailSide, kCollageThumbnailSide}, true,
                                          [weak, generation, slot](const ui::Image& image) {
                                              if (image.isNull()) return;
                                              base::Queue::main().async([weak, generation, slot, image] {
                                                  auto strong = weak.lock();
                                                  if (!strong || strong->collageGeneration_ != generation)
                                                      return;
                                                  strong->collageThumbnails_[slot] = image;
                                                  strong->showCollage();
                                              });
                                          });
        // An id of 0 leaves nothing to cancel. The asset is kept with its id because the cancel
        // call goes to the asset that gave the id.
        if (id != 0) collageRequests_.emplace_back(asset, id);
    }
    // No thumbnail has been stored yet, since even an immediate answer goes through the main
    // queue. This call therefore replaces the collage of an earlier appearance straight away.
    showCollage();
}

void ZOVAddToAlbumViewController::cancelCollageRequests() {
    for (const auto& [asset, id] : collageRequests_) asset->cancelGetUIImageRequest(id);
    collageRequests_.clear();
}

// Draws the whole collage again from the thumbnails present so far, leaving out empty slots and
// keeping slot order. If slots 0 and 2 of three are filled, two pictures are drawn and the count
// is 2. The count is updated even when the view has no size and nothing is drawn.
void ZOVAddToAlbumViewController::showCollage() {
    std::vector<ui::Image> thumbnails;
    for (const auto& thumbnail : collageThumbnails_)
        if (!thumbnail.isNull()) thumbnails.push_back(thumbnail);
    collageImageCount_ = thumbnails.size();
    const base::Size size = itemsToAddImageView_->bounds().size;
    if (size.width > 0 && size.height > 0)
        itemsToAddImageView_->setImage(UIImageCollageFilter::imageCollageWithImages(
            thumbnails, size, M_PI / 32, ui::Color::white(), std::nullopt));
}

// The old data source loses its delegate first, so that it no longer reports changes for a list
// the table has stopped showing. Callers reload the table afterwards, because this method does
// not.
void ZOVAddToAlbumViewController::setupUIForCurrentTab() {
    if (dataSource_) dataSource_->setDelegate({});
    dataSource_ = ZOVCollectionsDataSource::initWithSourceType(ZOVCollectionsDataSource::kAlbums);
    dataSource_->setDelegate(selfPointer());
    dataSource_->performFetchWithError(nullptr);
}

void ZOVAddToAlbumViewController::cancelAction() { dismissAndTell(); }

// Both cancelling and a finished add end here, and the delegate call carries no sign of which it
// was. With a presenter the delegate hears after the dismissal; without one it is told at once.
void ZOVAddToAlbumViewController::dismissAndTell() {
    std::weak_ptr<ZOVAddToAlbumViewController> weak = selfPointer();
    auto done = [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        if (auto listener = strong->delegate.lock()) listener->addToAlbumViewControllerDidFinish(*strong);
    };
    if (auto presenter = presentingViewController())
        presenter->dismissViewController(true, done);
    else
        done();
}

// Before the first appearance there is no data source, and the album section then counts as empty.
int ZOVAddToAlbumViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == 0) return 1;
    return dataSource_ ? int(dataSource_->numberOfItems()) : 0;
}

std::shared_ptr<ui::TableViewCell> ZOVAddToAlbumViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                     ui::IndexPath indexPath) {
    auto cell = std::static_pointer_cast<ZOVAlbumTableViewCell>(
        table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
    if (indexPath.section == 0) {
        // A reused cell may still have a count or thumbnail on its way for the album it showed
        // before. Replacing the identifier makes the loader's comparison fail, so the late result
        // does not overwrite this row.
        cell->setPersistentIdentifier({});
        cell->setName(base::localized("New Album..."));
        cell->setImage(newAlbumItemImage_);
        cell->setCount(0);
        return cell;
    }
    // The albums are section 1 of the table but section 0 of the data source, so table path (1, 3)
    // asks for (0, 3).
    auto collection = dataSource_->assetCollectionAtIndexPath(ui::IndexPath{0, indexPath.item});
    if (!collection) return cell;
    std::string key = collection->persistentIdentifier().value_or("");
    cell->setName(collection->localizedTitle().value_or(""));
    // Has to be set before the requests below, whose results are shown only if the cell still
    // carries the same key.
    cell->setPersistentIdentifier(key);
    cell->setCount(rowLoader_.cachedCount(key).value_or(0));
    auto thumbnail = rowLoader_.cachedThumbnail(key);
    cell->setImage(thumbnail ? *thumbnail : rowLoader_.placeholderThumbnail());
    // A count of 0 means either not cached or cached as empty, and both ask again. An album that
    // was empty is thus counted anew each time its row is built, while a cached count above 0 is
    // used as it is.
    if (cell->count() == 0) rowLoader_.requestCount(cell, *dataSource_, *collection, false);
    if (!thumbnail) rowLoader_.requestThumbnail(cell, *dataSource_, *collection);
    return cell;
}

void ZOVAddToAlbumViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    addItemsToItemAtIndexPath(indexPath);
    table.deselectRowAtIndexPath(indexPath, true);
}

// The name is read from the cell now and passed along, so that the animation can later tell
// whether the row still shows the album that was tapped.
void ZOVAddToAlbumViewController::addItemsToItemAtIndexPath(ui::IndexPath indexPath) {
    if (adding_) return;
    auto cell = std::dynamic_pointer_cast<ZOVAlbumTableViewCell>(albumsTableView_->cellForRowAtIndexPath(indexPath));
    std::string name = cell ? cell->name() : std::string();
    std::weak_ptr<ZOVAddToAlbumViewController> weak = selfPointer();
    if (indexPath.section == 0) {
        // Set before the alert appears and kept through naming and adding. Cancel clears it, and
        // so does a failed add in finishAfterAdd.
        adding_ = true;
        auto alert = ZOVAlbumNameAlert::newAlbumAlert(
            [weak, indexPath](const std::string& newName) {
                auto strong = weak.lock();
                if (!strong) return;
                strong->addItemsToNewGroupWithName(newName, [weak, indexPath, newName](bool success) {
                    if (auto again = weak.lock()) again->finishAfterAdd(success, indexPath, newName);
                });
            },
            [weak] {
                if (auto strong = weak.lock()) strong->adding_ = false;  // no name, no add
            });
        presentViewController(alert, true);
        return;
    }
    auto collection = dataSource_->assetCollectionAtIndexPath(ui::IndexPath{0, indexPath.item});
    // Must come before the call: for a null collection the completion runs immediately and clears
    // the flag, and setting it afterwards would block every later tap.
    adding_ = true;
    addItemsToCollection(collection, [weak, indexPath, name](bool success) {
        if (auto strong = weak.lock()) strong->finishAfterAdd(success, indexPath, name);
    });
}

// On failure the sheet stays open and takes taps again. On success adding_ stays true, so a tap
// during the animation cannot start a second add before the sheet is gone.
void ZOVAddToAlbumViewController::finishAfterAdd(bool success, ui::IndexPath indexPath, const std::string& name) {
    if (!success) {
        adding_ = false;
        auto alert = ui::AlertController::create("", base::localized("The items could not be added."),
                                                 ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
        presentViewController(alert, true);
        return;
    }
    std::weak_ptr<ZOVAddToAlbumViewController> weak = selfPointer();
    animateAddingToGroupAtIndexPath(indexPath, name, [weak] {
        if (auto strong = weak.lock()) strong->dismissAndTell();
    });
}

void ZOVAddToAlbumViewController::addItemsToCollection(const std::shared_ptr<ZOVAssetCollection>& collection,
                                                       std::function<void(bool)> completion) {
    if (!collection) {
        completion(false);
        return;
    }
    // The completion touches views, so it is moved to the main queue whatever thread the library
    // answers on. Only the success flag is passed on; the error's details are dropped.
    collection->addAssets(assetsToAdd_, [completion](bool success, std::optional<base::Error>) {
        base::Queue::main().async([completion, success] { completion(success); });
    });
}

// The album is created with its assets in a single request, so there is no separate add step to
// follow.
void ZOVAddToAlbumViewController::addItemsToNewGroupWithName(const std::string& name,
                                                             std::function<void(bool)> completion) {
    ZOVAssetCollection::newAlbumAssetCollectionWithLocalizedTitle(
        name, assetsToAdd_, [completion](bool success, std::optional<base::Error>) {
            base::Queue::main().async([completion, success] { completion(success); });
        });
}

// Plays three steps, each started by the end of the one before: 0.5 s of flight to the row, 0.3 s
// in which the copy vanishes while the thumbnail swells, and 0.3 s back to normal size. The
// completion runs after about 1.1 s, or at once when there is nothing to animate, such as a row
// scrolled out of sight.
void ZOVAddToAlbumViewController::animateAddingToGroupAtIndexPath(ui::IndexPath indexPath, const std::string& name,
                                                                  std::function<void()> completion) {
    auto container = itemsToAddImageView_->superview();
    auto snapshot = container ? container->snapshotView() : nullptr;
    auto cell = std::dynamic_pointer_cast<ZOVAlbumTableViewCell>(albumsTableView_->cellForRowAtIndexPath(indexPath));
    auto target = cell ? cell->thumbnailImageView() : nullptr;
    if (!snapshot || !target) {
        completion();
        return;
    }
    // The copy moves from the header to the sheet's own view, so its frame is converted to that
    // view's coordinates and it starts exactly over the original. Hiding the originals below makes
    // the header itself seem to fly.
    snapshot->setFrame(container->convertRectToView(container->bounds(), view().get()));
    view()->addSubview(snapshot);
    itemsToAddImageView_->setHidden(true);
    itemsToAddLabel_->setHidden(true);
    base::Point centre = target->superview()->convertPointToView(target->center(), view().get());
    ui::Image collage = itemsToAddImageView_->image();
    ui::View::animate(
        0.5,
        [snapshot, centre, cell, name, collage] {
            snapshot->setCenter(centre);
            snapshot->setTransform(base::AffineTransform::scale(0.3, 0.3));
            // True for a new album: the row still reads "New Album..." while the name is the one
            // typed, so it takes on that name and the collage. A row already showing the tapped
            // album's name keeps its own picture.
            if (cell->name() != name) {
                cell->setName(name);
                cell->setImage(collage);
            }
        },
        [snapshot, target, completion](bool) {
            ui::View::animate(
                0.3,
                [snapshot, target] {
                    target->setTransform(base::AffineTransform::scale(1.2, 1.2));
                    snapshot->setTransform(base::AffineTransform::scale(0, 0));
                },
                [target, completion](bool) {
                    ui::View::animate(
                        0.3, [target] { target->setTransform(base::AffineTransform::identity()); },
                        [completion](bool) { completion(); });
                });
        });
}
