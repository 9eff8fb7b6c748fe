// Annotation views: image views on the map, and the default pin.
#include "platform/maps/Annotation.h"

namespace maps {

// Ties a map annotation to the view that draws it. AnnotationView takes its size from its image
// and repaints when the image or the selection changes, while a new centre offset asks the
// superview for a fresh layout. PinAnnotationView sets a fixed size and draws its shape from lines
// and ellipses instead of an image.
AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {}

void AnnotationView::setAnnotation(std::shared_ptr<Annotation> annotation) { annotation_ = std::move(annotation); }

void AnnotationView::setImage(const ui::Image& image) {
    image_ = image;
    // The centre is read before the bounds change and restored after, so a new image resizes the
    // view around the same point. A null image gives an empty size.
    base::Point center = this->center();
    setBounds({0, 0, image.isNull() ? 0 : image.size().width, image.isNull() ? 0 : image.size().height});
    setCenter(center);
    setNeedsDisplay();
}

void AnnotationView::setCenterOffset(base::Point offset) {
    centerOffset_ = offset;
    if (auto map = superview()) map->setNeedsLayout();
}

void AnnotationView::setSelected(bool selected, bool) {
    selected_ = selected;
    setNeedsDisplay();
}

void AnnotationView::draw(ui::GraphicsContext& context, const base::Rect& rect) {
    View::draw(context, rect);
    if (!image_.isNull()) context.drawImage(image_, bounds());
}

PinAnnotationView::PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    setBounds({0, 0, 18, 34});
    // The needle's tip is at y = 34, 17 below the middle of the 34-high view, so moving the view
    // up by 17 puts the tip on the point.
    setCenterOffset({0, -17});
}

void PinAnnotationView::draw(ui::GraphicsContext& context, const base::Rect&) {
    context.setStrokeColor(ui::Color(0.25, 0.25, 0.25, 1));
    context.setLineWidth(2);
    context.strokeLine({9, 16}, {9, 34});
    context.setFillColor(ui::Color(0.9, 0.15, 0.15, 1));
    context.fillEllipse({1, 1, 16, 16});
    context.setStrokeColor(ui::Color(0.5, 0.05, 0.05, 1));
    context.setLineWidth(1);
    context.strokeEllipse({1, 1, 16, 16});
}

}  // namespace maps
