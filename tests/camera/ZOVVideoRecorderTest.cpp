// Video recording: every status's way in and out as a table; the written size, turn and elapsed-time
// text; three seconds from the synthetic camera through the filter chain, with sound, into the library
// (length, frames, sound, turn, date, place, the movie file gone afterwards); a start that fails
// returns to idle with the shutter back; left-over movies stored and deleted only once stored, other
// files left alone; a process killed while recording leaves no item; sound that comes after the frame
// that ends a recording but was heard before it is kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "camera/core/AVCamCaptureManager.h"
#include "camera/core/ZOVCaptureFilterChain.h"
#include "camera/core/ZOVVideoRecorder.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/capture/synthetic/SyntheticCamera.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/media/Movie.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestSupport.h"
#include "tests/platform/media/WrittenMovieFacts.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRecordingWait = 60;  // seconds of real time a test waits at most

// Test double for the recorder's delegate. It keeps the last value of the two switches and of the
// saved asset, but collects alerts and counts endings, so a second alert or a doubled ending shows
// up in a test instead of overwriting the first. Each callback takes the mutex, so it may come
// from another thread than the test's.
class RecordingEvents : public ZOVVideoRecordingDelegate {
public:
    void videoRecorderSetIdleTimerDisabled(ZOVVideoRecorder&, bool disabled) override {
        std::lock_guard lock(mutex);
        idleTimerDisabled = disabled;
    }
    void videoRecorderSetShutterEnabled(ZOVVideoRecorder&, bool enabled) override {
        std::lock_guard lock(mutex);
        shutterEnabled = enabled;
    }
    void videoRecorderShowAlert(ZOVVideoRecorder&, const std::string& message,
                                const std::string& title) override {
        std::lock_guard lock(mutex);
        // Title and message are joined into one string, so a test can match both with a single
        // prefix such as "Error: Cannot create asset writer, error: ".
        alerts.push_back(title + ": " + message);
    }
    void videoRecorderDidEndRecording(ZOVVideoRecorder&, const media::MovieWriter::Statistics&) override {
        std::lock_guard lock(mutex);
        ++ended;
    }
    void videoRecorderDidSaveAsset(ZOVVideoRecorder&, const photos::AssetPtr& asset) override {
        std::lock_guard lock(mutex);
        saved = asset;
    }
    std::mutex mutex;  // guards everything below
    // Empty until the recorder first sets the switch, so a test can tell "never told" from "told
    // false".
    std::optional<bool> idleTimerDisabled, shutterEnabled;
    std::vector<std::string> alerts;
    // Goes up for a failed start and for an abort as well as for a normal ending; the tests rely
    // on this when they expect 1 and then 2.
    int ended = 0;
    photos::AssetPtr saved;
};

// Gives the bare file names in the folder. A folder that cannot be opened yields an empty list,
// because the error code overload makes the iterator an end iterator instead of throwing.
std::vector<std::string> recordingFolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and the tests compare the result with literal lists, so
    // those lists have to be written in sorted order too.
    std::sort(names.begin(), names.end());
    return names;
}

// Sets every byte to the same level, so the three colour channels are equal and the frame is a
// plain grey; alpha gets the same value. Different levels make consecutive frames differ.
std::shared_ptr<capture::PixelBuffer> recordingTestFrame(int width, int height, std::uint8_t level) {
    auto frame = capture::PixelBuffer::create(width, height, capture::PixelFormat::BGRA32);
    std::fill_n(frame->baseAddress(), frame->dataSize(), level);
    return frame;
}

// A finished movie of `frames` pictures, and of `soundSeconds` of sound when more than 0, written
// straight to `path`.
void writeRecordingTestMovie(const std::string& path, int frames, double soundSeconds = 0) {
    media::MovieWriterOptions options;
    // One buffer per picture lets the loop below take all of them even when the encoder has not
    // given one back yet. The lower bound of 1 serves movies without pictures, which are written
    // with sound alone.
    options.videoBufferCount = std::size_t(std::max(frames, 1));
    std::optional<media::MovieAudioSettings> audio;
    if (soundSeconds > 0) audio = media::MovieAudioSettings{48000, 1, 64000};
    auto writer = media::MovieWriter::create(path, media::MovieFileType::QuickTime, {64, 48}, audio, {}, options);
    // The assertions return from this helper only, not from the calling test, which goes on with
    // the failure recorded.
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->startWriting());
    (*writer)->startSessionAtSourceTime(0);
    if (audio) {
        // 0.2 s of sound gives 9600 samples, all handed over in one block at time 0.
        std::vector<std::int16_t> tone(std::size_t(soundSeconds * 48000));
        // The sine repeats about every 126 samples, roughly 382 Hz at 48 kHz, and its peak of 5000
        // stays well inside the 16-bit range.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::int16_t(5000 * std::sin(double(i) / 20));
        ASSERT_TRUE((*writer)->appendAudioSamples(tone.data(), tone.size(), 48000, 1, 0));
    }
    // Picture i is shown at i/30 s, so twelve pictures have their last one at 11/30 s. With 0
    // frames the loop does nothing and the file holds sound alone.
    for (int i = 0; i < frames; ++i) {
        auto buffer = (*writer)->dequeueVideoBuffer();
        ASSERT_TRUE(buffer);
        (*writer)->appendVideoBuffer(buffer, i / 30.0);
    }
    // Finishing reports through a callback. Waiting on the promise makes the file complete by the
    // time the helper returns, so a test can offer it to a recorder straight away.
    std::promise<void> done;
    (*writer)->finishWriting([&] { done.set_value(); });
    // The future is waited on with a limit, so a writer that never finishes fails the test instead
    // of hanging it.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// Checks the transition function by itself: it takes only a status and an event, so no recorder,
