// media::Movie: a MOV/MP4 file opened with FFmpeg: duration, picture size, and decoded frames.
// media::PlayerItem: what a video player is handed for one file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"

namespace media {

inline constexpr const char* kErrorDomain = "media";

// RGBA, 8 bits per channel, rows packed top to bottom.
struct Frame {
    int width = 0, height = 0;
    double time = 0;  // seconds from the start
    std::vector<std::uint8_t> pixels;
};

class Movie {
public:
    static base::Result<std::shared_ptr<Movie>> open(const std::string& path);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    const std::string& path() const { return path_; }
    double duration() const { return duration_; }  // seconds
    int width() const { return width_; }           // as displayed (rotation applied)
    int height() const { return height_; }
    // The first frame at or after `seconds`, upright (the stream's rotation applied).
    base::Result<Frame> frameAtTime(double seconds);

private:
    Movie() = default;
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::string path_;
    double duration_ = 0;
    int width_ = 0, height_ = 0;
};

class PlayerItem {
public:
    static base::Result<std::shared_ptr<PlayerItem>> itemWithPath(const std::string& path);
    const std::string& path() const { return path_; }
    double duration() const { return duration_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::string path_;
    double duration_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace media
