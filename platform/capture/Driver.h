// capture::Driver: what a back end (the synthetic camera, a V4L2 device, a microphone) does for a
// capture::Device. The device keeps the modes, observers and the configuration lock; the driver
// reaches the hardware (or the simulation). A driver is used from one thread at a time: the device
// serialises its calls.
#pragma once

#include "platform/base/Error.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capture {

// The device's controls, in the driver's own units.
enum class Control {
    ExposureAuto,             // 1 continuous automatic exposure, 0 manual, 2 once (then hold)
    ExposureTime,             // seconds
    ISO,                      // ISO (a V4L2 gain is mapped onto the format's ISO range)
    ExposureBias,             // EV, applied by automatic exposure
    WhiteBalanceAuto,         // 1 continuous automatic, 0 manual, 2 once (then hold)
    WhiteBalanceTemperature,  // kelvin
    WhiteBalanceTint,         // -150 ... 150
    FocusAuto,                // 1 continuous automatic focus, 0 manual, 2 once (then hold)
    LensPosition,             // 0 (nearest) ... 1 (farthest)
    Zoom,                     // factor, 1 and up
    Torch,                    // 0 off, else the level (0 ... 1]
    PowerLineFrequency,       // 0 off, 1 50 Hz, 2 60 Hz, 3 auto
    ExposureTargetOffset,     // EV the metered exposure is off its target (read only)
    FocusRange,               // the automatic focus's range: an AutoFocusRangeRestriction
    Stabilization,            // 1 the camera stabilises its picture, 0 not
};

struct ControlRange {
    double minimum = 0, maximum = 0, step = 0, defaultValue = 0;
};

// What the device learns from the driver while it runs (on the driver's own thread).
struct DriverEvent {
    enum class Kind {
        ControlChanged,  // an automatic control moved: `control` and `value`
        AdjustingFocus,  // `active`
        AdjustingExposure,
        AdjustingWhiteBalance,
        Disconnected,  // the device went away; `error` says how
        Failed,        // streaming stopped for another reason; `error`
    };
    Kind kind = Kind::ControlChanged;
    Control control = Control::ExposureTime;
    double value = 0;
    bool active = false;
    base::Error error;
};

struct DriverDescription {
    std::string uniqueID;  // stable while the device is connected (the device node, or "synthetic-back")
    std::string localizedName;
    std::string manufacturer;  // what photos name as their camera's make
    std::string modelID;       // ... and model
    Position position = Position::Unspecified;
    std::string deviceType = kDeviceTypeBuiltInWideAngleCamera;
    MediaType mediaType = MediaType::Video;
    bool hasFlash = false;
    bool hasTorch = false;
    bool focusPointOfInterestSupported = false;
    bool exposurePointOfInterestSupported = false;
    std::vector<Format> formats;
    // The most exposures one bracketed capture may take.
    std::size_t maxBracketedCapturePhotoCount = 4;
    AudioStreamDescription audioFormat;  // microphones
};

// A still taken by the driver: a processed BGRA picture and, when asked, the Bayer mosaic.
struct StillRequest {
    Dimensions dimensions;
    bool raw = false;
    bool flash = false;
    // Exposure of this still; none keeps the device's current exposure.
    std::optional<double> exposureTime;
    std::optional<double> iso;
    std::optional<double> exposureBias;  // EV relative to the automatic exposure
};

struct RawMosaic {
    std::shared_ptr<PixelBuffer> buffer;  // a Bayer PixelFormat
    int blackLevel = 0;
    int whiteLevel = 65535;
    // Maps XYZ (D65) to the camera's colour space, row-major.
    std::vector<float> colorMatrix;
    // The camera's values of a neutral grey under the light of the shot.
    std::vector<float> asShotNeutral;
};

struct StillFrame {
    std::shared_ptr<PixelBuffer> processed;  // BGRA32
    std::optional<RawMosaic> raw;
    double exposureTime = 0;
    double iso = 0;
    double exposureBias = 0;
    bool flashFired = false;
    double lensPosition = 0;
    double focalLength = 4.0;  // millimetres
    double aperture = 2.0;
};

class Driver {
public:
    using FrameHandler = std::function<void(std::shared_ptr<PixelBuffer> frame, Time presentationTime)>;
    using AudioHandler = std::function<void(std::shared_ptr<SampleBuffer> audio)>;
    using EventHandler = std::function<void(const DriverEvent&)>;

    virtual ~Driver();
    virtual const DriverDescription& description() const = 0;

    // Takes the device for this process: EACCES gives kErrorAccessDenied, EBUSY and others
    // kErrorDeviceNotAvailable, each with a message naming the device.
    virtual base::Result<void> open() = 0;
    virtual void close() = 0;

    // The control's range; none when the device lacks the control.
    virtual std::optional<ControlRange> range(Control control) const = 0;
    // Sets the control and answers the value the device took.
    virtual base::Result<double> set(Control control, double value) = 0;
    virtual base::Result<double> get(Control control) = 0;

    // Starts delivering frames of `format` (32-bit BGRA) on the driver's thread, with events beside.
    // A video driver gets `frames`, a microphone `audio`.
    virtual base::Result<void> startStreaming(const Format& format, FrameHandler frames, AudioHandler audio,
                                              EventHandler events) = 0;
    // Stops; once it returns no handler is called again.
    virtual void stopStreaming() = 0;

    // One still at the requested size (the nearest the device has); may interrupt streaming briefly.
    virtual base::Result<StillFrame> captureStill(const StillRequest& request) = 0;

    // Asked by Device::lockForConfiguration; a device may refuse.
    virtual base::Result<void> lockForConfiguration() { return {}; }
};

}  // namespace capture
