// Small movies written at test time with FFmpeg's encoders: frame i is a flat grey whose level tells i,
// at 10 frames a second, optionally with a 440 Hz tone as 16-bit PCM sound (QuickTime container).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/media/Frame.h"

namespace mediatest {

// Sets the video time base and, with it, the sound per picture: 44100 / 10 = 4410 samples.
inline constexpr int kFramesPerSecond = 10;

// The grey level of frame `index` (luma), and the index a decoded frame shows.
inline int levelOfFrame(int index) { return 40 + index * 16; }
// Undoes levelOfFrame from the green byte of the centre pixel. Frame 3 has luma 88, which decodes
// to about 84; 16 + 84 * 219 / 255 is 88.1, and (88.1 - 40) / 16 rounds to 3. Levels are 16 apart,
// so an error under 8 still gives the right index.
inline int frameIndexOf(const media::Frame& frame) {
    // Takes four bytes a pixel and rows with no padding: in a 64x48 frame the centre starts at
    // byte (24 * 64 + 32) * 4 = 6272.
    const auto* centre = &frame.pixels[(std::size_t(frame.height / 2) * frame.width + frame.width / 2) * 4];
    // Full-range RGB of limited-range luma: (Y - 16) * 255 / 219.
    double luma = 16 + centre[1] * 219.0 / 255.0;
    return int(std::lround((luma - 40) / 16));
}

struct MovieRecipe {
    // Keep both even: the colour planes are written at half the width and height, rounded down.
    int width = 64, height = 48;
    // frameIndexOf can tell indexes 0 to 12 only: a full byte of 255 gives luma 235, which rounds
    // to 12.
    int frames = 10;
    bool sound = false;
};

// Once the container context exists, a failure in a checked step clears `ok`, which skips the
// remaining encoding and falls through to the shared cleanup at the end.
inline bool writeMovie(const std::string& path, const MovieRecipe& recipe) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()) < 0) return false;
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* videoStream = avformat_new_stream(format, nullptr);
    AVCodecContext* video = avcodec_alloc_context3(videoCodec);
    video->width = recipe.width;
    video->height = recipe.height;
    video->time_base = AVRational{1, kFramesPerSecond};
    video->framerate = AVRational{kFramesPerSecond, 1};
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->gop_size = 4;
    // Pinning the quantizer to a low value keeps the decoded grey close to the level written,
    // which frameIndexOf relies on.
    video->qmin = video->qmax = 2;
    videoStream->time_base = video->time_base;
    // Such a container keeps the codec's setup data in its own header, so the encoder must be told
    // before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after opening, because the encoder fills in its setup data then.
    bool ok = videoCodec && avcodec_open2(video, videoCodec, nullptr) >= 0 &&
              avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    const int sampleRate = 44100;
    // Without sound `audio` stays null, and the later steps test that pointer.
    if (ok && recipe.sound) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audioStream = avformat_new_stream(format, nullptr);
        audio = avcodec_alloc_context3(audioCodec);
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        audio->sample_rate = sampleRate;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&audio->ch_layout, &mono);
        audio->time_base = AVRational{1, sampleRate};
        audioStream->time_base = audio->time_base;
        ok = audioCodec && avcodec_open2(audio, audioCodec, nullptr) >= 0 &&
             avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
    }
    // Both streams must be complete by now, since the header describes them. Writing it may also
    // change their time bases.
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
         avformat_write_header(format, nullptr) >= 0;

    AVPacket* packet = av_packet_alloc();
    // Moves out whatever packets the encoder has ready; it may have none yet. Times are converted
    // from the codec's units to the stream's: with a stream base of 1/10240, picture 3 goes from 3
    // to 3072. The duration is set first so that it is converted too. Writing takes over the
    // packet's data and leaves it blank for the next turn.
    auto drain = [&](AVCodecContext* codec, AVStream* stream) {
        while (avcodec_receive_packet(codec, packet) == 0) {
            if (codec == video) packet->duration = 1;  // each picture lasts a frame, the last one too
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    AVFrame* picture = av_frame_alloc();
    picture->format = video->pix_fmt;
    picture->width = recipe.width;
    picture->height = recipe.height;
    ok = ok && av_frame_get_buffer(picture, 0) >= 0;
    const int samplesPerFrame = sampleRate / kFramesPerSecond;
    AVFrame* sound = av_frame_alloc();
    if (ok && audio) {
        sound->format = audio->sample_fmt;
        sound->sample_rate = sampleRate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        sound->nb_samples = samplesPerFrame;
        ok = av_frame_get_buffer(sound, 0) >= 0;
    }
    for (int i = 0; ok && i < recipe.frames; ++i) {
        // The encoder may still hold the last picture's buffer; this gives a private one before it
        // is overwritten.
        av_frame_make_writable(picture);
        // Plane 0 is brightness and the other two are colour, where 128 means none. Rows are
        // stepped by linesize, which can be wider than the picture.
        for (int plane = 0; plane < 3; ++plane) {
            int rows = plane ? recipe.height / 2 : recipe.height, columns = plane ? recipe.width / 2 : recipe.width;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    picture->data[plane][y * picture->linesize[plane] + x] =
                        std::uint8_t(plane ? 128 : levelOfFrame(i));
        }
        picture->pts = i;
        ok = avcodec_send_frame(video, picture) >= 0;
        drain(video, videoStream);
        if (ok && audio) {
            av_frame_make_writable(sound);
            auto* samples = reinterpret_cast<std::int16_t*>(sound->data[0]);
            // The sample number counts from the start of the movie, so the tone runs on without a
            // jump between blocks.
            for (int s = 0; s < samplesPerFrame; ++s)
                samples[s] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i * samplesPerFrame + s) / sampleRate));
            // Counted in samples: block 2 starts at 8820, or 0.2 s, level with picture 2.
            sound->pts = std::int64_t(i) * samplesPerFrame;
            ok = avcodec_send_frame(audio, sound) >= 0;
            drain(audio, audioStream);
        }
    }
    if (ok) {
        // A null frame tells the encoder that no more input comes, so the drain gets the packets
        // it held back. The trailer has to follow the last packet.
        avcodec_send_frame(video, nullptr);
        drain(video, videoStream);
        if (audio) {
            avcodec_send_frame(audio, nullptr);
            drain(audio, audioStream);
        }
        av_write_trailer(format);
    }
    av_frame_free(&sound);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&audio);
    avcodec_free_context(&video);
    // The file is open only if avio_open got that far, and must be closed while the context that
    // points to it still exists.
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

}  // namespace mediatest
