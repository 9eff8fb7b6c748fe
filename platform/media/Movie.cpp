#include "platform/media/Movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/detail/MediaFile.h"

namespace media {

Movie::~Movie() = default;

base::Result<std::shared_ptr<Movie>> Movie::open(const std::string& path) {
    auto file = detail::MediaFile::open(path, false);
    if (!file) return file.error();
    std::shared_ptr<Movie> movie(new Movie);
    movie->path_ = path;
    movie->file_ = std::move(*file);
    movie->width_ = movie->file_->width();
    movie->height_ = movie->file_->height();
    movie->duration_ = movie->file_->duration();
    movie->hasAudio_ = av_find_best_stream(movie->file_->format(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    return movie;
}

base::Result<Frame> Movie::frameAtTime(double seconds) {
    auto& file = *file_;
    file.seek(seconds);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    base::Result<Frame> result = detail::mediaError("no frame at that time");
    bool done = false, draining = false;
    while (!done) {
        if (!draining) {
            if (av_read_frame(file.format(), packet) < 0) {
                draining = true;
                avcodec_send_packet(file.video(), nullptr);
            } else {
                if (packet->stream_index == file.videoStream()) avcodec_send_packet(file.video(), packet);
                av_packet_unref(packet);
            }
        }
        while (!done) {
            int received = avcodec_receive_frame(file.video(), frame);
            if (received == AVERROR(EAGAIN)) break;
            if (received < 0) {
                done = true;
                break;
            }
            double time = file.frameTime(frame, file.videoStream());
            if (time + 1e-3 < seconds) continue;
            Frame decoded;
            if (file.convert(frame, time, decoded)) result = std::move(decoded);
            done = true;
        }
        if (draining && !done) break;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return result;
}

}  // namespace media
