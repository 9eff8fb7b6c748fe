// Sessions over the synthetic camera: frames to the delegate's queue, a bounded frame queue under a
// slow consumer, nothing after stop, an unplug mid-stream, and devices coming and going.
#include "CaptureTestSupport.h"
#include "platform/base/RunLoop.h"

#include "platform/capture/DeviceManager.h"

#include <atomic>

namespace capture {
namespace {

using testing::kWait;
using testing::SyntheticSession;

// A frame rate of zero leaves frame production to the test: a picture appears when it calls
// pushFrame, so the tests below can count queued, delivered and dropped frames exactly.
SyntheticCameraOptions manualFrames() {
    SyntheticCameraOptions options;
    options.frameRate = 0;
    options.videoDimensions = {320, 240};
    options.stillDimensions = {320, 240};
    return options;
}

// A camera that streams at several sizes and takes its stills at one: the photo session streams at
// the stills' shape where the camera offers it, else at the largest size; video keeps its own choice.
TEST(SessionTest, ThePhotoPresetStreamsAtTheShapeOfTheStills) {
    // Replaces only what the driver says about itself. The device built on it reads the case's
    // list of sizes, while streaming still comes from the synthetic base class.
    class Formats : public SyntheticCameraDriver {
    public:
        Formats(std::vector<Dimensions> sizes) : SyntheticCameraDriver(manualFrames()) {
            // The qualified call matters: plain description() would reach the override here and
            // hand back described_ itself, still without formats, and front() below would then
            // read an empty vector.
            described_ = SyntheticCameraDriver::description();
            // Taken by value, because the clear() on the next line would leave a reference
            // dangling.
            const Format model = described_.formats.front();
            described_.formats.clear();
            for (Dimensions size : sizes) {
                Format format = model;
                format.videoDimensions = size;
                // A 4:3 still size (2048 / 1536 = 1.33), the same for every format, so the sizes
                // in a case differ only in their streams.
                format.highResolutionStillImageDimensions = {2048, 1536};
                described_.formats.push_back(format);
            }
        }
        const DriverDescription& description() const override { return described_; }

    private:
        DriverDescription described_;
    };
    struct Case {
        const char* name;
        std::vector<Dimensions> sizes;
        Dimensions photo, video;
    };
    // In the first case two streams share the stills' shape, 960x720 and 640x480, and the larger
    // is expected, although 1920x1080 is larger still. In the second none is 4:3, so both presets
    // end on 1280x720.
    const Case cases[] = {
        {"a 4:3 stream beside wider ones", {{1920, 1080}, {1280, 720}, {960, 720}, {640, 480}}, {960, 720},
         {1920, 1080}},
        {"only wide streams", {{1280, 720}, {640, 360}}, {1280, 720}, {1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::DeviceSession camera;
        auto driver = std::make_shared<Formats>(c.sizes);
        camera.wire(Device::create(driver));
        camera.session->setSessionPreset(SessionPreset::Photo);
        EXPECT_EQ(camera.device->activeFormat()->videoDimensions, c.photo);
        // Changed on the same session, so this also shows that the format chosen for photos does
        // not stick once the preset moves on.
        camera.session->setSessionPreset(SessionPreset::High);
        EXPECT_EQ(camera.device->activeFormat()->videoDimensions, c.video);
        camera.session->stopRunning();
    }
}

TEST(SessionTest, RunningSessionDeliversBGRAFramesOnTheDelegateQueue) {
    SyntheticCameraOptions options;
    options.videoDimensions = {320, 180};
    SyntheticSession camera(options);
    // Starts true and is only ever cleared, so a single frame on another queue is enough to fail
    // the check at the end. It is atomic because the callback and the test body run on different
    // threads.
    std::atomic<bool> onQueue{true};
    camera.frames->block = [&] {
        if (!camera.queue.isCurrent()) onQueue = false;
    };
    camera.session->startRunning();
    ASSERT_TRUE(camera.session->isRunning());
    // The options keep their default frame rate, so the camera produces frames by itself and
    // nothing is pushed here. Waiting for three shows a continuing stream and not one lucky frame.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(camera.frames->arrived.wait(kWait));
    auto sample = camera.frames->last();
    ASSERT_TRUE(sample && sample->imageBuffer());
    EXPECT_EQ(sample->mediaType(), MediaType::Video);
    EXPECT_STREQ(mediaTypeName(sample->mediaType()), "vide");
    EXPECT_EQ(sample->imageBuffer()->pixelFormat(), PixelFormat::BGRA32);
    EXPECT_EQ(sample->imageBuffer()->width(), 320);
    EXPECT_EQ(sample->imageBuffer()->height(), 180);
    EXPECT_TRUE(onQueue);
    ASSERT_TRUE(camera.video->connectionWithMediaType(MediaType::Video));
    EXPECT_FALSE(camera.video->connectionWithMediaType(MediaType::Audio));
}

// Holds the consumer inside its first frame, floods the output with 50 more, then lets go and
// accounts for them: what waited is delivered, the rest shows up as dropped.
TEST(SessionTest, FrameQueueNeverGrowsPastItsBoundWhenTheConsumerIsSlow) {
    for (bool discard : {true, false}) {
        SCOPED_TRACE(discard ? "late frames discarded" : "late frames kept");
        SyntheticSession camera(manualFrames());
        camera.video->setAlwaysDiscardsLateVideoFrames(discard);
        base::Semaphore release, entered;
        std::atomic<bool> first{true};
        camera.frames->block = [&] {
            // exchange returns the old value, so only the first frame blocks here; later ones pass
            // straight through and the queue can drain after the release.
            if (first.exchange(false)) {
                entered.signal();
                ASSERT_TRUE(release.wait(kWait));
            }
        };
        camera.session->startRunning();
        camera.driver->pushFrame();
        ASSERT_TRUE(entered.wait(kWait));  // the consumer is stuck in the first frame
        std::size_t bound = discard ? 1 : DataOutput::kMaxQueuedFrames;
        for (int i = 0; i < 50; ++i) {
            camera.driver->pushFrame();
            // Checked after every push, since a queue that grew too long and was trimmed again
            // would pass a single check at the end.
            EXPECT_LE(camera.video->pendingCount(), bound);
        }
        EXPECT_EQ(camera.video->pendingCount(), bound);
        release.signal();
        // The held frame plus those that waited. With late frames discarded the bound is 1, so 2
        // of the 51 pushed frames arrive.
        for (std::size_t i = 0; i < bound + 1; ++i) ASSERT_TRUE(camera.frames->arrived.wait(kWait));
        camera.session->stopRunning();
        EXPECT_EQ(camera.frames->count(), bound + 1);
        // At most bound of the 50 frames pushed during the hold can still be waiting, so at least
        // the others were dropped: 49 when the bound is 1.
        EXPECT_GE(camera.video->droppedCount(), 50 - bound);
    }
}

TEST(SessionTest, NoFrameIsDeliveredAfterStopRunningReturns) {
    SyntheticSession camera(manualFrames());
    base::Semaphore release, entered;
    std::atomic<int> calls{0};
    // The consumer stops the session while the next frame waits for it.
    camera.frames->block = [&] {
        if (calls++ == 0) {
            entered.signal();
            ASSERT_TRUE(release.wait(kWait));
            // Called from inside the delegate's own callback, so stopRunning must be able to
            // return without waiting for that callback to finish, or the two would deadlock.
            camera.session->stopRunning();
        }
    };
    camera.session->startRunning();
    camera.driver->pushFrame();
    ASSERT_TRUE(entered.wait(kWait));
    camera.driver->pushFrame();
    // Establishes that a frame really is waiting when the stop comes; without it the test could
    // pass with nothing to hold back.
    EXPECT_EQ(camera.video->pendingCount(), 1u);
    release.signal();
    ASSERT_TRUE(camera.frames->arrived.wait(kWait));
    camera.driver->pushFrame();  // not streaming any more
    base::Semaphore drained;
    // A marker placed behind whatever is left on the delegate's queue: once it has run, a leftover
    // frame would have been counted too. The lambda signals its own copy, so copies of a semaphore
    // must share one state.
    camera.queue.async([drained]() mutable { drained.signal(); });
    ASSERT_TRUE(drained.wait(kWait));
    EXPECT_EQ(camera.frames->count(), 1u);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(camera.session->isRunning());
}

TEST(SessionTest, ASwitchedCameraStartsWhenTheConfigurationIsCommitted) {
    SyntheticSession camera(manualFrames());
    camera.session->startRunning();
    ASSERT_TRUE(camera.driver->isStreaming());
    auto front = std::make_shared<SyntheticCameraDriver>(SyntheticDeviceProvider::frontCameraOptions());
    auto input = DeviceInput::create(Device::create(front));
    ASSERT_TRUE(input.ok());
    camera.session->beginConfiguration();
    camera.session->removeInput(camera.input);
    ASSERT_TRUE(camera.session->canAddInput(*input));
    camera.session->addInput(*input);
    // Between begin and commit the new input is already in the session but its camera must stay
    // idle; the switch takes effect as a whole at the commit.
    EXPECT_FALSE(front->isStreaming());
    camera.session->commitConfiguration();
    EXPECT_TRUE(front->isStreaming());
    EXPECT_FALSE(camera.driver->isStreaming());
    EXPECT_EQ(camera.session->videoDevice()->uniqueID(), "synthetic-front");
    // The output was never removed or added again, so its video connection has to be there for the
    // new camera without any help from the caller.
    ASSERT_TRUE(camera.video->connectionWithMediaType(MediaType::Video));
}

TEST(SessionTest, UnpluggedCameraEndsTheSessionWithTheDisconnectedError) {
    auto driver = std::make_shared<SyntheticCameraDriver>(SyntheticCameraOptions{});
    auto provider = std::make_shared<SyntheticDeviceProvider>(std::vector<std::shared_ptr<Driver>>{driver});
    DeviceManager manager({provider});
    auto device = manager.defaultDevice(kDeviceTypeBuiltInWideAngleCamera, MediaType::Video, Position::Back);
    ASSERT_TRUE(device);
    // One semaphore for each notice, the manager's and the session's, so the test does not depend
    // on which comes first.
    base::Semaphore disconnected, failed;
    std::vector<base::Error> errors;
    auto connection =
        manager.addConnectionObserver([&](DeviceConnectionEvent event, const std::shared_ptr<Device>& which) {
            if (event == DeviceConnectionEvent::Disconnected && which == device) disconnected.signal();
        });
    auto session = Session::create();
    auto input = DeviceInput::create(device);
    ASSERT_TRUE(input.ok());
    session->addInput(*input);
    auto video = VideoDataOutput::create();
    auto frames = std::make_shared<testing::CollectingSampleDelegate>();
    base::Queue queue("test.samples");
    video->setSampleBufferDelegate(frames, queue);
    session->addOutput(video);
    auto errorObservation = session->addRuntimeErrorObserver([&](const base::Error& error) {
        errors.push_back(error);
        failed.signal();
    });
    session->startRunning();
    // Makes sure the stream is flowing before the unplug, so the error arises in mid-stream and
    // not during start-up.
    ASSERT_TRUE(frames->arrived.wait(kWait));

    driver->disconnect();
    // errors is filled before failed is signalled, so after this wait the vector can be read here
    // without a lock.
    ASSERT_TRUE(failed.wait(kWait));
    ASSERT_TRUE(disconnected.wait(kWait));
    EXPECT_FALSE(session->isRunning());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, kErrorDeviceDisconnected);
    EXPECT_FALSE(device->isConnected());
    // The test still holds the device object after the unplug; it stays usable for queries but
    // must refuse configuration.
    EXPECT_FALSE(device->lockForConfiguration().ok());
    EXPECT_TRUE(manager.devices().empty());
    // The session's input cannot be taken again, and stopping is harmless.
    session->stopRunning();
    EXPECT_FALSE(DeviceInput::create(device).ok());
}

TEST(SessionTest, DevicesArePluggedInAndUnpluggedAtRunTime) {
    auto provider = std::make_shared<SyntheticDeviceProvider>();
    DeviceManager manager({provider});
    // Filled by the observer and read below with no wait, so the test relies on add and remove
    // reporting before they return.
    std::vector<std::pair<DeviceConnectionEvent, std::string>> events;
    auto observation = manager.addConnectionObserver(
        [&](DeviceConnectionEvent event, const std::shared_ptr<Device>& device) {
            events.push_back({event, device->uniqueID()});
        });
    ASSERT_EQ(manager.devicesWithMediaType(MediaType::Video).size(), 2u);
    EXPECT_EQ(manager.devicesWithMediaType(MediaType::Audio).size(), 1u);
    EXPECT_EQ(manager.defaultDevice(kDeviceTypeBuiltInWideAngleCamera, MediaType::Video, Position::Front)
                  ->uniqueID(),
              "synthetic-front");
    EXPECT_FALSE(manager.defaultDevice(kDeviceTypeBuiltInTelephotoCamera, MediaType::Video, Position::Back));

    SyntheticCameraOptions usb;
    usb.uniqueID = "usb-camera";
    usb.position = Position::Unspecified;
    provider->add(std::make_shared<SyntheticCameraDriver>(usb));
    ASSERT_TRUE(manager.deviceWithUniqueID("usb-camera"));
    provider->remove("synthetic-back");
    EXPECT_FALSE(manager.deviceWithUniqueID("synthetic-back"));

    using Event = std::pair<DeviceConnectionEvent, std::string>;
    // Exactly two events: the devices present from the start are not announced to the observer,
    // only the later changes, in the order they happened.
    EXPECT_EQ(events, (std::vector<Event>{{DeviceConnectionEvent::Connected, "usb-camera"},
                                          {DeviceConnectionEvent::Disconnected, "synthetic-back"}}));
    // An unspecified position places no limit here: the front camera matches as well as the USB
    // one, whose own position is unspecified. The device that was there first is listed first.
    auto discovered =
        manager.discoverDevices({kDeviceTypeBuiltInWideAngleCamera}, MediaType::Video, Position::Unspecified);
    ASSERT_EQ(discovered.size(), 2u);
    EXPECT_EQ(discovered[0]->uniqueID(), "synthetic-front");
}

TEST(SessionTest, MicrophoneDeliversAudioToTheAudioDataOutput) {
    auto device = Device::create(std::make_shared<SyntheticMicrophoneDriver>());
    auto session = Session::create();
    auto input = DeviceInput::create(device);
    ASSERT_TRUE(input.ok());
    session->addInput(*input);
    auto audio = AudioDataOutput::create();
    auto samples = std::make_shared<testing::CollectingSampleDelegate>();
    base::Queue queue("test.audio");
    audio->setSampleBufferDelegate(samples, queue);
    session->addOutput(audio);
    session->startRunning();
    ASSERT_TRUE(samples->arrived.wait(kWait));
    session->stopRunning();
    // Read after the stop, so the sample examined is the last one delivered.
    auto sample = samples->last();
    EXPECT_EQ(sample->mediaType(), MediaType::Audio);
    EXPECT_EQ(sample->audioStreamDescription(), (AudioStreamDescription{48000, 1, 16}));
    EXPECT_EQ(sample->numberOfSamples(), 1024u);
}

TEST(SessionTest, SoundWaitsForABusyConsumerInsteadOfBeingDropped) {
    // The consumer (the recorder's queue) is held by a slow frame for a quarter of a second and more:
    // the microphone's blocks wait for it, none is lost.
    auto device = Device::create(std::make_shared<SyntheticMicrophoneDriver>());
    auto session = Session::create();
    auto input = DeviceInput::create(device);
    ASSERT_TRUE(input.ok());
    session->addInput(*input);
    auto audio = AudioDataOutput::create();
    auto samples = std::make_shared<testing::CollectingSampleDelegate>();
    base::Semaphore release, entered;
    std::atomic<bool> first{true};
    samples->block = [&] {
        if (first.exchange(false)) {
            entered.signal();
            ASSERT_TRUE(release.wait(kWait));
        }
    };
    base::Queue queue("test.audio");
    audio->setSampleBufferDelegate(samples, queue);
    session->addOutput(audio);
    session->startRunning();
    ASSERT_TRUE(entered.wait(kWait));
    // Three times the limit at which the video output starts to drop, so reaching it shows that
    // this limit does not apply to sound.
    const std::size_t waiting = 3 * DataOutput::kMaxQueuedFrames;
    // At least, not exactly, this many: the microphone keeps producing while the test polls.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return audio->pendingCount() >= waiting; }, 60))
        << "the blocks did not wait: " << audio->pendingCount();
    EXPECT_EQ(audio->droppedCount(), 0u);
    release.signal();
    // One more than waited: the block held by the consumer is delivered along with those queued
    // behind it. The drop count is read again afterwards, so a loss while draining would show too.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return samples->count() >= waiting + 1; }, 60));
    session->stopRunning();
    EXPECT_EQ(audio->droppedCount(), 0u);
}

}  // namespace
}  // namespace capture
