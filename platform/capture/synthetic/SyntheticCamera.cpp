/*
 * Simulates camera and microphone hardware in software, so that capture code can run with no
 * device attached. A procedural scene (colour chart, spoke star, grey ramp, moving disc) is kept
 * as 12-bit reflectances, and a stream frame or a still is that scene multiplied by exposure and
 * white balance and encoded to BGRA, with an optional RAW mosaic for stills. Controls change a
 * settings record guarded by the driver's mutex; a frame first moves the automatic exposure, focus
 * and white balance on by one step, then renders from a copy of that record with the mutex
 * released. Event, frame and audio handlers likewise run with no driver mutex held, so they may
 * call back into the driver. The provider holds the list of drivers and tells one watcher when it
 * changes.
 */
#include "platform/capture/synthetic/SyntheticCamera.h"

#include "platform/capture/detail/WhiteBalance.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <list>

namespace capture {
namespace {

constexpr double kSceneTemperature = 5000;  // the light on the scene
constexpr double kSceneFocus = 0.5;         // lens position at which the scene is sharp
constexpr int kLinearMax = 4095;            // base reflectances are 12-bit fixed point
constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kSyntheticStillBuffers = 2;  // still buffers kept for reuse

base::Error driverError(ErrorCode code, const std::string& message) {
    return base::Error{kErrorDomain, code, message};
}

// Undoes the sRGB curve that encodeTable applies, so a chart patch comes back as its own sRGB
// value when the light factors are 1. For example, 200 becomes a reflectance of about 0.578, is
// stored as 2365 and is encoded to 200 again.
double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Maps a linear value of 0 to 4095 to its 8-bit sRGB code. The table is built on the first call,
// and C++ makes that initialisation of a local static happen once even if several threads arrive
// together. A reflectance of 0.18 is entry 737 and encodes to 118.
const std::array<std::uint8_t, kLinearMax + 1>& encodeTable() {
    static const auto table = [] {
        std::array<std::uint8_t, kLinearMax + 1> values{};
        for (int i = 0; i <= kLinearMax; ++i) {
            double v = double(i) / kLinearMax;
            double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            values[std::size_t(i)] = std::uint8_t(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
        }
        return values;
    }();
    return table;
}

// The chart's 24 patches (sRGB).
constexpr std::array<std::array<int, 3>, 24> kChart = {{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
}};

// How much of the camera's field a picture of a shape shows, in units of the stills' field (a still
// shows 0...1 across and down): the stills' field widened, or heightened, to the picture's shape, as
// on a sensor whose stills are the middle of a wider stream. Pixels stay square, so a round thing is
// round in every picture, and a stream holds all that a still of the same moment does.
struct SyntheticFieldSpan {
    double width = 1, height = 1;
};

// One of the two spans is 1 in either case, so the field grows around the still and is not
// cropped. With 4:3 stills, a 1920 x 1080 picture has a width span of 1.778 / 1.333 = 1.333, and a
// square one has a height span of 1.333.
SyntheticFieldSpan syntheticFieldSpan(int width, int height, double stillAspect) {
    const double aspect = double(width) / height;
    if (aspect >= stillAspect) return {aspect / stillAspect, 1};
    return {1, stillAspect / aspect};
}

// Reflectance (linear, 0...1) of the still scene at (u, v), both 0...1 across the stills' field
// (`stillAspect` wide for 1 high); beyond it, what a wider picture shows around it.
std::array<double, 3> sceneAt(double u, double v, double stillAspect) {
    // Grey gradient along the bottom.
    if (v > 0.8) {
        // The clamp holds the ramp at its end values where a wider picture looks past the stills'
        // field, which keeps the reflectance between 0.03 and 0.93.
        double g = 0.03 + 0.9 * std::clamp(u, 0.0, 1.0);
        return {g, g, g};
    }
    // Colour chart on the left.
    if (u >= 0.04 && u < 0.56 && v >= 0.08 && v < 0.72) {
        // Turns the position into patch units, 6 across and 4 down: the whole part picks the
        // patch, the fraction is the place inside it. At u = 0.17, v = 0.16 this gives cu = 1.5
        // and cv = 0.5, the middle of the second patch in the top row.
        double cu = (u - 0.04) / 0.52 * 6, cv = (v - 0.08) / 0.64 * 4;
        int column = int(cu), row = int(cv);
        double fu = cu - column, fv = cv - row;
        // The outer 8 % on each side of a cell is near black, which draws the frame between
        // patches.
        if (fu < 0.08 || fu > 0.92 || fv < 0.08 || fv > 0.92) return {0.02, 0.02, 0.02};
        // Rounding can bring cu or cv up to exactly 6 or 4 just inside the chart's far edges, so
        // the indices are clamped to stay within the table.
        const auto& patch = kChart[std::size_t(std::clamp(row, 0, 3) * 6 + std::clamp(column, 0, 5))];
        return {srgbToLinear(patch[0] / 255.0), srgbToLinear(patch[1] / 255.0),
                srgbToLinear(patch[2] / 255.0)};
    }
    // Fine detail on the right: a star of 72 spokes, finer towards its centre.
    double cx = 0.78, cy = 0.4, radius = 0.3;
    // The horizontal distance is scaled to units of the field's height, as dy already is. Without
    // this the star would be an ellipse on stills that are not square.
    double dx = (u - cx) * stillAspect, dy = v - cy;
    double distance = std::sqrt(dx * dx + dy * dy);
    if (distance < radius) {
        double angle = std::atan2(dy, dx);
        // The sine goes through 72 periods in a full turn, and its sign gives 72 bright and 72
        // dark wedges of 2.5 degrees each.
        double s = std::sin(angle * 72);
        double g = s > 0 ? 0.85 : 0.04;
        return {g, g, g};
    }
    return {0.18, 0.18, 0.18};
}

// Blurs 3-channel rows and columns with a box of the radius, twice (close to a Gaussian).
void boxBlur(std::vector<std::uint16_t>& pixels, int width, int height, int radius) {
    // A lens at the scene's focus gives radius 0, and the sharp picture is then left untouched.
    if (radius <= 0) return;
    // Holds one finished row or column. Results can't go straight into the pixels, because the
    // sliding window still has to read the unblurred values it passed up to `radius` positions
    // ago.
    std::vector<std::uint16_t> line(std::size_t(std::max(width, height)) * 3);
    // Blurs `count` lines of `length` pixels. `index(i, j)` gives the first channel of pixel j on
    // line i, which lets the same code run along rows and along columns.
    auto pass = [&](int count, int length, auto index) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) {
                std::int64_t sum = 0;
                int window = 2 * radius + 1;
                // Fills the window around pixel 0. Positions past either end repeat the edge
                // pixel, so borders don't darken.
                for (int k = -radius; k <= radius; ++k)
                    sum += pixels[index(i, std::clamp(k, 0, length - 1)) + c];
                // On entry to each step `sum` covers the window centred on j, then one pixel
                // leaves and one enters, so the cost per pixel doesn't depend on the radius. With
                // radius 1 and the values 10, 20, 30 the sums are 40, 60 and 80, which give 13, 20
                // and 26.
                for (int j = 0; j < length; ++j) {
                    line[std::size_t(j) * 3 + c] = std::uint16_t(sum / window);
                    int out = std::clamp(j - radius, 0, length - 1),
                        in = std::clamp(j + radius + 1, 0, length - 1);
                    sum += pixels[index(i, in) + c] - pixels[index(i, out) + c];
                }
            }
            for (int j = 0; j < length; ++j)
                for (int c = 0; c < 3; ++c) pixels[index(i, j) + c] = line[std::size_t(j) * 3 + c];
        }
    };
    for (int repeat = 0; repeat < 2; ++repeat) {
        // The two lambdas differ in the order of their parameters: here the line is a row and the
        // position is x, in the next pass the line is a column and the position is y.
        pass(height, width, [&](int y, int x) { return (std::size_t(y) * width + x) * 3; });
        pass(width, height, [&](int x, int y) { return (std::size_t(y) * width + x) * 3; });
    }
}

}  // namespace