// camera or file is needed.
TEST(ZOVVideoRecordingStateTest, EveryStatusHasItsWayOut) {
    using E = ZOVVideoRecordingEvent;
    using A = ZOVVideoRecordingAction;
    // Expected where a transition says nothing about a switch, which is not the same as switching
    // it off.
    constexpr auto kNone = std::nullopt;
    struct Case {
        ZOVVideoCaptureStatus from;
        E event;
        ZOVVideoCaptureStatus to;
        // Accepted does not mean that the status changes. A press while idle is accepted and stays
        // idle, because the status moves only with the StartSucceeded that follows. In the rows
        // that are not accepted, the status stays, the action is None and both switches are empty.
        bool accepted;
        A action;
        std::optional<bool> idleTimerDisabled, shutterEnabled;
    };
    // The ordinary way through the table is idle, StartSucceeded to start requested,
    // FirstFrameWritten to recording, StopRequested to stop requested, FrameAfterStop to
    // finishing, WritingEnded back to idle. An abort during a recording also passes through
    // finishing, so its row leaves the shutter alone and WritingEnded gives it back.
    const Case cases[] = {
        {ZOVVideoCaptureStatusIdle, E::ShutterPressed, ZOVVideoCaptureStatusIdle, true, A::StartRecording,
         kNone, kNone},
        {ZOVVideoCaptureStatusIdle, E::StartSucceeded, ZOVVideoCaptureStatusStartRequested, true, A::None,
         true, true},
        // A failed start gives the shutter back and leaves the idle timer on.
        {ZOVVideoCaptureStatusIdle, E::StartFailed, ZOVVideoCaptureStatusIdle, true, A::None, false, true},
        {ZOVVideoCaptureStatusIdle, E::StopRequested, ZOVVideoCaptureStatusIdle, false, A::None, kNone,
         kNone},
        {ZOVVideoCaptureStatusIdle, E::Abort, ZOVVideoCaptureStatusIdle, false, A::None, kNone, kNone},
        {ZOVVideoCaptureStatusStartRequested, E::FirstFrameWritten, ZOVVideoCaptureStatusRecording, true,
         A::None, kNone, kNone},
        {ZOVVideoCaptureStatusStartRequested, E::FirstFrameFailed, ZOVVideoCaptureStatusIdle, true,
         A::CancelWriter, false, true},
        // A press before the first frame stops the recording: that frame starts the movie and the next
        // ends it; writing that cannot start then ends it without one.
        {ZOVVideoCaptureStatusStartRequested, E::ShutterPressed, ZOVVideoCaptureStatusStartRequested, true,
         A::StopRecording, kNone, false},
        {ZOVVideoCaptureStatusStartRequested, E::StopRequested, ZOVVideoCaptureStatusStopRequested, true,
         A::None, false, false},
        {ZOVVideoCaptureStatusStopRequested, E::FirstFrameWritten, ZOVVideoCaptureStatusStopRequested, true,
         A::None, kNone, kNone},
        {ZOVVideoCaptureStatusStopRequested, E::FirstFrameFailed, ZOVVideoCaptureStatusIdle, true,
         A::CancelWriter, false, true},
        {ZOVVideoCaptureStatusStartRequested, E::Abort, ZOVVideoCaptureStatusFinishing, true, A::CancelWriter,
         false, kNone},
        {ZOVVideoCaptureStatusRecording, E::ShutterPressed, ZOVVideoCaptureStatusRecording, true,
         A::StopRecording, kNone, false},
        {ZOVVideoCaptureStatusRecording, E::StopRequested, ZOVVideoCaptureStatusStopRequested, true, A::None,
         false, false},
        {ZOVVideoCaptureStatusRecording, E::Abort, ZOVVideoCaptureStatusFinishing, true, A::CancelWriter,
         false, kNone},
        {ZOVVideoCaptureStatusRecording, E::WritingEnded, ZOVVideoCaptureStatusRecording, false, A::None,
         kNone, kNone},
        {ZOVVideoCaptureStatusStopRequested, E::FrameAfterStop, ZOVVideoCaptureStatusFinishing, true, A::None,
         kNone, kNone},
        {ZOVVideoCaptureStatusStopRequested, E::ShutterPressed, ZOVVideoCaptureStatusStopRequested, false,
         A::None, kNone, kNone},
        {ZOVVideoCaptureStatusStopRequested, E::Abort, ZOVVideoCaptureStatusFinishing, true, A::CancelWriter,
         false, kNone},
        {ZOVVideoCaptureStatusFinishing, E::WritingEnded, ZOVVideoCaptureStatusIdle, true, A::None, false,
         true},
        // A movie being finished is kept: an abort then changes nothing.
        {ZOVVideoCaptureStatusFinishing, E::Abort, ZOVVideoCaptureStatusFinishing, false, A::None, kNone,
         kNone},
        {ZOVVideoCaptureStatusFinishing, E::ShutterPressed, ZOVVideoCaptureStatusFinishing, false, A::None,
         kNone, kNone},
    };
    for (const Case& test : cases) {
        // Names the failing row by the status's number and the event's name, since all rows share
        // the same five expectations.
        SCOPED_TRACE(std::to_string(test.from) + " " + ZOVVideoRecordingEventName(test.event));
        auto taken = ZOVVideoRecordingTransitionFor(test.from, test.event);
        EXPECT_EQ(taken.status, test.to);
        EXPECT_EQ(taken.accepted, test.accepted);
        EXPECT_EQ(taken.action, test.action);
        EXPECT_EQ(taken.idleTimerDisabled, test.idleTimerDisabled);
        EXPECT_EQ(taken.shutterEnabled, test.shutterEnabled);
    }
}

