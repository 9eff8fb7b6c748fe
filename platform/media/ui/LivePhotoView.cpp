/*
 * Lays a player view over a still image and swaps the two by showing or hiding the upper one.
 * Starting playback builds a new player for the stored path, shows the video view and watches the
 * item for its end or a failure. Both lead to stopPlayback, which hides the video and so reveals
 * the still. The player pointer doubles as the playing state.
 */
#include "platform/media/ui/LivePhotoView.h"

#include "platform/ui/GestureRecognizers.h"

namespace media {

namespace {
constexpr double kPressDuration = 0.3;
}

LivePhotoView::LivePhotoView() : LivePhotoView(base::Rect{}) {}

LivePhotoView::LivePhotoView(const base::Rect& frame) : ui::View(frame) { commonInit(); }

LivePhotoView::~LivePhotoView() = default;

void LivePhotoView::commonInit() {
    still_ = std::make_shared<ui::ImageView>(bounds());
    still_->setContentMode(ui::ContentMode::ScaleAspectFit);
    addSubview(still_);
    video_ = std::make_shared<PlayerView>(bounds());
    video_->setHidden(true);
    video_->setUserInteractionEnabled(false);
    addSubview(video_);
}

void LivePhotoView::layoutSubviews() {
    still_->setFrame(bounds());
    video_->setFrame(bounds());
}

void LivePhotoView::setStillImage(const ui::Image& image) { still_->setImage(image); }

void LivePhotoView::setPairedVideoPath(std::string path) {
    if (path == videoPath_) return;
    stopPlayback();
    videoPath_ = std::move(path);
    // The recognizer is added once and serves later paths too, because startPlayback reads the
    // stored path when the press begins.
    if (gestureRecognizers().empty()) {
        // A press on the photo plays its video (the view must exist as a shared object by now).
        auto press = std::make_shared<ui::LongPressGestureRecognizer>();
        press->setMinimumPressDuration(kPressDuration);
        std::weak_ptr<ui::View> weak = weak_from_this();
        press->addTarget([weak](ui::GestureRecognizer& recognizer) {
            auto view = std::static_pointer_cast<LivePhotoView>(weak.lock());
            if (view && recognizer.state() == ui::GestureRecognizerState::Began) view->startPlayback();
        });
        addGestureRecognizer(press);
    }
}

void LivePhotoView::startPlayback() {
    if (videoPath_.empty()) return;
    stopPlayback();
    auto item = PlayerItem::itemWithURL(videoPath_);
    player_ = Player::playerWithPlayerItem(item);
    video_->setPlayer(player_);
    video_->setVideoGravity(VideoGravity::ResizeAspect);
    video_->setHidden(false);
    std::weak_ptr<ui::View> weak = weak_from_this();
    auto finish = [weak, itemPointer = item.get()] {
        auto view = std::static_pointer_cast<LivePhotoView>(weak.lock());
        // A notice may arrive after playback was stopped or restarted; comparing the item's
        // address drops it. The pointer is compared here, not dereferenced.
        if (!view || !view->player_ || view->player_->currentItem().get() != itemPointer) return;
        // Stopping comes first, so the callback finds the still back and can start playback again.
        view->stopPlayback();
        if (view->playbackDidEnd) view->playbackDidEnd();
    };
    auto& center = base::NotificationCenter::defaultCenter();
    endObservation_ = base::ScopedObserver(
        center, center.addObserver(kPlayerItemDidPlayToEndTimeNotification, item.get(),
                                   [finish](const base::Notification&) { finish(); }));
    statusObservation_ = item->addStatusObserver(
        [finish](PlayerItemStatus status) {
            if (status == PlayerItemStatus::Failed) finish();
        },
        false);
    player_->play();
}

void LivePhotoView::stopPlayback() {
    // The observers go before the player, so that pausing or releasing it cannot report an end for
    // this run.
    statusObservation_.reset();
    endObservation_.reset();
    if (player_) player_->pause();
    player_.reset();
    video_->setPlayer(nullptr);
    video_->setHidden(true);
}

}  // namespace media