// The state behind the controls, shared by set, get, the frame thread and stills under the
// driver's mutex. The three automatic modes are numbers: below 0.5 is manual, 1 keeps adjusting,
// and above 1.5 adjusts once and then falls back to 0.
struct SyntheticCameraDriver::Settings {
    double exposureAuto = 1, exposureTime = 1.0 / 60, iso = 100, bias = 0;
    double whiteBalanceAuto = 1, temperature = kSceneTemperature, tint = 0;
    double focusAuto = 1, lensPosition = kSceneFocus;
    double zoom = 1, torch = 0, powerLine = 1;
    bool adjustingExposure = false, adjustingFocus = false, adjustingWhiteBalance = false;
    // Frames left in the adjustment under way; 0 means none is running.
    int exposureSteps = 0, focusSteps = 0, whiteBalanceSteps = 0;
    // How far the exposure is from its target, in stops, as deliverFrame last worked it out.
    double offset = 0;
};

// The still scene rendered at a size, zoom and blur (reflectances, 12-bit), the last few kept. A
// picture of another shape than the stills (`stillAspect`) shows more of the field around them.
struct SyntheticCameraDriver::SceneCache {
    struct Entry {
        int width, height, zoomKey, blur;
        std::shared_ptr<const std::vector<std::uint16_t>> pixels;
    };
    explicit SceneCache(double stillAspect) : stillAspect(stillAspect) {}
    const double stillAspect;
    std::mutex mutex;  // guards entries
    std::list<Entry> entries;

    // Looks the picture up under the mutex but renders with the mutex released, so a slow render
    // doesn't hold up a caller whose picture is already there. Two callers that miss on the same
    // key at once each render it, with equal results.
    std::shared_ptr<const std::vector<std::uint16_t>> get(int width, int height, double zoom, int blur) {
        // Zoom is compared in hundredths, as an exact match on doubles would miss too easily:
        // 1.234 and 1.23 both become 123.
        int zoomKey = int(std::lround(zoom * 100));
        {
            std::lock_guard lock(mutex);
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->width == width && it->height == height && it->zoomKey == zoomKey &&
                    it->blur == blur) {
                    // Moves the hit to the front without copying it, so that the entry dropped at
                    // the other end is the one unused for longest.
                    entries.splice(entries.begin(), entries, it);
                    return entries.front().pixels;
                }
        }
        auto pixels = std::make_shared<std::vector<std::uint16_t>>(std::size_t(width) * height * 3);
        const SyntheticFieldSpan span = syntheticFieldSpan(width, height, stillAspect);
        // Taken from the key and not from `zoom`, so the pixels depend on nothing but the key they
        // are stored under.
        const double scale = zoomKey / 100.0;
        for (int y = 0; y < height; ++y) {
            // Samples at the pixel's centre, hence the + 0.5, and scales about the middle of the
            // field. At zoom 2 with a span of 1 the picture covers 0.25 to 0.75 of the field.
            // discAt holds the inverse of this mapping, and the two must change together or the
            // disc would drift against the scene.
            double v = 0.5 + ((y + 0.5) / height - 0.5) * span.height / scale;
            for (int x = 0; x < width; ++x) {
                double u = 0.5 + ((x + 0.5) / width - 0.5) * span.width / scale;
                auto rgb = sceneAt(u, v, stillAspect);
                std::uint16_t* p = pixels->data() + (std::size_t(y) * width + x) * 3;
                for (int c = 0; c < 3; ++c)
                    p[c] = std::uint16_t(std::lround(rgb[std::size_t(c)] * kLinearMax));
            }
        }
        // The blur has to be finished before the picture enters the list, because from then on
        // other threads may read it without a lock.
        boxBlur(*pixels, width, height, blur);
        std::lock_guard lock(mutex);
        entries.push_front({width, height, zoomKey, blur, pixels});
        if (entries.size() > 4) entries.pop_back();
        return pixels;
    }
};

