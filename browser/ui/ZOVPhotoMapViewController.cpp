// The photo map screen: populating, fitting, annotation images and opening a cluster.
#include "browser/ui/ZOVPhotoMapViewController.h"

#include <algorithm>

#include "browser/ui/ZOVThumbnailsViewController.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "platform/base/Format.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"

ZOVPhotoMapViewController::ZOVPhotoMapViewController() = default;
// An empty kept list takes no entry over, so each read still running is cancelled before the cache
// goes.
ZOVPhotoMapViewController::~ZOVPhotoMapViewController() {
    dropPinThumbnails({});
}

void ZOVPhotoMapViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    mapView_ = std::make_shared<maps::MapView>(root->bounds());
    mapView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    mapView_->setTileCache(maps::TileCache::shared());
    root->addSubview(mapView_);
    setView(root);
}

// Must run with the controller held by a shared_ptr, as shared_from_this() needs it. The order
// matters: the fetch comes first so that allAssets() has items, and the hidden map and the
// clustering exist before the populate call, which uses that map without a check.
void ZOVPhotoMapViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<ZOVPhotoMapViewController>(shared_from_this());
    if (title().empty()) setTitle(base::localized("Map"));
    mapView_->setDelegate(std::static_pointer_cast<maps::MapViewDelegate>(self));
    assetsDataManager_ = ZOVAssetsDataManager::create();
    assetsDataManager_->setAssetCollection(assetCollection_);
    assetsDataManager_->setDelegate(std::static_pointer_cast<ZOVAssetsDataSourceDelegate>(self));
    std::optional<base::Error> error;
    if (assetCollection_) assetsDataManager_->performFetchWithError(&error);  // errors are not reported
    allAnnotationsMapView_ = std::make_shared<maps::MapView>(base::Rect{});
    // The controller owns the clustering, which keeps this callback, so a strong capture would be
    // a cycle and neither would be freed.
    std::weak_ptr<ZOVPhotoMapViewController> weakSelf = self;
    clustering_ = std::make_unique<ZOVPhotoMapClustering>(mapView_, allAnnotationsMapView_,
                                                          [weakSelf](const PhotoAnnotation& annotation) {
                                                              auto strong = weakSelf.lock();
                                                              return strong ? strong->imageForAnnotation(annotation) : ui::Image();
                                                          });
    // Both sizes equal annotationViewSize(), which the drawing and the fitting margin use; change
    // them together.
    clustering_->annotationViewSize = 80;
    clustering_->bucketSize = 80;
    populateWorldWithAllPhotoAnnotationsAndSetVisibleMapRect(true);
}

void ZOVPhotoMapViewController::viewWillAppear(bool animated) {
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
}

std::vector<ui::KeyCommand> ZOVPhotoMapViewController::keyCommands() const {
    auto self = const_cast<ZOVPhotoMapViewController*>(this);
    return {{"[", ui::KeyModifier::Command, base::localized("Back"), [self] { self->backAction(); }}};
}

void ZOVPhotoMapViewController::backAction() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

// Walks the sections in order and the items within each. Gives an empty list before viewDidLoad
// has made the data manager.
std::vector<std::shared_ptr<ZOVAsset>> ZOVPhotoMapViewController::allAssets() const {
    std::vector<std::shared_ptr<ZOVAsset>> assets;
    if (!assetsDataManager_) return assets;
    for (std::int64_t section = 0; section < assetsDataManager_->numberOfSections(); ++section)
        for (std::int64_t item = 0; item < assetsDataManager_->numberOfAssetsInSection(section); ++item)
            if (auto asset = assetsDataManager_->assetAtIndexPath(ui::IndexPath::forItem(int(item), int(section))))
                assets.push_back(asset);
    return assets;
}

