// The metadata screen: layout, view modes, key commands, the information requests and the location map.
#include "viewer/ui/metadata/ZOVMetadataViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/ControllerUtilities.h"
#include "engine/core/CIImageOrientation.h"
#include "engine/core/CIImageUtil.h"
#include "engine/core/ZOVDevelopFilter.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/maps/WebMap.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace keys = imageio::keys;

// The controller shows one item at a time in two modes, a scrolling summary and a table of all
// metadata, switched by a segmented control. Setting an asset starts two independent requests, for
// metadata and for a thumbnail; the metadata answer rebuilds the data source, table, labels and
// map pin, and the thumbnail answer feeds the picture, histogram and exposure warnings. Both
// answers hop to the main queue and are dropped unless generation_ and the asset still match. A
// separate thumbnailGeneration_ does the same for the rendered warnings.
ZOVMetadataViewController::ZOVMetadataViewController() = default;
// The request's callback holds the controller only weakly, so letting it run on would be harmless
// but wasted work; cancelling ends it early.
ZOVMetadataViewController::~ZOVMetadataViewController() {
    cancelThumbnailRequest();
}

namespace {

// Text too wide for its cell shrinks to as little as 60% of the font size.
std::shared_ptr<ui::Label> makeLabel(double size = 15, int lines = 1) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(ZOVMetadataViewController::activeColor());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(lines);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.6);
    return label;
}

// One cell of the summary grid: a view holding one control, centred.
std::shared_ptr<ui::View> cell(const std::shared_ptr<ui::View>& content) {
    auto view = std::make_shared<ui::View>();
    view->addSubview(content);
    return view;
}

}  // namespace

// Builds the views and their nesting only. Colours, delegates and gestures follow in viewDidLoad,
// and frames in viewDidLayoutSubviews.
void ZOVMetadataViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->setBackgroundColor(ui::Color::black());
    setView(root);

    summaryView = std::make_shared<ui::ScrollView>();
    // The layout already places this view below the top safe area, so an automatic inset would
    // shift the content a second time.
    summaryView->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    thumbnailImageView = std::make_shared<ui::ImageView>();
    thumbnailImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    thumbnailImageView->setUserInteractionEnabled(true);
    histogramView = std::make_shared<ZOVHistogramView>();
    mapView = std::make_shared<maps::MapView>(base::Rect{0, 0, 320, 200});
    mapView->setTileCache(maps::TileCache::shared());
    noLocationLabel = makeLabel(15);
    noLocationLabel->setText(base::localized("No Location"));
    metadataContainerFGView = std::make_shared<ui::View>();

    makeModelLabel = makeLabel(17);
    isoLabel = makeLabel();
    focalLengthLabel = makeLabel();
    exposureTimeLabel = makeLabel();
    fNumberLabel = makeLabel();
    bracketingLabel = makeLabel();
    fileFormatLabel = makeLabel();
    fileSizeLabel = makeLabel();
    megapixelsLabel = makeLabel();
    dimensionsLabel = makeLabel();
    dateLabel = makeLabel(15, 2);
    // The date has two lines to fill, so it is exempt from the one-line shrinking.
    dateLabel->setAdjustsFontSizeToFitWidth(false);
    flashModeImageView = std::make_shared<ui::ImageView>();
    flashModeImageView->setContentMode(ui::ContentMode::Center);
    livePhotoImageView = std::make_shared<ui::ImageView>();
    livePhotoImageView->setContentMode(ui::ContentMode::Center);

    // The order matters: the layout hands these 13 cells out row by row according to its counts 1,
    // 4, 3, 1, 3, 1. Adding or moving a cell means changing those counts too.
    for (const auto& content : std::vector<std::shared_ptr<ui::View>>{
             makeModelLabel, isoLabel, focalLengthLabel, exposureTimeLabel, fNumberLabel, flashModeImageView,
             bracketingLabel, livePhotoImageView, fileFormatLabel, fileSizeLabel, dimensionsLabel, megapixelsLabel,
             dateLabel})
        metadataContainerFGView->addSubview(cell(content));

    summaryView->addSubview(thumbnailImageView);
    summaryView->addSubview(histogramView);
    summaryView->addSubview(mapView);
    // Added after the map and given the map's frame, so the label covers it when it fades in.
    summaryView->addSubview(noLocationLabel);
    summaryView->addSubview(metadataContainerFGView);
    root->addSubview(summaryView);

    viewModeSegmentedControl = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{base::localized("Summary"), base::localized("Metadata")});
    viewModeSegmentedControl->setSelectedSegmentIndex(0);
    viewModeSegmentedControl->addTarget(
        [this](ui::Control& sender, unsigned) { viewModeChanged(static_cast<ui::SegmentedControl&>(sender)); },
        ui::ControlEvent::ValueChanged);
    viewModeSegmentedControl->sizeToFit();
    previousAssetBarButtonItem = ui::BarButtonItem::withTitle("‹", ui::BarButtonItemStyle::Plain,
                                                              [this](ui::BarButtonItem&) { previousAssetAction(); });
    nextAssetBarButtonItem = ui::BarButtonItem::withTitle("›", ui::BarButtonItemStyle::Plain,
                                                          [this](ui::BarButtonItem&) { nextAssetAction(); });
}

