// base::FrameMailbox: "latest frame wins" delivery of live pictures (or of any newest value, such as
// a decoder's "frames are ready") from any thread to a queue (the main one): a post replaces the frame still waiting, and one wake-up at a time is queued, which
// hands the receiver the latest frame. A closed mailbox delivers nothing more, not even a wake-up
// already queued.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/Queue.h"

namespace base {

template <typename Frame>
class FrameMailbox : public std::enable_shared_from_this<FrameMailbox<Frame>> {
public:
    using Receiver = std::function<void(Frame)>;

    static std::shared_ptr<FrameMailbox> create(Receiver receiver,
                                                const Queue& queue = Queue::main()) {
        return std::shared_ptr<FrameMailbox>(new FrameMailbox(std::move(receiver), queue));
    }

    // Any thread. The frame waits for the next wake-up; a frame it replaces is dropped (returned, so
    // that the producer may reuse it). Nothing is kept once closed.
    std::optional<Frame> post(Frame frame) {
        std::optional<Frame> replaced;
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return frame;
            ++posted_;
            if (waiting_) {
                replaced = std::move(waiting_);
                ++dropped_;
            }
            waiting_ = std::move(frame);
            wake = !wakePending_;
            wakePending_ = true;
        }
        if (wake) {
            std::weak_ptr<FrameMailbox> weak = this->weak_from_this();
            queue_.async([weak] {
                if (auto self = weak.lock()) self->deliver();
            });
        }
        return replaced;
    }

    // Stops deliveries and drops the waiting frame.
    void close() {
        std::optional<Frame> dropped;
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped = std::move(waiting_);
        waiting_.reset();
    }

    struct Counts {
        std::uint64_t posted = 0, delivered = 0, dropped = 0;
    };
    Counts counts() const {
        std::lock_guard lock(mutex_);
        return {posted_, delivered_, dropped_};
    }

private:
    FrameMailbox(Receiver receiver, const Queue& queue)
        : receiver_(std::move(receiver)), queue_(queue) {}

    void deliver() {
        std::optional<Frame> frame;
        {
            std::lock_guard lock(mutex_);
            wakePending_ = false;
            if (closed_ || !waiting_) return;
            frame = std::move(waiting_);
            waiting_.reset();
            ++delivered_;
        }
        receiver_(std::move(*frame));
    }

    Receiver receiver_;
    Queue queue_;  // a copy refers to the same queue
    mutable std::mutex mutex_;  // guards everything below
    std::optional<Frame> waiting_;
    bool wakePending_ = false;
    bool closed_ = false;
    std::uint64_t posted_ = 0, delivered_ = 0, dropped_ = 0;
};

}  // namespace base
