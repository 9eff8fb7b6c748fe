// The capture back end on synthetic cameras: session set-up and its fallback, camera switching and its
// refusals, each device control (set, read back, the delegate's report, the device that lacks it),
// orientation, the photo settings of a capture, brackets, custom exposures and a camera unplugged
// while it streams.
#include <gtest/gtest.h>

#include <mutex>

#include "camera/core/AVCamCaptureManager.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/imageio/PropertyKeys.h"

namespace {

using capture::Position;
namespace keys = imageio::keys;

constexpr double kWait = 20;  // seconds of real time a test waits for the capture layer at most

// Records what the manager tells its delegate, from whichever thread it tells it.
class Recorder : public AVCamCaptureManagerDelegate {
public:
    // One report. What `value` holds depends on `name`: a mode as a number, a duration in seconds,
    // an error code and so on. `second` is filled by the white-balance report alone, which puts
    // the tint there. "configuration" and "prepared" leave both at 0, since only their arrival
    // matters.
    struct Event {
        std::string name;
        double value = 0;
        double second = 0;
    };

    // A device error becomes an event named "error", while the failure of a photo goes to errors_.
    // Tests rely on the split to tell which of the two ways a failure was reported.
    void captureManagerDidFailWithError(AVCamCaptureManager&, const base::Error& error) override {
        add({"error", double(error.code)});
    }
    // Photo and error are stored in separate lists, and either may be absent. A failed photo thus
    // leaves an entry in errors_ only, and waitForCapture() adds up both lists to see how many
    // exposures have been answered.
    void captureManagerDidFinishProcessingPhoto(AVCamCaptureManager&,
                                                const std::shared_ptr<capture::CapturePhoto>& photo,
                                                const std::optional<base::Error>& error) override {
        std::lock_guard lock(mutex_);
        if (photo) photos_.push_back(photo);
        if (error) errors_.push_back(*error);
    }
    void captureManagerDeviceConfigurationChanged(AVCamCaptureManager&) override { add({"configuration"}); }
    // Reads the exposure mode while the callback runs, not later, so a test can tell whether the
    // mode was already restored when the end of the capture was announced. A value of -1 means
    // that the manager had no current device by then.
    void captureManagerDidFinishCapture(AVCamCaptureManager& manager) override {
        auto device = manager.currentDevice();
        add({"finished", device ? double(device->exposureMode()) : -1.0});
    }
    void captureManagerTorchActiveChanged(AVCamCaptureManager&, bool active) override {
        add({"torch", double(active)});
    }
    void captureManagerFocusModeChanged(AVCamCaptureManager&, std::int64_t mode) override {
        add({"focusMode", double(mode)});
    }
    void captureManagerFocusLensPositionChanged(AVCamCaptureManager&, float position) override {
        add({"lensPosition", position});
    }
    void captureManagerExposureModeChanged(AVCamCaptureManager&, std::int64_t mode) override {
        add({"exposureMode", double(mode)});
    }
    void captureManagerExposureDurationChanged(AVCamCaptureManager&, capture::Time time) override {
        add({"exposureDuration", time.seconds()});
    }
    void captureManagerISOChanged(AVCamCaptureManager&, float iso) override { add({"ISO", iso}); }
    void captureManagerWhiteBalanceModeChanged(AVCamCaptureManager&, std::int64_t mode) override {
        add({"whiteBalanceMode", double(mode)});
    }
    void captureManagerWhiteBalanceChanged(AVCamCaptureManager&, float temperature, float tint) override {
        add({"whiteBalance", temperature, tint});
    }

    // Also called by the tests themselves, to put an event of their own among the manager's
    // reports and wait for it in the same way.
    void add(Event event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Searches from the newest event backwards and returns a copy, which stays usable after
    // clear(). Empty when no event has that name, so callers assert on the result before they
    // dereference it.
    std::optional<Event> last(const std::string& name) const {
        std::lock_guard lock(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->name == name) return *it;
        return std::nullopt;
    }
    std::size_t count(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; });
    }
    // Empties all three lists under one lock, so a report from another thread falls wholly before
    // or wholly after it. Tests need this after set-up and between cases: one Recorder serves the
    // whole test, and old entries would satisfy the next wait.
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        photos_.clear();
        errors_.clear();
    }
    // Pumps the main queue until `condition` holds (bounded in real time).
    bool waitUntil(const std::function<bool()>& condition) {
        // The condition is evaluated without mutex_ held. It has to be, because conditions call
        // count() and photos(), which take that mutex themselves.
        return base::RunLoop::runUntil(condition, kWait);
    }
    // Returns a copy of the list whose shared pointers keep the photos alive, so a test can go on
    // examining them after clear() or while more arrive.
    std::vector<std::shared_ptr<capture::CapturePhoto>> photos() const {
        std::lock_guard lock(mutex_);
        return photos_;
    }
    std::vector<base::Error> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    // Mutable because the const readers lock it too. It is not recursive, so a method that holds
    // it must not call another one that locks.
    mutable std::mutex mutex_;  // guards the recorded state
    std::vector<Event> events_;
    std::vector<std::shared_ptr<capture::CapturePhoto>> photos_;
    std::vector<base::Error> errors_;
};

// A camera whose device node is taken by another program.
class BusyCameraDriver : public capture::SyntheticCameraDriver {
public:
    using SyntheticCameraDriver::SyntheticCameraDriver;
    // Fails before the base class has opened anything. The camera is still offered by the provider
    // like the others, so the refusal shows up only when an input is made for it.
    base::Result<void> open() override {
        return base::Error{capture::kErrorDomain, capture::kErrorDeviceNotAvailable, "busy"};
    }
};

