/*
 * Passes sample buffers from the thread that calls deliver() to a delegate on its chosen queue,
 * through a bounded waiting list. deliver() files a buffer and posts drain() unless one is already
 * scheduled; drain() then hands buffers over until the list is empty. Both work on a Queueing
 * object held by shared_ptr, so a posted drain may outlive the output. Run numbers and a delegate
 * generation mark what is out of date, and endRun() can wait for a callback in progress.
 */
#include "platform/capture/DataOutputs.h"

#include <deque>
#include <mutex>

namespace capture {

SampleBufferDelegate::~SampleBufferDelegate() = default;

void SampleBufferDelegate::captureOutputDidDropSampleBuffer(Output&, const std::shared_ptr<SampleBuffer>&,
                                                            Connection&) {}

struct DataOutput::Queueing {
    // Held while the delegate is called, so that ending a run waits for a delivery under way. Taken
    // before `mutex`; recursive for a delegate that stops the session from its callback.
    std::recursive_mutex deliveryMutex;
    std::mutex mutex;  // guards the fields below
    std::weak_ptr<SampleBufferDelegate> delegate;
    std::optional<base::Queue> queue;
    // Raised by setSampleBufferDelegate(); a drain posted under an older number leaves without
    // touching the list.
    std::uint64_t delegateGeneration = 0;
    // Starts at 0, so runs have to be numbered from 1. At 2, runs 1 and 2 are over and run 3 still
    // gets through.
    std::uint64_t endedRun = 0;  // runs up to this one deliver nothing more
    struct Pending {
        std::shared_ptr<SampleBuffer> sample;
        std::uint64_t run;
    };
    std::deque<Pending> pending;
    // Room for one: another drop before the next drain replaces it, so there can be fewer
    // callbacks than `dropped` counts.
    std::shared_ptr<SampleBuffer> droppedToReport;
    bool drainScheduled = false;
    std::uint64_t dropped = 0;
};

DataOutput::DataOutput() : queueing_(std::make_shared<Queueing>()) {}

void DataOutput::setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate, base::Queue queue) {
    std::lock_guard lock(queueing_->mutex);
    queueing_->delegate = std::move(delegate);
    queueing_->queue = std::move(queue);
    ++queueing_->delegateGeneration;
    // What was waiting for the old delegate is not handed to the new one.
    queueing_->dropped += queueing_->pending.size();
    queueing_->pending.clear();
    queueing_->droppedToReport.reset();
    // A drain still posted for the old delegate will leave because of its generation, so the next
    // deliver() must be free to post one on the new queue.
    queueing_->drainScheduled = false;
}

std::weak_ptr<SampleBufferDelegate> DataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(queueing_->mutex);
    return queueing_->delegate;
}

std::optional<base::Queue> DataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(queueing_->mutex);
    return queueing_->queue;
}

std::size_t DataOutput::pendingCount() const {
    std::lock_guard lock(queueing_->mutex);
    return queueing_->pending.size();
}

std::uint64_t DataOutput::droppedCount() const {
    std::lock_guard lock(queueing_->mutex);
    return queueing_->dropped;
}

namespace {

// Hands the waiting sample buffers to the delegate, one at a time, on its queue.
void drain(const std::shared_ptr<DataOutput::Queueing>& queueing, std::weak_ptr<Output> weakOutput,
           std::uint64_t generation, MediaType type) {
    while (true) {
        std::shared_ptr<SampleBuffer> sample, dropped;
        std::shared_ptr<SampleBufferDelegate> delegate;
        // Taken before the list is examined: endRun() either marks the run first, and the buffer
        // is discarded below, or waits until the callback for it returns.
        std::lock_guard delivery(queueing->deliveryMutex);
        {
            std::lock_guard lock(queueing->mutex);
            if (queueing->delegateGeneration != generation) return;
            while (!queueing->pending.empty() && queueing->pending.front().run <= queueing->endedRun) {
                queueing->pending.pop_front();
                ++queueing->dropped;
            }
            dropped = std::move(queueing->droppedToReport);
            if (queueing->pending.empty() && !dropped) {
                // Cleared under the same lock as the test for emptiness, so a buffer filed just
                // afterwards posts a new drain and is not stranded.
                queueing->drainScheduled = false;
                return;
            }
            if (!queueing->pending.empty()) {
                sample = std::move(queueing->pending.front().sample);
                queueing->pending.pop_front();
            }
            // The strong reference keeps the delegate alive through its callbacks, which run
            // without `mutex` so that they may call the output's getters.
            delegate = queueing->delegate.lock();
        }
        auto output = weakOutput.lock();
        if (!output || !delegate) continue;
        auto connection = output->connectionWithMediaType(type);
        if (!connection) continue;
        if (dropped) delegate->captureOutputDidDropSampleBuffer(*output, dropped, *connection);
        if (sample) delegate->captureOutputDidOutputSampleBuffer(*output, sample, *connection);
    }
}

}  // namespace

void DataOutput::deliver(const std::shared_ptr<SampleBuffer>& sampleBuffer, std::uint64_t run) {
    std::optional<base::Queue> queue;
    std::uint64_t generation;
    {
        std::lock_guard lock(queueing_->mutex);
        if (run <= queueing_->endedRun || !queueing_->queue || queueing_->delegate.expired()) return;
        if (discardsLateSamples()) {
            if (!queueing_->pending.empty()) {
                // The newest frame wins; the one that waited is dropped.
                queueing_->droppedToReport = std::move(queueing_->pending.front().sample);
                queueing_->pending.clear();
                ++queueing_->dropped;
            }
        } else if (queueing_->pending.size() >= maxQueuedSamples()) {
            // With a bound of 4, a fifth waiting buffer is refused and the older ones keep their
            // places. This drop is counted but not reported to the delegate.
            ++queueing_->dropped;
            return;
        }
        queueing_->pending.push_back({sampleBuffer, run});
        if (queueing_->drainScheduled) return;
        queueing_->drainScheduled = true;
        queue = queueing_->queue;
        generation = queueing_->delegateGeneration;
    }
    // Held weakly, so that a posted drain does not keep the output alive.
    std::weak_ptr<Output> weakOutput = weak_from_this();
    MediaType type = sampleBuffer->mediaType();
    queue->async([queueing = queueing_, weakOutput, generation, type] {
        drain(queueing, weakOutput, generation, type);
    });
}

void DataOutput::endRun(std::uint64_t run, bool wait) {
    {
        std::lock_guard lock(queueing_->mutex);
        // The mark only moves forward, so ending run 1 late cannot reopen run 2.
        if (run > queueing_->endedRun) queueing_->endedRun = run;
        while (!queueing_->pending.empty() && queueing_->pending.front().run <= queueing_->endedRun) {
            queueing_->pending.pop_front();
            ++queueing_->dropped;
        }
    }
    // Wait for a delivery under way (unless it is this thread's own).
    if (wait) {
        std::lock_guard delivery(queueing_->deliveryMutex);
    }
}

std::shared_ptr<VideoDataOutput> VideoDataOutput::create() {
    return std::shared_ptr<VideoDataOutput>(new VideoDataOutput());
}

void VideoDataOutput::setVideoPixelFormat(PixelFormat) {}

std::shared_ptr<AudioDataOutput> AudioDataOutput::create() {
    return std::shared_ptr<AudioDataOutput>(new AudioDataOutput());
}

}  // namespace capture
