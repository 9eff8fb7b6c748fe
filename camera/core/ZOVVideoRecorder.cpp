#include "camera/core/ZOVVideoRecorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "camera/core/ZOVCaptureFilterChain.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "platform/base/ExitWork.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/imaging/Context.h"
#include "platform/imaging/Image.h"
#include "platform/media/Movie.h"
#include "platform/photos/PhotoLibrary.h"

namespace {

constexpr const char* kVideoRecorderPartSuffix = ".part";
// How long a stopped recording waits, at most, for the sound heard before its end that has not come
// yet (the microphone stopped, or lags by more than this): the movie is finished with what came.
constexpr double kLateSoundWait = 1.0;
// A movie being recorded is written in fragments of this length, each complete in the file.
constexpr double kVideoRecorderFragmentSeconds = 0.5;
// How long a frame waits at most for the encoder to hand back a buffer of the writer's pool before it
// is dropped (an encoder stuck, not merely behind).
constexpr double kVideoRecorderBufferWait = 5.0;

bool videoRecorderIsMovieName(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return extension == "MOV";
}

// Deletes a movie of ours; a failure is logged (the file is then offered again later).
void videoRecorderRemoveMovie(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::remove(path, error) && error)
        base::logf("ZOVVideoRecorder: cannot remove %s: %s", path.c_str(), error.message().c_str());
}

// The movies on their way to the library, whichever recorder sends them (the camera's, or the one the
// application's start runs): each is sent once.
struct VideoRecorderMoviesBeingStored {
    std::mutex mutex;  // guards paths
    std::set<std::string> paths;
    static VideoRecorderMoviesBeingStored& shared() {
        static VideoRecorderMoviesBeingStored movies;
        return movies;
    }
    bool insert(const std::string& path) {
        std::lock_guard lock(mutex);
        return paths.insert(path).second;
    }
    void erase(const std::string& path) {
        std::lock_guard lock(mutex);
        paths.erase(path);
    }
    bool contains(const std::string& path) {
        std::lock_guard lock(mutex);
        return paths.count(path) > 0;
    }
};

}  // namespace

std::pair<int, int> ZOVVideoRecordingFrameSize(int width, int height, std::uint64_t currentCropMode,
                                               std::uint64_t defaultCropMode) {
    if (currentCropMode == defaultCropMode || width <= 0 || height <= 0) return {width, height};
    static constexpr std::int64_t kRatios[][2] = {{1, 1}, {4, 3}, {3, 2}, {16, 9}};
    if (currentCropMode >= std::size(kRatios)) return {width, height};
    const std::int64_t a = kRatios[currentCropMode][0], b = kRatios[currentCropMode][1];
    // u = width / height against r = a / b, compared and applied in whole numbers so that 1440 stays
    // 1440: width x (r / u) = height x a / b, height x (u / r) = width x b / a.
    if (std::int64_t(width) * b > a * std::int64_t(height))
        return {int(std::int64_t(height) * a / b), height};
    return {width, int(std::int64_t(width) * b / a)};
}

int ZOVVideoRecordingQuarterTurns(int deviceOrientation, capture::Position position) {
    bool front = position == capture::Position::Front;
    switch (deviceOrientation) {
        case 1:
            return 1;
        case 2:
            return 3;
        case 3:
            return front ? 2 : 0;
        case 4:
            return front ? 0 : 2;
        case 5:
        case 6:
            return 1;
        default:
            return front ? 0 : 2;
    }
}

std::string ZOVVideoRecordingElapsedText(double seconds) {
    auto whole = static_cast<unsigned long>(std::max(0.0, std::trunc(seconds)));
    return base::format("%02lu:%02lu", whole / 60, whole % 60);
}

std::string ZOVVideoRecorder::folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

std::string ZOVVideoRecorder::adoptFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) folder_ = folder;
    return folder_;
}

std::shared_ptr<ZOVVideoRecorder> ZOVVideoRecorder::create(std::shared_ptr<photos::PhotoLibrary> library,
                                                           std::string folder) {
    std::shared_ptr<ZOVVideoRecorder> recorder(new ZOVVideoRecorder);
    recorder->library_ = std::move(library);
    recorder->folder_ = std::move(folder);
    return recorder;
}

ZOVVideoRecorder::~ZOVVideoRecorder() {
    // A recording still under way when the recorder goes is cancelled; its writer removes nothing.
    if (writer_ && status_ != ZOVVideoCaptureStatusFinishing) writer_->cancelWriting();
}

