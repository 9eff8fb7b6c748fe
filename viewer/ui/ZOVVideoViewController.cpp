/*
 * Plays one video on a page, fetching the player item only when play is first asked for.
 * startPlaying shows a HUD and requests the item; when it arrives, a player is built and observed,
 * and its ready status leads through becameReady back to startPlaying, which now plays. Failures
 * from the request, the item or the looper all end in assetFailedToPrepareForPlayback. Data source
 * callbacks move to the main queue before they touch the page, and stored callbacks hold it
 * weakly. The toolbar's first item and the scrubber follow the player through its rate and time
 * observers.
 */
#include "viewer/ui/ZOVVideoViewController.h"

#include <cmath>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kFadeDuration = 0.25;
constexpr double kPlaceholderFadeDelay = 0.1;
constexpr double kRequestDelay = 0.01;
constexpr double kToolbarHeight = 44;
constexpr double kPortraitToolbarOffset = 44;
constexpr double kLandscapeToolbarOffset = 32;
constexpr double kPlayButtonSize = 100;
// Seconds between scrubber updates when there is no finite duration or no slider width to derive
// them from.
constexpr double kFallbackObserverInterval = 0.1;

bool isReady(const std::shared_ptr<media::PlayerItem>& item) {
    return item && item->status() == media::PlayerItemStatus::ReadyToPlay;
}

// The error to show: the one reported, else the page's own failure text.
base::Error playbackError(const std::optional<base::Error>& reported) {
    return reported ? *reported
                    : base::Error{media::kErrorDomain, 0, base::localized(ZOVVideoViewController::kPlaybackFailedText)};
}

// A null view is skipped, so callers need not check whether the view exists. The animation holds
// the view itself, not the page.
void fade(const std::shared_ptr<ui::View>& view, double alpha, double delay = 0) {
    if (!view) return;
    ui::View::animate(kFadeDuration, delay, ui::AnimationOptions{}, [view, alpha] { view->setAlpha(alpha); });
}

}  // namespace

ZOVVideoViewController::ZOVVideoViewController() = default;

std::shared_ptr<ui::ViewController> ZOVVideoViewController::pageWithDataSource(
    std::weak_ptr<ZOVVideoViewDataSource> dataSource) {
    auto page = std::make_shared<ZOVVideoViewController>();
    page->setDataSource(std::move(dataSource));
    return page;
}

ZOVVideoViewController::~ZOVVideoViewController() {
    // An id of 0 means that no still is awaited: the completion resets it once the still has come.
    if (thumbnailRequestID_ != 0)
        if (auto source = dataSource())
            source->cancelAspectRatioThumbnailForVideoViewController(*this, thumbnailRequestID_);
    removePlayerTimeObserver();
    if (!hud_) return;
    hud_->removeFromSuperview();
}

// shared_from_this needs a shared_ptr that already owns the page, so this cannot be used in the
// constructor or the destructor.
std::weak_ptr<ZOVVideoViewController> ZOVVideoViewController::weakSelf() {
    return std::static_pointer_cast<ZOVVideoViewController>(shared_from_this());
}

std::shared_ptr<ui::View> ZOVVideoViewController::contentView() {
    // The playback view is made in loadView, so the view has to be loaded before the member is
    // returned.
    loadViewIfNeeded();
    return mPlaybackView_;
}

