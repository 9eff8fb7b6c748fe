// ZOVMetadataSection and ZOVMetadataRow: the table records of the metadata screen, one section per
// metadata standard, one row per tag.
#pragma once

#include <memory>
#include <string>

#include "platform/base/OrderedDictionary.h"

class ZOVMetadataRow {
public:
    static std::shared_ptr<ZOVMetadataRow> rowWithName(std::string name, std::string value) {
        auto row = std::make_shared<ZOVMetadataRow>();
        row->localizedName = std::move(name);
        row->localizedValue = std::move(value);
        return row;
    }
    std::string localizedName;
    std::string localizedValue;  // never holds a line feed
};

class ZOVMetadataSection {
public:
    using Rows = base::OrderedDictionary<std::shared_ptr<ZOVMetadataRow>>;
    // The rows are held, not copied.
    static std::shared_ptr<ZOVMetadataSection> sectionWithName(std::string name, std::shared_ptr<Rows> rows) {
        auto section = std::make_shared<ZOVMetadataSection>();
        section->localizedName = std::move(name);
        section->rows = std::move(rows);
        return section;
    }
    std::string localizedName;
    std::shared_ptr<Rows> rows;  // tag key -> row, in display order
};