namespace {

struct Exposure {
    double level;                   // 1: well exposed
    std::array<double, 3> channel;  // per-channel factor after white balance
};

// What reaches the sensor: time x ISO x light, plus the torch and the flash.
double lightLevel(double time, double iso, double sceneLight, double torch, bool flash) {
    double level = time * iso / 100.0 * 60.0 * (sceneLight + 0.5 * torch);
    if (flash) level += iso / 100.0 * 1.5;
    return level;
}

// Multiplies the colour of the scene's light by the gains chosen for the camera's temperature and
// tint. Dividing by the largest product makes the strongest channel exactly 1, so that white
// balance shifts colour while the brightness stays with the exposure level.
std::array<double, 3> whiteBalanceFactors(double temperature, double tint) {
    auto light = detail::lightRGB(kSceneTemperature, 0);
    WhiteBalanceGains gains = detail::gainsForTemperatureAndTint(temperature, tint);
    std::array<double, 3> product = {light[0] * gains.redGain, light[1] * gains.greenGain,
                                     light[2] * gains.blueGain};
    double largest = std::max({product[0], product[1], product[2]});
    return {product[0] / largest, product[1] / largest, product[2] / largest};
}

// Grows with the distance from the sharp position and with the width, so that a small and a large
// picture look equally out of focus. At lens position 1 the radius is 14 pixels in a picture 1280
// wide and 7 in one 640 wide.
int blurRadius(double lensPosition, int width) {
    return int(std::lround(std::fabs(lensPosition - kSceneFocus) * 2.0 * 14.0 * width / 1280.0));
}

// The moving disc: centre and radius in pixels at time t (seconds), in a picture of the part of the
// field that syntheticFieldSpan gives.
struct Disc {
    double x, y, radius;
};

Disc discAt(double time, int width, int height, double zoom, double stillAspect) {
    const SyntheticFieldSpan span = syntheticFieldSpan(width, height, stillAspect);
    // Swings between 0.15 and 0.85 of the field, once in about 7 seconds, starting from the middle
    // at time 0.
    double u = 0.15 + 0.7 * (0.5 + 0.5 * std::sin(time * 0.9));
    // Centres the disc in the strip between the chart, which ends at 0.72, and the grey ramp,
    // which starts at 0.8.
    double v = 0.76;
    return {((u - 0.5) * zoom / span.width + 0.5) * width, ((v - 0.5) * zoom / span.height + 0.5) * height,
            0.05 * height * zoom / span.height};
}

// Renders the scene into BGRA pixels with the per-channel factors, ISO noise and the disc.
void renderBGRA(const std::vector<std::uint16_t>& base, PixelBuffer& out,
                const std::array<double, 3>& factors, double iso, double time, double zoom,
                double stillAspect, std::uint32_t seed) {
    const auto& encode = encodeTable();
    // Light and sRGB encoding are combined into one table per channel, which leaves a mere lookup
    // for a pixel. A factor that takes a value past the top is cut to white: 2000 x 2.5 = 5000
    // becomes 4095, which encodes to 255.
    std::array<std::array<std::uint8_t, kLinearMax + 1>, 3> tables;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i <= kLinearMax; ++i)
            tables[std::size_t(c)][std::size_t(i)] =
                encode[std::size_t(std::min<double>(kLinearMax, std::lround(i * factors[std::size_t(c)])))];
    int width = out.width(), height = out.height();
    Disc disc = discAt(time, width, height, zoom, stillAspect);
    // On the same 12-bit linear scale as the base picture, so the disc passes through the same
    // tables and reacts to exposure and white balance like the rest of the scene.
    std::array<std::uint16_t, 3> discColor = {
        std::uint16_t(0.55 * kLinearMax), std::uint16_t(0.06 * kLinearMax), std::uint16_t(0.05 * kLinearMax)};
    // The largest change noise makes to a pixel, in 8-bit steps. It is 0 up to ISO 400, 4 at ISO
    // 800 and 6 at ISO 1600.
    int noise = iso > 400 ? int(std::lround(std::sqrt(iso / 400.0) * 3)) : 0;
    // The xorshift below would stay at 0 if it started there; the + 1 lets seed 0 start from 1.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = base.data() + std::size_t(y) * width * 3;
        std::uint8_t* row = out.baseAddress() + std::size_t(y) * out.bytesPerRow();
        // The disc's pixels are those whose centres lie inside it, across as down (as in the RAW
        // mosaic), so that it is as wide as it is tall.
        double dy = y + 0.5 - disc.y;
        bool discRow = std::fabs(dy) < disc.radius;
        double halfWidth = discRow ? std::sqrt(disc.radius * disc.radius - dy * dy) : 0;
        // First and last pixel of the disc on this row. With the centre at 10 and a half width of
        // 2 they are 8 and 11, whose centres 8.5 and 11.5 lie inside 8 to 12. Rows that miss the
        // disc get the empty range 1 to 0, so the test in the loop needs no extra flag.
        int discStart = discRow ? int(std::floor(disc.x - halfWidth + 0.5)) : 1,
            discEnd = discRow ? int(std::ceil(disc.x + halfWidth - 0.5)) - 1 : 0;
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* p =
                (x >= discStart && x <= discEnd) ? discColor.data() : in + std::size_t(x) * 3;
            std::uint8_t* o = row + std::size_t(x) * 4;
            // The base picture is in the order red, green, blue and the output in the order blue,
            // green, red, alpha.
            o[0] = tables[2][p[2]];
            o[1] = tables[1][p[1]];
            o[2] = tables[0][p[0]];
            o[3] = 255;
            if (noise) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // A value from -noise to +noise. It is added alike to the three colours, so the
                // grain changes brightness and not hue, apart from the clamping at 0 and 255.
                int n = int(state % std::uint32_t(2 * noise + 1)) - noise;
                for (int c = 0; c < 3; ++c) o[c] = std::uint8_t(std::clamp(int(o[c]) + n, 0, 255));
            }
        }
    }
}

// Moves one step of the `steps` still to go and counts them down. Dividing the remaining distance
// by the remaining steps gives equal steps, and if the target shifts on the way the rest is spread
// anew. The last step returns the target itself, which leaves no rounding error behind. The
// logarithmic form takes equal ratios, such as 100, 200, 400, 800 in three steps, and needs both
// values above 0.
double moveTowards(double current, double target, int& steps, bool logarithmic) {
    if (steps <= 1) {
        steps = 0;
        return target;
    }
    double result = logarithmic ? std::exp(std::log(current) + (std::log(target) - std::log(current)) / steps)
                                : current + (target - current) / steps;
    --steps;
    return result;
}

// Width : height of the camera's stills (of its stream when it names no still size).
double syntheticStillAspect(const SyntheticCameraOptions& options) {
    const Dimensions still = options.stillDimensions.width > 0 && options.stillDimensions.height > 0
                                 ? options.stillDimensions
                                 : options.videoDimensions;
    return still.width > 0 && still.height > 0 ? double(still.width) / still.height : 4.0 / 3.0;
}

}  // namespace

