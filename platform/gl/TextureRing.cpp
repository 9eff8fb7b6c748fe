/*
 * Cycles a fixed set of texture slots between a producer that renders frames and a reader that
 * draws them. The producer calls beginFrame, draws, then calls endFrame; the returned Frame owns
 * its slot until its last reference goes, when the destructor returns the slot and both fences
 * through giveBack. The next beginFrame on that slot makes the GPU wait for the reader's fence
 * before anything is drawn over it. The mutex covers slot choice and return, while a slot marked
 * held is worked on outside it.
 */
#include "platform/gl/TextureRing.h"

#include "platform/base/Log.h"
#include "platform/gl/Context.h"

namespace gl {

std::shared_ptr<TextureRing> TextureRing::create(int width, int height, int count) {
    if (width <= 0 || height <= 0 || count < 2) return nullptr;
    return std::shared_ptr<TextureRing>(new TextureRing(width, height, count));
}

TextureRing::TextureRing(int width, int height, int count)
    : width_(width), height_(height), slots_(static_cast<std::size_t>(count)) {}

TextureRing::~TextureRing() {
    // The textures are shared objects of the group that made them; whichever context is current
    // deletes them now, else the group does on its next makeCurrent.
    Context* current = Context::current();
    // Each Frame holds a strong reference to the ring, so by now every frame is gone and its
    // fences are back in the slots.
    for (Slot& slot : slots_) {
        if (slot.readFence && current && group_ && current->shareGroup() == group_)
            glDeleteSync(slot.readFence);
        if (slot.texture && group_) group_->releaseObject(ObjectKind::Texture, slot.texture);
    }
}

std::shared_ptr<TextureRing::Frame> TextureRing::beginFrame() {
    std::size_t chosen = slots_.size();
    GLsync readFence = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Picks the free slot with the lowest writtenAt: with 4, 5 and 3, the last one held, the
        // slot with 4 wins. A slot never written has 0 and goes first.
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i].held &&
                (chosen == slots_.size() || slots_[i].writtenAt < slots_[chosen].writtenAt))
                chosen = i;
        if (chosen == slots_.size()) {
            ++skipped_;
            return nullptr;
        }
        // Reserves the slot, so its texture and framebuffer can be used after the lock is dropped.
        slots_[chosen].held = true;
        // Taken out of the slot because it is deleted below: giveBack keeps the old value when a
        // frame comes back without a read fence.
        readFence = slots_[chosen].readFence;
        slots_[chosen].readFence = nullptr;
        if (slots_[chosen].writeFence) glDeleteSync(slots_[chosen].writeFence);
        slots_[chosen].writeFence = nullptr;
    }
    Slot& slot = slots_[chosen];
    // The GPU waits for the reader's last drawing of this slot; the CPU goes on.
    if (readFence) {
        glWaitSync(readFence, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(readFence);
    }
    if (!group_)
        if (Context* current = Context::current()) group_ = current->shareGroup();
    if (!slot.texture) {
        glGenTextures(1, &slot.texture);
        glBindTexture(GL_TEXTURE_2D, slot.texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Framebuffers, unlike textures, are not shared between contexts, so they are made separately
    // and made again after releaseFramebuffers.
    if (!slot.framebuffer) {
        glGenFramebuffers(1, &slot.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, slot.texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            base::logf("TextureRing: framebuffer of %dx%d incomplete", width_, height_);
            // No Frame exists yet whose destructor would return the slot.
            giveBack(chosen, nullptr, nullptr);
            return nullptr;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
    glViewport(0, 0, width_, height_);
    std::shared_ptr<Frame> frame(new Frame());
    frame->ring_ = shared_from_this();
    frame->slot_ = chosen;
    frame->texture_ = slot.texture;
    return frame;
}

void TextureRing::endFrame(Frame& frame) {
    if (frame.writeFence_) glDeleteSync(frame.writeFence_);
    frame.writeFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Unless the fence is flushed to the GPU, a wait in another context might never end.
    glFlush();
    std::lock_guard lock(mutex_);
    // Numbers start at 1, so a written slot ranks after one never written.
    frame.sequence_ = ++sequence_;
    slots_[frame.slot_].writtenAt = frame.sequence_;
}

void TextureRing::releaseFramebuffers() {
    for (Slot& slot : slots_)
        if (slot.framebuffer) {
            glDeleteFramebuffers(1, &slot.framebuffer);
            slot.framebuffer = 0;
        }
}

std::uint64_t TextureRing::skippedFrames() const {
    std::lock_guard lock(mutex_);
    return skipped_;
}

void TextureRing::giveBack(std::size_t slot, GLsync readFence, GLsync writeFence) {
    std::lock_guard lock(mutex_);
    slots_[slot].held = false;
    // Fences are deleted by the producer, whose context is current when it takes the slot again.
    if (readFence) slots_[slot].readFence = readFence;
    slots_[slot].writeFence = writeFence;
}

void TextureRing::Frame::setReadFence(GLsync fence) {
    // Called by the reader with its context current: the fence it replaces is its own.
    if (readFence_) glDeleteSync(readFence_);
    // The latest fence is enough, since it also covers the reader's earlier drawing.
    readFence_ = fence;
}

TextureRing::Frame::~Frame() {
    // The last reference may drop on any thread, with no context current, so the fences are handed
    // over without a GL call.
    ring_->giveBack(slot_, readFence_, writeFence_);
}

}  // namespace gl
