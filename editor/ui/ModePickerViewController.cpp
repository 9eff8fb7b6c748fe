/*
 * Shows the modes as a horizontal strip of cells and reports picks to a delegate. The constructor
 * makes one info object per table row, and updateVisibleModes() selects those of the current group
 * into visibleModes_. An item's index in the collection view is its index in that list, so
 * whatever changes the list must also reload the view. The document reaches the cells through the
 * info objects: a cell's active mark comes from hasAdjustments(), read when the cell is filled and
 * again in updateActiveStates().
 */
#include "editor/ui/ModePickerViewController.h"

#include <algorithm>

#include "app/ui/ViewUtilities.h"
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "platform/base/Localized.h"
#include "platform/ui/Font.h"

// Cell: the icon in a container (the cross-dissolve runs on the container), the name under it and the
// small active mark above the name.

namespace {
constexpr double kIconSide = 30;
constexpr double kIndicatorSide = 3;
}  // namespace

// Builds the view tree with empty frames; layoutSubviews() gives them their sizes.
ModePickerCollectionViewCell::ModePickerCollectionViewCell() : ui::CollectionViewCell(kReuseIdentifier) {
    iconContainer_ = std::make_shared<ui::View>(base::Rect{});
    imageView_ = std::make_shared<ui::ImageView>(base::Rect{});
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    iconContainer_->addSubview(imageView_);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(ui::Font::systemFont(10));
    label_->setTextAlignment(ui::TextAlignment::Center);
    // Long names ("White Balance", "Adjustments") shrink to the cell rather than lose letters.
    label_->setAdjustsFontSizeToFitWidth(true);
    label_->setMinimumScaleFactor(0.65);
    activeIndicator_ = std::make_shared<ui::View>(base::Rect{});
    activeIndicator_->setBackgroundColor(ui::Color::white());
    activeIndicator_->setAlpha(0);
    auto content = contentView();
    content->addSubview(iconContainer_);
    content->addSubview(label_);
    content->addSubview(activeIndicator_);
    // Called by hand because the cell is built in code. It has to come last, as it styles the
    // label and the mark made above.
    awakeFromNib();
}

void ModePickerCollectionViewCell::awakeFromNib() {
    double hue = 0, saturation = 0, brightness = 0;
    ZOVUISkin::sharedSkin().selectionColor().getHSB(hue, saturation, brightness);
    // Keeps the skin's hue and saturation but raises brightness to full, so the selected name
    // stands out on the black cell.
    selectedTextColor_ = ui::Color::fromHSB(hue, saturation, 1.0, 1.0);
    unselectedTextColor_ = ui::Color::white();
    setBackgroundColor(ui::Color::black());
    label_->setBackgroundColor(backgroundColor());
    label_->setTextColor(unselectedTextColor_);
    // Half of kIndicatorSide, which turns the square mark into a round dot.
    activeIndicator_->layer().setCornerRadius(1.5);
}

void ModePickerCollectionViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const base::Rect bounds = contentView()->bounds();
    const double labelHeight = 14;
    // Icon and mark are placed from the top, the label from the bottom. In a cell 60 wide the icon
    // starts at x = (60 - 30) / 2 = 15 and covers y 8 to 38, and the mark covers y 40 to 43.
    iconContainer_->setFrame({{(bounds.size.width - kIconSide) / 2, 8}, {kIconSide, kIconSide}});
    imageView_->setFrame(iconContainer_->bounds());
    activeIndicator_->setFrame(
        {{(bounds.size.width - kIndicatorSide) / 2, 8 + kIconSide + 2}, {kIndicatorSide, kIndicatorSide}});
    label_->setFrame({{1, bounds.size.height - labelHeight - 4}, {bounds.size.width - 2, labelHeight}});
}

void ModePickerCollectionViewCell::setInfo(const ModePickerModeInfoPtr& info) {
    // Compares pointers, so setting the same info again costs nothing. prepareForReuse() must
    // therefore reset info_, or a reused cell given its former mode would stay without a picture.
    if (info == info_) return;
    info_ = info;
    label_->setText(info ? info->displayName() : std::string());
    unselectedImage_ = info ? info->image() : ui::Image();
    // Drops the tinted copy of the former icon; selectedImage() makes a new one when it is needed.
    selectedImage_ = ui::Image();
    imageView_->setImage(isSelected() ? selectedImage() : unselectedImage_);
}

