#include "platform/imageio/RawFilter.h"

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

namespace imageio {
namespace {

constexpr double kTintScale = -3000.0;  // tint units per unit of Duv (green is negative tint)
constexpr double kMinimumTemperature = 1667, kMaximumTemperature = 25000;

// Planckian locus in CIE xy (Kim et al. cubic fits), valid 1667..25000 K.
void planckianXY(double temperature, double& x, double& y) {
    double t = std::clamp(temperature, kMinimumTemperature, kMaximumTemperature);
    double t2 = t * t, t3 = t2 * t;
    if (t <= 4000)
        x = -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910;
    else
        x = -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    double x2 = x * x, x3 = x2 * x;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
}

void xyToUV(double x, double y, double& u, double& v) {
    double d = -2 * x + 12 * y + 3;
    u = 4 * x / d;
    v = 6 * y / d;
}

void uvToXY(double u, double v, double& x, double& y) {
    double d = 2 * u - 8 * v + 4;
    x = 3 * u / d;
    y = 2 * v / d;
}

// The locus point at a temperature and the unit normal there pointing to the green side (higher v).
void locusPointAndNormal(double temperature, double& u, double& v, double& nu, double& nv) {
    double x, y;
    planckianXY(temperature, x, y);
    xyToUV(x, y, u, v);
    double step = std::max(1.0, temperature * 1e-3);
    double x1, y1, x2, y2, u1, v1, u2, v2;
    planckianXY(std::max(kMinimumTemperature, temperature - step), x1, y1);
    planckianXY(std::min(kMaximumTemperature, temperature + step), x2, y2);
    xyToUV(x1, y1, u1, v1);
    xyToUV(x2, y2, u2, v2);
    double tu = u2 - u1, tv = v2 - v1, length = std::hypot(tu, tv);
    if (length <= 0) length = 1;
    nu = -tv / length;
    nv = tu / length;
    if (nv < 0) {
        nu = -nu;
        nv = -nv;
    }
}

bool invert3x3(const double m[3][3], double out[3][3]) {
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-12) return false;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

// The boost curve: brightens shadows and mid-tones and rolls highlights off (f(0) = 0, f(1) = 1).
float boostCurve(float value) {
    return value <= 0 ? value : 2.0f * value / (1.0f + value);
}

FloatBitmap scaleFloat(const FloatBitmap& bitmap, int width, int height) {
    if (width == bitmap.width && height == bitmap.height) return bitmap;
    FloatBitmap result(width, height);
    for (int y = 0; y < height; ++y) {
        int ya = int(std::int64_t(y) * bitmap.height / height);
        int yb = std::max(ya + 1, int(std::int64_t(y + 1) * bitmap.height / height));
        for (int x = 0; x < width; ++x) {
            int xa = int(std::int64_t(x) * bitmap.width / width);
            int xb = std::max(xa + 1, int(std::int64_t(x + 1) * bitmap.width / width));
            float sum[4] = {0, 0, 0, 0};
            for (int sy = ya; sy < yb; ++sy)
                for (int sx = xa; sx < xb; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += bitmap.pixel(sx, sy)[c];
            float count = float((yb - ya) * (xb - xa));
            for (int c = 0; c < 4; ++c) result.pixel(x, y)[c] = sum[c] / count;
        }
    }
    return result;
}

}  // namespace

void RawFilter::chromaticityForTemperature(double temperature, double tint, double& x, double& y) {
    double u, v, nu, nv;
    locusPointAndNormal(temperature, u, v, nu, nv);
    double offset = tint / kTintScale;
    uvToXY(u + nu * offset, v + nv * offset, x, y);
}

void RawFilter::temperatureForChromaticity(double x, double y, double& temperature, double& tint) {
    double u, v;
    xyToUV(x, y, u, v);
    // The locus point nearest (u, v): golden-section search on the mired scale.
    auto distance = [&](double mired) {
        double lu, lv, nu, nv;
        locusPointAndNormal(1e6 / mired, lu, lv, nu, nv);
        return std::hypot(u - lu, v - lv);
    };
    double low = 1e6 / kMaximumTemperature, high = 1e6 / kMinimumTemperature;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double a = high - ratio * (high - low), b = low + ratio * (high - low);
    double fa = distance(a), fb = distance(b);
    for (int i = 0; i < 80; ++i) {
        if (fa < fb) {
            high = b;
            b = a;
            fb = fa;
            a = high - ratio * (high - low);
            fa = distance(a);
        } else {
            low = a;
            a = b;
            fa = fb;
            b = low + ratio * (high - low);
            fb = distance(b);
        }
    }
    temperature = 1e6 / ((low + high) / 2);
    double lu, lv, nu, nv;
    locusPointAndNormal(temperature, lu, lv, nu, nv);
    tint = ((u - lu) * nu + (v - lv) * nv) * kTintScale;
}

base::Result<std::shared_ptr<RawFilter>> RawFilter::createWithURL(const std::string& path) {
    auto bytes = rawsupport::rawFileBytes(path);
    if (!bytes) return bytes.error();
    return createWithBytes(std::move(*bytes));
}

base::Result<std::shared_ptr<RawFilter>> RawFilter::createWithData(base::Data data) {
    auto held = std::make_shared<const base::Data>(std::move(data));
    rawsupport::RawBytes bytes{held, held->data(), held->size(), rawsupport::keyOfBytes(held->data(), held->size())};
    return createWithBytes(std::move(bytes));
}

base::Result<std::shared_ptr<RawFilter>> RawFilter::createWithBytes(rawsupport::RawBytes bytes) {
    auto opened = rawsupport::open(bytes.data, bytes.size);
    if (!opened) return opened.error();
    std::shared_ptr<RawFilter> filter(new RawFilter());
    filter->readCalibration(**opened);
    filter->held_ = std::make_shared<const rawsupport::RawBytes>(std::move(bytes));
    filter->setDefaults();
    return filter;
}

void RawFilter::readCalibration(const LibRaw& raw) {
    const auto& imgdata = raw.imgdata;
    orientation_ = rawsupport::orientationFromFlip(imgdata.sizes.flip);
    width_ = imgdata.sizes.width;
    height_ = imgdata.sizes.height;
    double fromXYZ[3][3];
    double magnitude = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            cameraToSRGB_[r][c] = imgdata.color.rgb_cam[r][c];
            fromXYZ[r][c] = imgdata.color.cam_xyz[r][c];
            cameraFromXYZ_[r][c] = float(fromXYZ[r][c]);
            magnitude += std::fabs(fromXYZ[r][c]);
        }
    }
    // DNG files carry their matrices per calibration illuminant instead: prefer D65 (21), else the first.
    for (int k = 0; magnitude == 0 && k < 2; ++k) {
        const auto& dng = imgdata.color.dng_color[k];
        bool d65 = dng.illuminant == 21 || k == 1;
        double sum = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) sum += std::fabs(dng.colormatrix[r][c]);
        if (sum == 0 || (!d65 && imgdata.color.dng_color[1].illuminant == 21)) continue;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                fromXYZ[r][c] = dng.colormatrix[r][c];
                cameraFromXYZ_[r][c] = dng.colormatrix[r][c];
            }
        magnitude = sum;
    }
    hasColorMatrix_ = magnitude > 0;
    // As shot: the camera's neutral is the inverse of its multipliers; XYZ from the colour matrix.
    const float* multipliers = imgdata.color.cam_mul;
    double toXYZ[3][3];
    if (hasColorMatrix_ && multipliers[0] > 0 && multipliers[1] > 0 && multipliers[2] > 0 &&
        invert3x3(fromXYZ, toXYZ)) {
        double neutral[3] = {1.0 / multipliers[0], 1.0 / multipliers[1], 1.0 / multipliers[2]};
        double xyz[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) xyz[r] += toXYZ[r][c] * neutral[c];
        double sum = xyz[0] + xyz[1] + xyz[2];
        if (sum > 0) temperatureForChromaticity(xyz[0] / sum, xyz[1] / sum, asShotTemperature_, asShotTint_);
    }
}