// A camera unplugged while it is being opened: its input is made, but the session refuses a camera
// that is gone.
class VanishingCameraDriver : public capture::SyntheticCameraDriver {
public:
    using SyntheticCameraDriver::SyntheticCameraDriver;
    // Called inside open(), once the base driver has opened. Left empty, the driver behaves like
    // an ordinary synthetic camera.
    std::function<void()> onOpen;
    // The base result is taken before the hook runs and returned whatever the hook did. Opening
    // therefore succeeds although the camera has been removed meanwhile, which moves the refusal
    // from making the input to adding it to the session.
    base::Result<void> open() override {
        auto opened = SyntheticCameraDriver::open();
        if (onOpen) onOpen();
        return opened;
    }
};

// Default options for a test camera. Position and type together form the unique ID, so cameras
// that differ in either one can be installed side by side, while two with the same pair would
// share an ID. A test changes the returned options before it passes them to add() or setUpWith().
capture::SyntheticCameraOptions camera(Position position = Position::Back,
                                       std::string type = capture::kDeviceTypeBuiltInWideAngleCamera) {
    capture::SyntheticCameraOptions options;
    options.position = position;
    options.deviceType = type;
    options.uniqueID = "synthetic-" + std::to_string(int(position)) + "-" + type;
    options.frameRate = 0;  // frames only when a test pushes them
    options.adjustmentFrames = 0;
    options.videoDimensions = {320, 240};
    // Differs from the video size on purpose of the checks: the preview format in the capture
    // settings test is expected to be 640 by 480, which the 320 by 240 video size would not match.
    options.stillDimensions = {640, 480};
    // The front camera differs from the back one in its abilities as well: it has neither flash
    // nor RAW.
    if (position == Position::Front) {
        options.hasFlash = false;
        options.hasRaw = false;
    }
    return options;
}

class AVCamCaptureManagerTest : public ::testing::Test {
protected:
    // The order matters: the session is stopped first, then the manager is released, and only then
    // is the shared device manager it worked with taken away. Clearing the shared one keeps these
    // cameras out of the next test. The check for null covers a test that ended before install().
    void TearDown() override {
        if (manager_) manager_->stopRunning();
        manager_.reset();
        capture::DeviceManager::setShared(nullptr);
    }

    // Keeps the driver in drivers_ and returns it as its concrete type, so a test can reach
    // members such as onOpen. Call it before install(), which builds the provider from drivers_; a
    // device that appears or goes later has to pass through provider_ and a rescan().
    template <typename Driver = capture::SyntheticCameraDriver>
    std::shared_ptr<Driver> add(capture::SyntheticCameraOptions options) {
        auto driver = std::make_shared<Driver>(std::move(options));
        drivers_.push_back(driver);
        return driver;
    }
    // The synthetic provider becomes the shared device manager before the capture manager is
    // created, so that the latter finds these cameras and not the machine's. Calling it again
    // replaces manager_, and a reference returned earlier must not be used after that. The
    // Recorder stays the same, with whatever it has recorded.
    AVCamCaptureManager& install() {
        provider_ = std::make_shared<capture::SyntheticDeviceProvider>(drivers_);
        capture::DeviceManager::setShared(std::make_shared<capture::DeviceManager>(
            std::vector<std::shared_ptr<capture::DeviceProvider>>{provider_}));
        motion_ = std::make_shared<sensors::ScriptedMotionSource>();
        manager_ = AVCamCaptureManager::create(motion_);
        manager_->setDelegate(recorder_);
        return *manager_;
    }
    // One back camera with the given options, set up (not running).
    AVCamCaptureManager& setUpWith(capture::SyntheticCameraOptions options) {
        // back_ is kept so a test can push frames or pull the plug later. drivers_ is not cleared
        // here: a test that calls this more than once clears it first, or the previous camera,
        // with the same unique ID, would be installed as well.
        back_ = add(std::move(options));
        AVCamCaptureManager& manager = install();
        // EXPECT and not ASSERT, because a GoogleTest ASSERT returns from the function without a
        // value and this one has to return a reference.
        EXPECT_TRUE(manager.setupSessionWithInitialCameraPosition(
            Position::Back, capture::kDeviceTypeBuiltInWideAngleCamera));
        return manager;
    }
    // Waits for `count` photos and the end of the capture.
    bool waitForCapture(std::size_t count) {
        // Failed photos count towards `count`, so a capture that goes wrong ends the wait instead
        // of using up the time limit: for a count of 3, two photos and one error are enough.
        // Callers check errors() or the number of photos afterwards. One "finished" from an
        // earlier capture would satisfy the second half, hence the clear() before a repeated
        // capture.
        return recorder_->waitUntil([&] {
            return recorder_->photos().size() + recorder_->errors().size() >= count &&
                   recorder_->count("finished");
        });
    }

    std::vector<std::shared_ptr<capture::Driver>> drivers_;
    // Set by setUpWith() only; tests that add their cameras one by one leave it null.
    std::shared_ptr<capture::SyntheticCameraDriver> back_;
    std::shared_ptr<capture::SyntheticDeviceProvider> provider_;
    std::shared_ptr<sensors::ScriptedMotionSource> motion_;
    // Made once per test and handed to each manager that install() creates, so events from several
    // managers collect in one place.
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<AVCamCaptureManager> manager_;
};