// Members are initialised in the order the class declares them, so `options_` must be declared
// ahead of `cache_`, whose aspect is read from the options already moved in.
SyntheticCameraDriver::SyntheticCameraDriver(SyntheticCameraOptions options)
    : options_(std::move(options)),
      settings_(std::make_unique<Settings>()),
      cache_(std::make_unique<SceneCache>(syntheticStillAspect(options_))) {
    description_.uniqueID = options_.uniqueID;
    description_.localizedName = options_.localizedName;
    description_.manufacturer = options_.manufacturer;
    description_.modelID = options_.modelID;
    description_.position = options_.position;
    description_.deviceType = options_.deviceType;
    description_.mediaType = MediaType::Video;
    description_.hasFlash = options_.hasFlash;
    description_.hasTorch = options_.hasTorch;
    description_.maxBracketedCapturePhotoCount = options_.maxBracketedCapturePhotoCount;
    // A point of interest only makes sense where the matching automatic mode exists, so both flags
    // follow the list of unsupported controls.
    description_.focusPointOfInterestSupported = !options_.unsupportedControls.count(Control::FocusAuto);
    description_.exposurePointOfInterestSupported =
        !options_.unsupportedControls.count(Control::ExposureAuto);
    Format format;
    format.videoDimensions = options_.videoDimensions;
    format.highResolutionStillImageDimensions = options_.stillDimensions;
    // A frame rate of 0 or less means that no thread produces frames and pushFrame delivers them;
    // the format still needs a usable rate, hence 30.
    format.maxFrameRate = options_.frameRate > 0 ? options_.frameRate : 30;
    format.minExposureDuration = options_.minExposureDuration;
    format.maxExposureDuration = options_.maxExposureDuration;
    format.minISO = options_.minISO;
    format.maxISO = options_.maxISO;
    format.videoMaxZoomFactor =
        options_.unsupportedControls.count(Control::Zoom) ? 1.0 : options_.maxZoomFactor;
    // Left unset without RAW support, in line with captureStill, which refuses such requests.
    if (options_.hasRaw) format.rawPixelFormat = options_.rawPixelFormat;
    description_.formats.push_back(format);
    settings_->iso = options_.minISO;
    // 1/60 s is brought into the camera's own range, so the starting state already obeys the
    // limits that set enforces later.
    settings_->exposureTime =
        std::clamp(1.0 / 60, options_.minExposureDuration.seconds(), options_.maxExposureDuration.seconds());
}

SyntheticCameraDriver::~SyntheticCameraDriver() {
    // The frame thread uses this object, so it has to end before the members go away; destroying a
    // std::thread that is still joinable would also terminate the program.
    stopStreaming();
}

base::Result<void> SyntheticCameraDriver::open() {
    std::lock_guard lock(mutex_);
    if (disconnected_)
        return driverError(kErrorDeviceDisconnected,
                           "The camera \"" + options_.localizedName + "\" is not connected.");
    return {};
}

void SyntheticCameraDriver::close() {}

base::Result<void> SyntheticCameraDriver::lockForConfiguration() {
    // Refusal depends on the options alone. No lock is held afterwards, so nothing has to be
    // released.
    if (options_.refusesLock)
        return driverError(kErrorDeviceLocked, "The camera \"" + options_.localizedName +
                                                   "\" cannot be locked for configuration.");
    return {};
}

// Reads nothing but the options, which stay as constructed, so it needs no mutex; set and get call
// it before they take theirs. An empty result means the control doesn't exist, and both of them
// turn that into an error.
std::optional<ControlRange> SyntheticCameraDriver::range(Control control) const {
    if (options_.unsupportedControls.count(control)) return std::nullopt;
    switch (control) {
        case Control::ExposureAuto:
        case Control::WhiteBalanceAuto:
        case Control::FocusAuto:
            return ControlRange{0, 2, 1, 1};
        case Control::ExposureTime:
            return ControlRange{options_.minExposureDuration.seconds(),
                                options_.maxExposureDuration.seconds(), 0, 1.0 / 60};
        case Control::ISO:
            return ControlRange{options_.minISO, options_.maxISO, 0, options_.minISO};
        case Control::ExposureBias:
            return ControlRange{-8, 8, 0, 0};
        case Control::WhiteBalanceTemperature:
            return ControlRange{detail::kMinTemperature, detail::kMaxTemperature, 1, kSceneTemperature};
        case Control::WhiteBalanceTint:
            return ControlRange{-150, 150, 0, 0};
        case Control::LensPosition:
            return ControlRange{0, 1, 0, kSceneFocus};
        case Control::Zoom:
            return ControlRange{1, options_.maxZoomFactor, 0, 1};
        case Control::Torch:
            if (!options_.hasTorch) return std::nullopt;
            return ControlRange{0, 1, 0, 0};
        case Control::PowerLineFrequency:
            return ControlRange{0, 3, 1, 1};
        case Control::ExposureTargetOffset:
            return ControlRange{-8, 8, 0, 0};
        case Control::FocusRange:
        case Control::Stabilization:  // the simulation has neither
            return std::nullopt;
    }
    return std::nullopt;
}

// Checks in order that the control exists, that the camera is connected and that the control isn't
// set up to fail, and only then clamps and stores the value, so a failed call leaves the settings
// as they were. A new value shows in the next frame or still. It doesn't turn off the matching
// automatic mode: while that runs, deliverFrame steers the value back to its own target.
base::Result<double> SyntheticCameraDriver::set(Control control, double value) {
    auto limits = range(control);
    if (!limits) return driverError(kErrorUnsupported, "The camera has no such control.");
    std::lock_guard lock(mutex_);
    if (disconnected_)
        return driverError(kErrorDeviceDisconnected,
                           "The camera \"" + options_.localizedName + "\" is not connected.");
    if (options_.failingControls.count(control))
        return driverError(kErrorOperationFailed,
                           "The camera \"" + options_.localizedName + "\" refused the setting.");
    value = std::clamp(value, limits->minimum, limits->maximum);
    Settings& s = *settings_;
    switch (control) {
        case Control::ExposureAuto:
            s.exposureAuto = value;
            break;
        case Control::ExposureTime:
            s.exposureTime = value;
            break;
        case Control::ISO:
            s.iso = value;
            break;
        case Control::ExposureBias:
            s.bias = value;
            break;
        case Control::WhiteBalanceAuto:
            s.whiteBalanceAuto = value;
            break;
        case Control::WhiteBalanceTemperature:
            s.temperature = value;
            break;
        case Control::WhiteBalanceTint:
            s.tint = value;
            break;
        case Control::FocusAuto:
            s.focusAuto = value;
            break;
        case Control::LensPosition:
            s.lensPosition = value;
            break;
        case Control::Zoom:
            s.zoom = value;
            break;
        case Control::Torch:
            s.torch = value;
            break;
        case Control::PowerLineFrequency:
            s.powerLine = std::round(value);
            break;
        // The offset has a range, so it gets past the first check and must be refused here;
        // deliverFrame computes it.
        case Control::ExposureTargetOffset:
            return driverError(kErrorUnsupported, "The exposure offset is read only.");
        case Control::FocusRange:
        case Control::Stabilization:
            return driverError(kErrorUnsupported, "The camera has no such control.");
    }
    return value;
}