void RawFilter::setDefaults() {
    std::lock_guard lock(mutex_);
    boost_ = 1;
    temperature_ = asShotTemperature_;
    tint_ = asShotTint_;
    exposure_ = 0;
    scaleFactor_ = 1;
    linearSpaceFilter_ = nullptr;
}

void RawFilter::setValue(const std::string& key, const base::Value& value) {
    std::lock_guard lock(mutex_);
    if (!value.isNumber()) return;
    double number = value.toDouble();
    if (!std::isfinite(number)) return;
    if (key == kInputBoostKey)
        boost_ = std::clamp(number, 0.0, 1.0);
    else if (key == kInputNeutralTemperatureKey)
        temperature_ = std::clamp(number, kMinimumTemperature, kMaximumTemperature);
    else if (key == kInputNeutralTintKey)
        tint_ = std::clamp(number, -150.0, 150.0);
    else if (key == kInputEVKey)
        exposure_ = std::clamp(number, -10.0, 10.0);
    else if (key == kInputScaleFactorKey)
        scaleFactor_ = std::clamp(number, 1e-3, 1.0);
}

base::Value RawFilter::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (key == kInputBoostKey) return boost_;
    if (key == kInputNeutralTemperatureKey) return temperature_;
    if (key == kInputNeutralTintKey) return tint_;
    if (key == kInputEVKey) return exposure_;
    if (key == kInputScaleFactorKey) return scaleFactor_;
    return {};
}

