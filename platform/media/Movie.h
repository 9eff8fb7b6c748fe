// media::Movie: a MOV/MP4 file opened with FFmpeg: duration, picture size, and decoded frames.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"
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
    // When it was recorded: the container's (else the picture stream's) `creation_time`, in UTC.
    const std::optional<base::Date>& creationDate() const { return creationDate_; }
    // The first frame at or after `seconds`, upright (the stream's rotation applied).
    base::Result<Frame> frameAtTime(double seconds);

private:
    Movie() = default;
    std::unique_ptr<detail::MediaFile> file_;
    std::string path_;
    double duration_ = 0;
    int width_ = 0, height_ = 0;
    bool hasAudio_ = false;
    std::optional<base::Date> creationDate_;
};

// Whether the movie at `path` holds a picture: true when its index lists a video frame (even one whose
// bytes are missing: that movie is damaged, not empty) or a packet of a video stream is read; false
// when the container opens and reads to its end without either (no video stream, or one with no
// frames). An error when the file is not a movie that opens, or cannot be read to its end.
base::Result<bool> movieHoldsPicture(const std::string& path);

// A `creation_time` text ("2024-05-06T07:08:09.000000Z", or with a space for the "T"), read as UTC;
// none for text that is not one, or for the container's zero date.
std::optional<base::Date> movieCreationDate(const std::string& text);

}  // namespace media
