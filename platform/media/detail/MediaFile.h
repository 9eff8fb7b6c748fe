// media::detail::MediaFile: a movie file opened with FFmpeg: its video stream (and, when asked, its
// sound stream) with their decoders, and the conversion of decoded pictures to upright RGBA frames.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/media/Frame.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct SwsContext;

namespace media::detail {

base::Error mediaError(const std::string& message);

class MediaFile {
public:
    static base::Result<std::unique_ptr<MediaFile>> open(const std::string& path, bool withAudio);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    AVFormatContext* format() const { return format_; }
    AVCodecContext* video() const { return video_; }
    int videoStream() const { return videoStream_; }
    // Null when the file has no sound or sound was not asked for.
    AVCodecContext* audio() const { return audio_; }
    int audioStream() const { return audioStream_; }

    // As displayed (the stream's rotation applied).
    int width() const { return turns_ % 2 ? height_ : width_; }
    int height() const { return turns_ % 2 ? width_ : height_; }
    // Seconds; 0 when the file does not say.
    double duration() const { return duration_; }
    // Seconds of a frame of the video (1/25 when the file does not say).
    double frameDuration() const { return frameDuration_; }

    // Seconds from the start of a decoded frame of `stream`.
    double frameTime(const AVFrame* frame, int stream) const;
    // Seeks so that decoding continues at or before `seconds`, and empties the decoders.
    void seek(double seconds);
    // The decoded picture, upright and RGBA; false when it cannot be converted.
    bool convert(const AVFrame* frame, double time, Frame& out);

private:
    MediaFile() = default;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int videoStream_ = -1, audioStream_ = -1;
    int turns_ = 0;
    int width_ = 0, height_ = 0;
    double duration_ = 0, frameDuration_ = 1.0 / 25;
};

}  // namespace media::detail