void RawFilter::setLinearSpaceFilter(LinearSpaceFilter filter) {
    std::lock_guard lock(mutex_);
    linearSpaceFilter_ = std::move(filter);
}

bool RawFilter::hasLinearSpaceFilter() const {
    std::lock_guard lock(mutex_);
    return bool(linearSpaceFilter_);
}

int RawFilter::nativeWidth() const {
    return orientation_ >= 5 ? height_ : width_;
}
int RawFilter::nativeHeight() const {
    return orientation_ >= 5 ? width_ : height_;
}

namespace {

// Develops an opened file in the camera's colour space, linear, without white balance, 16 bits.
base::Result<rawsupport::ProcessedImage> developCameraSpace(LibRaw& raw, bool halfSize,
                                                            const std::function<bool()>& gone) {
    auto& params = raw.imgdata.params;
    params.half_size = halfSize ? 1 : 0;
    params.output_bps = 16;
    params.output_color = 0;  // camera colour space: white balance and the matrix are applied here
    params.gamm[0] = 1;
    params.gamm[1] = 1;
    params.no_auto_bright = 1;
    params.use_camera_wb = 0;
    params.use_auto_wb = 0;
    for (float& multiplier : params.user_mul) multiplier = 1;
    params.user_flip = 0;
    params.highlight = 0;
    auto developed = rawsupport::develop(raw, gone);
    if (!developed) return developed.error();
    const libraw_processed_image_t* image = developed->get();
    std::size_t count = std::size_t(image->width) * image->height;
    if (image->bits != 16 || image->colors < 1 || image->data_size < count * image->colors * 2)
        return makeError(kErrorCorrupt, "The RAW data cannot be developed.");
    return developed;
}

// The sRGB curve to 8 bits, by a table over 0..1 fine enough that no step is lost near black.
std::uint8_t encodeSRGB(float linear) {
    constexpr int kSteps = 16384;
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> values(kSteps + 1);
        for (int i = 0; i <= kSteps; ++i) {
            double v = double(i) / kSteps;
            double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            values[std::size_t(i)] = std::uint8_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
        }
        return values;
    }();
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    return table[std::size_t(std::lround(linear * kSteps))];
}

}  // namespace

RawFilter::Steps RawFilter::steps() const {
    Steps steps;
    // White balance: multipliers that turn the neutral of the chosen white point into equal channels.
    if (hasColorMatrix_) {
        double x, y;
        chromaticityForTemperature(temperature_, tint_, x, y);
        double xyz[3] = {x / y, 1.0, (1 - x - y) / y};
        double neutral[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) neutral[r] += cameraFromXYZ_[r][c] * xyz[c];
        double smallest = 1e30;
        for (double n : neutral) smallest = std::min(smallest, n > 0 ? 1.0 / n : 1e30);
        for (int c = 0; c < 3; ++c)
            steps.multipliers[c] = neutral[c] > 0 ? float(1.0 / neutral[c] / smallest) : 1.0f;
        // Normalise so that the neutral of D65 keeps the level it had: green at 1.
        float green = steps.multipliers[1];
        for (float& m : steps.multipliers) m /= green;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) steps.matrix[r][c] = cameraToSRGB_[r][c];
    steps.gain = float(std::exp2(exposure_));
    steps.boost = float(boost_);
    return steps;
}