TEST_F(AVCamCaptureManagerTest, SetUpTakesTheAskedCameraOrThePositionsDefault) {
    struct Case {
        const char* name;
        std::vector<capture::SyntheticCameraOptions> cameras;
        Position position;
        const char* type;
        bool result;
        // Type of the camera that should end up in use. It is not compared when `result` is false.
        const char* usedType;
    };
    // In the third case the asked type is missing, and the back wide-angle camera is expected in
    // its place. In the fourth the only camera is at the back, so asking for the front fails: the
    // fallback changes the type but not the position.
    const Case cases[] = {
        {"wide-angle",
         {camera()},
         Position::Back,
         capture::kDeviceTypeBuiltInWideAngleCamera,
         true,
         capture::kDeviceTypeBuiltInWideAngleCamera},
        {"telephoto",
         {camera(), camera(Position::Back, capture::kDeviceTypeBuiltInTelephotoCamera)},
         Position::Back,
         capture::kDeviceTypeBuiltInTelephotoCamera,
         true,
         capture::kDeviceTypeBuiltInTelephotoCamera},
        {"stored dual camera the machine lacks",
         {camera(), camera(Position::Front)},
         Position::Back,
         capture::kDeviceTypeBuiltInDualCamera,
         true,
         capture::kDeviceTypeBuiltInWideAngleCamera},
        {"no camera at the position",
         {camera()},
         Position::Front,
         capture::kDeviceTypeBuiltInWideAngleCamera,
         false,
         ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Without this each case would also see the cameras of the cases before it, and the
        // missing ones would be found after all.
        drivers_.clear();
        for (const auto& options : test.cameras) add(options);
        AVCamCaptureManager& manager = install();
        EXPECT_EQ(manager.setupSessionWithInitialCameraPosition(test.position, test.type), test.result);
        if (!test.result) {
            // Nothing to prepare brackets on: the handler hears no at once.
            std::optional<bool> prepared;
            manager.setBracketSettings(std::vector{capture::BracketedStillImageSettings::autoExposure(1)},
                                       [&](bool ok, std::optional<base::Error>) { prepared = ok; });
            // Read right after the call with no wait, so the handler must have run inside it. The
            // optional tells the answer no from a handler that did not run, which would leave it
            // empty.
            EXPECT_EQ(prepared, std::optional<bool>(false));
            EXPECT_EQ(manager.maxBracketedCaptureCount(), 0u);
            continue;
        }
        EXPECT_EQ(manager.cameraDeviceType(), test.usedType);
        EXPECT_EQ(manager.cameraDevicePosition(), test.position);
        ASSERT_TRUE(manager.photoOutput());
        EXPECT_TRUE(manager.photoOutput()->isHighResolutionCaptureEnabled());
        EXPECT_EQ(manager.cameraMode(), 0);
        EXPECT_EQ(manager.whiteBalanceMode(), capture::WhiteBalanceMode::ContinuousAutoWhiteBalance);
        EXPECT_FALSE(manager.audioDataOutput());  // no microphone here
    }
}

TEST_F(AVCamCaptureManagerTest, SwitchingCamerasReportsEveryRefusal) {
    add(camera());
    add(camera(Position::Front));
    add<BusyCameraDriver>(camera(Position::Back, capture::kDeviceTypeBuiltInTelephotoCamera));
    auto vanishing =
        add<VanishingCameraDriver>(camera(Position::Front, capture::kDeviceTypeBuiltInDualCamera));
    AVCamCaptureManager& manager = install();
    // Set after install() because the hook uses the provider and the shared device manager made
    // there. The rescan makes the loss known while the camera is still being opened, before the
    // session is asked to take its input.
    vanishing->onOpen = [&] {
        provider_->remove(vanishing->description().uniqueID);
        capture::DeviceManager::shared().rescan();
    };
    ASSERT_TRUE(manager.setupSessionWithInitialCameraPosition(Position::Back,
                                                              capture::kDeviceTypeBuiltInWideAngleCamera));
    // Kept to compare identity below: a refused switch, or one to the camera already in use, has
    // to leave this very input in place and not an equal new one.
    auto input = manager.videoInput();

    EXPECT_TRUE(manager.setCameraPosition(Position::Back, capture::kDeviceTypeBuiltInWideAngleCamera));
    EXPECT_EQ(manager.videoInput(), input);  // the session was not touched

    // No front telephoto camera was added, so there is nothing to open. The answer is false with
    // no error event, unlike the busy camera further down, which exists but fails to open.
    EXPECT_FALSE(manager.setCameraPosition(Position::Front, capture::kDeviceTypeBuiltInTelephotoCamera));
    EXPECT_EQ(manager.cameraDevicePosition(), Position::Back);
    EXPECT_EQ(recorder_->count("error"), 0u);

    // The session refuses the camera that went away: false, and the back camera stays in the session.
    EXPECT_FALSE(manager.setCameraPosition(Position::Front, capture::kDeviceTypeBuiltInDualCamera));
    EXPECT_EQ(manager.cameraDeviceType(), capture::kDeviceTypeBuiltInWideAngleCamera);
    EXPECT_EQ(manager.videoInput(), input);
    // The list must hold exactly the old input: neither empty, as after a removal that was not
    // undone, nor with the vanished camera beside it.
    EXPECT_EQ(manager.session()->inputs(), std::vector{input});

    // The busy camera's input cannot be made: the delegate hears why and the back camera stays.
    EXPECT_FALSE(manager.setCameraPosition(Position::Back, capture::kDeviceTypeBuiltInTelephotoCamera));
    // Stops the test here if no error was reported, because the next line dereferences the result.
    ASSERT_TRUE(recorder_->last("error"));
    EXPECT_EQ(recorder_->last("error")->value, capture::kErrorDeviceNotAvailable);
    EXPECT_EQ(manager.cameraDeviceType(), capture::kDeviceTypeBuiltInWideAngleCamera);
    EXPECT_EQ(manager.videoInput(), input);

    EXPECT_TRUE(manager.setCameraPosition(Position::Front, capture::kDeviceTypeBuiltInWideAngleCamera));
    EXPECT_EQ(manager.cameraDevicePosition(), Position::Front);
    EXPECT_EQ(manager.videoInput()->device(), manager.currentDevice());
    // One input means that the back camera was taken out when the front one went in.
    EXPECT_EQ(manager.session()->inputs().size(), 1u);
    // The telephoto camera is listed although it cannot be opened: being busy does not drop a
    // camera from the available types. The front cameras are left out.
    EXPECT_EQ(manager.availableDeviceTypesAtPosition(Position::Back),
              (std::vector<std::string>{capture::kDeviceTypeBuiltInWideAngleCamera,
                                        capture::kDeviceTypeBuiltInTelephotoCamera}));
}

TEST_F(AVCamCaptureManagerTest, ModesReplaceThePhotoOutputAndConnectionsTouchOnlyTheirOwnInput) {
    add(camera());
    auto front = add(camera(Position::Front));
    // Pushed directly because add() builds drivers from camera options. It must be in the list
    // before install().
    drivers_.push_back(std::make_shared<capture::SyntheticMicrophoneDriver>("microphone-1"));
    AVCamCaptureManager& manager = install();
    ASSERT_TRUE(manager.setupSessionWithInitialCameraPosition(Position::Back,
                                                              capture::kDeviceTypeBuiltInWideAngleCamera));
    // With a microphone present, set-up already adds the audio output, but the audio input waits
    // until video mode is chosen.
    EXPECT_TRUE(manager.audioDataOutput());
    EXPECT_FALSE(manager.audioInput());
    manager.setEnableRawCapture(true);
    EXPECT_TRUE(manager.isRawCaptureActive());

    // Video mode: another preset, the microphone, a new photo output of the same resolution state.
    auto photoOutput = manager.photoOutput();
    manager.setCameraMode(1);
    EXPECT_EQ(manager.cameraMode(), 1);
    ASSERT_TRUE(manager.audioInput());
    EXPECT_NE(manager.photoOutput(), photoOutput);
    EXPECT_TRUE(manager.photoOutput()->isHighResolutionCaptureEnabled());
    EXPECT_FALSE(manager.isRawCaptureActive());
    manager.setCameraMode(0);
    EXPECT_EQ(manager.cameraMode(), 0);
    EXPECT_TRUE(manager.audioInput());  // the microphone stays

    photoOutput = manager.photoOutput();
    // High resolution is already on at this point, so asking for it again must keep the same photo
    // output. Only the real change to false below leads to a new one.
    manager.enableHighResolutionCapture(true);
    EXPECT_EQ(manager.photoOutput(), photoOutput);
    manager.enableHighResolutionCapture(false);
    EXPECT_NE(manager.photoOutput(), photoOutput);
    EXPECT_FALSE(manager.photoOutput()->isHighResolutionCaptureEnabled());
    // The photo output has been replaced several times by now, by the two mode changes and the
    // resolution change. A count that is still 3 shows that the old ones were removed and did not
    // pile up.
    EXPECT_EQ(manager.session()->outputs().size(), 3u);

    // Property reports follow the camera in use.
    auto back = manager.currentDevice();
    ASSERT_TRUE(manager.setCameraPosition(Position::Front, capture::kDeviceTypeBuiltInWideAngleCamera));
    // Drops whatever the switch itself caused to be reported, so the counts below start at 0.
    recorder_->clear();
    // Changes the back camera directly, past the manager, while the front one is in use. The
    // device has to be locked for this. The count of 0 below shows that the manager no longer
    // listens to a camera it has left.
    ASSERT_TRUE(back->lockForConfiguration().ok());
    back->setFocusMode(capture::FocusMode::Locked);
    back->unlockForConfiguration();
    EXPECT_EQ(recorder_->count("focusMode"), 0u);
    manager.setFocusMode(capture::FocusMode::Locked);
    // Exactly one: a switch must not leave a second observer behind that doubles the report. The
    // count is read without a wait, so it also relies on the report arriving before the setter
    // returns.
    EXPECT_EQ(recorder_->count("focusMode"), 1u);
    ASSERT_TRUE(manager.setCameraPosition(Position::Back, capture::kDeviceTypeBuiltInWideAngleCamera));
    recorder_->clear();

    // A second microphone adds nothing but is reported; so is the front camera going away, which
    // leaves the back camera in the session.
    auto audio = manager.audioInput();
    auto video = manager.videoInput();
    // The provider gets the device first, and the rescan then makes the device manager notice it.
    // The report is waited for by pumping the main queue.
    provider_->add(std::make_shared<capture::SyntheticMicrophoneDriver>("microphone-2"));
    capture::DeviceManager::shared().rescan();
    ASSERT_TRUE(recorder_->waitUntil([&] { return recorder_->count("configuration") == 1; }));
    EXPECT_EQ(manager.audioInput(), audio);
    provider_->remove(front->description().uniqueID);
    capture::DeviceManager::shared().rescan();
    ASSERT_TRUE(recorder_->waitUntil([&] { return recorder_->count("configuration") == 2; }));
    EXPECT_EQ(manager.videoInput(), video);
    // The back camera and the first microphone. The second microphone was not added, and the loss
    // of the unused front camera took nothing out.
    EXPECT_EQ(manager.session()->inputs().size(), 2u);
}

TEST_F(AVCamCaptureManagerTest, EachControlSetsReadsBackAndReportsItsChange) {
    // `set` runs on a freshly set-up manager and `readBack` right after it, with no wait in
    // between, so the new value has to be visible at once. A null `event` means that no report is
    // checked, not that none is sent.
    struct Case {
        const char* name;
        std::function<void(AVCamCaptureManager&)> set;
        std::function<bool(AVCamCaptureManager&)> readBack;
        const char* event;  // the delegate's report, or nullptr
    };
    const Case cases[] = {
        {"focus mode", [](auto& m) { m.setFocusMode(capture::FocusMode::Locked); },
         [](auto& m) { return m.focusMode() == capture::FocusMode::Locked; }, "focusMode"},
        {"lens position", [](auto& m) { m.manualFocusAtLensPosition(0.25f); },
         [](auto& m) { return std::abs(m.currentLensPosition() - 0.25f) < 1e-3; }, "lensPosition"},
        {"auto focus at a point",
         [](auto& m) {
             m.autoFocusAtPoint({0.2, 0.8});
         },
         [](auto& m) {
             return m.currentDevice()->focusPointOfInterest() == capture::PointOfInterest{0.2, 0.8};
         },
         nullptr},
        {"exposure mode", [](auto& m) { m.setExposureMode(capture::ExposureMode::Locked); },
         [](auto& m) {
             // Compares the manager's own value and the device's, so a mode that was merely noted
             // by the manager and not applied would fail.
             return m.exposureMode() == capture::ExposureMode::Locked &&
                    m.currentDevice()->exposureMode() == capture::ExposureMode::Locked;
         },
         "exposureMode"},
        {"exposure bias", [](auto& m) { m.setExposureTargetBias(1.0); },
         [](auto& m) { return m.currentDevice()->exposureTargetBias() == 1.0f; }, nullptr},
        {"exposure bias outside the range is ignored",
         [](auto& m) { m.setExposureTargetBias(m.maxExposureTargetBias() + 1); },
         [](auto& m) { return m.currentDevice()->exposureTargetBias() == 0.0f; }, nullptr},
        {"white-balance gains", [](auto& m) { m.setWhiteBalanceTemperature(3200, 10); },
         [](auto& m) { return m.whiteBalanceMode() == capture::WhiteBalanceMode::Locked; }, "whiteBalance"},
        {"white-balance gains held to the device's range",
         [](auto& m) { m.setWhiteBalanceTemperature(1000, -150); },
         [](auto& m) {
             // The request of 1000 with a tint of -150 is extreme, yet it is expected to be
             // applied and not dropped: the mode still turns to Locked, and each of the three
             // gains ends between 1 and the device's maximum.
             auto gains = m.currentDevice()->deviceWhiteBalanceGains();
             float maximum = m.currentDevice()->maxWhiteBalanceGain();
             return m.whiteBalanceMode() == capture::WhiteBalanceMode::Locked &&
                    std::min({gains.redGain, gains.greenGain, gains.blueGain}) >= 1 &&
                    std::max({gains.redGain, gains.greenGain, gains.blueGain}) <= maximum;
         },
         nullptr},
        {"torch", [](auto& m) { m.setTorchMode(capture::TorchMode::On); },
         [](auto& m) { return m.torchMode() == capture::TorchMode::On; }, "torch"},
        {"torch level", [](auto& m) { m.setTorchLevel(0.4f); },
         [](auto& m) { return std::abs(m.currentDevice()->torchLevel() - 0.4f) < 1e-3; }, nullptr},
        {"torch level refused: the maximum", [](auto& m) { m.setTorchLevel(7.0f); },
         [](auto& m) { return m.currentDevice()->torchLevel() == capture::kMaxAvailableTorchLevel; },
         nullptr},
        {"zoom held to the format", [](auto& m) { m.setZoomLevel(3); },
         [](auto& m) { return m.zoomLevel() == 2; }, nullptr},
        {"zoom with RAW capture active is 1",
         [](auto& m) {
             // Zoom is asked for before and after RAW is turned on, which covers both a zoom
             // already in effect and a new request. Level and maximum must both read 1 although
             // the camera's format allows 2.
             m.setZoomLevel(2);
             m.setEnableRawCapture(true);
             m.setZoomLevel(2);
         },
         [](auto& m) { return m.zoomLevel() == 1 && m.maxZoomLevel() == 1 && !m.isZoomingSupported(); },
         nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        drivers_.clear();
        auto options = camera();
        // Gives the zoom cases a known limit: the request for 3 reads back as 2.
        options.maxZoomFactor = 2;
        AVCamCaptureManager& manager = setUpWith(options);
        recorder_->clear();
        test.set(manager);
        EXPECT_TRUE(test.readBack(manager));
        if (test.event) {
            EXPECT_TRUE(recorder_->waitUntil([&] { return recorder_->count(test.event) > 0; }));
        }
        EXPECT_EQ(recorder_->count("error"), 0u);
    }
    // The white-balance report gives back about the temperature and tint asked for.
    recorder_->clear();
    // Uses the manager left by the last case of the loop. The Recorder was cleared just before, so
    // the event awaited belongs to this call.
    manager_->setWhiteBalanceTemperature(3200, 10);
    ASSERT_TRUE(recorder_->waitUntil([&] { return recorder_->count("whiteBalance") > 0; }));
    // The values are compared with a tolerance because what was asked for is turned into gains and
    // back again. A temperature from 3150 to 3250 and a tint from 8 to 12 pass.
    EXPECT_NEAR(recorder_->last("whiteBalance")->value, 3200, 50);
    EXPECT_NEAR(recorder_->last("whiteBalance")->second, 10, 2);
}

TEST_F(AVCamCaptureManagerTest, DevicesThatLackOrRefuseAControlKeepTheirState) {
    // A camera that cannot be locked: the focus and exposure setters tell the delegate, the rest are silent.
    {
        auto options = camera();
        // Set-up has to succeed all the same, as setUpWith() checks; only the later controls meet
        // the refusal.
        options.refusesLock = true;
        AVCamCaptureManager& manager = setUpWith(options);
        recorder_->clear();
        struct Case {
            const char* name;
            std::function<void(AVCamCaptureManager&)> set;
            bool reported;
        };
        const Case cases[] = {
            {"auto focus at a point",
             [](auto& m) {
                 m.autoFocusAtPoint({0.1, 0.1});
             },
             true},
            {"focus mode", [](auto& m) { m.setFocusMode(capture::FocusMode::Locked); }, true},
            {"exposure mode", [](auto& m) { m.setExposureMode(capture::ExposureMode::Locked); }, true},
            {"lens position", [](auto& m) { m.manualFocusAtLensPosition(0.9f); }, false},
            {"torch", [](auto& m) { m.setTorchMode(capture::TorchMode::On); }, false},
            {"zoom", [](auto& m) { m.setZoomLevel(2); }, false},
            {"white-balance gains", [](auto& m) { m.setWhiteBalanceTemperature(3000, 0); }, false},
        };
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);
            // The Recorder is not cleared between the cases, so each one is measured against the
            // count before it. The first three each add one error: the third starts at 2 and must
            // end at 3, and the fourth must leave it at 3.
            std::size_t before = recorder_->count("error");
            test.set(manager);
            EXPECT_EQ(recorder_->count("error"), before + (test.reported ? 1 : 0));
        }
        EXPECT_EQ(manager.torchMode(), capture::TorchMode::Off);
        EXPECT_EQ(manager.zoomLevel(), 1);
        EXPECT_NE(manager.focusMode(), capture::FocusMode::Locked);
    }
    // A camera without automatic white balance: continuous falls back to locked.
    drivers_.clear();
    auto options = camera();
    // Only the automatic control is taken away, so locking the white balance remains possible as
    // the fallback.
    options.unsupportedControls = {capture::Control::WhiteBalanceAuto};
    AVCamCaptureManager& manager = setUpWith(options);
    manager.setWhiteBalanceMode(capture::WhiteBalanceMode::ContinuousAutoWhiteBalance);
    EXPECT_EQ(manager.whiteBalanceMode(), capture::WhiteBalanceMode::Locked);
    // A camera without a torch or focus controls.
    drivers_.clear();
    options = camera();
    options.hasTorch = false;
    options.unsupportedControls = {capture::Control::FocusAuto, capture::Control::LensPosition};
    // A new name because a C++ reference cannot be rebound. setUpWith() has replaced manager_, so
    // `manager` must not be used from here on.
    AVCamCaptureManager& bare = setUpWith(options);
    recorder_->clear();
    bare.setTorchMode(capture::TorchMode::On);
    bare.setTorchLevel(1);
    EXPECT_FALSE(bare.torchAvailable());
    EXPECT_EQ(bare.torchMode(), capture::TorchMode::Off);
    bare.setFocusMode(capture::FocusMode::AutoFocus);
    // A control the camera does not have is passed over in silence, whereas the camera that
    // refused its lock above made setFocusMode() report an error.
    EXPECT_EQ(recorder_->count("error"), 0u);
    EXPECT_EQ(recorder_->count("focusMode"), 0u);
}