base::Result<std::string> ZOVVideoRecorder::recordingsFolder() {
    std::string folder = base::Paths::dataHome() + "/Recordings";
    if (!base::Paths::createFolder(folder))
        return base::Error{base::File::kErrorDomain, errno, "cannot make the recordings folder " + folder};
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return base::Error{base::File::kErrorDomain, EPERM, "the recordings folder is not ours: " + folder};
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return base::Error{base::File::kErrorDomain, errno, "cannot make the recordings folder private"};
    return folder;
}

void ZOVVideoRecorder::setDelegate(std::weak_ptr<ZOVVideoRecordingDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void ZOVVideoRecorder::setRecordingEndedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    endedHandler_ = std::move(handler);
}

std::shared_ptr<ZOVVideoRecordingDelegate> ZOVVideoRecorder::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

ZOVVideoCaptureStatus ZOVVideoRecorder::videoCaptureStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<capture::AudioStreamDescription> ZOVVideoRecorder::currentAudioFormat() const {
    std::lock_guard lock(mutex_);
    return audioFormat_;
}

double ZOVVideoRecorder::elapsedRecordingTime() const {
    std::lock_guard lock(mutex_);
    if (status_ != ZOVVideoCaptureStatusRecording || !videoWritingStartTime_.isValid()) return 0;
    return (currentVideoTime_ - videoWritingStartTime_).seconds();
}

media::MovieWriter::Statistics ZOVVideoRecorder::statistics() const {
    std::lock_guard lock(mutex_);
    return writer_ ? writer_->statistics() : lastStatistics_;
}

void ZOVVideoRecorder::onMain(std::function<void(ZOVVideoRecorder&, ZOVVideoRecordingDelegate*)> work) {
    std::weak_ptr<ZOVVideoRecorder> weak = weak_from_this();
    base::Queue::main().async([weak, work = std::move(work)] {
        if (auto recorder = weak.lock()) {
            auto delegate = recorder->delegate();
            work(*recorder, delegate.get());
        }
    });
}

bool ZOVVideoRecorder::apply(ZOVVideoRecordingEvent event, ZOVVideoRecordingTransition* taken) {
    ZOVVideoRecordingTransition transition;
    {
        std::lock_guard lock(mutex_);
        transition = ZOVVideoRecordingTransitionFor(status_, event);
        if (!transition.accepted) return false;
        status_ = transition.status;
    }
    if (taken) *taken = transition;
    onMain([transition](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
        if (!delegate) return;
        if (transition.idleTimerDisabled)
            delegate->videoRecorderSetIdleTimerDisabled(recorder, *transition.idleTimerDisabled);
        if (transition.shutterEnabled)
            delegate->videoRecorderSetShutterEnabled(recorder, *transition.shutterEnabled);
        delegate->videoRecorderStatusChanged(recorder, transition.status);
    });
    return true;
}

ZOVVideoRecordingAction ZOVVideoRecorder::shutterPressed() {
    ZOVVideoRecordingTransition transition;
    return apply(ZOVVideoRecordingEvent::ShutterPressed, &transition) ? transition.action
                                                                      : ZOVVideoRecordingAction::None;
}

