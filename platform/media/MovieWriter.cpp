#include "platform/media/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/media/PlayerItem.h"

namespace media {

namespace {

// Video times are counted in 1/90000 s, the common movie clock.
constexpr int kMovieWriterVideoClock = 90000;
// How long (in microseconds of movie time) a fragmented movie's first pictures wait in the muxer for
// its first sound, which sets where the tracks' times begin.
constexpr std::int64_t kMovieWriterFirstSoundWait = 500000;

base::Error movieWriterError(const std::string& message, int code = 1) {
    return base::Error{kErrorDomain, code, message};
}

std::string movieWriterFFmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool movieWriterSupportsYUV420(const AVCodec* codec) {
    if (!codec->pix_fmts) return false;
    for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (*format == AV_PIX_FMT_YUV420P) return true;
    return false;
}

// libx264 where libavcodec has it, else another software H.264 encoder, else MPEG-4 part 2: all of
// them take 4:2:0 pictures. Hardware encoders need frames of their own devices and are passed over.
std::vector<const AVCodec*> movieWriterVideoEncoders() {
    std::vector<const AVCodec*> encoders;
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        x264 && movieWriterSupportsYUV420(x264))
        encoders.push_back(x264);
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator)) {
        if (!av_codec_is_encoder(codec) || codec->id != AV_CODEC_ID_H264) continue;
        if ((codec->capabilities & AV_CODEC_CAP_HARDWARE) || !movieWriterSupportsYUV420(codec)) continue;
        if (std::find(encoders.begin(), encoders.end(), codec) == encoders.end()) encoders.push_back(codec);
    }
    if (const AVCodec* mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4)) encoders.push_back(mpeg4);
    return encoders;
}

std::string movieWriterDateText(base::Date date) {
    double unix = date.unixTime();
    auto seconds = std::time_t(std::floor(unix));
    int micros = int(std::lround((unix - double(seconds)) * 1e6));
    if (micros >= 1000000) {
        ++seconds;
        micros -= 1000000;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return base::format("%s.%06dZ", text, micros);
}

}  // namespace

std::string movieLocationText(const MovieLocation& location) {
    std::string text = base::format("%+08.4f%+09.4f", location.latitude, location.longitude);
    if (location.altitude) text += base::format("%+.3f", *location.altitude);
    return text + "/";
}

struct MovieWriter::Engine : std::enable_shared_from_this<MovieWriter::Engine> {
    // Set at creation, then read only.
    MovieVideoSettings videoSettings;
    std::optional<MovieAudioSettings> audioSettings;
    MovieWriterOptions options;
    std::string path, encoderName;
    base::Queue queue{"media.MovieWriter"};

    mutable std::mutex mutex;  // guards the members up to `finishing`
    Status status = Status::Unknown;
    std::optional<base::Error> error;
    Statistics statistics;
    std::optional<double> sessionStart;
    std::optional<double> sessionEnd;
    std::int64_t lastVideoTime = -1;  // in the video clock, of the last picture accepted
    std::size_t buffersMade = 0;
    std::vector<std::unique_ptr<VideoBuffer>> freeBuffers;
    std::size_t queuedAudioBlocks = 0;
    bool finishing = false;
    // Told whenever a picture buffer comes back to the pool, and when the writer stops taking
    // pictures (finishing, cancelled or failed): a caller waiting for a buffer wakes on either.
    std::condition_variable bufferReturned;

    // The writer's queue alone (and startWriting before anything is queued).
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    AVIOContext* io = nullptr;
    base::File::StreamFile file;
    std::int64_t nextAudioSample = -1;  // in samples from the session's start, of the next to encode
    // In samples from the session's start: how far the pictures encoded so far reach. Sound comes
    // sooner than the pictures taken with it (those are drawn first), so sound past the pictures is
    // held until they come, up to kSoundLead ahead of them, and a session's end can still cut it.
    std::int64_t picturesReach = 0;
    std::int64_t videoFramesEncoded = 0;
    std::int64_t lastPictureTime = -1;  // in the video clock, of the last picture encoded
    static constexpr double kSoundLead = 1.0;
    bool headerWritten = false;
    bool soundReachedTheMuxer = false;
    // A picture's packet waits for the next one, whose time says how long it is shown: the muxer is
    // never left to guess that from a frame rate. Where a fragment ends it takes the last picture's
    // duration as given, and a guess that did not match the next picture moved that picture or, when
    // it came sooner, had it written with no time.
    AVPacket* heldPicture = nullptr;
    bool holdsPicture = false;
    // A movie written in fragments has no edit list to say where a track starts, nor to skip the
    // sound encoder's delay, which starts the sound before the pictures: both tracks start at 0, the
    // sound from the session's start (silence until the first sound comes) and moved on by that delay
    // (a fraction of a frame). Otherwise the muxer moves times itself: a track's first sample to 0,
    // or every time after the first it was handed.
    bool tracksStartTogether = false;
    std::int64_t soundShift = 0;  // in samples