// The page's views, as the page's layout file would make them: the picture filling the page, the
// thumbnail over it, and the toolbar at the bottom with the play item, the stop item and the scrubber.
void ZOVVideoViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{{0, 0}, ui::Screen::main().bounds().size});
    root->setBackgroundColor(ui::Color::clear());
    mPlaybackView_ = std::make_shared<ZOVVideoPlaybackView>(root->bounds());
    mPlaybackView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(mPlaybackView_);
    auto placeholder = std::make_shared<ui::ImageView>(root->bounds());
    placeholder->setContentMode(ui::ContentMode::ScaleAspectFit);
    placeholder->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    placeholder->setUserInteractionEnabled(false);
    root->addSubview(placeholder);
    placeholderImageView_ = placeholder;
    mToolbar_ = std::make_shared<ui::Toolbar>();
    mToolbar_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    root->addSubview(mToolbar_);
    // The page owns the controls and the controls own these handlers; a strong capture would make
    // a cycle and the page would never be freed.
    std::weak_ptr<ZOVVideoViewController> weak = weakSelf();
    mPlayButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Play, [weak](ui::BarButtonItem&) {
        if (auto page = weak.lock()) page->play();
    });
    mStopButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Pause, [weak](ui::BarButtonItem&) {
        if (auto page = weak.lock()) page->pause();
    });
    mScrubber_ = std::make_shared<ui::Slider>(base::Rect{0, 0, 200, 31});
    mScrubber_->addTarget(
        [weak] {
            if (auto page = weak.lock()) page->beginScrubbing();
        },
        ui::ControlEvent::TouchDown);
    mScrubber_->addTarget(
        [weak] {
            if (auto page = weak.lock()) page->scrub();
        },
        ui::ControlEvent::ValueChanged);
    mScrubber_->addTarget(
        [weak] {
            if (auto page = weak.lock()) page->endScrubbing();
        },
        ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside | ui::ControlEvent::TouchCancel);
    // The order matters: viewDidLoad removes the second item, and showPlayButton and
    // showStopButton replace the first.
    mToolbar_->setItems({mPlayButton_, mStopButton_, ui::BarButtonItem::withCustomView(mScrubber_)});
    setView(root);
    // layoutPage returns early while no view is loaded, so it has to follow setView.
    layoutPage();
}

void ZOVVideoViewController::viewDidLoad() {
    mToolbar_->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    mToolbar_->setHidden(true);
    mScrubber_->setHidden(true);
    createPlayButton();
    // Play and stop share one slot. Dropping the stop item leaves play and the scrubber, and from
    // then on only the first item is swapped; without this the stop item could stand there twice.
    auto items = mToolbar_->items();
    if (items.size() > 1) items.erase(items.begin() + 1);
    mToolbar_->setItems(items);
    mToolbar_->setClipsToBounds(true);
    mToolbar_->setTranslucent(true);
    mToolbar_->setBarTintColor(ui::Color::clear());
    initScrubberTimer();
    syncPlayPauseButtons();
    syncScrubber();
    // Swallows pans on the toolbar, so that dragging there does not turn the page.
    mToolbar_->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>());
    // The still is made on a worker: the placeholder stays empty until it comes.
    if (auto source = dataSource(); source && placeholderImageView()) {
        std::weak_ptr<ZOVVideoViewController> weak = weakSelf();
        // The completion may run before the call has returned the id. It therefore reads the id
        // from this shared cell, and only in a block on the main queue, which runs after
        // viewDidLoad has filled the cell.
        auto requested = std::make_shared<std::int32_t>(0);
        thumbnailRequestID_ = source->requestAspectRatioThumbnailForVideoViewController(
            *this, [weak, requested](const ui::Image& still) {
                base::Queue::main().async([weak, requested, still] {
                    auto page = weak.lock();
                    // A still whose id is no longer the awaited one is dropped.
                    if (!page || page->thumbnailRequestID_ != *requested) return;
                    page->thumbnailRequestID_ = 0;
                    if (auto placeholder = page->placeholderImageView()) placeholder->setImage(still);
                });
            });
        *requested = thumbnailRequestID_;
    }
    ui::ViewController::viewDidLoad();
}

