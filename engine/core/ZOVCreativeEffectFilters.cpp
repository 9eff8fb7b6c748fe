/*
 * Builds six picture effects mostly by chaining stock image filters; the radial waves use a kernel
 * of their own instead. Several effects build on others: the rainbow hands a generated hue ramp to
 * ZOVBlendFilter, the pop-art grid runs ZOVDevelopFilter four times, and the thermal effect
 * colours the picture through a ramp and passes it to the scan-line filter. Sizes such as cells,
 * stripes and margins derive from the picture's extent, so the look holds across resolutions.
 * Settings are read from the key-value store when outputImage is called.
 */
#include "engine/core/ZOVCreativeEffectFilters.h"

#include <array>
#include <cmath>
#include <functional>

#include "engine/core/CIImageUtil.h"
#include "engine/core/CIKernelEncryption.h"
#include "engine/core/ColourFunctions.h"
#include "engine/core/ZOVBlendFilter.h"
#include "engine/core/ZOVDevelopFilter.h"

using base::AffineTransform;
using imaging::Image;

const std::string ZOVPredatorFilterMapTypeHeatSource = "HeatSource";
const std::string ZOVPredatorFilterMapTypeBackground = "Background";

namespace {

using RGB8 = std::array<std::uint8_t, 3>;

// A generated 256 x 1 colour ramp, opaque, without a colour space.
Image rampImage(const std::function<RGB8(int)>& colorAt) {
    // One column stands for one 8-bit level. Leaving out the colour space keeps the generated
    // bytes from being colour-matched when the ramp is used.
    imaging::Bitmap ramp =
        imaging::Bitmap::allocate(256, 1, imaging::PixelFormat::RGBA8, imaging::ColorSpace::None);
    for (int i = 0; i < 256; ++i) {
        const RGB8 rgb = colorAt(i);
        std::uint8_t* pixel = ramp.row(0) + i * 4;
        pixel[0] = rgb[0];
        pixel[1] = rgb[1];
        pixel[2] = rgb[2];
        pixel[3] = 255;
    }
    return Image::fromBitmap(std::move(ramp));
}

// The HSL colour at full saturation and half lightness, each component x 255 rounded.
RGB8 hueColor(float hue) {
    float r = 0, g = 0, b = 0;
    hslToRgb(hue, 1, 0.5f, r, g, b);
    // Rounding matters because a bare cast truncates: a component of 0.9999 would become 254
    // rather than 255.
    return {static_cast<std::uint8_t>(std::lround(r * 255)), static_cast<std::uint8_t>(std::lround(g * 255)),
            static_cast<std::uint8_t>(std::lround(b * 255))};
}

double diagonalOf(const base::Rect& extent) {
    return std::sqrt(extent.width() * extent.width() + extent.height() * extent.height());
}

std::string creativeStringForKey(const imaging::Filter& filter, const std::string& key) {
    const imaging::Parameter value = filter.valueForKey(key);
    const std::string* text = value.value() ? value.value()->string() : nullptr;
    return text ? *text : std::string();
}

}  // namespace

// ---- Stained glass ------------------------------------------------------------------------------

std::shared_ptr<ZOVStainedGlassFilter> ZOVStainedGlassFilter::create() {
    auto crystallize = imaging::Filter::create("CICrystallize");
    auto lineOverlay = imaging::Filter::create("CILineOverlay");
    // Both filters are checked here so that outputImage can use them without testing for null.
    if (!crystallize || !lineOverlay) return nullptr;
    return std::shared_ptr<ZOVStainedGlassFilter>(new ZOVStainedGlassFilter(crystallize, lineOverlay));
}

ZOVStainedGlassFilter::ZOVStainedGlassFilter(std::shared_ptr<imaging::Filter> crystallize,
                                             std::shared_ptr<imaging::Filter> lineOverlay)
    : imaging::Filter("ZOVStainedGlassFilter"),
      crystallizeFilter_(std::move(crystallize)),
      lineOverlayFilter_(std::move(lineOverlay)) {
    setValue("inputRadius", 0.025);
}

