// What a movie file holds, read with FFmpeg's demuxer alone: its length, the packets of its video
// stream, what is wrong with the timing of any track's packets, its codecs and the date and place its
// container records; and what FFmpeg logged meanwhile. For tests of movie writers.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <map>
#include <mutex>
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
    // Every packet of every track has a presentation time, a decoding time past the one before it in
    // its track (so a duration above zero up to the next) and the last a duration of its own; each one
    // that has not, described.
    std::vector<std::string> packetFaults;
};

// FFmpeg's log lines at warning level and above, from anywhere in the process, while it lives (one at
// a time).
class FFmpegLogCapture {
public:
    FFmpegLogCapture() {
        std::lock_guard lock(mutex());
        current() = this;
        av_log_set_callback(&FFmpegLogCapture::receive);
    }
    ~FFmpegLogCapture() {
        av_log_set_callback(av_log_default_callback);
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    FFmpegLogCapture(const FFmpegLogCapture&) = delete;
    FFmpegLogCapture& operator=(const FFmpegLogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex());
        return lines_;
    }

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    static FFmpegLogCapture*& current() {
        static FFmpegLogCapture* capture = nullptr;
        return capture;
    }
    static void receive(void* context, int level, const char* format, va_list arguments) {
        if (level > AV_LOG_WARNING) return;
        char line[1024];
        int prefix = 1;
        av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
        std::lock_guard lock(mutex());
        if (current()) current()->lines_.push_back(line);
    }
    std::vector<std::string> lines_;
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
    // Per track, the packet before: its decoding time and duration (a reader gives none for some packets,
    // such as the first of a track that starts in a later fragment: the next one's time tells it).
    struct Before {
        std::int64_t dts, duration;
    };
    std::map<int, Before> before;
    auto trackName = [&](int index) {
        return std::string(index == video ? "video" : index == audio ? "audio" : "other");
    };
    while (av_read_frame(format, packet) >= 0) {
        auto fault = [&](const std::string& what) {
            facts.packetFaults.push_back(trackName(packet->stream_index) + " packet at dts " +
                                         std::to_string(packet->dts) + ": " + what);
        };
        if (packet->pts == AV_NOPTS_VALUE) fault("no presentation time");
        if (packet->dts == AV_NOPTS_VALUE) {
            fault("no decoding time");
        } else {
            if (auto last = before.find(packet->stream_index); last != before.end()) {
                if (packet->dts <= last->second.dts)
                    fault("not past the one before, at " + std::to_string(last->second.dts));
            }
            before[packet->stream_index] = {packet->dts, packet->duration};
        }
        if (packet->stream_index == video) {
            ++facts.videoPackets;
            if (packet->pts != AV_NOPTS_VALUE)
                facts.videoPacketTimes.push_back(double(packet->pts) * av_q2d(format->streams[video]->time_base));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (const auto& [index, last] : before)
        if (last.duration <= 0)
            facts.packetFaults.push_back(trackName(index) + " packet at dts " + std::to_string(last.dts) +
                                         ": the last, with no duration");
    avformat_close_input(&format);
    return facts;
}

}  // namespace mediatest