base::Result<double> SyntheticCameraDriver::get(Control control) {
    if (!range(control)) return driverError(kErrorUnsupported, "The camera has no such control.");
    std::lock_guard lock(mutex_);
    const Settings& s = *settings_;
    switch (control) {
        case Control::ExposureAuto:
            return s.exposureAuto;
        case Control::ExposureTime:
            return s.exposureTime;
        case Control::ISO:
            return s.iso;
        case Control::ExposureBias:
            return s.bias;
        case Control::WhiteBalanceAuto:
            return s.whiteBalanceAuto;
        case Control::WhiteBalanceTemperature:
            return s.temperature;
        case Control::WhiteBalanceTint:
            return s.tint;
        case Control::FocusAuto:
            return s.focusAuto;
        case Control::LensPosition:
            return s.lensPosition;
        case Control::Zoom:
            return s.zoom;
        case Control::Torch:
            return s.torch;
        case Control::PowerLineFrequency:
            return s.powerLine;
        case Control::ExposureTargetOffset:
            return s.offset;
        // range returns nothing for these two, so get has already left with an error; the cases
        // keep the switch complete.
        case Control::FocusRange:
        case Control::Stabilization:
            return 0.0;
    }
    return 0.0;
}

double SyntheticCameraDriver::exposureLevel() const {
    std::lock_guard lock(mutex_);
    return lightLevel(settings_->exposureTime, settings_->iso, options_.sceneLight, settings_->torch, false);
}

base::Result<void> SyntheticCameraDriver::startStreaming(const Format& format, FrameHandler frames,
                                                         AudioHandler, EventHandler events) {
    // Called before the mutex is taken, so a gate that blocks doesn't stop other calls to the
    // driver.
    if (options_.startGate) options_.startGate();
    std::lock_guard lock(mutex_);
    if (disconnected_)
        return driverError(kErrorDeviceDisconnected,
                           "The camera \"" + options_.localizedName + "\" is not connected.");
    // A second start succeeds without effect: the handlers and the format of the first one stay in
    // use.
    if (streaming_) return {};
    Dimensions size = format.videoDimensions.width > 0 ? format.videoDimensions : options_.videoDimensions;
    // Eight buffers bound how many frames consumers can hold at once; when they are all out,
    // deliverFrame drops the frame.
    pool_ = PixelBufferPool::create(size.width, size.height, PixelFormat::BGRA32, 8);
    frames_ = std::move(frames);
    events_ = std::move(events);
    streaming_ = true;
    stopRequested_ = false;
    if (options_.frameRate > 0) thread_ = std::thread([this] { streamLoop(); });
    return {};
}

// May be called repeatedly, and also without a start, because the second call finds an empty
// thread object. Called from another thread, it returns after the frame thread has ended.
void SyntheticCameraDriver::stopStreaming() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        streaming_ = false;
        frames_ = nullptr;
        events_ = nullptr;
        // The thread is moved out so that it can be joined with the mutex released. streamLoop
        // needs that mutex to see the stop request, and joining while holding it would deadlock.
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();  // stopped from one of its own handlers: it ends after this frame
        else
            thread.join();
    }
}

bool SyntheticCameraDriver::isStreaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

// Needs a frame rate above 0, which startStreaming checks before it creates the thread. The first
// frame comes one interval after the start.
void SyntheticCameraDriver::streamLoop() {
    auto interval = std::chrono::duration<double>(1.0 / options_.frameRate);
    auto next = std::chrono::steady_clock::now();
    while (true) {
        {
            std::unique_lock lock(mutex_);
            // The deadline advances from the previous deadline and not from the present time, so
            // rendering time doesn't add up into drift. After a slow frame the next deadline may
            // already be past, and the loop then catches up without waiting.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
            wake_.wait_until(lock, next, [this] { return stopRequested_; });
            if (stopRequested_) return;
        }
        // Outside the block above, because deliverFrame takes the mutex itself.
        deliverFrame();
    }
}

void SyntheticCameraDriver::pushFrame(std::optional<Time> time) {
    // Runs on the caller's thread, handlers included, and does nothing unless the camera is
    // streaming and connected.
    deliverFrame(time);
}

// Final for this driver: the flag isn't cleared again, and open, set, startStreaming and
// captureStill fail from then on. It tells the frame thread to end but doesn't join it;
// stopStreaming still has to do that.
void SyntheticCameraDriver::disconnect() {
    EventHandler events;
    {
        std::lock_guard lock(mutex_);
        if (disconnected_) return;
        disconnected_ = true;
        // The handler is copied and called after the mutex is released, so it can call
        // stopStreaming in response. Without a running stream there is nobody to tell.
        if (streaming_) events = events_;
        stopRequested_ = true;
        frames_ = nullptr;
    }
    wake_.notify_all();
    if (events) {
        DriverEvent event;
        event.kind = DriverEvent::Kind::Disconnected;
        event.error = driverError(kErrorDeviceDisconnected,
                                  "The camera \"" + options_.localizedName + "\" was disconnected.");
        events(event);
    }
}

