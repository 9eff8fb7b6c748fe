/*
 * Shows one grid item as a picture with small marks laid over it: edited bar, video bar with
 * duration, subtype badge, bracket and file-type labels, and selection mark. The views are made
 * when first needed, and the setters for the marks return early when the value is unchanged, so
 * stored values and visible marks have to change together. prepareForReuse() clears some of both
 * for the next item, while the edited and video states stay until their setters are called. When a
 * layout makes the cell larger than the picture last asked for, the stored request is called again
 * with the new pixel size.
 */
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Format.h"
#include "platform/ui/Screen.h"

namespace {

// Black at half opacity, so the white text and glyphs stay readable over a bright picture.
const ui::Color kMarkBackground = ui::Color::white(0, 0.5);

// The result may be a null image, so callers test for it and fall back on a fixed size or show no
// badge.
ui::Image sharedImage(const char* name) {
    return ui::Image::named(name);
}

// The video bar: the camera glyph at its left, clear of the thumbnail's edge, and the duration right-aligned
// after it, clear of the right one. Laid out at every size the cell takes (a cell may be made before its
// size is known, and a reused cell changes size with the grid).
class VideoBar : public ui::View {
public:
    static constexpr double kInset = 4;
    VideoBar(const base::Rect& frame, base::Size iconSize) : ui::View(frame), iconSize_(iconSize) {}
    // Until this has run the label and icon are null, which is why layoutSubviews() tests each.
    // The closing layout call gives both their frames without waiting for the next layout pass.
    void addMarks(const ui::Image& icon) {
        label_ = std::make_shared<ui::Label>();
        label_->setBackgroundColor(ui::Color::clear());
        label_->setTextColor(ui::Color::white());
        label_->setFont(ui::Font::boldSystemFont(11));
        label_->setTextAlignment(ui::TextAlignment::Right);
        addSubview(label_);
        icon_ = std::make_shared<ui::ImageView>(icon);
        addSubview(icon_);
        layoutSubviews();
    }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    void layoutSubviews() override {
        ui::View::layoutSubviews();
        const base::Size size = bounds().size;
        if (icon_) icon_->setFrame({kInset, size.height - iconSize_.height, iconSize_.width, iconSize_.height});
        // In a bar 100 wide with an icon 16 wide the label starts at 20 and is 75 wide, ending 5
        // points before the right edge. In a very narrow bar the width stops at 0 instead of going
        // negative.
        const double left = kInset + iconSize_.width;
        if (label_) label_->setFrame({left, 0, std::max(size.width - left - 5, 0.0), size.height});
    }

private:
    base::Size iconSize_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::ImageView> icon_;
};

}  // namespace

ZOVThumbnailCollectionViewCell::ZOVThumbnailCollectionViewCell() = default;

// Made on first use and put at index 0, behind marks that may already be there.
std::shared_ptr<ui::ImageView> ZOVThumbnailCollectionViewCell::thumbnailImageView() {
    if (!thumbnailImageView_) {
        auto content = contentView();
        thumbnailImageView_ = std::make_shared<ui::ImageView>(content->bounds());
        thumbnailImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        // Takes the mode set earlier, as setImageContentMode() may be called before the view
        // exists.
        thumbnailImageView_->setContentMode(imageContentMode_);
        thumbnailImageView_->setBackgroundColor(ui::Color::clear());
        thumbnailImageView_->setClipsToBounds(true);
        content->insertSubview(thumbnailImageView_, 0);
    }
    return thumbnailImageView_;
}

// Unlike setImage(), asking for the image does not create the view.
ui::Image ZOVThumbnailCollectionViewCell::image() const {
    return thumbnailImageView_ ? thumbnailImageView_->image() : ui::Image();
}

void ZOVThumbnailCollectionViewCell::setImage(const ui::Image& image) {
    thumbnailImageView()->setImage(image);
}

void ZOVThumbnailCollectionViewCell::setImageContentMode(ui::ContentMode mode) {
    imageContentMode_ = mode;
    if (thumbnailImageView_) thumbnailImageView_->setContentMode(mode);
}