void RawFilter::Steps::toLinear(const float camera[3], float out[3]) const {
    float balanced[3];
    for (int c = 0; c < 3; ++c) balanced[c] = camera[c] * multipliers[c];
    for (int r = 0; r < 3; ++r) {
        float value = 0;
        for (int c = 0; c < 3; ++c) value += matrix[r][c] * balanced[c];
        out[r] = value * gain;
    }
}

float RawFilter::Steps::boosted(float value) const {
    return boost > 0 ? value + boost * (boostCurve(value) - value) : value;
}

namespace {

// The camera-space demosaic as LibRaw makes it: 16 bits a sample, linear, normalised to the white level.
using CameraSamples = std::shared_ptr<const libraw_processed_image_t>;

float cameraSample(const libraw_processed_image_t& image, std::size_t pixel, int channel) {
    const auto* samples = reinterpret_cast<const std::uint16_t*>(image.data);
    return samples[pixel * image.colors + std::size_t(image.colors == 3 ? channel : 0)] / 65535.0f;
}

// The camera-space demosaic of a RAW at a size, shared (below); `opened` is the file already opened on
// its bytes, if the caller has it.
base::Result<CameraSamples> cameraSamples(const rawsupport::RawBytes& bytes, bool halfSize, LibRaw* opened);

}  // namespace

namespace {

// The passes over a develop's pixels ask whether anyone still wants it every this many pixels.
constexpr std::size_t kPixelsBetweenStops = std::size_t(1) << 16;

base::Error stopped() {
    return makeError(kErrorCancelled, "The RAW develop was stopped.");
}

}  // namespace

base::Result<void> RawFilter::develop(bool halfSize) {
    if (!camera_.empty() && (cameraIsHalfSize_ == halfSize || !cameraIsHalfSize_)) return {};
    auto developed = cameraSamples(*held_, halfSize, nullptr);
    if (!developed) return developed.error();
    // The filter's own floats, made from the shared demosaic: only a filter reads the camera's space
    // at every scale and through a linear-space filter.
    const libraw_processed_image_t& image = **developed;
    const std::size_t count = std::size_t(image.width) * image.height;
    FloatBitmap camera(image.width, image.height);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kPixelsBetweenStops == 0 && rawsupport::readerGone()) return stopped();
        for (int c = 0; c < 3; ++c) camera.pixels[i * 4 + std::size_t(c)] = cameraSample(image, i, c);
        camera.pixels[i * 4 + 3] = 1.0f;
    }
    camera_ = std::move(camera);
    cameraIsHalfSize_ = halfSize;
    ++(halfSize ? develops_.halfSize : develops_.fullSize);
    return {};
}

base::Result<FloatBitmap> RawFilter::outputPixels() {
    std::lock_guard lock(mutex_);
    if (auto developed = develop(scaleFactor_ <= 0.5); !developed) return developed.error();
    const Steps steps = this->steps();
    // The size asked for, upright, and the same as stored (before the orientation turns it).
    const int width = std::max(1, int(std::lround(nativeWidth() * scaleFactor_)));
    const int height = std::max(1, int(std::lround(nativeHeight() * scaleFactor_)));
    const bool turned = orientation_ >= 5;
    const FloatBitmap& camera = camera_;
    const int storedWidth = std::min(turned ? height : width, camera.width);
    const int storedHeight = std::min(turned ? width : height, camera.height);
    // Reduced first, in the camera's space: white balance, the matrix and exposure are linear, so the
    // box-filtered camera values give the pixels they would, and every step after it works at the size
    // asked for instead of the sensor's.
    // Each pass over the pixels stops, as the demosaic does, once the readers have gone.
    const auto gone = [](std::size_t i) { return i % (4 * kPixelsBetweenStops) == 0 && rawsupport::readerGone(); };
    FloatBitmap linear;
    if (storedWidth == camera.width && storedHeight == camera.height) {
        linear = FloatBitmap(camera.width, camera.height);
        for (std::size_t i = 0; i < camera.pixels.size(); i += 4) {
            if (gone(i)) return stopped();
            steps.toLinear(&camera.pixels[i], &linear.pixels[i]);
        }
    } else {
        linear = scaleFloat(camera, storedWidth, storedHeight);
        for (std::size_t i = 0; i < linear.pixels.size(); i += 4) {
            if (gone(i)) return stopped();
            steps.toLinear(&linear.pixels[i], &linear.pixels[i]);
        }
    }
    for (std::size_t i = 3; i < linear.pixels.size(); i += 4) linear.pixels[i] = 1.0f;
    if (linearSpaceFilter_) linearSpaceFilter_(linear);
    if (steps.boost > 0)
        for (std::size_t i = 0; i < linear.pixels.size(); i += 4) {
            if (gone(i)) return stopped();
            for (int c = 0; c < 3; ++c) linear.pixels[i + std::size_t(c)] = steps.boosted(linear.pixels[i + std::size_t(c)]);
        }
    if (rawsupport::readerGone()) return stopped();
    if (orientation_ == 1) return linear;
    return applyOrientation(linear, orientation_);
}