TEST(ZOVVideoRecordingStateTest, WrittenSizeTurnAndElapsedText) {
    // For a 1920 x 1080 frame the height stays 1080 and the width follows the crop: 1080 x 4/3 =
    // 1440, 1080 x 3/2 = 1620, and 1080 for the square.
    struct SizeCase {
        std::uint64_t crop;
        int width, height;
    };
    for (const SizeCase& test :
         {SizeCase{ZOVCaptureCropModeSixteenByNine, 1920, 1080},
          SizeCase{ZOVCaptureCropModeSquare, 1080, 1080}, SizeCase{ZOVCaptureCropModeFourByThree, 1440, 1080},
          SizeCase{ZOVCaptureCropModeThreeByTwo, 1620, 1080}}) {
        auto size = ZOVVideoRecordingFrameSize(1920, 1080, test.crop, ZOVCaptureCropModeSixteenByNine);
        EXPECT_EQ(size, std::make_pair(test.width, test.height)) << test.crop;
    }
    // When both crop modes are the same the frame is taken whole, even though 1920 x 1080 is not
    // square: the function compares the modes and does not measure the frame.
    EXPECT_EQ(ZOVVideoRecordingFrameSize(1920, 1080, ZOVCaptureCropModeSquare, ZOVCaptureCropModeSquare),
              std::make_pair(1920, 1080));
    // A frame that is taller than wide still gets the wide 16:9 shape: the width stays 1080 and
    // the height is 1080 x 9/16 = 607.5, with the fraction dropped.
    EXPECT_EQ(ZOVVideoRecordingFrameSize(1080, 1920, ZOVCaptureCropModeSixteenByNine,
                                         ZOVCaptureCropModeFourByThree),
              std::make_pair(1080, 607));

    // Quarter turns clockwise expected for each device orientation, for the back and the front
    // camera.
    struct TurnCase {
        int orientation, back, front;
    };
    // The two cameras differ by a half turn in orientations 3 and 4 and agree in 1, 2, 5 and 6.
    // The values 0 and 9 are treated like 4, so a number outside the known ones still gives a
    // usable turn.
    for (const TurnCase& test :
         {TurnCase{1, 1, 1}, TurnCase{2, 3, 3}, TurnCase{3, 0, 2}, TurnCase{4, 2, 0}, TurnCase{5, 1, 1},
          TurnCase{6, 1, 1}, TurnCase{0, 2, 0}, TurnCase{9, 2, 0}}) {
        EXPECT_EQ(ZOVVideoRecordingQuarterTurns(test.orientation, capture::Position::Back), test.back)
            << test.orientation;
        EXPECT_EQ(ZOVVideoRecordingQuarterTurns(test.orientation, capture::Position::Front), test.front)
            << test.orientation;
    }

    // Seconds are cut, not rounded: 59.99 stays at 00:59 and 75.9 gives 01:15. Minutes run on past
    // the hour, so 3600 s reads 60:00.
    for (auto [seconds, text] : {std::pair{0.0, "00:00"}, std::pair{59.99, "00:59"}, std::pair{75.9, "01:15"},
                                 std::pair{3600.0, "60:00"}})
        EXPECT_EQ(ZOVVideoRecordingElapsedText(seconds), text) << seconds;
}

// Gives each test a home folder of its own, and with it an empty library and recordings folder,
// and takes down whatever camera the test set up.
class ZOVVideoRecorderTest : public ::testing::Test {
protected:
    // The order matters: the session stops delivering frames first, then the manager goes, and
    // only then is the shared device manager taken away, so the next test does not find this one's
    // synthetic camera. Tests that work on a bare recorder leave manager_ null.
    void TearDown() override {
        if (manager_) manager_->stopRunning();
        manager_.reset();
        capture::DeviceManager::setShared(nullptr);
    }

    // Recorders made here all report to the same events_, so within one test its alerts and
    // endings add up across recorders.
    std::shared_ptr<ZOVVideoRecorder> makeRecorder() {
        auto recorder = ZOVVideoRecorder::create();
        recorder->setDelegate(events_);
        return recorder;
    }

    // Declared first and so destroyed last, after the events and the manager that may still refer
    // to files in it.
    testsupport::ScopedHome home_;
    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
    std::shared_ptr<AVCamCaptureManager> manager_;
};

// The camera screen's part: each frame through the filter chain into the recorder, with a block of
// generated sound at the frame's time.
class RecordingPipeline : public capture::SampleBufferDelegate {
public:
    RecordingPipeline(std::shared_ptr<ZOVCaptureFilterChain> chain,
                      std::shared_ptr<ZOVVideoRecorder> recorder)
        : chain_(std::move(chain)), recorder_(std::move(recorder)) {}
    // Runs on the queue given with the delegate, not on the test's thread, and hands the recorder
    // the picture first and then the sound that belongs to it.
    void captureOutputDidOutputSampleBuffer(capture::Output&,
                                            const std::shared_ptr<capture::SampleBuffer>& buffer,
                                            capture::Connection&) override {
        // Other media are ignored, as the sound is generated below from the time of the picture.
        if (buffer->mediaType() != capture::MediaType::Video) return;
        auto time = buffer->presentationTimeStamp();
        auto result = chain_->process(*buffer->imageBuffer(), ZOVCaptureFilterSettings{}, true);
        recorder_->appendFilteredImage(result.filtered, *chain_->context(), time);
        // 1600 samples at 48 kHz last exactly 1/30 s, so the blocks join without gap or overlap
        // when the frames come thirty a second.
        std::vector<std::int16_t> tone(1600);
        // The phase comes from the absolute time and not from the block's start, so the 440 Hz
        // tone runs on smoothly from one block to the next.
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::int16_t(5000 * std::sin(2 * M_PI * 440 * (time.seconds() + double(i) / 48000)));
        recorder_->appendAudioSampleBuffer(
            *capture::SampleBuffer::audio(std::move(tone), {48000, 1, 16}, time));
        // Counted last: once a test sees the new number, both the picture and its sound have been
        // handed to the recorder.
        ++handled;
    }
    // Written on the sample buffer queue and read by the test's wait, hence atomic.
    std::atomic<int> handled{0};

private:
    std::shared_ptr<ZOVCaptureFilterChain> chain_;
    std::shared_ptr<ZOVVideoRecorder> recorder_;
};