    ~Engine() { release(); }

    void release() {
        // An encoder let go with sound still queued says so in the log: a cancelled writer drains it.
        if (audio && packet && avcodec_send_frame(audio, nullptr) >= 0)
            while (avcodec_receive_packet(audio, packet) >= 0) av_packet_unref(packet);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (format) {
            format->pb = nullptr;
            avformat_free_context(format);
            format = nullptr;
        }
        file = base::File::StreamFile();
        sws_freeContext(scaler);
        scaler = nullptr;
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        av_packet_free(&heldPicture);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
    }

    bool isWriting() const {
        std::lock_guard lock(mutex);
        return status == Status::Writing;
    }

    void fail(const std::string& message) {
        {
            std::lock_guard lock(mutex);
            if (status != Status::Writing && status != Status::Unknown) return;
            status = Status::Failed;
            error = movieWriterError(message);
            base::logf("MovieWriter: %s", message.c_str());
        }
        bufferReturned.notify_all();
    }

    static int writeBytes(void* opaque, const std::uint8_t* bytes, int size) {
        auto written = static_cast<Engine*>(opaque)->file.write(bytes, std::size_t(size));
        return written ? size : AVERROR(int(written.error().code));
    }
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int writePacket(void* opaque, const std::uint8_t* bytes, int size) {
        return writeBytes(opaque, bytes, size);
    }
#else
    static int writePacket(void* opaque, std::uint8_t* bytes, int size) {
        return writeBytes(opaque, bytes, size);
    }
#endif
    static std::int64_t seekFile(void* opaque, std::int64_t offset, int whence) {
        auto& file = static_cast<Engine*>(opaque)->file;
        auto position = (whence & AVSEEK_SIZE) ? file.size() : file.seek(offset, whence & ~AVSEEK_FORCE);
        return position ? *position : AVERROR(int(position.error().code));
    }

    bool writePackets(AVCodecContext* codec, AVStream* stream) {
        while (true) {
            int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
            if (received < 0) {
                fail("the encoder failed: " + movieWriterFFmpegText(received));
                return false;
            }
            if (codec == video) {
                if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
                const bool held = holdsPicture;
                if (held) heldPicture->duration = std::max<std::int64_t>(1, packet->dts - heldPicture->dts);
                if (held && !writeToMuxer(heldPicture, video, videoStream)) {
                    av_packet_unref(packet);
                    return false;
                }
                av_packet_move_ref(heldPicture, packet);
                holdsPicture = true;
                continue;
            }
            if (!writeToMuxer(packet, codec, stream)) return false;
            if (codec == audio && !soundReachedTheMuxer) {
                soundReachedTheMuxer = true;
                // The muxer has the first sound, at the movie's start with its pictures: from here on a
                // fragmented movie's pictures go out as they come (see startWriting).
                if (options.fragmentSeconds > 0) format->max_interleave_delta = 1;
            }
        }
    }

    bool writeToMuxer(AVPacket* written, AVCodecContext* codec, AVStream* stream) {
        av_packet_rescale_ts(written, codec->time_base, stream->time_base);
        written->stream_index = stream->index;
        int result = av_interleaved_write_frame(format, written);
        av_packet_unref(written);
        if (result < 0) {
            fail("the movie cannot be written: " + movieWriterFFmpegText(result));
            return false;
        }
        return true;
    }

    // The last picture's packet, shown for the frame's time the encoder gave it or else one frame of
    // the expected rate.
    bool writeHeldPicture() {
        if (!holdsPicture) return true;
        holdsPicture = false;
        if (heldPicture->duration <= 0)
            heldPicture->duration = std::max<std::int64_t>(
                1, std::llround(kMovieWriterVideoClock / std::max(1.0, videoSettings.expectedFrameRate)));
        return writeToMuxer(heldPicture, video, videoStream);
    }

