// ModePickerViewController: the editor's tool strip: a scrolling row of icon-and-label cells, one per
// mode of the current group (root tools or tune adjustments), with the selection that marks the current
// mode and a small mark on every mode whose parameters are away from their defaults.
#pragma once

#include <memory>
#include <vector>

#include "editor/core/ModePickerModeInfo.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class FilterConfigurationSet;

class ModePickerDelegate {
public:
    virtual ~ModePickerDelegate() = default;
    // The user tapped a cell (after the strip selected it); never sent for selections made in code.
    virtual void didPickMode(const ModePickerModeInfoPtr& info) = 0;
};

// One cell of the strip.
class ModePickerCollectionViewCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ModeItem";
    static constexpr double kTransitionDuration = 0.3;

    ModePickerCollectionViewCell();

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::View>& activeIndicator() const { return activeIndicator_; }
    const ModePickerModeInfoPtr& info() const { return info_; }
    void setInfo(const ModePickerModeInfoPtr& info);
    bool active() const;
    void setActive(bool active);
    void setSelected(bool selected) override;
    void setSelected(bool selected, bool animated);
    const ui::Image& unselectedImage() const { return unselectedImage_; }
    // The icon tinted with the theme's image tint colour, made on first use.
    const ui::Image& selectedImage();
    const ui::Color& selectedTextColor() const { return selectedTextColor_; }
    const ui::Color& unselectedTextColor() const { return unselectedTextColor_; }
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void awakeFromNib();

    std::shared_ptr<ui::View> iconContainer_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::View> activeIndicator_;
    ModePickerModeInfoPtr info_;
    ui::Image unselectedImage_;
    ui::Image selectedImage_;
    ui::Color selectedTextColor_;
    ui::Color unselectedTextColor_ = ui::Color::white();
};

class ModePickerViewController : public ui::ViewController,
                                 public ui::CollectionViewDataSource,
                                 public ui::CollectionViewDelegate,
                                 public ui::CollectionViewDelegateFlowLayout {
public:
    static constexpr unsigned kRootGroup = 0;
    static constexpr unsigned kTuneGroup = 1;
    static constexpr double kGroupFadeDuration = 0.3;
    static constexpr double kActiveMarkDuration = 0.25;
    // Strip metrics (the view's height, one item's size and the spacing between items).
    static constexpr double kViewHeight = 64;
    static constexpr double kItemWidth = 64;
    static constexpr double kItemHeight = 64;
    static constexpr double kItemSpacing = 2;

    static std::shared_ptr<ModePickerViewController> create();
    ModePickerViewController();

    std::shared_ptr<ModePickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ModePickerDelegate>& delegate) { delegate_ = delegate; }

    unsigned currentGroup() const { return currentGroup_; }
    void setCurrentGroup(unsigned group);
    void setCurrentGroup(unsigned group, bool animated);

    // The selected cell's mode, or -1 with none selected.
    ModePickerMode currentMode() const;
    void setCurrentMode(ModePickerMode mode) { setCurrentMode(mode, true); }
    void setCurrentMode(ModePickerMode mode, bool center);
    ModePickerModeInfoPtr infoForCurrentMode() const;
    ModePickerModeInfoPtr infoForMode(ModePickerMode mode) const;
    const std::vector<ModePickerModeInfoPtr>& modesInfo() const { return modesInfo_; }
    const std::vector<ModePickerModeInfoPtr>& visibleModes() const { return visibleModes_; }

    void updateActiveStates();
    const std::shared_ptr<FilterConfigurationSet>& filterConfiguration() const {
        return filterConfiguration_;
    }
    void setFilterConfiguration(const std::shared_ptr<FilterConfigurationSet>& config);
    void enterTuneMode(bool /*animated*/) {}
    void exitTuneMode(bool /*animated*/) {}

    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    // The cell showing a mode of the current group, when it is on screen.
    std::shared_ptr<ModePickerCollectionViewCell> cellForMode(ModePickerMode mode) const;

    // View controller.
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // Collection view.
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& collectionView,
                                                                   ui::IndexPath indexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView& collectionView, ui::IndexPath indexPath) override;
    std::optional<base::EdgeInsets> insetForSectionAtIndex(ui::CollectionView& collectionView,
                                                           int section) override;

private:
    void updateVisibleModes();

    std::vector<ModePickerModeInfoPtr> modesInfo_;
    std::vector<ModePickerMode> rootModes_, tuneModes_;
    std::vector<ModePickerModeInfoPtr> visibleModes_;
    unsigned currentGroup_ = kRootGroup;
    std::shared_ptr<FilterConfigurationSet> filterConfiguration_;
    std::weak_ptr<ModePickerDelegate> delegate_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout_;
    double lastLayoutWidth_ = -1;
};