// Rebuilds everything from the data manager: both maps are emptied, each located item gets a fresh
// annotation in the hidden map, and the clustering then chooses what the shown map displays.
void ZOVPhotoMapViewController::populateWorldWithAllPhotoAnnotationsAndSetVisibleMapRect(bool fit) {
    mapView_->removeAllAnnotations();
    allAnnotationsMapView_->removeAllAnnotations();
    base::DateFormatter formatter;
    formatter.setDateStyle(base::DateFormatter::Style::Short);
    std::vector<std::shared_ptr<maps::Annotation>> annotations;
    const auto assets = allAssets();
    dropPinThumbnails(assets);  // an item changed or gone is read again
    for (const auto& asset : assets) {
        auto location = asset->location();
        if (!location) continue;
        auto date = asset->creationDate();
        // An undated item still gets a pin, with an empty title.
        annotations.push_back(PhotoAnnotation::initWithAsset(asset, date ? formatter.stringFromDate(*date) : "",
                                                             {location->latitude, location->longitude}));
    }
    // The region is set before the clustering below runs, so that the clusters are computed for
    // the area that will be shown.
    if (fit) setVisibleMapRect();
    allAnnotationsMapView_->addAnnotations(annotations);
    updateVisibleAnnotations();
}

// Fits the map to the located items among the assets of interest, or among all assets when none
// were given.
void ZOVPhotoMapViewController::setVisibleMapRect() {
    // The conditional yields a temporary vector, which the const reference keeps alive to the end
    // of the method.
    const auto& considered = assetsOfInterest_.empty() ? allAssets() : assetsOfInterest_;
    maps::MapRect bounds = maps::MapRect::null();
    for (const auto& asset : considered) {
        auto location = asset ? asset->location() : std::nullopt;
        if (!location) continue;
        maps::MapPoint point = maps::mapPointForCoordinate({location->latitude, location->longitude});
        // Each item joins as a rectangle of no size, so the first one turns the null rectangle
        // into its own point and later ones stretch it.
        bounds = bounds.unionWith({point, {0, 0}});
    }
    // No located item: the map keeps the region it has (the whole world at first).
    if (bounds.isNull()) return;
    // A single item, or several at one spot, gives a diagonal near 0 and would zoom in without
    // limit. Below 400 metres each side moves out by half of what is lacking: a diagonal of 300
    // gives 50 metres per side, one of 0 gives 200. Metres become map points at the equator's
    // scale.
    double diagonal = maps::metersBetweenMapPoints(bounds.origin, {bounds.maxX(), bounds.maxY()});
    if (diagonal < 400) {
        double grow = (400 - diagonal) * maps::mapPointsPerMeterAtLatitude(0) / 2;
        // A negative inset enlarges the rectangle.
        bounds = bounds.insetBy(-grow, -grow);
    }
    // 2 * 80 leaves 160 points free along each edge, room for bubbles whose items lie on the
    // border of the fitted area.
    double margin = 2 * annotationViewSize();
    mapView_->setVisibleMapRect(bounds, {margin, margin, margin, margin}, false);
}

void ZOVPhotoMapViewController::updateVisibleAnnotations() {
    // The map's delegate is set before the clustering is made, so a region callback may come while
    // there is none.
    if (clustering_) clustering_->updateVisibleAnnotations();
}

std::string ZOVPhotoMapViewController::pinThumbnailKey(const ZOVAsset& asset) {
    // The item as it is now: an edit changes its modification date, and its picture is read again.
    const auto modified = asset.modificationDate();
    // The key is identifier, bar, date, as in "A|700000000.250000", with nothing after the bar
    // when there is no modification date. An asset without an identifier goes by its address; the
    // cache entry holds the asset, so no other asset can take that address while the entry exists.
    return asset.persistentIdentifier().value_or(base::format("%p", static_cast<const void*>(&asset))) + "|" +
           (modified ? base::format("%.6f", modified->secondsSinceReferenceDate) : std::string());
}

