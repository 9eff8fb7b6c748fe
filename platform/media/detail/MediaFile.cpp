/*
 * Opens a movie with FFmpeg, picks its streams and decoders, and turns decoded pictures into
 * upright RGBA frames. Opening reads the size, rotation, duration and frame rate once; afterwards
 * the caller reads packets and runs the decoders itself through the accessors, and comes back here
 * for times, seeks and conversion. Times count from the stream's own start, which frameTime
 * subtracts and seek adds back, so the two must stay in step. Decoders and scaler carry state from
 * call to call, so one object serves one thread at a time.
 */
#include "platform/media/detail/MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "platform/base/File.h"
#include "platform/imageio/Bitmap.h"
#include "platform/media/PlayerItem.h"

namespace media::detail {

base::Error mediaError(const std::string& message) { return base::Error{kErrorDomain, 1, message}; }

namespace {

// Quarter turns clockwise the stream asks for (0..3).
int quarterTurns(AVStream* stream) {
    const std::uint8_t* matrix = nullptr;
#if LIBAVFORMAT_VERSION_MAJOR >= 60
    for (int i = 0; i < stream->codecpar->nb_coded_side_data; ++i)
        if (stream->codecpar->coded_side_data[i].type == AV_PKT_DATA_DISPLAYMATRIX)
            matrix = stream->codecpar->coded_side_data[i].data;
#else
    matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
#endif
    if (!matrix) return 0;
    // FFmpeg gives the angle counterclockwise, hence the minus sign. An angle of -90 becomes one
    // clockwise turn; an angle of 90 becomes -1, which the last line wraps to 3.
    double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    int turns = int(std::lround(degrees / 90.0)) % 4;
    return turns < 0 ? turns + 4 : turns;
}

AVCodecContext* openDecoder(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    // Freeing also sets the pointer to null, so a decoder that fails to open is returned as null.
    // Otherwise the caller owns the context.
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

// The pixel at (x, y) moves to (height - 1 - y, x). In a picture 3 wide and 2 high, the top left
// pixel (0, 0) lands at (1, 0), the top right corner of a result 2 wide and 3 high.
void rotateClockwise(Frame& frame) {
    Frame turned{frame.height, frame.width, frame.time, {}};
    turned.pixels.resize(frame.pixels.size());
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            std::copy_n(&frame.pixels[(std::size_t(y) * frame.width + x) * 4], 4,
                        &turned.pixels[(std::size_t(x) * turned.width + (turned.width - 1 - y)) * 4]);
    frame = std::move(turned);
}

}  // namespace

MediaFile::~MediaFile() {
    // Each of these calls accepts a null pointer, so the early returns in open can drop a
    // half-built object and still release what it had acquired.
    sws_freeContext(scaler_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    avformat_close_input(&format_);
}

base::Result<std::unique_ptr<MediaFile>> MediaFile::open(const std::string& path, bool withAudio) {
    // Only a regular file is opened: a FIFO or a device given as a movie would hold the reader.
    if (auto regular = base::File::regularFileSize(path); !regular)
        return mediaError("cannot open the movie: " + regular.error().localizedDescription);
    std::unique_ptr<MediaFile> file(new MediaFile);
    // A path names a file: no network or other protocols, whatever the name looks like.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int opened = avformat_open_input(&file->format_, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return mediaError("cannot open the movie");
    if (avformat_find_stream_info(file->format_, nullptr) < 0) return mediaError("cannot read the movie's streams");
    file->videoStream_ = av_find_best_stream(file->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (file->videoStream_ < 0) return mediaError("the movie has no video stream");
    AVStream* stream = file->format_->streams[file->videoStream_];
    file->video_ = openDecoder(stream);
    if (!file->video_) return mediaError("cannot open the movie's decoder");
    file->width_ = stream->codecpar->width;
    file->height_ = stream->codecpar->height;
    if (file->width_ <= 0 || file->height_ <= 0) return mediaError("the movie has no picture size");
    if (!imageio::checkDimensions(std::uint64_t(file->width_), std::uint64_t(file->height_)))
        return mediaError("the movie's pictures are too large");
    file->turns_ = quarterTurns(stream);
    // The container's duration is in units of AV_TIME_BASE, a millionth of a second, so 12500000
    // is 12.5 seconds. The stream's own duration is the fallback and counts in its time base; with
    // neither, the value stays 0.
    if (file->format_->duration > 0)
        file->duration_ = double(file->format_->duration) / AV_TIME_BASE;
    else if (stream->duration > 0)
        file->duration_ = double(stream->duration) * av_q2d(stream->time_base);
    // The average rate is preferred. A rate of 30000/1001 is inverted to 1001/30000, about 0.0334
    // seconds a frame, and without a usable rate the default of 1/25 remains.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) file->frameDuration_ = av_q2d(av_inv_q(rate));
    if (withAudio) {
        int audio = av_find_best_stream(file->format_, AVMEDIA_TYPE_AUDIO, -1, file->videoStream_, nullptr, 0);
        if (audio >= 0) {
            file->audio_ = openDecoder(file->format_->streams[audio]);
            // Set only when the decoder opened, so audio_ and audioStream_ agree. Sound that
            // cannot be decoded does not fail the open; the movie is just silent.
            if (file->audio_) file->audioStream_ = audio;
        }
    }
    return file;
}

double MediaFile::frameTime(const AVFrame* frame, int stream) const {
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE) return 0;
    AVStream* s = format_->streams[stream];
    double start = s->start_time == AV_NOPTS_VALUE ? 0 : double(s->start_time) * av_q2d(s->time_base);
    return std::max(0.0, double(frame->best_effort_timestamp) * av_q2d(s->time_base) - start);
}

void MediaFile::seek(double seconds) {
    AVStream* stream = format_->streams[videoStream_];
    double start = stream->start_time == AV_NOPTS_VALUE ? 0 : double(stream->start_time) * av_q2d(stream->time_base);
    auto target = std::int64_t((std::max(0.0, seconds) + start) / av_q2d(stream->time_base));
    // The backward flag lands on a key frame at or before the target, so the first frames decoded
    // may be too early and the caller has to skip them, as ItemDecoder does.
    av_seek_frame(format_, videoStream_, target, AVSEEK_FLAG_BACKWARD);
    // Flushing drops pictures from the old position and lets a decoder that was drained at the end
    // of the file take packets again.
    avcodec_flush_buffers(video_);
    if (audio_) avcodec_flush_buffers(audio_);
}

bool MediaFile::convert(const AVFrame* frame, double time, Frame& out) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    // The scaler is reused while size and pixel format stay the same and replaced when they
    // change, so a stream may switch either midway.
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    out.width = frame->width;
    out.height = frame->height;
    out.time = time;
    out.pixels.resize(std::size_t(frame->width) * frame->height * 4);
    std::uint8_t* planes[1] = {out.pixels.data()};
    int strides[1] = {frame->width * 4};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
    // Each pass swaps width and height, so out ends with the displayed size, and three turns cost
    // three full copies.
    for (int turn = 0; turn < turns_; ++turn) rotateClockwise(out);
    return true;
}

}  // namespace media::detail