void ZOVVideoViewController::createPlayButton() {
    ui::ImageRenderer renderer({kPlayButtonSize, kPlayButtonSize});
    ui::Image image = renderer.image([](ui::GraphicsContext& context) {
        context.setFillColor(ui::Color(0, 0, 0, 0.5));
        context.fillEllipse({0, 0, kPlayButtonSize, kPlayButtonSize});
        ui::BezierPath triangle;
        // The corners lie about 38, 35 and 38 points from the centre at (50, 50), inside the
        // disc's radius of 50. The triangle reaches further right than left of the centre, which
        // puts its centre of mass at x 51.7, near the middle.
        triangle.moveTo({35, 15});
        triangle.lineTo({85, 50});
        triangle.lineTo({35, 85});
        triangle.close();
        context.setFillColor(ui::Color::white());
        context.fillPath(triangle);
    });
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setImage(image, ui::ControlState::Normal);
    button->setFrame({0, 0, image.size().width, image.size().height});
    auto root = view();
    button->setCenter({root->bounds().midX(), root->bounds().midY()});
    // Flexible margins on all sides keep the button at its size and in the middle when the page is
    // resized.
    button->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
    std::weak_ptr<ZOVVideoViewController> weak = weakSelf();
    button->addTarget(
        [weak] {
            if (auto page = weak.lock()) page->play();
        },
        ui::ControlEvent::TouchUpInside);
    root->addSubview(button);
    playButton_ = button;
}

void ZOVVideoViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // layoutPage gives the toolbar a height of 44, so the toolbar starts one toolbar height above
    // the bottom edge: on a page 667 points high its y is 667 - 44 - 44 = 579.
    toolbarBottomLayoutConstant_ = mToolbar_->frame().size.height;
    layoutPage();
}

void ZOVVideoViewController::viewDidAppear(bool animated) {
    GAManager::trackScreen(std::string("Viewer - Video"));
    ui::ViewController::viewDidAppear(animated);
}

void ZOVVideoViewController::viewWillDisappear(bool animated) {
    // The player and its item are kept, so a later play goes on from here without a new request.
    if (avPlayer_) avPlayer_->pause();
    if (auto source = dataSource()) source->videoViewControllerCancelRequest(*this, requestID_);
    ui::ViewController::viewWillDisappear(animated);
}

void ZOVVideoViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    layoutPage();
}

void ZOVVideoViewController::viewWillTransitionToSize(base::Size size) {
    ui::ViewController::viewWillTransitionToSize(size);
    // A square size counts as portrait. In landscape at 667 by 375 the offset of 32 puts the
    // toolbar at y 375 - 32 - 44 = 299.
    bool portrait = size.height >= size.width;
    toolbarBottomLayoutConstant_ = portrait ? kPortraitToolbarOffset : kLandscapeToolbarOffset;
    if (auto navigation = navigationController(); navigation && navigation->toolbar())
        if (auto superview = navigation->toolbar()->superview()) superview->setNeedsLayout();
    if (isViewLoaded()) view()->setNeedsLayout();
}

void ZOVVideoViewController::layoutPage() {
    if (!isViewLoaded()) return;
    base::Rect bounds = view()->bounds();
    mToolbar_->setFrame({0, bounds.size.height - toolbarBottomLayoutConstant_ - kToolbarHeight, bounds.size.width,
                         kToolbarHeight});
    // Leaves 80 points of the width to the rest of the toolbar: 295 points of slider on a
    // 375-point page. The lower bound of 0 keeps a very narrow page from giving a negative width.
    // The time observer's interval is derived from this width.
    mScrubber_->setFrame({0, 0, std::max(0.0, bounds.size.width - 80), 31});
    mToolbar_->setNeedsLayout();
}

// Full-screen mode.

void ZOVVideoViewController::setFullScreenMode(bool fullScreenMode) {
    fullScreenMode_ = fullScreenMode;
    updateToolbarAlpha();
}

void ZOVVideoViewController::setFullScreenMode(bool fullScreenMode, bool animated) {
    // Unlike the form with one argument, an unchanged mode does nothing here. On a change the flag
    // is set at once and only the toolbar's alpha is animated, so code that reads the mode
    // meanwhile sees the new one.
    if (fullScreenMode == fullScreenMode_) return;
    fullScreenMode_ = fullScreenMode;
    if (animated) {
        std::weak_ptr<ZOVVideoViewController> weak = weakSelf();
        ui::View::animate(kFadeDuration, [weak] {
            if (auto page = weak.lock()) page->updateToolbarAlpha();
        });
    } else {
        updateToolbarAlpha();
    }
}