// Returns the cached picture, or null while it is being read; the first call for a key starts the
// read and returns null. The pointer leads into the cache and holds only until the entry is
// dropped, so the caller copies the image at once. An entry whose request gave the number 0 counts
// as finished with a null image, which is drawn as the placeholder.
const ui::Image* ZOVPhotoMapViewController::pinThumbnail(const std::shared_ptr<ZOVAsset>& asset) {
    if (!asset) return nullptr;
    const std::string key = pinThumbnailKey(*asset);
    if (auto found = pinThumbnails_.find(key); found != pinThumbnails_.end())
        return found->second.requestID == 0 ? &found->second.image : nullptr;
    const double scale = ui::Screen::main().scale();
    // The picture's side in pixels: 80 - 6 - 10 = 64 points, so 128 pixels at a scale of 2.
    // imageForAnnotation uses the same 64 points.
    const double side = (annotationViewSize() - 6 - 10) * scale;
    // The entry exists before the request is made, so further calls for the same item find it and
    // start no second read.
    auto& entry = pinThumbnails_[key];
    entry.asset = asset;
    // The callback needs the request's number, which is known only once the request call has
    // returned; both sides share this holder.
    auto requested = std::make_shared<std::int32_t>(0);
    std::weak_ptr<ZOVPhotoMapViewController> weak =
        std::static_pointer_cast<ZOVPhotoMapViewController>(shared_from_this());
    const std::int32_t id =
        asset->requestThumbnailAtSize({side, side}, true, [weak, key, requested](const ui::Image& image) {
            // Queued even if the picture comes at once: the block then runs after the code below
            // has stored the number, and the cache is touched on the main queue.
            base::Queue::main().async([weak, key, requested, image] {
                if (auto self = weak.lock()) self->pinThumbnailDidArrive(key, *requested, image);
            });
        });
    *requested = id;
    // No read started (an item without pictures): the placeholder stays.
    if (auto found = pinThumbnails_.find(key); found != pinThumbnails_.end()) found->second.requestID = id;
    return nullptr;
}

// Stores a finished picture and redraws the shown pins that use it.
void ZOVPhotoMapViewController::pinThumbnailDidArrive(const std::string& key, std::int32_t requestID,
                                                      const ui::Image& image) {
    auto found = pinThumbnails_.find(key);
    // Cancelled meanwhile: the item changed or went, or the map was rebuilt.
    if (found == pinThumbnails_.end() || requestID == 0 || found->second.requestID != requestID) return;
    // Cleared before the redraw, because pinThumbnail() hands out the picture only when the number
    // is 0.
    found->second.requestID = 0;
    found->second.image = image;
    if (!mapView_) return;
    // Compares each pin's own asset, not the members of its cluster, since a cluster shows its
    // representative's picture.
    for (const auto& annotation : mapView_->annotations()) {
        auto photo = std::dynamic_pointer_cast<PhotoAnnotation>(annotation);
        if (!photo || !photo->asset() || pinThumbnailKey(*photo->asset()) != key) continue;
        if (auto view = mapView_->viewForAnnotation(photo.get())) view->setImage(imageForAnnotation(*photo));
    }
}

// Moves the entries still wanted into a new table and lets the rest go. A kept entry takes its
// running read along, so a rebuild of the map does not restart it.
void ZOVPhotoMapViewController::dropPinThumbnails(const std::vector<std::shared_ptr<ZOVAsset>>& kept) {
    std::unordered_map<std::string, PinThumbnail> keep;
    for (const auto& asset : kept) {
        if (!asset) continue;
        // An asset listed twice finds its entry gone the second time, and the empty node is
        // skipped.
        auto node = pinThumbnails_.extract(pinThumbnailKey(*asset));
        if (!node.empty()) keep.insert(std::move(node));
    }
    // What is left belongs to no kept item. A picture that arrives in spite of the cancelling
    // finds no matching entry and is ignored.
    for (const auto& [key, entry] : pinThumbnails_)
        if (entry.requestID != 0 && entry.asset) entry.asset->cancelGetUIImageRequest(entry.requestID);
    pinThumbnails_ = std::move(keep);
}