void ZOVMetadataViewController::viewDidLoad() {
    // Cleared before any request, so that a screen loaded without an asset still asks for
    // information when it appears.
    didSetInformation_ = false;
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{thumbnailImageView, mapView, histogramView}) {
        view->setBackgroundColor(backgroundColor_);
        view->layer().setBorderColor(borderColor_);
        view->layer().setBorderWidth(1.0);
    }
    // The container takes the border colour and the cells the background colour; the one-point
    // gaps the layout leaves between cells then show through as grid lines.
    metadataContainerFGView->setBackgroundColor(borderColor_);
    for (const auto& subview : metadataContainerFGView->subviews()) subview->setBackgroundColor(backgroundColor_);
    for (const auto& label : {makeModelLabel, isoLabel, focalLengthLabel, exposureTimeLabel, fNumberLabel, bracketingLabel,
                              dimensionsLabel, dateLabel})
        label->setText("");
    bracketingLabel->setTextColor(inactiveColor());
    flashModeImageView->setTintColor(inactiveColor());
    livePhotoImageView->setTintColor(inactiveColor());
    // From here on the label is shown and hidden through its alpha, which can be animated, and
    // never through its hidden flag.
    noLocationLabel->setHidden(false);
    noLocationLabel->setAlpha(0);
    noLocationLabel->setBackgroundColor(ui::Color::white(0, 0.8));
    mapView->setAlpha(0);
    // shared_from_this needs the controller to be owned by a shared_ptr before its view is loaded.
    mapView->setDelegate(std::dynamic_pointer_cast<maps::MapViewDelegate>(shared_from_this()));
    // The desktop has no Live Photo badge: the badge view stays empty.
    livePhotoImageView->setImage(ui::Image());

    auto self = std::static_pointer_cast<ZOVMetadataViewController>(shared_from_this());
    // The recognisers belong to views this controller owns; a strong reference in their callbacks
    // would form a cycle and keep the screen alive.
    std::weak_ptr<ZOVMetadataViewController> weakSelf = self;
    thumbnailImageView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [weakSelf](ui::GestureRecognizer& r) { if (auto s = weakSelf.lock()) s->thumbnailTapGesture(r); }));
    histogramView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [weakSelf](ui::GestureRecognizer& r) { if (auto s = weakSelf.lock()) s->histogramTapGesture(r); }));
    metadataContainerFGView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [weakSelf](ui::GestureRecognizer& r) { if (auto s = weakSelf.lock()) s->metadataSummaryTapGesture(r); }));

    // Covers an asset set before the view existed. It comes after the labels are blanked, so
    // nothing it shows is wiped.
    if (asset_) setInformation();
    // Luma and the three colour channels start out as opposites, and the tap on the histogram
    // flips all four, so one set or the other is visible.
    bool luma = base::UserDefaults::standard().boolForKey(kHistogramShowLumaKey, false);
    histogramView->setShowLumaChannel(luma);
    histogramView->setShowRedChannel(!luma);
    histogramView->setShowGreenChannel(!luma);
    histogramView->setShowBlueChannel(!luma);
    navigationItem()->setTitleView(viewModeSegmentedControl);
    navigationItem()->setRightBarButtonItems({nextAssetBarButtonItem, previousAssetBarButtonItem});
    updateNavigationButtons();
}

void ZOVMetadataViewController::viewWillAppear(bool animated) {
    if (auto navigation = navigationController()) navigation->setToolbarHidden(true, animated);
    // Runs when no request was made at load time, or when the asset changed while the screen was
    // off the window.
    if (!didSetInformation_) setInformation();
    auto map = mapView;
    // The map starts transparent in viewDidLoad and fades in here; the animation holds the map
    // itself, not the controller.
    ui::View::animate(1.0, [map] { map->setAlpha(1.0); });
}

