// ZOVMetadataViewController: the information screen of one photo or video: a summary (thumbnail with an
// exposure-warning rendering, histogram, location map with its pin, a grid of camera, exposure, file
// and date fields) and, in the second segment, every metadata section and row of the item.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "editmodel/ui/ZOVHistogramView.h"
#include "platform/maps/MapView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "viewer/core/metadata/ZOVMetadataDataSource.h"
#include "viewer/ui/metadata/ZOVMetadataPhotoAnnotation.h"

class ZOVAsset;
class ZOVMetadataViewController;

// What the screen asks of its presenter (the viewer): whether and how to step between items.
class ZOVMetadataViewControllerDelegate {
public:
    virtual ~ZOVMetadataViewControllerDelegate() = default;
    virtual bool metadataViewControllerCanNavigateToPreviousAsset(ZOVMetadataViewController&) = 0;
    virtual bool metadataViewControllerCanNavigateToNextAsset(ZOVMetadataViewController&) = 0;
    virtual void metadataViewControllerNavigateToPreviousAsset(ZOVMetadataViewController&) = 0;
    virtual void metadataViewControllerNavigateToNextAsset(ZOVMetadataViewController&) = 0;
};

class ZOVMetadataViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public maps::MapViewDelegate {
public:
    static constexpr const char* kHistogramShowLumaKey = "HistogramViewShowLumaChannel";
    static constexpr const char* kCellReuseIdentifier = "metadataCellReuseId";

    ZOVMetadataViewController();
    ~ZOVMetadataViewController() override;

    const std::shared_ptr<ZOVAsset>& asset() const { return asset_; }
    void setAsset(std::shared_ptr<ZOVAsset> asset);
    void setDelegate(std::weak_ptr<ZOVMetadataViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Actions.
    void previousAssetAction();
    void nextAssetAction();
    void viewModeChanged(ui::SegmentedControl& sender);
    void showMetadataAction();
    void showDetailsAction();
    void backAction();
    void thumbnailTapGesture(ui::GestureRecognizer& recognizer);
    void histogramTapGesture(ui::GestureRecognizer& recognizer);
    void metadataSummaryTapGesture(ui::GestureRecognizer& recognizer);

    std::vector<ui::KeyCommand> keyCommands() const override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void didReceiveMemoryWarning() override;

    // Table data source.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;

    // Map delegate.
    std::shared_ptr<maps::AnnotationView> viewForAnnotation(maps::MapView&, const std::shared_ptr<maps::Annotation>&) override;
    void didSelectAnnotationView(maps::MapView&, maps::AnnotationView& view) override;
    void calloutAccessoryControlTapped(maps::MapView&, maps::AnnotationView& view, ui::Control&) override;

    // Summary fields.
    void setMakeModelInformation();
    void setExposureInformation();
    void setFileInformation();
    static std::string stringForFileLength(std::int64_t length);
    void setImageSizeInformation(base::Size size, const ZOVAsset& asset);
    void setVideoSizeInformationForAsset(const ZOVAsset& asset);
    void setDateInformation();
    void setLocationInformation();
    void showOverUnderExposure(bool show);
    // The thumbnail with its exposure warnings, rendered on a worker for the thumbnail shown.
    void renderExposureVisualization();

    // Opens a place in the desktop's map application, else on the web map page (the launcher's
    // openLocation by default).
    using MapsOpener = std::function<void(maps::Coordinate, const std::string& name)>;
    void setMapsOpener(MapsOpener opener) { mapsOpener_ = std::move(opener); }

    // Outlets (made in loadView).
    std::shared_ptr<ui::BarButtonItem> previousAssetBarButtonItem, nextAssetBarButtonItem;
    std::shared_ptr<ui::SegmentedControl> viewModeSegmentedControl;
    // The summary scrolls where the window is too short for it (a landscape window).
    std::shared_ptr<ui::ScrollView> summaryView;
    std::shared_ptr<ui::View> metadataContainerFGView;
    std::shared_ptr<ui::ImageView> thumbnailImageView;
    std::shared_ptr<ZOVHistogramView> histogramView;
    std::shared_ptr<maps::MapView> mapView;
    std::shared_ptr<ui::Label> noLocationLabel, makeModelLabel, isoLabel, focalLengthLabel, exposureTimeLabel,
        fNumberLabel, fileFormatLabel, fileSizeLabel, megapixelsLabel, dimensionsLabel, dateLabel, bracketingLabel;
    std::shared_ptr<ui::ImageView> flashModeImageView, livePhotoImageView;

    // State a test may look at.
    const std::shared_ptr<ZOVMetadataDataSource>& dataSource() const { return dataSource_; }
    const std::shared_ptr<ui::TableView>& metadataTableView() const { return metadataTableView_; }
    const std::shared_ptr<ZOVMetadataPhotoAnnotation>& mapAnnotation() const { return mapAnnotation_; }
    const std::shared_ptr<ui::ImageView>& popupThumbnailView() const { return popupThumbnailView_; }
    bool showsOverUnderExposure() const { return showOverUnderExposure_; }
    const ui::Image& thumbnailImage() const { return thumbnailImage_; }
    // True while the item's thumbnail is still being read.
    bool thumbnailIsComing() const { return thumbnailRequest_.first != nullptr; }
    static ui::Color activeColor() { return ui::Color::white(); }
    static ui::Color inactiveColor() { return ui::Color::white(1.0, 0.15); }
    // The geocoder the pin uses (the application's by default).
    void setGeocoder(std::shared_ptr<maps::Geocoder> geocoder) { geocoder_ = std::move(geocoder); }

private:
    void setInformation();
    void metadataDidArrive(std::optional<base::Dictionary> metadata);
    void showPopupThumbnail();
    std::shared_ptr<ui::TableView> ensureMetadataTableView();
    void updateNavigationButtons();
    bool isCurrent(std::uint64_t generation, const std::shared_ptr<ZOVAsset>& asset) const {
        return generation == generation_ && asset == asset_;
    }

    std::shared_ptr<ZOVAsset> asset_;
    std::weak_ptr<ZOVMetadataViewControllerDelegate> delegate_;
    std::shared_ptr<ui::TableView> metadataTableView_;
    std::shared_ptr<ZOVMetadataDataSource> dataSource_;
    bool didSetInformation_ = false;
    ui::Image thumbnailImage_, thumbnailImageWithExposureVisualization_;
    bool showOverUnderExposure_ = false;
    bool shouldShowPopupThumbnail_ = false;
    // The item's thumbnail while it is read on a worker.
    std::pair<std::shared_ptr<ZOVAsset>, std::int32_t> thumbnailRequest_;
    void cancelThumbnailRequest();
    // Shows the item's thumbnail (null: none) and its histogram; an arrived one pops up when asked.
    void showThumbnail(const ui::Image& thumbnail, bool arrived);
    std::shared_ptr<ui::ImageView> popupThumbnailView_;
    std::shared_ptr<ZOVMetadataPhotoAnnotation> mapAnnotation_;
    std::shared_ptr<maps::Geocoder> geocoder_;
    MapsOpener mapsOpener_;
    // Every information request is tagged with the item and this number; a result for an item the
    // screen has since left (or for an older request of the same one) is dropped.
    std::uint64_t generation_ = 0;
    // The thumbnail shown (counted), and the one whose exposure warnings were asked for.
    std::uint64_t thumbnailGeneration_ = 0, exposureRenderedFor_ = 0;
    ui::Color backgroundColor_ = ui::Color::white(0.25, 1.0);
    ui::Color borderColor_ = ui::Color::white(0.5, 1.0);
};
