/*
 * Keeps a process-wide table of filter factories behind one mutex and answers the base class's
 * questions about a filter's inputs. Creation finds a factory by name, runs it and then fills in
 * the declared defaults. On an instance, the attribute list that the subclass returns says which
 * inputs exist, while a separate map holds the values that were set. Typed reads go through the
 * virtual valueForKey, so a subclass that overrides it is honoured.
 */
#include "platform/imaging/Filter.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/imaging/filters/BuiltInFilters.h"

namespace imaging {

namespace {

struct Registry {
    std::mutex mutex;  // guards factories
    std::unordered_map<std::string, Filter::Factory> factories;
};

Registry& registry() {
    // Allocated once and not freed, so that static destructors running at exit can still use it.
    static Registry* instance = new Registry();
    return *instance;
}

void ensureBuiltIns() {
    static std::once_flag once;
    std::call_once(once, [] { filters::registerBuiltInFilters(); });
}

}  // namespace

std::shared_ptr<Filter> Filter::create(const std::string& name) {
    // Must come before the lock: the built-ins enter the table through registerFilter, which takes
    // the same non-recursive mutex.
    ensureBuiltIns();
    Factory factory;
    {
        std::lock_guard lock(registry().mutex);
        auto found = registry().factories.find(name);
        if (found == registry().factories.end()) return nullptr;
        // The factory is copied so that it runs after the mutex is released; one that creates or
        // registers filters itself would otherwise deadlock.
        factory = found->second;
    }
    auto filter = factory();
    // Done after construction because inputAttributes and setValue are virtual and would not reach
    // the subclass from the base constructor.
    if (filter) filter->setDefaults();
    return filter;
}

void Filter::registerFilter(const std::string& name, Factory factory) {
    std::lock_guard lock(registry().mutex);
    registry().factories[name] = std::move(factory);
}

bool Filter::isRegistered(const std::string& name) {
    ensureBuiltIns();
    std::lock_guard lock(registry().mutex);
    return registry().factories.count(name) > 0;
}

std::vector<std::string> Filter::registeredNames() {
    ensureBuiltIns();
    std::lock_guard lock(registry().mutex);
    std::vector<std::string> names;
    for (const auto& [name, factory] : registry().factories) names.push_back(name);
    // The hash map has no useful order, so the names are sorted to give callers a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<InputAttributes> Filter::attributesForKey(const std::string& key) const {
    for (auto& attributes : inputAttributes())
        if (attributes.name == key) return attributes;
    return std::nullopt;
}

std::vector<std::string> Filter::inputKeys() const {
    std::vector<std::string> keys;
    for (const auto& attributes : inputAttributes()) keys.push_back(attributes.name);
    return keys;
}

void Filter::setValue(const std::string& key, Parameter value) {
    if (value.isNull())
        values_.erase(key);
    else
        values_[key] = std::move(value);
}

Parameter Filter::valueForKey(const std::string& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? Parameter() : found->second;
}

void Filter::setDefaults() {
    // An input without a declared default keeps the value it has.
    for (const auto& attributes : inputAttributes())
        if (!attributes.defaultValue.isNull()) setValue(attributes.name, attributes.defaultValue);
}

std::optional<Color> Filter::colorForKey(const std::string& key) const {
    const Parameter value = valueForKey(key);
    if (auto color = value.color()) return *color;
    return std::nullopt;
}

std::optional<base::AffineTransform> Filter::transformForKey(const std::string& key) const {
    const Parameter value = valueForKey(key);
    if (auto transform = value.transform()) return *transform;
    return std::nullopt;
}

bool Filter::inputsAtIdentity() const {
    // Stays false when no non-image input declares an identity, so such a filter is not taken for
    // one that changes nothing.
    bool anyIdentity = false;
    for (const auto& attributes : inputAttributes()) {
        if (attributes.type == AttributeType::Image || attributes.identity.isNull()) continue;
        anyIdentity = true;
        if (!(valueForKey(attributes.name) == attributes.identity)) return false;
    }
    return anyIdentity;
}

}  // namespace imaging