void ZOVMetadataViewController::viewDidLayoutSubviews() {
    base::Rect bounds = view()->bounds();
    double top = view()->safeAreaInsets().top;
    summaryView->setFrame({0, top, bounds.size.width, bounds.size.height - top});
    // The table exists only once something has asked for it; ensureMetadataTableView requests
    // another layout pass so that it gets this frame.
    if (metadataTableView_) metadataTableView_->setFrame({0, top, bounds.size.width, bounds.size.height - top});
    double width = bounds.size.width, margin = 8;
    // Two equal squares side by side with three margins: a width of 360 gives floor((360 - 24) /
    // 2) = 168, with the histogram starting at x = 184.
    double side = std::floor((width - 3 * margin) / 2);
    thumbnailImageView->setFrame({margin, margin, side, side});
    histogramView->setFrame({2 * margin + side, margin, side, side});
    double mapTop = 2 * margin + side;
    // The map takes 30% of the usable height but at least 120 points: 700 gives 210, and 300 gives
    // 120 instead of 90.
    double mapHeight = std::max(120.0, std::floor((bounds.size.height - top) * 0.3));
    mapView->setFrame({margin, mapTop, width - 2 * margin, mapHeight});
    noLocationLabel->setFrame(mapView->frame());
    double gridTop = mapTop + mapHeight + margin;
    // The camera's rows keep a readable height: where the window is too short (landscape), the summary
    // grows below it and scrolls to them.
    constexpr double kMinimumGridHeight = 7 * 30;
    // Fills what is left below the map. With width 360, height 700 and no top inset, the grid
    // starts at 402 and gets 700 - 402 - 8 = 290, so the content is exactly as tall as the screen
    // and nothing needs scrolling.
    double gridHeight = std::max(kMinimumGridHeight, bounds.size.height - top - gridTop - margin);
    metadataContainerFGView->setFrame({margin, gridTop, width - 2 * margin, gridHeight});
    summaryView->setContentSize({width, gridTop + gridHeight + margin});
    // Rows of the grid: make/model; ISO, focal length, exposure, f-number; flash, bracketing, Live Photo;
    // file name; file size, dimensions, megapixels; date.
    static const std::vector<int> rows = {1, 4, 3, 1, 3, 1};
    double gridWidth = width - 2 * margin, gap = 1;
    // Six rows share seven row heights. At the minimum grid height of 210 that is (210 - 7) / 7 =
    // 29 for an ordinary row and 2 * 29 + 1 = 59 for the date.
    double rowHeight = (gridHeight - gap * double(rows.size() + 1)) / double(rows.size() + 1);  // the date takes two
    const auto& cells = metadataContainerFGView->subviews();
    std::size_t index = 0;
    double y = gap;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        double height = row + 1 == rows.size() ? 2 * rowHeight + gap : rowHeight;
        // One gap goes before each column and one after the last: a grid 344 wide with four
        // columns gives (344 - 5) / 4 = 84.75 per cell, and the second cell starts at 1 + 85.75 =
        // 86.75.
        double cellWidth = (gridWidth - gap * (rows[row] + 1)) / rows[row];
        for (int column = 0; column < rows[row] && index < cells.size(); ++column, ++index) {
            cells[index]->setFrame({gap + column * (cellWidth + gap), y, cellWidth, height});
            // Each cell holds a single content view, inset by two points at the left and right so
            // that text does not touch the grid lines.
            cells[index]->subviews().front()->setFrame({2, 0, cellWidth - 4, height});
        }
        y += height + gap;
    }
}

void ZOVMetadataViewController::didReceiveMemoryWarning() { thumbnailImageWithExposureVisualization_ = ui::Image(); }

void ZOVMetadataViewController::setAsset(std::shared_ptr<ZOVAsset> asset) {
    // The same asset again keeps its results and any requests still under way.
    if (asset == asset_) return;
    asset_ = std::move(asset);
    ++generation_;  // results of the previous item's requests are stale from now on
    // Sampled before view() is called, because that call loads the view if needed. On a first load
    // viewDidLoad already finds asset_ set and requests the information itself, so neither branch
    // below must ask again.
    bool loaded = isViewLoaded();
    view();
    if (loaded && view()->window())
        setInformation();
    else if (loaded)
        didSetInformation_ = false;  // the next appearance asks for this item
    updateNavigationButtons();
}

