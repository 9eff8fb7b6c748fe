// The creative effects' filters: stained glass, radial waves, a rainbow band, a pop-art grid, scan
// lines and a thermal false-colour map, each a small graph of the framework's filters (the radial
// waves a kernel of their own).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"

// Cells of flat colour with dark outlines.
class ZOVStainedGlassFilter : public imaging::Filter {
public:
    // None when the framework lacks "CICrystallize" or "CILineOverlay".
    static std::shared_ptr<ZOVStainedGlassFilter> create();
    imaging::Image outputImage() const override;
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputRadius(double radius) { setValue("inputRadius", radius); }

private:
    ZOVStainedGlassFilter(std::shared_ptr<imaging::Filter> crystallize,
                          std::shared_ptr<imaging::Filter> lineOverlay);
    std::shared_ptr<imaging::Filter> crystallizeFilter_, lineOverlayFilter_;
};

// Radial waves around a centre, placed as in the whole image when only a part of it is rendered.
class ZOVRadialWavesFilter : public imaging::Filter {
public:
    ZOVRadialWavesFilter();
    // None when the kernel did not load.
    imaging::Image outputImage() const override;
    // The kernel's centre argument: the centre moved into the coordinates of the rendered part.
    base::Point kernelCenter() const;
    // The kernel's frequency: 500 x inputFrequency rounded, halves away from zero.
    float kernelFrequency() const;

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputStrength(double strength) { setValue("inputStrength", strength); }
    void setInputFrequency(double frequency) { setValue("inputFrequency", frequency); }
    void setInputCenter(base::Point center) { setValue("inputCenter", imaging::Vector::fromPoint(center)); }
    void setOriginalImageSize(base::Size size) { originalImageSize_ = size; }
    void setImageROI(const base::Rect& rect) { imageROI_ = rect; }

private:
    base::Size wholeSize() const;
    base::Size originalImageSize_;
    base::Rect imageROI_;
};

// A hue band, scaled to fill the photo and tiled, hue-blended over it.
class ZOVRainbowFilter : public imaging::Filter {
public:
    ZOVRainbowFilter();
    imaging::Image outputImage() const override;
    // The 256 x 1 band of hues from the hue shift, made once per hue shift.
    imaging::Image rainbowImage() const;
    void setValue(const std::string& key, imaging::Parameter value) override;

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputLocation(base::Point location) {
        setValue("inputLocation", imaging::Vector::fromPoint(location));
    }
    void setInputAngle(double angle) { setValue("inputAngle", angle); }
    void setInputScale(double scale) { setValue("inputScale", scale); }
    void setInputHueShift(double shift) { setValue("inputHueShift", shift); }

private:
    mutable imaging::Image rainbowImage_;
};

// A 2 x 2 grid of hue-turned copies of the photo on white, with white margins round and between them.
class ZOVWarholFilter : public imaging::Filter {
public:
    ZOVWarholFilter();
    imaging::Image outputImage() const override;
    // The margin for a photo of that size: 3 % of its geometric-mean side.
    static float margin(base::Size size);
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }

    // A render context and a colour space; the output uses neither. The context is held by the filter
    // only, for the filter's life (not past it, as a thread's store would).
    void setCiContext(std::shared_ptr<imaging::Context> context) { ciContext_ = std::move(context); }
    const std::shared_ptr<imaging::Context>& ciContext() const { return ciContext_; }
    void setColorSpace(std::optional<imaging::ColorSpace> space) { colorSpace_ = space; }
    std::optional<imaging::ColorSpace> colorSpace() const { return colorSpace_; }

private:
    std::shared_ptr<imaging::Context> ciContext_;
    std::optional<imaging::ColorSpace> colorSpace_;
};

// Dark stripes over the photo.
class ZOVScanlineFilter : public imaging::Filter {
public:
    ZOVScanlineFilter();
    imaging::Image outputImage() const override;
    // The stripes' width for a photo of that diagonal: 0.25 % of it, at least 2 pixels.
    static float stripeWidth(double diagonal);
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputAmount(float amount) { setValue("inputAmount", amount); }
    void setInputScanlinesAngle(double angle) { setValue("inputScanlinesAngle", angle); }
};

extern const std::string ZOVPredatorFilterMapTypeHeatSource;
extern const std::string ZOVPredatorFilterMapTypeBackground;

// A thermal false-colour map with scan lines.
class ZOVPredatorFilter : public imaging::Filter {
public:
    ZOVPredatorFilter();
    imaging::Image outputImage() const override;
    // The 256 x 1 colour map of the current map type, made anew; none for another type.
    imaging::Image gradientImage() const;
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputMapType(const std::string& type) { setValue("inputMapType", type); }
    void setInputScanlinesAngle(double angle) { setValue("inputScanlinesAngle", angle); }
};
