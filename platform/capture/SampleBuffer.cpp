/*
 * Builds the two kinds of sample buffer, one video frame or one block of audio, each filled in
 * completely before it is handed out as a shared pointer.
 */
#include "platform/capture/SampleBuffer.h"

namespace capture {

std::shared_ptr<SampleBuffer> SampleBuffer::video(std::shared_ptr<PixelBuffer> image, Time presentationTime) {
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->mediaType_ = MediaType::Video;
    buffer->image_ = std::move(image);
    buffer->presentationTime_ = presentationTime;
    return buffer;
}

std::shared_ptr<SampleBuffer> SampleBuffer::audio(std::vector<std::int16_t> samples,
                                                  AudioStreamDescription description, Time presentationTime) {
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->mediaType_ = MediaType::Audio;
    buffer->samples_ = std::move(samples);
    buffer->description_ = description;
    buffer->presentationTime_ = presentationTime;
    return buffer;
}

std::size_t SampleBuffer::numberOfSamples() const {
    if (mediaType_ == MediaType::Video) return 1;
    // Interleaved values divide into frames: 960 values at 2 channels give 480. A channel count of
    // zero gives 0 instead of a division by zero.
    return description_.channelsPerFrame ? samples_.size() / description_.channelsPerFrame : 0;
}

}  // namespace capture
