/*
 * Shows a settings schema as a grouped table and writes what the user changes straight into the
 * user defaults. The reader holds the sections, updateShownSections filters them into shown_, and
 * the table callbacks read shown_ alone, so it must be rebuilt before each reload that follows a
 * change of the filters. Toggles, sliders and text fields store from handlers on their controls;
 * multi-value rows push a list that stores the choice, and child panes push another screen of the
 * same kind. Button rows and Done go to the delegate.
 */
#include "platform/ui/SettingsViewController.h"

#include <algorithm>

#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"

namespace ui {

namespace {

// One hook for the whole process, built on first use and shared by both kinds of screen.
std::function<void(SettingsScreen&)>& viewDidLoadHook() {
    static std::function<void(SettingsScreen&)> hook;
    return hook;
}

}  // namespace

// ---- Both screens ----

SettingsScreen::SettingsScreen(base::UserDefaults& defaults)
    : TableViewController(TableViewStyle::Grouped), defaults_(defaults) {}

// Replaces the earlier hook; an empty function turns it off. Screens whose view has already loaded
// are not told.
void SettingsScreen::setViewDidLoadHook(std::function<void(SettingsScreen&)> hook) {
    viewDidLoadHook() = std::move(hook);
}

void SettingsScreen::viewDidLoad() {
    TableViewController::viewDidLoad();
    // Escape goes back a page; on the first page it ends the settings as Done does.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The command holds the screen weakly, so it cannot keep the screen alive by itself.
    addKeyCommand({KeyInput::Escape, KeyModifier::None, base::localized("Back"), [weak] {
                       auto self = weak.lock();
                       if (!self) return;
                       auto* navigation = self->navigationController();
                       // Pops only when this screen is the top page and there is one beneath it.
                       if (navigation && navigation->viewControllers().size() > 1 &&
                           navigation->topViewController() == self) {
                           navigation->popViewController(true);
                           return;
                       }
                       // A value list is not a SettingsViewController, and a child page has its
                       // Done button turned off, so on those Escape can only go back.
                       if (auto* settings = dynamic_cast<SettingsViewController*>(self.get());
                           settings && settings->showDoneButton())
                           settings->doneAction();
                   }});
    // Runs at the end of the shared set-up. SettingsViewController adds its Done button and
    // measures its size after this, so the hook does not see either yet.
    if (auto& hook = viewDidLoadHook()) hook(*this);
}

// Lays the table out at the popover's width to learn how tall its content is there. The height is
// cut to kHeightLimit and then raised to kMinimumPopoverHeight if it is less.
base::Size SettingsScreen::fittingContentSize() {
    auto table = tableView();
    base::Rect frame = table->frame();
    // Measured at the popover's width, then put back.
    table->setFrame(base::Rect(frame.minX(), frame.minY(), kPopoverWidth, frame.height()));
    table->layoutIfNeeded();
    double needed = std::min(table->contentSize().height, kHeightLimit);
    table->setFrame(frame);
    // The rows were just laid out for another width, so they must be laid out again for the real
    // frame.
    table->setNeedsLayout();
    return {kPopoverWidth, std::max(kMinimumPopoverHeight, needed)};
}

// ---- Settings screen ----

SettingsViewController::SettingsViewController(std::shared_ptr<SettingsReader> reader,
                                               base::UserDefaults& defaults, const base::Bundle& bundle)
    : SettingsScreen(defaults), reader_(std::move(reader)), bundle_(bundle) {
    // A null reader is allowed: the screen then has no title from a schema and no sections.
    if (reader_) setTitle(reader_->title());
    updateShownSections();
}

// Gives null, after logging why, when the schema cannot be read; callers have to check, as
// didSelectRowAtIndexPath does.
std::shared_ptr<SettingsViewController> SettingsViewController::named(const std::string& file,
                                                                      base::UserDefaults& defaults,
                                                                      const base::Bundle& bundle) {
    auto reader = SettingsReader::named(file, bundle);
    if (!reader.ok()) {
        base::log("Settings: cannot read the schema " + file + ": " + reader.error().localizedDescription);
        return nullptr;
    }
    return std::make_shared<SettingsViewController>(reader.value(), defaults, bundle);
}

void SettingsViewController::viewDidLoad() {
    SettingsScreen::viewDidLoad();
    // The flag is read here, when the view loads, so a child page has it cleared before it is
    // pushed.
    if (showDoneButton_) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        navigationItem()->setRightBarButtonItem(
            BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [weak](BarButtonItem&) {
                if (auto strong = std::static_pointer_cast<SettingsViewController>(weak.lock()))
                    strong->doneAction();
            }));
    }
    setPreferredContentSize(fittingContentSize());
}