// Without a delegate both buttons are disabled. The null checks allow a call before loadView has
// created them.
void ZOVMetadataViewController::updateNavigationButtons() {
    auto delegate = delegate_.lock();
    if (previousAssetBarButtonItem)
        previousAssetBarButtonItem->setEnabled(delegate && delegate->metadataViewControllerCanNavigateToPreviousAsset(*this));
    if (nextAssetBarButtonItem)
        nextAssetBarButtonItem->setEnabled(delegate && delegate->metadataViewControllerCanNavigateToNextAsset(*this));
}

std::vector<ui::KeyCommand> ZOVMetadataViewController::keyCommands() const {
    // The method is const but the actions change the controller, hence the cast. The list is built
    // anew on each call, so it follows the delegate's answers and the current mode.
    auto self = const_cast<ZOVMetadataViewController*>(this);
    std::vector<ui::KeyCommand> commands;
    commands.push_back({"[", ui::KeyModifier::Command, base::localized("Back"), [self] { self->backAction(); }});
    commands.push_back({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Back"), [self] { self->backAction(); }});
    auto delegate = delegate_.lock();
    if (delegate && delegate->metadataViewControllerCanNavigateToPreviousAsset(*self))
        commands.push_back({ui::KeyInput::LeftArrow, ui::KeyModifier::None, base::localized("Previous Item"),
                            [self] { self->previousAssetAction(); }});
    if (delegate && delegate->metadataViewControllerCanNavigateToNextAsset(*self))
        commands.push_back({ui::KeyInput::RightArrow, ui::KeyModifier::None, base::localized("Next Item"),
                            [self] { self->nextAssetAction(); }});
    // Return works as a toggle: it offers the summary while the table is showing and the table
    // otherwise.
    if (viewModeSegmentedControl && viewModeSegmentedControl->selectedSegmentIndex() != 0)
        commands.push_back({ui::KeyInput::Return, ui::KeyModifier::None, base::localized("Show Summary"),
                            [self] { self->showDetailsAction(); }});
    else
        commands.push_back({ui::KeyInput::Return, ui::KeyModifier::None, base::localized("Show Metadata"),
                            [self] { self->showMetadataAction(); }});
    return commands;
}

void ZOVMetadataViewController::previousAssetAction() {
    // The table mode hides the summary's picture, so stepping asks for a brief popup of the new
    // item. The flag is set before the delegate is called, because the delegate may change the
    // asset, and so start the thumbnail request, during that call.
    if (viewModeSegmentedControl->selectedSegmentIndex() == 1) shouldShowPopupThumbnail_ = true;
    if (auto delegate = delegate_.lock()) delegate->metadataViewControllerNavigateToPreviousAsset(*this);
}

void ZOVMetadataViewController::nextAssetAction() {
    if (viewModeSegmentedControl->selectedSegmentIndex() == 1) shouldShowPopupThumbnail_ = true;
    if (auto delegate = delegate_.lock()) delegate->metadataViewControllerNavigateToNextAsset(*this);
}

// Both views are set from the one index, so exactly one of them is visible for index 0 or 1. The
// table is created here if metadata has not yet arrived.
void ZOVMetadataViewController::viewModeChanged(ui::SegmentedControl& sender) {
    int index = sender.selectedSegmentIndex();
    summaryView->setHidden(index != 0);
    ensureMetadataTableView()->setHidden(index != 1);
}

void ZOVMetadataViewController::showMetadataAction() {
    viewModeSegmentedControl->setSelectedSegmentIndex(1);
    // Called by hand so that the views follow the new index without relying on the control to send
    // an event for a change made in code.
    viewModeChanged(*viewModeSegmentedControl);
}

void ZOVMetadataViewController::showDetailsAction() {
    viewModeSegmentedControl->setSelectedSegmentIndex(0);
    viewModeChanged(*viewModeSegmentedControl);
}

void ZOVMetadataViewController::backAction() {
    // Ignored while another controller is on top, where the pop would take away that screen and
    // not this one.
    if (!ViewControllerUtil::isTopViewController(*this)) return;
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void ZOVMetadataViewController::thumbnailTapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::kGestureRecognized) return;
    // The choice belongs to the screen, not the item: showThumbnail applies it again to every
    // following picture.
    showOverUnderExposure_ = !showOverUnderExposure_;
    showOverUnderExposure(showOverUnderExposure_);
}

void ZOVMetadataViewController::histogramTapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::kGestureRecognized) return;
    // Flipping all four keeps luma opposite to the colour channels. Only the luma state is stored,
    // since viewDidLoad derives the others from it.
    histogramView->setShowLumaChannel(!histogramView->showLumaChannel());
    histogramView->setShowGreenChannel(!histogramView->showGreenChannel());
    histogramView->setShowRedChannel(!histogramView->showRedChannel());
    histogramView->setShowBlueChannel(!histogramView->showBlueChannel());
    base::UserDefaults::standard().setValue(kHistogramShowLumaKey, histogramView->showLumaChannel());
}

