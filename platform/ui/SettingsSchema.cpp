/*
 * Turns a settings property list into sections of items and answers what each item shows and
 * stores. SettingsReader::named finds and reads the file and hands it to fromSchema, which checks
 * the outer shape and then sorts the entries into sections. Each item keeps its raw dictionary,
 * and its accessors look fields up there when asked, so nothing is checked per field in advance.
 * Values come from the user defaults first and the schema second.
 */
#include "platform/ui/SettingsSchema.h"

#include <cerrno>

#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

namespace ui {

namespace {

constexpr const char* kErrorDomain = "Settings";

bool isKnownType(const std::string& type) {
    for (const char* known :
         {SettingsType::Group, SettingsType::Toggle, SettingsType::MultiValue, SettingsType::TitleValue,
          SettingsType::Slider, SettingsType::ChildPane, SettingsType::TextField, SettingsType::Button})
        if (type == known) return true;
    return false;
}

}  // namespace

// An absent field gives a null value, which the other accessors rely on to tell that it was not
// given.
base::Value SettingsItem::field(std::string_view name) const {
    auto it = schema.find(name);
    return it == schema.end() ? base::Value() : it->second;
}

std::string SettingsItem::text(std::string_view name) const {
    base::Value value = field(name);
    return value.isString() ? value.toString() : std::string();
}

std::string SettingsItem::title() const {
    std::string title = text("Title");
    return title.empty() ? title : base::localized(title);
}

std::optional<std::string> SettingsItem::identifier() const {
    base::Value value = field("Identifier");
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

// An item without a key does not touch the defaults and shows its DefaultValue.
base::Value SettingsItem::currentValue(const base::UserDefaults& defaults) const {
    std::string name = key();
    base::Value stored = name.empty() ? base::Value() : defaults.value(name);
    return stored.isNull() ? defaultValue() : stored;
}

bool SettingsItem::isOn(const base::UserDefaults& defaults) const {
    base::Value value = currentValue(defaults);
    base::Value trueValue = field("TrueValue");
    // With a TrueValue the comparison is exact, so any other stored value, even a plain true,
    // reads as off.
    if (!trueValue.isNull()) return value == trueValue;
    if (value.isString())
        return value.toString() == "YES" || value.toString() == "true" || value.toString() == "1";
    return value.toBool(false);
}

// Each side falls back by itself: with only TrueValue given, switching off stores false.
base::Value SettingsItem::toggleValue(bool on) const {
    base::Value given = field(on ? "TrueValue" : "FalseValue");
    return given.isNull() ? base::Value(on) : given;
}

std::vector<std::pair<std::string, base::Value>> SettingsItem::choices() const {
    std::vector<std::pair<std::string, base::Value>> result;
    base::Value titles = field("Titles"), values = field("Values");
    if (!titles.isArray() || !values.isArray()) return result;
    const auto& titleList = *titles.arrayValue();
    const auto& valueList = *values.arrayValue();
    // Titles are localised but values are kept as they are, because they are stored and compared
    // with the stored value.
    for (size_t i = 0; i < std::min(titleList.size(), valueList.size()); ++i)
        result.emplace_back(base::localized(titleList[i].toString()), valueList[i]);
    return result;
}

std::string SettingsItem::valueTitle(const base::UserDefaults& defaults) const {
    base::Value value = currentValue(defaults);
    // When two choices have the same value, the first title wins.
    for (const auto& [choiceTitle, choiceValue] : choices())
        if (choiceValue == value) return choiceTitle;
    return value.toString();
}

base::Result<std::shared_ptr<SettingsReader>> SettingsReader::named(const std::string& file,
                                                                    const base::Bundle& bundle) {
    // The "Settings" folder is tried first, so a file there wins over one of the same name at the
    // top.
    auto path = bundle.pathForResource(file, "plist", "Settings");
    if (!path) path = bundle.pathForResource(file, "plist");
    if (!path) return base::Error{kErrorDomain, ENOENT, "No settings schema named " + file};
    auto schema = base::PropertyList::readFile(*path);
    if (!schema.ok()) return schema.error();
    return fromSchema(schema.value(), file);
}

base::Result<std::shared_ptr<SettingsReader>> SettingsReader::fromSchema(const base::Value& schema,
                                                                         std::string file) {
    if (!schema.isDictionary()) return base::Error{kErrorDomain, EINVAL, "A settings schema is a dictionary"};
    const auto& root = *schema.dictionaryValue();
    auto specifiers = root.find("PreferenceSpecifiers");
    if (specifiers == root.end() || !specifiers->second.isArray())
        return base::Error{kErrorDomain, EINVAL,
                           "A settings schema lists its items under PreferenceSpecifiers"};
    auto reader = std::make_shared<SettingsReader>();
    reader->file_ = std::move(file);
    if (auto title = root.find("Title"); title != root.end() && title->second.isString())
        reader->title_ = base::localized(title->second.toString());
    std::vector<SettingsSection> sections;
    for (const auto& entry : *specifiers->second.arrayValue()) {
        // A bad entry is logged and skipped, so that one mistake does not cost the whole screen.
        // Only a wrong outer shape is an error.
        if (!entry.isDictionary()) {
            base::log("Settings: an item that is not a dictionary is left out");
            continue;
        }
        SettingsItem item{*entry.dictionaryValue()};
        std::string type = item.type();
        if (!isKnownType(type)) {
            base::log("Settings: an item of an unknown type is left out: " + type);
            continue;
        }
        if (type == SettingsType::Group) {
            // A group is not a row: it opens a section that takes the items after it, up to the
            // next group.
            sections.push_back({item, {}});
            continue;
        }
        // Items before the first group need a section too. A toggle, a group and two sliders give
        // two sections: one without a group holding the toggle, one holding the sliders.
        if (sections.empty()) sections.push_back({});
        sections.back().items.push_back(std::move(item));
    }
    reader->sections_ = std::move(sections);
    return reader;
}

}  // namespace ui
