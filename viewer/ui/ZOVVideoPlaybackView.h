// ZOVVideoPlaybackView: the video page's picture, a player view whose player and fill mode the page
// sets.
#pragma once

#include "platform/media/ui/PlayerView.h"

class ZOVVideoPlaybackView : public media::PlayerView {
public:
    ZOVVideoPlaybackView() = default;
    explicit ZOVVideoPlaybackView(const base::Rect& frame) : media::PlayerView(frame) {}

    void setVideoFillMode(media::VideoGravity gravity) { setVideoGravity(gravity); }
};