void ZOVMetadataViewController::metadataSummaryTapGesture(ui::GestureRecognizer& recognizer) {
    // metadataDidArrive hides the control for an item without metadata, and a tap must not lead to
    // an empty table then.
    if (recognizer.state() != ui::kGestureRecognized || viewModeSegmentedControl->isHidden()) return;
    viewModeSegmentedControl->setSelectedSegmentIndex(1);
    viewModeChanged(*viewModeSegmentedControl);
}

// Creates the table on first use and returns the same one afterwards. It starts hidden, so
// creating it while the summary is showing changes nothing on screen.
std::shared_ptr<ui::TableView> ZOVMetadataViewController::ensureMetadataTableView() {
    if (metadataTableView_) return metadataTableView_;
    metadataTableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    metadataTableView_->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    metadataTableView_->setBackgroundColor(backgroundColor_);
    metadataTableView_->setRowHeight(24);
    metadataTableView_->setHidden(true);
    metadataTableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    // Copied so that the cell factory, which the table keeps, does not need the controller.
    ui::Color background = backgroundColor_;
    metadataTableView_->registerCell(kCellReuseIdentifier, [background](const std::string& identifier) {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, identifier);
        cell->setBackgroundColor(background);
        cell->textLabel()->setTextColor(ui::Color::lightGray());
        cell->textLabel()->setFont(ui::Font::systemFont(15));
        cell->detailTextLabel()->setTextColor(ui::Color::white());
        cell->detailTextLabel()->setFont(ui::Font::systemFont(15));
        return cell;
    });
    view()->addSubview(metadataTableView_);
    view()->setNeedsLayout();
    return metadataTableView_;
}

int ZOVMetadataViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Before the first metadata arrives there is no data source, and the table is simply empty.
    return dataSource_ ? int(dataSource_->numberOfSections()) : 0;
}

int ZOVMetadataViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // A negative section is refused first, because converting -1 to size_t would turn it into a
    // huge index.
    return dataSource_ && section >= 0 ? int(dataSource_->numberOfRowsInSection(std::size_t(section))) : 0;
}

std::optional<std::string> ZOVMetadataViewController::titleForHeaderInSection(ui::TableView&, int section) {
    return dataSource_ && section >= 0 ? dataSource_->titleForSection(std::size_t(section)) : std::nullopt;
}

std::shared_ptr<ui::TableViewCell> ZOVMetadataViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                   ui::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellReuseIdentifier, indexPath);
    if (auto row = dataSource_ ? dataSource_->rowForIndexPath(indexPath) : nullptr) {
        cell->textLabel()->setText(row->localizedName);
        cell->detailTextLabel()->setText(row->localizedValue);
    }
    return cell;
}

void ZOVMetadataViewController::setInformation() {
    // Set even without an asset, so the next appearance does not ask again; setAsset clears it
    // when an item comes while the screen is off the window.
    didSetInformation_ = true;
    auto asset = asset_;
    if (!asset) return;
    // Captured by value along with the asset: setAsset raises the member, so an answer carrying an
    // older number fails isCurrent.
    std::uint64_t generation = generation_;
    std::weak_ptr<ZOVMetadataViewController> weakSelf =
        std::static_pointer_cast<ZOVMetadataViewController>(shared_from_this());
    asset->getMetadata([weakSelf, generation, asset](std::optional<base::Dictionary> metadata) {
        // The answer always goes through the main queue, because everything below touches views
        // and members used there.
        base::Queue::main().async([weakSelf, generation, asset, metadata] {
            auto self = weakSelf.lock();
            if (!self || !self->isCurrent(generation, asset)) return;  // stepped on meanwhile
            self->metadataDidArrive(metadata);
        });
    });

    auto screen = ui::Screen::main().bounds().size;
    double scale = ui::Screen::main().nativeScale();
    // Half of the longer screen side in pixels: 1920 by 1080 points at scale 2 gives max(3840,
    // 2160) / 2 = 1920.
    double side = std::max(screen.width * scale, screen.height * scale) / 2;
    // The thumbnail is read on a worker (a RAW's takes seconds): none is shown until it comes.
    cancelThumbnailRequest();
    // Passing false leaves a requested popup pending: this empty picture must not use it up before
    // the real one arrives.
    showThumbnail(ui::Image(), false);
    const std::int32_t id = asset->requestThumbnailAtSize(
        {side, side}, false, [weakSelf, generation, asset](const ui::Image& image) {
            base::Queue::main().async([weakSelf, generation, asset, image] {
                auto self = weakSelf.lock();
                if (!self || !self->isCurrent(generation, asset)) return;  // stepped on meanwhile
                // The request is finished, so it is forgotten here and a later cancel does not
                // touch it. Since this step is posted to the main queue, it runs after the id has
                // been stored below, provided setInformation itself runs there.
                self->thumbnailRequest_ = {};
                self->showThumbnail(image, true);
            });
        });
    // An id of 0 is treated as nothing to cancel.
    if (id != 0) thumbnailRequest_ = {asset, id};
}