// The bar exists only while the item is edited; it is dropped afterwards and made again at the
// cell's size of that time.
void ZOVThumbnailCollectionViewCell::setEdited(bool edited) {
    if (edited == edited_) return;
    edited_ = edited;
    auto content = contentView();
    if (edited) {
        if (!editedOverlayView_) {
            double w = content->bounds().size.width, h = content->bounds().size.height;
            // A centred bar 4 points high along the bottom, half as wide as the cell is high: in a
            // cell of 100 by 100 it starts at (25, 96) and is 50 wide. The flexible margins keep
            // its size and its place at the bottom when the cell changes size.
            editedOverlayView_ = std::make_shared<ui::View>(base::Rect{(w - h / 2) / 2, h - 4, h / 2, 4});
            editedOverlayView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                                    ui::Autoresizing::FlexibleRightMargin |
                                                    ui::Autoresizing::FlexibleTopMargin);
            editedOverlayView_->setBackgroundColor(tintColor());
            editedOverlayView_->layer().setCornerRadius(1.5);
            editedOverlayView_->layer().setBorderColor(ui::Color::black());
            editedOverlayView_->layer().setBorderWidth(0.5);
        }
        content->addSubview(editedOverlayView_);
    } else if (editedOverlayView_) {
        editedOverlayView_->removeFromSuperview();
        editedOverlayView_.reset();
    }
}

void ZOVThumbnailCollectionViewCell::setIsVideo(bool isVideo) {
    if (isVideo == isVideo_) return;
    isVideo_ = isVideo;
    auto content = contentView();
    if (isVideo) {
        if (!videoOverlayView_) {
            // Loaded once and shared by all cells; without the image the bar is laid out for a
            // glyph of 16 by 16.
            static const ui::Image icon = sharedImage("VideoOverlay");
            base::Size iconSize = icon.isNull() ? base::Size{16, 16} : icon.size();
            double w = content->bounds().size.width, h = content->bounds().size.height;
            auto bar = std::make_shared<VideoBar>(base::Rect{0, h - iconSize.height, w, iconSize.height}, iconSize);
            bar->addMarks(icon);
            bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
            bar->setBackgroundColor(kMarkBackground);
            // Held weakly: the bar owns the label, so once the bar is dropped the lock in
            // updateVideoDurationLabel() fails and nothing is written.
            videoDurationLabel_ = bar->label();
            videoOverlayView_ = bar;
        }
        content->addSubview(videoOverlayView_);
        // The duration may have been set before the bar existed, so it is written now.
        updateVideoDurationLabel();
    } else if (videoOverlayView_) {
        videoOverlayView_->removeFromSuperview();
        videoOverlayView_.reset();
    }
}

void ZOVThumbnailCollectionViewCell::setVideoDuration(double seconds) {
    if (seconds == videoDuration_) return;
    videoDuration_ = seconds;
    // Without a bar this does nothing; setIsVideo() writes the stored duration later.
    updateVideoDurationLabel();
}

// Fractions are cut off, not rounded: 59.9 gives "0:59" and 65 gives "1:05". From one hour on,
// hours are added and each part has two digits: 3725 gives "01:02:05".
std::string ZOVThumbnailCollectionViewCell::durationText(double seconds) {
    long whole = static_cast<long>(std::floor(seconds));
    long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
    if (hours == 0) return base::format("%ld:%02ld", minutes, rest);
    return base::format("%02ld:%02ld:%02ld", hours, minutes, rest);
}

void ZOVThumbnailCollectionViewCell::updateVideoDurationLabel() {
    auto label = videoDurationLabel_.lock();
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!label || !(videoDuration_ > 0)) return;
    label->setText(durationText(videoDuration_));
}

void ZOVThumbnailCollectionViewCell::setMediaSubtypes(std::uint64_t subtypes) {
    if (subtypes == mediaSubtypes_) return;
    mediaSubtypes_ = subtypes;
    ui::Image badge;
    // One badge at most: with several bits set, depth effect wins over panorama, and panorama over
    // live photo.
    if (subtypes & kMediaSubtypeDepthEffect)
        badge = sharedImage("DepthEffectBadge");
    else if (subtypes & kMediaSubtypePanorama)
        badge = sharedImage("PanoramaBadge");
    else if (subtypes & kMediaSubtypeLivePhoto)
        badge = sharedImage("LivePhotoBadge");
    if (!badge.isNull()) {
        auto content = contentView();
        if (!mediaSubtypeOverlayImageView_) {
            double h = content->bounds().size.height;
            // One point from the left and bottom edges: a badge 20 high in a cell 100 high starts
            // at y 79.
            mediaSubtypeOverlayImageView_ = std::make_shared<ui::ImageView>(
                base::Rect{1, h - badge.size().height - 1, badge.size().width, badge.size().height});
            mediaSubtypeOverlayImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                                               ui::Autoresizing::FlexibleRightMargin |
                                                               ui::Autoresizing::FlexibleTopMargin);
            mediaSubtypeOverlayImageView_->setBackgroundColor(kMarkBackground);
            mediaSubtypeOverlayImageView_->setClipsToBounds(true);
            mediaSubtypeOverlayImageView_->layer().setCornerRadius(5);
        }
        if (!mediaSubtypeOverlayImageView_->superview()) content->addSubview(mediaSubtypeOverlayImageView_);
    }
    // With no badge to show, an existing view is only hidden, ready for the next change; if none
    // was made yet, none is created.
    if (mediaSubtypeOverlayImageView_) {
        mediaSubtypeOverlayImageView_->setImage(badge);
        mediaSubtypeOverlayImageView_->setHidden(badge.isNull());
    }
}

