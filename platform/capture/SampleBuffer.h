// capture::SampleBuffer: one video frame or one block of audio samples as an output delivers it.
#pragma once

#include "platform/capture/PixelBuffer.h"
#include "platform/capture/Time.h"
#include "platform/capture/Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace capture {

// The format of an audio sample buffer: interleaved signed 16-bit PCM.
struct AudioStreamDescription {
    double sampleRate = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 16;
    bool operator==(const AudioStreamDescription&) const = default;
};

class SampleBuffer {
public:
    static std::shared_ptr<SampleBuffer> video(std::shared_ptr<PixelBuffer> image, Time presentationTime);
    static std::shared_ptr<SampleBuffer> audio(std::vector<std::int16_t> samples,
                                               AudioStreamDescription description, Time presentationTime);

    MediaType mediaType() const { return mediaType_; }
    Time presentationTimeStamp() const { return presentationTime_; }
    // Video: the frame (32-bit BGRA from the video data output); null for audio.
    const std::shared_ptr<PixelBuffer>& imageBuffer() const { return image_; }
    // Audio: interleaved samples and their format; empty for video.
    const std::vector<std::int16_t>& audioSamples() const { return samples_; }
    const AudioStreamDescription& audioStreamDescription() const { return description_; }
    std::size_t numberOfSamples() const;  // audio frames (samples per channel); 1 for video

private:
    MediaType mediaType_ = MediaType::Video;
    Time presentationTime_;
    std::shared_ptr<PixelBuffer> image_;
    std::vector<std::int16_t> samples_;
    AudioStreamDescription description_;
};

}  // namespace capture
