// imageio::RawFilter: a camera RAW or DNG developed with LibRaw under the RAW filter's options (boost,
// neutral temperature and tint, exposure, scale factor, a linear-space filter), defaults and reset.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class LibRaw;

namespace imageio {

namespace rawsupport {
struct RawBytes;
base::Result<Bitmap> defaultRendering(const RawBytes& bytes, bool halfSize);
}  // namespace rawsupport

class RawFilter {
public:
    // Input keys.
    static constexpr const char* kInputBoostKey = "inputBoost";                            // 0..1, default 1
    static constexpr const char* kInputNeutralTemperatureKey = "inputNeutralTemperature";  // kelvin
    static constexpr const char* kInputNeutralTintKey = "inputNeutralTint";                // -150..150
    static constexpr const char* kInputEVKey = "inputEV";                    // -2..2 EV (wider kept)
    static constexpr const char* kInputScaleFactorKey = "inputScaleFactor";  // (0, 1], default 1

    // A filter over linear RGB pixels, run after white balance and exposure and before the boost curve.
    using LinearSpaceFilter = std::function<void(FloatBitmap&)>;

    // nullptr-free: an error when LibRaw cannot open the data (the file is not kept open; the data is).
    static base::Result<std::shared_ptr<RawFilter>> createWithData(base::Data data);
    static base::Result<std::shared_ptr<RawFilter>> createWithURL(const std::string& path);

    // Every input back to its default: boost 1, as-shot temperature and tint, exposure 0, scale 1,
    // no linear-space filter.
    void setDefaults();
    void setValue(const std::string& key, const base::Value& value);
    base::Value value(const std::string& key) const;
    void setLinearSpaceFilter(LinearSpaceFilter filter);
    bool hasLinearSpaceFilter() const;

    // The white balance the camera recorded, from its multipliers (6500 K and 0 when it recorded none).
    double asShotTemperature() const { return asShotTemperature_; }
    double asShotTint() const { return asShotTint_; }
    // Size of the developed image before scaling, orientation applied.
    int nativeWidth() const;
    int nativeHeight() const;
    int orientation() const { return orientation_; }

    // The developed pixels: linear sRGB primaries, RGBA float, upright, scaled by the scale factor.
    // (RawFilterImage.h hands them over as an imaging::Image.)
    base::Result<FloatBitmap> outputPixels();

    // The develop at the defaults above, encoded as 8-bit sRGB, pixels as stored (the orientation is
    // the caller's; half size halves each side): what an unedited RAW looks like on every screen.
    // Readers of the same RAW at the same size while its develop is under way share that develop, and
    // the last few are kept (within a bound): it is made once as several screens show it. Its demosaic
    // is shared with the RAW filters of the same RAW in the same way (the last one is kept).
    static base::Result<Bitmap> defaultRendering(const std::uint8_t* data, std::size_t size, bool halfSize);

    // The demosaics this filter has made, by size: a full-size one of a large file takes seconds, a
    // half-size one (each 2 x 2 cell of the mosaic a pixel) a fraction of that. A develop at a scale
    // factor of at most one half is made from a half-size one.
    struct Develops {
        int halfSize = 0, fullSize = 0;
    };
    Develops develops() const;
    // The demosaics this process has made, for default renderings and filters alike: filters and
    // renderings of the same RAW at the same size share theirs (see defaultRendering).
    static Develops demosaics();

    // The reader, one that shows the picture, of the RAW develops this thread makes or waits for while
    // it lives (the innermost one counts). A develop stops at its next step once every reader sharing
    // it has gone (`gone` answers true, or the process ends: stopDevelops; asked on any thread) and
    // fails with kErrorCancelled for all of them; one reader left keeps it going. A reader already gone
    // joins no develop. A thread without one (a save, an export) has a reader that never goes.
    class Reader {
    public:
        explicit Reader(std::function<bool()> gone);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

    private:
        std::function<bool()> previous_;
    };
    // The process's exit: nobody will see what a reader above shows, so the develops only they read
    // stop at once, until the stop is lifted; those read by a save go on.
    static void stopDevelops(bool stopped);
    // Whether the exit has stopped them: a reader whose develop failed then takes it as stopped
    // (kErrorCancelled), not as a picture that cannot be read.
    static bool developsStopped();

    // Callers that change several inputs and read the output as one step hold this lock (recursive).
    std::recursive_mutex& lock() { return mutex_; }

    // White point conversions (CIE 1960 uv around the Planckian locus; tint in the usual -150..150 scale).
    static void chromaticityForTemperature(double temperature, double tint, double& x, double& y);
    static void temperatureForChromaticity(double x, double y, double& temperature, double& tint);

private:
    // The per-pixel steps of a develop under the current inputs: white balance, the camera's matrix to
    // linear sRGB and exposure, then (after any linear-space filter) the boost curve.
    struct Steps {
        float multipliers[3] = {1, 1, 1};
        float matrix[3][3] = {};
        float gain = 1;
        float boost = 0;
        void toLinear(const float camera[3], float out[3]) const;
        float boosted(float value) const;
    };

    RawFilter() = default;
    static base::Result<std::shared_ptr<RawFilter>> createWithBytes(rawsupport::RawBytes bytes);
    void readCalibration(const LibRaw& raw);
    Steps steps() const;
    base::Result<void> develop(bool halfSize);
    static base::Result<Bitmap> developDefaultRendering(const rawsupport::RawBytes& bytes, bool halfSize);
    friend base::Result<Bitmap> rawsupport::defaultRendering(const rawsupport::RawBytes& bytes, bool halfSize);

    mutable std::recursive_mutex mutex_;
    // The RAW's bytes, shared with every reader of the same file.
    std::shared_ptr<const rawsupport::RawBytes> held_;
    // The demosaicked camera-space pixels, normalised to the white level, cached per size.
    FloatBitmap camera_;
    bool cameraIsHalfSize_ = false;
    Develops develops_;
    float cameraToSRGB_[3][3] = {};
    float cameraFromXYZ_[3][3] = {};
    bool hasColorMatrix_ = false;
    int orientation_ = 1;
    int width_ = 0, height_ = 0;

    double asShotTemperature_ = 6500, asShotTint_ = 0;
    double boost_ = 1, temperature_ = 6500, tint_ = 0, exposure_ = 0, scaleFactor_ = 1;
    LinearSpaceFilter linearSpaceFilter_;
};

}  // namespace imageio