// The child shares this screen's defaults and bundle, so its file is looked up in the same place.
// Null when it cannot be read.
std::shared_ptr<SettingsViewController> SettingsViewController::childSettingsViewController(
    const std::string& file) {
    return SettingsViewController::named(file, defaults_, bundle_);
}

void SettingsViewController::doneAction() {
    // The delegate is held weakly; once it is gone, Done does nothing.
    if (auto listener = delegate.lock()) listener->settingsViewControllerDidEnd(*this);
}

void SettingsViewController::viewWillAppear(bool animated) {
    SettingsScreen::viewWillAppear(animated);
    // A value picked on a value list shows on return.
    tableView()->reloadData();
}

void SettingsViewController::viewWillDisappear(bool animated) {
    // A child page pushed over this one hides what this one hides.
    if (auto* navigation = navigationController(); navigation && hidden_) {
        auto top = std::dynamic_pointer_cast<SettingsViewController>(navigation->topViewController());
        const auto& stack = navigation->viewControllers();
        // Tells a push from a pop. After a push this screen is still in the stack beneath the
        // child; after a pop it is not, and the page returned to must not take over its hidden
        // items.
        const bool stays = std::find(stack.begin(), stack.end(), self()) != stack.end();
        // The child records the list as its own, so it passes it on in turn to a page pushed over
        // it.
        if (top && top.get() != this && stays) top->hideItemsWithIdentifiers(*hidden_);
    }
    SettingsScreen::viewWillDisappear(animated);
}

// Removes the items from the reader's own sections, so this cannot be undone by a later call:
// hiding "a" and then "b" leaves both out, though hidden_ holds only "b". Items without an
// identifier stay, and groups are not matched. Use setHiddenKeys for rows that should be able to
// come back.
void SettingsViewController::hideItemsWithIdentifiers(std::vector<std::string> identifiers) {
    hidden_ = std::move(identifiers);
    if (reader_) {
        auto sections = reader_->dataSource();
        for (auto& section : sections)
            std::erase_if(section.items, [&](const SettingsItem& item) {
                auto identifier = item.identifier();
                return identifier &&
                       std::find(hidden_->begin(), hidden_->end(), *identifier) != hidden_->end();
            });
        reader_->setDataSource(std::move(sections));
    }
    // Comes before the reload, because the table's callbacks count and fill rows from shown_.
    updateShownSections();
    if (isViewLoaded()) tableView()->reloadData();
}

// Replaces the whole set. The filter starts again from the reader's sections, so a key left out of
// the new set brings its row back.
void SettingsViewController::setHiddenKeys(std::set<std::string> keys) {
    hiddenKeys_ = std::move(keys);
    updateShownSections();
    if (isViewLoaded()) tableView()->reloadData();
}

// Rebuilds shown_ from scratch, which ends the life of any pointer itemAt gave out before.
void SettingsViewController::updateShownSections() {
    shown_.clear();
    if (!reader_) return;
    auto hiddenKey = [this](const SettingsItem& item) {
        const std::string key = item.key();
        return !key.empty() && hiddenKeys_.count(key) > 0;
    };
    // Taken by value, so that erasing rows leaves the reader's sections whole.
    for (SettingsSection section : reader_->dataSource()) {
        // Hiding a group's key drops its whole section, rows included. Hiding every row but not
        // the group leaves an empty section with its header and footer.
        if (section.group && hiddenKey(*section.group)) continue;
        std::erase_if(section.items, hiddenKey);
        shown_.push_back(std::move(section));
    }
}

