// ZOVPhotoMapViewController: the geotagged items of one collection on a map, gathered into clusters
// that each show a speech-bubble thumbnail with a count; tapping one opens the grid on its items.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/ui/ZOVPhotoMapClustering.h"
#include "library/core/ZOVAssetsDataSource.h"
#include "platform/maps/MapView.h"
#include "platform/ui/ViewController.h"

class ZOVAsset;
class ZOVAssetCollection;
class ZOVAssetsDataManager;

class ZOVPhotoMapViewController : public ui::ViewController,
                                  public maps::MapViewDelegate,
                                  public ZOVAssetsDataSourceDelegate {
public:
    ZOVPhotoMapViewController();
    ~ZOVPhotoMapViewController() override;

    // Set by the presenter before the push.
    void setAssetCollection(std::shared_ptr<ZOVAssetCollection> collection) { assetCollection_ = std::move(collection); }
    void setAssetsOfInterest(std::vector<std::shared_ptr<ZOVAsset>> assets) { assetsOfInterest_ = std::move(assets); }
    const std::shared_ptr<ZOVAssetCollection>& assetCollection() const { return assetCollection_; }

    // Opens the grid on a cluster's items ("segueToThumbnails"): pushed on the map's navigation controller
    // unless a presenter is set here.
    using ThumbnailsPresenter = std::function<void(std::shared_ptr<ZOVAssetCollection> collection)>;
    void setThumbnailsPresenter(ThumbnailsPresenter presenter) { thumbnailsPresenter_ = std::move(presenter); }

    const std::shared_ptr<maps::MapView>& mapView() const { return mapView_; }
    const std::shared_ptr<maps::MapView>& allAnnotationsMapView() const { return allAnnotationsMapView_; }
    double annotationViewSize() const { return 80; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::vector<ui::KeyCommand> keyCommands() const override;

    void populateWorldWithAllPhotoAnnotationsAndSetVisibleMapRect(bool setVisibleMapRect);
    void setVisibleMapRect();
    void updateVisibleAnnotations();
    ui::Image imageForAnnotation(const PhotoAnnotation& annotation);
    void backAction();
    // The collection a tap on an annotation opens: its item followed by its cluster's items.
    std::shared_ptr<ZOVAssetCollection> collectionForAnnotation(const PhotoAnnotation& annotation) const;

    // Map delegate.
    std::shared_ptr<maps::AnnotationView> viewForAnnotation(maps::MapView& map,
                                                            const std::shared_ptr<maps::Annotation>& annotation) override;
    void didAddAnnotationViews(maps::MapView&, const std::vector<std::shared_ptr<maps::AnnotationView>>& views) override;
    void didSelectAnnotationView(maps::MapView&, maps::AnnotationView& view) override;
    void regionDidChangeAnimated(maps::MapView&, bool) override;

    // Library changes rebuild every annotation and keep the region.
    void dataSourceContentWasReloaded(ZOVAssetsDataSourceProtocol&) override;
    void dataSourceRemovedItems(ZOVAssetsDataSourceProtocol&, const ZOVIndexPathList&, const ZOVIndexPathList&,
                                const ZOVIndexPathList&, const ZOVIndexPathList&, const ZOVIndexPathList&) override;

private:
    std::vector<std::shared_ptr<ZOVAsset>> allAssets() const;
    // A pin's picture is read on a worker (a RAW's takes seconds): until it comes the pin shows its
    // placeholder, and when it comes every pin of that item on the map is drawn again.
    struct PinThumbnail {
        std::shared_ptr<ZOVAsset> asset;
        ui::Image image;
        std::int32_t requestID = 0;  // while it is being read
    };
    static std::string pinThumbnailKey(const ZOVAsset& asset);
    const ui::Image* pinThumbnail(const std::shared_ptr<ZOVAsset>& asset);
    void pinThumbnailDidArrive(const std::string& key, std::int32_t requestID, const ui::Image& image);
    // Cancels the reads of items no longer among `kept` (all with none kept).
    void dropPinThumbnails(const std::vector<std::shared_ptr<ZOVAsset>>& kept);

    std::shared_ptr<ZOVAssetCollection> assetCollection_;
    std::vector<std::shared_ptr<ZOVAsset>> assetsOfInterest_;
    std::shared_ptr<maps::MapView> mapView_, allAnnotationsMapView_;
    std::shared_ptr<ZOVAssetsDataManager> assetsDataManager_;
    std::unique_ptr<ZOVPhotoMapClustering> clustering_;
    ThumbnailsPresenter thumbnailsPresenter_;
    std::unordered_map<std::string, PinThumbnail> pinThumbnails_;
};
