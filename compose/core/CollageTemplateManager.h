// CollageTemplateManager: the process-wide list of collage page templates, read from template
// property lists (arrays of page dictionaries) and asked for the templates that fit a photo count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/CollagePageTemplate.h"
#include "platform/base/Value.h"

class CollageTemplateManager {
public:
    CollageTemplateManager() = delete;

    // Reads the property-list array at `path` and adds its templates; a file that cannot be read (or
    // is not an array) is logged and adds nothing.
    static void addTemplatesFromFile(const std::string& path);
    static void addTemplatesFromURL(const std::string& fileURL);
    // Appends a template for every page dictionary that loads; other entries are logged and skipped.
    static void addTemplatesFromArray(const base::Array& array);
    static const std::vector<std::shared_ptr<CollagePageTemplate>>& allTemplates();
    // In list order, every template whose element range holds `count`.
    static std::vector<std::shared_ptr<CollagePageTemplate>> templatesForElementCount(std::int64_t count);

    // The bundle's template files ("CollageStripTemplates", "CollageTemplates1" ... "9"), added once
    // per process; a missing file is logged and the others still load.
    static void loadBundleTemplatesOnce();
};
