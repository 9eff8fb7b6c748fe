/*
 * Builds one table row and keeps it in step with its state. The constructor makes the four
 * subviews once, and the setters fill them when the row is configured. The count is kept as a
 * number and turned into text by updateCountLabel. Selection and highlighting both end in
 * updateLabelBackgrounds, while layoutSubviews works out the frames from the content view's
 * current bounds.
 */
#include "browser/ui/ZOVAlbumTableViewCell.h"

#include <mutex>

#include "app/ui/ZOVUISkin.h"
#include "platform/base/Formatters.h"

namespace {
std::string groupedCount(std::uint64_t count) {
    // One formatter for every row, made on first use.
    static std::mutex mutex;
    // The language makes this initialisation thread-safe, so the mutex only has to serialise use
    // of the formatter. The object is never deleted, so it stays usable during static destruction.
    static base::NumberFormatter* formatter = [] {
        auto* made = new base::NumberFormatter();
        made->setNumberStyle(base::NumberFormatter::Style::Decimal);
        return made;
    }();
    std::lock_guard guard(mutex);
    // A double holds whole numbers exactly up to 2^53; larger counts would be rounded.
    return formatter->stringFromNumber(double(count));
}
}  // namespace

ZOVAlbumTableViewCell::ZOVAlbumTableViewCell(std::string reuseIdentifier, double thumbnailSide)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)), thumbnailSide_(thumbnailSide) {
    const auto& skin = ZOVUISkin::sharedSkin();
    auto content = contentView();
    thumbnailImageView_ = std::make_shared<ui::ImageView>();
    thumbnailImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    thumbnailImageView_->setClipsToBounds(true);
    albumNameLabel_ = std::make_shared<ui::Label>();
    albumNameLabel_->setFont(ui::Font::systemFont(17));
    subtitleLabel_ = std::make_shared<ui::Label>();
    subtitleLabel_->setFont(ui::Font::systemFont(12));
    subtitleLabel_->setTextColor(ui::Color::white(0.6));
    albumAssetCountLabel_ = std::make_shared<ui::Label>();
    albumAssetCountLabel_->setFont(ui::Font::systemFont(15));
    albumAssetCountLabel_->setTextColor(ui::Color::white(0.6));
    albumAssetCountLabel_->setTextAlignment(ui::TextAlignment::Right);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
             thumbnailImageView_, albumNameLabel_, subtitleLabel_, albumAssetCountLabel_})
        content->addSubview(view);
    auto selected = std::make_shared<ui::View>();
    selected->setBackgroundColor(skin.selectionColor());
    setSelectedBackgroundView(selected);
    setBackgroundColor(skin.backgroundColor());
    albumNameLabel_->setBackgroundColor(skin.backgroundColor());
    albumAssetCountLabel_->setBackgroundColor(skin.backgroundColor());
}

void ZOVAlbumTableViewCell::setName(const std::string& name) {
    albumNameLabel_->setText(name);
    albumNameLabel_->setTextColor(ui::Color::white());
}

void ZOVAlbumTableViewCell::setCount(std::uint64_t count) {
    count_ = count;
    updateCountLabel();
}

void ZOVAlbumTableViewCell::updateCountLabel() {
    albumAssetCountLabel_->setText(count_ == 0 ? std::string() : groupedCount(count_));
}

void ZOVAlbumTableViewCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    albumNameLabel_->setText("");
    subtitleLabel_->setText("");
    count_ = 0;
    albumAssetCountLabel_->setText("");
    // Zero means no request is recorded. This only forgets the identifiers; nothing is cancelled
    // here.
    countRequestIdentifier_ = thumbnailRequestIdentifier_ = 0;
    if (clearsImageOnReuse_) setImage(ui::Image());
}

void ZOVAlbumTableViewCell::setSelected(bool selected, bool animated) {
    // The base call goes first because updateLabelBackgrounds reads the state back through
    // isSelected() and isHighlighted().
    ui::TableViewCell::setSelected(selected, animated);
    updateLabelBackgrounds();
}

void ZOVAlbumTableViewCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    updateLabelBackgrounds();
}

// The name and count labels are filled with the cell's colour, except over the selection colour of a
// highlighted or selected row, which shows through them.
void ZOVAlbumTableViewCell::updateLabelBackgrounds() {
    std::optional<ui::Color> fill = isSelected() || isHighlighted() ? ui::Color::clear() : backgroundColor();
    albumNameLabel_->setBackgroundColor(fill);
    albumAssetCountLabel_->setBackgroundColor(fill);
}

void ZOVAlbumTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    base::Rect bounds = contentView()->bounds();
    // Leaves at least 4 points above and below: with a side of 60, a row 60 high gets a 52-point
    // image at y = 4, and a row 80 high gets the full 60 at y = 10.
    double side = std::min(thumbnailSide_, bounds.size.height - 8);
    double y = (bounds.size.height - side) / 2;
    thumbnailImageView_->setFrame({8, y, side, side});
    double x = 8 + side + 12;
    double countWidth = 80;
    // For a width of 320 and a side of 60, x is 80 and the text gets 148, ending at 228, 4 points
    // before the count label at 232. The floor of 0 prevents a negative width in a narrow row.
    double textWidth = std::max(bounds.size.width - x - countWidth - 12, 0.0);
    bool hasSubtitle = !subtitleLabel_->text().empty();
    double mid = bounds.size.height / 2;
    // With a subtitle the name sits just above the middle; without one it is centred. The text is
    // read only here, so a subtitle set later moves the name at the next layout pass.
    albumNameLabel_->setFrame({x, hasSubtitle ? mid - 22 : mid - 11, textWidth, 22});
    subtitleLabel_->setFrame({x, mid + 2, textWidth, 16});
    albumAssetCountLabel_->setFrame({bounds.size.width - countWidth - 8, mid - 11, countWidth, 22});
}
