// ZOVMetadataPhotoAnnotation and ZOVMetadataPhotoAnnotationView: the metadata screen's location pin,
// titled with its coordinates and altitude, with an address subtitle found by reverse geocoding when
// selected, and the arrow view that turns to the image direction.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/maps/Annotation.h"
#include "platform/maps/Geocoder.h"
#include "platform/ui/ImageView.h"

class ZOVMetadataPhotoAnnotation : public maps::PointAnnotation,
                                   public std::enable_shared_from_this<ZOVMetadataPhotoAnnotation> {
public:
    ZOVMetadataPhotoAnnotation(maps::Coordinate location, std::optional<double> direction, std::optional<double> altitude);

    const maps::Coordinate& location() const { return location_; }
    // Moves the pin; a new place clears the subtitle so that its address is looked up again.
    void setLocation(maps::Coordinate location);
    const std::optional<double>& direction() const { return direction_; }
    void setDirection(std::optional<double> direction) { direction_ = direction; }
    const std::optional<double>& altitude() const { return altitude_; }
    void setAltitude(std::optional<double> altitude) { altitude_ = altitude; }

    // "%.2lf° %@ %.2lf° %@" with the hemispheres, then the altitude above or below sea level.
    std::optional<std::string> title() const override;
    // Reverse-geocodes the location when there is no subtitle yet and its address is not already being
    // asked for (a place the pin has left may still be); a result for a place the pin has since left is
    // dropped. `changed` runs when the subtitle is set (the callout shows it).
    void updateSubtitleIfNeeded(std::function<void()> changed = nullptr);
    static std::string stringForPlacemark(const maps::Placemark& placemark);

    // The geocoder (the application's by default).
    void setGeocoder(std::shared_ptr<maps::Geocoder> geocoder) { geocoder_ = std::move(geocoder); }

private:
    maps::Coordinate location_;
    std::optional<double> direction_, altitude_;
    std::shared_ptr<maps::Geocoder> geocoder_;
    // The place whose address is being asked for, if any.
    std::optional<maps::Coordinate> geocoding_;
};

class ZOVMetadataPhotoAnnotationView : public maps::AnnotationView {
public:
    ZOVMetadataPhotoAnnotationView(std::shared_ptr<maps::Annotation> annotation, std::string reuseIdentifier);

    const std::optional<double>& direction() const { return direction_; }
    // Turns the arrow (degrees, 0 pointing up): at once when the arrow was hidden, animated over 0.3 s
    // otherwise; none hides it.
    void setDirection(std::optional<double> direction);
    bool showsDirection() const override { return true; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }

    // The arrow: "MapAnnotationWithDirection" from the bundle, or one drawn here.
    static ui::Image arrowImage();

private:
    std::shared_ptr<ui::ImageView> imageView_;
    std::optional<double> direction_;
    ui::Image tintedArrow_;
};
