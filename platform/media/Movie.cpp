/*
 * Opens movie files through FFmpeg, reads their basic facts and decodes single pictures. Opening a
 * Movie gathers size, duration, sound and recording date once, while frameAtTime goes back to the
 * open file, seeks, and decodes until a picture is late enough. The check for whether a movie
 * holds a picture needs no Movie: it opens the file itself, asks the index first and reads packets
 * only if that does not settle it.
 */
#include "platform/media/Movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cmath>
#include <ctime>

#include "platform/base/File.h"
#include "platform/media/detail/MediaFile.h"

namespace media {

// Defined here, where MediaFile is a complete type, as the unique_ptr to it needs for deletion.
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
    AVFormatContext* format = movie->file_->format();
    const AVDictionaryEntry* entry = av_dict_get(format->metadata, "creation_time", nullptr, 0);
    const int video = movie->file_->videoStream();
    if (!entry && video >= 0 && video < int(format->nb_streams))
        entry = av_dict_get(format->streams[video]->metadata, "creation_time", nullptr, 0);
    if (entry && entry->value) movie->creationDate_ = movieCreationDate(entry->value);
    return movie;
}

base::Result<bool> movieHoldsPicture(const std::string& path) {
    if (auto regular = base::File::regularFileSize(path); !regular)
        return detail::mediaError("cannot open the movie: " + regular.error().localizedDescription);
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    av_dict_free(&options);
    if (opened < 0) return detail::mediaError("cannot open the movie");
    // This error stands when the stream information cannot be read or the container has no
    // streams.
    base::Result<bool> result = detail::mediaError("cannot read the movie's streams");
    // A picture the container's index lists (also one a fragment read later adds), whether or not its
    // bytes are there.
    auto indexed = [format] {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* stream = format->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                (stream->nb_frames > 0 || avformat_index_get_entries_count(stream) > 0))
                return true;
        }
        return false;
    };
    const bool streamsRead = avformat_find_stream_info(format, nullptr) >= 0;
    if (streamsRead && indexed()) {
        result = true;
    } else if (streamsRead && format->nb_streams > 0) {
        // The index names no picture yet, as in a fragmented movie whose samples are listed
        // further on, so packets are read until one settles it.
        AVPacket* packet = av_packet_alloc();
        for (;;) {
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                result = indexed();
                break;
            }
            if (read < 0) {
                result = detail::mediaError("cannot read the movie to its end");
                break;
            }
            const bool picture = packet->stream_index >= 0 && unsigned(packet->stream_index) < format->nb_streams &&
                                 format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                                 packet->size > 0;
            // The packet is judged before this call, which clears its stream index and size.
            av_packet_unref(packet);
            if (picture) {
                result = true;
                break;
            }
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return result;
}

std::optional<base::Date> movieCreationDate(const std::string& text) {
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, consumed = 0;
    double second = 0;
    // The "T" or space is skipped without being counted, and %n is not counted either, so 6 means
    // that every field from year to second was read.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%lf%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) < 6)
        return std::nullopt;
    // The container counts from 1904 and FFmpeg leaves a zero out; a date before 1971 is no recording's.
    if (year < 1971 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        !(second >= 0 && second < 61))
        return std::nullopt;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // The fraction is kept apart because tm holds whole seconds: 9.25 gives tm_sec 9, and 0.25 is
    // added back after timegm.
    const double whole = std::floor(second);
    parts.tm_sec = int(whole);
    return base::Date::fromUnixTime(double(::timegm(&parts)) + (second - whole));
}

// Moves the file's one read position and decoder, so calls on the same Movie must not overlap.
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
                // A null packet tells the decoder that no more input follows, so it gives out the
                // pictures it still holds.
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
            // Earlier pictures are decoded but passed over. The millisecond of slack absorbs
            // rounding: for 1.0 s, a picture at 0.9995 is taken and one at 0.966 is not.
            if (time + 1e-3 < seconds) continue;
            Frame decoded;
            if (file.convert(frame, time, decoded)) result = std::move(decoded);
            done = true;
        }
        // With no input left to send, a decoder that still asks for more would otherwise keep this
        // loop running forever.
        if (draining && !done) break;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return result;
}

}  // namespace media
