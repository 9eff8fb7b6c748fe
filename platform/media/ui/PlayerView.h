// media::PlayerView: a view that shows the picture of a player, laid out by its video gravity.
#pragma once

#include <memory>

#include "platform/media/Player.h"
#include "platform/ui/View.h"

namespace media {

enum class VideoGravity { ResizeAspect, ResizeAspectFill, Resize };

class PlayerView : public ui::View {
public:
    PlayerView();
    explicit PlayerView(const base::Rect& frame);
    ~PlayerView() override;

    std::shared_ptr<Player> player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player);
    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);
    // A picture of the player has been drawn (or is there to draw).
    bool isReadyForDisplay() const;
    // Where the picture lands in the view's bounds (empty without a picture).
    base::Rect videoRect() const;

    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

private:
    std::shared_ptr<Player> player_;
    VideoGravity gravity_ = VideoGravity::ResizeAspect;
    Observation frameObservation_;
};

}  // namespace media
