// gl::TextureRing: a few textures of one size in a share group that a worker context renders live
// frames into and another context (the window's compositor) draws. A written frame carries the
// fence of its drawing; the reader hands back the fence of its own drawing of the frame, which the
// GPU waits on before the slot is written again, so neither thread waits for the other on the CPU.
// A slot whose frame is still held (on screen, or waiting in a mailbox) is not reused: when every
// slot is held, the producer skips its frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gl/GL.h"
#include "platform/gl/ShareGroup.h"

namespace gl {

class TextureRing : public std::enable_shared_from_this<TextureRing> {
public:
    static std::shared_ptr<TextureRing> create(int width, int height, int count = 3);
    ~TextureRing();
    TextureRing(const TextureRing&) = delete;
    TextureRing& operator=(const TextureRing&) = delete;

    // One written frame. Dropping the last reference gives its slot back.
    class Frame {
    public:
        ~Frame();
        GLuint texture() const { return texture_; }
        int width() const { return ring_->width_; }
        int height() const { return ring_->height_; }
        // The end of the producer's drawing: wait on it (glWaitSync) before sampling.
        GLsync writeFence() const { return writeFence_; }
        // The reader's drawing of the frame ends at `fence` (taken over; the next writer waits on it).
        void setReadFence(GLsync fence);
        std::uint64_t sequence() const { return sequence_; }

    private:
        friend class TextureRing;
        Frame() = default;
        std::shared_ptr<TextureRing> ring_;
        std::size_t slot_ = 0;
        GLuint texture_ = 0;
        GLsync writeFence_ = nullptr;
        GLsync readFence_ = nullptr;
        std::uint64_t sequence_ = 0;
    };

    // Producer, with a context of the group current: the free slot written longest ago, with its
    // framebuffer bound (drawable size, origin at the bottom left); null when every slot is held or
    // the framebuffer cannot be made.
    std::shared_ptr<Frame> beginFrame();
    // Producer: fences the frame's drawing and flushes; the frame is then ready to post.
    void endFrame(Frame& frame);
    // Producer, with the same context current: deletes the framebuffers (textures go with the group).
    void releaseFramebuffers();

    int width() const { return width_; }
    int height() const { return height_; }
    // Frames skipped because every slot was held.
    std::uint64_t skippedFrames() const;

private:
    TextureRing(int width, int height, int count);
    void giveBack(std::size_t slot, GLsync readFence, GLsync writeFence);

    struct Slot {
        GLuint texture = 0;
        GLuint framebuffer = 0;
        GLsync readFence = nullptr;
        GLsync writeFence = nullptr;  // of the frame last given back, deleted by the next writer
        bool held = false;
        std::uint64_t writtenAt = 0;
    };
    const int width_, height_;
    mutable std::mutex mutex_;  // guards the slots' held state, fences and the counters
    std::vector<Slot> slots_;
    std::shared_ptr<ShareGroup> group_;  // of the producer's context
    std::uint64_t sequence_ = 0;
    std::uint64_t skipped_ = 0;
};

}  // namespace gl