    // Takes the buffer: it goes back to the pool as soon as its picture is converted, before the
    // encoding and the sound it lets through, so that a writer counting a picture as written always
    // has its buffer free again.
    void encodePicture(std::shared_ptr<VideoBuffer> buffer, std::int64_t time) {
        if (options.beforeEncodingVideoFrame) options.beforeEncodingVideoFrame();
        if (!isWriting()) return;
        AVPixelFormat layout =
            videoSettings.pixelLayout == MoviePixelLayout::RGBA ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA;
        scaler = sws_getCachedContext(scaler, video->width, video->height, layout, video->width,
                                      video->height, video->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler || av_frame_make_writable(picture) < 0) return fail("cannot convert a picture");
        const std::uint8_t* planes[1] = {buffer->pixels.data()};
        int strides[1] = {int(buffer->bytesPerRow)};
        sws_scale(scaler, planes, strides, 0, video->height, picture->data, picture->linesize);
        buffer.reset();
        picture->pts = time;
        int sent = avcodec_send_frame(video, picture);
        if (sent < 0) return fail("the encoder refused a picture: " + movieWriterFFmpegText(sent));
        if (!writePackets(video, videoStream)) return;
        {
            std::lock_guard lock(mutex);
            ++statistics.videoFramesWritten;
        }
        ++videoFramesEncoded;
        lastPictureTime = time;
        if (audio) {
            picturesReach = std::max(
                picturesReach, std::int64_t(std::llround(double(time) / kMovieWriterVideoClock * audio->sample_rate)));
            if (nextAudioSample >= 0) encodeQueuedSound(false);
        }
    }

