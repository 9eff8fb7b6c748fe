// ZOVVideoRecorder: the camera's video recording. It writes every filtered preview frame and the
// microphone's sound into a movie (media::MovieWriter), moves the finished movie into the photo
// library as a new video item, and stores finished movies that an earlier run could not store.
//
// Movies are recorded into a folder of the application's own (<data home>/Recordings, mode 0700),
// never the shared temporary folder: a recording in progress is "<name>.MOV.part" and becomes
// "<name>.MOV" once the writer has completed it, so only whole movies are ever offered to the library.
// A movie file is deleted only after the library holds its item; a file already at a name is never
// replaced, and no file the recorder did not write is touched.
//
// Threads: start, stop, abort and the left-over check run on the main queue; frames come on the
// preview's render queue (one queue at a time) and sound on the camera's sample-buffer queue. `mutex_`
// guards the status and the writer they share. Every delegate call is made on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camera/core/ZOVVideoRecordingState.h"
#include "platform/base/Error.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Time.h"
#include "platform/capture/Types.h"
#include "platform/media/MovieWriter.h"
#include "platform/photos/Asset.h"

namespace imaging {
class Context;
class Image;
}  // namespace imaging
namespace photos {
class PhotoLibrary;
}

class ZOVVideoRecorder;

// What the camera screen hears of a recording (main queue). Every operation is optional.
class ZOVVideoRecordingDelegate {
public:
    virtual ~ZOVVideoRecordingDelegate() = default;
    virtual void videoRecorderStatusChanged(ZOVVideoRecorder&, ZOVVideoCaptureStatus) {}
    virtual void videoRecorderSetIdleTimerDisabled(ZOVVideoRecorder&, bool /*disabled*/) {}
    virtual void videoRecorderSetShutterEnabled(ZOVVideoRecorder&, bool /*enabled*/) {}
    // An alert for the user ("Error" or "Warning" as the title).
    virtual void videoRecorderShowAlert(ZOVVideoRecorder&, const std::string& /*message*/,
                                        const std::string& /*title*/) {}
    // Writing started at the first frame: the elapsed-time display starts.
    virtual void videoRecorderDidStartWriting(ZOVVideoRecorder&) {}
    // The recording is over (finished or aborted): the controls come back.
    virtual void videoRecorderDidEndRecording(ZOVVideoRecorder&, const media::MovieWriter::Statistics&) {}
    virtual void videoRecorderDidSaveAsset(ZOVVideoRecorder&, const photos::AssetPtr&) {}
    // The library refused a finished movie: answer(true) tries again; answer(false) keeps the movie
    // for the next left-over check. Without a delegate the movie is kept.
    virtual void videoRecorderCouldNotStoreMovie(ZOVVideoRecorder&, const base::Error&,
                                                 std::function<void(bool retry)> answer) {
        answer(false);
    }
    // Left-over movies are being stored (a progress display with "Writing video...").
    virtual void videoRecorderStoringLeftOverMovies(ZOVVideoRecorder&, bool /*active*/) {}
};

struct ZOVVideoRecordingSettings {
    int width = 0, height = 0;  // of the frames written (ZOVVideoRecordingFrameSize)
    int quarterTurnsClockwise = 0;
    double expectedFrameRate = 30;
    // The microphone's format; none records without sound.
    std::optional<capture::AudioStreamDescription> audioFormat;
    // Where the movie is made, when the user allows it.
    std::optional<photos::Location> location;
};

// The size of the frames written for a camera frame of width x height under a crop mode: unchanged
// when the crop mode is the camera's default, else cut to the crop's ratio (each side truncated).
std::pair<int, int> ZOVVideoRecordingFrameSize(int width, int height, std::uint64_t currentCropMode,
                                               std::uint64_t defaultCropMode);
// The quarter turns clockwise a player applies for the device's orientation and the camera in use.
int ZOVVideoRecordingQuarterTurns(int deviceOrientation, capture::Position position);
// "MM:SS" of whole elapsed seconds (75.9 s shows 01:15; 3600 s shows 60:00).
std::string ZOVVideoRecordingElapsedText(double seconds);

class ZOVVideoRecorder : public std::enable_shared_from_this<ZOVVideoRecorder> {
public:
    // A recorder storing into `library` (null: the shared library) and recording into `folder` (empty:
    // recordingsFolder()).
    static std::shared_ptr<ZOVVideoRecorder> create(std::shared_ptr<photos::PhotoLibrary> library = nullptr,
                                                    std::string folder = {});
    ~ZOVVideoRecorder();

    // <data home>/Recordings, made the user's alone; the error when it cannot be.
    static base::Result<std::string> recordingsFolder();

    void setDelegate(std::weak_ptr<ZOVVideoRecordingDelegate> delegate);
    // Runs on the main queue whenever a recording ends (the capture manager turns its controls back).
    void setRecordingEndedHandler(std::function<void()> handler);
    ZOVVideoCaptureStatus videoCaptureStatus() const;