bool ZOVVideoViewController::shouldShowPlayButton() const {
    if (fullScreenMode_) return false;
    // When there is a looper, its status decides and the item's own is not looked at; startPlaying
    // uses the same rule.
    if (playerLooper_) return playerLooper_->status() == media::PlayerLooperStatus::Ready;
    return isReady(avPlayerItem_);
}

void ZOVVideoViewController::updateToolbarAlpha() {
    if (mToolbar_) mToolbar_->setAlpha(shouldShowPlayButton() ? 0 : 1);
}

// Playback.

void ZOVVideoViewController::play() { startPlaying(); }

void ZOVVideoViewController::pause() {
    if (avPlayer_) avPlayer_->pause();
    showPlayButton();
}

void ZOVVideoViewController::startPlaying() {
    // Called both for a tap and by becameReady. Before the item is ready it only starts the wait
    // and returns; becameReady calls it again if the page is on screen by then.
    fade(playButton(), 0);
    bool ready = playerLooper_ ? playerLooper_->status() == media::PlayerLooperStatus::Ready : isReady(avPlayerItem_);
    if (!avPlayerItem_ || !ready) {
        // The test of hud_ keeps a second tap during the wait from stacking another HUD. A page
        // outside a window gets none.
        if (!hud_ && isViewLoaded() && view()->window()) hud_ = ui::ProgressHUD::showHUDAddedTo(view(), true);
        // An item that has arrived but is not ready yet is simply waited for; asking again would
        // be of no use, as playerItemArrived ignores a second one.
        if (!avPlayerItem_) requestPlayerItem();
        return;
    }
    // Set when the video has played to its end: the next play starts from the beginning, while a
    // play after a pause goes on where it stopped.
    if (seekToZeroBeforePlay_) {
        seekToZeroBeforePlay_ = false;
        avPlayer_->seekToTime(0);
    }
    avPlayer_->play();
    // Must be stored before the delegate is told to enter full screen, which can change
    // fullScreenMode_. playerItemDidReachEnd compares against the mode from before playing.
    fullScreenModeBeforeStartingPlay_ = fullScreenMode_;
    if (auto viewer = delegate()) viewer->assetViewerEnterFullScreenMode();
    showStopButton();
}

void ZOVVideoViewController::requestPlayerItem() {
    std::weak_ptr<ZOVVideoViewController> weak = weakSelf();
    base::Queue::main().after(kRequestDelay, [weak] {
        auto page = weak.lock();
        // Checked again after the delay, because the page may be gone or an item may have come in
        // the meantime.
        if (!page || page->avPlayerItem_) return;
        auto source = page->dataSource();
        if (!source) return;
        page->requestID_ = source->requestPlayerItemForVideoViewController(
            *page,
            [weak](std::shared_ptr<media::PlayerItem> item, bool isLooping) {
                base::Queue::main().async([weak, item, isLooping] {
                    if (auto page = weak.lock()) page->playerItemArrived(item, isLooping);
                });
            },
            [weak](double progress, const std::optional<base::Error>& error) {
                base::Queue::main().async([weak, progress, error] {
                    auto page = weak.lock();
                    if (!page) return;
                    if (page->hud_) {
                        // The HUD becomes a ring that fills with the first progress report; before
                        // that there is no amount to show.
                        page->hud_->setMode(ui::ProgressHUDMode::AnnularDeterminate);
                        page->hud_->setProgress(progress);
                    }
                    // The same callback carries errors, so a failed download ends the wait here
                    // even if no item is ever delivered.
                    if (error) page->assetFailedToPrepareForPlayback(*error);
                });
            });
    });
}

void ZOVVideoViewController::playerItemArrived(const std::shared_ptr<media::PlayerItem>& item, bool isLooping) {
    // The first item wins. A later one would replace the player and its observers in the middle of
    // playing.
    if (avPlayerItem_) return;
    if (!item) {
        // Nothing to play: the wait ends with the failure instead of a HUD that never goes.
        assetFailedToPrepareForPlayback(playbackError(std::nullopt));
        return;
    }
    prepareToPlayPlayerItem(item, isLooping);
}