TEST_F(ZOVVideoRecorderTest, ThreeSecondsFromTheSyntheticCameraGoIntoTheLibraryWithSoundTurnDateAndPlace) {
    capture::SyntheticCameraOptions options;
    options.frameRate = 0;  // frames only when pushed
    options.adjustmentFrames = 0;
    // A 4:3 picture, matching the crop mode used for the settings further down, so the written
    // size stays 320 x 240 before the turn.
    options.videoDimensions = {320, 240};
    auto back = std::make_shared<capture::SyntheticCameraDriver>(options);
    // Put in place before the manager sets up its session, so that the back wide-angle camera
    // asked for is the synthetic one.
    capture::DeviceManager::setShared(
        std::make_shared<capture::DeviceManager>(std::vector<std::shared_ptr<capture::DeviceProvider>>{
            std::make_shared<capture::SyntheticDeviceProvider>(
                std::vector<std::shared_ptr<capture::Driver>>{back})}));
    manager_ = AVCamCaptureManager::create(std::make_shared<sensors::ScriptedMotionSource>());
    ASSERT_TRUE(manager_->setupSessionWithInitialCameraPosition(capture::Position::Back,
                                                                capture::kDeviceTypeBuiltInWideAngleCamera));
    // Gravity mostly along negative y gives orientation 1, for which the back camera needs one
    // quarter turn; the small x part shows that an exact reading is not needed.
    manager_->updateDeviceOrientationFromAccelerometerData({0, {0.2, -0.9, 0}});  // held upright
    ASSERT_EQ(manager_->deviceOrientation(), 1);

    auto chain = ZOVCaptureFilterChain::create(nullptr);
    ASSERT_TRUE(chain);
    // This is the manager's own recorder, so what is started here directly is also what the
    // manager's status and abort calls act on at the end of the test.
    auto recorder = manager_->videoRecorder();
    recorder->setDelegate(events_);
    auto pipeline = std::make_shared<RecordingPipeline>(chain, recorder);
    base::Queue sampleBufferQueue("sampleBufferQueue");
    // Set before the session runs, so the first pushed frame already reaches the pipeline and the
    // handled count matches the number of frames pushed.
    manager_->videoDataOutput()->setSampleBufferDelegate(pipeline, sampleBufferQueue);
    manager_->startRunning();

    // The microphone's format is known before the start (its first block, taken while idle).
    recorder->appendAudioSampleBuffer(
        *capture::SampleBuffer::audio(std::vector<std::int16_t>(480), {48000, 1, 16}, capture::Time::zero()));
    ZOVVideoRecordingSettings settings;
    // Both crop modes are the same, so this returns the camera's own 320 x 240.
    std::tie(settings.width, settings.height) =
        ZOVVideoRecordingFrameSize(320, 240, ZOVCaptureCropModeFourByThree, ZOVCaptureCropModeFourByThree);
    settings.audioFormat = recorder->currentAudioFormat();
    settings.location = photos::Location{47.3769, 8.5417, 408};
    // Taken before the start: the asset's creation date must lie between this, less a second of
    // slack, and the moment of the check.
    double before = base::Date::now().unixTime();
    // A press only answers what to do next. The caller has to start the recording itself, and the
    // status stays idle until it does.
    ASSERT_EQ(recorder->shutterPressed(), ZOVVideoRecordingAction::StartRecording);
    // Straight on the recorder, as the session here has no microphone (the manager records without
    // sound then); the turn is the manager's.
    settings.quarterTurnsClockwise =
        ZOVVideoRecordingQuarterTurns(manager_->deviceOrientation(), manager_->cameraDevicePosition());
    ASSERT_TRUE(recorder->startVideoRecording(settings));
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusStartRequested);

    // Thirty frames a second on the host clock, the test's own pace.
    const double start = capture::hostTime().seconds();
    // The times are calculated, not read from the clock, so they are exactly 1/30 s apart however
    // long the loop takes. Frame 90 falls 3 s after frame 0.
    auto frameTime = [start](int i) { return capture::Time::fromSeconds(start + i / 30.0, 1000000000); };
    for (int i = 0; i < 90; ++i) {
        back->pushFrame(frameTime(i));
        // The next frame is pushed only once this one has gone all the way through the pipeline,
        // so no frame can be lost for arriving while another is being worked on.
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return pipeline->handled == i + 1; }, kRecordingWait)) << i;
        // Frames are handed over one by one: the encoder may lag, but not by the whole pool.
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] { return recorder->statistics().videoFramesWritten + 4 >= std::uint64_t(i); },
            kRecordingWait));
    }
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
    // Elapsed time runs from the first frame's time to the latest one's, so ninety frames give
    // 89/30 s, about 2.967, and not 3.
    EXPECT_NEAR(recorder->elapsedRecordingTime(), 89 / 30.0, 1e-3);
    // Stopping only marks the recording: the movie stays open until another frame comes and
    // supplies the end time.
    recorder->stopVideoRecording();
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusStopRequested);
    back->pushFrame(frameTime(90));  // the next frame ends the recording
    // The saved asset is waited for because it comes at the end of the chain: the movie is
    // finished, then stored, then reported.
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] {
            std::lock_guard lock(events_->mutex);
            return events_->saved != nullptr;
        },
        kRecordingWait));
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusIdle);
    auto statistics = recorder->statistics();
    EXPECT_EQ(statistics.videoFramesDropped, 0u);
    // Frames 0 to 89 are written. Frame 90 only sets the end at 3 s and is not part of the movie.
    EXPECT_EQ(statistics.videoFramesWritten, 90u);

    photos::AssetPtr asset;
    {
        std::lock_guard lock(events_->mutex);
        asset = events_->saved;
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list. The same holds for the other messages of this kind.
        EXPECT_TRUE(events_->alerts.empty()) << events_->alerts.front();
        EXPECT_EQ(events_->idleTimerDisabled, std::optional<bool>(false));
        EXPECT_EQ(events_->shutterEnabled, std::optional<bool>(true));
        EXPECT_EQ(events_->ended, 1);
    }
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fetchAssetsWithMediaType(photos::MediaType::Video).count(), 1u);
    EXPECT_EQ(asset->mediaType(), photos::MediaType::Video);
    // The tolerance is four and a half frames, room for small differences in how the container
    // rounds the end.
    EXPECT_NEAR(asset->duration(), 3.0, 0.15);
    ASSERT_TRUE(asset->creationDate());
    EXPECT_GE(asset->creationDate()->unixTime(), before - 1);
    EXPECT_LE(asset->creationDate()->unixTime(), base::Date::now().unixTime());
    ASSERT_TRUE(asset->location());
    EXPECT_NEAR(asset->location()->latitude, 47.3769, 1e-6);

    auto file = library->fileForVersion(*asset, photos::ImageRequestVersion::Original);
    ASSERT_TRUE(file);
    auto facts = mediatest::writtenMovieFacts(*file);
    // Up to four packets more or fewer than the ninety pictures are accepted.
    EXPECT_NEAR(facts.videoPackets, 90, 90 * 0.05);
    EXPECT_TRUE(facts.packetFaults.empty()) << facts.packetFaults.front();
    EXPECT_TRUE(facts.hasAudio);
    auto movie = media::Movie::open(*file);
    ASSERT_TRUE(movie);
    EXPECT_NEAR((*movie)->duration(), 3.0, 0.15);
    // Held upright: a quarter turn, so the movie shows 240 x 320.
    EXPECT_EQ((*movie)->width(), 240);
    EXPECT_EQ((*movie)->height(), 320);
    // The library has the movie; the recording is gone from the recordings folder.
    EXPECT_TRUE(recordingFolderNames(recorder->folder()).empty());

    // Through the manager: a second recording aborted after its first frame leaves nothing behind.
    ASSERT_TRUE(manager_->startVideoRecording(settings));
    EXPECT_EQ(manager_->videoCaptureStatus(), ZOVVideoCaptureStatusStartRequested);
    back->pushFrame(frameTime(91));
    // The count covers the whole test: frames 0 to 90 made 91, and this one makes 92.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return pipeline->handled == 92; }, kRecordingWait));
    EXPECT_EQ(manager_->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
    // The abort cancels the writer, and the status reaches idle only when that has ended, so the
    // folder is looked at after the wait.
    manager_->abortVideoRecording();
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return manager_->videoCaptureStatus() == ZOVVideoCaptureStatusIdle; }, kRecordingWait));
    EXPECT_TRUE(recordingFolderNames(recorder->folder()).empty());
    // Asks for assets of every type: the aborted recording must have added nothing at all to the
    // one movie stored before.
    EXPECT_EQ(library->fetchAssets().count(), 1u);
}

