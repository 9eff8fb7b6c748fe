// Helpers of the capture tests: a session over a synthetic camera, a sample-buffer delegate that
// collects frames, and a photo delegate that collects a capture's reports.
#pragma once

#include "platform/base/Queue.h"
#include "platform/capture/DataOutputs.h"
#include "platform/capture/PhotoOutput.h"
#include "platform/capture/Session.h"
#include "platform/capture/synthetic/SyntheticCamera.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace capture::testing {

inline constexpr double kWait = 10.0;  // seconds a test waits for a report before failing

class CollectingSampleDelegate : public SampleBufferDelegate {
public:
    void captureOutputDidOutputSampleBuffer(Output&, const std::shared_ptr<SampleBuffer>& sample,
                                            Connection&) override {
        if (block) block();
        {
            std::lock_guard lock(mutex);
            samples.push_back(sample);
        }
        arrived.signal();
        reported.signal();
    }
    void captureOutputDidDropSampleBuffer(Output&, const std::shared_ptr<SampleBuffer>&,
                                          Connection&) override {
        {
            std::lock_guard lock(mutex);
            ++dropped;
        }
        reported.signal();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    std::shared_ptr<SampleBuffer> last() {
        std::lock_guard lock(mutex);
        return samples.empty() ? nullptr : samples.back();
    }

    std::function<void()> block;  // runs before each delivery is recorded (a slow consumer)
    base::Semaphore arrived;   // a frame was delivered
    base::Semaphore reported;  // a frame was delivered or dropped
    std::mutex mutex;  // guards samples and dropped
    std::vector<std::shared_ptr<SampleBuffer>> samples;
    std::size_t dropped = 0;
};

class CollectingPhotoDelegate : public PhotoCaptureDelegate {
public:
    void willCapturePhotoForResolvedSettings(const ResolvedPhotoSettings&) override { record("willCapture"); }
    void didCapturePhotoForResolvedSettings(const ResolvedPhotoSettings&) override { record("didCapture"); }
    void didFinishProcessingPhoto(const std::shared_ptr<CapturePhoto>& photo,
                                  const std::optional<base::Error>& error) override {
        std::lock_guard lock(mutex);
        events.push_back("photo");
        if (photo) photos.push_back(photo);
        if (error) errors.push_back(*error);
    }
    void didFinishCaptureForResolvedSettings(const ResolvedPhotoSettings& settings,
                                             const std::optional<base::Error>& error) override {
        {
            std::lock_guard lock(mutex);
            events.push_back("finish");
            resolved = settings;
            finishError = error;
        }
        finished.signal();
    }
    void record(const char* event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }

    base::Semaphore finished;
    std::mutex mutex;  // guards the fields below
    std::vector<std::string> events;
    std::vector<std::shared_ptr<CapturePhoto>> photos;
    std::vector<base::Error> errors;
    ResolvedPhotoSettings resolved;
    std::optional<base::Error> finishError;
};

// A session wired to one camera: its input, a video data output collecting frames and a photo output.
struct DeviceSession {
    DeviceSession() = default;
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;
    ~DeviceSession() {
        if (session) session->stopRunning();
    }
    void wire(std::shared_ptr<Device> camera) {
        device = std::move(camera);
        session = Session::create();
        auto made = DeviceInput::create(device);
        EXPECT_TRUE(made.ok());
        if (made.ok()) input = *made;
        session->addInput(input);
        video = VideoDataOutput::create();
        photo = PhotoOutput::create();
        session->addOutput(video);
        session->addOutput(photo);
        video->setSampleBufferDelegate(frames, queue);
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<Session> session;
    std::shared_ptr<DeviceInput> input;
    std::shared_ptr<VideoDataOutput> video;
    std::shared_ptr<PhotoOutput> photo;
    std::shared_ptr<CollectingSampleDelegate> frames = std::make_shared<CollectingSampleDelegate>();
    base::Queue queue{"test.samples"};
};

// A session with one synthetic camera.
struct SyntheticSession : DeviceSession {
    explicit SyntheticSession(SyntheticCameraOptions options = {})
        : driver(std::make_shared<SyntheticCameraDriver>(std::move(options))) {
        wire(Device::create(driver));
    }
    ~SyntheticSession() { session->stopRunning(); }  // before the driver goes

    std::shared_ptr<SyntheticCameraDriver> driver;
};

}  // namespace capture::testing