void ZOVVideoViewController::prepareToPlayPlayerItem(const std::shared_ptr<media::PlayerItem>& item, bool isLooping) {
    avPlayerItem_ = item;
    std::weak_ptr<ZOVVideoViewController> weak = weakSelf();
    // Registered for this item alone, so that the end of another page's video does not reach this
    // page.
    endObservation_ = base::ScopedObserver(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(media::kPlayerItemDidPlayToEndTimeNotification,
                                                              item.get(), [weak](const base::Notification&) {
                                                                  if (auto page = weak.lock())
                                                                      page->playerItemDidReachEnd();
                                                              }));
    seekToZeroBeforePlay_ = false;
    if (isLooping) {
        auto queuePlayer = media::QueuePlayer::queuePlayerWithItems({item});
        playerLooper_ = media::PlayerLooper::playerLooperWithPlayer(queuePlayer, item);
        // The player is stored before the status observer is added: a ready status can lead
        // straight to startPlaying, which uses avPlayer_ without a check.
        avPlayer_ = queuePlayer;
        statusObservation_ = playerLooper_->addStatusObserver(
            [weak](media::PlayerLooperStatus status) {
                if (auto page = weak.lock()) page->looperStatusChanged(status);
            },
            true);
    } else {
        // Clearing the looper matters beyond memory: while one is set, its status is used instead
        // of the item's to tell whether the page is ready.
        playerLooper_.reset();
        avPlayer_ = media::Player::playerWithPlayerItem(item);
        statusObservation_ = item->addStatusObserver(
            [weak](media::PlayerItemStatus status) {
                if (auto page = weak.lock()) page->playerItemStatusChanged(status);
            },
            true);
    }
    currentItemObservation_ = avPlayer_->addCurrentItemObserver(
        [weak](const std::shared_ptr<media::PlayerItem>& current) {
            if (auto page = weak.lock()) page->playerCurrentItemChanged(current);
        },
        true);
    // Keeps the toolbar's first item right whatever changes the rate: a tap, scrubbing, the page
    // leaving the screen or the video ending.
    rateObservation_ = avPlayer_->addRateObserver(
        [weak](double) {
            if (auto page = weak.lock()) page->syncPlayPauseButtons();
        },
        true);
    mScrubber_->setValue(0);
}

void ZOVVideoViewController::playerItemStatusChanged(media::PlayerItemStatus status) {
    syncPlayPauseButtons();
    switch (status) {
    case media::PlayerItemStatus::ReadyToPlay:
        becameReady(false);
        break;
    case media::PlayerItemStatus::Failed:
        // The item's own error is preferred; without one the alert shows the page's general text.
        assetFailedToPrepareForPlayback(playbackError(avPlayerItem_ ? avPlayerItem_->error() : std::nullopt));
        break;
    case media::PlayerItemStatus::Unknown:
        becameUndetermined();
        break;
    }
}

void ZOVVideoViewController::looperStatusChanged(media::PlayerLooperStatus status) {
    switch (status) {
    case media::PlayerLooperStatus::Ready:
        becameReady(true);
        break;
    case media::PlayerLooperStatus::Failed:
        assetFailedToPrepareForPlayback(playbackError(playerLooper_ ? playerLooper_->error() : std::nullopt));
        break;
    // Any looper status other than ready or failed disables the controls until a new status comes.
    default:
        becameUndetermined();
        break;
    }
}

void ZOVVideoViewController::becameReady(bool looping) {
    if (!looping) {
        // Only now is the duration known, since playerItemDuration returns nothing until the item
        // is ready. Looping videos get no time observer here, and their scrubber stays hidden.
        initScrubberTimer();
        mScrubber_->setEnabled(true);
    }
    setPlayStopEnabled(true);
    fade(placeholderImageView(), 0, kPlaceholderFadeDelay);
    if (hud_) {
        hud_->hide(false);
        // Cleared as well as hidden, so that a later wait can show a new HUD.
        hud_.reset();
    }
    // A page still sliding in counts as visible, so its video starts without waiting for the end
    // of the transition.
    if (appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing) {
        startPlaying();
    } else {
        // Ready after the page left the screen: it waits for the user's tap instead of playing unseen.
        fade(playButton(), 1);
        syncPlayPauseButtons();
    }
    mToolbar_->setHidden(false);
    if (!looping) mScrubber_->setHidden(false);
    updateToolbarAlpha();
}

