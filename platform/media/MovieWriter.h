// media::MovieWriter: writes a movie file (QuickTime or MPEG-4) from 32-bit pictures and 16-bit PCM
// sound with FFmpeg: H.264 video (libx264 where libavcodec has it, else the best software encoder it
// offers), AAC sound, the creation date, a place and the picture's rotation in the file.
//
// Encoding runs on the writer's own serial queue. Pictures are handed over in buffers of a fixed pool
// (no allocation per frame) and sound in a bounded queue. When the encoder falls behind, a caller that
// may wait (a worker rendering a recording's frames) waits for the buffer the encoder hands back;
// one that may not (a main thread) finds none free, and the frame is dropped and counted.
//
// The file is created exclusively (a file already at the path is never replaced) and belongs to the
// caller afterwards: a cancelled or failed writer leaves its file for the caller to remove.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace media {

enum class MovieFileType { QuickTime, MPEG4 };

// The byte order of a picture's pixels (8 bits each, alpha ignored).
enum class MoviePixelLayout { BGRA, RGBA };

struct MovieVideoSettings {
    // The picture size given to the writer; the file holds it rounded down to even numbers, as the
    // encoders' 4:2:0 sampling needs (the last column or row goes).
    int width = 0, height = 0;
    // A hint for rate control; frames are timed by the times they are appended with.
    double expectedFrameRate = 30;
    // Quarter turns clockwise a player applies when showing the pictures (0..3).
    int quarterTurnsClockwise = 0;
    MoviePixelLayout pixelLayout = MoviePixelLayout::BGRA;
};

struct MovieAudioSettings {
    double sampleRate = 0;
    int channels = 0;
    int bitRate = 64000;
};

struct MovieLocation {
    double latitude = 0, longitude = 0;
    std::optional<double> altitude;
};

struct MovieMetadata {
    std::optional<base::Date> creationDate;
    // Only when the user allows it.
    std::optional<MovieLocation> location;
};

struct MovieWriterOptions {
    // Picture buffers in flight (handed out, queued or being encoded).
    std::size_t videoBufferCount = 6;
    // Blocks of sound queued for the encoder at most.
    std::size_t maxQueuedAudioBlocks = 64;
    // Above 0: the movie is written in fragments of about this many seconds, each complete in the
    // file (and handed to the system) once written, so that a movie whose writing was cut short (the
    // process killed, the power gone) plays up to its last fragment. 0: one index at the end.
    double fragmentSeconds = 0;
    // Tests: runs on the writer's queue before each picture is encoded (a slow encoder).
    std::function<void()> beforeEncodingVideoFrame;
};

// The ISO 6709 text of a place ("+48.8584+002.2945+035.000/").
std::string movieLocationText(const MovieLocation& location);

class MovieWriter : public std::enable_shared_from_this<MovieWriter> {
public:
    // The numbers of the platform's asset writer statuses.
    enum class Status : int { Unknown = 0, Writing = 1, Completed = 2, Failed = 3, Cancelled = 4 };

    struct VideoBuffer {
        int width = 0, height = 0;
        std::size_t bytesPerRow = 0;
        std::vector<std::uint8_t> pixels;  // bytesPerRow x height, top row first
    };

    struct Statistics {
        std::uint64_t videoFramesWritten = 0;
        std::uint64_t videoFramesDropped = 0;  // no free buffer, or a time that does not move forward
        std::uint64_t audioBlocksDropped = 0;
        std::uint64_t audioSamplesWritten = 0;  // per channel
    };

    // A writer with its encoders chosen and opened; nothing is written before startWriting. An error
    // when the settings are unusable or no encoder can be opened for them.
    static base::Result<std::shared_ptr<MovieWriter>> create(std::string path, MovieFileType fileType,
                                                             const MovieVideoSettings& video,
                                                             std::optional<MovieAudioSettings> audio,
                                                             MovieMetadata metadata,
                                                             MovieWriterOptions options = {});
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const std::string& outputPath() const { return path_; }
    const std::string& videoEncoderName() const;
    bool hasAudio() const;
    // The picture size written (even).
    int width() const;
    int height() const;

    // Creates the file (never over an existing one) and writes its header: status Writing, or Failed
    // with error() set.
    bool startWriting();
    // Times before `seconds` are not written; times in the file count from it.
    void startSessionAtSourceTime(double seconds);
    // Sound from `seconds` on is not written (set before finishing): the session ends there.
    void endSessionAtSourceTime(double seconds);

    // A free picture buffer of the writer's size, or null when every one is in flight (the caller
    // drops the frame; it is counted). A buffer not appended goes back to the pool when released.
    std::shared_ptr<VideoBuffer> dequeueVideoBuffer();
    // The same, waiting while every buffer is in flight for the encoder to hand one back: null (the
    // frame dropped and counted) only once the writer stops taking pictures or after `waitSeconds`.
    // Never on a thread the writer's completion waits for (the main thread).
    std::shared_ptr<VideoBuffer> dequeueVideoBuffer(double waitSeconds);
    bool isReadyForMoreVideoData() const;
    // Queues the picture at `seconds`; false (the frame is dropped and counted) when not writing, or
    // when the time does not move past the previous picture's.
    bool appendVideoBuffer(std::shared_ptr<VideoBuffer> buffer, double seconds);
    bool isReadyForMoreAudioData() const;
    // Queues `frames` interleaved samples per channel starting at `seconds`; false when not writing,
    // when the format differs from the settings, or when the queue is full (dropped and counted).
    bool appendAudioSamples(const std::int16_t* samples, std::size_t frames, double sampleRate, int channels,
                            double seconds);

    // Writes what is queued, ends the file and syncs it; `completion` runs on the writer's queue once
    // the status is Completed or Failed. An ended session's pictures and sound end together: sound
    // queued past the last picture is cut at the session's end and that picture's time, sound already
    // written past it (it runs ahead of late pictures) keeps the last picture shown until it ends, and
    // sound that stops short of the pictures (the last of it never came) goes on in silence to their end.
    void finishWriting(std::function<void()> completion);
    // Stops: nothing more is written; the file stays, unfinished. Status Cancelled.
    void cancelWriting();

    Status status() const;
    std::optional<base::Error> error() const;
    Statistics statistics() const;

    struct Engine;  // defined with the implementation

private:
    MovieWriter() = default;
    std::shared_ptr<VideoBuffer> takeVideoBuffer(double waitSeconds);
    std::string path_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace media
