// media::Movie: a MOV/MP4 file opened with FFmpeg: duration, picture size, and decoded frames.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/media/Frame.h"
#include "platform/media/PlayerItem.h"

namespace media {

namespace detail {
class MediaFile;
}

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
    bool hasAudio() const { return hasAudio_; }
    // The first frame at or after `seconds`, upright (the stream's rotation applied).
    base::Result<Frame> frameAtTime(double seconds);

private:
    Movie() = default;
    std::unique_ptr<detail::MediaFile> file_;
    std::string path_;
    double duration_ = 0;
    int width_ = 0, height_ = 0;
    bool hasAudio_ = false;
};

}  // namespace media