std::shared_ptr<ui::Label> ZOVThumbnailCollectionViewCell::makeMarkLabel() const {
    auto label = std::make_shared<ui::Label>();
    // Only a starting size; updateMarkLabel() fits the label to its text.
    label->setFrame({0, 0, 18, 18});
    label->setBackgroundColor(kMarkBackground);
    label->setTextColor(ui::Color::white());
    label->setFont(ui::Font::systemFont(11));
    label->setTextAlignment(ui::TextAlignment::Center);
    // Without clipping, the rounded corners would not cut the background.
    label->setClipsToBounds(true);
    label->layer().setCornerRadius(3);
    return label;
}

// Shared by the bracket and file-type marks. The label is passed by reference because it is
// created and dropped here on behalf of the caller's member; missing and empty text both remove
// it.
void ZOVThumbnailCollectionViewCell::updateMarkLabel(std::shared_ptr<ui::Label>& label,
                                                     const std::optional<std::string>& text, bool atBottom) {
    if (!text || text->empty()) {
        if (label) label->removeFromSuperview();
        label.reset();
        return;
    }
    // The bracket label hangs from the cell's top; the file-type label sits on the thumbnail's bottom.
    std::shared_ptr<ui::View> host =
        atBottom ? std::shared_ptr<ui::View>(thumbnailImageView()) : contentView();
    if (!label) {
        label = makeMarkLabel();
        label->setAutoresizingMask(
            ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
            (atBottom ? ui::Autoresizing::FlexibleTopMargin : ui::Autoresizing::FlexibleBottomMargin));
    }
    // The file-type label goes inside the picture view and so lies beneath marks on the content
    // view, while the bracket label goes in front of those already there.
    if (atBottom)
        host->insertSubview(label, 0);
    else
        host->addSubview(label);
    label->setText(*text);
    // Sized to the text, then grown by 2 points on every side.
    label->sizeToFit();
    // The fit to the text has just replaced the old size, so the 4 points do not add up over
    // repeated calls.
    base::Rect frame = label->frame();
    label->setFrame({frame.origin.x, frame.origin.y, frame.size.width + 4, frame.size.height + 4});
    double height = label->bounds().size.height;
    // With a host 100 high and a label 18 high, the centre is at 91 for the bottom label, which
    // then spans 82 to 100, and at 9 for the top one.
    label->setCenter(
        {host->bounds().size.width / 2, atBottom ? host->bounds().size.height - height / 2 : height / 2});
}

void ZOVThumbnailCollectionViewCell::setBracketInfo(std::optional<std::string> text) {
    if (text == bracketInfo_) return;
    bracketInfo_ = std::move(text);
    updateMarkLabel(bracketingOverlayView_, bracketInfo_, false);
}

void ZOVThumbnailCollectionViewCell::setFileExtension(std::optional<std::string> text) {
    if (text == fileExtension_) return;
    fileExtension_ = std::move(text);
    updateMarkLabel(fileExtensionOverlayView_, fileExtension_, true);
}

