// Grid clustering of the photo map.
#include "browser/ui/ZOVPhotoMapClustering.h"

#include <algorithm>
#include <cmath>

#include "library/core/ZOVAsset.h"
#include "platform/base/Format.h"

PhotoAnnotation::PhotoAnnotation(std::shared_ptr<ZOVAsset> asset, std::string title, maps::Coordinate coordinate,
                                 std::optional<base::Date> creationDate)
    : asset_(std::move(asset)), title_(std::move(title)), coordinate_(coordinate), creationDate_(creationDate) {}

std::shared_ptr<PhotoAnnotation> PhotoAnnotation::initWithAsset(std::shared_ptr<ZOVAsset> asset, std::string title,
                                                                maps::Coordinate coordinate) {
    // Read before the call below, which moves asset away; as an argument beside that move it might
    // be read from an empty pointer.
    auto date = asset ? asset->creationDate() : std::nullopt;
    return std::make_shared<PhotoAnnotation>(std::move(asset), std::move(title), coordinate, date);
}

std::optional<std::string> PhotoAnnotation::title() const {
    // A representative is not in its own list, hence the + 1: 4 contained annotations read "5
    // Photos". With none it shows its own title.
    if (containedAnnotations && !containedAnnotations->empty())
        return base::format("%zd Photos", containedAnnotations->size() + 1);
    return title_;
}

// The two maps have different parts: allAnnotationsMapView is only asked which photos lie in a
// cell, while annotations are added, moved and removed on mapView. imageForAnnotation may be
// empty.
ZOVPhotoMapClustering::ZOVPhotoMapClustering(std::shared_ptr<maps::MapView> mapView,
                                             std::shared_ptr<maps::MapView> allAnnotationsMapView,
                                             std::function<ui::Image(const PhotoAnnotation&)> imageForAnnotation)
    : mapView_(std::move(mapView)),
      allAnnotationsMapView_(std::move(allAnnotationsMapView)),
      imageForAnnotation_(std::move(imageForAnnotation)) {}

namespace {

bool contains(const std::vector<std::shared_ptr<maps::Annotation>>& list, const maps::Annotation* annotation) {
    return std::any_of(list.begin(), list.end(), [&](const auto& a) { return a.get() == annotation; });
}

// Undated first (equal among themselves), then newest to oldest.
bool representativeOrder(const std::shared_ptr<PhotoAnnotation>& a, const std::shared_ptr<PhotoAnnotation>& b) {
    const auto& da = a->creationDate();
    const auto& db = b->creationDate();
    // Two undated items give false both ways, as a strict ordering must; stable_sort then leaves
    // them in the order they came.
    if (!da || !db) return !da && db;
    return *da > *db;
}

// i's item is earlier than j's; an undated representative is never earlier.
bool isEarlier(const PhotoAnnotation& i, const PhotoAnnotation& j) {
    return i.creationDate() && j.creationDate() && *i.creationDate() < *j.creationDate();
}

// One grid cell that holds photos. shown is what the visible map had there before anything was
// folded; members leaves out the representative.
struct Entry {
    std::shared_ptr<PhotoAnnotation> representative;
    std::vector<std::shared_ptr<maps::Annotation>> shown;
    std::vector<std::shared_ptr<PhotoAnnotation>> members;
};

}  // namespace

// A photo already on the map is preferred, so that a cluster keeps its picture from one update to
// the next; the sort decides only when none is shown. The result is null just for an empty list,
// which the caller has ruled out.
std::shared_ptr<PhotoAnnotation> ZOVPhotoMapClustering::annotationInGrid(
    const std::vector<std::shared_ptr<PhotoAnnotation>>& annotations,
    const std::vector<std::shared_ptr<maps::Annotation>>& shownAnnotations) {
    if (annotations.empty()) return nullptr;
    for (const auto& annotation : annotations)
        if (contains(shownAnnotations, annotation.get())) return annotation;
    auto sorted = annotations;
    std::stable_sort(sorted.begin(), sorted.end(), representativeOrder);
    return sorted.front();
}