RawFilter::Develops RawFilter::develops() const {
    std::lock_guard lock(mutex_);
    return develops_;
}

namespace {

// This thread's reader (RawFilter::Reader); empty: one that never goes.
std::function<bool()>& currentReader() {
    thread_local std::function<bool()> reader;
    return reader;
}

bool isCancelled(const base::Error& error) {
    return error.domain == kErrorDomain && error.code == kErrorCancelled;
}

// The readers of one develop under way: it goes on while one of them has not gone.
class Readers {
public:
    void add(std::function<bool()> reader) {
        std::lock_guard lock(mutex_);
        if (!reader)
            staying_ = true;
        else
            readers_.push_back(std::move(reader));
    }
    // Asked on the developing thread, the readers' answers outside the lock.
    bool allGone() {
        std::vector<std::function<bool()>> readers;
        {
            std::lock_guard lock(mutex_);
            if (staying_) return false;
            readers = readers_;
        }
        return std::all_of(readers.begin(), readers.end(), [](const auto& gone) { return gone(); });
    }

private:
    std::mutex mutex_;  // guards readers_ and staying_
    std::vector<std::function<bool()>> readers_;
    bool staying_ = false;  // a reader that never goes
};

}  // namespace

RawFilter::Reader::Reader(std::function<bool()> gone)
    : previous_(std::exchange(currentReader(), [gone = std::move(gone)] {
          return rawsupport::developsStopped() || (gone && gone());
      })) {}

RawFilter::Reader::~Reader() {
    currentReader() = std::move(previous_);
}

void RawFilter::stopDevelops(bool stopped) {
    rawsupport::setDevelopsStopped(stopped);
}

bool RawFilter::developsStopped() {
    return rawsupport::developsStopped();
}

namespace {

// The develops of a RAW made lately and those under way, by the RAW's bytes and the size: a RAW is read
// by several readers at once (a page's first picture and its screen picture, the thumbnails prepared
// around it, the picture behind the page, the editor's preview, its strip and its working image), each
// otherwise a develop of seconds of its own, and shown again as the user turns back to it. A reader that
// comes while the develop it needs is under way waits for that one; the last few are kept, within a
// bound. A develop whose readers have all gone stops (RawFilter::Reader) and is not kept.
template <typename Value>
class KeptDevelops {
public:
    using Made = base::Result<Value>;

    KeptDevelops(std::size_t keptCount, std::size_t keptBytes, std::function<std::size_t(const Value&)> bytesOf)
        : keptCount_(keptCount), keptBytes_(keptBytes), bytesOf_(std::move(bytesOf)) {}