// Works in two halves. Under the mutex it advances the automatic modes, collects their events,
// copies the settings and takes a buffer; after that it calls the handlers and renders from the
// copies, so neither a slow render nor a handler calling set blocks or deadlocks the driver.
void SyntheticCameraDriver::deliverFrame(std::optional<Time> stamp) {
    std::vector<DriverEvent> events;
    FrameHandler frames;
    EventHandler eventHandler;
    Settings snapshot;
    std::shared_ptr<PixelBuffer> buffer;
    std::int64_t index;
    {
        std::lock_guard lock(mutex_);
        if (!streaming_ || disconnected_) return;
        frames = frames_;
        eventHandler = events_;
        // Counts frames that are later dropped too, so the disc keeps its pace when consumers are
        // slow.
        index = frameIndex_++;
        Settings& s = *settings_;
        // Events are collected here and sent further down, because the mutex is still held. The
        // kind stays at its default.
        auto changed = [&](Control control, double value) {
            DriverEvent event;
            event.control = control;
            event.value = value;
            events.push_back(event);
        };
        auto adjusting = [&](DriverEvent::Kind kind, bool& flag, bool active) {
            // Reports the start and the end of an adjustment, not the frames in between.
            if (flag == active) return;
            flag = active;
            DriverEvent event;
            event.kind = kind;
            event.active = active;
            events.push_back(event);
        };
        int adjustSteps = std::max(1, options_.adjustmentFrames);
        // Automatic exposure: time up to 1/30 s at the lowest ISO, then ISO, then time again.
        double target = std::pow(2.0, s.bias);
        // Light level per unit of time x ISO, the inverse of lightLevel without the flash. With a
        // scene light of 1 and no bias it is 0.6, so the product wanted is 1 / 0.6 = 1.667, which
        // is 1/60 s at ISO 100.
        double perUnit = 60.0 / 100.0 * (options_.sceneLight + 0.5 * s.torch);
        double product = target / perUnit;  // time x ISO that gives the target
        double minTime = options_.minExposureDuration.seconds(),
               maxTime = options_.maxExposureDuration.seconds();
        if (s.exposureAuto >= 0.5) {
            // With ISO 100 to 800 and a scene light of 0.25 the product is 6.67: the time stops at
            // 1/30 s and the ISO becomes 200. At a light of 0.05 the product is 33.3: ISO 1000
            // would be needed, it stops at 800, and the time is then raised to 33.3 / 800 = 0.042
            // s if the camera allows it.
            double time = std::clamp(product / options_.minISO, minTime, std::min(maxTime, 1.0 / 30));
            double iso = std::clamp(product / time, double(options_.minISO), double(options_.maxISO));
            if (iso >= options_.maxISO) time = std::clamp(product / iso, minTime, maxTime);
            // A hundredth of a stop is tolerated, so that rounding doesn't start a new adjustment
            // on a settled exposure.
            bool off = std::fabs(std::log2(time / s.exposureTime)) > 0.01 ||
                       std::fabs(std::log2(iso / s.iso)) > 0.01;
            if (off && s.exposureSteps == 0) s.exposureSteps = adjustSteps;
            if (s.exposureSteps > 0) {
                adjusting(DriverEvent::Kind::AdjustingExposure, s.adjustingExposure, true);
                // Time and ISO move with the same count of remaining steps. moveTowards lowers the
                // count it is given, so both work on a copy that is stored back once; passing the
                // field twice would count one frame as two.
                int steps = s.exposureSteps;
                s.exposureTime = moveTowards(s.exposureTime, time, steps, true);
                steps = s.exposureSteps;
                s.iso = moveTowards(s.iso, iso, steps, true);
                s.exposureSteps = steps;
                changed(Control::ExposureTime, s.exposureTime);
                changed(Control::ISO, s.iso);
            } else {
                // Reached on the first frame that has nothing left to adjust, so the end is
                // reported one frame after the last step.
                adjusting(DriverEvent::Kind::AdjustingExposure, s.adjustingExposure, false);
                if (s.exposureAuto > 1.5) s.exposureAuto = 0;  // once: hold from now on
            }
        } else {
            // Manual mode drops an unfinished adjustment and leaves time and ISO where they had
            // got to.
            s.exposureSteps = 0;
            adjusting(DriverEvent::Kind::AdjustingExposure, s.adjustingExposure, false);
        }
        double offset =
            std::log2(lightLevel(s.exposureTime, s.iso, options_.sceneLight, s.torch, false) / target);
        // Rounded to hundredths of a stop, so tiny changes don't send an event. Half the light
        // that is wanted gives -1.
        offset = std::round(offset * 100) / 100;
        if (offset != s.offset) {
            s.offset = offset;
            changed(Control::ExposureTargetOffset, offset);
        }
        // Automatic focus.
        if (s.focusAuto >= 0.5 && !options_.unsupportedControls.count(Control::FocusAuto)) {
            if (std::fabs(s.lensPosition - kSceneFocus) > 1e-4 && s.focusSteps == 0)
                s.focusSteps = adjustSteps;
            if (s.focusSteps > 0) {
                adjusting(DriverEvent::Kind::AdjustingFocus, s.adjustingFocus, true);
                // Only one value moves here, so the step counter can be passed directly.
                s.lensPosition = moveTowards(s.lensPosition, kSceneFocus, s.focusSteps, false);
                changed(Control::LensPosition, s.lensPosition);
            } else {
                adjusting(DriverEvent::Kind::AdjustingFocus, s.adjustingFocus, false);
                if (s.focusAuto > 1.5) s.focusAuto = 0;
            }
        } else {
            s.focusSteps = 0;
            adjusting(DriverEvent::Kind::AdjustingFocus, s.adjustingFocus, false);
        }
        // Automatic white balance.
        if (s.whiteBalanceAuto >= 0.5 && !options_.unsupportedControls.count(Control::WhiteBalanceAuto)) {
            if ((std::fabs(s.temperature - kSceneTemperature) > 0.5 || s.tint != 0) &&
                s.whiteBalanceSteps == 0)
                s.whiteBalanceSteps = adjustSteps;
            if (s.whiteBalanceSteps > 0) {
                adjusting(DriverEvent::Kind::AdjustingWhiteBalance, s.adjustingWhiteBalance, true);
                // The temperature works on a copy of the counter and the tint on the counter
                // itself, so both use the same count and the frame is counted once.
                int steps = s.whiteBalanceSteps;
                s.temperature = moveTowards(s.temperature, kSceneTemperature, steps, false);
                s.tint = moveTowards(s.tint, 0, s.whiteBalanceSteps, false);
                changed(Control::WhiteBalanceTemperature, s.temperature);
            } else {
                adjusting(DriverEvent::Kind::AdjustingWhiteBalance, s.adjustingWhiteBalance, false);
                if (s.whiteBalanceAuto > 1.5) s.whiteBalanceAuto = 0;
            }
        } else {
            s.whiteBalanceSteps = 0;
            adjusting(DriverEvent::Kind::AdjustingWhiteBalance, s.adjustingWhiteBalance, false);
        }
        // From here on the frame uses this copy, so a set from another thread can't mix old and
        // new settings within one picture.
        snapshot = s;
        buffer = pool_ ? pool_->take() : nullptr;
    }
    // The events go out ahead of the frame they belong to, and also when the frame itself is
    // dropped.
    if (eventHandler)
        for (const auto& event : events) eventHandler(event);
    if (!buffer || !frames) return;  // every buffer is still held by consumers: the frame is dropped
    double time = options_.frameRate > 0 ? index / options_.frameRate : index / 30.0;
    auto base = cache_->get(buffer->width(), buffer->height(), snapshot.zoom,
                            blurRadius(snapshot.lensPosition, buffer->width()));
    double level =
        lightLevel(snapshot.exposureTime, snapshot.iso, options_.sceneLight, snapshot.torch, false);
    auto factors = whiteBalanceFactors(snapshot.temperature, snapshot.tint);
    // Folds the exposure into the colour factors, as renderBGRA knows no separate brightness.
    for (double& factor : factors) factor *= level;
    renderBGRA(*base, *buffer, factors, snapshot.iso, time, snapshot.zoom, cache_->stillAspect,
               std::uint32_t(index));
    // Stamped on the host clock, as a real camera's frames are (the scene's own time only moves the disc).
    frames(std::move(buffer), stamp ? *stamp : hostTime());
}