// Takes an annotation off the map by shrinking it into the target. Without a view there is nothing
// to animate, so it is removed at once.
void ZOVPhotoMapClustering::foldAway(const std::shared_ptr<PhotoAnnotation>& annotation, maps::Coordinate target) {
    auto view = mapView_->viewForAnnotation(annotation.get());
    if (!view) {
        mapView_->removeAnnotation(annotation);
        return;
    }
    // Lets the shrinking picture slide beneath the others.
    if (auto parent = view->superview()) parent->sendSubviewToBack(view);
    // Kept for the completion: the move is for show, and the annotation is the same object that
    // allAnnotationsMapView returns.
    maps::Coordinate own = annotation->coordinate();
    auto mapView = mapView_;
    ui::View::animate(
        animationDuration,
        [&] {
            annotation->setCoordinate(target);
            mapView->refreshAnnotationPosition(annotation.get());
            view->setTransform(base::AffineTransform::scale(0.1, 0.1));
        },
        [mapView, annotation, view, own](bool) {
            annotation->setCoordinate(own);
            mapView->removeAnnotation(annotation);
            // Undoes the shrinking, so that a view used again does not come back at a tenth of its
            // size.
            view->setTransform(base::AffineTransform::identity());
        });
}

// Phase 1 builds one entry per occupied cell without changing the map, phase 2 joins entries that
// overlap, and phase 3 brings the map into line. The order matters: each entry has to record what
// was shown before the first fold removes something.
void ZOVPhotoMapClustering::updateVisibleAnnotations() {
    maps::MapRect visible = mapView_->visibleMapRect();
    if (visible.isEmpty()) return;
    // Phase 1: the grid over the visible region and two more of its widths and heights on every side.
    maps::MapRect area = visible.insetBy(-2 * visible.size.width, -2 * visible.size.height);
    // The cell side: bucketSize points of the controller's view, in map points at this zoom.
    const ui::View* reference = mapView_->superview() ? mapView_->superview().get() : nullptr;
    double g = std::abs(mapView_->mapPointForPoint(mapView_->convertPointFromView({bucketSize, 0}, reference)).x -
                        mapView_->mapPointForPoint(mapView_->convertPointFromView({0, 0}, reference)).x);
    if (!std::isfinite(g) || g <= 0) return;  // nothing to divide the area by
    // Cell edges are multiples of g, tied to the map and not to the screen, so at an unchanged g a
    // small pan leaves photos in their cells. With g = 100 and an area from 250 to 730, the
    // columns start at 200 and 700, the last reaching 800.
    double startX = g * std::floor(area.minX() / g), endX = g * std::floor(area.maxX() / g);
    double startY = g * std::floor(area.minY() / g), endY = g * std::floor(area.maxY() / g);

    std::vector<Entry> entries;
    // The area is five visible widths by five heights, so about 25 times the cells of one screen
    // are looked up. A g of 0 would never end these loops.
    for (double y = startY; y <= endY; y += g) {
        for (double x = startX; x <= endX; x += g) {
            maps::MapRect cell{{x, y}, {g, g}};
            std::vector<std::shared_ptr<PhotoAnnotation>> annotations;
            for (const auto& annotation : allAnnotationsMapView_->annotationsInMapRect(cell))
                if (auto photo = std::dynamic_pointer_cast<PhotoAnnotation>(annotation)) annotations.push_back(photo);
            if (annotations.empty()) continue;
            auto shown = mapView_->annotationsInMapRect(cell);
            auto representative = annotationInGrid(annotations, shown);
            std::vector<std::shared_ptr<PhotoAnnotation>> members;
            for (const auto& annotation : annotations)
                if (annotation != representative) members.push_back(annotation);
            representative->containedAnnotations = members;
            entries.push_back({representative, std::move(shown), std::move(members)});
        }
    }

    // Phase 2: clusters whose pictures would overlap on screen merge into the newer one.
    std::vector<bool> absorbed(entries.size(), false);
    // Boxes are a fifth larger than the pictures, so near neighbours merge as well: at a size of
    // 50, two clusters join when their centres are less than 60 points apart on both axes.
    double side = 1.2 * annotationViewSize;
    auto box = [&](const Entry& entry) {
        base::Point p = mapView_->convertCoordinateToPoint(entry.representative->coordinate(), mapView_.get());
        return base::Rect(p.x - side / 2, p.y - side / 2, side, side);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        base::Rect boxI = box(entries[i]);
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (j == i || absorbed[i]) continue;
            // An entry does not absorb a newer one; that one absorbs it in its own turn. With
            // equal dates, or one missing, neither counts as earlier and the entry reached first
            // wins.
            if (isEarlier(*entries[i].representative, *entries[j].representative) || absorbed[j]) continue;
            if (!box(entries[j]).intersects(boxI)) continue;
            absorbed[j] = true;
            auto& into = entries[i];
            auto& from = entries[j];
            std::vector<std::shared_ptr<PhotoAnnotation>> merged = into.members;
            // Members add up along with the absorbed representative: 3 and 2 become 3 + 2 + 1 = 6,
            // titled "7 Photos".
            merged.insert(merged.end(), from.members.begin(), from.members.end());
            merged.push_back(from.representative);
            into.members = merged;
            into.representative->containedAnnotations = merged;
            from.representative->containedAnnotations.reset();
            // The absorbed entry may have taken in others before. They are among its members, so
            // they are pointed at the new representative too.
            for (const auto& member : from.members) member->clusterAnnotation = into.representative;
            from.representative->clusterAnnotation = into.representative;
            maps::Coordinate target = into.representative->coordinate();
            foldAway(from.representative, target);
            // Every other annotation of the absorbed cell that is on the map folds in too, so that no
            // member of a cluster stays on the map beside its representative.
            for (const auto& shown : from.shown) {
                auto photo = std::dynamic_pointer_cast<PhotoAnnotation>(shown);
                if (!photo || photo == from.representative || photo == into.representative) continue;
                if (mapView_->containsAnnotation(photo.get())) foldAway(photo, target);
            }
        }
    }
    std::vector<Entry> remaining;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!absorbed[i]) remaining.push_back(std::move(entries[i]));

    // Phase 3: representatives on the map, members folded into them.
    for (auto& entry : remaining) {
        auto representative = entry.representative;
        if (!mapView_->containsAnnotation(representative.get())) {
            mapView_->addAnnotation(representative);
        } else if (auto view = mapView_->viewForAnnotation(representative.get())) {
            // The representative stayed on the map but its cluster may have changed, so its
            // picture is made again; a newly added one gets its view through the map.
            if (imageForAnnotation_) view->setImage(imageForAnnotation_(*representative));
            mapView_->refreshAnnotationPosition(representative.get());
        }
        for (const auto& member : entry.members) {
            // Remembered for later: when this photo next gets a view of its own,
            // didAddAnnotationViews starts it from this cluster.
            member->clusterAnnotation = representative;
            member->containedAnnotations.reset();
            if (mapView_->containsAnnotation(member.get())) foldAway(member, representative->coordinate());
        }
    }
}

// A photo that was in a cluster slides out from the cluster's place to its own; one that was not
// grows from a tenth of its size.
void ZOVPhotoMapClustering::didAddAnnotationViews(const std::vector<std::shared_ptr<maps::AnnotationView>>& views) {
    for (const auto& view : views) {
        auto annotation = std::dynamic_pointer_cast<PhotoAnnotation>(view->annotation());
        if (!annotation) continue;
        if (auto cluster = annotation->clusterAnnotation) {
            maps::Coordinate own = annotation->coordinate();
            annotation->setCoordinate(cluster->coordinate());
            // Cleared once used, so the photo does not slide out of the same cluster again the
            // next time its view is added.
            annotation->clusterAnnotation = nullptr;
            mapView_->refreshAnnotationPosition(annotation.get());
            auto mapView = mapView_;
            ui::View::animate(animationDuration, [&] {
                annotation->setCoordinate(own);
                mapView->refreshAnnotationPosition(annotation.get());
            });
        } else {
            view->setTransform(base::AffineTransform::scale(0.1, 0.1));
            ui::View::animate(animationDuration, [&] { view->setTransform(base::AffineTransform::identity()); });
        }
    }
}
