// ZOVMetadataBarViewController: the one-line strip under the viewer's navigation bar: the shooting data
// of the item on screen, its file type, its bracketing text or a video's duration, and the flash,
// location and Live Photo badges (bright when present, faint when not). It slides open and closed; an
// image-property result is applied only while the bar still shows the item it was asked for.
#pragma once

#include <memory>
#include <optional>

#include "library/core/ZOVAsset.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

class ZOVMetadataBarViewController : public ui::ViewController {
public:
    static constexpr double kFaintAlpha = 0.1;
    // The smallest the shooting line's text becomes to fit the bar, as a part of the bar's font size.
    static constexpr double kMainInfoMinimumScale = 0.4;

    ZOVMetadataBarViewController();

    // Outlets.
    const std::shared_ptr<ui::View>& infoContainerView() const { return infoContainerView_; }
    const std::shared_ptr<ui::Label>& mainInfoLabel() const { return mainInfoLabel_; }
    const std::shared_ptr<ui::Label>& fileFormatLabel() const { return fileFormatLabel_; }
    const std::shared_ptr<ui::Label>& bracketingLabel() const { return bracketingLabel_; }
    const std::shared_ptr<ui::ImageView>& flashModeImageView() const { return flashModeImageView_; }
    const std::shared_ptr<ui::ImageView>& gpsBadgeImageView() const { return gpsBadgeImageView_; }
    const std::shared_ptr<ui::ImageView>& liveBadgeImageView() const { return liveBadgeImageView_; }
    // The info container's top: 0 when open, minus the bar's height when closed.
    double infoContainerTop() const { return infoContainerTop_; }
    // Whether the flash badge shows the "fired" picture.
    bool flashBadgeShowsFired() const { return flashFired_; }

    const std::shared_ptr<ZOVAsset>& asset() const { return asset_; }
    // Stores the item, shows what it knows at once and asks it for its image properties; the result
    // fills the shooting data on the main queue when the bar still shows that item.
    void setAsset(const std::shared_ptr<ZOVAsset>& asset);
    void setInformationFromMetadata(const std::optional<base::Dictionary>& metadata);
    bool barOpen() const { return barOpen_; }
    void setBarOpen(bool open);
    void setBarOpen(bool open, bool animated);
    double barHeight() const { return barHeight_; }
    void setBarHeight(double height);
    // Places the bar's view under the navigation bar, across its superview.
    void attachToNavigationBar(const std::shared_ptr<ui::NavigationBar>& navigationBar);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void layoutInfoContainer();
    // What the item itself knows, shown at once; the shooting data left blank until read.
    void showInformationFromAsset();

    std::shared_ptr<ZOVAsset> asset_;
    std::uint64_t assetGeneration_ = 0;
    bool barOpen_ = false;
    double barHeight_ = 0;
    double infoContainerTop_ = 0;
    bool flashFired_ = false;
    std::shared_ptr<ui::View> infoContainerView_;
    std::shared_ptr<ui::Label> mainInfoLabel_, fileFormatLabel_, bracketingLabel_;
    std::shared_ptr<ui::ImageView> flashModeImageView_, gpsBadgeImageView_, liveBadgeImageView_;
};