TEST_F(ZOVVideoRecorderTest, AFailedStartReturnsToIdleAndEachStatusIgnoresWhatItCannotTake) {
    auto recorder = makeRecorder();
    ZOVVideoRecordingSettings unusable;  // 0 x 0
    EXPECT_EQ(recorder->shutterPressed(), ZOVVideoRecordingAction::StartRecording);
    // The refused start is reported three ways: by the return value, by one alert, and by an
    // ending, so a caller waiting for the end is not left hanging.
    EXPECT_FALSE(recorder->startVideoRecording(unusable));
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusIdle);
    base::RunLoop::runUntil([&] { return events_->ended == 1; }, kRecordingWait);
    {
        std::lock_guard lock(events_->mutex);
        ASSERT_EQ(events_->alerts.size(), 1u);
        // A search from position 0 that must match at 0 is a test for the beginning of the text.
        // The rest is the writer's own error and may vary.
        EXPECT_EQ(events_->alerts[0].rfind("Error: Cannot create asset writer, error: ", 0), 0u)
            << events_->alerts[0];
        EXPECT_EQ(events_->shutterEnabled, std::optional<bool>(true));
        // Accepts both "never told" and "told false"; what must not happen is that the failed
        // start leaves the idle timer switched off.
        EXPECT_NE(events_->idleTimerDisabled, std::optional<bool>(true));
        EXPECT_EQ(events_->ended, 1);
    }

    // Afterwards a start works.
    ZOVVideoRecordingSettings settings;
    settings.width = 64;
    settings.height = 48;
    // Started without a press before it: the recorder takes a start from idle, whether or not the
    // shutter asked for one.
    ASSERT_TRUE(recorder->startVideoRecording(settings));
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusStartRequested);
    // Lets delegate calls already queued on the run loop arrive, as the switches are checked right
    // after and nothing else waits for them.
    base::RunLoop::drain();
    {
        std::lock_guard lock(events_->mutex);
        EXPECT_EQ(events_->idleTimerDisabled, std::optional<bool>(true));
        EXPECT_EQ(events_->shutterEnabled, std::optional<bool>(true));
    }

    // Recording, then aborted: the unfinished movie is deleted and the recorder is idle again.
    recorder->appendVideoPixelBuffer(*recordingTestFrame(64, 48, 90), capture::Time(0, 30));
    recorder->appendVideoPixelBuffer(*recordingTestFrame(64, 48, 120), capture::Time(1, 30));
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
    // The file exists while recording, so finding the folder empty later proves that the abort
    // deleted it.
    EXPECT_EQ(recordingFolderNames(recorder->folder()).size(), 1u);
    recorder->abortVideoRecording();
    // The abort returns before the writer has ended: the status is finishing at once and becomes
    // idle later.
    EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusFinishing);
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusIdle; }, kRecordingWait));
    EXPECT_TRUE(recordingFolderNames(recorder->folder()).empty());
    std::lock_guard lock(events_->mutex);
    EXPECT_EQ(events_->idleTimerDisabled, std::optional<bool>(false));
    EXPECT_EQ(events_->shutterEnabled, std::optional<bool>(true));
    // One ending from the failed start and one from the abort.
    EXPECT_EQ(events_->ended, 2);
}