void ZOVMetadataViewController::cancelThumbnailRequest() {
    // The member is emptied before the cancel call, so calling this again, even from within the
    // cancel, does nothing.
    if (auto [asset, id] = std::exchange(thumbnailRequest_, {}); asset) asset->cancelGetUIImageRequest(id);
}

// Takes a new picture, or an empty one while waiting, and resets everything derived from the old
// one. The old warning image has to go and the generation has to rise before showOverUnderExposure
// runs: otherwise it could show the previous item's warnings, or start a render under the old
// number.
void ZOVMetadataViewController::showThumbnail(const ui::Image& thumbnail, bool arrived) {
    thumbnailImage_ = thumbnail;
    thumbnailImageWithExposureVisualization_ = ui::Image();
    ++thumbnailGeneration_;
    thumbnailImageView->setImage(thumbnailImage_);
    // No thumbnail (an original that cannot be decoded) leaves the histogram empty, not the last item's.
    histogramView->setHistogramFromUIImage(thumbnailImage_);
    showOverUnderExposure(showOverUnderExposure_);
    // The popup is shown once per step. An arrived but empty picture also uses up the flag, though
    // showPopupThumbnail then displays nothing.
    if (arrived && shouldShowPopupThumbnail_) {
        showPopupThumbnail();
        shouldShowPopupThumbnail_ = false;
    }
}

void ZOVMetadataViewController::metadataDidArrive(std::optional<base::Dictionary> metadata) {
    // Read before the dictionary is moved into the data source on the next line.
    bool empty = !metadata || metadata->empty();
    dataSource_ = ZOVMetadataDataSource::dataSourceWithMetadataDictionary(std::move(metadata));
    // The data source is already the new one, so the reload and the summary methods below all read
    // the same item's metadata.
    ensureMetadataTableView()->reloadData();
    viewModeSegmentedControl->setHidden(empty);
    setMakeModelInformation();
    setExposureInformation();
    setFileInformation();
    setDateInformation();
    setLocationInformation();
}

void ZOVMetadataViewController::showOverUnderExposure(bool show) {
    // Three outcomes: switched off shows the plain picture; switched on without a finished render
    // shows the plain picture and starts one; switched on with a render shows that render.
    if (!show || thumbnailImageWithExposureVisualization_.isNull()) {
        // The thumbnail itself until its exposure warnings are rendered.
        thumbnailImageView->setImage(thumbnailImage_);
        if (show) renderExposureVisualization();
        return;
    }
    thumbnailImageView->setImage(thumbnailImageWithExposureVisualization_);
}

void ZOVMetadataViewController::renderExposureVisualization() {
    // One render per thumbnail: the mark is set before queueing, so tapping on, off and on again
    // while it is pending does not queue a second. An empty picture has nothing to render.
    if (thumbnailImage_.isNull() || exposureRenderedFor_ == thumbnailGeneration_) return;
    exposureRenderedFor_ = thumbnailGeneration_;
    // A GL render, with a context of its own the first time: on a worker, one at a time; what it makes
    // is shown only for the thumbnail it was made of.
    static base::Queue renderQueue("com.pixqua.ZOVMetadataViewController.exposure");
    std::weak_ptr<ZOVMetadataViewController> weakSelf =
        std::static_pointer_cast<ZOVMetadataViewController>(shared_from_this());
    // The picture and its generation are copied now, on the calling side; the worker never reads
    // the controller's members.
    gl::renderWork().async(renderQueue, [weakSelf, thumbnail = thumbnailImage_, generation = thumbnailGeneration_] {
        // A closed screen skips the costly render altogether.
        if (weakSelf.expired()) return;
        auto filter = std::make_shared<ZOVDevelopFilter>();
        filter->setValue("inputImage", CIImageOrientation::imageWithUIImage(thumbnail));
        filter->setValue("inputPreExposureWarning", true);
        auto rendered = CIImageUtil::UIImage(filter->outputImage());
        // A failed render leaves the plain thumbnail on display.
        if (!rendered) return;
        base::Queue::main().async(
            [weakSelf, generation, image = *rendered] {
                auto self = weakSelf.lock();
                if (!self || self->thumbnailGeneration_ != generation) return;  // another thumbnail since
                self->thumbnailImageWithExposureVisualization_ = image;
                // The image is stored even if the warnings were switched off meanwhile, so the
                // next tap shows it at once; only the display depends on the switch.
                if (self->showOverUnderExposure_) self->thumbnailImageView->setImage(image);
            },
            "metadata: show the exposure warnings");
    });
}