bool ZOVVideoRecorder::startVideoRecording(const ZOVVideoRecordingSettings& settings) {
    if (videoCaptureStatus() != ZOVVideoCaptureStatusIdle) return false;
    auto fail = [&](const std::string& message) {
        base::logf("ZOVVideoRecorder: %s", message.c_str());
        onMain([message](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
            if (delegate) delegate->videoRecorderShowAlert(recorder, message, "Error");
        });
        apply(ZOVVideoRecordingEvent::StartFailed);
        onMain([](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
            if (delegate) delegate->videoRecorderDidEndRecording(recorder, {});
        });
        return false;
    };
    std::string folder = this->folder();
    if (folder.empty()) {
        auto made = recordingsFolder();
        if (!made) return fail("Cannot create asset writer, error: " + made.error().localizedDescription);
        folder = adoptFolder(*made);
    }
    // The library's next name; a name already taken in the folder gets a number, never replaces.
    std::string name = PHPhotoLibraryExtensions::nextAssetFilename();
    std::string path;
    for (int attempt = 0; attempt < 1000 && path.empty(); ++attempt) {
        std::string stem = attempt ? base::format("%s_%d", name.c_str(), attempt) : name;
        std::string candidate = folder + "/" + stem + ".MOV";
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error)) &&
            !std::filesystem::exists(
                std::filesystem::symlink_status(candidate + kVideoRecorderPartSuffix, error)))
            path = candidate;
    }
    if (path.empty()) return fail("Cannot create asset writer, error: no free movie name");

    // The filtered frames are rendered straight into the writer's buffers, in the renderer's order.
    media::MovieVideoSettings video{settings.width, settings.height, settings.expectedFrameRate,
                                    settings.quarterTurnsClockwise, media::MoviePixelLayout::RGBA};
    std::optional<media::MovieAudioSettings> audio;
    if (settings.audioFormat && settings.audioFormat->sampleRate > 0 &&
        settings.audioFormat->channelsPerFrame > 0)
        audio = media::MovieAudioSettings{settings.audioFormat->sampleRate,
                                          int(settings.audioFormat->channelsPerFrame), 64000};
    media::MovieMetadata metadata{base::Date::now(), std::nullopt};
    if (settings.location)
        metadata.location = media::MovieLocation{settings.location->latitude, settings.location->longitude,
                                                 settings.location->altitude};
    // Sound is small and never the part to lose when the encoder falls behind (a busy machine): ten
    // seconds of it may wait for the encoder, where the pictures wait in a few buffers only.
    media::MovieWriterOptions options;
    options.maxQueuedAudioBlocks = 512;
    // A third of a second of pictures may wait for the encoder; beyond, the render queue waits for it.
    options.videoBufferCount = 10;
    // A recording cut short (the process killed, the power gone) is found at the next start and
    // stored up to its last half second written.
    options.fragmentSeconds = kVideoRecorderFragmentSeconds;
    auto writer = media::MovieWriter::create(path + kVideoRecorderPartSuffix, media::MovieFileType::QuickTime,
                                             video, audio, metadata, options);
    if (!writer && audio) {
        // The sound's settings were refused: the recording goes on without sound.
        onMain([](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
            if (delegate)
                delegate->videoRecorderShowAlert(recorder, "Couldn't apply audio output settings.",
                                                 "Warning");
        });
        writer = media::MovieWriter::create(path + kVideoRecorderPartSuffix, media::MovieFileType::QuickTime,
                                            video, std::nullopt, metadata, options);
    }
    if (!writer) return fail("Cannot create asset writer, error: " + writer.error().localizedDescription);
    {
        std::lock_guard lock(mutex_);
        writer_ = *writer;
        fileCreated_ = false;
        writerFailureReported_ = false;
        originalFilename_ = std::filesystem::path(path).filename().string();
        recordingDate_ = *metadata.creationDate;
        location_ = settings.location;
        videoWritingStartTime_ = currentVideoTime_ = capture::Time();
    }
    {
        std::lock_guard audioLock(audioMutex_);
        soundReach_ = -std::numeric_limits<double>::infinity();
    }
    apply(ZOVVideoRecordingEvent::StartSucceeded);
    return true;
}

void ZOVVideoRecorder::stopVideoRecording() {
    apply(ZOVVideoRecordingEvent::StopRequested);
}

void ZOVVideoRecorder::abortVideoRecording() {
    std::shared_ptr<media::MovieWriter> writer;
    bool ours;
    {
        std::lock_guard lock(mutex_);
        writer = writer_;
        ours = fileCreated_;
    }
    if (!writer || !apply(ZOVVideoRecordingEvent::Abort)) return;
    writer->cancelWriting();
    auto statistics = writer->statistics();
    if (ours) videoRecorderRemoveMovie(writer->outputPath());
    {
        std::lock_guard lock(mutex_);
        writer_.reset();
        lastStatistics_ = statistics;
    }
    onMain([statistics](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate*) {
        recorder.apply(ZOVVideoRecordingEvent::WritingEnded);
        recorder.endRecording(statistics);
    });
}

void ZOVVideoRecorder::endRecording(const media::MovieWriter::Statistics& statistics) {
    if (statistics.videoFramesDropped)
        base::logf("ZOVVideoRecorder: %llu frames dropped while recording",
                   static_cast<unsigned long long>(statistics.videoFramesDropped));
    std::function<void()> ended;
    {
        std::lock_guard lock(mutex_);
        ended = endedHandler_;
    }
    if (ended) ended();
    if (auto delegate = this->delegate()) delegate->videoRecorderDidEndRecording(*this, statistics);
}