void ZOVVideoViewController::becameUndetermined() {
    // The observer goes first, so that no tick moves the scrubber while there is no usable
    // duration.
    removePlayerTimeObserver();
    syncScrubber();
    mScrubber_->setEnabled(false);
    setPlayStopEnabled(false);
}

void ZOVVideoViewController::playerCurrentItemChanged(const std::shared_ptr<media::PlayerItem>& item) {
    if (!item) {
        setPlayStopEnabled(false);
        mScrubber_->setEnabled(false);
        return;
    }
    // The player is attached to the view only once it has a current item; without one just the
    // controls are disabled.
    mPlaybackView_->setPlayer(avPlayer_);
    mPlaybackView_->setVideoFillMode(media::VideoGravity::ResizeAspect);
    syncPlayPauseButtons();
}

void ZOVVideoViewController::playerItemDidReachEnd() {
    // The seek is put off until the next play, so the last frame stays on screen under the play
    // button.
    seekToZeroBeforePlay_ = true;
    // Toggles only when the mode differs from the one before playing. If playing turned full
    // screen on, it goes off again; if the page was in full screen already, or the user has left
    // it meanwhile, nothing changes.
    if (fullScreenMode_ != fullScreenModeBeforeStartingPlay_)
        if (auto viewer = delegate()) viewer->assetViewerToggleFullScreenMode();
    fade(playButton(), 1);
}