Image ZOVStainedGlassFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    if (!input) return {};
    // The radius is a fraction of the diagonal: a 4000 x 3000 picture has a diagonal of 5000, so
    // the default 0.025 gives cells of radius 125 pixels.
    const double radius = diagonalOf(input.extent()) * doubleForKey("inputRadius");
    crystallizeFilter_->setValue("inputImage", input);
    crystallizeFilter_->setValue("inputRadius", radius);
    // Cells are aligned on the picture's corner, so a smaller render of it has the same cells.
    crystallizeFilter_->setValue("inputCenter",
                                 imaging::Vector{input.extent().minX(), input.extent().minY()});
    // Crystallising can spread past the picture's edges, hence the crop before the lines are
    // drawn.
    const Image cells = crystallizeFilter_->outputImage().cropped(input.extent());
    lineOverlayFilter_->setValue("inputImage", cells);
    lineOverlayFilter_->setValue("inputNRNoiseLevel", 0.0);
    lineOverlayFilter_->setValue("inputNRSharpness", 2.0);
    lineOverlayFilter_->setValue("inputEdgeIntensity", 2 * radius);
    lineOverlayFilter_->setValue("inputThreshold", 1.0);
    lineOverlayFilter_->setValue("inputContrast", 200.0);
    // The overlay holds dark lines on a transparent ground, so the cells must be put back beneath
    // it.
    return lineOverlayFilter_->outputImage().compositedOver(cells);
}

// ---- Radial waves -------------------------------------------------------------------------------

ZOVRadialWavesFilter::ZOVRadialWavesFilter() : imaging::Filter("ZOVRadialWavesFilter") {
    setValue("inputStrength", 1.0);
    setValue("inputFrequency", 0.5);
    setValue("inputCenter", imaging::Vector{0.5, 0.5});
}

base::Size ZOVRadialWavesFilter::wholeSize() const {
    // A size of 0 x 0 means that no original size was given and the input is itself the whole
    // picture.
    if (originalImageSize_.width == 0 && originalImageSize_.height == 0)
        return imageForKey("inputImage").extent().size;
    return originalImageSize_;
}

float ZOVRadialWavesFilter::kernelFrequency() const {
    // Maps the setting to whole numbers for the kernel: the default 0.5 becomes 250.
    return static_cast<float>(std::round(doubleForKey("inputFrequency") * 500));
}

base::Point ZOVRadialWavesFilter::kernelCenter() const {
    const imaging::Vector center = vectorForKey("inputCenter");
    const base::Rect extent = imageForKey("inputImage").extent();
    // A default-constructed region stands for the full extent.
    const base::Rect region = imageROI_ == base::Rect() ? extent : imageROI_;
    const base::Size whole = wholeSize();
    // With the whole picture rendered there is nothing to shift; an empty whole size must leave
    // here too, before the divisions below.
    if ((region == extent && extent.size == whole) || !(whole.width > 0) || !(whole.height > 0))
        return {center[0], center[1]};
    // The rendered part's pixel (x, y) is the whole image's (x, y) + region origin - extent origin, so
    // the centre moves the other way: the rings stay round the point picked in the whole image.
    return {center[0] - (region.minX() - extent.minX()) / whole.width,
            center[1] - (region.minY() - extent.minY()) / whole.height};
}

Image ZOVRadialWavesFilter::outputImage() const {
    // Loaded once, on the first call, and shared by all instances; if that load fails, later calls
    // return an empty image too.
    static const std::shared_ptr<const imaging::Kernel> kernel =
        CIKernelEncryption::kernelForOwner("ZOVRadialWavesFilter");
    const Image input = imageForKey("inputImage");
    if (!kernel || !input) return {};
    const base::Size whole = wholeSize();
    const base::Point center = kernelCenter();
    // The kernel takes its arguments by position, so this order must match its parameter list.
    return kernel->apply(input.extent(),
                         {input, imaging::Vector{whole.width, whole.height}, double(kernelFrequency()),
                          doubleForKey("inputStrength", 1), imaging::Vector{center.x, center.y}});
}

// ---- Rainbow ------------------------------------------------------------------------------------