// Works whether or not the camera is streaming, since it renders on the caller's thread from its
// own copy of the settings. Exposure values in the request apply to this still alone and aren't
// written back, so a bracket doesn't disturb the stream.
base::Result<StillFrame> SyntheticCameraDriver::captureStill(const StillRequest& request) {
    if (options_.beforeStill) options_.beforeStill();
    Settings snapshot;
    std::int64_t index;
    Dimensions size = request.dimensions.width > 0 ? request.dimensions : options_.stillDimensions;
    std::shared_ptr<PixelBufferPool> stillPool;
    {
        std::lock_guard lock(mutex_);
        if (disconnected_)
            return driverError(kErrorDeviceDisconnected,
                               "The camera \"" + options_.localizedName + "\" is not connected.");
        snapshot = *settings_;
        // Read without advancing: the still shares the number of the next stream frame, and with
        // it the noise seed.
        index = frameIndex_;
        // The pool is kept while the still size stays the same. The local pointer taken below
        // keeps it alive if another capture replaces it with one of a different size.
        if (!stillPool_ || stillPool_->width() != size.width || stillPool_->height() != size.height)
            stillPool_ =
                PixelBufferPool::create(size.width, size.height, PixelFormat::BGRA32, kSyntheticStillBuffers);
        stillPool = stillPool_;
    }
    if (request.raw && !options_.hasRaw)
        return driverError(kErrorUnsupported, "The camera gives no RAW photos.");
    StillFrame still;
    double minTime = options_.minExposureDuration.seconds(), maxTime = options_.maxExposureDuration.seconds();
    still.exposureTime = request.exposureTime.value_or(snapshot.exposureTime);
    still.iso = request.iso.value_or(snapshot.iso);
    still.exposureBias = request.exposureBias.value_or(0);
    // A biased exposure lengthens or shortens the time (the ISO follows where the time runs out).
    if (still.exposureBias != 0) {
        // The product to reach is time x ISO x 2^bias. From 1/60 s at ISO 100 a bias of +1 gives
        // 1/30 s at ISO 100; if the longest time were 1/60 s, the time would stay there and the
        // ISO would rise to 200.
        double wanted = still.exposureTime * still.iso * std::pow(2.0, still.exposureBias);
        still.exposureTime = std::clamp(wanted / still.iso, minTime, maxTime);
        still.iso = std::clamp(wanted / still.exposureTime, double(options_.minISO), double(options_.maxISO));
    }
    // Covers requests without a bias as well, whose time and ISO may lie outside the camera's
    // limits.
    still.exposureTime = std::clamp(still.exposureTime, minTime, maxTime);
    still.iso = std::clamp(still.iso, double(options_.minISO), double(options_.maxISO));
    // A shot of the automatic exposure is taken at the bias it aims at (already in its time and ISO).
    if (!request.exposureBias && !request.exposureTime && !request.iso && snapshot.exposureAuto != 0)
        still.exposureBias = snapshot.bias;
    still.flashFired = request.flash && options_.hasFlash;
    still.lensPosition = snapshot.lensPosition;
    double level =
        lightLevel(still.exposureTime, still.iso, options_.sceneLight, snapshot.torch, still.flashFired);
    double time = index / std::max(1.0, options_.frameRate);
    auto base =
        cache_->get(size.width, size.height, snapshot.zoom, blurRadius(snapshot.lensPosition, size.width));
    auto factors = whiteBalanceFactors(snapshot.temperature, snapshot.tint);
    for (double& factor : factors) factor *= level;
    still.processed = stillPool->take();
    // A still isn't dropped as a stream frame would be: when the pool has no free buffer, this
    // capture gets one of its own.
    if (!still.processed) still.processed = PixelBuffer::create(size.width, size.height, PixelFormat::BGRA32);
    renderBGRA(*base, *still.processed, factors, still.iso, time, snapshot.zoom, cache_->stillAspect,
               std::uint32_t(index));
    if (request.raw) {
        // The mosaic records the light before white balance, 12 bits above a black level.
        RawMosaic raw;
        raw.blackLevel = 64;
        raw.whiteLevel = 4095;
        raw.buffer = PixelBuffer::create(size.width, size.height, options_.rawPixelFormat);
        raw.buffer->setBitsPerSample(12);
        auto light = detail::lightRGB(kSceneTemperature, 0);
        // Scales the light so that its strongest channel reaches full scale at a reflectance and a
        // level of 1.
        double brightest = std::max({light[0], light[1], light[2]});
        // Colour of each cell of the 2 x 2 pattern (0 red, 1 green, 2 blue).
        std::array<int, 4> cells = {0, 1, 1, 2};
        switch (options_.rawPixelFormat) {
            case PixelFormat::BayerGRBG16:
                cells = {1, 0, 2, 1};
                break;
            case PixelFormat::BayerGBRG16:
                cells = {1, 2, 0, 1};
                break;
            case PixelFormat::BayerBGGR16:
                cells = {2, 1, 1, 0};
                break;
            default:
                break;
        }
        // Uses the same time, zoom and aspect as the processed picture, so the disc sits at the
        // same place in both.
        Disc disc = discAt(time, size.width, size.height, snapshot.zoom, cache_->stillAspect);
        const double discColor[3] = {0.55, 0.06, 0.05};
        auto* samples = reinterpret_cast<std::uint16_t*>(raw.buffer->baseAddress());
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                int c = cells[std::size_t((y & 1) * 2 + (x & 1))];
                double dx = x + 0.5 - disc.x, dy = y + 0.5 - disc.y;
                // The same test on pixel centres as in renderBGRA. The scene around the disc comes
                // from the cached picture, so it carries the same blur as the processed still.
                double reflectance = dx * dx + dy * dy < disc.radius * disc.radius
                                         ? discColor[c]
                                         : (*base)[(std::size_t(y) * size.width + x) * 3 + std::size_t(c)] /
                                               double(kLinearMax);
                // The colour of the light goes in without the white balance gains; asShotNeutral
                // below passes the balance on to whoever develops the mosaic. A value of 0.18 is
                // stored as 64 + 726 = 790.
                double value = reflectance * level * light[std::size_t(c)] / brightest;
                samples[std::size_t(y) * size.width + x] =
                    std::uint16_t(raw.blackLevel + std::lround(std::clamp(value, 0.0, 1.0) *
                                                               (raw.whiteLevel - raw.blackLevel)));
            }
        // The camera's space is linear sRGB: the matrix takes D65 XYZ to it.
        raw.colorMatrix = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                           0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
        // The neutral is the inverse of the gains, scaled so that its largest part is 1: gains of
        // 2, 1 and 1.6 give 0.5, 1 and 0.625. It follows the camera's current setting, not the
        // light of the scene.
        WhiteBalanceGains gains = detail::gainsForTemperatureAndTint(snapshot.temperature, snapshot.tint);
        float largest = std::max({1.0f / gains.redGain, 1.0f / gains.greenGain, 1.0f / gains.blueGain});
        raw.asShotNeutral = {1.0f / gains.redGain / largest, 1.0f / gains.greenGain / largest,
                             1.0f / gains.blueGain / largest};
        still.raw = std::move(raw);
    }
    return still;
}