// A microphone that lags hands over the last of a recording's sound after the frame that ends it: the
// movie waits for that sound (and no longer than a while when none comes), and a camera closing
// meanwhile finishes it at once.
TEST_F(ZOVVideoRecorderTest, SoundHeardBeforeTheEndButDeliveredAfterItIsTheMoviesOwn) {
    // What happens between the frame that ends the recording and the end of the movie's wait for
    // sound.
    enum class After { LateSoundComes, NoMoreSound, CameraCloses };
    struct Case {
        const char* name;
        After after;
        double soundLength;  // of the 1 s of pictures; sound that stops short goes on in silence to their end
    };
    const Case cases[] = {
        {"the late sound comes", After::LateSoundComes, 1.0},
        {"no more sound comes", After::NoMoreSound, 1.0},
        {"the camera closes while the movie waits", After::CameraCloses, 1.0},
    };
    // Sound for frames 0 to 19, the first two thirds of a second, arrives along with the pictures;
    // the remaining third is what the cases differ in.
    constexpr int kFrames = 30, kHeardInTime = 20, kSamplesPerFrame = 1600;  // 48 kHz, 30 frames a second
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    // The library is the same for all cases, so the expected number of movies grows by one with
    // each.
    std::size_t stored = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Collects FFmpeg's log for this case alone; any line in it, from writing or from reading
        // back, fails the case below.
        mediatest::FFmpegLogCapture log;
        // Fresh events for each case: with the fixture's own, the asset saved by the case before
        // would end the wait at once.
        auto events = std::make_shared<RecordingEvents>();
        auto recorder = ZOVVideoRecorder::create();
        recorder->setDelegate(events);
        ZOVVideoRecordingSettings settings;
        settings.width = 64;
        settings.height = 48;
        settings.audioFormat = capture::AudioStreamDescription{48000, 1, 16};
        ASSERT_EQ(recorder->shutterPressed(), ZOVVideoRecordingAction::StartRecording);
        ASSERT_TRUE(recorder->startVideoRecording(settings));
        // One frame's worth of sound, with the tone's phase and the time both taken from the
        // absolute sample number. Block 20 starts at sample 32000, exactly 2/3 s on the 48000 time
        // scale, so late blocks continue the earlier ones without a click.
        auto sound = [&](int frame) {
            std::vector<std::int16_t> tone(kSamplesPerFrame);
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = std::int16_t(5000 * std::sin(2 * M_PI * 440 * double(frame * kSamplesPerFrame + int(i)) / 48000));
            recorder->appendAudioSampleBuffer(*capture::SampleBuffer::audio(
                std::move(tone), *settings.audioFormat, capture::Time(std::int64_t(frame) * kSamplesPerFrame, 48000)));
        };
        for (int i = 0; i < kFrames; ++i) {
            // The level rises by 4 a frame and reaches 116 at most, so it never overflows the
            // byte.
            recorder->appendVideoPixelBuffer(*recordingTestFrame(64, 48, std::uint8_t(4 * i)), capture::Time(i, 30));
            if (i < kHeardInTime) sound(i);
            ASSERT_TRUE(base::RunLoop::runUntil(
                [&] { return recorder->statistics().videoFramesWritten + 4 >= std::uint64_t(i); }, kRecordingWait));
        }
        recorder->stopVideoRecording();
        // This frame, at exactly 1 s, ends the movie. The status is already finishing while the
        // recorder still takes sound from before that time.
        recorder->appendVideoPixelBuffer(*recordingTestFrame(64, 48, 0), capture::Time(kFrames, 30));
        EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusFinishing);
        // Blocks 20 to 30 make up the missing third. Block 30 begins exactly at the end of the
        // pictures, so with it the recorder has heard everything up to there.
        if (test.after == After::LateSoundComes)
            for (int i = kHeardInTime; i <= kFrames; ++i) sound(i);  // the last block reaches past the end
        if (test.after == After::CameraCloses) {
            // True says that there was a stopped recording to finish. Its movie is then saved like
            // the others.
            EXPECT_TRUE(recorder->finishStoppedRecording());
        }
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] {
                std::lock_guard lock(events->mutex);
                return events->saved != nullptr;
            },
            kRecordingWait));
        ++stored;
        EXPECT_EQ(library->fetchAssetsWithMediaType(photos::MediaType::Video).count(), stored);
        EXPECT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusIdle);
        photos::AssetPtr asset;
        {
            std::lock_guard lock(events->mutex);
            asset = events->saved;
            EXPECT_TRUE(events->alerts.empty()) << events->alerts.front();
            EXPECT_EQ(events->ended, 1);
        }
        auto file = library->fileForVersion(*asset, photos::ImageRequestVersion::Original);
        ASSERT_TRUE(file);
        auto facts = mediatest::writtenMovieFacts(*file);
        ASSERT_TRUE(facts.hasAudio);
        EXPECT_TRUE(facts.packetFaults.empty()) << facts.packetFaults.front();
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        EXPECT_NEAR(facts.videoLength, 1.0, 0.05);
        // Sound and pictures must begin less than one frame apart.
        EXPECT_NEAR(facts.audioStart, facts.videoStart, 0.03);
        // In the two cases without late sound only 0.67 s was ever delivered, yet 1 s is expected:
        // silence fills the track up to the end of the pictures.
        EXPECT_NEAR(facts.audioLength, test.soundLength, 0.05)
            << "sound " << facts.audioLength << " s, pictures " << facts.videoLength << " s";
    }
}

