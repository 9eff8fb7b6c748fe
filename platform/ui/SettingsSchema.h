// ui::SettingsReader: a settings schema of the bundle (a property list whose "PreferenceSpecifiers"
// hold groups, toggles, multi-value lists, titles, sliders, text fields, buttons and child panes) read
// into sections of items, each item its schema dictionary, with the values an item shows and stores in
// the user defaults.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Error.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

namespace ui {

namespace SettingsType {
inline constexpr const char* Group = "PSGroupSpecifier";
inline constexpr const char* Toggle = "PSToggleSwitchSpecifier";
inline constexpr const char* MultiValue = "PSMultiValueSpecifier";
inline constexpr const char* TitleValue = "PSTitleValueSpecifier";
inline constexpr const char* Slider = "PSSliderSpecifier";
inline constexpr const char* ChildPane = "PSChildPaneSpecifier";
inline constexpr const char* TextField = "PSTextFieldSpecifier";
// A row that stores nothing: tapping it tells the screen's delegate its key.
inline constexpr const char* Button = "PSButtonSpecifier";
}  // namespace SettingsType

// One item of a schema: its dictionary and what the screens read from it.
struct SettingsItem {
    base::Dictionary schema;

    std::string type() const { return text("Type"); }
    std::string key() const { return text("Key"); }
    // The title, localised.
    std::string title() const;
    // The "Identifier" text; none when absent or not text.
    std::optional<std::string> identifier() const;
    base::Value defaultValue() const { return field("DefaultValue"); }
    base::Value field(std::string_view name) const;
    std::string text(std::string_view name) const;

    // The stored value of the item's key, else its default.
    base::Value currentValue(const base::UserDefaults& defaults) const;
    // A toggle: on when the value equals TrueValue (when given), else when it reads as true.
    bool isOn(const base::UserDefaults& defaults) const;
    // What a toggle stores: TrueValue or FalseValue when given, else the boolean.
    base::Value toggleValue(bool on) const;
    // Multi-value and title items: the localised title of the current value among Values/Titles,
    // or the value's own text when it is not among them.
    std::string valueTitle(const base::UserDefaults& defaults) const;
    // Multi-value: the titles (localised) and values offered, paired; extra entries of the longer
    // list are left out.
    std::vector<std::pair<std::string, base::Value>> choices() const;
};

struct SettingsSection {
    std::optional<SettingsItem> group;  // the group item that opens it (none before the first group)
    std::vector<SettingsItem> items;
};

class SettingsReader {
public:
    // "<file>.plist" in the bundle's "Settings" folder (or its top).
    static base::Result<std::shared_ptr<SettingsReader>> named(
        const std::string& file, const base::Bundle& bundle = base::Bundle::main());
    // A schema already read; an error when it has no list of specifiers.
    static base::Result<std::shared_ptr<SettingsReader>> fromSchema(const base::Value& schema,
                                                                    std::string file = "");

    const std::string& file() const { return file_; }
    // The schema's "Title", localised.
    const std::string& title() const { return title_; }
    const std::vector<SettingsSection>& dataSource() const { return sections_; }
    void setDataSource(std::vector<SettingsSection> sections) { sections_ = std::move(sections); }

private:
    std::string file_, title_;
    std::vector<SettingsSection> sections_;
};

}  // namespace ui
