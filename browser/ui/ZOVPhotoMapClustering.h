// PhotoAnnotation and ZOVPhotoMapClustering: the photo map's annotations and the grid clustering that
// gathers items lying close together on screen into one annotation per cluster, with the folding and
// unfolding animations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/maps/MapView.h"

class ZOVAsset;

// One geotagged item; while it represents a cluster, the cluster.
class PhotoAnnotation : public maps::Annotation {
public:
    PhotoAnnotation(std::shared_ptr<ZOVAsset> asset, std::string title, maps::Coordinate coordinate,
                    std::optional<base::Date> creationDate);
    // The item's creation date is read from the asset.
    static std::shared_ptr<PhotoAnnotation> initWithAsset(std::shared_ptr<ZOVAsset> asset, std::string title,
                                                          maps::Coordinate coordinate);

    const std::shared_ptr<ZOVAsset>& asset() const { return asset_; }
    const std::optional<base::Date>& creationDate() const { return creationDate_; }
    maps::Coordinate coordinate() const override { return coordinate_; }
    void setCoordinate(maps::Coordinate coordinate) { coordinate_ = coordinate; }
    // "%zd Photos" with the cluster's size while it represents others, else the stored text.
    std::optional<std::string> title() const override;

    std::shared_ptr<PhotoAnnotation> clusterAnnotation;
    // The cluster's other members while this represents a cluster (empty: only itself); none for a member.
    std::optional<std::vector<std::shared_ptr<PhotoAnnotation>>> containedAnnotations;

private:
    std::shared_ptr<ZOVAsset> asset_;
    std::string title_;
    maps::Coordinate coordinate_;
    std::optional<base::Date> creationDate_;
};

class ZOVPhotoMapClustering {
public:
    // `mapView` is shown; `allAnnotationsMapView` holds every annotation and is never shown.
    // `imageForAnnotation` draws a representative's picture (its count may change when placed again).
    ZOVPhotoMapClustering(std::shared_ptr<maps::MapView> mapView, std::shared_ptr<maps::MapView> allAnnotationsMapView,
                          std::function<ui::Image(const PhotoAnnotation&)> imageForAnnotation);

    double annotationViewSize = 80;
    double bucketSize = 80;
    double animationDuration = 0.3;

    // Recomputes the clusters of the area around the visible region and places their representatives.
    // Does nothing while the map shows no area (a zero cell side would never finish the grid).
    void updateVisibleAnnotations();
    // The representative of a cell: the first annotation already shown, else the undated ones first,
    // then the newest.
    static std::shared_ptr<PhotoAnnotation> annotationInGrid(
        const std::vector<std::shared_ptr<PhotoAnnotation>>& annotations,
        const std::vector<std::shared_ptr<maps::Annotation>>& shownAnnotations);

    // Unfolding: members appear at their cluster's point and move out to their own; new
    // representatives grow in.
    void didAddAnnotationViews(const std::vector<std::shared_ptr<maps::AnnotationView>>& views);

private:
    void foldAway(const std::shared_ptr<PhotoAnnotation>& annotation, maps::Coordinate target);

    std::shared_ptr<maps::MapView> mapView_, allAnnotationsMapView_;
    std::function<ui::Image(const PhotoAnnotation&)> imageForAnnotation_;
};
