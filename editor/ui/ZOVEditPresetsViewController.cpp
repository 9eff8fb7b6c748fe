/*
 * Draws the presets list with its bar and turns taps into changes of list_ or calls to the
 * delegate. The views are made in loadView and given their behaviour in viewDidLoad; each
 * appearance then reads the presets again and sets the buttons and the hint to match. Rows are
 * looked up in list_ by index, so list and table must change together. The delegate is held weakly
 * and supplies the adjustments to store or applies a chosen preset; without it, nothing can be
 * added or applied. Questions to the user are alerts whose handlers run later and so look up the
 * controller again.
 */
#include "editor/ui/ZOVEditPresetsViewController.h"

#include "app/ui/ZOVUISkin.h"
#include "editor/ui/ZOVEditOperationsViewController.h"
#include "platform/base/Localized.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"

namespace {

// Gives an empty string if the alert is gone or has no text field, so a caller cannot tell these
// cases from an empty entry.
std::string firstFieldText(const std::weak_ptr<ui::AlertController>& weak) {
    auto alert = weak.lock();
    if (!alert || alert->textFields().empty()) return {};
    return alert->textFields().front()->text();
}

bool largeScreen() { return ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Pad; }

}  // namespace

ZOVEditPresetsViewController::ZOVEditPresetsViewController(base::UserDefaults& defaults) : list_(defaults) {}

void ZOVEditPresetsViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{{0, 0}, {250, 300}});
    root->setBackgroundColor(ui::Color::clear());

    navigationBar_ = std::make_shared<ui::NavigationBar>();
    navigationBar_->setBarStyle(ui::BarStyle::Black);
    navigationBar_->setBarTintColor(ui::Color::clear());
    navigationBar_->setTranslucent(true);
    navigationItem_ = std::make_shared<ui::NavigationItem>(base::localized("Presets"));
    // The controller owns the bar buttons and they own their handlers; a strong pointer in a
    // handler would close a cycle and keep the controller alive.
    std::weak_ptr<ZOVEditPresetsViewController> weak =
        std::static_pointer_cast<ZOVEditPresetsViewController>(shared_from_this());
    addBarButtonItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->addAction();
    });
    editBarButtonItem_ = ui::BarButtonItem::withTitle(base::localized("Edit"), ui::BarButtonItemStyle::Plain,
                                                      [weak](ui::BarButtonItem&) {
                                                          if (auto self = weak.lock()) self->editAction();
                                                      });
    navigationItem_->setLeftBarButtonItem(addBarButtonItem_);
    navigationItem_->setRightBarButtonItem(editBarButtonItem_);
    navigationBar_->setItems({navigationItem_});
    root->addSubview(navigationBar_);

    topSeparator_ = std::make_shared<ui::View>();
    topSeparator_->setBackgroundColor(ui::Color::white(1.0).withAlpha(0.3));
    root->addSubview(topSeparator_);

    tableView_ = std::make_shared<ui::TableView>(base::Rect{{0, 0}, {250, 200}}, ui::TableViewStyle::Plain);
    root->addSubview(tableView_);

    // Lies over the top of the table and is hidden while there are presets. It is added last so
    // that the table does not cover it.
    instructionsLabel_ = std::make_shared<ui::Label>();
    instructionsLabel_->setText(
        base::localized("Tap + to keep the current adjustments as a preset, then tap a preset to apply it."));
    instructionsLabel_->setNumberOfLines(0);
    instructionsLabel_->setTextColor(ui::Color::white(0.8));
    instructionsLabel_->setFont(ui::Font::systemFont(13));
    instructionsLabel_->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(instructionsLabel_);
    setView(root);
}

void ZOVEditPresetsViewController::viewDidLoad() {
    auto self = shared_from_this();
    // The table has a member of its own here, since the root view also holds the bar and the hint;
    // only the set-up is shared with the operations list.
    ZOVEditOperationsViewController::setUpPanelList(*tableView_, self, kCellIdentifier);
    // Without this a tap on a row in editing mode would not arrive, and that tap is what opens the
    // rename alert.
    tableView_->setAllowsSelectionDuringEditing(true);
    std::weak_ptr<ZOVEditPresetsViewController> weak =
        std::static_pointer_cast<ZOVEditPresetsViewController>(self);
    // Done runs the same action as Edit: editAction toggles the mode and swaps the two buttons.
    // Done is made here once and is not in the bar until editing starts.
    doneBarButtonItem_ = ui::BarButtonItem::withTitle(base::localized("Done"), ui::BarButtonItemStyle::Plain,
                                                      [weak](ui::BarButtonItem&) {
                                                          if (auto strong = weak.lock()) strong->editAction();
                                                      });
    view()->setTintColor(ZOVUISkin::sharedSkin().tintColor());
    // Kept so that each appearance can put the same text back into the label.
    instructionsText_ = instructionsLabel_->text();
    instructionsLabel_->setBackgroundColor(ui::Color::clear());
    // Set before the first layout, which reads it both for the line's height and for where the
    // table begins.
    topSeparatorConstraint_ = 0.5;
}

void ZOVEditPresetsViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Read first, as the checks for an empty list below depend on it.
    loadPresets();
    auto delegate = delegate_.lock();
    // Asked of the editor on each appearance only; the answer is kept for commitEditingStyle,
    // which needs it when the last preset is deleted. Without a delegate it is false and the Add
    // button is disabled.
    canAddPreset_ = delegate && delegate->editPresetsViewControllerCanCreatePreset(*this);
    addBarButtonItem_->setEnabled(canAddPreset_);
    const bool empty = list_.presets().empty();
    editBarButtonItem_->setEnabled(!empty);
    instructionsLabel_->setHidden(!empty);
    instructionsLabel_->setText(instructionsText_);
}

void ZOVEditPresetsViewController::viewWillLayoutSubviews() {
    const base::Rect bounds = view()->bounds();
    const double barHeight = ui::NavigationBar::kHeight;
    navigationBar_->setFrame({{0, 0}, {bounds.size.width, barHeight}});
    topSeparator_->setFrame({{0, barHeight}, {bounds.size.width, topSeparatorConstraint_}});
    // The table fills what is left below the bar and the line. The clamps to zero keep a very
    // small panel from giving negative sizes. In a width of 250 the hint starts at 16 and is 250 -
    // 32 = 218 wide, which leaves 16 on the right as well.
    const double top = barHeight + topSeparatorConstraint_;
    tableView_->setFrame({{0, top}, {bounds.size.width, std::max(0.0, bounds.size.height - top)}});
    instructionsLabel_->setFrame({{16, top + 8}, {std::max(0.0, bounds.size.width - 32), 60}});
}

base::Size ZOVEditPresetsViewController::preferredContentSize() {
    // The table exists only once the view is loaded, and the panel may ask for the size before
    // that.
    loadViewIfNeeded();
    tableView_->numberOfSections();  // brings the content size up to date
    const base::Size content = tableView_->contentSize();
    return {content.width, content.height + ui::NavigationBar::kHeight};
}

void ZOVEditPresetsViewController::loadPresets() {
    list_.loadPresets();
    // May be called before the view is loaded, when there is no table yet; the list is read all
    // the same.
    if (tableView_) tableView_->reloadData();
}

void ZOVEditPresetsViewController::addAction() { createPreset(); }

void ZOVEditPresetsViewController::createPreset() {
    auto alert = ui::AlertController::create(base::localized("Add Adjustments Preset"),
                                             base::localized("Enter a name for the preset"),
                                             ui::AlertControllerStyle::Alert);
    alert->addTextField();
    // The alert owns its actions and through them the handlers, so a handler that needs the
    // alert's text field must hold the alert weakly.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    std::weak_ptr<ZOVEditPresetsViewController> weak =
        std::static_pointer_cast<ZOVEditPresetsViewController>(shared_from_this());
    alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Default,
                                             [weak, weakAlert](ui::AlertAction&) {
                                                 if (auto self = weak.lock())
                                                     self->addOrModifyPresetWithName(firstFieldText(weakAlert));
                                             }));
    // On a large screen a popover needs an anchor; here it is the button that was tapped.
    if (largeScreen()) alert->popoverPresentationController().setBarButtonItem(addBarButtonItem_);
    presentViewController(alert, true);
}

// Reached from the OK button of the name alert. A new name is stored at once; a known one is only
// replaced after a second alert, so on that path the method returns with the list unchanged.
void ZOVEditPresetsViewController::addOrModifyPresetWithName(const std::string& name) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    std::weak_ptr<ZOVEditPresetsViewController> weak =
        std::static_pointer_cast<ZOVEditPresetsViewController>(shared_from_this());
    if (auto existing = list_.indexOfPresetNamed(name)) {
        auto alert = ui::AlertController::create(
            base::localized("Modify Adjustments Preset"),
            base::localized(
                "A preset with this name already exists.  Do you want to replace it with the current adjustments?"),
            ui::AlertControllerStyle::Alert);
        // The name is captured by value, since the reference passed in need not outlive this call.
        // The adjustments are asked for when OK is tapped, not when the question appears. Nothing
        // is reloaded, because a row shows only the title and that stays the same.
        alert->addAction(ui::AlertAction::create(
            base::localized("OK"), ui::AlertActionStyle::Default, [weak, name](ui::AlertAction&) {
                auto self = weak.lock();
                if (!self) return;
                auto delegate = self->delegate_.lock();
                // The list may have changed while the question was up: look the name up again.
                auto index = self->list_.indexOfPresetNamed(name);
                if (!delegate || !index) return;
                self->list_.replaceAdjustments(*index,
                                               delegate->currentImageAdjustmentsForEditPresetsViewController(*self));
            }));
        alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
        if (largeScreen()) {
            alert->popoverPresentationController().setSourceView(view());
            alert->popoverPresentationController().setSourceRect(view()->bounds());
        }
        presentViewController(alert, true);
        return;
    }
    list_.addPreset(name, delegate->currentImageAdjustmentsForEditPresetsViewController(*this));
    tableView_->reloadData();
    // The list has at least one preset now, so the state an empty list had is undone: Edit becomes
    // usable and the hint goes.
    editBarButtonItem_->setEnabled(true);
    instructionsLabel_->setHidden(true);
    // The panel gives this list its height in its own layout pass, so the parent has to lay out
    // again to make room for the new row.
    if (auto parent = parentViewController()) parent->view()->setNeedsLayout();
}

