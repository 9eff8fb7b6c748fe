// maps::MapView: a pannable, zoomable Web-Mercator map: the offline base map, XYZ tiles over it when a
// tile cache is set, overlays, annotations shown through annotation views, selection with callouts,
// and region-change reports to its delegate.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/maps/Annotation.h"
#include "platform/maps/BaseMap.h"
#include "platform/maps/MapGeometry.h"
#include "platform/maps/TileCache.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace maps {

class MapView;

// Every operation is optional.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // A view for an annotation; null gives the default pin.
    virtual std::shared_ptr<AnnotationView> viewForAnnotation(MapView&, const std::shared_ptr<Annotation>&) {
        return nullptr;
    }
    virtual void didAddAnnotationViews(MapView&, const std::vector<std::shared_ptr<AnnotationView>>&) {}
    virtual void didSelectAnnotationView(MapView&, AnnotationView&) {}
    virtual void didDeselectAnnotationView(MapView&, AnnotationView&) {}
    virtual void regionDidChangeAnimated(MapView&, bool /*animated*/) {}
    virtual void calloutAccessoryControlTapped(MapView&, AnnotationView&, ui::Control&) {}
};

// Something drawn over the map in map coordinates (below the annotations).
class Overlay {
public:
    virtual ~Overlay() = default;
    virtual MapRect boundingMapRect() const = 0;
    // `toView` converts map points to the map view's coordinates.
    virtual void draw(ui::GraphicsContext& context, const std::function<base::Point(MapPoint)>& toView) = 0;
};

class MapView : public ui::View {
public:
    MapView();
    explicit MapView(const base::Rect& frame);
    ~MapView() override;

    void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The region shown.
    MapRect visibleMapRect() const;
    void setVisibleMapRect(const MapRect& rect, bool animated);
    // Fits `rect` into the bounds less `padding`.
    void setVisibleMapRect(const MapRect& rect, const base::EdgeInsets& padding, bool animated);
    CoordinateRegion region() const;
    void setRegion(const CoordinateRegion& region, bool animated);
    // The region the map would show for `region`: the same centre, grown to the view's aspect ratio.
    CoordinateRegion regionThatFits(const CoordinateRegion& region) const;
    Coordinate centerCoordinate() const;
    void setCenterCoordinate(Coordinate coordinate, bool animated);
    // Map points per point of the view.
    double zoomScale() const { return mapPointsPerPoint_; }

    base::Point convertCoordinateToPoint(Coordinate coordinate, const ui::View* toView) const;
    Coordinate convertPointToCoordinate(base::Point point, const ui::View* fromView) const;
    base::Point pointForMapPoint(MapPoint point) const;
    MapPoint mapPointForPoint(base::Point point) const;

    // Annotations, in the order they were added.
    const std::vector<std::shared_ptr<Annotation>>& annotations() const { return annotations_; }
    void addAnnotation(const std::shared_ptr<Annotation>& annotation);
    void addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
    void removeAnnotation(const std::shared_ptr<Annotation>& annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
    void removeAllAnnotations();
    bool containsAnnotation(const Annotation* annotation) const;
    // The annotations whose coordinates lie in the rectangle (a map view that is never shown serves
    // as a spatial index this way).
    std::vector<std::shared_ptr<Annotation>> annotationsInMapRect(const MapRect& rect) const;
    // The view showing an annotation; null while it is off screen or not on this map.
    std::shared_ptr<AnnotationView> viewForAnnotation(const Annotation* annotation) const;
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);
    // Puts an annotation's view where its (possibly changed) coordinate now is; inside an animation
    // block the view moves there over the animation.
    void refreshAnnotationPosition(const Annotation* annotation);
    // Builds the callout of a selected annotation again, after its title or subtitle changed.
    void refreshCallout(const Annotation* annotation);

    void selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated);
    void deselectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated);
    std::vector<std::shared_ptr<Annotation>> selectedAnnotations() const;
    // The callout on screen, if any.
    std::shared_ptr<ui::View> calloutView() const { return callout_; }

    void addOverlay(const std::shared_ptr<Overlay>& overlay);
    void removeOverlay(const std::shared_ptr<Overlay>& overlay);

    // Tiles drawn over the base map; null draws the base map alone.
    void setTileCache(std::shared_ptr<TileCache> cache);
    const std::shared_ptr<TileCache>& tileCache() const { return tileCache_; }

    void layoutSubviews() override;
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;
    void setBounds(const base::Rect& bounds) override;
    void setFrame(const base::Rect& frame) override;

private:
    void setUp();
    void setCamera(MapPoint center, double mapPointsPerPoint);
    void regionChanged(bool animated);
    void updateAnnotationViews();
    void placeView(AnnotationView& view, const Annotation& annotation);
    void showCallout(AnnotationView& view);
    void hideCallout();
    void tapped(base::Point point);
    void drawBaseMap(ui::GraphicsContext& context);
    void drawTiles(ui::GraphicsContext& context);

    std::weak_ptr<MapViewDelegate> delegate_;
    MapPoint center_{kMapSizeWorld / 2, kMapSizeWorld / 2};
    double mapPointsPerPoint_ = kMapSizeWorld / 320;
    std::vector<std::shared_ptr<Annotation>> annotations_;
    std::map<const Annotation*, std::shared_ptr<AnnotationView>> views_;
    std::map<std::string, std::vector<std::shared_ptr<AnnotationView>>> reusable_;
    std::shared_ptr<Annotation> selected_;
    std::shared_ptr<ui::View> callout_;
    std::vector<std::shared_ptr<Overlay>> overlays_;
    std::shared_ptr<TileCache> tileCache_;
    std::map<TileKey, ui::Image> tiles_;
    std::map<TileKey, bool> tilesRequested_;
    base::Point panStart_;
    MapPoint panCenter_;
    double pinchStartScale_ = 0;
    MapPoint pinchAnchor_;
};

}  // namespace maps