    // `keep` says whether a develop made is kept for the readers that come after it (else it serves only
    // those that joined it while it was under way).
    Made develop(const rawsupport::RawKey& raw, bool halfSize, const std::function<Made()>& make,
                 bool keep = true) {
        const Key key{raw, halfSize};
        const std::function<bool()> reader = currentReader();
        std::promise<Made> promise;
        std::shared_future<Made> made;
        std::shared_ptr<Readers> readers;
        bool mine = false;
        {
            std::lock_guard lock(mutex_);
            auto found = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const Entry& entry) { return entry.key == key; });
            if (found != entries_.end()) {
                entries_.splice(entries_.begin(), entries_, found);
                made = found->made;
                readers = found->readers;
                if (readers) readers->add(reader);
            } else {
                made = promise.get_future().share();
                mine = true;
                readers = std::make_shared<Readers>();
                readers->add(reader);
                entries_.push_front(Entry{key, made, 0, readers});
            }
        }
        if (!mine) {
            // Joined first, asked after: the develop counts this reader from before it says it has gone.
            if (reader && reader()) return makeError(kErrorCancelled, "The RAW develop was stopped.");
            return made.get();
        }
        Made result = makeFor(readers, make);
        {
            std::lock_guard lock(mutex_);
            if (result) ++(halfSize ? develops_.halfSize : develops_.fullSize);
            auto found = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const Entry& entry) { return entry.key == key; });
            if (found != entries_.end()) {
                // A failure is not kept: the next reader tries again.
                if (!result || !keep) {
                    entries_.erase(found);
                } else {
                    found->bytes = std::max<std::size_t>(1, bytesOf_(*result));
                    found->readers.reset();
                }
            }
            trim();
        }
        promise.set_value(result);
        return result;
    }

    RawFilter::Develops develops() {
        std::lock_guard lock(mutex_);
        return develops_;
    }

private:
    // The develop made with its readers as this thread's reader (a develop it reads in turn has them
    // as its reader); made again when a reader that joined as it stopped still wants it.
    static Made makeFor(const std::shared_ptr<Readers>& readers, const std::function<Made()>& make) {
        // Not a RawFilter::Reader: these readers may include one that stays after the exit.
        struct AsReader {
            std::function<bool()> previous;
            ~AsReader() { currentReader() = std::move(previous); }
        } asReader{std::exchange(currentReader(), [readers] { return readers->allGone(); })};
        for (;;) {
            Made result = make();
            if (result || !isCancelled(result.error()) || readers->allGone()) return result;
        }
    }

    struct Key {
        rawsupport::RawKey raw;
        bool halfSize = false;
        bool operator==(const Key& other) const { return halfSize == other.halfSize && raw.sameRaw(other.raw); }
    };
    struct Entry {
        Key key;
        std::shared_future<Made> made;
        std::size_t bytes = 0;  // 0 while under way
        std::shared_ptr<Readers> readers;  // while under way
    };

    // The oldest made develops go first; those under way stay for the readers waiting on them.
    void trim() {
        std::size_t count = 0, bytes = 0;
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            const bool under = entry->bytes == 0;
            if (!under && (count >= keptCount_ || bytes + entry->bytes > keptBytes_)) {
                entry = entries_.erase(entry);
                continue;
            }
            if (!under) ++count, bytes += entry->bytes;
            ++entry;
        }
    }

    const std::size_t keptCount_, keptBytes_;
    const std::function<std::size_t(const Value&)> bytesOf_;
    std::mutex mutex_;          // guards entries_ and develops_
    std::list<Entry> entries_;  // the most recently read first
    RawFilter::Develops develops_;
};

// The default renderings (8 bits a channel): the last three, within 160 MB.
KeptDevelops<Bitmap>& defaultRenderings() {
    static auto& renderings = *new KeptDevelops<Bitmap>(3, std::size_t(160) << 20, [](const Bitmap& bitmap) {
        return bitmap.pixels.size() + bitmap.pixels16.size() * 2;
    });  // readers may run until exit
    return renderings;
}

// The demosaics in the camera's space, which the default renderings and the RAW filters develop from:
// the last one, within 128 MB (a half-size one of a 24 MP file is 36 MB).
KeptDevelops<CameraSamples>& cameraDevelops() {
    static auto& develops = *new KeptDevelops<CameraSamples>(
        1, std::size_t(128) << 20,
        [](const CameraSamples& image) { return image ? std::size_t(image->data_size) : 0; });
    return develops;
}

base::Result<CameraSamples> cameraSamples(const rawsupport::RawBytes& bytes, bool halfSize, LibRaw* opened) {
    return cameraDevelops().develop(bytes.key, halfSize, [&]() -> base::Result<CameraSamples> {
        std::unique_ptr<LibRaw> own;
        // The caller's opened file serves the first attempt only (one stopped cannot develop again).
        LibRaw* raw = std::exchange(opened, nullptr);
        if (!raw) {
            auto open = rawsupport::open(bytes.data, bytes.size);
            if (!open) return open.error();
            own = std::move(*open);
            raw = own.get();
        }
        auto developed = developCameraSpace(*raw, halfSize, currentReader());
        if (!developed) return developed.error();
        return CameraSamples(std::move(*developed));
    });
}