TEST_F(AVCamCaptureManagerTest, OrientationFollowsDecisiveSamplesAndNotifiesRealChangesOnce) {
    AVCamCaptureManager& manager = setUpWith(camera());
    std::vector<int> heard;
    auto observation =
        manager.addDeviceOrientationObserver([&](int orientation) { heard.push_back(orientation); });
    struct Case {
        double x, y;
        int orientation;
    };
    // An x of 0.75 gives 4 and one of -0.8 gives 3, even though y is larger at 0.9, so x is judged
    // before y. With x at only 0.2 the y of -0.9 decides and gives 1, and a y of 0.76 gives 2. The
    // sample at 0.1, 0.1 is too weak on both axes and keeps the previous value.
    for (const Case& test : {Case{0, 0, 0}, Case{0.75, 0, 4}, Case{0.75, 0, 4}, Case{-0.8, 0.9, 3},
                             Case{0.2, -0.9, 1}, Case{0.1, 0.1, 1}, Case{0, 0.76, 2}}) {
        manager.updateDeviceOrientationFromAccelerometerData({0, {test.x, test.y, 0}});
        EXPECT_EQ(manager.deviceOrientation(), test.orientation) << test.x << ", " << test.y;
        EXPECT_EQ(manager.videoOrientation(), test.orientation);
    }
    // Seven samples but four notices: the first leaves the value at 0, the second 0.75 repeats the
    // orientation, and the weak sample changes nothing.
    EXPECT_EQ(heard, (std::vector<int>{4, 3, 1, 2}));

    // Samples from the accelerometer arrive on the manager's own queue.
    motion_->push({0, {-0.9, 0, 0}, std::nullopt});
    // The loop above ended at orientation 2, so a 3 can only come from the pushed sample.
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return manager.deviceOrientation() == 3; }, kWait));
}

