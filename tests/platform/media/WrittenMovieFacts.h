// What a movie file holds, read with FFmpeg's demuxer alone: its length, the packets of its video
// stream, its codecs and the date and place its container records. For tests of movie writers.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

namespace mediatest {

struct WrittenMovieFacts {
    bool opened = false;
    double duration = 0;  // seconds
    int videoPackets = 0;
    std::vector<double> videoPacketTimes;  // each video packet's presentation time, seconds, as read
    bool hasAudio = false;
    // Where each track starts on the movie's timeline and how long it lasts (its own header's
    // figures), in seconds.
    double videoStart = 0, videoLength = 0, audioStart = 0, audioLength = 0;
    std::string videoCodec, audioCodec, creationTime, location;
};

inline WrittenMovieFacts writtenMovieFacts(const std::string& path) {
    WrittenMovieFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
    facts.opened = avformat_find_stream_info(format, nullptr) >= 0;
    facts.duration = double(format->duration) / AV_TIME_BASE;
    int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    auto span = [&](int index, double& start, double& length) {
        const AVStream* stream = format->streams[index];
        const double unit = av_q2d(stream->time_base);
        start = stream->start_time == AV_NOPTS_VALUE ? 0 : double(stream->start_time) * unit;
        length = stream->duration == AV_NOPTS_VALUE ? 0 : double(stream->duration) * unit;
    };
    if (video >= 0) {
        facts.videoCodec = avcodec_get_name(format->streams[video]->codecpar->codec_id);
        span(video, facts.videoStart, facts.videoLength);
    }
    if (audio >= 0) {
        span(audio, facts.audioStart, facts.audioLength);
        facts.hasAudio = true;
        facts.audioCodec = avcodec_get_name(format->streams[audio]->codecpar->codec_id);
    }
    if (auto* entry = av_dict_get(format->metadata, "creation_time", nullptr, 0))
        facts.creationTime = entry->value;
    if (auto* entry = av_dict_get(format->metadata, "location", nullptr, 0)) facts.location = entry->value;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            ++facts.videoPackets;
            if (packet->pts != AV_NOPTS_VALUE)
                facts.videoPacketTimes.push_back(double(packet->pts) * av_q2d(format->streams[video]->time_base));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return facts;
}

}  // namespace mediatest
