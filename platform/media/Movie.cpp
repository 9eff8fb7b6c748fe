#include "platform/media/Movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace media {

namespace {
base::Error makeError(const std::string& message) {
    return base::Error{kErrorDomain, 1, message};
}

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
    double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    int turns = int(std::lround(degrees / 90.0)) % 4;
    return turns < 0 ? turns + 4 : turns;
}
}  // namespace

struct Movie::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    int turns = 0;
    ~Decoder() {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

Movie::~Movie() = default;

base::Result<std::shared_ptr<Movie>> Movie::open(const std::string& path) {
    std::shared_ptr<Movie> movie(new Movie);
    movie->path_ = path;
    movie->decoder_ = std::make_unique<Decoder>();
    auto& decoder = *movie->decoder_;
    if (avformat_open_input(&decoder.format, path.c_str(), nullptr, nullptr) < 0)
        return makeError("cannot open the movie");
    if (avformat_find_stream_info(decoder.format, nullptr) < 0)
        return makeError("cannot read the movie's streams");
    decoder.stream = av_find_best_stream(decoder.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (decoder.stream < 0) return makeError("the movie has no video stream");
    AVStream* stream = decoder.format->streams[decoder.stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return makeError("no decoder for the movie's video");
    decoder.codec = avcodec_alloc_context3(codec);
    if (!decoder.codec || avcodec_parameters_to_context(decoder.codec, stream->codecpar) < 0 ||
        avcodec_open2(decoder.codec, codec, nullptr) < 0)
        return makeError("cannot open the movie's decoder");
    decoder.turns = quarterTurns(stream);
    int width = stream->codecpar->width, height = stream->codecpar->height;
    movie->width_ = decoder.turns % 2 ? height : width;
    movie->height_ = decoder.turns % 2 ? width : height;
    if (decoder.format->duration > 0)
        movie->duration_ = double(decoder.format->duration) / AV_TIME_BASE;
    else if (stream->duration > 0)
        movie->duration_ = double(stream->duration) * av_q2d(stream->time_base);
    return movie;
}

base::Result<Frame> Movie::frameAtTime(double seconds) {
    auto& decoder = *decoder_;
    AVStream* stream = decoder.format->streams[decoder.stream];
    auto target = std::int64_t(seconds / av_q2d(stream->time_base));
    av_seek_frame(decoder.format, decoder.stream, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(decoder.codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    base::Result<Frame> result = makeError("no frame at that time");
    bool done = false, draining = false;
    while (!done) {
        if (!draining) {
            int read = av_read_frame(decoder.format, packet);
            if (read < 0) {
                draining = true;
                avcodec_send_packet(decoder.codec, nullptr);
            } else {
                if (packet->stream_index == decoder.stream) avcodec_send_packet(decoder.codec, packet);
                av_packet_unref(packet);
            }
        }
        while (!done) {
            int received = avcodec_receive_frame(decoder.codec, frame);
            if (received == AVERROR(EAGAIN)) break;
            if (received < 0) {
                done = true;
                break;
            }
            double time = frame->best_effort_timestamp == AV_NOPTS_VALUE
                              ? 0
                              : double(frame->best_effort_timestamp) * av_q2d(stream->time_base);
            if (time + 1e-3 < seconds) continue;
            Frame decoded;
            decoded.width = frame->width;
            decoded.height = frame->height;
            decoded.time = time;
            decoded.pixels.resize(std::size_t(frame->width) * frame->height * 4);
            SwsContext* scaler =
                sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (scaler) {
                std::uint8_t* planes[1] = {decoded.pixels.data()};
                int strides[1] = {frame->width * 4};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                sws_freeContext(scaler);
                for (int turn = 0; turn < decoder.turns; ++turn) {
                    Frame turned{decoded.height, decoded.width, decoded.time, {}};
                    turned.pixels.resize(decoded.pixels.size());
                    for (int y = 0; y < decoded.height; ++y)
                        for (int x = 0; x < decoded.width; ++x)
                            std::copy_n(
                                &decoded.pixels[(std::size_t(y) * decoded.width + x) * 4], 4,
                                &turned.pixels[(std::size_t(x) * turned.width + (turned.width - 1 - y)) * 4]);
                    decoded = std::move(turned);
                }
                result = std::move(decoded);
            }
            done = true;
        }
        if (draining && !done) break;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return result;
}

base::Result<std::shared_ptr<PlayerItem>> PlayerItem::itemWithPath(const std::string& path) {
    auto movie = Movie::open(path);
    if (!movie) return movie.error();
    auto item = std::make_shared<PlayerItem>();
    item->path_ = path;
    item->duration_ = (*movie)->duration();
    item->width_ = (*movie)->width();
    item->height_ = (*movie)->height();
    return item;
}

}  // namespace media