// Looks among the shown rows only, so a hidden key gives none. If two rows share a key, the first
// is found.
std::optional<IndexPath> SettingsViewController::indexPathForKey(const std::string& key) const {
    for (size_t section = 0; section < shown_.size(); ++section)
        for (size_t row = 0; row < shown_[section].items.size(); ++row)
            if (shown_[section].items[row].key() == key)
                return IndexPath::forRow(static_cast<int>(row), static_cast<int>(section));
    return std::nullopt;
}

// The pointer leads into shown_ and holds only until the next updateShownSections. Null when the
// path is out of range.
const SettingsItem* SettingsViewController::itemAt(IndexPath indexPath) const {
    const auto& sections = shown_;
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections.size())) return nullptr;
    const auto& items = sections[static_cast<size_t>(indexPath.section)].items;
    if (indexPath.row() < 0 || indexPath.row() >= static_cast<int>(items.size())) return nullptr;
    return &items[static_cast<size_t>(indexPath.row())];
}

int SettingsViewController::numberOfSectionsInTableView(TableView&) {
    return static_cast<int>(shown_.size());
}

int SettingsViewController::numberOfRowsInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(shown_.size())) return 0;
    return static_cast<int>(shown_[static_cast<size_t>(section)].items.size());
}

std::optional<std::string> SettingsViewController::titleForHeaderInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(shown_.size())) return std::nullopt;
    const auto& group = shown_[static_cast<size_t>(section)].group;
    // A section without a group, or with an untitled one, has no header at all rather than an
    // empty one.
    if (!group || group->title().empty()) return std::nullopt;
    return group->title();
}

std::optional<std::string> SettingsViewController::titleForFooterInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(shown_.size())) return std::nullopt;
    const auto& group = shown_[static_cast<size_t>(section)].group;
    if (!group || group->text("FooterText").empty()) return std::nullopt;
    return base::localized(group->text("FooterText"));
}

// Works on new and reused cells alike: a reused cell keeps its switch and only gets this row's
// state and handler.
void SettingsViewController::configureToggle(TableViewCell& cell, const SettingsItem& item) {
    auto toggle = std::dynamic_pointer_cast<Switch>(cell.accessoryView());
    if (!toggle) {
        toggle = std::make_shared<Switch>();
        cell.setAccessoryView(toggle);
    }
    // Without this, a reused switch would also write to the key of the row it showed before. It
    // comes before setOn, so no old handler can see the new state.
    toggle->removeAllTargets();
    toggle->setOn(item.isOn(defaults_));
    std::string key = item.key();
    base::Value on = item.toggleValue(true), off = item.toggleValue(false);
    base::UserDefaults* defaults = &defaults_;
    toggle->addTarget(
        [defaults, key, on, off](Control& control, unsigned) {
            // A toggle without a key still moves but stores nothing.
            if (!key.empty()) defaults->setValue(key, static_cast<Switch&>(control).isOn() ? on : off);
        },
        ControlEvent::ValueChanged);
}

void SettingsViewController::configureSlider(TableViewCell& cell, const SettingsItem& item) {
    std::shared_ptr<Slider> slider;
    // The slider sits in the content view rather than the accessory place, so a reused cell has to
    // be searched for it.
    for (auto& view : cell.contentView()->subviews())
        if ((slider = std::dynamic_pointer_cast<Slider>(view))) break;
    if (!slider) {
        slider = std::make_shared<Slider>();
        slider->setAutoresizingMask(Autoresizing::FlexibleWidth);
        cell.contentView()->addSubview(slider);
    }
    base::Rect content = cell.contentView()->bounds();
    slider->setFrame(base::Rect(TableViewCell::kMargin, 0, content.width() - 2 * TableViewCell::kMargin,
                                content.height()));
    slider->removeAllTargets();
    // The range is set before the value, so that the value does not meet the range of the row this
    // slider served before. A schema without limits gives 0 to 1.
    slider->setMinimumValue(item.field("MinimumValue").toDouble(0));
    slider->setMaximumValue(item.field("MaximumValue").toDouble(1));
    // With nothing stored and no default, the slider starts at its minimum, such as 10 for a range
    // of 10 to 20.
    slider->setValue(item.currentValue(defaults_).toDouble(slider->minimumValue()));
    std::string key = item.key();
    base::UserDefaults* defaults = &defaults_;
    slider->addTarget(
        [defaults, key](Control& control, unsigned) {
            if (!key.empty()) defaults->setValue(key, static_cast<Slider&>(control).value());
        },
        ControlEvent::ValueChanged);
}

