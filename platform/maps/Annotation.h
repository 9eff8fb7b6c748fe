// maps::Annotation and maps::AnnotationView: a point of interest on a map and the view that shows it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/maps/MapGeometry.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace maps {

class Annotation {
public:
    virtual ~Annotation() = default;
    virtual Coordinate coordinate() const = 0;
    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> subtitle() const { return std::nullopt; }
};

// An annotation with a settable coordinate, title and subtitle.
class PointAnnotation : public Annotation {
public:
    Coordinate coordinate() const override { return coordinate_; }
    virtual void setCoordinate(Coordinate coordinate) { coordinate_ = coordinate; }
    std::optional<std::string> title() const override { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    std::optional<std::string> subtitle() const override { return subtitle_; }
    void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }

private:
    Coordinate coordinate_;
    std::optional<std::string> title_, subtitle_;
};

class MapView;

// Shows an annotation: an image centred on the annotation's point (moved by centerOffset), and, when
// selected and allowed, a callout with the title, the subtitle and an accessory control on the right.
class AnnotationView : public ui::View {
public:
    AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);

    const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
    virtual void setAnnotation(std::shared_ptr<Annotation> annotation);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const ui::Image& image() const { return image_; }
    // Sizes the view to the image.
    void setImage(const ui::Image& image);
    base::Point centerOffset() const { return centerOffset_; }
    void setCenterOffset(base::Point offset);
    bool canShowCallout() const { return canShowCallout_; }
    void setCanShowCallout(bool shows) { canShowCallout_ = shows; }
    const std::shared_ptr<ui::Control>& rightCalloutAccessoryView() const { return rightAccessory_; }
    void setRightCalloutAccessoryView(std::shared_ptr<ui::Control> control) { rightAccessory_ = std::move(control); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    virtual void prepareForReuse() {}
    // True for a view that turns to show a direction (a default pin does not).
    virtual bool showsDirection() const { return false; }

    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

private:
    std::shared_ptr<Annotation> annotation_;
    std::string reuseIdentifier_;
    ui::Image image_;
    base::Point centerOffset_;
    bool canShowCallout_ = false;
    bool selected_ = false;
    std::shared_ptr<ui::Control> rightAccessory_;
};

// The map's default pin: a red head on a needle whose tip is on the point.
class PinAnnotationView : public AnnotationView {
public:
    PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;
};

}  // namespace maps
