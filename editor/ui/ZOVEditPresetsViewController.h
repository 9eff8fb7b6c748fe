// ZOVEditPresetsViewController: the side panel's list of the user's adjustment presets under a bar with
// an Add and an Edit button. A preset is added from the photo's current adjustments (or replaces the one
// of the same name after asking), renamed, deleted and moved in editing mode, and applied by a tap. The
// list is written through to the user defaults after every change and read again on every appearance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editmodel/core/ZOVImageAdjustments.h"
#include "editor/core/AdjustmentsPresets.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class ZOVEditPresetsViewController;

// What the presets list asks of the editor.
class ZOVEditPresetsDelegate {
public:
    virtual ~ZOVEditPresetsDelegate() = default;
    virtual void editPresetsViewControllerApplyPreset(ZOVEditPresetsViewController& controller,
                                                      const std::string& localizedTitle,
                                                      const ZOVImageAdjustments& imageAdjustments) = 0;
    // Whether there is anything to store in a new preset.
    virtual bool editPresetsViewControllerCanCreatePreset(ZOVEditPresetsViewController& controller) = 0;
    // What a new preset takes.
    virtual ZOVImageAdjustments currentImageAdjustmentsForEditPresetsViewController(
        ZOVEditPresetsViewController& controller) = 0;
};

class ZOVEditPresetsViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "PresetCell";
    static constexpr double kRowHeight = 44;

    explicit ZOVEditPresetsViewController(base::UserDefaults& defaults = base::UserDefaults::standard());

    std::shared_ptr<ZOVEditPresetsDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVEditPresetsDelegate>& delegate) { delegate_ = delegate; }

    const std::shared_ptr<ui::NavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::BarButtonItem>& addBarButtonItem() const { return addBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& editBarButtonItem() const { return editBarButtonItem_; }
    const std::shared_ptr<ui::BarButtonItem>& doneBarButtonItem() const { return doneBarButtonItem_; }
    const std::shared_ptr<ui::Label>& instructionsLabel() const { return instructionsLabel_; }
    // The top separator's height.
    double topSeparatorConstraint() const { return topSeparatorConstraint_; }
    const std::vector<ZOVEditPreset>& presets() const { return list_.presets(); }
    const std::string& instructionsText() const { return instructionsText_; }
    bool canAddPreset() const { return canAddPreset_; }

    // Actions.
    void editAction();
    void addAction();
    void loadPresets();
    void createPreset();
    // Adds a new preset with the current adjustments, or asks before replacing the adjustments of the one
    // with exactly this name.
    void addOrModifyPresetWithName(const std::string& name);

    // The table's content width, and its content height plus the bar's.
    base::Size preferredContentSize();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    // Table.
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    bool supportsEditing() const override { return true; }
    bool supportsMoving() const override { return true; }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            ui::IndexPath indexPath) override;
    void moveRowAtIndexPath(ui::TableView&, ui::IndexPath from, ui::IndexPath to) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    void showRenameAlertForRow(ui::IndexPath indexPath);

    ZOVEditPresetsList list_;
    std::weak_ptr<ZOVEditPresetsDelegate> delegate_;
    std::shared_ptr<ui::NavigationBar> navigationBar_;
    std::shared_ptr<ui::NavigationItem> navigationItem_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::BarButtonItem> addBarButtonItem_;
    std::shared_ptr<ui::BarButtonItem> editBarButtonItem_;
    std::shared_ptr<ui::BarButtonItem> doneBarButtonItem_;
    std::shared_ptr<ui::Label> instructionsLabel_;
    std::shared_ptr<ui::View> topSeparator_;
    double topSeparatorConstraint_ = 1;
    std::string instructionsText_;
    bool canAddPreset_ = false;
};
