// ZOVPhotoMapViewController: the geotagged items of one collection on a map, gathered into clusters
// that each show a speech-bubble thumbnail with a count; tapping one opens the grid on its items.
#pragma once

#include <functional>
#include <memory>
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
    ui::Image imageForAnnotation(const PhotoAnnotation& annotation) const;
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

    std::shared_ptr<ZOVAssetCollection> assetCollection_;
    std::vector<std::shared_ptr<ZOVAsset>> assetsOfInterest_;
    std::shared_ptr<maps::MapView> mapView_, allAnnotationsMapView_;
    std::shared_ptr<ZOVAssetsDataManager> assetsDataManager_;
    std::unique_ptr<ZOVPhotoMapClustering> clustering_;
    ThumbnailsPresenter thumbnailsPresenter_;
};
