#include "platform/base/UserDefaults.h"

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"

#include <sys/stat.h>
#include <cerrno>
#include <filesystem>

namespace base {

namespace {
std::string userDefaultsStandardPath() {
    return Paths::configFolder() + "/defaults.plist";
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(userDefaultsStandardPath());
    return defaults;
}

UserDefaults& UserDefaults::rebindStandardToConfigFolder() {
    UserDefaults& defaults = standard();
    std::string path = userDefaultsStandardPath();
    std::lock_guard guard(defaults.mutex_);
    defaults.values_ = loadFile(path);
    defaults.path_ = std::move(path);
    defaults.dirty_ = false;
    return defaults;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)), values_(loadFile(path_)) {}

Dictionary UserDefaults::loadFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) return {};
    auto contents = PropertyList::readFile(path);
    if (!contents) {
        log("UserDefaults: ignoring unreadable " + path + ": " + contents.error().localizedDescription);
        return {};
    }
    if (auto* dictionary = contents->dictionaryValue()) return std::move(*dictionary);
    log("UserDefaults: ignoring " + path + ": not a dictionary");
    return {};
}

std::string UserDefaults::path() const {
    std::lock_guard guard(mutex_);
    return path_;
}

Value UserDefaults::value(std::string_view key) const {
    std::lock_guard guard(mutex_);
    auto found = values_.find(key);
    return found == values_.end() ? Value() : found->second;
}

bool UserDefaults::boolForKey(std::string_view key, bool fallback) const {
    Value stored = value(key);
    return stored.isNumber() || stored.isString() ? stored.toBool(fallback) : fallback;
}

std::int64_t UserDefaults::integerForKey(std::string_view key, std::int64_t fallback) const {
    Value stored = value(key);
    return stored.isNumber() || stored.isString() ? stored.toInt(fallback) : fallback;
}

float UserDefaults::floatForKey(std::string_view key, float fallback) const {
    Value stored = value(key);
    return stored.isNumber() || stored.isString() ? stored.toFloat(fallback) : fallback;
}

double UserDefaults::doubleForKey(std::string_view key, double fallback) const {
    Value stored = value(key);
    return stored.isNumber() || stored.isString() ? stored.toDouble(fallback) : fallback;
}

std::string UserDefaults::stringForKey(std::string_view key, std::string fallback) const {
    return value(key).toString(std::move(fallback));
}

Array UserDefaults::arrayForKey(std::string_view key, Array fallback) const {
    Value stored = value(key);
    return stored.isArray() ? std::move(*stored.arrayValue()) : std::move(fallback);
}

Dictionary UserDefaults::dictionaryForKey(std::string_view key, Dictionary fallback) const {
    Value stored = value(key);
    return stored.isDictionary() ? std::move(*stored.dictionaryValue()) : std::move(fallback);
}

Data UserDefaults::dataForKey(std::string_view key, Data fallback) const {
    Value stored = value(key);
    return stored.isData() ? *stored.data() : std::move(fallback);
}

void UserDefaults::setValue(std::string_view key, Value value) {
    if (value.isNull()) {
        removeValue(key);
        return;
    }
    std::lock_guard guard(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
    dirty_ = true;
    writeLocked();
}

void UserDefaults::removeValue(std::string_view key) {
    std::lock_guard guard(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return;
    values_.erase(found);
    dirty_ = true;
    writeLocked();
}

bool UserDefaults::synchronize() {
    std::lock_guard guard(mutex_);
    return !dirty_ || writeLocked();
}

bool UserDefaults::writeLocked() {
    auto folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) Paths::createFolder(folder.string());
    auto written = PropertyList::writeFile(path_, Value(values_));
    if (!written) {
        log("UserDefaults: could not write " + path_ + ": " + written.error().localizedDescription);
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace base