void ZOVVideoRecorder::processVideoFrame(
    capture::Time time, const std::function<bool(media::MovieWriter::VideoBuffer&)>& render,
    bool takenBeforeStop) {
    std::shared_ptr<media::MovieWriter> writer;
    ZOVVideoCaptureStatus status;
    bool firstFrame;
    {
        std::lock_guard lock(mutex_);
        writer = writer_;
        status = status_;
        // The first frame starts writing, also when the stop came before it (a movie of that frame).
        firstFrame = !fileCreated_ &&
                     (status == ZOVVideoCaptureStatusStartRequested || status == ZOVVideoCaptureStatusStopRequested);
    }
    if (!writer) return;
    // A frame the camera gave before the stop was asked for is written as the recording's own.
    if (status == ZOVVideoCaptureStatusStopRequested && takenBeforeStop) status = ZOVVideoCaptureStatusRecording;
    if (firstFrame) {
        bool started = writer->startWriting();
        {
            std::lock_guard lock(mutex_);
            fileCreated_ = started;
        }
        if (!started) {
            onMain([](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
                if (delegate)
                    delegate->videoRecorderShowAlert(recorder, "Cannot write video data, recording aborted",
                                                     "Error");
            });
            if (apply(ZOVVideoRecordingEvent::FirstFrameFailed)) {
                writer->cancelWriting();
                {
                    std::lock_guard lock(mutex_);
                    lastStatistics_ = writer->statistics();
                    writer_.reset();
                }
                onMain([](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate*) {
                    recorder.endRecording(recorder.statistics());
                });
            }
            return;
        }
        writer->startSessionAtSourceTime(time.seconds());
        {
            std::lock_guard lock(mutex_);
            videoWritingStartTime_ = currentVideoTime_ = time;
        }
        if (!apply(ZOVVideoRecordingEvent::FirstFrameWritten)) {
            // Aborted while the file was being made: the abort could not know of the file.
            videoRecorderRemoveMovie(writer->outputPath());
            return;
        }
        onMain([](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
            if (delegate) delegate->videoRecorderDidStartWriting(recorder);
        });
        {
            // The sound heard since the start was asked for, before anything heard after it.
            std::lock_guard audioLock(audioMutex_);
            appendPendingAudioLocked(*writer);
        }
        status = ZOVVideoCaptureStatusRecording;
    }
    if (status == ZOVVideoCaptureStatusRecording) {
        if (writer->status() == media::MovieWriter::Status::Failed) {
            // The writer failed on its queue (a full disk): the recording is aborted, once.
            {
                std::lock_guard lock(mutex_);
                if (writerFailureReported_) return;
                writerFailureReported_ = true;
            }
            onMain([](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
                if (delegate)
                    delegate->videoRecorderShowAlert(recorder, "Cannot write video data, recording aborted",
                                                     "Error");
                recorder.abortVideoRecording();
            });
            return;
        }
        // Frames come on the preview's render queue: it waits for the encoder to hand a buffer back
        // (the camera's frames meanwhile wait, or are dropped, before the render queue), so the
        // pool's size is never why a picture is lost. The main thread never waits.
        auto buffer = base::Queue::isMain() ? writer->dequeueVideoBuffer()
                                            : writer->dequeueVideoBuffer(kVideoRecorderBufferWait);
        if (!buffer) {
            base::log("Cannot obtain a pixel buffer from the buffer pool");
            return;
        }
        if (!render(*buffer)) return;
        {
            std::lock_guard lock(mutex_);
            currentVideoTime_ = time;
        }
        writer->appendVideoBuffer(std::move(buffer), time.seconds());
        return;
    }
    if (status == ZOVVideoCaptureStatusStopRequested && apply(ZOVVideoRecordingEvent::FrameAfterStop)) {
        // The movie ends where this frame, the first not written, begins: sound heard after it is not
        // the recording's (the writer cuts it). Sound up to that point usually came before the frame,
        // which is drawn first; a microphone that lags (a busy machine, a slow sound server) delivers
        // the last of it afterwards, and the movie waits for it, a while at most.
        const double end = time.seconds();
        writer->endSessionAtSourceTime(end);
        bool wait = false;
        {
            std::lock_guard audioLock(audioMutex_);
            if (writer->hasAudio() && soundReach_ < end) {
                awaitingSound_ = writer;
                awaitedSoundEnd_ = end;
                wait = true;
            }
        }
        if (!wait) {
            finishWriter(writer);
            return;
        }
        base::Queue::main().after(kLateSoundWait, [self = shared_from_this(), writer, stay = base::ExitWork()] {
            self->finishAwaitedWriter(writer);
        });
    }
}

void ZOVVideoRecorder::finishAwaitedWriter(const std::shared_ptr<media::MovieWriter>& writer) {
    {
        std::lock_guard audioLock(audioMutex_);
        if (!writer || awaitingSound_ != writer) return;  // finished by its sound, or already
        awaitingSound_.reset();
    }
    finishWriter(writer);
}

void ZOVVideoRecorder::finishWriter(const std::shared_ptr<media::MovieWriter>& writer) {
    // The finishing movie holds its recorder until it is named and handed to the library: a stopped
    // recording is never lost because the camera that made it has closed meanwhile.
    // The application runs on until the movie is in the library (or has failed to get there).
    writer->finishWriting([self = shared_from_this(), writer, stay = base::ExitWork()] {
        base::Queue::main().async([self, writer, stay] { self->assetWriterDidFinishWriting(writer); });
    });
}