TEST_F(ZOVVideoRecorderTest, LeftOverMoviesAreStoredAndDeletedOnlyOnceTheLibraryHoldsThem) {
    auto folder = ZOVVideoRecorder::recordingsFolder();
    ASSERT_TRUE(folder);
    // Masked to the nine permission bits, these must be exactly read, write and search for the
    // owner, with nothing for group or others.
    EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The two good movies differ in the case of their extension, as both spellings have to be
    // recognised.
    writeRecordingTestMovie(*folder + "/IMG_0001.MOV", 12);
    writeRecordingTestMovie(*folder + "/IMG_0002.mov", 6);
    // Has the name of a recording but not the content, so it is offered to the library and
    // refused.
    std::ofstream(*folder + "/IMG_0003.MOV") << "not a movie";
    std::ofstream(*folder + "/IMG_0004.MOV.part") << "an unfinished recording";
    std::ofstream(*folder + "/notes.txt") << "someone's notes";

    auto recorder = makeRecorder();
    // An optional, because 0 is a valid answer and must be told apart from a callback that has not
    // come yet.
    std::optional<std::size_t> stored;
    recorder->checkForIncompleteVideoCaptures([&](std::size_t count) { stored = count; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return stored.has_value(); }, kRecordingWait));
    EXPECT_EQ(*stored, 2u);
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fetchAssetsWithMediaType(photos::MediaType::Video).count(), 2u);
    // The refused movie and the other file stay as they were; the unfinished one, which does not
    // play, is kept aside under a name no later check offers.
    EXPECT_EQ(recordingFolderNames(*folder),
              (std::vector<std::string>{"IMG_0003.MOV", "IMG_0004.MOV.damaged", "notes.txt"}));

    // Asked again, the refused movie is offered again and still kept.
    stored.reset();
    recorder->checkForIncompleteVideoCaptures([&](std::size_t count) { stored = count; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return stored.has_value(); }, kRecordingWait));
    EXPECT_EQ(*stored, 0u);
    EXPECT_EQ(recordingFolderNames(*folder).size(), 3u);
    // Still the two from the first check: asking again stores nothing twice.
    EXPECT_EQ(library->fetchAssets().count(), 2u);
}

// A recording that ended before its first picture holds sound alone, which the library refuses: it is
// removed when it finishes, and a left-over one at the next start; a left-over with pictures is stored.
TEST_F(ZOVVideoRecorderTest, ARecordingWithoutAPictureIsRemovedOnceAndOneWithPicturesStored) {
    auto folder = ZOVVideoRecorder::recordingsFolder();
    ASSERT_TRUE(folder);
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    auto imagingContext = imaging::Context::create();
    ASSERT_TRUE(imagingContext);
    // One block of 1/30 s, constant at +2000 for odd blocks and -2000 for even ones, placed at its
    // block number's time.
    auto sound = [](ZOVVideoRecorder& recorder, int block) {
        std::vector<std::int16_t> tone(1600, std::int16_t(2000 * (block % 2 ? 1 : -1)));
        recorder.appendAudioSampleBuffer(
            *capture::SampleBuffer::audio(std::move(tone), {48000, 1, 16}, capture::Time(block, 30)));
    };
    // The two ways a recording without pictures is met: as it finishes, or as a file found by the
    // check at a start.
    enum class Road { StoppedBeforeItsFirstFrame, AtStart };
    struct Case {
        const char* name;
        Road road;
        std::vector<std::pair<std::string, int>> leftOver;  // file name, pictures (with 0.2 s of sound)
        std::vector<std::string> folderAfter;
        // A running total, as the cases share one library: 1 after the first left-over with
        // pictures and 2 after the second.
        std::size_t videosAfter;
    };
    const Case cases[] = {
        {"a recording stopped before its first frame", Road::StoppedBeforeItsFirstFrame, {}, {}, 0},
        {"a finished left-over without a picture", Road::AtStart, {{"IMG_0101.MOV", 0}}, {}, 0},
        {"an unfinished left-over without a picture", Road::AtStart, {{"IMG_0102.MOV.part", 0}}, {}, 0},
        {"a left-over with pictures beside one without", Road::AtStart,
         {{"IMG_0103.MOV", 12}, {"IMG_0104.MOV", 0}}, {}, 1},
        {"an unfinished left-over with pictures", Road::AtStart, {{"IMG_0105.MOV.part", 12}}, {}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A count of 0 pictures leaves a playable file with 0.2 s of sound only. The ".part" names
        // hold complete movies as well, so the check has to go by content to decide between
        // storing and removing them.
        for (const auto& [name, pictures] : test.leftOver) writeRecordingTestMovie(*folder + "/" + name, pictures, 0.2);
        auto recorder = makeRecorder();
        if (test.road == Road::StoppedBeforeItsFirstFrame) {
            ZOVVideoRecordingSettings settings;
            settings.width = 64;
            settings.height = 48;
            settings.audioFormat = capture::AudioStreamDescription{48000, 1, 16};
            ASSERT_TRUE(recorder->startVideoRecording(settings));
            sound(*recorder, 0);
            // The first frame starts the movie but its picture never reaches it (it did not render).
            recorder->appendFilteredImage(imaging::Image(), *imagingContext, capture::Time(1, 30));
            // The status moves on with the first frame's arrival even though it gave no picture,
            // so the status alone does not tell whether the movie holds one.
            ASSERT_EQ(recorder->videoCaptureStatus(), ZOVVideoCaptureStatusRecording);
            // Proves that there is a file to remove; without this the empty folder at the end
            // would say nothing.
            ASSERT_EQ(recordingFolderNames(*folder).size(), 1u);
            sound(*recorder, 1);
            recorder->stopVideoRecording();
            // Comes after the stop, so it sets the end of the movie and is not written, which
            // keeps the number of pictures at 0.
            recorder->appendVideoPixelBuffer(*recordingTestFrame(64, 48, 0), capture::Time(3, 30));
            // Waits for idle and not for a saved asset, since none is to come.
            ASSERT_TRUE(base::RunLoop::runUntil(
                [&] { return recorder->videoCaptureStatus() == ZOVVideoCaptureStatusIdle; }, kRecordingWait));
            EXPECT_EQ(recorder->statistics().videoFramesWritten, 0u);
        } else {
            std::optional<std::size_t> stored;
            recorder->checkForIncompleteVideoCaptures([&](std::size_t count) { stored = count; });
            ASSERT_TRUE(base::RunLoop::runUntil([&] { return stored.has_value(); }, kRecordingWait));
        }
        // Brings in delegate calls still queued, so that an alert sent late would be seen by the
        // check below.
        base::RunLoop::drain();
        EXPECT_EQ(recordingFolderNames(*folder), test.folderAfter);
        EXPECT_EQ(library->fetchAssetsWithMediaType(photos::MediaType::Video).count(), test.videosAfter);
        {
            std::lock_guard lock(events_->mutex);
            // A recording without pictures is removed silently: the user gets no error for it.
            EXPECT_TRUE(events_->alerts.empty()) << events_->alerts.front();
        }
        // Nothing is offered again at the next start.
        std::optional<std::size_t> again;
        // The test keeps no reference to this recorder, so the check has to run to its end and
        // report without its maker holding on to it.
        makeRecorder()->checkForIncompleteVideoCaptures([&](std::size_t count) { again = count; });
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return again.has_value(); }, kRecordingWait));
        EXPECT_EQ(*again, 0u);
        EXPECT_EQ(recordingFolderNames(*folder), test.folderAfter);
    }
}