ZOVRainbowFilter::ZOVRainbowFilter() : imaging::Filter("ZOVRainbowFilter") {
    setValue("inputLocation", imaging::Vector{0.5, 0.5});
    setValue("inputAngle", 0.0);
    setValue("inputScale", 1.0);
    setValue("inputHueShift", 0.0);
}

void ZOVRainbowFilter::setValue(const std::string& key, imaging::Parameter value) {
    // The ramp depends on the hue shift alone, so other keys keep it. The comparison must run
    // before the base class stores the new value, or no change would be seen.
    if (key == "inputHueShift" && !(value == valueForKey(key))) rainbowImage_ = Image();
    imaging::Filter::setValue(key, std::move(value));
}

Image ZOVRainbowFilter::rainbowImage() const {
    if (!rainbowImage_) {
        const double shift = doubleForKey("inputHueShift");
        // The wrap at 1 keeps the hue on the circle: with a shift of 0.25 the last column, 1.25,
        // becomes 0.25 like the first. Equal ends let the ramp tile without a seam.
        rainbowImage_ =
            rampImage([&](int i) { return hueColor(static_cast<float>(std::fmod(i / 255.0 + shift, 1.0))); });
    }
    return rainbowImage_;
}

Image ZOVRainbowFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    if (!input) return {};
    const imaging::Vector location = vectorForKey("inputLocation");
    const double W = input.extent().width(), H = input.extent().height();
    ZOVBlendFilter blend;
    blend.setInputBackgroundImage(input);
    blend.setInputImage(rainbowImage());
    // Filling scales by the larger ratio: over a 1000 x 800 picture the 256 x 1 ramp grows 800
    // times, to 204800 x 800. Tiling covers whatever the turn, scale or offset would leave bare.
    blend.setInputResizeMode(ZOVBlendFilterResizeModeScaleAspectFill);
    blend.setInputWrapMode(ZOVBlendFilterWrapModeTile);
    // This mode takes the hue from the ramp and keeps the picture's own saturation and luminance.
    blend.setInputCICompositingFilterName("CIHueBlendMode");
    // The location is a fraction measured from the top left, while the offset runs upwards from
    // the centre: (0.75, 0.25) in a 1000 x 800 picture gives (250, 200).
    blend.setInputOffset({W * (location[0] - 0.5), H * (0.5 - location[1])});
    blend.setInputAngle(doubleForKey("inputAngle"));
    blend.setInputScale(doubleForKey("inputScale", 1));
    return blend.outputImage();
}

// ---- Pop-art grid -------------------------------------------------------------------------------

ZOVWarholFilter::ZOVWarholFilter() : imaging::Filter("ZOVWarholFilter") {}


float ZOVWarholFilter::margin(base::Size size) {
    // The margin is 3% of the geometric mean of the sides: 1600 x 900 has a mean of 1200 and a
    // margin of 36.
    return std::sqrt(static_cast<float>(size.width * size.height)) * 0.03f;
}

Image ZOVWarholFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    if (!input || input.extent().isInfinite() || input.extent().isEmpty()) return {};
    const base::Rect extent = input.extent();
    const double W = extent.width(), H = extent.height(), m = margin(extent.size);
    // Three margins per axis are shared by two copies. At 1600 x 900 a copy is 746 x 396: the left
    // one spans 36 to 782, the right one 818 to 1564, leaving 36 everywhere.
    const base::Size copySize{W / 2 - 1.5 * m, H / 2 - 1.5 * m};
    // Very long strips, beyond about 123 to 1, have no room left between the margins.
    if (!(copySize.width > 0) || !(copySize.height > 0)) return {};
    ZOVDevelopFilter develop;
    // The scaled copy starts at the origin, so the translations below put its corner exactly at
    // the listed positions.
    develop.setValue("inputImage", CIImageUtil::imageTransformedToOrigin(
                                       CIImageUtil::imageByScalingToSize(input, copySize)));
    develop.setValue("inputSaturation", 1.0f);
    // Bottom right, bottom left, top right, top left (bottom-up coordinates from the photo's origin).
    const struct {
        float hue;
        double x, y;
    } copies[] = {{-0.8f, W / 2 + m / 2, m},
                  {0.4f, m, m},
                  {-0.4f, W / 2 + m / 2, H / 2 + m / 2},
                  {0.8f, m, H / 2 + m / 2}};
    // This white ground is what shows as the margins; the crop is needed because a constant colour
    // has no bounds.
    Image result = Image::constantColor(imaging::Color{1, 1, 1, 1}).cropped(extent);
    for (const auto& copy : copies) {
        // One develop filter serves all four copies, so its output must be taken before the next
        // hue is set.
        develop.setValue("inputHue", copy.hue);
        result =
            develop.outputImage()
                .transformed(AffineTransform::translation(extent.minX() + copy.x, extent.minY() + copy.y))
                .compositedOver(result);
    }
    return result;
}