bool ZOVVideoRecorder::finishStoppedRecording() {
    std::shared_ptr<media::MovieWriter> writer;
    bool stoppedBeforeFirstFrame;
    {
        std::lock_guard lock(mutex_);
        writer = writer_;
        stoppedBeforeFirstFrame = status_ == ZOVVideoCaptureStatusStopRequested && !fileCreated_;
    }
    if (!writer) return false;
    // Stopped before any frame came: there is no movie to finish, and the recording ends now.
    if (stoppedBeforeFirstFrame) {
        abortVideoRecording();
        return true;
    }
    bool awaited = false;
    {
        // Ended by its frame and waiting for the last of its sound, which will not come now.
        std::lock_guard audioLock(audioMutex_);
        if (awaitingSound_ == writer) {
            awaitingSound_.reset();
            awaited = true;
        }
    }
    if (!awaited && !apply(ZOVVideoRecordingEvent::FrameAfterStop)) return false;
    if (!awaited) {
        // Ended with no frame after its stop (the camera closing, the application quitting): the
        // movie ends with its last picture, and its sound with it. The writer holds sound that came
        // ahead of the pictures and cuts it where the last picture, shown for its frame's time, ends;
        // without an end it would write all of it, up to a second past the pictures.
        capture::Time last;
        {
            std::lock_guard lock(mutex_);
            last = currentVideoTime_;
        }
        writer->endSessionAtSourceTime(last.seconds() + 1.0);
    }
    finishWriter(writer);
    return true;
}

void ZOVVideoRecorder::appendVideoPixelBuffer(const capture::PixelBuffer& frame, capture::Time time,
                                              bool takenBeforeStop) {
    if (frame.pixelFormat() != capture::PixelFormat::BGRA32) return;
    processVideoFrame(time, [&](media::MovieWriter::VideoBuffer& buffer) {
        int rows = std::min(buffer.height, frame.height());
        std::size_t bytes = std::size_t(std::min(buffer.width, frame.width())) * 4;
        // The writer's size is the centre of the frame when it is cropped.
        int left = (frame.width() - std::min(buffer.width, frame.width())) / 2;
        int top = (frame.height() - rows) / 2;
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* from =
                frame.baseAddress() + std::size_t(top + y) * frame.bytesPerRow() + std::size_t(left) * 4;
            std::uint8_t* to = buffer.pixels.data() + std::size_t(y) * buffer.bytesPerRow;
            // BGRA to the writer's RGBA.
            for (std::size_t x = 0; x < bytes; x += 4) {
                to[x] = from[x + 2];
                to[x + 1] = from[x + 1];
                to[x + 2] = from[x];
                to[x + 3] = from[x + 3];
            }
        }
        return true;
    }, takenBeforeStop);
}

void ZOVVideoRecorder::appendFilteredImage(const imaging::Image& image, const imaging::Context& context,
                                           capture::Time time, bool takenBeforeStop) {
    processVideoFrame(time, [&](media::MovieWriter::VideoBuffer& buffer) {
        base::Rect extent = image.extent();
        base::Rect rect{extent.origin.x, extent.origin.y, double(buffer.width), double(buffer.height)};
        return context.render(image, buffer.pixels.data(), buffer.bytesPerRow, rect, imaging::PixelFormat::RGBA8,
                              imaging::ColorSpace::SRGB);
    }, takenBeforeStop);
}