// The table's own editing flag is the only record of the mode; the button on the right is derived
// from it. Both the Edit and the Done button come here, as does the deletion of the last preset.
void ZOVEditPresetsViewController::editAction() {
    const bool editing = !tableView_->isEditing();
    tableView_->setEditing(editing, true);
    navigationItem_->setRightBarButtonItem(editing ? doneBarButtonItem_ : editBarButtonItem_, true);
}

int ZOVEditPresetsViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(list_.presets().size());
}

std::shared_ptr<ui::TableViewCell> ZOVEditPresetsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                     ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
    const auto& presets = list_.presets();
    const auto row = static_cast<std::size_t>(indexPath.row());
    // Cells are reused, so the text is set in either case: a row past the end gets an empty title
    // rather than the one the cell showed before.
    cell->textLabel()->setText(row < presets.size() ? presets[row].localizedTitle : std::string());
    ZOVEditOperationsViewController::stylePanelCell(table, *cell);
    return cell;
}

void ZOVEditPresetsViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                      ui::IndexPath indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    // The list must lose the preset before the table loses the row, because the table takes its
    // row count from the list. If the list refuses, the row stays.
    if (!list_.remove(static_cast<std::size_t>(indexPath.row()))) return;
    table.deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Fade);
    if (list_.presets().empty()) {
        // Leaving editing mode comes first, as it puts the Edit button back in the bar; with no
        // rows left that button is then disabled. The hint appears only if there was something to
        // store at the last appearance.
        if (tableView_->isEditing()) editAction();
        editBarButtonItem_->setEnabled(false);
        instructionsLabel_->setHidden(!canAddPreset_);
    }
}

void ZOVEditPresetsViewController::moveRowAtIndexPath(ui::TableView&, ui::IndexPath from, ui::IndexPath to) {
    list_.move(static_cast<std::size_t>(from.row()), static_cast<std::size_t>(to.row()));
}

void ZOVEditPresetsViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.row());
    if (row >= list_.presets().size()) return;
    // A tap has two meanings: in editing mode it renames the preset, otherwise it applies it. In
    // the first case the row stays selected until the alert's handlers deselect it.
    if (table.isEditing()) {
        showRenameAlertForRow(indexPath);
        return;
    }
    // Copies: applying may reload the list.
    const ZOVEditPreset preset = list_.presets()[row];
    if (auto delegate = delegate_.lock())
        delegate->editPresetsViewControllerApplyPreset(*this, preset.localizedTitle, preset.imageAdjustments);
    table.deselectRowAtIndexPath(indexPath, true);
}

// The row must be a valid index, since the title is read without a check; the caller has tested
// it.
void ZOVEditPresetsViewController::showRenameAlertForRow(ui::IndexPath indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.row());
    // The title is a fixed text, not looked up.
    auto alert = ui::AlertController::create("Edit Preset Name", "", ui::AlertControllerStyle::Alert);
    const std::string current = list_.presets()[row].localizedTitle;
    // The field starts with the present title, so a small correction does not mean typing it all
    // again.
    alert->addTextField([current](ui::TextField& field) { field.setText(current); });
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    std::weak_ptr<ZOVEditPresetsViewController> weak =
        std::static_pointer_cast<ZOVEditPresetsViewController>(shared_from_this());
    alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                             [weak, indexPath](ui::AlertAction&) {
                                                 if (auto self = weak.lock())
                                                     self->tableView_->deselectRowAtIndexPath(indexPath, true);
                                             }));
    alert->addAction(ui::AlertAction::create(
        base::localized("Rename"), ui::AlertActionStyle::Default, [weak, weakAlert, indexPath](ui::AlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            const std::string title = firstFieldText(weakAlert);
            // The visible cell is changed directly instead of reloading the table, and only if the
            // list took the new title. There may be no cell for the row, for example when it is
            // not on screen. The row is the one that was tapped when the alert opened.
            if (self->list_.rename(static_cast<std::size_t>(indexPath.row()), title))
                if (auto cell = self->tableView_->cellForRowAtIndexPath(indexPath)) cell->textLabel()->setText(title);
            self->tableView_->deselectRowAtIndexPath(indexPath, true);
        }));
    if (largeScreen()) {
        if (auto cell = tableView_->cellForRowAtIndexPath(indexPath)) {
            alert->popoverPresentationController().setSourceView(cell);
            alert->popoverPresentationController().setSourceRect(cell->bounds());
        }
    }
    presentViewController(alert, true);
}