void ZOVVideoViewController::assetFailedToPrepareForPlayback(const base::Error& error) {
    if (hud_) {
        hud_->hide(false);
        hud_.reset();
    }
    removePlayerTimeObserver();
    syncScrubber();
    mScrubber_->setEnabled(false);
    setPlayStopEnabled(false);
    // One alert, shown where the user sees it.
    if (failed_ || !isViewLoaded() || !view()->window()) return;
    // Set only when an alert really goes up, so a failure met off screen does not use up the one
    // alert and a later failure can still be shown.
    failed_ = true;
    auto alert = ui::AlertController::create(error.localizedDescription, "", ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    alert->popoverPresentationController().setSourceView(view());
    alert->popoverPresentationController().setSourceRect(view()->bounds());
    presentViewController(alert, true);
}

// Play and stop items.

bool ZOVVideoViewController::isPlaying() const {
    // During scrubbing the player's rate is 0, but the remembered rate still counts as playing.
    // The stop item therefore stays in place while the thumb is dragged.
    return restoreAfterScrubbingRate_ != 0 || (avPlayer_ && avPlayer_->rate() != 0);
}

void ZOVVideoViewController::syncPlayPauseButtons() {
    if (isPlaying())
        showStopButton();
    else
        showPlayButton();
}

void ZOVVideoViewController::showStopButton() {
    auto items = mToolbar_->items();
    // The empty check has to come first, as front() on an empty list is undefined. When the right
    // item is already there, the toolbar is left alone.
    if (items.empty() || items.front() == mStopButton_) return;
    items.front() = mStopButton_;
    mToolbar_->setItems(items);
}

void ZOVVideoViewController::showPlayButton() {
    auto items = mToolbar_->items();
    if (items.empty() || items.front() == mPlayButton_) return;
    items.front() = mPlayButton_;
    mToolbar_->setItems(items);
}

void ZOVVideoViewController::setPlayStopEnabled(bool enabled) {
    // Both items are set although the toolbar holds only one, so that swapping them never brings
    // in one with a stale state.
    mPlayButton_->setEnabled(enabled);
    mStopButton_->setEnabled(enabled);
}

// Scrubber.

std::optional<double> ZOVVideoViewController::playerItemDuration() const {
    auto item = avPlayer_ ? avPlayer_->currentItem() : nullptr;
    // No value means no player, no current item, an item not ready or an invalid time. A value may
    // still be infinite, so callers test it with isfinite before they calculate with it.
    if (!isReady(item) || !media::isValidTime(item->duration())) return std::nullopt;
    return item->duration();
}

void ZOVVideoViewController::initScrubberTimer() {
    auto duration = playerItemDuration();
    if (!duration) return;
    double interval = kFallbackObserverInterval;
    double width = mScrubber_->bounds().size.width;
    // One update for each half point the thumb travels: 60 s over a 300-point slider gives 0.5 *
    // 60 / 300 = 0.1 s. More updates than that would hardly be seen.
    if (std::isfinite(*duration) && width > 0) interval = 0.5 * *duration / width;
    installTimeObserver(interval);
}

void ZOVVideoViewController::installTimeObserver(double interval) {
    if (!avPlayer_) return;
    std::weak_ptr<ZOVVideoViewController> weak = weakSelf();
    timeObserver_ = avPlayer_->addPeriodicTimeObserver(interval, [weak](double) {
        if (auto page = weak.lock()) page->syncScrubber();
    });
}

void ZOVVideoViewController::syncScrubber() {
    auto duration = playerItemDuration();
    // With no duration only the minimum is reset and the thumb stays where it is.
    if (!duration) {
        mScrubber_->setMinimumValue(0);
        return;
    }
    // An infinite duration has no position to show, and one of 0 would divide by zero below.
    if (!std::isfinite(*duration) || *duration <= 0) return;
    double minimum = mScrubber_->minimumValue(), maximum = mScrubber_->maximumValue();
    // Maps the time onto the slider's range: with a range of 0 to 1, 15 s into a 60 s video gives
    // 0.25. scrub does the reverse.
    mScrubber_->setValue(minimum + (maximum - minimum) * avPlayer_->currentTime() / *duration);
}

void ZOVVideoViewController::beginScrubbing() {
    if (!avPlayer_) return;
    // The rate is saved before it is set to 0, because the rate observer calls isPlaying, which
    // needs the saved value to keep the stop item.
    restoreAfterScrubbingRate_ = avPlayer_->rate();
    avPlayer_->setRate(0);
    // Without this, the periodic updates would pull the thumb away from the finger.
    removePlayerTimeObserver();
}

void ZOVVideoViewController::scrub() {
    auto duration = playerItemDuration();
    if (!duration || !std::isfinite(*duration) || !avPlayer_) return;
    double minimum = mScrubber_->minimumValue(), maximum = mScrubber_->maximumValue();
    // An empty slider range would divide by zero in the next step.
    if (maximum <= minimum) return;
    // The reverse of syncScrubber: a value of 0.25 in a range of 0 to 1 seeks a 60 s video to 15
    // s.
    avPlayer_->seekToTime(*duration * (mScrubber_->value() - minimum) / (maximum - minimum));
}

void ZOVVideoViewController::endScrubbing() {
    auto duration = playerItemDuration();
    // Puts back the observer that beginScrubbing removed, at the same half-point interval. One
    // that is already running is kept.
    if (!timeObserver_ && duration && std::isfinite(*duration)) {
        double width = mScrubber_->bounds().size.width;
        if (width > 0) installTimeObserver(0.5 * *duration / width);
    }
    if (restoreAfterScrubbingRate_ != 0 && avPlayer_) {
        // The rate is restored before the saved value is cleared, so isPlaying stays true
        // throughout. A video that was paused when the drag began has a saved rate of 0 and stays
        // paused.
        avPlayer_->setRate(restoreAfterScrubbingRate_);
        restoreAfterScrubbingRate_ = 0;
    }
}

// The empty handle is also what endScrubbing looks at to decide whether an observer has to be
// installed again.
void ZOVVideoViewController::removePlayerTimeObserver() { timeObserver_.reset(); }
