// capture::Session: one capture session with its inputs (a camera, a microphone) and outputs (photo,
// video data, audio data). While it runs, the camera's frames go to the video data outputs and the
// microphone's samples to the audio data outputs; the photo output takes stills from the camera.
//
// A device that goes away while the session runs stops it: the runtime-error observers hear
// kErrorDeviceDisconnected, the device's "connected" property turns false and DeviceManager reports
// the disconnection. No frame is delivered after stopRunning returns.
#pragma once

#include "platform/base/Error.h"
#include "platform/capture/Device.h"
#include "platform/capture/Observation.h"
#include "platform/capture/Types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace capture {

class Session;

class Device;

struct InputPort {
    MediaType mediaType = MediaType::Video;
    std::weak_ptr<Device> device;  // whose port it is
};

// A device taken into sessions. Creating it opens the device: a device node that refuses us gives
// kErrorAccessDenied, a busy one kErrorDeviceNotAvailable, each with a message naming the device.
class DeviceInput {
public:
    static base::Result<std::shared_ptr<DeviceInput>> create(std::shared_ptr<Device> device);
    ~DeviceInput();
    const std::shared_ptr<Device>& device() const { return device_; }
    std::vector<InputPort> ports() const;

private:
    explicit DeviceInput(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    std::shared_ptr<Device> device_;
};

// The link from an input's port to an output. Its video settings apply to what the output makes.
class Connection {
public:
    explicit Connection(std::vector<InputPort> ports) : ports_(std::move(ports)) {}
    const std::vector<InputPort>& inputPorts() const { return ports_; }

    bool isVideoOrientationSupported() const;
    VideoOrientation videoOrientation() const;
    void setVideoOrientation(VideoOrientation orientation);
    bool isVideoMirroringSupported() const;
    bool isVideoMirrored() const;
    void setVideoMirrored(bool mirrored);
    bool isVideoStabilizationSupported() const;
    VideoStabilizationMode preferredVideoStabilizationMode() const;
    void setPreferredVideoStabilizationMode(VideoStabilizationMode mode);
    // What runs: Standard while the camera's own stabilisation is on for the preferred mode, else Off.
    VideoStabilizationMode activeVideoStabilizationMode() const;

private:
    std::vector<InputPort> ports_;
    mutable std::mutex mutex_;  // guards the settings below
    VideoOrientation orientation_ = VideoOrientation::LandscapeRight;
    bool mirrored_ = false;
    VideoStabilizationMode preferredStabilization_ = VideoStabilizationMode::Off;
    bool stabilizing_ = false;
};

// Base of the outputs. Thread-safe.
class Output : public std::enable_shared_from_this<Output> {
public:
    virtual ~Output();
    std::vector<std::shared_ptr<Connection>> connections() const;
    std::shared_ptr<Connection> connectionWithMediaType(MediaType type) const;
    // The session the output is in, if any.
    std::shared_ptr<Session> session() const;

protected:
    Output() = default;
    // The media an output takes from the inputs.
    virtual bool acceptsMediaType(MediaType type) const = 0;

private:
    friend class Session;
    mutable std::mutex connectionsMutex_;  // guards connections_
    std::vector<std::shared_ptr<Connection>> connections_;
    std::weak_ptr<Session> session_;
};

// The first connection among `connections` with an input port of `type`, or none.
std::shared_ptr<Connection> connectionWithMediaType(
    MediaType type, const std::vector<std::shared_ptr<Connection>>& connections);

class Session : public std::enable_shared_from_this<Session> {
public:
    static std::shared_ptr<Session> create();
    ~Session();

    SessionPreset sessionPreset() const;
    bool canSetSessionPreset(SessionPreset preset) const;
    void setSessionPreset(SessionPreset preset);

    // One input a media type; an input whose device is gone is refused.
    bool canAddInput(const std::shared_ptr<DeviceInput>& input) const;
    void addInput(const std::shared_ptr<DeviceInput>& input);
    void removeInput(const std::shared_ptr<DeviceInput>& input);
    std::vector<std::shared_ptr<DeviceInput>> inputs() const;

    // One output of each kind.
    bool canAddOutput(const std::shared_ptr<Output>& output) const;
    void addOutput(const std::shared_ptr<Output>& output);
    void removeOutput(const std::shared_ptr<Output>& output);
    std::vector<std::shared_ptr<Output>> outputs() const;

    // Changes between begin and commit take effect together at commit (a running session restarts
    // its camera once). Nests.
    void beginConfiguration();
    void commitConfiguration();

    // Starts the inputs' streams (blocking until they run or fail); failures go to the runtime-error
    // observers and leave the session stopped.
    void startRunning();
    // Stops the streams; once it returns, no output delivers anything of this run.
    void stopRunning();
    bool isRunning() const;

    Observation addRuntimeErrorObserver(std::function<void(const base::Error&)> observer);
    Observation addRunningObserver(std::function<void(bool running)> observer);

    // For the outputs: the camera input's device, if any.
    std::shared_ptr<Device> videoDevice() const;

    struct State;  // defined with the implementation

private:
    Session();
    std::shared_ptr<State> state_;
};

}  // namespace capture