// The child of the kill test is this binary run again: it records until it is killed.
constexpr const char* kRecordingChildVariable = "PIXQUA_VIDEO_RECORDING_CHILD";

// Turns the test binary into the recording child. The global object below is constructed before
// main; in an ordinary run the variable is unset and the constructor returns at once, while in the
// child it never returns, so no test runs there.
struct RecordingChildEntry {
    RecordingChildEntry() {
        // The variable's value is the path of the marker file that tells the parent that the
        // recording is under way.
        const char* marker = std::getenv(kRecordingChildVariable);
        if (!marker) return;
        auto recorder = ZOVVideoRecorder::create();
        ZOVVideoRecordingSettings settings;
        settings.width = 64;
        settings.height = 48;
        // Leaves at once, without running destructors or exit handlers of a program that never
        // reached main. The parent sees no marker then and fails on that.
        if (!recorder->startVideoRecording(settings)) _exit(3);
        // The child goes with the test, whatever becomes of the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Thirty-one frames, one second of pictures, are handed over without waiting for the
        // encoder.
        for (std::int64_t i = 0; i <= 30; ++i)
            recorder->appendVideoPixelBuffer(*recordingTestFrame(64, 48, std::uint8_t(i)),
                                             capture::Time(i, 30));
        // Written only after all the frames have been handed over, so the parent's kill cannot
        // come before the recording has begun.
        std::ofstream(marker) << "recording";
        // Recording, until the test kills it.
        for (;;) pause();
    }
} recordingChildEntry;

TEST_F(ZOVVideoRecorderTest, AKillWhileRecordingIsStoredOrRemovedAtTheNextStart) {
    // Lies in the test's own home folder, so a marker left by another run cannot be taken for this
    // one's.
    fs::path marker = home_.path() / "recording";
    // Fork copies only the calling thread, so the child does not record in the copied process but
    // runs the binary afresh, where the recorder can start its own threads.
    pid_t child = fork();
    if (child == 0) {
        // Set after the fork, in the child alone: the test's own environment stays unchanged, and
        // the new program inherits the variable with the rest.
        setenv(kRecordingChildVariable, marker.c_str(), 1);
        execl("/proc/self/exe", "test_camera", static_cast<char*>(nullptr));
        // Reached only when the program could not be run; it keeps the copied child from going on
        // with the parent's tests.
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The result is kept and asserted only after the kill and the wait, so the child is ended and
    // reaped even when it never recorded.
    bool recording = base::RunLoop::runUntil([&] { return fs::exists(marker); }, kRecordingWait);
    kill(child, SIGKILL);
    int status = 0;
    // Once this returns the child is gone and the file it left no longer changes.
    waitpid(child, &status, 0);
    ASSERT_TRUE(recording) << "the child never recorded";
    // Ended by the signal, and not through one of the child's own exits with 3 or 127.
    EXPECT_TRUE(WIFSIGNALED(status));

    auto folder = ZOVVideoRecorder::recordingsFolder();
    ASSERT_TRUE(folder);
    auto left = recordingFolderNames(*folder);
    // One file, still under its unfinished name: the kill gave the recorder no chance to complete
    // or remove it.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::path(left[0]).extension(), ".part");

    // Whether a fragment of pictures reached the file before the kill depends on the encoder's pace:
    // the next camera session stores the recording when it holds one, and removes it when it holds
    // none. Either way nothing is left behind, and nothing is set aside as damaged.
    auto holds = media::movieHoldsPicture(*folder + "/" + left[0]);
    // Asked before the check below, which stores or removes the file and so takes away the means
    // to find out. The answer then decides whether 1 or 0 is expected.
    ASSERT_TRUE(holds) << holds.error().localizedDescription;
    auto recorder = makeRecorder();
    std::optional<std::size_t> stored;
    recorder->checkForIncompleteVideoCaptures([&](std::size_t count) { stored = count; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return stored.has_value(); }, kRecordingWait));
    EXPECT_EQ(*stored, *holds ? 1u : 0u);
    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fetchAssets().count(), *holds ? 1u : 0u);
    EXPECT_TRUE(recordingFolderNames(*folder).empty());
}

}  // namespace