void ZOVVideoRecorder::appendAudioSampleBuffer(const capture::SampleBuffer& sound) {
    if (sound.mediaType() != capture::MediaType::Audio) return;
    std::lock_guard audioLock(audioMutex_);
    std::shared_ptr<media::MovieWriter> writer;
    ZOVVideoCaptureStatus status;
    {
        std::lock_guard lock(mutex_);
        audioFormat_ = sound.audioStreamDescription();
        writer = writer_;
        status = status_;
    }
    // Sound that comes before the frame that ends a stopped recording belongs to it, and so does sound
    // that comes after that frame but was heard before it (the writer cuts the rest).
    const bool awaited = writer && awaitingSound_ == writer;
    if (!writer || (status != ZOVVideoCaptureStatusStartRequested && status != ZOVVideoCaptureStatusRecording &&
                    status != ZOVVideoCaptureStatusStopRequested && !awaited)) {
        pendingAudio_.clear();
        pendingAudioSeconds_ = 0;
        return;
    }
    if (!writer->hasAudio()) return;
    const auto& description = sound.audioStreamDescription();
    if (status == ZOVVideoCaptureStatusStartRequested) {
        // Kept until writing starts at the first frame; a start that never comes keeps a few seconds.
        constexpr double kPendingAudioLimit = 5;
        if (description.sampleRate <= 0) return;
        pendingAudio_.push_back({sound.audioSamples(), sound.numberOfSamples(), description,
                                 sound.presentationTimeStamp().seconds()});
        pendingAudioSeconds_ += double(sound.numberOfSamples()) / description.sampleRate;
        while (pendingAudioSeconds_ > kPendingAudioLimit && !pendingAudio_.empty()) {
            pendingAudioSeconds_ -= double(pendingAudio_.front().frames) / pendingAudio_.front().format.sampleRate;
            pendingAudio_.erase(pendingAudio_.begin());
        }
        return;
    }
    appendPendingAudioLocked(*writer);
    if (description.sampleRate > 0)
        soundReach_ = std::max(soundReach_, sound.presentationTimeStamp().seconds() +
                                                double(sound.numberOfSamples()) / description.sampleRate);
    // The last of a stopped recording's sound: the movie is finished once it has been handed over.
    const bool complete = awaited && soundReach_ >= awaitedSoundEnd_;
    if (complete) awaitingSound_.reset();
    if (writer->isReadyForMoreAudioData() &&
        !writer->appendAudioSamples(sound.audioSamples().data(), sound.numberOfSamples(), description.sampleRate,
                                    int(description.channelsPerFrame),
                                    sound.presentationTimeStamp().seconds()) &&
        writer->status() != media::MovieWriter::Status::Writing) {
        onMain([](ZOVVideoRecorder& recorder, ZOVVideoRecordingDelegate* delegate) {
            if (delegate)
                delegate->videoRecorderShowAlert(recorder, "Cannot write audio data, recording aborted", "Error");
            recorder.abortVideoRecording();
        });
    }
    if (complete) finishWriter(writer);
}

void ZOVVideoRecorder::appendPendingAudioLocked(media::MovieWriter& writer) {
    for (const PendingAudio& block : pendingAudio_) {
        if (block.format.sampleRate > 0)
            soundReach_ = std::max(soundReach_, block.seconds + double(block.frames) / block.format.sampleRate);
        if (writer.isReadyForMoreAudioData())
            writer.appendAudioSamples(block.samples.data(), block.frames, block.format.sampleRate,
                                      int(block.format.channelsPerFrame), block.seconds);
    }
    pendingAudio_.clear();
    pendingAudioSeconds_ = 0;
}

void ZOVVideoRecorder::assetWriterDidFinishWriting(std::shared_ptr<media::MovieWriter> writer) {
    auto statistics = writer->statistics();
    {
        std::lock_guard lock(mutex_);
        if (writer_ == writer) writer_.reset();
        lastStatistics_ = statistics;
    }
    apply(ZOVVideoRecordingEvent::WritingEnded);
    endRecording(statistics);
    std::string part = writer->outputPath();
    std::string movie = part.substr(0, part.size() - std::string(kVideoRecorderPartSuffix).size());
    if (writer->status() == media::MovieWriter::Status::Completed && statistics.videoFramesWritten == 0) {
        // Ended before its first picture (a stop or a quit right after the start): a movie of sound
        // alone is no recording the library takes.
        base::logf("ZOVVideoRecorder: %s ended before its first frame and is removed",
                   std::filesystem::path(movie).filename().c_str());
        videoRecorderRemoveMovie(part);
        return;
    }
    if (writer->status() == media::MovieWriter::Status::Completed) {
        // Only a completed movie takes its ".MOV" name, and never over another file.
        auto named = base::File::linkOrMove(part, movie);
        if (!named) {
            base::logf("ZOVVideoRecorder: cannot name the movie %s: %s", movie.c_str(),
                       named.error().localizedDescription.c_str());
            if (auto delegate = this->delegate())
                delegate->videoRecorderShowAlert(
                    *this, "Cannot complete writing the video, the output could be corrupt.", "Error");
            return;
        }
        if (std::filesystem::exists(part)) videoRecorderRemoveMovie(part);  // the second name of a link
        base::Date date;
        std::optional<photos::Location> location;
        {
            std::lock_guard lock(mutex_);
            date = recordingDate_;
            location = location_;
        }
        std::weak_ptr<ZOVVideoRecorder> weak = weak_from_this();
        writeCapturedVideoAtURL(movie, date, location, true, [weak](bool stored, photos::AssetPtr asset) {
            auto recorder = weak.lock();
            if (!recorder || !stored || !asset) return;
            if (auto delegate = recorder->delegate()) delegate->videoRecorderDidSaveAsset(*recorder, asset);
        });
        return;
    }
    if (writer->status() == media::MovieWriter::Status::Failed) {
        // The unfinished file stays under its ".part" name for the user's sake; it is never offered
        // to the library.
        if (auto delegate = this->delegate())
            delegate->videoRecorderShowAlert(
                *this, "Cannot complete writing the video, the output could be corrupt.", "Error");
        return;
    }
    base::logf("AssetWriter status = %d", int(writer->status()));
}