TEST_F(AVCamCaptureManagerTest, CaptureSettingsFollowTypeRawBracketsAndFlash) {
    AVCamCaptureManager& manager = setUpWith(camera());
    std::size_t maximum = manager.maxBracketedCaptureCount();
    // The bracket of two further down has to fit within the maximum, otherwise the settings would
    // fall back to a single shot.
    ASSERT_GE(maximum, 3u);

    manager.setStillImageOutputType(AVCamStillImageOutputType420f);
    manager.setEnableRawCapture(true);
    auto raw = manager.captureSettings();
    // A RAW format other than 0 marks settings that ask for RAW; the JPEG settings below must have
    // 0 here.
    EXPECT_NE(raw->rawPhotoPixelFormatType(), 0u);
    EXPECT_FALSE(raw->isBracket());
    EXPECT_EQ(raw->format().pixelFormat, capture::PixelFormat::YCbCr420BiPlanarFullRange);
    // Stabilization and high resolution are both off while RAW is asked for. The same manager
    // turns them on again for the JPEG settings below, once RAW is disabled.
    EXPECT_FALSE(raw->isAutoStillImageStabilizationEnabled());
    EXPECT_FALSE(raw->isHighResolutionPhotoEnabled());
    ASSERT_TRUE(raw->previewPhotoFormat());
    EXPECT_EQ(raw->previewPhotoFormat()->width, 640);
    EXPECT_EQ(raw->previewPhotoFormat()->height, 480);
    EXPECT_TRUE(manager.isRawCaptureActive());
    EXPECT_NE(manager.captureSettings(), raw);  // a new object each time

    manager.setEnableRawCapture(false);
    manager.setStillImageOutputType(AVCamStillImageOutputTypeJPEG);
    auto jpeg = manager.captureSettings();
    EXPECT_EQ(jpeg->rawPhotoPixelFormatType(), 0u);
    EXPECT_EQ(jpeg->format().codec, std::optional<std::string>(capture::kVideoCodecJPEG));
    // No quality is filled in until one has been set. After setCompressionQuality(0.8) new
    // settings carry 0.8.
    EXPECT_FALSE(jpeg->format().quality);
    EXPECT_TRUE(jpeg->isAutoStillImageStabilizationEnabled());
    EXPECT_TRUE(jpeg->isHighResolutionPhotoEnabled());
    EXPECT_EQ(jpeg->flashMode(), capture::FlashMode::Auto);
    manager.setCompressionQuality(0.8);
    EXPECT_EQ(manager.captureSettings()->format().quality, std::optional<double>(0.8));

    // Brackets within the maximum make bracket settings, which keep the flash default unless it is off.
    using Bracket = capture::BracketedStillImageSettings;
    manager.setFlashMode(capture::FlashMode::On);
    manager.setBracketSettings(std::vector<Bracket>{Bracket::autoExposure(-1), Bracket::autoExposure(1)},
                               nullptr);
    auto bracket = manager.captureSettings();
    EXPECT_TRUE(bracket->isBracket());
    // The flash was set to On just above, yet the bracket settings do not take it over.
    EXPECT_EQ(bracket->flashMode(), capture::FlashMode::Off);
    // Asks for settings a second time: the brackets stay with the manager and are not used up by
    // the first call.
    EXPECT_EQ(manager.captureSettings()->bracketedSettings().size(), 2u);
    // One more than the maximum. The list is not cut down to fit; the settings stop being bracket
    // settings altogether.
    manager.setBracketSettings(std::vector<Bracket>(maximum + 1, Bracket::autoExposure(0)), nullptr);
    EXPECT_FALSE(manager.captureSettings()->isBracket());  // too many: a single shot

    manager.setAdditionalMetadata(
        base::Dictionary{{keys::GPSDictionary, base::Dictionary{{"Latitude", 48.1}}}});
    EXPECT_TRUE(manager.captureSettings()->metadata().count(keys::GPSDictionary));

    // With no known output type the settings fall back to JPEG.
    manager.setStillImageOutputType(AVCamStillImageOutputTypeUnknown);
    EXPECT_EQ(manager.captureSettings()->format().codec,
              std::optional<std::string>(capture::kVideoCodecJPEG));
}

