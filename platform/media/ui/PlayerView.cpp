/*
 * Draws the current frame of a player inside the view. A frame observer on the player asks for a
 * redraw, and draw then fetches whatever frame is current and places it in videoRect, which
 * applies the gravity to the bounds.
 */
#include "platform/media/ui/PlayerView.h"

#include <QImage>
#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace media {

PlayerView::PlayerView() : PlayerView(base::Rect{}) {}

PlayerView::PlayerView(const base::Rect& frame) : ui::View(frame) { setClipsToBounds(true); }

PlayerView::~PlayerView() = default;

void PlayerView::setPlayer(std::shared_ptr<Player> player) {
    if (player == player_) return;
    frameObservation_.reset();
    player_ = std::move(player);
    if (player_) {
        // The weak pointer is empty unless a shared_ptr already owns the view, and then new frames
        // ask for no redraw.
        std::weak_ptr<ui::View> weak = weak_from_this();
        frameObservation_ = player_->addFrameObserver([weak] {
            if (auto view = weak.lock()) view->setNeedsDisplay();
        });
    }
    setNeedsDisplay();
}

void PlayerView::setVideoGravity(VideoGravity gravity) {
    if (gravity == gravity_) return;
    gravity_ = gravity;
    setNeedsDisplay();
}

bool PlayerView::isReadyForDisplay() const { return player_ && player_->currentFrame(); }

base::Rect PlayerView::videoRect() const {
    auto frame = player_ ? player_->currentFrame() : nullptr;
    base::Rect area = bounds();
    if (!frame || frame->width <= 0 || frame->height <= 0) return {};
    if (gravity_ == VideoGravity::Resize) return area;
    double sx = area.size.width / frame->width, sy = area.size.height / frame->height;
    // The smaller scale fits the whole picture, the larger fills the view. A 200x100 frame in a
    // 100x100 view gives 0.5 and 1: fitted it is 100x50 at y 25, filled 200x100 at x -50, the
    // overhang clipped.
    double scale = gravity_ == VideoGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    double width = frame->width * scale, height = frame->height * scale;
    return {{area.origin.x + (area.size.width - width) / 2, area.origin.y + (area.size.height - height) / 2},
            {width, height}};
}

void PlayerView::draw(ui::GraphicsContext& context, const base::Rect& rect) {
    ui::View::draw(context, rect);
    auto frame = player_ ? player_->currentFrame() : nullptr;
    if (!frame || frame->pixels.empty()) return;
    // QImage only wraps the frame's bytes here, so copy() gives the drawn image pixels of its own.
    QImage pixels(frame->pixels.data(), frame->width, frame->height, frame->width * 4, QImage::Format_RGBA8888);
    context.drawImage(ui::Image(pixels.copy()), videoRect());
}

}  // namespace media