    // Encodes the whole frames of sound the fifo holds that the pictures reach (or that run more than
    // kSoundLead ahead of them), and with `all`, the rest up to `end` (in samples from the session's
    // start; none: all of it); sound past `end` is dropped.
    bool encodeQueuedSound(bool all, std::optional<std::int64_t> end = std::nullopt) {
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        for (;;) {
            const std::int64_t queued = av_audio_fifo_size(fifo);
            std::int64_t allowed = queued;
            if (all) {
                if (end) allowed = std::clamp<std::int64_t>(*end - nextAudioSample, 0, queued);
            } else {
                const std::int64_t lead = std::llround(kSoundLead * audio->sample_rate);
                const std::int64_t reach = std::max(picturesReach, nextAudioSample + queued - lead);
                allowed = std::clamp<std::int64_t>(reach - nextAudioSample, 0, queued);
                if (allowed < frameSize) break;
            }
            if (allowed <= 0) break;
            const int count = int(std::min<std::int64_t>(frameSize, allowed));
            if (av_frame_make_writable(sound) < 0) return fail("cannot prepare sound"), false;
            sound->nb_samples = frameSize;
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), count);
            if (count < frameSize) {
                // The encoder takes whole frames: the last one ends in silence.
                for (int channel = 0; channel < audio->ch_layout.nb_channels; ++channel)
                    std::memset(reinterpret_cast<float*>(sound->data[channel]) + count, 0,
                                sizeof(float) * std::size_t(frameSize - count));
            }
            sound->pts = nextAudioSample + soundShift;
            nextAudioSample += frameSize;
            int sent = avcodec_send_frame(audio, sound);
            if (sent < 0) return fail("the sound encoder failed: " + movieWriterFFmpegText(sent)), false;
            if (!writePackets(audio, audioStream)) return false;
            std::lock_guard lock(mutex);
            statistics.audioSamplesWritten += std::uint64_t(count);
        }
        if (all) av_audio_fifo_reset(fifo);  // past the session's end
        return true;
    }

    void encodeSound(const std::vector<std::int16_t>& samples, double seconds) {
        if (!isWriting()) return;
        double start;
        {
            std::lock_guard lock(mutex);
            if (!sessionStart) return;
            start = *sessionStart;
        }
        const int channels = audio->ch_layout.nb_channels;
        std::int64_t first = std::llround((seconds - start) * audio->sample_rate);
        std::int64_t frames = std::int64_t(samples.size()) / channels;
        std::int64_t skip = first < 0 ? std::min(frames, -first) : 0;
        if (skip == frames) return;
        first += skip;
        const bool firstSound = nextAudioSample < 0;
        std::int64_t queuedEnd =
            firstSound ? (tracksStartTogether ? 0 : first) : nextAudioSample + av_audio_fifo_size(fifo);
        if (firstSound) nextAudioSample = queuedEnd;
        // Sound lost on the way (a dropped block): the gap is kept as silence so later sound stays in
        // step with the pictures; so is the time before the first sound where the tracks start together.
        std::int64_t gap = first - queuedEnd;
        if (gap > (firstSound ? 0 : audio->frame_size)) {
            std::vector<float> silence(std::size_t(gap), 0.0f);
            std::vector<void*> planes(std::size_t(channels), silence.data());
            av_audio_fifo_write(fifo, planes.data(), int(gap));
        }
        const std::uint8_t* input[1] = {
            reinterpret_cast<const std::uint8_t*>(samples.data() + skip * channels)};
        int count = int(frames - skip);
        std::vector<std::vector<float>> converted(std::size_t(channels),
                                                  std::vector<float>(static_cast<std::size_t>(count)));
        std::vector<std::uint8_t*> output;
        for (auto& plane : converted) output.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
        int made = swr_convert(resampler, output.data(), count, input, count);
        if (made < 0) return fail("cannot convert sound");
        std::vector<void*> planes;
        for (auto& plane : converted) planes.push_back(plane.data());
        av_audio_fifo_write(fifo, planes.data(), made);
        encodeQueuedSound(false);
    }

    // Sound of an ended session already encoded past the last picture (it ran more than kSoundLead
    // ahead of pictures that then stopped coming: a camera starved on a busy machine, pictures lost
    // before the end) is not taken back: the last picture is shown on until the sound ends, as a
    // player holds it, so the movie's pictures last as long as its sound.
    void holdLastPictureToTheSoundsEnd() {
        if (!isWriting() || !audio || nextAudioSample <= 0 || videoFramesEncoded == 0 || lastPictureTime < 0)
            return;
        {
            // A session left open writes what it was given as it was given.
            std::lock_guard lock(mutex);
            if (!sessionEnd) return;
        }
        const std::int64_t frame = std::max<std::int64_t>(
            1, std::llround(kMovieWriterVideoClock / std::max(1.0, videoSettings.expectedFrameRate)));
        const std::int64_t soundEnd =
            std::llround(double(nextAudioSample) * kMovieWriterVideoClock / double(audio->sample_rate));
        // The sound cut at the pictures' end runs on by up to a coded frame of silence (and the
        // rounding between the clocks): no sound of its own to show a picture for.
        const std::int64_t soundFrame = std::llround(double(audio->frame_size > 0 ? audio->frame_size : 1024) *
                                                     kMovieWriterVideoClock / double(audio->sample_rate));
        if (soundEnd <= lastPictureTime + frame + 2 * soundFrame) return;
        const std::int64_t held = soundEnd - frame;
        // `picture` still holds the last picture converted (the encoder keeps its own reference).
        picture->pts = held;
        int sent = avcodec_send_frame(video, picture);
        if (sent < 0) return fail("the encoder refused a picture: " + movieWriterFFmpegText(sent));
        if (!writePackets(video, videoStream)) return;
        lastPictureTime = held;
        ++videoFramesEncoded;
    }

    // The sound of an ended session that stops short of its pictures (the last of it still on its way
    // from a lagging microphone when the recording was cut: a quit, a closing camera) goes on in
    // silence to the pictures' end, as sound lost on the way is kept as silence.
    void padSoundToThePicturesEnd() {
        if (!isWriting() || videoFramesEncoded == 0 || lastPictureTime < 0) return;
        {
            std::lock_guard lock(mutex);
            if (!sessionEnd) return;
        }
        const double frame = 1.0 / std::max(1.0, videoSettings.expectedFrameRate);
        const std::int64_t picturesEnd = std::llround(
            (double(lastPictureTime) / kMovieWriterVideoClock + frame) * double(audio->sample_rate));
        const int soundFrame = audio->frame_size > 0 ? audio->frame_size : 1024;
        const std::int64_t missing = picturesEnd - nextAudioSample;
        if (missing <= soundFrame) return;
        std::vector<float> silence(std::size_t(missing), 0.0f);
        std::vector<void*> planes(std::size_t(audio->ch_layout.nb_channels), silence.data());
        av_audio_fifo_write(fifo, planes.data(), int(missing));
        encodeQueuedSound(true, picturesEnd);
    }

    void finish() {
        if (isWriting()) {
            std::optional<std::int64_t> end;
            {
                std::lock_guard lock(mutex);
                if (audio && sessionStart && sessionEnd)
                    end = std::llround((*sessionEnd - *sessionStart) * audio->sample_rate);
            }
            // An ended session's sound also stops with its last picture (shown for one frame's time):
            // frames the camera dropped before the end leave no picture to hear it with.
            if (end && audio && videoFramesEncoded > 0 && videoSettings.expectedFrameRate > 0)
                end = std::min<std::int64_t>(
                    *end, picturesReach + std::llround(audio->sample_rate / videoSettings.expectedFrameRate));
            if (audio && nextAudioSample >= 0 && encodeQueuedSound(true, end)) {
                padSoundToThePicturesEnd();
                avcodec_send_frame(audio, nullptr);
                writePackets(audio, audioStream);
            }
            holdLastPictureToTheSoundsEnd();
            if (isWriting()) {
                avcodec_send_frame(video, nullptr);
                if (writePackets(video, videoStream)) writeHeldPicture();
            }
            if (isWriting()) {
                int trailer = av_write_trailer(format);
                avio_flush(io);
                if (trailer < 0 || io->error < 0)
                    fail("the movie cannot be ended: " +
                         movieWriterFFmpegText(trailer < 0 ? trailer : io->error));
                else if (auto ended = file.finish(); !ended)
                    fail("the movie cannot be synced: " + ended.error().localizedDescription);
            }
        }
        file = base::File::StreamFile();
        {
            std::lock_guard lock(mutex);
            if (status == Status::Writing) status = Status::Completed;
        }
        release();
    }
};

