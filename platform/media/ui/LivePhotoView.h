// media::LivePhotoView: a Live Photo: its still, and its paired video played over the still from the
// start when the user presses on it (or when asked), the still coming back when the video ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/NotificationCenter.h"
#include "platform/media/ui/PlayerView.h"
#include "platform/ui/ImageView.h"

namespace media {

class LivePhotoView : public ui::View {
public:
    LivePhotoView();
    explicit LivePhotoView(const base::Rect& frame);
    ~LivePhotoView() override;

    const ui::Image& stillImage() const { return still_->image(); }
    void setStillImage(const ui::Image& image);
    // The movie that plays with the still (empty: the view shows only the still).
    const std::string& pairedVideoPath() const { return videoPath_; }
    void setPairedVideoPath(std::string path);

    // Plays the paired video from its start over the still; nothing without one.
    void startPlayback();
    // Shows the still again.
    void stopPlayback();
    bool isPlaying() const { return player_ != nullptr; }
    std::shared_ptr<Player> player() const { return player_; }
    std::shared_ptr<PlayerView> videoView() const { return video_; }
    // Called when the video has played to its end (or could not be played) and the still is back.
    std::function<void()> playbackDidEnd;

    void layoutSubviews() override;

private:
    void commonInit();

    std::shared_ptr<ui::ImageView> still_;
    std::shared_ptr<PlayerView> video_;
    std::string videoPath_;
    std::shared_ptr<Player> player_;
    Observation statusObservation_;
    base::ScopedObserver endObservation_;
};

}  // namespace media
