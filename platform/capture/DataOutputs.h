// capture::VideoDataOutput and capture::AudioDataOutput: the camera's frames (32-bit BGRA) and the
// microphone's samples, delivered to a delegate on the caller's serial queue.
//
// Frames never pile up: with late frames discarded (the default) at most one frame waits for the
// delegate, and a newer frame takes its place (the older one is reported dropped); without discarding,
// at most kMaxQueuedFrames wait and frames beyond that are dropped. Sound is never late: up to
// kMaxQueuedAudioBuffers (some seconds of it) wait while the delegate is busy with a slow frame, so
// that a movie keeps its sound on a loaded machine. No frame of a run is delivered
// after the session's stopRunning returns, nor after the delegate is replaced or gone.
#pragma once

#include "platform/base/Queue.h"
#include "platform/capture/SampleBuffer.h"
#include "platform/capture/Session.h"

#include <atomic>
#include <memory>
#include <optional>

namespace capture {

class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate();
    virtual void captureOutputDidOutputSampleBuffer(Output& output,
                                                    const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                                    Connection& connection) = 0;
    virtual void captureOutputDidDropSampleBuffer(Output& output,
                                                  const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                                  Connection& connection);
};

class DataOutput : public Output {
public:
    static constexpr std::size_t kMaxQueuedFrames = 4;
    static constexpr std::size_t kMaxQueuedAudioBuffers = 256;

    // The delegate (held weakly) and the serial queue it is called on.
    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, base::Queue queue);
    std::weak_ptr<SampleBufferDelegate> sampleBufferDelegate() const;
    std::optional<base::Queue> sampleBufferCallbackQueue() const;

    // Sample buffers handed to the queue and not yet delivered (never more than the bound).
    std::size_t pendingCount() const;
    // Sample buffers dropped so far.
    std::uint64_t droppedCount() const;

    // Called by the session on the device's thread for each sample buffer of a run; `run` identifies
    // the run, and deliveries of an older run than the current one are dropped.
    void deliver(const std::shared_ptr<SampleBuffer>& sampleBuffer, std::uint64_t run);
    // Ends delivery of every run up to and including `run` (called by stopRunning); with `wait`,
    // returns once a delivery of such a run that is under way on the delegate's queue has finished.
    void endRun(std::uint64_t run, bool wait = true);

    struct Queueing;  // defined with the implementation

protected:
    DataOutput();
    virtual bool discardsLateSamples() const { return true; }
    virtual std::size_t maxQueuedSamples() const { return kMaxQueuedFrames; }

private:
    std::shared_ptr<Queueing> queueing_;
};

class VideoDataOutput : public DataOutput {
public:
    static std::shared_ptr<VideoDataOutput> create();

    // Only 32-bit BGRA is delivered; asking for another format keeps BGRA.
    void setVideoPixelFormat(PixelFormat format);
    PixelFormat videoPixelFormat() const { return PixelFormat::BGRA32; }
    bool alwaysDiscardsLateVideoFrames() const { return discardLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool discard) { discardLate_ = discard; }

protected:
    bool acceptsMediaType(MediaType type) const override { return type == MediaType::Video; }
    bool discardsLateSamples() const override { return discardLate_; }

private:
    VideoDataOutput() = default;
    std::atomic<bool> discardLate_{true};
};

class AudioDataOutput : public DataOutput {
public:
    static std::shared_ptr<AudioDataOutput> create();

protected:
    bool acceptsMediaType(MediaType type) const override { return type == MediaType::Audio; }
    bool discardsLateSamples() const override { return false; }
    std::size_t maxQueuedSamples() const override { return kMaxQueuedAudioBuffers; }

private:
    AudioDataOutput() = default;
};

}  // namespace capture
