// The location pin and its direction arrow.
#include "viewer/ui/metadata/ZOVMetadataPhotoAnnotation.h"

#include <cmath>

#include "app/ui/ImageUtilities.h"
#include "platform/base/Format.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"

namespace {
// The pin keeps its place, direction and altitude and builds its title from them on request, while
// its subtitle is filled in later by a geocoder's answer. That answer arrives through a callback
// holding a weak reference and is matched against the place it was asked for, so a moved or
// released pin ignores it. The view has its own copy of the direction and shows it by rotating a
// tinted arrow image; an empty image is what marks the arrow as hidden.
constexpr double kPi = 3.14159265358979323846;
}

ZOVMetadataPhotoAnnotation::ZOVMetadataPhotoAnnotation(maps::Coordinate location,
                                                       std::optional<double> direction,
                                                       std::optional<double> altitude) {
    location_ = {std::nan(""), std::nan("")};  // differs from any location, so the setter takes it
    setLocation(location);
    setDirection(direction);
    setAltitude(altitude);
}

void ZOVMetadataPhotoAnnotation::setLocation(maps::Coordinate location) {
    // Setting the same place again keeps the address already found and asks for nothing new.
    if (location == location_) return;
    location_ = location;
    setCoordinate(location);
    setSubtitle(std::nullopt);
}

// The sign goes into the hemisphere letter and the numbers are printed without it. In English,
// latitude -33.8568, longitude 151.2153 and altitude 12.4 give "33.86° S 151.22° E  12 masl"; an
// altitude of -3.6 would end in "4 mbsl". Zero counts as north, east and above sea level.
std::optional<std::string> ZOVMetadataPhotoAnnotation::title() const {
    double latitude = location_.latitude, longitude = location_.longitude;
    std::string text = base::format("%.2lf° %s %.2lf° %s", std::abs(latitude),
                                    base::localized(latitude >= 0 ? "N" : "S").c_str(), std::abs(longitude),
                                    base::localized(longitude >= 0 ? "E" : "W").c_str());
    if (altitude_) {
        double a = *altitude_;
        base::NumberFormatter number;
        number.setNumberStyle(base::NumberFormatter::Style::Decimal);
        number.setMaximumFractionDigits(0);
        std::string metres = number.stringFromNumber(std::round(std::abs(a)));
        // The localised formats take the number as text ("%.0f masl" with the locale's digits).
        text += "  " + base::localizedFormat(a >= 0 ? "%.0f masl" : "%.0f mbsl", "%.0f", metres);
    }
    return text;
}

void ZOVMetadataPhotoAnnotation::updateSubtitleIfNeeded(std::function<void()> changed) {
    if (subtitle() || (geocoding_ && *geocoding_ == location_)) return;
    auto geocoder = geocoder_ ? geocoder_ : maps::Geocoder::shared();
    // Marked before the request goes out, so that an answer delivered during the call itself would
    // still find the mark and clear it.
    geocoding_ = location_;
    // Filled only when a shared_ptr owns the pin; otherwise the weak reference is empty and the
    // answer is dropped.
    std::weak_ptr<ZOVMetadataPhotoAnnotation> weakSelf = weak_from_this();
    maps::Coordinate asked = location_;
    geocoder->reverseGeocodeLocation(
        asked, [weakSelf, asked, changed](std::vector<maps::Placemark> placemarks, std::optional<base::Error>) {
            auto self = weakSelf.lock();
            if (!self) return;
            // Clears only its own mark. If the pin went from A to B and B was asked for meanwhile,
            // A's late answer leaves B's mark in place. An empty answer also clears it, so the
            // next selection asks again.
            if (self->geocoding_ && *self->geocoding_ == asked) self->geocoding_.reset();
            // The pin moved while the service answered: this address belongs to the old place.
            if (!(self->location_ == asked) || placemarks.empty()) return;
            self->setSubtitle(base::format("%s", stringForPlacemark(placemarks.front()).c_str()));
            if (changed) changed();
        });
}

std::string ZOVMetadataPhotoAnnotation::stringForPlacemark(const maps::Placemark& placemark) {
    std::string text;
    // The separator goes in front of a part and only after earlier text, so missing parts leave no
    // stray commas: "12", "High Street" and "Leeds" give "12 High Street, Leeds", and the locality
    // alone gives "Leeds".
    auto append = [&](const std::optional<std::string>& part, const char* separator) {
        if (!part) return;
        if (!text.empty()) text += separator;
        text += *part;
    };
    append(placemark.subThoroughfare, " ");
    append(placemark.thoroughfare, " ");
    append(placemark.locality, ", ");
    append(placemark.subAdministrativeArea, ", ");
    append(placemark.administrativeArea, ", ");
    // The placemark's name is a last resort, used when none of the address parts gave any text;
    // without it the result is empty.
    if (text.empty() && placemark.name) text = *placemark.name;
    return text;
}

ui::Image ZOVMetadataPhotoAnnotationView::arrowImage() {
    return ui::Image::named("MapAnnotationWithDirection");
}

ZOVMetadataPhotoAnnotationView::ZOVMetadataPhotoAnnotationView(std::shared_ptr<maps::Annotation> annotation,
                                                               std::string reuseIdentifier)
    : maps::AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    // Kept as a member because hiding the arrow empties the image view, and setDirection puts this
    // image back.
    tintedArrow_ = ImageUtil::tintedImageWithColor(arrowImage(), ui::Color::systemBlue());
    base::Size size = tintedArrow_.size();
    setBounds({0, 0, size.width, size.height});
    imageView_ = std::make_shared<ui::ImageView>(tintedArrow_);
    imageView_->layer().setShadowColor(ui::Color::white());
    imageView_->layer().setShadowOpacity(1.0);
    imageView_->layer().setShadowRadius(2.0);
    imageView_->layer().setShadowOffset({0, 0});
    imageView_->layer().setShouldRasterize(true);
    // The arrow and its shadow are rasterised at the screen's native scale so that the bitmap
    // matches the display's pixels.
    imageView_->layer().setRasterizationScale(ui::Screen::main().nativeScale());
    imageView_->setTintColor(ui::Color::systemBlue());
    imageView_->setFrame({0, 0, size.width, size.height});
    addSubview(imageView_);
    setCanShowCallout(true);
    setRightCalloutAccessoryView(ui::Button::create(ui::ButtonType::DetailDisclosure));
    setTintColor(ui::Color::systemBlue());
}

void ZOVMetadataPhotoAnnotationView::setDirection(std::optional<double> direction) {
    if (direction == direction_) return;
    direction_ = direction;
    if (imageView_->image().isNull()) {
        if (!direction) return;
        imageView_->setImage(tintedArrow_);
        imageView_->setTransform(base::AffineTransform::rotation(*direction * kPi / 180));
    } else if (direction) {
        // Degrees become the radians the transform takes: 90 gives about 1.571.
        double angle = *direction * kPi / 180;
        auto imageView = imageView_;
        ui::View::animate(
            0.3, [imageView, angle] { imageView->setTransform(base::AffineTransform::rotation(angle)); });
    } else {
        imageView_->setTransform(base::AffineTransform::identity());
        imageView_->setImage(ui::Image());
    }
}
