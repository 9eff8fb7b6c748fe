// Writes a short MPEG-4 movie for the video tests (FFmpeg's encoder; no outside tool needed).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

namespace photostest {

// `frames` frames of width x height at 10 frames a second; false when no encoder is available.
// A `creationTime` is written as the container's "creation_time".
inline bool writeMovie(const std::string& path, int width, int height, int frames,
                       const std::string& creationTime = {}) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return false;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0) return false;
    // The tag goes on the context before the header is written, because the muxer takes the
    // container's metadata from there.
    if (!creationTime.empty()) av_dict_set(&format->metadata, "creation_time", creationTime.c_str(), 0);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = width;
    encoder->height = height;
    // One tick lasts one frame, so the frame number serves directly as its pts: frame 10 is shown
    // at second 1.
    encoder->time_base = AVRational{1, 10};
    encoder->framerate = AVRational{10, 1};
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = 5;
    stream->time_base = encoder->time_base;  // the muxer may choose another one when writing the header
    // MP4 keeps the codec's setup data in the container, not in the stream. The flag has to be set
    // before the encoder opens, or the parameters copied to the stream would lack that data.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Each step needs the one before it, and the first failure skips the rest. With ok false no
    // frame or trailer is written, and control falls through to the frees below.
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
              avcodec_parameters_from_context(stream->codecpar, encoder) >= 0 &&
              avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = width;
    frame->height = height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    // Takes packets until the encoder wants another frame or has ended. One frame sent may yield
    // no packet or several, so it runs after each send and again after the flush.
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // Converts from frame ticks to the muxer's unit: with a stream time base of 1/10240,
            // pts 3 becomes 3072.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int i = 0; ok && i < frames; ++i) {
        // The encoder may still hold a reference to the buffer sent last time; this gives the
        // frame its own copy if so.
        av_frame_make_writable(frame);
        for (int plane = 0; plane < 3; ++plane) {
            // In YUV 4:2:0 the two colour planes have half the luma's width and height.
            int rows = plane ? height / 2 : height, columns = plane ? width / 2 : width;
            // Colour stays at the neutral 128, so the picture is a grey ramp moving 8 pixels a
            // frame. Values wrap at 256: x 250 in frame 1 gives 258, stored as 2. Rows are stepped
            // by linesize, which may exceed the width through padding.
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(plane ? 128 : (x + i * 8));
        }
        frame->pts = i;
        ok = avcodec_send_frame(encoder, frame) >= 0;
        drain();
    }
    if (ok) {
        // A null frame tells the encoder that no more input comes, which releases the packets it
        // held back. They must be written before the trailer, which completes the file's index.
        avcodec_send_frame(encoder, nullptr);
        drain();
        av_write_trailer(format);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // Null if the output was never opened. It is closed while the format context that holds it
    // still exists.
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

}  // namespace photostest