// Draws the bubble with the picture or a grey placeholder, and the count badge for a cluster. It
// never waits for a picture: pinThumbnail() starts the read, and pinThumbnailDidArrive() calls
// here again.
ui::Image ZOVPhotoMapViewController::imageForAnnotation(const PhotoAnnotation& annotation) {
    double side = annotationViewSize() - 6 - 10;
    const ui::Image* shown = pinThumbnail(annotation.asset());
    ui::Image thumbnail = shown ? *shown : ui::Image();
    base::Size imageSize{side, side};
    // The representative counts itself, so 4 contained annotations show "5"; a single item gives 1
    // and gets no badge.
    int n = int(annotation.containedAnnotations ? annotation.containedAnnotations->size() : 0) + 1;
    std::string label = base::format("%d", n);
    ui::Font font = ui::Font::systemFont(17);
    auto layout = ui::layoutText(label, font, 0, 1, ui::LineBreakMode::Clip);
    // F is at least the text's height, so a narrow single digit gets a round badge, while longer
    // numbers widen it.
    double tw = layout.size.width, th = layout.size.height, F = std::max(tw, th);
    // Leaves room for the badge overhanging the top right corner and for the tail below. With a
    // label 10 wide and 20 high, F is 20 and the canvas 96 by 106; the picture starts at (13, 13),
    // the bubble spans 10 to 80 both ways, and the tail's tip is at 90.
    base::Size canvas{imageSize.width + F + 12, imageSize.height + th + 22};
    ui::ImageRenderer renderer(canvas);
    return renderer.image([&](ui::GraphicsContext& context) {
        base::Rect imageRect{F / 2 + 3, th / 2 + 3, imageSize.width, imageSize.height};
        base::Rect bubble = imageRect.insetBy(-3, -3);
        double r = 4, midX = bubble.origin.x + bubble.size.width / 2, bottom = bubble.origin.y + bubble.size.height;
        double left = bubble.origin.x, right = left + bubble.size.width, top = bubble.origin.y;
        ui::BezierPath outline;
        // The outline runs from the middle of the top edge down the left side, around the tail and
        // up the right side, with corners rounded by 4 points.
        outline.moveTo({midX, top});
        outline.lineTo({left + r, top});
        outline.quadCurveTo({left, top + r}, {left, top});
        outline.lineTo({left, bottom - r});
        outline.quadCurveTo({left + r, bottom}, {left, bottom});
        outline.lineTo({midX - 10, bottom});
        outline.lineTo({midX, bottom + 10});
        outline.lineTo({midX + 10, bottom});
        outline.lineTo({right - r, bottom});
        outline.quadCurveTo({right, bottom - r}, {right, bottom});
        outline.lineTo({right, top + r});
        outline.quadCurveTo({right - r, top}, {right, top});
        outline.close();
        // Stroked before it is filled, so the white covers the inner half of the line and a thin
        // grey rim remains.
        context.setStrokeColor(ui::Color::lightGray());
        context.strokePath(outline);
        context.setFillColor(ui::Color::white());
        context.fillPath(outline);
        if (!thumbnail.isNull()) {
            // The clip to the rounded picture must end here, or it would cut off the badge, which
            // reaches beyond the picture.
            context.saveGState();
            context.clipToPath(ui::BezierPath::roundedRect(imageRect, 3));
            context.drawImage(thumbnail, imageRect);
            context.restoreGState();
        } else {
            context.setFillColor(ui::Color::lightGray());
            context.fillPath(ui::BezierPath::roundedRect(imageRect, 3));
        }
        if (n > 1) {
            // This centres the badge on the bubble's right edge: in the example above x is 96 - 20
            // - 9 = 67 and the width 26, so its middle is at 80.
            double x = canvas.width - F - 9;
            base::Rect badge{x, 0, F + 6, th + 6};
            context.setFillColor(ui::Color(0.2, 0.5, 1.0, 1));
            context.fillPath(ui::BezierPath::roundedRect(badge, badge.size.height / 2));
            context.drawText(label, {x, 3, F + 6, th}, {font, ui::Color::white(), ui::TextAlignment::Center});
        }
    });
}