    // MARK: Main queue
    // The shutter in the Video function: disables the shutter and says what to do (start, perhaps
    // after the stabilisation delay, or stop); nothing in the other statuses.
    ZOVVideoRecordingAction shutterPressed();
    // Sets up the writer and requests the start (status 1). False, with an alert and the shutter
    // enabled again, when the writer cannot be set up. Any queue: the camera makes the writer (its
    // file and encoders) on its session queue, not the main one.
    bool startVideoRecording(const ZOVVideoRecordingSettings& settings);
    // Requests the stop (status 3) while recording or before the first frame (that frame is then the
    // movie); nothing in any other status.
    void stopVideoRecording();
    // Cancels the writer and deletes its unfinished movie (a movie already being finished is kept).
    void abortVideoRecording();
    // A recording whose stop was asked for finishes now, without waiting for a next frame (the camera
    // is closing; stopped before its first frame, it ends without a movie): true when it was so; false
    // in any other status.
    bool finishStoppedRecording();
    // Stores the finished movies of the recordings folder not being stored now, one item each; a movie
    // is deleted once its item is in the library, and kept when the library refuses it. `completion`
    // (main queue) hears how many were stored.
    void checkForIncompleteVideoCaptures(std::function<void(std::size_t stored)> completion = {});
    // The same check at the application's start, without a camera (main queue, the library open): a
    // recording a kill cut short is in the library before the camera is next opened.
    static void storeInterruptedRecordings();

    // MARK: Frames and sound (see Threads above)
    // The filtered frame, rendered by `context` into a buffer of the writer's pool. `takenBeforeStop`:
    // the camera gave the frame before the stop was asked for (frames may be written some time after
    // they are taken), so it is still the recording's; the first frame taken after the stop ends it.
    void appendFilteredImage(const imaging::Image& image, const imaging::Context& context,
                             capture::Time time, bool takenBeforeStop = false);
    // A 32-bit BGRA frame copied into a buffer of the writer's pool.
    void appendVideoPixelBuffer(const capture::PixelBuffer& frame, capture::Time time,
                                bool takenBeforeStop = false);
    // Keeps the sound's format (needed before a recording can have sound) and writes the sound while
    // recording.
    void appendAudioSampleBuffer(const capture::SampleBuffer& sound);
    std::optional<capture::AudioStreamDescription> currentAudioFormat() const;

    // Seconds between the first written frame and the latest one (0 before writing starts).
    double elapsedRecordingTime() const;
    // Of the current or last recording.
    media::MovieWriter::Statistics statistics() const;
    std::string folder() const;

private:
    ZOVVideoRecorder() = default;
    std::shared_ptr<ZOVVideoRecordingDelegate> delegate() const;
    // Applies the event's transition (any queue); false when the status ignores it.
    bool apply(ZOVVideoRecordingEvent event, ZOVVideoRecordingTransition* taken = nullptr);
    void processVideoFrame(capture::Time time,
                           const std::function<bool(media::MovieWriter::VideoBuffer&)>& render,
                           bool takenBeforeStop);
    void assetWriterDidFinishWriting(std::shared_ptr<media::MovieWriter> writer);
    void finishWriter(const std::shared_ptr<media::MovieWriter>& writer);
    // Finishes a stopped recording whose last sound has not come (see kLateSoundWait).
    void finishAwaitedWriter(const std::shared_ptr<media::MovieWriter>& writer);
    void storeLeftOverMovies(std::function<void(std::size_t stored)> completion);
    // Moves a finished movie into the library as a new video item dated `date`; the movie is deleted
    // once the item is there. A refusal asks the delegate (retry or keep) when `askOnFailure`.
    void writeCapturedVideoAtURL(const std::string& path, base::Date date,
                                 std::optional<photos::Location> location, bool askOnFailure,
                                 std::function<void(bool, photos::AssetPtr)> completion);
    void endRecording(const media::MovieWriter::Statistics& statistics);
    // The recordings folder once known (the first to find it sets it); the folder in use.
    std::string adoptFolder(const std::string& folder);
    void onMain(std::function<void(ZOVVideoRecorder&, ZOVVideoRecordingDelegate*)> work);

    std::shared_ptr<photos::PhotoLibrary> library_;
    std::string folder_;  // set once (guarded by mutex_)

    mutable std::mutex mutex_;  // guards the members below
    std::weak_ptr<ZOVVideoRecordingDelegate> delegate_;
    std::function<void()> endedHandler_;
    ZOVVideoCaptureStatus status_ = ZOVVideoCaptureStatusIdle;
    std::shared_ptr<media::MovieWriter> writer_;
    bool fileCreated_ = false;  // the writer made its file (so it is ours to delete)
    bool writerFailureReported_ = false;
    std::string originalFilename_;
    base::Date recordingDate_;
    std::optional<photos::Location> location_;
    capture::Time videoWritingStartTime_, currentVideoTime_;
    std::optional<capture::AudioStreamDescription> audioFormat_;
    media::MovieWriter::Statistics lastStatistics_;

    // Sound heard after the start was asked for and before the first frame reached the writer (frames
    // wait for the preview's render; sound does not): written once writing starts, the part before the
    // first frame dropped by the writer. Guarded by `audioMutex_`, which also keeps the sound appended
    // in the order it was heard whichever queue appends it.
    struct PendingAudio {
        std::vector<std::int16_t> samples;
        std::size_t frames = 0;
        capture::AudioStreamDescription format;
        double seconds = 0;
    };
    void appendPendingAudioLocked(media::MovieWriter& writer);
    std::mutex audioMutex_;
    std::vector<PendingAudio> pendingAudio_;
    double pendingAudioSeconds_ = 0;
    // How far the sound handed to the current recording's writer reaches (source seconds), and the
    // stopped recording ended by its frame that waits for its sound to reach that frame's time.
    double soundReach_ = -std::numeric_limits<double>::infinity();
    std::shared_ptr<media::MovieWriter> awaitingSound_;
    double awaitedSoundEnd_ = 0;
};