bool ModePickerCollectionViewCell::active() const {
    // The mark's alpha is the state itself; setActive() writes 0 or 1 and no separate flag is
    // kept.
    return activeIndicator_->alpha() != 0;
}

void ModePickerCollectionViewCell::setActive(bool active) {
    activeIndicator_->setAlpha(active ? 1 : 0);
}

// Tints on first use and keeps the result, so cells that are not selected never pay for it.
// Without an icon it returns the null image and tries again on the next call.
const ui::Image& ModePickerCollectionViewCell::selectedImage() {
    if (selectedImage_.isNull() && !unselectedImage_.isNull())
        selectedImage_ = ZOVUISkin::sharedSkin().tintedImage(unselectedImage_);
    return selectedImage_;
}

void ModePickerCollectionViewCell::setSelected(bool selected) {
    // This form animates; a caller that wants the change at once passes false to the other one.
    setSelected(selected, true);
}

void ModePickerCollectionViewCell::setSelected(bool selected, bool animated) {
    ui::CollectionViewCell::setSelected(selected);
    const ui::Color color = selected ? selectedTextColor_ : unselectedTextColor_;
    const ui::Image image = selected ? selectedImage() : unselectedImage_;
    if (!animated) {
        label_->setTextColor(color);
        imageView_->setImage(image);
        return;
    }
    // The animation blocks capture the views by shared pointer and not the cell, so they stay
    // valid if the cell is released first.
    auto label = label_;
    ui::View::animate(kTransitionDuration, [label, color] { label->setTextColor(color); });
    // The dissolve needs a picture to start from; an empty image view gets the new one directly.
    if (!imageView_->image().isNull()) {
        auto imageView = imageView_;
        ui::View::transitionWithView(
            iconContainer_, kTransitionDuration,
            ui::AnimationOptions::withTransition(ui::AnimationTransition::CrossDissolve),
            [imageView, image] { imageView->setImage(image); });
    } else {
        imageView_->setImage(image);
    }
}

void ModePickerCollectionViewCell::prepareForReuse() {
    // Ends a dissolve still running for the old mode before the cell is emptied for the next one.
    iconContainer_->removeAllAnimations(true);
    info_.reset();
    label_->setTextColor(unselectedTextColor_);
    imageView_->setImage(ui::Image());
    unselectedImage_ = ui::Image();
    selectedImage_ = ui::Image();
    ui::CollectionViewCell::prepareForReuse();
}

// The strip.

std::shared_ptr<ModePickerViewController> ModePickerViewController::create() {
    // The controller must be owned by a shared_ptr, because viewDidLoad() calls
    // shared_from_this().
    return std::make_shared<ModePickerViewController>();
}

ModePickerViewController::ModePickerViewController() {
    // Infos are made for both groups at once, so a hidden mode keeps its document binding while
    // the other group is shown.
    for (const auto& row : modePickerModeDefinitions()) {
        modesInfo_.push_back(ModePickerModeInfo::modeInfoWithMode(row.mode, base::localized(row.displayName),
                                                                  row.imageName, row.filterParameterPaths));
    }
    rootModes_ = modePickerRootModes();
    tuneModes_ = modePickerTuneModes();
}

void ModePickerViewController::loadView() {
    // The width is only a starting value; the collection view resizes with its parent.
    auto root = std::make_shared<ui::View>(base::Rect{{0, 0}, {375, kViewHeight}});
    root->setBackgroundColor(ui::Color::black());
    flowLayout_ = std::make_shared<ui::CollectionViewFlowLayout>();
    flowLayout_->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    flowLayout_->setItemSize({kItemWidth, kItemHeight});
    flowLayout_->setMinimumInteritemSpacing(kItemSpacing);
    flowLayout_->setMinimumLineSpacing(kItemSpacing);
    collectionView_ = std::make_shared<ui::CollectionView>(root->bounds(), flowLayout_);
    collectionView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    collectionView_->setShowsHorizontalScrollIndicator(false);
    root->addSubview(collectionView_);
    setView(root);
}

