// The image kind of an edit-document parameter (brush masks): emptiness, identity and the PNG form.
#pragma once

#include "platform/base/Value.h"
#include "platform/imaging/Bitmap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ParameterImage;
using ParameterImagePtr = std::shared_ptr<const ParameterImage>;

// An image held by a parameter. Two image values are equal only when they are the same object, so a
// parameter is default exactly while it holds its document's own empty image.
class ParameterImage {
public:
    virtual ~ParameterImage() = default;

    // True when the image has an empty extent.
    virtual bool isEmpty() const = 0;
    // The PNG encoding of the image rendered to a bitmap; empty data for an empty image.
    virtual base::Data pngRepresentation() const = 0;

    // A new empty image object.
    static ParameterImagePtr emptyImage();
    // The image read from the property-list form: empty data and data that does not decode give a new
    // empty image. Decoding goes through the installed decoder (PNG bitmaps unless replaced).
    static ParameterImagePtr imageWithData(const base::Data& data);

    // The rendering layer installs a decoder that gives its own image objects; none restores the default.
    using Decoder = std::function<ParameterImagePtr(const base::Data&)>;
    static void setDecoder(Decoder decoder);
};

// An 8-bit RGBA bitmap (straight alpha, rows top to bottom); the default image of parameters.
class BitmapParameterImage : public ParameterImage {
public:
    BitmapParameterImage(int width, int height, std::vector<std::uint8_t> rgba);

    // Decodes PNG data; none when the data is no PNG image.
    static std::shared_ptr<BitmapParameterImage> imageWithPNGData(const base::Data& data);

    // The image of an RGBA8 bitmap (premultiplied, top row first), as the bitmap's grey masks are.
    static std::shared_ptr<BitmapParameterImage> imageWithBitmap(const imaging::Bitmap& bitmap);

    bool isEmpty() const override { return width_ <= 0 || height_ <= 0; }
    base::Data pngRepresentation() const override;
    // Encodes the PNG form now, once, so that reading the document's settings later (on the main thread)
    // encodes nothing: called by whoever makes the image (a worker) before it is shared.
    void preparePNGRepresentation();
    bool hasPreparedPNGRepresentation() const { return png_ != nullptr; }
    // Told of every PNG encoding, on the thread that encodes (tests watch where masks are encoded).
    // Process-wide; none by default.
    static void setEncodingObserver(std::function<void()> observer);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return rgba_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgba_;
    std::shared_ptr<const base::Data> png_;  // the PNG form, once prepared
};