MovieWriter::~MovieWriter() {
    // A writer let go while writing stops; work still queued holds the engine until it has run.
    bool abandoned;
    {
        std::lock_guard lock(engine_->mutex);
        abandoned = !engine_->finishing;
    }
    if (abandoned) cancelWriting();
}

base::Result<std::shared_ptr<MovieWriter>> MovieWriter::create(
    std::string path, MovieFileType fileType, const MovieVideoSettings& videoSettings,
    std::optional<MovieAudioSettings> audioSettings, MovieMetadata metadata, MovieWriterOptions options) {
    int width = videoSettings.width & ~1, height = videoSettings.height & ~1;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return movieWriterError(
            base::format("no movie can be %d x %d", videoSettings.width, videoSettings.height));
    if (options.videoBufferCount == 0) options.videoBufferCount = 1;
    // The encoders report their settings and statistics at the information level on every movie;
    // the process keeps FFmpeg's warnings and errors only.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
    });
    std::shared_ptr<MovieWriter> writer(new MovieWriter);
    writer->path_ = path;
    auto engine = std::make_shared<Engine>();
    writer->engine_ = engine;
    engine->videoSettings = videoSettings;
    engine->audioSettings = audioSettings;
    engine->options = std::move(options);
    engine->path = path;

    const char* formatName = fileType == MovieFileType::MPEG4 ? "mp4" : "mov";
    if (avformat_alloc_output_context2(&engine->format, nullptr, formatName, nullptr) < 0 || !engine->format)
        return movieWriterError("cannot make a movie container");
    AVFormatContext* format = engine->format;
    if (metadata.creationDate)
        av_dict_set(&format->metadata, "creation_time", movieWriterDateText(*metadata.creationDate).c_str(),
                    0);
    if (metadata.location)
        av_dict_set(&format->metadata, "location", movieLocationText(*metadata.location).c_str(), 0);

    // Video.
    for (const AVCodec* codec : movieWriterVideoEncoders()) {
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context) continue;
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = AVRational{1, kMovieWriterVideoClock};
        double rate = videoSettings.expectedFrameRate > 0 ? videoSettings.expectedFrameRate : 30;
        context->framerate = av_d2q(rate, 1000);
        context->gop_size = std::max(1, int(std::lround(rate)));
        // Pictures in the order they were taken: with reordered (B) pictures the track's length follows
        // the decoding times, which trail the last pictures' own times by the gaps between them, so a
        // camera that slowed at the end (low light, a loaded machine) left a track shorter than its
        // pictures, and its sound, which ends with them, ran past it.
        context->max_b_frames = 0;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* codecOptions = nullptr;
        // Pictures come live from a camera and must be encoded as fast as they come: the fastest
        // preset (about twice "veryfast" here) at the encoder's default quality, files somewhat larger.
        // Each picture leaves the encoder as it goes in (threads share a picture's slices rather than
        // holding a picture each): a movie cut off where it stands (a process killed) holds every
        // picture up to its last fragment, not a dozen fewer.
        if (std::strcmp(codec->name, "libx264") == 0) {
            av_dict_set(&codecOptions, "preset", "ultrafast", 0);
            av_dict_set(&codecOptions, "tune", "zerolatency", 0);
        }
        else
            context->bit_rate = std::int64_t(double(width) * height * rate * 0.15);
        int opened = avcodec_open2(context, codec, &codecOptions);
        av_dict_free(&codecOptions);
        if (opened < 0) {
            avcodec_free_context(&context);
            continue;
        }
        engine->video = context;
        engine->encoderName = codec->name;
        break;
    }
    if (!engine->video) return movieWriterError("no video encoder can be opened");
    engine->videoStream = avformat_new_stream(format, nullptr);
    if (!engine->videoStream ||
        avcodec_parameters_from_context(engine->videoStream->codecpar, engine->video) < 0)
        return movieWriterError("cannot add the video track");
    engine->videoStream->time_base = engine->video->time_base;
    int turns = ((videoSettings.quarterTurnsClockwise % 4) + 4) % 4;
    if (turns) {
        std::int32_t matrix[9];
        // Written into the track header, a positive angle here reads back as that many degrees
        // clockwise, the way this layer's reader (MediaFile) applies it.
        av_display_rotation_set(matrix, 90.0 * turns);
#if LIBAVFORMAT_VERSION_MAJOR >= 61
        AVPacketSideData* side = av_packet_side_data_new(&engine->videoStream->codecpar->coded_side_data,
                                                         &engine->videoStream->codecpar->nb_coded_side_data,
                                                         AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix, 0);
        std::uint8_t* data = side ? side->data : nullptr;
#else
        std::uint8_t* data =
            av_stream_new_side_data(engine->videoStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix);
#endif
        if (!data) return movieWriterError("cannot record the rotation");
        std::memcpy(data, matrix, sizeof matrix);
    }
    engine->picture = av_frame_alloc();
    engine->packet = av_packet_alloc();
    engine->heldPicture = av_packet_alloc();
    if (!engine->picture || !engine->packet || !engine->heldPicture) return movieWriterError("out of memory");
    engine->picture->format = engine->video->pix_fmt;
    engine->picture->width = width;
    engine->picture->height = height;
    if (av_frame_get_buffer(engine->picture, 0) < 0) return movieWriterError("out of memory");

    // Sound.
    if (audioSettings) {
        int channels = audioSettings->channels;
        int rate = int(std::lround(audioSettings->sampleRate));
        if (channels < 1 || channels > 8 || rate < 8000 || rate > 192000)
            return movieWriterError(base::format("no sound of %d channels at %d Hz", channels, rate));
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return movieWriterError("no AAC encoder");
        engine->audio = avcodec_alloc_context3(codec);
        if (!engine->audio) return movieWriterError("out of memory");
        AVCodecContext* audio = engine->audio;
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = rate;
        av_channel_layout_default(&audio->ch_layout, channels);
        audio->bit_rate = audioSettings->bitRate;
        audio->time_base = AVRational{1, rate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio, codec, nullptr) < 0) return movieWriterError("cannot open the AAC encoder");
        engine->audioStream = avformat_new_stream(format, nullptr);
        if (!engine->audioStream || avcodec_parameters_from_context(engine->audioStream->codecpar, audio) < 0)
            return movieWriterError("cannot add the sound track");
        engine->audioStream->time_base = audio->time_base;
        if (swr_alloc_set_opts2(&engine->resampler, &audio->ch_layout, AV_SAMPLE_FMT_FLTP, rate,
                                &audio->ch_layout, AV_SAMPLE_FMT_S16, rate, 0, nullptr) < 0 ||
            swr_init(engine->resampler) < 0)
            return movieWriterError("cannot convert sound");
        engine->fifo =
            av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, std::max(audio->frame_size, 1024) * 2);
        engine->sound = av_frame_alloc();
        if (!engine->fifo || !engine->sound) return movieWriterError("out of memory");
        engine->sound->format = AV_SAMPLE_FMT_FLTP;
        engine->sound->sample_rate = rate;
        av_channel_layout_copy(&engine->sound->ch_layout, &audio->ch_layout);
        engine->sound->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
        if (av_frame_get_buffer(engine->sound, 0) < 0) return movieWriterError("out of memory");
        if (engine->options.fragmentSeconds > 0) {
            engine->tracksStartTogether = true;
            engine->soundShift = std::max(0, audio->initial_padding);
        }
    }
    return writer;
}