void ModePickerViewController::viewDidLoad() {
    // Fills the list before the data source is connected, so the first item count is already
    // right.
    updateVisibleModes();
    collectionView_->registerCell(ModePickerCollectionViewCell::kReuseIdentifier, [](const std::string&) {
        return std::make_shared<ModePickerCollectionViewCell>();
    });
    collectionView_->setBackgroundColor(ui::Color::clear());
    collectionView_->setAllowsSelection(true);
    collectionView_->setAllowsMultipleSelection(false);
    // The picked mode stays in view whatever size the window takes.
    collectionView_->setKeepsSelectedItemInView(true);
    auto self = std::static_pointer_cast<ModePickerViewController>(shared_from_this());
    collectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    flowLayout_->setDelegate(std::static_pointer_cast<ui::CollectionViewDelegateFlowLayout>(self));
}

void ModePickerViewController::viewDidLayoutSubviews() {
    const double width = view()->bounds().size.width;
    // The centring inset depends on the width. Acting only on a change keeps ordinary layout
    // passes from invalidating the layout again and again.
    if (width != lastLayoutWidth_) {
        lastLayoutWidth_ = width;
        flowLayout_->invalidateLayout();
    }
}

void ModePickerViewController::updateVisibleModes() {
    // A group value other than kTuneGroup shows the root modes.
    const auto& ids = currentGroup_ == kTuneGroup ? tuneModes_ : rootModes_;
    std::vector<ModePickerModeInfoPtr> visible;
    for (ModePickerMode id : ids) {
        // Walking the ids and looking up each info keeps the group's own order; an id without an
        // info is left out.
        auto row = std::find_if(modesInfo_.begin(), modesInfo_.end(),
                                [id](const ModePickerModeInfoPtr& info) { return info->mode() == id; });
        if (row != modesInfo_.end()) visible.push_back(*row);
    }
    visibleModes_ = std::move(visible);
}

void ModePickerViewController::setCurrentGroup(unsigned group) {
    currentGroup_ = group;
    updateVisibleModes();
    // Reloads even when the group is the same, and does not force the view to load: before that,
    // viewDidLoad() picks up the group.
    if (collectionView_) collectionView_->reloadData();
}

void ModePickerViewController::setCurrentGroup(unsigned group, bool animated) {
    if (group == currentGroup_) return;
    setCurrentGroup(group);
    loadViewIfNeeded();
    // The new group starts at its first mode instead of at the scroll position of the old one.
    collectionView_->setContentOffset({0, 0});
    if (animated) ViewUtil::fadeAnimationWithDuration(*collectionView_, kGroupFadeDuration);
}

ModePickerMode ModePickerViewController::currentMode() const {
    auto info = infoForCurrentMode();
    return info ? info->mode() : ModePickerModes::NoSelection;
}

ModePickerModeInfoPtr ModePickerViewController::infoForCurrentMode() const {
    if (!collectionView_) return nullptr;
    auto selected = collectionView_->indexPathsForSelectedItems();
    if (selected.empty()) return nullptr;
    const int item = selected.back().item;
    // The selection may be older than the list: item 12 of the 18 tune modes lies past the end of
    // the 9 root modes.
    if (item < 0 || item >= static_cast<int>(visibleModes_.size())) return nullptr;
    return visibleModes_[static_cast<std::size_t>(item)];
}

// Searches both groups, so it also finds a mode that the strip is not showing now.
ModePickerModeInfoPtr ModePickerViewController::infoForMode(ModePickerMode mode) const {
    for (const auto& info : modesInfo_) {
        if (info->mode() == mode) return info;
    }
    return nullptr;
}

void ModePickerViewController::setCurrentMode(ModePickerMode mode, bool center) {
    loadViewIfNeeded();
    // Nothing happens for the mode already selected, so center does not scroll to it again.
    if (mode == currentMode()) return;
    for (std::size_t index = 0; index < visibleModes_.size(); ++index) {
        if (visibleModes_[index]->mode() != mode) continue;
        collectionView_->selectItemAtIndexPath(ui::IndexPath{0, static_cast<int>(index)}, true,
                                               center ? ui::CollectionViewScrollPosition::CenteredHorizontally
                                                      : ui::CollectionViewScrollPosition::None);
        return;
    }
    // Reached when the mode is not in the shown group, which includes NoSelection: the present
    // selection is removed.
    auto selected = collectionView_->indexPathsForSelectedItems();
    if (!selected.empty()) collectionView_->deselectItemAtIndexPath(selected.front(), true);
}

