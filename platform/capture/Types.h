// Values shared by the capture layer: positions, device types, media types, the numbered modes of
// focus, exposure, white balance, torch and flash, white-balance gains and a device's formats.
// The numbers are the ones the camera stores in its settings.
#pragma once

#include "platform/capture/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace capture {

// Error domain of this layer and its codes.
inline constexpr const char* kErrorDomain = "Capture";
enum ErrorCode {
    kErrorDeviceNotAvailable = 1,  // no such device, or it cannot be opened (busy)
    kErrorAccessDenied = 2,        // the device node refuses us (permissions)
    kErrorDeviceDisconnected = 3,  // unplugged while in use
    kErrorUnsupported = 4,         // the device lacks the control or format
    kErrorDeviceLocked = 5,        // the device could not be locked for configuration
    kErrorOperationFailed = 6,     // the device refused a request
    kErrorSessionNotRunning = 7,   // a photo was asked of a session that is not running
    kErrorOutOfMemory = 8,
};

enum class Position : int { Unspecified = 0, Back = 1, Front = 2 };

enum class MediaType { Video, Audio };
// "vide" and "soun", the names a sample buffer's media type goes by.
const char* mediaTypeName(MediaType type);

// Device types, as the camera stores them.
inline constexpr const char* kDeviceTypeBuiltInWideAngleCamera = "AVCaptureDeviceTypeBuiltInWideAngleCamera";
inline constexpr const char* kDeviceTypeBuiltInTelephotoCamera = "AVCaptureDeviceTypeBuiltInTelephotoCamera";
inline constexpr const char* kDeviceTypeBuiltInDualCamera = "AVCaptureDeviceTypeBuiltInDualCamera";
inline constexpr const char* kDeviceTypeBuiltInMicrophone = "AVCaptureDeviceTypeBuiltInMicrophone";

enum class FocusMode : int { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class ExposureMode : int { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2, Custom = 3 };
enum class WhiteBalanceMode : int { Locked = 0, AutoWhiteBalance = 1, ContinuousAutoWhiteBalance = 2 };
enum class TorchMode : int { Off = 0, On = 1, Auto = 2 };
enum class FlashMode : int { Off = 0, On = 1, Auto = 2 };
enum class AutoFocusRangeRestriction : int { None = 0, Near = 1, Far = 2 };
enum class VideoStabilizationMode : int { Off = 0, Standard = 1, Cinematic = 2, Auto = -1 };
enum class ColorSpace : int { SRGB = 0, P3_D65 = 1 };
// 1 portrait, 2 portrait upside down, 3 landscape right, 4 landscape left.
enum class VideoOrientation : int {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

enum class SessionPreset { Photo, High, Medium, Low };

// The largest torch level the device offers ("switch the torch on at its maximum").
inline constexpr float kMaxAvailableTorchLevel = 1.0f;

// A point of interest in device coordinates: (0, 0) top left to (1, 1) bottom right of the sensor's
// landscape picture.
struct PointOfInterest {
    double x = 0.5, y = 0.5;
    bool operator==(const PointOfInterest&) const = default;
};

struct WhiteBalanceGains {
    float redGain = 1, greenGain = 1, blueGain = 1;
    bool operator==(const WhiteBalanceGains&) const = default;
};

struct WhiteBalanceTemperatureAndTint {
    float temperature = 5000;  // kelvin
    float tint = 0;            // green-magenta offset, -150 ... 150
};

// Pixel formats of frames and stills. Four-character codes.
enum class PixelFormat : std::uint32_t {
    BGRA32 = 0x42475241,                     // 'BGRA': 8-bit B, G, R, A
    YCbCr420BiPlanarFullRange = 0x34323066,  // '420f': a Y plane and an interleaved CbCr plane
    // Bayer mosaics, 16 bits a sample (the sample's bits in the low end); the name gives the
    // colours of the top-left 2 x 2 cell, row by row.
    BayerRGGB16 = 0x52474742,  // 'RGGB'
    BayerGRBG16 = 0x47524247,  // 'GRBG'
    BayerGBRG16 = 0x47425247,  // 'GBRG'
    BayerBGGR16 = 0x42474752,  // 'BGGR'
};
bool isBayer(PixelFormat format);

struct Dimensions {
    std::int32_t width = 0, height = 0;
    bool operator==(const Dimensions&) const = default;
};

// One way the device can run: the size of its video frames and the limits that hold in it.
struct Format {
    Dimensions videoDimensions;
    // The size of stills taken in this format (the largest still-capable size of the device).
    Dimensions highResolutionStillImageDimensions;
    double maxFrameRate = 30;
    Time minExposureDuration = Time::invalid();
    Time maxExposureDuration = Time::invalid();
    float minISO = 0, maxISO = 0;
    double videoMaxZoomFactor = 1;
    std::vector<ColorSpace> supportedColorSpaces{ColorSpace::SRGB};
    bool videoStabilizationSupported = false;
    // The Bayer format of RAW stills in this format; none when the device gives no RAW.
    std::optional<PixelFormat> rawPixelFormat;
};

}  // namespace capture