TEST_F(AVCamCaptureManagerTest, BracketOfThreeGivesThreePhotosWithTheAskedBiases) {
    AVCamCaptureManager& manager = setUpWith(camera());
    manager.setStillImageOutputType(AVCamStillImageOutputTypeJPEG);
    manager.startRunning();
    ASSERT_TRUE(manager.session()->isRunning());
    using Bracket = capture::BracketedStillImageSettings;
    // Guards `prepared`, since the handler may run on another thread than the test.
    std::mutex mutex;
    std::optional<bool> prepared;
    manager.setBracketSettings(
        std::vector<Bracket>{Bracket::autoExposure(-2), Bracket::autoExposure(0), Bracket::autoExposure(2)},
        [&](bool ok, std::optional<base::Error>) {
            std::lock_guard lock(mutex);
            prepared = ok;
            // Added after `prepared` has been set. The wait below sees the event through the
            // Recorder's own mutex, so by then the value is written and can be read without taking
            // this one.
            recorder_->add({"prepared"});
        });
    ASSERT_TRUE(recorder_->waitUntil([&] { return recorder_->count("prepared") > 0; }));
    EXPECT_TRUE(*prepared);

    manager.captureStillImage();
    ASSERT_TRUE(waitForCapture(3));
    auto photos = recorder_->photos();
    // Has to stop the test on a wrong count, because photos[0] and photos[2] are indexed below.
    // waitForCapture(3) alone does not prove three photos, as it counts errors too.
    ASSERT_EQ(photos.size(), 3u);
    EXPECT_TRUE(recorder_->errors().empty());
    std::vector<float> biases;
    for (const auto& photo : photos) {
        ASSERT_TRUE(photo->bracketSettings());
        biases.push_back(photo->bracketSettings()->exposureTargetBias);
        EXPECT_FALSE(photo->fileDataRepresentation().empty());
    }
    // Compares the order as well: the photos must arrive in the sequence in which the brackets
    // were given.
    EXPECT_EQ(biases, (std::vector<float>{-2, 0, 2}));
    // Each exposure was taken at its bias: the brighter bracket carries the higher bias in its metadata.
    EXPECT_EQ(photos[0]->metadata().at(keys::ExifDictionary)[keys::ExifExposureBiasValue].toDouble(), -2);
    EXPECT_EQ(photos[2]->metadata().at(keys::ExifDictionary)[keys::ExifExposureBiasValue].toDouble(), 2);
}