// The RAW files read lately and those being read, shared by their readers as the develops are: the last
// two, within 512 MB (the editor's RAW filter holds the one it edits anyway).
KeptDevelops<rawsupport::RawBytes>& rawFiles() {
    static auto& files = *new KeptDevelops<rawsupport::RawBytes>(
        2, std::size_t(512) << 20, [](const rawsupport::RawBytes& bytes) { return bytes.size; });
    return files;
}

}  // namespace

namespace rawsupport {

RawKey keyOfBytes(const std::uint8_t* data, std::size_t size) {
    RawKey key;
    key.hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
    key.size = size;
    return key;
}

bool readerGone() {
    const auto& reader = currentReader();
    return reader && reader();
}

base::Result<RawBytes> heldRawFile(const FileBytes& file, const std::function<base::Result<ReadBytes>()>& read) {
    auto readOnce = [&]() -> base::Result<RawBytes> {
        auto bytes = read();
        if (!bytes) return bytes.error();
        auto held = std::make_shared<const ReadBytes>(std::move(*bytes));
        return RawBytes{held, held->data(), held->size(), {}};
    };
    // A file changed within the last seconds may be changed again within the same tick of the file
    // system's clock, its identity unchanged: it is read alone and its develops go by its bytes.
    constexpr std::int64_t kSettledNanoseconds = std::int64_t(2) * 1000000000;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const base::File::Identity& identity = file.identity();
    if (identity.inode == 0 || identity.modified > now - kSettledNanoseconds) {
        auto bytes = readOnce();
        if (bytes) bytes->key = keyOfBytes(bytes->data, bytes->size);
        return bytes;
    }
    RawKey key;
    key.file = identity;
    key.size = std::size_t(identity.size);
    // The bytes' hash too, made once as the file is read: develops made while it was just written are
    // kept by it.
    auto bytes = rawFiles().develop(key, false, [&]() -> base::Result<RawBytes> {
        auto read = readOnce();
        if (read) read->key.hash = keyOfBytes(read->data, read->size).hash;
        return read;
    });
    if (bytes) bytes->key = RawKey{identity, bytes->key.hash, key.size};
    return bytes;
}

base::Result<Bitmap> defaultRendering(const RawBytes& bytes, bool halfSize) {
    return defaultRenderings().develop(bytes.key, halfSize,
                                       [&] { return RawFilter::developDefaultRendering(bytes, halfSize); });
}

}  // namespace rawsupport

base::Result<Bitmap> RawFilter::defaultRendering(const std::uint8_t* data, std::size_t size, bool halfSize) {
    return rawsupport::defaultRendering(rawsupport::RawBytes{nullptr, data, size, rawsupport::keyOfBytes(data, size)},
                                        halfSize);
}

RawFilter::Develops RawFilter::demosaics() {
    return cameraDevelops().develops();
}

base::Result<Bitmap> RawFilter::developDefaultRendering(const rawsupport::RawBytes& bytes, bool halfSize) {
    auto opened = rawsupport::open(bytes.data, bytes.size);
    if (!opened) return opened.error();
    RawFilter filter;
    filter.readCalibration(**opened);
    filter.setDefaults();
    const Steps steps = filter.steps();
    auto developed = cameraSamples(bytes, halfSize, opened->get());
    if (!developed) return developed.error();
    const libraw_processed_image_t& image = **developed;
    const std::size_t count = std::size_t(image.width) * image.height;
    Bitmap bitmap(image.width, image.height);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kPixelsBetweenStops == 0 && rawsupport::readerGone()) return stopped();
        float camera[3], linear[3];
        for (int c = 0; c < 3; ++c) camera[c] = cameraSample(image, i, c);
        steps.toLinear(camera, linear);
        std::uint8_t* out = bitmap.pixels.data() + i * 4;
        for (int c = 0; c < 3; ++c) out[c] = encodeSRGB(steps.boosted(linear[c]));
        out[3] = 255;
    }
    return bitmap;
}

}  // namespace imageio