const std::string& MovieWriter::videoEncoderName() const {
    return engine_->encoderName;
}
bool MovieWriter::hasAudio() const {
    return engine_->audio != nullptr;
}
int MovieWriter::width() const {
    return engine_->picture ? engine_->picture->width : 0;
}
int MovieWriter::height() const {
    return engine_->picture ? engine_->picture->height : 0;
}

bool MovieWriter::startWriting() {
    Engine& engine = *engine_;
    {
        std::lock_guard lock(engine.mutex);
        if (engine.status != Status::Unknown) return engine.status == Status::Writing;
    }
    // A movie is streamed into its file as it is encoded (the container goes back to fill in sizes).
    auto file = base::File::StreamFile::create(engine.path, base::File::kPrivateMode);
    if (!file) {
        engine.fail("cannot create the movie file: " + file.error().localizedDescription);
        return false;
    }
    engine.file = std::move(*file);
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    engine.io = buffer ? avio_alloc_context(buffer, kBufferSize, 1, &engine, nullptr, &Engine::writePacket,
                                            &Engine::seekFile)
                       : nullptr;
    if (!engine.io) {
        av_free(buffer);
        engine.fail("out of memory");
        return false;
    }
    engine.io->seekable = AVIO_SEEKABLE_NORMAL;
    engine.format->pb = engine.io;
    AVDictionary* muxerOptions = nullptr;
    if (engine.options.fragmentSeconds > 0) {
        // An index at the start that names no sample, then the samples in fragments of their own
        // index; each fragment goes to the file as soon as it is made (not held in the buffer).
        av_dict_set(&muxerOptions, "movflags", "+empty_moov+frag_keyframe+default_base_moof", 0);
        av_dict_set_int(&muxerOptions, "frag_duration",
                        std::int64_t(std::llround(engine.options.fragmentSeconds * 1e6)), 0);
        engine.format->flush_packets = 1;
        // Each fragment gathers its tracks' samples itself: once the first sound is in, a picture goes
        // to the muxer as soon as the next is encoded (which times it), never held back to interleave it with
        // sound that lags behind (a loaded microphone), where a movie cut off would lose it. Until then
        // pictures wait for that sound a moment at most.
        engine.format->max_interleave_delta = engine.audio ? kMovieWriterFirstSoundWait : 1;
    }
    int header = avformat_write_header(engine.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0) {
        engine.fail("cannot write the movie's header: " + movieWriterFFmpegText(header));
        // The file is the writer's own and holds nothing yet.
        engine.file.discard();
        return false;
    }
    engine.headerWritten = true;
    std::lock_guard lock(engine.mutex);
    if (engine.status != Status::Unknown) return false;
    engine.status = Status::Writing;
    return true;
}