std::shared_ptr<maps::AnnotationView> ZOVPhotoMapViewController::viewForAnnotation(
    maps::MapView& map, const std::shared_ptr<maps::Annotation>& annotation) {
    // Pins are made for the shown map only.
    if (&map != mapView_.get()) return nullptr;
    auto view = map.dequeueReusableAnnotationViewWithIdentifier("annotation");
    if (view)
        view->setAnnotation(annotation);
    else
        view = std::make_shared<maps::AnnotationView>(annotation, "annotation");
    view->setCanShowCallout(false);
    if (auto photo = std::dynamic_pointer_cast<PhotoAnnotation>(annotation)) {
        ui::Image image = imageForAnnotation(*photo);
        view->setImage(image);
        // Raises the view by half its height, so the image's bottom edge rather than its middle
        // sits at the coordinate; an image 106 high moves up by 53.
        view->setCenterOffset({0, -image.size().height / 2});
    } else {
        // A reused view would otherwise keep the picture of its former annotation.
        view->setImage(ui::Image());
    }
    return view;
}

void ZOVPhotoMapViewController::didAddAnnotationViews(maps::MapView&,
                                                      const std::vector<std::shared_ptr<maps::AnnotationView>>& views) {
    if (clustering_) clustering_->didAddAnnotationViews(views);
}

// The name's count is taken from the gathered list, so an annotation without an asset is not
// counted.
std::shared_ptr<ZOVAssetCollection> ZOVPhotoMapViewController::collectionForAnnotation(const PhotoAnnotation& annotation) const {
    ZOVAssetCollection::AssetList assets;
    if (annotation.asset()) assets.push_back(annotation.asset());
    if (annotation.containedAnnotations)
        for (const auto& member : *annotation.containedAnnotations)
            if (member->asset()) assets.push_back(member->asset());
    const std::string name = base::localizedPlural("Map Cluster", std::int64_t(assets.size()));
    return ZOVAssetCollection::transientAssetCollectionWithAssets(assets, name);
}

void ZOVPhotoMapViewController::didSelectAnnotationView(maps::MapView& map, maps::AnnotationView& view) {
    auto annotation = std::dynamic_pointer_cast<PhotoAnnotation>(view.annotation());
    if (!annotation) return;
    auto collection = collectionForAnnotation(*annotation);
    // A presenter takes precedence over the navigation controller; with neither, the tap only
    // deselects the pin.
    if (thumbnailsPresenter_) {
        thumbnailsPresenter_(collection);
    } else if (auto* navigation = navigationController()) {
        auto grid = std::make_shared<ZOVThumbnailsViewController>();
        grid->setAssetCollection(collection);
        grid->setShowRecent(true);
        grid->setShowMapButton(false);
        navigation->pushViewController(grid, true);
    }
    // Otherwise the pin would still be selected when the user comes back from the grid.
    map.deselectAnnotation(annotation, true);
}

// Cells are measured on screen, so after a zoom or a move the items must be grouped anew.
void ZOVPhotoMapViewController::regionDidChangeAnimated(maps::MapView&, bool) { updateVisibleAnnotations(); }

void ZOVPhotoMapViewController::dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) {
    populateWorldWithAllPhotoAnnotationsAndSetVisibleMapRect(false);
}

// The index paths are not used: removing one item can change the count or the representative of a
// cluster, so the pins are built again. Pictures of unchanged items stay cached.
void ZOVPhotoMapViewController::dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&, const ZOVIndexPathList&,
                                                       const ZOVIndexPathList&, const ZOVIndexPathList&,
                                                       const ZOVIndexPathList&, const ZOVIndexPathList&) {
    populateWorldWithAllPhotoAnnotationsAndSetVisibleMapRect(false);
}