TEST_F(AVCamCaptureManagerTest, CustomExposureIsExactForLongTimesAndTheRememberedModeReturns) {
    auto options = camera();
    // 30 seconds, so that the exposure of 2.5 seconds below lies within the camera's range.
    options.maxExposureDuration = capture::Time(30, 1);
    options.manufacturer = "Acme Optics";
    options.modelID = "Lab Cam 7";
    AVCamCaptureManager& manager = setUpWith(options);
    manager.setStillImageOutputType(AVCamStillImageOutputTypeJPEG);
    manager.startRunning();
    EXPECT_EQ(manager.exposureMode(), capture::ExposureMode::ContinuousAutoExposure);

    manager.updateDeviceOrientationFromAccelerometerData({0, {0, -0.9, 0}});  // held upright
    manager.captureStillImageUsingShutterSpeed(2.5, 100);
    ASSERT_TRUE(waitForCapture(1));
    EXPECT_EQ(manager.stillImageConnection()->videoOrientation(), capture::VideoOrientation::Portrait);
    ASSERT_EQ(recorder_->photos().size(), 1u);
    auto photo = recorder_->photos().front();
    const base::Value& exif = photo->metadata().at(keys::ExifDictionary);
    // Exact, not merely near: a time of a second or more must not be turned into one over a whole
    // number, as happens to the short ones below.
    EXPECT_DOUBLE_EQ(exif[keys::ExifExposureTime].toDouble(), 2.5);
    // Back in the remembered mode once the capture has finished (before the delegate hears it).
    EXPECT_EQ(recorder_->last("finished")->value, double(capture::ExposureMode::ContinuousAutoExposure));
    // The photo names the camera that took it.
    const base::Value& tiff = photo->metadata().at(keys::TIFFDictionary);
    EXPECT_EQ(tiff[keys::TIFFMake].toString(), "Acme Optics");
    EXPECT_EQ(tiff[keys::TIFFModel].toString(), "Lab Cam 7");

    struct Case {
        double seconds;
        capture::Time expected;
    };
    recorder_->clear();
    // Short times become one over a whole number. 1/125 stays as it is; 0.3 has the reciprocal
    // 3.33, which becomes 3 and gives 1/3; 1/20000 is too short and is raised to 1/8000.
    for (const Case& test : {Case{1.0 / 125, {1, 125}}, Case{0.3, {1, 3}}, Case{1.0 / 20000, {1, 8000}}}) {
        // Needed in each round: the photo and the "finished" event of the round before would end
        // the next wait at once.
        recorder_->clear();
        manager.captureStillImageUsingShutterSpeed(test.seconds, 100);
        ASSERT_TRUE(waitForCapture(1));
        ASSERT_EQ(recorder_->photos().size(), 1u);
        EXPECT_NEAR(recorder_->photos()
                        .front()
                        ->metadata()
                        .at(keys::ExifDictionary)[keys::ExifExposureTime]
                        .toDouble(),
                    test.expected.seconds(), 1e-9)
            << test.seconds;
    }
}