void SettingsViewController::configureTextField(TableViewCell& cell, const SettingsItem& item) {
    auto field = std::dynamic_pointer_cast<TextField>(cell.accessoryView());
    if (!field) {
        field = std::make_shared<TextField>(base::Rect(0, 0, 180, 30));
        field->setTextAlignment(TextAlignment::Right);
        cell.setAccessoryView(field);
    }
    field->removeAllTargets();
    base::Value value = item.currentValue(defaults_);
    // A value that is not text shows as an empty field.
    field->setText(value.isString() ? value.toString() : std::string());
    field->setPlaceholder(item.text("Placeholder"));
    std::string key = item.key();
    base::UserDefaults* defaults = &defaults_;
    // Stores on each edit and again when editing ends, so there is no separate step to save the
    // text.
    field->addTarget(
        [defaults, key](Control& control, unsigned) {
            if (!key.empty()) defaults->setValue(key, static_cast<TextField&>(control).text());
        },
        ControlEvent::EditingChanged | ControlEvent::EditingDidEnd);
}

std::shared_ptr<TableViewCell> SettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                             IndexPath indexPath) {
    const SettingsItem* item = itemAt(indexPath);
    std::string type = item ? item->type() : std::string();
    const bool valued = type == SettingsType::MultiValue || type == SettingsType::TitleValue;
    // The type is the reuse identifier, so a cell that carries a switch, slider or text field
    // comes back only for a row of the same type.
    auto cell = table.dequeueReusableCellWithIdentifier(type);
    if (!cell)
        cell = std::make_shared<TableViewCell>(
            valued ? TableViewCellStyle::Value1 : TableViewCellStyle::Default, type);
    if (!item) return cell;
    // A slider fills the content view, where a title would lie under it.
    cell->textLabel()->setText(type == SettingsType::Slider ? std::string() : item->title());
    cell->setAccessoryType(type == SettingsType::MultiValue || type == SettingsType::ChildPane
                               ? TableViewCellAccessoryType::DisclosureIndicator
                               : TableViewCellAccessoryType::None);
    cell->setSelectionStyle(type == SettingsType::MultiValue || type == SettingsType::ChildPane
                                ? TableViewCellSelectionStyle::Default
                                : TableViewCellSelectionStyle::None);
    if (valued && cell->detailTextLabel()) cell->detailTextLabel()->setText(item->valueTitle(defaults_));
    if (type == SettingsType::Toggle) configureToggle(*cell, *item);
    if (type == SettingsType::Slider) configureSlider(*cell, *item);
    if (type == SettingsType::TextField) configureTextField(*cell, *item);
    if (type == SettingsType::Button) {
        // Buttons were given no selection style above, as they are neither lists nor child panes,
        // but they do react to a tap.
        cell->setSelectionStyle(TableViewCellSelectionStyle::Default);
        cell->textLabel()->setTextAlignment(TextAlignment::Center);
    } else {
        cell->textLabel()->setTextAlignment(TextAlignment::Left);
    }
    return cell;
}