void ZOVVideoRecorder::writeCapturedVideoAtURL(const std::string& path, base::Date date,
                                               std::optional<photos::Location> location, bool askOnFailure,
                                               std::function<void(bool, photos::AssetPtr)> completion) {
    auto library = library_ ? library_ : photos::PhotoLibrary::shared();
    std::string originalFilename = std::filesystem::path(path).filename().string();
    if (!VideoRecorderMoviesBeingStored::shared().insert(path)) {  // already on its way
        if (completion) completion(false, nullptr);
        return;
    }
    auto finished = [path](ZOVVideoRecorder*) { VideoRecorderMoviesBeingStored::shared().erase(path); };
    if (!library) {
        finished(this);
        base::logf("ZOVVideoRecorder: no photo library to store %s in", path.c_str());
        if (completion) completion(false, nullptr);
        return;
    }
    auto identifier = std::make_shared<std::string>();
    std::weak_ptr<ZOVVideoRecorder> weak = weak_from_this();
    library->performChanges(
        [path, originalFilename, date, location, identifier](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            photos::ResourceCreationOptions options;
            options.originalFilename = originalFilename;
            request.addResourceWithFileURL(photos::ResourceType::Video, path, options);
            request.setCreationDate(date);
            if (location) request.setLocation(*location);
            *identifier = request.placeholderForCreatedAsset().localIdentifier;
        },
        // A quitting application runs on until the library has answered and the answer is handled
        // here; the question to the user (store it again?) holds nothing: a quit never waits for an
        // answer, and the movie stays in the recordings folder, to be stored at the next start.
        [weak, library, identifier, path, date, location, askOnFailure, completion, finished,
         stay = base::ExitWork()](bool success, std::optional<base::Error> error) {
            photos::AssetPtr asset;
            if (success) asset = library->fetchAssetsWithLocalIdentifiers({*identifier}).firstObject();
            base::Queue::main().async(
                [weak, asset, error, path, date, location, askOnFailure, completion, finished, stay] {
                    auto recorder = weak.lock();
                    finished(recorder.get());
                    if (asset) {
                        // The library holds its own copy now: ours goes.
                        videoRecorderRemoveMovie(path);
                        if (completion) completion(true, asset);
                        return;
                    }
                    auto delegate = recorder ? recorder->delegate() : nullptr;
                    base::Error shown = error.value_or(
                        base::Error{"Pixqua", 0, "The video could not be written to the photo library"});
                    if (shown.localizedDescription.empty())
                        shown.localizedDescription = "The video could not be written to the photo library";
                    base::logf("ZOVVideoRecorder: the library refused %s: %s", path.c_str(),
                               shown.localizedDescription.c_str());
                    if (!delegate || !askOnFailure) {
                        if (completion) completion(false, nullptr);
                        return;
                    }
                    delegate->videoRecorderCouldNotStoreMovie(
                        *recorder, shown, [weak, path, date, location, completion](bool retry) {
                            auto again = weak.lock();
                            if (retry && again)
                                again->writeCapturedVideoAtURL(path, date, location, true, completion);
                            else if (completion)
                                completion(false, nullptr);
                        });
                });
        });
}