void ZOVMetadataViewController::showPopupThumbnail() {
    // Stepping quickly can bring a new popup before the last one has faded, so the old one is
    // taken down first.
    if (popupThumbnailView_) popupThumbnailView_->removeFromSuperview();
    popupThumbnailView_ = nullptr;
    if (thumbnailImage_.isNull()) return;
    base::Size image = thumbnailImage_.size();
    base::Rect table = ensureMetadataTableView()->frame();
    // Fits the picture into half the table's width and height, keeping its proportions: a 1000 by
    // 500 picture over a 400 by 600 table gives min(0.2, 0.6) = 0.2, so 200 by 100.
    double scale = std::min(table.size.width * 0.5 / image.width, table.size.height * 0.5 / image.height);
    auto popup = std::make_shared<ui::ImageView>(thumbnailImage_);
    popup->setFrame({8, table.minY() + 8, image.width * scale, image.height * scale});
    popup->setContentMode(ui::ContentMode::ScaleAspectFit);
    popup->layer().setBorderWidth(2.0);
    popup->layer().setBorderColor(ui::Color::lightGray());
    view()->addSubview(popup);
    popupThumbnailView_ = popup;
    // The timer does not own the popup: one that has been replaced and released by then is left
    // alone.
    std::weak_ptr<ui::ImageView> weakPopup = popup;
    base::Queue::main().after(0.5, [weakPopup] {
        auto shown = weakPopup.lock();
        if (!shown) return;
        ui::View::animate(0.3, [shown] { shown->setAlpha(0); }, [weakPopup](bool) {
            if (auto faded = weakPopup.lock()) faded->removeFromSuperview();
        });
    });
}

void ZOVMetadataViewController::setLocationInformation() {
    auto location = asset_ ? asset_->location() : std::nullopt;
    auto label = noLocationLabel;
    // Without a location the label covers the map and the pin goes. Clearing mapAnnotation_ also
    // means that the next located item counts as the first and gets a fresh region.
    if (!location) {
        ui::View::animate(0.3, [label] { label->setAlpha(1.0); });
        if (mapAnnotation_) {
            mapView->deselectAnnotation(mapAnnotation_, true);
            mapView->removeAnnotation(mapAnnotation_);
            mapAnnotation_ = nullptr;
        }
        return;
    }
    ui::View::animate(0.3, [label] { label->setAlpha(0); });
    maps::Coordinate coordinate{location->latitude, location->longitude};
    std::optional<double> direction, altitude;
    if (auto gps = dataSource_ ? dataSource_->gps() : std::nullopt) {
        auto found = gps->find(keys::GPSImgDirection);
        if (found != gps->end() && found->second.isNumber()) direction = found->second.toDouble();
        found = gps->find(keys::GPSAltitude);
        if (found != gps->end() && found->second.isNumber()) {
            altitude = found->second.toDouble();
            auto reference = gps->find(keys::GPSAltitudeRef);
            // A reference of 1 means below sea level, and the pin expects that as a negative
            // altitude: 12.5 with reference 1 becomes -12.5 and is titled "13 mbsl" in English.
            if (reference != gps->end() && reference->second.toInt() == 1) altitude = -*altitude;
        }
    }
    // Remembered before the pin may be dropped below, since both the animated centring and the
    // choice to keep the zoom depend on whether a pin was there when the item changed.
    bool hadPin = mapAnnotation_ != nullptr;
    mapView->setCenterCoordinate(coordinate, hadPin);
    if (mapAnnotation_) {
        auto pinView = mapView->viewForAnnotation(mapAnnotation_.get());
        // The kind of view, plain pin or arrow, is chosen when the annotation is added. When the
        // new item gains or loses a direction, the annotation is removed so that a new one gets
        // the right view.
        if (pinView && pinView->showsDirection() != direction.has_value()) {
            mapView->removeAnnotation(mapAnnotation_);
            mapAnnotation_ = nullptr;
        }
    }
    // Only the first pin sets the region, 5000 by 5000 metres around it. Later items just move the
    // centre, so a zoom the user chose survives stepping.
    if (!hadPin) mapView->setRegion(mapView->regionThatFits(maps::regionMakeWithDistance(coordinate, 5000, 5000)), false);
    if (mapAnnotation_) {
        // Closes the callout, which describes the place the pin is about to leave.
        mapView->deselectAnnotation(mapAnnotation_, true);
        auto pin = mapAnnotation_;
        auto map = mapView;
        // The existing pin glides to its new place. setLocation also clears the old address, so
        // the next selection looks it up again.
        ui::View::animate(0.3, [pin, map, coordinate] {
            pin->setLocation(coordinate);
            map->refreshAnnotationPosition(pin.get());
        });
        pin->setDirection(direction);
        pin->setAltitude(altitude);
        // The cast yields null for a plain pin, which has no arrow to turn.
        auto pinView = std::dynamic_pointer_cast<ZOVMetadataPhotoAnnotationView>(mapView->viewForAnnotation(pin.get()));
        if (pinView && direction) pinView->setDirection(direction);
    } else {
        mapAnnotation_ = std::make_shared<ZOVMetadataPhotoAnnotation>(coordinate, direction, altitude);
        // Handed over before the pin is added to the map, so that even its first lookup uses this
        // geocoder.
        if (geocoder_) mapAnnotation_->setGeocoder(geocoder_);
        mapView->addAnnotation(mapAnnotation_);
    }
}

