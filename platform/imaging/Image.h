// imaging::Image: an immutable, lazily evaluated image — a node of a filter graph with an extent.
// Operations return new images; nothing is rendered until a Context renders one.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ColorSpace.h"

namespace imaging {

namespace detail {
struct Node;
}

class Parameter;
struct Color;

// What keeps a texture alive for the images read from it (the application's texture wrapper).
class TextureOwner {
public:
    virtual ~TextureOwner() = default;
};

// A GL texture to read an image from. `owner` is kept alive for as long as any image built on the
// texture lives (the texture wrapper that deletes the GL name). Rows: texture row 0 is the bottom
// row of the picture unless `flipped` is set.
struct TextureSource {
    unsigned int name = 0;  // GL texture name (GL_TEXTURE_2D) of the share group that renders
    int width = 0;
    int height = 0;
    bool flipped = false;
    ColorSpace colorSpace = ColorSpace::None;
    std::shared_ptr<TextureOwner> owner;
};

class Image {
public:
    // The null image ("no image"): what operations give when they have nothing to give.
    Image() = default;

    // The pixels of a bitmap (top row first) with extent (0, 0, width, height), in the bitmap's
    // colour space. The image keeps the bitmap; `bitmap()` gives it back unrendered.
    static Image fromBitmap(Bitmap bitmap);
    // An image whose pixels live in a GL texture; extent (0, 0, width, height).
    static Image fromTexture(TextureSource source);
    // A colour everywhere: the infinite extent.
    static Image constantColor(const Color& color);
    // An image with an empty extent (transparent, nothing to render).
    static Image emptyImage();

    bool isNull() const { return !node_; }
    explicit operator bool() const { return !isNull(); }
    // Identity: two images are the same image when they are one graph node.
    bool isSameImage(const Image& other) const { return node_ == other.node_; }
    bool operator==(const Image& other) const { return isSameImage(other); }

    // Finite, infinite (generators, clamped images) or empty. The null rectangle for the null image.
    base::Rect extent() const;
    // The colour space of a bitmap or texture source; None for derived images.
    ColorSpace colorSpace() const;
    // The bitmap this image was made from directly, or null.
    const Bitmap* bitmap() const;
    // The texture source this image was made from directly, or null.
    const TextureSource* textureSource() const;

    // The image under an affine transform (bilinear sampling); the identity gives the image itself.
    Image transformed(const base::AffineTransform& transform) const;
    // Cropped to a rectangle: the extent is the intersection.
    Image cropped(const base::Rect& rect) const;
    // Edge pixels repeated outward without limit: infinite extent.
    Image clampedToExtent() const;
    // The image's extent, under the transform, repeated over the plane: infinite extent.
    Image affineTiled(const base::AffineTransform& transform) const;
    // This image composited over `background` with source-over.
    Image compositedOver(const Image& background) const;
    // The named filter with "inputImage" set to this image and the given inputs; null for an
    // unknown filter.
    Image applyingFilter(const std::string& name, const std::map<std::string, Parameter>& inputs = {}) const;
    // Colour matching between the context's working space and another space: values of this image
    // taken as encoded in `space` and brought into the working space, and the reverse. A match of a
    // match's result back into where it came from gives the unmatched image itself.
    Image colorMatchedToWorkingSpace(ColorSpace space) const;
    Image colorMatchedFromWorkingSpace(ColorSpace space) const;
    // An 8-bit bitmap image of another colour space as a half-float bitmap already in `space`: a
    // context working in `space` then reads it without a matching pass. The conversion runs on the
    // CPU and the last one is kept, so the same pixels asked for again (a frame drawn for every save)
    // are not converted again. Any other image is given back as it is.
    Image bitmapMatchedTo(ColorSpace space) const;

    // For the renderer and the framework's own operations.
    explicit Image(std::shared_ptr<const detail::Node> node) : node_(std::move(node)) {}
    const std::shared_ptr<const detail::Node>& node() const { return node_; }

private:
    std::shared_ptr<const detail::Node> node_;
};

}  // namespace imaging
