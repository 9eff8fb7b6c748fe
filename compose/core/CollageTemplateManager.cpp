/*
 * Collects collage page templates into one list that lives as long as the process. The bundle
 * files, plain paths and file URLs lead to addTemplatesFromArray, which turns dictionaries into
 * pages and appends them; the two queries read that same list. Nothing is removed or checked for
 * duplicates, so adding a source twice lists its pages twice. The list carries no lock, so callers
 * have to keep adding and reading in order among themselves.
 */
#include "compose/core/CollageTemplateManager.h"

#include <mutex>

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

namespace {

std::vector<std::shared_ptr<CollagePageTemplate>>& registry() {
    static std::vector<std::shared_ptr<CollagePageTemplate>> templates;
    return templates;
}

}  // namespace

void CollageTemplateManager::addTemplatesFromFile(const std::string& path) {
    // An empty path becomes an error result here, so it takes the same logged exit as an
    // unreadable file.
    auto value = path.empty() ? base::Result<base::Value>(base::Error{"Collage", 1, "no path"})
                              : base::PropertyList::readFile(path);
    if (!value || !value.value().isArray()) {
        base::logf("Failed to add templates from %s", path.c_str());
        return;
    }
    addTemplatesFromArray(*value.value().arrayValue());
}

void CollageTemplateManager::addTemplatesFromURL(const std::string& fileURL) {
    constexpr std::string_view scheme = "file://";
    if (fileURL.rfind(scheme, 0) != 0) {
        base::logf("Failed to add templates from %s", fileURL.c_str());
        return;
    }
    addTemplatesFromFile(fileURL.substr(scheme.size()));
}

void CollageTemplateManager::addTemplatesFromArray(const base::Array& array) {
    auto& templates = registry();
    // Only the first load reserves; exact reservations on later loads could defeat the vector's
    // own growth steps.
    if (templates.capacity() == 0) templates.reserve(array.size());
    for (const auto& entry : array) {
        if (!entry.isDictionary()) {
            base::logf("Item %s is not an NSDictionary", entry.description().c_str());
            continue;
        }
        if (auto page = CollagePageTemplate::collagePageTemplateFromDictionary(entry))
            templates.push_back(std::move(page));
    }
}

const std::vector<std::shared_ptr<CollagePageTemplate>>& CollageTemplateManager::allTemplates() {
    return registry();
}

std::vector<std::shared_ptr<CollagePageTemplate>> CollageTemplateManager::templatesForElementCount(
    std::int64_t count) {
    std::vector<std::shared_ptr<CollagePageTemplate>> result;
    // Both bounds count: a page for 2 to 4 elements is returned for 2, 3 and 4.
    for (const auto& page : registry())
        if (page->minElements() <= count && count <= page->maxElements()) result.push_back(page);
    return result;
}

void CollageTemplateManager::loadBundleTemplatesOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Zero stands for the strip file, so its pages come before the numbered ones in the list.
        for (int i = 0; i <= 9; ++i) {
            const std::string name =
                i == 0 ? "CollageStripTemplates" : "CollageTemplates" + std::to_string(i);
            auto path = base::Bundle::main().pathForResource(name, "plist", "Collage");
            if (!path) {
                base::logf("Failed to add templates from %s", name.c_str());
                continue;
            }
            addTemplatesFromFile(*path);
        }
    });
}