void ZOVVideoRecorder::checkForIncompleteVideoCaptures(std::function<void(std::size_t)> completion) {
    if (folder().empty()) {
        auto made = recordingsFolder();
        if (!made) {
            base::logf("ZOVVideoRecorder: %s", made.error().localizedDescription.c_str());
            if (completion) completion(0);
            return;
        }
        adoptFolder(*made);
    }
    // Movies a run ended in the middle of writing (a crash, a power cut) are still "<name>.MOV.part".
    // Each is looked at off the main thread: one that plays takes its ".MOV" name and is stored with
    // the rest; one that cannot be read is set aside as "<name>.MOV.damaged", kept, and the user told.
    // A left-over movie, finished or not, that opens and holds no picture at all (it ended before its
    // first frame) is removed: the library would refuse it at every start.
    std::vector<std::string> parts, movies;
    {
        std::error_code error;
        std::lock_guard lock(mutex_);
        const std::string writing = writer_ ? writer_->outputPath() : std::string();
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            std::error_code kind;
            if (!entry.is_regular_file(kind) || entry.is_symlink(kind)) continue;
            const std::string path = entry.path().string();
            const std::string name = entry.path().filename().string();
            if (path == writing) continue;
            if (videoRecorderIsMovieName(name) && !VideoRecorderMoviesBeingStored::shared().contains(path))
                movies.push_back(path);
            if (name.size() <= std::strlen(kVideoRecorderPartSuffix) || !name.ends_with(kVideoRecorderPartSuffix))
                continue;
            if (videoRecorderIsMovieName(name.substr(0, name.size() - std::strlen(kVideoRecorderPartSuffix))))
                parts.push_back(path);
        }
    }
    if (parts.empty() && movies.empty()) {
        storeLeftOverMovies(std::move(completion));
        return;
    }
    std::weak_ptr<ZOVVideoRecorder> weak = weak_from_this();
    base::Queue::global().async([weak, parts, movies, completion = std::move(completion)]() mutable {
        // Only a file our reader opens and reads to its end without a picture goes; anything else
        // stays for the handling below.
        auto removedWithoutPicture = [](const std::string& path) {
            auto holds = media::movieHoldsPicture(path);
            if (!holds || *holds) return false;
            base::logf("ZOVVideoRecorder: the left-over recording %s holds no picture and is removed",
                       std::filesystem::path(path).filename().c_str());
            videoRecorderRemoveMovie(path);
            return true;
        };
        for (const auto& movie : movies) removedWithoutPicture(movie);
        std::vector<std::string> damaged;
        for (const auto& part : parts) {
            if (removedWithoutPicture(part)) continue;
            const std::string movie = part.substr(0, part.size() - std::strlen(kVideoRecorderPartSuffix));
            bool plays = false;
            {
                auto opened = media::Movie::open(part);  // closed again before the file is renamed
                plays = opened && (*opened)->duration() > 0 && (*opened)->width() > 0;
            }
            auto named = base::File::linkOrMove(part, plays ? movie : movie + ".damaged");
            if (!named) {
                base::logf("ZOVVideoRecorder: cannot set aside %s: %s", part.c_str(),
                           named.error().localizedDescription.c_str());
                continue;
            }
            if (std::filesystem::exists(part)) videoRecorderRemoveMovie(part);  // the second name of a link
            if (!plays) damaged.push_back(std::filesystem::path(movie).filename().string());
        }
        base::Queue::main().async([weak, damaged, completion = std::move(completion)]() mutable {
            auto recorder = weak.lock();
            if (!recorder) {
                if (completion) completion(0);
                return;
            }
            if (!damaged.empty()) {
                base::logf("ZOVVideoRecorder: %zu interrupted recordings could not be recovered", damaged.size());
                if (auto delegate = recorder->delegate()) {
                    std::string names;
                    for (const auto& name : damaged) names += (names.empty() ? "" : ", ") + name;
                    delegate->videoRecorderShowAlert(
                        *recorder,
                        "A recording was interrupted and could not be recovered (" + names +
                            "). It was kept in the recordings folder.",
                        "Warning");
                }
            }
            recorder->storeLeftOverMovies(std::move(completion));
        });
    });
}

void ZOVVideoRecorder::storeInterruptedRecordings() {
    // The recorder is held by its own completion until the check is done.
    auto recorder = create();
    recorder->checkForIncompleteVideoCaptures([recorder](std::size_t) {});
}

void ZOVVideoRecorder::storeLeftOverMovies(std::function<void(std::size_t)> completion) {
    std::vector<std::string> movies;
    {
        std::error_code error;
        std::lock_guard lock(mutex_);
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            std::error_code kind;
            if (!entry.is_regular_file(kind) || entry.is_symlink(kind)) continue;
            std::string name = entry.path().filename().string();
            if (videoRecorderIsMovieName(name) &&
                !VideoRecorderMoviesBeingStored::shared().contains(entry.path().string()))
                movies.push_back(entry.path().string());
        }
    }
    if (movies.empty()) {
        if (completion) completion(0);
        return;
    }
    if (auto delegate = this->delegate()) delegate->videoRecorderStoringLeftOverMovies(*this, true);
    auto remaining = std::make_shared<std::size_t>(movies.size());
    auto stored = std::make_shared<std::size_t>(0);
    std::weak_ptr<ZOVVideoRecorder> weak = weak_from_this();
    for (const auto& movie : movies) {
        // The movie's own file date stands for when it was made.
        std::error_code error;
        auto written = std::filesystem::last_write_time(movie, error);
        base::Date date = base::Date::now();
        if (!error)
            date = base::Date::fromUnixTime(
                double(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::file_clock::to_sys(written).time_since_epoch())
                           .count()) /
                1000.0);
        writeCapturedVideoAtURL(movie, date, std::nullopt, false,
                                [weak, remaining, stored, completion](bool success, photos::AssetPtr) {
                                    if (success) ++*stored;
                                    if (--*remaining) return;
                                    if (auto recorder = weak.lock())
                                        if (auto delegate = recorder->delegate())
                                            delegate->videoRecorderStoringLeftOverMovies(*recorder, false);
                                    if (completion) completion(*stored);
                                });
    }
}
