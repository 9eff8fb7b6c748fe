/*
 * Builds and fills a strip cell in two phases. The constructor fixes the cell's size, and
 * initializeViews then creates the image view and label that the two setters use, so a subclass
 * must call it before any setter runs.
 */
#include "decorations/ui/ZOVDecorationStripCell.h"

#include "platform/ui/Font.h"

namespace {
constexpr double kThumbnailInset = 6;
const ui::Color kClear(0, 0, 0, 0);
}  // namespace

ZOVDecorationStripCell::ZOVDecorationStripCell(std::string reuseIdentifier)
    : ui::CollectionViewCell(std::move(reuseIdentifier)) {
    // The size is 80 by 98: an 80-point square for the thumbnail with 18 points of label below it.
    setFrame({{0, 0}, kItemSize});
}

void ZOVDecorationStripCell::initializeViews(const base::Rect& selectionFrame, double cornerRadius,
                                             const ui::Color& selectionColor) {
    setBackgroundColor(kClear);
    contentView()->setBackgroundColor(kClear);
    auto selection = std::make_shared<ui::View>(selectionFrame);
    selection->setBackgroundColor(selectionColor);
    selection->layer().setCornerRadius(cornerRadius);
    setSelectedBackgroundView(selection);

    // Insetting by 6 on each side leaves a 68 by 68 image area at (6, 6).
    imageView_ = std::make_shared<ui::ImageView>(
        base::Rect(0, 0, kThumbnailSide, kThumbnailSide).insetBy(kThumbnailInset, kThumbnailInset));
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView_->setBackgroundColor(kClear);
    label_ = std::make_shared<ui::Label>(base::Rect(0, kThumbnailSide, kThumbnailSide, kLabelHeight));
    label_->setFont(ui::Font::systemFont(11));
    label_->setTextColor(ui::Color::white());
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(imageView_);
    contentView()->addSubview(label_);
}

void ZOVDecorationStripCell::setThumbnail(const ui::Image& thumbnail) {
    // Only null over null is skipped; images are not compared, so a non-null one is set each time.
    if (thumbnail.isNull() && imageView_->image().isNull()) return;
    imageView_->setImage(thumbnail);
}

void ZOVDecorationStripCell::setLabelText(const std::string& text) {
    if (label_->text() != text) label_->setText(text);
}
