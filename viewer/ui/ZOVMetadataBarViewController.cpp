/*
 * Shows a strip of facts about the current item below a navigation bar. An item's own facts are
 * shown at once, and its shooting data is filled in when the metadata read returns; a generation
 * counter drops results for earlier items. The strip opens and closes by sliding a container
 * inside a clipping root view, with infoContainerTop_ holding its position. Every change of text,
 * height or position ends in layoutInfoContainer, which computes all frames anew.
 */
#include "viewer/ui/ZOVMetadataBarViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "viewer/core/ViewerMetadataText.h"
#include "viewer/ui/ViewerGlyphs.h"

namespace {
constexpr double kAnimationDuration = 0.3;
constexpr double kNoExifAlpha = 0.55;
}  // namespace

ZOVMetadataBarViewController::ZOVMetadataBarViewController() = default;

void ZOVMetadataBarViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 24});
    // Clipping is what hides a closed bar: the container then sits one full height above the root
    // and nothing of it is drawn.
    root->setClipsToBounds(true);
    root->setBackgroundColor(ui::Color::clear());
    infoContainerView_ = std::make_shared<ui::View>(base::Rect{0, 0, 375, 24});
    infoContainerView_->setBackgroundColor(ui::Color(0, 0, 0, 0.55));
    root->addSubview(infoContainerView_);
    // Adds each label to the sliding container, not to the root, so that it moves with the bar.
    auto label = [&](ui::TextAlignment alignment) {
        auto l = std::make_shared<ui::Label>();
        l->setTextColor(ui::Color::white());
        l->setTextAlignment(alignment);
        l->setFont(ui::Font::systemFont(12));
        infoContainerView_->addSubview(l);
        return l;
    };
    fileFormatLabel_ = label(ui::TextAlignment::Left);
    mainInfoLabel_ = label(ui::TextAlignment::Center);
    // A long shooting line (a long camera name on a narrow window) is drawn smaller rather than cut.
    mainInfoLabel_->setAdjustsFontSizeToFitWidth(true);
    mainInfoLabel_->setMinimumScaleFactor(kMainInfoMinimumScale);
    bracketingLabel_ = label(ui::TextAlignment::Right);
    auto badge = [&](const char* name) {
        auto view = std::make_shared<ui::ImageView>(ViewerGlyphs::named(name));
        view->setContentMode(ui::ContentMode::ScaleAspectFit);
        view->setTintColor(ui::Color::white());
        infoContainerView_->addSubview(view);
        return view;
    };
    flashModeImageView_ = badge("FlashOffButton");
    gpsBadgeImageView_ = badge("LocationBadge");
    liveBadgeImageView_ = badge("LivePhotoBadge");
    setView(root);
}