void MovieWriter::startSessionAtSourceTime(double seconds) {
    std::lock_guard lock(engine_->mutex);
    if (!engine_->sessionStart) engine_->sessionStart = seconds;
}

void MovieWriter::endSessionAtSourceTime(double seconds) {
    std::lock_guard lock(engine_->mutex);
    engine_->sessionEnd = seconds;
}

std::shared_ptr<MovieWriter::VideoBuffer> MovieWriter::dequeueVideoBuffer() {
    return takeVideoBuffer(0);
}

std::shared_ptr<MovieWriter::VideoBuffer> MovieWriter::dequeueVideoBuffer(double waitSeconds) {
    return takeVideoBuffer(waitSeconds);
}

std::shared_ptr<MovieWriter::VideoBuffer> MovieWriter::takeVideoBuffer(double waitSeconds) {
    Engine& engine = *engine_;
    std::unique_ptr<VideoBuffer> buffer;
    {
        std::unique_lock lock(engine.mutex);
        // Every buffer in flight is on its way to the encoder, which hands each back once it has
        // converted its picture: while it works through them, the caller waits for one (never past
        // the writer's end, nor past `waitSeconds`).
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(std::max(0.0, waitSeconds)));
        engine.bufferReturned.wait_until(lock, deadline, [&] {
            return !engine.freeBuffers.empty() || engine.buffersMade < engine.options.videoBufferCount ||
                   engine.status != Status::Writing || engine.finishing;
        });
        if (!engine.freeBuffers.empty()) {
            buffer = std::move(engine.freeBuffers.back());
            engine.freeBuffers.pop_back();
        } else if (engine.buffersMade < engine.options.videoBufferCount) {
            ++engine.buffersMade;
        } else {
            ++engine.statistics.videoFramesDropped;
            return nullptr;
        }
    }
    if (!buffer) {
        buffer = std::make_unique<VideoBuffer>();
        buffer->width = width();
        buffer->height = height();
        buffer->bytesPerRow = std::size_t(buffer->width) * 4;
        buffer->pixels.resize(buffer->bytesPerRow * std::size_t(buffer->height));
    }
    std::weak_ptr<Engine> owner = engine_;
    return std::shared_ptr<VideoBuffer>(buffer.release(), [owner](VideoBuffer* returned) {
        std::unique_ptr<VideoBuffer> held(returned);
        if (auto engine = owner.lock()) {
            {
                std::lock_guard lock(engine->mutex);
                engine->freeBuffers.push_back(std::move(held));
            }
            engine->bufferReturned.notify_all();
        }
    });
}

