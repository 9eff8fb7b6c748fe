// ui::Image: immutable pixels with a point scale and an orientation, cheap to copy.
#pragma once

#include <QImage>
#include <functional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/ui/ImageOrientation.h"

namespace ui {

// How views draw an image: as it is, or as a template whose alpha is filled with the tint colour.
enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

class Image {
public:
    Image();  // null
    explicit Image(QImage pixels, double scale = 1, ImageOrientation orientation = ImageOrientation::Up);

    // Decodes a file; null on failure. A "@2x"/"@3x" name gives the scale. PNG files go through the
    // decoder installed for them (the image codecs install theirs, so that the interface's images
    // decode as every other image does, and Qt's readers, whose first use opens a dozen format
    // plugins, stay off the main thread); other files, or without a decoder, through Qt's readers.
    static Image fromFile(const std::string& path);
    // A PNG file's pixels, or a null image when it cannot decode them.
    using PNGFileDecoder = std::function<QImage(const std::string& path)>;
    static void setPNGFileDecoder(PNGFileDecoder decoder);
    // A bundle image by name: <bundle>/Images/<name>.png, preferring @3x, then @2x, then 1x. The
    // name is a resource name, never a path: names with separators or ".." give a null image.
    // Every image the interface shows by name is in the bundle, so a name that does not resolve is an
    // error: it is logged, and debug builds return a visible placeholder (a magenta square with a
    // cross) in place of the null image, so that the missing picture cannot pass for an empty button.
    static Image named(const std::string& name);
    // The same look-up for images that may be absent (optional resources tried in turn): a null
    // image when the name does not resolve, without a log line or a placeholder.
    static Image namedIfPresent(const std::string& name);
    // The placeholder that debug builds show for a missing named image.
    static Image missingPlaceholder();
    // A bundle image by bundle-relative resource path ("Effects/Film/Film-thumbnail"): the path as
    // given when it names a file, else with "@3x.png", "@2x.png", ".png" and ".jpg" added. Paths that
    // are absolute or hold "." or ".." components give a null image and a log line.
    static Image namedAtPath(const std::string& relativePath);
    // The folder that named() searches (the bundle's Images folder). Tests may override it.
    static void setBundleImageFolder(const std::string& folder);

    bool isNull() const;
    // The stored pixels, without the orientation applied.
    const QImage& qimage() const { return pixels_; }
    int pixelWidth() const { return pixels_.width(); }
    int pixelHeight() const { return pixels_.height(); }
    // Size in points: orientation applied, divided by the scale.
    base::Size size() const;
    double scale() const { return scale_; }
    ImageOrientation imageOrientation() const { return orientation_; }

    Image withOrientation(ImageOrientation orientation) const;
    Image withScale(double scale) const;
    ImageRenderingMode renderingMode() const { return renderingMode_; }
    Image withRenderingMode(ImageRenderingMode mode) const;
    // The pixels with the orientation applied (upright).
    QImage orientedPixels() const;
    // The transform that maps the stored pixel rectangle (0,0,w,h) onto the upright one.
    static QTransform orientationTransform(ImageOrientation orientation, int pixelWidth, int pixelHeight);

    // Writes the upright pixels as PNG; false on failure.
    bool writePNG(const std::string& path) const;

private:
    QImage pixels_;
    double scale_ = 1;
    ImageOrientation orientation_ = ImageOrientation::Up;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::Automatic;
};

}  // namespace ui