// ---- Scan lines ---------------------------------------------------------------------------------

ZOVScanlineFilter::ZOVScanlineFilter() : imaging::Filter("ZOVScanlineFilter") {
    setValue("inputAmount", 0.5f);
    setValue("inputScanlinesAngle", M_PI / 2);
}

float ZOVScanlineFilter::stripeWidth(double diagonal) {
    // A stripe is 0.25% of the diagonal: 5000 gives 12.5 pixels, while diagonals up to 800 stay at
    // the minimum of 2.
    return std::max(static_cast<float>(diagonal) * 0.5f * 0.005f, 2.0f);
}

Image ZOVScanlineFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    if (!input) return {};
    // The generator needs no input, hence the empty image. Its stripes are vertical and endless;
    // the default angle of pi / 2 lays them flat.
    const Image stripes =
        Image()
            .applyingFilter(
                "CIStripesGenerator",
                {{"inputWidth", double(stripeWidth(diagonalOf(input.extent())))}, {"inputSharpness", 0.0}})
            .transformed(AffineTransform::rotation(doubleForKey("inputScanlinesAngle")));
    // Darkening keeps the smaller value per component, so white stripes leave the picture as it is
    // and black ones blot it out.
    const Image darkened = input.applyingFilter("CIDarkenBlendMode", {{"inputBackgroundImage", stripes}});
    // At the default 0.5 a black stripe halves the value beneath it. The final crop removes the
    // endless extent brought in by the stripes.
    return input
        .applyingFilter("CIDissolveTransition",
                        {{"inputTargetImage", darkened}, {"inputTime", double(floatForKey("inputAmount"))}})
        .cropped(input.extent());
}

// ---- Thermal ------------------------------------------------------------------------------------

ZOVPredatorFilter::ZOVPredatorFilter() : imaging::Filter("ZOVPredatorFilter") {
    setValue("inputMapType", ZOVPredatorFilterMapTypeHeatSource);
    setValue("inputScanlinesAngle", M_PI / 2);
}

Image ZOVPredatorFilter::gradientImage() const {
    const std::string type = creativeStringForKey(*this, "inputMapType");
    if (type == ZOVPredatorFilterMapTypeBackground)
        return rampImage([](int i) { return RGB8{0, 0, static_cast<std::uint8_t>(i)}; });
    if (type == ZOVPredatorFilterMapTypeHeatSource)
        return rampImage([](int i) {
            // The hue falls from blue (0.67) through green and red as the level rises. It drops
            // below 0 from level 214 on, where adding 1 carries it round the circle, ending at
            // 0.87, a pink.
            float hue = 0.67f - 0.8f * float(i) / 255.f;
            if (hue < 0) hue += 1;
            return hueColor(hue);
        });
    // An unknown map type yields no ramp, and outputImage then returns an empty image.
    return {};
}

Image ZOVPredatorFilter::outputImage() const {
    const Image input = imageForKey("inputImage");
    const Image map = gradientImage();
    if (!input || !map) return {};
    ZOVScanlineFilter scanlines;
    // Colours are mapped before the lines are drawn; the other way round, the dark lines would
    // themselves be given map colours.
    scanlines.setInputImage(input.applyingFilter("CIColorMap", {{"inputGradientImage", map}}));
    scanlines.setInputScanlinesAngle(doubleForKey("inputScanlinesAngle"));
    return scanlines.outputImage();
}
