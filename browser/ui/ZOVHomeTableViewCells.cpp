/*
 * Builds two table rows that share label styles, label layout and selection look through the
 * helpers at the top. The albums row is complete after its constructor, while the camera-roll row
 * is assembled in make, because its callbacks need a pointer to a cell that is already shared.
 * That row uses one asset source for title and count and another for its strip. Taps above the
 * strip and taps on a thumbnail take separate paths to the row's weak delegate.
 */
#include "browser/ui/ZOVHomeTableViewCells.h"

#include "app/ui/ZOVUISkin.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/ui/Touch.h"

// Both rows turn off the table's own selection style, so this colour is their only highlight. The
// animation block holds the content view, not the cell.
void applyHomeRowSelection(ui::TableViewCell& cell, bool selected, bool animated) {
    auto content = cell.contentView();
    ui::Color color = selected ? ZOVUISkin::sharedSkin().selectionColor() : ui::Color::clear();
    if (animated)
        ui::View::animate(0.25, [content, color] { content->setBackgroundColor(color); });
    else
        content->setBackgroundColor(color);
}

namespace {

std::shared_ptr<ui::Label> makeRowLabel(double size, ui::Color color) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::systemFont(size));
    label->setTextColor(color);
    return label;
}

// Splits the row at 65 percent of its width. At 375 the title spans 16 to 243.75 and the count
// 243.75 to 359, leaving 16 free on each side. The height of 50 matches kStripTop, where the strip
// begins.
void layoutRowLabels(ui::TableViewCell& cell, ui::Label& title, ui::Label& count) {
    double width = cell.bounds().size.width;
    title.setFrame({16, 0, width * 0.65 - 16, 50});
    count.setFrame({width * 0.65, 0, width * 0.35 - 16, 50});
}

}  // namespace

ZOVHomeCollectionsTableViewCell::ZOVHomeCollectionsTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kIdentifier) {
    setBackgroundColor(ui::Color::clear());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    titleLabel_ = makeRowLabel(20, ui::Color::white());
    titleLabel_->setText(base::localized("Albums"));
    itemCountLabel_ = makeRowLabel(17, ui::Color::lightGray());
    itemCountLabel_->setTextAlignment(ui::TextAlignment::Right);
    itemCountLabel_->setText("");
    contentView()->addSubview(titleLabel_);
    contentView()->addSubview(itemCountLabel_);
}

void ZOVHomeCollectionsTableViewCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    applyHomeRowSelection(*this, selected, animated);
}

void ZOVHomeCollectionsTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    layoutRowLabels(*this, *titleLabel_, *itemCountLabel_);
}

ZOVHomeCameraRollTableViewCell::ZOVHomeCameraRollTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kIdentifier) {}

std::shared_ptr<ZOVHomeCameraRollTableViewCell> ZOVHomeCameraRollTableViewCell::make(
    std::shared_ptr<HomeAssetsSource> source, std::shared_ptr<HomeAssetsSource> stripSource) {
    // The constructor is private, so make_shared cannot reach it and the cell is created with new.
    auto cell = std::shared_ptr<ZOVHomeCameraRollTableViewCell>(new ZOVHomeCameraRollTableViewCell());
    cell->setBackgroundColor(ui::Color::clear());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->titleLabel_ = makeRowLabel(20, ui::Color::white());
    cell->itemCountLabel_ = makeRowLabel(17, ui::Color::lightGray());
    cell->itemCountLabel_->setTextAlignment(ui::TextAlignment::Right);
    cell->contentView()->addSubview(cell->titleLabel_);
    cell->contentView()->addSubview(cell->itemCountLabel_);

    // The cell owns the recognizer and the data source, so their callbacks hold it weakly to avoid
    // a cycle.
    std::weak_ptr<ZOVHomeCameraRollTableViewCell> weak = cell;
    cell->tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        auto strong = weak.lock();
        if (!strong || recognizer.state() != ui::GestureRecognizerState::Ended) return;
        if (auto target = strong->delegate.lock()) target->didSelectCameraRollTableViewCell(*strong);
    });
    // Makes the recognizer ask shouldReceiveTouch, which leaves touches on the strip to the strip.
    cell->tap_->setDelegate(cell);
    cell->addGestureRecognizer(cell->tap_);

    // Each source that is not supplied is made by its own call, so by default the labels and the
    // strip do not share one.
    cell->dataManager_ = source ? std::move(source) : CameraRollAssetsSource::make();
    cell->dataManager_->onChange = [weak](const HomeAssetsChange&) {
        if (auto strong = weak.lock()) strong->updateLabels();
    };

    cell->strip_ = std::make_shared<ZOVAssetStripCollectionViewController>();
    cell->strip_->setDataManager(stripSource ? std::move(stripSource) : CameraRollAssetsSource::make());
    cell->strip_->delegate = cell;
    auto stripView = cell->strip_->view();
    stripView->setBackgroundColor(ui::Color::clear());
    // The strip goes into the cell, not its content view, because interaction with the content
    // view is turned off below and the strip would get no touches there.
    cell->addSubview(stripView);

    cell->contentView()->setUserInteractionEnabled(false);
    // Comes last because it needs both labels and the data source; later updates arrive through
    // onChange.
    cell->updateLabels();
    return cell;
}

void ZOVHomeCameraRollTableViewCell::updateLabels() {
    titleLabel_->setText(dataManager_->title());
    // One formatter is built on first use and shared by all cells. Decimal style groups digits, so
    // 12345 reads 12,345 in an English locale.
    static base::NumberFormatter& formatter = []() -> base::NumberFormatter& {
        static base::NumberFormatter decimal;
        decimal.setNumberStyle(base::NumberFormatter::Style::Decimal);
        return decimal;
    }();
    itemCountLabel_->setText(formatter.stringFromNumber(static_cast<double>(dataManager_->assetCount())));
}

void ZOVHomeCameraRollTableViewCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    applyHomeRowSelection(*this, selected, animated);
}

void ZOVHomeCameraRollTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    layoutRowLabels(*this, *titleLabel_, *itemCountLabel_);
    base::EdgeInsets safe = safeAreaInsets();
    base::Rect bounds = this->bounds();
    // The strip keeps within the side safe areas and fills what the labels and the bottom gap
    // leave: a row 150 high gives 150 - 50 - 14 = 86. Rows under 64 high get a height of 0, not a
    // negative one.
    strip_->view()->setFrame({safe.left, kStripTop, bounds.size.width - safe.left - safe.right,
                              std::max(0.0, bounds.size.height - kStripTop - kStripBottomGap)});
}

void ZOVHomeCameraRollTableViewCell::assetStripDidSelectObjectWithPersistentIdentifier(
    ZOVAssetStripCollectionViewController&, const std::string& persistentIdentifier,
    const std::shared_ptr<ui::View>& thumbnailView) {
    if (auto target = delegate.lock())
        target->cameraRollTableViewCellDidSelectAsset(*this, persistentIdentifier, thumbnailView);
}

// The strip is a direct subview, so its frame and the touch use the same coordinates. With the
// strip at 50, a touch at y 49 counts as a header tap; one at 50 or lower down, including the gap
// under the strip, does not.
bool ZOVHomeCameraRollTableViewCell::shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) {
    return touch.locationInView(this).y < strip_->view()->frame().origin.y;
}