// Microphone.

SyntheticMicrophoneDriver::SyntheticMicrophoneDriver(std::string uniqueID) {
    description_.uniqueID = std::move(uniqueID);
    description_.localizedName = "Synthetic Microphone";
    description_.manufacturer = "Pixqua";
    description_.modelID = "Synthetic Microphone";
    description_.deviceType = kDeviceTypeBuiltInMicrophone;
    description_.mediaType = MediaType::Audio;
    // The stream thread produces one 16-bit value per sample period, so this format and that loop
    // must change together.
    description_.audioFormat = {48000, 1, 16};
}

SyntheticMicrophoneDriver::~SyntheticMicrophoneDriver() {
    stopStreaming();
}

// The microphone has no controls, so set and get fail whatever they are asked for.
base::Result<double> SyntheticMicrophoneDriver::set(Control, double) {
    return driverError(kErrorUnsupported, "The microphone has no such control.");
}

base::Result<double> SyntheticMicrophoneDriver::get(Control) {
    return driverError(kErrorUnsupported, "The microphone has no such control.");
}

// A second start while running succeeds and keeps the first handler. The handler and the audio
// format are moved or copied into the thread, so the loop shares just the running flag with the
// other methods.
base::Result<void> SyntheticMicrophoneDriver::startStreaming(const Format&, FrameHandler, AudioHandler audio,
                                                             EventHandler) {
    std::lock_guard lock(mutex_);
    if (running_) return {};
    running_ = true;
    thread_ = std::thread([this, audio = std::move(audio), description = description_.audioFormat] {
        constexpr std::size_t kBlock = 1024;
        auto start = std::chrono::steady_clock::now();
        const double hostStart = hostTime().seconds();  // when sample 0 was heard, on the host clock
        std::int64_t sample = 0;
        while (true) {
            {
                std::unique_lock lock(mutex_);
                // A block is due when its last sample would have been heard, the first after 1024
                // / 48000 s = 21.3 ms. The time is worked out from the total sample count, so
                // rounding doesn't pile up over a long recording.
                auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>((sample + std::int64_t(kBlock)) /
                                                                     description.sampleRate));
                wake_.wait_until(lock, due, [this] { return !running_; });
                if (!running_) return;
            }
            std::vector<std::int16_t> block(kBlock);
            // A 440 Hz tone whose phase follows the running sample number and not the place in the
            // block, so that blocks join without a click.
            for (std::size_t i = 0; i < kBlock; ++i)
                block[i] = std::int16_t(1000 * std::sin(2 * kPi * 440 * double(sample + std::int64_t(i)) /
                                                        description.sampleRate));
            // The stamp is the time of the block's first sample, so it has to be taken before the
            // count moves on.
            Time time = Time::fromSeconds(hostStart + double(sample) / description.sampleRate, 1000000000);
            sample += std::int64_t(kBlock);
            if (audio) audio(SampleBuffer::audio(std::move(block), description, time));
        }
    });
    return {};
}

// Follows the camera's stopStreaming: the thread is joined with the mutex released, because the
// loop needs it to see the flag, and is detached when the audio handler itself makes the call.
void SyntheticMicrophoneDriver::stopStreaming() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

base::Result<StillFrame> SyntheticMicrophoneDriver::captureStill(const StillRequest&) {
    return driverError(kErrorUnsupported, "A microphone takes no photos.");
}

// Provider.

SyntheticCameraOptions SyntheticDeviceProvider::frontCameraOptions() {
    SyntheticCameraOptions options;
    options.uniqueID = "synthetic-front";
    options.localizedName = "Synthetic Front Camera";
    options.position = Position::Front;
    options.hasFlash = false;
    options.hasTorch = false;
    options.hasRaw = false;
    options.stillDimensions = {1600, 1200};
    return options;
}

// One camera with default options, the front camera and a microphone.
SyntheticDeviceProvider::SyntheticDeviceProvider()
    : SyntheticDeviceProvider({std::make_shared<SyntheticCameraDriver>(SyntheticCameraOptions{}),
                               std::make_shared<SyntheticCameraDriver>(frontCameraOptions()),
                               std::make_shared<SyntheticMicrophoneDriver>()}) {}

SyntheticDeviceProvider::SyntheticDeviceProvider(std::vector<std::shared_ptr<Driver>> drivers)
    : drivers_(std::move(drivers)) {}

std::vector<std::shared_ptr<Driver>> SyntheticDeviceProvider::scan() {
    std::lock_guard lock(mutex_);
    // Returns a copy of the list, so a caller can walk it while add or remove changes the
    // original; the drivers themselves are shared.
    return drivers_;
}

void SyntheticDeviceProvider::watch(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    // Holds a single callback: a later watch replaces the earlier one.
    changed_ = std::move(changed);
}

void SyntheticDeviceProvider::add(std::shared_ptr<Driver> driver) {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        drivers_.push_back(std::move(driver));
        // Copied so that it can run after the mutex is released; a callback that calls scan would
        // otherwise deadlock.
        changed = changed_;
    }
    if (changed) changed();
}

// Takes out the first driver with this identifier; an unknown one changes nothing and calls
// nobody.
void SyntheticDeviceProvider::remove(const std::string& uniqueID) {
    std::function<void()> changed;
    std::shared_ptr<Driver> removed;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(drivers_.begin(), drivers_.end(), [&](const auto& driver) {
            return driver->description().uniqueID == uniqueID;
        });
        if (found == drivers_.end()) return;
        // Keeps the driver alive past the erase, so that it can still report its disconnection
        // below.
        removed = *found;
        drivers_.erase(found);
        changed = changed_;
    }
    // A camera tells its own client first, then the watcher hears of the new list. Both happen
    // with the mutex released, and other kinds of driver just leave the list.
    if (auto camera = std::dynamic_pointer_cast<SyntheticCameraDriver>(removed)) camera->disconnect();
    if (changed) changed();
}

}  // namespace capture