void ZOVMetadataBarViewController::viewDidLoad() {
    for (const std::shared_ptr<ui::View>& faint : std::vector<std::shared_ptr<ui::View>>{
             bracketingLabel_, liveBadgeImageView_, gpsBadgeImageView_, flashModeImageView_})
        faint->setAlpha(kFaintAlpha);
    mainInfoLabel_->setText("");
    liveBadgeImageView_->setImage(ViewerGlyphs::named("LivePhotoBadge"));
    // As a template the badge is drawn in the view's white tint instead of its own colours.
    gpsBadgeImageView_->setImage(
        gpsBadgeImageView_->image().withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    // The bar starts closed, moved up by its whole height.
    infoContainerTop_ = -view()->frame().size.height;
    layoutInfoContainer();
}

// Places everything from the two edges inwards. At 375 by 24 with short side texts, the badges are
// 18 wide and start at 349, 325 and 301, which leaves the right edge at 295. The right label takes
// 60 from 235, the format label 48 from 8, and the middle label gets 169 from 60.
void ZOVMetadataBarViewController::layoutInfoContainer() {
    base::Rect bounds = view()->bounds();
    double height = barHeight_ > 0 ? barHeight_ : bounds.size.height;
    infoContainerView_->setFrame({0, infoContainerTop_, bounds.size.width, height});
    double width = bounds.size.width, badge = height - 6;
    // The side labels are as wide as their texts need (a long video's duration, a RAW format's name),
    // at least as wide as the design's columns; the shooting data takes what is left between them.
    auto fitting = [](const ui::Label& label, double minimum) {
        // Rounded up with 2 points to spare so that the text is not cut: a text 50.3 wide gets 53.
        return std::max(minimum, std::ceil(label.sizeThatFits({0, 0}).width) + 2);
    };
    double formatWidth = fitting(*fileFormatLabel_, 48);
    fileFormatLabel_->setFrame({8, 0, formatWidth, height});
    double right = width - 8;
    for (auto& view : {liveBadgeImageView_, gpsBadgeImageView_, flashModeImageView_}) {
        right -= badge;
        view->setFrame({right, 3, badge, badge});
        right -= 6;
    }
    double bracketingWidth = fitting(*bracketingLabel_, 60);
    bracketingLabel_->setFrame({right - bracketingWidth, 0, bracketingWidth, height});
    double left = 8 + formatWidth + 4;
    // On a narrow window the side labels can use up the whole width, so the middle one's width
    // stops at zero instead of going negative.
    mainInfoLabel_->setFrame({left, 0, std::max(0.0, right - bracketingWidth - 6 - left), height});
}

void ZOVMetadataBarViewController::viewDidLayoutSubviews() {
    layoutInfoContainer();
}

void ZOVMetadataBarViewController::setBarHeight(double height) {
    if (height == barHeight_) return;
    barHeight_ = height;
    // The text is 8 points smaller than the bar: a height of 24 gives size 16.
    ui::Font font = ui::Font::systemFont(height - 8);
    mainInfoLabel_->setFont(font);
    fileFormatLabel_->setFont(font);
    bracketingLabel_->setFont(font);
    if (isViewLoaded()) {
        base::Rect frame = view()->frame();
        frame.size.height = height;
        view()->setFrame(frame);
        // A closed bar has to move by the new height. Growing from 24 to 32 with the old top of
        // -24 would leave 8 points showing.
        if (!barOpen_) infoContainerTop_ = -height;
        layoutInfoContainer();
    }
}

void ZOVMetadataBarViewController::setAsset(const std::shared_ptr<ZOVAsset>& asset) {
    asset_ = asset;
    // Raised for a null asset too, so a read still running for the item before cannot fill the
    // emptied bar.
    std::uint64_t generation = ++assetGeneration_;
    // What the item itself knows (its file type, duration, brackets and badges) shows at once; its
    // shooting data follows when its file's headers are read, which on a busy machine can take seconds
    // behind the pictures being decoded: meanwhile nothing of the item before stays on the bar.
    showInformationFromAsset();
    if (!asset) {
        setInformationFromMetadata(std::nullopt);
        return;
    }
    // Weak, so a slow read does not keep the bar alive after its screen has gone.
    std::weak_ptr<ZOVMetadataBarViewController> weak =
        std::static_pointer_cast<ZOVMetadataBarViewController>(shared_from_this());
    asset->getMetadata([weak, generation](std::optional<base::Dictionary> metadata) {
        // Carried over to the main queue first, so the generation is compared and the views are
        // changed there, whichever queue the read answers on.
        base::Queue::main().async([weak, generation, metadata = std::move(metadata)] {
            auto bar = weak.lock();
            // A result for an item the bar no longer shows is dropped.
            if (bar && generation == bar->assetGeneration_) bar->setInformationFromMetadata(metadata);
        });
    });
}

// Also clears what only metadata can tell, namely the shooting line and the flash, so it has to
// run before those are filled in. The view is loaded first because the labels are made in
// loadView.
void ZOVMetadataBarViewController::showInformationFromAsset() {
    loadViewIfNeeded();
    auto asset = asset_;
    fileFormatLabel_->setText(
        asset ? ViewerMetadataText::fileTypeLabel(asset->originalFilename().value_or("")) : std::string());
    // The right-hand label serves two purposes: a video's duration, or a photo's bracketing text.
    // A photo without bracketing shows a faint "HDR" in its place.
    if (asset && asset->assetType() == ZOVAsset::kAssetTypeVideo) {
        bracketingLabel_->setText(ViewerMetadataText::durationText(asset->duration()));
        bracketingLabel_->setAlpha(1);
    } else {
        std::string bracketing = asset ? asset->bracketingInfoLabelText().value_or("") : std::string();
        bracketingLabel_->setText(bracketing.empty() ? base::localized("HDR") : bracketing);
        bracketingLabel_->setAlpha(bracketing.empty() ? kFaintAlpha : 1);
    }
    gpsBadgeImageView_->setAlpha(asset && asset->location() ? 1 : kFaintAlpha);
    liveBadgeImageView_->setAlpha(
        asset && (asset->mediaSubtypes() & photos::kMediaSubtypePhotoLive) ? 1 : kFaintAlpha);
    mainInfoLabel_->setText("");
    flashFired_ = false;
    flashModeImageView_->setImage(ViewerGlyphs::named("FlashOffButton"));
    flashModeImageView_->setAlpha(kFaintAlpha);
    bracketingLabel_->setHidden(false);
    // The side labels are sized to their texts, so new texts need new frames.
    layoutInfoContainer();
}

// Starts again from the item's own facts and then adds the shooting data. Without a line to show,
// the label reads "No Exif" at reduced opacity.
void ZOVMetadataBarViewController::setInformationFromMetadata(
    const std::optional<base::Dictionary>& metadata) {
    showInformationFromAsset();
    ui::View::animate(kAnimationDuration, [&] {
        if (auto line = ViewerMetadataText::mainInfoLine(metadata)) {
            mainInfoLabel_->setText(*line);
            mainInfoLabel_->setAlpha(1);
        } else {
            mainInfoLabel_->setText(base::localized("No Exif"));
            mainInfoLabel_->setAlpha(kNoExifAlpha);
        }
    });
    // Set only now because showInformationFromAsset above resets it to false.
    flashFired_ = ViewerMetadataText::flashFired(metadata);
    // Tells a flash that did not fire from one that is not recorded: both show the off glyph, but
    // the first at full opacity and the second faint.
    bool hasFlash = ViewerMetadataText::hasFlashValue(metadata);
    ui::View::animate(kAnimationDuration, [&] {
        flashModeImageView_->setImage(ViewerGlyphs::named(flashFired_ ? "FlashOnButton" : "FlashOffButton"));
        flashModeImageView_->setAlpha(hasFlash ? 1 : kFaintAlpha);
    });
    layoutInfoContainer();
}

// Does nothing when the state is unchanged, whereas the overload with `animated` lays the bar out
// again each time.
void ZOVMetadataBarViewController::setBarOpen(bool open) {
    if (open != barOpen_) setBarOpen(open, false);
}

void ZOVMetadataBarViewController::setBarOpen(bool open, bool animated) {
    barOpen_ = open;
    loadViewIfNeeded();
    // Finishes pending layout before the animation, so that only the slide to the new top is
    // animated.
    view()->layoutIfNeeded();
    infoContainerTop_ = open ? 0 : -view()->frame().size.height;
    ui::View::animate(animated ? kAnimationDuration : 0, [this] { layoutInfoContainer(); });
}

// Makes the bar a sibling of the navigation bar, so that the navigation bar's frame can be used
// directly: at y 20 and height 44 this view starts at 64. Without a navigation bar in a superview
// nothing happens.
void ZOVMetadataBarViewController::attachToNavigationBar(
    const std::shared_ptr<ui::NavigationBar>& navigationBar) {
    auto superview = navigationBar ? navigationBar->superview() : nullptr;
    if (!superview) return;
    base::Rect below = navigationBar->frame();
    double height = barHeight_ > 0 ? barHeight_ : view()->frame().size.height;
    view()->setFrame({0, below.origin.y + below.size.height, superview->bounds().size.width, height});
    // Lets the width follow the superview when that is resized.
    view()->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    superview->addSubview(view());
    layoutInfoContainer();
}
