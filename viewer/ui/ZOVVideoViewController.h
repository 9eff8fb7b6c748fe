// ZOVVideoViewController: the viewer's page for a video (or an item that plays as a looping video):
// thumbnail and play button, then the player with its own toolbar (play/stop and a scrubber for
// videos that do not loop).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLooper.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "viewer/ui/ZOVAssetViewerProtocol.h"
#include "viewer/ui/ZOVVideoPlaybackView.h"

class ZOVVideoViewController : public ui::ViewController, public ZOVAssetViewerProtocol {
public:
    // The failure shown when the viewer has no player item for the page.
    static constexpr const char* kPlaybackFailedText = "The video could not be loaded";

    // The viewer makes pages with no nib name: the views are built in loadView.
    ZOVVideoViewController();
    ~ZOVVideoViewController() override;
    // A page that asks `dataSource` for its item (what the viewer's video-page factory makes).
    static std::shared_ptr<ui::ViewController> pageWithDataSource(std::weak_ptr<ZOVVideoViewDataSource> dataSource);

    // ZOVAssetViewerProtocol
    std::int64_t pageIndex() const override { return pageIndex_; }
    void setPageIndex(std::int64_t index) override { pageIndex_ = index; }
    bool fullScreenMode() const override { return fullScreenMode_; }
    void setFullScreenMode(bool fullScreenMode) override;
    void setFullScreenMode(bool fullScreenMode, bool animated) override;
    std::shared_ptr<ZOVAssetViewerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZOVAssetViewerDelegate> delegate) override { delegate_ = std::move(delegate); }
    const ui::Image& backgroundImage() const override { return backgroundImage_; }
    void setBackgroundImage(const ui::Image& image) override { backgroundImage_ = image; }
    std::shared_ptr<ui::View> contentView() override;

    std::shared_ptr<ZOVVideoViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<ZOVVideoViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }

    // Actions.
    void play();
    void pause();
    void beginScrubbing();
    void scrub();
    void endScrubbing();

    // Outlets and state, read by the viewer and by tests.
    std::shared_ptr<ZOVVideoPlaybackView> mPlaybackView() const { return mPlaybackView_; }
    std::shared_ptr<ui::ImageView> placeholderImageView() const { return placeholderImageView_.lock(); }
    std::shared_ptr<ui::Toolbar> mToolbar() const { return mToolbar_; }
    std::shared_ptr<ui::BarButtonItem> mPlayButton() const { return mPlayButton_; }
    std::shared_ptr<ui::BarButtonItem> mStopButton() const { return mStopButton_; }
    std::shared_ptr<ui::Slider> mScrubber() const { return mScrubber_; }
    std::shared_ptr<ui::Button> playButton() const { return playButton_.lock(); }
    std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }
    std::shared_ptr<media::PlayerItem> avPlayerItem() const { return avPlayerItem_; }
    std::shared_ptr<media::Player> avPlayer() const { return avPlayer_; }
    std::shared_ptr<media::PlayerLooper> playerLooper() const { return playerLooper_; }
    bool fullScreenModeBeforeStartingPlay() const { return fullScreenModeBeforeStartingPlay_; }
    // The distance of the toolbar from the bottom of the page.
    double toolbarBottomLayoutConstant() const { return toolbarBottomLayoutConstant_; }
    bool isPlaying() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(base::Size size) override;

private:
    std::weak_ptr<ZOVVideoViewController> weakSelf();
    void createPlayButton();
    void startPlaying();
    void requestPlayerItem();
    // A result of the request: a none item ends the wait with the failure (on screen or not, so that
    // no HUD is left behind); an item is prepared, and plays only while the page is on screen.
    void playerItemArrived(const std::shared_ptr<media::PlayerItem>& item, bool isLooping);
    void prepareToPlayPlayerItem(const std::shared_ptr<media::PlayerItem>& item, bool isLooping);
    void playerItemStatusChanged(media::PlayerItemStatus status);
    void looperStatusChanged(media::PlayerLooperStatus status);
    void becameReady(bool looping);
    void becameUndetermined();
    void playerCurrentItemChanged(const std::shared_ptr<media::PlayerItem>& item);
    void playerItemDidReachEnd();
    void assetFailedToPrepareForPlayback(const base::Error& error);
    void syncPlayPauseButtons();
    void showStopButton();
    void showPlayButton();
    void setPlayStopEnabled(bool enabled);
    bool shouldShowPlayButton() const;
    void updateToolbarAlpha();
    std::optional<double> playerItemDuration() const;
    void initScrubberTimer();
    void installTimeObserver(double interval);
    void syncScrubber();
    void removePlayerTimeObserver();
    void layoutPage();

    std::int64_t pageIndex_ = 0;
    std::weak_ptr<ZOVAssetViewerDelegate> delegate_;
    std::weak_ptr<ZOVVideoViewDataSource> dataSource_;
    bool fullScreenMode_ = false;
    ui::Image backgroundImage_;
    std::shared_ptr<ZOVVideoPlaybackView> mPlaybackView_;
    std::weak_ptr<ui::ImageView> placeholderImageView_;
    std::shared_ptr<ui::Toolbar> mToolbar_;
    std::shared_ptr<ui::BarButtonItem> mPlayButton_, mStopButton_;
    std::shared_ptr<ui::Slider> mScrubber_;
    std::weak_ptr<ui::Button> playButton_;
    std::shared_ptr<ui::ProgressHUD> hud_;
    std::shared_ptr<media::PlayerItem> avPlayerItem_;
    std::shared_ptr<media::Player> avPlayer_;
    std::shared_ptr<media::PlayerLooper> playerLooper_;
    bool fullScreenModeBeforeStartingPlay_ = false;
    double toolbarBottomLayoutConstant_ = 0;
    std::int32_t requestID_ = 0;
    std::int32_t thumbnailRequestID_ = 0;  // the placeholder's still, while it is being made
    bool seekToZeroBeforePlay_ = false;
    double restoreAfterScrubbingRate_ = 0;
    bool failed_ = false;  // the failure alert has been shown
    media::Observation timeObserver_;
    media::Observation statusObservation_, currentItemObservation_, rateObservation_;
    base::ScopedObserver endObservation_;
};