void ModePickerViewController::updateActiveStates() {
    if (!collectionView_) return;
    // Handles just the cells on screen; the others get their mark in cellForItemAtIndexPath().
    for (const auto& cell : collectionView_->visibleCells()) {
        auto modeCell = std::dynamic_pointer_cast<ModePickerCollectionViewCell>(cell);
        if (!modeCell || !modeCell->info()) continue;
        const bool active = modeCell->info()->hasAdjustments();
        // Skipping unchanged cells avoids starting an animation that would show nothing.
        if (active == modeCell->active()) continue;
        ui::View::animate(kActiveMarkDuration, [modeCell, active] { modeCell->setActive(active); });
    }
}

void ModePickerViewController::setFilterConfiguration(const std::shared_ptr<FilterConfigurationSet>& config) {
    // The comparison is by pointer, so edits inside the same document do not resolve the paths
    // again. The marks on screen are not touched here; call updateActiveStates() to refresh them.
    if (config == filterConfiguration_) return;
    filterConfiguration_ = config;
    for (const auto& info : modesInfo_) info->setFilterConfiguration(config.get());
}

std::shared_ptr<ModePickerCollectionViewCell> ModePickerViewController::cellForMode(
    ModePickerMode mode) const {
    // Null also for a mode of the shown group whose cell is scrolled out of view.
    if (!collectionView_) return nullptr;
    for (const auto& cell : collectionView_->visibleCells()) {
        auto modeCell = std::dynamic_pointer_cast<ModePickerCollectionViewCell>(cell);
        if (modeCell && modeCell->info() && modeCell->info()->mode() == mode) return modeCell;
    }
    return nullptr;
}

int ModePickerViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return static_cast<int>(visibleModes_.size());
}

std::shared_ptr<ui::CollectionViewCell> ModePickerViewController::cellForItemAtIndexPath(
    ui::CollectionView& collectionView, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<ModePickerCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(ModePickerCollectionViewCell::kReuseIdentifier,
                                                              indexPath));
    if (!cell || indexPath.item < 0 || indexPath.item >= static_cast<int>(visibleModes_.size())) return cell;
    const auto& info = visibleModes_[static_cast<std::size_t>(indexPath.item)];
    cell->setInfo(info);
    cell->setActive(info->hasAdjustments());
    // Comes after setInfo(), since the tinted icon is made from the image set there. Not animated,
    // so a selected cell scrolling into view does not fade in its highlight.
    if (info->mode() == currentMode()) cell->setSelected(true, false);
    return cell;
}

void ModePickerViewController::didSelectItemAtIndexPath(ui::CollectionView& collectionView,
                                                        ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<ModePickerCollectionViewCell>(
        collectionView.cellForItemAtIndexPath(indexPath));
    // The mode is taken from the cell itself, so without a cell at that path no pick is reported.
    if (!cell || !cell->info()) return;
    for (const auto& info : visibleModes_) {
        if (info->mode() != cell->info()->mode()) continue;
        if (auto target = delegate()) target->didPickMode(info);
        return;
    }
}

std::optional<base::EdgeInsets> ModePickerViewController::insetForSectionAtIndex(
    ui::CollectionView& collectionView, int) {
    const double n = static_cast<double>(visibleModes_.size());
    const double w = flowLayout_ ? flowLayout_->itemSize().width : kItemWidth;
    const double s = flowLayout_ ? flowLayout_->minimumInteritemSpacing() : kItemSpacing;
    // Centres a row that is narrower than the strip. Nine cells of 60 with gaps of 10 take 540 +
    // 80 = 620, so a strip 1000 wide gets (1000 - 620) / 2 = 190 on the left. At 375 wide the
    // difference is negative and the inset becomes 0, so the row starts at the edge and scrolls.
    const double left = std::max(collectionView.bounds().size.width - (w * n + s * (n - 1)), 0.0) * 0.5;
    return base::EdgeInsets{0, left, 0, 0};
}
