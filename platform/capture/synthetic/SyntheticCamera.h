// capture::SyntheticCamera: a camera that renders a scene (a colour chart, fine detail for focus, a
// grey gradient and a moving disc) and reacts to its controls like a real one: exposure time and ISO
// brighten and add noise, white balance tints, the lens position blurs, zoom crops, the torch and the
// flash light the scene. Stills come at a larger size and, as RAW, as a Bayer mosaic; a stream of
// another shape than the stills shows their field grown to its shape (square pixels: the stills are
// the middle of it). It is the camera of tests and of machines without one; front and back cameras and
// a microphone are offered.
#pragma once

#include "platform/capture/DeviceManager.h"
#include "platform/capture/Driver.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace capture {

struct SyntheticCameraOptions {
    std::string uniqueID = "synthetic-back";
    std::string localizedName = "Synthetic Back Camera";
    std::string manufacturer = "Pixqua";
    std::string modelID = "Synthetic Camera";
    Position position = Position::Back;
    std::string deviceType = kDeviceTypeBuiltInWideAngleCamera;
    Dimensions videoDimensions{1280, 720};
    Dimensions stillDimensions{2048, 1536};
    double frameRate = 30;  // 0: frames only when pushFrame() is called
    Time minExposureDuration{1, 8000};
    Time maxExposureDuration{1, 2};
    float minISO = 50, maxISO = 3200;
    double maxZoomFactor = 4;
    bool hasFlash = true;
    bool hasTorch = true;
    bool hasRaw = true;
    std::size_t maxBracketedCapturePhotoCount = 4;
    PixelFormat rawPixelFormat = PixelFormat::BayerRGGB16;
    // Controls the camera lacks (their ranges are none, their setters fail).
    std::set<Control> unsupportedControls;
    // Controls whose setter fails (the device refuses) although the camera has them.
    std::set<Control> failingControls;
    // lockForConfiguration fails.
    bool refusesLock = false;
    // Light on the scene: 1 is a lit room (1/60 s at ISO 100); lower needs the flash.
    double sceneLight = 1.0;
    // Automatic exposure, focus and white balance settle over this many frames (0: at once).
    int adjustmentFrames = 4;
    // Called on the thread that starts the camera's stream, before it streams: a test holds the
    // start there (a session turning to this camera stays in its turn until the call returns).
    std::function<void()> startGate;
    // Tests: runs on the photo output's thread as each still is asked of the camera, before it is
    // taken (a camera that takes its time).
    std::function<void()> beforeStill;
};

class SyntheticCameraDriver : public Driver {
public:
    explicit SyntheticCameraDriver(SyntheticCameraOptions options);
    ~SyntheticCameraDriver() override;

    const DriverDescription& description() const override { return description_; }
    base::Result<void> open() override;
    void close() override;
    std::optional<ControlRange> range(Control control) const override;
    base::Result<double> set(Control control, double value) override;
    base::Result<double> get(Control control) override;
    base::Result<void> startStreaming(const Format& format, FrameHandler frames, AudioHandler audio,
                                      EventHandler events) override;
    void stopStreaming() override;
    base::Result<StillFrame> captureStill(const StillRequest& request) override;
    base::Result<void> lockForConfiguration() override;

    const SyntheticCameraOptions& options() const { return options_; }
    // With frameRate 0: renders and delivers one frame now, on the caller's thread, stamped with the
    // host clock's time now, or with `time` (a test's own pace on the same clock).
    void pushFrame(std::optional<Time> time = std::nullopt);
    // Simulates the camera being unplugged: streaming ends with a Disconnected event, and every later
    // request fails with kErrorDeviceDisconnected.
    void disconnect();
    bool isStreaming() const;
    // The scene's brightness reaching the sensor with the current settings (1: well exposed).
    double exposureLevel() const;

    struct Settings;  // defined with the implementation
    struct SceneCache;

private:
    void streamLoop();
    void deliverFrame(std::optional<Time> time = std::nullopt);

    SyntheticCameraOptions options_;
    DriverDescription description_;
    mutable std::mutex mutex_;  // guards settings_, streaming state and handlers
    std::unique_ptr<Settings> settings_;
    std::condition_variable wake_;
    std::thread thread_;
    bool streaming_ = false;
    bool stopRequested_ = false;
    bool disconnected_ = false;
    FrameHandler frames_;
    EventHandler events_;
    std::shared_ptr<PixelBufferPool> pool_;
    // The stills' own buffers, as a camera keeps a few: a still reuses one its photo has let go of, so
    // that no still pays for fresh memory; more at once than the pool holds get new ones.
    std::shared_ptr<PixelBufferPool> stillPool_;  // guarded by mutex_
    std::int64_t frameIndex_ = 0;
    std::unique_ptr<SceneCache> cache_;  // guarded by mutex_
};

// A microphone that delivers a quiet 440 Hz tone, 48 kHz mono, in blocks of 1024 samples.
class SyntheticMicrophoneDriver : public Driver {
public:
    explicit SyntheticMicrophoneDriver(std::string uniqueID = "synthetic-microphone");
    ~SyntheticMicrophoneDriver() override;
    const DriverDescription& description() const override { return description_; }
    base::Result<void> open() override { return {}; }
    void close() override {}
    std::optional<ControlRange> range(Control) const override { return std::nullopt; }
    base::Result<double> set(Control control, double value) override;
    base::Result<double> get(Control control) override;
    base::Result<void> startStreaming(const Format& format, FrameHandler frames, AudioHandler audio,
                                      EventHandler events) override;
    void stopStreaming() override;
    base::Result<StillFrame> captureStill(const StillRequest& request) override;

private:
    DriverDescription description_;
    std::mutex mutex_;  // guards running_
    std::condition_variable wake_;
    bool running_ = false;
    std::thread thread_;
};

// The synthetic devices as a provider: by default a back camera, a front camera (no flash, no RAW)
// and a microphone. Devices can be added and removed (hot-plug in tests).
class SyntheticDeviceProvider : public DeviceProvider {
public:
    SyntheticDeviceProvider();  // the default set
    explicit SyntheticDeviceProvider(std::vector<std::shared_ptr<Driver>> drivers);
    std::vector<std::shared_ptr<Driver>> scan() override;
    void watch(std::function<void()> changed) override;

    void add(std::shared_ptr<Driver> driver);
    void remove(const std::string& uniqueID);

    static SyntheticCameraOptions frontCameraOptions();

private:
    std::mutex mutex_;  // guards drivers_ and changed_
    std::vector<std::shared_ptr<Driver>> drivers_;
    std::function<void()> changed_;
};

}  // namespace capture
