/*
 * Draws one strip cell: a 64-point picture with a centred name under it, over an 80-point
 * selection square. The constructor makes the picture view and the label, then calls awakeFromNib,
 * which styles them and so needs both to exist. No frame is set at that point for the picture or
 * the name; layoutSubviews places them from the content view's width. The callers set the name and
 * the picture separately, in either order.
 */
#include "effects/ui/ZOVEffectsViewCollectionViewCell.h"

#include "app/ui/ZOVUISkin.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kThumbnailSide = 64;
constexpr double kSelectionSide = 80;
constexpr double kLabelHeight = 14;
}  // namespace

ZOVEffectsViewCollectionViewCell::ZOVEffectsViewCollectionViewCell()
    : ui::CollectionViewCell(kReuseIdentifier) {
    thumbnailView_ = std::make_shared<ui::ImageView>(base::Rect{});
    thumbnailView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(ui::Font::systemFont(10));
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setTextColor(ui::Color::white());
    contentView()->addSubview(thumbnailView_);
    contentView()->addSubview(label_);
    awakeFromNib();
}

void ZOVEffectsViewCollectionViewCell::awakeFromNib() {
    setBackgroundColor(ui::Color::clear());
    thumbnailView_->setBackgroundColor(ui::Color::clear());
    auto selection = std::make_shared<ui::View>(base::Rect{0, 0, kSelectionSide, kSelectionSide});
    selection->setBackgroundColor(ZOVUISkin::sharedSkin().selectionColor());
    selection->layer().setCornerRadius(4);
    setSelectedBackgroundView(selection);
}

std::string ZOVEffectsViewCollectionViewCell::effectDisplayName() const {
    return label_->text();
}

void ZOVEffectsViewCollectionViewCell::setEffectDisplayName(const std::string& name) {
    label_->setText(name);
}

void ZOVEffectsViewCollectionViewCell::setThumbnail(const ui::Image& image) {
    // Two images with the same cache key share their pixels, so setting a copy of the picture
    // already shown stops here and the image view is left alone.
    if (image.qimage().cacheKey() == thumbnail_.qimage().cacheKey() && image.isNull() == thumbnail_.isNull())
        return;
    thumbnail_ = image;
    thumbnailView_->setImage(image);
}

base::Size ZOVEffectsViewCollectionViewCell::thumbnailSize() const {
    // Points times the screen's scale: at a scale of 3 the thumbnail is 192 x 192 pixels.
    const double scale = ui::Screen::main().nativeScale();
    return {kThumbnailSide * scale, kThumbnailSide * scale};
}

void ZOVEffectsViewCollectionViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const base::Rect bounds = contentView()->bounds();
    // In a cell 80 wide the picture starts at x = 8 and covers y 8 to 72. The name follows from 74
    // to 88, inside the cell's height of 96.
    thumbnailView_->setFrame(
        {{(bounds.size.width - kThumbnailSide) / 2, 8}, {kThumbnailSide, kThumbnailSide}});
    label_->setFrame({{0, 8 + kThumbnailSide + 2}, {bounds.size.width, kLabelHeight}});
    if (auto selection = selectedBackgroundView())
        selection->setFrame(
            {{(bounds.size.width - kSelectionSide) / 2, 0}, {kSelectionSide, kSelectionSide}});
}