void ZOVThumbnailCollectionViewCell::setSelected(bool selected) {
    // Compared before the base class stores the new state; afterwards the two would be equal.
    const bool changed = selected != isSelected();
    // The state first: the mark's animations below may end others at once, whose completions read it.
    ui::CollectionViewCell::setSelected(selected);
    if (changed && enableSelectionOverlayImage_) {
        auto content = contentView();
        // The mark is created only on selecting, so deselecting a cell that never had one shows
        // nothing.
        if (selected && (!selectedOverlayImageView_ || !selectedOverlayImageView_->superview())) {
            if (!selectedOverlayImageView_) {
                ui::Image mark = sharedImage("SelectedStateOverlay");
                base::Size size = mark.isNull() ? base::Size{22, 22} : mark.size();
                double w = content->bounds().size.width, h = content->bounds().size.height;
                selectedOverlayImageView_ = std::make_shared<ui::ImageView>(mark);
                selectedOverlayImageView_->setFrame(
                    {w - size.width - 4, h - size.height - 4, size.width, size.height});
                // Keeps its distance to the bottom-right corner when the cell is sized after it.
                selectedOverlayImageView_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                                               ui::Autoresizing::FlexibleTopMargin);
            }
            content->addSubview(selectedOverlayImageView_);
        }
        if (selectedOverlayImageView_) {
            // The animation blocks hold this copy, so the mark outlives a prepareForReuse() that
            // resets the member meanwhile.
            auto mark = selectedOverlayImageView_;
            mark->setHidden(!selected);
            if (!disableSelectionAnimation_) {
                // Also shown when deselecting, or the shrinking below would run on a hidden view;
                // the completion hides it. Without animation the line above has already settled
                // it.
                mark->setHidden(false);
                // Each step of the mark's animation goes on only while the cell is still in the state that
                // started it: a second click within the animation (a double click) leaves the mark as
                // the selection is, shown exactly while the cell is selected.
                std::weak_ptr<ui::View> weak = weak_from_this();
                const auto stillSelected = [weak](bool selected) {
                    auto cell = std::static_pointer_cast<ui::CollectionViewCell>(weak.lock());
                    return cell && cell->isSelected() == selected;
                };
                if (selected) {
                    // Pops in: from nothing to 1.2 times its size in 0.15 seconds, then back to
                    // full size in another 0.15.
                    mark->setTransform(base::AffineTransform::scale(0, 0));
                    ui::View::animate(
                        0.15, [mark] { mark->setTransform(base::AffineTransform::scale(1.2, 1.2)); },
                        [mark, stillSelected](bool) {
                            if (!stillSelected(true)) return;
                            ui::View::animate(
                                0.15, [mark] { mark->setTransform(base::AffineTransform::identity()); });
                        });
                } else {
                    ui::View::animate(
                        0.25, [mark] { mark->setTransform(base::AffineTransform::scale(0, 0)); },
                        [mark, stillSelected](bool) {
                            // If the cell was selected again meanwhile, hiding the mark here would
                            // leave a selected cell without one.
                            if (!stillSelected(false)) return;
                            mark->setHidden(true);
                            // Back to full size while hidden, so that a later selection without
                            // animation does not show a mark of no size.
                            mark->setTransform(base::AffineTransform::identity());
                        });
                }
            }
        }
    }
}

// Takes off the marks of the former item. The picture, edited state, video state and duration are
// kept, so whoever fills the cell again must set them for the new item.
void ZOVThumbnailCollectionViewCell::prepareForReuse() {
    setBackgroundColor(ui::Color::clear());
    for (auto* view : {&selectedOverlayImageView_, &mediaSubtypeOverlayImageView_}) {
        if (*view) (*view)->removeFromSuperview();
        view->reset();
    }
    for (auto* label : {&bracketingOverlayView_, &fileExtensionOverlayView_}) {
        if (*label) (*label)->removeFromSuperview();
        label->reset();
    }
    // Reset together with their views: if the old values stayed, a new item with the same ones
    // would hit the early return in the setters and get no mark.
    mediaSubtypes_ = 0;
    bracketInfo_.reset();
    fileExtension_.reset();
    // A deselection during the base call must take effect at once, not shrink the mark over the
    // next item's picture.
    disableSelectionAnimation_ = true;
    ui::CollectionViewCell::prepareForReuse();
    disableSelectionAnimation_ = false;
    // The number is only forgotten here; nothing is cancelled.
    imageRequestID_ = 0;
    requestedPictureSize_ = {};
    // Otherwise the next layout could ask for the former item's picture.
    askForPicture_ = nullptr;
}

// Notes the pixel size already asked for and how to ask again. applyLayoutAttributes() calls the
// function when the cell outgrows that size.
void ZOVThumbnailCollectionViewCell::setPictureRequest(base::Size pixels, PictureRequest askAgain) {
    requestedPictureSize_ = pixels;
    askForPicture_ = std::move(askAgain);
}

void ZOVThumbnailCollectionViewCell::applyLayoutAttributes(
    const ui::CollectionViewLayoutAttributes& attributes) {
    // The base class goes first, since the size is read from the bounds below.
    ui::CollectionViewCell::applyLayoutAttributes(attributes);
    if (!askForPicture_) return;
    const double scale = ui::Screen::main().scale();
    // At a scale of 2 a cell of 80 points needs 160 pixels. If 160 were asked for and the cell
    // grows to 120 points, 240 exceeds 160.5 and the picture is asked for again; one side
    // outgrowing the request is enough, and a shrinking cell keeps its larger picture.
    const base::Size pixels{bounds().size.width * scale, bounds().size.height * scale};
    // Half a pixel of rounding is no reason to ask again.
    if (pixels.width <= requestedPictureSize_.width + 0.5 &&
        pixels.height <= requestedPictureSize_.height + 0.5)
        return;
    // Noted before the call, so further layouts at this size do not ask again.
    requestedPictureSize_ = pixels;
    auto askAgain = askForPicture_;  // it may set the next request
    // Runs the copy, because replacing the member during its own call would destroy the function
    // while it is running.
    askAgain(pixels);
}