// A shot at a set shutter speed that cannot be taken still ends: the delegate hears the photo's
// failure and then the end of the capture (the camera screen's shutter waits for that end).
TEST_F(AVCamCaptureManagerTest, AShutterSpeedShotThatCannotBeTakenEndsAsAFailedCapture) {
    // `camera` alters the default options before set-up, and `code` is the error expected to come
    // with the photo.
    struct Case {
        const char* name;
        std::function<void(capture::SyntheticCameraOptions&)> camera;
        double seconds;
        int code;
    };
    // The first two cases take an ability away from the camera. The third uses an ordinary camera
    // and an exposure time of 0, so there the time itself is what gets refused.
    const Case cases[] = {
        {"a camera that cannot be locked", [](auto& o) { o.refusesLock = true; }, 1.0 / 60,
         capture::kErrorDeviceLocked},
        {"a camera without a manual exposure time",
         [](auto& o) { o.unsupportedControls = {capture::Control::ExposureTime}; }, 1.0 / 60,
         capture::kErrorUnsupported},
        {"no exposure time", [](auto&) {}, 0, capture::kErrorUnsupported},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        drivers_.clear();
        auto options = camera();
        test.camera(options);
        AVCamCaptureManager& manager = setUpWith(options);
        // The session is running, so the failure comes from the exposure request and not from a
        // stopped session.
        manager.startRunning();
        recorder_->clear();
        manager.captureStillImageUsingShutterSpeed(test.seconds, 100);
        ASSERT_TRUE(waitForCapture(1));
        EXPECT_TRUE(recorder_->photos().empty());
        // Exactly one error for one shot. The wait above would also have accepted more.
        ASSERT_EQ(recorder_->errors().size(), 1u);
        EXPECT_EQ(recorder_->errors().front().code, test.code);
        EXPECT_EQ(recorder_->count("finished"), 1u);
        // One message for the user: the failure comes with the photo, not a second time as a device error.
        EXPECT_EQ(recorder_->count("error"), 0u);
        // Stops this session before the next round replaces the manager.
        manager.stopRunning();
    }
}

TEST_F(AVCamCaptureManagerTest, CameraUnpluggedWhileStreamingEndsTheSessionAndNoFrameFollows) {
    struct Counter : capture::SampleBufferDelegate {
        // Atomic because the frames are counted on the delegate's queue while the test reads the
        // number from its own thread.
        std::atomic<int> frames{0};
        void captureOutputDidOutputSampleBuffer(capture::Output&,
                                                const std::shared_ptr<capture::SampleBuffer>&,
                                                capture::Connection&) override {
            ++frames;
        }
    };
    AVCamCaptureManager& manager = setUpWith(camera());
    auto counter = std::make_shared<Counter>();
    base::Queue frames("frames");
    manager.videoDataOutput()->setSampleBufferDelegate(counter, frames);
    manager.startRunning();
    // The camera produces no frames by itself, so this one is the only source. Waiting for it
    // proves that the stream works; otherwise the absence of frames after the unplugging would
    // show nothing.
    back_->pushFrame();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return counter->frames > 0; }, kWait));

    back_->disconnect();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return recorder_->count("configuration") > 0; }, kWait));
    EXPECT_FALSE(manager.videoInput());
    EXPECT_FALSE(manager.session()->isRunning());
    EXPECT_TRUE(manager.session()->inputs().empty());

    // Taken after the session has ended, so frames delivered up to this point do not count against
    // the check below.
    int delivered = counter->frames;
    back_->pushFrame();
    // Lets a frame already waiting on this queue reach the counter before the comparison, which
    // could otherwise pass merely because the delivery was late.
    frames.sync([] {});
    EXPECT_EQ(counter->frames, delivered);
    // The controls of a camera that is gone do nothing and break nothing.
    manager.setZoomLevel(2);
    manager.setFocusMode(capture::FocusMode::Locked);
    // Even with no camera in the session the capture must report its end, or whoever waits for
    // "finished" would wait in vain. No photo may come with it.
    manager.captureStillImage();
    EXPECT_TRUE(recorder_->waitUntil([&] { return recorder_->count("finished") > 0; }));
    EXPECT_TRUE(recorder_->photos().empty());
}

}  // namespace