std::shared_ptr<maps::AnnotationView> ZOVMetadataViewController::viewForAnnotation(
    maps::MapView&, const std::shared_ptr<maps::Annotation>& annotation) {
    auto pin = std::dynamic_pointer_cast<ZOVMetadataPhotoAnnotation>(annotation);
    // Null for any annotation that is not this screen's own pin.
    if (!pin) return nullptr;
    if (!pin->direction()) {
        // The map's pin, with the callout a tap shows: the coordinates, the address once found and the
        // button that opens the place in a map.
        auto plain = std::make_shared<maps::PinAnnotationView>(annotation, "");
        plain->setCanShowCallout(true);
        plain->setRightCalloutAccessoryView(ui::Button::create(ui::ButtonType::DetailDisclosure));
        return plain;
    }
    auto view = std::make_shared<ZOVMetadataPhotoAnnotationView>(annotation, "");
    auto direction = pin->direction();
    // The pin's direction must be handed to the view here, because the view's constructor leaves
    // the arrow pointing up.
    ui::View::animate(0.3, [view, direction] { view->setDirection(direction); });
    return view;
}

void ZOVMetadataViewController::didSelectAnnotationView(maps::MapView&, maps::AnnotationView& view) {
    auto pin = std::dynamic_pointer_cast<ZOVMetadataPhotoAnnotation>(view.annotation());
    if (!pin) return;
    std::weak_ptr<maps::MapView> weakMap = mapView;
    std::weak_ptr<ZOVMetadataPhotoAnnotation> weakPin = pin;
    // The address is looked up only when the pin is selected. The answer may come after the map or
    // pin is gone, so both are held weakly and the open callout is refreshed only if both remain.
    pin->updateSubtitleIfNeeded([weakMap, weakPin] {
        auto shown = weakMap.lock();
        auto located = weakPin.lock();
        if (shown && located) shown->refreshCallout(located.get());
    });
}

void ZOVMetadataViewController::calloutAccessoryControlTapped(maps::MapView&, maps::AnnotationView& view, ui::Control&) {
    auto pin = std::dynamic_pointer_cast<ZOVMetadataPhotoAnnotation>(view.annotation());
    if (!pin) return;
    std::string name = pin->title().value_or("");
    // An opener that has been set replaces the desktop launcher entirely, including the alert
    // below.
    if (mapsOpener_) {
        mapsOpener_(pin->coordinate(), name);
        return;
    }
    const maps::Coordinate place = pin->coordinate();
    auto& launcher = ui::DesktopLauncher::shared();
    // The alert is reserved for an opener that could not be started. Success returns through the
    // first test, and any other failure returns silently through the second.
    if (launcher.openLocation(place.latitude, place.longitude, maps::webMapURL(place)) ||
        !launcher.openerFailedToStart())
        return;
    auto alert = ui::AlertController::create(
        base::localized("Unable to Open the Map"),
        base::localized("No application could be started to show the place. Places are opened through the "
                        "desktop's opener, xdg-open (package xdg-utils)."),
        ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    presentViewController(alert, true);
}
