/*
 * Builds a two-line title with a small bar beneath it and fills it from one item. setAsset stores
 * the item and hands over to updateMainTitle, which reads dates, time zone, screenshot flag and
 * file name from it and lets ViewerMetadataText choose the words. The methods that touch the
 * labels or the bar load the view first, so they can be called before it is on screen.
 */
#include "viewer/ui/ZOVMetadataNavigationBarViewController.h"

#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Clock.h"
#include "platform/photos/PhotoLibrary.h"
#include "viewer/core/ViewerMetadataText.h"

namespace {
constexpr double kDragBarDuration = 0.3;

// Takes the title of the first moment the library returns for the item, hence the fetch limit of
// 1. An item without a library, or in no moment, gives an empty string, which is passed on to
// ViewerMetadataText::title.
std::string momentTitle(const ZOVAsset& asset) {
    const auto& item = asset.phAsset();
    auto library = item ? item->library() : nullptr;
    if (!library) return {};
    photos::FetchOptions options;
    options.fetchLimit = 1;
    auto moments = library->fetchAssetCollectionsContainingAsset(*item, photos::AssetCollectionType::Moment, options);
    if (moments.count() == 0) return {};
    auto moment = moments.objectAtIndex(0);
    return moment ? moment->localizedTitle() : std::string();
}
}  // namespace

void ZOVMetadataNavigationBarViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 200, 44});
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFrame({0, 4, 200, 20});
    titleLabel_->setFont(ui::Font::boldSystemFont(15));
    subtitleLabel_ = std::make_shared<ui::Label>();
    subtitleLabel_->setFrame({0, 23, 200, 14});
    subtitleLabel_->setFont(ui::Font::systemFont(11));
    for (auto& label : {titleLabel_, subtitleLabel_}) {
        label->setTextColor(ui::Color::white());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        root->addSubview(label);
    }
    // Centred in the 200-point root: 86 + 28 + 86 = 200. The two flexible margins keep it centred
    // when the root changes width.
    dragBarView_ = std::make_shared<ui::View>(base::Rect{86, 39, 28, 4});
    dragBarView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    dragBarView_->setBackgroundColor(ui::Color::white(0.6));
    root->addSubview(dragBarView_);
    setView(root);
}

void ZOVMetadataNavigationBarViewController::viewDidLoad() { dragBarView_->layer().setCornerRadius(2.0); }

void ZOVMetadataNavigationBarViewController::setAsset(const std::shared_ptr<ZOVAsset>& asset) {
    asset_ = asset;
    updateMainTitle();
}

void ZOVMetadataNavigationBarViewController::updateMainTitle() {
    loadViewIfNeeded();
    if (!asset_) {
        titleLabel_->setText("");
        subtitleLabel_->setText("");
        return;
    }
    auto texts = ViewerMetadataText::dateTexts(asset_->creationDate(), base::Clock::current().wallTime(),
                                               asset_->creationTimeZone());
    bool screenshot = (asset_->mediaSubtypes() & photos::kMediaSubtypePhotoScreenshot) != 0;
    titleLabel_->setText(ViewerMetadataText::title(momentTitle(*asset_), screenshot, texts.time,
                                                   asset_->originalFilename().value_or("")));
    subtitleLabel_->setText(texts.subtitle);
}

void ZOVMetadataNavigationBarViewController::showDragBar(bool show, bool animated) {
    loadViewIfNeeded();
    auto bar = dragBarView_;
    auto target = show ? base::AffineTransform::identity()
                       : base::AffineTransform::translation(0, kDragBarHiddenOffset);
    // Unhidden before either slide, or the movement would not be seen. Hidden, the bar ends 8
    // points lower, at 47 instead of 39, below the root's 44-point height.
    bar->setHidden(false);
    ui::View::animate(
        animated ? kDragBarDuration : 0, [bar, target] { bar->setTransform(target); },
        [bar, show](bool finished) {
            // Only a hide that ran to its end hides the bar.
            if (finished && !show) bar->setHidden(true);
        });
}