bool MovieWriter::isReadyForMoreVideoData() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->status == Status::Writing && !engine_->finishing &&
           (!engine_->freeBuffers.empty() || engine_->buffersMade < engine_->options.videoBufferCount);
}

bool MovieWriter::appendVideoBuffer(std::shared_ptr<VideoBuffer> buffer, double seconds) {
    auto engine = engine_;
    std::int64_t time;
    {
        std::lock_guard lock(engine->mutex);
        bool usable = buffer && engine->status == Status::Writing && !engine->finishing &&
                      engine->sessionStart && buffer->width == width() && buffer->height == height();
        time = usable ? std::llround((seconds - *engine->sessionStart) * kMovieWriterVideoClock) : -1;
        if (time < 0 || time <= engine->lastVideoTime) {
            ++engine->statistics.videoFramesDropped;
            return false;
        }
        engine->lastVideoTime = time;
    }
    engine->queue.async([engine, buffer = std::move(buffer), time]() mutable {
        engine->encodePicture(std::move(buffer), time);
    });
    return true;
}

bool MovieWriter::isReadyForMoreAudioData() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->audio && engine_->status == Status::Writing && !engine_->finishing &&
           engine_->queuedAudioBlocks < engine_->options.maxQueuedAudioBlocks;
}

bool MovieWriter::appendAudioSamples(const std::int16_t* samples, std::size_t frames, double sampleRate,
                                     int channels, double seconds) {
    auto engine = engine_;
    {
        std::lock_guard lock(engine->mutex);
        if (!engine->audio || engine->status != Status::Writing || engine->finishing) return false;
        if (channels != engine->audio->ch_layout.nb_channels ||
            std::lround(sampleRate) != engine->audio->sample_rate ||
            engine->queuedAudioBlocks >= engine->options.maxQueuedAudioBlocks) {
            ++engine->statistics.audioBlocksDropped;
            return false;
        }
        ++engine->queuedAudioBlocks;
    }
    std::vector<std::int16_t> copy(samples, samples + frames * std::size_t(channels));
    engine->queue.async([engine, copy = std::move(copy), seconds] {
        engine->encodeSound(copy, seconds);
        std::lock_guard lock(engine->mutex);
        --engine->queuedAudioBlocks;
    });
    return true;
}

void MovieWriter::finishWriting(std::function<void()> completion) {
    auto engine = engine_;
    {
        std::lock_guard lock(engine->mutex);
        engine->finishing = true;
        if (engine->status == Status::Unknown) {
            engine->status = Status::Failed;
            engine->error = movieWriterError("the movie was never started");
        }
    }
    engine->bufferReturned.notify_all();
    engine->queue.async([engine, completion = std::move(completion)] {
        engine->finish();
        if (completion) completion();
    });
}

void MovieWriter::cancelWriting() {
    auto engine = engine_;
    {
        std::lock_guard lock(engine->mutex);
        if (engine->status == Status::Completed || engine->status == Status::Failed) return;
        engine->status = Status::Cancelled;
        engine->finishing = true;
    }
    engine->bufferReturned.notify_all();
    engine->queue.async([engine] { engine->finish(); });
}

MovieWriter::Status MovieWriter::status() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->status;
}

std::optional<base::Error> MovieWriter::error() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->error;
}

MovieWriter::Statistics MovieWriter::statistics() const {
    std::lock_guard lock(engine_->mutex);
    return engine_->statistics;
}

}  // namespace media
