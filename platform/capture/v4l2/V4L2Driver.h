// capture::V4L2Driver: a V4L2 camera (a USB webcam, a laptop's or a board's camera) as a capture
// driver: its formats and controls as the device reports them, frames by mmap streaming, stills from
// the largest size, RAW from a Bayer format. Controls the device lacks are unsupported.
//
// Controls: exposure_auto and exposure_time_absolute, the ISO menu with its auto (else gain, as ISO
// 100 to 1600), the exposure bias, white_balance_temperature and its auto, focus_absolute, focus_auto
// and the auto focus range, zoom_absolute, image stabilisation, power_line_frequency, and the flash
// LED: its torch (with the torch intensity where the device has it) and its strobe for stills.
#pragma once

#include "platform/capture/DeviceManager.h"
#include "platform/capture/Driver.h"
#include "platform/capture/v4l2/V4L2Io.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace capture {

class V4L2Driver : public Driver {
public:
    // The camera at the node; none when the node is no camera (or gone). A node that refuses us
    // (EACCES, EBUSY) gives a driver whose open() fails with a message naming it.
    static std::shared_ptr<V4L2Driver> probe(std::shared_ptr<V4L2Io> io, const std::string& path,
                                             const std::string& manufacturer = {});
    ~V4L2Driver() override;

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

    // The V4L2 pixel formats the device offers and their sizes (for tests and diagnostics).
    struct PixelFormatSizes {
        std::uint32_t pixelFormat;
        std::vector<Dimensions> sizes;
    };
    const std::vector<PixelFormatSizes>& pixelFormats() const { return pixelFormats_; }
    // Where the camera counts as facing (V4L2 does not say); set by the provider before use.
    void setPosition(Position position) { description_.position = position; }

    struct Buffers;         // mapped streaming buffers, defined with the implementation
    struct ControlMapping;  // how one control maps onto the device's

private:
    V4L2Driver(std::shared_ptr<V4L2Io> io, std::string path);
    base::Error deviceError(ErrorCode code, const std::string& what) const;
    base::Result<void> configure(std::uint32_t pixelFormat, Dimensions size);
    void teardown();
    // Waits for a frame and converts it: BGRA for processed pictures, 16-bit samples for mosaics; with
    // `keep` false the frame is only taken off the device (null).
    base::Result<std::shared_ptr<PixelBuffer>> grab(PixelFormat output, int timeoutMilliseconds,
                                                    bool keep = true);
    void streamLoop();
    void startThread();
    void stopThread();
    void pollAutomaticControls(std::vector<DriverEvent>& events);
    // A control's value in the device's units and back.
    std::int32_t toDevice(Control control, double value) const;
    double fromDevice(Control control, std::int32_t deviceValue) const;
    // Writes one device control; errno is kept for the caller.
    base::Result<void> write(int fd, std::uint32_t id, std::int32_t value);

    std::shared_ptr<V4L2Io> io_;
    std::string path_;
    DriverDescription description_;
    std::vector<PixelFormatSizes> pixelFormats_;
    std::map<Control, ControlRange> ranges_;
    std::map<Control, std::uint32_t> controlIds_;
    std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> deviceRanges_;  // id: minimum, maximum
    std::int32_t exposureAutoOn_ = 3;  // the device's menu value for automatic exposure
    // Integer menus (ISO, exposure bias): each item's index and value, in value order.
    std::map<Control, std::vector<std::pair<std::int32_t, std::int64_t>>> levels_;
    std::vector<std::int32_t> focusRanges_;  // the auto focus range menu's items
    bool hasISOAuto_ = false;                 // the ISO menu has an automatic mode beside it
    std::optional<ControlRange> torchIntensity_;
    bool hasStrobe_ = false;
    std::optional<base::Error> openError_;
    std::optional<std::uint32_t> bayerFormat_;

    std::mutex mutex_;  // guards the fields below (the stream thread takes it only between frames)
    int fd_ = -1;
    std::unique_ptr<Buffers> buffers_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    bool streaming_ = false;
    Dimensions streamSize_;
    FrameHandler frames_;
    EventHandler events_;
    std::shared_ptr<PixelBufferPool> pool_;
    std::int64_t frameIndex_ = 0;
    double lastTimestamp_ = 0;          // of the last frame grabbed, seconds on the device's clock (0: none)
    std::map<Control, double> polled_;  // last values read while automatic controls run
};

// The V4L2 cameras of the machine, followed with inotify on /dev. The first camera found counts as
// the back camera and the second as the front one (the others have no position), and each keeps its
// position while it stays plugged in.
class V4L2DeviceProvider : public DeviceProvider {
public:
    // `listNodes` names the device nodes to probe (by default /dev/video*); `watchDev` follows /dev.
    V4L2DeviceProvider(std::shared_ptr<V4L2Io> io, std::function<std::vector<std::string>()> listNodes,
                       bool watchDev);
    ~V4L2DeviceProvider() override;
    std::vector<std::shared_ptr<Driver>> scan() override;
    void watch(std::function<void()> changed) override;

private:
    void watchLoop();

    std::shared_ptr<V4L2Io> io_;
    std::function<std::vector<std::string>()> listNodes_;
    bool watchDev_;
    mutable std::mutex mutex_;  // guards the fields below
    std::map<std::string, std::shared_ptr<V4L2Driver>> drivers_;
    std::function<void()> changed_;
    std::thread thread_;
    int stopPipe_[2] = {-1, -1};
};

// The /dev/video* nodes, in name order.
std::vector<std::string> listVideoNodes();
// The USB manufacturer of the node's device from sysfs, empty when unknown.
std::string videoNodeManufacturer(const std::string& path);

}  // namespace capture