// Only rows that lead somewhere can be selected; returning none refuses the tap, so toggles,
// sliders, text fields and plain values never reach didSelectRowAtIndexPath this way.
std::optional<IndexPath> SettingsViewController::willSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    const SettingsItem* item = itemAt(indexPath);
    if (!item) return std::nullopt;
    std::string type = item->type();
    if (type == SettingsType::MultiValue || type == SettingsType::ChildPane || type == SettingsType::Button)
        return indexPath;
    return std::nullopt;
}

void SettingsViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    const SettingsItem* item = itemAt(indexPath);
    // Handled before the check for a navigation controller, so buttons also work on a screen that
    // has none.
    if (item && item->type() == SettingsType::Button) {
        // Copied first: the delegate may change what the screen shows.
        const std::string key = item->key();
        if (auto listener = delegate.lock()) listener->settingsViewControllerButtonTappedForKey(*this, key);
        return;
    }
    auto* navigation = navigationController();
    if (!item || !navigation) return;
    std::shared_ptr<ViewController> next;
    if (item->type() == SettingsType::MultiValue) {
        // The list gets its own copy of the item, so it does not depend on shown_ while it is
        // open.
        auto list = std::make_shared<SettingsValueListViewController>(*item, defaults_);
        next = list;
    } else if (item->type() == SettingsType::ChildPane) {
        auto child = childSettingsViewController(item->text("File"));
        // The failure has been logged by then, and the tap has no further effect.
        if (!child) return;
        // The schema's own title comes first; the row's title only fills in for a missing one.
        if (child->title().empty()) child->setTitle(item->title());
        child->setShowDoneButton(false);
        // Buttons on the child page report to the same delegate as those here.
        child->delegate = delegate;
        // Hidden keys are handed over before the push. Hidden identifiers follow during it, from
        // viewWillDisappear.
        child->setHiddenKeys(hiddenKeys_);
        next = child;
    }
    if (next) navigation->pushViewController(next, true);
}

// ---- Value list ----

SettingsValueListViewController::SettingsValueListViewController(SettingsItem item,
                                                                 base::UserDefaults& defaults)
    : SettingsScreen(defaults), item_(std::move(item)) {
    // Reads item_, because the parameter has been moved from by now.
    setTitle(item_.title());
}

// Follows the screen that presented this one, so that opening a list does not bring the status bar
// back. False when there is no presenter.
bool SettingsValueListViewController::prefersStatusBarHidden() const {
    auto presenter = presentingViewController();
    return presenter && presenter->prefersStatusBarHidden();
}

int SettingsValueListViewController::numberOfRowsInSection(TableView&, int) {
    return static_cast<int>(item_.choices().size());
}

std::optional<std::string> SettingsValueListViewController::titleForFooterInSection(TableView&, int) {
    std::string footer = item_.text("FooterText");
    return footer.empty() ? std::nullopt : std::optional<std::string>(base::localized(footer));
}

std::shared_ptr<TableViewCell> SettingsValueListViewController::cellForRowAtIndexPath(TableView& table,
                                                                                      IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("value");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "value");
    auto choices = item_.choices();
    if (indexPath.row() < 0 || indexPath.row() >= static_cast<int>(choices.size())) return cell;
    const auto& [title, value] = choices[static_cast<size_t>(indexPath.row())];
    cell->textLabel()->setText(title);
    // The tick is worked out from the defaults each time, so it needs no selected index. With
    // nothing stored, the schema's default is ticked.
    cell->setAccessoryType(value == item_.currentValue(defaults_) ? TableViewCellAccessoryType::Checkmark
                                                                  : TableViewCellAccessoryType::None);
    return cell;
}

void SettingsValueListViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    auto choices = item_.choices();
    // An item without a key has nowhere to store a choice, so its rows do nothing.
    if (indexPath.row() < 0 || indexPath.row() >= static_cast<int>(choices.size()) || item_.key().empty())
        return;
    defaults_.setValue(item_.key(), choices[static_cast<size_t>(indexPath.row())].second);
    // Comes after the store, since the cells read the tick from the defaults. didChangeValue runs
    // last and so finds the new value in place; the list stays open.
    table.reloadData();
    if (didChangeValue) didChangeValue(*this);
}

}  // namespace ui
